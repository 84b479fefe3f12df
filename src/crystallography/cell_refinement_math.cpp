// Matrix inversion and the reciprocal cell of the cell refinement (single precision).

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "crystallography/cell_refinement.h"
#include "crystallography/text_fields.h"

namespace varesko {

float invert_matrix(float* a, int n) {
  if (n < 1) return 0.0f;
  const auto at = [a, n](int i, int j) -> float& {
    return a[static_cast<std::size_t>(i) + static_cast<std::size_t>(n) * static_cast<std::size_t>(j)];
  };
  std::vector<int> pivot_row(static_cast<std::size_t>(n)), pivot_col(static_cast<std::size_t>(n));
  float det = 1.0f;
  for (int k = 0; k < n; ++k) {
    // The largest element of the rows and columns k..n-1, column by column; a later element
    // takes its place only when strictly larger.
    int pr = k, pc = k;
    float big = at(k, k);
    for (int j = k; j < n; ++j) {
      for (int i = k; i < n; ++i) {
        if (std::fabs(big) < std::fabs(at(i, j))) {
          big = at(i, j);
          pr = i;
          pc = j;
        }
      }
    }
    pivot_row[static_cast<std::size_t>(k)] = pr;
    pivot_col[static_cast<std::size_t>(k)] = pc;
    // Bring the pivot's row and column to k; the element leaving row or column k changes sign.
    if (pr > k) {
      for (int j = 0; j < n; ++j) {
        const float hold = -at(k, j);
        at(k, j) = at(pr, j);
        at(pr, j) = hold;
      }
    }
    if (pc > k) {
      for (int i = 0; i < n; ++i) {
        const float hold = -at(i, k);
        at(i, k) = at(i, pc);
        at(i, pc) = hold;
      }
    }
    if (big == 0.0f) return 0.0f;
    for (int i = 0; i < n; ++i) {
      if (i != k) at(i, k) = at(i, k) / (-big);
    }
    for (int i = 0; i < n; ++i) {
      if (i == k) continue;
      const float hold = at(i, k);
      for (int j = 0; j < n; ++j) {
        if (j != k) at(i, j) = hold * at(k, j) + at(i, j);
      }
    }
    for (int j = 0; j < n; ++j) {
      if (j != k) at(k, j) = at(k, j) / big;
    }
    det = det * big;
    at(k, k) = 1.0f / big;
  }
  // Undo the exchanges in reverse order: a row exchange of step k becomes a column exchange of
  // the inverse, and a column exchange a row exchange.
  for (int k = n - 2; k >= 0; --k) {
    const int i = pivot_row[static_cast<std::size_t>(k)];
    if (i > k) {
      for (int j = 0; j < n; ++j) {
        const float hold = at(j, k);
        at(j, k) = -at(j, i);
        at(j, i) = hold;
      }
    }
    const int j = pivot_col[static_cast<std::size_t>(k)];
    if (j > k) {
      for (int c = 0; c < n; ++c) {
        const float hold = at(k, c);
        at(k, c) = -at(j, c);
        at(j, c) = hold;
      }
    }
  }
  return det;
}

namespace {
constexpr float kFlatCell = 1.0e-6f;
}  // namespace

bool reciprocal_cell_gj(const CellSix& cell, CellPair& out, float rad_per_deg) {
  out = CellPair{};
  for (std::size_t i = 1; i <= 3; ++i) {
    const float angle = cell[i + 3] * rad_per_deg;
    out.cos_given[i] = std::cos(angle);
    out.sin_given[i] = std::sin(angle);
  }
  const float a = cell[1], b = cell[2], c = cell[3];
  float g[9] = {a * a,
                a * b * out.cos_given[3],
                a * c * out.cos_given[2],
                a * b * out.cos_given[3],
                b * b,
                b * c * out.cos_given[1],
                a * c * out.cos_given[2],
                b * c * out.cos_given[1],
                c * c};
  const float g11 = g[0], g22 = g[4], g33 = g[8];
  const float det = invert_matrix(g, 3);
  // det / (a^2 b^2 c^2) is the squared volume of the cell of unit edges: at or near 0 the cell
  // is flat (the pivots of a singular tensor come out as rounding noise, not as 0).
  if (!(det > 0.0f) || !std::isfinite(det) || !(det > kFlatCell * g11 * g22 * g33)) {
    const AngleTrig cg = out.cos_given, sg = out.sin_given;
    out = CellPair{};
    out.cos_given = cg;
    out.sin_given = sg;
    return false;
  }
  // g now holds G^-1, stored by columns: (i, j) at g[i + 3j].
  out.other[1] = std::sqrt(g[0]);
  out.other[2] = std::sqrt(g[4]);
  out.other[3] = std::sqrt(g[8]);
  const float cosines[4] = {0.0f, g[5] / (out.other[2] * out.other[3]),
                            g[2] / (out.other[1] * out.other[3]),
                            g[1] / (out.other[1] * out.other[2])};
  for (std::size_t i = 1; i <= 3; ++i) {
    const float angle = std::acos(std::clamp(cosines[i], -1.0f, 1.0f));
    out.cos_other[i] = cosines[i];
    out.sin_other[i] = std::sin(angle);
    out.other[i + 3] = angle / rad_per_deg;
  }
  out.volume = std::sqrt(det);
  return true;
}

Jacobian6 direct_cell_jacobian(const CellSix& recip, const CellPair& pair) {
  Jacobian6 jac{};
  const float ca = pair.cos_given[1], cb = pair.cos_given[2], cg = pair.cos_given[3];
  const float sa = pair.sin_given[1], sb = pair.sin_given[2], sg = pair.sin_given[3];
  // W = sqrt(1 - cos^2 al* - cos^2 be* - cos^2 ga* + 2 cos al* cos be* cos ga*).
  const float wr = std::sqrt(std::max(1.0f - ca * ca - cb * cb - cg * cg + 2.0f * ca * cb * cg, 0.0f));
  const CellSix& direct = pair.other;
  const float a = direct[1], b = direct[2], c = direct[3];
  const float cot_al = pair.cos_other[1] / pair.sin_other[1];
  const float cot_be = pair.cos_other[2] / pair.sin_other[2];
  const float cot_ga = pair.cos_other[3] / pair.sin_other[3];
  jac[1][1] = -a / recip[1];
  jac[2][2] = -b / recip[2];
  jac[3][3] = -c / recip[3];
  jac[4][4] = -sa / wr;
  jac[5][5] = -sb / wr;
  jac[6][6] = -sg / wr;
  jac[5][4] = (cg - ca * cb) / (sa * wr);
  jac[6][4] = (cb - ca * cg) / (sa * wr);
  jac[4][5] = (cg - ca * cb) / (sb * wr);
  jac[6][5] = (ca - cb * cg) / (sb * wr);
  jac[4][6] = (cb - ca * cg) / (sg * wr);
  jac[5][6] = (ca - cb * cg) / (sg * wr);
  jac[1][4] = -a * cot_be * jac[5][4];
  jac[1][5] = -a * cot_be * jac[5][5];
  jac[1][6] = -a * cot_ga * jac[6][6];
  jac[2][4] = -b * cot_al * jac[4][4];
  jac[2][5] = -b * cot_al * jac[4][5];
  jac[2][6] = -b * cot_ga * jac[6][6];
  jac[3][4] = -c * cot_al * jac[4][4];
  jac[3][5] = -c * cot_be * jac[5][5];
  jac[3][6] = -c * cot_be * jac[5][6];
  return jac;
}

std::string listing_name_for(std::string_view reflection_name, int multi_det, int jdetect) {
  std::string suffix;
  // An extension that ends in a number (the detector of a peak file: pk1 .. pk12) gives the
  // whole number, so that detectors 1 and 11 keep listings of their own.
  const std::string extension = cryst::extension_of(reflection_name);
  const std::size_t last_other = extension.find_last_not_of("0123456789");
  const std::string number =
      extension.substr(last_other == std::string::npos ? 0 : last_other + 1);
  if (multi_det == 1) {
    suffix = std::to_string(jdetect);
  } else if (!number.empty()) {
    suffix = number;
  } else if (!reflection_name.empty() && reflection_name.back() != 's') {
    suffix = std::string(1, reflection_name.back());
  }
  return cryst::name_before_extension(reflection_name) + "lst" + suffix;
}

}  // namespace varesko

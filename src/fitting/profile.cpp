#include "fitting/profile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/cpu_paths.h"

namespace varesko {

ProfileValue pv_profile(float eta, float g, float dx) { return PvShape(eta, g).at(dx); }

namespace {

// Positive nodes and weights of the n-point Gauss-Legendre rule on [-1, 1] by Newton's method
// on the Legendre polynomial, in double precision, written ascending from `first`.
void fill_rule(GaussLegendreHalfRules& t, int n, int first) {
  const double pi = 3.14159265358979323846;
  const int half = n / 2;
  for (int i = 1; i <= half; ++i) {
    double z = std::cos(pi * (i - 0.25) / (n + 0.5));  // i-th largest root, first guess
    double dp = 1.0;
    for (int iter = 0; iter < 100; ++iter) {
      double p0 = 1.0;
      double p1 = z;
      for (int j = 2; j <= n; ++j) {
        const double p2 = ((2.0 * j - 1.0) * z * p1 - (j - 1.0) * p0) / j;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (z * p1 - p0) / (z * z - 1.0);
      const double step = p1 / dp;
      z -= step;
      if (std::fabs(step) < 1.0e-15) break;
    }
    // Recompute the derivative at the final root for the weight.
    double p0 = 1.0;
    double p1 = z;
    for (int j = 2; j <= n; ++j) {
      const double p2 = ((2.0 * j - 1.0) * z * p1 - (j - 1.0) * p0) / j;
      p0 = p1;
      p1 = p2;
    }
    dp = n * (z * p1 - p0) / (z * z - 1.0);
    const int at = first + half - i;  // largest root last
    t.nodes[static_cast<std::size_t>(at)] = static_cast<float>(z);
    t.weights[static_cast<std::size_t>(at)] = static_cast<float>(2.0 / ((1.0 - z * z) * dp * dp));
  }
}

GaussLegendreHalfRules make_rules() {
  GaussLegendreHalfRules t;
  for (int i = 0; i < GaussLegendreHalfRules::kRules; ++i)
    fill_rule(t, GaussLegendreHalfRules::kNodeCounts[static_cast<std::size_t>(i)],
              GaussLegendreHalfRules::kFirstEntry[static_cast<std::size_t>(i)]);
  return t;
}

// Truncation toward zero of a float that may be far outside the int range, infinite or NaN:
// anything beyond +-1e6 selects the same rule as 1e6.
int trunc_clamped(float v) {
  if (!(v < 1.0e6f)) return 1000000;  // also NaN
  if (v < -1.0e6f) return -1000000;
  return static_cast<int>(v);
}

}  // namespace

const GaussLegendreHalfRules& gauss_legendre_half_rules() {
  // A constant table, built once on first use (thread-safe initialisation) and never changed.
  static const GaussLegendreHalfRules tables = make_rules();
  return tables;
}

int asym_rule(float extent, float g) {
  const long long k1 = 80LL * trunc_clamped(extent / g);
  const long long k2 = trunc_clamped(400.0f * extent);
  const long long k = k1 > k2 ? k1 : k2;
  for (int i = 0; i < GaussLegendreHalfRules::kRules - 1; ++i)
    if (k <= GaussLegendreHalfRules::kNodeCounts[static_cast<std::size_t>(i)]) return i;
  return GaussLegendreHalfRules::kRules - 1;
}

namespace {

// Eight points at a time: the same operations as PvShape::at, lane by lane, in GCC's vector
// extension (IEEE single precision in every lane, no contraction); the exponential of the
// Gaussian part is taken only in the lanes within six widths, as at() does.
using Lanes = float __attribute__((vector_size(32)));
using LaneMask = int __attribute__((vector_size(32)));
constexpr int kLanes = 8;

struct LaneValues {
  Lanes value, d_pos, d_width, d_eta;
};

[[gnu::always_inline]] inline void pv_lanes(const PvShape& s, const Lanes& dx, LaneValues& r) {
  const Lanes dx2 = dx * dx;
  const Lanes den = s.g2 + 4.0f * dx2;
  const Lanes den2 = den * den;
  const Lanes lor = s.lorentz / den;
  const Lanes adx = reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(dx) & 0x7fffffff);
  const LaneMask far = adx / s.g > 6.0f;
  const Lanes t = kPvKappa * dx / s.g;
  Lanes gau = {};
  std::uint64_t far_words[kLanes / 2];
  std::memcpy(far_words, &far, sizeof far_words);
  if ((far_words[0] & far_words[1] & far_words[2] & far_words[3]) != ~std::uint64_t{0}) {
    for (int l = 0; l < kLanes; ++l) {
      if (far[l] == 0) gau[l] = kPvGauss * std::exp(-(t[l] * t[l]));
    }
  }
  const Lanes mix = s.eta * lor + s.one_minus_eta * gau;
  r.value = mix / s.g;
  r.d_pos = (s.lorentz_pos * dx / den2 + s.gauss * dx * gau / s.g2) / s.g;
  r.d_width = ((s.lorentz_width * dx2 / den2 + s.gauss * dx2 * gau / s.g3) * s.g - mix) / s.g2;
  r.d_eta = (lor - gau) / s.g;
}

// Up to eight abscissae from x (n of them), the last repeated in the lanes beyond n.
[[gnu::always_inline]] inline void load_lanes(Lanes& v, const float* x, int n) {
  for (int l = 0; l < kLanes; ++l) v[l] = x[l < n ? l : n - 1];
}

[[gnu::always_inline]] inline void store_lanes(float* to, const Lanes& v, int n) {
  for (int l = 0; l < n && l < kLanes; ++l) to[l] = v[l];
}

}  // namespace

[[gnu::always_inline]] inline void PvShape::at_points_body(const float* x, float p, int n,
                                                           const ProfileColumns& out) const {
  for (int i = 0; i < n; i += kLanes) {
    const int m = n - i;
    Lanes xv;
    load_lanes(xv, x + i, m);
    LaneValues r;
    pv_lanes(*this, xv - p, r);
    store_lanes(out.value + i, r.value, m);
    store_lanes(out.d_pos + i, r.d_pos, m);
    store_lanes(out.d_width + i, r.d_width, m);
    store_lanes(out.d_eta + i, r.d_eta, m);
  }
}

VARESKO_AVX2 void PvShape::at_points_avx2(const float* x, float p, int n,
                                          const ProfileColumns& out) const {
  at_points_body(x, p, n, out);
}

void PvShape::at_points_base(const float* x, float p, int n, const ProfileColumns& out) const {
  at_points_body(x, p, n, out);
}

void PvShape::at_points(const float* x, float p, int n, const ProfileColumns& out) const {
  if (has_avx2()) {
    at_points_avx2(x, p, n, out);
  } else {
    at_points_base(x, p, n, out);
  }
}

[[gnu::always_inline]] inline void AsymFold::at_points_body(const PvShape& shape, const float* x,
                                                            int n,
                                                            const ProfileColumns& out) const {
  if (symmetric_) {
    shape.at_points(x, p_, n, out);
    for (int i = 0; i < n; ++i) {
      out.d_sl[i] = 0.0f;
      out.d_dl[i] = 0.0f;
    }
    return;
  }
  for (int i = 0; i < n; i += kLanes) {
    const int m = n - i;
    Lanes xv;
    load_lanes(xv, x + i, m);
    Lanes sgr = {}, sar = {}, sbr = {}, sp = {}, sw = {}, se = {}, sd = {};
    for (int k = 0; k < nodes_; ++k) {
      const auto at = static_cast<std::size_t>(k);
      LaneValues rv;
      pv_lanes(shape, xv - delta_[at], rv);
      sgr += wg_[at] * rv.value;
      sar += wga_[at] * rv.value;
      sbr += wgb_[at] * rv.value;
      sp += wg_[at] * rv.d_pos;
      sw += wg_[at] * rv.d_width;
      se += wg_[at] * rv.d_eta;
      sd += wgd_[at] * rv.d_pos;
    }
    store_lanes(out.value + i, sgr / sg_, m);
    store_lanes(out.d_pos + i, sp / sg_, m);
    store_lanes(out.d_width + i, sw / sg_, m);
    store_lanes(out.d_eta + i, se / sg_, m);
    store_lanes(out.d_sl + i, (sar + sd) / sg_ - sa_ * sgr / sg2_, m);
    store_lanes(out.d_dl + i, (sbr + sd) / sg_ - sb_ * sgr / sg2_, m);
  }
}

VARESKO_AVX2 void AsymFold::at_points_avx2(const PvShape& shape, const float* x, int n,
                                           const ProfileColumns& out) const {
  at_points_body(shape, x, n, out);
}

void AsymFold::at_points_base(const PvShape& shape, const float* x, int n,
                              const ProfileColumns& out) const {
  at_points_body(shape, x, n, out);
}

void AsymFold::at_points(const PvShape& shape, const float* x, int n,
                         const ProfileColumns& out) const {
  if (has_avx2()) {
    at_points_avx2(shape, x, n, out);
  } else {
    at_points_base(shape, x, n, out);
  }
}

ProfileValue pv_asym_profile(float eta, float g, float a, float b, float x, float& p) {
  return AsymFold(g, a, b, p).at(PvShape(eta, g), x);
}

AsymFold::AsymFold(float g, float a, float b, float& p) {
  if (p > kPositionLimit) p = kPositionReset;
  p_ = p;
  if (a == 0.0f && b == 0.0f) {
    symmetric_ = true;
    return;
  }

  const float c = std::cos(p / kDegreesPerRadian);

  // Angle of the inflection of the weight function, degrees.
  float einfl = p;
  if (a != 0.0f && b != 0.0f) {
    float t = std::sqrt(1.0f + (a - b) * (a - b)) * c;
    if (std::fabs(t) > 1.0f) t = 1.0f;
    einfl = kDegreesPerRadian * std::acos(t);
  }

  // Lowest angle that axial divergence reaches (degrees) and its derivative by a (= by b), in
  // radians per unit of a.
  const float u = 1.0f + (a + b) * (a + b);
  const float t2 = std::sqrt(u) * c;
  float emin = 0.0f;
  float q = 0.0f;
  if (std::fabs(t2) <= 1.0f) {
    emin = kDegreesPerRadian * std::acos(t2);
    q = u * (1.0f - u * c * c);
  } else {
    emin = t2 > 0.0f ? 0.0f : 180.0f;
  }
  float demin = 0.0f;
  if (q > 0.0f && std::fabs(t2) <= 1.0f) demin = -(a + b) * c / std::sqrt(q);

  const GaussLegendreHalfRules& rules = gauss_legendre_half_rules();
  const int rule = asym_rule(p - emin, g);
  const int n = GaussLegendreHalfRules::kNodeCounts[static_cast<std::size_t>(rule)];
  const int first = GaussLegendreHalfRules::kFirstEntry[static_cast<std::size_t>(rule)];
  nodes_ = n / 2;

  float sg = 0.0f, sa = 0.0f, sb = 0.0f;
  const float edge = std::fabs(einfl - emin);
  for (int k = 0; k < nodes_; ++k) {
    const auto at = static_cast<std::size_t>(k);
    const float xi = rules.nodes[static_cast<std::size_t>(first + k)];
    const float wk = rules.weights[static_cast<std::size_t>(first + k)];
    const float delta = emin + (p - emin) * xi;  // degrees
    const float ddelta = (1.0f - xi) * demin;    // radians per unit of a
    const float rad = delta / kDegreesPerRadian;
    const float sind = std::sin(rad);
    float cosd = std::cos(rad);
    if (std::fabs(cosd) < 1.0e-15f) cosd = 1.0e-15f;
    const float tand = std::tan(rad);

    // r = cos^2(delta) - cos^2(p), formed as sin(p - delta) sin(p + delta): the difference of
    // two squares near 1 would cancel in single precision for the nodes next to p (the profile
    // would be jagged in p); p - delta is taken from the node itself, not from delta.
    const float below = (p - emin) * (1.0f - xi);  // p - delta, degrees
    const float r = std::sin(below / kDegreesPerRadian) * std::sin((p + delta) / kDegreesPerRadian);
    float f = 0.0f;
    float df = 0.0f;
    if (r > 0.0f) {
      const float sr = std::sqrt(r);
      // F = |c| / sqrt(r) and its derivative through delta (|c|: beyond 90 degrees c < 0).
      f = std::fabs(c) / sr;
      df = sind * std::fabs(c) * ddelta * cosd / (r * sr);
    }

    float gw = 0.0f;
    float ga = 0.0f;
    float gb = 0.0f;
    if (std::fabs(delta - emin) > edge) {
      if (a > b) {
        gw = 2.0f * b * f / cosd;
        ga = (2.0f * b / cosd) * (df + f * tand * ddelta);
        gb = 2.0f * f / cosd + ga;
      } else {
        gw = 2.0f * a * f / cosd;
        gb = (2.0f * a / cosd) * (df + f * tand * ddelta);
        ga = 2.0f * f / cosd + gb;
      }
    } else {
      gw = ((a + b) * f - 1.0f) / cosd;
      ga = (f + (a + b) * df + ((a + b) * f - 1.0f) * tand * ddelta) / cosd;
      gb = ga;
    }

    delta_[at] = delta;
    wg_[at] = wk * gw;
    wga_[at] = wk * ga;
    wgb_[at] = wk * gb;
    wgd_[at] = wk * kDegreesPerRadian * ddelta * gw;
    sg += wg_[at];
    sa += wga_[at];
    sb += wgb_[at];
  }
  sg_ = sg;
  sa_ = sa;
  sb_ = sb;
  sg2_ = sg * sg;
}

ProfileValue AsymFold::at(const PvShape& shape, float x) const {
  if (symmetric_) return shape.at(x - p_);
  float sgr = 0.0f, sar = 0.0f, sbr = 0.0f, sp = 0.0f, sw = 0.0f, se = 0.0f, sd = 0.0f;
  for (int k = 0; k < nodes_; ++k) {
    const auto at = static_cast<std::size_t>(k);
    const ProfileValue rv = shape.at(x - delta_[at]);
    sgr += wg_[at] * rv.value;
    sar += wga_[at] * rv.value;
    sbr += wgb_[at] * rv.value;
    sp += wg_[at] * rv.d_pos;
    sw += wg_[at] * rv.d_width;
    se += wg_[at] * rv.d_eta;
    sd += wgd_[at] * rv.d_pos;
  }
  ProfileValue out;
  out.value = sgr / sg_;
  out.d_pos = sp / sg_;
  out.d_width = sw / sg_;
  out.d_eta = se / sg_;
  out.d_sl = (sar + sd) / sg_ - sa_ * sgr / sg2_;
  out.d_dl = (sbr + sd) / sg_ - sb_ * sgr / sg2_;
  return out;
}

}  // namespace varesko

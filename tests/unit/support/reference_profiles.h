#pragma once
// Double-precision evaluations of the fitter's peak profiles, written from their formulas and
// independent of the single-precision code: the pseudo-Voigt and its axial-divergence fold.
// Only the quadrature rule (its choice and its nodes and weights) is taken from the product.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fitting/profile.h"

namespace varesko::test_support {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kRad = 180.0 / kPi;

// The textbook pseudo-Voigt of unit area and FWHM g, its Gaussian part cut beyond six widths
// as the fitter's is.
inline double textbook_pv(double eta, double g, double dx) {
  const double lorentz = 2.0 / (kPi * g) / (1.0 + 4.0 * dx * dx / (g * g));
  double gauss = 0.0;
  if (std::fabs(dx) <= 6.0 * g)
    gauss = 2.0 * std::sqrt(std::log(2.0) / kPi) / g * std::exp(-4.0 * std::log(2.0) * dx * dx / (g * g));
  return eta * lorentz + (1.0 - eta) * gauss;
}

// The asymmetric fold, re-implemented in double precision from its description: its value and
// the quadrature rule it uses.
struct AsymRef {
  double value = 0.0;
  int rule = -1;
};

inline AsymRef reference_asym(double eta, double g, double a, double b, double x, double p) {
  const double c = std::cos(p / kRad);
  double einfl = p;
  if (a != 0.0 && b != 0.0) {
    double t = std::sqrt(1.0 + (a - b) * (a - b)) * c;
    if (std::fabs(t) > 1.0) t = 1.0;
    einfl = kRad * std::acos(t);
  }
  const double t2 = std::sqrt(1.0 + (a + b) * (a + b)) * c;
  double emin = 0.0;
  if (std::fabs(t2) <= 1.0)
    emin = kRad * std::acos(t2);
  else
    emin = t2 > 0.0 ? 0.0 : 180.0;
  AsymRef out;
  out.rule = asym_rule(static_cast<float>(p - emin), static_cast<float>(g));
  const GaussLegendreHalfRules& rules = gauss_legendre_half_rules();
  const int n = GaussLegendreHalfRules::kNodeCounts[static_cast<std::size_t>(out.rule)];
  const int first = GaussLegendreHalfRules::kFirstEntry[static_cast<std::size_t>(out.rule)];
  double sw = 0.0;
  double swr = 0.0;
  for (int k = 0; k < n / 2; ++k) {
    const double xi = rules.nodes[static_cast<std::size_t>(first + k)];
    const double wk = rules.weights[static_cast<std::size_t>(first + k)];
    const double d = emin + (p - emin) * xi;
    const double cd = std::cos(d / kRad);
    const double r = cd * cd - c * c;
    const double f = r > 0.0 ? std::fabs(c) / std::sqrt(r) : 0.0;
    double weight = 0.0;
    if (std::fabs(d - emin) > std::fabs(einfl - emin))
      weight = 2.0 * std::min(a, b) * f / cd;
    else
      weight = ((a + b) * f - 1.0) / cd;
    sw += wk * weight;
    swr += wk * weight * textbook_pv(eta, g, x - d);
  }
  out.value = swr / sw;
  return out;
}

}  // namespace varesko::test_support

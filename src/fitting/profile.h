#pragma once
// Peak profiles of the least-squares engine: the area-normalised pseudo-Voigt and its
// axial-divergence asymmetric form (Finger, Cox and Jephcoat, J. Appl. Cryst. 27 (1994) 892),
// with their analytic derivatives. All arithmetic is single precision.
//
// Abscissae, positions and widths are in the fitter's x unit. The asymmetric form treats
// positions as diffraction angles 2-theta in degrees whatever the unit is (channel / 100 for
// energy-dispersive data): S/L and D/L then act as shape parameters of the peak's low side.

#include <array>

namespace varesko {

// Single-precision constants of the profile.
inline constexpr float kPvKappa = 1.6651092f;   // 2 sqrt(ln 2)
inline constexpr float kPvGauss = 0.9394373f;   // 2 sqrt(ln 2 / pi): Gaussian peak height * FWHM
inline constexpr float kPvLorentz = 0.6366197f;  // 2 / pi: Lorentzian peak height * FWHM
inline constexpr float kDegreesPerRadian = 57.29578f;
inline constexpr float kPositionLimit = 100000.0f;  // a position above it is reset ...
inline constexpr float kPositionReset = 10.0f;      // ... to this

// Value and partial derivatives of a profile per unit integrated intensity.
struct ProfileValue {
  float value = 0.0f;
  float d_pos = 0.0f;    // by the peak position
  float d_width = 0.0f;  // by the FWHM
  float d_eta = 0.0f;    // by the Lorentzian fraction
  float d_sl = 0.0f;     // by S/L (asymmetric form only)
  float d_dl = 0.0f;     // by D/L (asymmetric form only)
};

// The pseudo-Voigt (eta * Lorentzian + (1 - eta) * Gaussian) / g of FWHM g, at dx = x - p,
// area 1 for 0 <= eta <= 1. The Gaussian part and its derivatives are 0 when |dx| / g is
// above 6; the Lorentzian part has no cut-off. d_sl and d_dl are 0.
ProfileValue pv_profile(float eta, float g, float dx);

// The pseudo-Voigt folded with the axial-divergence weight of half sizes a = S/L (sample) and
// b = D/L (detector), at abscissa x for the peak at p (degrees), by Gauss-Legendre
// quadrature over the angles between the lowest angle axial divergence reaches and p.
// a = b = 0 gives pv_profile exactly. When p is above 100000 it is set to 10.0 first (p is
// the caller's parameter). d_pos follows the centre of the folded profile only (it equals
// minus the derivative by x); the other derivatives are those of the quadrature sum.
ProfileValue pv_asym_profile(float eta, float g, float a, float b, float x, float& p);

// The Gauss-Legendre rules of the asymmetric profile: rule i (0..13) has kNodeCounts[i]
// nodes; its positive nodes (ascending) and their weights (adding up to 1) are the entries
// kFirstEntry[i] .. kFirstEntry[i] + kNodeCounts[i] / 2 - 1 of nodes and weights.
struct GaussLegendreHalfRules {
  static constexpr int kRules = 14;
  static constexpr int kEntries = 1883;
  static constexpr std::array<int, kRules> kNodeCounts = {6,   10,  20,  40,  60,  80,  100,
                                                          150, 200, 300, 400, 600, 800, 1000};
  static constexpr std::array<int, kRules> kFirstEntry = {0,   3,   8,   18,  38,  68,  108,
                                                          158, 233, 333, 483, 683, 983, 1383};
  std::array<float, kEntries> nodes{};
  std::array<float, kEntries> weights{};
};

// The tables, computed once (to double precision, then rounded) and never changed.
const GaussLegendreHalfRules& gauss_legendre_half_rules();

// The rule (0..13) used for a peak whose asymmetric extent p - Emin (degrees) is `extent` and
// whose FWHM is g: the first rule with at least K nodes, K = max(80 trunc(extent / g),
// trunc(400 extent)); the 1000-node rule for any larger K.
int asym_rule(float extent, float g);

}  // namespace varesko

#pragma once
// Peak profiles of the least-squares engine: the area-normalised pseudo-Voigt and its
// axial-divergence asymmetric form (Finger, Cox and Jephcoat, J. Appl. Cryst. 27 (1994) 892),
// with their analytic derivatives. All arithmetic is single precision.
//
// Abscissae, positions and widths are in the fitter's x unit. The asymmetric form treats
// positions as diffraction angles 2-theta in degrees whatever the unit is (channel / 100 for
// energy-dispersive data): S/L and D/L then act as shape parameters of the peak's low side.
//
// The engine evaluates a profile at every point of a range: PvShape and AsymFold hold what
// does not depend on the abscissa (products of the width and the Lorentzian fraction, the
// quadrature nodes and weights of the fold), formed once with the very operations of a single
// evaluation, so that every value is the same, bit for bit, as pv_profile and pv_asym_profile
// give.

#include <array>
#include <cmath>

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

// Columns of profile values and derivatives at consecutive points (d_sl and d_dl may be
// null for the symmetric profile).
struct ProfileColumns {
  float* value;
  float* d_pos;
  float* d_width;
  float* d_eta;
  float* d_sl = nullptr;
  float* d_dl = nullptr;
};

// The pseudo-Voigt of one FWHM and Lorentzian fraction: at(dx) is pv_profile(eta, g, dx).
struct PvShape {
  PvShape(float eta_in, float g_in)
      : eta(eta_in), g(g_in), g2(g * g), g3(g2 * g), one_minus_eta(1.0f - eta),
        lorentz(kPvLorentz * g2), lorentz_pos(eta * 8.0f * kPvLorentz * g2),
        lorentz_width(eta * 2.0f * kPvLorentz * g * 4.0f),
        gauss(one_minus_eta * 2.0f * (kPvKappa * kPvKappa)) {}

  ProfileValue at(float dx) const {
    const float dx2 = dx * dx;
    const float den = g2 + 4.0f * dx2;
    const float den2 = den * den;
    const float lor = lorentz / den;
    float gau = 0.0f;
    if (!(std::fabs(dx) / g > 6.0f)) {
      const float t = kPvKappa * dx / g;
      gau = kPvGauss * std::exp(-(t * t));
    }
    const float mix = eta * lor + one_minus_eta * gau;
    ProfileValue r;
    r.value = mix / g;
    r.d_pos = (lorentz_pos * dx / den2 + gauss * dx * gau / g2) / g;
    r.d_width = ((lorentz_width * dx2 / den2 + gauss * dx2 * gau / g3) * g - mix) / g2;
    r.d_eta = (lor - gau) / g;
    return r;
  }

  // at(x[i] - p) for i = 0 .. n-1 into out (value, d_pos, d_width, d_eta).
  void at_points(const float* x, float p, int n, const ProfileColumns& out) const;
  // at_points on the AVX2 path and on the baseline one: one body (platform/cpu_paths.h).
  void at_points_avx2(const float* x, float p, int n, const ProfileColumns& out) const;
  void at_points_base(const float* x, float p, int n, const ProfileColumns& out) const;
  inline void at_points_body(const float* x, float p, int n, const ProfileColumns& out) const;

  // The products of the formula that do not depend on dx, formed as at() would form them.
  float eta, g, g2, g3, one_minus_eta;
  float lorentz;        // cL g^2
  float lorentz_pos;    // eta 8 cL g^2
  float lorentz_width;  // eta 2 cL g 4
  float gauss;          // (1 - eta) 2 kappa^2
};

// The pseudo-Voigt folded with the axial-divergence weight of half sizes a = S/L (sample) and
// b = D/L (detector), at abscissa x for the peak at p (degrees), by Gauss-Legendre
// quadrature over the angles between the lowest angle axial divergence reaches and p.
// a = b = 0 gives pv_profile exactly. When p is above 100000 it is set to 10.0 first (p is
// the caller's parameter). d_pos follows the centre of the folded profile only (it equals
// minus the derivative by x); the other derivatives are those of the quadrature sum.
ProfileValue pv_asym_profile(float eta, float g, float a, float b, float x, float& p);

// The fold of one peak of FWHM g at p with half sizes a and b: the angles of the quadrature
// nodes and the weights of the sums, which do not depend on the abscissa nor on the Lorentzian
// fraction. at(shape, x), with shape = PvShape(eta, g), is pv_asym_profile(eta, g, a, b, x, p).
class AsymFold {
 public:
  // p is the caller's parameter: set to 10.0 when above 100000.
  AsymFold(float g, float a, float b, float& p);
  ProfileValue at(const PvShape& shape, float x) const;
  // at(shape, x[i]) for i = 0 .. n-1 into out (all six columns).
  void at_points(const PvShape& shape, const float* x, int n, const ProfileColumns& out) const;

  static constexpr int kMaxNodes = 500;  // half the largest rule

 private:
  // at_points on the AVX2 path and on the baseline one: one body (platform/cpu_paths.h).
  void at_points_avx2(const PvShape& shape, const float* x, int n, const ProfileColumns& out) const;
  void at_points_base(const PvShape& shape, const float* x, int n, const ProfileColumns& out) const;
  inline void at_points_body(const PvShape& shape, const float* x, int n,
                             const ProfileColumns& out) const;

  bool symmetric_ = false;  // a = b = 0: the plain pseudo-Voigt at x - p
  float p_ = 0.0f;
  int nodes_ = 0;
  float sg_ = 0.0f, sa_ = 0.0f, sb_ = 0.0f, sg2_ = 0.0f;  // sums of the weights, sg^2
  std::array<float, kMaxNodes> delta_;  // angle of each node, degrees
  std::array<float, kMaxNodes> wg_;     // w G: weight of the value and of the derivatives
  std::array<float, kMaxNodes> wga_;    // w dG/da
  std::array<float, kMaxNodes> wgb_;    // w dG/db
  std::array<float, kMaxNodes> wgd_;    // w 57.29578 d(delta) G: the lowest angle's move
};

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

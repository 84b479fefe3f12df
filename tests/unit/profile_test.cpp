// The pseudo-Voigt profiles against independent computations: the textbook pseudo-Voigt in
// double precision, a double-precision re-implementation of the asymmetric quadrature,
// central differences of both, and a direct numerical integration of the axial-divergence
// fold.

#include "fitting/profile.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "unit/support/reference_profiles.h"

namespace varesko {
namespace {

using test_support::AsymRef;
using test_support::kPi;
using test_support::kRad;
using test_support::reference_asym;
using test_support::textbook_pv;

// ---- the fold by direct integration: the axial-divergence weight W(d) / (h(d) cos d) over
// the angles d from Emin to p, with d = p - s^2 to take out the inverse square root at p,
// by the composite midpoint rule on each side of the weight's inflection. With one half size
// 0 the weight keeps the inner form up to p, as the profile defines it.

double integrated_asym(double eta, double g, double a, double b, double x, double p) {
  const double c = std::cos(p / kRad);
  const double emin = kRad * std::acos(std::sqrt(1.0 + (a + b) * (a + b)) * c);
  // With one half size 0 the weight keeps its inner form up to p.
  const double einfl =
      a == 0.0 || b == 0.0 ? p : kRad * std::acos(std::sqrt(1.0 + (a - b) * (a - b)) * c);
  auto weight_ds = [&](double s) {  // weight times d(d)/ds
    const double d = p - s * s;
    const double cd = std::cos(d / kRad);
    // cos d - cos p = 2 sin((p + d) / 2) sin((p - d) / 2), exact near d = p
    const double diff = 2.0 * std::sin((p + d) / (2.0 * kRad)) * std::sin(s * s / (2.0 * kRad));
    const double h = std::sqrt(diff * (cd + c)) / std::fabs(c);
    const double w = d > einfl ? 2.0 * std::min(a, b) : a + b - h;
    return w / (h * cd) * 2.0 * s;
  };
  double num = 0.0;
  double den = 0.0;
  const double edges[] = {0.0, std::sqrt(p - einfl), std::sqrt(p - emin)};
  const int panels = 5000;
  for (int seg = 0; seg < 2; ++seg) {
    const double hs = (edges[seg + 1] - edges[seg]) / panels;
    if (hs <= 0.0) continue;
    for (int i = 0; i < panels; ++i) {
      const double s = edges[seg] + (i + 0.5) * hs;
      const double w = weight_ds(s) * hs;
      num += w * textbook_pv(eta, g, x - (p - s * s));
      den += w;
    }
  }
  return num / den;
}

// Central difference of f at v with step h.
template <class F>
double central(F f, double v, double h) {
  return (f(v + h) - f(v - h)) / (2.0 * h);
}

// ---- symmetric profile

TEST(PseudoVoigt, ValueAndDerivativesAgainstTheTextbookForm) {
  struct Case {
    float eta, g, dx;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 0.0f},     {1.0f, 1.0f, 0.0f},     {0.5f, 0.05f, 0.01f},
      {0.8f, 0.07f, -0.1f},   {1.3f, 0.1f, 0.03f},    {0.3f, 2.0f, 5.0f},
      {0.2f, 0.06f, -0.25f},  {0.5f, 1.0f, 5.9f},     {0.9f, 0.3f, 0.6f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("eta " + std::to_string(k.eta) + " g " + std::to_string(k.g) + " dx " +
                 std::to_string(k.dx));
    const ProfileValue pv = pv_profile(k.eta, k.g, k.dx);
    const double eta = k.eta, g = k.g, dx = k.dx;
    const double v = textbook_pv(eta, g, dx);
    EXPECT_NEAR(pv.value, v, 2e-6 * std::fabs(v) + 1e-12);
    // Derivatives: central differences of the double-precision form; each compared against
    // the size of the largest of them so that a zero crossing does not demand digits.
    const double dp = -central([&](double t) { return textbook_pv(eta, g, t); }, dx, 1e-6 * g);
    const double dg = central([&](double t) { return textbook_pv(eta, t, dx); }, g, 1e-6 * g);
    const double de = central([&](double t) { return textbook_pv(t, g, dx); }, eta, 1e-6);
    const double size = std::max({std::fabs(dp) * g, std::fabs(dg) * g, std::fabs(de), v});
    EXPECT_NEAR(pv.d_pos * g, dp * g, 1e-5 * size);
    EXPECT_NEAR(pv.d_width * g, dg * g, 1e-5 * size);
    EXPECT_NEAR(pv.d_eta, de, 1e-5 * size);
    EXPECT_EQ(pv.d_sl, 0.0f);
    EXPECT_EQ(pv.d_dl, 0.0f);
  }
}

TEST(PseudoVoigt, HeightsAndTheGaussianCutOff) {
  // Unit width: the Gaussian's height is 2 sqrt(ln 2 / pi), the Lorentzian's 2 / pi.
  EXPECT_FLOAT_EQ(pv_profile(0.0f, 1.0f, 0.0f).value, 0.9394373f);
  EXPECT_FLOAT_EQ(pv_profile(1.0f, 1.0f, 0.0f).value, 0.6366197f);
  // More than six widths away the Gaussian part and its derivatives are 0; the Lorentzian
  // part goes on.
  const ProfileValue far = pv_profile(0.0f, 1.0f, 6.01f);
  EXPECT_EQ(far.value, 0.0f);
  EXPECT_EQ(far.d_pos, 0.0f);
  EXPECT_EQ(far.d_width, 0.0f);
  EXPECT_FLOAT_EQ(pv_profile(1.0f, 1.0f, 6.0f).value, 0.6366197f / (1.0f + 4.0f * 36.0f));
  EXPECT_FLOAT_EQ(pv_profile(1.0f, 1.0f, -6.5f).value, 0.6366197f / (1.0f + 4.0f * 6.5f * 6.5f));
}

// ---- quadrature rules

TEST(GaussLegendreRules, NodesAndWeights) {
  const GaussLegendreHalfRules& r = gauss_legendre_half_rules();
  // The six-point rule: nodes and weights as published.
  const float nodes6[] = {0.2386192f, 0.6612094f, 0.9324695f};
  const float weights6[] = {0.4679139f, 0.3607616f, 0.1713245f};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(r.nodes[static_cast<std::size_t>(k)], nodes6[k], 1e-7f);
    EXPECT_NEAR(r.weights[static_cast<std::size_t>(k)], weights6[k], 1e-7f);
  }
  // Values of larger rules, computed with mpmath at 30 digits (Newton on the Legendre
  // polynomial, weight 2 / ((1 - z^2) P'_n(z)^2)), rounded:
  struct Entry {
    int rule, k;
    double node, weight;
  };
  const Entry entries[] = {
      {1, 0, 0.14887433898163121, 0.29552422471475287},   // 10 points, smallest node
      {1, 4, 0.97390652851717172, 0.066671344308688138},  // 10 points, largest node
      {13, 0, 0.0015700104800831938, 0.0031400183801828678},    // 1000 points, smallest node
      {13, 499, 0.99999711129807551, 7.4133384164320715e-6},              // 1000 points, largest node
  };
  for (const Entry& e : entries) {
    const std::size_t at =
        static_cast<std::size_t>(GaussLegendreHalfRules::kFirstEntry[static_cast<std::size_t>(e.rule)] + e.k);
    EXPECT_NEAR(r.nodes[at], e.node, 1e-7 * std::max(1.0, e.node)) << e.rule << " " << e.k;
    EXPECT_NEAR(r.weights[at], e.weight, 2e-7 * e.weight + 1e-10) << e.rule << " " << e.k;
  }
  // Every half rule: nodes ascending inside (0, 1), weights adding up to 1.
  for (int i = 0; i < GaussLegendreHalfRules::kRules; ++i) {
    const int first = GaussLegendreHalfRules::kFirstEntry[static_cast<std::size_t>(i)];
    const int half = GaussLegendreHalfRules::kNodeCounts[static_cast<std::size_t>(i)] / 2;
    if (i + 1 < GaussLegendreHalfRules::kRules)
      EXPECT_EQ(first + half, GaussLegendreHalfRules::kFirstEntry[static_cast<std::size_t>(i + 1)]);
    else
      EXPECT_EQ(first + half, GaussLegendreHalfRules::kEntries);
    double sum = 0.0;
    for (int k = 0; k < half; ++k) {
      const std::size_t at = static_cast<std::size_t>(first + k);
      sum += r.weights[at];
      EXPECT_GT(r.nodes[at], 0.0f);
      EXPECT_LT(r.nodes[at], 1.0f);
      if (k > 0) {
        EXPECT_GT(r.nodes[at], r.nodes[at - 1]);
      }
    }
    EXPECT_NEAR(sum, 1.0, 1e-5) << "rule " << i;
  }
}

TEST(GaussLegendreRules, RuleFollowsTheAsymmetricExtent) {
  struct Case {
    float extent, g;
    int nodes;
  };
  const Case cases[] = {
      {0.0151f, 1.0f, 6},      // K = trunc(6.04) = 6
      {0.0176f, 1.0f, 10},     // K = 7
      {0.25f, 0.1f, 200},      // K = max(80 * 2, 100) = 160
      {0.5f, 1.0f, 200},       // K = max(0, 200) = 200
      {0.5026f, 1.0f, 300},    // K = 201
      {2.0026f, 10.0f, 1000},  // K = 801
      {12.5f, 10.0f, 1000},    // K = 5000
      {-60.0f, 0.1f, 6},       // Emin beyond p: K negative
      {0.1f, 0.0f, 1000},      // a zero width: K without bound
      {0.1f, 1.0e-30f, 1000},  // K beyond the integers
  };
  for (const Case& k : cases) {
    const int rule = asym_rule(k.extent, k.g);
    ASSERT_GE(rule, 0);
    ASSERT_LT(rule, GaussLegendreHalfRules::kRules);
    EXPECT_EQ(GaussLegendreHalfRules::kNodeCounts[static_cast<std::size_t>(rule)], k.nodes)
        << "extent " << k.extent << " g " << k.g;
  }
}

// ---- asymmetric profile

TEST(AsymmetricProfile, NoAsymmetryIsTheSymmetricProfile) {
  for (float x : {9.8f, 9.97f, 10.0f, 10.04f, 10.5f}) {
    float p = 10.0f;
    const ProfileValue a = pv_asym_profile(0.6f, 0.07f, 0.0f, 0.0f, x, p);
    const ProfileValue s = pv_profile(0.6f, 0.07f, x - 10.0f);
    EXPECT_EQ(a.value, s.value);
    EXPECT_EQ(a.d_pos, s.d_pos);
    EXPECT_EQ(a.d_width, s.d_width);
    EXPECT_EQ(a.d_eta, s.d_eta);
    EXPECT_EQ(a.d_sl, 0.0f);
    EXPECT_EQ(a.d_dl, 0.0f);
  }
}

TEST(AsymmetricProfile, RunawayPositionIsReset) {
  for (float a : {0.0f, 0.02f}) {
    float p = 200000.0f;
    const ProfileValue v = pv_asym_profile(0.5f, 0.1f, a, 0.01f, 10.0f, p);
    EXPECT_EQ(p, 10.0f);
    EXPECT_TRUE(std::isfinite(v.value));
    float q = 100000.0f;  // not above the limit: kept
    pv_asym_profile(0.5f, 0.1f, a, 0.01f, 10.0f, q);
    EXPECT_EQ(q, 100000.0f);
  }
}

struct AsymCase {
  const char* what;
  float eta, g, a, b, p;
  // What single precision may cost, as a fraction of the peak height (derivatives are held to
  // three times this). cos^2(delta) - cos^2(p) is formed without cancellation, so low angles
  // and many nodes cost no more than the rest.
  double tol;
};

const AsymCase kAsymCases[] = {
    {"energy peak, both half sizes", 0.5f, 0.05f, 0.01f, 0.02f, 10.0f, 2e-4},
    {"wide peak at 30 degrees", 0.5f, 0.3f, 0.02f, 0.03f, 30.0f, 2e-4},
    {"equal half sizes", 0.3f, 0.1f, 0.005f, 0.005f, 8.0f, 2e-4},
    {"sample half size only", 0.7f, 0.06f, 0.02f, 0.0f, 12.0f, 2e-4},
    {"detector half size only", 0.2f, 0.08f, 0.0f, 0.015f, 6.0f, 2e-4},
    {"no real lowest angle", 0.5f, 0.5f, 0.15f, 0.1f, 10.0f, 2e-4},
    {"beyond 90 degrees", 0.5f, 0.5f, 0.4f, 0.4f, 120.0f, 2e-4},
    {"low angle, 1000 nodes", 0.5f, 0.02f, 0.01f, 0.015f, 4.0f, 2e-4},
    {"energy peak at channel 120", 0.5f, 0.06f, 0.004f, 0.006f, 1.2f, 2e-4},
};

TEST(AsymmetricProfile, MatchesADoublePrecisionImplementation) {
  for (const AsymCase& k : kAsymCases) {
    SCOPED_TRACE(k.what);
    double peak = 0.0;
    for (int i = -40; i <= 10; ++i) {
      const double x = k.p + i * 0.25 * k.g;
      peak = std::max(peak, reference_asym(k.eta, k.g, k.a, k.b, x, k.p).value);
    }
    double worst = 0.0;
    for (int i = -40; i <= 10; ++i) {
      const float x = k.p + static_cast<float>(i) * 0.25f * k.g;
      float p = k.p;
      const ProfileValue v = pv_asym_profile(k.eta, k.g, k.a, k.b, x, p);
      const double ref = reference_asym(k.eta, k.g, k.a, k.b, x, k.p).value;
      worst = std::max(worst, std::fabs(v.value - ref) / peak);
    }
    EXPECT_LT(worst, k.tol);
  }
}

TEST(AsymmetricProfile, DerivativesAgainstCentralDifferences) {
  for (const AsymCase& k : kAsymCases) {
    SCOPED_TRACE(k.what);
    const double eta = k.eta, g = k.g, a = k.a, b = k.b, p = k.p;
    double worst_shape = 0.0;  // position, width and eta derivatives
    double worst_half = 0.0;   // S/L and D/L derivatives
    for (int i = -12; i <= 4; i += 2) {
      const double x = p + i * 0.25 * g;
      SCOPED_TRACE("x " + std::to_string(x));
      float pf = k.p;
      const ProfileValue v = pv_asym_profile(k.eta, k.g, k.a, k.b, static_cast<float>(x), pf);
      const int rule = reference_asym(eta, g, a, b, x, p).rule;
      auto at = [&](double e, double gg, double aa, double bb, double xx) {
        const AsymRef r = reference_asym(e, gg, aa, bb, xx, p);
        EXPECT_EQ(r.rule, rule) << "the step changed the quadrature rule";
        return r.value;
      };
      // The position derivative follows the centre of the folded profile: minus d/dx.
      const double dp = -central([&](double t) { return at(eta, g, a, b, t); }, x, 1e-5 * g);
      const double dg = central([&](double t) { return at(eta, t, a, b, x); }, g, 1e-5 * g);
      const double de = central([&](double t) { return at(t, g, a, b, x); }, eta, 1e-5);
      // Each derivative times the width (or 1 for eta) against the largest of them.
      const double size = std::max({std::fabs(dp) * g, std::fabs(dg) * g, std::fabs(de),
                                    at(eta, g, a, b, x)});
      worst_shape = std::max({worst_shape, std::fabs(v.d_pos - dp) * g / size,
                              std::fabs(v.d_width - dg) * g / size, std::fabs(v.d_eta - de) / size});
      // S/L and D/L both move Emin; a zero half size is differentiated from its positive side.
      const double ha = 1e-6;
      const double da = a > 0.0 ? central([&](double t) { return at(eta, g, t, b, x); }, a, ha)
                                : (at(eta, g, ha, b, x) - at(eta, g, 0.0, b, x)) / ha;
      const double db = b > 0.0 ? central([&](double t) { return at(eta, g, a, t, x); }, b, ha)
                                : (at(eta, g, a, ha, x) - at(eta, g, a, 0.0, x)) / ha;
      const double sab = std::max({std::fabs(da), std::fabs(db), size / g * 0.01});
      // With one half size 0 every node takes the inner form of the weight, while any
      // positive value of it makes almost the whole range outer: the profile jumps there, so
      // only the derivative by the positive half size is compared.
      if (a > 0.0) worst_half = std::max(worst_half, std::fabs(v.d_sl - da) / sab);
      if (b > 0.0) worst_half = std::max(worst_half, std::fabs(v.d_dl - db) / sab);
    }
    EXPECT_LT(worst_shape, 3.0 * k.tol);
    EXPECT_LT(worst_half, 3.0 * k.tol);
  }
}

TEST(AsymmetricProfile, FollowsTheDirectIntegrationOfTheFold) {
  // Cases with a real Emin below p. The quadrature uses the rule the extent selects on a
  // weight with an inverse square root at p: 10 nodes agree to about 1 % of the peak height.
  const AsymCase cases[] = {
      {"energy peak, both half sizes", 0.5f, 0.05f, 0.01f, 0.02f, 10.0f, 1e-2},
      {"wide peak at 30 degrees", 0.5f, 0.3f, 0.02f, 0.03f, 30.0f, 1e-2},
      {"equal half sizes, 10 nodes", 0.3f, 0.1f, 0.005f, 0.005f, 8.0f, 1e-2},
      {"sample half size only", 0.7f, 0.06f, 0.02f, 0.0f, 12.0f, 1e-2},
      {"low angle, 1000 nodes", 0.5f, 0.02f, 0.01f, 0.015f, 4.0f, 4e-2},
  };
  for (const AsymCase& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<double> xs, fold, direct;
    for (int i = -60; i <= 20; ++i) {
      const double x = k.p + i * 0.1 * k.g;
      float p = k.p;
      xs.push_back(x);
      fold.push_back(pv_asym_profile(k.eta, k.g, k.a, k.b, static_cast<float>(x), p).value);
      direct.push_back(integrated_asym(k.eta, k.g, k.a, k.b, x, k.p));
    }
    const double peak = *std::max_element(direct.begin(), direct.end());
    double worst = 0.0;
    double first_moment_fold = 0.0, first_moment_direct = 0.0, area_fold = 0.0, area_direct = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      ASSERT_TRUE(std::isfinite(direct[i]));
      worst = std::max(worst, std::fabs(fold[i] - direct[i]) / peak);
      area_fold += fold[i];
      area_direct += direct[i];
      first_moment_fold += fold[i] * (xs[i] - k.p);
      first_moment_direct += direct[i] * (xs[i] - k.p);
    }
    EXPECT_LT(worst, k.tol);
    // The fold moves the peak's weight toward low angles by the same amount.
    EXPECT_LT(first_moment_direct, 0.0);
    EXPECT_NEAR(first_moment_fold / area_fold, first_moment_direct / area_direct, 2.0 * k.tol * k.g);
  }
}

TEST(AsymmetricProfile, FiniteInTheUnusualCases) {
  // No real Emin (Emin 0 or 180), one half size 0 (every node on the inner form of the weight).
  for (const AsymCase& k : kAsymCases) {
    SCOPED_TRACE(k.what);
    float p = k.p;
    const ProfileValue v = pv_asym_profile(k.eta, k.g, k.a, k.b, k.p - k.g, p);
    for (float f : {v.value, v.d_pos, v.d_width, v.d_eta, v.d_sl, v.d_dl}) EXPECT_TRUE(std::isfinite(f));
  }
}

}  // namespace
}  // namespace varesko

#include "fitting/profile.h"

#include <cmath>
#include <cstdlib>

namespace varesko {

ProfileValue pv_profile(float eta, float g, float dx) {
  const float g2 = g * g;
  const float dx2 = dx * dx;
  const float den = g2 + 4.0f * dx2;
  const float den2 = den * den;
  const float lor = kPvLorentz * g2 / den;
  float gau = 0.0f;
  if (!(std::fabs(dx) / g > 6.0f)) {
    const float t = kPvKappa * dx / g;
    gau = kPvGauss * std::exp(-(t * t));
  }
  const float kappa2 = kPvKappa * kPvKappa;
  const float mix = eta * lor + (1.0f - eta) * gau;
  ProfileValue r;
  r.value = mix / g;
  r.d_pos = (eta * 8.0f * kPvLorentz * g2 * dx / den2 + (1.0f - eta) * 2.0f * kappa2 * dx * gau / g2) / g;
  r.d_width = ((eta * 2.0f * kPvLorentz * g * 4.0f * dx2 / den2 +
                (1.0f - eta) * 2.0f * kappa2 * dx2 * gau / (g2 * g)) * g - mix) / g2;
  r.d_eta = (lor - gau) / g;
  return r;
}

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

ProfileValue pv_asym_profile(float eta, float g, float a, float b, float x, float& p) {
  if (p > kPositionLimit) p = kPositionReset;
  if (a == 0.0f && b == 0.0f) return pv_profile(eta, g, x - p);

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

  float sg = 0.0f, sgr = 0.0f, sa = 0.0f, sar = 0.0f, sb = 0.0f, sbr = 0.0f;
  float sp = 0.0f, sw = 0.0f, se = 0.0f, sd = 0.0f;
  const float edge = std::fabs(einfl - emin);
  for (int k = 0; k < n / 2; ++k) {
    const float xi = rules.nodes[static_cast<std::size_t>(first + k)];
    const float wk = rules.weights[static_cast<std::size_t>(first + k)];
    const float delta = emin + (p - emin) * xi;  // degrees
    const float ddelta = (1.0f - xi) * demin;    // radians per unit of a
    const float rad = delta / kDegreesPerRadian;
    const float sind = std::sin(rad);
    float cosd = std::cos(rad);
    if (std::fabs(cosd) < 1.0e-15f) cosd = 1.0e-15f;
    const float tand = std::tan(rad);

    const float r = cosd * cosd - c * c;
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

    const ProfileValue rv = pv_profile(eta, g, x - delta);
    sg += wk * gw;
    sgr += wk * gw * rv.value;
    sa += wk * ga;
    sar += wk * ga * rv.value;
    sb += wk * gb;
    sbr += wk * gb * rv.value;
    sp += wk * gw * rv.d_pos;
    sw += wk * gw * rv.d_width;
    se += wk * gw * rv.d_eta;
    sd += wk * kDegreesPerRadian * ddelta * gw * rv.d_pos;
  }

  ProfileValue out;
  out.value = sgr / sg;
  out.d_pos = sp / sg;
  out.d_width = sw / sg;
  out.d_eta = se / sg;
  out.d_sl = (sar + sd) / sg - sa * sgr / (sg * sg);
  out.d_dl = (sbr + sd) / sg - sb * sgr / (sg * sg);
  return out;
}

}  // namespace varesko

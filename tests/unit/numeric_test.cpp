#include "platform/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

// Reference values were computed independently in Python 3: least-squares solutions exactly in
// rational arithmetic (fractions.Fraction, normal equations solved by Gaussian elimination on
// the exact inputs) and zeros with mpmath.findroot at 40 digits. Each case notes its source.

namespace varesko {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void expect_rel(double actual, double expected, double rel, const std::string& what) {
  EXPECT_NEAR(actual, expected, rel * std::fabs(expected)) << what;
}

// ---- polynomial fit

TEST(FitPolynomial, RecoversExactPolynomialsOfEachDegree) {
  // Dyadic coefficients and integer x: the data are exact in double, so the least-squares
  // solution is the polynomial itself. The last row has exactly as many points as coefficients.
  struct Case {
    int degree;
    std::vector<double> coef;
    int x_first, x_last;
  };
  const Case cases[] = {
      {1, {1.5, -2.0}, -3, 6},
      {2, {1.5, -2.0, 0.25}, -3, 6},
      {3, {1.5, -2.0, 0.25, 0.125}, -3, 6},
      {4, {1.5, -2.0, 0.25, 0.125, -0.0625}, -3, 6},
      {4, {-7.0, 0.5, 3.0, -0.75, 0.03125}, 10, 14},
  };
  for (const Case& c : cases) {
    std::vector<double> x, y;
    for (int i = c.x_first; i <= c.x_last; ++i) {
      double v = 0.0;
      for (int k = c.degree; k >= 0; --k) v = v * i + c.coef[static_cast<std::size_t>(k)];
      x.push_back(i);
      y.push_back(v);
    }
    const PolyFitResult r = fit_polynomial(x, y, c.degree);
    const std::string what = "degree " + std::to_string(c.degree);
    ASSERT_TRUE(r.ok()) << what << ": " << numeric_status_text(r.status);
    for (int k = 0; k <= 4; ++k) {
      const double want = k <= c.degree ? c.coef[static_cast<std::size_t>(k)] : 0.0;
      EXPECT_NEAR(r.coef[static_cast<std::size_t>(k)], want, 1e-9 * (1.0 + std::fabs(want)))
          << what << " coefficient " << k;
    }
    EXPECT_NEAR(r.r_squared_percent(), 100.0, 1e-9) << what;
    EXPECT_NEAR(r.ss_residual(), 0.0, 1e-15 * r.ss_regression()) << what;
    EXPECT_EQ(r.statistic(fit_stat::df_regression), c.degree) << what;
    EXPECT_EQ(r.statistic(fit_stat::df_error),
              static_cast<double>(x.size()) - c.degree - 1) << what;
  }
}

TEST(FitPolynomial, NoisyLineStatistics) {
  // x = 1..8, y = 2.1 3.9 6.2 7.8 10.1 12.2 13.8 16.1; exact rational least squares:
  // b0 = 0.0357142857142857 (1/28), b1 = 1.99761904761905, mean x 4.5, mean y 9.025,
  // var x 6, var y 23.9707142857143, SSR 167.600238095238, SSE 0.194761904761905,
  // R^2 = 99.8839286601138869 %.
  const std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<double> y = {2.1, 3.9, 6.2, 7.8, 10.1, 12.2, 13.8, 16.1};
  const PolyFitResult r = fit_polynomial(x, y, 1);
  ASSERT_TRUE(r.ok());
  expect_rel(r.coef[0], 0.03571428571428571, 1e-12, "b0");
  expect_rel(r.coef[1], 1.9976190476190476, 1e-14, "b1");
  EXPECT_EQ(r.coef[2], 0.0);
  expect_rel(r.statistic(1), 4.5, 1e-15, "mean x");
  expect_rel(r.statistic(2), 9.025, 1e-15, "mean y");
  expect_rel(r.statistic(3), 6.0, 1e-15, "var x");
  expect_rel(r.statistic(4), 23.970714285714287, 1e-14, "var y");
  expect_rel(r.statistic(5), 99.883928660113886, 1e-13, "R2 %");
  EXPECT_EQ(r.statistic(6), 1.0);
  expect_rel(r.statistic(7), 167.6002380952381, 1e-13, "SSR");
  EXPECT_EQ(r.statistic(8), 6.0);
  expect_rel(r.statistic(9), 0.19476190476190477, 1e-12, "SSE");
  EXPECT_EQ(r.statistic(10), 0.0);
  EXPECT_EQ(r.statistic(0), 0.0);
  EXPECT_EQ(r.statistic(11), 0.0);

  // The same points, degree 2 (exact: 1/14, 83/42, 1/420, R^2 = 99.884496246128 %).
  const PolyFitResult q = fit_polynomial(x, y, 2);
  ASSERT_TRUE(q.ok());
  expect_rel(q.coef[0], 0.07142857142857142, 1e-11, "c0");
  expect_rel(q.coef[1], 1.9761904761904763, 1e-12, "c1");
  expect_rel(q.coef[2], 0.002380952380952381, 1e-10, "c2");
  expect_rel(q.r_squared_percent(), 99.884496246128, 1e-12, "quadratic R2 %");
  expect_rel(q.ss_residual(), 0.19380952380952382, 1e-11, "quadratic SSE");
}

TEST(FitPolynomial, CalibrationPolynomialInRawChannelPowers) {
  // E(ch) = 0.02 + 0.03 ch + 1e-7 ch^2 + 1e-11 ch^3 (+ 2e-15 ch^4), ch = 0..4095, y evaluated in
  // double in the order written below. The references are the exact least-squares solutions
  // for those double inputs (rational arithmetic); they differ from the generating
  // coefficients by up to 1.4e-13 relative because of the rounding of y. A plain solve in
  // double misses them by about 1e-11; the fit must do much better.
  struct Case {
    int degree;
    std::vector<double> want;
  };
  const Case cases[] = {
      {3, {0.01999999999999728, 0.03000000000000001, 9.999999999999434e-08,
           1.0000000000000797e-11}},
      {4, {0.019999999999998404, 0.030000000000000002, 1.0000000000000025e-07,
           9.999999999998568e-12, 2.000000000000271e-15}},
  };
  for (const Case& c : cases) {
    std::vector<double> x, y;
    for (int i = 0; i < 4096; ++i) {
      const double ch = i;
      double e = ((0.02 + 0.03 * ch) + (1e-7 * ch) * ch) + ((1e-11 * ch) * ch) * ch;
      if (c.degree == 4) e = e + (((2e-15 * ch) * ch) * ch) * ch;
      x.push_back(ch);
      y.push_back(e);
    }
    const PolyFitResult r = fit_polynomial(x, y, c.degree);
    ASSERT_TRUE(r.ok());
    for (int k = 0; k <= c.degree; ++k)
      expect_rel(r.coef[static_cast<std::size_t>(k)], c.want[static_cast<std::size_t>(k)], 1e-14,
                 "degree " + std::to_string(c.degree) + " coefficient " + std::to_string(k));
    EXPECT_NEAR(r.r_squared_percent(), 100.0, 1e-10);
  }
}

TEST(FitPolynomial, DegenerateInputGivesAStatusAndNoNumbers) {
  struct Case {
    const char* name;
    std::vector<double> x, y;
    int degree;
    NumericStatus want;
  };
  const Case cases[] = {
      {"degree 0", {1, 2, 3}, {1, 2, 3}, 0, NumericStatus::bad_degree},
      {"degree 5", {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}, 5, NumericStatus::bad_degree},
      {"no points", {}, {}, 1, NumericStatus::too_few_points},
      {"one point for a line", {1}, {2}, 1, NumericStatus::too_few_points},
      {"three points for a cubic", {1, 2, 3}, {1, 4, 9}, 3, NumericStatus::too_few_points},
      {"all x equal", {2, 2, 2, 2}, {1, 2, 3, 4}, 1, NumericStatus::degenerate_x},
      {"two distinct x for a quadratic", {1, 1, 2, 2}, {1, 2, 3, 4}, 2,
       NumericStatus::degenerate_x},
      {"NaN in y", {1, 2, 3}, {1, kNaN, 3}, 1, NumericStatus::non_finite},
      {"infinity in x", {1, kInf, 3}, {1, 2, 3}, 1, NumericStatus::non_finite},
      {"lengths differ", {1, 2, 3}, {1, 2}, 1, NumericStatus::bad_argument},
  };
  for (const Case& c : cases) {
    const PolyFitResult r = fit_polynomial(c.x, c.y, c.degree);
    EXPECT_EQ(r.status, c.want) << c.name << ": " << numeric_status_text(r.status);
    for (double v : r.coef) EXPECT_EQ(v, 0.0) << c.name;
    for (double v : r.stat) EXPECT_EQ(v, 0.0) << c.name;
  }
}

TEST(FitPolynomial, ConstantYHasZeroRSquared) {
  const std::vector<double> x = {1, 2, 3, 4};
  const std::vector<double> y = {5, 5, 5, 5};
  const PolyFitResult r = fit_polynomial(x, y, 1);
  ASSERT_TRUE(r.ok());
  EXPECT_NEAR(r.coef[0], 5.0, 1e-14);
  EXPECT_NEAR(r.coef[1], 0.0, 1e-14);
  EXPECT_EQ(r.r_squared_percent(), 0.0);
  EXPECT_EQ(r.ss_regression(), 0.0);
}

// ---- straight line

TEST(FitLine, InterceptSlopeAndCorrelation) {
  // Same noisy line as above: r = 0.999419474795813083 (exact rational sums, mpmath sqrt).
  const std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<double> y = {2.1, 3.9, 6.2, 7.8, 10.1, 12.2, 13.8, 16.1};
  const LineFitResult r = fit_line(x, y);
  ASSERT_TRUE(r.ok());
  expect_rel(r.intercept, 0.03571428571428571, 1e-12, "intercept");
  expect_rel(r.slope, 1.9976190476190476, 1e-14, "slope");
  expect_rel(r.correlation(), 0.99941947479581308, 1e-14, "r");
  expect_rel(r.statistic(5), 0.99941947479581308, 1e-14, "statistic 5");
  expect_rel(r.statistic(2), 9.025, 1e-15, "mean y");
  expect_rel(r.statistic(9), 0.19476190476190477, 1e-12, "SSE");

  // A falling line has a negative r; y reversed mirrors the slope exactly.
  const std::vector<double> down = {16.1, 13.8, 12.2, 10.1, 7.8, 6.2, 3.9, 2.1};
  const LineFitResult d = fit_line(x, down);
  ASSERT_TRUE(d.ok());
  expect_rel(d.slope, -1.9976190476190476, 1e-14, "falling slope");
  expect_rel(d.correlation(), -0.99941947479581308, 1e-14, "falling r");
}

TEST(FitLine, DegenerateInput) {
  struct Case {
    const char* name;
    std::vector<double> x, y;
    NumericStatus want;
  };
  const Case cases[] = {
      {"one point", {1}, {1}, NumericStatus::too_few_points},
      {"all x equal", {3, 3, 3}, {1, 2, 3}, NumericStatus::degenerate_x},
      {"NaN", {1, 2, kNaN}, {1, 2, 3}, NumericStatus::non_finite},
      {"lengths differ", {1, 2}, {1, 2, 3}, NumericStatus::bad_argument},
  };
  for (const Case& c : cases) {
    const LineFitResult r = fit_line(c.x, c.y);
    EXPECT_EQ(r.status, c.want) << c.name;
    EXPECT_EQ(r.slope, 0.0) << c.name;
    EXPECT_EQ(r.correlation(), 0.0) << c.name;
  }
  const LineFitResult flat = fit_line(std::vector<double>{1, 2, 3}, std::vector<double>{4, 4, 4});
  ASSERT_TRUE(flat.ok());
  EXPECT_EQ(flat.correlation(), 0.0);
}

// ---- zeros

// Third-order Birch-Murnaghan pressure (GPa) at x = V0/V, K0 = 166.65 GPa, K0' = 5.5.
double birch_murnaghan(double x) {
  const double k0 = 166.65, k0p = 5.5;
  const double x23 = std::cbrt(x * x);
  const double x53 = x * x23;
  const double x73 = x53 * x23;
  return 1.5 * k0 * (x73 - x53) * (1.0 + 0.75 * (k0p - 4.0) * (x23 - 1.0));
}

TEST(FindZero, FromAGuess) {
  // References from mpmath.findroot at 40 digits (e^-3 from mpmath.exp).
  struct Case {
    const char* name;
    RealFunction f;
    double guess;
    double want;
  };
  const Case cases[] = {
      {"cos x = x", [](double x) { return std::cos(x) - x; }, 1.0, 0.73908513321516064},
      {"x^3 - 2x - 5", [](double x) { return x * x * x - 2.0 * x - 5.0; }, 1.0,
       2.0945514815423266},
      // log is NaN left of 0: the search must back off the domain edge to find the zero.
      {"log x + 3", [](double x) { return std::log(x) + 3.0; }, 1.0, 0.049787068367863943},
      {"Birch-Murnaghan P = 10 GPa", [](double x) { return birch_murnaghan(x) - 10.0; }, 1.0,
       1.0533869614592731},
      {"zero left of a negative guess", [](double x) { return x + 250.0; }, -3.0, -250.0},
  };
  ZeroTolerances tol;  // 1e-5 each, eta 0.01, 100 steps
  for (const Case& c : cases) {
    const ZeroResult z = find_zero_from(c.f, c.guess, tol);
    ASSERT_TRUE(z.ok()) << c.name << ": " << numeric_status_text(z.status);
    EXPECT_NEAR(z.x, c.want, 1e-5 * (1.0 + std::fabs(c.want))) << c.name;
    EXPECT_LE(std::fabs(c.f(z.x)), 1e-4) << c.name;
  }

  // Tighter tolerances give the zero to near double precision.
  ZeroTolerances tight;
  tight.errabs = 0.0;
  tight.errrel = 1e-15;
  tight.eps = 1e-300;
  const ZeroResult z = find_zero_from([](double x) { return birch_murnaghan(x) - 10.0; }, 1.0, tight);
  ASSERT_TRUE(z.ok());
  EXPECT_NEAR(z.x, 1.0533869614592731, 4e-15);

  // A guess that is itself a zero within errabs is returned untouched.
  const ZeroResult at = find_zero_from([](double x) { return x - 2.0; }, 2.000001, tol);
  ASSERT_TRUE(at.ok());
  EXPECT_EQ(at.x, 2.000001);
}

TEST(FindZero, InABracket) {
  const ZeroResult z = find_zero_in([](double x) { return std::cos(x) - x; }, 1.0, 0.0, 1e-14, 0.0);
  ASSERT_TRUE(z.ok()) << numeric_status_text(z.status);
  EXPECT_NEAR(z.x, 0.73908513321516064, 1e-14);

  const ZeroResult end = find_zero_in([](double x) { return x - 3.0; }, 3.0, 5.0, 1e-10, 0.0);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end.x, 3.0);
}

TEST(FindZero, FailuresAreStatusesNotCrashes) {
  const ZeroTolerances tol;
  EXPECT_EQ(find_zero_from([](double x) { return x * x + 1.0; }, 1.0, tol).status,
            NumericStatus::no_sign_change);
  EXPECT_EQ(find_zero_from([](double) { return kNaN; }, 1.0, tol).status,
            NumericStatus::non_finite);
  EXPECT_EQ(find_zero_in([](double x) { return x * x + 1.0; }, -1.0, 2.0, 1e-8, 0.0).status,
            NumericStatus::no_sign_change);
  EXPECT_EQ(find_zero_in([](double x) { return x; }, -1.0, kInf, 1e-8, 0.0).status,
            NumericStatus::bad_argument);
  EXPECT_EQ(find_zero_in([](double x) { return x; }, -1.0, 1.0, -1.0, 0.0).status,
            NumericStatus::bad_argument);
  ZeroTolerances bad = tol;
  bad.itmax = 0;
  EXPECT_EQ(find_zero_from([](double x) { return x; }, 1.0, bad).status,
            NumericStatus::bad_argument);
  EXPECT_EQ(find_zero_from(RealFunction{}, 1.0, tol).status, NumericStatus::bad_argument);

  // NaN inside the bracket makes GSL's solver report an error; with its default handler that
  // would abort the program.
  const auto holes = [](double x) { return x == -1.0 ? -1.0 : x == 2.0 ? 1.0 : kNaN; };
  EXPECT_EQ(find_zero_in(holes, -1.0, 2.0, 1e-8, 0.0).status, NumericStatus::non_finite);

  // Too few steps for the tolerance asked.
  EXPECT_EQ(find_zero_in([](double x) { return std::cos(x) - x; }, 0.0, 1.0, 1e-15, 0.0, 2).status,
            NumericStatus::no_convergence);
}

TEST(FindZero, ExceptionOfTheFunctionPassesThroughUnchanged) {
  int calls = 0;
  const auto f = [&calls](double x) {
    if (++calls > 4) throw std::runtime_error("stop");
    return x - 0.3;
  };
  EXPECT_THROW(find_zero_in(f, 0.0, 1.0, 1e-15, 0.0), std::runtime_error);
}

}  // namespace
}  // namespace varesko

#pragma once
// Numerical services on GSL: least-squares polynomials of degree 1 to 4 and the straight line,
// each with a vector of statistics, and a real zero of a function supplied by the caller.
//
// Every entry point reports failure through a status; none throws for bad input and none lets
// GSL abort the program (GSL's error handler is switched off for the process on first use).
// Plain functions without state: they may be called from anywhere at any time.
//
// Statistics vectors (both fits use one layout; position k is stat[k - 1], or statistic(k)):
//   1  mean of x
//   2  mean of y
//   3  sample variance of x            sum (x - mean x)^2 / (n - 1)
//   4  sample variance of y            sum (y - mean y)^2 / (n - 1)
//   5  polynomial: R^2 in per cent     100 * SSR / SST
//      line:       correlation r       sign of the slope, 0 when all y are equal
//   6  degrees of freedom of the regression (the degree; 1 for the line)
//   7  regression sum of squares SSR   SST - SSE, never below 0
//   8  degrees of freedom of the error  n - degree - 1
//   9  residual sum of squares SSE     sum (y - fitted y)^2
//  10  number of points with a missing value (always 0: non-finite input is refused)
// SST is sum (y - mean y)^2. When SST is 0 (all y equal) R^2 and r are reported as 0.

#include <array>
#include <functional>
#include <span>

namespace varesko {

enum class NumericStatus {
  ok,
  bad_argument,    // x and y differ in length, a tolerance is negative, a limit below 1
  bad_degree,      // polynomial degree outside 1..4
  too_few_points,  // fewer points than coefficients
  degenerate_x,    // fewer distinct x values than coefficients (all x equal, for a line)
  non_finite,      // an input value, or a value of the function, is NaN or infinite
  no_sign_change,  // no bracket: the ends have one sign, or none was found from the guess
  no_convergence,  // the iteration limit was reached first
};

// A short English text for a status, for messages ("too few points", ...).
const char* numeric_status_text(NumericStatus status);

// 1-based positions in the statistics vector (see the table above).
namespace fit_stat {
inline constexpr int mean_x = 1;
inline constexpr int mean_y = 2;
inline constexpr int variance_x = 3;
inline constexpr int variance_y = 4;
inline constexpr int r_squared_percent = 5;  // polynomial fit
inline constexpr int correlation = 5;        // straight-line fit
inline constexpr int df_regression = 6;
inline constexpr int ss_regression = 7;
inline constexpr int df_error = 8;
inline constexpr int ss_residual = 9;
inline constexpr int missing_count = 10;
inline constexpr int count = 10;
}  // namespace fit_stat

using FitStatistics = std::array<double, fit_stat::count>;

// Value at 1-based position k, 0 outside 1..10.
double fit_statistic(const FitStatistics& stat, int k);

struct PolyFitResult {
  NumericStatus status = NumericStatus::bad_argument;
  int degree = 0;
  // coef[k] multiplies x^k (raw powers of x, lowest first); those above the degree are 0.
  // All zero unless status is ok.
  std::array<double, 5> coef{};
  FitStatistics stat{};  // all zero unless status is ok

  bool ok() const { return status == NumericStatus::ok; }
  double statistic(int k) const { return fit_statistic(stat, k); }
  double mean_x() const { return stat[fit_stat::mean_x - 1]; }
  double mean_y() const { return stat[fit_stat::mean_y - 1]; }
  double r_squared_percent() const { return stat[fit_stat::r_squared_percent - 1]; }
  double ss_regression() const { return stat[fit_stat::ss_regression - 1]; }
  double ss_residual() const { return stat[fit_stat::ss_residual - 1]; }
};

// Least-squares polynomial of the given degree (1..4) through the points (x[i], y[i]).
// The fit is solved by SVD (GSL's multifit) on x centred and scaled to [-1, 1], so data in raw
// channel numbers up to 4095 lose nothing to the conditioning of the powers, and refined once
// with residuals in extended precision; the coefficients are returned in raw powers of x.
PolyFitResult fit_polynomial(std::span<const double> x, std::span<const double> y, int degree);

struct LineFitResult {
  NumericStatus status = NumericStatus::bad_argument;
  double intercept = 0.0;
  double slope = 0.0;
  FitStatistics stat{};  // position 5 is the correlation coefficient r

  bool ok() const { return status == NumericStatus::ok; }
  double statistic(int k) const { return fit_statistic(stat, k); }
  double correlation() const { return stat[fit_stat::correlation - 1]; }
};

// Least-squares straight line y = intercept + slope * x, with statistics.
LineFitResult fit_line(std::span<const double> x, std::span<const double> y);

// A real function of one real variable. A value that is not finite marks a point outside the
// function's domain. An exception thrown by the function passes out of the zero finder
// unchanged (it is never thrown through GSL).
using RealFunction = std::function<double(double)>;

struct ZeroResult {
  NumericStatus status = NumericStatus::bad_argument;
  double x = 0.0;   // the zero when status is ok; otherwise the best point seen (smallest |f|)
  double fx = 0.0;  // f(x)
  int iterations = 0;

  bool ok() const { return status == NumericStatus::ok; }
};

// A zero of f inside [a, b] (either order) by Brent's method. f(a) and f(b) must differ in sign
// (or one of them be 0). Converged when the bracket is narrower than
// abs_tol + rel_tol * min(|lower|, |upper|), or f is exactly 0; at most max_iterations steps.
ZeroResult find_zero_in(const RealFunction& f, double a, double b, double abs_tol,
                        double rel_tol, int max_iterations = 100);

// Tolerances of find_zero_from.
struct ZeroTolerances {
  double errabs = 1.0e-5;  // x is a zero when |f(x)| <= errabs
  double errrel = 1.0e-5;  // ... or when the bracket around it is narrower than
  double eps = 1.0e-5;     //     eps + errrel * |x| (eps is the absolute part, on x)
  double eta = 0.01;       // first step of the bracket search, times max(1, |guess|)
  int itmax = 100;         // limit of the bracket search steps, and of the Brent steps
};

// A zero of f near a start guess. The guess itself is taken when |f(guess)| <= errabs.
// Otherwise a bracket is searched outward on both sides of the guess in turn, with steps
// eta * max(1, |guess|) doubled at each step, so the first sign change found is the one nearest
// the guess (within a factor of two). A point where f is not finite ends the doubling on that
// side; the step is then halved toward that point (the edge of f's domain) to find a zero just
// inside it. The bracket found is then narrowed by Brent's method (find_zero_in). A point met on
// the way with |f| <= errabs is taken at once. f(guess) not finite gives non_finite; no sign
// change within itmax steps gives no_sign_change.
ZeroResult find_zero_from(const RealFunction& f, double guess, const ZeroTolerances& tol = {});

}  // namespace varesko

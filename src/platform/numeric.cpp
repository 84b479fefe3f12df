#include "platform/numeric.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_math.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit.h>
#include <gsl/gsl_roots.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

namespace varesko {
namespace {

// GSL's default error handler aborts the program. Every entry point calls this first; the
// function-local static makes the switch happen once per process and thread-safely.
void quiet_gsl() {
  static const bool switched_off = [] {
    gsl_set_error_handler_off();
    return true;
  }();
  (void)switched_off;
}

bool all_finite(std::span<const double> v) {
  return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}

std::size_t distinct_count(std::span<const double> x) {
  std::vector<double> s(x.begin(), x.end());
  std::sort(s.begin(), s.end());
  return static_cast<std::size_t>(std::unique(s.begin(), s.end()) - s.begin());
}

double mean_of(std::span<const double> v) {
  // Two passes: the mean, then the mean of the deviations from it (removes most rounding).
  double sum = 0.0;
  for (double d : v) sum += d;
  const double m = sum / static_cast<double>(v.size());
  double dev = 0.0;
  for (double d : v) dev += d - m;
  return m + dev / static_cast<double>(v.size());
}

double squares_about(std::span<const double> v, double mean) {
  double s = 0.0;
  for (double d : v) s += (d - mean) * (d - mean);
  return s;
}

// Positions 1-4 and 6-10 of the statistics vector; position 5 is the caller's.
void fill_common_statistics(FitStatistics& stat, std::span<const double> x,
                            std::span<const double> y, int degree, double sse) {
  const double n = static_cast<double>(x.size());
  const double mx = mean_of(x);
  const double my = mean_of(y);
  const double sst = squares_about(y, my);
  stat[fit_stat::mean_x - 1] = mx;
  stat[fit_stat::mean_y - 1] = my;
  stat[fit_stat::variance_x - 1] = squares_about(x, mx) / (n - 1.0);
  stat[fit_stat::variance_y - 1] = sst / (n - 1.0);
  stat[fit_stat::df_regression - 1] = degree;
  stat[fit_stat::ss_regression - 1] = std::max(0.0, sst - sse);
  stat[fit_stat::df_error - 1] = n - degree - 1.0;
  stat[fit_stat::ss_residual - 1] = sse;
  stat[fit_stat::missing_count - 1] = 0.0;
}

// Shared checks of both fits; ok when the points can carry `coefficients` unknowns.
NumericStatus check_points(std::span<const double> x, std::span<const double> y,
                           std::size_t coefficients) {
  if (x.size() != y.size()) return NumericStatus::bad_argument;
  if (x.size() < coefficients) return NumericStatus::too_few_points;
  if (!all_finite(x) || !all_finite(y)) return NumericStatus::non_finite;
  if (distinct_count(x) < coefficients) return NumericStatus::degenerate_x;
  return NumericStatus::ok;
}

template <class T, void (*Free)(T*)>
struct GslDeleter {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};
using Matrix = std::unique_ptr<gsl_matrix, GslDeleter<gsl_matrix, gsl_matrix_free>>;
using Vector = std::unique_ptr<gsl_vector, GslDeleter<gsl_vector, gsl_vector_free>>;
using Workspace = std::unique_ptr<gsl_multifit_linear_workspace,
                                  GslDeleter<gsl_multifit_linear_workspace,
                                             gsl_multifit_linear_free>>;
using Solver = std::unique_ptr<gsl_root_fsolver, GslDeleter<gsl_root_fsolver, gsl_root_fsolver_free>>;

// ---- zero finding

// Passes a C++ callable to GSL. An exception from the callable is caught here (it must not
// unwind through GSL's C frames), the value NaN stops the solver, and the caller rethrows.
struct Trampoline {
  const RealFunction* f = nullptr;
  std::exception_ptr error;
  double last_x = std::numeric_limits<double>::quiet_NaN();
  double last_fx = std::numeric_limits<double>::quiet_NaN();

  static double call(double x, void* params) {
    auto* t = static_cast<Trampoline*>(params);
    double fx;
    try {
      fx = (*t->f)(x);
    } catch (...) {
      if (!t->error) t->error = std::current_exception();
      fx = std::numeric_limits<double>::quiet_NaN();
    }
    t->last_x = x;
    t->last_fx = fx;
    return fx;
  }
};

struct BrentStop {
  double ftol;     // stop when |f(x)| <= ftol; below 0 for "exactly 0 only"
  double abs_tol;  // interval test on x
  double rel_tol;
};

// Brent's method on [lo, hi], whose ends have values of opposite signs (neither 0).
ZeroResult brent(const RealFunction& f, double lo, double hi, const BrentStop& stop,
                 int max_iterations, int iterations_before) {
  ZeroResult r;
  r.iterations = iterations_before;
  Trampoline t;
  t.f = &f;
  gsl_function gf;
  gf.function = &Trampoline::call;
  gf.params = &t;

  Solver solver(gsl_root_fsolver_alloc(gsl_root_fsolver_brent));
  if (!solver) {
    r.status = NumericStatus::no_convergence;
    return r;
  }
  int status = gsl_root_fsolver_set(solver.get(), &gf, lo, hi);
  if (t.error) std::rethrow_exception(t.error);
  if (status != GSL_SUCCESS) {
    r.status = status == GSL_EBADFUNC ? NumericStatus::non_finite : NumericStatus::no_sign_change;
    r.x = lo;
    return r;
  }
  for (int i = 0; i < max_iterations; ++i) {
    status = gsl_root_fsolver_iterate(solver.get());
    if (t.error) std::rethrow_exception(t.error);
    ++r.iterations;
    if (status != GSL_SUCCESS) {
      r.status = status == GSL_EBADFUNC ? NumericStatus::non_finite : NumericStatus::no_convergence;
      r.x = t.last_x;
      r.fx = t.last_fx;
      return r;
    }
    const double x = gsl_root_fsolver_root(solver.get());
    double fx = t.last_fx;
    if (!(t.last_x == x)) {
      fx = f(x);
      if (!std::isfinite(fx)) {
        r.status = NumericStatus::non_finite;
        r.x = x;
        r.fx = fx;
        return r;
      }
    }
    r.x = x;
    r.fx = fx;
    if (fx == 0.0 || std::fabs(fx) <= stop.ftol) {
      r.status = NumericStatus::ok;
      return r;
    }
    if (gsl_root_test_interval(gsl_root_fsolver_x_lower(solver.get()),
                               gsl_root_fsolver_x_upper(solver.get()), stop.abs_tol,
                               stop.rel_tol) == GSL_SUCCESS) {
      r.status = NumericStatus::ok;
      return r;
    }
  }
  r.status = NumericStatus::no_convergence;
  return r;
}

bool valid_tolerance(double t) { return std::isfinite(t) && t >= 0.0; }

}  // namespace

const char* numeric_status_text(NumericStatus status) {
  switch (status) {
    case NumericStatus::ok: return "ok";
    case NumericStatus::bad_argument: return "invalid argument";
    case NumericStatus::bad_degree: return "degree outside 1 to 4";
    case NumericStatus::too_few_points: return "too few points";
    case NumericStatus::degenerate_x: return "too few distinct x values";
    case NumericStatus::non_finite: return "value not finite";
    case NumericStatus::no_sign_change: return "no sign change found";
    case NumericStatus::no_convergence: return "no convergence";
  }
  return "unknown status";
}

double fit_statistic(const FitStatistics& stat, int k) {
  if (k < 1 || k > fit_stat::count) return 0.0;
  return stat[static_cast<std::size_t>(k - 1)];
}

PolyFitResult fit_polynomial(std::span<const double> x, std::span<const double> y, int degree) {
  quiet_gsl();
  PolyFitResult r;
  r.degree = degree;
  if (degree < 1 || degree > 4) {
    r.status = NumericStatus::bad_degree;
    return r;
  }
  const std::size_t p = static_cast<std::size_t>(degree) + 1;
  r.status = check_points(x, y, p);
  if (!r.ok()) return r;
  const std::size_t n = x.size();

  // Centre and scale x onto [-1, 1]: t = (x - c) / s. The powers of t are well conditioned
  // whatever the range of x (raw channels 0..4095 give powers up to 1e14 otherwise).
  const auto [min_it, max_it] = std::minmax_element(x.begin(), x.end());
  const double c = 0.5 * *min_it + 0.5 * *max_it;
  const double s = 0.5 * *max_it - 0.5 * *min_it;
  if (!(s > 0.0) || !std::isfinite(s)) {
    r.status = NumericStatus::degenerate_x;
    return r;
  }

  Matrix X(gsl_matrix_alloc(n, p));
  Vector Y(gsl_vector_alloc(n));
  Vector A(gsl_vector_alloc(p));
  Matrix cov(gsl_matrix_alloc(p, p));
  Workspace work(gsl_multifit_linear_alloc(n, p));
  if (!X || !Y || !A || !cov || !work) {
    r.status = NumericStatus::no_convergence;
    return r;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double t = (x[i] - c) / s;
    double tk = 1.0;
    for (std::size_t k = 0; k < p; ++k) {
      gsl_matrix_set(X.get(), i, k, tk);
      tk *= t;
    }
  }

  // Solve, then refine once: the residuals of the first solution, computed in extended
  // precision, are fitted again and the correction added. The first solve alone leaves errors
  // of some 1e-11 relative in the small coefficients of a calibration cubic over channels
  // 0..4095; after the refinement they are at the rounding level of double.
  std::array<long double, 5> a{};
  long double sse_l = 0.0L;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < n; ++i) {
      const long double t = (static_cast<long double>(x[i]) - c) / s;
      long double fit = 0.0L;
      for (std::size_t k = p; k-- > 0;) fit = fit * t + a[k];
      gsl_vector_set(Y.get(), i, static_cast<double>(static_cast<long double>(y[i]) - fit));
    }
    double chisq = 0.0;
    if (gsl_multifit_linear(X.get(), Y.get(), A.get(), cov.get(), &chisq, work.get()) !=
        GSL_SUCCESS) {
      r.status = NumericStatus::no_convergence;
      return r;
    }
    for (std::size_t k = 0; k < p; ++k) a[k] += gsl_vector_get(A.get(), k);
  }
  // Residual sum of squares of the refined solution.
  for (std::size_t i = 0; i < n; ++i) {
    const long double t = (static_cast<long double>(x[i]) - c) / s;
    long double fit = 0.0L;
    for (std::size_t k = p; k-- > 0;) fit = fit * t + a[k];
    const long double e = static_cast<long double>(y[i]) - fit;
    sse_l += e * e;
  }
  const double sse = static_cast<double>(sse_l);

  // Back to raw powers: p(x) = sum a_k ((x - c) / s)^k = sum d_k (x - c)^k with d_k = a_k / s^k,
  // expanded by Horner's scheme in polynomial arithmetic. Extended precision keeps the
  // cancellation between the shifted terms below double rounding.
  std::array<long double, 5> d{};
  long double sk = 1.0L;
  for (std::size_t k = 0; k < p; ++k) {
    d[k] = a[k] / sk;
    sk *= static_cast<long double>(s);
  }
  std::array<long double, 5> b{};
  const long double lc = static_cast<long double>(c);
  for (std::size_t k = p; k-- > 0;) {
    // b := b * (x - c) + d_k
    for (std::size_t j = p - 1; j > 0; --j) b[j] = b[j - 1] - lc * b[j];
    b[0] = -lc * b[0] + d[k];
  }
  for (std::size_t k = 0; k < p; ++k) r.coef[k] = static_cast<double>(b[k]);

  fill_common_statistics(r.stat, x, y, degree, sse);
  const double sst = squares_about(y, r.mean_y());
  r.stat[fit_stat::r_squared_percent - 1] =
      sst > 0.0 ? 100.0 * r.stat[fit_stat::ss_regression - 1] / sst : 0.0;

  const bool finite = std::all_of(r.coef.begin(), r.coef.end(), [](double v) { return std::isfinite(v); }) &&
                      std::all_of(r.stat.begin(), r.stat.end(), [](double v) { return std::isfinite(v); });
  if (!finite) {
    r.coef = {};
    r.stat = {};
    r.status = NumericStatus::non_finite;
  }
  return r;
}

LineFitResult fit_line(std::span<const double> x, std::span<const double> y) {
  quiet_gsl();
  LineFitResult r;
  r.status = check_points(x, y, 2);
  if (!r.ok()) return r;

  const double mx = mean_of(x);
  const double my = mean_of(y);
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double dx = x[i] - mx;
    const double dy = y[i] - my;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  r.slope = sxy / sxx;
  r.intercept = my - r.slope * mx;
  double sse = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Residuals about the centred form: y - (my + slope * (x - mx)).
    const double e = (y[i] - my) - r.slope * (x[i] - mx);
    sse += e * e;
  }
  fill_common_statistics(r.stat, x, y, 1, sse);
  double corr = 0.0;
  if (syy > 0.0) corr = std::clamp(sxy / (std::sqrt(sxx) * std::sqrt(syy)), -1.0, 1.0);
  r.stat[fit_stat::correlation - 1] = corr;

  const bool finite = std::isfinite(r.slope) && std::isfinite(r.intercept) &&
                      std::all_of(r.stat.begin(), r.stat.end(), [](double v) { return std::isfinite(v); });
  if (!finite) {
    r.intercept = r.slope = 0.0;
    r.stat = {};
    r.status = NumericStatus::non_finite;
  }
  return r;
}

ZeroResult find_zero_in(const RealFunction& f, double a, double b, double abs_tol,
                        double rel_tol, int max_iterations) {
  quiet_gsl();
  ZeroResult r;
  if (!f || !std::isfinite(a) || !std::isfinite(b) || !valid_tolerance(abs_tol) ||
      !valid_tolerance(rel_tol) || max_iterations < 1) {
    r.status = NumericStatus::bad_argument;
    return r;
  }
  if (a > b) std::swap(a, b);
  const double fa = f(a);
  const double fb = a == b ? fa : f(b);
  if (!std::isfinite(fa) || !std::isfinite(fb)) {
    r.status = NumericStatus::non_finite;
    r.x = std::isfinite(fa) ? b : a;
    r.fx = std::isfinite(fa) ? fb : fa;
    return r;
  }
  if (fa == 0.0 || fb == 0.0) {
    r.status = NumericStatus::ok;
    r.x = fa == 0.0 ? a : b;
    return r;
  }
  if ((fa > 0.0) == (fb > 0.0)) {
    r.status = NumericStatus::no_sign_change;
    const bool a_better = std::fabs(fa) <= std::fabs(fb);
    r.x = a_better ? a : b;
    r.fx = a_better ? fa : fb;
    return r;
  }
  return brent(f, a, b, BrentStop{-1.0, abs_tol, rel_tol}, max_iterations, 0);
}

ZeroResult find_zero_from(const RealFunction& f, double guess, const ZeroTolerances& tol) {
  quiet_gsl();
  ZeroResult r;
  if (!f || !std::isfinite(guess) || !valid_tolerance(tol.errabs) ||
      !valid_tolerance(tol.errrel) || !valid_tolerance(tol.eps) || !std::isfinite(tol.eta) ||
      !(tol.eta > 0.0) || tol.itmax < 1) {
    r.status = NumericStatus::bad_argument;
    return r;
  }
  const double f0 = f(guess);
  r.x = guess;
  r.fx = f0;
  if (!std::isfinite(f0)) {
    r.status = NumericStatus::non_finite;
    return r;
  }
  if (std::fabs(f0) <= tol.errabs) {
    r.status = NumericStatus::ok;
    return r;
  }
  const bool positive0 = f0 > 0.0;

  struct Side {
    double dir;
    double last;
    double step;
    bool bounded = false;  // f was not finite further out: no more doubling on this side
    bool alive = true;
  };
  const double h0 = tol.eta * std::max(1.0, std::fabs(guess));
  Side sides[2] = {{+1.0, guess, h0}, {-1.0, guess, h0}};

  for (int it = 1; it <= tol.itmax; ++it) {
    r.iterations = it;
    bool any_alive = false;
    for (Side& side : sides) {
      if (!side.alive) continue;
      const double trial = side.last + side.dir * side.step;
      if (!std::isfinite(trial) || trial == side.last) {
        side.alive = false;
        continue;
      }
      any_alive = true;
      const double ft = f(trial);
      if (!std::isfinite(ft)) {
        side.bounded = true;
        side.step *= 0.5;
        continue;
      }
      if (std::fabs(ft) < std::fabs(r.fx)) {
        r.x = trial;
        r.fx = ft;
      }
      if (std::fabs(ft) <= tol.errabs) {
        r.status = NumericStatus::ok;
        return r;
      }
      if ((ft > 0.0) != positive0) {
        const double lo = std::min(side.last, trial);
        const double hi = std::max(side.last, trial);
        ZeroResult z = brent(f, lo, hi, BrentStop{tol.errabs, tol.eps, tol.errrel}, tol.itmax, it);
        if (!z.ok() && std::fabs(r.fx) < std::fabs(z.fx)) {
          z.x = r.x;
          z.fx = r.fx;
        }
        return z;
      }
      side.last = trial;
      if (!side.bounded) side.step *= 2.0;
    }
    if (!any_alive) break;
  }
  r.status = NumericStatus::no_sign_change;
  return r;
}

}  // namespace varesko

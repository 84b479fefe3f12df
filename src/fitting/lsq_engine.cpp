#include "fitting/lsq_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "core/session.h"
#include "fitting/profile.h"
#include "platform/cpu_paths.h"
#include "platform/fortran_io.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr int kMaxRows = static_cast<int>(kMaxRefinedParameters);  // rows of the normal equations
constexpr int kMaxParams = static_cast<int>(kMaxParameters);
constexpr int kMaxPeaks = static_cast<int>(kMaxFitPeaks);
constexpr int kMaxPointsInRange = static_cast<int>(kMaxFitPoints);
constexpr double kPivotFloor = 1.0e-17;  // smallest usable pivot of the scaled matrix
constexpr int kDumpValuesPerRecord = 10;

// What a parameter of the layout is, as far as its bounds go.
enum class Role : unsigned char { background, eta, width, intensity, position, asymmetry };

// Where the parameters of a call sit in x.
struct Layout {
  int nparams = 0;
  int stride = 2;
  int npeaks = 0;
  bool asym = false;
  bool individual = false;
  OneBased<Role, kMaxParameters> role{};  // each parameter's role
  OneBased<int, kMaxParameters> peak{};   // the peak of a peak's own parameter, 0 for shared ones

  void set_roles() {
    role.fill(Role::background);
    peak.fill(0);
    const auto put = [this](int q, Role r, int k) {
      if (q < 1 || q > nparams) return;
      role[static_cast<std::size_t>(q)] = r;
      peak[static_cast<std::size_t>(q)] = k;
    };
    put(kEtaParam, Role::eta, 0);
    if (!individual) put(kCommonWidthParam, Role::width, 0);
    for (int k = 1; k <= npeaks; ++k) {
      if (individual) put(width_param(k, stride), Role::width, k);
      put(intensity_param(k, stride), Role::intensity, k);
      put(position_param(k, stride), Role::position, k);
    }
    if (asym) {
      put(nparams - 1, Role::asymmetry, 0);
      put(nparams, Role::asymmetry, 0);
    }
  }
};

// Working storage of one call. The step-back values are the only ones that carry from one
// iteration to the next. The accumulated matrix is cleared only where a call uses it.
// Rows of the matrices are kRowStride apart: room for four columns past the last, so
// that a row is updated four columns at a time.
constexpr int kRowStride = 64;
static_assert(kMaxRows + 4 <= kRowStride);

// How a refined row takes part in the solution of one iteration.
enum class Hold : unsigned char {
  free,       // solved for
  at_bound,   // sits at its bound and the data push it outward: held there
  dependent,  // the model does not depend on it while a peak's intensity is 0: held
  moved,      // the step would take it past its bound: placed there (a width: halfway to 0)
};

struct Scratch {
  std::array<double, kMaxRows * kRowStride> m;  // normal matrix of the solved rows, then its inverse
  std::array<double, kMaxRows * kRowStride> a;  // the accumulated matrix (upper triangle)
  std::array<double, kMaxRows> rhs{};           // the accumulated right-hand side
  std::array<double, kMaxRows> solve_rhs{};     // that of the solved rows
  std::array<double, kMaxRows> scale{};
  std::array<int, kMaxRows> param_of_row{};     // parameter number of each refined row
  OneBased<int, kMaxParameters> row_of{};       // 0 fixed, else 1 + the parameter's row
  std::array<Hold, kMaxRows> hold{};
  std::array<float, kMaxRows> placed_at{};      // the value a moved row was placed at
  std::array<int, kMaxRows> solved{};           // the refined rows solved for, in order
  std::array<int, kMaxRows> solved_index{};     // a row's place among them, -1 when held
  int nsolved = 0;
  std::array<float, kMaxRows> shift{};          // shift of each solved row
  OneBased<float, kMaxParameters> before{};     // parameter values before and after the most
  OneBased<float, kMaxParameters> after{};      // recent update of the call
  OneBased<int, kMaxParameters> in_update{};    // the parameter took part in that update

  double& at(int r, int c) { return m[static_cast<std::size_t>(r * kRowStride + c)]; }
  double* acc_row(int r) { return &a[static_cast<std::size_t>(r * kRowStride)]; }
  // Element (r, c) of the accumulated matrix, either triangle.
  double acc(int r, int c) const {
    return r <= c ? a[static_cast<std::size_t>(r * kRowStride + c)]
                  : a[static_cast<std::size_t>(c * kRowStride + r)];
  }
};

// The model's derivatives at every point of the range, one array per parameter of the layout
// (index 0 unused), the abscissae of the points and the profile of one peak, kept from call to
// call so that no call allocates again.
struct Derivatives {
  std::vector<float> values;
  // Point by point: the derivatives by the refined rows, then the weight and the residual (see
  // accumulate_body).
  std::vector<float> by_point;
  // The dump's abscissa fields (F8.3, eight characters each) and the abscissae they were
  // written for: a range's every call writes the same.
  std::vector<float> dump_x;
  std::string dump_x_fields;
  int points = 0;
  int params = 0;
  void resize(int nparams, int nfit) {
    points = nfit;
    params = nparams;
    // Parameters 0..nparams, then the abscissae and the six profile columns.
    const std::size_t need = static_cast<std::size_t>(nparams + 8) * static_cast<std::size_t>(nfit);
    if (values.size() < need) values.resize(need);
  }
  float* of(int q) { return values.data() + static_cast<std::size_t>(q) * static_cast<std::size_t>(points); }
  float* xs() { return of(params + 1); }
  ProfileColumns profile_columns() {
    return {of(params + 2), of(params + 3), of(params + 4), of(params + 5), of(params + 6), of(params + 7)};
  }
};

Derivatives& derivatives() {
  static Derivatives d;
  return d;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A fitter file that cannot be opened or written: the error and its hint, to the text window
// and the log.
void say_file_error(Session& s, std::string_view error, std::string_view hint) {
  write_text_logged(s, error);
  if (!hint.empty()) write_text_logged(s, hint);
}

// Opens a fitter file in the current directory or, when that fails and an alternate output
// directory is known, in it. When neither opens, `error` is said with its hint.
bool open_fitter_file(Session& s, int unit, std::string_view name, OpenMode mode,
                      std::string_view error) {
  mode.working = true;
  int st = s.units.open(unit, name, mode);
  if (st == iostat::ok) return true;
  bool refused = say_if_working_file_refused(s, st, name);
  if (s.file_paths.alt_path_set != 0) {
    std::string alt(trimmed(s.file_paths.alt_path));
    alt += name;
    const int first = st;
    st = s.units.open(unit, alt, mode);
    if (st == iostat::ok) return true;
    if (st != first) refused = say_if_working_file_refused(s, st, alt);  // said once
  }
  say_file_error(s, error, refused ? "" : " Check that the directory is write enabled.");
  return false;
}

void set_failed(Session& s) {
  s.detector_calibration.fit_failed = 1;
  s.auto_fit_setup.auto_fit_failed = 1;
}

// A failure of the fit: the line goes to the log and, unless the message level is None, to
// the text window; both failure flags are set.
void report_failure(Session& s, const std::string& line) {
  write_log(s, line);
  if (level_below(s, 4)) write_text(s, line);
  set_failed(s);
}

void report_singular(Session& s) {
  report_failure(s, free_line("**> Matrix Singular. Detector ", s.data_file_state.jdetect, " <**"));
}

// Checks what the records ask for against what they can hold.
bool check_layout(Session& s, Layout& lay) {
  const FitWorkspace& w = s.fit_workspace;
  const PeakFitOptions& o = s.peak_fit_options;
  const int det = s.data_file_state.jdetect;
  if (w.nfit < 1 || w.nfit > kMaxPointsInRange) {
    report_failure(s, Rec().X(1).A("**> Bad fit range: ").I(w.nfit, 5)
                          .A(" points (1 to 3500). Detector").I(det, 3).A(" <**").str());
    return false;
  }
  lay.nparams = o.nparams;
  lay.stride = o.peak_stride;
  lay.asym = o.asym_mode != 0;
  lay.individual = o.individual_widths != 0;
  const int extra = lay.asym ? 2 : 0;
  const bool stride_ok = lay.stride == 2 || lay.stride == 3;
  if (stride_ok) {
    lay.npeaks = (lay.nparams + lay.stride - 5 - extra) / lay.stride;
    if (lay.npeaks > kMaxPeaks) {
      report_failure(s, Rec().X(1).A("**> Too many peaks in range:").I(lay.npeaks, 4)
                            .A(" (at most 20). Detector").I(det, 3).A(" <**").str());
      return false;
    }
  }
  const int lead = leading_params(lay.stride);
  if (!stride_ok || lay.nparams > kMaxParams || lay.nparams < lead + extra ||
      lay.npeaks > kMaxPeaks ||
      (lay.npeaks > 0 && position_param(lay.npeaks, lay.stride) > lay.nparams - extra)) {
    report_failure(s, Rec().X(1).A("**> Bad parameter count:").I(lay.nparams, 4)
                          .A(", peak stride").I(lay.stride, 3).A(". Detector").I(det, 3)
                          .A(" <**").str());
    return false;
  }
  if (lay.npeaks < 0) lay.npeaks = 0;
  lay.set_roles();
  return true;
}

bool is_refined(const std::string& flags, int q) {
  if (q > static_cast<int>(flags.size()) || q > kMaxRows) return false;
  const char c = flags[static_cast<std::size_t>(q - 1)];
  return c >= '1' && c <= '9';
}

// The dump of the model of the last iteration, written when the call ends: per point x in
// F8.3 and the background plus each peak in F8.2, ten peaks to a record; a further record
// starts again with an F8.3 field.
void write_dump(Session& s, int nfit, int ndump) {
  const FitWorkspace& w = s.fit_workspace;
  Derivatives& d = derivatives();
  constexpr std::size_t kField = 8;
  const auto n = static_cast<std::size_t>(nfit);
  if (d.dump_x.size() != n ||
      std::memcmp(d.dump_x.data(), &w.xobs[1], n * sizeof(float)) != 0) {
    d.dump_x.assign(&w.xobs[1], &w.xobs[1] + n);
    d.dump_x_fields.clear();
    for (const float x : d.dump_x) append_f(d.dump_x_fields, x, static_cast<int>(kField), 3);
  }
  std::string text;
  text.reserve(n * static_cast<std::size_t>(9 + 8 * ndump + 8 * (ndump / kDumpValuesPerRecord)));
  for (int i = 1; i <= nfit; ++i) {
    const std::size_t pi = static_cast<std::size_t>(i);
    if (i > 1) text += '\n';
    text.append(d.dump_x_fields, (pi - 1) * kField, kField);
    int on_record = 0;
    for (int j = 1; j <= ndump; ++j) {
      const float v = w.peak_part[static_cast<std::size_t>(j)][pi] + w.bkg[pi];
      if (on_record == kDumpValuesPerRecord) {
        text += '\n';
        append_f(text, v, 8, 3);
        on_record = 0;
        continue;
      }
      append_f(text, v, 8, 2);
      ++on_record;
    }
  }
  // The file stays open for the next call, which writes over it in place; it ends here after
  // this dump, as a close would end it.
  if (s.units.write(kDumpUnit, text) != iostat::ok || s.units.flush(kDumpUnit) != iostat::ok) {
    s.units.close(kDumpUnit);
    say_file_error(s, " KOLVA Error: Cannot write TEST.DMP file.",
                   " Check that the disk is not full.");
  }
}

// Gauss-Jordan inversion in place of the n x n scaled matrix, pivots on the diagonal in order,
// no interchange. False when a pivot's magnitude is below the floor (or not a number).
bool invert_in_place(Scratch& sc, int n) {
  for (int k = 0; k < n; ++k) {
    const double piv = sc.at(k, k);
    if (!(std::fabs(piv) >= kPivotFloor)) return false;
    const double inv = 1.0 / piv;
    sc.at(k, k) = 1.0;
    for (int j = 0; j < n; ++j) sc.at(k, j) *= inv;
    for (int i = 0; i < n; ++i) {
      if (i == k) continue;
      const double f = sc.at(i, k);
      if (f == 0.0) continue;
      sc.at(i, k) = 0.0;
      for (int j = 0; j < n; ++j) sc.at(i, j) -= f * sc.at(k, j);
    }
  }
  return true;
}

}  // namespace

bool open_kolva_out(Session& s) {
  return open_fitter_file(s, kKolvaOutUnit, "KOLVA.out",
                          {.status = OpenStatus::unknown, .reuse = true},
                          " KOLVA Error: Can not open KOLVA.OUT file.");
}

namespace {

// out[k] = amp * in[k], or out[k] += amp * in[k] when adding, for the n points: a peak's part
// of a derivative. The arrays do not overlap.
template <bool adding>
void times_into(float* __restrict out, const float* __restrict in, float amp, int n) {
  using Lanes = float __attribute__((vector_size(16)));
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    Lanes a, b;
    std::memcpy(&a, in + k, sizeof a);
    a *= amp;
    if constexpr (adding) {
      std::memcpy(&b, out + k, sizeof b);
      a = b + a;
    }
    std::memcpy(out + k, &a, sizeof a);
  }
  for (; k < n; ++k) {
    if constexpr (adding) {
      out[k] += amp * in[k];
    } else {
      out[k] = amp * in[k];
    }
  }
}

// The model of one iteration at every point: background, peak contributions, ycalc, and the
// derivatives of the model by the refined parameters (the arrays of the others are not
// touched). Per point every sum runs over the peaks in order, as a point-by-point evaluation
// forms it.
void evaluate_model(Session& s, const Layout& lay, const Scratch& sc, Derivatives& d) {
  FitWorkspace& w = s.fit_workspace;
  auto& x = w.x;
  const int nfit = w.nfit;
  const int np = lay.nparams;
  const auto refined = [&sc](int q) { return sc.row_of[static_cast<std::size_t>(q)] != 0; };
  const float* const xs = d.xs();

  // Every derivative but the background's starts at 0 at each point: the peaks then set or
  // add theirs, in order; a parameter of the layout that no term names keeps 0. The arrays a
  // peak sets whole (its intensity, position and own width) need no clearing.
  OneBased<bool, kMaxParameters> set_whole{};
  for (int j = 1; j <= lay.npeaks; ++j) {
    set_whole[static_cast<std::size_t>(intensity_param(j, lay.stride))] = true;
    set_whole[static_cast<std::size_t>(position_param(j, lay.stride))] = true;
    if (lay.individual) set_whole[static_cast<std::size_t>(width_param(j, lay.stride))] = true;
  }
  for (int q = kEtaParam; q <= np; ++q) {
    if (refined(q) && !set_whole[static_cast<std::size_t>(q)]) std::fill(d.of(q), d.of(q) + nfit, 0.0f);
  }
  float* const d_low = refined(kLowBgParam) ? d.of(kLowBgParam) : nullptr;
  float* const d_high = refined(kHiBgParam) ? d.of(kHiBgParam) : nullptr;
  const float low = x[kLowBgParam];
  const float slope = x[kHiBgParam] - x[kLowBgParam];
  for (int i = 1; i <= nfit; ++i) {
    const std::size_t pi = static_cast<std::size_t>(i);
    const float rel = xs[i - 1] - xs[0];  // LOW BG is the background at point 1
    const float b = low + slope * rel;
    w.bkg[pi] = b;
    w.ycalc[pi] = b;
    if (d_low != nullptr) d_low[i - 1] = 1.0f - rel;
    if (d_high != nullptr) d_high[i - 1] = rel;
  }

  const float eta = x[kEtaParam];
  const std::size_t sl_param = static_cast<std::size_t>(np - 1);
  const std::size_t dl_param = static_cast<std::size_t>(np);
  float* const d_eta = refined(kEtaParam) ? d.of(kEtaParam) : nullptr;
  float* const d_sl = lay.asym && refined(np - 1) ? d.of(np - 1) : nullptr;
  float* const d_dl = lay.asym && refined(np) ? d.of(np) : nullptr;
  for (int j = 1; j <= lay.npeaks; ++j) {
    const int ip = intensity_param(j, lay.stride);
    const int pp = position_param(j, lay.stride);
    const int wp = lay.individual ? width_param(j, lay.stride) : kCommonWidthParam;
    const std::size_t upp = static_cast<std::size_t>(pp);
    if (x[upp] > kPositionLimit) x[upp] = kPositionReset;
    const float g = x[static_cast<std::size_t>(wp)];
    const float amp = x[static_cast<std::size_t>(ip)];
    float* const d_int = refined(ip) ? d.of(ip) : nullptr;
    float* const d_pos = refined(pp) ? d.of(pp) : nullptr;
    float* const d_width = refined(wp) ? d.of(wp) : nullptr;
    auto& part = w.peak_part[static_cast<std::size_t>(j)];
    const PvShape shape(eta, g);
    const ProfileColumns pv = d.profile_columns();
    if (lay.asym) {
      AsymFold(g, x[sl_param], x[dl_param], x[upp]).at_points(shape, d.xs(), nfit, pv);
    } else {
      shape.at_points(d.xs(), x[upp], nfit, pv);
    }
    {
      const float* __restrict value = pv.value;
      float* __restrict own = &part[1];
      float* __restrict model = &w.ycalc[1];
      for (int k = 0; k < nfit; ++k) {
        const float contribution = amp * value[k];
        own[k] = contribution;
        model[k] += contribution;
      }
    }
    if (d_int != nullptr) std::copy(pv.value, pv.value + nfit, d_int);
    if (d_pos != nullptr) times_into<false>(d_pos, pv.d_pos, amp, nfit);
    if (d_eta != nullptr) times_into<true>(d_eta, pv.d_eta, amp, nfit);
    if (d_width != nullptr) {
      if (lay.individual) {
        times_into<false>(d_width, pv.d_width, amp, nfit);
      } else {
        times_into<true>(d_width, pv.d_width, amp, nfit);
      }
    }
    if (d_sl != nullptr) times_into<true>(d_sl, pv.d_sl, amp, nfit);
    if (d_dl != nullptr) times_into<true>(d_dl, pv.d_dl, amp, nfit);
  }
}

// Four columns of derivatives, and their products in double precision.
using Four = float __attribute__((vector_size(16)));
using FourWide = double __attribute__((vector_size(32)));

// Adds the products of one row's derivative, times the points' weights, with the derivatives of
// NB blocks of four columns from column c0 on, point by point in order, into those elements
// (kept in registers over the points), and with the residuals into the row's right-hand side
// when `with_rhs`.
template <int NB, bool with_rhs>
[[gnu::always_inline]] inline void accumulate_row_blocks(const float* by_point, int stride,
                                                         int nfit, int ra, int c0, double* row,
                                                         double& rhs) {
  FourWide sum[NB];
  for (int b = 0; b < NB; ++b) std::memcpy(&sum[b], row + c0 + 4 * b, sizeof sum[b]);
  double r_sum = rhs;
  const float* p = by_point;
  for (int i = 0; i < nfit; ++i, p += stride) {
    const float dv = p[ra] * p[stride - 2];
    if constexpr (with_rhs) r_sum += dv * p[stride - 1];
    for (int b = 0; b < NB; ++b) {
      Four f;
      std::memcpy(&f, p + c0 + 4 * b, sizeof f);
      sum[b] += __builtin_convertvector(dv * f, FourWide);
    }
  }
  for (int b = 0; b < NB; ++b) std::memcpy(row + c0 + 4 * b, &sum[b], sizeof sum[b]);
  rhs = r_sum;
}

// Adds every point's weighted residual and products of derivatives into the normal equations
// of the refined rows: each element gets, point by point in order, the single-precision product
// of the row's derivative times the weight, times the column's derivative, added in double
// precision, as one element at a time would; each right-hand side likewise the product with the
// residual. The points' derivatives are first laid out point by point, so that each element
// stays in a register while the points pass. Returns the weighted sum of squares. The matrix
// rows must be cleared four columns past nref.
[[gnu::always_inline]] inline double accumulate_body(const FitWorkspace& w, int nref, Scratch& sc,
                                                    Derivatives& d) {
  const int nfit = w.nfit;
  // Per point: the derivatives by rows 0..nref - 1, 0 for four columns past them (the blocks
  // of a row run past the last column), then the weight and the residual.
  const int stride = nref + 6;
  d.by_point.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(nfit));
  float* const by_point = d.by_point.data();
  double wss = 0.0;
  for (int i = 1; i <= nfit; ++i) {
    const std::size_t pi = static_cast<std::size_t>(i);
    const float sig = w.ysig[pi];
    const float v = 1.0f / (sig * sig);
    const float r = w.yobs[pi] - w.ycalc[pi];
    wss += v * r * r;
    float* const p = by_point + static_cast<std::ptrdiff_t>(i - 1) * stride;
    for (int c = nref; c < nref + 4; ++c) p[c] = 0.0f;
    p[stride - 2] = v;
    p[stride - 1] = r;
  }
  // Four rows at a time: each point's four derivatives are written together.
  int ra = 0;
  for (; ra + 4 <= nref; ra += 4) {
    const float* const c0 = d.of(sc.param_of_row[static_cast<std::size_t>(ra)]);
    const float* const c1 = d.of(sc.param_of_row[static_cast<std::size_t>(ra + 1)]);
    const float* const c2 = d.of(sc.param_of_row[static_cast<std::size_t>(ra + 2)]);
    const float* const c3 = d.of(sc.param_of_row[static_cast<std::size_t>(ra + 3)]);
    float* p = by_point + ra;
    for (int i = 0; i < nfit; ++i, p += stride) {
      p[0] = c0[i];
      p[1] = c1[i];
      p[2] = c2[i];
      p[3] = c3[i];
    }
  }
  for (; ra < nref; ++ra) {
    const float* const column = d.of(sc.param_of_row[static_cast<std::size_t>(ra)]);
    float* p = by_point + ra;
    for (int i = 0; i < nfit; ++i, p += stride) *p = column[i];
  }
  for (ra = 0; ra < nref; ++ra) {
    double* const row = sc.acc_row(ra);
    double& rhs = sc.rhs[static_cast<std::size_t>(ra)];
    // The row's blocks of four columns from its diagonal on, up to four blocks per pass over
    // the points; the first pass also takes the right-hand side.
    for (int c0 = ra; c0 < nref; c0 += 16) {
      const int blocks = std::min(4, (nref - c0 + 3) / 4);
      const bool first = c0 == ra;
      switch (blocks * 2 + (first ? 1 : 0)) {
        case 2: accumulate_row_blocks<1, false>(by_point, stride, nfit, ra, c0, row, rhs); break;
        case 3: accumulate_row_blocks<1, true>(by_point, stride, nfit, ra, c0, row, rhs); break;
        case 4: accumulate_row_blocks<2, false>(by_point, stride, nfit, ra, c0, row, rhs); break;
        case 5: accumulate_row_blocks<2, true>(by_point, stride, nfit, ra, c0, row, rhs); break;
        case 6: accumulate_row_blocks<3, false>(by_point, stride, nfit, ra, c0, row, rhs); break;
        case 7: accumulate_row_blocks<3, true>(by_point, stride, nfit, ra, c0, row, rhs); break;
        case 8: accumulate_row_blocks<4, false>(by_point, stride, nfit, ra, c0, row, rhs); break;
        default: accumulate_row_blocks<4, true>(by_point, stride, nfit, ra, c0, row, rhs); break;
      }
    }
  }
  return wss;
}

VARESKO_AVX2 double accumulate_avx2(const FitWorkspace& w, int nref, Scratch& sc, Derivatives& d) {
  return accumulate_body(w, nref, sc, d);
}

double accumulate_base(const FitWorkspace& w, int nref, Scratch& sc, Derivatives& d) {
  return accumulate_body(w, nref, sc, d);
}

double accumulate_normal_equations(const FitWorkspace& w, int nref, Scratch& sc, Derivatives& d) {
  return has_avx2() ? accumulate_avx2(w, nref, sc, d) : accumulate_base(w, nref, sc, d);
}

// A call ends converged, at its minimum within the bounds, when the parameters an iteration
// leaves are within 0.0001 of a standard deviation of the minimum its whole (undamped) step
// points to, in the metric of the parameters' covariance ((1 - damping)^2 Step::length at most
// 0.0001^2 GoF): closer than the results are written, also for a weak line whose width has a
// standard deviation of thousands of its last digit. Measured
// so, a step along a valley of correlated parameters (the Lorentzian fraction, width and
// intensity of a weak line) is as long as it is, where each damped shift against its own sigma
// would pass while the fit still moves.
constexpr double kSmallStep = 1.0e-8;
// A step within the rounding of its parameters is small too (on counts the model meets to
// single precision the sigmas are that small): every parameter's step is at most 16 epsilon of
// the parameter, or of the change of it that would change the model by the whole model (a
// parameter near 0, the Lorentzian fraction of a Gaussian peak say, moves by its rounding
// there).
constexpr double kRoundingStep = 16.0 * std::numeric_limits<float>::epsilon();

// The weighted sum of squares of the model values.
double model_size(const FitWorkspace& w) {
  double sum = 0.0;
  for (int i = 1; i <= w.nfit; ++i) {
    const std::size_t pi = static_cast<std::size_t>(i);
    const double r = static_cast<double>(w.ycalc[pi]) / w.ysig[pi];
    sum += r * r;
  }
  return sum;
}

constexpr float kLowerBound = 0.0f;     // of every parameter

// The rows held before the iteration solves anything: a parameter at its bound whose gradient
// points outward (the data would take it past the bound; rhs is minus half the gradient of the
// weighted sum of squares), and a position, width or shared shape parameter that the model no
// longer depends on because every peak it acts on has its refined intensity at 0. A parameter
// at its bound whose gradient points inward is solved for like any other.
void hold_rows_at_bounds(const Layout& lay, const FitWorkspace& w, int nref, Scratch& sc) {
  const auto& x = w.x;
  OneBased<bool, kMaxFitPeaks> no_intensity{};
  bool every_peak_without = lay.npeaks > 0;
  for (int k = 1; k <= lay.npeaks; ++k) {
    const std::size_t ip = static_cast<std::size_t>(intensity_param(k, lay.stride));
    no_intensity[static_cast<std::size_t>(k)] = sc.row_of[ip] != 0 && x[ip] == kLowerBound;
    every_peak_without = every_peak_without && no_intensity[static_cast<std::size_t>(k)];
  }
  for (int r = 0; r < nref; ++r) {
    const std::size_t q = static_cast<std::size_t>(sc.param_of_row[static_cast<std::size_t>(r)]);
    const double inward = sc.rhs[static_cast<std::size_t>(r)];
    Hold h = Hold::free;
    if ((x[q] == kLowerBound && !(inward > 0.0)) ||
        (q == static_cast<std::size_t>(kEtaParam) && x[q] == kEtaUpperBound && !(inward < 0.0))) {
      h = Hold::at_bound;
    } else if (!(sc.acc(r, r) > 0.0)) {
      const Role role = lay.role[q];
      const int k = lay.peak[q];
      const bool shape = role != Role::background && role != Role::intensity;
      if (shape && (k != 0 ? no_intensity[static_cast<std::size_t>(k)] : every_peak_without)) {
        h = Hold::dependent;
      }
    }
    sc.hold[static_cast<std::size_t>(r)] = h;
  }
}

// Solves the normal equations of the free rows: their block of the accumulated matrix scaled to
// a unit diagonal, inverted and scaled back (left in sc.m, in the order of sc.solved), and their
// shifts. The right-hand side takes over the moves of the rows placed at a bound, in the undamped
// measure of the shifts. With every row free this is the solution of the whole system. False
// when the block is singular.
bool solve_free_rows(const FitWorkspace& w, int nref, float damping, Scratch& sc) {
  int n = 0;
  bool any_moved = false;
  for (int r = 0; r < nref; ++r) {
    const std::size_t ur = static_cast<std::size_t>(r);
    sc.solved_index[ur] = -1;
    if (sc.hold[ur] == Hold::free) {
      sc.solved_index[ur] = n;
      sc.solved[static_cast<std::size_t>(n++)] = r;
    }
    any_moved = any_moved || sc.hold[ur] == Hold::moved;
  }
  sc.nsolved = n;
  const auto row = [&sc](int i) { return sc.solved[static_cast<std::size_t>(i)]; };
  // A diagonal of 0 is a parameter the model does not depend on: the matrix is singular.
  for (int i = 0; i < n; ++i) {
    const double dg = sc.acc(row(i), row(i));
    if (!(dg > 0.0)) return false;
    sc.scale[static_cast<std::size_t>(i)] = 1.0 / std::sqrt(dg);
  }
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) {
      const double v = sc.acc(row(i), row(j)) * sc.scale[static_cast<std::size_t>(i)] *
                       sc.scale[static_cast<std::size_t>(j)];
      sc.at(i, j) = v;
      sc.at(j, i) = v;
    }
  if (!invert_in_place(sc, n)) return false;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      sc.at(i, j) *= sc.scale[static_cast<std::size_t>(i)] * sc.scale[static_cast<std::size_t>(j)];
  for (int i = 0; i < n; ++i) sc.solve_rhs[static_cast<std::size_t>(i)] = sc.rhs[static_cast<std::size_t>(row(i))];
  for (int r = 0; r < nref && any_moved; ++r) {
    if (sc.hold[static_cast<std::size_t>(r)] != Hold::moved) continue;
    const std::size_t q = static_cast<std::size_t>(sc.param_of_row[static_cast<std::size_t>(r)]);
    const double move = static_cast<double>(sc.placed_at[static_cast<std::size_t>(r)]) - w.x[q];
    const double undamped = move / damping;
    for (int i = 0; i < n; ++i) sc.solve_rhs[static_cast<std::size_t>(i)] -= sc.acc(row(i), r) * undamped;
  }
  for (int i = 0; i < n; ++i) {
    float sum = 0.0f;
    for (int j = 0; j < n; ++j) sum += sc.at(i, j) * sc.solve_rhs[static_cast<std::size_t>(j)];
    sc.shift[static_cast<std::size_t>(i)] = sum;
  }
  return true;
}

// A width or an asymmetry half size of 0 is not the limit of the model as the parameter goes
// to 0: the model has no peak of width 0, and the fold changes its form where S/L or D/L is 0.
bool no_limit_at_zero(Role role) { return role == Role::width || role == Role::asymmetry; }

// Of the solved rows whose damped step would take them past a bound, the one that reaches its
// bound first along the step is placed there (halfway to 0 instead where the model has no limit
// at 0) and taken out of the solution; one placed where it already is stays held. False when
// no step crosses a bound.
bool place_first_crossing(const Layout& lay, const FitWorkspace& w, float damping, Scratch& sc) {
  int first = -1;
  float first_at = 2.0f;
  float placed = 0.0f;
  for (int i = 0; i < sc.nsolved; ++i) {
    const std::size_t r = static_cast<std::size_t>(sc.solved[static_cast<std::size_t>(i)]);
    const std::size_t q = static_cast<std::size_t>(sc.param_of_row[r]);
    const float old = w.x[q];
    const float updated = old + damping * sc.shift[static_cast<std::size_t>(i)];
    const bool below = updated < kLowerBound;
    const bool above = q == static_cast<std::size_t>(kEtaParam) && updated > kEtaUpperBound;
    if (!below && !above) continue;
    const float bound = below ? kLowerBound : kEtaUpperBound;
    // The fraction of the step at which it reaches the bound (0 when it starts beyond it).
    const float at = std::max(0.0f, (old - bound) / (old - updated));
    if (at < first_at) {
      first_at = at;
      first = static_cast<int>(r);
      placed = below && no_limit_at_zero(lay.role[q]) ? old * 0.5f : bound;
    }
  }
  if (first < 0) return false;
  const std::size_t uf = static_cast<std::size_t>(first);
  const std::size_t q = static_cast<std::size_t>(sc.param_of_row[uf]);
  sc.placed_at[uf] = placed;
  sc.hold[uf] = placed == w.x[q] ? Hold::at_bound : Hold::moved;
  return true;
}

// The iteration's whole (undamped) step: the solved rows' shifts and the moves of the rows
// placed at a bound (the rows held do not move).
struct Step {
  std::array<double, kMaxRows> d{};
  // Its length in the metric of the normal matrix, step . matrix . step. Measured against the
  // GoF it is the step's length in standard deviations, squared, whatever bounds it meets: a
  // width or half size placed ever closer to 0 where the model no longer depends on it makes a
  // step of no length.
  double length = 0.0;
};

Step whole_step(const FitWorkspace& w, int nref, float damping, const Scratch& sc) {
  Step st;
  for (int r = 0; r < nref; ++r) {
    const std::size_t ur = static_cast<std::size_t>(r);
    if (sc.hold[ur] == Hold::free) {
      st.d[ur] = sc.shift[static_cast<std::size_t>(sc.solved_index[ur])];
    } else if (sc.hold[ur] == Hold::moved) {
      const std::size_t q = static_cast<std::size_t>(sc.param_of_row[ur]);
      st.d[ur] = (static_cast<double>(sc.placed_at[ur]) - w.x[q]) / damping;
    }
  }
  for (int a = 0; a < nref; ++a) {
    if (st.d[static_cast<std::size_t>(a)] == 0.0) continue;
    double row = 0.0;
    for (int b = 0; b < nref; ++b) row += sc.acc(a, b) * st.d[static_cast<std::size_t>(b)];
    st.length += st.d[static_cast<std::size_t>(a)] * row;
  }
  return st;
}

// Whether the step ends the call at the minimum: what is left of it once its damped part is
// taken, (1 - damping)^2 times its length, short against the GoF or against the rounding of
// the model; or every move within rounding.
bool step_is_small(const FitWorkspace& w, int nref, float damping, const Scratch& sc,
                   const Step& st) {
  const double left = 1.0 - static_cast<double>(damping);
  const double rest = left * left * st.length;
  if (rest <= kSmallStep * static_cast<double>(w.gof)) return true;
  // What is left changes the model by less than the model's own rounding, summed as the
  // length is: on counts the model meets almost exactly (a GoF far below 1) the minimum is
  // found as closely as the single-precision model can show it, also along a valley of
  // correlated parameters, where each parameter's own step may still be large.
  const double size = model_size(w);
  if (rest <= kRoundingStep * kRoundingStep * size) return true;
  for (int r = 0; r < nref; ++r) {
    const std::size_t ur = static_cast<std::size_t>(r);
    const double d = std::fabs(st.d[ur]);
    if (d == 0.0) continue;
    const double value = std::fabs(w.x[static_cast<std::size_t>(sc.param_of_row[ur])]);
    const double diag = sc.acc(r, r);
    const double whole = diag > 0.0 ? std::sqrt(size / diag) : 0.0;
    if (!(d <= kRoundingStep * std::max(value, whole))) return false;
  }
  return true;
}

// The iterations of one call. Each computes the model; it ends converged, after the last
// iteration, or on a failure (reported here).
void iterate(Session& s, const Layout& lay, Scratch& sc) {
  FitWorkspace& w = s.fit_workspace;
  const int nfit = w.nfit;
  const int np = lay.nparams;
  auto& x = w.x;
  Derivatives& d = derivatives();
  d.resize(np, nfit);
  // Each point at its own abscissa: a grid built from the first point and a step would drift
  // from the points over a wide range in single precision.
  for (int i = 1; i <= nfit; ++i) d.xs()[i - 1] = w.xobs[static_cast<std::size_t>(i)];

  // A first iteration that refines fewer parameters than the later ones (LOW BG, HI BG or the
  // width fixed in it) finds the minimum of part of the model only: it is not the last.
  bool first_partial = false;
  for (int q = 1; q <= np; ++q) {
    if (is_refined(w.refine_flags[2], q) && !is_refined(w.refine_flags[1], q)) first_partial = true;
  }

  float previous_gof = 1.0e10f;
  for (int iter = 1; iter <= kMaxIterations; ++iter) {
    // Refine flags of this iteration; row numbers in parameter order.
    const std::string& flags = w.refine_flags[iter == 1 ? 1 : 2];
    int nref = 0;
    sc.row_of.fill(0);
    for (int q = 1; q <= np; ++q) {
      if (!is_refined(flags, q)) continue;
      sc.param_of_row[static_cast<std::size_t>(nref)] = q;
      sc.row_of[static_cast<std::size_t>(q)] = ++nref;
    }
    const float damping = std::min(0.9f, 0.2f * static_cast<float>(iter));
    for (int r = 0; r < nref; ++r) std::fill(sc.acc_row(r), sc.acc_row(r) + nref + 4, 0.0);
    sc.rhs.fill(0.0);

    evaluate_model(s, lay, sc, d);
    std::copy(x.begin() + 1, x.begin() + 1 + np, w.x_model.begin() + 1);
    const double wss = accumulate_normal_equations(w, nref, sc, d);

    // A model that does not evaluate to finite numbers (a zero width, say) cannot be solved.
    bool finite = std::isfinite(wss);
    for (int ra = 0; ra < nref && finite; ++ra) {
      finite = std::isfinite(sc.rhs[static_cast<std::size_t>(ra)]);
      for (int rc = ra; rc < nref && finite; ++rc) finite = std::isfinite(sc.acc(ra, rc));
    }
    if (!finite) {
      report_singular(s);
      return;
    }
    if (nfit <= nref) {
      report_failure(s, Rec().X(1).A("**> Too few points:").I(nfit, 5).A(" for").I(nref, 3)
                            .A(" refined parameters. Detector").I(s.data_file_state.jdetect, 3)
                            .A(" <**").str());
      return;
    }
    w.gof = static_cast<float>(wss) / static_cast<float>(nfit - nref);

    // test.out is created (or left as it is) by the first iteration; nothing is written to it.
    const OpenMode test_out{.status = OpenStatus::unknown, .append = true, .reuse = true};
    if (iter == 1 && !open_fitter_file(s, kTestOutUnit, "test.out", test_out,
                                       " KOLVA Error: Cannot open TEST.OUT file.")) {
      set_failed(s);
      return;
    }

    if (w.gof > 1.1f * previous_gof) {
      // The fit got worse: go back to just past the values before the last update.
      for (int q = 1; q <= np; ++q) {
        const std::size_t pq = static_cast<std::size_t>(q);
        if (sc.row_of[pq] != 0 && sc.in_update[pq] != 0)
          x[pq] = sc.before[pq] + 0.01f * (sc.after[pq] - sc.before[pq]);
      }
      continue;
    }
    previous_gof = w.gof;

    // The normal equations are solved for the refined parameters within their bounds: a
    // parameter at its bound that the data push outward is held there, and one whose step
    // would cross its bound is placed at it; the others are solved for without them.
    hold_rows_at_bounds(lay, w, nref, sc);
    do {
      if (!solve_free_rows(w, nref, damping, sc)) {
        report_singular(s);
        return;
      }
    } while (place_first_crossing(lay, w, damping, sc));
    if (s.detector_calibration.fit_failed == 1) return;

    const bool small = step_is_small(w, nref, damping, sc, whole_step(w, nref, damping, sc));
    for (int q = 1; q <= np; ++q) {
      const std::size_t pq = static_cast<std::size_t>(q);
      const int row = sc.row_of[pq];
      const Hold hold = row == 0 ? Hold::at_bound : sc.hold[static_cast<std::size_t>(row - 1)];
      const float old = x[pq];
      if (row != 0 && hold == Hold::free) {
        const int i = sc.solved_index[static_cast<std::size_t>(row - 1)];
        const float step = damping * sc.shift[static_cast<std::size_t>(i)];
        w.xshift[pq] = step;
        const float updated = old + step;
        const float variance = static_cast<float>(sc.at(i, i) * w.gof);
        w.xsig[pq] = std::sqrt(std::max(0.0f, variance));
        sc.before[pq] = old;
        sc.after[pq] = updated;
        sc.in_update[pq] = 1;
        x[pq] = updated;
      } else if (row != 0 && hold == Hold::moved) {
        const float placed = sc.placed_at[static_cast<std::size_t>(row - 1)];
        w.xshift[pq] = placed - old;
        w.xsig[pq] = 0.0f;
        sc.before[pq] = old;
        sc.after[pq] = placed;
        sc.in_update[pq] = 1;
        x[pq] = placed;
      } else {
        // Fixed, or held where it is: not solved for in this iteration.
        w.xshift[pq] = 0.0f;
        w.xsig[pq] = 0.0f;
        sc.in_update[pq] = 0;
      }
    }
    if (small && !(iter == 1 && first_partial)) {
      w.converged = 1;
      return;
    }
  }
}

}  // namespace

void profile_least_squares(Session& s) {
  FitWorkspace& w = s.fit_workspace;
  w.converged = 0;
  Layout lay;
  if (!check_layout(s, lay)) return;
  const int nfit = w.nfit;

  for (int i = 1; i <= nfit; ++i) {
    float& sig = w.ysig[static_cast<std::size_t>(i)];
    const float y = w.yobs[static_cast<std::size_t>(i)];
    if (sig <= 0.0f) sig = y > 0.0f ? std::sqrt(y) : 1.0f;
  }

  // test.dmp is opened before the first model and receives the dump of the last one when the
  // call ends: the file is written once per call.
  if (!open_fitter_file(s, kDumpUnit, "test.dmp",
                        {.status = OpenStatus::unknown, .cut_when_done = true, .reuse = true},
                        " KOLVA Error: Cannot open TEST.DMP file.")) {
    set_failed(s);
    return;
  }
  Scratch sc;
  iterate(s, lay, sc);
  // Peaks written to the dump: those the session counts, as far as the fit has them.
  write_dump(s, nfit, std::clamp(s.peak_fit_options.npeaks, 0, lay.npeaks));
}

}  // namespace varesko

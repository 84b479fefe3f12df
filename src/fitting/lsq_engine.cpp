#include "fitting/lsq_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/messages.h"
#include "core/session.h"
#include "fitting/profile.h"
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

// Where the parameters of a call sit in x.
struct Layout {
  int nparams = 0;
  int stride = 2;
  int npeaks = 0;
  bool asym = false;
  bool individual = false;
};

// Working storage of one call. The step-back values are the only ones that carry from one
// iteration to the next.
struct Scratch {
  std::array<double, kMaxRows * kMaxRows> m{};  // normal matrix of the refined rows, then its inverse
  std::array<double, kMaxRows> rhs{};
  std::array<double, kMaxRows> scale{};
  std::array<int, kMaxRows> param_of_row{};     // parameter number of each refined row
  OneBased<int, kMaxParameters> row_of{};       // 0 fixed, else 1 + the parameter's row
  OneBased<float, kMaxParameters> deriv{};      // derivative of the model at the current point
  std::array<float, kMaxRows> shift{};
  OneBased<float, kMaxParameters> before{};     // parameter values before and after the most
  OneBased<float, kMaxParameters> after{};      // recent update of the call
  OneBased<int, kMaxParameters> in_update{};    // the parameter took part in that update

  double& at(int r, int c) { return m[static_cast<std::size_t>(r * kMaxRows + c)]; }
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Opens a fitter file in the current directory or, when that fails and an alternate output
// directory is known, in it.
bool open_fitter_file(Session& s, int unit, std::string_view name, OpenMode mode) {
  if (s.units.open(unit, name, mode) == iostat::ok) return true;
  if (s.file_paths.alt_path_set == 0) return false;
  std::string alt(trimmed(s.file_paths.alt_path));
  alt += name;
  return s.units.open(unit, alt, mode) == iostat::ok;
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
  return true;
}

bool is_refined(const std::string& flags, int q) {
  if (q > static_cast<int>(flags.size()) || q > kMaxRows) return false;
  const char c = flags[static_cast<std::size_t>(q - 1)];
  return c >= '1' && c <= '9';
}

// The dump record of one point: x in F8.3 and the background plus each peak in F8.2, ten
// peaks to a record; a further record starts again with an F8.3 field.
void write_dump_record(Session& s, float x, int point, int ndump) {
  const FitWorkspace& w = s.fit_workspace;
  Rec rec;
  rec.F(x, 8, 3);
  int on_record = 0;
  for (int j = 1; j <= ndump; ++j) {
    const float v = w.peak_part[static_cast<std::size_t>(j)][static_cast<std::size_t>(point)] +
                    w.bkg[static_cast<std::size_t>(point)];
    if (on_record == kDumpValuesPerRecord) {
      rec.slash();
      rec.F(v, 8, 3);
      on_record = 0;
      continue;
    }
    rec.F(v, 8, 2);
    ++on_record;
  }
  s.units.write(kDumpUnit, rec);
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
  if (open_fitter_file(s, kKolvaOutUnit, "KOLVA.out", {.status = OpenStatus::unknown})) return true;
  const char* const lines[] = {" KOLVA Error: Can not open KOLVA.OUT file.",
                               " Check that the directory is write enabled."};
  for (const char* l : lines) write_log(s, l);
  for (const char* l : lines) write_text(s, l);
  return false;
}

void profile_least_squares(Session& s) {
  FitWorkspace& w = s.fit_workspace;
  PeakFitOptions& o = s.peak_fit_options;
  Layout lay;
  if (!check_layout(s, lay)) return;
  const int nfit = w.nfit;
  const int np = lay.nparams;
  const std::size_t sl_param = static_cast<std::size_t>(np - 1);
  const std::size_t dl_param = static_cast<std::size_t>(np);

  for (int i = 1; i <= nfit; ++i) {
    float& sig = w.ysig[static_cast<std::size_t>(i)];
    const float y = w.yobs[static_cast<std::size_t>(i)];
    if (sig <= 0.0f) sig = y > 0.0f ? std::sqrt(y) : 1.0f;
  }
  // Peaks written to the dump: those the session counts, as far as the fit has them.
  const int ndump = std::clamp(o.npeaks, 0, lay.npeaks);

  Scratch sc;
  float previous_gof = 1.0e10f;
  auto& x = w.x;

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
    sc.m.fill(0.0);
    sc.rhs.fill(0.0);

    if (!open_fitter_file(s, kDumpUnit, "test.dmp", {.status = OpenStatus::unknown})) {
      const char* const lines[] = {" KOLVA Error: Cannot open TEST.DMP file.",
                                   " Check that the directory is write enabled."};
      for (const char* l : lines) write_text(s, l);
      for (const char* l : lines) write_log(s, l);
      set_failed(s);
      return;
    }

    double wss = 0.0;
    for (int i = 1; i <= nfit; ++i) {
      const std::size_t pi = static_cast<std::size_t>(i);
      const float xv = o.first_x + static_cast<float>(i - 1) * o.x_step;
      const float rel = xv - o.first_x;
      const float b = x[kLowBgParam] + (x[kHiBgParam] - x[kLowBgParam]) * rel;
      std::fill(sc.deriv.begin(), sc.deriv.begin() + np + 1, 0.0f);
      sc.deriv[kLowBgParam] = 1.0f - rel;
      sc.deriv[kHiBgParam] = rel;
      w.bkg[pi] = b;
      float model = b;
      const float eta = x[kEtaParam];
      for (int j = 1; j <= lay.npeaks; ++j) {
        const std::size_t ip = static_cast<std::size_t>(intensity_param(j, lay.stride));
        const std::size_t pp = static_cast<std::size_t>(position_param(j, lay.stride));
        const std::size_t wp = lay.individual
                                   ? static_cast<std::size_t>(width_param(j, lay.stride))
                                   : static_cast<std::size_t>(kCommonWidthParam);
        if (x[pp] > kPositionLimit) x[pp] = kPositionReset;
        const float g = x[wp];
        const float amp = x[ip];
        const ProfileValue pv = lay.asym
                                    ? pv_asym_profile(eta, g, x[sl_param], x[dl_param], xv, x[pp])
                                    : pv_profile(eta, g, xv - x[pp]);
        const float part = amp * pv.value;
        w.peak_part[static_cast<std::size_t>(j)][pi] = part;
        model += part;
        sc.deriv[ip] = pv.value;
        sc.deriv[pp] = amp * pv.d_pos;
        sc.deriv[kEtaParam] += amp * pv.d_eta;
        if (lay.individual)
          sc.deriv[wp] = amp * pv.d_width;
        else
          sc.deriv[kCommonWidthParam] += amp * pv.d_width;
        if (lay.asym) {
          sc.deriv[sl_param] += amp * pv.d_sl;
          sc.deriv[dl_param] += amp * pv.d_dl;
        }
      }
      w.ycalc[pi] = model;
      write_dump_record(s, xv, i, ndump);

      const float sig = w.ysig[pi];
      const float v = 1.0f / (sig * sig);
      const float r = w.yobs[pi] - model;
      wss += v * r * r;
      for (int ra = 0; ra < nref; ++ra) {
        const float dv = sc.deriv[static_cast<std::size_t>(sc.param_of_row[static_cast<std::size_t>(ra)])] * v;
        sc.rhs[static_cast<std::size_t>(ra)] += dv * r;
        for (int rc = ra; rc < nref; ++rc)
          sc.at(ra, rc) += dv * sc.deriv[static_cast<std::size_t>(sc.param_of_row[static_cast<std::size_t>(rc)])];
      }
    }
    s.units.close(kDumpUnit);

    // A model that does not evaluate to finite numbers (a zero width, say) cannot be solved.
    bool finite = std::isfinite(wss);
    for (int ra = 0; ra < nref && finite; ++ra) {
      finite = std::isfinite(sc.rhs[static_cast<std::size_t>(ra)]);
      for (int rc = ra; rc < nref && finite; ++rc) finite = std::isfinite(sc.at(ra, rc));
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

    if (!open_fitter_file(s, kTestOutUnit, "test.out",
                          {.status = OpenStatus::unknown, .append = true})) {
      const char* const lines[] = {" KOLVA Error: Cannot open TEST.OUT file.",
                                   " Check that the directory is write enabled."};
      for (const char* l : lines) write_log(s, l);
      for (const char* l : lines) write_text(s, l);
      set_failed(s);
      return;
    }
    s.units.close(kTestOutUnit);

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

    // Scale the refined block to a unit diagonal. A diagonal of 0 is a parameter the model
    // does not depend on: the matrix is singular.
    for (int r = 0; r < nref; ++r) {
      const double d = sc.at(r, r);
      if (!(d > 0.0)) {
        report_singular(s);
        return;
      }
      sc.scale[static_cast<std::size_t>(r)] = 1.0 / std::sqrt(d);
    }
    for (int r = 0; r < nref; ++r)
      for (int c = r; c < nref; ++c) {
        const double v = sc.at(r, c) * sc.scale[static_cast<std::size_t>(r)] *
                         sc.scale[static_cast<std::size_t>(c)];
        sc.at(r, c) = v;
        sc.at(c, r) = v;
      }
    if (!invert_in_place(sc, nref)) {
      report_singular(s);
      return;
    }
    if (s.detector_calibration.fit_failed == 1) return;

    for (int r = 0; r < nref; ++r)
      for (int c = 0; c < nref; ++c)
        sc.at(r, c) *= sc.scale[static_cast<std::size_t>(r)] * sc.scale[static_cast<std::size_t>(c)];
    for (int r = 0; r < nref; ++r) {
      float sum = 0.0f;
      for (int c = 0; c < nref; ++c) sum += sc.at(r, c) * sc.rhs[static_cast<std::size_t>(c)];
      sc.shift[static_cast<std::size_t>(r)] = sum;
    }

    bool converged = true;
    for (int q = 1; q <= np; ++q) {
      const std::size_t pq = static_cast<std::size_t>(q);
      const int row = sc.row_of[pq];
      if (row == 0) {
        w.xshift[pq] = 0.0f;
        w.xsig[pq] = 0.0f;
        sc.in_update[pq] = 0;
        continue;
      }
      const std::size_t r = static_cast<std::size_t>(row - 1);
      const float old = x[pq];
      const float step = damping * sc.shift[r];
      w.xshift[pq] = step;
      float updated = old + step;
      if (updated < 0.0f) updated = old * 0.5f;
      const float variance = static_cast<float>(sc.at(row - 1, row - 1) * w.gof);
      w.xsig[pq] = std::sqrt(std::max(0.0f, variance));
      if (std::fabs(step) > 0.1f * w.xsig[pq]) converged = false;
      if (q == kEtaParam) updated = std::min(updated, 1.3f);
      sc.before[pq] = old;
      sc.after[pq] = updated;
      sc.in_update[pq] = 1;
      x[pq] = updated;
    }
    if (converged) return;
  }
}

}  // namespace varesko

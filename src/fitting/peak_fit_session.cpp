#include "fitting/peak_fit_session.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/command_classes.h"
#include "core/messages.h"
#include "core/session.h"
#include "fitting/fit_results.h"
#include "fitting/fit_window.h"
#include "fitting/lsq_engine.h"
#include "fitting/multi_detector.h"
#include "fitting/range_picker.h"
#include "fitting/templates.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/plot.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr int kMaxRange = static_cast<int>(kMaxFitPoints);
constexpr int kMaxParams = static_cast<int>(kMaxParameters);
constexpr int kRefineLength = static_cast<int>(FitWorkspace::kRefineFlagsLength);
constexpr float kStartEta = 0.8f;
constexpr float kDefaultStartWidth = 0.07f;  // fitter x units
constexpr int kMaxPasses = 40;         // passes of a fit that has not settled at its minimum
constexpr float kSettledGof = 1.0e-4f;  // the smallest change of the GoF that still counts

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Two numbers typed on one line: in the two 10-column fields of the layout 2F10.0
// ("      0.02     0.005"), or separated by blanks or a comma ("0.02,0.005"). A blank field,
// or a missing second value, reads 0. False when the line reads neither way.
bool read_half_sizes(std::string_view line, float& first, float& second) {
  // Each fixed field holds at most one number: its text has no blank or comma inside.
  const auto single = [line](std::size_t from) {
    if (from >= line.size()) return true;
    std::string_view f = line.substr(from, 10);
    const std::size_t b = f.find_first_not_of(' ');
    if (b == std::string_view::npos) return true;
    f = f.substr(b, f.find_last_not_of(' ') - b + 1);
    return f.find_first_of(" ,") == std::string_view::npos;
  };
  if (single(0) && single(10) &&
      Fields(std::string(line)).F(10, 0, first).F(10, 0, second).status() == iostat::ok) {
    return true;
  }
  first = second = 0.0f;
  const int st = read_free(line, first, second);
  return st == iostat::ok || st == iostat::end;
}

// A pass as the passes after it may be compared with it: the parameters at which its model
// was evaluated, with the GoF, sigmas, shifts (DELTA/SIGMA) and model arrays found there.
struct PassState {
  int pass = 0;
  int nparams = 0;
  int asym_mode = 0;
  float gof = 0.0f;
  int converged = 0;
  OneBased<float, kMaxParameters> x{};
  OneBased<float, kMaxParameters> xsig{};
  OneBased<float, kMaxParameters> xshift{};
  std::vector<float> model;  // ycalc, bkg, then each peak's part, nfit values each

  void keep(const FitWorkspace& fw, const PeakFitOptions& opt, int n) {
    pass = n;
    nparams = opt.nparams;
    asym_mode = opt.asym_mode;
    gof = fw.gof;
    converged = fw.converged;
    x = fw.x;
    for (int q = 1; q <= std::min(nparams, kMaxParams); ++q) x[at(q)] = fw.x_model[at(q)];
    xsig = fw.xsig;
    xshift = fw.xshift;
    const int peaks = std::clamp(opt.npeaks, 0, kMaxRangePicks);
    const auto nfit = static_cast<std::ptrdiff_t>(std::clamp(fw.nfit, 0, kMaxRange));
    model.resize(static_cast<std::size_t>((2 + peaks) * nfit));
    auto out = model.begin();
    out = std::copy(fw.ycalc.begin() + 1, fw.ycalc.begin() + 1 + nfit, out);
    out = std::copy(fw.bkg.begin() + 1, fw.bkg.begin() + 1 + nfit, out);
    for (int j = 1; j <= peaks; ++j) {
      const auto& part = fw.peak_part[at(j)];
      out = std::copy(part.begin() + 1, part.begin() + 1 + nfit, out);
    }
  }
  void put_back(FitWorkspace& fw, PeakFitOptions& opt) const {
    opt.nparams = nparams;
    opt.asym_mode = asym_mode;
    fw.gof = gof;
    fw.converged = converged;
    fw.x = x;
    fw.x_model = x;
    fw.xsig = xsig;
    fw.xshift = xshift;
    const int peaks = std::clamp(opt.npeaks, 0, kMaxRangePicks);
    const auto nfit = static_cast<std::ptrdiff_t>(std::clamp(fw.nfit, 0, kMaxRange));
    auto in = model.begin();
    std::copy(in, in + nfit, fw.ycalc.begin() + 1);
    std::copy(in + nfit, in + 2 * nfit, fw.bkg.begin() + 1);
    for (int j = 1; j <= peaks; ++j) {
      std::copy(in + (1 + j) * nfit, in + (2 + j) * nfit, fw.peak_part[at(j)].begin() + 1);
    }
  }
};

// Where the session goes next (the steps it jumps to).
enum class Step {
  next_range,  // pick the next range
  pick_peaks,  // pick the peaks of the range (again)
  fit_range,   // fit ipnt1..ipnt2 with the picked (or predicted) peaks
  refit,       // fit the range again from the fitted parameters
  end,         // the end of the session, where the detector loop may go on
  stop,        // the end without the detector loop: the user ended the picking
  done,        // return
};

// One call of the fitting session.
class FitSession {
 public:
  explicit FitSession(Session& s) : s_(s) {}
  void run();

 private:
  void start();
  Step next_range();
  Step pick_peaks();
  Step fit_range();
  Step fit_passes(bool fresh_parameters);
  Step after_passes();
  Step end(bool detector_loop);
  Step after_failed_range() const;
  bool carries_ranges() const;

  void starting_parameters(float width);
  bool set_refine_flags();
  bool run_passes();
  void say_fit(std::string_view what);
  bool far_above_counts() const;
  std::string shape_at_bound() const;
  float half_height_width() const;
  void leave_corner();
  void choose_profile();
  void judge_pass();
  void show_pass_results();
  void keep_half_sizes();
  bool more_passes();
  bool last_set_pass() const;
  void keep_best_pass();
  void write_template_range();
  void ask_half_sizes();
  void mark_range_rejected();
  void restore_profiles();
  void write_unrepeated_fit();
  char answer(std::string_view question, bool every_level);
  std::pair<int, int> offered() const;
  std::span<const float> window_x() const { return s_.fit_window.window_x; }
  std::span<const float> window_y() const { return s_.fit_window.window_y; }

  Session& s_;
  FitSessionValues v_;
  int n_ = 0;                   // parameters of the peak model (without S/L and D/L)
  bool profiles_saved_ = false;  // "Display Profiles" was on at the start
  bool keep_profile_ = false;   // the next pass keeps the profile of the pass before it
  bool first_pass_ = true;      // the next pass is the first after fresh peaks
  bool refit_ = false;
  // The verdicts of a fit the user chose to refit, written only when the refit is not made
  // (its picking abandoned, or its range not fitted): a refit replaces them.
  std::optional<RangeVerdicts> unrepeated_;
  bool start_fitted_ = false;   // the range was fitted on the starting detector (written or
                                // not): the detector loop carries it to the others
  // The passes of the current fit of a range, judged one by one.
  bool settled_ = false;        // the last pass ended at the minimum: converged, its GoF no
                                // longer falling and no worse than that of any pass before
  bool falling_ = false;        // the last pass still lowered the GoF
  bool has_previous_ = false;   // a pass of the same profile came before the last
  float previous_gof_ = 0.0f;   // its GoF
  bool worse_ = false;          // the last pass is worse than the best before it
  int restarted_from_ = 0;      // the best pass the passes last started again from
  bool passes_ended_ = false;   // the passes have ended (their results are shown once more)
  bool has_best_ = false;       // best_ holds a pass of the current profile
  PassState best_;              // the pass of lowest GoF so far
};

void FitSession::run() {
  start();
  Step step = Step::next_range;
  while (step != Step::done) {
    switch (step) {
      case Step::next_range:
        step = next_range();
        break;
      case Step::pick_peaks:
        step = pick_peaks();
        break;
      case Step::fit_range:
        step = fit_range();
        break;
      case Step::refit:
        step = fit_passes(false);
        break;
      case Step::end:
        step = end(true);
        break;
      case Step::stop:
        step = end(false);
        break;
      case Step::done:
        break;
    }
  }
}

void FitSession::start() {
  JcpdsEntryStore& j = s_.jcpds_entry_store;
  if (j.display_profiles != 0) {
    profiles_saved_ = true;
    j.display_profiles = 0;
  }
  v_.scale = s_.detector_calibration.two_theta_code > 100.0f ? 1.0f : 100.0f;
  s_.detector_calibration.fit_failed = 0;
  // A count left at the end signal would end the session at its first range.
  PeakFitOptions& opt = s_.peak_fit_options;
  if (opt.npeaks < 0) opt.npeaks = opt.set_npeaks;

  const int main = s_.current_pattern.main_device;
  if (main > 0 && s_.plot.device(main) != nullptr) s_.plot.pgslct(main);
  load_fit_window(s_);
  FitWindow& w = s_.fit_window;
  int unused_first = 0, unused_last = 0;
  fit_range_picker(s_, window_x(), window_y(), 1, w.window_count, unused_first, unused_last,
                   kPickPrepare, v_.picks);

  v_.start = 1;
  v_.span = w.window_count;
  // Ranges of the template or of a calibration request are looked for in the whole window.
  if (w.window_count > kMaxRange && !ranges_are_preset(s_)) {
    const std::string count = free_line("Too many points:", w.window_count);
    const std::string step = free_line(" Step mode on.");
    write_log(s_, count);
    write_log(s_, step);
    if (level_below(s_, 3)) {
      write_text(s_, count);
      write_text(s_, step);
    }
    w.step_mode = 1;
    v_.span = kMaxRange;
  }
}

// The first and last point of the fit window offered to the picker: the whole window for a
// range of the template or of a calibration request (it is fitted wherever it lies, when one
// fit can hold it); `span` points from `start` for a range picked at the cursor.
std::pair<int, int> FitSession::offered() const {
  const int count = s_.fit_window.window_count;
  if (ranges_are_preset(s_)) return {1, count};
  return {v_.start, static_cast<int>(std::min<long long>(
                        count, static_cast<long long>(v_.start) + v_.span - 1))};
}

Step FitSession::next_range() {
  write_unrepeated_fit();
  const auto [first, last] = offered();
  fit_range_picker(s_, window_x(), window_y(), first, last, v_.ipnt1, v_.ipnt2, kPickRange,
                   v_.picks);
  PeakFitOptions& opt = s_.peak_fit_options;
  if (opt.npeaks < 0) {
    // No further range: the normal end of a session.
    opt.npeaks = opt.set_npeaks;
    restore_profiles();
    s_.units.close(kKolvaOutUnit);
    return Step::done;
  }
  // A template range that cannot be fitted (the picker has said why) is passed over; the file
  // keeps the ranges fitted.
  if (v_.picks.cut == PickerContext::Cut::skip) {
    mark_range_rejected();
    return Step::next_range;
  }
  return Step::pick_peaks;
}

// The current range of the active template counts as rejected (its listing shows it).
void FitSession::mark_range_rejected() {
  AutoFitSetup& af = s_.auto_fit_setup;
  if (af.auto_mode == 1 && af.iautocnt >= 1 && af.iautocnt <= static_cast<int>(kMaxTemplateRanges)) {
    af.range_rejected[at(af.iautocnt)] = 1;
  }
  mark_chi_range_not_fitted(s_, af.iautocnt);
}

Step FitSession::pick_peaks() {
  s_.plot.pgpage();
  int unused_first = 0, unused_last = 0;
  fit_range_picker(s_, window_x(), window_y(), v_.ipnt1, v_.ipnt2, unused_first, unused_last,
                   kPickPeaks, v_.picks);
  v_.picked_here = true;
  const AutoFitSetup& af = s_.auto_fit_setup;
  if (af.pause_between_regions == 1 && af.auto_mode == 1) {
    s_.frontend.message_box("KOLVA / Auto1", "Click to Continue.", BoxButtons::ok, BoxAnswer::ok);
  }
  PeakFitOptions& opt = s_.peak_fit_options;
  if (opt.npeaks < 0) {
    opt.npeaks = opt.set_npeaks;
    return Step::stop;
  }
  first_pass_ = true;
  return Step::fit_range;
}

Step FitSession::fit_range() {
  const CurrentPattern& cp = s_.current_pattern;
  const int ipnt1 = v_.ipnt1;
  const int ipnt2 = v_.ipnt2;
  if (ipnt1 < 1 || ipnt2 > cp.npts || ipnt2 < ipnt1 || ipnt2 > s_.fit_window.window_count) {
    if (level_below(s_, 3)) {
      write_text(s_, free_line("Diplay points out of range"));
      write_text(s_, free_line("ipnt1,ipnt2:", ipnt1, ipnt2));
      write_text(s_, free_line("ipl1,ipl2", cp.ipl1, cp.ipl2));
    }
    return Step::end;
  }
  // The fit arrays hold 3500 points: a longer range is not fitted.
  if (ipnt2 - ipnt1 + 1 > kMaxRange) {
    const std::string line = free_line("Too many points:", ipnt2 - ipnt1 + 1);
    write_log(s_, line);
    if (level_below(s_, 3)) write_text(s_, line);
    return after_failed_range();
  }
  copy_range(s_, v_, ipnt1, ipnt2);

  const AutoFitSetup& af = s_.auto_fit_setup;
  if (af.auto_mode == 1) {
    write_auto_diagnostics(s_, v_);
    const bool first_detector = s_.peak_fit_setup.multi_det != 1 || v_.on_first_detector();
    if (af.range1_controls_shift == 1 && first_detector) {
      const auto [first, last] = offered();
      switch (control_range_shift(s_, v_, first, last)) {
        case StepOutcome::end_session:
          return Step::end;
        case StepOutcome::skip_range:
          return after_failed_range();
        case StepOutcome::go_on:
          break;
      }
    }
  }
  start_range_places(s_, v_);
  return fit_passes(true);
}

// Where the session goes after a range that could not be fitted or was passed over: the next
// detector of a multi-detector loop under way (or due, once the starting detector's fit was
// made, whatever became of it), else the next range.
Step FitSession::after_failed_range() const {
  const bool loop = v_.det_counter > 0 || start_fitted_;
  return carries_ranges() && loop ? Step::end : Step::next_range;
}

// Whether each range is carried to the other detectors ("Use multiple detectors"). A
// calibration line is fitted on the detector it is asked for only: its channel is that
// detector's.
bool FitSession::carries_ranges() const {
  return s_.peak_fit_setup.multi_det == 1 && s_.co57_tweak_setup.fit_peaks_switch != 1;
}

// The starting parameters of a fresh fit of the range, its peaks `width` wide (the set-up's
// start width, or one taken from the data).
void FitSession::starting_parameters(float width) {
  FitWorkspace& fw = s_.fit_workspace;
  PeakFitOptions& opt = s_.peak_fit_options;
  // The start within the bounds the engine keeps (every parameter 0 or above): counts or a
  // pick below 0 start their background or intensity at 0; a width that is not above 0 (none
  // set) starts at the default.
  fw.x[1] = std::max(fw.yobs[1], 0.0f);
  fw.x[2] = std::max(fw.yobs[at(std::max(fw.nfit, 1))], 0.0f);
  if (!(opt.start_width > 0.0f)) opt.start_width = kDefaultStartWidth;
  if (!(width > 0.0f)) width = opt.start_width;
  fw.x[3] = kStartEta;
  fw.x[4] = width;
  const int peaks = std::clamp(opt.npeaks, 0, kMaxRangePicks);
  for (int k = 1; k <= peaks; ++k) {
    const int position = opt.nlead + k * opt.peak_stride;
    if (position > kMaxParams) break;
    if (opt.individual_widths == 1) fw.x[at(position - 2)] = width;
    fw.x[at(position - 1)] = std::max(opt.pick_height[at(k)] * fw.x[4], 0.0f);
    fw.x[at(position)] = opt.pick_pos[at(k)];
  }
}

// Refine flags of the first pass; false when the parameters do not fit the vector.
bool FitSession::set_refine_flags() {
  FitWorkspace& fw = s_.fit_workspace;
  const PeakFitSetup& setup = s_.peak_fit_setup;
  const bool asym = fw.asym_switch != 0;
  if (n_ + (asym ? 2 : 0) > kMaxParams) {
    say(s_, "Too many peaks in the range for one fit: " + std::to_string(s_.peak_fit_options.npeaks));
    return false;
  }
  // LOW BG, HI BG and the width fixed in the first iteration of every pass.
  fw.refine_flags[1] = std::string("00101111111111111111111111111111111111111").substr(0, 40);
  fw.refine_flags[2] = std::string(40, '1');
  if (s_.peak_fit_options.refine_widths == 0) fw.refine_flags[2][3] = '0';
  const auto set_flag = [&fw](int q, char flag) {
    if (q >= 1 && q <= kRefineLength) {
      fw.refine_flags[1][at(q - 1)] = flag;
      fw.refine_flags[2][at(q - 1)] = flag;
    }
  };
  // A parameter the model does not depend on is held fixed for the range: refined, it would
  // leave the normal matrix singular.
  const auto held = [this](std::string_view line) {
    write_log(s_, line);
    if (level_below(s_, 3)) write_text(s_, line);
  };
  if (asym) {
    const float sl = setup.s_over_l;
    const float dl = setup.d_over_l;
    fw.x[at(n_ + 1)] = sl;
    fw.x[at(n_ + 2)] = dl;
    const bool peaks = s_.peak_fit_options.npeaks > 0;  // else all are held, below
    bool refine_sl = fw.refine_sl == 1 && peaks;
    bool refine_dl = fw.refine_dl == 1 && peaks;
    // With both at 0 the profile is the symmetric one; with one of them at 0, or both equal,
    // it depends on their sum alone.
    if (sl == 0.0f && dl == 0.0f && (refine_sl || refine_dl)) {
      refine_sl = refine_dl = false;
      held(" S/L and D/L are 0: the profile is symmetric, both are held fixed.");
    } else if (refine_sl && refine_dl && (sl == 0.0f || dl == 0.0f || sl == dl)) {
      if (sl == 0.0f) {
        refine_sl = false;
        held(" S/L is 0: the profile depends on S/L + D/L alone, S/L is held fixed.");
      } else {
        refine_dl = false;
        held(dl == 0.0f ? " D/L is 0: the profile depends on S/L + D/L alone, D/L is held fixed."
                        : " S/L equals D/L: the profile depends on S/L + D/L alone, D/L is held"
                          " fixed.");
      }
    }
    set_flag(n_ + 1, refine_sl ? '1' : '0');
    set_flag(n_ + 2, refine_dl ? '1' : '0');
  } else {
    for (int q = n_ + 1; q <= n_ + 3; ++q) set_flag(q, '0');
  }
  // Without peaks the model is the background alone: ETA, the width, S/L and D/L do not
  // change it.
  if (s_.peak_fit_options.npeaks <= 0) {
    for (int q = kEtaParam; q <= n_ + 2; ++q) set_flag(q, '0');
    held(" No peaks in the range: only the background is refined.");
  }
  return true;
}

void FitSession::choose_profile() {
  PeakFitOptions& opt = s_.peak_fit_options;
  const bool asym = s_.fit_workspace.asym_switch != 0;
  if (keep_profile_) {
    keep_profile_ = false;
  } else if (first_pass_ || !asym) {
    opt.asym_mode = 0;
    opt.nparams = n_;
  } else {
    opt.asym_mode = 2;
    opt.nparams = n_ + 2;
  }
  first_pass_ = false;
}

Step FitSession::fit_passes(bool fresh_parameters) {
  PeakFitOptions& opt = s_.peak_fit_options;
  if (fresh_parameters) {
    opt.nlead = opt.individual_widths == 1 ? 3 : 4;
    opt.peak_stride = opt.individual_widths == 1 ? 3 : 2;
    n_ = opt.nlead + std::max(opt.npeaks, 0) * opt.peak_stride;
    if (n_ <= kMaxParams) starting_parameters(opt.start_width);
  }
  if (!set_refine_flags()) return Step::next_range;
  s_.plot.pgpage();
  if (!open_kolva_out(s_)) return Step::end;

  if (!run_passes()) {
    // The engine has said why. In an automatic run the range is passed over and named; the
    // file keeps the ranges fitted well before and after it.
    const AutoFitSetup& af = s_.auto_fit_setup;
    if (af.auto_mode == 1 && s_.co57_tweak_setup.fit_peaks_switch != 1) {
      if (v_.on_first_detector()) mark_range_rejected();
      say_range_not_written(s_, v_.picks, "could not be fitted: not written.");
    }
    if (v_.on_first_detector()) start_fitted_ = true;
    return after_failed_range();
  }
  if (fresh_parameters) leave_corner();
  v_.line_unsettled = s_.co57_tweak_setup.fit_peaks_switch == 1 && falling_;
  v_.unconverged = !settled_;
  // A calibration line not taken says so with its peak line.
  if (v_.unconverged && s_.co57_tweak_setup.fit_peaks_switch != 1) {
    say_fit(Rec().A(" had not converged after").I(v_.pass, 3).A(" passes.").str());
  }
  return after_passes();
}

// The passes of one fit of the range from the parameters in fit_workspace, judged one by one.
// False when the first pass could not be made (the engine has said why). A pass that fails
// after others were made is worse than every one of them: the fit ends at the best of them, as
// it does when the passes end on a worse one.
bool FitSession::run_passes() {
  FitWorkspace& fw = s_.fit_workspace;
  PeakFitOptions& opt = s_.peak_fit_options;
  v_.pass = 0;
  settled_ = falling_ = has_previous_ = has_best_ = worse_ = passes_ended_ = false;
  restarted_from_ = 0;
  bool failed = false;  // a pass after the first could not be made
  for (;;) {
    choose_profile();
    s_.plot.pgpage();
    AutoFitSetup& af = s_.auto_fit_setup;
    const int failed_before = af.auto_fit_failed;
    profile_least_squares(s_);

    if (s_.detector_calibration.fit_failed == 1) {
      s_.detector_calibration.fit_failed = 0;
      if (af.auto_mode == 1 && s_.co57_tweak_setup.fit_peaks_switch != 1) {
        af.auto_fit_failed = failed_before;
      }
      if (!has_best_) return false;
      failed = true;
      settled_ = falling_ = false;
      break;
    }
    // DELTA/SIGMA of the model's parameters (S/L and D/L keep their shift).
    for (int q = 1; q <= std::min(n_, kMaxParams); ++q) {
      if (std::abs(fw.xsig[at(q)]) > 1.0e-6f) fw.xshift[at(q)] = fw.xshift[at(q)] / fw.xsig[at(q)];
    }
    ++v_.pass;
    judge_pass();
    show_pass_results();
    // A pass worse than the best before it: the next starts again from the best, where its
    // model was evaluated. When the passes from there get worse again before any is better,
    // the fit can go no further.
    if (worse_ && best_.pass == restarted_from_) break;
    if (!more_passes()) break;
    fw.refine_flags[1] = fw.refine_flags[2];
    if (worse_) {
      restarted_from_ = best_.pass;
      if (level_below(s_, 3)) {
        write_text(s_, Rec().X(1).A("Pass").I(v_.pass, 3).A(" is worse than pass").I(best_.pass, 3)
                           .A(": the next pass starts from pass").I(best_.pass, 3).A(".").str());
      }
      best_.put_back(fw, opt);
    }
  }
  // A fit never ends on a pass worse than one it has seen: the best pass's results stand.
  if (failed || (has_best_ && !(fw.gof <= best_.gof + kSettledGof * std::max(best_.gof, 1.0f)))) {
    say_fit(Rec().A(failed ? " failed after pass" : " got worse after pass")
                .I(failed ? v_.pass : best_.pass, 3).A(": the results of pass")
                .I(best_.pass, 3).A(" stand.").str());
    best_.put_back(fw, opt);
    passes_ended_ = true;
    show_pass_results();
  }
  return true;
}

// Whether the fit's GoF lies far above what its counts allow: its weighted sum of squares more
// than ten of its standard deviations, sqrt(2 dof), above its expectation.
bool FitSession::far_above_counts() const {
  const FitWorkspace& fw = s_.fit_workspace;
  const PeakFitOptions& opt = s_.peak_fit_options;
  const std::string& flags = fw.refine_flags[2];
  int nref = 0;
  for (int q = 1; q <= std::min({opt.nparams, kRefineLength, static_cast<int>(flags.size())}); ++q) {
    nref += flags[at(q - 1)] == '1' ? 1 : 0;
  }
  const double dof = fw.nfit - nref;
  return dof > 0.0 && fw.gof > 1.0 + 10.0 * std::sqrt(2.0 / dof);
}

// A shape parameter the fit refined (ETA, S/L, D/L) that ended at its bound, in words; "" for
// none.
std::string FitSession::shape_at_bound() const {
  const FitWorkspace& fw = s_.fit_workspace;
  const PeakFitOptions& opt = s_.peak_fit_options;
  if (opt.npeaks < 1) return "";
  const std::string& flags = fw.refine_flags[2];
  const auto refined = [&flags](int q) {
    return q >= 1 && q <= static_cast<int>(flags.size()) && flags[at(q - 1)] == '1';
  };
  const float eta = fw.x[kEtaParam];
  if (refined(kEtaParam) && eta >= kEtaUpperBound) return "ETA at its bound 1.3";
  if (refined(kEtaParam) && eta <= 0.0f) return "ETA at its bound 0";
  if (opt.asym_mode != 0) {
    const int sl = opt.nparams - 1;
    if (refined(sl) && fw.x[at(sl)] <= 0.0f) return "S/L at its bound 0";
    if (refined(opt.nparams) && fw.x[at(opt.nparams)] <= 0.0f) return "D/L at its bound 0";
  }
  return "";
}

// The full width at half height of the largest peak of the range, taken from the counts over
// the straight line through the range's end counts (where a fresh fit starts its background):
// from the largest count above that line out to where the counts first fall to half of it on
// either side, interpolated between the points; twice the one side where the other does not
// fall so far within the range. Fitter x units; 0 where neither side does.
float FitSession::half_height_width() const {
  const FitWorkspace& fw = s_.fit_workspace;
  const int n = fw.nfit;
  if (n < 3 || n > kMaxRange) return 0.0f;
  const float x1 = fw.xobs[1];
  const float span = fw.xobs[at(n)] - x1;
  if (!(span != 0.0f)) return 0.0f;
  const auto above = [&fw, n, x1, span](int i) {
    const float bg = fw.yobs[1] + (fw.yobs[at(n)] - fw.yobs[1]) * (fw.xobs[at(i)] - x1) / span;
    return fw.yobs[at(i)] - bg;
  };
  int top = 1;
  for (int i = 2; i <= n; ++i) {
    if (above(i) > above(top)) top = i;
  }
  const float half = 0.5f * above(top);
  if (!(half > 0.0f)) return 0.0f;
  // The x where the counts fall to half height between point i (above it) and point j.
  const auto crossing = [&fw, &above, half](int i, int j) {
    const float a = above(i), b = above(j);
    return fw.xobs[at(i)] + (fw.xobs[at(j)] - fw.xobs[at(i)]) * (a - half) / (a - b);
  };
  float left = 0.0f, right = 0.0f;
  bool has_left = false, has_right = false;
  for (int i = top - 1; i >= 1 && !has_left; --i) {
    if (above(i) <= half) {
      left = crossing(i + 1, i);
      has_left = true;
    }
  }
  for (int i = top + 1; i <= n && !has_right; ++i) {
    if (above(i) <= half) {
      right = crossing(i - 1, i);
      has_right = true;
    }
  }
  const float centre = fw.xobs[at(top)];
  if (has_left && has_right) return std::abs(right - left);
  if (has_left) return 2.0f * std::abs(centre - left);
  if (has_right) return 2.0f * std::abs(right - centre);
  return 0.0f;
}

// A fresh fit caught in a corner (a shape parameter at its bound and a GoF far above what its
// counts allow) is made once more from the same start but the width, taken from the data (the
// range's half-height width); the better end stands. Where that end's GoF is still far above
// what its counts allow, the fit says it did not reach a good fit. A fit that ended otherwise
// is left as it is. With the passes run one by one at the user's question (Cycles 0) the fit is
// not made again.
void FitSession::leave_corner() {
  const std::string bound = shape_at_bound();
  if (bound.empty() || !far_above_counts()) return;
  FitWorkspace& fw = s_.fit_workspace;
  PeakFitOptions& opt = s_.peak_fit_options;
  const std::string first_end = " ends with " + bound + " at a GoF of " +
                                number_words(fw.gof, 3) + ", far above what its counts allow";
  const float width = half_height_width();
  if (s_.peak_fit_setup.cycles <= 0 || !(width > 0.0f)) {
    say_fit(" did not reach a good fit: it" + first_end + ".");
    return;
  }
  const std::string from = "started again from the range's half-height width (" +
                           number_words(width * v_.scale, 2) +
                           (v_.scale == 100.0f ? " channels)" : ")");
  PassState first;
  first.keep(fw, opt, v_.pass);
  const bool first_settled = settled_, first_falling = falling_;
  const int first_passes = v_.pass;

  starting_parameters(width);
  first_pass_ = true;
  keep_profile_ = false;
  const bool made = set_refine_flags() && run_passes();
  if (made && fw.gof < first.gof - kSettledGof * std::max(first.gof, 1.0f)) {
    const std::string again = "; " + from + " it ends at a GoF of " + number_words(fw.gof, 3);
    say_fit(far_above_counts() ? " did not reach a good fit: it" + first_end + again + ", still far above."
                               : first_end + again + ".");
    return;
  }
  // The first end stands.
  first.put_back(fw, opt);
  settled_ = first_settled;
  falling_ = first_falling;
  v_.pass = first_passes;
  passes_ended_ = true;
  show_pass_results();
  say_fit(" did not reach a good fit: it" + first_end + ", also when " + from + ".");
}

// " The fit of <first x> to <last x>" and what became of it, to the log and, unless the message
// level is None, to the text window.
void FitSession::say_fit(std::string_view what) {
  const FitWorkspace& fw = s_.fit_workspace;
  const std::string line = Rec().X(1).A("The fit of").F(fw.xobs[1], 10, 5).A(" to")
                               .F(fw.xobs[at(fw.nfit)], 10, 5).A(what).str();
  write_log(s_, line);
  if (level_below(s_, 4)) write_text(s_, line);
}

// A pass has settled the fit when the engine ended it converged (at the minimum within the
// bounds), it no longer lowered the goodness of fit and it is no worse than any pass of the
// same profile before it: a change of a part in 10000 of the GoF, or of 1 where it is smaller
// (data without noise fit to a GoF near 0), counts. The pass of lowest GoF is kept.
void FitSession::judge_pass() {
  const FitWorkspace& fw = s_.fit_workspace;
  const PeakFitOptions& opt = s_.peak_fit_options;
  if (has_best_ && (best_.nparams != opt.nparams || best_.asym_mode != opt.asym_mode)) {
    has_best_ = has_previous_ = false;  // a new profile: a new model to fit
  }
  const float gof = fw.gof;
  falling_ = has_previous_ && previous_gof_ - gof > kSettledGof * std::max(previous_gof_, 1.0f);
  worse_ = has_best_ && !(gof <= best_.gof + kSettledGof * std::max(best_.gof, 1.0f));
  settled_ = fw.converged == 1 && !falling_ && !worse_;
  if (std::isfinite(gof) && (!has_best_ || gof < best_.gof)) keep_best_pass();
  has_previous_ = true;
  previous_gof_ = gof;
}

void FitSession::keep_best_pass() {
  best_.keep(s_.fit_workspace, s_.peak_fit_options, v_.pass);
  has_best_ = true;
}

void FitSession::show_pass_results() {
  const PeakFitSetup& setup = s_.peak_fit_setup;
  PeakFitOptions& opt = s_.peak_fit_options;
  if ((setup.print_last == 0 || setup.cycles == 0 || (setup.cycles > 0 && last_set_pass()) ||
       passes_ended_) &&
      level_below(s_, 3)) {
    const std::vector<std::string> table = results_table(s_, v_.scale);
    for (const std::string& line : table) write_text(s_, line);
    for (const std::string& line : table) write_log(s_, line);
  }
  if (opt.asym_mode != 0) {
    for (const std::string& line : asymmetry_lines(s_)) {
      if (level_below(s_, 3)) write_text(s_, line);
      write_log(s_, line);
    }
  }
}

// The refined S/L and D/L of a fit that gave a peak written as a measured one become the
// set-up's, which the next fit starts from: a fit refused (no line, run off its range, not
// converged) leaves the set-up as it was.
void FitSession::keep_half_sizes() {
  const FitWorkspace& fw = s_.fit_workspace;
  const PeakFitOptions& opt = s_.peak_fit_options;
  if (opt.asym_mode == 0) return;
  const int sl = opt.nparams - 1;
  const int dl = opt.nparams;
  if (fw.refine_sl == 1 && sl >= 1 && sl <= kMaxParams) s_.peak_fit_setup.s_over_l = fw.x[at(sl)];
  if (fw.refine_dl == 1 && dl >= 1 && dl <= kMaxParams) s_.peak_fit_setup.d_over_l = fw.x[at(dl)];
}

// With a set number of passes (cycles above 0): whether the pass just made is the last. A fit
// goes on to its minimum: past the set passes until one settles it, up to kMaxPasses (or the
// set number, when that is more).
bool FitSession::last_set_pass() const {
  const int cycles = s_.peak_fit_setup.cycles;
  if (v_.pass < cycles) return false;
  return settled_ || v_.pass >= std::max(cycles, kMaxPasses);
}

bool FitSession::more_passes() {
  const int cycles = s_.peak_fit_setup.cycles;
  if (cycles > 0) {
    if (last_set_pass()) return false;
    // The passes past the set ones go on with the profile the set passes ended with.
    if (v_.pass >= cycles) keep_profile_ = true;
    return true;
  }
  if (cycles < 0) return false;
  if (level_below(s_, 3)) write_text(s_, "");
  const char a = answer(" Do You wish more Least-Squares Cycles (<Y>,N)?", false);
  // No answer can come (the input has ended): no further pass.
  if (a == '\n') return false;
  return a != 'N' && a != 'n';
}

Step FitSession::after_passes() {
  AutoFitSetup& af = s_.auto_fit_setup;
  PeakFitOptions& opt = s_.peak_fit_options;
  const PeakFitSetup& setup = s_.peak_fit_setup;
  FitWorkspace& fw = s_.fit_workspace;

  // The verdicts on the range's peaks first; what passes is shown, and written unless the
  // user refits the range: a refit replaces the records of the fit it repeats.
  unrepeated_.reset();
  if (v_.on_first_detector()) start_fitted_ = true;
  const RangeVerdicts verdicts = judge_range(s_, v_);
  if (verdicts.count(PeakFate::good) > 0) keep_half_sizes();
  if (announce_verdicts(s_, v_, verdicts) == StepOutcome::skip_range) {
    // A detector refused in an interactive multi-detector fit still pauses before the next.
    if (verdicts.loop && af.auto_mode != 1 && setup.pause_det == 1) {
      s_.frontend.message_box("KOLVA / Auto3", "Click to Continue.", BoxButtons::ok, BoxAnswer::ok);
    }
    return after_failed_range();
  }
  show_range_results(s_, verdicts);

  const int peaks = std::clamp(opt.npeaks, 0, kMaxRangePicks);
  for (int k = 1; k <= peaks; ++k) opt.fitted_pos[at(k)] = fitted_peak(s_, k, 1.0f).position;
  int unused_first = 0, unused_last = 0;
  fit_range_picker(s_, fw.xobs, fw.ycalc, 1, fw.nfit, unused_first, unused_last, kPickResult,
                   v_.picks);

  refit_ = false;
  if (af.auto_mode != 1 && setup.multi_det != 1 && s_.co57_tweak_setup.fit_peaks_switch != 1) {
    refit_ = s_.frontend.message_box("Varesko / KOLVA", "Do you want to Refit the same range?",
                                     BoxButtons::yes_no, BoxAnswer::no) == BoxAnswer::yes;
  }
  if (refit_) {
    unrepeated_ = verdicts;
  } else {
    write_range_results(s_, v_, verdicts);
  }

  if (af.iautocnt < 1) af.iautocnt = 1;
  const bool first_detector = setup.multi_det != 1 || v_.on_first_detector();
  if (af.update_template == 1 && af.auto_mode == 1 && first_detector) {
    update_active_template(s_, verdicts, v_.scale);
  }
  if (af.pause_between_regions == 1 && af.auto_mode == 1) {
    s_.frontend.message_box("KOLVA / Auto2", "Click to Continue.", BoxButtons::ok, BoxAnswer::ok);
  }
  ask_accept_questions(s_);

  // Whether this detector's fit enters the strain estimate: only a peak 1 written as a
  // measured peak does, with its own d; the question is asked only of such a peak.
  const int jd = s_.data_file_state.jdetect;
  if (jd >= 1 && jd <= static_cast<int>(kMaxDetectors)) {
    int include = 0;
    if (verdicts.good(1) && !refit_) {
      include = 1;
      if (setup.strain_table == 1 && setup.accept_all != 1) {
        include = s_.frontend.message_box("Varesko / KOLVA",
                                          "Include this peak in differential strain calculation?",
                                          BoxButtons::yes_no, BoxAnswer::no) == BoxAnswer::yes
                      ? 1
                      : 0;
      }
    }
    v_.include[at(jd)] = include;
  }
  if (setup.pause_det == 1) {
    s_.frontend.message_box("KOLVA / Auto3", "Click to Continue.", BoxButtons::ok, BoxAnswer::ok);
  }

  if (refit_) {
    const char same = answer(" Continue with Same Parameters (Y,<N>):  ", false);
    const bool again = same == 'Y' || same == 'y';
    if (fw.asym_switch != 0 && !again) {
      ask_half_sizes();
      const char rsl = answer(" Do you want to refine S/L? (Y,<N>):", true);
      fw.refine_sl = rsl == 'Y' || rsl == 'y' ? 1 : 0;
      const char rdl = answer(" Do you want to refine D/L? (Y,<N>):", true);
      fw.refine_dl = rdl == 'Y' || rdl == 'y' ? 1 : 0;
    }
    if (again) {
      keep_profile_ = true;
      return Step::refit;
    }
    return Step::pick_peaks;
  }

  // The range is done.
  if (v_.picked_here) write_template_range();
  v_.start = s_.fit_window.step_mode == 1 ? v_.ipnt2 : 1;
  s_.plot.pgpage();
  return carries_ranges() ? Step::end : Step::next_range;
}

// The range and its peaks in the template file being created.
void FitSession::write_template_range() {
  if (s_.auto_fit_setup.create_template != 1 || !s_.units.is_open(kTemplateUnit)) return;
  const PeakFitOptions& opt = s_.peak_fit_options;
  Units& units = s_.units;
  const int peaks = std::clamp(opt.npeaks, 0, kMaxRangePicks);
  units.write(kTemplateUnit, Rec().F(v_.picks.left_edge, 10, 5).F(v_.picks.right_edge, 10, 5));
  units.write(kTemplateUnit, Rec().X(1).I(peaks, 5));
  for (int k = 1; k <= peaks; ++k) {
    const char key = v_.picks.keys[at(k)] == '\0' ? ' ' : v_.picks.keys[at(k)];
    units.write(kTemplateUnit, Rec()
                                   .X(1)
                                   .F(opt.pick_pos[at(k)], 12, 5)
                                   .A(template_height_field(opt.pick_height[at(k)]))
                                   .X(2)
                                   .A(std::string(1, key)));
  }
}

Step FitSession::end(bool detector_loop) {
  write_unrepeated_fit();
  // The detector loop goes on once the starting detector's range has been fitted.
  if (detector_loop && carries_ranges() && (v_.det_counter > 0 || start_fitted_)) {
    start_fitted_ = false;
    if (next_detector(s_, v_) == DetectorStep::fit_range) {
      first_pass_ = true;
      return Step::fit_range;
    }
    return Step::next_range;
  }
  if (s_.auto_fit_setup.create_template == 1) close_created_template(s_);
  s_.units.close(kKolvaOutUnit);
  restore_profiles();
  return Step::done;
}

// New half sizes typed on one line; a value of 0 or below, or none, keeps the old one. A line
// that does not read is said so and asked again.
void FitSession::ask_half_sizes() {
  for (;;) {
    write_text(s_, " Type New Values for S/L and D/L (Half Sizes):");
    const WaitingFor waiting(s_, std::string(kEndsByEnter));  // an empty line keeps them
    std::string line;
    if (s_.units.read(s_.io_units.in_unit, line) != iostat::ok) return;
    float sl = 0.0f, dl = 0.0f;
    if (!read_half_sizes(line, sl, dl)) {
      say(s_, "Half sizes not read: type two numbers, such as 0.02 0.005.");
      continue;
    }
    if (sl > 0.0f) s_.peak_fit_setup.s_over_l = sl;
    if (dl > 0.0f) s_.peak_fit_setup.d_over_l = dl;
    return;
  }
}

// A refit that was not made (its peaks not picked, or its range not fitted) replaces nothing:
// the fit it was to repeat is written.
void FitSession::write_unrepeated_fit() {
  if (!unrepeated_) return;
  write_text_logged(s_, " The range was not refitted: its last fit is written.");
  write_range_results(s_, v_, *unrepeated_);
  unrepeated_.reset();
}

void FitSession::restore_profiles() {
  if (profiles_saved_) s_.jcpds_entry_store.display_profiles = 1;
}

// One character typed in the text window; '\0' for an empty line, '\n' when no answer can
// come (the input has ended). The question goes to the text window below message level 3, or
// at every level.
char FitSession::answer(std::string_view question, bool every_level) {
  if (every_level || level_below(s_, 3)) write_text(s_, question);
  // Every question of the session is answered N to go on to its end.
  const WaitingFor waiting(s_, std::string(kEndsByNo));
  std::string line;
  if (s_.units.read(s_.io_units.in_unit, line) != iostat::ok) return '\n';
  return line.empty() ? '\0' : line[0];
}

}  // namespace

void peak_fit_session(Session& s) {
  // Whichever command started it, a command chosen while the session waits leaves alone what
  // the session works on. The E-calibration lines are its own only where it fits a calibration
  // line ("Fit Peaks" of the tweak set-up, which the fit set-up's holds keep as they are): a
  // peak fit neither reads nor writes them, so their set-up stays usable while it waits.
  const bool line_fit = s.co57_tweak_setup.fit_peaks_switch == 1;
  const AlsoHolding fitting(s, line_fit ? kWorkFitting : kWorkFitting & ~kWorkCalibration);
  FitSession session(s);
  session.run();
}

}  // namespace varesko

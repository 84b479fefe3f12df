// The calibration fit request, "Tweak Setup" (dialog 132), "Fit Co57 Peaks " and
// "KOLVA Fit Selected Peaks".

#include "calibration/line_fits.h"

#include <cmath>
#include <string>
#include <string_view>

#include "calibration/calibration_text.h"
#include "calibration/least_squares.h"
#include "core/conversions.h"
#include "core/current_detector.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/value_dialogs.h"
#include "fitting/peak_fit_session.h"

namespace varesko {

namespace {

namespace et = etweak_setup;

constexpr int kFittedTableRows = 10;  // rows of the table the selected-peak fit handles

// The first and last x of the loaded pattern, as the fitter reads them.
void note_pattern_ends(Session& s) {
  const CurrentPattern& cp = s.current_pattern;
  const int n = cp.npts;
  const bool have = n >= 1 && n <= static_cast<int>(kMaxPoints);
  s.plot_settings.zoom_x_min = have ? cp.x_values[1] : 0.0f;
  s.plot_settings.zoom_x_max = have ? cp.x_values[static_cast<std::size_t>(n)] : 0.0f;
}

// An edit of dialog 132 that shows a channel or a width.
NumberField channel_field(int control, float& value) { return {control, &value, 8, 2}; }

// Calibration lines are fitted wherever they lie in the pattern: while a calibration command
// fits, the fitting session is offered the whole pattern, and the zoom comes back at its end.
class WholePattern {
 public:
  explicit WholePattern(Session& s)
      : cp_(s.current_pattern), ipl1_(cp_.ipl1), ipl2_(cp_.ipl2), beg_(cp_.pltbeg),
        end_(cp_.pltend) {
    const int n = cp_.npts;
    if (n < 1 || n > static_cast<int>(kMaxPoints)) return;
    cp_.ipl1 = 1;
    cp_.ipl2 = n;
    cp_.pltbeg = cp_.x_values[1];
    cp_.pltend = cp_.x_values[static_cast<std::size_t>(n)];
  }
  ~WholePattern() {
    cp_.ipl1 = ipl1_;
    cp_.ipl2 = ipl2_;
    cp_.pltbeg = beg_;
    cp_.pltend = end_;
  }
  WholePattern(const WholePattern&) = delete;
  WholePattern& operator=(const WholePattern&) = delete;

 private:
  CurrentPattern& cp_;
  int ipl1_, ipl2_;
  float beg_, end_;
};

// Runs the fit of the filled request for row `row` of the current detector and returns the
// fitted channel. 0 when the session fitted nothing, or put the line outside the range it was
// given (a fit that wandered off to another feature measures nothing of the line); the row's
// channel then stays as it was.
float fit_line(Session& s, const LineFitter& fit, int row) {
  const Co57TweakSetup& co = s.co57_tweak_setup;
  const int d = s.data_file_state.jdetect;
  const bool have_row = row >= 1 && row <= static_cast<int>(kCalibrationLines) &&
                        calibration::detector_in_range(d);
  const float before = have_row ? s.calibration_line_table.line_channel[static_cast<std::size_t>(
                                      row)][static_cast<std::size_t>(d)]
                                : 0.0f;
  const float low = co.request_low * 100.0f;
  const float high = co.request_high * 100.0f;
  fit(s);
  const float ch = co.request_result;
  if (ch >= low && ch <= high) return ch;
  if (ch != 0.0f) {
    say_logged(s, "The fitted channel " + calibration::trim(field_text(ch, 12, 4)) +
                      " lies outside the fit range " + calibration::trim(field_text(low, 12, 2)) +
                      " to " + calibration::trim(field_text(high, 12, 2)) + ": not taken.");
  }
  if (have_row)
    s.calibration_line_table.line_channel[static_cast<std::size_t>(row)]
                                         [static_cast<std::size_t>(d)] = before;
  return 0.0f;
}

// Detector d's active calibration becomes the current set; each used Co57 line is fitted at its
// expected channel and its observed channel taken from the fit. A line the calibration does not
// place inside the pattern (expected channel 0) is not fitted: a fit around channel 0 would
// only find the noise there. Its observed channel reads 0, not observed.
void fit_used_co57_lines(Session& s, int d, const LineFitter& fit) {
  Co57TweakSetup& co = s.co57_tweak_setup;
  WholePattern whole(s);
  use_detector_set(s, d);
  for (std::size_t i = 1; i <= kCo57Lines; ++i) {
    if (co.co57_use[i] == 0) continue;
    if (co.co57_channel[i] == 0.0f) {
      co.co57_channel[kCo57Lines + i] = 0.0f;
      say_logged(s, "Co57 line " + std::to_string(i) + " lies outside the pattern of detector " +
                        std::to_string(d) + ": not fitted.");
      continue;
    }
    fill_line_request(s, co.co57_channel[i], co.co57_width[i], static_cast<int>(i));
    co.co57_channel[kCo57Lines + i] = fit_line(s, fit, static_cast<int>(i));
  }
}

// A used row of the line table that is not fitted keeps the channel it had: a channel the
// calibration only predicts is no measurement for the least squares. Says why, and what the
// least squares will do with the row.
void say_row_not_fitted(Session& s, std::size_t r, int d, std::string_view why) {
  const float ch = s.calibration_line_table.line_channel[r][static_cast<std::size_t>(d)];
  std::string text = "Row " + std::to_string(r) + " (" +
                     calibration::trim(s.calibration_line_table.line_name[r]) + ") of detector " +
                     std::to_string(d) + " " + std::string(why) + "; ";
  text += ch != 0.0f ? "its channel " + calibration::trim(field_text(ch, 12, 4)) + " is kept."
                     : "it has no channel and stays out of the least squares.";
  say_logged(s, text);
}

// Clears the line-fit mode and the energy-line flag when the selected-peak fit ends, however
// it ends.
struct LineFitModeOff {
  Session& s;
  ~LineFitModeOff() {
    s.co57_tweak_setup.fit_peaks_switch = 0;
    s.plot_settings.energy_line = 0;
  }
};

}  // namespace

void fill_line_request(Session& s, float channel, float width, int row) {
  Co57TweakSetup& co = s.co57_tweak_setup;
  co.fit_peaks_switch = 1;
  const float centre = channel / 100.0f;
  const float half = (0.5f * width) / 100.0f;
  co.request_centre = centre;
  co.request_low = centre - half;
  co.request_high = centre + half;
  co.request_taken = 0;
  co.request_result = 0.0f;
  s.energy_calibration_setup.request_row = row;
}

// ---- "Tweak Setup"

void tweak_setup(Session& s, bool) {
  auto dialog = open_dialog(s, kETweakSetupDialog, "ETweaksetup");
  if (!dialog) return;
  Dialog& dlg = *dialog;
  dlg.on(1, [&s](Dialog& d, int c) { tweak_setup_ok(s, d, c); });
  dlg.on(2, dialog_cancel);

  Co57TweakSetup& co = s.co57_tweak_setup;
  // On the current set as it stands. Two-theta or time data have no channels for the lines:
  // the expected channels read 0, as for a line outside the pattern.
  if (calibration::check_energy_data(s, "Tweak Setup"))
    expect_co57_lines(s);
  else
    for (std::size_t i = 1; i <= kCo57Lines; ++i) co.co57_channel[i] = 0.0f;
  for (std::size_t i = 1; i <= kCo57Lines; ++i) {
    channel_field(et::kExpected[i], co.co57_channel[i]).show(dlg);
    channel_field(et::kObserved[i], co.co57_channel[kCo57Lines + i]).show(dlg);
    channel_field(et::kWidth[i], co.co57_width[i]).show(dlg);
    dlg.set_checked(et::kUse[i], co.co57_use[i] == 1);
  }
  for (std::size_t d = 1; d <= kDialogDetectors; ++d)
    dlg.set_checked(et::kDetector[d], co.tweak_detectors[d] == 1);
  dlg.set_checked(et::kFitPeaks, co.fit_peaks_switch == 1);
  dlg.set_checked(et::kOmitFromPk, co.omit_from_pk == 1);
  dlg.set_checked(et::kTweak, co.tweak_switch == 1);
  dlg.set_checked(et::kUseMaxPoint, co.use_max_point == 1);
  dlg.set_checked(et::kMode2, co.tweak_mode == 2);
  dlg.run_modal();
}

void tweak_setup_ok(Session& s, Dialog& dialog, int) {
  Co57TweakSetup& co = s.co57_tweak_setup;
  // A channel or width is stored only when its text was changed (the edits show two decimals);
  // one that does not read keeps its value.
  for (std::size_t i = 1; i <= kCo57Lines; ++i)
    channel_field(et::kObserved[i], co.co57_channel[kCo57Lines + i]).read_changed(dialog);
  for (std::size_t i = 1; i <= kCo57Lines; ++i)
    channel_field(et::kWidth[i], co.co57_width[i]).read_changed(dialog);
  for (std::size_t i = 1; i <= kCo57Lines; ++i)
    co.co57_use[i] = dialog.checked(et::kUse[i]) ? 1 : 0;
  for (std::size_t d = 1; d <= kDialogDetectors; ++d)
    co.tweak_detectors[d] = dialog.checked(et::kDetector[d]) ? 1 : 0;
  co.fit_peaks_switch = dialog.checked(et::kFitPeaks) ? 1 : 0;
  co.omit_from_pk = dialog.checked(et::kOmitFromPk) ? 1 : 0;
  co.tweak_switch = dialog.checked(et::kTweak) ? 1 : 0;
  co.use_max_point = dialog.checked(et::kUseMaxPoint) ? 1 : 0;
  co.tweak_mode = dialog.checked(et::kMode2) ? 2 : 1;
  dialog.end(DIALOG_OK);
}

// ---- "Fit Co57 Peaks "

void fit_co57_peaks(Session& s, bool) { fit_co57_peaks_with(s, peak_fit_session); }

void fit_co57_peaks_with(Session& s, const LineFitter& fit) {
  if (s.co57_tweak_setup.fit_peaks_switch != 1) return;
  note_pattern_ends(s);
  s.co57_tweak_setup.request_confirm = 1;
  const int d = s.data_file_state.jdetect;
  if (!calibration::check_detector(s, d, "E-fit")) return;
  if (!calibration::check_energy_data(s, "E-fit")) return;
  fit_used_co57_lines(s, d, fit);
}

bool co57_fit_step(Session& s, int d, const LineFitter& fit) {
  note_pattern_ends(s);
  s.co57_tweak_setup.request_confirm = 0;
  if (!calibration::check_detector(s, d, "Etweak_auto")) return false;
  if (!calibration::check_energy_data(s, "Etweak_auto")) return false;
  fit_used_co57_lines(s, d, fit);
  return true;
}

void expect_co57_lines(Session& s) {
  Co57TweakSetup& co = s.co57_tweak_setup;
  for (std::size_t i = 1; i <= kCo57Lines; ++i)
    co.co57_channel[i] = calibration::channel_in_pattern(s, s.detector_calibration.eparam,
                                                         co.co57_energy[i]);
}

void use_detector_set(Session& s, int d) {
  // The current detector's copies from its record (a detector sum shown stays); another
  // detector is shown first.
  if (d == s.data_file_state.jdetect)
    refresh_current_detector(s);
  else
    show_detector(s, d);
  expect_co57_lines(s);
}

// ---- "KOLVA Fit Selected Peaks"

void ecalib_fit_selected_peaks(Session& s, bool) {
  ecalib_fit_selected_peaks_with(s, peak_fit_session);
}

void ecalib_fit_selected_peaks_with(Session& s, const LineFitter& fit) {
  if (s.current_pattern.npts <= 0) return;
  int d = s.data_file_state.jdetect;
  if (!calibration::check_detector(s, d, "E-fit")) return;
  if (!calibration::check_energy_data(s, "E-fit")) return;

  Co57TweakSetup& co = s.co57_tweak_setup;
  CalibrationLineTable& t = s.calibration_line_table;
  LineFitModeOff mode_off{s};
  WholePattern whole(s);
  co.fit_peaks_switch = 1;
  co.request_confirm = 1;
  note_pattern_ends(s);

  // Expected channels of the used rows: an energy above 14 keV as it stands, a d-spacing
  // (Angstrom) turned into the energy it diffracts at the detector's two-theta. Only a d-spacing
  // needs the two-theta.
  OneBased<float, kCalibrationDialogRows> expected{};
  const float tth = calibration::data_two_theta(s, d);
  for (std::size_t r = 1; r <= kCalibrationDialogRows; ++r) {
    const auto dd = static_cast<std::size_t>(d);
    const float v = t.line_value[r][dd];
    if (t.line_use[r][dd] != 1) continue;
    s.plot_settings.keep_energy = 0;
    if (v == 0.0f) continue;  // an empty row: no line to fit
    if (v <= kEnergyLineBoundary && tth <= 0.0f) {
      say_row_not_fitted(s, r, d,
                         "is a d-spacing and the detector has no two-theta: not fitted (type "
                         "its two-theta in E-Calib Setup and fit again)");
      continue;
    }
    const float energy =
        v > kEnergyLineBoundary ? v : kHalfHc / (v * std::sin(tth * kTwoThetaToThetaRad));
    expected[r] = calibration::channel_in_pattern(s, s.detector_calibration.eparam, energy);
    if (expected[r] == 0.0f)
      say_row_not_fitted(s, r, d, "lies outside the pattern on its calibration: not fitted");
    else if (r > static_cast<std::size_t>(kFittedTableRows))
      say_row_not_fitted(s, r, d, "is not fitted (the fits take rows 1 to 10)");
  }
  s.plot_settings.keep_energy = 0;

  // Fits of rows 1..10, one request each.
  for (int r = 1; r <= kFittedTableRows; ++r) {
    s.energy_calibration_setup.request_row = r;
    const auto rr = static_cast<std::size_t>(r);
    const auto dd = static_cast<std::size_t>(d);
    if (expected[rr] == 0.0f || t.line_use[rr][dd] == 0) continue;
    fill_line_request(s, expected[rr], t.line_width[rr][dd], r);
    s.plot_settings.energy_line = t.line_value[rr][dd] > kEnergyLineBoundary ? 1 : 0;
    if (fit_line(s, fit, r) == 0.0f) say_row_not_fitted(s, rr, d, "was not fitted");
    // The session fits on the current detector; a command run inside its waits may switch it.
    d = s.data_file_state.jdetect;
    if (!calibration::check_detector(s, d, "E-fit")) return;
  }
}

}  // namespace varesko

// The calibration fit request, "Tweak Setup" (dialog 132), "Fit Co57 Peaks " and
// "KOLVA Fit Selected Peaks".

#include "calibration/line_fits.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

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

// The width (channels) at half height of the line in channels low..high of the current
// pattern, above the straight background through the ends of the range (the means of its
// first and last three points); where the line does not fall to half height on one side, twice
// the half width on the other. Between two channels and the width of the range; 0 when the
// range holds no line that stands out of the noise of its background.
float line_width_from_data(const Session& s, float low, float high) {
  const CurrentPattern& cp = s.current_pattern;
  const int n = std::min(cp.npts, static_cast<int>(kMaxPoints));
  std::vector<float> x;
  std::vector<float> y;
  for (int p = 1; p <= n; ++p) {
    const float xp = cp.x_values[static_cast<std::size_t>(p)];
    if (xp < low) continue;
    x.push_back(xp);
    y.push_back(cp.y_values[static_cast<std::size_t>(p)]);
    if (xp >= high) break;  // the range ends at the first point at or above its upper end
  }
  constexpr std::size_t kEnd = 3;
  if (x.size() < 2 * kEnd + 2 || !(x.back() > x.front())) return 0.0f;
  const auto mean = [](const std::vector<float>& v, std::size_t from) {
    return (v[from] + v[from + 1] + v[from + 2]) / 3.0f;
  };
  const std::size_t tail = x.size() - kEnd;
  const float x0 = mean(x, 0);
  const float y0 = mean(y, 0);
  const float slope = (mean(y, tail) - y0) / (mean(x, tail) - x0);
  std::vector<float> net(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) net[i] = y[i] - (y0 + slope * (x[i] - x0));
  const auto top = static_cast<std::size_t>(std::max_element(net.begin(), net.end()) - net.begin());
  // A line stands out of the counting noise of its background (five standard deviations).
  const float background = y[top] - net[top];
  if (!(net[top] > 5.0f * std::sqrt(std::max(background, 1.0f)))) return 0.0f;
  const float half = 0.5f * net[top];
  // The half-height crossing on each side of the top, interpolated between its two points;
  // -1 where there is none.
  float left = -1.0f;
  for (std::size_t i = top; i-- > 0;) {
    if (net[i] < half) {
      left = x[top] - (x[i] + (half - net[i]) / (net[i + 1] - net[i]) * (x[i + 1] - x[i]));
      break;
    }
  }
  float right = -1.0f;
  for (std::size_t i = top + 1; i < x.size(); ++i) {
    if (net[i] < half) {
      right = x[i - 1] + (net[i - 1] - half) / (net[i - 1] - net[i]) * (x[i] - x[i - 1]) - x[top];
      break;
    }
  }
  const float range = x.back() - x.front();
  const float width = left >= 0.0f && right >= 0.0f ? left + right
                      : left >= 0.0f                ? 2.0f * left
                      : right >= 0.0f               ? 2.0f * right
                                                    : range;
  const float spacing = range / static_cast<float>(x.size() - 1);
  return std::clamp(width, 2.0f * spacing, range);
}

// The start width of the fits (fitter x units) set to `width` while it lives, when that is
// above 0; the user's own comes back afterwards, unless it was changed in the meantime.
class StartWidth {
 public:
  StartWidth(Session& s, float width)
      : width_(s.peak_fit_options.start_width), own_(width_), set_(width) {
    if (set_ > 0.0f) width_ = set_;
  }
  ~StartWidth() {
    if (set_ > 0.0f && width_ == set_) width_ = own_;
  }
  StartWidth(const StartWidth&) = delete;
  StartWidth& operator=(const StartWidth&) = delete;

 private:
  float& width_;
  float own_;
  float set_;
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
  {
    // The fit starts from the width the line has in the data: the fit's own start width (a
    // few channels) is far from the 15 to 40 channels of lines in spectra of some thousand
    // channels, and from there the fit ends its passes away from the minimum.
    StartWidth start(s, line_width_from_data(s, low, high) / 100.0f);
    fit(s);
  }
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
  co.observed_detector = d;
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
  // Observed channels typed are the current detector's.
  for (std::size_t i = 1; i <= kCo57Lines; ++i) {
    const NumberField observed = channel_field(et::kObserved[i], co.co57_channel[kCo57Lines + i]);
    const bool typed = observed.changed(dialog);
    if (observed.read_changed(dialog) && typed) co.observed_detector = s.data_file_state.jdetect;
  }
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

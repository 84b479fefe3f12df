// "E-Calib Setup": dialog 133 over calibration_line_table and energy_calibration_setup.

#include "calibration/calibration_setup.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "calibration/calibration_text.h"
#include "calibration/least_squares.h"
#include "core/command_classes.h"
#include "core/current_detector.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/value_dialogs.h"
#include "platform/fortran_io.h"

namespace varesko {

namespace {

namespace q = quick_ecalib;

constexpr std::size_t kRows = kCalibrationDialogRows;  // rows 1..12 have controls
constexpr std::size_t kNumberChars = 20;               // characters of a number field the OK reads
constexpr std::size_t kSyncChars = 256;  // characters of an edit the change callback reads

// Scroll bars: range 1..max, page step, and the factor from the edit's value to a position.
struct ScrollPair {
  int edit;
  int bar;
  int max;
  int page;
};
constexpr ScrollPair kOrderPair{q::kOrderEdit, q::kOrderScroll, 3, 1};
constexpr ScrollPair kTwoThetaPair{q::kTwoThetaEdit, q::kTwoThetaScroll, 25000, 10};
constexpr ScrollPair kIncrementPair{q::kIncrementEdit, q::kIncrementScroll, 10000, 10};
constexpr ScrollPair kPointsPair{q::kPointsEdit, q::kPointsScroll, 10001, 100};
constexpr float kTwoThetaScale = 1000.0f;    // position = two-theta (degrees) x 1000
constexpr float kIncrementScale = 10000.0f;  // position = increment (degrees) x 10000
constexpr float kDefaultTwoTheta = 6.5f;     // degrees, what a typed 0 stands for

// The position of a scaled value: truncated toward zero, kept inside the bar's range.
int position_of(float scaled, int max) {
  if (!(scaled >= 1.0f)) return 1;  // below the range, or not a number
  if (scaled >= static_cast<float>(max)) return max;
  return static_cast<int>(scaled);
}

// The texts the edits show, the same at the opening and when OK compares them.
std::string exponent_text(double v) { return calibration::trim(Rec().E(v, 13, 6).str()); }
std::string table_text(float v) { return field_text(v, 10, 4); }  // values, channels, widths
std::string angle_text(float v) { return field_text(v, 10, 6); }  // two-theta and TTh-inc
std::string order_text(int v) { return field_text(v, 3); }
std::string points_text(int v) { return field_text(v, 5); }

// Detector d's two-theta t (degrees, in range) from the set-up: the detector's fitted and active
// two-theta and, on an energy spectrum, the current two-theta (two-theta and time data keep
// theirs).
void set_detector_two_theta(Session& s, float t, std::size_t d) {
  EnergyCalibrationSetup& e = s.energy_calibration_setup;
  e.fitted_two_theta[d] = t;
  e.tth_not_fitted[d] = 0;
  s.detector_calibration.tth_detector[d] = t;
  if (!calibration::energy_spectrum(s)) {
    say(s, "The data are two-theta or time data: they keep their angles; the two-theta " +
               calibration::trim(field_text(t, 14, 6)) + " is detector " + std::to_string(d) +
               "'s for energy spectra.");
    return;
  }
  refresh_current_detector(s);
}

// The setting a two-theta typed for detector d sets while a waiting command keeps it.
std::string two_theta_setting(std::size_t d) {
  return "two-theta of detector " + std::to_string(d);
}

// The two-theta edit 1225 shows for detector d: the one typed for it that takes effect once a
// waiting command has ended its wait, else the detector's fitted two-theta.
float shown_two_theta(const Session& s, std::size_t d) {
  return kept_value(s, two_theta_setting(d))
      .value_or(s.energy_calibration_setup.fitted_two_theta[d]);
}

// A two-theta typed into edit 1225 for detector d. 0 stands for the default 6.5; a value above
// 0 becomes the set-up's and the detector's (set_detector_two_theta); below 0 the current
// two-theta (when the data have one) becomes the set-up's. Text that does not read changes
// nothing, and neither does an angle no detector can have. While a waiting command works on the
// pattern, the detector's two-theta changes once that wait has ended, and only when the file it
// was typed on is still the one shown and nothing has set that detector's two-theta since: a
// read of the waiting command that puts another file in its place drops it (said), as that file
// has a two-theta of its own, and so does a step of the T and t keys, which the user gave after
// it. A later value typed for the detector replaces it. The set-up's, from which the T and t
// keys step, changes at once.
void take_two_theta(Session& s, std::string_view text, std::size_t d) {
  EnergyCalibrationSetup& e = s.energy_calibration_setup;
  float t = 0.0f;
  if (!read_first_value(text, kSyncChars, t)) return;
  if (t == 0.0f) t = kDefaultTwoTheta;
  if (!std::isfinite(t) || t > kMaxDetectorTwoTheta) {
    say(s, "Error: Two Theta " + calibration::trim(free_line(t)) +
               " is not an angle of 0 to 99 degrees; the two-theta is kept.");
    return;
  }
  if (t < 0.0f) {
    const float current = calibration::data_two_theta(s, static_cast<int>(d));
    e.tth_edit = current > 0.0f ? current : t;
    return;
  }
  e.tth_edit = t;
  const std::string what = "The two-theta " + calibration::trim(field_text(t, 14, 6)) +
                           " of detector " + std::to_string(d);
  apply_after_waits(
      s, kWorkPattern, {two_theta_setting(d), t, what},
      [&s, t, d] { set_detector_two_theta(s, t, d); },
      [&s, what, d, typed_on = s.current_pattern.data_file_name,
       was = s.detector_calibration.tth_detector[d]] {
        const std::string& shown = s.current_pattern.data_file_name;
        if (shown != typed_on) {
          return what + ", typed on " + typed_on + ", is dropped: " +
                 (shown.empty() ? std::string("other data") : shown) + " replaced that file.";
        }
        const float now = s.detector_calibration.tth_detector[d];
        if (now == was) return std::string();
        return what + ", typed on " + typed_on + ", is dropped: the two-theta of detector " +
               std::to_string(d) + " was set to " + calibration::trim(field_text(now, 14, 6)) +
               " after it.";
      });
}

}  // namespace

void ecalib_setup_menu(Session& s, bool) { ecalib_setup(s); }

void ecalib_setup(Session& s) {
  auto dialog = open_dialog(s, kQuickEcalibDialog, "Quick_Ecalib");
  if (!dialog) return;
  const int det = s.data_file_state.jdetect;
  if (!calibration::check_detector(s, det, "E-Calib Setup")) return;
  const auto d = static_cast<std::size_t>(det);
  Dialog& dlg = *dialog;
  dlg.on(1, [&s](Dialog& dl, int c) { ecalib_setup_ok(s, dl, c); });
  dlg.on(2, dialog_cancel);

  // "Det " and the character "0" + detector: "1".."9", then ":" ";" "<" for 10, 11, 12.
  dlg.set_text(q::kDetectorLabel, std::string("Det ") + static_cast<char>('0' + det));

  const EnergyCalibrationSetup& e = s.energy_calibration_setup;
  const CalibrationLineTable& t = s.calibration_line_table;
  dlg.set_text(q::kDescription, calibration::trim(e.fitted_description[d]));
  for (std::size_t r = 1; r <= kRows; ++r)
    dlg.set_text(q::kRowName[r], calibration::trim(t.line_name[r]));
  for (std::size_t r = 1; r <= kRows; ++r) {
    dlg.set_text(q::kRowValue[r], table_text(t.line_value[r][d]));
    dlg.set_text(q::kRowChannel[r], table_text(t.line_channel[r][d]));
    dlg.set_text(q::kRowWidth[r], table_text(t.line_width[r][d]));
  }
  for (std::size_t k = 0; k < kCoefficients; ++k)
    dlg.set_text(q::kCoefficient[k], exponent_text(e.cfit[d][k]));

  for (std::size_t r = 1; r <= kRows; ++r) dlg.set_checked(q::kRowUse[r], t.line_use[r][d] == 1);
  dlg.set_checked(q::kHotKey, e.tth_hot_key == 1);
  dlg.set_checked(q::kOptimise, e.optimise_tth == 1);
  dlg.set_checked(q::kPlotGof, e.plot_gof == 1);
  dlg.set_checked(q::kFitAll, e.fit_all_detectors == 1);
  dlg.set_checked(q::kApplyToAll, e.apply_to_all == 1);

  for (const ScrollPair& p : {kOrderPair, kTwoThetaPair, kIncrementPair, kPointsPair}) {
    dlg.set_scroll_range(p.bar, 1, p.max, p.page);
    auto sync = [&s](Dialog& dl, int c) { ecalib_setup_sync(s, dl, c); };
    dlg.on(p.edit, sync);
    dlg.on(p.bar, sync);
  }

  dlg.set_text(q::kTwoThetaEdit, angle_text(shown_two_theta(s, d)));
  dlg.set_scroll_position(q::kTwoThetaScroll, position_of(e.tth_edit * kTwoThetaScale, 25000));
  dlg.set_text(q::kIncrementEdit, angle_text(e.tth_increment));
  dlg.set_scroll_position(q::kIncrementScroll,
                          position_of(e.tth_increment * kIncrementScale, 10000));
  dlg.set_text(q::kOrderEdit, order_text(e.fit_order));
  dlg.set_scroll_position(q::kOrderScroll, e.fit_order);
  dlg.set_text(q::kPointsEdit, points_text(e.tth_points));
  dlg.set_scroll_position(q::kPointsScroll, e.tth_points);

  dlg.run_modal();
}

void ecalib_setup_sync(Session&, Dialog& dialog, int control) {
  switch (control) {
    case q::kIncrementEdit:
    case q::kTwoThetaEdit: {
      float v = 0.0f;
      if (!read_first_value(dialog.text(control), kSyncChars, v)) return;
      if (control == q::kIncrementEdit)
        dialog.set_scroll_position(q::kIncrementScroll, position_of(v * kIncrementScale, 10000));
      else
        dialog.set_scroll_position(q::kTwoThetaScroll, position_of(v * kTwoThetaScale, 25000));
      return;
    }
    case q::kOrderEdit:
    case q::kPointsEdit: {
      int v = 0;
      if (!read_first_value(dialog.text(control), kSyncChars, v)) return;
      dialog.set_scroll_position(control == q::kOrderEdit ? q::kOrderScroll : q::kPointsScroll, v);
      return;
    }
    case q::kIncrementScroll:
      dialog.set_text(
          q::kIncrementEdit,
          field_text(static_cast<float>(dialog.scroll_position(control)) / kIncrementScale, 10, 6));
      return;
    case q::kTwoThetaScroll:
      dialog.set_text(
          q::kTwoThetaEdit,
          field_text(static_cast<float>(dialog.scroll_position(control)) / kTwoThetaScale, 10, 6));
      return;
    case q::kOrderScroll:
      dialog.set_text(q::kOrderEdit, field_text(dialog.scroll_position(control), 4));
      return;
    case q::kPointsScroll:
      // Five characters: the largest count, 10001, does not fit in four.
      dialog.set_text(q::kPointsEdit, field_text(dialog.scroll_position(control), 5));
      return;
    default:
      return;
  }
}

void ecalib_setup_ok(Session& s, Dialog& dialog, int) {
  const int det = s.data_file_state.jdetect;
  if (!calibration::detector_in_range(det)) {
    dialog.end(DIALOG_OK);
    return;
  }
  const auto d = static_cast<std::size_t>(det);
  EnergyCalibrationSetup& e = s.energy_calibration_setup;
  CalibrationLineTable& t = s.calibration_line_table;

  // A field is stored only when its text was changed: the edits show the numbers rounded and
  // the texts shifted left, and an untouched edit must not round or shift what it shows.
  if (edited(dialog, q::kDescription, calibration::trim(e.fitted_description[d])))
    e.fitted_description[d] = calibration::cut(dialog.text(q::kDescription),
                                               EnergyCalibrationSetup::kFittedDescriptionLength);
  for (std::size_t r = 1; r <= kRows; ++r) {
    if (edited(dialog, q::kRowName[r], calibration::trim(t.line_name[r])))
      t.line_name[r] =
          calibration::cut(dialog.text(q::kRowName[r]), CalibrationLineTable::kLineNameLength);
  }
  for (std::size_t r = 1; r <= kRows; ++r) {
    float& value = t.line_value[r][d];
    float& channel = t.line_channel[r][d];
    float& width = t.line_width[r][d];
    read_edited(dialog, q::kRowValue[r], table_text(value), kNumberChars, value);
    read_edited(dialog, q::kRowChannel[r], table_text(channel), kNumberChars, channel);
    read_edited(dialog, q::kRowWidth[r], table_text(width), kNumberChars, width);
  }
  for (std::size_t k = 0; k < kCoefficients; ++k) {
    double& c = e.cfit[d][k];
    read_edited(dialog, q::kCoefficient[k], exponent_text(c), kNumberChars, c);
  }

  for (std::size_t r = 1; r <= kRows; ++r) t.line_use[r][d] = dialog.checked(q::kRowUse[r]) ? 1 : 0;
  e.tth_hot_key = dialog.checked(q::kHotKey) ? 1 : 0;
  e.optimise_tth = dialog.checked(q::kOptimise) ? 1 : 0;
  e.plot_gof = dialog.checked(q::kPlotGof) ? 1 : 0;
  e.fit_all_detectors = dialog.checked(q::kFitAll) ? 1 : 0;
  e.apply_to_all = dialog.checked(q::kApplyToAll) ? 1 : 0;
  e.copy_values_to_all = 0;  // the dialog has no box for it

  // Two-theta: the edit shows the detector's fitted two-theta (or the one typed for it that a
  // waiting command keeps). Untouched it changes nothing but the set-up's two-theta, from which
  // the T and t keys step.
  const float shown = shown_two_theta(s, d);
  if (edited(dialog, q::kTwoThetaEdit, angle_text(shown)))
    take_two_theta(s, dialog.text(q::kTwoThetaEdit), d);
  else if (shown > 0.0f && calibration::two_theta_in_range(shown))
    e.tth_edit = shown;

  float increment = e.tth_increment;
  if (read_edited(dialog, q::kIncrementEdit, angle_text(increment), kSyncChars, increment)) {
    if (calibration::two_theta_step_in_range(increment))
      e.tth_increment = increment;
    else
      say(s, "Error: TTh-inc " + calibration::trim(free_line(increment)) +
                 " is not a step of at most 99 degrees; the increment is kept.");
  }
  int order = e.fit_order;
  if (read_edited(dialog, q::kOrderEdit, order_text(order), kSyncChars, order)) {
    if (fit_order_in_range(order))
      e.fit_order = order;
    else
      say(s, "Error: Order of Fit " + std::to_string(order) + " is not 1, 2 or 3; the order is kept.");
  }
  // The scan runs symmetrically about its middle point: an odd count, at most 10001, and at
  // least one point.
  int typed = e.tth_points;
  const bool changed = read_edited(dialog, q::kPointsEdit, points_text(typed), kSyncChars, typed);
  int points = typed;
  if (points % 2 == 0) points += 1;
  if (points > static_cast<int>(kTthScanPoints)) points = static_cast<int>(kTthScanPoints);
  if (points >= 1)
    e.tth_points = points;
  else if (changed)
    say(s, "Error: TTh points " + std::to_string(typed) + " is below 1; the point count is kept.");

  if (e.apply_to_all == 1) {
    for (std::size_t r = 1; r <= kCalibrationLines; ++r) {
      for (std::size_t other = 1; other <= kMaxDetectors; ++other) {
        t.line_width[r][other] = t.line_width[r][d];
        t.line_use[r][other] = t.line_use[r][d];
      }
    }
  }
  dialog.end(DIALOG_OK);
}

}  // namespace varesko

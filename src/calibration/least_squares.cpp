// "Least Squares Fit Selected Data" with its R-squared and goodness-of-fit windows.

#include "calibration/least_squares.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "calibration/calibration_text.h"
#include "core/command_classes.h"
#include "core/conversions.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/value_dialogs.h"
#include "display/file_menu_state.h"
#include "display/plot_frame.h"
#include "platform/fortran_io.h"
#include "platform/numeric.h"
#include "platform/plot.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr const char* kRSquaredDevice = "Varesko E-calibration R squared Graphics Window/W9";
constexpr const char* kGofDevice = "Varesko E-calibration Graphics Window/W9";
constexpr const char* kCloseLine =
    "** Enter (cr) in Varesko Text Window to close this graphics window. **";
constexpr int kGofChannelTop = 2048;  // right end of the goodness-of-fit frame, channels

// The best scan point of one detector.
struct BestFit {
  double r_squared = 0.0;  // per cent
  int point = 0;           // scan point 1..n, 0 while none has an R squared above 0
  float two_theta = 0.0f;  // degrees
  Coefficients coef{};
  std::vector<CalibrationPair> pairs;
  float first_tth = 0.0f;  // the first and last two-theta of the scan (degrees)
  float last_tth = 0.0f;
};

void draw_r_squared(Session& s) {
  ResultWindow window(s, kRSquaredDevice);
  if (!window.is_open()) return;
  const EnergyCalibrationSetup& e = s.energy_calibration_setup;
  // Points of the last scan, within the table.
  const int n = std::min(e.tth_points, static_cast<int>(kTthScanPoints));
  std::vector<float> xs;
  std::vector<float> ys;
  for (int k = 1; k <= n; ++k) {
    xs.push_back(static_cast<float>(k));
    ys.push_back(e.r_squared_scan[static_cast<std::size_t>(k)]);
  }
  float ylo = 100.0f;
  float yhi = 0.0f;
  if (n >= 1) {
    ylo = std::min(100.0f, *std::min_element(ys.begin(), ys.end()));
    yhi = std::max(0.0f, *std::max_element(ys.begin(), ys.end()));
  }
  readable_limits(ylo, yhi);
  // A scan of one point (or none) gets a frame around point 1.
  const float xlo = n > 1 ? 1.0f : 0.0f;
  const float xhi = n > 1 ? static_cast<float>(n) : 2.0f;
  const auto& colours = s.plot_settings.colour_table;
  s.plot.pgsci(colours[1]);
  s.plot.pgenv(xlo, xhi, ylo, yhi, 0, 1);
  s.plot.pglab("TTh point Number", "R squared", "R squared Values");
  s.plot.pgsci(colours[2]);
  if (n >= 1) s.plot.pgline(n, xs.data(), ys.data());
  window.close();
}

void draw_goodness_of_fit(Session& s, int d, const BestFit& best) {
  ResultWindow window(s, kGofDevice);
  if (!window.is_open()) return;
  const Coefficients& c = best.coef;
  const std::size_t n = best.pairs.size();
  std::vector<float> chs(n);
  std::vector<float> des(n);
  std::vector<Rec> rows;
  float ylo = 100000.0f;
  float yhi = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const auto ch = static_cast<float>(best.pairs[i].channel);
    const double e_ref = best.pairs[i].energy;
    const float ch2 = ch * ch;
    const float ch3 = ch2 * ch;
    const double e_fit = c[0] + c[1] * static_cast<double>(ch) + c[2] * static_cast<double>(ch2) +
                         c[3] * static_cast<double>(ch3);
    // Where the detector's own active calibration puts the fitted energy, anywhere in the
    // pattern (0: outside it).
    const float ch_calc = calibration::channel_in_pattern(
        s, s.detector_calibration.ecal[static_cast<std::size_t>(d)], static_cast<float>(e_fit));
    const float dch = std::fabs(ch - ch_calc);
    const double de = (e_ref - e_fit) * 1000.0;  // eV
    chs[i] = ch;
    des[i] = static_cast<float>(de);
    ylo = std::min(ylo, des[i]);
    yhi = std::max(yhi, des[i]);
    rows.push_back(Rec()
                       .X(1)
                       .F(ch, 9, 4)
                       .F(e_ref, 12, 5)
                       .X(2)
                       .F(e_fit, 12, 5)
                       .X(2)
                       .F(de, 10, 5)
                       .X(6)
                       .F(ch_calc, 9, 4)
                       .F(dch, 9, 4));
  }
  readable_limits(ylo, yhi);

  write_text_logged(s, "");
  write_text_logged(s, "   Channel     Energy        Energy       Delta       Ch Calc     Delta");
  write_text_logged(s, "  Observed    Accepted    Calculated   Energy(Ev)    From E-Cal  Channel");
  for (const Rec& r : rows) write_text_logged(s, r);
  write_text_logged(s, "");
  write_text_logged(s, "");

  const auto& colours = s.plot_settings.colour_table;
  s.plot.pgsci(colours[1]);
  s.plot.pgenv(1.0f, static_cast<float>(kGofChannelTop), ylo, yhi, 0, 1);
  s.plot.pglab("Channel Number", "Energy Deltas (Ev)", "Estimate of GoF of Energy Calibration");
  s.plot.pgsci(colours[2]);
  const int count = static_cast<int>(n);
  if (count > 0) s.plot.pgpt(count, chs.data(), des.data(), 5);
  for (std::size_t i = 0; i < n; ++i) {
    s.plot.pgpt(1, &chs[i], &des[i], 2);
    s.plot.pgmove(chs[i], des[i]);
    s.plot.pgdraw(chs[i], 0.0f);
  }
  window.close();
}

// The scan over two-theta of detector d and the fit at each point: n_scan points around f0
// (f0 alone for one point). Where d-spacing lines enter, a point at a two-theta no detector can
// have gives no fit.
BestFit scan_detector(Session& s, int d, float f0, int n_scan, bool d_lines,
                      NumericStatus& last_status) {
  EnergyCalibrationSetup& e = s.energy_calibration_setup;
  const float inc = e.tth_increment;
  float t = f0 - static_cast<float>(n_scan / 2 + 1) * inc;

  BestFit best;
  for (int k = 1; k <= n_scan; ++k) {
    // Each point adds the increment to the one before, in single precision.
    t = n_scan == 1 ? f0 : t + inc;
    if (k == 1) best.first_tth = t;
    best.last_tth = t;
    std::vector<CalibrationPair> pairs = calibration_pairs(s, d, t);
    e.fitted_points = static_cast<int>(pairs.size());
    std::vector<double> xs;
    std::vector<double> ys;
    for (const CalibrationPair& p : pairs) {
      xs.push_back(p.channel);
      ys.push_back(p.energy);
    }
    const PolyFitResult fit = fit_polynomial(xs, ys, e.fit_order);
    last_status = fit.status;
    const bool angle = !d_lines || (t > 0.0f && calibration::two_theta_in_range(t));
    const double r2 = fit.ok() && angle ? fit.r_squared_percent() : 0.0;
    e.r_squared_scan[static_cast<std::size_t>(k)] = static_cast<float>(r2);
    if (r2 > best.r_squared) {
      best.r_squared = r2;
      best.point = k;
      best.two_theta = t;
      for (std::size_t i = 0; i < kCoefficients; ++i) best.coef[i] = fit.coef[i];
      best.pairs = std::move(pairs);
    }
  }
  return best;
}

// True when row r of detector d enters the fit: its value, channel and use flag are non-zero.
bool enters_fit(const CalibrationLineTable& tab, std::size_t r, std::size_t d) {
  return tab.line_value[r][d] != 0.0f && tab.line_channel[r][d] != 0.0f && tab.line_use[r][d] != 0;
}

// The kinds of the lines of detector d that enter the fit.
struct LineKinds {
  bool energy = false;     // a line above 14 keV: its energy does not depend on the two-theta
  bool d_spacing = false;  // a d-spacing: its energy does
};

LineKinds used_line_kinds(const Session& s, int d) {
  const CalibrationLineTable& tab = s.calibration_line_table;
  const auto dd = static_cast<std::size_t>(d);
  LineKinds k;
  for (std::size_t r = 1; r <= kCalibrationDialogRows; ++r) {
    if (!enters_fit(tab, r, dd)) continue;
    (tab.line_value[r][dd] > kEnergyLineBoundary ? k.energy : k.d_spacing) = true;
  }
  return k;
}

// The points of the two-theta scan of detector d. Only a mix of energies and d-spacings, with
// more lines than the polynomial has coefficients, determines the two-theta: with energies
// alone it does not enter the fit, with d-spacings alone every energy scales with
// 1/sin(theta), and with no more lines than coefficients the fit is exact at every two-theta;
// R squared is then the same at every point. The scan is not made and the two-theta stays,
// with the reason.
int scan_points(Session& s, int d, float f0, const LineKinds& kinds) {
  const EnergyCalibrationSetup& e = s.energy_calibration_setup;
  if (e.optimise_tth != 1 || !(kinds.energy || kinds.d_spacing)) return 1;
  const auto lines = static_cast<int>(calibration_pairs(s, d, f0).size());
  std::string why;
  if (!kinds.d_spacing)
    why = "no line used is a d-spacing, so the two-theta does not enter the fit";
  else if (!kinds.energy)
    why = "every line used is a d-spacing, so R squared is the same at every two-theta";
  else if (lines <= e.fit_order + 1)
    why = std::to_string(lines) + " lines fit a polynomial of order " +
          std::to_string(e.fit_order) + " exactly at every two-theta";
  else
    return std::min(e.tth_points, static_cast<int>(kTthScanPoints));
  say_logged(s, "Detector " + std::to_string(d) + ": " + why + "; two-theta not optimised, it "
                "stays " + calibration::trim(field_text(f0, 12, 6)) + ".");
  return 1;
}

// False, with the message, when detector d's d-spacing lines cannot be turned into energies:
// its data have no two-theta (data_tth), or its fitted two-theta f0 (at which they are turned)
// is none.
bool d_lines_have_energies(Session& s, int d, float data_tth, float f0) {
  constexpr const char* kWho = "E-cal least squares";
  if (!check_two_theta(s, data_tth, d, kWho,
                       "its d-spacing lines have no energy (type its two-theta in E-Calib Setup "
                       "and fit again); its fitted calibration is kept"))
    return false;
  if (f0 > 0.0f && calibration::two_theta_in_range(f0)) return true;
  calibration::say_error_in(
      s, kWho,
      "detector " + std::to_string(d) +
          " has no fitted two-theta to turn its d-spacing lines into energies (type it in "
          "E-Calib Setup and fit again); its fitted calibration is kept.");
  return false;
}

// The fit of detector d, whose data have the two-theta data_tth (0: none).
void fit_detector(Session& s, int d, float data_tth) {
  EnergyCalibrationSetup& e = s.energy_calibration_setup;
  const auto dd = static_cast<std::size_t>(d);
  const float f0 = e.fitted_two_theta[dd];

  const LineKinds kinds = used_line_kinds(s, d);
  if (kinds.d_spacing && !d_lines_have_energies(s, d, data_tth, f0)) return;

  NumericStatus status = NumericStatus::ok;
  const int n_scan = scan_points(s, d, f0, kinds);
  const BestFit best = scan_detector(s, d, f0, n_scan, kinds.d_spacing, status);
  if (best.point == 0) {
    // No scan point gave a fit: the detector keeps its fitted calibration.
    std::string why = n_scan < 1                    ? "no two-theta points"
                      : status != NumericStatus::ok ? numeric_status_text(status)
                                                    : "R squared is 0";
    write_text_logged(s, "");
    say_logged(s, "No E-calibration fit for detector " + std::to_string(d) + " (" + why +
                      "); its fitted calibration is kept.");
    return;
  }

  if (n_scan >= 3 && (best.point == 1 || best.point == n_scan)) {
    // R squared still rises at the end of the scan: the best two-theta lies beyond it, and the
    // angle and calibration of the edge point are not the best fit.
    write_text_logged(s, "");
    say_logged(s, "Detector " + std::to_string(d) + ": the best two-theta " +
                      calibration::trim(field_text(best.two_theta, 12, 6)) +
                      " lies at the edge of the scan (" +
                      calibration::trim(field_text(best.first_tth, 12, 6)) + " to " +
                      calibration::trim(field_text(best.last_tth, 12, 6)) +
                      "), so the best fit lies beyond it: widen the scan (TTh points or TTh-inc) "
                      "and fit again. Its fitted calibration and two-theta are kept.");
    if (e.plot_gof == 1 && e.extra_graphics_id == 0) draw_r_squared(s);
    return;
  }

  write_text_logged(s, "");
  write_text_logged(s,
                    Rec().X(1).A("TTH:   ").F(best.two_theta, 10, 6).X(20).A("Detector:").I(d, 3));
  write_text_logged(s, calibration::eparams_line(best.coef));
  e.cfit[dd] = best.coef;
  e.fitted_two_theta[dd] = best.two_theta;
  // Fitted from energies alone, the calibration says nothing of the detector's two-theta.
  e.tth_not_fitted[dd] = kinds.d_spacing ? 0 : 1;
  write_text_logged(
      s, Rec().X(1).A("Best R squared:").F(best.r_squared, 12, 7).A(" at point").I(best.point, 4));
  e.tth_edit = best.two_theta;

  // A window is already open (this command runs inside another one's wait): fit and print only.
  if (e.plot_gof == 1 && e.extra_graphics_id == 0) {
    draw_r_squared(s);
    draw_goodness_of_fit(s, d, best);
  }
}

}  // namespace

std::vector<CalibrationPair> calibration_pairs(const Session& s, int d, float t) {
  std::vector<CalibrationPair> pairs;
  if (!calibration::detector_in_range(d)) return pairs;
  const CalibrationLineTable& tab = s.calibration_line_table;
  const auto dd = static_cast<std::size_t>(d);
  for (std::size_t r = 1; r <= kCalibrationDialogRows; ++r) {
    if (!enters_fit(tab, r, dd)) continue;
    const float v = tab.line_value[r][dd];
    const float ch = tab.line_channel[r][dd];
    const float energy =
        v > kEnergyLineBoundary ? v : kHalfHc / (v * std::sin(std::fabs(t) * kTwoThetaToThetaRad));
    pairs.push_back({ch, energy});
  }
  return pairs;
}

ResultWindow::ResultWindow(Session& s, std::string_view device) : s_(s) {
  const int id = s_.plot.pgopen(device);
  if (id <= 0) {
    say(s_, "Error: the E-calibration graphics window cannot be opened.");
    return;
  }
  id_ = id;
  s_.energy_calibration_setup.extra_graphics_id = id;
  s_.plot.pgask(false);
  s_.plot.pgeras();
  s_.plot.pgscr(1, 0.0f, 0.0f, 0.0f);
  s_.plot.pgscr(0, 1.0f, 1.0f, 1.0f);
  s_.plot.pgeras();
  hold_file_items(s_, 1, 1);
}

ResultWindow::~ResultWindow() {
  if (is_open()) finish();  // an error ended the drawing: close without waiting
}

void ResultWindow::close() {
  if (!is_open()) return;
  s_.plot.pgsch(0.8f);
  s_.plot.pgmtxt("T", 1.0f, 0.5f, 0.5f, kCloseLine);
  s_.frontend.message_box("Do not forget to close E-Calibration graphics window.",
                          "Enter return in Varesko Text Window to close E-calibration graphics "
                          "window.",
                          BoxButtons::ok, BoxAnswer::ok);
  const WaitingFor waiting(s_, std::string(kEndsByEnter));
  std::string line;
  s_.units.read(s_.io_units.in_unit, line);
  finish();
}

void ResultWindow::finish() {
  // A command run during the wait may have selected another device.
  if (s_.plot.device(id_) != nullptr) {
    s_.plot.pgslct(id_);
    s_.plot.pgclos();
  }
  id_ = 0;
  s_.energy_calibration_setup.extra_graphics_id = 0;
  if (s_.plot.device(s_.current_pattern.main_device) != nullptr)
    s_.plot.pgslct(s_.current_pattern.main_device);
  release_file_items(s_, 1, 1);
}

void ecalib_least_squares(Session& s, bool) {
  const EnergyCalibrationSetup& e = s.energy_calibration_setup;
  // Each detector is fitted from its own table rows and two-theta: the current detector stays.
  const int active = s.data_file_state.jdetect;
  std::vector<int> detectors;
  if (e.fit_all_detectors == 1) {
    // Only detectors 1..10 have a selection box; 11 and 12 never count as selected.
    const int top = std::min(s.detector_counts.ndet, static_cast<int>(kDialogDetectors));
    for (int d = 1; d <= top; ++d)
      if (s.peak_fit_setup.detector_selection[static_cast<std::size_t>(d)] != 0)
        detectors.push_back(d);
  } else {
    if (!calibration::check_detector(s, active, "E-cal least squares")) return;
    detectors.push_back(active);
  }
  for (int d : detectors) {
    if (!fit_order_in_range(s.energy_calibration_setup.fit_order)) continue;  // no message
    fit_detector(s, d, calibration::data_two_theta(s, d));
  }
}

}  // namespace varesko

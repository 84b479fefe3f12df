#pragma once
// Settings of the energy-calibration dialog and the fitted calibration of every detector.

#include <cstddef>
#include <string>

#include "core/records/capacities.h"
#include "core/records/detector_calibration.h"

namespace varesko {

struct EnergyCalibrationSetup {
  float tth_edit = 6.5f;         // degrees, "Two Theta"; the keys T and t step it
  float tth_increment = 0.001f;  // degrees, "TTh-inc": step of the scan and of T and t
  int fit_order = 1;             // "Order of Fit" of the polynomial, 1..3
  int fitted_points = 0;         // lines used by the last least-squares calibration
  // Fitted coefficients: cfit[d][k] is ck (power k = 0..3) of detector d (1..12). The
  // calibration save file stores them by coefficient (c0 of detectors 1..12, then c1, ...).
  OneBased<Coefficients, kMaxDetectors> cfit{};
  // Degrees, fitted two-theta of detector 1..12 (6.5 for detectors 1..10 at start).
  OneBased<float, kMaxDetectors> fitted_two_theta = [] {
    OneBased<float, kMaxDetectors> t{};
    for (std::size_t d = 1; d <= kDialogDetectors; ++d) t[d] = 6.5f;
    return t;
  }();
  int tth_hot_key = 0;     // "TTH Hot Key (T and t)"
  int tth_points = 1001;   // "TTh points" of the two-theta scan, odd, at most 10001
  int optimise_tth = 0;    // "Optimize TTH": run the scan
  int plot_gof = 0;        // "Plot GoF after Least Squares"
  // Description of detector 1..12's fitted calibration: "Detector" and the number in two
  // characters ("Detector 1" .. "Detector10") for detectors 1..10 at start.
  static constexpr std::size_t kFittedDescriptionLength = 120;
  OneBased<std::string, kMaxDetectors> fitted_description = [] {
    OneBased<std::string, kMaxDetectors> t;
    for (std::size_t d = 1; d <= kDialogDetectors; ++d) {
      const char tens = d >= 10 ? static_cast<char>('0' + d / 10) : ' ';
      t[d] = std::string("Detector") + tens + static_cast<char>('0' + d % 10);
    }
    return t;
  }();
  int extra_graphics_id = 0;  // plotting device of the open extra result window, 0 none
  OneBased<float, kTthScanPoints> r_squared_scan{};  // per cent, point 1..10001 of the scan
  int request_row = 0;          // row of the line table of the current fit request
  int fit_all_detectors = 0;    // "Least Squares Fit All Detectors"
  int apply_to_all = 0;         // "Apply changes to all detectors"
  int copy_values_to_all = 0;   // OK copies line_value of detector 1 to detectors 2..12
  // 1 when the last least squares of detector 1..12 fitted energies alone: its fitted two-theta
  // took no part in the fit, and the update keeps the active two-theta.
  OneBased<int, kMaxDetectors> tth_not_fitted{};
};

}  // namespace varesko

#pragma once
// Set-up of the Co57 tweak of offset and slope, and the calibration fit request: the fields
// through which the energy calibration asks the fitting session to fit one line.
// Request positions are in the fitter's x unit for energy data: channel / 100.

#include "core/records/capacities.h"

namespace varesko {

// Energies of the three Co57 gamma lines, keV (line 1..3).
inline constexpr OneBased<float, kCo57Lines> kCo57Energies{0.0f, 14.413f, 122.0614f, 136.4743f};

struct Co57TweakSetup {
  OneBased<float, kCo57Lines> co57_energy = kCo57Energies;  // keV, line 1..3
  // Channels: [1..3] expected for line 1..3 on the current calibration, [4..6] observed
  // (fitted or typed) for line 1..3.
  OneBased<float, 2 * kCo57Lines> co57_channel{};
  // The detector whose lines the observed channels measure (fitted on it, or typed while it
  // was current); 0 while none is known.
  int observed_detector = 0;
  OneBased<int, kCo57Lines> co57_use{0, 1, 1, 0};  // "Use" boxes of line 1..3
  OneBased<float, kCo57Lines> co57_width{0.0f, 50.0f, 60.0f, 60.0f};  // fit width, channels
  int fit_peaks_switch = 0;  // "Fit Peaks": while 1 a fitting session serves the request
  int tweak_switch = 1;      // "Tweak Calibration"
  float request_centre = 0.0f;  // centre of the requested range, channel / 100
  float request_result = 0.0f;  // fitted position of the requested line, channels
  float request_low = 0.0f;     // lower bound of the requested range, channel / 100
  float request_high = 0.0f;    // upper bound, channel / 100
  int request_taken = 0;    // 0 after a new request; 1 once the range picker took the bounds
  int request_confirm = 0;  // 1: the session asks whether to accept the fitted line
  OneBased<double, kCo57Lines> co57_delta{};     // channels, expected minus observed
  OneBased<double, kCo57Lines> co57_relative{};  // delta / expected channel (0 when unused)
  // "Detector 1".."Detector 10": detectors that "Auto: Fit/Tweak all Detectors" treats.
  OneBased<int, kDialogDetectors> tweak_detectors{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  int calibration_tweaked = 0;  // set by every tweak; never cleared after start-up
  int use_max_point = 0;  // the requested peak starts at the range's most intense point
  int omit_from_pk = 0;   // "Do not include in pk file": calibration fits write no records
  int tweak_mode = 1;     // 1 add offset/slope corrections; 2 line through both, c2 = c3 = 0
};

}  // namespace varesko

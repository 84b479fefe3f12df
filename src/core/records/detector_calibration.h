#pragma once
// The energy calibration of every detector and the conditions of the current data file.
// A calibration is four coefficients, indexed by power: E (keV) = c[0] + c[1]*ch + c[2]*ch^2
// + c[3]*ch^3, ch the channel counted from 0 (or 1000/ch while two_theta_code is below 0).

#include <array>
#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

using Coefficients = std::array<double, kCoefficients>;  // [k] is ck, k = 0..3

struct DetectorCalibration {
  // Current calibration: a copy of the current detector's ecal row (core/current_detector.h
  // sets it), or 0, 1, 0, 0 for a pattern without detectors.
  Coefficients eparam{};
  OneBased<Coefficients, kMaxDetectors> ecal{};         // ecal[d][k]: detector d, power k
  // The EDF file's coefficients of each detector, restored by the EDF reset.
  OneBased<Coefficients, kMaxDetectors> ecal_backup{};
  float jones_wavelength = 1.0f;  // Angstrom, wavelength of the Jones export
  // Current two-theta in degrees (a copy of the current detector's tth_detector entry), and the
  // kind of data: above 99 angle-dispersive (x in degrees; 101.0 for chi data), above 150
  // plotted as is with the axis "Time" (151.0 after an XY or waveform import), below 0 the
  // polynomial variable is 1000/channel.
  float two_theta_code = 0.0f;
  float oil_pressure = 0.0f;  // press oil pressure from the data file
  float eos_pressure = 0.0f;  // GPa, from the equation of state
  float v0_over_v = 0.0f;     // compression ratio V0/V of the equation of state
  float temperature = 0.0f;   // degrees Celsius, data file or equation-of-state dialog
  float heater_power = 0.0f;  // from the data file
  int edf_loaded = 0;         // an EDF file has been read
  int edf_detector_count = 0;  // detectors the last EDF file read gave whole (0..12)
  float tthedf = 0.0f;  // degrees, two-theta of the current detector (a copy, as two_theta_code)
  OneBased<float, kMaxDetectors> tth_detector{};  // degrees, two-theta of detector 1..12
  int edf_in_use = 0;  // 1: the EDF values override the calibration lines of data files
  // K-alpha1 wavelength, Angstrom. 1.54056 is the value the program carries; start-up (and
  // "Clear flags / set defaults") put 1.540598, the value in force when the menus appear.
  float wave1 = 1.540598f;
  float wave2 = 1.54439f;  // K-alpha2 wavelength, Angstrom
  static constexpr std::size_t kEdfDescriptionLength = 110;
  OneBased<std::string, kMaxDetectors> edf_description;  // description of detector 1..12
  int fit_failed = 0;  // the fitter found its normal matrix singular
  OneBased<float, kMaxDetectors> tth_detector_backup{};  // copy restored by the EDF reset
  float pressure_kb = 0.0f;  // kbar, pressure of the pressure dialogs
};

}  // namespace varesko

#pragma once
// Small pieces the calibration commands share: trimmed texts, the exponent form of the
// coefficient lines, and the check of the detector a command works on (the check of its
// two-theta, check_two_theta, is in core/messages.h).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/conversions.h"
#include "core/records/capacities.h"
#include "core/session.h"
#include "platform/fortran_io.h"

namespace varesko::calibration {

// The text without trailing blanks.
inline std::string trim_right(std::string_view s) {
  const std::size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

// The text without leading and trailing blanks (an edit field's number, say).
inline std::string trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : trim_right(s.substr(b));
}

// At most n characters of the text, trailing blanks removed (a fixed-length text field).
inline std::string cut(std::string_view s, std::size_t n) {
  return trim_right(s.substr(0, std::min(s.size(), n)));
}

// True when d is a detector the tables hold (1..12).
inline bool detector_in_range(int d) { return d >= 1 && d <= static_cast<int>(kMaxDetectors); }

// Writes " Error in <who>: detector set to <d>!" (text window and log) and returns false when
// d is not a detector the tables hold; a fit template naming detector 0 leaves jdetect at 0.
bool check_detector(Session& s, int d, std::string_view who);

// " Error in <who>: <what>" (text window and log).
void say_error_in(Session& s, std::string_view who, std::string_view what);

// " E-params:" and c0..c3 in E16.8, the line every calibration listing writes.
Rec eparams_line(const Coefficients& c);

// A two-theta a detector of an energy spectrum can have: 0 (none) to 99 degrees. A step of it
// (the scan increment, the T and t keys) is at most as large.
inline bool two_theta_in_range(float t) { return t >= 0.0f && t <= kMaxDetectorTwoTheta; }
inline bool two_theta_step_in_range(float inc) {
  return std::isfinite(inc) && std::fabs(inc) <= kMaxDetectorTwoTheta;
}

// The two-theta of detector d's data: for the active detector the current two-theta (the data
// file's, a header file's, a T or t key's or one typed in "E-Calib Setup"), for the others
// their own. 0 where there is none, and for two-theta or time data.
float data_two_theta(const Session& s, int d);

// True when the current data are an energy spectrum: a two-theta code of 99 or below.
inline bool energy_spectrum(const Session& s) {
  return !(s.detector_calibration.two_theta_code > kMaxDetectorTwoTheta);
}

// Calibration lines are fitted on energy spectra only. With two-theta or time data writes
// " Error in <who>: the data are two-theta or time data, not an energy spectrum: read a
// spectrum to fit calibration lines." (text window and log) and returns false.
bool check_energy_data(Session& s, std::string_view who);

// The channel at which the calibration c gives the energy (keV) anywhere in the current pattern,
// from channel 10 to its last point, whatever the zoom and the two-theta; 0 when outside.
float channel_in_pattern(Session& s, const Coefficients& c, float energy);

}  // namespace varesko::calibration

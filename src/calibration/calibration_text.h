#pragma once
// Small pieces the calibration commands share: trimmed texts, the exponent form of the
// coefficient lines, and the check of the detector a command works on (the check of its
// two-theta, check_two_theta, is in core/messages.h).

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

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

// " E-params:" and c0..c3 in E16.8, the line every calibration listing writes.
Rec eparams_line(const Coefficients& c);

}  // namespace varesko::calibration

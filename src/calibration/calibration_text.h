#pragma once
// Small pieces the calibration commands share: trimmed texts, the exponent form of the
// coefficient lines, the checks of the detector and the two-theta a command works on, and the
// reading of dialog edits.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/records/capacities.h"
#include "core/session.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"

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

// Energies are placed on the channels (energy_to_channel) only while the two-theta code is
// above 0; at 0 or below the lookup reads them as d-spacings, and a d-spacing has no energy at
// two-theta 0. Writes " Error in <who>: detector <d> has no two-theta (none in the data, or 0):
// <what>." (text window and log) and returns false when tth is not above 0.
inline constexpr std::string_view kNoEnergyPlacing = "energies cannot be placed on its channels";
bool check_two_theta(Session& s, float tth, int d, std::string_view who,
                     std::string_view what = kNoEnergyPlacing);

// " E-params:" and c0..c3 in E16.8, the line every calibration listing writes.
Rec eparams_line(const Coefficients& c);

// True when the edit no longer shows the text it was opened with.
inline bool edited(const Dialog& dialog, int control, std::string_view shown) {
  return dialog.text(control) != shown;
}

// The first value of at most n characters of a text, read in free format (blanks or commas
// separate values). False, the value unchanged, when it does not read.
template <class T>
bool read_first_value(std::string_view text, std::size_t n, T& value) {
  T v = value;
  if (read_free(text.substr(0, std::min(text.size(), n)), v) != iostat::ok) return false;
  value = v;
  return true;
}

// Reads an edit as read_first_value does, but only when the user changed the text the dialog
// showed: a number that the edit shows rounded keeps every digit of its stored value while
// its text is untouched. False, the value unchanged, when the text is the one shown or does
// not read.
template <class T>
bool read_edited(const Dialog& dialog, int control, std::string_view shown, std::size_t n,
                 T& value) {
  const std::string text = dialog.text(control);
  return text != shown && read_first_value(text, n, value);
}

}  // namespace varesko::calibration

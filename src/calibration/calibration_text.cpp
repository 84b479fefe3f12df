#include "calibration/calibration_text.h"

#include <string>

#include "core/messages.h"

namespace varesko::calibration {

bool check_detector(Session& s, int d, std::string_view who) {
  if (detector_in_range(d)) return true;
  std::string text = "Error in ";
  text += who;
  text += ": detector set to " + std::to_string(d) + "!";
  say_logged(s, text);
  return false;
}

Rec eparams_line(const Coefficients& c) {
  Rec r;
  r.X(1).A("E-params:");
  for (double v : c) r.E(v, 16, 8);
  return r;
}

}  // namespace varesko::calibration

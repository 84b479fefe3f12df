#include "calibration/calibration_text.h"

#include <string>

#include "core/conversions.h"
#include "core/messages.h"

namespace varesko::calibration {

bool check_detector(Session& s, int d, std::string_view who) {
  if (detector_in_range(d)) return true;
  say_error_in(s, who, "detector set to " + std::to_string(d) + "!");
  return false;
}

void say_error_in(Session& s, std::string_view who, std::string_view what) {
  std::string text = "Error in ";
  text += who;
  text += ": ";
  text += what;
  say_logged(s, text);
}

float data_two_theta(const Session& s, int d) {
  if (!detector_in_range(d)) return 0.0f;
  const DetectorCalibration& cal = s.detector_calibration;
  const float t = d == s.data_file_state.jdetect ? cal.two_theta_code
                                                 : cal.tth_detector[static_cast<std::size_t>(d)];
  return t > 0.0f && t <= kMaxDetectorTwoTheta ? t : 0.0f;
}

bool check_energy_data(Session& s, std::string_view who) {
  if (energy_spectrum(s)) return true;
  say_error_in(s, who,
               "the data are two-theta or time data, not an energy spectrum: read a spectrum to "
               "fit calibration lines.");
  return false;
}

float channel_in_pattern(Session& s, const Coefficients& c, float energy) {
  const CurrentPattern& cp = s.current_pattern;
  if (cp.npts < 1 || cp.npts > static_cast<int>(kMaxPoints)) return 0.0f;
  return channel_of_energy(s, c, energy, cp.x_values[static_cast<std::size_t>(cp.npts)]);
}

Rec eparams_line(const Coefficients& c) {
  Rec r;
  r.X(1).A("E-params:");
  for (double v : c) r.E(v, 16, 8);
  return r;
}

}  // namespace varesko::calibration

// "Update Active EDF Parameters" and "Update All Active EDF Parameters": the fitted calibration
// of energy_calibration_setup becomes the active one of detector_calibration.

#include <algorithm>
#include <string>

#include "calibration/calibration_text.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "platform/fortran_io.h"

namespace varesko {

namespace {

using calibration::cut;

// The fitted calibration of detector j becomes its active calibration and the current set.
// The EDF backups and the EDF in-use flag stay as they are.
void update_detector(Session& s, int j) {
  DetectorCalibration& cal = s.detector_calibration;
  const EnergyCalibrationSetup& e = s.energy_calibration_setup;
  const auto d = static_cast<std::size_t>(j);
  cal.ecal[d] = e.cfit[d];
  cal.eparam = e.cfit[d];
  cal.tth_detector[d] = e.fitted_two_theta[d];
  cal.tthedf = e.fitted_two_theta[d];
  cal.two_theta_code = e.fitted_two_theta[d];
  cal.edf_description[d] = cut(e.fitted_description[d], DetectorCalibration::kEdfDescriptionLength);
}

// All four coefficients 0 is the fitted calibration of a detector that was never fitted (nor
// restored with one): made active it would turn every channel into 0 keV.
bool has_fitted_calibration(const Session& s, int j) {
  const Coefficients& c = s.energy_calibration_setup.cfit[static_cast<std::size_t>(j)];
  return std::any_of(c.begin(), c.end(), [](double v) { return v != 0.0; });
}

// The update of detector j, refused with the error line when it has no fitted calibration.
bool update_fitted_detector(Session& s, int j) {
  if (!has_fitted_calibration(s, j)) {
    say_logged(s, "Error in E-cal update: detector " + std::to_string(j) +
                      " has no fitted calibration (all coefficients 0); its active calibration "
                      "is kept.");
    return false;
  }
  update_detector(s, j);
  return true;
}

}  // namespace

void update_active_edf(Session& s, bool) {
  const int j = s.data_file_state.jdetect;
  if (!calibration::check_detector(s, j, "E-cal update")) return;
  if (!update_fitted_detector(s, j)) return;
  const DetectorCalibration& cal = s.detector_calibration;
  write_text_logged(s, Rec().X(1).A("TTH:").F(cal.two_theta_code, 10, 6));
  write_text_logged(s, calibration::eparams_line(cal.eparam));
}

void update_all_active_edf(Session& s, bool) {
  const int ndet = std::min(s.detector_counts.ndet, static_cast<int>(kMaxDetectors));
  for (int j = 1; j <= ndet; ++j) {
    if (!update_fitted_detector(s, j)) continue;
    const DetectorCalibration& cal = s.detector_calibration;
    write_text_logged(
        s, Rec().X(1).A("TTH:").F(cal.two_theta_code, 10, 6).X(20).A("Detector:").I(j, 3));
    write_text_logged(s, calibration::eparams_line(cal.eparam));
  }
  // The current detector's values become current again.
  const int cur = s.data_file_state.jdetect;
  if (!calibration::detector_in_range(cur)) return;
  const auto d = static_cast<std::size_t>(cur);
  DetectorCalibration& cal = s.detector_calibration;
  // A current detector that kept its active calibration keeps its two-theta too.
  const float tth = has_fitted_calibration(s, cur) ? s.energy_calibration_setup.fitted_two_theta[d]
                                                   : cal.tth_detector[d];
  cal.tthedf = tth;
  cal.two_theta_code = tth;
  cal.eparam = cal.ecal[d];
}

}  // namespace varesko

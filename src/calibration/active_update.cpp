// "Update Active EDF Parameters" and "Update All Active EDF Parameters": the fitted calibration
// of energy_calibration_setup becomes the active one of detector_calibration.

#include <algorithm>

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

}  // namespace

void update_active_edf(Session& s, bool) {
  const int j = s.data_file_state.jdetect;
  if (!calibration::check_detector(s, j, "E-cal update")) return;
  update_detector(s, j);
  const DetectorCalibration& cal = s.detector_calibration;
  write_text_logged(s, Rec().X(1).A("TTH:").F(cal.two_theta_code, 10, 6));
  write_text_logged(s, calibration::eparams_line(cal.eparam));
}

void update_all_active_edf(Session& s, bool) {
  const int ndet = std::min(s.detector_counts.ndet, static_cast<int>(kMaxDetectors));
  for (int j = 1; j <= ndet; ++j) {
    update_detector(s, j);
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
  cal.tthedf = s.energy_calibration_setup.fitted_two_theta[d];
  cal.two_theta_code = s.energy_calibration_setup.fitted_two_theta[d];
  cal.eparam = cal.ecal[d];
}

}  // namespace varesko

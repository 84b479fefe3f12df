// "Update Active EDF Parameters" and "Update All Active EDF Parameters": the fitted calibration
// of energy_calibration_setup becomes the active one of detector_calibration.

#include <algorithm>
#include <string>

#include "calibration/calibration_text.h"
#include "core/current_detector.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/value_dialogs.h"
#include "platform/fortran_io.h"

namespace varesko {

namespace {

using calibration::cut;

// The fitted calibration of detector j becomes its active calibration (its record; the caller
// brings the current copies after it). The EDF backups and the EDF in-use flag stay as they
// are. A fitted two-theta that took no part in the fit (energies alone) is no measurement of
// the detector: the active two-theta stays, with a message.
void update_detector(Session& s, int j) {
  DetectorCalibration& cal = s.detector_calibration;
  const EnergyCalibrationSetup& e = s.energy_calibration_setup;
  const auto d = static_cast<std::size_t>(j);
  cal.ecal[d] = e.cfit[d];
  // A fitted two-theta of 0 is none (a calibration fitted to energies on data without a
  // two-theta, then saved and restored): it would take the data's two-theta away.
  const bool none = !(e.fitted_two_theta[d] > 0.0f);
  if (e.tth_not_fitted[d] == 1 || none) {
    const std::string why = e.tth_not_fitted[d] == 1
                                ? "its calibration was fitted to energies alone, which do not "
                                  "give a two-theta"
                                : "its fitted calibration has no two-theta";
    say_logged(s, "Detector " + std::to_string(j) + ": " + why + "; its two-theta " +
                      calibration::trim(field_text(cal.tth_detector[d], 12, 6)) + " is kept.");
  } else {
    cal.tth_detector[d] = e.fitted_two_theta[d];
  }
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
  // Two-theta and time data keep their own current set and angle.
  refresh_current_detector(s);
  const DetectorCalibration& cal = s.detector_calibration;
  const auto d = static_cast<std::size_t>(j);
  write_text_logged(s, Rec().X(1).A("TTH:").F(cal.tth_detector[d], 10, 6));
  write_text_logged(s, calibration::eparams_line(cal.ecal[d]));
}

void update_all_active_edf(Session& s, bool) {
  const int ndet = std::min(s.detector_counts.ndet, static_cast<int>(kMaxDetectors));
  for (int j = 1; j <= ndet; ++j) {
    if (!update_fitted_detector(s, j)) continue;
    const DetectorCalibration& cal = s.detector_calibration;
    const auto d = static_cast<std::size_t>(j);
    write_text_logged(
        s, Rec().X(1).A("TTH:").F(cal.tth_detector[d], 10, 6).X(20).A("Detector:").I(j, 3));
    write_text_logged(s, calibration::eparams_line(cal.ecal[d]));
  }
  // The current detector's updated record is the current set (two-theta and time data keep
  // their own).
  refresh_current_detector(s);
}

}  // namespace varesko

#pragma once
// The current detector.
//
// data_file_state.jdetect names it (0 where a fit template names no detector: detector 1's data
// serve then), and detector_counts.cur_det is the detector whose counts the pattern holds. For
// the plot and the conversions detector_calibration keeps copies of its calibration and
// two-theta: eparam (its ecal row), tthedf and two_theta_code (its tth_detector entry). While
// the pattern is a detector's spectrum the routines below are the only writers of these
// indices and copies, and they set all of them together from the detector's own record. A
// change of a detector's calibration or two-theta is made in its record (ecal, tth_detector),
// and refresh_current_detector brings the copies after it. So the same channel of the same
// file and detector converts to the same energy and d-spacing whatever was current before.

#include <vector>

#include "core/session.h"

namespace varesko {

// Detector d (1..12; 0 for detector 1's data under no detector number) becomes the current
// detector: jdetect := d, cur_det := the detector whose data serve, the copies from its
// record, and the pattern's intensities (points 1..npts, at most 4096) its counts.
void show_detector(Session& s, int d);

// The copies again from the current detector's record, after the record changed. A pattern
// without detectors (XY, chi or waveform data) keeps its own.
void refresh_current_detector(Session& s);

// The current detector's two-theta (degrees) becomes t: in its record, and the copies with it.
// Does nothing for a pattern without detectors.
void set_current_detector_two_theta(Session& s, float t);

// The pattern becomes one without detectors (XY, chi or waveform data): its x values are
// plotted and converted as they stand (eparam 0, 1, 0, 0), two_theta_code gives its kind (101
// two-theta data, 151 time data) and there is no detector two-theta (tthedf 0).
void use_pattern_without_detectors(Session& s, float code);

// Detector d (0..12), named by a fit template or a run, becomes the active detector: on a
// detector's spectrum that holds it, it is shown (show_detector) unless its data are shown
// already; otherwise only jdetect takes it (the number the records of a pattern without
// detectors carry, and the detector the next read shows).
void name_active_detector(Session& s, int d);

// A loop over detectors leaves the current detector as it found it, whatever path it ends by:
// on a detector's spectrum the detector found current is shown again from its record (so a
// calibration the loop changed in the record is the one in force), with the pattern's
// intensities either that detector's counts or, with Pattern::as_found, the intensities found
// (a detector sum stays). Elsewhere (no detector number, a pattern without detectors) the
// indices, copies and intensities found are put back as they were.
class KeepCurrentDetector {
 public:
  enum class Pattern { detector_counts, as_found };
  explicit KeepCurrentDetector(Session& s, Pattern pattern = Pattern::detector_counts);
  ~KeepCurrentDetector() { restore(); }
  KeepCurrentDetector(const KeepCurrentDetector&) = delete;
  KeepCurrentDetector& operator=(const KeepCurrentDetector&) = delete;

  // Puts the current detector back now (the destructor then does nothing more).
  void restore();
  int saved_detector() const { return jdetect_; }

 private:
  Session& s_;
  Pattern pattern_;
  bool done_ = false;
  int jdetect_;
  int cur_det_;
  Coefficients eparam_;
  float tthedf_;
  float two_theta_code_;
  std::vector<float> y_;  // intensities of points 1..npts as found
};

}  // namespace varesko

/*
 * Keeps the current detector's copies in step with its record. show_detector makes a detector
 * current by copying its calibration row and counts into the pattern. refresh_current_detector and
 * set_current_detector_two_theta touch those copies only while the pattern is a detector spectrum,
 * and use_pattern_without_detectors gives other patterns a calibration without detectors.
 * KeepCurrentDetector records the number, the calibration copies and the intensities when built,
 * and restore puts them back once.
 */
#include "core/current_detector.h"

#include <algorithm>
#include <cstddef>

namespace varesko {

namespace {

constexpr int kTableDetectors = static_cast<int>(kMaxDetectors);

bool in_tables(int d) { return d >= 1 && d <= kTableDetectors; }

// The detector whose data serve for jdetect d: d itself, detector 1 for 0 (and for a number
// the tables do not hold).
std::size_t serving(int d) { return static_cast<std::size_t>(in_tables(d) ? d : 1); }

bool detector_spectrum(const Session& s) { return s.current_pattern.detector_data == 1; }

// The copies from detector a's record.
void copy_record(Session& s, std::size_t a) {
  DetectorCalibration& cal = s.detector_calibration;
  cal.eparam = cal.ecal[a];
  cal.tthedf = cal.tth_detector[a];
  cal.two_theta_code = cal.tth_detector[a];
}

// Points of the pattern the count tables hold.
int counted_points(const Session& s) {
  return std::clamp(s.current_pattern.npts, 0, static_cast<int>(kMaxChannels));
}

}  // namespace

void show_detector(Session& s, int d) {
  const std::size_t a = serving(d);
  s.data_file_state.jdetect = d;
  s.detector_counts.cur_det = static_cast<int>(a);
  copy_record(s, a);
  CurrentPattern& cp = s.current_pattern;
  const auto& counts = s.detector_counts.counts[a];
  const int n = counted_points(s);
  // Counts and intensities are 1-based: point p maps to index p, index 0 is left as it was, and at
  // most kMaxChannels points are copied.
  for (int p = 1; p <= n; ++p) cp.y_values[static_cast<std::size_t>(p)] = counts[static_cast<std::size_t>(p)];
}

void refresh_current_detector(Session& s) {
  if (!detector_spectrum(s)) return;
  copy_record(s, serving(s.data_file_state.jdetect));
}

void set_current_detector_two_theta(Session& s, float t) {
  if (!detector_spectrum(s)) return;
  const std::size_t a = serving(s.data_file_state.jdetect);
  s.detector_calibration.tth_detector[a] = t;
  copy_record(s, a);
}

void use_pattern_without_detectors(Session& s, float code) {
  DetectorCalibration& cal = s.detector_calibration;
  // Coefficients {0, 1, 0, 0} make energy_of_channel return the channel itself, and tthedf 0 makes
  // channel_to_two_theta fall back to the code.
  cal.eparam = {0.0, 1.0, 0.0, 0.0};
  cal.tthedf = 0.0f;
  cal.two_theta_code = code;
}

void name_active_detector(Session& s, int d) {
  const DetectorCounts& dc = s.detector_counts;
  // A d beyond ndet or the tables only renames the detector and never reaches show_detector's
  // copies.
  const bool held = d >= 0 && d <= std::min(dc.ndet, kTableDetectors);
  // Where d's data are those shown (0 and 1 share detector 1's), only the number changes: the
  // pattern may hold a detector sum built on them.
  if (detector_spectrum(s) && held && dc.cur_det != static_cast<int>(serving(d))) {
    show_detector(s, d);
    return;
  }
  s.data_file_state.jdetect = d;
}

KeepCurrentDetector::KeepCurrentDetector(Session& s, Pattern pattern)
    : s_(s),
      pattern_(pattern),
      jdetect_(s.data_file_state.jdetect),
      cur_det_(s.detector_counts.cur_det),
      eparam_(s.detector_calibration.eparam),
      tthedf_(s.detector_calibration.tthedf),
      two_theta_code_(s.detector_calibration.two_theta_code) {
  const CurrentPattern& cp = s.current_pattern;
  const int n = std::clamp(cp.npts, 0, static_cast<int>(kMaxPoints));
  // Index 0 is skipped, so y_[0] holds point 1.
  y_.assign(cp.y_values.begin() + 1, cp.y_values.begin() + 1 + n);
}

void KeepCurrentDetector::restore() {
  if (done_) return;
  done_ = true;
  CurrentPattern& cp = s_.current_pattern;
  const auto put_back_intensities = [&] {
    // Copies back no more points than the pattern now has, so a pattern that shrank meanwhile is
    // not overrun.
    const std::size_t n =
        std::min(y_.size(), static_cast<std::size_t>(std::clamp(cp.npts, 0, static_cast<int>(kMaxPoints))));
    std::copy_n(y_.begin(), n, cp.y_values.begin() + 1);
  };
  if (detector_spectrum(s_) && in_tables(jdetect_)) {
    show_detector(s_, jdetect_);
    // Under as_found, the kept intensities replace the counts just reshown, so a pattern that
    // differed from its detector's counts when kept comes back as it was.
    if (pattern_ == Pattern::as_found) put_back_intensities();
    return;
  }
  // Without a detector spectrum, or with a number outside the tables, the saved fields are written
  // back as they stood.
  s_.data_file_state.jdetect = jdetect_;
  s_.detector_counts.cur_det = cur_det_;
  DetectorCalibration& cal = s_.detector_calibration;
  cal.eparam = eparam_;
  cal.tthedf = tthedf_;
  cal.two_theta_code = two_theta_code_;
  put_back_intensities();
}

}  // namespace varesko

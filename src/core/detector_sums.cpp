#include "core/detector_sums.h"

#include <algorithm>

#include "core/conversions.h"
#include "core/messages.h"

namespace varesko {

namespace {

constexpr int kSumCapacity = static_cast<int>(kMaxChannels);

// Points the sums cover: 1..npts, within their capacity.
int sum_points(const Session& s) { return std::clamp(s.current_pattern.npts, 0, kSumCapacity); }

int detector_count(const Session& s) {
  return std::clamp(s.detector_counts.ndet, 0, static_cast<int>(kMaxDetectors));
}

bool selected(const Session& s, int detector) {
  return s.peak_fit_setup.detector_selection[static_cast<std::size_t>(detector)] == 1;
}

}  // namespace

void channel_sum_point(Session& s, int k) {
  if (k < 1 || k > kSumCapacity) return;
  const auto p = static_cast<std::size_t>(k);
  float sum = 0.0f;
  const int ndet = detector_count(s);
  for (int j = 1; j <= ndet; ++j) {
    if (selected(s, j)) sum += s.detector_counts.counts[static_cast<std::size_t>(j)][p];
  }
  s.detector_counts.sum_fast_counts[p] = sum;
}

void channel_sum(Session& s) {
  const int n = sum_points(s);
  for (int k = 1; k <= n; ++k) channel_sum_point(s, k);
}

void energy_aligned_sum(Session& s) {
  DetectorCounts& dc = s.detector_counts;
  const DetectorCalibration& cal = s.detector_calibration;
  const int npts = s.current_pattern.npts;
  const int n = sum_points(s);
  const int ndet = detector_count(s);
  // Detector 1's counts form the base, selected or not. On its own calibration they stand where
  // they are; on another detector's they are placed as the others' are, or the base would show
  // detector 1's lines at the channels of other energies.
  const bool base_in_place = cal.eparam == cal.ecal[1];
  // The counts are placed on the current calibration's channels, which takes no two-theta. A
  // reciprocal calibration (two-theta code below 0) is not one of energies against channels:
  // the sum then keeps detector 1 alone, as it stands.
  bool placed = !base_in_place;
  for (int j = 2; j <= ndet && !placed; ++j) placed = selected(s, j);
  const float code = cal.two_theta_code;
  const bool detector_1_alone = placed && code < 0.0f;
  for (int k = 1; k <= n; ++k) {
    const auto p = static_cast<std::size_t>(k);
    dc.sum_slow_counts[p] = base_in_place || detector_1_alone ? dc.counts[1][p] : 0.0f;
  }
  if (detector_1_alone) {
    // check_two_theta refuses every code below 0: here it only says why.
    check_two_theta(s, code, s.data_file_state.jdetect, "Sum detectors-slow",
                    "the other detectors' counts cannot be placed on its channels; "
                    "the sum holds detector 1 alone");
    return;
  }
  for (int j = 1; j <= ndet; ++j) {
    if (j == 1 ? base_in_place : !selected(s, j)) continue;
    const auto det = static_cast<std::size_t>(j);
    s.current_pattern.pltend = static_cast<float>(npts);
    const Coefficients& c = cal.ecal[det];
    for (int i = 1; i <= n; ++i) {
      // The point index i (not the channel i - 1) enters detector j's calibration.
      const float x = static_cast<float>(i);
      const float x2 = x * x;
      const double e = c[0] + c[1] * static_cast<double>(x) + c[2] * static_cast<double>(x2) +
                       c[3] * static_cast<double>(x) * static_cast<double>(x2);
      const float ch = channel_of_energy(s, cal.eparam, static_cast<float>(e),
                                         s.current_pattern.pltend);
      if (ch >= 1.0f && ch <= static_cast<float>(npts)) {
        const int m = static_cast<int>(ch + 0.5f);
        if (m >= 1 && m <= n) dc.sum_slow_counts[static_cast<std::size_t>(m)] += dc.counts[det][static_cast<std::size_t>(i)];
      }
    }
  }
}

void sum_detectors(Session& s) {
  DetectorCounts& dc = s.detector_counts;
  CurrentPattern& cp = s.current_pattern;
  if (!check_detector_data(s, "Sum detectors")) return;
  const int n = sum_points(s);
  for (int k = 1; k <= n; ++k) {
    const auto p = static_cast<std::size_t>(k);
    dc.sum_fast_counts[p] = 0.0f;
    dc.sum_slow_counts[p] = 0.0f;
  }
  const bool fast = s.peak_fit_setup.sum_fast == 1;
  const bool slow = s.peak_fit_setup.sum_slow == 1;
  if (fast) channel_sum(s);
  if (slow) energy_aligned_sum(s);
  if (cp.npts < 1) {
    cp.ymax = 0.01f;
    return;
  }
  for (int k = 1; k <= n; ++k) {
    const auto p = static_cast<std::size_t>(k);
    if (fast) cp.y_values[p] = dc.sum_fast_counts[p];
    if (slow) cp.y_values[p] = dc.sum_slow_counts[p];
  }
  const int last = std::min(cp.npts, static_cast<int>(kMaxPoints));
  float top = 0.01f;
  for (int k = 1; k <= last; ++k) top = std::max(top, cp.y_values[static_cast<std::size_t>(k)]);
  cp.ymax = top;
}

}  // namespace varesko

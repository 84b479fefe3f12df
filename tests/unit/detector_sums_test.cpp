#include "core/detector_sums.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

#include "unit/support/test_session.h"

namespace varesko {
namespace {

// A small dataset: detectors 1..ndet, points 1..npts. Detector j's counts of the last file are
// 10^(j-1) at every point; its accumulated counts are j * 1000 at every point (detector 1:
// 1000), except where a test sets them otherwise. Every detector has the current calibration
// E = 0.1 keV per channel unless a test changes it.
struct SumSession {
  SumSession(int ndet, int npts, std::vector<int> selected) {
    Session& s = t.s;
    s.detector_counts.ndet = ndet;
    s.current_pattern.npts = npts;
    s.current_pattern.pltend = 999.0f;
    s.detector_calibration.two_theta_code = 6.5f;
    s.detector_calibration.eparam = {0.0, 0.1, 0.0, 0.0};
    s.peak_fit_setup.detector_selection.fill(0);
    for (int j : selected) s.peak_fit_setup.detector_selection[static_cast<std::size_t>(j)] = 1;
    float last = 1.0f;
    for (std::size_t j = 1; j <= kMaxDetectors; ++j) {
      s.detector_calibration.ecal[j] = s.detector_calibration.eparam;
      s.detector_calibration.tth_detector[j] = 6.0f + static_cast<float>(j) / 10.0f;
      for (std::size_t p = 1; p <= kMaxChannels; ++p) {
        s.detector_counts.counts_last[j][p] = last;
        s.detector_counts.counts[j][p] = 1000.0f * static_cast<float>(j);
      }
      last *= 10.0f;
    }
  }
  Session& s() { return t.s; }
  float fast(int k) { return t.s.detector_counts.sum_fast_counts[static_cast<std::size_t>(k)]; }
  float slow(int k) { return t.s.detector_counts.sum_slow_counts[static_cast<std::size_t>(k)]; }
  test_support::TestSession t;
};

// The channel sum adds the counts in memory, as the energy-aligned sum does: while reads are
// added (the read flag "add data") they hold the sum of the reads, which the data are then
// named for; the last file's counts alone once made a sum of two reads show one.
TEST(DetectorSums, ChannelSumAddsTheCountsOfTheSelectedDetectors) {
  struct Case {
    std::vector<int> selected;
    float sum;  // at every point
  };
  const Case cases[] = {
      {{1}, 1000.0f},
      {{2, 3}, 5000.0f},         // detector 1 left out when it is not selected
      {{1, 2, 3}, 6000.0f},
      {{1, 3, 5}, 4000.0f},      // detector 5 lies beyond ndet = 3
      {{}, 0.0f},
  };
  for (const Case& c : cases) {
    SumSession ss(3, 20, c.selected);
    ss.s().detector_counts.sum_fast_counts[21] = -7.0f;
    channel_sum(ss.s());
    for (int k = 1; k <= 20; ++k) EXPECT_EQ(ss.fast(k), c.sum) << k;
    EXPECT_EQ(ss.fast(21), -7.0f);  // beyond npts: untouched
  }
}

TEST(DetectorSums, EnergyAlignedSumWithOneCalibration) {
  // Detector 1 is the base whether selected or not.
  {
    SumSession ss(3, 20, {1});
    energy_aligned_sum(ss.s());
    for (int k = 1; k <= 20; ++k) EXPECT_EQ(ss.slow(k), 1000.0f) << k;
  }
  // Detectors 2 and 3 land point on point, but only strictly inside channels 10..npts: their
  // points 1..10 and 20 are left out.
  SumSession ss(3, 20, {2, 3});
  energy_aligned_sum(ss.s());
  for (int k = 1; k <= 20; ++k) {
    const float expected = (k >= 11 && k <= 19) ? 1000.0f + 2000.0f + 3000.0f : 1000.0f;
    EXPECT_EQ(ss.slow(k), expected) << k;
  }
}

TEST(DetectorSums, EnergyAlignedSumMovesPointsToEqualEnergy) {
  // Detector 2 has 0.04 keV per channel against the current 0.1: its point i carries the energy
  // of channel 0.4 i and lands on the nearest point. Independently worked out by hand: i = 26
  // (channel 10.4) lands on 10, 27-28 on 11, 29-31 on 12, 32-33 on 13, 34-36 on 14, 37-38 on 15,
  // 39-40 on 16; i = 25 is channel 10 exactly (the end) and lower points lie outside.
  SumSession ss(2, 40, {2});
  ss.s().detector_calibration.ecal[2] = {0.0, 0.04, 0.0, 0.0};
  for (std::size_t i = 1; i <= 40; ++i) ss.s().detector_counts.counts[2][i] = static_cast<float>(i);
  energy_aligned_sum(ss.s());
  std::array<float, 41> added{};
  added[10] = 26;
  added[11] = 27 + 28;
  added[12] = 29 + 30 + 31;
  added[13] = 32 + 33;
  added[14] = 34 + 35 + 36;
  added[15] = 37 + 38;
  added[16] = 39 + 40;
  for (int k = 1; k <= 40; ++k) EXPECT_EQ(ss.slow(k), 1000.0f + added[static_cast<std::size_t>(k)]) << k;
  // pltend = npts; the current two-theta stays (the last summed detector's once replaced it,
  // and exports of the current detector then converted at that detector's angle).
  EXPECT_EQ(ss.s().detector_calibration.tthedf, 0.0f);
  EXPECT_EQ(ss.s().current_pattern.pltend, 40.0f);
  EXPECT_EQ(ss.s().detector_calibration.eparam[1], 0.1);
}

TEST(DetectorSums, EnergyAlignedSumOnAnotherDetectorsCalibration) {
  // Detector 2's calibration (0.04 keV per channel) is the current one; detector 1 has 0.12.
  // Detector 1's counts, the base, are placed as the others are: its point i (0.12 i keV, the
  // point index entering the calibration) lands on channel 3 i, for i = 4 (channel 12) to 33
  // (channel 99; 102 lies beyond npts 100). Detector 2's own counts stand where they are,
  // strictly inside channels 10..100: points 11 to 99. The base once stood on its own channels.
  SumSession ss(2, 100, {1, 2});
  Session& s = ss.s();
  s.detector_calibration.ecal[1] = {0.0, 0.12, 0.0, 0.0};
  s.detector_calibration.ecal[2] = {0.0, 0.04, 0.0, 0.0};
  s.detector_calibration.eparam = s.detector_calibration.ecal[2];
  s.detector_counts.cur_det = 2;
  s.data_file_state.jdetect = 2;
  for (std::size_t i = 1; i <= 100; ++i) s.detector_counts.counts[1][i] = 100.0f + static_cast<float>(i);
  energy_aligned_sum(s);
  for (int k = 1; k <= 100; ++k) {
    float expected = k >= 11 && k <= 99 ? 2000.0f : 0.0f;
    if (k % 3 == 0 && k >= 12 && k <= 99) expected += 100.0f + static_cast<float>(k / 3);
    EXPECT_EQ(ss.slow(k), expected) << k;
  }
}

TEST(DetectorSums, EnergyAlignedSumNeedsNoTwoTheta) {
  // Energies are placed on the channels without a two-theta: data without one (a Co57
  // spectrum) sum as data with one do. The sum once held detector 1 alone, with an error.
  SumSession with(3, 40, {1, 2});
  with.s().detector_calibration.ecal[2] = {0.0, 0.04, 0.0, 0.0};
  for (std::size_t i = 1; i <= 40; ++i) with.s().detector_counts.counts[2][i] = static_cast<float>(i);
  SumSession without(3, 40, {1, 2});
  without.s().detector_calibration.ecal[2] = {0.0, 0.04, 0.0, 0.0};
  for (std::size_t i = 1; i <= 40; ++i) without.s().detector_counts.counts[2][i] = static_cast<float>(i);
  without.s().detector_calibration.two_theta_code = 0.0f;
  energy_aligned_sum(with.s());
  energy_aligned_sum(without.s());
  for (int k = 1; k <= 40; ++k) EXPECT_EQ(without.slow(k), with.slow(k)) << k;
  EXPECT_EQ(without.slow(16), 1000.0f + 39 + 40);
  EXPECT_EQ(without.t.transcript(), "");
}

TEST(DetectorSums, EnergyAlignedSumRefusesAReciprocalCalibration) {
  // A reciprocal calibration (two-theta code below 0) is no energy against channel: the
  // other detectors' counts cannot be placed, and the sum holds detector 1 alone.
  SumSession ss(3, 20, {2, 3});
  ss.s().detector_calibration.two_theta_code = -5.0f;
  // 15 keV read as a d-spacing would put every point of detectors 2 and 3 on point 11.
  ss.s().detector_calibration.ecal[2] = {15.0, 0.0, 0.0, 0.0};
  ss.s().detector_calibration.ecal[3] = {15.0, 0.0, 0.0, 0.0};
  ss.s().data_file_state.jdetect = 1;
  energy_aligned_sum(ss.s());
  for (int k = 1; k <= 20; ++k) EXPECT_EQ(ss.slow(k), 1000.0f) << k;
  EXPECT_EQ(ss.t.transcript(),
            " Error in Sum detectors-slow: detector 1 has no two-theta (none in the data, or 0): "
            "the other detectors' counts cannot be placed on its channels; the sum holds "
            "detector 1 alone.\n");
  // Detector 1 alone needs no placing: no message.
  SumSession one(3, 20, {1});
  one.s().detector_calibration.two_theta_code = 0.0f;
  energy_aligned_sum(one.s());
  EXPECT_EQ(one.slow(5), 1000.0f);
  EXPECT_EQ(one.t.transcript(), "");
}

TEST(DetectorSums, EnergyAlignedSumUsesThePointIndexInTheCalibration) {
  // Detector 2's calibration is the current one shifted by one channel (E = 0.1 (ch - 1)):
  // point i enters as channel i, the energy of channel i - 1 on the current calibration, so
  // each point moves one place down.
  SumSession ss(2, 20, {2});
  ss.s().detector_calibration.ecal[2] = {-0.1, 0.1, 0.0, 0.0};
  for (std::size_t i = 1; i <= 20; ++i) ss.s().detector_counts.counts[2][i] = static_cast<float>(i);
  energy_aligned_sum(ss.s());
  for (int k = 1; k <= 20; ++k) {
    const float expected = (k >= 11 && k <= 19) ? 1000.0f + static_cast<float>(k + 1) : 1000.0f;
    EXPECT_EQ(ss.slow(k), expected) << k;
  }
}

TEST(DetectorSums, SumDetectorsPutsTheChosenSumIntoThePattern) {
  struct Case {
    int fast;
    int slow;
    float y;  // at point 15
  };
  const Case cases[] = {{1, 0, 3000.0f}, {0, 1, 3000.0f}, {1, 1, 3000.0f}, {0, 0, 0.5f}};
  for (const Case& c : cases) {
    SumSession ss(2, 20, {1, 2});
    CurrentPattern& cp = ss.s().current_pattern;
    for (std::size_t k = 1; k <= 20; ++k) cp.y_values[k] = 0.5f;
    ss.s().peak_fit_setup.sum_fast = c.fast;
    ss.s().peak_fit_setup.sum_slow = c.slow;
    ss.s().detector_counts.sum_fast_counts[3] = 99.0f;
    ss.s().detector_counts.sum_slow_counts[3] = 99.0f;
    sum_detectors(ss.s());
    EXPECT_EQ(cp.y_values[15], c.y) << c.fast << c.slow;
    // Both sums start from zero; a sum not asked for stays zero.
    EXPECT_EQ(ss.fast(3), c.fast ? 3000.0f : 0.0f);
    EXPECT_EQ(ss.slow(3), c.slow ? 1000.0f : 0.0f);
    float top = 0.01f;
    for (std::size_t k = 1; k <= 20; ++k) top = std::max(top, cp.y_values[k]);
    EXPECT_EQ(cp.ymax, top);
  }
}

TEST(DetectorSums, SumDetectorsEdges) {
  {  // No points: ymax 0.01 and nothing else.
    SumSession ss(2, 0, {1, 2});
    ss.s().peak_fit_setup.sum_fast = 1;
    ss.s().detector_counts.sum_fast_counts[1] = 5.0f;
    ss.s().current_pattern.y_values[1] = 8.0f;
    sum_detectors(ss.s());
    EXPECT_EQ(ss.s().current_pattern.ymax, 0.01f);
    EXPECT_EQ(ss.fast(1), 5.0f);
    EXPECT_EQ(ss.s().current_pattern.y_values[1], 8.0f);
  }
  {  // Flags off and a pattern below 0.01: ymax 0.01.
    SumSession ss(2, 10, {1, 2});
    for (std::size_t k = 1; k <= 10; ++k) ss.s().current_pattern.y_values[k] = -3.0f;
    sum_detectors(ss.s());
    EXPECT_EQ(ss.s().current_pattern.ymax, 0.01f);
    EXPECT_EQ(ss.s().current_pattern.y_values[4], -3.0f);
  }
  {  // A slow sum over detectors 2 and 5 leaves pltend = npts and the current two-theta.
    SumSession ss(6, 30, {2, 5});
    ss.s().peak_fit_setup.sum_slow = 1;
    sum_detectors(ss.s());
    EXPECT_EQ(ss.s().detector_calibration.tthedf, 0.0f);
    EXPECT_EQ(ss.s().detector_calibration.two_theta_code, 6.5f);
    EXPECT_EQ(ss.s().current_pattern.pltend, 30.0f);
    EXPECT_EQ(ss.slow(15), 1000.0f + 2000.0f + 5000.0f);
  }
  {  // More points than the sums hold (imported data): the points beyond keep their values.
    SumSession ss(2, 5000, {1, 2});
    ss.s().peak_fit_setup.sum_fast = 1;
    for (std::size_t k = 1; k <= 5000; ++k) ss.s().current_pattern.y_values[k] = 2.0f;
    ss.s().current_pattern.y_values[4500] = 5000.0f;
    sum_detectors(ss.s());
    EXPECT_EQ(ss.s().current_pattern.y_values[4096], 3000.0f);
    EXPECT_EQ(ss.s().current_pattern.y_values[4097], 2.0f);
    EXPECT_EQ(ss.s().current_pattern.ymax, 5000.0f);
  }
  {  // A detector count out of range is held to the table.
    SumSession ss(40, 10, {1, 2, 12});
    channel_sum(ss.s());
    EXPECT_EQ(ss.fast(5), 1000.0f + 2000.0f + 12000.0f);
  }
}

}  // namespace
}  // namespace varesko

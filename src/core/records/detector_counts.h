#pragma once
// The multi-element dataset of the last file read.

#include <string>
#include <vector>

#include "core/records/capacities.h"

namespace varesko {

// Counts of every detector: [d][p] is detector d (1..12), point p (1..4096) = channel p - 1.
using DetectorSpectra = OneBased<OneBased<float, kMaxChannels>, kMaxDetectors>;

struct DetectorCounts {
  int cur_det = 1;                // detector whose counts are the current pattern (= jdetect)
  int ndet = kStartDetectors;     // detectors in the data, at most 12
  OneBased<float, kMaxDetectors> cal_offset_read{};  // keV, as the data file gives them
  OneBased<float, kMaxDetectors> cal_slope_read{};   // keV per channel
  OneBased<float, kMaxDetectors> cal_quad_read{};    // keV per channel squared
  OneBased<float, kMaxDetectors> two_theta_read{};   // degrees
  DetectorSpectra counts{};  // accumulated counts (the last file's, or a running sum)
  OneBased<float, kMaxDetectors> detector_max{};     // largest count of each detector
  DetectorSpectra counts_last{};  // counts of the last file read
  int add_data = 0;   // read flag "add data"
  // Reads whose rows `counts` holds: more than 1 while reads add onto the counts in memory.
  int reads_in_counts = 0;
  std::vector<std::string> files_in_counts;  // the files of those reads, in the order read
  bool summing_set = false;  // while "Read/Add Files and Save " reads the files it sums
  int swap_data = 0;  // read flag "swap data"
  OneBased<float, kMaxChannels> sum_fast_counts{};  // channel-by-channel sum of the selection
  OneBased<float, kMaxChannels> sum_slow_counts{};  // energy-aligned sum of the selection
};

}  // namespace varesko

#pragma once
// Per-reflection groups of the multi-detector strain estimate, written as the summary of the
// working peak file. Group 1..12; d in Angstrom.

#include <string>

#include "core/records/capacities.h"

namespace varesko {

struct PksHklGroups {
  int hkl_group_count = 0;  // groups in use, 0..12
  OneBased<int, kMaxHklGroups> group_h{};  // Miller indices of the reflection
  OneBased<int, kMaxHklGroups> group_k{};
  OneBased<int, kMaxHklGroups> group_l{};
  OneBased<float, kMaxHklGroups> group_intercept{};  // d = intercept + slope * (1 - 3cos^2 chi)
  OneBased<float, kMaxHklGroups> group_slope{};
  OneBased<float, kMaxHklGroups> group_mean_d_fit{};  // mean d from the line fit's statistics
  OneBased<float, kMaxHklGroups> group_r_squared{};   // R^2 of the line fit, per cent
  OneBased<float, kMaxHklGroups> group_detectors{};   // detectors selected for the fit
  OneBased<float, kMaxHklGroups> group_used{};        // detectors whose fit entered the line
  OneBased<float, kMaxHklGroups> group_chi{};         // degrees, chi offset of the line
  OneBased<float, kMaxHklGroups> group_mean_d{};      // mean d of the used detectors
  // The line of the group: the first record of peak 1 that the fit over the detectors wrote,
  // its detector (0: none), position and width (x of the pattern: channel, or degrees) and the
  // reference pattern of its reflection ("" none). A save replaces a row of the same line.
  OneBased<int, kMaxHklGroups> group_line_detector{};
  OneBased<float, kMaxHklGroups> group_line_position{};
  OneBased<float, kMaxHklGroups> group_line_fwhm{};
  OneBased<std::string, kMaxHklGroups> group_line_pattern;
};

}  // namespace varesko

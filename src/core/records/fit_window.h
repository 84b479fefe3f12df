#pragma once
// The displayed points copied for a fit, in the fitter's x unit: channel / 100 for
// energy-dispersive data (channel 1234 is 12.34), unchanged for two-theta and time data.

#include "core/records/capacities.h"

namespace varesko {

struct FitWindow {
  int window_count = 0;                      // points copied, point 1..window_count
  OneBased<float, kMaxPoints> window_x{};    // x of each point, fitter unit
  OneBased<float, kMaxPoints> window_y{};    // counts of each point
  OneBased<float, kMaxPoints> window_sig{};  // standard deviations; the loader leaves 0
};

}  // namespace varesko

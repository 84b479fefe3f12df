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
  int load_count = 0;  // calls of the loader since start-up (its banner comes with the first)
  // On while the window holds more points than one fit range takes (3500): the fitting
  // session then offers it 3500 points at a time. Every load clears it.
  int step_mode = 0;
};

}  // namespace varesko

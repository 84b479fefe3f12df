#pragma once
// The cell refinement set up for a cubic cell refined in a alone, from a* = 0.245 1/A (a near
// 4.08 A, gold), as its set-up dialog leaves it: `cycles` cycles and the listing cycle, no
// prompt.
//
//   set_cubic_refinement(t.s, 2);
//   refine_cell(t.s, flag, "gold.pk1");

#include "core/session.h"

namespace varesko::test_support {

inline void set_cubic_refinement(Session& s, int cycles) {
  RefineSettings& r = s.refine_settings;
  r.cell_type = 7;
  r.refine_switches[1] = 1;
  r.recip_cell = {0, 0.245f, 0.245f, 0.245f, 90, 90, 90};
  r.refine_cycles = cycles;
  r.auto_exit = 1;
}

}  // namespace varesko::test_support

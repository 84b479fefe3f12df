#pragma once
// Scales of the 1/d plot of all detectors, its window, and the flag that places reference
// lines at 1/d.

#include "core/records/capacities.h"

namespace varesko {

struct InverseDScales {
  float invd_xmin = 0.0f;    // 1/Angstrom, left end of the 1/d axis
  float invd_xmax = 0.0f;    // 1/Angstrom, right end
  float invd_ymax = 0.0f;    // counts, top of the y axis after scaling
  float invd_yscale = 1.0f;  // Y-scale factor
  // Vertical offset of detector 1..12 as a fraction of invd_ymax.
  OneBased<float, kMaxDetectors> invd_offsets{0.0f,  0.0f,  0.05f, 0.10f, 0.15f, 0.20f, 0.25f,
                                              0.30f, 0.35f, 0.40f, 0.45f, 0.50f, 0.55f};
  int invd_active = 0;  // 1 while the 1/d plot runs: reference lines are drawn at 1/d
};

}  // namespace varesko

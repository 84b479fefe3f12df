#pragma once
// Peak settings of the fit set-up, the working values of the fit in progress and the peaks
// picked for the current range. Positions are in the fitter's x unit.

#include "core/records/capacities.h"

namespace varesko {

struct PeakFitOptions {
  float start_width = 0.07f;  // "Peak Width": starting FWHM, fitter x unit
  int refine_widths = 1;      // "Refine Peak Widths"
  int individual_widths = 0;  // "Individual Peak Widths" (kept only while refine_widths)
  int set_npeaks = 1;         // "Peaks": peaks picked per range; 0 picks until Q
  int npeaks = 0;             // working peak count of the range; -1 ends range picking
  float first_x = 0.0f;       // abscissa of point 1 of the range (the engine takes each
  float x_step = 0.0f;        // point's own, fit_workspace.xobs); spacing of points 1 and 2
  int asym_mode = 0;          // 0 symmetric profile, otherwise asymmetric
  int nparams = 0;            // parameters of the fit
  int nlead = 0;              // leading parameters before the peaks (3 or 4)
  int peak_stride = 0;        // parameters per peak: 2 common width, 3 individual widths
  OneBased<float, kMaxPicks> pick_pos{};     // start position of picked peak 1..60
  OneBased<float, kMaxPicks> pick_height{};  // start height, counts
  OneBased<float, kMaxPicks> fitted_pos{};   // fitted positions shown by the result plot
};

}  // namespace varesko

#pragma once
// Working data of the least-squares profile fitter for one fit range. Point i (1..nfit) of the
// range is element i; x values are in the fitter's unit (channel / 100 for energy data).
// Parameter vector: 1 LOW BG, 2 HI BG, 3 ETA, 4 FWHM, then per peak INT., POS. (common
// width) or FWHM, INT., POS. (individual widths); S/L and D/L last when asymmetric.

#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

struct FitWorkspace {
  OneBased<float, kMaxFitPoints> xobs{};   // abscissa of each point, fitter x unit
  OneBased<float, kMaxFitPoints> yobs{};   // observed counts
  OneBased<float, kMaxFitPoints> ysig{};   // standard deviation of each count
  OneBased<float, kMaxFitPoints> ycalc{};  // model value of the last iteration
  OneBased<float, kMaxParameters> x{};       // parameter 1..64
  OneBased<float, kMaxParameters> xsig{};    // standard deviation of each parameter
  OneBased<float, kMaxParameters> xshift{};  // damped shift of the last update
  // The parameters at the start of the last iteration: those that gof, ycalc, bkg and
  // peak_part describe, and at which xsig and xshift were computed (x is one step on).
  OneBased<float, kMaxParameters> x_model{};
  float gof = 0.0f;  // weighted sum of squared residuals over the degrees of freedom
  int converged = 0;  // 1 when the last call ended at its minimum (fitting/lsq_engine.h)
  int nfit = 0;      // points of the fit range, at most 3500
  int asym_switch = 0;  // 2 when the asymmetry correction is ticked, else 0
  int refine_dl = 0;    // "Refine" box of D/L (detector half size)
  int refine_sl = 0;    // "Refine" box of S/L (sample half size)
  // Refine flags of parameters 1..40, one character each ('1' refined, '0' fixed): string 1
  // governs the first iteration of a call, string 2 every later one.
  static constexpr std::size_t kRefineFlagsLength = kMaxRefinedParameters;
  OneBased<std::string, 2> refine_flags;
  OneBased<float, kMaxFitPoints> bkg{};  // background at each point
  // Contribution of each peak at each point: peak_part[j][i], peak j (1..20), point i.
  OneBased<OneBased<float, kMaxFitPoints>, kMaxFitPeaks> peak_part{};
};

}  // namespace varesko

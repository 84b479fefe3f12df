#pragma once
// Multi-detector fits ("Use multiple detectors") and the strain estimate ("Tabulate
// d-spacings for Strain Analysis").
//
// A reflection is seen by every detector of the ring at its own two-theta, hence at its own
// energy and channel. After a range is fitted on the starting detector the fitting session
// carries its peaks to every other selected detector (predicted from the d-spacing), fits
// them there, and then fits a straight line of d against 1 - 3cos^2(chi) over the detectors,
// chi being 22.5 degrees per detector plus an offset: the intercept is the unstrained d, the
// slope over the intercept the strain. Each detector's fit is judged as an automatic run
// judges a range (judge_range): one that fails is not written, enters no strain line and
// places no other detector's range, which is placed from the last detector written (or from
// the picks or the template where none was). A strain of fewer than 6 detectors is no group.
// A calibration line is fitted on the detector it is asked for only.

#include <vector>

namespace varesko {

struct Session;
struct FitSessionValues;

// What the fitting session does after the step.
enum class DetectorStep {
  fit_range,   // fit v.ipnt1..v.ipnt2 of the fit window on the detector made current
  next_range,  // every detector visited: the starting detector is current again
};

// The end-of-range step while multi_det is on. On a pattern without detectors it ends the loop
// at once (next_range), as after the last detector, with nothing tabulated.
DetectorStep next_detector(Session& s, FitSessionValues& v);

// The whole pattern of the current detector is shown and the fit window loaded from it.
void show_whole_pattern(Session& s);

// The best straight line of d against 1 - 3cos^2(chi) over the included and selected
// detectors, trying chi_points offsets chi_inc apart.
struct StrainEstimate {
  int points = 0;          // detectors that entered the line
  bool enough = false;     // at least 6 points
  double intercept = 0.0;  // Angstrom, d at 1 - 3cos^2(chi) = 0
  double slope = 0.0;
  double r_squared = 0.0;  // per cent
  float phi = 0.0f;        // degrees, the chi offset of the best line
  int trial = 0;           // its number, 1..chi_points
  double mean_y_fit = 0.0;  // mean of d from the statistics of the last line fitted
  double mean_d = 0.0;      // sum of d over the points, divided by their number
  std::vector<double> x;   // the points of the best line
  std::vector<double> y;
};
StrainEstimate estimate_strain(const Session& s, const FitSessionValues& v);

}  // namespace varesko

#pragma once
// The least-squares profile engine: damped, weighted Gauss-Newton refinement of a straight-line
// background plus pseudo-Voigt peaks over the points of one fit range.
//
// Everything passes through the shared records; profile_least_squares takes no other input.
//
// Parameter vector fit_workspace.x (1-based, abscissae and widths in the fitter's x unit:
// channel / 100 for energy-dispersive data, degrees otherwise):
//   1 LOW BG   background at the abscissa of point 1
//   2 HI BG    background one x unit above point 1 (not at the end of the range)
//   3 ETA      Lorentzian fraction shared by every peak
//   common width (peak_stride 2):      4 FWHM, then per peak k: INT. 2k+3, POS. 2k+4
//   individual widths (peak_stride 3): per peak k: FWHM 3k+1, INT. 3k+2, POS. 3k+3
//   with the asymmetric profile two more follow: S/L (nparams - 1) and D/L (nparams).
// INT. is the integrated intensity (counts times x units): the profile is area-normalised.
//
// Before a call the caller sets
//   fit_workspace:    xobs[1..nfit] (the abscissa of each point), yobs[1..nfit],
//                     ysig[1..nfit] (0 or below: replaced, see below), nfit,
//                     x[1..nparams] (starting values), refine_flags[1] (first iteration of
//                     the call) and refine_flags[2] (later iterations): character k is '1'
//                     when parameter k (1..40) is refined, '0' when it is fixed;
//   peak_fit_options: asym_mode (0 symmetric, otherwise asymmetric profile), nparams,
//                     individual_widths, peak_stride (2 or 3), npeaks (peaks written to the
//                     dump file);
//   detector_calibration.fit_failed: 0 (a call with it at 1 computes the model but changes
//                     no parameter).
// A call runs at most 10 iterations and stops earlier, converged, at the minimum within the
// bounds: when what is left of an iteration's whole (undamped) step, including the moves of
// parameters placed at a bound, once its damped part is taken is within 0.0001 of a standard
// deviation in the metric of the parameters' covariance ((1 - damping)^2 step . normal matrix
// . step at most 1e-8 GoF) or changes the model by less than its single-precision rounding
// (that length at most (16 epsilon)^2 times the weighted sum of squares of the model: counts
// met almost exactly), or when the step is within the single-precision rounding of every
// parameter it moves. A first iteration that refines fewer parameters than the later ones is
// not the last.
//
// Bounds: every parameter is at least 0, ETA at most 1.3; the result is a minimum within them.
// In each iteration a refined parameter that sits at its bound while the data push it outward
// is held there, and the others are solved for without it; one that the data pull back inside
// is solved for again. When a damped shift would take a parameter past its bound, the first
// to reach its bound along the step is placed there and the normal equations are solved again
// for the others, with its move carried over. A width, S/L and D/L are placed halfway to 0
// instead (the model has no peak of width 0, and the fold changes its form where S/L or D/L
// is 0). While a peak's refined intensity is 0 the parameters that act only through it (its
// position and width, and the shared shape parameters when every peak has none) are held.
//
// The call leaves
//   x          the parameters after the last update (positions above 100000 reset to 10.0);
//   xsig       standard deviation of each parameter solved for by the last solved iteration,
//              0 for the others (fixed, held or placed at a bound) (1..nparams);
//   xshift     the damped shift that iteration applied (not divided by the sigma), the move
//              to its bound of a parameter placed there, 0 for a parameter held;
//   converged  1 when the call ended at its minimum (above); 0 when it ran out of iterations
//              first, and after a failure;
//   x_model    the parameters at the start of the last iteration (1..nparams): those that gof,
//              ycalc, bkg and peak_part describe and at which xsig and xshift were computed;
//   gof        weighted sum of squared residuals over (nfit - refined parameters), of the
//              parameters at the start of the last iteration; ycalc, bkg and
//              peak_part[peak][point] the model, background and peak contributions of the
//              same parameters;
//   ysig       with every value of 0 or below replaced by sqrt(yobs), or 1 when yobs <= 0;
//   test.dmp   (unit 87) the dump of the last iteration; test.out (unit 83) created, empty.
//              Both units stay open from call to call (a file found unchanged is not opened
//              again); test.dmp holds its dump, and nothing past it, when a call ends. A dump
//              that cannot be written is reported; the fit's results stand.
// On failure fit_failed (detector_calibration) and auto_fit_failed (auto_fit_setup) are 1, a
// message is written, and x keeps the values it had before the failing iteration. Failures:
// a singular normal matrix (also a refined parameter the model does not depend on, and a
// model that does not evaluate to finite numbers), a range or parameter layout the records
// cannot hold (nfit outside 1..3500, more than 20 peaks, nparams outside the layout), no
// degrees of freedom (nfit not above the refined parameters), and test.dmp or test.out that
// cannot be opened in the current directory nor in the alternate output directory.

namespace varesko {

struct Session;

inline constexpr int kKolvaOutUnit = 7;  // KOLVA.out: opened for every fitted range, never written
inline constexpr int kTestOutUnit = 83;  // test.out: opened by every call, never written
inline constexpr int kDumpUnit = 87;     // test.dmp: per-point dump of a call's last iteration

inline constexpr int kMaxIterations = 10;  // iterations of one call
inline constexpr float kEtaUpperBound = 1.3f;  // of ETA; every parameter is at least 0

// Parameter numbers of the layout above (k counts peaks from 1).
inline constexpr int kLowBgParam = 1;
inline constexpr int kHiBgParam = 2;
inline constexpr int kEtaParam = 3;
inline constexpr int kCommonWidthParam = 4;
// Parameters before the first peak's: 4 with a common width (stride 2), 3 with individual
// widths (stride 3).
constexpr int leading_params(int peak_stride) { return peak_stride == 3 ? 3 : 4; }
constexpr int position_param(int k, int peak_stride) {
  return leading_params(peak_stride) + k * peak_stride;
}
constexpr int intensity_param(int k, int peak_stride) { return position_param(k, peak_stride) - 1; }
// The peak's own width (individual widths), the parameter just before its INT.
constexpr int width_param(int k, int peak_stride) { return position_param(k, peak_stride) - 2; }

// Runs one call of the engine on fit_workspace as described above.
void profile_least_squares(Session& s);

// Opens KOLVA.out on unit 7 (status unknown) in the current directory or, when that fails and
// an alternate output directory is known, in it; nothing is written to it. When neither opens
// it writes " KOLVA Error: Can not open KOLVA.OUT file." and " Check that the directory is
// write enabled." to the log (when on) and the text window and returns false.
bool open_kolva_out(Session& s);

}  // namespace varesko

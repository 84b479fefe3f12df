#pragma once
// What the fitting session makes of a fitted range: the results table, the values and lines
// of each fitted peak (text window, log, working peak file, the automatic runs' files, the
// chi-versus-d table, the calibration's fitted channel), the acceptance tests of the
// automatic runs and their other steps (diagnostic lines, the shift control by range 1, the
// update of the active template).
//
// Units: the fitter works in its x unit (channel / 100 for energy-dispersive data, degrees
// for angle-dispersive data); `scale` (100 or 1) turns positions, widths and intensities into
// channels (or degrees) wherever they are shown or written.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/capacities.h"
#include "fitting/range_picker.h"

namespace varesko {

struct Session;
struct JcpdsEntryStore;
class KeepCurrentDetector;

// The values of one call of the fitting session (kept for that call only).
struct FitSessionValues {
  float scale = 100.0f;  // 100 for energy-dispersive data, 1 otherwise
  int start = 1;         // first point of the fit window offered to the picker
  int span = 0;          // points offered from start
  int ipnt1 = 0;         // first and last point of the current range in the fit window
  int ipnt2 = 0;
  int jmaxx = 1;         // point of the range (1 = ipnt1) with the largest count
  float ymaxx = 0.0f;    // that count
  int pass = 0;          // least-squares passes run on the current range
  bool line_unsettled = false;  // a calibration line's fit still improved at its last pass
  bool unconverged = false;     // the last pass of the range ended with shifts still large
  // d-spacing of each fitted peak of the range (or its energy, keV, for a peak picked as an
  // energy or a calibration line given as an energy).
  OneBased<float, kMaxFitPeaks> peak_d{};
  OneBased<int, kMaxDetectors> include{};  // the detector's fit enters the strain estimate
  float range1_shift = 0.0f;  // shift set by range 1 of an automatic run, fitter x units
  int last_h = 0, last_k = 0, last_l = 0;  // indices of the last peak record written
  PickerContext picks;        // edges and keys of the range picked last
  bool picked_here = false;   // the peaks were picked on this detector (not carried over)
  // The multi-detector loop over one range.
  int det_counter = 0;        // detectors visited, 0 before the first range is done
  // Puts the detector of the loop's start back when the loop ends or the session does.
  std::shared_ptr<KeepCurrentDetector> detector_loop;
  int first_range_points = 0;  // points of the range on the starting detector
  OneBased<float, kMaxDetectors> det_d{};     // d of peak 1 on each detector
  OneBased<float, kMaxDetectors> det_gof{};   // goodness of fit on each detector
  OneBased<float, kMaxDetectors> det_fwhm{};  // width parameter 4, fitter x units

  bool on_first_detector() const { return det_counter == 0; }
};

// ---- the range

// Copies points first..last of the fit window into the fit arrays (xobs, yobs, ysig),
// sets nfit and finds jmaxx and ymaxx. The caller has checked that first..last lies in the fit
// window and holds at most 3500 points.
void copy_range(Session& s, FitSessionValues& v, int first, int last);

// ---- the results of one pass

// The results table, each line as written (with its leading blanks).
std::vector<std::string> results_table(const Session& s, float scale);
// The S/L and D/L lines of an asymmetric pass.
std::vector<std::string> asymmetry_lines(const Session& s);

// ---- the values of one fitted peak

struct FittedPeak {
  float position = 0.0f;         // POS., fitter x units
  float intensity = 0.0f;        // INT., fitter units
  float sigma_intensity = 0.0f;  // its sigma
  float chan = 0.0f;             // POS. times scale: channel or degrees
  float sigma_chan = 0.0f;
  float counts = 0.0f;           // INT. times scale
  float fwhm = 0.0f;             // the peak's width times scale
  float sigma_fwhm = 0.0f;
};
FittedPeak fitted_peak(const Session& s, int k, float scale);

// d-spacing (Angstrom) and energy (keV) of a fitted position chan (channel, or degrees for
// angle-dispersive data, whose energy is 0). d is 0 without a two-theta, and 0 with no_d set
// where the arithmetic gives no d-spacing (an energy of 0 or below, a negative two-theta code,
// an angle of 0 or below).
struct PeakPlace {
  float d = 0.0f;
  float energy = 0.0f;
  bool no_d = false;
};
PeakPlace place_of_channel(const Session& s, float chan);

// What makes peak k of the range just fitted no usable peak, whatever the thresholds of the
// acceptance tests: its position outside the fit range; a width not above 0 or wider than the
// range; a refined position, intensity or width without a standard deviation (0 or not finite:
// the fit did not determine it), or with one that leaves it as undetermined (a position's above
// half the range, a width's above the width); a value that its field in the peak file cannot
// hold.
struct PeakDoubts {
  bool outside = false;
  bool width = false;
  bool undetermined = false;
  bool vague = false;  // undetermined by a standard deviation too large, not by one of 0
  bool field = false;
  bool any() const { return outside || width || undetermined || field; }
  std::string what() const;  // the first of them, in words
};
PeakDoubts doubts_about(const Session& s, int k, float scale);

// The peak code of a key: its position 1..20 among the first 20 keys of jcpds_line_keys (the
// digits and the shifted digits), 0 for any other key.
int reference_key_code(const JcpdsEntryStore& j, char key);

// The run number of the data file: the 4 characters before its extension for NSLS names, the
// 3 after it and a blank for APS names (file_type 1).
std::string sequence_number(const Session& s);

// ---- the automatic-run steps (auto_mode 1)

// The diagnostic lines of a range.
void write_auto_diagnostics(Session& s, const FitSessionValues& v);

// go_on: the range goes on to its lines; skip_range: it is passed over (said, marked in
// range_rejected) and the session goes on with the next range; end_session: the file failed
// (auto_fit_failed) and its session ends.
enum class StepOutcome { go_on, skip_range, end_session };

// The shift control by range 1 ("Use Range 1 to control shift"): may move the range and its
// peaks (found again among the points window_first..window_last offered to the picker), pass
// over a range the shift moves out of the window, or mark the file failed (a shift of range 1
// above the limit) and end the session.
StepOutcome control_range_shift(Session& s, FitSessionValues& v, int window_first,
                                int window_last);

// The acceptance tests of every peak; a peak of a fit that ended unconverged fails them as one
// the fit did not determine. A range that fails them outside chi mode and without
// "Include rej info in .pks" is passed over: no line of it is written, the ranges fitted well
// before and after it are kept.
StepOutcome run_acceptance_tests(Session& s, FitSessionValues& v);

// A template range of a chi run's file that was not fitted: its rows of the chi table hold the
// file's chi angle and no d-spacing, marked rejected, so that the strain line leaves them out.
// Nothing outside a chi run.
void mark_chi_range_not_fitted(Session& s, int r);

// The lines of every fitted peak, the calibration's fitted channel and the chi table entries.
void write_peak_lines(Session& s, FitSessionValues& v);

// The accept questions of a calibration request and of chi mode.
void ask_accept_questions(Session& s);

// Moves the fitted positions into the active template ("Update Template data").
void update_active_template(Session& s, const FitSessionValues& v);

}  // namespace varesko

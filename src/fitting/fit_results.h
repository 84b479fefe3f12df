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

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/capacities.h"
#include "display/peak_files.h"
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
  // d-spacing of each peak of the range (or its energy, keV, for a peak picked as an energy or
  // a calibration line given as an energy): that of its pick on the starting detector, then
  // that of the last fit that wrote it as a measured peak. The detector loop places the range
  // on the next detector from these; a peak refused never places one.
  OneBased<float, kMaxFitPeaks> peak_d{};
  OneBased<bool, kMaxFitPeaks> peak_good{};  // written as a measured peak by the last fit
  OneBased<int, kMaxDetectors> include{};  // the detector's fit enters the strain estimate
  // Shift of range 1 of an automatic run ("Use Range 1 to control shift"), fitter x units:
  // range 1 is moved by range1_pending; the later ranges by range1_shift, which takes it over
  // only once range 1's peak is written as a measured peak.
  float range1_pending = 0.0f;
  float range1_shift = 0.0f;
  int last_h = 0, last_k = 0, last_l = 0;  // indices of the last peak record written
  // The first record of peak 1 written as a measured peak in the range's loop over the
  // detectors: the line its strain estimate is of.
  std::optional<PeakRecord> loop_line;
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

// A number in words, as messages show it: `decimals` decimals, without the blanks of a field.
std::string number_words(double value, int decimals);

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
// half the range, a width's above the width); a value that is not a finite number.
// Apart from these, no measured peak: an intensity at 0 (its bound) or below its own standard
// deviation, or a width narrower than the spacing of the points (in the fitter's x unit: a
// channel for energy data, the pattern's step in two-theta or d for angle data). Such a peak
// is never written as one, by any fit.
struct PeakDoubts {
  bool outside = false;
  bool width = false;
  bool undetermined = false;
  bool vague = false;  // undetermined by a standard deviation too large, not by one of 0
  bool field = false;  // a value that is not a finite number
  enum class Unmeasured { no, zero_intensity, below_sigma, narrow } unmeasured = Unmeasured::no;
  bool any() const { return outside || width || undetermined || field || not_measured(); }
  bool not_measured() const { return unmeasured != Unmeasured::no; }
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
// above the limit) and end the session. Range 1 is moved at once; the later ranges only once
// range 1's peak has been written as a measured peak (write_range_results).
StepOutcome control_range_shift(Session& s, FitSessionValues& v, int window_first,
                                int window_last);

// Sets peak_d of the range's peaks from their picks, before the range is fitted on the
// starting detector, and clears peak_good; on a later detector only peak_good is cleared.
void start_range_places(const Session& s, FitSessionValues& v);

// A template range of a chi run's file that was not fitted: its rows of the chi table hold the
// file's chi angle and no d-spacing, marked rejected, so that the strain line leaves them out.
// Nothing outside a chi run.
void mark_chi_range_not_fitted(Session& s, int r);

// ---- the verdicts on a range's peaks
//
// The peaks of a fitted range are judged first, as values (judge_range), then said
// (announce_verdicts), shown (show_range_results) and written (write_range_results). A peak is
// judged on its own: one refused leaves the others of its range written.

enum class PeakFate {
  good,      // passed the tests that apply: written as a measured peak
  rejected,  // failed an acceptance test; written with code 0 and its flags ("Include rej
             // info in .pks", or in chi mode), never as a good peak
  refused,   // not written at all (said)
};

struct PeakVerdict {
  FittedPeak values;
  PeakPlace place;
  PeakRecord record;            // the record as written (code 0 for a rejected peak)
  int key_code = 0;             // the code its key names, before the reference is looked up
  PeakDoubts doubts;
  std::array<int, 6> flags{};   // acceptance tests 1..5 of an automatic run (0 unused)
  float template_pos = 0.0f;    // of the reject line
  float ratio = 0.0f;
  bool failed_tests = false;    // failed an acceptance test
  PeakFate fate = PeakFate::good;
  std::string why;              // a refused peak: why, in words
};

struct RangeVerdicts {
  bool tested = false;  // acceptance tests were made: an automatic run's, or a detector loop's
  bool loop = false;    // the fit is one detector's of a multi-detector fit
  std::vector<PeakVerdict> peaks;  // peak k at k - 1
  bool good(int k) const {
    return k >= 1 && k <= static_cast<int>(peaks.size()) &&
           peaks[static_cast<std::size_t>(k - 1)].fate == PeakFate::good;
  }
  int count(PeakFate fate) const;
  bool any_failed_tests() const;
  // Nothing of the range is written: every peak refused (a range of peaks).
  bool nothing_written() const { return !peaks.empty() && count(PeakFate::refused) == static_cast<int>(peaks.size()); }
};

// Whether the fit now made is one detector's of a multi-detector fit ("Use multiple
// detectors" on a pattern of detectors; a calibration line is fitted on one detector only).
bool in_detector_loop(const Session& s);

// The verdict on every peak of the range just fitted: its values and record, the acceptance
// tests, and what becomes of it. Nothing is said or written.
//
// The tests judge the peaks of an automatic run's range and of every detector's fit of a
// multi-detector fit alike: a position outside the range (and, against the position expected,
// beyond the position reject of an automatic run or, on a detector the range was carried to,
// beyond the max shift), a GoF above its limit, a fit that had not converged or did not
// determine the peak, the user's intensity and sigma(I) tests where set, a width the range
// cannot show and no measured peak. The position expected is the template's on the first
// detector of an automatic run and the one predicted on a detector the range was carried to;
// an interactive pick sets none. A peak that fails is never written as a good one: in an
// automatic run with "Include rej info in .pks", or in chi mode, it is written rejected (code
// 0), else it is refused.
RangeVerdicts judge_range(const Session& s, const FitSessionValues& v);

// Says the verdicts (the reject lines of an automatic run's acceptance tests, the chi mode
// reject, each peak refused and why, with its detector in a multi-detector fit, or the range
// when nothing of an automatic run's range is written) and keeps an automatic run's acceptance
// results (reject_flags, peak_failed, and range_rejected on the first detector). Where range 1
// controls the shift and gave no measured peak, its peak goes back to its template place and
// height (the later ranges are not shifted, and other detectors start from the template).
// skip_range when nothing of the range is written.
StepOutcome announce_verdicts(Session& s, FitSessionValues& v, const RangeVerdicts& rv);

// The text window's and the log's line of every peak written.
void show_range_results(Session& s, const RangeVerdicts& rv);

// Writes the range's records: the working peak file, the automatic runs' files, the chi table
// (a refused peak's row keeps its angle, with no d-spacing, rejected), the calibration's fitted
// channel; sets peak_d and peak_good of the peaks written as measured peaks, the indices of the
// last record, and lets range 1's shift move the later ranges only when its peak is one.
void write_range_results(Session& s, FitSessionValues& v, const RangeVerdicts& rv);

// The accept questions of a calibration request and of chi mode.
void ask_accept_questions(Session& s);

// Moves the fitted positions of the peaks written as measured peaks into the active template
// ("Update Template data"); the range follows the largest of their changes.
void update_active_template(Session& s, const RangeVerdicts& rv, float scale);

}  // namespace varesko

#pragma once
// Fit templates: saved fit ranges of one detector, each with the peaks to fit in it.
//
// The template file (text, read and written on unit 20):
//   line 1, line 2   free title lines (readers keep 110 characters)
//   line 3           the detector, I3
//   then per range   the range line 2F10.5 (low and high end, fitter x unit: channel / 100 for
//                    energy data, degrees for angle-dispersive and chi data); the count line
//                    1X,I5; that many peak lines 1X,F12.5,F12.x,2X,A1 (start position, height
//                    in counts, the peak key in column 28)
// At most 20 ranges of at most 10 peaks are used. The store (template_store) holds the last
// three files read, in slots 1, 2, 3, 1, ...

#include <string>
#include <string_view>
#include <vector>

#include "core/records/capacities.h"

namespace varesko {

struct Session;

inline constexpr int kTemplateUnit = 20;

// Where the peaks of a template fit go while "Create pk files" is off: a fit at the cursor
// keeps them in the working peak file, after the peaks picked before it, and says why no peak
// file was written ("Save current pks file"); a run starts the working peak file again for
// its next data file (its results are in its own files).
enum class UncopiedPeaks { keep, restart };

// What a template fit came to: nothing fitted (no such template, not confirmed, the peaks
// held could not be saved before a detector switch), a fit that failed as a whole (nothing
// saved, said), saved, a peak file of this name that belongs to another data file and is
// kept (said), peaks that could not be written (said), or a fit that gave no peak record (every
// range refused, said): no peak file is made for it.
enum class TemplateFit { not_fitted, failed, saved, refused, not_saved, empty };

// Fits the template of the store slot named by template_store.requested_template on the
// current pattern and saves the peak file. A template of another detector on detector spectra
// switches to that detector first (its counts and calibration, the peak-file name and a fresh
// working peak file, after the offer to save the peaks it holds). read_in_part: the data file
// was read only in part; when nothing of it was fitted (no range lay in what was read), no
// peak file is made for it (said) and the result is not_fitted. "Tweak calibration before
// fitting" runs before the detector sum is built, so the sum stands on the tweaked calibrations.
// With `not_written`, the listing files of "Link to Tarsk" that could not be written are added
// to it.
TemplateFit apply_template(Session& s, UncopiedPeaks uncopied = UncopiedPeaks::restart,
                           bool read_in_part = false,
                           std::vector<std::string>* not_written = nullptr);

// " Not saved: <data file>: its fit failed." (text window and log): a fit that failed as a
// whole (the shift of range 1 above its limit) keeps nothing of the data file.
void say_fit_not_saved(Session& s);
// " Not saved: <data file>: read only in part, and nothing of it was fitted." (text window
// and log): a data file cut short, whose fit found nothing in what was read, gets no peak file.
void say_part_read_not_fitted(Session& s);
// The detector that fitting store slot n switches to: the slot's detector when it is not the
// current one, on detector spectra whose data hold it; 0 when no switch is due.
int template_switch_detector(const Session& s, int n);

// Reads a template file into the next slot of the store: with mode 1 the file named by
// peak_fit_setup.dir_template_name, otherwise one chosen in the file chooser.
void read_template_file_named(Session& s, int mode);

// Ends the template file being created from the ranges picked in the interactive plot
// ("Create template file"), when it is open: closed, and a failed write or close said
// ("Error: can not write template file <name>"); the earlier file of that name then stays.
void close_created_template(Session& s);

// Writes the eight header records of an automatic run's output file on `unit`.
inline constexpr int kAutoRunHeaderLines = 8;
void write_auto_run_header(Session& s, int unit, std::string_view template_name);

// ---- steps shared by the template fit and the automatic run over a series

// "Tweak calibration before fitting": Etweak_auto with auto_mode 0 and iautocnt 1; afterwards
// multi_det as it was, auto_mode 1 and iautocnt 0. A line fit of the tweak that fails is the
// tweak's (it says so): the data file's fit is not marked failed by it.
void run_tweak_before_fit(Session& s);
// The fitting session over the active template with the "Fit Peaks" switch of the Co57 tweak
// off (it is put back afterwards).
void run_session_without_line_fit(Session& s);
// "Link to Tarsk": the cell refinement of the saved peak file (peak_file_name), once, or with
// "Use multiple detectors" once per selected detector 1..10 with that detector active
// (jdetect is put back afterwards). `saved` is what the save came to; without a peak record
// saved by it ("Create pk files" off, a failed save, or a fit that wrote none) nothing is
// refined, and said. The
// names of the listing files that could not be written (said by the refinement).
std::vector<std::string> refine_saved_peak_file(Session& s, bool saved);

// ---- the parts shared with the automatic run over a series, which reads a template file
// straight into the active template

struct TemplateRange {
  float low = 0.0f;   // fitter x unit
  float high = 0.0f;
  int npeaks = 0;     // 0..10
  OneBased<float, kMaxRangePeaks> pos{};
  OneBased<float, kMaxRangePeaks> height{};  // counts
  OneBased<char, kMaxRangePeaks> key = [] {
    OneBased<char, kMaxRangePeaks> k{};
    k.fill(' ');
    return k;
  }();
};

struct TemplateFileData {
  std::string title_1;   // at most 110 characters
  std::string title_2;
  int detector = 0;      // 1..12 when header_ok
  bool header_ok = false;  // lines 1 to 3 read and the detector is 1..12
  std::vector<TemplateRange> ranges;  // the complete ranges, at most 20
  // A range, count or peak line that did not read, or a file that ended inside a range (or
  // before its third line): "Error or End-of-File in auto_info file."
  bool read_error = false;
  bool ranges_cut = false;       // the file holds more than 20 ranges
  std::vector<int> peaks_cut;    // ranges (1..20) that hold more than 10 peak lines
};

// Reads a template file from the open unit, up to its end. Heights are read with
// `height_decimals` implied decimals (2 by the store's readers, 5 by the series run); with the
// decimal point every writer puts in the field both read the same value.
TemplateFileData read_template_records(Session& s, int unit, int height_decimals);

// The messages of a read: the error record (with the number of complete ranges) and the
// lines on cut ranges, to the text window and to the log while it is open.
void report_template_read(Session& s, const TemplateFileData& t);

// A peak height as a template file holds it (F12.5, or F12.2 in a listing): with fewer decimals
// where these would not leave the field room for the value (a height of a million counts or
// more), never asterisks. The readers take the decimal point as written.
std::string template_height_field(float height, int decimals = 5);

// Listing records: the Range record (two lines) and a peak record, heights with 2 or 5
// decimals. Each begins with its blank(s).
std::string template_range_record(int k, float low, float high, int rejected);
std::string template_peak_record(float pos, float height, char key, int height_decimals);

}  // namespace varesko

#pragma once
// The automatic run over a numbered file series or an auto list file ("Run Auto PeakFit"),
// and the names and heads of the automatic runs' output files.
//
// A run fits one template file on every data file of the series (or of the list): for each
// file it reads the data, opens a fresh working peak file, optionally tweaks the calibration,
// runs the fitting session over every range of the template and saves the peak file. Over the
// whole run the fitting session writes the single-peaks file (unit 13), the strain lines of
// the peak-file saves go to the strain file (unit 14), and each template range k has its
// fitted-range file (unit 30 + k). These files are written under a temporary name and replace
// earlier files of their names only when they are closed complete: a run that reads no data
// file, or a file that cannot be written, leaves the earlier file as it was.
//
// Names are cut at the "." of their extension: the last "." of the last path component, so a
// dotted folder or a dotted stem (P3.3-GPa-scan.001) keeps its whole stem.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_series.h"
#include "platform/units.h"

namespace varesko {

struct Session;

inline constexpr int kSinglePeaksUnit = 13;
inline constexpr int kStrainUnit = 14;
inline constexpr int kAutoListUnit = 21;
inline constexpr int kFittedRangeUnitBase = 30;  // range k (1..20) writes on unit 30 + k

// The run itself (the menu command run_auto_peakfit sets create_template 0 and auto_mode 1
// and calls it).
void auto_fit_run(Session& s);

// Output files of the automatic runs. open_run_file opens one (status unknown) under a
// temporary name; close_run_file closes the unit when it is open: with Dispose::keep the file
// replaces the earlier one of its name, and when it could not be written whole
// " Error: can not write " and its name go to the text window and the log, the earlier file
// stays and the result is false; with Dispose::remove the earlier file stays as it was.
int open_run_file(Session& s, int unit, const std::string& name);
bool close_run_file(Session& s, int unit, Dispose dispose = Dispose::keep);

// How an automatic run ends with its output files (the single-peaks, strain and fitted-range
// files open on their units).
enum class RunFilesEnd {
  keep,     // the run is complete: each file is handed whole to the disk first, and only when
            // every one of them is do they replace the earlier files of their names
  drop,     // nothing was fitted: the earlier files stay as they were
  stopped,  // the run stopped (its outputs could not be written): the earlier files stay as
            // they were, and " The run's output files are left as they were before it: " and
            // their names go to the text window and the log
};
// Hands every open output file of a run whole to the disk (Units::sync): false when one of
// them does not fit.
bool run_files_synced(Session& s);
// Closes the open output files of a run as `end` says (a keep that cannot hand every file to
// the disk ends as stopped). True when they replaced the earlier files. With `not_written`,
// the names of the files that were to replace theirs and did not (a stopped run, or a keep
// that failed) are added to it.
bool close_run_files(Session& s, RunFilesEnd end, std::vector<std::string>* not_written = nullptr);
// True when output files of a run (single-peaks, strain, fitted-range files) are open.
bool run_files_open(const Session& s);

// While it lives, the open output files of a run (and those open on `more_units`, a chi run's
// table) are the run's own: where the run is left by an exception (a scripted session that
// ends inside it, an error), they are closed without replacing the earlier files of their
// names, as a run that stops leaves them. Left open, the end of the program (or the next open
// of their units) would have them replace those files half written and unjudged.
class RunFilesGuard {
 public:
  explicit RunFilesGuard(Session& s, std::vector<int> more_units = {});
  ~RunFilesGuard();
  RunFilesGuard(const RunFilesGuard&) = delete;
  RunFilesGuard& operator=(const RunFilesGuard&) = delete;

 private:
  Session& s_;
  std::vector<int> more_units_;
  int exceptions_;
};

// ---- the earlier files of a run's names
//
// A run's files gather the results of every data file it fits, and one name can serve several
// runs (the series x.048, x.049, ... and its collection again x.048_2, x.049_2, ... share
// x.d1r1; a list file x.list shares it with the series x.001, ...). A run's file replaces the
// earlier file of its name unasked where that holds the results of the run's own data files
// alone, as a run of the same files again (or of more of them) does. An earlier file that holds
// the results of another data file, whichever session wrote it, is replaced only on a Yes (No
// the default); on No it stays as it is, said, and the run's file is written beside it,
// <stem>_new.<ext> (_new2, ...), said: the run's results are kept either way. The data files a
// file holds are told by the name each of its records ends with.

// What a run knows of its output files while they are open.
struct RunFiles {
  std::string owner;   // what they are written for: "the run from <first file>"
  std::string folder;  // where a file named for the run lies beside the run's own data
  std::vector<std::string> fitted = {};  // the name lines of the data files the run has read
  std::map<int, int> head_lines = {};  // per unit: the lines its file begins with, before records
  // Per file name settled: the name lines of the run's data files whose results it holds.
  std::map<std::string, std::vector<std::string>> holds = {};
};
// Opens the run's output `name` on `unit` (open_run_file); not one that is the file the data
// were read from (said). Its earlier file is judged when the run's files are complete
// (end_run_files). iostat::ok when open.
int open_run_output(Session& s, const RunFiles& run, int unit, const std::string& name);
// The end of a run's open files (close_run_files, `end` and `not_written` as there). Where the
// run keeps them and their writes went through, each is first judged against the earlier file
// of its name as said above, and goes beside that file where it is kept; a file for which no
// name beside it is free is not written (said, and added to `not_written`). Once they have
// replaced the earlier files, this session records that they hold the results of the run's
// data files, whole names known. `closed` as close_run_files gives it; `names`, the names the
// run's files were written under.
struct RunFilesClosed {
  bool closed = false;
  std::vector<std::string> names;
};
RunFilesClosed end_run_files(Session& s, RunFiles& run, RunFilesEnd end,
                             std::vector<std::string>* not_written);
// The data files whose results the run file `path` holds: the name each record after its
// first `head_lines` lines ends with (its last 100 characters, trailing blanks left out),
// each once, in file order. Empty when there is no such file; nullopt when it does not read.
std::optional<std::vector<std::string>> run_file_data_names(Session& s, const std::string& path,
                                                            int head_lines);
// The k-th name beside `name` for a new file: "_new" (k 1) or "_new<k>" before the extension
// of its last component (x.d1r1 -> x_new.d1r1, xall.pks -> xall_new2.pks), after it where
// there is none.
std::string beside_name(std::string_view name, int k);
// Of the `saved` data files whose peak-file save went through, those whose results were
// written: with "Create pk files" their own peak files hold them; without it only the run's
// outputs do (its single-peaks, strain and fitted-range files and a chi run's table), so where
// none of those was written (`run_outputs_written` false) none was.
int saved_with_results_written(const Session& s, int saved, bool run_outputs_written);

// The box of an auto list file that names no data file.
void say_empty_auto_list(Session& s);

// Hands what the open run files (single-peaks, strain, fitted-range files) hold to the file
// system. False when one of them cannot be written (a full disk): the run then stops, and the
// close of that file at the end of the run names it.
bool run_files_flushed(Session& s);
// The working peak file is open: a fit of the file read can be kept. When it is not (said at
// its open: another session's folder, or one that cannot be written) the run stops.
bool working_peak_file_usable(const Session& s);
// " The run stops after <data file>: its output files cannot be written." (text window, log).
void say_run_stops(Session& s);
// " Data files fitted: <n>, saved: <m>." (text window, log), said when a file was not saved,
// the run stopped, files were passed over or an output of the run was not written; those then
// end it as ", passed over: <k>" and "; not written: <name>, <name>" before the ".".
void say_files_saved(Session& s, int fitted, int saved, int passed_over = 0,
                     const std::vector<std::string>& not_written = {});
// Says (text window, log) that nothing a run fits will be kept when no output of an automatic
// run is ticked ("Create pk files", "Create all.pks file", "Create region files").
void say_when_no_output_is_set(Session& s);

// ---- names

// The name up to and including the "." of its extension; "" when its last component has none.
std::string through_extension_dot(std::string_view name);

// The fitted-range file of range k: filefirst through its extension's ".", "d", the detector
// and "r" and k ("run.d3r12", "run.d10r1").
std::string fitted_range_file_name(std::string_view filefirst, int detector, int k);
// The peak-file name the run's own first file gets (the first data file as the reader names
// it without a header file, but for an extension that the series shares, x.mca; or the list
// file in list mode): the run's single-peaks and strain files are named after it, not after
// the data read before the run.
std::string run_peak_file_name(const Session& s, std::string_view first, bool list_mode);
// The single-peaks file of the series run: with chi mode the working directory followed by
// "_all.pks"; otherwise the run's peak-file name without its extension and, for a numbered
// series, without the four characters before it (the number), then "all.pks" (the whole name
// then "all.pks" when it has no extension). A series whose number is followed by more of its
// extension (`after_number`, a collection made again: x.048_2, x.049_2, ...) leaves out the
// number and the "_" before it from the middle: x_048_2.pk1 gives x_2all.pks.
std::string single_peaks_file_name(const Session& s, std::string_view run_peak_file,
                                   bool numbered, std::string_view after_number = {});
// What follows the number in the extension of an APS name (file type 1): "_2" for x.048_2;
// "" for x.048 and for the other file types.
std::string after_series_number(std::string_view name, int file_type);
// The strain file of the series run: the run's peak-file name through its extension's "." and
// "strain".
std::string strain_file_name(std::string_view run_peak_file);

// The number of a numbered data file and the stem that the members of its series share: for
// APS names (field extension) the digits of the extension and the name through its ".", for
// NSLS names the digits before the extension and the name ahead of them. Nothing when there
// are no digits at that place (or too many to count).
struct SeriesNumber {
  long long number = 0;
  std::string stem;
};
std::optional<SeriesNumber> series_number(std::string_view name, SeriesField field);

// ---- column heads (each line as written)
std::string fitted_range_head(bool chi_mode);
std::string series_single_peaks_head(bool chi_mode);
std::string series_strain_head();

}  // namespace varesko

#pragma once
// The working peak file temp.pks and the peak files saved from it.
//
// Every data file read gets a working peak file, open on unit 12 until the next read: four
// header lines beginning with "%", a fifth that names the peak file it is saved to
// ("%Peak file: " and its name without folder), then one peak record per picked or fitted
// peak. Saving ends it (end record, per-reflection summary), saves its records into the peak
// file of the data file and detector (base name, ".pk" and the detector number), one record
// per line, under the four header lines, and starts it again. A session that finds records an
// earlier one left in temp.pks offers them to the peak file that fifth line names (a temp.pks
// without it: the one its first header line names). Peaks that a No (or a Yes that cannot save
// them) leaves unsaved, there and at every question before the picks shown would be lost, are
// kept in a file of their own: temp.pks moves aside (temp.pks.old, .old2, ...) before the file
// starts again, and says so.
//
// Layout of a peak record (17 values, separated by commas; every record begins with a blank):
//   code (I2) "," h, k, l (I3 ",") d (F9.5) ",0,0,0," I (F9.0) "," dI (F7.0) "," Chan (F8.3) ","
//   dCh (F6.3) "," FWHM (F7.3) "," sigma FWHM (F8.3) "," E or chi (F7.3) [","] GoF (F10.3) [","]
//   2 blanks, detector (I2)
// The two bracketed commas are written for fitted peaks only, so a hand-picked record is 104
// characters long and a fitted one 106; both read back value by value in free format. A value
// too wide for its field takes fewer decimals, or more columns (a chi angle of -130: "-130.00"),
// never asterisks: every field that may widen follows a comma.
// After the detector a record may carry, each after two blanks: the reference pattern whose
// reflection it names, as the quoted name of its JCPDS file without folder ('au.jcpds'), and
// a mark for a record that never takes the place of another: "rejected" (a fit refused by the
// acceptance tests, written with its flags), "outside" (a fit that ended outside its fit
// range) or "superseded" (a record whose line was fitted again and refused: kept, with its
// code, the use flag, set to 0). A reader of the 17 values stops before them; a record without
// them names no pattern.
//
// The working peak file also holds lines that a save reads and never copies: "%Fit" before the
// records of each fit (the peaks of one fit are never one line), and "%Refused: " followed by
// the record of a peak whose fit was refused and not written (the user's latest judgement of
// that line on its detector), with the reason on the line after it ("%Refused because: ").

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/menu_commands.h"
#include "core/session.h"

namespace varesko {

// Units of this module's files.
inline constexpr int kPeakFileUnit = 12;    // the working peak file temp.pks; the peak file
                                            // while the ended temp.pks is copied onto it
inline constexpr int kStrainFileUnit = 14;  // the strain file of the automatic runs
inline constexpr int kEdfAnswerUnit = 15;   // temporary text window of the EDF question
inline constexpr int kPeakCountUnit = 18;   // a second, read-only connection to temp.pks
                                            // (also the source of that copy)

// The fourth header line, by writer.
enum class PksColumns {
  energy,           // open_temp_pks, the fitter's restart after a rejected fit
  chi,              // the same writers while chi_mode is on
  gof,              // the read commands and save_current_pks
  detector_switch,  // the detector switch of the interactive plot
};

// One peak record.
struct PeakRecord {
  int code = 0;  // position of the peak key in jcpds_line_keys (1..40), 0 none, -1 a line fit
  int h = 0, k = 0, l = 0;       // l is 999 for a peak picked as an energy (keys E, e)
  float d = 0.0f;                // Angstrom
  float intensity = 0.0f;        // counts
  float sigma_intensity = 0.0f;  // counts
  float channel = 0.0f;          // x of the pattern (channel counted from 0, or degrees)
  float sigma_channel = 0.0f;
  float fwhm = 0.0f;             // x units
  float sigma_fwhm = 0.0f;
  float energy = 0.0f;           // keV; the chi angle (degrees) in chi mode
  float gof = 0.0f;              // goodness of fit
  int detector = 1;              // 1..12
  std::string pattern{};         // JCPDS file (without folder) of the reflection named; "" none
  enum class Mark { none, rejected, outside, superseded } mark = Mark::none;
};

enum class PeakRecordForm { hand_picked, fitted };

// ---- record layouts (each line as written, with its leading blank)
// The 17 values (the text window shows these, and the single-peaks file of the runs).
std::string format_peak_record(const PeakRecord& r, PeakRecordForm form);
// What follows the 17 values in a peak file: the pattern and the mark, each after two blanks;
// "" for a record that has neither.
std::string peak_record_tail(const PeakRecord& r);
// The pattern and the mark read from what follows the 17 values of a record (`rest`): its
// first quoted text, and the word "rejected", "outside" or "superseded"; other words (a note)
// are passed over, and so is all after a "/" outside quotes (it ends a free-format record).
struct PeakRecordTail {
  std::string pattern;
  PeakRecord::Mark mark = PeakRecord::Mark::none;
};
PeakRecordTail read_peak_record_tail(std::string_view rest);
std::string_view pks_column_line(PksColumns columns);
// The four header lines for the current name line, detector and titles.
std::vector<std::string> pks_header_lines(const Session& s, PksColumns columns);
inline constexpr std::string_view kPeakFileEndRecord = " 0,0,0,0,0,0,0,0,0,0";
// The header lines of a peak file; the working peak file's fifth header line begins with
// kPeakFileLinePrefix.
inline constexpr std::size_t kPeakFileHeaderLines = 4;
inline constexpr std::string_view kPeakFileLinePrefix = "%Peak file: ";
// The heading line of the per-reflection summary, with its leading blank.
inline constexpr std::string_view kHklSummaryHeading =
    "    H   K   L  Intercept  Slope      Slope/Int    R**2   Dets    Used   Chi";
// Summary line of group g (1..hkl_group_count), with the line of the group after Chi where it
// has one (detector I2, position and FWHM, and the pattern as a record's tail names it), and
// the group's line in the strain file.
std::string hkl_summary_line(const PksHklGroups& groups, int g);
std::string strain_file_line(const PksHklGroups& groups, int g, std::string_view name_line);

// ---- writing the working peak file (unit 12); each returns the I/O status
// The record with its tail.
int write_peak_record(Session& s, const PeakRecord& r, PeakRecordForm form);
// The line before the records of one fit.
int start_fit_records(Session& s);
// The lines that say the fit of a peak was refused (not written): its record after
// kRefusedPrefix, and `why` (in words, "" where not known) after kRefusedWhyPrefix. A save
// keeps the earlier records of that line on that detector with use flag 0, marked superseded,
// and says so with the reason.
int write_refused_peak(Session& s, const PeakRecord& r, std::string_view why = {});
inline constexpr std::string_view kFitLine = "%Fit";
inline constexpr std::string_view kRefusedPrefix = "%Refused: ";
inline constexpr std::string_view kRefusedWhyPrefix = "%Refused because: ";
// Rewinds the working peak file and writes its header again: the records written so far are
// dropped (the fitter after a rejected automatic fit, the detector switch).
int restart_temp_pks(Session& s, PksColumns columns);
// The end record and the two empty lines after it.
int write_peak_file_end(Session& s);
// Peak records in the working peak file (hand-picked and fitted) since its header; 0 when no
// working peak file is open.
int count_peak_records(Session& s);

// Peak records not yet saved: those of the open working peak file, or those a failed save
// kept in the closed one; 0 when there are none.
int unsaved_peak_count(Session& s);

// Before the keys n and N read the next or previous file over peaks not yet saved: the box
// "You have selected peaks. Save pks file(Y/N)?". Yes copies them onto the peak file as
// "Read datafile/ save current pks file" does; No keeps them in a file of their own (the
// working peak file moves aside to temp.pks.old, .old2, ...; said), and the working peak file
// is closed for the caller to start again. False when a Yes could not save them, or a No could
// not move them (a folder that cannot be written; they stay in the closed temp.pks): said, and
// the file is not changed.
bool peaks_saved_before_step(Session& s);
// Before a command puts another file's pattern in place of the one shown (an import, a chi or
// waveform read, a run over other files): the question of peaks_saved_before_step; a working
// peak file that the save or the No ended starts again for the pattern shown, so that the
// command may still stop before it reads. False when the peaks could be neither saved (Yes)
// nor kept aside (No) (said).
bool peaks_saved_before_other_file(Session& s);

// ---- a switch of the active detector
// Peaks the working peak file holds (hand-picked or fitted) would be lost by a switch: the box
// "You have selected peaks. Save pks file(Y/N)?" offers to save them first. False when a Yes
// could not save them, or a No could not keep them aside (the switch waits for them; said);
// No keeps them as for n and N, and the switch starts a new working peak file.
bool peaks_saved_before_switch(Session& s);
// The peak files follow detector j, made active: the peak-file name takes j's number and the
// working peak file starts again.
void peak_files_follow_detector(Session& s, int j);

// ---- names derived from the current data file
// alt_path while output_directory_mode is 1, else data_dir.
std::string output_directory(const Session& s);
// The peak-file name for a detector: directory, base name (output_base_name of the data file),
// ".pk" and the detector number; empty when neither the name line nor its file gives a name.
// Saving does not replace a peak file written for another data file (core/output_names.h).
std::string peak_file_name_for(const Session& s, int detector);

// The data file `path`, whose names the name line now gives, was written anew (the output of
// "Read/Add Files and Save " over an earlier file): the peak files named after it, in the
// folder its outputs go to, hold the picks of the data it held before. Each is moved aside to
// its name and ".old" (".old2", ... where that is taken), said at every message level, so
// that the new data's picks start peak files of their own. One that cannot be moved is said,
// and no save of this session adds to it. Picks an earlier session left in the working peak
// file of that folder are offered first (to the peak file they name), so that they go aside
// with it.
void peak_files_of_replaced_data(Session& s, const std::string& path);

// Derives base_name, peak_file_name and plot_file_spec and opens a fresh working peak file
// with its header (the chi column line while chi_mode is on). Called after every read that
// does not go through the File read commands; it neither ends nor saves an open working peak
// file, it starts it again (peaks a failed save kept in it are dropped with a word).
void open_temp_pks(Session& s);

// Before the program ends at the user's request (Exit, or the frame window closed) over peaks
// not yet saved: the box "You have selected peaks. Save pks file(Y/N)?" with Cancel. Yes
// saves them, No keeps them as for n and N (where temp.pks cannot move they stay in it, for
// the next session there to offer; said); false for Cancel, and when a Yes could not save them
// (said): the program then goes on.
bool peaks_saved_before_exit(Session& s);

// Ends and closes the working peak file without saving it (the next or previous file of the
// plot commands), when one is open.
void close_temp_pks(Session& s);

// The File read commands and "Save current pks file" are menu commands (core/menu_commands.h):
// read_datafile_save, read_datafile_nosave and save_current_pks. The automatic run by directory
// reads the file named in data_file_name with this one. It returns what the read came to
// (kReadComplete, kReadFailed, or kReadOpenFailed when the file could not be opened).
int read_datafile_pks_mode(Session& s, int mode);

// "Save current pks file" (save_current_pks) ends the working peak file, saves its records
// onto the peak file while "Create pk files " is ticked, and starts it again. A peak file holds
// one record per line of its data file and detector: a record of a line the file surely holds
// already (the same reflection of the same reference pattern, or, where a record names none, a
// position within a quarter of the narrower FWHM, a pick reaching less than the pattern
// resolves; never another peak of its own fit) replaces the earlier record, also one of the
// same save, and the records of other lines stay; a record the cell refinement passes over (a
// refused fit, a fit that ended outside its range, a pick without a reflection) is kept beside
// one of its line that the refinement reads, and a peak whose fit was refused leaves the
// earlier records of its line in the file with use flag 0, marked superseded (no reader takes
// them as current, no later save as a good record of the line; a later good record of the line
// replaces them). Where two records may be one line, or one reflection of a pattern lies twice
// in the file, both are kept and said. A summary row replaces the earlier rows of its line and
// goes with the record of its line that a save replaces; one whose line's record is superseded
// is kept, marked so. The save names what it replaced and what it kept with use flag 0 (and
// why) and counts what it kept, at every message level, and asks nothing about them.
// With the box not ticked it keeps the peaks it holds where they are and says why no peak file
// was written; with no working peak file (no data file read) it says there is nothing to save.
// A working peak file without a peak record makes no peak file and leaves one saved before as
// it is (said). A write that fails is reported and leaves the peaks in temp.pks.
//
// The save after an automatic fit (the template step, the automatic runs): the same, except
// that with the box not ticked the working peak file is started again without a copy, and
// that records it could not copy (refused, failed) are kept in a file of their own, temp.pks
// moved aside to temp.pks.old (.old2, ...), said, before the next file starts it again. Its
// records replace those of the lines its ranges fit; the others stay.
// `refused` when the peak file of this name was written for another data file, or is the file
// the data were read from, or one that may be another's and the user keeps it (see
// output_free_for), or a folder holds its name; it is kept;
// `failed` when the working peak file could not be ended or the peak file not written (both
// said);
// `empty` when the working peak file held no peak record (a fit whose every range was refused):
// no peak file is made for it; in one saved before only the records of the lines refused are
// marked superseded (said while the box is ticked).
enum class PeakSave { saved, refused, failed, empty };
PeakSave save_fitted_pks(Session& s);

}  // namespace varesko

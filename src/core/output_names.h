#pragma once
// The name line and the names of output files built from it.
//
// Every reader (multi-element, chi, waveform, XY, the saved scan name) puts the name of the
// file it read into data_file_state.name_line through set_name_line, which replaces the whole
// line: nothing of an earlier, longer name can stay behind and end up in the next file's
// names. Every output of a data file (peak files, print files, EDF files, calibration save
// files, exports) takes its base name from the name line through output_base_name(Session),
// so that all outputs of one data file share one base name, built from the whole name: a
// name read from a file's contents ("../other/x" in a header file) names a file in the
// output folder and never leads into another folder, and never names a hidden file.
//
// A header file's sample name names every file of a sample: the name line of such a file keeps
// the file's own stem with it (sample_name_of_file), so that the files of one sample get
// outputs of their own, in this session and in the next.
//
// Two data files can still meet in one output name: files that differ only in their
// extension, and data files of one name in two folders whose outputs go to one folder (the
// working folder, or the alternate output folder). An output is therefore replaced only where
// it is known to be the current data file's (output_free_for): outputs written in this session
// are remembered with the data file they were written for; one found on disk is judged by what
// the file itself names (a peak file's header) and by where it lies, and asked about where
// neither tells.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session.h"

namespace varesko {

// What a name put into the name line is.
enum class NameKind {
  file,    // a file's name: its extension is no part of the output names
  sample,  // a sample name or a file's stem: every "." in it stays
};

// The name line becomes `name`, whole (trailing blanks left out; texts that show it cut it to
// their own width). `source` is the file it was read for: the outputs named after it are
// written for that file.
void set_name_line(Session& s, std::string_view name, NameKind kind, std::string_view source);

// The name line of a data file whose header file gives the sample name `sample`; `stem` is the
// data file's own stem (as the header file's name is built from it). A sample name stands
// alone only where it is the stem ("gold.001" for the stem gold_001); a stem that holds the
// sample name stands alone ("Fe0003"); otherwise the stem follows the sample name after a "_"
// ("Fe_run0003", and "Fe 15GPa_Fe_1" for the stem Fe_1: a sample name that merely holds a
// stem holds those of other files too, "Fe 15GPa" both Fe_1 and Fe_15). Blanks, case and the
// separators ".", "_", "-", "/" and "\" are not told apart in these comparisons.
std::string sample_name_of_file(std::string_view sample, std::string_view stem);

// Text taken from a file made fit to be part of a file name: every "/" and "\" becomes "_".
std::string output_name_part(std::string_view text);

// The base of output names built from `name`: for a file's name the characters before its
// extension (the last "." of the last path component, after its first character, followed by
// one to four letters or digits, or by nothing); blanks and NUL characters left out;
// separators made "_"; leading dots made "_", so that the name is never hidden. Empty when
// the name holds no other character.
std::string output_base_name(std::string_view name, NameKind kind = NameKind::file);

// The base of the current data file's outputs: that of the name line, else (a name line that
// gives none) that of the file it was read for. Empty only when neither gives a name.
std::string output_base_name(const Session& s);

// The data file the current outputs are written for: the file the name line was read for, or
// the name line itself when it came from no file; for counts that sum several reads, those
// reads (the sum's name_owner).
std::string output_owner(const Session& s);

// The name of counts that hold `reads` reads of files (`files`, in the order read), the last
// of them named `name` (its name line): `name`_sumN, N the number of reads. Another sum's
// outputs may hold that name already: written in this session for other reads, or found on
// disk (an earlier session's, whose reads cannot be told). The sum is then named
// `name`_sumN_2 (_3, ...), the first of those names that no output holds, so that two sums
// never share an output and a sum never inherits another's picks.
struct SumName {
  std::string name;   // the name line of the sum
  std::string owner;  // what its outputs are written for: "the sum of " and the reads
  std::string taken;  // `name`_sumN where another sum's outputs hold it, else ""
};
SumName sum_name(const Session& s, std::string_view name, int reads,
                 const std::vector<std::string>& files);

// The data file (or run) `path` was written for in this session; nullopt when this session
// has not written it.
std::optional<std::string> output_written_for(const Session& s, std::string_view path);

// What a writer asks of output_free_for.
struct OutputCheck {
  std::string_view owner;  // the data file (or run) the output is written for
  // The folder of that data file, where the output is written beside it: there the output's
  // name, made from the data file's, tells whose it is. Empty for an output written elsewhere
  // (the working folder, the alternate output folder), where data files of every folder meet.
  std::string data_folder = {};
  bool logged = false;  // what is said goes to the log too
  // The data name the file on disk carries (a peak file's header: its name line), compared
  // with the current name line; nullopt where the format carries none.
  std::optional<std::string> carried = std::nullopt;
  // The question about a file on disk whose data file cannot be told, answered Yes to write,
  // and who may have written such a file.
  std::string_view question = "Replace it?";
  std::string_view written_by =
      "a data file of the same name in another folder may have written it";
  // The writer has asked about the file on disk itself: it is not asked about again.
  bool asked = false;
  // An output that gathers the results of several data files (an automatic run's files) is
  // judged by what the file on disk holds, not by whom this session wrote it for: the names
  // of the data files whose results that file holds and the new output does not (empty where
  // it holds the new output's own data files' alone). nullopt for the other outputs.
  std::optional<std::vector<std::string>> others_held = std::nullopt;
};

// Whether an output for `check.owner` may be written as `path`. Not when `path` is the file the
// pattern in memory was read from (" <path> is the file the data were read from; it is not
// replaced."), when this session wrote it for another (" <path> was written for <other>; it is
// not replaced."), or when the file names another data file (" <path> was written for
// "<name>"; it is not replaced."). A file this session has not written is taken as the current
// data file's where it lies in check.data_folder and names no other; elsewhere (the working
// folder, the alternate output folder) a data file of the same name in another folder may have
// written it, and the user is asked (No the default; " <path> is kept as it is." for No). An
// output of one fixed name per folder (ChiVsD.dat), which every run there writes, gives no
// data_folder: whatever an earlier session wrote under it is asked about. A file that holds
// the results of other data files (check.others_held) is asked about, whoever wrote it
// ("<path>\nholds the results of data files <owner> did not fit (\"<name>\" and <n> more). "
// and the question; No the default); one that holds only the owner's is judged as above, but
// for this session's record of it, which then lets it be replaced.
bool output_free_for(Session& s, std::string_view path, const OutputCheck& check);

// The folder of the current data file's own data (that of the file the name line was read
// for), whichever folder its outputs go to; empty when the name line came from no file.
std::string own_data_folder(const Session& s);

// True when `a` and `b` name one file: the same file under both names (a link to it
// included), or, where neither exists, the same absolute name.
bool same_file(std::string_view a, std::string_view b);

// True when `path` is the file the pattern in memory was read from, under any name.
bool is_file_read(const Session& s, std::string_view path);

// The data file `name` becomes the one the current outputs are written beside: data_dir is
// its folder (the alternate folder while outputs go there), data_dir_len the length of that
// folder.
void take_data_folder(Session& s, std::string_view name);

// Records that `path` now holds what was written for `owner`.
void output_written(Session& s, std::string_view path, std::string_view owner);
// Records that the automatic run's file `path` now holds what was written for `owner`: the
// results of the data files of the name lines `held`. The name lines this session's record
// gives for `path`; nullopt where this session has not written it as a run's file.
void run_output_written(Session& s, std::string_view path, std::string_view owner,
                        std::vector<std::string> held);
std::optional<std::vector<std::string>> run_output_held(const Session& s, std::string_view path);

}  // namespace varesko

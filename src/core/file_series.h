#pragma once
// Numbered file series: the next or previous member of a series whose names differ only in a
// number, either the extension (APS names run.001, run.002) or the digits just before the
// extension (NSLS names run0001.med, chi and waveform files x_10.chi).
//
// The extension is found at the last "." of the name's last path component, so a dotted stem
// (P3.3-GPa-scan.001) keeps its whole stem and a dotted folder is never stepped; a name
// without an extension has its number at the end.
//
// The number is the run of digits at its place: the digits that end just before the
// extension, or the whole extension when it is all digits (otherwise the digits ending at the
// extension's third character). It steps with decimal carry through all its digits
// (run0999.med -> run1000.med) and never wraps: past all nines, or below all zeros, is the end
// of the series and leaves the name unchanged. A letter at the number's place steps as a
// letter of its case (scan_a -> scan_b), without carry, up to z and down to a.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session.h"

namespace varesko {

enum class SeriesStep {
  stepped,      // the name now names the next (previous) member
  no_next,      // the number is at its largest (999, 9999, z): there is no next member
  no_previous,  // the number is at its smallest (000, a): there is no previous member
  no_number,    // no digit or letter at the place of the number: nothing to step
};

enum class SeriesField {
  before_extension,  // the digits that end just before the extension (or end the name)
  extension,         // the digits that begin the extension
  // The digits before the extension, of a series numbered without a fixed width (chi and
  // waveform files): past all nines the number takes one more digit (x_9.chi -> x_10.chi,
  // x_999.chi -> x_1000.chi). Backwards it keeps its width (x_10.chi -> x_09.chi). Only digits
  // step: a name with none there has no number.
  growing_number,
};

// Which place the numbered series of the current file type uses: the extension for APS files
// (file_type 1) once a read or plot command has read a multi-element file (series_mode 2),
// the digits before the extension otherwise.
SeriesField series_field(const Session& s);

// Steps name in place, one member forward or back. On any result but stepped the name is left
// as it was. Writes nothing.
SeriesStep step_series_name(std::string& name, SeriesField field, bool forward);

// Steps name to the next member when data_file_state.step_dir is 1, otherwise to the previous
// one; step_file_name_back always to the previous one. When there is no such member, below
// message level 3 (and to the log) one line: "*** No next file in the series of " (or
// "*** No previous file in the series of ", "*** No file number to step in ") and the name.
SeriesStep step_file_name(Session& s, std::string& name);
SeriesStep step_file_name_back(Session& s, std::string& name);
// The same at a given place, whatever the file type: waveform and chi names, which are never
// multi-element files, step at the digits before their extension (growing_number).
SeriesStep step_file_name(Session& s, std::string& name, SeriesField field);

// How many members `to` lies after `from` in their series (negative before it): the difference
// of their numbers, the digits that a step at `field` steps. Of chi and waveform files
// (growing_number: the digits just before the extension, or at the end of a name without one)
// whatever their widths (x_9.chi and x_10.chi are one apart); at the other places of the same
// width, which a step keeps (run.001 and run.0010 are of no one series). False when the names
// differ anywhere else (another folder, another stem, another text after the number: x.001_2
// and x.003, run0001.med and run0003.dat) or either has no digits there.
bool series_distance(std::string_view from, std::string_view to, long& distance,
                     SeriesField field = SeriesField::growing_number);

// How many files the series from `first` to `last` holds (last - first + 1, below 1 where last
// comes before first; held to the range of an int) for the file type set: APS names (file
// type 1) are numbered by their extension, NSLS names by the digits before it, as the run steps
// them. Nothing, said at every message level and to the log, where either name has no number
// there ("No series number in <name>.") or the two differ in more than their number: another
// folder, another stem, another text after the number (x.001_2 and x.003) or another width of
// it ("Not one series: <first> and <last> differ in more than their number.").
std::optional<int> sequence_length(Session& s, std::string_view first, std::string_view last);

// How many names the keys n and N of the plots try beyond the file shown before they say that
// no file follows.
inline constexpr int kSeriesSearchLimit = 100;

// What a name of a series is to a step: a member to read, or one passed over because there
// is no file to read under it, or because its file holds no data (empty, header lines only,
// no rows of data).
enum class Member { readable, no_file, no_data };

// A name passed over, and why.
struct PassedOver {
  std::string name;
  Member why = Member::no_file;
};

// The search of the keys n and N: from `from`, the next member (previous when step_dir is not
// 1) that `member` finds readable, among the `limit` names that follow. Writes nothing;
// say_series_search says what it came to. With a true-or-false test, a name it refuses has no
// file to read.
struct SeriesSearch {
  bool found = false;
  std::string name;                 // the member found
  std::vector<PassedOver> passed;   // the names passed over, in the order tried
  // Why nothing was found: the end of the numbering (no_next, no_previous, no_number), or
  // stepped when none of the `limit` names could be read.
  SeriesStep end = SeriesStep::stepped;
};
SeriesSearch search_series(Session& s, const std::string& from, SeriesField field, int limit,
                           const std::function<Member(const std::string&)>& member);
SeriesSearch search_series(Session& s, const std::string& from, SeriesField field, int limit,
                           const std::function<bool(const std::string&)>& readable);

// Says (at every message level, and to the log) the names a search passed over and, when it
// found nothing, that the series has no next (previous) file after `from`, within `limit`
// numbers when that was the end of the search.
void say_series_search(Session& s, const std::string& from, const SeriesSearch& r, int limit);

// Where `from` could not be stepped to a member to read under the file type set: when the other
// file type numbers the name (APS names by their extension, run.001; NSLS names just before it,
// run0001.med) and the member it steps to that way is there (`readable`), says so at every
// message level, and to the log: under this file type the name carries no series number, and
// which command sets the other type. True when it said so.
bool say_series_of_other_file_type(Session& s, const std::string& from,
                                   const std::function<bool(const std::string&)>& readable);

// The lines that name the members of a series passed over, one for each run of names passed
// over for one reason: "*** Passed over (no file to read): " or "*** Passed over (no data in
// the file): ", the first name and, for a run of several, " to " and the last (none: nothing
// is said).
void say_passed_over(Session& s, const std::vector<PassedOver>& passed);

}  // namespace varesko

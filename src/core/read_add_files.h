#pragma once
// "Read/Add Files and Save ": sums the counts of the data files of the automatic-fit set-up
// (a numbered series from its first file, or the names of a list file) and writes the sum as
// a multi-element data file that the reader reads like a measured one: the header records of
// the last file read, then one row of integer counts per channel. The menu command
// read_add_files_and_save is declared in core/menu_commands.h.

#include <string>

#include "core/session.h"

namespace varesko {

inline constexpr int kAutoListUnit = 21;  // the list file of data-file names

// The name just before the first file of a numbered series, which the reader's series step
// turns into the first file: APS names (file type 1) carry the number in the three characters
// after the extension's ".", NSLS names in the four characters before it. Nothing when that
// text is not all digits, or the name has no extension.
struct SeriesStart {
  std::string name;         // the name to step from; the first file itself when its number is 0
  int number = 0;           // the first file's number
  bool read_first = false;  // true: read `name` as it stands (no number before the first)
};
bool series_start_name(const std::string& first_file, int file_type, SeriesStart& start);

// One row of the output: the integer part (cut toward zero) of each count, right-aligned in
// 12 characters and followed by one blank.
std::string summed_counts_row(const Session& s, int ndet, int point);

}  // namespace varesko

#pragma once
// "Import XY file": a text file of x, y and optionally an esd per line, after any number of
// header lines, read into the current pattern with the identity calibration (x is plotted as
// it stands). Negative intensities are shifted up to zero and weak data scaled up to 20000.
// The menu command import_xy is declared in core/menu_commands.h.

#include <string_view>

#include "core/multi_element_reader.h"
#include "core/session.h"

namespace varesko {

inline constexpr int kXyUnit = 8;  // unit of the XY file

// Reads the records of an XY file, as import_xy does once the file is open and the names
// (data_dir, label_buf, name_line) are set: header records become title lines, data records
// points (stored from point 1 on), then the shift, the scaling and the summary, and, when any
// point was read, the pattern's count, window and identity calibration. `file_name` is the
// name without its directory, for the title of a file without header records. Returns the
// number of points stored, or kXyTooManyValues (said) when a data record holds more values
// than the columns asked for: the pattern is then left as it was.
inline constexpr int kXyTooManyValues = -1;
int read_xy_data(Session& s, const LineSource& next, std::string_view file_name);

// The summary of a text import read to its end: the counts of header and data records, the
// y scale of the pattern and the x range of the points read (first_x to last_x).
void write_import_summary(Session& s, int headers, int points, float first_x, float last_x);

}  // namespace varesko

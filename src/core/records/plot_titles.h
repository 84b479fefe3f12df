#pragma once
// Titles and header records.

#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

struct PlotTitles {
  static constexpr std::size_t kTitleLength = 80;
  std::string default_title_1;  // offered when a data file brings no title
  std::string default_title_2;
  // The keys I and i of the interactive plot step the cell of the active reference entry only
  // while this is 1 or 2.
  int cell_key_mode = 2;
  OneBased<std::string, kTitleLines> titles;  // line 1..10, 80 characters; 1 and 2 on every plot
  // The first 100 header lines of the last multi-element file read, each whole (trailing
  // blanks removed): "Read/Add Files and Save " writes them back as they were.
  OneBased<std::string, kHeaderRecords> header_records;
  int header_count = 0;  // header lines of that file, up to and including DATA (may pass 100)
};

}  // namespace varesko

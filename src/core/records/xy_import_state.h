#pragma once
// State of the XY and waveform importers.

#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

struct XyImportState {
  static constexpr std::size_t kImportFileNameLength = kFileNameLength;
  std::string import_file_name;  // file of the last import; the chooser starts from it
  static constexpr std::size_t kRecordLength = 80;
  std::string header_record;      // the last header record read
  std::string wave_header_line;   // a waveform header line,
  std::string wave_header_key;    // its text before the first ":"
  std::string wave_header_value;  // and after it
  OneBased<float, 3> record_values{};  // x, y and esd of the record being read
};

}  // namespace varesko

#pragma once
// Unit numbers, names and switches of the data files.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace varesko {

struct DataFileState {
  int calib_unit = 3;  // unit of the calibration files (EDF files, calibration save file)
  int data_unit = 4;   // unit of the data files (multi-element, header and JCPDS files)
  // Sample or scan name line: the saved 30-character scan name, the sample name or stem the
  // multi-element reader puts there, or the short name of an imported file; whole, it is the
  // base of the output names (core/output_names.h). Texts show its first 100 characters.
  static constexpr std::size_t kNameLineLength = 100;
  std::string name_line;
  bool name_line_is_file_name = true;  // false for a sample name or stem: no extension in it
  std::string name_source;             // the file the name line was read for ("" for none)
  // What the outputs named after the name line are written for, where that is not name_source
  // alone: the reads of a sum ("" otherwise).
  std::string name_owner;
  // Output files written in this session, each with the data file (or run) it was written for.
  std::map<std::string, std::string> outputs_written;
  // Of those, the automatic runs' files (fitted-range, single-peaks and strain files), each with
  // the whole name lines of the data files whose results it holds: their records name a data
  // file by the first 100 characters of its name line only.
  std::map<std::string, std::vector<std::string>> run_outputs_held;
  static constexpr std::size_t kPlotFileSpecLength = 110;
  std::string plot_file_spec;  // print-file device: directory, base name, ".ps/cps" etc.
  int series_mode = 0;  // file-series numbering mode: 0 until a multi-element read, then 2
  int jdetect = 1;      // active detector, 1..12
  int step_dir = 1;     // direction of the next file-series step: 1 next, 0 previous
  static constexpr std::size_t kBaseNameLength = 40;
  std::string base_name;  // base name of the data file (EDF and calibration save file names)
  int file_type = 2;      // 1 APS (name.NNN), 2 NSLS (nameNNNN.med)
  static constexpr std::size_t kEdfNameLength = 80;
  std::string edf_name;  // EDF file read last
  int log_on = 0;        // 1 while the log file is open
  int log_unit = 19;     // unit of the log file
  int auto_file_type = 2;  // data of the automatic run by directory: 1 chi, 2 multi-element
  int max_scan_name = 30;  // longest name written into name_line (characters)
};

}  // namespace varesko

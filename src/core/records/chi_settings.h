#pragma once
// The "Fit2D/Chi Setup" values, the state of the chi series, and two values shared with the
// automatic-fit set-up.

#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

struct ChiSettings {
  float angle_width = 5.0f;     // degrees, chi step from one file of a series to the next
  float starting_angle = 0.0f;  // degrees, chi of the first file read
  int angle_from_name = 0;      // 1: take chi from the file name
  int chi_mode = 0;             // the fitter's chi mode ("KOLVA Chi Mode")
  int files_per_run = 5;        // files of one chi automatic run
  int max_failed_opens = 6;     // stepped names that may fail to open before a series stops
  float current_chi = 0.0f;     // degrees, chi of the chi file read last
  // The chi file whose angle current_chi is, and where it lies: current_chi_steps files along
  // its series from the first file of that series (the file chosen with "Read File", the first
  // file a run by directory counts a folder's files from), which lies at starting_angle. The
  // angle is decided from these and the set-up in one place (tools/chi_files): the number the
  // name carries, or starting_angle and one angle_width a file, and the angle offset, whose
  // value it includes is current_chi_offset (degrees). current_chi_file is empty before the
  // first file of a series is read.
  std::string current_chi_file;
  long current_chi_steps = 0;
  float current_chi_offset = 0.0f;
  int chi_file_count = 0;       // number of the current file within a chi run (1..180)
  // Rejection threshold of the relative change of a fitted position or d-spacing, as a
  // fraction although the dialogs label it per cent (0.075 rejects changes above 7.5 %).
  float d_reject_percent = 0.075f;
  int pause_if_rejected = 0;  // pause after a rejected fit in a chi run
  int three_column = 0;       // the chi reader takes a third column as esd
  float angle_offset = 0.0f;  // degrees, added to every chi angle
  int chi_header_lines = 4;   // header lines of a chi file, the title line included
  // Directory of the automatic runs: the current directory at start-up (set by start-up).
  static constexpr std::size_t kWorkingDirectoryLength = 256;
  std::string working_directory;
  float offset_inc = 0.0f;  // degrees, step of the chi offset scan of "Read ChivsD File"
  int offset_count = 0;     // offsets of that scan
  static constexpr std::size_t kChiTitleLength = 80;
  std::string chi_title;  // title line of the chi file read last
  static constexpr std::size_t kChiFileNameLength = kFileNameLength;
  std::string chi_file_name;  // chi file last chosen or opened; the series steps from it
  // 1 when the chi file read last was read to its end (0 after a bad data line or the point
  // limit, whose pattern holds only the points read before it).
  int last_read_complete = 0;
};

}  // namespace varesko

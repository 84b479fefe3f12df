#pragma once
// The directories.

#include <cstddef>
#include <set>
#include <string>

namespace varesko {

struct FilePaths {
  // Non-zero when a directory is known for output: at start-up the length of the value of
  // file_path (0 when unset), then 1 after each multi-element file name the reader accepts.
  int alt_path_set = 0;
  // The alternate output directory, ending in the separator; set at start-up from file_path.
  static constexpr std::size_t kAltPathLength = 120;
  std::string alt_path;
  // 0 the data directory, 1 the alternate directory, 2 nothing writable. Start-up makes it
  // 1 when file_path is set.
  int output_directory_mode = 0;
  static constexpr std::size_t kTempPksPathLength = 120;
  std::string temp_pks_path;  // full name of the working peak file temp.pks
  // The working peak files this session has opened: what they hold is its own. Peak records
  // found in another temp.pks were left by an earlier session.
  std::set<std::string> temp_pks_opened;
  static constexpr std::size_t kDataDirLength = 120;
  std::string data_dir;  // directory of the current data file, ending in the separator
  int data_dir_len = 0;  // position (1-based) of that final separator
};

}  // namespace varesko

#include "core/list_files.h"

#include <algorithm>

#include "platform/system.h"
#include "platform/units.h"

namespace varesko {

bool read_list_name(Session& s, int unit, std::string_view list_file, std::string& name) {
  std::string line;
  for (;;) {
    if (s.units.read(unit, line) != iostat::ok) return false;
    const std::size_t end = line.find_last_not_of(" \t");
    if (end == std::string::npos) continue;  // a blank line names no file
    line.resize(end + 1);
    break;
  }
  std::replace(line.begin(), line.end(), '\\', '/');
  name = absolute_name(line, folder_of(absolute_name(list_file)));
  return true;
}

}  // namespace varesko

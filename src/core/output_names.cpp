#include "core/output_names.h"

#include <algorithm>
#include <cctype>

namespace varesko {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// True when `ext` (the text after a ".") is a file extension: one to four letters or digits
// (".med", ".001", ".mca", ".chi", ".xy"). In a name such as P3.3-GPa-T1950C-408psi-Fe-scan
// the text after the dot is part of the stem, not an extension.
// An empty extension (a name ending in ".") counts too: its dot is cut off with it.
bool is_extension(std::string_view ext) {
  if (ext.size() > 4) return false;
  return std::all_of(ext.begin(), ext.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

void set_name_line(Session& s, std::string_view name) {
  name = name.substr(0, std::min(name.size(), DataFileState::kNameLineLength));
  const std::size_t used = name.find_last_not_of(' ');
  s.data_file_state.name_line =
      std::string(name.substr(0, used == std::string_view::npos ? 0 : used + 1));
}

std::string output_name_part(std::string_view text) {
  std::string out(text);
  std::replace_if(out.begin(), out.end(), is_separator, '_');
  return out;
}

std::string output_base_name(std::string_view name_line) {
  // Trailing blanks and NULs of the fixed field are not part of the name.
  const std::size_t used = name_line.find_last_not_of(std::string_view(" \0", 2));
  name_line = name_line.substr(0, used == std::string_view::npos ? 0 : used + 1);
  const std::size_t sep = name_line.find_last_of("/\\");
  const std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
  std::size_t end = name_line.size();
  const std::size_t dot = name_line.rfind('.');
  if (dot != std::string_view::npos && dot >= start && is_extension(name_line.substr(dot + 1))) {
    end = dot;
  }
  std::string base;
  for (const char c : name_line.substr(0, end)) {
    if (c != '\0' && c != ' ') base += c;
  }
  return output_name_part(base);
}

}  // namespace varesko

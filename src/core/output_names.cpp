#include "core/output_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/messages.h"
#include "platform/frontend.h"
#include "platform/system.h"
#include "platform/units.h"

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

std::string_view without_trailing_blanks(std::string_view name) {
  // Trailing blanks and NULs of a fixed field are not part of the name.
  const std::size_t used = name.find_last_not_of(std::string_view(" \0", 2));
  return name.substr(0, used == std::string_view::npos ? 0 : used + 1);
}

// An absolute, normal form of a file name, so that one file has one key whatever the folder
// it was named from.
std::string file_key(std::string_view path) {
  if (path.empty()) return {};
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
  return ec ? std::string(path) : p.lexically_normal().string();
}

}  // namespace

void set_name_line(Session& s, std::string_view name, NameKind kind, std::string_view source) {
  DataFileState& df = s.data_file_state;
  const std::size_t used = name.find_last_not_of(' ');
  df.name_line = std::string(name.substr(0, used == std::string_view::npos ? 0 : used + 1));
  df.name_line_is_file_name = kind == NameKind::file;
  df.name_source = file_key(source);
  df.name_owner.clear();
}

std::string sample_name_of_file(std::string_view sample, std::string_view stem) {
  sample = without_trailing_blanks(sample);
  // Blanks, case and the separators of names ("gold.001" names the file whose stem is
  // "gold_001") do not tell names apart here.
  auto folded = [](std::string_view name) {
    std::string out;
    for (const char c : name) {
      if (c == ' ' || c == '\0' || c == '.' || c == '_' || c == '-' || is_separator(c)) continue;
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
  };
  const std::string in_sample = folded(sample);
  const std::string in_stem = folded(stem);
  // Only a sample name that is the stem names the file alone: one that holds the stem holds
  // the stems of other files as well ("fe15gpa" holds "fe1" and "fe15"), and the number of a
  // stem ("001") is that of a file in every series of the folder.
  if (in_stem.empty() || in_sample == in_stem) return std::string(sample);
  if (in_sample.empty() || in_stem.find(in_sample) != std::string::npos) return std::string(stem);
  return std::string(sample) + "_" + std::string(stem);
}

std::string output_name_part(std::string_view text) {
  std::string out(text);
  std::replace_if(out.begin(), out.end(), is_separator, '_');
  return out;
}

std::string output_base_name(std::string_view name, NameKind kind) {
  name = without_trailing_blanks(name);
  std::size_t end = name.size();
  if (kind == NameKind::file) {
    const std::size_t sep = name.find_last_of("/\\");
    const std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > start && is_extension(name.substr(dot + 1))) {
      end = dot;
    }
  }
  std::string base;
  for (const char c : name.substr(0, end)) {
    if (c != '\0' && c != ' ') base += c;
  }
  base = output_name_part(base);
  // A name that begins with "." would be hidden (or be "." or ".." itself).
  for (char& c : base) {
    if (c != '.') break;
    c = '_';
  }
  return base;
}

std::string output_base_name(const Session& s) {
  const DataFileState& df = s.data_file_state;
  std::string base = output_base_name(
      df.name_line, df.name_line_is_file_name ? NameKind::file : NameKind::sample);
  if (base.empty() && !df.name_source.empty()) {
    base = output_base_name(std::filesystem::path(df.name_source).filename().string());
  }
  return base;
}

std::string output_owner(const Session& s) {
  const DataFileState& df = s.data_file_state;
  if (!df.name_owner.empty()) return df.name_owner;
  if (!df.name_source.empty()) return df.name_source;
  return std::string(without_trailing_blanks(df.name_line));
}

namespace {

// True when the file named `component` (no folder) is an output named after `base`: the base
// and an ending after a "." (peak, print, EDF and export files), or the calibration save file.
bool output_of(std::string_view component, std::string_view base) {
  return (component.size() > base.size() && component.starts_with(base) &&
          component[base.size()] == '.') ||
         component == "ecsaved" + std::string(base) + ".dat";
}

// True when an output named after `base` is another's than `owner`'s: written in this session
// for another, or found in one of the folders outputs go to (the data folder, the alternate
// output folder, the current folder) and not written in this session for `owner`.
bool base_taken(const Session& s, const std::string& base, const std::string& owner) {
  for (const auto& [path, written_for] : s.data_file_state.outputs_written) {
    if (written_for != owner && output_of(file_name_of(path), base)) return true;
  }
  const FilePaths& fp = s.file_paths;
  for (const std::string& folder : {fp.data_dir, fp.alt_path, std::string()}) {
    if (!folder.empty() && !Units::exists(folder)) continue;
    for (const std::string& name : s.sys.list(folder + "*")) {
      if (!output_of(name, base)) continue;
      const std::optional<std::string> written = output_written_for(s, folder + name);
      if (!written || *written != owner) return true;
    }
  }
  return false;
}

}  // namespace

SumName sum_name(const Session& s, std::string_view name, int reads,
                 const std::vector<std::string>& files) {
  SumName sum;
  sum.owner = "the sum of";
  for (std::size_t i = 0; i < files.size(); ++i) sum.owner += (i == 0 ? " " : " + ") + files[i];
  const std::string first =
      std::string(without_trailing_blanks(name)) + "_sum" + std::to_string(reads);
  sum.name = first;
  // The base that the outputs take from the name (a sample name's stays whole).
  const auto base_of = [&s](const std::string& line) {
    return output_base_name(line, s.data_file_state.name_line_is_file_name ? NameKind::file
                                                                           : NameKind::sample);
  };
  for (int k = 2; base_taken(s, base_of(sum.name), sum.owner); ++k) {
    sum.taken = first;
    sum.name = first + "_" + std::to_string(k);
  }
  return sum;
}

std::optional<std::string> output_written_for(const Session& s, std::string_view path) {
  const auto& written = s.data_file_state.outputs_written;
  const auto it = written.find(file_key(path));
  if (it == written.end()) return std::nullopt;
  return it->second;
}

bool same_file(std::string_view a, std::string_view b) {
  std::error_code ec;
  const std::filesystem::path pa(a), pb(b);
  if (std::filesystem::equivalent(pa, pb, ec) && !ec) return true;
  return file_key(a) == file_key(b);
}

bool is_file_read(const Session& s, std::string_view path) {
  const std::string& source = s.data_file_state.name_source;
  return !source.empty() && !path.empty() && same_file(source, path);
}

namespace {

std::string trimmed_name(std::string_view name) {
  return std::string(without_trailing_blanks(name));
}

}  // namespace

bool output_free_for(Session& s, std::string_view path, const OutputCheck& check) {
  const auto refuse = [&](const std::string& text) {
    if (check.logged) {
      say_logged(s, text);
    } else {
      say(s, text);
    }
    return false;
  };
  const std::string name(path);
  // The question about the file on disk, No the default.
  const auto ask = [&](const std::string& text) {
    const BoxAnswer answer =
        s.frontend.message_box("Varesko / Replace file", name + "\n" + text + " " +
                                   std::string(check.question),
                               BoxButtons::yes_no, BoxAnswer::no);
    return answer == BoxAnswer::yes || refuse(name + " is kept as it is.");
  };
  if (is_file_read(s, path)) {
    return refuse(name + " is the file the data were read from; it is not replaced.");
  }
  const std::optional<std::string> other = output_written_for(s, path);
  if (check.others_held) {
    const std::vector<std::string>& others = *check.others_held;
    if (!others.empty() && Units::exists(path)) {
      const std::string more =
          others.size() > 1 ? " and " + std::to_string(others.size() - 1) + " more" : "";
      return ask("holds the results of data files " + std::string(check.owner) +
                 " did not fit (\"" + others.front() + "\"" + more + ").");
    }
    // This session wrote it, and it holds no other data file's results.
    if (other) return true;
  } else if (other) {
    if (*other == check.owner) return true;
    return refuse(name + " was written for " + *other + "; it is not replaced.");
  }
  if (!Units::exists(path)) return true;
  // A file of an earlier session, or of another program.
  const std::string current = trimmed_name(s.data_file_state.name_line);
  if (check.carried && trimmed_name(*check.carried) != current) {
    return refuse(name + " was written for \"" + trimmed_name(*check.carried) +
                  "\"; it is not replaced.");
  }
  if (check.asked ||
      (!check.data_folder.empty() && same_file(folder_of(file_key(path)), check.data_folder)))
    return true;
  const std::string names = check.carried ? " (it names \"" + current + "\")" : std::string();
  return ask("exists and was not written in this session" + names + ": " +
             std::string(check.written_by) + ".");
}

std::string own_data_folder(const Session& s) {
  return folder_of(s.data_file_state.name_source);
}

void take_data_folder(Session& s, std::string_view name) {
  FilePaths& fp = s.file_paths;
  const std::size_t slash = name.find_last_of('/');
  fp.data_dir = slash == std::string_view::npos ? std::string()
                                                : std::string(name.substr(0, slash + 1));
  fp.data_dir_len = static_cast<int>(fp.data_dir.size());
  if (fp.output_directory_mode == 1) fp.data_dir = fp.alt_path;
}

void output_written(Session& s, std::string_view path, std::string_view owner) {
  if (path.empty()) return;
  const std::string key = file_key(path);
  s.data_file_state.outputs_written[key] = std::string(owner);
  s.data_file_state.run_outputs_held.erase(key);
}

void run_output_written(Session& s, std::string_view path, std::string_view owner,
                        std::vector<std::string> held) {
  if (path.empty()) return;
  output_written(s, path, owner);
  s.data_file_state.run_outputs_held[file_key(path)] = std::move(held);
}

std::optional<std::vector<std::string>> run_output_held(const Session& s, std::string_view path) {
  const auto& held = s.data_file_state.run_outputs_held;
  const auto it = held.find(file_key(path));
  if (it == held.end()) return std::nullopt;
  return it->second;
}

}  // namespace varesko

/*
 * Puts up the open and save choosers for each kind of data file and runs two checks on data-file
 * names. Each choose_* wrapper hands a fixed filter list and a cancel policy to choose. choose
 * asks the frontend for a name, then passes it through with_default_extension. choose_output_file
 * loops through the same steps and adds its refusals. It reopens the chooser until a name passes
 * or the user cancels. The two name checks only report; they change nothing.
 */
#include "core/file_choosers.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/messages.h"
#include "core/output_names.h"
#include "platform/fortran_io.h"
#include "platform/system.h"
#include "platform/units.h"

namespace varesko {

namespace {

// Ten patterns, one per digit, so the filter matches any name with a "." followed by a digit, as
// in run.001.
const std::string kAllDigitExtensions = "*.0*;*.1*;*.2*;*.3*;*.4*;*.5*;*.6*;*.7*;*.8*;*.9*";

// Picks what a cancelled chooser does to the caller's buffer: clear it, or leave it untouched.
enum class OnCancel { empty_name, keep_name };

// A typed name without an extension, for a file that does not exist, gets ".txt" (the
// chooser's default extension); an existing file keeps its name as chosen.
std::string with_default_extension(std::string path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot counts only when it falls after the last "/": "/data/v1.2/scan" has no extension and
  // gets ".txt", while "/home/.rc" counts as having one.
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::error_code ec;
  // With the error_code overload, a path whose status cannot be read counts as missing instead of
  // throwing, so it also gets ".txt".
  if (!has_extension && !std::filesystem::exists(path, ec)) path += ".txt";
  return path;
}

bool choose(Session& s, std::string& name, const std::vector<FileFilter>& filters,
            OnCancel on_cancel) {
  // The buffer's current contents are the chooser's start name.
  std::optional<std::string> chosen = s.frontend.choose_file(kChooserTitle, filters, name);
  // A dismissed dialog and an empty answer are handled the same way.
  if (!chosen || chosen->empty()) {
    say(s, "No file name specified");
    if (on_cancel == OnCancel::empty_name) name.clear();
    return false;
  }
  // The buffer is overwritten only when a name was chosen.
  name = with_default_extension(std::move(*chosen));
  return true;
}

}  // namespace

std::string folder_start_name(std::string_view name) {
  const std::string folder = folder_of(absolute_name(name));
  // Root stays "/" rather than becoming "//"; an empty folder stays empty.
  return folder.empty() || folder == "/" ? folder : folder + "/";
}

bool choose_output_file(Session& s, std::string& name, const std::vector<FileFilter>& filters,
                        const OutputGuard& guard) {
  // Every refusal below reopens the chooser, which then starts from the refused name, because the
  // buffer is updated before the checks run.
  for (;;) {
    std::optional<std::string> chosen =
        s.frontend.choose_save_file(kSaveChooserTitle, filters, name);
    if (!chosen || chosen->empty()) {
      say(s, "No file name specified");
      name.clear();
      return false;
    }
    const std::string path = with_default_extension(std::move(*chosen));
    name = path;
    const auto input = std::find_if(guard.inputs.begin(), guard.inputs.end(),
                                    [&](const std::string& in) { return same_file(in, path); });
    if (input != guard.inputs.end()) {
      s.frontend.message_box(guard.box_title,
                             path + "\nis one of the files this command reads; it is not "
                                    "replaced. Choose another name for the output file.",
                             BoxButtons::ok, BoxAnswer::ok);
      continue;
    }
    // The working peak file is started again for the next pattern: an output written there
    // would be lost.
    const std::string& working = s.file_paths.temp_pks_path;
    // While the session has no working peak file, its path is empty and this check is skipped.
    if (!working.empty() && same_file(working, path)) {
      s.frontend.message_box(guard.box_title,
                             path + "\nis this session's working peak file; it is not replaced. "
                                    "Choose another name for the output file.",
                             BoxButtons::ok, BoxAnswer::ok);
      continue;
    }
    // An unreadable status counts as not a folder, so such a path goes on to the replace check and
    // the open.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      s.frontend.message_box(guard.box_title,
                             path + "\nis a folder. Choose a file name for the output file.",
                             BoxButtons::ok, BoxAnswer::ok);
      continue;
    }
    // A device under the name is no file to replace: the open says so. Only an
    // output that stands for itself (an earlier output of this kind, written in this session)
    // is replaced without a question; another file's output (its peak file, an export) holds
    // that file's results.
    if (guard.ask_before_replacing && Units::exists(path)) {
      const std::optional<std::string> written = output_written_for(s, path);
      // The only existing file replaced without a question is one that output_written_for reports
      // as written for this same path.
      if (!written || !same_file(*written, path)) {
        const std::string what =
            written ? "\nholds what was written for " + *written + " in this session."
                    : "\nexists and was not written in this session.";
        const BoxAnswer answer = s.frontend.message_box(
            guard.box_title, path + what + " Replace it?", BoxButtons::yes_no, BoxAnswer::no);
        // Any answer other than Yes reopens the chooser, and the box's default is No.
        if (answer != BoxAnswer::yes) continue;
      }
    }
    return true;
  }
}

const std::vector<FileFilter>& aps_file_filters() {
  // Built once, on first call; the returned reference stays valid for the whole run. The order
  // matters because the first filter is the one selected.
  static const std::vector<FileFilter> f{{"APS Files", kAllDigitExtensions},
                                         {"QRM Files", "*.MED"},
                                         {"MCA Files", "*.MCA"},
                                         {"All Files", "*.*"}};
  return f;
}

const std::vector<FileFilter>& med_file_filters() {
  static const std::vector<FileFilter> f{{"QRM MED Files", "*.MED"},
                                         {"APS Files", kAllDigitExtensions},
                                         {"MCA Files", "*.MCA"},
                                         {"All Files", "*.*"}};
  return f;
}

const std::vector<FileFilter>& chi_file_filters() {
  static const std::vector<FileFilter> f{
      {"CHI Files", "*.chi"}, {"Ang Vs D", "*.dat"}, {"All Files", "*.*"}};
  return f;
}

const std::vector<FileFilter>& auto_list_file_filters() {
  static const std::vector<FileFilter> f{{"KOLVA auto list", "*.list"}, {"All Files", "*.*"}};
  return f;
}

const std::vector<FileFilter>& template_file_filters() {
  static const std::vector<FileFilter> f{{"KOLVA template file", "*.template*"},
                                         {"All Files", "*.*"}};
  return f;
}

const std::vector<FileFilter>& udat_file_filters() {
  static const std::vector<FileFilter> f{
      {"udat Files", "*.udat"}, {"xy   Files", "*.xy"},  {"xy?  Files", "*.xy*"},
      {"txt  Files", "*.txt"},  {"raw  Files", "*.raw"}, {"dat  Files", "*.dat"},
      {"chi  Files", "*.chi"},  {"gsas Files", "*.gs*"}, {"All  Files", "*.*"}};
  return f;
}

const std::vector<FileFilter>& peak_file_filters() {
  static const std::vector<FileFilter> f{
      {"Peak Files", "*.pk*"}, {"Pow Peak Files", "*.powpks*"}, {"All Files", "*.*"}};
  return f;
}

const std::vector<FileFilter>& edf_file_filters() {
  static const std::vector<FileFilter> f{{"EDF Files", "*.edf"}, {"All Files", "*.*"}};
  return f;
}

const std::vector<FileFilter>& jcpds_file_filters() {
  static const std::vector<FileFilter> f{{"jcpds Files", "*.jcpds"}, {"All Files", "*.*"}};
  return f;
}

// The wrappers differ only in filter list and cancel policy: aps, med and chi clear the buffer on
// cancel, the rest keep it.
bool choose_aps_file(Session& s, std::string& name) {
  return choose(s, name, aps_file_filters(), OnCancel::empty_name);
}
bool choose_med_file(Session& s, std::string& name) {
  return choose(s, name, med_file_filters(), OnCancel::empty_name);
}
bool choose_chi_file(Session& s, std::string& name) {
  return choose(s, name, chi_file_filters(), OnCancel::empty_name);
}
bool choose_udat_file(Session& s, std::string& name) {
  return choose(s, name, udat_file_filters(), OnCancel::keep_name);
}
bool choose_peak_file(Session& s, std::string& name) {
  return choose(s, name, peak_file_filters(), OnCancel::keep_name);
}
bool choose_edf_file(Session& s, std::string& name) {
  return choose(s, name, edf_file_filters(), OnCancel::keep_name);
}
bool choose_jcpds_file(Session& s, std::string& name) {
  return choose(s, name, jcpds_file_filters(), OnCancel::keep_name);
}
bool choose_auto_list_file(Session& s, std::string& name) {
  return choose(s, name, auto_list_file_filters(), OnCancel::keep_name);
}
bool choose_template_file(Session& s, std::string& name) {
  return choose(s, name, template_file_filters(), OnCancel::keep_name);
}

bool warn_blanks_in_name(Session& s, std::string_view name) {
  // Only the ASCII space counts; a tab or other whitespace raises no warning.
  if (name.find(' ') == std::string_view::npos) return false;
  s.frontend.message_box("Varesko / Bad filename",
                         "File Specification contains embedded spaces.\n"
                         "Some program features may not work.",
                         BoxButtons::ok, BoxAnswer::ok);
  // The blank lines before and after set the two warning lines apart in the text window and the
  // log.
  write_text_logged(s, "");
  say_logged(s, "*** Warning: File Specification contains one or more spaces.");
  say_logged(s, "              Some program features may not work.");
  write_text_logged(s, "");
  return true;
}

int data_dir_length(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  // Example: "/data/run.001" has its last "/" at index 5, so the result is 6, the length of
  // "/data/"; a name without "/" gives 0.
  return slash == std::string_view::npos ? 0 : static_cast<int>(slash + 1);
}

bool data_path_too_long(Session& s, std::string_view name) {
  const int length = data_dir_length(name);
  // A directory length of exactly kMaxDataDirLength is still accepted.
  if (length <= kMaxDataDirLength) return false;
  write_text_logged(s, Rec().X(1).A("Path to datafiles too long (").I(length, 3).A(" characters)."));
  s.frontend.message_box("RDAPS / FileOpen",
                         "Filepath too long. Shorten path to data files and try again.",
                         BoxButtons::ok, BoxAnswer::ok);
  // True tells the caller the name was refused; the line and the box have already been shown.
  return true;
}

}  // namespace varesko

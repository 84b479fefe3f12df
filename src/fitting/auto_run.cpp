#include "fitting/auto_run.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/current_detector.h"
#include "core/file_choosers.h"
#include "core/list_files.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/multi_element_reader.h"
#include "core/output_names.h"
#include "core/session.h"
#include "display/peak_files.h"
#include "fitting/multi_detector.h"
#include "fitting/templates.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/system.h"
#include "platform/units.h"

namespace varesko {

namespace {

std::string trimmed(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string without_leading_blanks(std::string text) {
  const std::size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

std::string field(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

// Start of the last path component.
std::size_t component_start(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Position of the "." of the extension (the last "." of the last component), or npos.
std::size_t extension_dot(std::string_view name) {
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot < component_start(name)) return std::string_view::npos;
  return dot;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Names

std::string through_extension_dot(std::string_view name) {
  const std::size_t dot = extension_dot(name);
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(0, dot + 1));
}

std::string fitted_range_file_name(std::string_view filefirst, int detector, int k) {
  return through_extension_dot(trimmed(filefirst)) + "d" + std::to_string(detector) + "r" +
         std::to_string(k);
}

std::string run_peak_file_name(const Session& s, std::string_view first, bool list_mode) {
  const std::string name = trimmed(first);
  if (name.empty()) return {};
  const std::size_t start = component_start(name);
  const FilePaths& fp = s.file_paths;
  const std::string dir = fp.output_directory_mode == 1 ? fp.alt_path : name.substr(0, start);
  const int type = s.data_file_state.file_type;
  const std::string base =
      list_mode ? output_base_name(std::string_view(name).substr(start))
                : output_base_name(header_file_name(name, type).header_stem, NameKind::sample);
  return dir + base + ".pk" + std::to_string(s.data_file_state.jdetect);
}

std::string single_peaks_file_name(const Session& s, std::string_view run_peak_file,
                                   bool numbered, std::string_view after_number) {
  if (s.chi_settings.chi_mode == 1) {
    return without_leading_blanks(trimmed(s.chi_settings.working_directory) + "_all.pks");
  }
  const std::string name = without_leading_blanks(trimmed(run_peak_file));
  const std::size_t dot = extension_dot(name);
  if (dot == std::string::npos) return name + "all.pks";
  const std::string after = output_base_name(after_number, NameKind::sample);
  if (numbered && !after.empty() && dot >= after.size() &&
      std::string_view(name).substr(0, dot).ends_with(after)) {
    // The number lies inside the name (x_048_2): it goes with the "_" before it, and what
    // follows it stays.
    std::size_t end = dot - after.size();
    const std::size_t digits_end = end;
    while (end > component_start(name) && is_digit(name[end - 1])) --end;
    if (end < digits_end && end > component_start(name) && name[end - 1] == '_') {
      return name.substr(0, end - 1) + after + "all.pks";
    }
  }
  // The four characters before the extension (the number of the series) go; a shorter stem
  // goes whole, the folder stays.
  const std::size_t cut = numbered ? 4 : 0;
  const std::size_t keep = std::max(dot >= cut ? dot - cut : 0, component_start(name));
  return name.substr(0, keep) + "all.pks";
}

std::string after_series_number(std::string_view name, int file_type) {
  const std::size_t dot = extension_dot(name);
  if (file_type != 1 || dot == std::string_view::npos) return {};
  std::size_t end = dot + 1;
  while (end < name.size() && is_digit(name[end])) ++end;
  return end == dot + 1 ? std::string() : std::string(trimmed(name.substr(end)));
}

std::string strain_file_name(std::string_view run_peak_file) {
  return without_leading_blanks(through_extension_dot(trimmed(run_peak_file)) + "strain");
}

std::optional<SeriesNumber> series_number(std::string_view name, SeriesField field) {
  const std::size_t dot = extension_dot(name);
  std::size_t first = 0;
  std::size_t last = 0;
  SeriesNumber out;
  if (field == SeriesField::extension) {
    if (dot == std::string_view::npos) return std::nullopt;
    first = dot + 1;
    last = first;
    while (last < name.size() && is_digit(name[last])) ++last;
    out.stem = std::string(name.substr(0, dot + 1));
  } else {
    last = dot == std::string_view::npos ? name.size() : dot;
    first = last;
    const std::size_t start = component_start(name);
    while (first > start && is_digit(name[first - 1])) --first;
    out.stem = std::string(name.substr(0, first));
  }
  if (first == last) return std::nullopt;
  const auto [p, ec] = std::from_chars(name.data() + first, name.data() + last, out.number);
  if (ec != std::errc() || p != name.data() + last) return std::nullopt;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Output files

int open_run_file(Session& s, int unit, const std::string& name) {
  return s.units.open(unit, name, {.status = OpenStatus::unknown, .atomic = true});
}

bool close_run_file(Session& s, int unit, Dispose dispose) {
  return close_checked(s, unit, {}, dispose);
}

namespace {

// The units of a run's output files that are open.
std::vector<int> open_run_units(const Session& s) {
  std::vector<int> units;
  for (const int unit : {kSinglePeaksUnit, kStrainUnit}) units.push_back(unit);
  for (int k = 1; k <= static_cast<int>(kMaxTemplateRanges); ++k)
    units.push_back(kFittedRangeUnitBase + k);
  std::erase_if(units, [&s](int unit) { return !s.units.is_open(unit); });
  return units;
}

}  // namespace

bool run_files_synced(Session& s) {
  bool ok = true;
  for (const int unit : open_run_units(s)) ok = s.units.sync(unit) == iostat::ok && ok;
  return ok;
}

bool close_run_files(Session& s, RunFilesEnd end, std::vector<std::string>* not_written) {
  const std::vector<int> units = open_run_units(s);
  // Every file whole on the disk before any of them replaces an earlier one: a run's files
  // are all of this run, or all as they were.
  bool keep = end == RunFilesEnd::keep && run_files_synced(s);
  if (keep) {
    // A file that can still not be renamed onto its name says so (close_run_file).
    for (const int unit : units) {
      const std::string name = s.units.name(unit);
      if (close_run_file(s, unit, Dispose::keep)) continue;
      keep = false;
      if (not_written) not_written->push_back(name);
    }
    return keep;
  }
  std::string left;
  for (const int unit : units) {
    const std::string name = s.units.name(unit);
    left += (left.empty() ? "" : ", ") + name;
    if (not_written && end != RunFilesEnd::drop) not_written->push_back(name);
    close_run_file(s, unit, Dispose::remove);
  }
  if (!left.empty() && end != RunFilesEnd::drop) {
    say_logged(s, "The run's output files are left as they were before it: " + left + ".");
  }
  return keep;
}

bool run_files_open(const Session& s) { return !open_run_units(s).empty(); }

RunFilesGuard::RunFilesGuard(Session& s, std::vector<int> more_units)
    : s_(s), more_units_(std::move(more_units)), exceptions_(std::uncaught_exceptions()) {}

RunFilesGuard::~RunFilesGuard() {
  if (std::uncaught_exceptions() <= exceptions_) return;
  // Nothing is said while the run unwinds; the earlier files stay as they were.
  try {
    std::vector<int> units = open_run_units(s_);
    units.insert(units.end(), more_units_.begin(), more_units_.end());
    for (const int unit : units) {
      if (s_.units.is_open(unit)) s_.units.close(unit, Dispose::remove);
    }
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------------------------
// The earlier files of a run's names

namespace {

// The length of the name at the end of a record of a run's file (the fitted-range and
// single-peaks lines cut the name line to it; the strain lines pad it to it).
constexpr std::size_t kRecordNameLength = DataFileState::kNameLineLength;

// A name as a record's end gives it: without blanks before or after it.
std::string record_name(std::string_view text) { return without_leading_blanks(trimmed(text)); }

// The name that ends the record `line` (its last 100 characters, blanks around them left
// out), added to `names` where it is not there yet; a blank line adds none.
void add_record_field(std::vector<std::string>& names, const std::string& line) {
  if (line.find_first_not_of(' ') == std::string::npos) return;
  const std::size_t from = line.size() > kRecordNameLength ? line.size() - kRecordNameLength : 0;
  std::string field = record_name(std::string_view(line).substr(from));
  if (std::find(names.begin(), names.end(), field) == names.end()) names.push_back(std::move(field));
}

// Whether the record field `field` names the data file of the name line `name`: the whole
// name line, or, of a longer one, the first (or, at the end of a strain line, the last) 100
// characters (`cut`).
bool names_whole(const std::string& field, const std::string& name) {
  return name.size() <= kRecordNameLength && field == record_name(name);
}
bool names_cut(const std::string& field, const std::string& name) {
  return name.size() > kRecordNameLength &&
         (field == record_name(name.substr(0, kRecordNameLength)) ||
          field == record_name(name.substr(name.size() - kRecordNameLength)));
}

// What the earlier file of a run's file holds, as far as the run can tell.
struct HeldResults {
  // The data files whose results it holds that are none of the run's.
  std::vector<std::string> others;
  // Records that name one of the run's data files by no more than the first 100 characters
  // (or the last, at the end of a strain line) of its longer name line: another data file of
  // that start (another member, or a collection made again, of a long-named series) may have
  // written them.
  std::vector<std::string> unsure;
  bool own() const { return others.empty() && unsure.empty(); }
};

// What the file `path` holds of data files other than the run's; nothing of them when there
// is no such file, nullopt when it does not read. A file this session wrote for a run holds
// the results of the data files that run fitted, whole names known.
std::optional<HeldResults> held_results(Session& s, const RunFiles& run, const std::string& path,
                                        int head_lines) {
  HeldResults held;
  const auto is_fitted = [&run](std::string_view name) {
    return std::find(run.fitted.begin(), run.fitted.end(), name) != run.fitted.end();
  };
  if (const std::optional<std::vector<std::string>> written = run_output_held(s, path);
      written && Units::exists(path)) {
    for (const std::string& name : *written)
      if (!is_fitted(name)) held.others.push_back(name);
    return held;
  }
  const std::optional<std::vector<std::string>> fields = run_file_data_names(s, path, head_lines);
  if (!fields) return std::nullopt;
  for (const std::string& field : *fields) {
    const auto whole = [&field](const std::string& name) { return names_whole(field, name); };
    const auto cut = [&field](const std::string& name) { return names_cut(field, name); };
    if (std::any_of(run.fitted.begin(), run.fitted.end(), whole)) continue;
    if (std::any_of(run.fitted.begin(), run.fitted.end(), cut)) {
      held.unsure.push_back(field);
    } else {
      held.others.push_back(field);
    }
  }
  return held;
}

// The line `line` with `beside` in the place of `name` where it is a head line that names the
// file in a field of its own after leading blanks (" " and 80 characters in a series run's
// fitted-range files, 100 characters in a chi run's); otherwise the line as it is.
std::string renamed_head_line(const std::string& line, const std::string& name,
                              const std::string& beside) {
  const std::size_t at = line.find_first_not_of(' ');
  if (at == std::string::npos) return line;
  const std::size_t width = line.size() - at;
  if (line.compare(at, std::string::npos, field(name, width)) != 0) return line;
  return line.substr(0, at) + field(beside, width);
}

// The run's file open on `unit` as `name` goes to `beside` instead: its records are written
// there anew (a head line that names the file names `beside`), and the earlier file of `name`
// stays as it is, whatever comes of it. False when they could not all be written: the unit
// is then closed, or left open on `beside` so that its close says so.
bool write_beside(Session& s, int unit, int head_lines, const std::string& name,
                  const std::string& beside) {
  Units& u = s.units;
  std::vector<std::string> lines;
  std::string line;
  int st = u.rewind(unit);
  while (st == iostat::ok && (st = u.read(unit, line)) == iostat::ok) lines.push_back(line);
  close_run_file(s, unit, Dispose::remove);
  if (st != iostat::end || open_run_file(s, unit, beside) != iostat::ok) return false;
  bool ok = true;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const bool head = n < static_cast<std::size_t>(std::max(head_lines, 0));
    const std::string& l = lines[n];
    ok = u.write(unit, head ? renamed_head_line(l, name, beside) : l) == iostat::ok && ok;
  }
  return ok && u.sync(unit) == iostat::ok;
}

// The run's data files whose results its file open on `unit` holds: those its records name
// (whole, or by the start of a longer name). The unit is left at the end of its file.
std::vector<std::string> fitted_in_unit(Session& s, const RunFiles& run, int unit, int head_lines) {
  std::vector<std::string> fields;
  std::string line;
  if (s.units.rewind(unit) == iostat::ok) {
    for (int n = 1; s.units.read(unit, line) == iostat::ok; ++n) {
      if (n > head_lines) add_record_field(fields, line);
    }
  }
  std::vector<std::string> held;
  for (const std::string& name : run.fitted) {
    const bool named = std::any_of(fields.begin(), fields.end(), [&name](const std::string& f) {
      return names_whole(f, name) || names_cut(f, name);
    });
    if (named && std::find(held.begin(), held.end(), name) == held.end()) held.push_back(name);
  }
  return held;
}

int head_lines_of(const RunFiles& run, int unit) {
  const auto it = run.head_lines.find(unit);
  return it == run.head_lines.end() ? 0 : it->second;
}

}  // namespace

std::optional<std::vector<std::string>> run_file_data_names(Session& s, const std::string& path,
                                                            int head_lines) {
  std::vector<std::string> names;
  if (!Units::exists(path)) return names;
  Units& u = s.units;
  if (u.open(kTemplateUnit, path, {.status = OpenStatus::old}) != iostat::ok) return std::nullopt;
  std::string line;
  int st = iostat::ok;
  for (int n = 1; (st = u.read(kTemplateUnit, line)) == iostat::ok; ++n) {
    if (n > head_lines) add_record_field(names, line);
  }
  u.close(kTemplateUnit);
  if (st != iostat::end) return std::nullopt;
  return names;
}

std::string beside_name(std::string_view name, int k) {
  const std::string mark = k <= 1 ? "_new" : "_new" + std::to_string(k);
  const std::size_t dot = extension_dot(name);
  if (dot == std::string_view::npos || dot == component_start(name)) return std::string(name) + mark;
  return std::string(name.substr(0, dot)) + mark + std::string(name.substr(dot));
}

int open_run_output(Session& s, const RunFiles& run, int unit, const std::string& name) {
  // The earlier file is judged by what it holds once the run has fitted its files.
  if (!output_free_for(s, name,
                       {.owner = run.owner,
                        .logged = true,
                        .asked = true,
                        .others_held = std::vector<std::string>{}}))
    return iostat::open_failed;
  return open_run_file(s, unit, name);
}

namespace {

// Before the open files of a run replace the earlier files of their names: each is judged, and
// goes beside the earlier file where that is kept (end_run_files). The names the run's files
// will have.
std::vector<std::string> settle_run_files(Session& s, RunFiles& run,
                                          std::vector<std::string>* not_written) {
  const std::vector<int> units = open_run_units(s);
  std::vector<std::string> names;
  for (const int unit : units) names.push_back(s.units.name(unit));
  for (std::size_t i = 0; i < units.size(); ++i) {
    const int unit = units[i];
    const std::string name = names[i];
    const int head = head_lines_of(run, unit);
    const std::vector<std::string> holds = fitted_in_unit(s, run, unit, head);
    const std::optional<HeldResults> held = held_results(s, run, name, head);
    OutputCheck check{
        .owner = run.owner,
        .data_folder = run.folder,
        .logged = true,
        .question = "Replace it? (No keeps it, and the run's file is written beside it.)"};
    std::string written_by;
    if (held && (!held->others.empty() || held->unsure.empty())) {
      check.others_held = held->others;
    } else {
      // A file whose records do not read, or name the run's data files by part of their
      // names only, cannot tell whose results it holds: it is asked about.
      written_by = held ? "its records name their data files by the first " +
                              std::to_string(kRecordNameLength) +
                              " characters of longer names, which other data files may share "
                              "(\"" + held->unsure.front() + "\")"
                        : "its records do not read";
      check.data_folder.clear();
      check.written_by = written_by;
    }
    if (output_free_for(s, name, check)) {
      run.holds[name] = holds;
      continue;
    }
    // The earlier file stays: the run's goes to the first name beside it that no other file
    // holds, or that holds the results of the run's own data files alone (a run of these files
    // again goes back to the file it wrote beside it before).
    std::string beside;
    for (int k = 1; k <= 999 && beside.empty(); ++k) {
      const std::string candidate = beside_name(name, k);
      if (std::find(names.begin(), names.end(), candidate) != names.end() ||
          is_file_read(s, candidate))
        continue;
      if (!name_taken(candidate)) {
        beside = candidate;
      } else if (Units::exists(candidate) && same_file(folder_of(candidate), run.folder)) {
        const std::optional<HeldResults> earlier = held_results(s, run, candidate, head);
        if (earlier && earlier->own()) beside = candidate;
      }
    }
    if (!beside.empty() && write_beside(s, unit, head, name, beside)) {
      say_logged(s, "The run's file of that name is written as " + beside + ".");
      names[i] = beside;
      run.holds[beside] = holds;
      continue;
    }
    if (beside.empty()) {
      close_run_file(s, unit, Dispose::remove);
      say_logged(s, "No name beside " + name + " is free: the run's file is not written.");
    } else if (!s.units.is_open(unit)) {
      // One left open is said when the run's files are closed.
      say_logged(s, "Error: can not write " + beside);
    }
    if (not_written) not_written->push_back(beside.empty() ? name : beside);
    names[i].clear();
  }
  std::erase(names, std::string());
  return names;
}

// This session's record that the run's files, written as `names`, hold the results of the
// run's data files.
void run_files_written(Session& s, const RunFiles& run, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const auto it = run.holds.find(name);
    run_output_written(s, name, run.owner, it == run.holds.end() ? run.fitted : it->second);
  }
}

}  // namespace

RunFilesClosed end_run_files(Session& s, RunFiles& run, RunFilesEnd end,
                             std::vector<std::string>* not_written) {
  RunFilesClosed c;
  // The earlier files of their names are judged once the run's files are whole.
  if (end == RunFilesEnd::keep && run_files_open(s) && run_files_synced(s))
    c.names = settle_run_files(s, run, not_written);
  c.closed = close_run_files(s, end, not_written);
  if (c.closed && end == RunFilesEnd::keep) run_files_written(s, run, c.names);
  return c;
}

int saved_with_results_written(const Session& s, int saved, bool run_outputs_written) {
  return s.auto_fit_setup.create_pk_files == 1 || run_outputs_written ? saved : 0;
}

void say_empty_auto_list(Session& s) {
  s.frontend.message_box("KOLVA / Auto", "The auto list file holds no file names.",
                         BoxButtons::ok, BoxAnswer::ok);
}

bool run_files_flushed(Session& s) {
  bool ok = true;
  const auto flushed = [&s](int unit) {
    return s.units.flush(unit) != iostat::write_failed && !s.units.write_failed(unit);
  };
  for (const int unit : {kSinglePeaksUnit, kStrainUnit}) ok = flushed(unit) && ok;
  for (int k = 1; k <= static_cast<int>(kMaxTemplateRanges); ++k) {
    ok = flushed(kFittedRangeUnitBase + k) && ok;
  }
  return ok;
}

bool working_peak_file_usable(const Session& s) { return s.units.is_open(kPeakFileUnit); }

void say_run_stops(Session& s) {
  say_logged(s, "The run stops after " + trimmed(s.current_pattern.data_file_name) +
                    ": its output files cannot be written.");
}

void say_when_no_output_is_set(Session& s) {
  const AutoFitSetup& af = s.auto_fit_setup;
  if (af.create_pk_files == 1 || af.create_all_pks == 1 || af.create_region_files == 1) return;
  say_logged(s, "No output file is ticked in \"Auto Peakfit Setup\" (pk files, all.pks file,"
                " region files): nothing the run fits is kept.");
}

void say_files_saved(Session& s, int fitted, int saved, int passed_over,
                     const std::vector<std::string>& not_written) {
  std::string text =
      "Data files fitted: " + std::to_string(fitted) + ", saved: " + std::to_string(saved);
  if (passed_over > 0) text += ", passed over: " + std::to_string(passed_over);
  for (std::size_t i = 0; i < not_written.size(); ++i) {
    text += (i == 0 ? "; not written: " : ", ") + not_written[i];
  }
  say_logged(s, text + ".");
}

// ---------------------------------------------------------------------------------------------
// Heads

std::string fitted_range_head(bool chi_mode) {
  return Rec()
      .X(3)
      .A("H,")
      .X(2)
      .A("K,")
      .X(2)
      .A("L,")
      .X(4)
      .A("D,")
      .X(3)
      .X(5)
      .A("I,")
      .X(2)
      .X(1)
      .A("Channel,")
      .X(1)
      .A("sigChan,")
      .X(2)
      .A("FWHM,")
      .X(1)
      .X(1)
      .A("sigFWHM,")
      .X(1)
      .A(chi_mode ? "Chi Ang," : "Energy,")
      .X(1)
      .A("Seq,")
      .X(3)
      .A("   Temp,   ")
      .A("   OilP,  ")
      .A("  HtrPwr, ")
      .A("   GoF")
      .str();
}

std::string series_single_peaks_head(bool chi_mode) {
  return std::string("%    H,  K,  L,   D,               I,       dI,   ") +
         (chi_mode ? " Chan,    dCh,  FWHMc,  SigFWhm,    Chi Angle "
                   : " Chan,    dCh,  FWHMc,  SigFWhm,    E(KeV)    ");
}

std::string series_strain_head() {
  return std::string(" ") + "   H   K   L  " +
         "Ave D    Intercept  Slope      Slope/Int     R**2" + "   Dets    Used  Chi";
}

// ---------------------------------------------------------------------------------------------
// The run

namespace {

class SeriesRun {
 public:
  explicit SeriesRun(Session& s)
      : s_(s), af_(s.auto_fit_setup), df_(s.data_file_state), list_mode_(af_.iautofilesource == 1) {}

  void run();

 private:
  bool start();
  bool read_template();
  bool open_output_files();
  bool open_one(int unit, const std::string& name, std::string_view box_title,
                std::string_view box_text);
  bool fit_files();  // false when the list file does not open
  bool fit_one(int i);  // false ends the run
  void make_detector_current();
  void list_active_template();
  bool close_output_files(RunFilesEnd end);
  void end_steps();
  void update_template_file();
  bool rewrite_template_file(const std::string& name);

  void box(std::string_view title, std::string_view text) {
    s_.frontend.message_box(title, text, BoxButtons::ok, BoxAnswer::ok);
  }

  Session& s_;
  AutoFitSetup& af_;
  DataFileState& df_;
  const bool list_mode_;
  std::string first_;          // filefirst as a name: trailing blanks removed, "/" separators
  std::string template_name_;  // the template file of this run
  bool template_read_ = false;
  bool template_names_detector_ = false;  // the template's header names the run's detector
  int template_detector_ = 0;
  int names_read_ = 0;    // names (not blank lines) read from the list file
  int files_read_ = 0;    // data files that opened (and were fitted)
  int files_saved_ = 0;   // data files whose results were written
  int passed_over_ = 0;   // members of the series or list that could not be read
  bool write_failed_ = false;  // the run stopped: its outputs could not be written
  RunFiles files_;  // the run's output files: their heads and the data files they hold
  std::vector<std::string> not_written_;  // outputs of the run that could not be written
  std::string owner() const { return "the run from " + first_; }
};

void SeriesRun::run() {
  if (start() && !fit_files()) {
    // Nothing was fitted: the earlier output files stay, the template is not written back.
    close_output_files(RunFilesEnd::drop);
    af_.auto_mode = 0;
    af_.use_file_sequence = 0;
    return;
  }
  end_steps();
}

// Everything before the first file; false ends the run (through the end steps).
bool SeriesRun::start() {
  if (df_.jdetect == 0) name_active_detector(s_, 1);
  first_ = trimmed(af_.filefirst);
  std::replace(first_.begin(), first_.end(), '\\', '/');
  if (!list_mode_) {
    const SeriesField field =
        df_.file_type == 1 ? SeriesField::extension : SeriesField::before_extension;
    // A series needs a first number and at least one file (a last file before the first
    // gives none). The last file chosen with the first is of its series and gives the number
    // of files: a pair that is no series, kept by a command that does not check it (a choice
    // refused in the set-up, then cancelled), fits nothing.
    std::string last = trimmed(af_.filelast);
    std::replace(last.begin(), last.end(), '\\', '/');
    std::optional<int> files = af_.iauto_numfiles;
    if (!last.empty()) files = sequence_length(s_, first_, last);
    if (files) af_.iauto_numfiles = *files;
    if (!files || !series_number(first_, field) || af_.iauto_numfiles < 1) {
      box("KOLVA / Auto", "Problem with auto file selection. Check setup.");
      return false;
    }
  }
  if (!read_template()) return false;
  say_when_no_output_is_set(s_);
  const BoxAnswer answer =
      s_.frontend.message_box("KOLVA / Auto", "OK to continue?", BoxButtons::yes_no, BoxAnswer::no);
  if (answer != BoxAnswer::yes) return false;
  // The template's detector is the run's: its outputs are named after it.
  if (template_names_detector_) name_active_detector(s_, template_detector_);
  if (!open_output_files()) {
    // The run ends before its first file: the files opened so far do not replace earlier ones,
    // and the template is not written back.
    close_output_files(RunFilesEnd::drop);
    write_failed_ = true;
    return false;
  }
  af_.iautocnt = 0;
  df_.step_dir = 1;
  df_.series_mode = 2;
  return true;
}

// Chooses the template file and reads it into the active template.
bool SeriesRun::read_template() {
  // The chooser offers the template of the previous run.
  if (!choose_template_file(s_, af_.auto_template_name)) return false;
  template_name_ = trimmed(af_.auto_template_name);
  if (template_name_.empty()) return false;
  Units& u = s_.units;
  if (u.open(kTemplateUnit, template_name_, {.status = OpenStatus::old}) != iostat::ok) {
    box("KOLVA / Auto", "Can not open auto input file.");
    return false;
  }
  const TemplateFileData t = read_template_records(s_, kTemplateUnit, 5);
  u.close(kTemplateUnit);

  for (const std::string* title : {&t.title_1, &t.title_2}) {
    write_text_logged(s_, "\n " + field(*title, 80));
  }
  template_names_detector_ = t.header_ok;
  template_detector_ = t.detector;
  write_text_logged(s_, Rec().slash().X(1).A("Detector: ").I(t.detector, 2));

  af_.iautoranges = static_cast<int>(t.ranges.size());
  for (int k = 1; k <= af_.iautoranges; ++k) {
    const auto r = static_cast<std::size_t>(k);
    const TemplateRange& range = t.ranges[r - 1];
    af_.range_low[r] = range.low;
    af_.range_high[r] = range.high;
    af_.range_npeaks[r] = range.npeaks;
    for (int j = 1; j <= range.npeaks; ++j) {
      const auto p = static_cast<std::size_t>(j);
      af_.autopos[r][p] = range.pos[p];
      af_.peak_height[r][p] = range.height[p];
      af_.peak_key[r][p] = range.key[p];
    }
  }
  report_template_read(s_, t);
  list_active_template();
  template_read_ = true;
  return true;
}

// The Range records of the active template with its rejection flags, and its peaks with the
// heights to five decimals.
void SeriesRun::list_active_template() {
  for (int k = 1; k <= af_.iautoranges; ++k) {
    const auto r = static_cast<std::size_t>(k);
    write_text_logged(s_, template_range_record(k, af_.range_low[r], af_.range_high[r],
                                                af_.range_rejected[r]));
    for (int j = 1; j <= af_.range_npeaks[r]; ++j) {
      const auto p = static_cast<std::size_t>(j);
      write_text_logged(s_, template_peak_record(af_.autopos[r][p], af_.peak_height[r][p],
                                                 af_.peak_key[r][p], 5));
    }
  }
}

bool SeriesRun::open_one(int unit, const std::string& name, std::string_view box_title,
                         std::string_view box_text) {
  if (open_run_output(s_, files_, unit, name) == iostat::ok) return true;
  box(box_title, box_text);
  return false;
}

bool SeriesRun::open_output_files() {
  const bool chi = s_.chi_settings.chi_mode == 1;
  const std::string run_peak_file = run_peak_file_name(s_, first_, list_mode_);
  // Files named for the run lie beside its first file (or list file); in another folder (the
  // alternate output folder) a data file of the same name may have written them.
  files_ = {.owner = owner(), .folder = folder_of(absolute_name(first_))};
  Units& u = s_.units;
  if (af_.create_region_files == 1) {
    for (int k = 1; k <= af_.iautoranges; ++k) {
      const std::string name = fitted_range_file_name(first_, df_.jdetect, k);
      const int unit = kFittedRangeUnitBase + k;
      if (!open_one(unit, name, "KOLVA / Fitted range", "Can not open a fitted range file."))
        return false;
      u.write(unit, " " + field(name, 80));
      u.write(unit, fitted_range_head(chi));
      files_.head_lines[unit] = 2;
    }
  }
  if (af_.create_all_pks == 1) {
    const std::string name =
        single_peaks_file_name(s_, run_peak_file, !list_mode_,
                               list_mode_ ? "" : after_series_number(first_, df_.file_type));
    if (level_below(s_, 3)) write_text(s_, free_line("pkall:", name));
    if (!open_one(kSinglePeaksUnit, name, "KOLVA / Single Pks", "Can not open a Single pks file."))
      return false;
    write_auto_run_header(s_, kSinglePeaksUnit, template_name_);
    u.write(kSinglePeaksUnit, "%" + field(s_.plot_titles.titles[1], PlotTitles::kTitleLength));
    u.write(kSinglePeaksUnit, "%" + field(s_.plot_titles.titles[2], PlotTitles::kTitleLength));
    u.write(kSinglePeaksUnit, series_single_peaks_head(chi));
    files_.head_lines[kSinglePeaksUnit] = kAutoRunHeaderLines + 3;
  }
  if (s_.peak_fit_setup.strain_table == 1) {
    const std::string name = strain_file_name(run_peak_file);
    if (level_below(s_, 3)) write_text(s_, free_line("pkstrain:", name));
    if (!open_one(kStrainUnit, name, "KOLVA / Strain", "Can not open a Strain output file."))
      return false;
    u.write(kStrainUnit, series_strain_head());
    files_.head_lines[kStrainUnit] = 1;
  }
  return true;
}

bool SeriesRun::fit_files() {
  if (list_mode_) {
    af_.iauto_numfiles = 999;
    if (s_.units.open(kAutoListUnit, first_, {.status = OpenStatus::old}) != iostat::ok) {
      box("KOLVA / Auto", "Can not open auto list file.");
      return false;
    }
  }
  for (int i = 1; i <= af_.iauto_numfiles; ++i) {
    if (!fit_one(i)) break;
  }
  if (list_mode_ && names_read_ == 0) say_empty_auto_list(s_);
  return true;
}

bool SeriesRun::fit_one(int i) {
  af_.iautocnt = 0;
  std::string& name = s_.current_pattern.data_file_name;
  int given = 1;
  if (list_mode_) {
    // Blank lines name no file (and do not count as one of the 999).
    if (!read_list_name(s_, kAutoListUnit, first_, name)) return false;  // the list ends
    ++names_read_;
  } else if (i == 1) {
    name = first_;  // the first file by its name, the others by the series step
  } else {
    given = 0;
  }
  // A file that holds no data is passed over (said) before it is read in place of the data in
  // memory; the series step passes over such a member itself.
  if (given != 0 && series_member(absolute_name(name)) == Member::no_data) {
    name = absolute_name(name);
    say_passed_over(s_, {{name, Member::no_data}});
    ++passed_over_;
    return true;
  }
  const int read = RDAPS(s_, given != 0 ? ReadMode::given_name : ReadMode::step);
  // A member that is not there, or gives no data (not a data file), is passed over: the reader
  // has said why.
  if (read == kReadOpenFailed || s_.current_pattern.npts < 1) {
    ++passed_over_;
    return true;
  }
  open_temp_pks(s_);
  if (!working_peak_file_usable(s_)) {
    // Nothing of a fit could be kept, nor of the later files': the file is not fitted.
    write_failed_ = true;
    say_run_stops(s_);
    return false;
  }
  ++files_read_;
  files_.fitted.push_back(df_.name_line);
  make_detector_current();
  for (std::size_t r = 1; r <= kMaxTemplateRanges; ++r) af_.range_rejected[r] = 0;
  af_.auto_fit_failed = 0;
  if (af_.tweak_before_fit == 1) run_tweak_before_fit(s_);
  run_session_without_line_fit(s_);
  if (af_.update_template == 1) list_active_template();
  if (af_.pause_between_files == 1) {
    const BoxAnswer answer = s_.frontend.message_box(
        "KOLVA / Auto", "Read next file and save pks file?", BoxButtons::yes_no, BoxAnswer::no);
    if (answer != BoxAnswer::yes) return false;
  }
  if (af_.auto_fit_failed == 1) {
    say_fit_not_saved(s_);
    return true;
  }
  if (read != kReadComplete && count_peak_records(s_) == 0) {
    // Read only in part, and no range of the template lay in what was read: nothing of the
    // file was fitted, and no peak file is made for it.
    say_part_read_not_fitted(s_);
    --files_read_;
    ++passed_over_;
    return true;
  }
  // The run's records replace those of the lines its ranges fit; the peak file keeps the others.
  const PeakSave saved = save_fitted_pks(s_);
  const bool flushed = run_files_flushed(s_);
  if (af_.link_cell_refinement == 1) {
    const std::vector<std::string> listings = refine_saved_peak_file(s_, saved == PeakSave::saved);
    not_written_.insert(not_written_.end(), listings.begin(), listings.end());
  }
  // A peak file saved holds the file's results also where the run's files can take no more
  // (the count then says so): a peak file kept for another data file, or a fit that gave no
  // peak (both said), leaves this file unsaved.
  if (saved == PeakSave::saved) ++files_saved_;
  if (flushed && saved != PeakSave::failed) return true;
  // A full disk: the later files would fare no better.
  write_failed_ = true;
  say_run_stops(s_);
  return false;
}

// The active detector's counts and calibration become the current pattern's, and the marked
// window of the interactive plot the whole pattern.
void SeriesRun::make_detector_current() {
  CurrentPattern& cp = s_.current_pattern;
  show_detector(s_, df_.jdetect);
  if (cp.npts >= 1 && cp.npts <= static_cast<int>(kMaxPoints)) {
    s_.plot_settings.zoom_x_min = cp.x_values[1];
    s_.plot_settings.zoom_x_max = cp.x_values[static_cast<std::size_t>(cp.npts)];
  }
}

bool SeriesRun::close_output_files(RunFilesEnd end) {
  if (list_mode_) s_.units.close(kAutoListUnit);
  return end_run_files(s_, files_, end, &not_written_).closed;
}

void SeriesRun::end_steps() {
  // A run that read no data file keeps the earlier output files, and so does one that
  // stopped: the folder then holds no run's files beside another's.
  const RunFilesEnd end = write_failed_     ? RunFilesEnd::stopped
                          : files_read_ > 0 ? RunFilesEnd::keep
                                            : RunFilesEnd::drop;
  const bool outputs_open = run_files_open(s_);
  const bool closed = close_output_files(end);
  if (!closed && end == RunFilesEnd::keep) write_failed_ = true;
  files_saved_ = saved_with_results_written(s_, files_saved_,
                                            outputs_open && closed && end == RunFilesEnd::keep);
  if (files_saved_ < files_read_ || write_failed_ || passed_over_ > 0 || !not_written_.empty())
    say_files_saved(s_, files_read_, files_saved_, passed_over_, not_written_);
  // A run that read no template has nothing to write back, nor one whose outputs could not be
  // written.
  if (af_.update_template == 1 && template_read_ && write_failed_) {
    say_logged(s_, "The template file is not updated: the run's output files could not be written.");
  } else if (af_.update_template == 1 && template_read_) {
    update_template_file();
  }
  af_.auto_mode = 0;
  af_.use_file_sequence = 0;
}

void SeriesRun::update_template_file() {
  for (;;) {
    const BoxAnswer answer =
        s_.frontend.message_box("KOLVA / AutoUpdate", "Update auto KOLVA peaks template file?",
                                BoxButtons::yes_no, BoxAnswer::no);
    if (answer != BoxAnswer::yes) return;
    if (rewrite_template_file(template_name_)) return;
    box("KOLVA / Auto", "Can not open auto input file.");
  }
}

// The template file again, with its first two lines as they stand, the detector, and the
// ranges and peaks of the active template. The new file replaces the old one only when it is
// complete.
bool SeriesRun::rewrite_template_file(const std::string& name) {
  Units& u = s_.units;
  if (u.open(kTemplateUnit, name, {.status = OpenStatus::old}) != iostat::ok) return false;
  std::string line1;
  std::string line2;
  std::string line3;
  const bool header = u.read(kTemplateUnit, line1) == iostat::ok &&
                      u.read(kTemplateUnit, line2) == iostat::ok &&
                      u.read(kTemplateUnit, line3) == iostat::ok;
  u.close(kTemplateUnit);
  if (!header) return false;
  // The template keeps the detector it names; one that names none takes the run's.
  int named = 0;
  int detector = df_.jdetect;
  if (Fields(line3).I(3, named).status() == iostat::ok && named >= 1 &&
      named <= static_cast<int>(kMaxDetectors)) {
    detector = named;
  }
  if (u.open(kTemplateUnit, name, {.status = OpenStatus::unknown, .atomic = true}) != iostat::ok)
    return false;
  int st = u.write(kTemplateUnit, trimmed(line1));
  if (st == iostat::ok) st = u.write(kTemplateUnit, trimmed(line2));
  if (st == iostat::ok) st = u.write(kTemplateUnit, Rec().I(detector, 3));
  const int nranges = std::clamp(af_.iautoranges, 0, static_cast<int>(kMaxTemplateRanges));
  for (int k = 1; k <= nranges && st == iostat::ok; ++k) {
    const auto r = static_cast<std::size_t>(k);
    st = u.write(kTemplateUnit, Rec().F(af_.range_low[r], 10, 5).F(af_.range_high[r], 10, 5));
    if (st == iostat::ok) st = u.write(kTemplateUnit, Rec().X(1).I(af_.range_npeaks[r], 5));
    const int npeaks = std::clamp(af_.range_npeaks[r], 0, static_cast<int>(kMaxRangePeaks));
    for (int j = 1; j <= npeaks && st == iostat::ok; ++j) {
      const auto p = static_cast<std::size_t>(j);
      st = u.write(kTemplateUnit, Rec()
                                      .X(1)
                                      .F(af_.autopos[r][p], 12, 5)
                                      .A(template_height_field(af_.peak_height[r][p]))
                                      .X(2)
                                      .A(std::string(1, af_.peak_key[r][p])));
    }
  }
  if (st != iostat::ok) {
    u.close(kTemplateUnit, Dispose::remove);  // the earlier file stays
    return false;
  }
  return u.close(kTemplateUnit) == iostat::ok;
}

}  // namespace

void auto_fit_run(Session& s) {
  const RunFilesGuard guard(s);
  SeriesRun(s).run();
}

void run_auto_peakfit(Session& s, bool) {
  // The run's files replace the pattern shown: its picks are saved or kept aside first.
  if (!peaks_saved_before_other_file(s)) return;
  s.auto_fit_setup.create_template = 0;
  s.auto_fit_setup.auto_mode = 1;
  auto_fit_run(s);
}

}  // namespace varesko

#include "core/read_add_files.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_choosers.h"
#include "core/file_series.h"
#include "core/list_files.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/multi_element_reader.h"
#include "core/output_names.h"
#include "display/peak_files.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/system.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr int kListLimit = 999;     // names of a list file that are used
constexpr int kShortestName = 5;    // an output name must have at least this many
constexpr int kMostHeaders = static_cast<int>(kHeaderRecords);  // header records kept

std::size_t index(int i) { return static_cast<std::size_t>(i); }

std::string trimmed(std::string_view text) {
  const std::size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const std::size_t e = text.find_last_not_of(' ');
  return std::string(text.substr(b, e - b + 1));
}

std::string trimmed_right(std::string_view text) {
  const std::size_t e = text.find_last_not_of(' ');
  return std::string(text.substr(0, e == std::string_view::npos ? 0 : e + 1));
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the output takes from the file it copies: its header records and its size.
struct Layout {
  std::vector<std::string> headers;  // records 1..min(header_count, 100)
  int header_count = 0;              // as the file had them (may exceed 100)
  int ndet = 0;
  int npts = 0;
};

Layout layout_of(const Session& s) {
  Layout l;
  l.header_count = s.plot_titles.header_count;
  const int kept = std::clamp(l.header_count, 0, kMostHeaders);
  for (int k = 1; k <= kept; ++k) l.headers.push_back(s.plot_titles.header_records[index(k)]);
  l.ndet = std::clamp(s.detector_counts.ndet, 0, static_cast<int>(kMaxDetectors));
  l.npts = std::clamp(s.current_pattern.npts, 0, static_cast<int>(kMaxChannels));
  return l;
}

void auto_box(Session& s, std::string_view text) {
  s.frontend.message_box("KOLVA / Auto", text, BoxButtons::ok, BoxAnswer::ok);
}

// The header ends with its DATA line, so that the output reads back: false for a file that
// ended (or failed) before it.
bool ends_with_data_line(const Layout& l) {
  if (l.headers.empty() || l.header_count != static_cast<int>(l.headers.size())) return false;
  const std::string& last = l.headers.back();
  const std::size_t colon = last.find(':');
  return colon != std::string::npos && trimmed_right(last.substr(0, colon)) == "DATA";
}

// The CHANNELS record says how many rows follow: a file read only in part gives fewer rows
// than its header announced, and the output must announce the rows it holds. Other records,
// and a CHANNELS record that already holds the count, are returned as they are.
std::string with_channel_count(const std::string& record, int rows) {
  const std::size_t colon = record.find(':');
  if (colon == std::string::npos || trimmed(record.substr(0, colon)) != "CHANNELS") return record;
  const std::string value = trimmed(record.substr(colon + 1));
  const std::string count = std::to_string(rows);
  if (value == count) return record;
  // The count right-aligned where the old value ended, as the keyword files align it.
  const std::size_t width = std::max(record.size() - colon - 1, count.size() + 1);
  return record.substr(0, colon + 1) + std::string(width - count.size(), ' ') + count;
}

// The counting times of the files summed, per detector: the sum of their LIVE_TIME and
// REAL_TIME values, and the files whose record gave none.
struct SummedTimes {
  OneBased<double, kMaxDetectors> live{}, real{};
  int live_missing = 0, real_missing = 0;
  int files = 0;  // files whose times were looked for
};

// The keyword of a header record ("" when it has no ":").
std::string keyword_of(const std::string& record) {
  const std::size_t colon = record.find(':');
  return colon == std::string::npos ? std::string() : trimmed_right(record.substr(0, colon));
}

// Adds the times of the file just read (its header records) for its detectors 1..ndet.
void add_times(const Session& s, SummedTimes& t) {
  const int ndet = std::clamp(s.detector_counts.ndet, 1, static_cast<int>(kMaxDetectors));
  bool live = false, real = false;
  const int kept = std::clamp(s.plot_titles.header_count, 0, kMostHeaders);
  for (int k = 1; k <= kept; ++k) {
    const std::string& record = s.plot_titles.header_records[index(k)];
    const std::string key = keyword_of(record);
    if (key != "LIVE_TIME" && key != "REAL_TIME") continue;
    OneBased<double, kMaxDetectors> v{};
    std::array<FreeTarget, kMaxDetectors> targets;
    for (int j = 1; j <= ndet; ++j) targets[index(j - 1)] = &v[index(j)];
    FreeReader reader(std::span<const FreeTarget>(targets.data(), index(ndet)));
    if (reader.feed(record.substr(record.find(':') + 1)) != iostat::ok) continue;
    auto& sum = key == "LIVE_TIME" ? t.live : t.real;
    for (int j = 1; j <= ndet; ++j) sum[index(j)] += v[index(j)];
    (key == "LIVE_TIME" ? live : real) = true;
  }
  ++t.files;
  if (!live) ++t.live_missing;
  if (!real) ++t.real_missing;
}

// A LIVE_TIME or REAL_TIME record of the output carries the summed times of its detectors;
// other records are returned as they are.
std::string with_summed_time(const std::string& record, const SummedTimes& t, int ndet) {
  const std::string key = keyword_of(record);
  if (key != "LIVE_TIME" && key != "REAL_TIME") return record;
  const auto& sum = key == "LIVE_TIME" ? t.live : t.real;
  std::string out = key + ":";
  for (int j = 1; j <= ndet; ++j) {
    char text[48];
    const auto r =
        std::to_chars(text, text + sizeof text, sum[index(j)], std::chars_format::fixed, 7);
    out += "   " + std::string(text, r.ptr);
  }
  return out;
}

// A file of more detectors than the reader keeps (12): the output holds the columns of the
// detectors kept, and its header says so. Its ELEMENTS record gives their number, and every
// record of one value per detector gives theirs (a label record separates them by "&").
int elements_of(const Layout& l) {
  for (const std::string& record : l.headers) {
    if (keyword_of(record) != "ELEMENTS") continue;
    int n = 0;
    return read_free(record.substr(record.find(':') + 1), n) == iostat::ok ? n : 0;
  }
  return 0;
}

std::string within_detectors(const std::string& record, int ndet) {
  const std::string key = keyword_of(record);
  if (key == "ELEMENTS") return key + ":" + std::string(14, ' ') + std::to_string(ndet);
  const bool roi = key.rfind("ROI_", 0) == 0;
  const bool label = roi && key.ends_with("_LABEL");
  if (!label && !(roi && (key.ends_with("_LEFT") || key.ends_with("_RIGHT"))) &&
      key != "ROIS" && key != "CAL_OFFSET" && key != "CAL_SLOPE" && key != "CAL_QUAD" &&
      key != "TWO_THETA") {
    return record;
  }
  const std::string value = record.substr(record.find(':') + 1);
  std::string out = record.substr(0, record.find(':') + 1);
  int kept = 0;
  if (label) {
    std::size_t from = 0;
    while (kept < ndet && from <= value.size()) {
      const std::size_t to = std::min(value.find('&', from), value.size());
      out += (kept++ > 0 ? "&" : "") + value.substr(from, to - from);
      from = to + 1;
    }
    return trimmed_right(out);
  }
  std::size_t at = 0;
  while (kept < ndet) {
    const std::size_t b = value.find_first_not_of(" ,\t", at);
    if (b == std::string::npos) break;
    at = std::min(value.find_first_of(" ,\t", b), value.size());
    out += "  " + value.substr(b, at - b);
    ++kept;
  }
  return out;
}

// The calibration a file gives its detectors: the CAL_OFFSET, CAL_SLOPE, CAL_QUAD and
// TWO_THETA records of its header, as written (whatever calibration the session uses).
enum : std::size_t { kCalOffset, kCalSlope, kCalQuad, kTwoTheta };
struct FileCalibration {
  static constexpr std::array<const char*, 4> kKeys{"CAL_OFFSET", "CAL_SLOPE", "CAL_QUAD",
                                                    "TWO_THETA"};
  std::array<bool, 4> given{};
  std::array<OneBased<float, kMaxDetectors>, 4> values{};
  int ndet = 0;
};

FileCalibration calibration_of(const Layout& l) {
  FileCalibration c;
  c.ndet = std::clamp(l.ndet, 0, static_cast<int>(kMaxDetectors));
  for (const std::string& record : l.headers) {
    const std::string key = keyword_of(record);
    for (std::size_t i = 0; i < FileCalibration::kKeys.size(); ++i) {
      if (key != FileCalibration::kKeys[i]) continue;
      std::array<FreeTarget, kMaxDetectors> targets;
      for (int j = 1; j <= c.ndet; ++j) targets[index(j - 1)] = &c.values[i][index(j)];
      FreeReader reader(std::span<const FreeTarget>(targets.data(), index(c.ndet)));
      c.given[i] = reader.feed(record.substr(record.find(':') + 1)) == iostat::ok;
    }
  }
  return c;
}

std::string number_text(float v) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

// Where the calibration of `b` (the file `b_name`) first differs from that of `a` in the
// records `keys` (indices of FileCalibration::kKeys): empty when they agree on every detector
// both files hold.
std::string calibration_difference(const FileCalibration& a, const std::string& a_name,
                                   const FileCalibration& b, const std::string& b_name,
                                   std::initializer_list<std::size_t> keys) {
  for (const std::size_t i : keys) {
    const std::string key = FileCalibration::kKeys[i];
    if (a.given[i] != b.given[i]) {
      const std::string& without = a.given[i] ? b_name : a_name;
      return without + " has no whole " + key + " record";
    }
    if (!a.given[i]) continue;
    for (int j = 1; j <= std::min(a.ndet, b.ndet); ++j) {
      const float va = a.values[i][index(j)];
      const float vb = b.values[i][index(j)];
      if (va != vb) {
        return key + " of detector " + std::to_string(j) + " is " + number_text(va) + " in " +
               a_name + " and " + number_text(vb) + " in " + b_name;
      }
    }
  }
  return {};
}

// Writes the output file: header records, each whole, then the summed rows. False on a failed
// write (the file the name held before stays as it was).
bool write_sum(Session& s, const std::string& name, const Layout& l, const SummedTimes& times) {
  const int unit = s.data_file_state.data_unit;
  if (s.units.open(unit, name, {.status = OpenStatus::unknown, .atomic = true}) != iostat::ok) {
    write_text(s, free_line("Error opening output datafile: ", name));
    return false;
  }
  if (level_below(s, 3)) write_text(s, free_line("iheads", l.header_count));
  const bool more_detectors = elements_of(l) > l.ndet;
  bool ok = true;
  for (const std::string& record : l.headers) {
    std::string written = with_summed_time(with_channel_count(record, l.npts), times, l.ndet);
    if (more_detectors) written = within_detectors(written, l.ndet);
    if (ok) ok = s.units.write(unit, written) == iostat::ok;
  }
  for (int p = 1; p <= l.npts && ok; ++p) {
    ok = s.units.write(unit, summed_counts_row(s, l.ndet, p)) == iostat::ok;
  }
  if (ok) ok = s.units.close(unit) == iostat::ok;
  if (!ok) {
    s.units.close(unit, Dispose::remove);
    write_text(s, free_line("Error writing output file."));
  }
  return ok;
}

}  // namespace

bool series_start_name(const std::string& first_file, int file_type, SeriesStart& start) {
  const std::string name = trimmed(first_file);
  const std::size_t slash = name.find_last_of('/');
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const bool aps = file_type == 1;
  const std::size_t width = aps ? 3 : 4;
  const std::size_t component = slash == std::string::npos ? 0 : slash + 1;
  if (!aps && dot < component + width) return false;
  const std::size_t at = aps ? dot + 1 : dot - width;
  const std::string text = name.substr(at, width);
  if (text.size() != width || !all_digits(text)) return false;
  // What follows the number of an APS name (a collection made again, x.048_2) stays in every
  // name of the set; a fourth digit there is no number of three.
  const std::string after = aps ? name.substr(at + width) : std::string();
  if (all_digits(std::string_view(after).substr(0, 1))) return false;

  start.number = std::stoi(text);
  start.read_first = start.number == 0;
  if (start.read_first) {
    // No number before the first: the first file is read by its name.
    start.name = name;
    return true;
  }
  std::string digits = std::to_string(start.number - 1);
  digits.insert(0, width - digits.size(), '0');
  start.name = aps ? name.substr(0, dot + 1) + digits + after
                   : name.substr(0, dot - width) + digits + name.substr(dot);
  return true;
}

std::string summed_counts_row(const Session& s, int ndet, int point) {
  Rec row;
  if (point < 1 || point > static_cast<int>(kMaxChannels)) return {};
  for (int j = 1; j <= std::min(ndet, static_cast<int>(kMaxDetectors)); ++j) {
    const double v =
        std::trunc(static_cast<double>(s.detector_counts.counts[index(j)][index(point)]));
    if (std::isfinite(v) && std::fabs(v) < 1e15) {
      row.I(static_cast<long long>(v), 12);
    } else {
      row.A(std::string(12, '*'));  // does not fit the field
    }
    row.X(1);
  }
  return row.str();
}

namespace {

// What the reads of the set came to.
struct SetRead {
  // The output copies the header and size of the last file read whole (or, when none was, of
  // the last file read in part): a file of the set that cannot be read leaves them alone.
  Layout whole, partial;
  bool have_whole = false, have_partial = false;
  SummedTimes times;
  int fewest_rows = 0, most_rows = 0;  // channels, over the files that added rows
  int fewest_det = 0, most_det = 0;    // detectors, likewise
  std::vector<std::string> inputs;     // the files opened (and the list file): never the output
  int most_elements = 0;               // detectors the files' headers give (more than kept)
  // The calibration of the first file that added rows, and where a later one differs from it:
  // in its energy scale, or in its two-theta.
  FileCalibration calibration;
  std::string calibration_file, energy_differs, two_theta_differs;
};

// Reads every file of the set, the reader adding each file's rows into counts.
void read_set(Session& s, bool list, const SeriesStart& start, SetRead& r) {
  AutoFitSetup& af = s.auto_fit_setup;
  const int files = list ? kListLimit : af.iauto_numfiles;
  for (int i = 1; i <= files; ++i) {
    af.iautocnt = 0;
    ReadMode mode = ReadMode::step;
    if (list) {
      if (!read_list_name(s, kAutoListUnit, af.filefirst, s.current_pattern.data_file_name))
        break;
      mode = ReadMode::given_name;
    } else if (i == 1 && start.read_first) {
      mode = ReadMode::given_name;
    }
    // A file that holds no data adds nothing, and its header and name are no sum's: it is
    // passed over (said), as the step passes over a member without data.
    if (mode == ReadMode::given_name) {
      const std::string name = absolute_name(s.current_pattern.data_file_name);
      if (series_member(name) == Member::no_data) {
        say_passed_over(s, {{name, Member::no_data}});
        continue;
      }
    }
    const int result = RDAPS(s, mode);
    if (result == kReadOpenFailed) continue;
    r.inputs.push_back(s.current_pattern.data_file_name);
    const Layout l = layout_of(s);
    if (l.npts > 0) {
      add_times(s, r.times);
      const bool first = r.most_rows == 0;
      r.fewest_rows = first ? l.npts : std::min(r.fewest_rows, l.npts);
      r.most_rows = std::max(r.most_rows, l.npts);
      r.fewest_det = first ? l.ndet : std::min(r.fewest_det, l.ndet);
      r.most_det = std::max(r.most_det, l.ndet);
      r.most_elements = std::max(r.most_elements, elements_of(l));
      const std::string& file = s.current_pattern.data_file_name;
      if (first) {
        r.calibration = calibration_of(l);
        r.calibration_file = file;
      } else {
        const FileCalibration c = calibration_of(l);
        if (r.energy_differs.empty())
          r.energy_differs = calibration_difference(r.calibration, r.calibration_file, c, file,
                                                    {kCalOffset, kCalSlope, kCalQuad});
        if (r.two_theta_differs.empty())
          r.two_theta_differs =
              calibration_difference(r.calibration, r.calibration_file, c, file, {kTwoTheta});
      }
    }
    if (result == kReadComplete) {
      r.whole = l;
      r.have_whole = true;
    } else if (l.header_count > kMostHeaders || ends_with_data_line(l)) {
      // Only a file that failed in its rows has a header that reads back.
      r.partial = l;
      r.have_partial = true;
    }
  }
}

// The sum of files that differ in size is said: every channel read is written, the detectors
// of the file whose header is copied.
void say_size_differences(Session& s, const SetRead& r, const Layout& l) {
  if (r.fewest_rows != r.most_rows) {
    say(s, "*** Warning: the files summed hold " + std::to_string(r.fewest_rows) + " to " +
               std::to_string(r.most_rows) + " channels; past the first " +
               std::to_string(r.fewest_rows) + " the sum holds fewer files.");
  }
  if (r.fewest_det != r.most_det) {
    say(s, "*** Warning: the files summed hold " + std::to_string(r.fewest_det) + " to " +
               std::to_string(r.most_det) + " detectors; the output holds the " +
               std::to_string(l.ndet) + " of the file whose header it copies.");
  }
  if (!r.two_theta_differs.empty()) {
    say(s, "*** Warning: the files summed were taken at different two-theta: " +
               r.two_theta_differs + "; the output gives the two-theta of the file whose header "
               "it copies.");
  }
  if (r.most_elements > l.ndet) {
    say(s, "*** Warning: the files summed hold " + std::to_string(r.most_elements) +
               " detectors; the output holds the first " + std::to_string(l.ndet) +
               ", and its header says so.");
  }
  for (const auto& [missing, key] : {std::pair{r.times.live_missing, "LIVE_TIME"},
                                     std::pair{r.times.real_missing, "REAL_TIME"}}) {
    if (missing > 0 && missing < r.times.files) {
      say(s, "*** Warning: " + std::to_string(missing) + " of the files summed have no " + key +
                 " record; the time written sums the others.");
    }
  }
}

// What became of the sum's output file.
enum class SumFile { not_written, written, written_anew };

// Asks for the output name and writes the sum: written_anew where it replaced a file of that
// name.
SumFile save_sum(Session& s, const SetRead& r) {
  CurrentPattern& cp = s.current_pattern;
  Layout layout = r.have_whole ? r.whole : r.partial;
  if (!r.have_whole && !r.have_partial) {
    say(s, "No file of the set could be read; no output file written.");
    return SumFile::not_written;
  }
  if (layout.header_count > kMostHeaders) {
    // Its DATA line lies past the records kept: a file without it would not read back.
    say(s, "Too many header records in the last file read (" +
               std::to_string(layout.header_count) + ", at most " +
               std::to_string(kMostHeaders) + " are kept); no output file written.");
    return SumFile::not_written;
  }
  if (!r.energy_differs.empty()) {
    // Channel by channel, spectra on different energy scales add up to no spectrum at all.
    say(s, "*** Error: the files summed have different energy calibrations: " +
               r.energy_differs + ".");
    say(s, "A sum of spectra on different energy scales would be wrong; no output file "
           "written.");
    return SumFile::not_written;
  }
  layout.npts = r.most_rows;
  say_size_differences(s, r, layout);
  // The chooser opens in the folder of the last file read, with no name proposed: the sum is
  // never written over a file it was read from, nor over another file without a question.
  std::string name = folder_start_name(cp.data_file_name);
  choose_output_file(s, name, aps_file_filters(),
                     {.box_title = "Read/Add Files and Save", .inputs = r.inputs});
  if (static_cast<int>(name.size()) < kShortestName) {
    write_text(s, free_line("Error opening output datafile: ", name));
    return SumFile::not_written;
  }
  if (level_below(s, 3)) write_text(s, free_line("Output file: ", name));
  const bool replaces = Units::exists(name);
  if (!write_sum(s, name, layout, r.times)) return SumFile::not_written;
  output_written(s, name, name);
  cp.data_file_name = name;
  return replaces ? SumFile::written_anew : SumFile::written;
}

}  // namespace

void read_add_files_and_save(Session& s, bool) {
  AutoFitSetup& af = s.auto_fit_setup;
  DetectorCounts& dc = s.detector_counts;
  DataFileState& df = s.data_file_state;
  const bool list = af.iautofilesource == 1;
  const bool aps = df.file_type == 1;

  // The set must be readable before anything is changed.
  SeriesStart start;
  if (!list && !series_start_name(af.filefirst, df.file_type, start)) {
    auto_box(s, "Problem with auto file selection. Check setup.");
    return;
  }
  // The last file chosen with the first is of its series and gives the number of files: a pair
  // that is no series, kept by a command that does not check it, reads nothing.
  if (const std::string last = trimmed(af.filelast); !list && !last.empty()) {
    const std::optional<int> files = sequence_length(s, trimmed(af.filefirst), last);
    if (!files) {
      auto_box(s, "Problem with auto file selection. Check setup.");
      return;
    }
    af.iauto_numfiles = *files;
  }
  // The picks of the pattern shown are saved, or kept in a file of their own, as the user
  // answers, before the set replaces it: they belong to its peak file, not to the sum.
  // Refused, nothing has changed.
  if (!peaks_saved_before_other_file(s)) return;
  const bool working_file_open = s.current_pattern.temp_pks_open == 1;
  if (!list) {
    if (level_below(s, 3)) {
      write_text(s, free_line("goauto: text:", Rec().I(start.number - 1, aps ? 3 : 4).str()));
    }
    s.current_pattern.data_file_name = start.name;
  }
  if (level_below(s, 3)) {
    write_text(
        s, free_line("iautofilesource, iauto_numfiles: ", af.iautofilesource, af.iauto_numfiles));
  }
  if (list) {
    af.iauto_numfiles = kListLimit;
    if (s.units.open(kAutoListUnit, trimmed(af.filefirst), {.status = OpenStatus::old}) !=
        iostat::ok) {
      auto_box(s, "Can not open auto list file.");
      return;
    }
  } else {
    // Every step of the reader goes to the next file, numbered as multi-element files are.
    df.step_dir = 1;
    df.series_mode = 2;
  }

  close_temp_pks(s);

  for (auto& d : dc.counts) d.fill(0.0f);
  for (auto& d : dc.counts_last) d.fill(0.0f);
  dc.reads_in_counts = 0;
  dc.files_in_counts.clear();
  SetRead r;
  {
    // The set is read adding; afterwards the read flag is as the user had it, so that a later
    // read adds onto the sum only when the user asked for that.
    struct SetBeingSummed {
      DetectorCounts& dc;
      int flag;
      ~SetBeingSummed() {
        dc.summing_set = false;
        dc.add_data = flag;
      }
    } summing{dc, dc.add_data};
    dc.add_data = 1;
    dc.summing_set = true;
    if (list) r.inputs.push_back(absolute_name(af.filefirst));
    read_set(s, list, start, r);
    if (list) s.units.close(kAutoListUnit);
  }

  const bool read_any = r.have_whole || r.have_partial || r.most_rows > 0;
  if (const SumFile saved = save_sum(s, r); saved != SumFile::not_written) {
    // The pattern now is the sum: its outputs are named after the file that holds it,
    // and so is its working peak file, beside it.
    const std::string sum = s.current_pattern.data_file_name;
    set_name_line(s, header_file_name(sum, df.file_type).stem, NameKind::sample, sum);
    take_data_folder(s, sum);
    // The picks of the data the file held before are not the sum's.
    if (saved == SumFile::written_anew) peak_files_of_replaced_data(s, sum);
    dc.reads_in_counts = 1;
    dc.files_in_counts = {sum};
    open_temp_pks(s);
    return;
  }
  // The counts shown are a sum that no file holds: named as a sum, not as the last file read.
  name_counts_as_sum(s);
  if (read_any) {
    // The counts shown are a sum that no file holds: no working peak file is left open for
    // picks on it, nor one holding the picks of before.
    open_temp_pks(s);
    if (s.current_pattern.temp_pks_open == 1) s.units.close(kPeakFileUnit, Dispose::remove);
    s.current_pattern.temp_pks_open = 0;
    say(s, "No working peak file: the sum shown is in no file; peaks picked on it are not "
           "recorded.");
  } else if (working_file_open) {
    open_temp_pks(s);  // no file was read: the pattern shown before stays, with its names
  }
}

}  // namespace varesko

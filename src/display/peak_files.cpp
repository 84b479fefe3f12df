#include "display/peak_files.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>
#include <string>
#include <vector>

#include "core/current_detector.h"
#include "core/edf_files.h"
#include "core/messages.h"
#include "core/multi_element_reader.h"
#include "core/output_names.h"
#include "fitting/fit_results.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/system.h"
#include "platform/units.h"

namespace varesko {

namespace {

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string without_nuls(std::string text) {
  std::erase(text, '\0');
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Record layouts

std::string format_peak_record(const PeakRecord& r, PeakRecordForm form) {
  const bool fitted = form == PeakRecordForm::fitted;
  // A value too wide for its field is written with the decimals the field holds, or wider
  // than the field, so that every record reads back and a record's layout never refuses a
  // pick or a fit (a chi angle of -130 in the F7.3 column among them). Every such field
  // follows a comma; a pick's width, goodness of fit and their sigmas keep their fixed fields
  // (a pick's goodness of fit follows the angle without a comma).
  const auto value = [](Rec& rec, float v, int w, int d) -> Rec& {
    put_fixed(rec, v, w, d, false);
    return rec;
  };
  const auto fit_value = [fitted, &value](Rec& rec, float v, int w, int d) -> Rec& {
    return fitted ? value(rec, v, w, d) : rec.F(v, w, d);
  };
  Rec rec;
  rec.X(1).I(r.code, 2).A(",");
  rec.I(r.h, 3).A(",").I(r.k, 3).A(",").I(r.l, 3).A(",");
  value(rec, r.d, 9, 5).A(",0,0,0,");
  value(rec, r.intensity, 9, 0).A(",");
  fit_value(rec, r.sigma_intensity, 7, 0).A(",");
  value(rec, r.channel, 8, 3).A(",");
  fit_value(rec, r.sigma_channel, 6, 3).A(",");
  fit_value(rec, r.fwhm, 7, 3).A(",");
  fit_value(rec, r.sigma_fwhm, 8, 3).A(",");
  value(rec, r.energy, 7, 3);
  if (fitted) rec.A(",");
  fit_value(rec, r.gof, 10, 3);
  if (fitted) rec.A(",");
  rec.X(2).I(r.detector, 2);
  return rec.str();
}

std::string peak_record_tail(const PeakRecord& r) {
  std::string tail;
  if (!r.pattern.empty()) {
    // Quoted as a free-format text: a quote in the name is doubled.
    std::string quoted = "'";
    for (const char c : r.pattern) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    tail += "  " + quoted + "'";
  }
  if (r.mark == PeakRecord::Mark::rejected) tail += "  rejected";
  if (r.mark == PeakRecord::Mark::outside) tail += "  outside";
  if (r.mark == PeakRecord::Mark::superseded) tail += "  superseded";
  return tail;
}

PeakRecordTail read_peak_record_tail(std::string_view rest) {
  PeakRecordTail tail;
  bool named = false;
  for (;;) {
    std::string word;
    const FreeTarget target[] = {&word};
    FreeReader reader(target);
    const std::size_t start = rest.find_first_not_of(" ,");
    // A "/" ends a free-format record: what follows it is a note.
    if (start == std::string_view::npos || rest[start] == '/') break;
    rest.remove_prefix(start);
    const bool quoted = rest[0] == '\'' || rest[0] == '"';
    if (reader.feed(rest) != iostat::ok) break;
    rest.remove_prefix(reader.end_of_list());
    if (quoted && !named) {
      tail.pattern = word;
      named = true;
    } else if (!quoted && word == "rejected") {
      tail.mark = PeakRecord::Mark::rejected;
    } else if (!quoted && word == "outside") {
      tail.mark = PeakRecord::Mark::outside;
    } else if (!quoted && word == "superseded") {
      tail.mark = PeakRecord::Mark::superseded;
    }
  }
  return tail;
}

std::string_view pks_column_line(PksColumns columns) {
  switch (columns) {
    case PksColumns::energy:
      return "%    H,  K,  L,   D,               I,       dI,    Chan,    dCh,  FWHMc,  "
             "SigFWhm,    E(KeV)    ";
    case PksColumns::chi:
      return "%    H,  K,  L,   D,               I,       dI,    Chan,    dCh,  FWHMc,  "
             "SigFWhm,    Chi Angle ";
    case PksColumns::gof:
      return "%    H,  K,  L,   D,               I,       dI,    Chan,   dCh,  FWHMc,  "
             "SigFWHM,  E(KeV),    GoF";
    case PksColumns::detector_switch:
      return "%    H,  K,  L,   D,               I,       dI,    Chan,   dCh,  FWHMc,  "
             "SigFWhm,    E(KeV)    ";
  }
  return {};
}

std::vector<std::string> pks_header_lines(const Session& s, PksColumns columns) {
  const std::string gap(columns == PksColumns::detector_switch ? 2 : 10, ' ');
  std::vector<std::string> lines;
  lines.push_back("%" + padded(s.data_file_state.name_line, DataFileState::kNameLineLength) +
                  gap + Rec().A("Detector ").I(s.data_file_state.jdetect, 2).str());
  lines.push_back("%" + padded(s.plot_titles.titles[1], PlotTitles::kTitleLength));
  lines.push_back("%" + padded(s.plot_titles.titles[2], PlotTitles::kTitleLength));
  lines.emplace_back(pks_column_line(columns));
  return lines;
}

std::string hkl_summary_line(const PksHklGroups& groups, int g) {
  const auto i = static_cast<std::size_t>(g);
  const float slope_over_intercept = groups.group_slope[i] / groups.group_intercept[i];
  // After Chi, the line of the group: its detector, position, FWHM and pattern.
  std::string line_of_group;
  if (groups.group_line_detector[i] != 0) {
    Rec tail;
    tail.X(2).I(groups.group_line_detector[i], 2);
    put_fixed(tail, groups.group_line_position[i], 10, 3);
    put_fixed(tail, groups.group_line_fwhm[i], 9, 3);
    line_of_group =
        tail.str() + peak_record_tail(PeakRecord{.pattern = groups.group_line_pattern[i]});
  }
  return Rec()
      .X(1)
      .I(groups.group_h[i], 4)
      .I(groups.group_k[i], 4)
      .I(groups.group_l[i], 4)
      .F(groups.group_intercept[i], 9, 5)
      .E(groups.group_slope[i], 12, 4)
      .E(slope_over_intercept, 12, 4)
      .F(groups.group_r_squared[i], 9, 3)
      .F(groups.group_detectors[i], 4, 0)
      .X(4)
      .F(groups.group_used[i], 4, 0)
      .X(2)
      .F(groups.group_chi[i], 7, 2)
      .str() + line_of_group;
}

std::string strain_file_line(const PksHklGroups& groups, int g, std::string_view name_line) {
  const auto i = static_cast<std::size_t>(g);
  const float slope_over_intercept = groups.group_slope[i] / groups.group_intercept[i];
  return Rec()
      .X(1)
      .I(groups.group_h[i], 4)
      .I(groups.group_k[i], 4)
      .I(groups.group_l[i], 4)
      .F(groups.group_mean_d[i], 9, 5)
      .F(groups.group_intercept[i], 9, 5)
      .E(groups.group_slope[i], 12, 4)
      .E(slope_over_intercept, 12, 4)
      .F(groups.group_r_squared[i], 9, 3)
      .F(groups.group_detectors[i], 4, 0)
      .X(4)
      .F(groups.group_used[i], 4, 0)
      .X(2)
      .F(groups.group_chi[i], 7, 2)
      .X(2)
      .A(padded(name_line, DataFileState::kNameLineLength))
      .str();
}

// ---------------------------------------------------------------------------------------------
// Writing the working peak file

namespace {

void report_write_failure(Session& s, std::string_view path) {
  say_logged(s, "Error: can not write temp.pks file: " + std::string(path));
}

// One record of the working peak file, handed to the file system at once: a full disk shows
// at the record that does not fit, and is reported there, so no pick or fit is lost without a
// word.
int write_working_record(Session& s, std::string_view record) {
  int st = s.units.write(kPeakFileUnit, record);
  if (st == iostat::ok) st = s.units.flush(kPeakFileUnit);
  if (st != iostat::ok && st != iostat::not_open) {
    report_write_failure(s, s.units.name(kPeakFileUnit));
  }
  return st;
}

int write_header(Session& s, PksColumns columns) {
  for (const std::string& line : pks_header_lines(s, columns)) {
    const int st = write_working_record(s, line);
    if (st != iostat::ok) return st;
  }
  // The peak file the records are saved to, for the session that finds them left here: the
  // name line alone does not tell it (a chi file's "x." and an imported "x.xy" name x.pk1).
  const std::string peak_file = file_name_of(s.current_pattern.peak_file_name);
  if (peak_file.empty()) return iostat::ok;
  return write_working_record(s, std::string(kPeakFileLinePrefix) + peak_file);
}

}  // namespace

int write_peak_record(Session& s, const PeakRecord& r, PeakRecordForm form) {
  return write_working_record(s, format_peak_record(r, form) + peak_record_tail(r));
}

int start_fit_records(Session& s) {
  if (!s.units.is_open(kPeakFileUnit)) return iostat::not_open;
  return write_working_record(s, kFitLine);
}

int write_refused_peak(Session& s, const PeakRecord& r, std::string_view why) {
  if (!s.units.is_open(kPeakFileUnit)) return iostat::not_open;
  const int st = write_working_record(
      s, std::string(kRefusedPrefix) + format_peak_record(r, PeakRecordForm::fitted) +
             peak_record_tail(r));
  if (st != iostat::ok || why.empty()) return st;
  return write_working_record(s, std::string(kRefusedWhyPrefix) + std::string(why));
}

int restart_temp_pks(Session& s, PksColumns columns) {
  if (!s.units.is_open(kPeakFileUnit)) return iostat::not_open;
  const int st = s.units.rewind(kPeakFileUnit);
  if (st != iostat::ok) {
    report_write_failure(s, s.units.name(kPeakFileUnit));
    return st;
  }
  return write_header(s, columns);
}

int write_peak_file_end(Session& s) {
  int st = write_working_record(s, kPeakFileEndRecord);
  if (st == iostat::ok) st = write_working_record(s, "");
  if (st == iostat::ok) st = write_working_record(s, "");
  return st;
}

namespace {

// The 17 values of a whole peak record; nullopt for a record cut short by a failed write
// (it holds fewer) and for a line that is no record.
constexpr std::size_t kRecordValues = 17;
std::optional<std::array<float, kRecordValues>> peak_record_values(std::string_view line) {
  std::array<float, kRecordValues> values{};
  std::array<FreeTarget, kRecordValues> targets;
  for (std::size_t i = 0; i < kRecordValues; ++i) targets[i] = &values[i];
  if (FreeReader(targets).feed(line) != iostat::ok) return std::nullopt;
  return values;
}

bool whole_peak_record(std::string_view line) { return peak_record_values(line).has_value(); }

// What a peak file holds, by part: its "%" header lines, its peak records up to the end record
// (the first record whose d and h, k, l are all 0, ten values, not a whole record: a peak
// without a d-spacing, written with d 0, is a record), and the lines of its per-reflection
// summary after the end record (without their heading; of a peak file saved before, every
// line after it). Empty lines are left out.
// Of a working peak file only whole records are taken: a failed write may have cut its last
// one short. A peak file saved before is written whole or not at all, and every line of its
// record part is kept as it stands, also one that does not read as a whole record (a field
// an earlier version filled with asterisks, a line edited by hand): a save that adds to the
// file drops nothing of it.
// A working peak file's fifth header line names the peak file its records are saved to
// (kPeakFileLinePrefix); it is no part of the header that a save copies. Its records carry the
// fit they come from (the "%Fit" line before them; a pick, and a record without that line, is
// a fit of its own), and the peaks refused between them ("%Refused: ") are kept apart, each of
// a fit of its own.
struct PeakFileParts {
  std::vector<std::string> header, records, summary;
  std::vector<int> fits;  // of each record of a working peak file: its fit, counted from 1
  struct Refused {
    std::size_t before = 0;  // the records read before it
    std::string record;
    int fit = 0;
    std::string why;  // the reason it was refused, in words; "" where not known
  };
  std::vector<Refused> refused;
  std::string peak_file;  // the name of that line, without folder; empty without the line
};

// Reads the peak file `path` by parts: the working peak file (`working`, read only where it
// is this session's) or a peak file saved before. nullopt when the file is not there or
// cannot be opened; `status` says why, and also when a read failed before the end of the file
// (the parts then hold what was read before it).
std::optional<PeakFileParts> peak_file_parts(Session& s, const std::string& path, bool working,
                                             int* status = nullptr) {
  int st = path.empty() || !Units::exists(path) ? iostat::no_file : iostat::ok;
  if (st == iostat::ok) {
    st = s.units.open(kPeakCountUnit, path, {.status = OpenStatus::old, .working = working});
  }
  if (status != nullptr) *status = st;
  if (st != iostat::ok) return std::nullopt;
  PeakFileParts parts;
  std::string line;
  bool ended = false;
  bool in_summary = false;
  int fits = 0;     // fits begun so far
  int in_fit = 0;   // the fit whose records follow, 0 after a pick
  bool after_refused = false;  // the line before was a refused peak's record, taken
  while ((st = s.units.read(kPeakCountUnit, line)) == iostat::ok) {
    const bool reason_follows = std::exchange(after_refused, false);
    if (working && !ended && line == kFitLine) {
      in_fit = ++fits;
      continue;
    }
    if (working && !ended && line.starts_with(kRefusedWhyPrefix)) {
      if (reason_follows) {
        const std::string why = line.substr(kRefusedWhyPrefix.size());
        parts.refused.back().why = why.substr(0, why.find_last_not_of(' ') + 1);
      }
      continue;
    }
    if (working && !ended && line.starts_with(kRefusedPrefix)) {
      const std::string record = line.substr(kRefusedPrefix.size());
      if (whole_peak_record(record)) {
        // The fitter says a refusal before the line that begins its fit's records: it is of a
        // fit of its own, never of the fit whose records it follows (a refit refused follows
        // the records of the fit before it).
        parts.refused.push_back({parts.records.size(), record, ++fits, {}});
        after_refused = true;
      }
      continue;
    }
    if (ended) {
      // The summary: its heading, then one line per reflection group.
      if (line.substr(0, line.find_last_not_of(' ') + 1) == kHklSummaryHeading) {
        in_summary = true;
      } else if ((in_summary || !working) && line.find_first_not_of(' ') != std::string::npos) {
        parts.summary.push_back(line);
      }
      continue;
    }
    if (line.starts_with('%') && (working || parts.records.empty())) {
      if (parts.header.size() == kPeakFileHeaderLines && line.starts_with(kPeakFileLinePrefix)) {
        const std::string name = line.substr(kPeakFileLinePrefix.size());
        parts.peak_file = name.substr(0, name.find_last_not_of(' ') + 1);
      } else {
        parts.header.push_back(line);
      }
      continue;
    }
    int code = 0, h = 0, k = 0, l = 0;
    float d = 0.0f;
    const bool read = read_free(line, code, h, k, l, d) == iostat::ok;
    const bool whole = read && whole_peak_record(line);
    if (read && d == 0.0f && h == 0 && k == 0 && l == 0 && !whole) {
      ended = true;
    } else if (whole || (!working && line.find_first_not_of(' ') != std::string::npos)) {
      parts.records.push_back(line);
      if (working) {
        // A fitted record has a width; a pick has none and ends the fit before it.
        const auto values = peak_record_values(line);
        const bool fitted = values && (*values)[12] > 0.0f;
        if (!fitted) in_fit = 0;
        parts.fits.push_back(fitted && in_fit != 0 ? in_fit : ++fits);
      }
    }
  }
  s.units.close(kPeakCountUnit);
  if (status != nullptr) *status = st == iostat::end ? iostat::ok : st;
  return parts;
}

// The whole peak records of a working peak file, up to its end record.
int count_records_in(Session& s, const std::string& path) {
  const auto parts = peak_file_parts(s, path, true);
  return parts ? static_cast<int>(parts->records.size()) : 0;
}

}  // namespace

int count_peak_records(Session& s) {
  if (!s.units.is_open(kPeakFileUnit)) return 0;
  // Opening a second connection makes every record written on unit 12 visible to it.
  return count_records_in(s, s.units.name(kPeakFileUnit));
}

// ---------------------------------------------------------------------------------------------
// Names

std::string output_directory(const Session& s) {
  return s.file_paths.output_directory_mode == 1 ? s.file_paths.alt_path : s.file_paths.data_dir;
}

std::string peak_file_name_for(const Session& s, int detector) {
  const std::string base = output_base_name(s);
  // Without a name the file would be the hidden ".pk1" of the folder.
  if (base.empty()) return {};
  return without_nuls(output_directory(s) + base + ".pk" + std::to_string(detector));
}

namespace {

// Which routine opens the working peak file; they differ in the header, the messages and the
// flags they set.
enum class Opener { open_temp_pks, read_command, save };

void derive_names(Session& s, Opener who) {
  const std::string base = output_base_name(s);
  s.data_file_state.base_name = base;
  const std::string dir = output_directory(s);
  int type = s.printer_settings.printer_type;
  if (type < 1 || type > 3) type = 1;
  s.current_pattern.peak_file_name = peak_file_name_for(s, s.data_file_state.jdetect);
  const std::string& suffix =
      s.printer_settings.plot_file_suffixes[static_cast<std::size_t>(type)];
  s.data_file_state.plot_file_spec =
      base.empty() ? std::string() : without_nuls(dir + base + suffix);
  if (level_below(s, 3)) {
    const std::string peak = " Peak file: " + s.current_pattern.peak_file_name;
    const std::string plot = " Plot file: " + s.data_file_state.plot_file_spec;
    if (who == Opener::read_command) {
      write_text_logged(s, peak);
      write_text_logged(s, plot);
    } else {
      write_text(s, peak);
      write_text(s, plot);
    }
  }
}

std::string peak_records_text(int n) {
  return std::to_string(n) + (n == 1 ? " peak record" : " peak records");
}

// Peaks kept by a failed save are dropped by the next start of the working peak file: said.
void drop_kept_peaks(Session& s) {
  CurrentPattern& cp = s.current_pattern;
  if (cp.temp_pks_kept != 1) return;
  cp.temp_pks_kept = 0;
  const std::string& path = s.file_paths.temp_pks_path;
  if (const int n = count_records_in(s, path); n > 0) {
    say_logged(s, "Not saved and dropped: " + peak_records_text(n) + " kept in " + path + ".");
  }
}

// The first line of the peak file `path`; empty when the file does not exist or cannot be read.
std::string first_line_of(Session& s, const std::string& path) {
  if (!Units::exists(path)) return {};
  if (s.units.open(kPeakCountUnit, path, {.status = OpenStatus::old}) != iostat::ok) return {};
  std::string line;
  const bool read = s.units.read(kPeakCountUnit, line) == iostat::ok;
  s.units.close(kPeakCountUnit);
  return read ? line : std::string();
}

// The name line a peak file was written for, from its first line `line`: the name in that
// header line; empty when it does not begin with one.
std::string header_name_in(const std::string& line) {
  const std::size_t detector = line.rfind("Detector ");
  if (line.empty() || line[0] != '%' || detector == std::string::npos) return {};
  const std::size_t end = line.find_last_not_of(' ', detector - 1);
  return end == std::string::npos || end == 0 ? std::string() : line.substr(1, end);
}

// The name line the peak file `path` was written for (header_name_in its first line).
std::string header_name_of(Session& s, const std::string& path) {
  return header_name_in(first_line_of(s, path));
}

// The detector of a peak file's first header line `line` ("... Detector  3"); 0 when it names
// none.
int header_detector_in(const std::string& line) {
  const std::size_t at = line.rfind("Detector ");
  int detector = 0;
  if (at == std::string::npos ||
      read_free(std::string_view(line).substr(at + 9), detector) != iostat::ok ||
      detector < 1 || detector > static_cast<int>(kMaxDetectors))
    return 0;
  return detector;
}

// ---- One record per line
//
// A save replaces the records of the lines it surely measures again, and keeps every other
// record. Two records of one detector are surely of one line where
// - both name a reflection: it is the same one (h, k, l) of the same reference pattern (a record
//   that names no pattern may be any pattern's), and their positions lie within the reach
//   below. The same reflection of one pattern farther apart (a line picked under a wrong key,
//   then the right one) stays twice in the file, and the save says so with both d's; 333 and
//   511 of a cubic cell at one position are two lines, and so are 111 of gold and 111 of MgO.
// - either names none: their positions lie within the reach.
// The reach of two fitted records is a quarter of the narrower FWHM: a refit lands within a
// fraction of a channel, while a narrow line on a broad one (FWHM 14 and 60, 12.7 channels
// apart) stays two lines. A pick has no width: it reaches half the width at half height of the
// line under it on the pattern shown, which resolves two lines about a width apart (the lines
// of a chi pattern are 3 points wide), and at most kPickReachPoints points (5 channels of a
// spectrum); where that pattern is not at hand (the records an earlier session left, a refused
// fit of another detector named by where it started), half the FWHM of the fit it is compared
// with, and where there is none, or the pattern shows no line there, only its own position.
// The peaks of one fit are never one line: the user fitted them as several lines.
// Where two records lie within the wider reach (a quarter of the wider FWHM, 5 points for a
// pick) and are not surely one line, both are kept, and the save says so.
//
// What replaces what: a record replaces every earlier record of its reflection within the
// reach, and by position only the nearest one of its line (two earlier records that are one
// line to it are peaks of one fit). A record the cell refinement passes over (code 0: a fit
// refused by the acceptance tests and written with its rejection flags, a fit that ended
// outside its range, a peak picked without a reference line) never replaces one of its line
// that it reads; a record marked rejected or outside replaces only such a record. It is saved
// beside it, so that a refused refit or an unnamed pick does not take a measured reflection out
// of the cell. A peak whose fit was refused ("%Refused: " in the working peak file) leaves the
// current records of its line on its detector (those without a mark) in the file with use flag
// 0, marked superseded: the user's latest judgement of that line stands, and nothing measured is
// lost. A superseded record, being one the refinement does not read, is replaced by a later
// record of its line that carries no mark, and by no marked one.

constexpr float kPickReachPoints = 5.0f;
// Points on either side of a pick within which the level its line stands on is sought.
constexpr int kPickBasePoints = 50;

// What tells a record's line.
struct RecordLine {
  int code = 0;
  int h = 0, k = 0, l = 0;
  float d = 0.0f;
  int detector = 0;
  float position = 0.0f;  // Chan: x of the pattern (channel counted from 0, or degrees)
  float fwhm = 0.0f;      // FWHMc in the same unit; 0 for a pick
  std::string pattern{};  // of the reflection it names; "" none
  PeakRecord::Mark mark = PeakRecord::Mark::none;
};

// The line of a peak record; nullopt for a line that does not read as a whole record.
std::optional<RecordLine> line_of(std::string_view record) {
  std::array<float, kRecordValues> v{};
  std::array<FreeTarget, kRecordValues> targets;
  for (std::size_t i = 0; i < kRecordValues; ++i) targets[i] = &v[i];
  FreeReader reader(targets);
  if (reader.feed(record) != iostat::ok) return std::nullopt;
  const PeakRecordTail tail = read_peak_record_tail(record.substr(reader.end_of_list()));
  const auto whole = [](float x) { return static_cast<int>(std::lround(x)); };
  return RecordLine{.code = whole(v[0]),
                    .h = whole(v[1]),
                    .k = whole(v[2]),
                    .l = whole(v[3]),
                    .d = v[4],
                    .detector = whole(v[16]),
                    .position = v[10],
                    .fwhm = v[12],
                    .pattern = tail.pattern,
                    .mark = tail.mark};
}

// A pick as an energy (keys E and e) carries l = 999 and names no reflection.
bool names_reflection(const RecordLine& r) {
  return (r.h != 0 || r.k != 0 || r.l != 0) && r.l != 999;
}

// A record the cell refinement takes as a reflection: its code (use flag) is not 0, it names
// a reflection and has a d-spacing.
bool read_by_refinement(const RecordLine& r) {
  return r.code != 0 && names_reflection(r) && r.d != 0.0f;
}

bool fitted(const RecordLine& r) { return r.fwhm > 0.0f; }

// How far picks reach on the pattern shown (the one the records being saved were picked on,
// of its data file and detector); without it (`s` null) a pick reaches its own position.
class PickReach {
 public:
  explicit PickReach(const Session* s) : s_(s) {
    if (s_ == nullptr) return;
    const CurrentPattern& cp = s_->current_pattern;
    if (cp.npts >= 3 && cp.npts <= static_cast<int>(kMaxPoints)) {
      const auto last = static_cast<std::size_t>(cp.npts);
      const float spacing =
          std::abs(cp.x_values[last] - cp.x_values[1]) / static_cast<float>(cp.npts - 1);
      if (std::isfinite(spacing) && spacing > 0.0f) step_ = spacing;
    }
  }
  // Half the width at half height of the line under the pick, at most kPickReachPoints points;
  // nullopt where the pattern of the pick's detector is not the one shown (a refused fit of
  // another detector of a fit over the detectors, named by where it started).
  std::optional<float> of(const RecordLine& pick) const {
    if (step_ == 0.0f || pick.detector != s_->data_file_state.jdetect) return std::nullopt;
    const auto [at, taken] = measured_.try_emplace(pick.position, 0.0f);
    if (taken) at->second = measured(pick.position);
    return at->second;
  }
  // The most a pick reaches, kPickReachPoints points, where the pattern is at hand.
  float most() const { return step_ > 0.0f ? kPickReachPoints * step_ : 0.0f; }

 private:
  float measured(float position) const;

  const Session* s_;
  float step_ = 0.0f;  // spacing of the points, x units; 0 without the pattern
  mutable std::map<float, float> measured_;  // reach by position, measured once
};

float PickReach::measured(float position) const {
  const CurrentPattern& cp = s_->current_pattern;
  const int n = cp.npts;
  const auto x = [&cp](int i) { return cp.x_values[static_cast<std::size_t>(i)]; };
  const auto y = [&cp](int i) { return cp.y_values[static_cast<std::size_t>(i)]; };
  int at = 1;
  for (int i = 2; i <= n; ++i) {
    if (std::abs(x(i) - position) < std::abs(x(at) - position)) at = i;
  }
  if (!(std::abs(x(at) - position) <= step_)) return 0.0f;
  // The top of the line under it: uphill from the pick, a few points at most.
  for (int moved = 0; moved < static_cast<int>(kPickReachPoints); ++moved) {
    const int up = at > 1 && (at == n || y(at - 1) > y(at + 1)) ? at - 1 : at + 1;
    if (up < 1 || up > n || !(y(up) > y(at))) break;
    at = up;
  }
  float base = y(at);
  for (int i = std::max(1, at - kPickBasePoints); i <= std::min(n, at + kPickBasePoints); ++i) {
    base = std::min(base, y(i));
  }
  if (!(y(at) > base)) return 0.0f;  // no line there
  const float half = 0.5f * (y(at) + base);
  // Where the counts fall to half height on either side, between two points.
  const auto edge = [&](int dir) {
    int i = at;
    while (i + dir >= 1 && i + dir <= n && std::abs(i + dir - at) <= kPickBasePoints &&
           y(i + dir) > half) {
      i += dir;
    }
    const int j = i + dir;
    if (j < 1 || j > n || y(j) > half) return x(i);
    return x(i) + (x(j) - x(i)) * (y(i) - half) / (y(i) - y(j));
  };
  const float width = std::abs(edge(1) - edge(-1));
  return std::min(most(), 0.5f * width);
}

// How two records stand to each other.
enum class Relation {
  other,   // two lines
  same,    // surely one line
  twice,   // the same reflection of one pattern at positions farther apart than the reach
  unsure,  // within the wider reach, not surely one line: both are kept, and said
};

Relation relation(const RecordLine& a, const RecordLine& b, bool one_fit, const PickReach& reach) {
  if (a.detector != b.detector || one_fit) return Relation::other;
  const float apart = std::abs(a.position - b.position);
  float sure = 0.0f;
  if (fitted(a) && fitted(b)) {
    sure = std::min(a.fwhm, b.fwhm) / 4.0f;
  } else if (fitted(a) || fitted(b)) {
    // A pick beside a fit: half the width of the line under the pick, which the fit gives
    // where the pattern is not at hand.
    sure = reach.of(fitted(a) ? b : a).value_or(0.5f * std::max(a.fwhm, b.fwhm));
  } else {
    sure = std::min(reach.of(a).value_or(0.0f), reach.of(b).value_or(0.0f));
  }
  if (names_reflection(a) && names_reflection(b)) {
    const bool patterns = !a.pattern.empty() && !b.pattern.empty();
    if (a.h != b.h || a.k != b.k || a.l != b.l || (patterns && a.pattern != b.pattern)) {
      return Relation::other;
    }
    if (apart <= sure) return Relation::same;
    return patterns ? Relation::twice : Relation::other;
  }
  if (apart <= sure) return Relation::same;
  const auto wide = [&reach](const RecordLine& r) { return fitted(r) ? r.fwhm / 4.0f : reach.most(); };
  return apart <= std::max(wide(a), wide(b)) ? Relation::unsure : Relation::other;
}

// Whether `later`, of a line `earlier` is surely of, takes its place: a record the refinement
// passes over never takes the place of one it reads, a record marked rejected or outside takes
// only the place of one marked so, and a superseded record (a measurement kept) gives its place
// only to a record without a mark.
bool may_replace(const RecordLine& later, const RecordLine& earlier) {
  using Mark = PeakRecord::Mark;
  if (!read_by_refinement(later) && read_by_refinement(earlier)) return false;
  if (later.mark == Mark::none) return true;
  return earlier.mark == Mark::rejected || earlier.mark == Mark::outside;
}

// A record in words: its reflection (h k l, and the pattern it is of), else its position.
std::string record_words(const RecordLine& r) {
  if (names_reflection(r)) {
    return std::to_string(r.h) + " " + std::to_string(r.k) + " " + std::to_string(r.l) +
           (r.pattern.empty() ? std::string() : " of " + r.pattern);
  }
  return "channel " + number_words(r.position, 3);
}

// Records in words, by detector: "1 1 1 of au.jcpds, channel 1000.750 on detector 1; ...".
std::string records_words(const std::vector<RecordLine>& lines) {
  std::vector<int> detectors;
  for (const RecordLine& r : lines) {
    if (std::find(detectors.begin(), detectors.end(), r.detector) == detectors.end())
      detectors.push_back(r.detector);
  }
  std::string text;
  for (const int det : detectors) {
    if (!text.empty()) text += "; ";
    bool first = true;
    for (const RecordLine& r : lines) {
      if (r.detector != det) continue;
      text += (first ? "" : ", ") + record_words(r);
      first = false;
    }
    text += " on detector " + std::to_string(det);
  }
  return text;
}

// The line of a row of the per-reflection summary: its reflection, and the line it was
// estimated for where the row names it (the values after Chi: detector, position, FWHM and
// pattern of the first record of peak 1 the fit over the detectors wrote); nullopt for a line
// that does not begin with the row's ten values (a note).
struct RowLine {
  int h = 0, k = 0, l = 0;
  std::optional<RecordLine> line;
};

std::optional<RowLine> row_line(std::string_view row) {
  RowLine r;
  std::array<float, 7> values{};
  std::array<FreeTarget, 10> targets = {&r.h, &r.k, &r.l};
  for (std::size_t i = 0; i < values.size(); ++i) targets[3 + i] = &values[i];
  FreeReader reader(targets);
  if (reader.feed(row) != iostat::ok) return std::nullopt;
  const std::string_view rest = row.substr(reader.end_of_list());
  RecordLine line{.h = r.h, .k = r.k, .l = r.l};
  const std::array<FreeTarget, 3> place = {&line.detector, &line.position, &line.fwhm};
  FreeReader place_reader(place);
  if (place_reader.feed(rest) == iostat::ok && line.detector != 0) {
    const PeakRecordTail tail = read_peak_record_tail(rest.substr(place_reader.end_of_list()));
    line.pattern = tail.pattern;
    line.mark = tail.mark;
    r.line = line;
  }
  return r;
}

// The row in words: its reflection, or its line's position.
std::string row_words(const RowLine& r) {
  if (r.line) return record_words(*r.line) + " on detector " + std::to_string(r.line->detector);
  return std::to_string(r.h) + " " + std::to_string(r.k) + " " + std::to_string(r.l);
}

// The text of `record` kept with use flag 0, marked superseded: its first value (the code) is
// written 0 in the columns it held, and the mark follows its 17 values and the pattern it names,
// before anything else the line holds (a note, also one after a "/", which ends what a reader
// takes of it).
std::string superseded_record(std::string_view record) {
  std::string text(record.substr(0, record.find_last_not_of(' ') + 1));
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t after = first == std::string::npos ? first : text.find_first_of(" ,", first);
  if (first != std::string::npos && after != std::string::npos) {
    text.replace(first, after - first, std::string(after - first - 1, ' ') + "0");
  }
  std::size_t at = text.size();
  std::array<float, kRecordValues> values{};
  std::array<FreeTarget, kRecordValues> targets;
  for (std::size_t i = 0; i < kRecordValues; ++i) targets[i] = &values[i];
  if (FreeReader reader(targets); reader.feed(text) == iostat::ok) {
    at = reader.end_of_list();
    const std::size_t start = text.find_first_not_of(" ,", at);
    if (start != std::string::npos && (text[start] == '\'' || text[start] == '"')) {
      std::string pattern;
      const FreeTarget target[] = {&pattern};
      FreeReader quoted(target);
      if (quoted.feed(std::string_view(text).substr(start)) == iostat::ok) {
        at = start + quoted.end_of_list();
      }
    }
  }
  text.insert(at, "  superseded");
  return text;
}

// What a merge did with the records and the summary rows.
struct MergeCounts {
  int held = 0;      // peak records the peak file held before
  int replaced = 0;  // of those, replaced by a record of the same line
  int saved = 0;     // records the save brought
  int repeated = 0;  // of those, replaced by a later one of the same line
  int beside = 0;    // of those, kept beside a record of their line that they may not replace
  std::vector<RecordLine> replaced_lines, repeated_lines, beside_lines;
  // A peak refused, and the records of its line it left in the file with use flag 0, marked
  // superseded (those saved before, and those of this save written before it).
  struct Superseding {
    RecordLine refused;
    std::string why;
    std::vector<RecordLine> held, saved;
  };
  std::vector<Superseding> superseding;
  int superseded_held = 0;  // of the records held before, kept with use flag 0
  // The same reflection of one pattern now held more than once: its records.
  std::vector<std::vector<RecordLine>> twice;
  // Pairs of records kept that may be one line.
  std::vector<std::pair<RecordLine, RecordLine>> unsure;
  std::vector<RowLine> rows_replaced, rows_dropped, rows_superseded;
};

// The lines of a peak file holding `earlier`'s records and then `added`'s, under `added`'s
// header (`earlier`'s where `added` has none or brings no record), ended by the end record, and
// followed by both
// per-reflection summaries under one heading. Each record of `added`, in turn, replaces the
// records of its line before it (see above), of `earlier` and of `added`, in the place of the
// first of them (the file keeps the order in which its lines were first saved); one that may not
// replace them follows the first of them; the others are kept as they stand, also lines that do
// not read as a whole record (nothing can tell their line). Each peak refused leaves the current
// records of its line before it (those without a mark) in their places with use flag 0, marked
// superseded. A summary row of `added` replaces the earlier rows of its line (a row that does
// not name its line, of an earlier version, is replaced by a row of its reflection; one of no
// reflection by none); an earlier row whose line's record this save replaced goes with it, and
// one whose line's record it superseded is kept, marked superseded too.
std::vector<std::string> merged_peak_file(const PeakFileParts& earlier, const PeakFileParts& added,
                                          const PickReach& reach, MergeCounts& counts) {
  struct Entry {
    std::string text;
    std::optional<RecordLine> line;
    bool earlier;
    int fit;             // of this save's records; 0 for earlier records
    int superseded = -1;  // the refusal (in counts.superseding) that superseded it here
  };
  std::vector<Entry> records;
  for (const std::string& r : earlier.records) records.push_back({r, line_of(r), true, 0});
  counts = MergeCounts{};
  counts.held = static_cast<int>(earlier.records.size());
  counts.saved = static_cast<int>(added.records.size());
  std::vector<RecordLine> gone;  // earlier records replaced
  const auto one_fit = [](const Entry& e, int fit) { return !e.earlier && e.fit == fit; };
  // The records of the line of `line` (of fit `fit`) that it surely measures again: all those of
  // its reflection, and by position the nearest one.
  const auto of_its_line = [&](const RecordLine& line, int fit, bool (*allowed)(const RecordLine&, const RecordLine&),
                               std::vector<std::size_t>& taken, std::vector<std::size_t>& staying) {
    std::optional<std::size_t> nearest;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Entry& e = records[i];
      if (!e.line || relation(*e.line, line, one_fit(e, fit), reach) != Relation::same) continue;
      if (!allowed(line, *e.line)) {
        staying.push_back(i);
      } else if (names_reflection(*e.line) && names_reflection(line)) {
        taken.push_back(i);
      } else if (!nearest || std::abs(e.line->position - line.position) <
                                 std::abs(records[*nearest].line->position - line.position)) {
        nearest = i;
      }
    }
    if (nearest) taken.push_back(*nearest);
    std::sort(taken.begin(), taken.end());
  };

  std::size_t next_refused = 0;
  const auto take_refused = [&](std::size_t before) {
    for (; next_refused < added.refused.size() && added.refused[next_refused].before <= before;
         ++next_refused) {
      const PeakFileParts::Refused& r = added.refused[next_refused];
      const std::optional<RecordLine> line = line_of(r.record);
      if (!line) continue;
      // Only the records current for its line: one marked is no record of it a reader takes.
      std::vector<std::size_t> taken, staying;
      of_its_line(*line, r.fit,
                  [](const RecordLine&, const RecordLine& e) {
                    return e.mark == PeakRecord::Mark::none;
                  },
                  taken, staying);
      if (taken.empty()) continue;
      const int refusal = static_cast<int>(counts.superseding.size());
      counts.superseding.push_back({.refused = *line, .why = r.why, .held = {}, .saved = {}});
      for (const std::size_t i : taken) {
        Entry& e = records[i];
        e.text = superseded_record(e.text);
        e.line = line_of(e.text);
        e.superseded = refusal;
      }
    }
  };

  for (std::size_t a = 0; a < added.records.size(); ++a) {
    take_refused(a);
    const int fit = a < added.fits.size() ? added.fits[a] : 0;
    Entry entry{added.records[a], line_of(added.records[a]), false, fit};
    if (!entry.line) {
      records.push_back(std::move(entry));
      continue;
    }
    std::vector<std::size_t> taken, staying;
    of_its_line(*entry.line, fit, may_replace, taken, staying);
    for (const std::size_t i : taken) {
      const Entry& e = records[i];
      (e.earlier ? counts.replaced_lines : counts.repeated_lines).push_back(*e.line);
      if (e.earlier) gone.push_back(*e.line);
    }
    if (!staying.empty()) counts.beside_lines.push_back(*entry.line);
    if (!taken.empty()) {
      for (auto i = taken.rbegin(); i + 1 != taken.rend(); ++i) {
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(*i));
      }
      records[taken.front()] = std::move(entry);
    } else if (!staying.empty()) {
      // Beside the first record of its line; those before it keep their places.
      std::size_t at = staying.front();
      records.insert(records.begin() + static_cast<std::ptrdiff_t>(at + 1), std::move(entry));
    } else {
      records.push_back(std::move(entry));
    }
  }
  take_refused(added.records.size());
  counts.replaced = static_cast<int>(counts.replaced_lines.size());
  counts.repeated = static_cast<int>(counts.repeated_lines.size());
  counts.beside = static_cast<int>(counts.beside_lines.size());
  // The records superseded that the file keeps (a later record of their line may have replaced
  // them in the same save), by the refusal that superseded them; refusals that leave none are
  // not said.
  std::vector<RecordLine> superseded_before;  // earlier records now superseded
  for (const Entry& e : records) {
    if (e.superseded < 0) continue;
    MergeCounts::Superseding& by = counts.superseding[static_cast<std::size_t>(e.superseded)];
    (e.earlier ? by.held : by.saved).push_back(*e.line);
    if (e.earlier) superseded_before.push_back(*e.line);
  }
  counts.superseded_held = static_cast<int>(superseded_before.size());
  std::erase_if(counts.superseding, [](const MergeCounts::Superseding& by) {
    return by.held.empty() && by.saved.empty();
  });

  // What the records now held say of the lines of this save's: a reflection of one pattern
  // held more than once as a current record, and records that may be one line.
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Entry& a = records[i];
    if (a.earlier || !a.line) continue;
    std::vector<RecordLine> same_reflection;
    bool said = false;
    for (std::size_t j = 0; j < records.size(); ++j) {
      const Entry& b = records[j];
      if (j == i || !b.line) continue;
      const Relation r = relation(*b.line, *a.line, one_fit(b, a.fit), reach);
      // A marked record is no reflection a reader takes: the reflection is not held twice.
      const bool marked =
          a.line->mark != PeakRecord::Mark::none || b.line->mark != PeakRecord::Mark::none;
      if (r == Relation::twice && !marked) {
        // Said once, by the first of this save's records of the reflection.
        if (j < i && !b.earlier) said = true;
        same_reflection.push_back(*b.line);
      } else if (r == Relation::unsure && (b.earlier || j < i)) {
        counts.unsure.emplace_back(*b.line, *a.line);
      }
    }
    if (!same_reflection.empty() && !said) {
      same_reflection.insert(same_reflection.begin(), *a.line);
      counts.twice.push_back(same_reflection);
    }
  }

  // A save that brings no record (refusals alone) keeps the file's header.
  std::vector<std::string> lines =
      added.header.empty() || added.records.empty() ? earlier.header : added.header;
  for (const Entry& e : records) lines.push_back(e.text);
  for (const std::string_view end : {kPeakFileEndRecord, std::string_view(), std::string_view()})
    lines.emplace_back(end);

  struct Row {
    std::string text;
    std::optional<RowLine> line;
    bool earlier;
  };
  std::vector<Row> rows;
  for (const std::string& r : earlier.summary) rows.push_back({r, row_line(r), true});
  const auto same_row_line = [&reach](const RowLine& later, const RowLine& row) {
    if (later.line && row.line) {
      return relation(*row.line, *later.line, false, reach) == Relation::same;
    }
    // A row that does not name its line is of its reflection; one of no reflection is of none.
    const RecordLine reflection{.h = row.h, .k = row.k, .l = row.l};
    return names_reflection(reflection) && row.h == later.h && row.k == later.k &&
           row.l == later.l;
  };
  for (const std::string& a : added.summary) {
    Row entry{a, row_line(a), false};
    std::optional<std::size_t> place;
    for (std::size_t i = 0; entry.line && i < rows.size();) {
      if (!rows[i].line || !same_row_line(*entry.line, *rows[i].line)) {
        ++i;
        continue;
      }
      if (rows[i].earlier) counts.rows_replaced.push_back(*rows[i].line);
      if (place) {
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        place = i++;
      }
    }
    if (place) {
      rows[*place] = std::move(entry);
    } else {
      rows.push_back(std::move(entry));
    }
  }
  // An earlier row goes with the record of its line that this save replaced; it stays, marked
  // superseded, with one that this save superseded.
  const auto row_of = [&reach](const Row& r, const std::vector<RecordLine>& of) {
    return r.earlier && r.line && r.line->line &&
           std::any_of(of.begin(), of.end(), [&](const RecordLine& g) {
             return relation(g, *r.line->line, false, reach) == Relation::same;
           });
  };
  std::erase_if(rows, [&](const Row& r) {
    const bool with_its_line = row_of(r, gone);
    if (with_its_line) counts.rows_dropped.push_back(*r.line);
    return with_its_line;
  });
  for (Row& r : rows) {
    if (!row_of(r, superseded_before) || r.line->line->mark != PeakRecord::Mark::none) continue;
    r.text = r.text.substr(0, r.text.find_last_not_of(' ') + 1) + "  superseded";
    counts.rows_superseded.push_back(*r.line);
  }
  if (!rows.empty()) {
    lines.emplace_back(kHklSummaryHeading);
    for (const Row& r : rows) lines.push_back(r.text);
  }
  return lines;
}

// Writes the peak file `to` through an atomic unit: a temporary file in its folder replaces it
// only when complete, so an earlier peak file is either kept whole or replaced whole. False,
// with the reason, when it could not be written; nothing of it is then left behind.
bool write_peak_file(Session& s, const std::string& to, const std::vector<std::string>& lines,
                     std::string& error) {
  Units& u = s.units;
  if (u.open(kPeakCountUnit, to, {.status = OpenStatus::unknown, .atomic = true}) != iostat::ok) {
    error = "the peak file cannot be created";
    return false;
  }
  bool ok = true;
  for (const std::string& l : lines) ok = ok && u.write(kPeakCountUnit, l) == iostat::ok;
  if (!ok) {
    u.close(kPeakCountUnit, Dispose::remove);
    error = "the peak file cannot be written";
    return false;
  }
  if (u.close(kPeakCountUnit) != iostat::ok) {
    error = "the peak file cannot be written";
    return false;
  }
  return true;
}

// The records of a peak file saved before, to be kept by a save onto it: none when there is no
// such file; nullopt, with the reason, when it is there but cannot be read whole.
std::optional<PeakFileParts> saved_before(Session& s, const std::string& to, std::string& error) {
  if (!Units::exists(to)) return PeakFileParts{};
  int st = iostat::ok;
  std::optional<PeakFileParts> parts = peak_file_parts(s, to, false, &st);
  if (!parts || st != iostat::ok) {
    error = "the peak file saved before cannot be read";
    return std::nullopt;
  }
  return parts;
}

std::string is_are(int n) { return n == 1 ? "is" : "are"; }

// The one way records reach a saved peak file: those of `added` merged into the records the
// peak file `to` holds (merged_peak_file), and the file written whole. nullopt, with the
// reason, when the file saved before cannot be read whole or the merged one not written: the
// peak file is then as it was.
std::optional<MergeCounts> save_into_peak_file(Session& s, const std::string& to,
                                               const PeakFileParts& added, const PickReach& reach,
                                               std::string& error) {
  const std::optional<PeakFileParts> before = saved_before(s, to, error);
  if (!before) return std::nullopt;
  MergeCounts counts;
  const std::vector<std::string> lines = merged_peak_file(*before, added, reach, counts);
  // Refusals alone that find no current record of their lines change nothing.
  if (added.records.empty() && counts.superseding.empty()) return counts;
  if (!write_peak_file(s, to, lines, error)) return std::nullopt;
  return counts;
}

// "A, B and C".
std::string and_list(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  }
  return text;
}

// What a save onto the peak file `to` did with its records, said at every message level
// where it replaced, superseded, kept or doubted any, each record it replaced or superseded
// named ("Peak file saved" alone below level 3, or with `named`).
void say_peak_file_saved(Session& s, const std::string& to, const MergeCounts& c, bool named) {
  const bool counted = c.held > 0 || c.repeated > 0 || c.beside > 0 || !c.superseding.empty() ||
                       !c.twice.empty() || !c.unsure.empty() || !c.rows_replaced.empty() ||
                       !c.rows_dropped.empty() || !c.rows_superseded.empty();
  if (named || counted || level_below(s, 3)) say_logged(s, "Peak file saved: " + to);
  const std::string of_this_save = " of the " + peak_records_text(c.saved) + " of this save ";
  if (c.repeated > 0) {
    say_logged(s, std::to_string(c.repeated) + of_this_save + is_are(c.repeated) +
                      (c.repeated == 1 ? " replaced by a later record of the same line ("
                                       : " replaced by later records of the same lines (") +
                      records_words(c.repeated_lines) + ").");
  }
  for (const MergeCounts::Superseding& by : c.superseding) {
    std::vector<std::string> which;
    if (!by.held.empty()) which.push_back(records_words(by.held) + " saved in it before");
    if (!by.saved.empty()) which.push_back(records_words(by.saved) + " of this save");
    const std::size_t n = by.held.size() + by.saved.size();
    say_logged(s, "The fit of " + record_words(by.refused) + " on detector " +
                      std::to_string(by.refused.detector) + " was refused" +
                      (by.why.empty() ? std::string() : " (" + by.why + ")") +
                      (n == 1 ? ": the earlier record of its line, " : ": the earlier records of its line, ") +
                      and_list(which) + (n == 1 ? ", is" : ", are") +
                      " kept with use flag 0, marked superseded.");
  }
  if (c.beside > 0) {
    const std::string which = c.beside == c.saved
                                  ? "The " + peak_records_text(c.saved)
                                  : std::to_string(c.beside) + " of the " +
                                        peak_records_text(c.saved);
    say_logged(s, which + " of this save " + is_are(c.beside) +
                      (c.beside == 1 ? " saved beside the record of its line, not in its place ("
                                     : " saved beside the records of their lines, not in their "
                                       "place (") +
                      records_words(c.beside_lines) +
                      "): a refused fit, a fit that ended outside its range, or a record the cell "
                      "refinement does not read beside one it reads.");
  }
  if (c.held > 0) {
    const int replaced = c.replaced;
    const int superseded = c.superseded_held;
    const int kept = c.held - replaced - superseded;
    std::vector<std::string> parts;
    if (replaced > 0) {
      parts.push_back(std::to_string(replaced) + " " + is_are(replaced) + " replaced (" +
                      records_words(c.replaced_lines) + ")");
    }
    if (superseded > 0) {
      std::vector<RecordLine> lines;
      for (const MergeCounts::Superseding& by : c.superseding)
        lines.insert(lines.end(), by.held.begin(), by.held.end());
      parts.push_back(std::to_string(superseded) + " " + is_are(superseded) +
                      " kept with use flag 0 (" + records_words(lines) + ")");
    }
    if (kept > 0) parts.push_back(std::to_string(kept) + " " + is_are(kept) + " kept");
    const std::string before = peak_records_text(c.held) + " saved in it before";
    if (parts.size() == 1) {
      // "2 are replaced (...)" as "The 2 ... are replaced (...)".
      const std::string& part = parts.front();
      say_logged(s, "The " + before + part.substr(part.find(' ')) + ".");
    } else {
      say_logged(s, "Of the " + before + ", " + and_list(parts) + ".");
    }
  }
  for (const std::vector<RecordLine>& same : c.twice) {
    std::vector<std::string> ds;
    for (const RecordLine& r : same) ds.push_back(number_words(r.d, 5));
    const std::string times = same.size() == 2 ? "twice" : std::to_string(same.size()) + " times";
    say_logged(s, record_words(same.front()) + " is now in the file " + times + " on detector " +
                      std::to_string(same.front().detector) + ", at d " + and_list(ds) +
                      " (A): its records lie farther apart than one line.");
  }
  for (const auto& [a, b] : c.unsure) {
    say_logged(s, record_words(a) + " and " + record_words(b) + " on detector " +
                      std::to_string(a.detector) + " may be one line: both are kept.");
  }
  const auto rows_said = [&s](const std::vector<RowLine>& rows, std::string_view one,
                               std::string_view several) {
    if (rows.empty()) return;
    std::vector<std::string> names;
    for (const RowLine& r : rows) names.push_back(row_words(r));
    say_logged(s, std::string(rows.size() == 1 ? "The summary row of " : "The summary rows of ") +
                      and_list(names) + " saved in it before " +
                      std::string(rows.size() == 1 ? one : several));
  };
  rows_said(c.rows_replaced, "is replaced by this save's.", "are replaced by this save's.");
  rows_said(c.rows_dropped, "is taken out with the record of its line.",
            "are taken out with the records of their lines.");
  rows_said(c.rows_superseded, "is kept, marked superseded with the record of its line.",
            "are kept, marked superseded with the records of their lines.");
}

// Saves the whole peak records of the working peak file `from` onto the peak file `to` (the
// header lines with them), as every save does. The pattern they were picked on is not the one
// shown (an earlier session left them): a pick reaches only its own position. False, with the
// reason, when they could not be saved.
bool salvage_peak_records(Session& s, const std::string& from, const std::string& to,
                          std::string& error) {
  const std::optional<PeakFileParts> left = peak_file_parts(s, from, true);
  if (!left) {
    error = "the working peak file cannot be read";
    return false;
  }
  const std::optional<MergeCounts> counts =
      save_into_peak_file(s, to, *left, PickReach(nullptr), error);
  if (counts) say_peak_file_saved(s, to, *counts, true);
  return counts.has_value();
}

// The free name beside `path` that it is moved aside to: its name and ".old", or ".old2",
// ".old3", ... where anything (a file, a folder, a link) takes that.
std::string aside_name(const std::string& path) {
  // A name the folder does not let us look at is left to the move, which then says so.
  std::string aside = path + ".old";
  for (int k = 2; name_taken(aside); ++k) aside = path + ".old" + std::to_string(k);
  return aside;
}

// The name (without folder) of the peak file that the session which wrote the working peak
// file `left` saved it to, its data named `name` and of detector `detector`: the name its
// fifth header line gives, where that is a peak file's of the detector in the folder of the
// working peak file; else (a temp.pks of a version without that line) the name line's, taken
// as a sample name. Empty when neither gives one.
std::string left_peak_file(const PeakFileParts& left, const std::string& name, int detector) {
  const std::string ending = ".pk" + std::to_string(detector);
  const std::string& given = left.peak_file;
  if (given.size() > ending.size() && given.ends_with(ending) && !given.starts_with('.') &&
      given.find_first_of("/\\") == std::string::npos)
    return given;
  const std::string base = output_base_name(name, NameKind::sample);
  return base.empty() ? std::string() : base + ending;
}

// What became of the peak records an earlier session left in a working peak file.
enum class LeftRecords {
  settled,     // there were none, or they are saved, or kept in a file of their own
  unreadable,  // the working peak file is there but cannot be read (another session's folder)
  in_place,    // they could be neither saved nor moved aside: the file is not started again
};

// The `n` peak records not saved that the closed working peak file `path` holds (`what` says
// which: "3 peak records of "x" left") are kept in a file of their own: `path` moves aside to
// `aside` (aside_name: temp.pks.old, .old2, ...), said at every message level. False where it
// cannot move (a folder that cannot be written), said with the reason: they are still in `path`.
bool move_records_aside(Session& s, const std::string& path, int n, const std::string& what,
                        const std::string& aside) {
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  if (!ec) {
    say_logged(s, "Not saved: " + what + " in " + path + " " + is_are(n) + " kept in " + aside +
                      ".");
    return true;
  }
  say_logged(s, "Error: can not move " + path + " to " + aside + ": " + ec.message() + ".");
  return false;
}

// Peak records (`n` of them, `what`: "3 peak records of "x"") that an earlier session left in
// the working peak file `path` and that are not saved (answered No, a Yes that could not save
// them, or no peak file to offer them to) are kept in a file of their own (move_records_aside).
// Where `path` cannot move, the records stay where they are, said: in_place.
LeftRecords keep_left_records_aside(Session& s, const std::string& path, int n,
                                    const std::string& what, const std::string& aside) {
  if (move_records_aside(s, path, n, what + " left", aside)) return LeftRecords::settled;
  say_logged(s, "Not saved, and kept where they are: " + what + " in " + path +
                    ", which is not started again.");
  return LeftRecords::in_place;
}

// Peak records that an earlier session left unsaved in the working peak file `path`, which this
// session is about to start again: offered to be saved onto the peak file their header names
// (in the folder of `path`); those not saved are kept beside it (keep_left_records_aside).
LeftRecords offer_left_records(Session& s, const std::string& path) {
  int st = iostat::ok;
  const std::optional<PeakFileParts> left = peak_file_parts(s, path, true, &st);
  const int n = left ? static_cast<int>(left->records.size()) : 0;
  if (n == 0) {
    return left.has_value() || st == iostat::no_file ? LeftRecords::settled
                                                     : LeftRecords::unreadable;
  }
  const std::string header = first_line_of(s, path);
  const std::string name = header_name_in(header);
  const int detector = header_detector_in(header);
  const std::string dir = path.substr(0, path.size() - std::string_view("temp.pks").size());
  const std::string file = detector == 0 ? std::string() : left_peak_file(*left, name, detector);
  const std::string to = file.empty() ? std::string() : dir + file;
  // Records that a save copied onto their peak file before the session ended are saved.
  if (const auto saved = to.empty() ? std::nullopt : peak_file_parts(s, to, false);
      saved && std::all_of(left->records.begin(), left->records.end(), [&](const std::string& r) {
        return std::find(saved->records.begin(), saved->records.end(), r) !=
               saved->records.end();
      }))
    return LeftRecords::settled;
  const std::string records = peak_records_text(n);
  const std::string of = name.empty() ? std::string() : " of \"" + name + "\"";
  const std::string aside = aside_name(path);
  say_logged(s, path + " holds " + records + of + " that an earlier session did not save.");
  if (!to.empty()) {
    const BoxAnswer answer = s.frontend.message_box(
        "Save pks file(Y/N)?",
        "temp.pks holds " + records + of + " that an earlier session did not save. Save them to " +
            to + " (Y/N)? (No keeps them in " + aside + ".)",
        BoxButtons::yes_no, BoxAnswer::no);
    if (answer == BoxAnswer::yes) {
      const std::string other = Units::exists(to) ? header_name_of(s, to) : std::string();
      std::string error;
      if (!other.empty() && other != name) {
        error = "it was written for \"" + other + "\"";
      } else if (salvage_peak_records(s, path, to, error)) {
        return LeftRecords::settled;
      }
      say_logged(s, "Error: can not copy " + path + " to " + to + ": " + error);
    }
  }
  return keep_left_records_aside(s, path, n, records + of, aside);
}

// The records an earlier session left in the working peak file `path` are offered once, before
// this session first starts the file, or moves aside the peak files of data written anew.
void offer_left_records_once(Session& s, const std::string& path) {
  auto& opened = s.file_paths.temp_pks_opened;
  if (!opened.contains(path) && offer_left_records(s, path) == LeftRecords::settled)
    opened.insert(path);
}

// Opens unit 12 on the working peak file `path`: a temp.pks this session has not opened before
// may hold what an earlier session left, which is offered first; where those records stay in
// it, it is not opened (open_failed).
int open_working_unit(Session& s, const std::string& path, const OpenMode& mode) {
  auto& opened = s.file_paths.temp_pks_opened;
  if (!opened.contains(path) && offer_left_records(s, path) == LeftRecords::in_place)
    return iostat::open_failed;
  const int st = s.units.open(kPeakFileUnit, path, mode);
  if (st == iostat::ok) opened.insert(path);
  return st;
}

// Opens unit 12 on temp.pks in the output directory and writes the header. False when no
// attempt succeeded (output_directory_mode is then 2).
bool open_working_file(Session& s, Opener who) {
  drop_kept_peaks(s);
  if (who != Opener::open_temp_pks) s.file_paths.output_directory_mode = 0;
  const std::string first_dir = output_directory(s);
  // Absolute also before any data file gave a folder: the working peak file stays the one
  // opened whatever the current directory becomes.
  s.file_paths.temp_pks_path = absolute_name(first_dir + "temp.pks");
  // Started again over its earlier contents, which it replaces in place: a file emptied and
  // written again is handed to the disk at its close, and the next start waits for that.
  const OpenMode mode{.cut_when_done = true, .working = true};
  int st = open_working_unit(s, s.file_paths.temp_pks_path, mode);
  say_if_working_file_refused(s, st, s.file_paths.temp_pks_path);
  if (st != iostat::ok && s.file_paths.alt_path_set != 0 && !s.file_paths.alt_path.empty() &&
      s.file_paths.alt_path != first_dir) {
    // A second attempt in the alternate output directory; the names follow it there.
    const std::string second = absolute_name(s.file_paths.alt_path + "temp.pks");
    st = open_working_unit(s, second, mode);
    say_if_working_file_refused(s, st, second);
    if (st == iostat::ok) {
      s.file_paths.temp_pks_path = second;
      s.file_paths.output_directory_mode = 1;
      derive_names(s, who);
    }
  }
  if (st != iostat::ok) {
    const bool logged = who != Opener::open_temp_pks;
    for (std::string_view line :
         {" Error: can not create/open temp.pks file.", "  Peak data cannot be saved.", ""}) {
      if (logged) {
        write_text_logged(s, line);
      } else {
        write_text(s, line);
      }
    }
    s.file_paths.output_directory_mode = 2;
    return false;
  }
  s.units.rewind(kPeakFileUnit);
  if (who != Opener::save) s.current_pattern.temp_pks_open = 1;
  PksColumns columns = PksColumns::gof;
  if (who == Opener::open_temp_pks) {
    columns = s.chi_settings.chi_mode == 1 ? PksColumns::chi : PksColumns::energy;
  }
  write_header(s, columns);
  return true;
}

// Writes the per-reflection summary after the end record (and each group's strain line to the
// strain file when an automatic run has it open), then empties the groups. A summary that
// cannot be written keeps them.
int write_hkl_summary(Session& s) {
  PksHklGroups& g = s.pks_hkl_groups;
  const int count = std::min(g.hkl_group_count, static_cast<int>(kMaxHklGroups));
  if (count <= 0) return iostat::ok;
  int st = write_working_record(s, kHklSummaryHeading);
  for (int i = 1; i <= count && st == iostat::ok; ++i) {
    st = write_working_record(s, hkl_summary_line(g, i));
  }
  if (st != iostat::ok) return st;
  for (int i = 1; i <= count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (g.group_intercept[k] != 0.0f && s.units.is_open(kStrainFileUnit)) {
      s.units.write(kStrainFileUnit, strain_file_line(g, i, s.data_file_state.name_line));
    }
  }
  for (int i = 1; i <= count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    g.group_intercept[k] = 0.0f;
    g.group_slope[k] = 0.0f;
    g.group_mean_d_fit[k] = 0.0f;
    g.group_r_squared[k] = 0.0f;
    g.group_detectors[k] = 0.0f;
    g.group_used[k] = 0.0f;
    g.group_mean_d[k] = 0.0f;
    g.group_line_detector[k] = 0;
    g.group_line_position[k] = 0.0f;
    g.group_line_fwhm[k] = 0.0f;
    g.group_line_pattern[k].clear();
  }
  g.hkl_group_count = 0;
  return iostat::ok;
}

// What the first header line of the peak file `path` names: its name line, and the detector
// with it where that is not the current one; nullopt when the file names none.
std::optional<std::string> peak_file_names(Session& s, const std::string& path) {
  const std::string header = first_line_of(s, path);
  const std::string name = header_name_in(header);
  if (name.empty()) return std::nullopt;
  const int detector = header_detector_in(header);
  if (detector == 0 || detector == s.data_file_state.jdetect) return name;
  return name + ", detector " + std::to_string(detector);
}

// Saves the ended working peak file onto the peak file (save_into_peak_file: its records
// replace those of their lines, the others stay) and says what became of the records the peak
// file held. `refused` when the peak file is another data file's (or the file the data were
// read from), or the user keeps it, or a folder holds its name; `failed` when it could not be
// written. Either way the peak file is as it was, and the working peak file is kept on disk as
// it stands. `empty` when the working peak file holds no peak record: no peak file is made for
// it, and one saved before is left as it is (said).
PeakSave copy_to_peak_file(Session& s) {
  const std::string& from = s.file_paths.temp_pks_path;
  const std::string& to = s.current_pattern.peak_file_name;
  if (from.empty() || !Units::exists(from)) return PeakSave::saved;
  const auto not_created = [&](const std::string& error) {
    if (!error.empty()) say_logged(s, "Error: can not copy " + from + " to " + to + ": " + error);
    say_logged(s, "===> Error: Peak file not created.");
  };
  int st = iostat::ok;
  const std::optional<PeakFileParts> added = peak_file_parts(s, from, true, &st);
  if (!added || st != iostat::ok) {
    say_if_working_file_refused(s, st, from);
    not_created("the working peak file cannot be read");
    return PeakSave::failed;
  }
  // Peaks refused and none written: the records of their lines in a peak file saved before
  // are no longer current (superseded); nothing else of it changes, and no file is made.
  const bool refusals_only =
      added->records.empty() && !added->refused.empty() && !to.empty() && Units::exists(to);
  const auto no_records = [&]() {
    say_logged(s, "No peak records in " + from + ": peak file " + to +
                      (Units::exists(to) ? " not replaced." : " not written."));
    return PeakSave::empty;
  };
  if (added->records.empty() && !refusals_only) return no_records();
  if (to.empty()) {
    not_created("no peak-file name");
    return PeakSave::failed;
  }
  // A folder (or anything else but a file) that holds the peak file's name is no peak file of
  // this data file: its records are not saved there, as for a peak file of another data file,
  // and a run goes on with its other files (the disk is not full).
  if (const std::string other = not_a_file(to); !other.empty()) {
    if (refusals_only) return no_records();
    not_created(other + " holds its name");
    return PeakSave::refused;
  }
  // Neither the file the data were read from nor a peak file of another data file that meets
  // this one's name is replaced, nor one that may be another's without the user's word.
  const std::string owner = output_owner(s);
  const OutputCheck check{
      .owner = owner,
      .data_folder = own_data_folder(s),
      .logged = true,
      .carried = Units::exists(to) ? peak_file_names(s, to) : std::nullopt,
      .question = "Save this file's peak records into it? Its records of the lines they measure "
                  "are replaced, those of other lines kept."};
  if (!output_free_for(s, to, check)) {
    if (refusals_only) return no_records();
    not_created({});
    return PeakSave::refused;
  }
  std::string error;
  const std::optional<MergeCounts> counts =
      save_into_peak_file(s, to, *added, PickReach(&s), error);
  if (!counts) {
    if (refusals_only) {
      say_logged(s, "Error: can not copy " + from + " to " + to + ": " + error);
      say_logged(s, "===> Error: peak file " + to + " is as it was: the records of the lines "
                    "refused there stay current.");
      return PeakSave::failed;
    }
    not_created(error);
    return PeakSave::failed;
  }
  if (refusals_only) {
    if (counts->superseding.empty()) return no_records();
    say_logged(s, "No peak records in " + from + ": in peak file " + to +
                      " only the records of the lines refused are changed.");
    say_peak_file_saved(s, to, *counts, false);
    return PeakSave::empty;
  }
  output_written(s, to, owner);
  say_peak_file_saved(s, to, *counts, false);
  return PeakSave::saved;
}

enum class Ended { not_open, ended, failed };

// Ends the working peak file: the end record, optionally the summary, and the close. `failed`
// when a record or the close did not reach the file (reported).
Ended end_working_file(Session& s, bool with_summary) {
  if (!s.units.is_open(kPeakFileUnit)) return Ended::not_open;
  const std::string path = s.units.name(kPeakFileUnit);
  int st = write_peak_file_end(s);
  if (st == iostat::ok && with_summary) st = write_hkl_summary(s);
  if (s.units.close(kPeakFileUnit) != iostat::ok && st == iostat::ok) {
    report_write_failure(s, path);
    st = iostat::write_failed;
  }
  return st == iostat::ok ? Ended::ended : Ended::failed;
}

// What became of the peaks of a working peak file that a save could not copy: it is closed
// and holds the whole records written before the failure. A command keeps them there, and
// nothing starts the file again over them without a word; after an automatic fit, which the
// next file's start of the working peak file would drop, they are kept in a file of their own
// (move_records_aside), as a No to the save question keeps picks.
void report_unsaved(Session& s, bool automatic) {
  CurrentPattern& cp = s.current_pattern;
  const std::string& path = s.file_paths.temp_pks_path;
  const int n = count_records_in(s, path);
  cp.temp_pks_open = 0;
  cp.temp_pks_kept = !automatic && n > 0 ? 1 : 0;
  if (n == 0) {
    say_logged(s, "Peak data not kept: " + path + " holds no peak record.");
  } else if (automatic) {
    if (!move_records_aside(s, path, n, peak_records_text(n), aside_name(path))) {
      say_logged(s, "Peak data not saved: " + path + " holds " + peak_records_text(n) +
                        " until the next file is read.");
    }
  } else {
    say_logged(s, "Peak data kept in " + path + ": " + peak_records_text(n) + ".");
  }
}

// A save that could not end the working peak file: what it holds stays on disk, unsaved.
void report_not_saved(Session& s, bool automatic) {
  say_logged(s, "===> Error: Peak file not created.");
  report_unsaved(s, automatic);
}

}  // namespace

void open_temp_pks(Session& s) {
  derive_names(s, Opener::open_temp_pks);
  open_working_file(s, Opener::open_temp_pks);
}

namespace {

// Ends the working peak file before another file is read. With `save` its peaks, or those a
// failed save kept, are first copied onto the peak file; false when they could not be, so that
// nothing is read over them.
bool end_for_next_file(Session& s, bool save) {
  CurrentPattern& cp = s.current_pattern;
  if (cp.temp_pks_open == 1 || s.units.is_open(kPeakFileUnit)) {
    const int dropped = save ? 0 : count_peak_records(s);
    const Ended ended = end_working_file(s, false);
    cp.temp_pks_open = 0;
    if (dropped > 0) {
      say_logged(s, "Not saved and dropped: " + peak_records_text(dropped) + " in " +
                        s.file_paths.temp_pks_path + ".");
    }
    if (!save) return true;
    if (ended == Ended::failed) {
      report_not_saved(s, false);
      return false;
    }
  } else if (!save || cp.temp_pks_kept != 1) {
    return true;
  }
  if (const PeakSave copied = copy_to_peak_file(s);
      copied == PeakSave::refused || copied == PeakSave::failed) {
    report_unsaved(s, false);
    return false;
  }
  cp.temp_pks_kept = 0;
  return true;
}

// The File read commands: end the working peak file (copying it onto the peak file first when
// asked to), read a data file, derive the names, open a fresh working peak file and offer the
// EDF calibration.
// What RDAPS came to, or kReadOpenFailed when no file was read because the peaks held could not
// be saved first.
int read_datafile(Session& s, ReadMode mode, bool save_first) {
  if (!end_for_next_file(s, save_first)) {
    say_logged(s, "No data file read: the peaks are not saved.");
    return kReadOpenFailed;
  }
  s.data_file_state.series_mode = 2;
  const int read = read_in_place_of_shown(s, mode);
  if (s.data_file_state.jdetect == 0) name_active_detector(s, 1);
  derive_names(s, Opener::read_command);
  open_working_file(s, Opener::read_command);
  edf_check(s);
  return read;
}

// "Save current pks file" and the saves of the automatic fits. A command keeps peaks that
// "Create pk files" does not let it copy; an automatic fit starts the working peak file again
// over them (its runs keep their results in files of their own).
// What became of the peaks (see save_fitted_pks).
PeakSave save_peak_file(Session& s, bool keep_uncopied) {
  const std::string& path = s.file_paths.temp_pks_path;
  const bool open = s.units.is_open(kPeakFileUnit);
  if (!open && (path.empty() || !Units::exists(path))) {
    say(s, "Nothing to save: no working peak file is open.");
    return PeakSave::saved;
  }
  if (keep_uncopied && s.auto_fit_setup.create_pk_files != 1 &&
      (open ? count_peak_records(s) : count_records_in(s, path)) > 0) {
    say_logged(s, "No peak file written: \"Create pk files\" is off in \"Auto Peakfit Setup\".");
    say_logged(s, "The peaks stay in " + path + ".");
    return PeakSave::saved;
  }
  const bool automatic = !keep_uncopied;
  if (end_working_file(s, true) == Ended::failed) {
    report_not_saved(s, automatic);
    return PeakSave::failed;
  }
  PeakSave result = PeakSave::saved;
  if (s.auto_fit_setup.create_pk_files == 1) {
    result = copy_to_peak_file(s);
    if (result == PeakSave::refused || result == PeakSave::failed) {
      // The working peak file is not started again over the peaks that could not be saved.
      report_unsaved(s, automatic);
      return result;
    }
  } else if (count_records_in(s, path) == 0) {
    result = PeakSave::empty;
  }
  // Peaks a failed save kept are saved now, or their loss is said when the file starts again.
  CurrentPattern& cp = s.current_pattern;
  const bool was_kept = cp.temp_pks_kept == 1;
  if (s.auto_fit_setup.create_pk_files == 1) cp.temp_pks_kept = 0;
  if (open_working_file(s, Opener::save) && was_kept) cp.temp_pks_open = 1;
  return result;
}

}  // namespace

int unsaved_peak_count(Session& s) {
  if (s.units.is_open(kPeakFileUnit)) return count_peak_records(s);
  return s.current_pattern.temp_pks_kept == 1 ? count_records_in(s, s.file_paths.temp_pks_path)
                                              : 0;
}

namespace {

// Peaks not saved that the user does not save (No to the question before they would be lost)
// are kept in a file of their own: the working peak file, ended (with its summary) and closed,
// moves aside to temp.pks.old (.old2, ...; move_records_aside), so that no session offers them
// again from temp.pks; its next start begins a new one. False where it cannot move (said): the
// peaks then stay in the closed temp.pks, as a save that failed keeps them.
bool keep_unsaved_peaks(Session& s) {
  CurrentPattern& cp = s.current_pattern;
  const int n = unsaved_peak_count(s);
  const std::string path = s.units.is_open(kPeakFileUnit) ? s.units.name(kPeakFileUnit)
                                                          : s.file_paths.temp_pks_path;
  // A failed end is said; the whole records written before it stay in the file.
  end_working_file(s, true);
  cp.temp_pks_open = 0;
  cp.temp_pks_kept = 0;
  if (n == 0) return true;
  if (move_records_aside(s, path, n, peak_records_text(n), aside_name(path))) return true;
  cp.temp_pks_kept = 1;
  say_logged(s, "Not saved, and not kept elsewhere: " + peak_records_text(n) +
                    (n == 1 ? " stays in " : " stay in ") + path + ".");
  return false;
}

// What the question before peaks not saved would be lost came to.
enum class Answered {
  save,      // Yes: save them
  kept,      // No: kept in a file of their own
  not_kept,  // No, and they could not be moved there: they stay in temp.pks (said)
};

// "You have selected peaks. Save pks file(Y/N)?", No the default.
Answered save_asked_for(Session& s) {
  const BoxAnswer answer =
      s.frontend.message_box("Save pks file(Y/N)?", "You have selected peaks. Save pks file(Y/N)?",
                             BoxButtons::yes_no, BoxAnswer::no);
  if (answer == BoxAnswer::yes) return Answered::save;
  return keep_unsaved_peaks(s) ? Answered::kept : Answered::not_kept;
}

}  // namespace

bool peaks_saved_before_step(Session& s) {
  if (unsaved_peak_count(s) == 0) return true;
  switch (save_asked_for(s)) {
    case Answered::kept:
      return true;
    case Answered::not_kept:
      say_logged(s, "File not changed: the peaks are neither saved nor kept elsewhere.");
      return false;
    case Answered::save:
      break;
  }
  if (end_for_next_file(s, true)) return true;
  say_logged(s, "File not changed: the peaks are not saved.");
  return false;
}

bool peaks_saved_before_other_file(Session& s) {
  const bool open = s.current_pattern.temp_pks_open == 1;
  if (!peaks_saved_before_step(s)) return false;
  if (open && s.current_pattern.temp_pks_open != 1) open_temp_pks(s);
  return true;
}

bool peaks_saved_before_exit(Session& s) {
  if (unsaved_peak_count(s) == 0) return true;
  const BoxAnswer answer = s.frontend.message_box(
      "Save pks file(Y/N)?", "You have selected peaks. Save pks file(Y/N)?",
      BoxButtons::yes_no_cancel, BoxAnswer::cancel);
  if (answer == BoxAnswer::cancel) return false;
  if (answer == BoxAnswer::no) {
    // Where they cannot move aside they stay in temp.pks, which nothing starts again now.
    if (!keep_unsaved_peaks(s)) {
      say_logged(s, "The next session in " + folder_of(s.file_paths.temp_pks_path) +
                        " offers them to be saved.");
    }
    return true;
  }
  if (end_for_next_file(s, true)) return true;
  say_logged(s, "Varesko does not end: the peaks are not saved.");
  return false;
}

void close_temp_pks(Session& s) {
  if (s.current_pattern.temp_pks_open != 1) return;
  end_working_file(s, false);
  s.current_pattern.temp_pks_open = 0;
}

bool peaks_saved_before_switch(Session& s) {
  if (unsaved_peak_count(s) == 0) return true;
  switch (save_asked_for(s)) {
    case Answered::kept:
      // A new working peak file, which the switch starts again for the detector made active.
      open_working_file(s, Opener::open_temp_pks);
      return true;
    case Answered::not_kept:
      say(s, "Detector not switched: the peaks are neither saved nor kept elsewhere.");
      return false;
    case Answered::save:
      break;
  }
  save_current_pks(s, false);
  // Peaks the save could not take would be dropped by the switch.
  if (unsaved_peak_count(s) == 0) return true;
  say(s, "Detector not switched: the peaks are not saved.");
  return false;
}

void peak_files_follow_detector(Session& s, int j) {
  std::string& peak_name = s.current_pattern.peak_file_name;
  const std::size_t suffix = peak_name.rfind(".pk");
  peak_name = suffix != std::string::npos ? peak_name.substr(0, suffix) + ".pk" + std::to_string(j)
                                          : peak_file_name_for(s, j);
  restart_temp_pks(s, PksColumns::detector_switch);
}

void read_datafile_nosave(Session& s, bool) { read_datafile(s, ReadMode::choose, false); }

void read_datafile_save(Session& s, bool) { read_datafile(s, ReadMode::choose, true); }

int read_datafile_pks_mode(Session& s, int) {
  return read_datafile(s, ReadMode::given_name, false);
}

void save_current_pks(Session& s, bool) { save_peak_file(s, true); }

PeakSave save_fitted_pks(Session& s) { return save_peak_file(s, false); }

// ---------------------------------------------------------------------------------------------
// A data file written anew

void peak_files_of_replaced_data(Session& s, const std::string& path) {
  const std::string dir = output_directory(s);
  // Picks an earlier session left in the working peak file there were made on the data the
  // file held before: they are offered to their peak file first, which then goes aside with
  // them, so that they never reach the new data's.
  offer_left_records_once(s, absolute_name(dir + "temp.pks"));
  // The names that the file's reads give its outputs: its stem, and the sample name of its
  // header file with it where there is one.
  std::vector<std::string> bases{output_base_name(s)};
  const HeaderFileName h = header_file_name(path, s.data_file_state.file_type);
  if (std::string sample = first_line_of(s, h.path); !h.path.empty() && !sample.empty()) {
    std::replace(sample.begin(), sample.end(), '\0', ' ');
    if (sample.find_first_not_of(' ') != std::string::npos) {
      const std::string base =
          output_base_name(sample_name_of_file(sample, h.stem), NameKind::sample);
      if (!base.empty() && base != bases.front()) bases.push_back(base);
    }
  }
  for (const std::string& base : bases) {
    if (base.empty()) continue;
    for (int j = 1; j <= static_cast<int>(kMaxDetectors); ++j) {
      const std::string peak_file = dir + base + ".pk" + std::to_string(j);
      if (!Units::exists(peak_file)) continue;
      const std::string aside = aside_name(peak_file);
      std::error_code ec;
      std::filesystem::rename(peak_file, aside, ec);
      if (!ec) {
        say_logged(s, "Peak file " + peak_file + " holds the picks of the data " + path +
                          " held before it was written anew: moved aside to " + aside + ".");
        continue;
      }
      // No save of this session adds the new data's picks to it.
      output_written(s, peak_file, "the data " + path + " held before it was written anew");
      say_logged(s, "Error: can not move " + peak_file + " aside (" + ec.message() +
                        "): it holds the picks of the data " + path +
                        " held before it was written anew, and no peak is saved to it.");
    }
  }
}

}  // namespace varesko

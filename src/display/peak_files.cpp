#include "display/peak_files.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <system_error>
#include <string>
#include <vector>

#include "core/current_detector.h"
#include "core/edf_files.h"
#include "core/messages.h"
#include "core/multi_element_reader.h"
#include "core/output_names.h"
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
      .str();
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
  return write_working_record(s, format_peak_record(r, form));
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
// (kPeakFileLinePrefix); it is no part of the header that a save copies.
struct PeakFileParts {
  std::vector<std::string> header, records, summary;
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
  while ((st = s.units.read(kPeakCountUnit, line)) == iostat::ok) {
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
// Two records are of one line when they are of one detector and either both name a reflection
// and it is the same one (h, k, l; 333 and 511 of a cubic cell lie at one position and are two
// lines), or, where either names none, their positions (Chan) lie within a quarter of the
// width (FWHM) of either. A refit of a line lands far closer than that, while two lines that a
// fit resolves lie further apart: the peaks of a doublet fitted together at half their width
// apart (8 channels at FWHM 16, as wide as the lines of real spectra, 17 to 31 channels in
// the Fe series) stay two lines. A pick has no width: it reaches kPickReachPoints points of
// the pattern it was picked on (5 channels of a spectrum), more than a pick in the whole view
// misses a line's top by (1525 there, 1521 in a zoom); where that pattern is not at hand (the
// records an earlier session left), a pick reaches only its own position.
//
// A record that the cell refinement passes over (code 0: a fit refused by the acceptance tests
// and written with its rejection flags, a peak picked without a reference line; or no
// reflection named) never replaces one of its line that the refinement reads: it is kept beside
// it, so that a refused refit or an unnamed pick does not take a measured reflection out of the
// cell.

constexpr float kPickReachPoints = 5.0f;

// What tells a record's line.
struct RecordLine {
  int code = 0;
  int h = 0, k = 0, l = 0;
  float d = 0.0f;
  int detector = 0;
  float position = 0.0f;  // Chan: x of the pattern (channel counted from 0, or degrees)
  float fwhm = 0.0f;      // FWHMc in the same unit; 0 for a pick
};

// The line of a peak record; nullopt for a line that does not read as a whole record.
std::optional<RecordLine> line_of(std::string_view record) {
  const auto v = peak_record_values(record);
  if (!v) return std::nullopt;
  const auto whole = [](float x) { return static_cast<int>(std::lround(x)); };
  return RecordLine{.code = whole((*v)[0]),
                    .h = whole((*v)[1]),
                    .k = whole((*v)[2]),
                    .l = whole((*v)[3]),
                    .d = (*v)[4],
                    .detector = whole((*v)[16]),
                    .position = (*v)[10],
                    .fwhm = (*v)[12]};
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

bool same_line(const RecordLine& a, const RecordLine& b, float pick_reach) {
  if (a.detector != b.detector) return false;
  if (names_reflection(a) && names_reflection(b)) return a.h == b.h && a.k == b.k && a.l == b.l;
  const auto reach = [pick_reach](const RecordLine& r) {
    return r.fwhm > 0.0f ? r.fwhm / 4.0f : pick_reach;
  };
  return std::abs(a.position - b.position) <= std::max(reach(a), reach(b));
}

// How far a pick reaches, in x units of the pattern shown (the one whose records are saved):
// kPickReachPoints times its spacing of points, 1 for a spectrum's channels.
float pick_reach(const Session& s) {
  const CurrentPattern& cp = s.current_pattern;
  float step = 1.0f;
  if (cp.npts >= 2 && cp.npts <= static_cast<int>(kMaxPoints)) {
    const auto last = static_cast<std::size_t>(cp.npts);
    const float spacing =
        std::abs(cp.x_values[last] - cp.x_values[1]) / static_cast<float>(cp.npts - 1);
    if (std::isfinite(spacing) && spacing > 0.0f) step = spacing;
  }
  return kPickReachPoints * step;
}

// The reflection H K L of a line of the per-reflection summary; nullopt for a line that does
// not begin with three integers (a note).
std::optional<std::array<int, 3>> summary_reflection(std::string_view line) {
  std::array<int, 3> hkl{};
  if (read_free(line, hkl[0], hkl[1], hkl[2]) != iostat::ok) return std::nullopt;
  return hkl;
}

// What a merge did with the records.
struct MergeCounts {
  int held = 0;      // peak records the peak file held before
  int replaced = 0;  // of those, replaced by a record of the same line
  int saved = 0;     // records the save brought
  int repeated = 0;  // of those, replaced by a later one of the same line
  int beside = 0;    // of those, kept beside a record of their line that the refinement reads
};

// The lines of a peak file holding `earlier`'s records and then `added`'s, under `added`'s
// header (`earlier`'s where `added` has none), ended by the end record, and followed by both
// per-reflection summaries under one heading. Each record of `added`, in turn, replaces the
// records of its line before it, of `earlier` and of `added`, in the place of the first of them
// (the file keeps the order in which its lines were first saved), except that a record the
// cell refinement passes over leaves those of its line that it reads, and follows the first of
// them; the other records are kept as they stand, also lines that do not read as a whole
// record (nothing can tell their line). A summary line of `added` likewise replaces
// `earlier`'s lines of its reflection; one that names no reflection replaces none.
std::vector<std::string> merged_peak_file(const PeakFileParts& earlier, const PeakFileParts& added,
                                          float reach, MergeCounts& counts) {
  struct Entry {
    const std::string* text;
    std::optional<RecordLine> line;
    bool earlier;
  };
  std::vector<Entry> records;
  for (const std::string& r : earlier.records) records.push_back({&r, line_of(r), true});
  counts = {.held = static_cast<int>(earlier.records.size()),
            .saved = static_cast<int>(added.records.size())};
  for (const std::string& r : added.records) {
    const Entry entry{&r, line_of(r), false};
    const bool read = entry.line && read_by_refinement(*entry.line);
    // The first record of its line takes its place; the others of the line go, except those
    // the refinement reads where this one it passes over.
    std::optional<std::size_t> place, stays;
    for (std::size_t i = 0; entry.line && i < records.size();) {
      const Entry& e = records[i];
      if (!e.line || !same_line(*e.line, *entry.line, reach)) {
        ++i;
        continue;
      }
      if (!read && read_by_refinement(*e.line)) {
        if (!stays) stays = i;
        ++i;
        continue;
      }
      ++(e.earlier ? counts.replaced : counts.repeated);
      if (place) {
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        place = i++;
      }
    }
    if (stays) ++counts.beside;
    if (place) {
      records[*place] = entry;
    } else if (stays) {
      records.insert(records.begin() + static_cast<std::ptrdiff_t>(*stays + 1), entry);
    } else {
      records.push_back(entry);
    }
  }

  std::vector<std::string> lines = added.header.empty() ? earlier.header : added.header;
  for (const Entry& e : records) lines.push_back(*e.text);
  for (const std::string_view end : {kPeakFileEndRecord, std::string_view(), std::string_view()})
    lines.emplace_back(end);
  if (!earlier.summary.empty() || !added.summary.empty()) {
    lines.emplace_back(kHklSummaryHeading);
    // Summary lines of lines without a reflection cannot be told apart: all are kept.
    const auto named = [](const std::string& l) {
      const auto hkl = summary_reflection(l);
      return hkl && names_reflection(RecordLine{.h = (*hkl)[0], .k = (*hkl)[1], .l = (*hkl)[2]})
                 ? hkl
                 : std::nullopt;
    };
    for (const std::string& l : earlier.summary) {
      const auto hkl = named(l);
      const bool again = hkl && std::any_of(added.summary.begin(), added.summary.end(),
                                            [&](const std::string& a) {
                                              return summary_reflection(a) == hkl;
                                            });
      if (!again) lines.push_back(l);
    }
    // A reflection estimated twice in one save (fitted again before the save) keeps its later
    // line, in the place of the first, as its records do.
    const std::size_t first_added = lines.size();
    for (const std::string& a : added.summary) {
      const auto hkl = named(a);
      const auto same = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(first_added),
                                     lines.end(), [&](const std::string& l) {
                                       return hkl && summary_reflection(l) == hkl;
                                     });
      if (same != lines.end()) {
        *same = a;
      } else {
        lines.push_back(a);
      }
    }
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
// `reach` is how far a pick reaches (pick_reach of the pattern the records were picked on).
std::optional<MergeCounts> save_into_peak_file(Session& s, const std::string& to,
                                               const PeakFileParts& added, float reach,
                                               std::string& error) {
  const std::optional<PeakFileParts> before = saved_before(s, to, error);
  if (!before) return std::nullopt;
  MergeCounts counts;
  if (!write_peak_file(s, to, merged_peak_file(*before, added, reach, counts), error))
    return std::nullopt;
  return counts;
}

// What a save onto the peak file `to` did with its records, said at every message level
// where it replaced or kept any ("Peak file saved" alone below level 3, or with `named`).
void say_peak_file_saved(Session& s, const std::string& to, const MergeCounts& c, bool named) {
  const bool counted = c.held > 0 || c.repeated > 0 || c.beside > 0;
  if (named || counted || level_below(s, 3)) say_logged(s, "Peak file saved: " + to);
  if (c.repeated > 0) {
    say_logged(s, std::to_string(c.repeated) + " of the " + peak_records_text(c.saved) +
                      " of this save " + is_are(c.repeated) +
                      (c.repeated == 1 ? " replaced by a later record of the same line."
                                       : " replaced by later records of the same lines."));
  }
  if (c.beside > 0) {
    const std::string which = c.beside == c.saved
                                  ? "The " + peak_records_text(c.saved)
                                  : std::to_string(c.beside) + " of the " +
                                        peak_records_text(c.saved);
    say_logged(s, which + " of this save " + is_are(c.beside) +
                      (c.beside == 1
                           ? " not read by the cell refinement (a refused fit, or a peak without"
                             " a reflection): it is saved beside the record of its line that"
                             " the refinement reads."
                           : " not read by the cell refinement (refused fits, or peaks without"
                             " a reflection): they are saved beside the records of their lines"
                             " that the refinement reads."));
  }
  if (c.held == 0) return;
  const int kept = c.held - c.replaced;
  const std::string before = peak_records_text(c.held) + " saved in it before";
  if (c.replaced == 0 || kept == 0) {
    say_logged(s, "The " + before + " " + is_are(c.held) + (kept == 0 ? " replaced." : " kept."));
  } else {
    say_logged(s, "Of the " + before + ", " + std::to_string(c.replaced) + " " +
                      is_are(c.replaced) + " replaced and " + std::to_string(kept) + " " +
                      is_are(kept) + " kept.");
  }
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
  const std::optional<MergeCounts> counts = save_into_peak_file(s, to, *left, 0.0f, error);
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
  if (added->records.empty()) {
    say_logged(s, "No peak records in " + from + ": peak file " + to +
                      (Units::exists(to) ? " not replaced." : " not written."));
    return PeakSave::empty;
  }
  if (to.empty()) {
    not_created("no peak-file name");
    return PeakSave::failed;
  }
  // A folder (or anything else but a file) that holds the peak file's name is no peak file of
  // this data file: its records are not saved there, as for a peak file of another data file,
  // and a run goes on with its other files (the disk is not full).
  if (const std::string other = not_a_file(to); !other.empty()) {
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
    not_created({});
    return PeakSave::refused;
  }
  std::string error;
  const std::optional<MergeCounts> counts =
      save_into_peak_file(s, to, *added, pick_reach(s), error);
  if (!counts) {
    not_created(error);
    return PeakSave::failed;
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

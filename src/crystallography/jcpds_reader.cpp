// The JCPDS reader, the start-up load of every *.jcpds file, "Display" and "Clear JCPDS
// Entries", and the reciprocal cell of a direct cell.

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_choosers.h"
#include "core/menu_bar.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/startup_loads.h"
#include "crystallography/jcpds.h"
#include "crystallography/text_fields.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/system.h"
#include "platform/units.h"

namespace varesko {

using cryst::padded;
using cryst::rtrimmed;
using cryst::trimmed;

namespace {

constexpr float kRadPerDeg = 0.017453292f;  // pi/180 in single precision
constexpr std::size_t kLineWidth = 80;      // characters of a JCPDS line that count
constexpr std::size_t kValueWidth = 60;     // characters of a keyword value
constexpr std::size_t kOldNameWidth = 30;   // entry name of a line-format file
constexpr int kFirstJcpdsRow = 3;           // calibration rows 1 and 2 are the Co57 lines
constexpr int kKeywordCalibrationRows = 10;
constexpr int kOldCalibrationRows = 18;
constexpr int kPauseLines = 24;       // more used lines than this: a 5 s pause to read them
constexpr int kPauseMs = 5000;

// Keyword numbers (shown in the read error).
enum Keyword : int {
  kNoKeyword = 0,
  kVersion = 1,
  kComment,
  kK0,
  kK0P,
  kSymmetry,
  kA,
  kB,
  kC,
  kAlpha,
  kBeta,
  kGamma,
  kVolume,
  kAlphaT,
  kDK0DT,
  kDK0PDT,
  kDAlphaDT,
  kDihkl,
};

constexpr std::array<std::string_view, 18> kKeywords = {
    "",   "VERSION", "COMMENT", "K0",     "K0P",    "SYMMETRY", "A",     "B",      "C",
    "ALPHA", "BETA", "GAMMA", "VOLUME", "ALPHAT", "DK0DT", "DK0PDT", "DALPHADT", "DIHKL"};

int keyword_of(std::string_view key) {
  const std::string k = rtrimmed(key);
  for (int j = 1; j < static_cast<int>(kKeywords.size()); ++j) {
    if (k == kKeywords[static_cast<std::size_t>(j)]) return j;
  }
  return kNoKeyword;
}

// A line as the reader sees it: at most 80 characters.
std::string cut_line(std::string line) {
  if (line.size() > kLineWidth) line.resize(kLineWidth);
  return line;
}

// Splits a keyword line at its first ":" into key and value (the value without leading blanks,
// at most 60 characters). A line without a colon has an empty key and value.
void split_keyword_line(const std::string& line, std::string& key, std::string& value) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) {
    key.clear();
    value.clear();
    return;
  }
  key = line.substr(0, colon);
  std::string v = line.substr(colon + 1);
  const std::size_t b = v.find_first_not_of(' ');
  v = b == std::string::npos ? std::string() : v.substr(b);
  if (v.size() > kValueWidth) v.resize(kValueWidth);
  value = std::move(v);
}

// Blanks every character of the value outside the printable ASCII range, up to its last
// non-blank, with a message for each.
void blank_invalid_characters(Session& s, std::string& value, int line_number) {
  const std::size_t last = value.find_last_not_of(' ');
  if (last == std::string::npos) return;
  for (std::size_t i = 0; i <= last; ++i) {
    const auto code = static_cast<unsigned char>(value[i]);
    if (code >= 32 && code <= 126) continue;
    value[i] = ' ';
    write_text(s, Rec()
                      .X(1)
                      .A("Invalid character(ASCII code ")
                      .I(code, 3)
                      .A(")")
                      .A(" detected in line ")
                      .I(line_number, 3)
                      .A(" and removed."));
  }
}

// One number from the start of a keyword value; an empty value reads 0.
bool read_keyword_number(std::string_view value, float& out) {
  if (value.find_first_not_of(' ') == std::string_view::npos) {
    out = 0.0f;
    return true;
  }
  float v = 0.0f;
  if (read_free(value, v) != iostat::ok) return false;
  out = v;
  return true;
}

// Reads the next line of a unit: ok, or end at the end of the file. A line too long for a
// record is passed over; any other failure of the read ends the file.
int next_line(Session& s, int unit, std::string& line, int& line_number) {
  for (;;) {
    const int st = s.units.read(unit, line);
    if (st == iostat::ok) {
      ++line_number;
      line = cut_line(std::move(line));
      return iostat::ok;
    }
    if (st == iostat::bad_record) {
      ++line_number;
      continue;
    }
    return iostat::end;
  }
}

// Row `row` of the calibration line table takes the d-spacing d for every detector of the data,
// and the name when one is given; the row is noted as filled by this reader.
void write_calibration_row(Session& s, int row, float d, const std::string* name = nullptr) {
  auto& t = s.calibration_line_table;
  if (row < 1 || row > static_cast<int>(kCalibrationLines)) return;
  const auto r = static_cast<std::size_t>(row);
  const int ndet = std::clamp(s.detector_counts.ndet, 0, static_cast<int>(kMaxDetectors));
  for (int det = 1; det <= ndet; ++det) t.line_value[r][static_cast<std::size_t>(det)] = d;
  if (name != nullptr) t.line_name[r] = *name;
  s.jcpds_entry_store.filled_calibration_rows[r] = {d, ndet, name != nullptr ? *name : ""};
}

// Before a file fills the calibration rows, those the previous file filled are emptied (value
// 0, and no name unless it labels a value kept) where they still hold what it wrote: a shorter
// file leaves none of the earlier file's lines, and a value changed since (typed in the set-up,
// restored) stays as it is.
void take_back_calibration_rows(Session& s) {
  auto& t = s.calibration_line_table;
  for (std::size_t r = 1; r <= kCalibrationLines; ++r) {
    auto& filled = s.jcpds_entry_store.filled_calibration_rows[r];
    bool kept = false;  // a detector's value was changed since: the name still labels it
    for (int det = 1; det <= filled.detectors; ++det) {
      float& v = t.line_value[r][static_cast<std::size_t>(det)];
      if (v == filled.d) v = 0.0f;
      kept = kept || v != 0.0f;
    }
    if (!kept && !filled.name.empty() && t.line_name[r] == filled.name) t.line_name[r].clear();
    filled = {};
  }
}

// The fix-up of a slot after its reflections were read: the symmetry rule, the cell as read,
// the volume, the echo and the line count.
void fix_up_entry(Session& s, int slot, int n) {
  JcpdsEntryStore& js = s.jcpds_entry_store;
  const auto sl = static_cast<std::size_t>(slot);
  CellValues& cell = js.entry_cell[sl];
  apply_symmetry(cell, js.entry_symmetry[sl]);
  js.entry_cell_as_read[sl] = cell;

  if (cell[1] != 0.0f) {
    CellValues recip{};
    CellTrig trig;
    float vc = 0.0f;
    direct_to_reciprocal_cell(cell, recip, trig, vc, kRadPerDeg);
    if (js.entry_volume[sl] > 0.0f) {
      if (level_below(s, 2)) {
        write_text(s, free_line("Volumes (input/calced)", js.entry_volume[sl], vc));
      }
    } else {
      js.entry_volume[sl] = vc;
    }
  }

  if (level_below(s, 3)) {
    for (const std::string& line : entry_summary_lines(js, slot)) write_text(s, line);
  }

  js.entry_line_count[sl] = std::min(n, static_cast<int>(kMaxJcpdsUsedLines));
  if (js.entry_line_count[sl] > kPauseLines) s.sys.sleep_ms(kPauseMs);
  if (level_below(s, 3)) {
    for (int i = 1; i <= js.entry_line_count[sl]; ++i) {
      write_text(s, entry_reflection_line(js.entry_lines[sl][static_cast<std::size_t>(i)], i));
    }
  }
}

// The end of a successful read: the h, k, l of picks come from the entries, and the JCPDS
// items that need an entry are enabled.
void finish_read(Session& s) {
  JcpdsEntryStore& js = s.jcpds_entry_store;
  js.jcpds_hkl_enabled = 1;
  s.frontend.modify_menu_flags(kMenuJcpds, 2,
                               js.jcpds_persistent == 1 ? MENU_ENABLED_CHECKED
                                                        : MENU_ENABLED_UNCHECKED);
  for (int item = 3; item <= 6; ++item) s.frontend.modify_menu_flags(kMenuJcpds, item, MENU_ENABLED);
}

// The next slot: the one after the entries loaded, or the last one again once every slot is
// taken.
int take_next_slot(JcpdsEntryStore& js) {
  const int max = std::clamp(js.max_jcpds_entries, 1, static_cast<int>(kMaxJcpdsEntries));
  js.entry_count = std::clamp(js.entry_count + 1, 1, max);
  js.active_entry = js.entry_count;
  return js.active_entry;
}

// What a read replaces: the slot the next file will take, when that slot holds an entry.
struct Replaced {
  int slot = 0;  // 0: the file takes a free slot
  std::string what;
};

// Where a file read now goes. `own_slot`: every file takes the next slot (the start-up load,
// and every keyword file); otherwise a line-format file replaces the active entry.
int slot_for(const JcpdsEntryStore& js, bool keyword_format, bool own_slot) {
  const int max = std::clamp(js.max_jcpds_entries, 1, static_cast<int>(kMaxJcpdsEntries));
  const bool active = js.active_entry >= 1 && js.active_entry <= js.entry_count &&
                      js.active_entry <= static_cast<int>(kMaxJcpdsEntries);
  if (!keyword_format && !own_slot && active) return js.active_entry;
  return std::clamp(js.entry_count + 1, 1, max);
}

Replaced replaced_by_read(const JcpdsEntryStore& js, int slot) {
  if (slot < 1 || slot > js.entry_count) return {};
  const auto sl = static_cast<std::size_t>(slot);
  std::string what = trimmed(js.entry_name[sl]);
  if (what.empty()) what = js.entry_file[sl];
  return {slot, what};
}

// Empties a slot before the file being read (jcpds_file_name) fills it, so that it holds only
// what that file gives: no name, cell, volume, parameters or reflections of the entry it held
// before. The slot notes the file.
void clear_slot(JcpdsEntryStore& js, std::size_t sl) {
  js.entry_file[sl] = js.jcpds_file_name;
  js.entry_name[sl].clear();
  js.entry_symmetry[sl].clear();
  js.entry_cell[sl] = CellValues{};
  js.entry_cell_as_read[sl] = CellValues{};
  js.entry_volume[sl] = 0.0f;
  js.entry_eos[sl] = OneBased<float, kEosParameters>{};
  js.entry_line_count[sl] = 0;
  js.entry_lines[sl] = OneBased<JcpdsReflection, kMaxJcpdsStoredLines>{};
}

// Reads a keyword file into the next slot: false, with the message, when a value does not
// read (the caller then restores the store).
bool read_keyword_file(Session& s, int unit) {
  JcpdsEntryStore& js = s.jcpds_entry_store;
  const int slot = take_next_slot(js);
  const auto sl = static_cast<std::size_t>(slot);
  clear_slot(js, sl);
  take_back_calibration_rows(s);
  js.comment_label.clear();  // the lines of this file are named after its own COMMENT only

  int n = 0;
  int line_number = 1;
  std::string line, key, value;
  bool full = false;  // the 61st reflection ends the reading
  while (!full && next_line(s, unit, line, line_number) == iostat::ok) {
    split_keyword_line(line, key, value);
    blank_invalid_characters(s, value, line_number);
    const int j = keyword_of(key);
    if (j == kNoKeyword || j == kVersion) continue;

    bool ok = true;
    switch (j) {
      case kComment:
        js.entry_name[sl] = rtrimmed(value);
        js.comment_label = rtrimmed(std::string_view(value).substr(0, 10));
        break;
      case kSymmetry:
        js.entry_symmetry[sl] = rtrimmed(trimmed(value).substr(0, 10));
        break;
      case kK0: ok = read_keyword_number(value, js.entry_eos[sl][kEosK0]); break;
      case kK0P: ok = read_keyword_number(value, js.entry_eos[sl][kEosK0P]); break;
      case kA: ok = read_keyword_number(value, js.entry_cell[sl][1]); break;
      case kB: ok = read_keyword_number(value, js.entry_cell[sl][2]); break;
      case kC: ok = read_keyword_number(value, js.entry_cell[sl][3]); break;
      case kAlpha: ok = read_keyword_number(value, js.entry_cell[sl][4]); break;
      case kBeta: ok = read_keyword_number(value, js.entry_cell[sl][5]); break;
      case kGamma: ok = read_keyword_number(value, js.entry_cell[sl][6]); break;
      case kVolume: ok = read_keyword_number(value, js.entry_volume[sl]); break;
      case kAlphaT: ok = read_keyword_number(value, js.entry_eos[sl][kEosAlphaT]); break;
      case kDK0DT: ok = read_keyword_number(value, js.entry_eos[sl][kEosDK0DT]); break;
      case kDK0PDT: ok = read_keyword_number(value, js.entry_eos[sl][kEosDK0PDT]); break;
      case kDAlphaDT: ok = read_keyword_number(value, js.entry_eos[sl][kEosDAlphaDT]); break;
      case kDihkl: {
        if (n == static_cast<int>(kMaxJcpdsStoredLines)) {
          full = true;
          break;
        }
        ++n;
        JcpdsReflection& r = js.entry_lines[sl][static_cast<std::size_t>(n)];
        // h, k, l are whole numbers; files write them with decimals ("1.00").
        float d = r.d, inten = r.intensity;
        auto h = static_cast<float>(r.h), k = static_cast<float>(r.k), l = static_cast<float>(r.l);
        const int st = read_free(value, d, inten, h, k, l);
        if (st > 0 || !std::isfinite(h) || !std::isfinite(k) || !std::isfinite(l) ||
            std::fabs(h) > 999.0f || std::fabs(k) > 999.0f || std::fabs(l) > 999.0f) {
          ok = false;
          break;
        }
        r.d = d;
        r.intensity = inten;
        r.h = static_cast<int>(std::lround(h));
        r.k = static_cast<int>(std::lround(k));
        r.l = static_cast<int>(std::lround(l));
        break;
      }
      default:
        break;
    }
    if (!ok) {
      write_text(s, Rec()
                        .X(1)
                        .A("Error reading jcpds file. j= ")
                        .I(j, 3)
                        .X(1)
                        .A(padded(key, 8)));
      s.units.close(unit);
      return false;
    }
  }
  // The first reflections go into the calibration rows, named after the file's COMMENT
  // wherever it stands in the file.
  for (int i = 1; i <= std::min(n, kKeywordCalibrationRows); ++i) {
    const JcpdsReflection& r = js.entry_lines[sl][static_cast<std::size_t>(i)];
    const std::string name =
        rtrimmed(Rec().A(padded(js.comment_label, 10)).X(1).I(r.h, 3).I(r.k, 3).I(r.l, 3).str());
    write_calibration_row(s, i + kFirstJcpdsRow - 1, r.d, &name);
  }
  if (n > 0) fix_up_entry(s, slot, n);
  finish_read(s);
  s.units.close(unit);
  return true;
}

// Reads one list-directed record across lines: ok, end (the file ended first), or bad_value
// with bad_line the number of the line that did not read.
int read_record(Session& s, int unit, std::span<const FreeTarget> targets, int& line_number,
                int& bad_line) {
  FreeReader reader(targets);
  std::string line;
  for (;;) {
    if (next_line(s, unit, line, line_number) != iostat::ok) return iostat::end;
    const int st = reader.feed(line);
    if (st == iostat::ok) return iostat::ok;
    if (st > 0) {
      bad_line = line_number;
      return st;
    }
  }
}

// Reads a line-format file into `slot`: false, with the message, when a line does not read
// (the caller then restores the store).
bool read_line_format_file(Session& s, int unit, const std::string& first_line, int slot) {
  JcpdsEntryStore& js = s.jcpds_entry_store;
  if (s.info_level.level == 1) say(s, "Reading old style jcpds file.");

  int line_number = 1;
  int bad_line = 0;
  auto fail = [&] {
    write_text(s, Rec().X(1).A("Error reading JCDPS file at line ").I(bad_line, 4));
    s.units.close(unit);
    return false;
  };

  // Line 2 is read before the entry is replaced: a file that is no JCPDS file at all (its
  // second line holds no code, a, K0 and K0P) leaves the active entry as it was.
  int code = 0;
  float a = 0.0f, k0 = 0.0f, k0p = 0.0f;
  const FreeTarget second[] = {&code, &a, &k0, &k0p};
  const int second_status = read_record(s, unit, second, line_number, bad_line);
  if (second_status > 0) return fail();

  if (slot > js.entry_count) slot = take_next_slot(js);
  js.active_entry = slot;
  const auto sl = static_cast<std::size_t>(slot);
  clear_slot(js, sl);
  take_back_calibration_rows(s);
  std::string name = rtrimmed(std::string_view(first_line).substr(0, kOldNameWidth));
  blank_invalid_characters(s, name, 1);
  js.entry_name[sl] = rtrimmed(name);
  if (second_status < 0) {
    finish_read(s);
    s.units.close(unit);
    return true;
  }
  js.entry_eos[sl][kEosK0] = k0;
  js.entry_eos[sl][kEosK0P] = k0p;
  std::string skipped;
  if (next_line(s, unit, skipped, line_number) != iostat::ok) {
    finish_read(s);
    s.units.close(unit);
    return true;
  }

  int n = 0;
  while (n < static_cast<int>(kMaxJcpdsStoredLines)) {
    float d = 0.0f;
    int inten = 0, h = 0, k = 0, l = 0;
    const FreeTarget t[] = {&d, &inten, &h, &k, &l};
    const int st = read_record(s, unit, t, line_number, bad_line);
    if (st > 0) return fail();
    if (st < 0) break;
    ++n;
    JcpdsReflection& r = js.entry_lines[sl][static_cast<std::size_t>(n)];
    r = {h, k, l, d, static_cast<float>(inten)};
    if (n <= kOldCalibrationRows) write_calibration_row(s, n + kFirstJcpdsRow - 1, d);
  }
  if (n > 0) fix_up_entry(s, slot, n);
  finish_read(s);
  s.units.close(unit);
  return true;
}

// Reads the file named in jcpds_file_name. A file that fails to read takes no entry: the
// entries, the active entry and the calibration rows are as before it, and the user is told.
// A file that takes a slot holding an entry names the entry it replaces.
void read_named_jcpds_file(Session& s, bool own_slot) {
  JcpdsEntryStore& js = s.jcpds_entry_store;
  const std::string name = js.jcpds_file_name;
  const int unit = s.data_file_state.data_unit;
  if (s.units.open(unit, name, {.status = OpenStatus::old}) != iostat::ok) {
    say(s, "Error opening jcpds file.");
    return;
  }
  std::string first;
  int line_number = 0;
  if (next_line(s, unit, first, line_number) != iostat::ok) {
    say(s, "Error reading jcpds file: the file is empty.");
    s.units.close(unit);
    return;
  }
  const std::size_t colon = first.find(':');
  const bool keyword_format =
      colon != std::string::npos && rtrimmed(std::string_view(first).substr(0, colon)) == "VERSION";

  const JcpdsEntryStore store_before = js;
  const auto names_before = s.calibration_line_table.line_name;
  const auto values_before = s.calibration_line_table.line_value;
  const int slot = slot_for(js, keyword_format, own_slot);
  const Replaced replaced = replaced_by_read(js, slot);
  const bool read = keyword_format ? read_keyword_file(s, unit)
                                   : read_line_format_file(s, unit, first, slot);
  if (!read) {
    js = store_before;
    js.jcpds_file_name = name;
    s.calibration_line_table.line_name = names_before;
    s.calibration_line_table.line_value = values_before;
    say(s, name + " takes no JCPDS entry; the entries are as they were.");
    return;
  }
  if (replaced.slot != 0) {
    say(s, Rec()
               .A("JCPDS entry")
               .I(replaced.slot, 2)
               .A(" (" + replaced.what + ") is replaced by " + name + ".")
               .str());
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string active_pattern_name(const JcpdsEntryStore& store) {
  const int a = store.active_entry;
  if (a < 1 || a > store.entry_count || a > static_cast<int>(kMaxJcpdsEntries)) return {};
  std::string name = file_name_of(store.entry_file[static_cast<std::size_t>(a)]);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

std::string_view apply_symmetry(CellValues& cell, std::string_view symmetry) {
  if (symmetry == "CUBIC") {
    cell[2] = cell[1];
    cell[3] = cell[1];
    cell[4] = cell[5] = cell[6] = 90.0f;
    return "b = c = a, alpha = beta = gamma = 90";
  }
  if (symmetry == "TETRAGONAL") {
    cell[2] = cell[1];
    cell[4] = cell[5] = cell[6] = 90.0f;
    return "b = a, alpha = beta = gamma = 90";
  }
  if (symmetry == "ORTHORHOMB") {
    cell[4] = cell[5] = cell[6] = 90.0f;
    return "alpha = beta = gamma = 90";
  }
  if (symmetry == "HEXAGONAL") {
    cell[2] = cell[1];
    cell[4] = cell[5] = 90.0f;
    cell[6] = 120.0f;
    return "b = a, alpha = beta = 90, gamma = 120";
  }
  if (symmetry == "MONOCLINIC") {
    cell[4] = cell[6] = 90.0f;
    return "alpha = gamma = 90";
  }
  if (symmetry == "RHOMBOHEDR") {
    // Files give A and ALPHA: without the angles tied, BETA and GAMMA of 0 leave no cell.
    cell[2] = cell[1];
    cell[3] = cell[1];
    cell[5] = cell[6] = cell[4];
    return "b = c = a, beta = gamma = alpha";
  }
  return {};
}

void direct_to_reciprocal_cell(const CellValues& cell, CellValues& recip, CellTrig& trig,
                               float& volume, float rad_per_deg) {
  for (std::size_t i = 1; i <= 3; ++i) {
    const float angle = cell[i + 3] * rad_per_deg;
    trig.sin_direct[i] = std::sin(angle);
    trig.cos_direct[i] = std::cos(angle);
  }
  const float a = cell[1], b = cell[2], c = cell[3];
  const float g11 = a * a, g22 = b * b, g33 = c * c;
  const float g12 = a * b * trig.cos_direct[3];
  const float g13 = a * c * trig.cos_direct[2];
  const float g23 = b * c * trig.cos_direct[1];
  const float c11 = g22 * g33 - g23 * g23;
  const float c12 = g13 * g23 - g33 * g12;
  const float c13 = g12 * g23 - g22 * g13;
  const float c22 = g33 * g11 - g13 * g13;
  const float c33 = g11 * g22 - g12 * g12;
  const float c23 = g13 * g12 - g23 * g11;
  const float det = g11 * c11 + g12 * c12 + g13 * c13;
  // det / (a^2 b^2 c^2) is the squared volume of the cell of unit edges: a flat cell has none.
  if (!(det > 0.0f) || !std::isfinite(det) || !(det > 1.0e-6f * g11 * g22 * g33)) {
    recip = CellValues{};
    trig.cos_recip = trig.sin_recip = OneBased<float, 3>{};
    volume = 0.0f;
    return;
  }
  const float s11 = c11 / det, s22 = c22 / det, s33 = c33 / det;
  const float s12 = c12 / det, s13 = c13 / det, s23 = c23 / det;
  recip[1] = std::sqrt(s11);
  recip[2] = std::sqrt(s22);
  recip[3] = std::sqrt(s33);
  const float cosines[4] = {0.0f, s23 / (recip[2] * recip[3]), s13 / (recip[1] * recip[3]),
                            s12 / (recip[1] * recip[2])};
  for (std::size_t i = 1; i <= 3; ++i) {
    const float angle = std::acos(std::clamp(cosines[i], -1.0f, 1.0f));
    trig.cos_recip[i] = cosines[i];
    trig.sin_recip[i] = std::sin(angle);
    recip[i + 3] = angle / rad_per_deg;
  }
  volume = std::sqrt(det);
}

std::vector<std::string> entry_summary_lines(const JcpdsEntryStore& js, int slot) {
  std::vector<std::string> out;
  if (slot < 1 || slot > static_cast<int>(kMaxJcpdsEntries)) return out;
  const auto sl = static_cast<std::size_t>(slot);
  out.push_back(" " + padded(js.entry_name[sl], JcpdsEntryStore::kEntryNameLength));
  out.push_back(" Symmetry: " + padded(js.entry_symmetry[sl], JcpdsEntryStore::kEntrySymmetryLength));
  Rec cell;
  cell.X(1).A("Cell: ");
  for (std::size_t i = 1; i <= kCellValues; ++i) cell.F(js.entry_cell[sl][i], 9, 3);
  out.push_back(cell.str());
  out.push_back(Rec().X(1).A("Volume: ").F(js.entry_volume[sl], 9, 3).str());
  out.push_back(" " + std::string("   K0      K0P      DK0DT    DK0PDT   AlphaT      ") +
                "DAlphaDT ");
  const auto& eos = js.entry_eos[sl];
  out.push_back(Rec()
                    .X(1)
                    .F(eos[kEosK0], 8, 3)
                    .F(eos[kEosK0P], 8, 3)
                    .F(eos[kEosDK0DT], 10, 6)
                    .F(eos[kEosDK0PDT], 10, 6)
                    .F(eos[kEosAlphaT], 12, 9)
                    .F(eos[kEosDAlphaDT], 12, 9)
                    .str());
  return out;
}

std::string entry_reflection_line(const JcpdsReflection& r, int i) {
  return Rec().X(1).I(i, 3).I(r.h, 5).I(r.k, 5).I(r.l, 5).F(r.d, 9, 3).F(r.intensity, 9, 1).str();
}

void read_jcpds_file(Session& s, int flag) {
  JcpdsEntryStore& js = s.jcpds_entry_store;
  if (flag != 1) {
    std::string name = js.jcpds_file_name;
    if (!choose_jcpds_file(s, name)) return;
    js.jcpds_file_name = name;
  }
  read_named_jcpds_file(s, false);
}

void load_jcpds_directory(Session& s) {
  int count = 0;
  for (const std::string& name : s.sys.list("*.jcpds")) {
    ++count;
    // Kept absolute: the template named after the file goes beside it, wherever the current
    // directory goes later.
    s.jcpds_entry_store.jcpds_file_name = absolute_name(name);
    say(s, "Using: " + name);
    read_named_jcpds_file(s, true);
  }
  write_text(s, "");
  write_text(s, Rec().X(1).I(count, 2).A("  .jcpds file(s) found."));
}

void clear_jcpds_entries(Session& s, bool) {
  s.jcpds_entry_store.entry_count = 0;
  s.jcpds_entry_store.active_entry = 0;
}

void display_jcpds_entries(Session& s, bool) {
  const JcpdsEntryStore& js = s.jcpds_entry_store;
  const int count = std::clamp(js.entry_count, 0, static_cast<int>(kMaxJcpdsEntries));
  const bool angle_data = s.detector_calibration.two_theta_code > 100.0f;
  const float wave = s.detector_calibration.wave1;
  for (int e = 1; e <= count; ++e) {
    if (js.plot_active_only == 1 && e != js.active_entry) continue;
    write_text(s, "");
    for (const std::string& line : entry_summary_lines(js, e)) write_text(s, line);
    if (js.verbose_listing != 1) continue;
    const auto sl = static_cast<std::size_t>(e);
    const int lines = std::clamp(js.entry_line_count[sl], 0, static_cast<int>(kMaxJcpdsUsedLines));
    if (lines > kPauseLines) s.sys.sleep_ms(kPauseMs);
    for (int i = 1; i <= lines; ++i) {
      const JcpdsReflection& r = js.entry_lines[sl][static_cast<std::size_t>(i)];
      std::string line = entry_reflection_line(r, i);
      if (angle_data) {
        const float sn = wave / (2.0f * r.d);
        if (!(std::fabs(sn) <= 1.0f)) continue;
        line += Rec().F(2.0f * std::asin(sn) / kRadPerDeg, 9, 4).str();
      }
      write_text(s, line);
    }
  }
}

}  // namespace varesko

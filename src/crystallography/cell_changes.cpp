// Cell changes of the active reference entry: "New Cell" (dialog 108), the relative steps of
// the plot keys I and i with the increments of "Set Cell increments" (dialog 103), and the
// isotropic rescaling to V0/V of the equation of state. Every change recomputes the entry's
// d-spacings from the new cell.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/value_dialogs.h"
#include "crystallography/jcpds.h"
#include "crystallography/text_fields.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"

namespace varesko {

namespace {

constexpr float kRadPerDeg = 0.017453292f;
constexpr std::size_t kCellFieldWidth = 12;     // characters of a cell box that are read
constexpr std::size_t kIncrementFieldWidth = 256;

// Dialog 108 "JCPDS Cell Parameters": the boxes of a, b, c, alpha, beta, gamma.
constexpr int kCellDialog = 108;
constexpr std::array<int, 7> kCellBoxes = {0, 1060, 1061, 1062, 1063, 1065, 1064};

// Dialog 103 "JCPDS Cell Increments": the boxes of da, db, dc with their scroll bars.
constexpr int kIncrementDialog = 103;
struct IncrementPair {
  int edit;
  int scroll;
};
constexpr std::array<IncrementPair, 3> kIncrementPairs = {{{1023, 1024}, {1025, 1027}, {1028, 1029}}};
constexpr int kIncrementScrollMax = 1000;  // position = increment x 1000
constexpr int kIncrementPageStep = 10;

bool have_active_entry(const Session& s) {
  const JcpdsEntryStore& js = s.jcpds_entry_store;
  return js.active_entry >= 1 && js.active_entry <= js.entry_count &&
         js.active_entry <= static_cast<int>(kMaxJcpdsEntries);
}

void say_no_active_entry(Session& s) { say(s, "Error: no JCPDS entry is active."); }

// A cell whose reflections have d-spacings: positive finite edges and a metric tensor with a
// volume (angles that close a cell). Its reciprocal edges and cosines go to recip and trig.
bool is_cell(const CellValues& cell, CellValues& recip, CellTrig& trig) {
  for (std::size_t i = 1; i <= 3; ++i) {
    if (!(cell[i] > 0.0f) || !std::isfinite(cell[i])) return false;
  }
  float volume = 0.0f;
  direct_to_reciprocal_cell(cell, recip, trig, volume, kRadPerDeg);
  return volume > 0.0f && std::isfinite(volume);
}

bool is_cell(const CellValues& cell) {
  CellValues recip{};
  CellTrig trig;
  return is_cell(cell, recip, trig);
}

// The texts the dialogs show: OK reads a box only when its text was changed from them.
std::string cell_text(float value) { return field_text(value, 9, 5); }
std::string increment_text(float value) { return field_text(value, 8, 4); }

Rec cell_line(std::string_view label, const CellValues& cell) {
  Rec r;
  r.X(1).A(label);
  for (std::size_t i = 1; i <= kCellValues; ++i) r.F(cell[i], 9, 3);
  return r;
}

}  // namespace

bool recompute_d_spacings(Session& s, std::vector<int>* changed) {
  if (changed) changed->clear();
  if (!have_active_entry(s)) {
    say_no_active_entry(s);
    return false;
  }
  JcpdsEntryStore& js = s.jcpds_entry_store;
  const auto a = static_cast<std::size_t>(js.active_entry);
  CellValues recip{};
  CellTrig trig;
  if (!is_cell(js.entry_cell[a], recip, trig)) {
    say(s, "Error: the cell of the active JCPDS entry is not a cell; d-spacings kept.");
    return false;
  }
  const float as = recip[1], bs = recip[2], cs = recip[3];
  const int lines = std::clamp(js.entry_line_count[a], 0, static_cast<int>(kMaxJcpdsUsedLines));
  for (int i = 1; i <= lines; ++i) {
    JcpdsReflection& r = js.entry_lines[a][static_cast<std::size_t>(i)];
    if (r.h == 0 && r.k == 0 && r.l == 0) continue;
    const auto h = static_cast<float>(r.h), k = static_cast<float>(r.k),
               l = static_cast<float>(r.l);
    const float q = h * h * as * as + k * k * bs * bs + l * l * cs * cs +
                    2.0f * h * k * as * bs * trig.cos_recip[3] +
                    2.0f * h * l * as * cs * trig.cos_recip[2] +
                    2.0f * k * l * bs * cs * trig.cos_recip[1];
    if (q == 0.0f) continue;
    r.d = 1.0f / std::sqrt(q);
    if (changed) changed->push_back(i);
  }
  return true;
}

void apply_cell_change(Session& s, int& n) {
  if (!have_active_entry(s)) {
    if (level_below(s, 3)) say_no_active_entry(s);
    return;
  }
  JcpdsEntryStore& js = s.jcpds_entry_store;
  const auto a = static_cast<std::size_t>(js.active_entry);
  CellValues cell = js.entry_cell[a];
  if (n != 0) {
    const auto fn = static_cast<float>(n);
    for (std::size_t i = 1; i <= 3; ++i) cell[i] = cell[i] + fn * js.cell_increment[i] * cell[i];
    // Increments that differ step b and c apart from a; the entry's symmetry ties them again.
    apply_symmetry(cell, js.entry_symmetry[a]);
  } else {
    const float ratio = s.detector_calibration.v0_over_v;
    if (!(ratio > 0.0f) || !std::isfinite(ratio)) {
      say(s, "Error: V0/V is not above 0; the cell is kept.");
      return;
    }
    const float f = std::cbrt(1.0f / ratio);
    for (std::size_t i = 1; i <= 3; ++i) cell[i] = f * js.entry_cell_as_read[a][i];
  }
  // A step that leaves no cell (an increment of 1 or more, a zero cell as read) is refused:
  // the cell and its d-spacings stay as they were.
  if (!is_cell(cell)) {
    say(s, "Error: the changed cell is not a cell; cell and d-spacings kept.");
    return;
  }
  js.entry_cell[a] = cell;
  if (level_below(s, 3)) write_text(s, cell_line("New Cell: ", cell));
  recompute_d_spacings(s);
}

// ---- "New Cell"

void fill_jcpds_cell_dialog(Session& s, Dialog& dialog) {
  if (!have_active_entry(s)) return;
  const CellValues& cell =
      s.jcpds_entry_store.entry_cell[static_cast<std::size_t>(s.jcpds_entry_store.active_entry)];
  for (std::size_t i = 1; i <= kCellValues; ++i) {
    dialog.set_text(kCellBoxes[i], cell_text(cell[i]));
  }
}

void jcpds_cell_ok(Session& s, Dialog& dialog, int) {
  if (!have_active_entry(s)) {
    dialog.end(DIALOG_CANCEL);
    return;
  }
  CellValues& cell =
      s.jcpds_entry_store.entry_cell[static_cast<std::size_t>(s.jcpds_entry_store.active_entry)];
  for (std::size_t i = 1; i <= kCellValues; ++i) {
    if (!edited(dialog, kCellBoxes[i], cell_text(cell[i]))) continue;  // kept with every digit
    const int st = cryst::read_edit_number(dialog, kCellBoxes[i], kCellFieldWidth, cell[i]);
    if (st == iostat::end && i > 1) break;  // an empty box ends the input
    if (st != iostat::ok) {
      beep_bad_field(s);
      return;
    }
  }
  dialog.end(DIALOG_OK);
}

void new_cell(Session& s, bool) {
  if (!have_active_entry(s)) {
    say_no_active_entry(s);
    return;
  }
  JcpdsEntryStore& js = s.jcpds_entry_store;
  const auto a = static_cast<std::size_t>(js.active_entry);
  if (s.info_level.level == 1) write_text(s, cell_line("Original cell: ", js.entry_cell[a]));
  const CellValues before = js.entry_cell[a];
  if (auto dialog = open_dialog(s, kCellDialog, "jcpds_cell")) {
    dialog->on(1, [&s](Dialog& d, int c) { jcpds_cell_ok(s, d, c); });
    dialog->on(2, dialog_cancel);
    fill_jcpds_cell_dialog(s, *dialog);
    dialog->run_modal();
  }
  // The dialog may have run a command that cleared the entries.
  if (!have_active_entry(s)) {
    say_no_active_entry(s);
    return;
  }
  // The cell follows the entry's symmetry: values typed for the edges and angles it ties are
  // not used (a CUBIC cell is a alone).
  const CellValues typed = js.entry_cell[a];
  const std::string_view rule = apply_symmetry(js.entry_cell[a], js.entry_symmetry[a]);
  bool typed_unused = false;
  for (std::size_t i = 1; i <= kCellValues; ++i) {
    typed_unused = typed_unused || (typed[i] != before[i] && js.entry_cell[a][i] != typed[i]);
  }
  if (typed_unused) {
    say(s, "Symmetry " + js.entry_symmetry[a] + ": " + std::string(rule) +
               "; the values typed for them are not used.");
  }
  // Typed values that leave no cell are not kept: the entry keeps the cell it had.
  if (!is_cell(js.entry_cell[a]) && is_cell(before)) {
    js.entry_cell[a] = before;
    say(s, "Error: the typed values are not a cell; the cell is kept.");
  }
  if (s.info_level.level == 1) write_text(s, cell_line("New Cell: ", js.entry_cell[a]));
  std::vector<int> changed;
  if (recompute_d_spacings(s, &changed) && level_below(s, 3)) {
    write_text(s, "       h  k  l     D    ");
    for (int i : changed) {
      const JcpdsReflection& r = js.entry_lines[a][static_cast<std::size_t>(i)];
      write_text(s, Rec().X(1).I(i, 2).X(2).I(r.h, 3).I(r.k, 3).I(r.l, 3).F(r.d, 8, 4));
    }
  }
}

// ---- "Set Cell increments"

void fill_cell_increments_dialog(Session& s, Dialog& dialog) {
  const JcpdsEntryStore& js = s.jcpds_entry_store;
  for (std::size_t i = 0; i < kIncrementPairs.size(); ++i) {
    dialog.set_scroll_range(kIncrementPairs[i].scroll, 0, kIncrementScrollMax, kIncrementPageStep);
    dialog.set_text(kIncrementPairs[i].edit, increment_text(js.cell_increment[i + 1]));
  }
  for (const IncrementPair& p : kIncrementPairs) cell_increment_sync(dialog, p.edit);
}

void cell_increment_sync(Dialog& dialog, int control) {
  for (const IncrementPair& p : kIncrementPairs) {
    if (control == p.edit) {
      float x = 0.0f;
      if (cryst::read_edit_number(dialog, p.edit, kIncrementFieldWidth, x) != iostat::ok) return;
      const float pos = x * 1000.0f;
      if (!std::isfinite(pos)) return;
      const float bounded = std::clamp(pos, -1.0e9f, 1.0e9f);
      dialog.set_scroll_position(p.scroll, static_cast<int>(bounded));
      return;
    }
    if (control == p.scroll) {
      const float x = static_cast<float>(dialog.scroll_position(p.scroll)) / 1000.0f;
      dialog.set_text(p.edit, field_text(x, 7, 4));
      return;
    }
  }
}

void cell_increments_ok(Session& s, Dialog& dialog, int) {
  JcpdsEntryStore& js = s.jcpds_entry_store;
  for (std::size_t i = 0; i < kIncrementPairs.size(); ++i) {
    float& increment = js.cell_increment[i + 1];
    if (edited(dialog, kIncrementPairs[i].edit, increment_text(increment)))
      cryst::read_edit_number(dialog, kIncrementPairs[i].edit, kIncrementFieldWidth, increment);
  }
  if (s.info_level.level == 1) {
    write_text(s, free_line("==> Cell Increments: ", js.cell_increment[1], js.cell_increment[2],
                            js.cell_increment[3]));
  }
  dialog.end(DIALOG_OK);
}

void cell_increments_cancel(Dialog& dialog, int) { dialog.end(DIALOG_CANCEL); }

void set_cell_increments(Session& s, bool) {
  if (auto dialog = open_dialog(s, kIncrementDialog, "jcpds_cellinc")) {
    dialog->on(1, [&s](Dialog& d, int c) { cell_increments_ok(s, d, c); });
    dialog->on(2, cell_increments_cancel);
    fill_cell_increments_dialog(s, *dialog);
    for (const IncrementPair& p : kIncrementPairs) {
      dialog->on(p.edit, cell_increment_sync);
      dialog->on(p.scroll, cell_increment_sync);
    }
    dialog->run_modal();
  }
  s.plot_titles.cell_key_mode = 2;
}

}  // namespace varesko

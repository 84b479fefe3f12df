// "Cell Refine": the set-up (dialog 101 dialog2), "Refine", and the commands that print or
// edit the listing file and edit the reflection file.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/value_dialogs.h"
#include "crystallography/cell_refinement.h"
#include "crystallography/text_fields.h"
#include "display/printing.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/system.h"

namespace varesko {

namespace {

constexpr int kSetupDialog = 101;
constexpr std::array<int, 7> kCellBoxes = {0, 1013, 1014, 1015, 1016, 1017, 1018};
constexpr int kCellTypeList = 1007;
constexpr int kRefineList = 1010;
constexpr int kCyclesField = 1093;
constexpr int kCyclesScroll = 1094;
constexpr int kDeltaQField = 1095;
constexpr int kDeltaQScroll = 1096;
constexpr int kTth0Field = 1020;    // degrees
constexpr int kSdeField = 1152;     // unit of the radius
constexpr int kRadiusField = 1153;  // cm as labelled
constexpr int kAutoExitBox = 1113;
constexpr std::size_t kNumberWidth = 12;   // characters read of the cell and error boxes
constexpr std::size_t kScrollWidth = 256;  // characters read of the cycles and Delta Q boxes
constexpr int kCyclesMax = 10;
constexpr int kDeltaQMax = 10000;  // position = Delta Q x 10000
constexpr int kAutoExitCycles = 5;

constexpr int kItemRefine = 2;

const std::vector<std::string>& refine_items() {
  static const std::vector<std::string> items{"a", "b", "c", "alpha", "beta", "gamma", "tth0",
                                              "sde"};
  return items;
}

std::vector<std::string> cell_type_items() {
  return {kCellTypeNames.begin() + 1, kCellTypeNames.end()};
}

void say_both(Session& s, const std::string& record) { write_text_logged(s, record); }

// The text the real-number boxes show: OK reads a box only when its text was changed from it.
std::string number_text(float value) { return field_text(value, 9, 5); }

// The cell the boxes show: the direct cell of the reciprocal cell that the next refinement
// starts from. After a refinement that is the refined cell, not the direct cell kept from the
// start of its last cycle; before any cell is set, the direct cell as it stands (zeros).
std::optional<CellSix> direct_of_recip(const RefineSettings& r) {
  CellPair pair;
  if (!(r.recip_cell[1] > 0.0f) || !reciprocal_cell_gj(r.recip_cell, pair, r.rad_per_deg))
    return std::nullopt;
  return pair.other;
}

CellSix shown_cell(const RefineSettings& r) { return direct_of_recip(r).value_or(r.direct_cell); }

// True when a cell box no longer shows the cell it was opened with.
bool cell_boxes_edited(const Dialog& dialog, const CellSix& shown) {
  for (std::size_t i = 1; i <= kCellValues; ++i) {
    if (edited(dialog, kCellBoxes[i], number_text(shown[i]))) return true;
  }
  return false;
}

}  // namespace

// ---- the set-up

void fill_cell_refinement_dialog(Session& s, Dialog& dialog) {
  const RefineSettings& r = s.refine_settings;
  dialog.set_checked(kAutoExitBox, r.auto_exit == 1);
  dialog.set_list_items(kRefineList, refine_items());
  dialog.set_list_items(kCellTypeList, cell_type_items());
  // The lists show what is refined now and the cell type, so that OK without a change in them
  // keeps both.
  for (std::size_t j = 1; j <= kRefineSwitches; ++j) {
    if (r.refine_switches[j] == 1) dialog.set_list_selected(kRefineList, static_cast<int>(j), true);
  }
  if (r.cell_type >= 1 && r.cell_type <= 7) dialog.set_list_selected(kCellTypeList, r.cell_type, true);
  const CellSix cell = shown_cell(r);
  for (std::size_t i = 1; i <= kCellValues; ++i) {
    dialog.set_text(kCellBoxes[i], number_text(cell[i]));
  }
  dialog.set_text(kTth0Field, number_text(r.tth0));
  dialog.set_text(kSdeField, number_text(r.sde));
  dialog.set_text(kRadiusField, number_text(r.radius));
  dialog.set_text(kDeltaQField, number_text(r.delta_q_reject));
  dialog.set_text(kCyclesField, field_text(r.refine_cycles, 4));
  dialog.set_scroll_range(kCyclesScroll, 0, kCyclesMax, 1);
  cell_setup_sync(dialog, kCyclesField);
  dialog.set_scroll_range(kDeltaQScroll, 0, kDeltaQMax, 10);
  cell_setup_sync(dialog, kDeltaQField);
}

void cell_setup_sync(Dialog& dialog, int control) {
  switch (control) {
    case kCyclesField: {
      int n = 0;
      if (cryst::read_edit_number(dialog, kCyclesField, kScrollWidth, n) == iostat::ok) {
        dialog.set_scroll_position(kCyclesScroll, n);
      }
      break;
    }
    case kCyclesScroll:
      dialog.set_text(kCyclesField, field_text(dialog.scroll_position(kCyclesScroll), 4));
      break;
    case kDeltaQField: {
      float x = 0.0f;
      if (cryst::read_edit_number(dialog, kDeltaQField, kScrollWidth, x) == iostat::ok) {
        const float pos = std::clamp(x * 10000.0f, -1.0e9f, 1.0e9f);
        if (std::isfinite(pos)) dialog.set_scroll_position(kDeltaQScroll, static_cast<int>(pos));
      }
      break;
    }
    case kDeltaQScroll: {
      const float x = static_cast<float>(dialog.scroll_position(kDeltaQScroll)) / 10000.0f;
      dialog.set_text(kDeltaQField, field_text(x, 7, 4));
      break;
    }
    default:
      break;
  }
}

void cell_setup_ok(Session& s, Dialog& dialog, int) {
  RefineSettings& r = s.refine_settings;
  r.auto_exit = dialog.checked(kAutoExitBox) ? 1 : 0;
  r.refine_switches = OneBased<int, kRefineSwitches>{};
  int taken = 0;
  for (int row : dialog.list_selection(kRefineList)) {
    if (row >= 1 && row <= static_cast<int>(kRefineSwitches) &&
        taken < static_cast<int>(kRefineSwitches)) {
      r.refine_switches[static_cast<std::size_t>(row)] = 1;
      ++taken;
    }
  }
  const std::vector<int> type = dialog.list_selection(kCellTypeList);
  if (!type.empty() && type.front() >= 1 && type.front() <= 7) r.cell_type = type.front();

  // The cell boxes, then the systematic errors: each stored as it reads; an empty box after
  // the first ends the boxes (it and those after it keep their values). An untouched box
  // stores the value it shows with every digit: the cell boxes show the direct cell of the
  // reciprocal cell.
  std::array<float*, 10> targets = {nullptr,           &r.entered_cell[1], &r.entered_cell[2],
                                    &r.entered_cell[3], &r.entered_cell[4], &r.entered_cell[5],
                                    &r.entered_cell[6], &r.tth0,            &r.sde,
                                    &r.radius};
  const CellSix cell = shown_cell(r);
  const std::array<const float*, 10> shown = {
      nullptr,  &cell[1], &cell[2], &cell[3], &cell[4], &cell[5],
      &cell[6], &r.tth0,  &r.sde,   &r.radius};
  const std::array<int, 10> boxes = {0,          kCellBoxes[1], kCellBoxes[2], kCellBoxes[3],
                                     kCellBoxes[4], kCellBoxes[5], kCellBoxes[6], kTth0Field,
                                     kSdeField,  kRadiusField};
  for (std::size_t i = 1; i < boxes.size(); ++i) {
    if (!edited(dialog, boxes[i], number_text(*shown[i]))) {
      *targets[i] = *shown[i];
      continue;
    }
    const int st = cryst::read_edit_number(dialog, boxes[i], kNumberWidth, *targets[i]);
    if (st == iostat::end && i > 1) break;
    if (st != iostat::ok) {
      beep_bad_field(s);
      return;
    }
  }
  r.recip_cell = r.entered_cell;
  int cycles = r.refine_cycles;
  cryst::read_edit_number(dialog, kCyclesField, kScrollWidth, cycles);
  if (edited(dialog, kDeltaQField, number_text(r.delta_q_reject)))
    cryst::read_edit_number(dialog, kDeltaQField, kScrollWidth, r.delta_q_reject);
  r.refine_cycles = (r.auto_exit == 1 && cycles == 0) ? kAutoExitCycles : cycles;
  dialog.end(DIALOG_OK);
}

std::vector<std::string> cell_setup_summary(const Session& s) {
  const RefineSettings& r = s.refine_settings;
  std::vector<std::string> out;
  out.emplace_back("");
  const int type = r.cell_type;
  const char* name = type >= 1 && type <= 7 ? kCellTypeNames[static_cast<std::size_t>(type)] : "";
  out.push_back(" Cell type: " + cryst::padded(name, 12));
  Rec direct, recip;
  direct.X(1).A("DIRECT CELL: ");
  recip.X(1).A("RECIP. CELL: ");
  for (std::size_t i = 1; i <= kCellValues; ++i) {
    direct.F(r.direct_cell[i], 8, 3);
    recip.F(r.recip_cell[i], 8, 4);
  }
  recip.X(3).A("TTH0").X(3).A("SDE");
  out.push_back(direct.str());
  out.push_back(recip.str());
  Rec refine;
  refine.X(1).A("Refine ").X(6);
  for (std::size_t i = 1; i <= kRefineSwitches; ++i) {
    refine.X(4).A(r.refine_switches[i] == 1 ? "Yes" : "No ").X(1);
  }
  out.push_back(refine.str());
  out.push_back(Rec().X(1).A("Cycles ").X(6).I(r.refine_cycles, 4).str());
  out.push_back(Rec().X(1).A("Two-theta zero, sde:").F(r.tth0, 9, 5).F(r.sde, 9, 5).str());
  return out;
}

bool apply_cell_setup(Session& s, const CellSix& before_direct, const CellSix& before_recip) {
  RefineSettings& r = s.refine_settings;
  CellSix& c = r.recip_cell;  // the typed cell
  if (c[2] == 0.0f) c[2] = c[1];
  if (c[3] == 0.0f) c[3] = c[1];
  for (std::size_t i = 4; i <= 6; ++i) {
    if (c[i] == 0.0f) c[i] = 90.0f;
  }
  switch (r.cell_type) {
    case 1:
    case 5:
      break;
    case 3:
      c[4] = c[5] = c[6] = 90.0f;
      break;
    case 4:
      c[2] = c[1];
      c[4] = c[5] = 90.0f;
      c[6] = 120.0f;
      break;
    case 6:
      c[2] = c[1];
      c[4] = c[5] = c[6] = 90.0f;
      break;
    case 7:
      c[2] = c[3] = c[1];
      c[4] = c[5] = c[6] = 90.0f;
      break;
    default:  // 2 Monoclinic, and no type chosen yet
      c[4] = c[6] = 90.0f;
      break;
  }
  CellPair pair;
  if (!reciprocal_cell_gj(c, pair, r.rad_per_deg)) {
    r.direct_cell = before_direct;
    r.recip_cell = before_recip;
    say(s, "Error: the cell typed is not a unit cell; the cells are kept.");
    return false;
  }
  r.direct_cell = pair.other;
  if (c[1] >= 1.0f) std::swap(r.direct_cell, r.recip_cell);
  finish_cell_setup(s);
  return true;
}

void finish_cell_setup(Session& s) {
  RefineSettings& r = s.refine_settings;
  if (r.cell_type == 0) r.cell_type = 1;
  if (s.info_level.level == 1) {
    write_text(s, " " + std::string(98, '-'));
    for (const std::string& line : cell_setup_summary(s)) say_both(s, line);
    if (r.delta_q_reject > 0.0f) {
      say_both(s, Rec().X(1).A("Reject reflections for Delta Q > ").F(r.delta_q_reject, 9, 6).str());
      say_both(s, "");
    }
  }
  s.frontend.modify_menu_flags(kMenuCellRefine, kItemRefine, MENU_ENABLED);
}

void cell_refinement_setup(Session& s, bool) {
  std::unique_ptr<Dialog> dialog = s.frontend.create_dialog(kSetupDialog);
  if (!dialog) {
    say(s, "Error: dialog2 not found");
    return;
  }
  dialog->on(1, [&s](Dialog& d, int c) { cell_setup_ok(s, d, c); });
  dialog->on(2, dialog_cancel);
  fill_cell_refinement_dialog(s, *dialog);
  for (int control : {kCyclesField, kCyclesScroll, kDeltaQField, kDeltaQScroll}) {
    dialog->on(control, cell_setup_sync);
  }
  RefineSettings& r = s.refine_settings;
  const CellSix before_direct = r.direct_cell;
  const CellSix before_recip = r.recip_cell;
  const std::optional<CellSix> cell = direct_of_recip(r);
  const int type_before = r.cell_type;
  if (dialog->run_modal() != DIALOG_OK) return;
  // An OK that changes neither a cell box nor the cell type keeps the cell the next
  // refinement starts from with every digit (after a refinement, the refined one).
  if (cell && type_before != 0 && r.cell_type == type_before &&
      !cell_boxes_edited(*dialog, *cell)) {
    r.recip_cell = before_recip;
    r.direct_cell = *cell;
    finish_cell_setup(s);
    return;
  }
  apply_cell_setup(s, before_direct, before_recip);
}

// ---- the other commands

void refine_cell_menu(Session& s, bool) {
  int flag = 0;
  refine_cell(s, flag, "");
}

std::vector<std::string> editor_command(const Session& s, const std::string& file) {
  std::vector<std::string> argv;
  for (const char* var : {"VISUAL", "EDITOR"}) {
    const std::optional<std::string> value = s.sys.getenv(var);
    if (!value) continue;
    std::istringstream words(*value);
    std::string word;
    while (words >> word) argv.push_back(word);
    if (!argv.empty()) break;
  }
  if (argv.empty()) argv.emplace_back("xdg-open");
  argv.push_back(file);
  return argv;
}

namespace {

void start_editor(Session& s, const std::string& file) {
  if (file.empty()) {
    say(s, "Error: there is no file to edit.");
    return;
  }
  const std::vector<std::string> argv = editor_command(s, file);
  if (s.info_level.level == 1) {
    std::string line = "cmdline:";
    for (const std::string& a : argv) line += " " + a;
    say(s, line);
  }
  const RunResult result = s.sys.run(argv, false);
  if (!result.started()) say(s, "Error: the editor " + argv.front() + " can not be started. " + result.error);
}

}  // namespace

void edit_lst_file(Session& s, bool) { start_editor(s, s.refine_settings.listing_name); }

void edit_input_file(Session& s, bool) { start_editor(s, s.refine_settings.reflection_name); }

void print_lst_file(Session& s, bool) {
  const std::string& file = s.refine_settings.listing_name;
  if (file.empty()) return;
  hand_to_printer(s, file, 3);
}

}  // namespace varesko

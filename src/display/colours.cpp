#include "display/colours.h"

#include <cstddef>
#include <string>

#include "core/menu_commands.h"
#include "core/value_dialogs.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"

namespace varesko {

namespace {
constexpr std::size_t kFieldLength = 80;  // characters of a field that are read
}  // namespace

int colour_slot_control(int slot) {
  if (slot == 1) return 1229;
  if (slot >= 2 && slot <= static_cast<int>(kEditableColourSlots)) return 1240 + slot;
  return 0;
}

void set_colors(Session& s, bool) {
  auto dialog = open_dialog(s, kColourDialog, "colorselect");
  if (!dialog) return;
  dialog->on(1, [&s](Dialog& d, int c) { colorselect_ok(s, d, c); });
  dialog->on(2, dialog_cancel);
  for (int slot = 1; slot <= static_cast<int>(kEditableColourSlots); ++slot) {
    dialog->set_text(colour_slot_control(slot),
                     field_text(s.plot_settings.colour_table[static_cast<std::size_t>(slot)], 3));
  }
  dialog->run_modal();
}

void colorselect_ok(Session& s, Dialog& dialog, int) {
  for (int slot = 1; slot <= static_cast<int>(kEditableColourSlots); ++slot) {
    const std::string text = dialog.text(colour_slot_control(slot)).substr(0, kFieldLength);
    int value = 0;
    if (read_free(text, value) == iostat::ok) {
      s.plot_settings.colour_table[static_cast<std::size_t>(slot)] = value;
    }
  }
  dialog.end(DIALOG_OK);
}

}  // namespace varesko

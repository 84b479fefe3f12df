#include "display/fluorescence.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "core/command_classes.h"
#include "core/conversions.h"
#include "core/menu_bar.h"
#include "core/messages.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/plot.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr int kFirstReusedSlot = 7;  // "Add element" fills slots 7..10 in turn

bool valid_slot(int slot) { return slot >= 1 && slot <= static_cast<int>(kElementSlots); }
bool valid_element(int z) { return z >= 1 && z <= static_cast<int>(kElements); }

std::string symbol_of(const Session& s, int z) {
  std::string symbol = s.fluorescence_table.elem_symbols[static_cast<std::size_t>(z)];
  symbol.resize(2, ' ');
  return symbol;
}

void set_slot_item(Session& s, int slot, int flags) {
  if (const int item = element_slot_item(slot); item > 0) {
    s.frontend.modify_menu_flags(kMenuFluorescence, item, flags);
  }
}

// A vertical marker from (x, 0) to (x, top), x a channel.
void vertical_line(Plot& plot, float x, float top) {
  const float xs[2] = {x, x};
  const float ys[2] = {0.0f, top};
  plot.pgline(2, xs, ys);
}

// The channel of a line's energy on the current calibration within the plot; energies need no
// two-theta.
float line_channel(Session& s, float energy, float xacc) {
  return channel_of_energy(s, s.detector_calibration.eparam, energy, s.current_pattern.pltend,
                           xacc);
}

}  // namespace

std::string element_energies_line(const Session& s, int z) {
  if (!valid_element(z)) return {};
  const FluorescenceTable& f = s.fluorescence_table;
  const std::size_t i = static_cast<std::size_t>(z);
  return Rec()
      .X(1)
      .A(symbol_of(s, z))
      .A(" - ")
      .X(2)
      .F(f.elem_kalpha1[i], 8, 3)
      .F(f.elem_kalpha2[i], 8, 3)
      .F(f.elem_kbeta1[i], 8, 3)
      .F(f.elem_kbeta2[i], 8, 3)
      .str();
}

void list_elements(Session& s, bool) {
  say(s, "Fluorescence data is available for: ");
  for (std::size_t row = 0; row < kElements / 10; ++row) {
    std::string line = " ";
    for (std::size_t k = 1; k <= 10; ++k)
      line += symbol_of(s, static_cast<int>(row * 10 + k)) + " ";
    write_text(s, line);
  }
}

void add_element(Session& s, bool) {
  say(s, "Enter element symbol (Case sensitive) ");
  say(s, "Example: use Pb and not PB or pb ");
  say(s, "(For single letter symbols add a preceding space.)");
  const WaitingFor waiting(s, "type an element symbol and press Enter in Varesko Text Window");
  std::string line;
  if (s.units.read(s.io_units.in_unit, line) != iostat::ok) return;
  std::string typed = line.substr(0, 2);
  typed.resize(2, ' ');

  FluorescenceTable& f = s.fluorescence_table;
  int z = 0;
  for (int i = 1; i <= static_cast<int>(kElements) && z == 0; ++i) {
    if (f.elem_symbols[static_cast<std::size_t>(i)] == typed) z = i;
  }
  if (z == 0) {
    say(s, "Element " + typed + " not found.");
    return;
  }

  if (valid_slot(f.elem_current_slot))
    set_slot_item(s, f.elem_current_slot, MENU_ENABLED_UNCHECKED);
  ++f.elem_slot_count;
  if (f.elem_slot_count > static_cast<int>(kElementSlots) || f.elem_slot_count < 1) {
    f.elem_slot_count = kFirstReusedSlot;
  }
  f.elem_current_slot = f.elem_slot_count;
  f.elem_slot_numbers[static_cast<std::size_t>(f.elem_current_slot)] = z;
  write_text(s, element_energies_line(s, z));
  if (const int item = element_slot_item(f.elem_current_slot); item > 0) {
    s.frontend.modify_menu_string(kMenuFluorescence, item, symbol_of(s, z) + " ");
    s.frontend.modify_menu_flags(kMenuFluorescence, item, MENU_ENABLED_CHECKED);
  }
}

void select_element_slot(Session& s, int slot) {
  if (!valid_slot(slot)) return;
  FluorescenceTable& f = s.fluorescence_table;
  if (valid_slot(f.elem_current_slot))
    set_slot_item(s, f.elem_current_slot, MENU_ENABLED_UNCHECKED);
  f.elem_current_slot = slot;
  const int z = f.elem_slot_numbers[static_cast<std::size_t>(slot)];
  if (valid_element(z)) write_text(s, element_energies_line(s, z));
  set_slot_item(s, slot, MENU_ENABLED_CHECKED);
}

void select_element_slot_1(Session& s, bool) { select_element_slot(s, 1); }
void select_element_slot_2(Session& s, bool) { select_element_slot(s, 2); }
void select_element_slot_3(Session& s, bool) { select_element_slot(s, 3); }
void select_element_slot_4(Session& s, bool) { select_element_slot(s, 4); }
void select_element_slot_5(Session& s, bool) { select_element_slot(s, 5); }
void select_element_slot_6(Session& s, bool) { select_element_slot(s, 6); }
void select_element_slot_7(Session& s, bool) { select_element_slot(s, 7); }
void select_element_slot_8(Session& s, bool) { select_element_slot(s, 8); }
void select_element_slot_9(Session& s, bool) { select_element_slot(s, 9); }
void select_element_slot_10(Session& s, bool) { select_element_slot(s, 10); }

void plot_element_lines(Session& s, bool) {
  CurrentPattern& cp = s.current_pattern;
  cp.element_lines_shown = 1;
  const FluorescenceTable& f = s.fluorescence_table;
  if (!valid_slot(f.elem_current_slot)) return;
  const int z = f.elem_slot_numbers[static_cast<std::size_t>(f.elem_current_slot)];
  if (!valid_element(z)) return;
  Plot& plot = s.plot;
  const auto& colours = s.plot_settings.colour_table;
  plot.pgsci(colours[6]);
  plot.pgsch(1.25f);
  plot.pgmtxt("RV", -1.0f, 0.5f, 1.0f, "____ " + symbol_of(s, z));
  // Each line inside the plot reaches half as high as the one before: 0.9, 0.45, 0.225 and
  // 0.1125 of ymax; lines outside the plot do not halve the height.
  const std::size_t i = static_cast<std::size_t>(z);
  const float energies[4] = {f.elem_kalpha1[i], f.elem_kalpha2[i], f.elem_kbeta1[i],
                             f.elem_kbeta2[i]};
  float h = 2.0f * cp.ymax;
  for (const float energy : energies) {
    const float x = line_channel(s, energy, 0.000001f);
    // 0: the energy has no channel in the spectrum, which is no line at channel 0.
    if (x != 0.0f && cp.pltbeg <= x && x <= cp.pltend) {
      h = h / 2.0f;
      vertical_line(plot, x, 0.9f * h);
    }
  }
  plot.pgsci(colours[1]);
  plot.pgsch(1.0f);
}

void plot_co57_lines(Session& s, bool) {
  CurrentPattern& cp = s.current_pattern;
  Plot& plot = s.plot;
  const auto& colours = s.plot_settings.colour_table;
  plot.pgsci(colours[7]);
  plot.pgsch(1.25f);
  plot.pgmtxt("RV", -1.0f, 0.45f, 1.0f, "____ Co57");
  for (std::size_t line = 1; line <= kCo57Lines; ++line) {
    const float x = line_channel(s, s.co57_tweak_setup.co57_energy[line], 0.0000001f);
    if (x != 0.0f && cp.pltbeg <= x && x <= cp.pltend) vertical_line(plot, x, 0.5f * cp.ymax);
  }
  plot.pgsci(colours[1]);
  plot.pgsch(1.0f);
}

}  // namespace varesko

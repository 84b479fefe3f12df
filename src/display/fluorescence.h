#pragma once
// Fluorescence lines: the K lines of the element in the current slot of the Fluorescence menu,
// or the three Co57 gamma lines, drawn as vertical markers over the plot; the element slots and
// their menu items. The commands (list_elements, add_element, plot_co57_lines,
// select_element_slot_1..10) are declared in core/menu_commands.h.

#include <string>

#include "core/menu_commands.h"
#include "core/session.h"

namespace varesko {

// Menu command Fluorescence "Plot Lines"; every plot frame also calls it while
// element_lines_shown is 1 (the flag argument is not used). Draws on the selected device.
void plot_element_lines(Session& s, bool checked);

// Makes slot 1..10 the current one: moves the check mark to its item and writes its element's
// line energies. Another slot number does nothing.
void select_element_slot(Session& s, int slot);

// The line of an element as "Add element" and the slot items write it, with its leading blank:
// the symbol, " - ", two blanks and the K-alpha1, K-alpha2, K-beta1 and K-beta2 energies (keV),
// F8.3 each. Empty for an atomic number outside 1..100.
std::string element_energies_line(const Session& s, int z);

}  // namespace varesko

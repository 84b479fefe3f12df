#pragma once
// Fluorescence lines of the selected elements drawn over the plots.

#include "core/menu_commands.h"

namespace varesko {

// Menu command Fluorescence "Plot Lines"; every plot frame also calls it while
// element_lines_shown is 1 (the flag argument is not used).
void plot_element_lines(Session& s, bool checked);

}  // namespace varesko

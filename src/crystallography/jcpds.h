#pragma once
// Reference patterns (JCPDS entries): the line overlay and the cell step of the plot keys.

#include "core/menu_commands.h"

namespace varesko {

// Menu command JCPDS "Plot Lines", and the reference-line overlay every plot redraws (the flag
// argument is not used).
void pljcpds(Session& s, bool checked);

// Steps the cell of the active entry by n increments (n = +1 or -1) and recomputes its
// d-spacings; n is overwritten.
void apply_cell_change(Session& s, int& n);

}  // namespace varesko

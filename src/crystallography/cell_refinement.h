#pragma once
// The cell refinement of a saved peak file.

#include <string_view>

namespace varesko {

struct Session;

// Refines the cell of the active reference entry from the records of a peak file; with flag 1
// the file is `name` (no file dialog). Writes the listing file next to it.
void refine_cell(Session& s, int& flag, std::string_view name);

}  // namespace varesko

// Reference-pattern routines whose builders have not landed yet: each does nothing.

#include "crystallography/cell_refinement.h"
#include "crystallography/jcpds.h"

namespace varesko {

void apply_cell_change(Session&, int&) {}
void refine_cell(Session&, int&, std::string_view) {}

}  // namespace varesko

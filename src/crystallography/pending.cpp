// Reference-pattern routines whose builders have not landed yet: each does nothing.

#include "crystallography/jcpds.h"

namespace varesko {

void apply_cell_change(Session&, int&) {}

}  // namespace varesko

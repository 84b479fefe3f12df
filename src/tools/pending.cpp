// Routines of the chi code that are not built yet: each does nothing.
#include "tools/chi_files.h"

namespace varesko {

void load_chi_file(Session&, int&) {}
void write_chivsd_file(Session&, bool) {}

}  // namespace varesko

// Fitting routines whose builders have not landed yet: each does nothing.

#include "fitting/templates.h"

namespace varesko {

void apply_template(Session&) {}

}  // namespace varesko

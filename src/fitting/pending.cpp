// Fitting routines whose builders have not landed yet: each does nothing.

#include "fitting/peak_fit_session.h"
#include "fitting/templates.h"

namespace varesko {

void peak_fit_session(Session&) {}
void apply_template(Session&) {}

}  // namespace varesko

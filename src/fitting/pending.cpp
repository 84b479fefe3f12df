// Fitting routines whose builders have not landed yet: each does nothing.

#include "fitting/fit_window.h"
#include "fitting/peak_fit_session.h"

namespace varesko {

void peak_fit_session(Session&) {}
void load_fit_window(Session&) {}

}  // namespace varesko

#pragma once
// The fitting session: fits the peaks of one range of the displayed pattern after another.

namespace varesko {

struct Session;

// Fits the window ipl1..ipl2 of the current pattern, range by range, and appends one record
// per fitted peak to the working peak file.
void peak_fit_session(Session& s);

}  // namespace varesko

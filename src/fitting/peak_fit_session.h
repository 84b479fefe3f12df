#pragma once
// The fitting session: fits the peaks of one range of the displayed pattern after another.

namespace varesko {

struct Session;

// Fits the window ipl1..ipl2 of the current pattern, range by range, and appends one record
// per fitted peak to the working peak file. A calibration line (a fit request) is fitted to its
// minimum: its passes go on past the set number while one still lowers the goodness of fit, at
// most 40; a line still improving then is not taken, and the accept question shows the
// channel, width and goodness of fit of a line that is. A range whose last pass ended with
// shifts still large against their standard deviations is said to have ended unconverged (a
// calibration line is not taken; in an automatic run its peaks fail the acceptance tests).
void peak_fit_session(Session& s);

}  // namespace varesko

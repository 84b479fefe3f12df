#pragma once
// The fitting session: fits the peaks of one range of the displayed pattern after another.

namespace varesko {

struct Session;

// Fits the window ipl1..ipl2 of the current pattern, range by range, and appends one record
// per fitted peak to the working peak file. Every fit goes on to its minimum within the
// bounds: with a set number of passes ("Cycles" above 0) its passes go on past that number,
// with the profile the set passes ended with, until one settles it (the engine ended it
// converged, its goodness of fit no longer falls and is no worse than that of any pass before
// it), at most 40. A fit never ends on a pass worse than one before it: a worse pass is
// followed by one started again from the best, and when that one is worse too, or a pass
// fails after others were made, or the passes end on a worse one, the best pass's results
// stand (said). A range whose passes ended unsettled is said to have ended unconverged (a
// calibration line is not taken, and the accept question shows the channel, width and
// goodness of fit of a line that is; in an automatic run its peaks fail the acceptance tests).
// A fresh fit that ends caught in a corner (ETA, S/L or D/L at its bound and a GoF far above
// what its counts allow) is made once more with its peaks started at the range's half-height
// width, and the better end stands; where that is still far above, the fit says it did not
// reach a good fit.
void peak_fit_session(Session& s);

}  // namespace varesko

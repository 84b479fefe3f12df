#pragma once
// The fitter's copy of the plotted points.

namespace varesko {

struct Session;

// Copies points ipl1..ipl2 of the current pattern into the fit window (x as channel/100 for
// energy-dispersive data, unchanged for angle-dispersive and time data).
void load_fit_window(Session& s);

}  // namespace varesko

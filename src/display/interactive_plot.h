#pragma once
// The interactive plot: the current pattern in the main plotting window, and the keys pressed
// at its cursor (zoom, window limits, peak picks, detector switch, cell and two-theta steps,
// templates, printing, next and previous file).

#include <string>

#include "core/session.h"

namespace varesko {

// Results of plot_interactive.
inline constexpr int kPlotQuit = 0;      // Q or q, after a fit, the picks ran out, a failed wait
inline constexpr int kPlotNext = 1;      // n: read the next file of the series
inline constexpr int kPlotPrevious = 2;  // N: read the previous file

// Runs the plot until a key ends it; result is one of the three values above. The caller
// reads the next or previous file itself.
void plot_interactive(Session& s, int& result);

// Energy (keV) and d-spacing (Angstrom) at the cursor x of a pick, from the current
// calibration: two-theta data give d from the wavelength and E = 0; energy data with an
// all-zero calibration give 0 and 0. Where the arithmetic gives no d-spacing (an energy of 0 or
// below, an angle of 0 or below), or one too large for the peak record's field, d is 0 and no_d
// is set.
struct PickValues {
  float energy = 0.0f;
  float d = 0.0f;
  bool no_d = false;
};
PickValues pick_energy_and_d(const Session& s, float x);

// The annotation line of a marked point, blank-padded to 80 characters.
std::string annotation_line(char key, float x, float y, float energy, float d);

}  // namespace varesko

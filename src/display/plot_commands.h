#pragma once
// The File commands that plot the current pattern and hand it to the interactive plot: "Plot
// data", "Read File / Plot data" and "Save pks / Replot data" (menu commands declared in
// core/menu_commands.h: plot_data, read_file_plot_data, save_pks_replot).
//
// They share one plot loop: it holds File items 1 to 5 greyed, sets the plot window (the whole
// pattern for energy data), puts the detector sum chosen in the fit set-up in place of the
// intensities, takes the y maximum, runs the interactive plot, and after the keys n and N
// reads the next or previous file of the series and plots again.

#include "core/menu_commands.h"

namespace varesko {

// The plot loop of the three commands.
void run_plot_loop(Session& s);

}  // namespace varesko

#pragma once
// Colours and the state shared by the plot routines.

#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

struct PlotSettings {
  // Plotting-library colour index of each colour slot 1..15. Slots 1..12 are edited in the
  // colour dialog; reference entry k is drawn in slot 3 + k. Slot 3 is colour 6, not 3.
  OneBased<int, kColourSlots> colour_table{0, 1, 2, 6, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  int printing_flag = 0;  // 1 while a plot is redrawn into a print file (no erase then)
  float saved_pltbeg = 0.0f;  // plotted x range saved by the interactive plot at its start
  float saved_pltend = 0.0f;
  int saved_ipl1 = 0;  // plotted point range saved with it (1-based points)
  int saved_ipl2 = 0;
  // x values of the window marked with the "." key; also the first and last x of the loaded
  // pattern as the fitter, the energy calibration and the multi-file exports set them.
  float zoom_x_min = 0.0f;
  float zoom_x_max = 0.0f;
  float overlay_ref_intensity = 0.0f;  // counts reached by a reference line of intensity 100
  int keep_energy = 0;  // a peak picked with E or e carries its energy (keV), not its d
  int energy_line = 0;  // the calibration row handed to the fitter holds an energy (keV)
  float yscale_factor = 0.0f;  // above 0: the y maximum (counts) that key s sets
  static constexpr std::size_t kLabelBufLength = 120;
  std::string label_buf;  // label buffer of the plot frames, importers and exports
  static constexpr std::size_t kXAxisLabelLength = 40;
  std::string x_axis_label;  // "Channel Number", "Two-Theta" or "Time"
  // Plot loops running that hold File item 1..5 greyed. A command run inside another one's
  // wait greys and releases on top of the outer holds, so the items come back only when the
  // last holder has ended.
  OneBased<int, 5> file_item_holds{};
};

}  // namespace varesko

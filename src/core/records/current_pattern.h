#pragma once
// The pattern on screen (a detector's spectrum, a chi pattern, a waveform or imported XY data,
// whichever was read last) and its plot window.

#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

struct CurrentPattern {
  int npts = 0;          // points of the pattern, 0..40000; 0 means there are no data to plot
  float pltbeg = 0.0f;   // left end of the plotted x range (x units as x_values)
  float pltend = 0.0f;   // right end; also the upper channel bound of energy_to_channel
  float ymax = 1.0f;     // top of the plot (counts)
  float ymin = 0.0f;     // bottom of the plot (counts)
  int ipl1 = 0;          // first plotted point, 1-based
  int ipl2 = 0;          // last plotted point, 1-based
  OneBased<float, kMaxPoints> y_values{};  // intensity of point 1..npts
  // x of point 1..npts: for spectra the channel counted from 0 (point i has x = i - 1);
  // two-theta in degrees for angle-dispersive data; time in microseconds for waveforms.
  OneBased<float, kMaxPoints> x_values{};
  static constexpr std::size_t kPeakFileNameLength = 120;
  std::string peak_file_name;  // directory, base name, ".pk" and the detector number
  int temp_pks_open = 0;       // 1 while the working peak file temp.pks is open on unit 12
  // 1 while temp.pks, ended and closed, holds peaks a save could not copy onto the peak file:
  // it is not started again over them without a word.
  int temp_pks_kept = 0;
  int main_device = 0;         // plotting identifier of the main plotting window (set at start)
  int print_device = 0;        // plotting identifier of the print file being drawn
  // Full name of the current data file. Held without the terminating NUL the fixed field
  // carries: the name is the whole string, and an empty string is a cancelled choice.
  static constexpr std::size_t kDataFileNameLength = kFileNameLength;
  std::string data_file_name;
  // Multiplier of overlay x positions: 1.0, or 0.01 while the fit plot shows channel/100.
  // Starts at 0; the reference-line overlay sets 1.0 when it finds 0 or less.
  float overlay_x_scale = 0.0f;
  int element_lines_shown = 0;  // 1 while fluorescence lines are on the plot
  OneBased<float, kMaxEsdPoints> esd_values{};  // esd of points 1..4096 of three-column data
  int column_count = 0;                         // columns of imported XY data: 2 or 3
  // 1 while the pattern is a detector's spectrum of detector_counts (the multi-element reader
  // fills it); 0 after an XY, chi or waveform import: a single pattern, without detectors.
  int detector_data = 1;
  // Point range of the window marked with the "." key of the interactive plot (1-based).
  // Unmarked ends are 1 and kMaxPoints: a pattern read later, longer or shorter, is then shown
  // whole; only an end the user marked holds for the next pattern.
  int zoom_first = 1;
  int zoom_last = static_cast<int>(kMaxPoints);
};

}  // namespace varesko

#include "display/plot_commands.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "core/detector_sums.h"
#include "core/messages.h"
#include "core/multi_element_reader.h"
#include "display/file_menu_state.h"
#include "display/interactive_plot.h"
#include "display/peak_files.h"
#include "display/plot_frame.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/units.h"

namespace varesko {

namespace {

// The window and the top of the plot before a run of the interactive plot.
void prepare_window(Session& s) {
  CurrentPattern& cp = s.current_pattern;
  if (s.detector_calibration.two_theta_code <= 99.0f) {
    // Energy data: the whole pattern, its x limits the point numbers 1 and npts.
    cp.ipl1 = 1;
    cp.ipl2 = cp.npts;
    cp.pltbeg = 1.0f;
    cp.pltend = static_cast<float>(cp.npts);
  }
  // The first 19 points of a whole pattern are left out of the sums and of the y maximum.
  const int from = cp.ipl1 == 1 ? 20 : std::max(cp.ipl1, 1);
  const int to = std::min({cp.ipl2, cp.npts, static_cast<int>(kMaxPoints)});

  // The detector sums replace the intensities, as far as a detector has channels. Both are
  // built again from the counts in memory: the read built the channel sum only when it was
  // already asked for, and with the detectors chosen then; the energy-aligned sum stood on the
  // detector then current, and another detector shown since, or a calibration changed since,
  // places it elsewhere.
  const int sum_to = std::min(to, static_cast<int>(kMaxChannels));
  const PeakFitSetup& setup = s.peak_fit_setup;
  const DetectorCounts& dc = s.detector_counts;
  // An imported pattern has no detectors to sum: it is plotted as it is.
  const bool slow = from <= to && setup.sum_slow == 1;
  const bool fast = !slow && setup.sum_fast == 1;
  if ((slow || fast) &&
      check_detector_data(s, slow ? "Sum detectors-slow" : "Sum detectors-fast")) {
    if (slow) {
      energy_aligned_sum(s);
    } else {
      channel_sum(s);
    }
    const auto& sum = slow ? dc.sum_slow_counts : dc.sum_fast_counts;
    for (int p = from; p <= sum_to; ++p) {
      cp.y_values[static_cast<std::size_t>(p)] = sum[static_cast<std::size_t>(p)];
    }
  }

  // The top: over the points from 20 on, or over every point of a short window.
  float top = 0.01f;
  int at = 0;
  for (int p = first_point_for_top(cp.ipl1, to); p <= to; ++p) {
    const float y = cp.y_values[static_cast<std::size_t>(p)];
    if (y > top) {
      top = y;
      at = p;
    }
  }
  cp.ymax = top;
  if (level_below(s, 2)) {
    write_text(s, Rec().X(1).A("Yscale ").F(top, 10, 0).A("  at point ").I(at, 4));
  }
}

}  // namespace

void run_plot_loop(Session& s) {
  CurrentPattern& cp = s.current_pattern;
  if (cp.npts < 1) {
    s.frontend.message_box("Varesko / Plotting", "There are no data to plot.", BoxButtons::ok,
                           BoxAnswer::ok);
    enable_file_item(s, 1);
    return;
  }
  s.plot_titles.cell_key_mode = 1;
  for (;;) {
    if (cp.npts < 1) {
      // A file of the series read in place of the one shown gave no data after all (its
      // header does not read): nothing is plotted under its name, and no peak picked there.
      s.frontend.message_box("Varesko / Plotting", "There are no data to plot.", BoxButtons::ok,
                             BoxAnswer::ok);
      break;
    }
    s.peak_fit_options.npeaks = s.peak_fit_options.set_npeaks;
    int result = kPlotQuit;
    {
      FileItemsHeld held(s, 1, 5);
      prepare_window(s);
      plot_interactive(s, result);
    }
    if ((result != kPlotNext && result != kPlotPrevious) || s.data_file_state.series_mode != 2) {
      break;
    }
    // The series stepped is that of the multi-element file read last; an imported pattern
    // (XY, chi, waveform) is no member of it, and a step would read a file of another folder
    // or kind in its place.
    if (s.current_pattern.detector_data != 1) {
      say_logged(s, std::string(result == kPlotNext ? "n" : "N") +
                        ": the data are a single imported pattern, not a file of a series; "
                        "no file read.");
      break;
    }
    // The next or previous file: picks not saved are saved first, or kept in a file of their
    // own, as the user answers; when they can be neither the same file is plotted again.
    if (!peaks_saved_before_step(s)) continue;
    close_temp_pks(s);
    s.data_file_state.series_mode = 2;
    // Numbers without a file to read, and files without data, are passed over (said); where
    // no file follows, the loop plots what the pattern holds, under the name of the file it
    // came from.
    read_series_member(s);
    open_temp_pks(s);
  }
  enable_file_item(s, 1);
}

void plot_data(Session& s, bool) { run_plot_loop(s); }

void read_file_plot_data(Session& s, bool) {
  // Picks not saved are saved, or kept in a file of their own, as the user answers, before
  // another file is read in place of the one shown; when they can be neither nothing is read.
  if (!peaks_saved_before_step(s)) return;
  read_datafile_nosave(s, false);
  run_plot_loop(s);
}

void save_pks_replot(Session& s, bool) {
  save_current_pks(s, false);
  CurrentPattern& cp = s.current_pattern;
  const PlotSettings& ps = s.plot_settings;
  cp.pltbeg = ps.saved_pltbeg;
  cp.pltend = ps.saved_pltend;
  cp.ipl1 = ps.saved_ipl1;
  cp.ipl2 = ps.saved_ipl2;
  run_plot_loop(s);
}

}  // namespace varesko

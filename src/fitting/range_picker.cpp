#include "fitting/range_picker.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "core/command_classes.h"
#include "core/messages.h"
#include "core/session.h"
#include "crystallography/jcpds.h"
#include "display/fluorescence.h"
#include "display/plot_frame.h"
#include "fitting/lsq_engine.h"
#include "fitting/templates.h"
#include "platform/fortran_io.h"
#include "platform/plot.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr int kPlusMarker = 43;  // plotting-library marker of the observed counts

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// A key at the cursor. An extended key is one key press: the NUL that announces it is read
// together with its code, so it takes one pick, not two. False when the wait failed (another
// wait pending, the window closed): no key came.
bool read_cursor(Session& s, float& x, float& y, int& key) {
  // Q ends the picking; the fit then runs on what was picked.
  const WaitingFor waiting(s, std::string(kEndsByQuitKey));
  char ch = 0;
  if (s.plot.pgcurs(x, y, ch) != 1) return false;
  key = static_cast<unsigned char>(ch);
  if (key == 0) {
    if (s.plot.pgcurs(x, y, ch) != 1) return false;
    key = static_cast<unsigned char>(ch);
  }
  return true;
}

bool is_key(int key, char upper) {
  return key == upper || key == std::tolower(static_cast<unsigned char>(upper));
}

// A prompt of the range picking: to the log while it is open, to the text window below
// message level 3.
void prompt(Session& s, std::string_view line) {
  write_log(s, line);
  if (level_below(s, 3)) write_text(s, line);
}

void report_out_of_range(Session& s, int first, int last) {
  if (!level_below(s, 3)) return;
  write_text(s, free_line("Diplay points out of range"));
  write_text(s, free_line("ilowi,ihighi:", first, last));
  write_text(s, free_line("ipl1,ipl2", s.current_pattern.ipl1, s.current_pattern.ipl2));
}

// The first point i of first..last with x(i) at or above the edge; 0 when none.
int first_at_or_above(std::span<const float> x, int first, int last, float edge) {
  for (int i = first; i <= last; ++i) {
    if (x[at(i)] >= edge) return i;
  }
  return 0;
}

// Ends the range list: npeaks -1 and, while a template file is being created, its file closed.
void end_ranges(Session& s) {
  s.peak_fit_options.npeaks = -1;
  if (s.auto_fit_setup.create_template == 1) close_created_template(s);
}

struct Limits {
  float xmin = 0.0f, xmax = 0.0f;
  float ymin = 0.0f, ymax = 0.0f;  // least and largest y (the calculated values in mode 2)
  float rmax = 0.0f;               // mode 2: largest |y - yobs|
  float bottom = 0.0f, top = 0.0f;
};

// The overlays of the fit plot, drawn at the fitter's x unit.
void draw_overlays(Session& s) {
  CurrentPattern& cp = s.current_pattern;
  if (s.jcpds_entry_store.jcpds_lines_shown == 1) {
    cp.overlay_x_scale = s.detector_calibration.two_theta_code > 100.0f ? 1.0f : 0.01f;
    pljcpds(s, false);
    cp.overlay_x_scale = 1.0f;
  }
  if (cp.element_lines_shown == 1) {
    cp.overlay_x_scale = 0.01f;
    plot_element_lines(s, false);
    cp.overlay_x_scale = 1.0f;
  }
}

// The part every mode but 99 shares: limits, the frame, the points and the overlays. False
// when the points lie outside the pattern (reported; nothing drawn).
bool show_points(Session& s, std::span<const float> x, std::span<const float> y, int first,
                 int last, int mode, Limits& lim) {
  Plot& plot = s.plot;
  const PlotSettings& ps = s.plot_settings;
  plot.pgsci(ps.colour_table[1]);
  // The points must lie in the pattern and in both arrays; in mode 2 also in the fit arrays.
  int capacity = static_cast<int>(std::min(x.size(), y.size())) - 1;
  if (mode == kPickResult) capacity = std::min(capacity, static_cast<int>(kMaxFitPoints));
  if (first < 1 || last > s.current_pattern.npts || last > capacity || last < first) {
    report_out_of_range(s, first, last);
    return false;
  }
  const FitWorkspace& fw = s.fit_workspace;
  lim.xmin = lim.ymin = std::numeric_limits<float>::max();
  lim.xmax = lim.ymax = std::numeric_limits<float>::lowest();
  lim.rmax = 0.0f;
  for (int i = first; i <= last; ++i) {
    lim.xmin = std::min(lim.xmin, x[at(i)]);
    lim.xmax = std::max(lim.xmax, x[at(i)]);
    lim.ymin = std::min(lim.ymin, y[at(i)]);
    lim.ymax = std::max(lim.ymax, y[at(i)]);
    if (mode == kPickResult) lim.rmax = std::max(lim.rmax, std::abs(y[at(i)] - fw.yobs[at(i)]));
  }
  lim.bottom = mode == kPickRange ? 0.0f
               : mode == kPickPeaks ? lim.ymin
                                    : lim.ymin - 3.0f * lim.rmax;
  lim.top = 1.1f * lim.ymax;
  // One point, or a flat range, still gets a frame of its own to be drawn in.
  readable_limits(lim.xmin, lim.xmax);
  readable_limits(lim.bottom, lim.top);
  s.fit_workspace.nfit = std::min(last - first + 1, static_cast<int>(kMaxFitPoints));

  if (s.auto_fit_setup.suppress_graphics != 1) {
    plot.pgenv(lim.xmin, lim.xmax, lim.bottom, lim.top, 0, 0);
    plot.pgline(last - first + 1, &x[at(first)], &y[at(first)]);
    draw_overlays(s);
    plot.pgsci(ps.colour_table[1]);
  } else if (s.jcpds_entry_store.jcpds_lines_shown == 1) {
    // Fitted peaks take h, k, l from the reference entry as if its lines had been drawn.
    s.jcpds_entry_store.jcpds_hkl_enabled = 1;
  }
  plot.pgsch(1.0f);
  return true;
}

// Mode 0. Returns true when the range was expanded with E: pick again within first..last.
bool pick_range(Session& s, std::span<const float> x, int& first, int& last, int& out_first,
                int& out_last, const Limits& lim, PickerContext& context) {
  Co57TweakSetup& req = s.co57_tweak_setup;
  AutoFitSetup& af = s.auto_fit_setup;
  float left = 0.0f, right = 0.0f;
  bool expand = false;
  if (req.fit_peaks_switch == 1) {
    // One range per calibration request.
    if (req.request_taken == 1) {
      s.peak_fit_options.npeaks = -1;
      return false;
    }
    left = req.request_low;
    right = req.request_high;
    req.request_taken = 1;
  } else if (af.auto_mode == 1) {
    ++af.iautocnt;
    if (af.iautocnt > af.iautoranges || af.iautocnt > static_cast<int>(kMaxTemplateRanges) ||
        af.iautocnt < 1) {
      s.peak_fit_options.npeaks = -1;
      return false;
    }
    left = af.range_low[at(af.iautocnt)];
    right = af.range_high[at(af.iautocnt)];
  } else {
    float cx = 0.5f * (lim.xmin + lim.xmax);
    float cy = 0.5f * lim.top;
    int key = 0;
    prompt(s, " Select the left edge of the range to fit (X to exit)");
    if (!read_cursor(s, cx, cy, key) || is_key(key, 'X') || is_key(key, 'Q')) {
      end_ranges(s);
      return false;
    }
    left = cx;
    prompt(s, "");
    prompt(s, " Select the right edge of the range to fit(E to expand)");
    if (!read_cursor(s, cx, cy, key) || is_key(key, 'X') || is_key(key, 'Q')) {
      end_ranges(s);
      return false;
    }
    right = cx;
    expand = is_key(key, kPickEnergyKey);
  }
  out_first = first_at_or_above(x, first, last, left);
  out_last = first_at_or_above(x, first, last, right);
  context.left_edge = left;
  context.right_edge = right;
  context.cut = PickerContext::Cut::none;
  if (ranges_are_preset(s)) check_preset_range(s, last, out_first, out_last, context);
  if (!expand) return false;
  if (out_first < 1) {
    report_out_of_range(s, first, last);
    return false;
  }
  first = out_first;
  last = out_last;
  return true;
}

// Mode 1.
void pick_peaks(Session& s, std::span<const float> x, std::span<const float> y, int first,
                int last, const Limits& lim, PickerContext& context) {
  PeakFitOptions& opt = s.peak_fit_options;
  AutoFitSetup& af = s.auto_fit_setup;
  const Co57TweakSetup& req = s.co57_tweak_setup;
  const bool request = req.fit_peaks_switch == 1;
  const bool automatic = !request && af.auto_mode == 1;

  int number = 0;
  if (automatic) {
    af.iautocnt = std::max(af.iautocnt, 1);
    number = af.iautocnt <= static_cast<int>(kMaxTemplateRanges)
                 ? std::clamp(af.range_npeaks[at(af.iautocnt)], 0, static_cast<int>(kMaxRangePeaks))
                 : 0;
  } else if (request) {
    number = 1;
  } else {
    number = opt.set_npeaks == 0 ? 99 : opt.set_npeaks;
  }
  // Peaks past those one fit can refine are not taken: they would keep their start values.
  const int limit = refinable_peaks(s);
  const bool refused = number > limit;
  number = std::min(number, limit);
  opt.npeaks = number;
  if (s.info_level.level == 1) write_text(s, free_line("Number of peaks: ", number));
  write_log(s, Rec().X(1).A("Number of peaks: ").I(number, 3));
  if (number <= 0) return;

  for (int k = 1; k <= number; ++k) {
    const std::string line = Rec().A("+   Move cursor to peak ").I(k, 2).str();
    write_log(s, line);
    if (s.info_level.level == 1) write_text(s, line);
    int key = 0;
    if (automatic) {
      const auto r = at(af.iautocnt);
      opt.pick_pos[at(k)] = af.autopos[r][at(k)];
      opt.pick_height[at(k)] = af.peak_height[r][at(k)];
      key = static_cast<unsigned char>(af.peak_key[r][at(k)]);
    } else if (request) {
      opt.pick_height[at(k)] = lim.ymax;
      key = kRequestPeakKey;
      opt.pick_pos[at(k)] = req.request_centre;
      if (req.use_max_point == 1) {
        int best = first;
        for (int i = first; i <= last; ++i) {
          if (y[at(i)] > y[at(best)]) best = i;
        }
        opt.pick_pos[at(k)] = x[at(best)];
      }
    } else {
      float cx = 0.5f * (lim.xmin + lim.xmax);
      float cy = lim.ymax;
      if (!read_cursor(s, cx, cy, key) || is_key(key, 'X')) {
        opt.npeaks = -1;
        return;
      }
      if (is_key(key, 'Q')) {
        opt.npeaks = k > 1 ? k - 1 : -1;
        return;
      }
      opt.pick_pos[at(k)] = cx;
      opt.pick_height[at(k)] = cy;
    }
    context.keys[at(k)] = static_cast<char>(key);
    s.plot_settings.keep_energy = is_key(key, kPickEnergyKey) ? 1 : 0;
  }
  opt.npeaks = number;
  if (refused) {
    write_text_logged(s, Rec().X(1).A("No further peak taken: one fit refines at most ")
                             .I(number, 2).A(" peaks with these settings."));
  }
}

// Mode 2, over the calculated curve the common part has drawn.
void draw_result(Session& s, std::span<const float> x, std::span<const float> y, int first,
                 int last, const Limits& lim) {
  Plot& plot = s.plot;
  const PlotSettings& ps = s.plot_settings;
  const FitWorkspace& fw = s.fit_workspace;
  const int n = last - first + 1;

  plot.pgsci(ps.colour_table[8]);
  plot.pgpt(n, &x[at(first)], &fw.yobs[at(first)], kPlusMarker);

  // Residuals, below the curve.
  std::vector<float> line(at(n));
  for (int i = first; i <= last; ++i) {
    line[at(i - first)] = lim.ymin - 1.8f * lim.rmax + (fw.yobs[at(i)] - y[at(i)]);
  }
  plot.pgsci(ps.colour_table[9]);
  plot.pgline(n, &x[at(first)], line.data());

  // Each peak on the background.
  const int peaks = std::min(s.peak_fit_options.npeaks, static_cast<int>(kMaxFitPeaks));
  for (int k = 1; k <= peaks; ++k) {
    for (int i = first; i <= last; ++i) line[at(i - first)] = fw.bkg[at(i)] + fw.peak_part[at(k)][at(i)];
    plot.pgsci(k + 1);
    plot.pgline(n, &x[at(first)], line.data());
  }

  // A tick at each fitted position.
  plot.pgsci(ps.colour_table[1]);
  const float h = lim.ymax - lim.bottom;
  const int ticks = std::min(s.peak_fit_options.npeaks, static_cast<int>(kMaxPicks));
  for (int k = 1; k <= ticks; ++k) {
    const float px = s.peak_fit_options.fitted_pos[at(k)];
    plot.pgmove(px, lim.ymin + 0.015f * h);
    plot.pgdraw(px, lim.ymin - 0.035f * h);
  }
}

}  // namespace

bool ranges_are_preset(const Session& s) {
  return s.co57_tweak_setup.fit_peaks_switch == 1 || s.auto_fit_setup.auto_mode == 1;
}

void say_range_not_written(Session& s, const PickerContext& context, std::string_view why) {
  Rec line;
  line.X(1);
  if (s.co57_tweak_setup.fit_peaks_switch == 1) {
    line.A("Calibration range (");
  } else {
    line.A("Range").I(s.auto_fit_setup.iautocnt, 3).A(" (");
  }
  line.F(context.left_edge, 10, 5).A(" to").F(context.right_edge, 10, 5).A(") ").A(why);
  write_log(s, line);
  if (level_below(s, 4)) write_text(s, line);
}

void check_preset_range(Session& s, int window_last, int first_point, int last_point,
                        PickerContext& context) {
  const int points = last_point - first_point + 1;
  std::string why;
  if (first_point < 1 || last_point < 1) {
    why = Rec().A("ends beyond point").I(window_last, 6).A(", the last one offered: not fitted.").str();
  } else if (last_point <= first_point) {
    why = "holds no more than one point: not fitted.";
  } else if (points > static_cast<int>(kMaxFitPoints)) {
    why = Rec().A("holds").I(points, 6).A(" points, more than the")
              .I(static_cast<int>(kMaxFitPoints), 5).A(" of one fit: not fitted.").str();
  } else {
    return;
  }
  context.cut = PickerContext::Cut::skip;
  say_range_not_written(s, context, why);
}

int refinable_peaks(const Session& s) {
  const FitWorkspace& fw = s.fit_workspace;
  const int stride = s.peak_fit_options.individual_widths == 1 ? 3 : 2;
  // S/L and D/L follow the peaks' parameters; only a refined one needs a place.
  int tail = 0;
  if (fw.asym_switch != 0) tail = fw.refine_dl == 1 ? 2 : fw.refine_sl == 1 ? 1 : 0;
  const int room = static_cast<int>(kMaxRefinedParameters) - leading_params(stride) - tail;
  return std::clamp(room / stride, 0, kMaxRangePicks);
}

void fit_range_picker(Session& s, std::span<const float> x, std::span<const float> y, int first,
                      int last, int& out_first, int& out_last, int mode, PickerContext& context) {
  if (mode == kPickPrepare) {
    s.plot.pgsci(s.plot_settings.colour_table[1]);
    s.plot.pgask(false);
    return;
  }
  for (;;) {
    Limits lim;
    if (!show_points(s, x, y, first, last, mode, lim)) return;
    switch (mode) {
      case kPickRange:
        if (pick_range(s, x, first, last, out_first, out_last, lim, context)) continue;
        return;
      case kPickPeaks:
        pick_peaks(s, x, y, first, last, lim, context);
        return;
      case kPickResult:
        if (s.auto_fit_setup.suppress_graphics != 1) draw_result(s, x, y, first, last, lim);
        return;
      default:
        return;
    }
  }
}

}  // namespace varesko

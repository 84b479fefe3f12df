// The waveform plot, the selection of the two echo segments, their overlay with the keys that
// shift, scale and offset segment 2, and the dialog of the key steps. Every plot is drawn on
// the plotting device that is current (the main plotting window).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>

#include "core/command_classes.h"
#include "core/file_series.h"
#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/value_dialogs.h"
#include "display/plot_frame.h"
#include "platform/fortran_io.h"
#include "platform/plot.h"
#include "platform/plot_text.h"
#include "platform/units.h"
#include "tools/waveform.h"

namespace varesko {

namespace {

constexpr int kScaleDialog = 141;
constexpr int kShiftDialog = 142;
constexpr int kSegment1Item = 4;
constexpr int kSegment2Item = 5;
constexpr int kPlotSegmentsItem = 6;
constexpr int kPlotWaveformItem = 3;
constexpr int kOtherKey = -1;  // an extended key (function and cursor keys)
constexpr int kEsc = 27;

// Dialog controls of IDD_getuscale (and of IDD_getushift: the horizontal shift). The scale
// fields are labelled the other way round: "Segment1_Scale" holds the factor of segment 2
// (keys + and -), "Segment2_Scale" that of segment 1 (keys ] and [).
constexpr int kSegment2FactorField = 1363;  // "Segment1_Scale"
constexpr int kHorizontalShiftField = 1364;
constexpr int kSegment1FactorField = 1365;  // "Segment2_Scale"
constexpr int kVerticalShiftField = 1366;

// A key at the cursor of the current device; an extended key (0, then its code) comes back as
// kOtherKey with its code taken. False when the wait fails (no key will come).
bool read_key(Session& s, float& x, float& y, int& key) {
  const WaitingFor waiting(s, std::string(kEndsByQuitKey));
  char ch = 0;
  if (s.plot.pgcurs(x, y, ch) != 1) return false;
  key = static_cast<unsigned char>(ch);
  if (key == 0) {
    float cx = x;
    float cy = y;
    s.plot.pgcurs(cx, cy, ch);
    key = kOtherKey;
  }
  return true;
}

int wave_points(const WaveformBuffers& w) {
  return std::clamp(w.wave_count, 0, static_cast<int>(kMaxPoints));
}

// The first waveform point at or right of x; when every point lies left of it, the earlier
// index (when it is still a point of the waveform), else the last point. 0 for no waveform.
int point_at(const WaveformBuffers& w, float x, int earlier) {
  const int n = std::clamp(w.wave_count, 0, static_cast<int>(kMaxPoints));
  for (int i = 1; i <= n; ++i) {
    if (w.wave_x[static_cast<std::size_t>(i)] >= x) return i;
  }
  return earlier >= 1 && earlier <= n ? earlier : n;
}

// The frame of a segment plot and the curve of points 1..n of (x, y). An empty or one-point
// segment is drawn on the plotted range of the waveform.
void draw_segment(Session& s, const float* x, const float* y, int n, std::string_view text) {
  Plot& p = s.plot;
  const CurrentPattern& cp = s.current_pattern;
  float xmin = n >= 1 ? x[1] : cp.pltbeg;
  float xmax = n >= 1 ? x[n] : cp.pltend;
  if (xmin == xmax) {
    xmin = cp.pltbeg;
    xmax = cp.pltend;
  }
  float ymin = cp.ymin;
  float ymax = cp.ymax;
  readable_limits(xmin, xmax);
  readable_limits(ymin, ymax);
  p.pgsci(s.plot_settings.colour_table[1]);
  p.pgsch(1.25f);
  p.pgenv(xmin, xmax, ymin, ymax, 0, 1);
  s.plot_settings.x_axis_label = "Time";
  p.pglab("Time", "Intensity", plot_literal(s.plot_titles.titles[1]));
  if (n > 0) p.pgline(n, x + 1, y + 1);
  if (!text.empty()) p.pgmtxt("T", 1.0f, 0.5f, 0.5f, plot_literal(text));
}

// The frame of the buffer's samples on their own times, under the names of their file.
void draw_waveform(Session& s, std::string_view title2) {
  const WaveformBuffers& w = s.waveform_buffers;
  s.plot_titles.titles[2] = std::string(title2);
  const auto n = static_cast<std::size_t>(wave_points(w)) + 1;
  draw_plot_frame(s, FrameCurve{{w.wave_x.data(), n}, {w.wave_y.data(), n}, w.wave_code,
                                w.wave_source, w.wave_name_line});
}

// The waveform commands plot and cut the buffer's samples. Where the pattern shown is another
// (read or imported since "Read"), that is said, and the command works on the plotted range the
// waveform commands last used for the buffer, not the other pattern's, and draws under the
// waveform's title; that pattern gets its own range and titles (which its peak file and exports
// carry) back when the command ends (unless the buffer's samples have become the pattern shown,
// by a series step). Where the buffer is the pattern shown, its range is the pattern's, and it
// keeps its own titles too (a selection draws its prompt as title 2), unless a series step has
// read another file, whose titles stand. The range the command leaves is the buffer's for the
// next one.
class BufferRange {
 public:
  explicit BufferRange(Session& s)
      : s_(s),
        saved_{s.current_pattern.pltbeg, s.current_pattern.pltend, s.current_pattern.ymin,
               s.current_pattern.ymax},
        saved_titles_{s.plot_titles.titles[1], s.plot_titles.titles[2]},
        source_(s.waveform_buffers.wave_source),
        shown_(buffer_is_shown(s)) {
    if (shown_) return;
    const WaveformBuffers& w = s.waveform_buffers;
    CurrentPattern& cp = s.current_pattern;
    const std::string& held = w.wave_source.empty() ? w.wave_name_line : w.wave_source;
    say(s, "The waveform buffer holds " + held + ", not the pattern shown (" +
               s.data_file_state.name_line + "): its own samples are plotted; \"Read\" takes the "
               "pattern shown.");
    cp.pltbeg = w.view_x_first;
    cp.pltend = w.view_x_last;
    cp.ymin = w.view_y_min;
    cp.ymax = w.view_y_max;
    s.plot_titles.titles[1] = kWaveformTitle;
  }
  ~BufferRange() {
    WaveformBuffers& w = s_.waveform_buffers;
    CurrentPattern& cp = s_.current_pattern;
    w.view_x_first = cp.pltbeg;
    w.view_x_last = cp.pltend;
    w.view_y_min = cp.ymin;
    w.view_y_max = cp.ymax;
    if (buffer_is_shown(s_)) {
      // A series step has read another file, whose titles stand.
      if (!shown_ || w.wave_source != source_) return;
    } else {
      cp.pltbeg = saved_[0];
      cp.pltend = saved_[1];
      cp.ymin = saved_[2];
      cp.ymax = saved_[3];
    }
    s_.plot_titles.titles[1] = saved_titles_[0];
    s_.plot_titles.titles[2] = saved_titles_[1];
  }
  BufferRange(const BufferRange&) = delete;
  BufferRange& operator=(const BufferRange&) = delete;

  // True when the pattern shown held the buffer's samples as the command started.
  bool shown() const { return shown_; }

 private:
  Session& s_;
  std::array<float, 4> saved_;  // the pattern's pltbeg, pltend, ymin, ymax
  std::array<std::string, 2> saved_titles_;  // the pattern's titles 1 and 2
  std::string source_;                       // the file of the buffer's samples
  bool shown_;
};

// The y range of the waveform's points from xmin to xmax.
void y_range_of(Session& s, float xmin, float xmax) {
  const WaveformBuffers& w = s.waveform_buffers;
  CurrentPattern& cp = s.current_pattern;
  const int n = std::clamp(w.wave_count, 0, static_cast<int>(kMaxPoints));
  auto first_at = [&](float x, int none) {
    for (int i = 1; i <= n; ++i) {
      if (w.wave_x[static_cast<std::size_t>(i)] >= x) return i;
    }
    return none;
  };
  const int i1 = first_at(xmin, 1);
  const int i2 = first_at(xmax, n);
  if (i2 < i1) {
    cp.ymin = 0.0f;
    cp.ymax = 0.01f;
    return;
  }
  float top = 0.01f;
  float bottom = 0.0f;
  for (int i = i1; i <= i2; ++i) {
    top = std::max(top, w.wave_y[static_cast<std::size_t>(i)]);
    bottom = std::min(bottom, w.wave_y[static_cast<std::size_t>(i)]);
  }
  cp.ymax = top;
  cp.ymin = bottom;
}

// Re-reads the next or previous waveform file of the series into the pattern and the buffer.
void reread_waveform(Session& s) {
  WaveformBuffers& w = s.waveform_buffers;
  CurrentPattern& cp = s.current_pattern;
  // Numbers without a file are passed over (said); where no file follows, the waveform and its
  // position in the series stay.
  const std::string at = w.waveform_file_name;
  const SeriesSearch next = search_series(s, at, SeriesField::growing_number, kSeriesSearchLimit,
                                          [](const std::string& n) { return Units::exists(n); });
  say_series_search(s, at, next, kSeriesSearchLimit);
  if (!next.found) return;
  w.waveform_file_name = next.name;
  // A file that is not read leaves the waveform, its travel time and its scale as they were;
  // the name stepped to stays the position in the series.
  if (!import_data_by_mode(s, kReadWaveformMode)) return;
  take_pattern_into_buffer(s);
  float top = 0.01f;
  float bottom = 0.0f;
  for (int i = 1; i <= wave_points(w); ++i) {
    top = std::max(top, w.wave_y[static_cast<std::size_t>(i)]);
    bottom = std::min(bottom, w.wave_y[static_cast<std::size_t>(i)]);
  }
  cp.ymax = top;
  cp.ymin = bottom;
}

// A product of single-precision values as they give it, or in double precision where a
// single-precision step overflows.
double product(float single, double twice) { return std::isfinite(single) ? single : twice; }

// A step of the keys * and ' grows tenfold while it stays a number (a step that no longer
// would leaves the travel time a number).
void grow_step(float& step) {
  if (std::isfinite(step * 10.0f)) step *= 10.0f;
}

// Multiplies (or, with a factor's inverse, divides) the intensities of a segment.
void scale(OneBased<float, kMaxSegmentPoints>& y, int n, float factor, bool divide) {
  for (int k = 1; k <= n; ++k) {
    float& v = y[static_cast<std::size_t>(k)];
    v = divide ? v / factor : v * factor;
  }
}

void offset(OneBased<float, kMaxSegmentPoints>& y, int n, float step) {
  for (int k = 1; k <= n; ++k) y[static_cast<std::size_t>(k)] += step;
}

int segment_count(int n) { return std::clamp(n, 0, static_cast<int>(kMaxSegmentPoints)); }

// The sum or difference of the segments (never enabled in the menu).
void combine_segments(Session& s, bool add, bool both) {
  WaveformBuffers& w = s.waveform_buffers;
  CurrentPattern& cp = s.current_pattern;
  if (w.seg1_count != w.seg2_count) {
    s.frontend.message_box("Varesko / Plotting",
                           add ? "Number of points do not match. Can not add"
                               : "Number of points do not match. Can not subtract",
                           BoxButtons::ok, BoxAnswer::ok);
    return;
  }
  const int n = segment_count(w.seg1_count);
  for (int k = 1; k <= n; ++k) {
    const auto p = static_cast<std::size_t>(k);
    w.result_y[p] = add ? w.seg1_y[p] + w.seg2_y[p] : w.seg1_y[p] - w.seg2_y[p];
  }
  const float saved_beg = cp.pltbeg;
  const float saved_end = cp.pltend;
  if (n >= 1) {
    cp.pltbeg = w.seg1_x[1];
    cp.pltend = w.seg1_x[static_cast<std::size_t>(n)];
  }
  s.plot_titles.titles[1] = add ? "Summation plot" : "Difference plot";
  draw_segment(s, w.seg1_x.data(), w.result_y.data(), n, "");
  if (both && n > 0) {
    for (int k = 1; k <= n; ++k) {
      const auto p = static_cast<std::size_t>(k);
      w.result_y[p] = w.seg1_y[p] - w.seg2_y[p];
    }
    s.plot.pgsci(2);
    s.plot.pgline(n, w.seg1_x.data() + 1, w.result_y.data() + 1);
  }
  if (!add) {
    cp.pltbeg = saved_beg;
    cp.pltend = saved_end;
  }
}

}  // namespace

void Plotwaveform(Session& s, bool) {
  CurrentPattern& cp = s.current_pattern;
  WaveformBuffers& w = s.waveform_buffers;
  const BufferRange range(s);
  // The series steps go on from the file of the samples plotted.
  if (!range.shown() && w.wave_from_waveform_file) w.waveform_file_name = w.wave_source;
  float x = 0.5f * (cp.pltbeg + cp.pltend);
  float y = 0.5f * (cp.ymin + cp.ymax);
  bool redraw = true;
  for (;;) {
    if (redraw) {
      s.plot_titles.titles[1] = kWaveformTitle;
      draw_waveform(s, w.wave_title.substr(0, PlotTitles::kTitleLength));
    }
    redraw = true;
    int key = 0;
    if (!read_key(s, x, y, key) || key == 'Q' || key == 'q') break;
    switch (key) {
      case 'L':
      case 'l': cp.pltbeg = x; break;
      case 'R':
      case 'r': cp.pltend = x; break;
      case 'S':
      case 's':
        // The whole of the samples plotted.
        if (wave_points(w) >= 1) {
          cp.pltbeg = w.wave_x[1];
          cp.pltend = w.wave_x[static_cast<std::size_t>(wave_points(w))];
        }
        break;
      case 'n':
        s.data_file_state.step_dir = 1;
        reread_waveform(s);
        break;
      case 'N':
        s.data_file_state.step_dir = 0;
        reread_waveform(s);
        break;
      case kEsc:
        w.total_shift = 0.0f;
        redraw = false;
        break;
      default: redraw = false; break;
    }
  }
  s.frontend.modify_menu_flags(kMenuUltrasonics, kSegment1Item, MENU_ENABLED);
  if (level_below(s, 2))
    write_text(s, free_line("Plotwaveform: pltbeg,pltend ", cp.pltbeg, cp.pltend));
}

void select_segment_1(Session& s, bool) {
  CurrentPattern& cp = s.current_pattern;
  WaveformBuffers& w = s.waveform_buffers;
  const BufferRange range(s);
  draw_waveform(s, "Selecting Segment 1");
  float x = 0.5f * (cp.pltbeg + cp.pltend);
  float y = 0.5f * (cp.ymin + cp.ymax);
  int key = 0;
  // Q at either click ends the selection: the segment keeps what it held.
  if (read_key(s, x, y, key) && key != 'Q' && key != 'q') {
    const float x_first = x;
    const int first = point_at(w, x, w.seg1_first);
    if (read_key(s, x, y, key) && key != 'Q' && key != 'q') {
      w.seg1_first = first;
      w.seg1_x_start = x_first;
      w.seg1_last = point_at(w, x, w.seg1_last);
      w.seg1_x_end = x;
      w.seg1_count = 0;
      if (w.seg1_first >= 1 && w.seg1_last >= w.seg1_first) {
        if (w.seg1_last - w.seg1_first + 1 > static_cast<int>(kMaxSegmentPoints)) {
          // A segment holds 4000 points: the span is cut there.
          w.seg1_last = w.seg1_first + static_cast<int>(kMaxSegmentPoints) - 1;
          say(s, "Segment 1 cut to 4000 points.");
        }
        w.seg1_count = w.seg1_last - w.seg1_first + 1;
        for (int k = 1; k <= w.seg1_count; ++k) {
          const auto from = static_cast<std::size_t>(w.seg1_first + k - 1);
          w.seg1_x[static_cast<std::size_t>(k)] = w.wave_x[from];
          w.seg1_y[static_cast<std::size_t>(k)] = w.wave_y[from];
        }
      }
    }
  }
  draw_segment(s, w.seg1_x.data(), w.seg1_y.data(), segment_count(w.seg1_count), " Segment 1");
  s.frontend.modify_menu_flags(kMenuUltrasonics, kSegment2Item, MENU_ENABLED);
}

void select_segment_2(Session& s, bool) {
  CurrentPattern& cp = s.current_pattern;
  WaveformBuffers& w = s.waveform_buffers;
  const BufferRange range(s);
  draw_waveform(s, "Selecting Segment 2");
  float x = 0.5f * (cp.pltbeg + cp.pltend);
  float y = 0.5f * (cp.ymin + cp.ymax);
  int key = 0;
  if (read_key(s, x, y, key) && key != 'Q' && key != 'q') {
    w.seg2_first = point_at(w, x, w.seg2_first);
    w.seg2_x_start = x;
    const int wave = std::clamp(w.wave_count, 0, static_cast<int>(kMaxPoints));
    // Segment 2 takes as many points as segment 1; where the waveform ends first, both
    // segments are shortened to the points it has.
    int n = segment_count(w.seg1_count);
    if (w.seg2_first < 1) n = 0;
    n = std::min(n, std::max(wave - w.seg2_first + 1, 0));
    if (n < w.seg1_count) {
      w.seg1_count = n;
      w.seg1_last = w.seg1_first + n - 1;
      if (n > 0) w.seg1_x_end = w.seg1_x[static_cast<std::size_t>(n)];
    }
    for (int k = 1; k <= n; ++k) {
      const auto from = static_cast<std::size_t>(w.seg2_first + k - 1);
      w.seg2_x[static_cast<std::size_t>(k)] = w.wave_x[from];
      w.seg2_y[static_cast<std::size_t>(k)] = w.wave_y[from];
    }
    w.seg2_count = n;
    w.seg2_last = w.seg2_first + n - 1;
    if (n > 0) {
      w.seg2_x_end = w.seg2_x[static_cast<std::size_t>(n)];
      if (level_below(s, 3)) {
        write_text(s, free_line("xmin,xmax ", w.seg2_x[1], w.seg2_x[static_cast<std::size_t>(n)],
                                cp.ymin, cp.ymax));
      }
    }
  }
  draw_segment(s, w.seg2_x.data(), w.seg2_y.data(), segment_count(w.seg2_count), " Segment 2");
  s.frontend.modify_menu_flags(kMenuUltrasonics, kPlotSegmentsItem, MENU_ENABLED);
}

void plot_segments(Session& s, bool) {
  CurrentPattern& cp = s.current_pattern;
  WaveformBuffers& w = s.waveform_buffers;
  Plot& p = s.plot;
  const BufferRange range(s);
  const float saved_beg = cp.pltbeg;
  const float saved_end = cp.pltend;
  const int n1 = segment_count(w.seg1_count);
  const int n2 = segment_count(w.seg2_count);

  // The automatic range follows segment 2 as it moves, over both segments wherever segment 2
  // stands; L and R make it manual.
  bool automatic = true;
  float xmin = 0.0f;
  float xmax = 0.0f;
  auto follow = [&] {
    xmin = n1 >= 1 ? w.seg1_x[1] : saved_beg;
    xmax = n2 >= 1 ? w.seg2_x[static_cast<std::size_t>(n2)] : saved_end;
    if (n2 >= 1) xmin = std::min(xmin, w.seg2_x[1]);
    if (n1 >= 1) xmax = std::max(xmax, w.seg1_x[static_cast<std::size_t>(n1)]);
  };
  follow();
  float x = 0.5f * (xmin + xmax);
  float y = 0.5f * (cp.ymin + cp.ymax);
  for (;;) {
    // L and R at one time, or flat segments, still get a frame of their own.
    float left = xmin;
    float right = xmax;
    float bottom = cp.ymin;
    float top = cp.ymax;
    readable_limits(left, right);
    readable_limits(bottom, top);
    p.pgsci(s.plot_settings.colour_table[1]);
    p.pgsch(1.25f);
    p.pgenv(left, right, bottom, top, 0, 1);
    s.plot_settings.x_axis_label = "Time (usecs)";
    p.pglab("Time (usecs)", "Intensity", "Over Lapping Waveform Segments");
    // The shift of segment 2 along the buffer's time axis (microseconds) is the travel time.
    const double travel = w.total_shift;
    p.pgmtxt("T", 1.0f, 0.5f, 0.5f,
             Rec()
                 .X(1)
                 .A("Freq(MHz): ")
                 .F(w.wave_freq, 4, 0)
                 .X(3)
                 .A("Travel time(usec)")
                 .X(2)
                 .F(travel, 12, 7)
                 .str());
    if (n1 > 0) p.pgline(n1, w.seg1_x.data() + 1, w.seg1_y.data() + 1);
    p.pgsci(2);
    if (n2 > 0) p.pgline(n2, w.seg2_x.data() + 1, w.seg2_y.data() + 1);

    int key = 0;
    if (!read_key(s, x, y, key)) break;
    bool end = false;
    switch (key) {
      case '<':
      case ',':
      case '>':
      case '.': {
        const float step = (key == '<' || key == ',') ? -w.hshift_step : w.hshift_step;
        if (!std::isfinite(w.total_shift + step)) break;  // no travel time so far out
        for (int k = 1; k <= n2; ++k) w.seg2_x[static_cast<std::size_t>(k)] += step;
        w.total_shift += step;
        if (automatic) follow();
        break;
      }
      case '+': scale(w.seg2_y, n2, w.seg2_scale, false); break;
      case '-': scale(w.seg2_y, n2, w.seg2_scale, true); break;
      case ']': scale(w.seg1_y, n1, w.seg1_scale, false); break;
      case '[': scale(w.seg1_y, n1, w.seg1_scale, true); break;
      case 'D':
      case 'd': offset(w.seg2_y, n2, -w.vshift_step); break;
      case 'U':
      case 'u': offset(w.seg2_y, n2, w.vshift_step); break;
      case '/': w.hshift_step /= 10.0f; break;
      case '*': grow_step(w.hshift_step); break;
      case ';': w.vshift_step /= 10.0f; break;
      case '\'': grow_step(w.vshift_step); break;
      case 'L':
      case 'l':
        xmin = x;
        automatic = false;
        break;
      case 'R':
      case 'r':
        xmax = x;
        automatic = false;
        break;
      case 'S':
      case 's': y_range_of(s, xmin, xmax); break;
      default: end = true; break;  // Q, q and every other key
    }
    if (end) break;
  }
  cp.pltbeg = saved_beg;
  cp.pltend = saved_end;
  // The shift in the buffer's own samples, and in seconds.
  const double samples =
      product(w.total_shift * w.wave_rate, static_cast<double>(w.total_shift) * w.wave_rate);
  const double seconds = static_cast<double>(w.total_shift) * 1.0e-6;
  write_text_logged(s, Rec()
                           .X(1)
                           .A("Total shift: ")
                           .F(w.total_shift, 14, 7)
                           .F(samples, 14, 7)
                           .F(seconds, 14, 7));
}

namespace {

// The fields of IDD_getuscale, in the order the OK reads them.
std::array<NumberField, 4> scale_fields(WaveformBuffers& w) {
  return {{{kSegment2FactorField, &w.seg2_scale, 9, 5},
           {kSegment1FactorField, &w.seg1_scale, 9, 5},
           {kHorizontalShiftField, &w.hshift_step, 9, 5},
           {kVerticalShiftField, &w.vshift_step, 9, 5}}};
}

NumberField shift_field(WaveformBuffers& w) {
  return {kHorizontalShiftField, &w.hshift_step, 12, 6};
}

}  // namespace

void get_scale_shift_factors(Session& s, bool) {
  WaveformBuffers& w = s.waveform_buffers;
  auto dialog = open_dialog(s, kScaleDialog, "IDD_getuscale");
  if (dialog) {
    dialog->on(1, [&s](Dialog& d, int c) { getuscale_ok(s, d, c); });
    dialog->on(2, dialog_cancel);
    if (level_below(s, 2))
      write_text(s, free_line(w.seg2_scale, w.seg1_scale, w.hshift_step, w.vshift_step));
    for (const NumberField& f : scale_fields(w)) f.show(*dialog);
    dialog->run_modal();
  }
  if (level_below(s, 3)) write_text(s, free_line("Scale factor is ", w.seg2_scale));
}

void getuscale_ok(Session& s, Dialog& dialog, int) {
  WaveformBuffers& w = s.waveform_buffers;
  for (const NumberField& f : scale_fields(w)) {
    if (!f.read_changed(dialog)) {
      beep_bad_field(s);
      return;
    }
  }
  if (level_below(s, 3))
    write_text(s, free_line(w.seg2_scale, w.seg1_scale, w.hshift_step, w.vshift_step));
  dialog.end(DIALOG_OK);
}

void get_waveform_shift(Session& s) {
  WaveformBuffers& w = s.waveform_buffers;
  auto dialog = open_dialog(s, kShiftDialog, "IDD_getushift");
  if (dialog) {
    dialog->on(1, [&s](Dialog& d, int c) { getushift_ok(s, d, c); });
    dialog->on(2, dialog_cancel);
    shift_field(w).show(*dialog);
    dialog->run_modal();
  }
  if (level_below(s, 3)) write_text(s, free_line("Shift is ", w.hshift_step));
}

void getushift_ok(Session& s, Dialog& dialog, int) {
  WaveformBuffers& w = s.waveform_buffers;
  const NumberField field = shift_field(w);
  const bool typed = field.changed(dialog);
  if (!field.read_changed(dialog)) {
    beep_bad_field(s);
    return;
  }
  // A shift above 10 typed here is a number of samples of the waveform held (before any,
  // of the last one read); the step as shown stays as it is.
  const float rate = w.wave_count > 0 && w.wave_rate > 0.0f ? w.wave_rate : w.utthsize;
  if (typed && w.hshift_step > 10.0f && rate > 0.0f) {
    w.hshift_step /= rate;
  }
  dialog.end(DIALOG_OK);
}

void subtract_segments(Session& s, bool) { combine_segments(s, false, false); }
void add_segments(Session& s, bool) { combine_segments(s, true, false); }
void add_and_subtract_segments(Session& s, bool) { combine_segments(s, true, true); }

}  // namespace varesko

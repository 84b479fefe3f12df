#pragma once
// The ultrasonic waveform, its two echo segments and the factors of the segment plot.
// x values are times in microseconds; arrays are numbered from 1.
// The x-axis label of the plots lives in PlotSettings::x_axis_label.

#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

struct WaveformBuffers {
  OneBased<float, kMaxPoints> wave_x{};  // microseconds, point 1..wave_count taken over by "Read"
  OneBased<float, kMaxPoints> wave_y{};  // amplitude of each point
  OneBased<float, kMaxSegmentPoints> seg1_x{};  // segment 1 (first echo)
  OneBased<float, kMaxSegmentPoints> seg1_y{};
  OneBased<float, kMaxSegmentPoints> seg2_x{};  // segment 2 (later echo); the plot shifts x
  OneBased<float, kMaxSegmentPoints> seg2_y{};  // and scales y
  int wave_count = 0;  // points of the waveform, at most 40000
  int seg1_count = 0;  // points of segment 1, at most 4000
  int seg2_count = 0;  // points of segment 2, at most 4000
  float hshift_step = 0.5f;   // microseconds, one horizontal shift key ("Horizontal Shift")
  float vshift_step = 0.02f;  // amplitude, one vertical shift key ("Vertical Shift")
  float total_shift = 0.0f;   // microseconds, accumulated shift of segment 2: the travel time
  float seg1_scale = 1.05f;   // factor of one scale key step for segment 1
  float seg2_scale = 1.05f;   // factor of one scale key step for segment 2
  float seg1_x_start = 0.0f;  // cursor x of the two clicks that chose segment 1
  float seg1_x_end = 0.0f;
  float seg2_x_start = 0.0f;  // cursor x of the click that chose segment 2
  float seg2_x_end = 0.0f;    // x of segment 2's last point
  int seg1_first = 0;  // first and last waveform point of each segment (1-based)
  int seg1_last = 0;
  int seg2_first = 0;
  int seg2_last = 0;
  float utthsize = 500.0f;  // samples per microsecond: Hpoints / (Htime * 1e6)
  float Htime = 0.0f;    // header Htime: record length, seconds
  float Hpoints = 0.0f;  // header Hpoints: number of samples
  // Whether Htime and Hpoints are values a file's header gave (kept for the files that give
  // none), not ones that followed from a time column.
  bool Htime_from_header = false;
  bool Hpoints_from_header = false;
  float Freq = 0.0f;     // header Freq: pulse frequency, MHz
  static constexpr std::size_t kWaveformFileNameLength = kFileNameLength;
  std::string waveform_file_name;  // name the waveform plot steps through the series
  float data_x_first = 0.0f;  // x of the first and last point of the data last imported
  float data_x_last = 0.0f;
  // The waveform the pattern shown holds: the file (as the name line's source) of the last
  // import or series step whose samples became the pattern ("" before any).
  std::string import_source;
  // What wave_x and wave_y hold, as "Read" or a series step of the waveform plot took it: the
  // file the samples came from and whether it was a waveform file, the name line and the title
  // line 2 shown with them, the kind of their x, the pulse frequency (MHz) and the samples per
  // unit of x (per microsecond for a waveform). The waveform commands plot and measure these samples, whatever
  // pattern has been read since.
  std::string wave_source;
  bool wave_from_waveform_file = false;
  std::string wave_name_line;
  std::string wave_title;
  float wave_code = 0.0f;  // two_theta_code of the pattern taken: its x caption
  float wave_freq = 0.0f;
  float wave_rate = 0.0f;
  // The plotted range the waveform commands last used for the buffer's samples (x from, to;
  // y from, to): they go on with it while the pattern shown is another.
  float view_x_first = 0.0f;
  float view_x_last = 0.0f;
  float view_y_min = 0.0f;
  float view_y_max = 0.0f;
  OneBased<float, kMaxSegmentPoints> result_y{};  // intensities of segment arithmetic
};

}  // namespace varesko

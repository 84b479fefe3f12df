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
  float Freq = 0.0f;     // header Freq: pulse frequency, MHz
  static constexpr std::size_t kWaveformFileNameLength = kFileNameLength;
  std::string waveform_file_name;  // name the waveform plot steps through the series
  float data_x_first = 0.0f;  // x of the first and last point of the data last imported
  float data_x_last = 0.0f;
  OneBased<float, kMaxSegmentPoints> result_y{};  // intensities of segment arithmetic
};

}  // namespace varesko

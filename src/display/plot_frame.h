#pragma once
// One complete frame of the current pattern on the selected plotting device.

#include <span>
#include <string_view>

#include "core/session.h"

namespace varesko {

// Draws one frame: erase (unless a print file is being drawn), axes for pltbeg..pltend and
// ymin..ymax, the axis labels and title 1, the curve of x_values against y for points
// 1..npts, title 2, the data-file path, the sample name with the detector number, the
// calibration for energy data (two_theta_code up to 100) and the overlays that are on.
// y is a 1-based array of intensities (element 0 unused): the current pattern's y_values, or a
// waveform; at most y.size() - 1 points of it are drawn.
void draw_plot_frame(Session& s, std::span<const float> y);

// Other data than the current pattern (the waveform buffer): x and y 1-based, as many points as
// both hold beyond element 0; `code` is the two_theta_code of the data (the x caption); the
// data-file name and the name line are shown under the frame. No calibration is written.
struct FrameCurve {
  std::span<const float> x;
  std::span<const float> y;
  float code = 0.0f;
  std::string_view path;
  std::string_view name_line;
};
void draw_plot_frame(Session& s, const FrameCurve& curve);

// Axis limits a frame can be drawn with: equal limits (every value plotted is the same, or
// nothing has been read) are widened by 1 either side, so the axes are drawn and the labels
// and lines after them land in the frame's own coordinates.
void readable_limits(float& low, float& high);

// The first point searched for the top of a plot window of points first..last: a window from
// point 1 leaves out its first 19 points (the lowest channels of a spectrum) where they are a
// tenth of it at most (it ends at point 190 or later); a shorter window has its top over all its
// points.
int first_point_for_top(int first, int last);

// The x-axis caption for a two-theta code: "Channel Number", "Two-Theta" above 99, "Time"
// above 150.
const char* x_axis_caption(float two_theta_code);

}  // namespace varesko

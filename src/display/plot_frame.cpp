#include "display/plot_frame.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "crystallography/jcpds.h"
#include "display/fluorescence.h"
#include "platform/fortran_io.h"
#include "platform/plot.h"
#include "platform/plot_text.h"

namespace varesko {

namespace {

constexpr std::size_t kLabelWidth = 80;  // the frame's text lines are blank-padded to this

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The path label: the data-file name, at most the 120 characters of the label buffer.
std::string path_label(std::string_view data_file_name) {
  return padded(std::string(data_file_name.substr(0, PlotSettings::kLabelBufLength)), kLabelWidth);
}

// The sample label: the first 30 characters of the name line without their trailing blanks
// and NULs (inner NULs shown as blanks), ten blanks, "Detector " and the detector number.
std::string sample_label(std::string_view name_line, int detector) {
  std::string name(name_line.substr(0, 30));
  const std::size_t last = name.find_last_not_of(std::string(" \0", 2));
  name.resize(last == std::string::npos ? 0 : last + 1);
  std::replace(name.begin(), name.end(), '\0', ' ');
  return padded(name + std::string(10, ' ') + "Detector " + std::to_string(detector),
                kLabelWidth);
}

}  // namespace

int first_point_for_top(int first, int last) {
  // The lowest channels of a spectrum (points 1 to 19) are left out where they are a tenth of
  // the window at most; in a shorter window (a short pattern, a zoom on the low channels) they
  // are what is shown.
  constexpr int kLeftOut = 19;
  if (first != 1) return std::max(first, 1);
  return last >= 10 * kLeftOut ? kLeftOut + 1 : 1;
}

const char* x_axis_caption(float two_theta_code) {
  if (two_theta_code > 150.0f) return "Time";
  if (two_theta_code > 99.0f) return "Two-Theta";
  return "Channel Number";
}

void readable_limits(float& low, float& high) {
  if (low != high) return;
  low -= 1.0f;
  high += 1.0f;
}

namespace {

constexpr int kSinglePointMarker = 2;  // the plotting library's "+"

// One frame of a curve; the calibration lines are written when `calibration` is given.
void draw_frame(Session& s, const FrameCurve& curve, const Coefficients* calibration) {
  Plot& plot = s.plot;
  CurrentPattern& cp = s.current_pattern;
  PlotSettings& ps = s.plot_settings;
  const float code = curve.code;

  if (ps.printing_flag == 0) plot.pgeras();
  plot.pgsci(ps.colour_table[1]);
  plot.pgsch(1.25f);
  float left = cp.pltbeg, right = cp.pltend, bottom = cp.ymin, top = cp.ymax;
  readable_limits(left, right);
  readable_limits(bottom, top);
  plot.pgenv(left, right, bottom, top, 0, 1);
  ps.x_axis_label = x_axis_caption(code);
  // Titles, names and paths come from files or from the user: drawn as they stand.
  plot.pglab(ps.x_axis_label, "Intensity", plot_literal(s.plot_titles.titles[1]));

  // The curve: never more points than either array holds.
  const std::size_t n_x = curve.x.empty() ? 0 : curve.x.size() - 1;
  const std::size_t n_y = curve.y.empty() ? 0 : curve.y.size() - 1;
  const int n = static_cast<int>(std::min<std::size_t>({n_x, n_y, kMaxPoints}));
  if (n > 0) plot.pgline(n, &curve.x[1], &curve.y[1]);
  // A line through one point draws nothing: the point is marked.
  if (n == 1) plot.pgpt(1, &curve.x[1], &curve.y[1], kSinglePointMarker);

  plot.pgmtxt("T", 1.0f, 0.5f, 0.5f, plot_literal(s.plot_titles.titles[2].substr(0, 79)));

  plot.pgsch(0.625f);
  ps.label_buf = path_label(curve.path);
  plot.pgmtxt("B", 6.4f, 1.0f, 1.0f, plot_literal(ps.label_buf));
  ps.label_buf = sample_label(curve.name_line, s.data_file_state.jdetect);
  plot.pgmtxt("B", 6.4f, 0.0f, 0.0f, plot_literal(ps.label_buf));

  plot.pgsch(1.0f);
  if (calibration != nullptr && code <= 100.0f) {
    const Coefficients& c = *calibration;
    for (int k = 1; k <= 4; ++k) {
      const float coord = 0.95f - static_cast<float>(k) / 20.0f;
      ps.label_buf = Rec().E(c[static_cast<std::size_t>(k - 1)], 17, 10).str();
      plot.pgmtxt("RV", -1.0f, coord, 1.0f, ps.label_buf);
    }
    ps.label_buf = Rec().A("TTH = ").F(code, 10, 5).str();
    plot.pgmtxt("RV", -1.0f, 0.95f - 5.0f / 20.0f, 1.0f, ps.label_buf);
  }

  if (cp.element_lines_shown == 1) plot_element_lines(s, false);
  if (s.jcpds_entry_store.jcpds_lines_shown == 1 || s.jcpds_entry_store.jcpds_persistent == 1) {
    pljcpds(s, false);
  }
  plot.pgsci(ps.colour_table[1]);
}

}  // namespace

void draw_plot_frame(Session& s, std::span<const float> y) {
  const CurrentPattern& cp = s.current_pattern;
  // Never more points than the pattern holds.
  const auto n = static_cast<std::size_t>(std::clamp(cp.npts, 0, static_cast<int>(kMaxPoints)));
  const std::span<const float> x(cp.x_values.data(), n + 1);
  draw_frame(s,
             FrameCurve{x, y.first(std::min(y.size(), n + 1)), s.detector_calibration.two_theta_code,
                        cp.data_file_name, s.data_file_state.name_line},
             &s.detector_calibration.eparam);
}

void draw_plot_frame(Session& s, const FrameCurve& curve) { draw_frame(s, curve, nullptr); }

}  // namespace varesko

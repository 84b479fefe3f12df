#include "fitting/fit_window.h"

#include <algorithm>
#include <cstddef>

#include "core/messages.h"
#include "core/session.h"

namespace varesko {

namespace {

void write_banner(Session& s) {
  write_text(s, "");
  write_text(s, " Step-Scan Data Peak Fitting Program - 31-Mar-98");
  write_text(s, " Uses pseudo-Voigt function with gamma (fwhm), and eta");
  write_text(s, " Permitted values of eta between 0.0 - 1.3");
  write_text(s, " Asymmetry Version with Adjustable S_L and D_L");
  write_text(s, "");
  write_text(s, "");
}

}  // namespace

void load_fit_window(Session& s) {
  FitWindow& w = s.fit_window;
  const CurrentPattern& cp = s.current_pattern;
  ++w.load_count;
  if (w.load_count == 1 && level_below(s, 3)) write_banner(s);
  w.step_mode = 0;

  // Fitter x: channel / 100 for energy-dispersive data, degrees or time as they stand.
  const float scale = s.detector_calibration.two_theta_code > 100.0f ? 1.0f : 0.01f;
  // The plotted points, as far as the pattern holds them.
  const int first = std::max(cp.ipl1, 1);
  const int last = std::min({cp.ipl2, cp.npts, static_cast<int>(kMaxPoints)});
  w.window_count = 0;
  if (cp.ipl2 < cp.ipl1 || last < first) return;
  for (int p = first; p <= last; ++p) {
    const auto k = static_cast<std::size_t>(p - first + 1);
    w.window_x[k] = cp.x_values[static_cast<std::size_t>(p)] * scale;
    w.window_y[k] = cp.y_values[static_cast<std::size_t>(p)];
    w.window_sig[k] = 0.0f;
  }
  w.window_count = last - first + 1;
}

}  // namespace varesko

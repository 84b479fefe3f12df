#pragma once
// "Least Squares Fit Selected Data": a polynomial of energy against channel fitted to the used
// lines of the calibration line table, for the current detector or every selected detector,
// optionally over a scan of the detector's two-theta; and its two result windows.

#include <string_view>
#include <vector>

#include "core/session.h"

namespace varesko {

// keV: a line value above this is an energy, at or below it a d-spacing (Angstrom).
inline constexpr float kEnergyLineBoundary = 14.0f;

// Orders of the calibration polynomial the least squares fits: 1 to 3.
inline constexpr int kMaxFitOrder = 3;
inline bool fit_order_in_range(int order) { return order >= 1 && order <= kMaxFitOrder; }

// One (channel, reference energy) pair of the fit.
struct CalibrationPair {
  double channel = 0.0;  // counted from 0
  double energy = 0.0;   // keV
};

// The pairs of detector d at two-theta t (degrees): rows 1..12 whose value, channel and use
// flag are all non-zero, in row order. An energy above 14 keV enters as it stands, a d-spacing
// as 6.19927 / (d sin(|t|/2)), in single precision.
std::vector<CalibrationPair> calibration_pairs(const Session& s, int d, float t);

// An extra plotting window of a result: opened on the given device string, its identifier
// kept in extra_graphics_id and File item 1 greyed while it is open. close() writes the
// closing line, reminds the user in a message box, waits for Enter in the text window and
// closes the device; then the main plotting window is selected again.
class ResultWindow {
 public:
  ResultWindow(Session& s, std::string_view device);
  ~ResultWindow();
  ResultWindow(const ResultWindow&) = delete;
  ResultWindow& operator=(const ResultWindow&) = delete;

  bool is_open() const { return id_ > 0; }
  void close();

 private:
  void finish();

  Session& s_;
  int id_ = 0;
};

}  // namespace varesko

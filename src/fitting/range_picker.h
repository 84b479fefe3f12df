#pragma once
// The range and peak picker of the fitting session. It draws a part of the fit window (or the
// result of a fit) and takes the fit range and the start of each peak from the graphics
// cursor, from the active template of an automatic run, or from the calibration's preset
// range. Positions are in the fitter's x unit (channel / 100 for energy-dispersive data).

#include <span>
#include <string_view>

#include "core/records/capacities.h"

namespace varesko {

struct Session;

// The task of one call.
enum PickerMode : int {
  kPickRange = 0,     // show first..last of the fit window and pick a range
  kPickPeaks = 1,     // show the picked range and pick its peaks into pick_pos, pick_height
  kPickResult = 2,    // draw the fit: x the range's abscissae, y the calculated values
  kPickPrepare = 99,  // before any picking: colour slot 1, no page prompt
};

// Keys at the cursor.
inline constexpr char kPickEnergyKey = 'E';   // a peak picked as an energy; E at the right
                                              // edge also expands the range
inline constexpr char kRequestPeakKey = '+';  // the peak of a calibration request

// What the picker hands the session besides the shared records: the edges of the range it
// took last and the key of each peak it picked. The session owns it for one call.
struct PickerContext {
  float left_edge = 0.0f;   // fitter x units
  float right_edge = 0.0f;
  OneBased<char, kMaxPicks> keys{};  // key of peak 1..npeaks
  // A range of the template or of a calibration request that cannot be fitted (the picker has
  // said which and why): it ends beyond the last point of the fit window, holds no more than
  // one point, or more than one fit takes.
  enum class Cut { none, skip };
  Cut cut = Cut::none;
};

// Whether the ranges come from the active template or from a calibration request (not from
// the cursor): such a range is looked for in the whole fit window.
bool ranges_are_preset(const Session& s);

// A range of the template or of a calibration request, found at the points first_point..
// last_point of a fit window whose last point is window_last (0 where no point reaches an
// end): when they hold no range one fit can take, says which range and why
// (say_range_not_written) and marks it to be passed over (context.cut). The range's ends are
// context.left_edge and right_edge.
void check_preset_range(Session& s, int window_last, int first_point, int last_point,
                        PickerContext& context);

// " Range  2 (  24.85000 to  25.95000)" (" Calibration range (...)" for a calibration request)
// followed by `why`, to the log and, below message level 4, to the text window.
void say_range_not_written(Session& s, const PickerContext& context, std::string_view why);

// The peaks one range takes at most: the engine holds the contributions of 20 peaks.
inline constexpr int kMaxRangePicks = static_cast<int>(kMaxFitPeaks);

// The peaks one range can hold with the current fit settings: every parameter the fit refines
// must lie within the 40 the engine refines, S/L and D/L included while the asymmetric
// profile refines them (18 peaks with a common width, 12 with individual widths, up to one
// fewer while S/L or D/L is refined); never more than kMaxRangePicks.
int refinable_peaks(const Session& s);

// x and y are indexed from 1 (element 0 unused); first and last are the points to show,
// out_first and out_last receive the picked range (mode 0). Sets npeaks (peak_fit_options)
// to -1 when the range list has ended (X or Q at the cursor, a failed cursor wait, no further
// template range, a calibration request already served).
void fit_range_picker(Session& s, std::span<const float> x, std::span<const float> y, int first,
                      int last, int& out_first, int& out_last, int mode, PickerContext& context);

}  // namespace varesko

#pragma once
// The calibration fit request (how a calibration command hands one line to the fitting session
// and reads the fitted channel back), the Co57 tweak set-up dialog 132, and the line fits of
// the Co57 lines and of the calibration line table.

#include <functional>

#include "core/session.h"
#include "platform/frontend.h"

namespace varesko {

inline constexpr int kETweakSetupDialog = 132;

// Control numbers of dialog 132; line i (1..3) and detector i (1..10) are entry i.
namespace etweak_setup {
inline constexpr int kExpected[4] = {0, 1160, 1161, 1162};  // shown only, never read back
inline constexpr int kObserved[4] = {0, 1165, 1166, 1167};
inline constexpr int kUse[4] = {0, 1170, 1171, 1172};
inline constexpr int kWidth[4] = {0, 1175, 1176, 1177};
inline constexpr int kFitPeaks = 1178;
inline constexpr int kOmitFromPk = 1361;
inline constexpr int kUseMaxPoint = 1360;
inline constexpr int kTweak = 1179;
inline constexpr int kMode2 = 1362;
inline constexpr int kDetector[11] = {0,    1253, 1254, 1255, 1256, 1329,
                                      1330, 1331, 1332, 1333, 1334};
}  // namespace etweak_setup

// Runs the fitting session for one filled request. The program passes peak_fit_session; tests
// pass a stand-in that answers the request as the session does.
using LineFitter = std::function<void(Session&)>;

// Fills the calibration fit request for one line expected at `channel` (counted from 0) with a
// fit window `width` channels wide, for row `row` of the line table: the session takes
// channel/100 -+ width/200 as its range (its x unit is channel/100), fits one peak starting at
// channel/100 and stores the fitted channel in request_result and in line_channel of that row
// and the current detector. request_result is cleared first, so a line the session does not
// fit reads 0 (not observed), never the channel of the line before it.
void fill_line_request(Session& s, float channel, float width, int row);

// "Tweak Setup": dialog 132 with the expected channels of the Co57 lines on the current
// calibration. tweak_setup_ok is its OK callback.
void tweak_setup_ok(Session& s, Dialog& dialog, int control);

// "Fit Co57 Peaks " and "KOLVA Fit Selected Peaks" with the given fitter. Each line is fitted
// from the width it has in the data (the fit's own start width where its range holds no line).
// A line the fitter does not fit, or puts outside the range it was given, is no measurement:
// its row keeps the channel it had (KOLVA says so), and a Co57 line reads observed 0.
void fit_co57_peaks_with(Session& s, const LineFitter& fit);
void ecalib_fit_selected_peaks_with(Session& s, const LineFitter& fit);

// The fit step of the Co57 tweak for detector d: the expected channels of the three lines on
// d's active calibration (which becomes the current set), and a fit of each used line without
// the accept question, wherever the pattern holds it (the zoom comes back afterwards). A
// detector outside 1..12, or two-theta or time data, is refused with a message: false, nothing
// fitted.
bool co57_fit_step(Session& s, int d, const LineFitter& fit);

// Expected channels of the three Co57 lines on the current set eparam, anywhere in the pattern:
// energies need no two-theta.
void expect_co57_lines(Session& s);

// Detector d's (1..12) active calibration becomes the current set, and the expected channels
// of the Co57 lines are computed on it, anywhere in the pattern.
void use_detector_set(Session& s, int d);

}  // namespace varesko

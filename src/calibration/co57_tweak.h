#pragma once
// The Co57 tweak of offset and slope: "Tweak E-params", "Fit and Tweak" and
// "Auto: Fit/Tweak all Detectors" (Etweak_auto, which the automatic fitting runs call).

#include "calibration/line_fits.h"
#include "core/session.h"

namespace varesko {

// The tweak of detector d on the current set eparam, from the expected and observed channels
// of the Co57 lines: writes the tweak table (text window and log), corrects the set in eparam
// and in d's active calibration (mode 1: adds offset and slope corrections to c0 and c1;
// mode 2: the set becomes the straight line through the observed lines 1 and 2, c2 and c3 0),
// and sets calibration_tweaked. A used line with an observed or expected channel of 0 measures
// nothing: it is left out with a message, and when too few lines are left offset and slope
// stay as they are. Only a calibration that was corrected is marked as tweaked. Channels
// observed on another detector (observed_detector) measure nothing of d: refused with a
// message, nothing changes. With a spectrum shown the expected channels are first placed on
// eparam as it stands.
void co57_tweak_step(Session& s, int d);

// "Fit and Tweak" and "Auto: Fit/Tweak all Detectors" with the given fitter. The Co57 lines
// are energies and need no two-theta; two-theta or time data have no channels for them and
// change nothing. "Auto" tweaks every ticked detector from its own active calibration and hands
// the current pattern back as it found it.
void fit_and_tweak_with(Session& s, const LineFitter& fit);
void Etweak_auto_with(Session& s, const LineFitter& fit);

}  // namespace varesko

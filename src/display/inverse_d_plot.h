#pragma once
// The overview plots of a multi-element dataset: "Plot 1/d (all detectors)" (the counts of
// every detector against 1/d, stacked by per-detector offsets, with its own cursor keys),
// "Plot TTH vs Detector" (the two-theta of each selected detector), and the dialog "Scale
// factors for 1/d plot". The three menu commands are declared in core/menu_commands.h.
//
// 1/d is in 1/Angstrom: 1/d = E sin(theta) / 6.19927 with E (keV) from each detector's own
// calibration at the channel (counted from 0) and theta half its two-theta.

#include <string>

#include "core/session.h"

namespace varesko {

class Dialog;

inline constexpr int kInverseDScalesDialog = 135;  // "dialog_1ond"

// The edit control of the Y-scale factor (k = 0) and of the offsets of detectors 1..10.
int inverse_d_scale_control(int k);

// OK of "Scale factors for 1/d plot": reads the Y-scale factor and the offsets of detectors 1
// to 10 in that order, each from the first 12 characters of its field in free format. A field
// that is empty or does not read beeps and keeps the dialog open (the fields read before it keep
// their new values); when all 11 read the dialog ends with 100.
void on_1d_scales_ok(Session& s, Dialog& dialog, int control);

// The label under the 1/d plot's frame, left: the first 30 characters of the name line (NULs
// shown as blanks) without trailing blanks, five blanks and the number of detectors followed
// by " Detectors".
std::string inverse_d_sample_label(const Session& s);

}  // namespace varesko

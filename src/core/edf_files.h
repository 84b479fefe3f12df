#pragma once
// EDF calibration files: for every detector 1..ndet six text records,
//   c0, c1, c2, c3      E30.17 (keV, keV/channel, keV/channel^2, keV/channel^3)
//   two-theta           F10.7 written, F10.0 read (degrees)
//   description         120 characters
// with no header and no detector count. They live in the current directory (the start-up
// load falls back to default.edf in the alternate output directory).
//
// The menu commands read_edf_file, write_edf_file, clear_edf_data and display_edf_data are
// declared in core/menu_commands.h; load_startup_edf in core/startup_loads.h.

#include "core/session.h"

namespace varesko {

// Restores the active calibration from the copies taken while the last EDF file was read:
// ecal and tth_detector of detectors 1..ndet, then the current detector's copies. The
// multi-element reader calls it when the calibration was tweaked while EDF values are in use.
void edf_reset(Session& s);

// The question that follows a data-file read while an EDF file is loaded but not in use and
// the file's calibration of a detector the EDF file gives differs from that detector's there:
// in a temporary text window (unit 15) both sets of one such detector are shown (the active
// detector's when it is one) and "1" makes the EDF values the calibration of every detector
// the EDF file gives (their records, and the current copies with them), whichever detector is
// active. Does nothing when no detector differs; says so when the EDF file has no values for
// the active detector.
void edf_check(Session& s);

}  // namespace varesko

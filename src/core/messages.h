#pragma once
// Messages in the text window and their copies in the log file.
//
// Every line the program writes as a record begins with one blank: say() adds it, the
// write_*() calls take the record as it stands (a Rec built with a leading X(1), say). The
// *_logged forms write the same record to the log file as well while the log is open
// ("Enable Log File"); the routines whose messages are copied to the log use them.

#include <string_view>

#include "core/session.h"
#include "platform/fortran_io.h"
#include "platform/units.h"

namespace varesko {

// True when the message level is below n (1 All, 2 Many, 3 Few, 4 None): most progress lines
// are written below 3, values of internal variables only below 2.
inline bool level_below(const Session& s, int n) { return s.info_level.level < n; }

// The record as it stands, to the text window.
void write_text(Session& s, std::string_view record);
void write_text(Session& s, const Rec& record);
// The record to the text window and, while the log is open, to the log.
void write_text_logged(Session& s, std::string_view record);
void write_text_logged(Session& s, const Rec& record);
// The record to the log only (while it is open).
void write_log(Session& s, std::string_view record);
void write_log(Session& s, const Rec& record);

// One blank and the text, to the text window (and the log).
void say(Session& s, std::string_view text);
void say_logged(Session& s, std::string_view text);

// An open of a working file refused (Units::open, OpenMode::working), said to the text window
// and the log, and true:
//  folder_in_use: " Another Varesko session works in <folder>/; its <file> is left to that
//    session.", and where the other session cannot be checked from here (Units::
//    take_unchecked_lock): " If that session has ended, remove <lock file>."
//  folder_not_held: " Neither a lock nor a lock file can be had in <folder>/: another Varesko
//    session could be working there, so its <file> is left as it is."
//  not_own_file: " <path> is a symbolic link or a second name of a file: it is left as it is
//    and not used as a working file."
// Any other status: nothing, and false.
bool say_if_working_file_refused(Session& s, int status, std::string_view path);

// Closes a file unit that was written, when it is open. True when it was not open or its close
// went through; otherwise " Error: can not write " + what + the unit's name goes to the text
// window and the log, and false. A file opened atomic then leaves the earlier one as it was,
// as it does with Dispose::remove.
bool close_checked(Session& s, int unit, std::string_view what = {},
                   Dispose dispose = Dispose::keep);

// Energies are placed on the channels (energy_to_channel) only while the two-theta code is
// above 0; at 0 or below the lookup reads them as d-spacings, and a d-spacing has no energy at
// two-theta 0. Writes " Error in <who>: detector <d> has no two-theta (none in the data, or 0):
// <what>." (text window and log) and returns false when tth is not above 0.
inline constexpr std::string_view kNoEnergyPlacing = "energies cannot be placed on its channels";
bool check_two_theta(Session& s, float tth, int d, std::string_view who,
                     std::string_view what = kNoEnergyPlacing);

// The detectors' commands and keys (the switch, the sums, the 1/d plot of all detectors) work
// on a detector's spectrum of the multi-element dataset. A single imported pattern (XY, chi or
// waveform data) has none: writes " <what>: the data are a single imported pattern, without
// detectors; nothing changed." (text window and log) and returns false.
bool check_detector_data(Session& s, std::string_view what);

// A d-spacing is written only when it is finite and above 0 (is_d_spacing); where the arithmetic
// gives none (an energy of 0 or below, a two-theta code below 0, an angle of 0 or below) the
// value written is 0, as for data without a two-theta. Writes " No d-spacing at channel <x>:
// energy <E> keV, two-theta <code>; d written as 0." (" No d-spacing at two-theta <x>; ..." for
// two-theta data, x in degrees) to the text window and log.
void say_no_d_spacing(Session& s, float x, float energy, float code, bool two_theta_data);

}  // namespace varesko

#pragma once
// The settings commands of Utilities I and II that the core owns (file type, wavelengths,
// "Display data", the log file, the Y-scale factor, the read flags, "Clear flags / set
// defaults", the screen size and the message level; declared in core/menu_commands.h), and the
// OK callbacks of their value dialogs.

namespace varesko {

struct Session;
class Dialog;

// OK of dialog 128 "Angle Dispersive Wavelength": reads wave1 (control 1119, stored by
// store_wave1), then wave2 (1142); a field that does not read beeps and keeps the dialog open.
void getwavek_ok(Session& s, Dialog& dialog, int control);
// The K-alpha1 wavelength (Angstrom) as a set-up's OK stores it: at once, or, while a waiting
// command works on the pattern (whose two-theta data it converts), once that wait has ended;
// the text window says so. A value equal to the one the set-ups show (shown_wave1) changes
// nothing.
void store_wave1(Session& s, float wave1);
// The K-alpha1 wavelength (Angstrom) the set-ups show: the one given last, also while it is
// kept until a waiting command has ended its wait.
float shown_wave1(const Session& s);
// OK of dialog 140 "Input Y-scale factor": reads yscale_factor (control 1337).
void getysclfac_ok(Session& s, Dialog& dialog, int control);

// The log file's name and its header: a row of 64 dashes, the date (CCYYMMDD), two blanks and
// the time (hhmmss.sss), another row of dashes, each line after one blank.
inline constexpr const char* kLogFileName = "Varesko.log";

}  // namespace varesko

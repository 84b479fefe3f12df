#pragma once
// The two set-up dialogs of the KOLVA menu: "KOLVA General Setup" (resource 109, kolva_setup)
// edits peak_fit_setup, peak_fit_options and the asymmetry switches of fit_workspace; "KOLVA
// Auto Peakfit  Setup" (resource 127, kolva_auto_setup) edits auto_fit_setup, the working
// directory and the position reject of chi_settings, and chooses a file sequence or an auto
// list file for "Run Auto PeakFit". The menu commands are general_setup and
// auto_peakfit_setup (core/menu_commands.h).

#include "platform/frontend.h"

namespace varesko {

struct Session;

inline constexpr int kGeneralSetupDialog = 109;
inline constexpr int kAutoSetupDialog = 127;

// Menu KOLVA item of "Run Auto PeakFit", which a confirmed file sequence or list enables.
inline constexpr int kItemRunAutoPeakfit = 3;

// The change callback of the Cycles, Peaks and Peak Width fields and their scroll bars: stores
// the value at once and shows it in the partner control.
void general_setup_sync(Session& s, Dialog& dialog, int control);
// OK of kolva_setup.
void general_setup_ok(Session& s, Dialog& dialog, int control);
// OK of kolva_auto_setup.
void auto_peakfit_setup_ok(Session& s, Dialog& dialog, int control);

}  // namespace varesko

#pragma once
// The colour table's dialog "Color Selection": colour slots 1..12 of plot_settings.colour_table,
// each the plotting-library colour index that the plots use for one meaning (main plot,
// information, picked peaks, reference entries, templates, fluorescence lines, Co57 lines, fit
// results). The menu command set_colors is declared in core/menu_commands.h.

#include "core/records/capacities.h"
#include "core/session.h"

namespace varesko {

class Dialog;

inline constexpr int kColourDialog = 134;  // "colorselect"

// Edit control of colour slot 1..12: 1229 for slot 1, 1242..1252 for slots 2..12.
int colour_slot_control(int slot);

// OK of "Color Selection": reads each of the 12 fields in free format into its slot; a field
// that does not read as an integer leaves its slot as it was. No range check: an index the
// plotting library does not have draws in colour 1. Ends the dialog with 100.
void colorselect_ok(Session& s, Dialog& dialog, int control);

}  // namespace varesko

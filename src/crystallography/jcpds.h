#pragma once
// Reference patterns (JCPDS entries): the file reader and the entry store, the reference-line
// overlay with its simulated profiles and match index, and the cell changes of the active
// entry (dialog, the plot keys I and i, the equation of state).
//
// The menu commands of the JCPDS menu (read_and_plot_jcpds, pljcpds_persistent, pljcpds,
// display_jcpds_entries, create_jcpds_template, new_cell, set_cell_increments, jcpds_setup,
// clear_jcpds_entries) are declared in core/menu_commands.h, the start-up load
// load_jcpds_directory in core/startup_loads.h.

#include <string>
#include <string_view>
#include <vector>

#include "core/menu_commands.h"
#include "core/records/capacities.h"
#include "core/records/jcpds_entry_store.h"

namespace varesko {

class Dialog;

// ---- the reader

// Reads one JCPDS file into the entry store. flag 1: the file named in jcpds_file_name; any
// other value: the file chooser asks for it (nothing happens when no file is chosen). A keyword
// file (line 1 "VERSION:") takes the next slot (slot 5 again once all five are used); an older
// line-format file replaces the active entry (slot 1 when no entry is active); an entry
// replaced is named in the text window. The start-up load (load_jcpds_directory) gives every
// file the next slot, whatever its format. A file that does not read to its end takes no
// entry: the store and the calibration rows stay as they were. The first reflections go into
// rows 3 and up of the calibration line table, named after the file's own COMMENT.
void read_jcpds_file(Session& s, int flag);

// The constraints of an entry's crystal system, named as its SYMMETRY line names it (10
// characters, upper case): CUBIC b = c = a, TETRAGONAL b = a, HEXAGONAL b = a and gamma 120,
// RHOMBOHEDR b = c = a and beta = gamma = alpha; the other angles of CUBIC, TETRAGONAL,
// ORTHORHOMB, HEXAGONAL and the alpha and gamma of MONOCLINIC are 90 degrees. Any other name
// constrains nothing. Returns the rule as text, empty when there is none.
std::string_view apply_symmetry(CellValues& cell, std::string_view symmetry);

// The direct cell's reciprocal (single precision): cell and recip are a, b, c (Angstrom;
// reciprocal 1/Angstrom) and alpha, beta, gamma (degrees) as elements 1..6; the sines and
// cosines are those of the three angles; volume is the direct cell's volume (cubic Angstrom),
// the square root of the metric tensor's determinant. A cell whose metric tensor has no
// positive determinant gives a zero reciprocal cell and volume 0.
struct CellTrig {
  OneBased<float, 3> cos_direct{};
  OneBased<float, 3> cos_recip{};
  OneBased<float, 3> sin_direct{};
  OneBased<float, 3> sin_recip{};
};
void direct_to_reciprocal_cell(const CellValues& cell, CellValues& recip, CellTrig& trig,
                               float& volume, float rad_per_deg);

// The lines the reader and "Display" write for one entry (slot 1..5): name, symmetry, cell,
// volume and the equation-of-state heading and values, each with its leading blank.
std::vector<std::string> entry_summary_lines(const JcpdsEntryStore& store, int slot);
// The line of reflection i of an entry, with its leading blank.
std::string entry_reflection_line(const JcpdsReflection& r, int i);

// The reference pattern of the active entry as peak records name it: the name of its JCPDS
// file without folder; "" where no entry is active.
std::string active_pattern_name(const JcpdsEntryStore& store);

// ---- the overlay

// Detector 1..12 values of the match index of the active entry against each detector's counts
// (0 for detectors beyond ndet and for detectors without counts).
using MatchIndex = OneBased<float, kMaxDetectors>;

// The match computation on its own, for the active entry: for energy-dispersive data each
// detector's calibration is made current in turn, and afterwards the active detector's.
MatchIndex jcpds_match_index(Session& s);

// The simulated pseudo-Voigt profile of one reference line, centred at c (x units of the plot)
// with amplitude p0; `energy_data` picks the abscissae one channel apart. At most 64 points
// (the profile's point count is bounded there); none when the count is below 1.
struct LineProfile {
  std::vector<float> x;
  std::vector<float> y;
};
LineProfile jcpds_line_profile(const JcpdsEntryStore& store, float c, float p0, bool energy_data);

// ---- cell changes of the active entry

// Steps the cell of the active entry: n = +1 or -1 one relative step of a, b and c with the
// cell increments; n = 0 the cell as read scaled to v0_over_v (angles kept). Recomputes the
// d-spacings of the entry's reflections. n is not changed.
void apply_cell_change(Session& s, int& n);

// Recomputes the d-spacing of every reflection of the active entry from its cell (reflections
// with h = k = l = 0, or a zero Q, keep theirs), listing the line numbers changed. False, with a
// message and nothing changed, when there is no active entry or its cell is not a cell.
bool recompute_d_spacings(Session& s, std::vector<int>* changed = nullptr);

// The dialogs of the cell changes: dialog 108 "JCPDS Cell Parameters" and dialog 103 "JCPDS
// Cell Increments". The fill routines write the values into an open dialog.
void fill_jcpds_cell_dialog(Session& s, Dialog& dialog);
void jcpds_cell_ok(Session& s, Dialog& dialog, int control);
void fill_cell_increments_dialog(Session& s, Dialog& dialog);
void cell_increment_sync(Dialog& dialog, int control);
void cell_increments_ok(Session& s, Dialog& dialog, int control);
void cell_increments_cancel(Dialog& dialog, int control);

// ---- "Profile/General Setup" (dialog 138) and "Create template file"

void fill_jcpds_setup_dialog(Session& s, Dialog& dialog);
void jcpds_setup_ok(Session& s, Dialog& dialog, int control);
// The name of the fit template made from the active entry: the name of the JCPDS file that
// entry was read from, cut before its extension (kept up to and including the ".") followed by
// "template0".
std::string jcpds_template_name(std::string_view jcpds_file_name);

}  // namespace varesko

#pragma once
// The cell refinement: a unit cell refined by least squares on Q = 1/d^2 (1/Angstrom^2) from
// the indexed reflections of a saved peak file or a ".pow" list, with the two-theta zero and
// the specimen displacement, and its listing file. Also its set-up dialog (dialog 101) and the
// menu commands of the "Cell Refine" menu (declared in core/menu_commands.h:
// cell_refinement_setup, refine_cell_menu, print_lst_file, edit_lst_file, edit_input_file).
//
// Parameters 1..8 everywhere: a*, b*, c* (1/Angstrom), alpha*, beta*, gamma* (radians inside
// the normal equations, degrees in refine_settings), theta zero (radians of theta) and the
// displacement divided by the diffractometer radius.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/capacities.h"

namespace varesko {

struct Session;
class Dialog;

// Refines the cell from a reflection file; with flag 1 the file is `name` (up to its first
// NUL; no file dialog), otherwise the peak-file chooser asks for it. Runs its cycles in a
// temporary text window (the typed prompt between cycles unless the set-up's automatic exit
// is on), writes the listing file beside the reflection file and enables the "Cell Refine"
// items that have something to work on. flag is not changed. The reflections are those of the
// active detector, or of `detector` where it is given (the active detector stays). With no
// parameter switched on in the set-up nothing is refined and nothing written (said). False
// when a listing file of the call could not be created or written (said; its name is then
// listing_name).
bool refine_cell(Session& s, int& flag, std::string_view name);
bool refine_cell(Session& s, int& flag, std::string_view name, int detector);

// The listing file of a reflection file: its name cut before the extension (kept up to and
// including the "."), "lst" and a suffix: the active detector's number while "Use multiple
// detectors" is on, otherwise the number the extension ends with (11 for x.pk11), else the
// name's last character (none when that is "s").
std::string listing_name_for(std::string_view reflection_name, int multi_det, int jdetect);

// ---- numerical pieces of the refinement (single precision)

using CellSix = OneBased<float, kCellValues>;
using AngleTrig = OneBased<float, 3>;

// In-place inverse of an n x n matrix stored by columns (element (i, j), counted from 0, at
// a[i + n * j]) by Gauss-Jordan elimination with full pivoting. Returns the determinant, the
// product of the pivots; a zero pivot returns 0 at once with the matrix half reduced.
float invert_matrix(float* a, int n);

// The other cell of a cell (direct to reciprocal or back) through the inverse of its metric
// tensor: the other cell's lengths and angles (degrees), the cosines and sines of the given and
// of the other angles, and the given cell's volume sqrt(det G). False (everything 0) when the
// metric tensor is singular or not positive.
struct CellPair {
  CellSix other{};
  AngleTrig cos_given{}, cos_other{}, sin_given{}, sin_other{};
  float volume = 0.0f;
};
bool reciprocal_cell_gj(const CellSix& cell, CellPair& out, float rad_per_deg);

// The partial derivatives of the direct cell with respect to the reciprocal cell, element
// [i][j] = d(direct value i) / d(reciprocal value j) (i, j = 1..6; angles in radians), at a
// reciprocal cell and its direct cell (`pair`, from reciprocal_cell_gj on `recip`).
using Jacobian6 = std::array<std::array<float, 7>, 7>;
Jacobian6 direct_cell_jacobian(const CellSix& recip, const CellPair& pair);

// ---- the set-up dialog 101 "Cell Refinement Setup"

void fill_cell_refinement_dialog(Session& s, Dialog& dialog);
void cell_setup_sync(Dialog& dialog, int control);
void cell_setup_ok(Session& s, Dialog& dialog, int control);
// What an OK of the set-up does after the dialog: the constraints of the cell type on the
// typed cell, the direct and reciprocal cells, the summary, and "Refine" enabled. False (the
// cells as they were before the OK) when the typed cell is not a cell.
bool apply_cell_setup(Session& s, const CellSix& cells_before_direct,
                      const CellSix& cells_before_recip);
// The end of an OK of the set-up whose cells stand: cell type 0 becomes 1, the summary at
// message level 1, and "Refine" enabled.
void finish_cell_setup(Session& s);
// The summary lines of the set-up, each with its leading blank (the first is empty).
std::vector<std::string> cell_setup_summary(const Session& s);

// The names of the cell types 1..7 as the set-up's list shows them.
inline constexpr std::array<const char*, 8> kCellTypeNames = {
    "",           "Triclinic",  "Monoclinic", "Orthorhombic",
    "Hexagonal",  "Rhombohedral", "Tetragonal", "Cubic"};

// The argument vector that starts the editor on a file: $VISUAL, else $EDITOR (each split at
// blanks into the program and its options), else xdg-open.
std::vector<std::string> editor_command(const Session& s, const std::string& file);

}  // namespace varesko

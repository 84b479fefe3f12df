#pragma once
// Printing: a plot is drawn a second time into a print file (PostScript or HP LaserJet, by the
// printer type of Utilities II) under the name plot_file_spec gives, and the file is handed to
// the printer named at start-up by kavren_hd with `lp -d PRINTER FILE` (no shell). With no
// printer defined the file stays on disk.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/menu_commands.h"
#include "core/records/capacities.h"
#include "core/session.h"

namespace varesko {

// Annotation lines of the interactive plot: line 1..20, each of kAnnotationLineLength characters.
inline constexpr std::size_t kMaxAnnotationLines = 20;
inline constexpr int kAnnotationLineLength = 80;
using AnnotationLines = OneBased<std::string, kMaxAnnotationLines>;

// Prints the current pattern with its frame, the overlays that are on and the first `count`
// annotation lines (each `length` characters, read back for the key and the x, y of their
// marker); the main plotting window is selected again on return.
void print_plot(Session& s, const AnnotationLines& lines, int count, int length);

// ---- the print scheme, shared by every plot that prints

// Opens the print file named by plot_file_spec as a plotting device, selects it and sets
// printing_flag. Returns the device, or 0 after "Error: can not create printer file." (no
// writable output directory, or the device does not open); the caller then selects the main
// plotting window again. With show_device (the 1/d plot) the device number and name are
// written first at message level 1.
int begin_print(Session& s, bool show_device = false);

// Closes the print device opened by begin_print (which completes the file), clears
// printing_flag and hands the file to the printer. "cmdline: " and the command line are shown
// below message level cmdline_below. Returns true when the printer took the file. Does not
// select another device.
bool end_print(Session& s, int device, int cmdline_below);

// Hands a finished file to the printer named by kavren_hd: `lp -d PRINTER FILE`, waited for.
// With no printer: "Warning: Can not print. You have not defined a printer." (text window
// below message level 3, the log at every level) and false. A failure to start lp, or a
// non-zero status, is reported and gives false.
bool hand_to_printer(Session& s, const std::string& file, int cmdline_below);

// The message of a print file that cannot be made, with its leading blank.
inline constexpr std::string_view kPrintFileError = " Error: can not create printer file.";
inline constexpr std::string_view kNoPrinterWarning =
    " Warning: Can not print. You have not defined a printer.";

// The menu commands "   Color Postscript", "   Monochrome Postscript" and "   HP Laser/Desk Jet"
// (Utilities II items 2 to 4) are declared in core/menu_commands.h.

}  // namespace varesko

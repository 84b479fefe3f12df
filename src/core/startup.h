#pragma once
// Start-up of the program: the text window, the main plotting window, the banner lines, the
// settings taken from the environment and the command line, and then the menu bar with the
// start-up loads (setup_menus, core/menu_bar.h).
//
// Environment (each read once, at start-up):
//   kavren_rows, kavren_cols  rows of scroll-back and columns of the text window (the first 4
//                             characters read as an integer)
//   pgplot_dev                device suffix of the main plotting window, e.g. "/WZ"
//   kavren_hd                 printer destination of print files (none when unset)
//   file_path                 the alternate output directory
// Command line: "rows=N" and "cols=N" (exact lower-case keys, the first 4 characters of the
// value read as an integer) override the two variables; other arguments are only echoed.

#include <string>
#include <string_view>

namespace varesko {

struct Session;
class System;

// Runs the whole start-up. Returns 0 when the program is ready for its first command (the
// menu bar is built and the start-up files are loaded), else the exit status to end with: 1
// when the main plotting window cannot be opened (after a message box saying so).
int main_program(Session& s);

// Reads the saved scan name (30 characters) from scanname.dat in the current directory into
// name_line. A missing or unreadable file leaves the name as it was.
void scan_name_file(Session& s);

// ---- pieces of the start-up that other routines and the tests use

// "Varesko Main Graphics Window": the title of the main plotting window; the device string
// it is opened on is this text followed by "/W9" or another screen type.
inline constexpr std::string_view kMainWindowTitle = "Varesko Main Graphics Window";

// Opens the main plotting window on a device string and prepares it as every start
// does: page prompting off, a new page, colour 1 black, colour 0 white, the page erased.
// Returns the device identifier (stored in main_device by the callers), 0 when the device
// cannot be opened.
int open_main_plot_window(Session& s, const std::string& device_spec);

// The text-window size asked for by the environment and the command line, limited as the
// start-up limits it (rows of 0 or less give 500, columns of 0 or less give 100; unset
// columns stay 110).
struct TextWindowSize {
  int rows = 500;
  int cols = 110;
};
TextWindowSize requested_text_window_size(const System& sys);

// The alternate output directory made from the value of file_path: the whole value, a final
// "\" turned into "/", and a "/" appended when it does not end in one; a relative value is
// taken in the current directory and made absolute.
std::string output_directory_from(std::string_view file_path_value);

// Version number and build date of the banner and the About text.
std::string_view program_version();
std::string_view program_build_date();

}  // namespace varesko

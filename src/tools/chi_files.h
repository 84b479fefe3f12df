#pragma once
// Chi files (one pattern per azimuth angle chi, x = two-theta in degrees), the chi series they
// form, the chi settings dialog, and the chi-versus-d table ChiVsD.dat with its strain lines.
//
// The menu commands of the Fit2D/Chi menu ("Read File", "Plot chi", "Chi Setup", "Chi Auto
// Run", "Read ChivsD File") are declared in core/menu_commands.h.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/session.h"
#include "platform/frontend.h"

namespace varesko {

// Unit numbers of the chi code's files.
inline constexpr int kChiReadUnit = 8;    // chi files and ChiVsD.dat while they are read
inline constexpr int kChiVsDUnit = 9;     // ChiVsD.dat while it is written
inline constexpr int kRangeFileUnit = 30; // fitted range file r is on unit 30 + r

// ---- reading chi files

// Reads a chi file into the current pattern. mode (in and out):
//   1 (and any value but 2, 3, 4)  the file chooser; three columns when three_column is 1; the
//                                   chi angle from the name or starting_angle + angle_offset
//   2  the file chooser; two columns; chi steps on from the last file (or from the name)
//   3  the next file of the series after chi_file_name (direction step_dir); two columns
//   4  the file named by current_pattern.data_file_name; two columns
// Every mode opens with retries along the series (max_failed_opens). On return mode is 0 when
// no file could be opened, kChiReadShort when the file opened but its data stopped at a bad
// line or at the point limit (the pattern then holds the points read before), otherwise as
// given. Where passed_over is given, it is raised by the names passed over (no file to read)
// before the file that opened.
inline constexpr int kChiReadShort = -1;
void load_chi_file(Session& s, int& mode, int* passed_over = nullptr);

// The chi file `file`, one of the chi files `files` of a folder that are read by name
// (load_chi_file mode 4) in any order, is read next. A numbered file lies as many angle widths
// on from starting_angle (plus angle_offset) as its number is above the lowest number of its
// series among `files`, whatever files of other names are read before it. A file without a
// number lies one width on from the file read before it, or at starting_angle where it is the
// first of the folder read (current_chi_file empty).
void count_from_series_start(Session& s, const std::vector<std::string>& files,
                             const std::string& file);

// The line of a run that leaves out a chi file not read to its end (at every message level).
void report_short_chi_file(Session& s, std::string_view name);

// Steps a chi file name one file along its series in the direction step_dir: the decimal number
// just before the extension grows by one with carry, taking one more digit past all nines
// (x_9.chi -> x_10.chi, x_999.chi -> x_1000.chi), or shrinks by one with borrow keeping its
// width (x_10.chi -> x_09.chi). False, with the name unchanged, when there is no number to step
// (or no previous one). Writes nothing.
bool step_chi_file_name(Session& s, std::string& name);

// The chi angle (degrees) that a file name carries: the text of its last path component
// between its last "_" (or its start) and its extension, read whole as a number (run_-112.5.chi
// carries -112.5). False when that text does not read as one number.
bool chi_angle_from_name(std::string_view name, float& angle);

// The OK callback of the dialog IDD_Chi_Setup.
void chi_setup_ok(Session& s, Dialog& dialog, int control);

// ---- ChiVsD.dat and the strain estimate

// The name of ChiVsD.dat of the current chi files: in the data directory, or in the alternate
// output directory in output-directory mode 1.
std::string chivsd_file_name(const Session& s);

// Writes ChiVsD.dat (chivsd_file_name) from chi_table: reflections 1..iautocnt-1, chi files
// 1..chi_file_count, one straight-line fit per peak; with strain_windows and "Plot Strain
// function" ticked, one strain window per fit. `owner` names the run that writes it (the chi
// run from its first file, the run in a folder): a table another run of this session wrote is
// left to it. `fitted` holds the name lines of the chi files the table holds: a table the run
// wrote before that holds others is asked about, as one an earlier session wrote is (No the
// default). A table that is left as it is stays, said, and the run's table is written beside
// it, ChiVsD_new.dat (_new2, ...: the first name free, or that holds this run's table of these
// files), said; so too where a folder (or a pipe or device) holds the name. What it came to: written (under the name `written_as` gives); kept, no name
// beside the table left was free (said); failed, the file could not be written (said; an
// earlier file of the name stays as it was). `written_as`, where given, gets the name the table
// was written under or was to be.
enum class ChiVsDWrite { written, kept, failed };
ChiVsDWrite write_chivsd_file(Session& s, bool strain_windows, const std::string& owner,
                              const std::vector<std::string>& fitted,
                              std::string* written_as = nullptr);
// A run that fitted no chi file leaves the table it has: said.
void say_no_chi_file_fitted(Session& s);

// The two straight-line fits of d against x = 1 - 3cos^2(chi) (chi in degrees, d in Angstrom)
// over points 1..n of chi and d (1-based spans, element 0 unused). The points are also left in
// chi_table.fit_x and fit_y.
struct StrainFit {
  bool ok = false;       // both fits succeeded (two or more points with distinct x)
  int points = 0;
  double c0 = 0, c1 = 0;  // polynomial fit of degree 1: intercept and slope
  double r_squared = 0;   // its R^2, per cent
  double b0 = 0, b1 = 0;  // straight-line fit: intercept and slope
  double r = 0;           // its correlation coefficient
};
StrainFit fit_strain_line(Session& s, int n, std::span<const float> chi, std::span<const float> d);

// Draws one strain window for points 1..n (x = 1 - 3cos^2(chi), d) of reflection h, k, l with
// the fitted line c0 + c1 x and the reference line of slope ref_strain_slope, and closes it
// when the user has pressed Enter in the text window.
void show_strain_window(Session& s, int h, int k, int l, int n, std::span<const float> x,
                        std::span<const float> d, double c0, double c1);

}  // namespace varesko

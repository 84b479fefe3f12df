#pragma once
// Exports of spectra for other programs: XY, Jones (two-theta and intensity), GSAS raw files
// (a two-theta bank of constant steps, CONST, or an energy-dispersive bank, EDS) and
// d-versus-intensity files, for the current detector or for every detector of a file series.
//
// The menu commands of the Export/Import menu are declared in core/menu_commands.h.
//
// Jones and GSAS files hold two-theta: a waveform (times in microseconds, not channels) is
// refused with a box and exported as XY only, and so are channels of a detector without a
// two-theta (" Invalid EDF Two-Theta: ").
//
// Export file names end in a detector character: "1".."9", "0" for detector 10, ";" and "<"
// for detectors 11 and 12.

#include <string>
#include <string_view>

#include "core/session.h"
#include "platform/fortran_io.h"
#include "fitting/auto_run.h"  // kAutoListUnit: the auto list file of a series export
#include "platform/frontend.h"

namespace varesko {

inline constexpr int kExportUnit = 10;     // the export file being written
inline constexpr int kGsasPromptUnit = 15; // the temporary window of the GSAS wavelength

// The detector character of export file names.
char export_detector_char(int detector);

// File names of the current detector's exports (name_line, jdetect, the directories). NUL
// characters among the name line's first 50 characters are made blanks first.
std::string xy_export_name(Session& s);     // current directory: <sample>.xy<d>
std::string jones_export_name(Session& s);  // data directory: <sample>.jones<d>
std::string gsas_export_name(Session& s);   // current directory: <sample>.gsas<d>
// The d-versus-intensity file of a detector: <output directory><sample>.DvsI<d>.
std::string d_vs_i_export_name(Session& s, int detector);

// The GSAS count of an intensity: the nearest whole number, halves away from zero (2.5 gives 3,
// -0.7 gives -1, -1.6 gives -2).
int gsas_count(float intensity);

// Where an export is written: beside the data file (Jones, DvsI: its folder, or the alternate
// output folder) or in the working folder (XY, GSAS).
enum class ExportPlace { beside_data, working_folder };

// Opens an export file on kExportUnit, written under a temporary name in its folder, unless
// output_free_for keeps the file there (said) or it cannot be opened (" Fatal error opening
// output file."); both logged too with `logged`, and false.
bool open_export(Session& s, const std::string& name, bool logged, ExportPlace place);
// Closes the export file: it replaces an earlier file of its name only when every record was
// written. Otherwise the earlier file stays, " Error: can not write " and the name are shown
// (logged too with `logged`), and the result is false.
bool close_export(Session& s, bool logged);

// The GSAS writer. With prompt 0 it asks the wavelength in a temporary text window (as "Export
// to GSAS" does); with prompt 1 it works with the stored xlambda (the series export).
void export_gsas_file(Session& s, int prompt);

// The Jones writer for the current detector (points ipl1..ipl2), without the dialog.
void write_jones_file(Session& s);

// The OK callback of the dialog IDD_getwave.
void getwave_ok(Session& s, Dialog& dialog, int control);

// Shows IDD_getwave with jones_wavelength; it stays as it was after Cancel.
void ask_jones_wavelength(Session& s);

}  // namespace varesko

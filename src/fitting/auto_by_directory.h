#pragma once
// The automatic run by directory ("Run Auto by Directory"): every subdirectory of the current
// directory that holds a fit template (or, once one was loaded, every later subdirectory) has
// the template fitted on each of its data files (".chi" or ".med" by the automatic data type)
// through apply_template; its output files lie in the parent directory, named after the
// subdirectory, and its ChiVsD.dat in the subdirectory. Multi-element files give the table
// no chi point: their subdirectory's table is written only where none is there, and one that is
// there (an earlier run's) is left as it is, unasked.
//
// The run changes the current directory into each subdirectory; it returns to the directory
// it started in after each one and on every way out of the run.

#include <string>
#include <string_view>

namespace varesko {

struct Session;

// ---- names of one subdirectory's output files, from its full path and its name

// filefirst of a subdirectory: its path followed by ".".
std::string directory_filefirst(std::string_view path);
// path + "." + name + "_region.d" + detector + "r" + k
std::string directory_region_file_name(std::string_view path, std::string_view name, int detector,
                                       int k);
// path + "." + name + "_all.pks"; with chi mode path + "_all.pks"
std::string directory_single_peaks_file_name(std::string_view path, std::string_view name,
                                             bool chi_mode);
// path + "." + name + ".strain"
std::string directory_strain_file_name(std::string_view path, std::string_view name);

// ---- column heads of the directory run (they differ from the series run's)
std::string directory_single_peaks_head(bool chi_mode);
std::string directory_strain_head();

}  // namespace varesko

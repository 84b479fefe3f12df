#pragma once
// Chi files (one pattern per azimuth angle chi) and the chi-versus-d table.

namespace varesko {

struct Session;

// Reads a chi file into the current pattern; mode 4 reads the file named by data_file_name.
void load_chi_file(Session& s, int& mode);

// Writes ChiVsD.dat from chi_table into the data directory (or the alternate output
// directory); with strain_windows, one strain plot per reflection.
void write_chivsd_file(Session& s, bool strain_windows);

}  // namespace varesko

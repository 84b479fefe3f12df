#pragma once
// The calibration save file: the set-up of the energy calibration, its line table and the
// fitted calibration of every detector, as 14 unformatted records.

#include <string>

#include "core/session.h"

namespace varesko {

// Records of the file; error messages count them from 0.
inline constexpr int kEcalibSaveRecords = 14;

// "ecsaved", the data base name (the base of every output of the data file, without blanks),
// ".dat" ("ecsaved.dat" before a data file has been read). The file lies in the alternate
// output directory (output-directory mode 1) or the data directory while the environment names
// an alternate output directory, otherwise in the current directory. Restore also reads a file
// saved under an earlier name when there is none under this one: the base cut to 8 characters,
// or blank-padded to 8 characters inside the name.
std::string ecalib_save_file_path(const Session& s);

}  // namespace varesko

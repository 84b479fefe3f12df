#pragma once
// The name line and the names of output files built from it.
//
// Every reader (multi-element, chi, waveform, XY, the saved scan name) puts the name of the
// file it read into data_file_state.name_line through set_name_line, which replaces the whole
// line: nothing of an earlier, longer name can stay behind and end up in the next file's
// names. The peak files, print files, EDF files, calibration save files and exports take
// their names from the name line through output_base_name (or output_name_part), so a name
// read from a file's contents ("../other/x" in a header file) names a file in the output
// folder and never leads into another folder.

#include <string>
#include <string_view>

#include "core/session.h"

namespace varesko {

// The name line becomes `name` (at most kNameLineLength characters, trailing blanks left out).
void set_name_line(Session& s, std::string_view name);

// Text taken from a file made fit to be part of a file name: every "/" and "\" becomes "_".
std::string output_name_part(std::string_view text);

// The base of the output names: the characters of the name line before its extension (the
// last "." followed by one to four letters or digits, or by nothing), blanks and NUL
// characters left out, separators made "_". Empty when the name line gives no name.
std::string output_base_name(std::string_view name_line);

}  // namespace varesko

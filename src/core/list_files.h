#pragma once
// List files: text files of data-file names, one a line, that the automatic runs, "Read/Add
// Files and Save " and the multi-file exports work through.
//
// A name is read as the list gives it: blanks and tabs after it are left out, a "\" is taken
// as "/", and a line of blanks and tabs names no file. A relative name is taken in the list
// file's folder, whatever the current directory is when the list is read, and is handed on as
// an absolute name.

#include <string>
#include <string_view>

#include "core/session.h"

namespace varesko {

// Reads the next name from the list file open on `unit` (opened on `list_file`). False at the
// end of the list, or when a line cannot be read.
bool read_list_name(Session& s, int unit, std::string_view list_file, std::string& name);

}  // namespace varesko

#pragma once
// A file that replaces another is written under a temporary name in the same folder (so the
// final rename stays on one file system) and renamed onto its name when complete. Every such
// temporary file is made here, so that the file left behind by the rename has the permissions
// a plain create of the name would have given: those of the file already there, else
// read/write for everyone as the umask allows (never the 0600 of mkstemp).

#include <filesystem>
#include <string>
#include <string_view>

namespace varesko {

// A new, empty file beside target, named "." + target's name + ".tmp-varesko-" + a unique part +
// suffix (giza, for one, wants its own extension at the end), with the permissions of a plain
// create of target. Returns its path and leaves it open on *fd when fd is given (closed
// otherwise); an empty path on failure, with errno telling why. A file left open on *fd
// carries a lock while it is open, which tells remove_dead_replacements that it is in use.
// The first replacement made in a folder removes the dead ones there first.
std::string create_replacement(const std::filesystem::path& target, std::string_view suffix = {},
                               int* fd = nullptr);

// Removes from folder the temporary files that create_replacement made for a process that no
// longer runs (one killed, or ended by a crash, before it renamed them): a regular file named
// "." + name + ".tmp-varesko-" + process id + "-" + number, with nothing or one of the suffixes the
// program gives (".png", ".ps", ".pcl") after it, whose process id is no running process and
// which no one holds a lock on. Anything else is left: another program's files, and the
// temporary files of a session still running, here or on another machine sharing the folder.
// Returns how many were removed.
int remove_dead_replacements(const std::filesystem::path& folder);

}  // namespace varesko

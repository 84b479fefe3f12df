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

// A new, empty file beside target, named "." + target's name + ".tmp-" + a unique part +
// suffix (giza, for one, wants its own extension at the end), with the permissions of a plain
// create of target. Returns its path and leaves it open on *fd when fd is given (closed
// otherwise); an empty path on failure, with errno telling why.
std::string create_replacement(const std::filesystem::path& target, std::string_view suffix = {},
                               int* fd = nullptr);

}  // namespace varesko

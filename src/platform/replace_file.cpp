#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace varesko {

std::string create_replacement(const std::filesystem::path& target, std::string_view suffix,
                               int* fd_out) {
  static std::atomic<unsigned> counter{0};
  struct stat st {};
  const bool replaces = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // A long name keeps its start, so the temporary file sorts beside it and stays within the
  // file system's name length.
  const std::string stem = target.filename().string().substr(0, 100);
  const std::string prefix = "." + stem + ".tmp-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        (target.parent_path() / (prefix + std::to_string(counter++) + std::string(suffix)))
            .string();
    // A new name gets 0666 less the umask, as a plain create does; a file already there
    // passes its own bits on, which the umask must not narrow.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                          replaces ? 0600 : 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    if (replaces && ::fchmod(fd, st.st_mode & 0777) != 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(name.c_str());
      errno = err;
      return {};
    }
    if (fd_out != nullptr) {
      *fd_out = fd;
    } else {
      ::close(fd);
    }
    return name;
  }
  errno = EEXIST;
  return {};
}

}  // namespace varesko

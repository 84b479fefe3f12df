#include "platform/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <set>
#include <tuple>

namespace varesko {

namespace {

// The mark of this program's temporary files: the clean-up removes no name without it (a
// user's ".notes.tmp-123-0" is not one of ours).
constexpr std::string_view kTempMark = ".tmp-varesko-";
constexpr std::string_view kSuffixes[] = {".png", ".ps", ".pcl"};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The process id in a name create_replacement makes ("." name ".tmp-varesko-" pid "-" number
// and a suffix), or 0 when the name is not such a name.
pid_t replacement_owner(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return 0;
  for (std::string_view suffix : kSuffixes) {
    if (name.ends_with(suffix)) {
      name.remove_suffix(suffix.size());
      break;
    }
  }
  const std::size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark < 2) return 0;
  const std::string_view ids = name.substr(mark + kTempMark.size());
  const std::size_t dash = ids.find('-');
  if (dash == std::string_view::npos || !all_digits(ids.substr(0, dash)) ||
      !all_digits(ids.substr(dash + 1))) {
    return 0;
  }
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(ids.data(), ids.data() + dash, pid);
  return ec == std::errc() && end == ids.data() + dash ? pid : 0;
}

bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The dead temporary files of a folder are looked for once in the life of the process: when
// the first replacement is made there.
void remove_dead_replacements_once(const std::filesystem::path& folder) {
  static std::mutex guard;
  static std::set<std::tuple<dev_t, ino_t, std::string>> done;  // with the name: ids are reused
  struct stat st {};
  std::error_code ec;
  const std::filesystem::path where = std::filesystem::absolute(folder, ec);
  if (ec || ::stat(where.c_str(), &st) != 0) return;
  {
    const std::lock_guard<std::mutex> lock(guard);
    if (!done.emplace(st.st_dev, st.st_ino, where.string()).second) return;
  }
  remove_dead_replacements(folder);
}

}  // namespace

int remove_dead_replacements(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  const int dfd = ::dirfd(dir);
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    const pid_t pid = replacement_owner(e->d_name);
    if (pid <= 0 || process_runs(pid)) continue;
    const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {}, now {};
    // A file someone holds a lock on is in use, whatever its name says (a session on another
    // machine); the name is removed only while it still names the file looked at.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dfd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino && ::unlinkat(dfd, e->d_name, 0) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

std::string create_replacement(const std::filesystem::path& target, std::string_view suffix,
                               int* fd_out) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  remove_dead_replacements_once(folder);
  struct stat st {};
  const bool replaces = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // A long name keeps its start, so the temporary file sorts beside it and stays within the
  // file system's name length.
  const std::string stem = target.filename().string().substr(0, 100);
  const std::string prefix =
      "." + stem + std::string(kTempMark) + std::to_string(::getpid()) + "-";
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
      ::flock(fd, LOCK_EX | LOCK_NB);  // a new file: no one else can hold it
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

#include "platform/folder_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace varesko {

namespace {

// Where a folder itself takes no lock (a network file system lends only locks on files
// opened for writing), a hidden file in it carries the lock instead.
constexpr const char* kLockFileName = ".varesko.lock";

enum class Lock { held, in_use, unsupported };

Lock lock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::held;
  return errno == EWOULDBLOCK ? Lock::in_use : Lock::unsupported;
}

}  // namespace

FolderLocks::~FolderLocks() {
  for (Held& h : held_) release(h);
}

void FolderLocks::release(Held& h) {
  if (h.fd >= 0) ::close(h.fd);  // the lock goes with the descriptor
  h.fd = -1;
}

FolderLocks::Take FolderLocks::take(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Take::no_lock;
  for (const Held& h : held_)
    if (h.dev == st.st_dev && h.ino == st.st_ino) return Take::taken;

  // Descriptors are not inherited by programs started (an editor left open would hold the
  // folder after the session ended).
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Take::no_lock;
  Lock got = lock(fd);
  if (got == Lock::unsupported) {
    ::close(fd);
    fd = ::open((folder / kLockFileName).c_str(),
                O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return Take::no_lock;
    got = lock(fd);
    if (got == Lock::unsupported) {
      ::close(fd);
      return Take::no_locks_kept;
    }
  }
  if (got != Lock::held) {
    ::close(fd);
    return got == Lock::in_use ? Take::in_use : Take::no_lock;
  }
  held_.push_back({st.st_dev, st.st_ino, folder, fd});
  return Take::taken;
}

}  // namespace varesko

#pragma once
// The folders a session works in. The working files of a folder (the working peak file, the
// fitter's dump and output files) have fixed names, so two sessions in one folder would write
// into each other's. A session takes a folder before it opens a working file there: an
// advisory lock (flock) on the folder itself, held while the session works in it and dropped
// by the system when the process ends however it ends. A second session, in another process
// or in this one, finds the folder taken.

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace varesko {

class FolderLocks {
 public:
  FolderLocks() = default;
  ~FolderLocks();  // lets every folder go
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

  enum class Take {
    taken,   // this session holds the folder (now or from before)
    in_use,  // another session holds it
    no_lock, // the folder cannot be locked (it cannot be opened, or its file system keeps no
             // locks): nothing is held, and the caller goes on as it would without locks
    no_locks_kept,  // of those, a folder whose file system keeps no locks at all: a file can be
                    // made there, but neither it nor the folder takes a lock
  };
  Take take(const std::filesystem::path& folder);

  // Lets go of every folder held except those for which keep(folder) is true.
  template <class Keep>
  void release_unless(Keep keep) {
    for (auto it = held_.begin(); it != held_.end();) {
      if (keep(it->path)) {
        ++it;
      } else {
        release(*it);
        it = held_.erase(it);
      }
    }
  }

 private:
  struct Held {
    dev_t dev = 0;
    ino_t ino = 0;
    std::filesystem::path path;
    int fd = -1;  // the descriptor the lock is held on: the folder, or its lock file
  };
  static void release(Held& h);
  std::vector<Held> held_;
};

}  // namespace varesko

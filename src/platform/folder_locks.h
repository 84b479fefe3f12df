#pragma once
// The folders a session works in. The working files of a folder (the working peak file, the
// fitter's dump and output files) have fixed names, so two sessions in one folder would write
// into each other's. A session takes a folder before it opens a working file there, in two
// ways at once, so that sessions that can use only one of them still keep each other out:
//  - an advisory lock (flock) on the folder itself, dropped by the system when the process
//    ends however it ends;
//  - a hidden lock file in the folder, created exclusively and naming its owner (process id,
//    when the process started, and its machine). It serves where the folder takes no lock: a
//    file system that keeps no locks, a folder that cannot be opened (write but no read
//    permission). A lock file left by a process that no longer exists (killed, or its machine
//    restarted) is taken over, and so is one left without its whole owner line (empty, or
//    cut short) long after it was made; one that names a process of another machine, or that
//    does not read, is left: that folder stays another session's until the file is removed.
//    The sessions of one machine make, judge and take over a folder's lock file one at a
//    time (a turn that the system lets go when the process ends), so that of several
//    sessions that start together beside a lock file left behind exactly one takes it over.
//    Where the system gives no turns (no socket can be made), they take turns through claims
//    on the file left behind, files made exclusively beside it.
// A second session, in another process or in this one, finds the folder taken.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace varesko {

class FolderLocks {
 public:
  FolderLocks() = default;
  ~FolderLocks();  // lets every folder go
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

  // The hidden lock file of a folder.
  static constexpr const char* lock_file_name = ".varesko-session.lock";

  enum class Take {
    taken,       // this session holds the folder (now or from before)
    in_use,      // another session holds it
    unchecked,   // a lock file names a session this machine cannot check (one on another
                 // machine, or a file that does not read as a lock file): taken as in use
    not_held,    // neither a lock nor a lock file can be had there: a second session could
                 // not be kept out
    no_folder,   // no such folder: nothing is held, and opening a file there fails anyway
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
    int fd = -1;       // the folder, locked; -1 where it takes no lock
    int file_fd = -1;  // its lock file, made by this session; -1 where none could be made
  };
  static void release(Held& h);
  std::vector<Held> held_;
};

}  // namespace varesko

// Several sessions that take one folder at the same moment, as processes: each trial leaves in
// the folder the lock file of a session that has ended, starts the takers, lets them all call
// FolderLocks::take at once and counts how many came away holding the folder. Every taker
// stays alive (holding what it took) until all have answered, so that a lock file naming one of
// them never names a process that has ended.
//
//   lock_takers FOLDER TAKERS TRIALS [CLAIM]
//
// CLAIM leaves a take-over's claim beside each lock file left, as a session that takes turns
// through claims would: "ended" names a process that has ended (the takers remove it, and one
// takes the folder over), "running" names this process (a take-over under way: none of the
// takers takes the folder, and the claim stays).
//
// Prints one line "trials T held-by-one O held-by-none N held-by-several S files-wrong W
// files-left L" and exits 0 when every trial ended with exactly one holder, named by the lock
// file, and nothing else of the take-over left in the folder; 1 otherwise, 2 on a usage or
// set-up error. Run it with flock failing (the preloaded no_locks library):
// there only the lock file keeps the sessions apart. The lock files left alternate between
// one that names an ended process and one left empty long ago.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/folder_locks.h"
#include "unit/support/ended_process.h"

namespace fs = std::filesystem;
using varesko::FolderLocks;

namespace {

std::string first_line(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_byte(int fd, char& c) {
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

// One taker: waits for the start, takes the folder, says what it got ('t' taken, 'u' in use,
// 'c' unchecked, 'n' not held, 'f' no folder), and holds it until the end of the trial.
[[noreturn]] void taker(const fs::path& folder, int go, int answers, int done) {
  char c = 0;
  if (!read_byte(go, c)) ::_exit(3);
  FolderLocks locks;
  const FolderLocks::Take got = locks.take(folder);
  const char said = got == FolderLocks::Take::taken       ? 't'
                    : got == FolderLocks::Take::in_use    ? 'u'
                    : got == FolderLocks::Take::unchecked ? 'c'
                    : got == FolderLocks::Take::not_held  ? 'n'
                                                          : 'f';
  const pid_t me = ::getpid();
  char answer[1 + sizeof me];
  answer[0] = said;
  std::memcpy(answer + 1, &me, sizeof me);
  if (!write_all(answers, answer, sizeof answer)) ::_exit(3);
  read_byte(done, c);  // the end of the trial (the pipe closed)
  ::_exit(0);          // no destructor: the folder is let go by the parent
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: lock_takers FOLDER TAKERS TRIALS [ended|running]\n");
    return 2;
  }
  const fs::path folder = argv[1];
  const int takers = std::atoi(argv[2]);
  const int trials = std::atoi(argv[3]);
  const std::string claim_left = argc == 5 ? argv[4] : "";
  if (takers < 1 || trials < 1 || !fs::is_directory(folder) ||
      (argc == 5 && claim_left != "ended" && claim_left != "running")) {
    std::fprintf(stderr, "lock_takers: bad arguments\n");
    return 2;
  }
  // The takers are to meet a folder that takes no lock.
  const int probe = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) == 0) {
    std::fprintf(stderr, "lock_takers: flock works here; preload the no_locks library\n");
    return 2;
  }
  if (probe >= 0) ::close(probe);

  const fs::path lock = folder / FolderLocks::lock_file_name;
  // This process, named as a session names itself.
  std::string running_line;
  {
    std::string ended = varesko::test_support::ended_sessions_lock_line();
    const std::size_t pid = ended.find("pid=") + 4;
    std::string stat = first_line("/proc/self/stat");
    std::istringstream after(stat.substr(stat.rfind(')') + 1));
    std::string start;
    for (int i = 3; i <= 22; ++i) after >> start;
    running_line = ended.substr(0, pid) + std::to_string(::getpid()) + " start=" + start +
                   ended.substr(ended.find(" boot="));
  }
  int one = 0, none = 0, several = 0, wrong = 0, left = 0;
  for (int trial = 0; trial < trials; ++trial) {
    std::error_code ec;
    fs::remove(lock, ec);
    const bool named = trial % 2 == 0;
    {
      std::ofstream(lock, std::ios::binary)
          << (named ? varesko::test_support::ended_sessions_lock_line() : "");
    }
    if (!named) fs::last_write_time(lock, fs::last_write_time(lock) - std::chrono::minutes(1));
    // A claim on the lock file is named for it: its inode and when it was last changed.
    struct stat st {};
    ::stat(lock.c_str(), &st);
    const fs::path claim =
        folder / (std::string(FolderLocks::lock_file_name) + ".claim-" + std::to_string(st.st_ino) +
                  "-" + std::to_string(st.st_mtim.tv_sec) + "." +
                  std::to_string(st.st_mtim.tv_nsec) + "-0");
    if (!claim_left.empty()) {
      std::ofstream(claim, std::ios::binary)
          << (claim_left == "ended" ? varesko::test_support::ended_sessions_lock_line()
                                    : running_line);
    }

    int go[2], answers[2], done[2];
    if (::pipe(go) != 0 || ::pipe(answers) != 0 || ::pipe(done) != 0) return 2;
    std::vector<pid_t> pids;
    for (int i = 0; i < takers; ++i) {
      const pid_t pid = ::fork();
      if (pid < 0) return 2;
      if (pid == 0) {
        ::close(go[1]);
        ::close(answers[0]);
        ::close(done[1]);
        taker(folder, go[0], answers[1], done[0]);
      }
      pids.push_back(pid);
    }
    ::close(go[0]);
    ::close(answers[1]);
    ::close(done[0]);
    // All at once: one write of a byte for each.
    const std::string start(static_cast<std::size_t>(takers), 'g');
    if (!write_all(go[1], start.data(), start.size())) return 2;
    ::close(go[1]);

    int held = 0;
    pid_t holder = 0;
    for (int i = 0; i < takers; ++i) {
      char answer[1 + sizeof(pid_t)];
      std::size_t got = 0;
      while (got < sizeof answer) {
        const ssize_t n = ::read(answers[0], answer + got, sizeof answer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      if (got != sizeof answer) return 2;
      if (answer[0] == 't') {
        ++held;
        std::memcpy(&holder, answer + 1, sizeof holder);
      }
    }
    // The lock file names the one holder while all of them still run.
    const std::string text = first_line(lock.c_str());
    if (held == 1 && text.rfind("varesko pid=" + std::to_string(holder) + " ", 0) != 0) ++wrong;
    ::close(done[1]);
    ::close(answers[0]);
    for (const pid_t pid : pids) {
      int st = 0;
      ::waitpid(pid, &st, 0);
    }
    if (held == 1) {
      ++one;
    } else if (held == 0) {
      ++none;
    } else {
      ++several;
    }
    // Nothing else of the take-over is left in the folder (a running claim stays).
    if (claim_left == "running" && first_line(claim.c_str()) + "\n" == running_line)
      fs::remove(claim, ec);
    fs::remove(lock, ec);
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      ++left;
      std::fprintf(stderr, "trial %d left %s: %s\n", trial, e.path().filename().c_str(),
                   first_line(e.path().c_str()).c_str());
      fs::remove(e.path(), ec);
    }
  }
  std::printf(
      "trials %d held-by-one %d held-by-none %d held-by-several %d files-wrong %d files-left %d\n",
      trials, one, none, several, wrong, left);
  const int expected_holders = claim_left == "running" ? none : one;
  return expected_holders == trials && wrong == 0 && left == 0 ? 0 : 1;
}

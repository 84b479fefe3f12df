#pragma once
// A process that has ended, for the checks that tell a session or a temporary of a process
// that runs from one of a process that does not: its id, and the lock file a session of it
// would have left in its folder.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace varesko::test_support {

// The id of a process that has ended (a child, waited for).
inline pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int st = 0;
  ::waitpid(pid, &st, 0);
  return pid;
}

// The owner line of a session's lock file naming a process of this machine that has ended.
inline std::string ended_sessions_lock_line() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  std::string boot;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
  return "varesko pid=" + std::to_string(ended_process()) + " start=0 boot=" +
         (boot.empty() ? "-" : boot) + " host=" + host + "\n";
}

}  // namespace varesko::test_support

#pragma once
// While an object lives, the process may not make a file longer than the given number of
// bytes: a write beyond fails as on a full disk (the signal such a write raises is ignored).
//
//   { FileSizeLimit full(100); export_xy(t.s, false); }

#include <sys/resource.h>

#include <csignal>

namespace varesko::test_support {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    saved_ok_ = getrlimit(RLIMIT_FSIZE, &saved_) == 0;
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = bytes;
    ok_ = saved_ok_ && setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    if (saved_ok_) setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool ok() const { return ok_; }  // the limit is in force

 private:
  rlimit saved_{};
  void (*handler_)(int) = SIG_DFL;
  bool saved_ok_ = false;
  bool ok_ = false;
};

}  // namespace varesko::test_support

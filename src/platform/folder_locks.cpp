#include "platform/folder_locks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace varesko {

namespace {

enum class Lock { held, in_use, unsupported };

Lock lock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::held;
  return errno == EWOULDBLOCK ? Lock::in_use : Lock::unsupported;
}

std::string first_line_of(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// When a process started, in clock ticks after its machine's start (field 22 of
// /proc/PID/stat): tells a process from a later one given the same id. 0 when unknown.
unsigned long long process_start(long pid) {
  const std::string stat = first_line_of(("/proc/" + std::to_string(pid) + "/stat").c_str());
  const std::size_t paren = stat.rfind(')');  // the program's name may hold blanks
  if (paren == std::string::npos) return 0;
  std::istringstream fields(stat.substr(paren + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return 0;
  }
  unsigned long long start = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), start);
  return ec == std::errc() && end == field.data() + field.size() ? start : 0;
}

// Which machine, and which start of it, a session runs on.
struct Machine {
  std::string host;
  std::string boot;  // "-" when unknown
};

const Machine& this_machine() {
  static const Machine m = [] {
    Machine out;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) out.host = host;
    for (char& c : out.host)
      if (c == ' ' || c == '\n' || c == '\t') c = '_';
    if (out.host.empty()) out.host = "-";
    out.boot = first_line_of("/proc/sys/kernel/random/boot_id");
    if (out.boot.empty() || out.boot.find(' ') != std::string::npos) out.boot = "-";
    return out;
  }();
  return m;
}

// The owner a lock file names: one line "varesko pid=P start=S boot=B host=H".
struct Owner {
  long pid = 0;
  unsigned long long start = 0;  // 0: unknown
  std::string boot;
  std::string host;
};

std::string owner_line() {
  const Machine& m = this_machine();
  return "varesko pid=" + std::to_string(::getpid()) +
         " start=" + std::to_string(process_start(::getpid())) + " boot=" + m.boot +
         " host=" + m.host + "\n";
}

template <class T>
bool number(std::string_view text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// A whole owner line (ended by its line end: one being written does not read yet).
std::optional<Owner> read_owner(std::string_view text) {
  if (text.empty() || text.back() != '\n') return std::nullopt;
  text.remove_suffix(1);
  std::istringstream words{std::string(text)};
  std::string word;
  if (!(words >> word) || word != "varesko") return std::nullopt;
  Owner o;
  while (words >> word) {
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const std::string_view key = std::string_view(word).substr(0, eq);
    const std::string_view value = std::string_view(word).substr(eq + 1);
    if (key == "pid" && !number(value, o.pid)) return std::nullopt;
    if (key == "start" && !number(value, o.start)) return std::nullopt;
    if (key == "boot") o.boot = value;
    if (key == "host") o.host = value;
  }
  if (o.pid <= 0 || o.host.empty() || o.boot.empty()) return std::nullopt;
  return o;
}

enum class Alive { yes, no, unknown };

// Whether the owner of a lock file still runs. Only a process of this machine can be looked
// at; one of another machine (or of this one before it was restarted, when that cannot be
// told) is unknown.
Alive owner_alive(const Owner& o) {
  const Machine& m = this_machine();
  if (o.host != m.host) return Alive::unknown;
  if (o.boot != "-" && m.boot != "-" && o.boot != m.boot) return Alive::no;  // restarted since
  if (::kill(static_cast<pid_t>(o.pid), 0) != 0 && errno == ESRCH) return Alive::no;
  // The same id given to a later process.
  if (o.start != 0) {
    const unsigned long long now = process_start(o.pid);
    if (now != 0 && now != o.start) return Alive::no;
  }
  return Alive::yes;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class FileTake { held, in_use, unchecked, failed };

// Whether a lock file was last changed long enough ago that the session that made it would
// have written its owner line.
bool left_long_ago(const struct stat& st) {
  constexpr time_t kNamingTime = 10;  // seconds
  struct timespec now {};
  return ::clock_gettime(CLOCK_REALTIME, &now) == 0 && st.st_mtim.tv_sec + kNamingTime < now.tv_sec;
}

// A lock file as it was read: what it is and what it held (its first bytes).
struct LockFileSeen {
  enum { read, absent, not_readable } state = not_readable;
  struct stat st {};
  std::string text;
};

LockFileSeen look_at(const std::filesystem::path& path) {
  LockFileSeen seen;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A link, or a file this session may not read, is not readable.
    if (errno == ENOENT) seen.state = LockFileSeen::absent;
    return seen;
  }
  char text[512];
  ssize_t n = -1;
  if (::fstat(fd, &seen.st) == 0 && S_ISREG(seen.st.st_mode)) n = ::read(fd, text, sizeof text);
  ::close(fd);
  if (n >= 0) {
    seen.state = LockFileSeen::read;
    seen.text.assign(text, static_cast<std::size_t>(n));
  }
  return seen;
}

// The sessions of this machine make, judge and take over the lock file of one folder one at a
// time. A turn is a name in the machine's abstract socket namespace, made of the folder's
// device and inode: one process at a time can bind it, and the system lets it go when the
// process ends, however it ends, whatever the folder's file system keeps. Without turns, two
// sessions that both found the lock file of a session that had ended could both take it over:
// the first made its own lock file, and the second moved that one aside, taking it for the one
// it had judged. Sessions of other machines make theirs only where there is none,
// exclusively, and never take over one that names a session of this machine (they cannot tell
// whether it runs); one left unnamed long ago they may, and the check of the file moved aside
// then tells it from a file made meanwhile.
class TakeOverTurn {
 public:
  explicit TakeOverTurn(const struct stat& folder) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;  // no turns to be had: each lock file is checked after it is moved
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string name = "varesko-folder-lock-" + std::to_string(folder.st_dev) + "-" +
                             std::to_string(folder.st_ino);
    std::memcpy(addr.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // Another session's turn lasts a few calls; one that lasts longer is that of a session
    // stopped in the middle of its turn, which is then taken as holding the folder.
    constexpr auto kLongestWait = std::chrono::seconds(5);
    const auto until = std::chrono::steady_clock::now() + kLongestWait;
    State got = State::busy;
    for (;;) {
      if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), size) == 0) {
        state_ = State::had;
        return;
      }
      if (errno != EADDRINUSE) {
        got = State::none;  // no turns to be had here
        break;
      }
      if (std::chrono::steady_clock::now() > until) break;
      struct timespec pause {0, 100000};  // 0.1 ms
      ::nanosleep(&pause, nullptr);
    }
    state_ = got;
    ::close(fd_);
    fd_ = -1;
  }
  ~TakeOverTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  TakeOverTurn(const TakeOverTurn&) = delete;
  TakeOverTurn& operator=(const TakeOverTurn&) = delete;

  // Another session has held the turn all the time this one waited.
  bool busy() const { return state_ == State::busy; }
  // No turns are to be had here (no sockets): the sessions take turns through a claim.
  bool unavailable() const { return state_ == State::none; }

 private:
  enum class State { had, busy, none };
  State state_ = State::none;
  int fd_ = -1;
};

// Where no turns are to be had, the sessions that judged one lock file left behind take turns
// through claims on it: files beside it named for the file judged (its inode and when it was
// last changed) and numbered from 0, each made exclusively and naming its maker as a lock file
// does. A session holds the first claim it can make after claims whose makers have all ended
// (a claim of a running session keeps it out: that session is taking the file over). Only the
// claim's holder moves the lock file aside, and only while it is still the file judged, so that
// no session moves aside a lock file another session has just made (which, put back, could meet
// a third session's file made meanwhile). No claim is moved or removed while others may make
// one: a holder removes its own claim, and the one that took the file over the claims of
// sessions that ended.
class TakeOverClaim {
 public:
  enum class State { held, busy, failed };

  TakeOverClaim(const std::filesystem::path& folder, const struct stat& judged) {
    constexpr int kClaims = 16;
    const std::string stem = std::string(FolderLocks::lock_file_name) + ".claim-" +
                             std::to_string(judged.st_ino) + "-" +
                             std::to_string(judged.st_mtim.tv_sec) + "." +
                             std::to_string(judged.st_mtim.tv_nsec) + "-";
    for (int k = 0; k < kClaims; ++k) {
      const std::filesystem::path path = folder / (stem + std::to_string(k));
      const int made =
          ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (made >= 0) {
        fd_ = made;
        path_ = path;
        state_ = write_all(made, owner_line()) ? State::held : State::failed;
        return;
      }
      if (errno != EEXIST) return;  // failed
      // A claim of a session that runs, or one removed meanwhile (the file judged has been
      // taken over), keeps this session out.
      if (!of_ended_session(path)) {
        state_ = State::busy;
        return;
      }
      ended_.push_back(path);
    }
    state_ = State::busy;
  }
  ~TakeOverClaim() {
    if (fd_ < 0) return;
    struct stat mine {}, now {};
    if (::fstat(fd_, &mine) == 0 && ::lstat(path_.c_str(), &now) == 0 && same_file(mine, now))
      ::unlink(path_.c_str());
    ::close(fd_);
  }
  TakeOverClaim(const TakeOverClaim&) = delete;
  TakeOverClaim& operator=(const TakeOverClaim&) = delete;

  State state() const { return state_; }

  // The file judged has been taken over: the claims of sessions that ended before are removed.
  void remove_ended() const {
    for (const std::filesystem::path& p : ended_)
      if (of_ended_session(p)) ::unlink(p.c_str());
  }

 private:
  static bool of_ended_session(const std::filesystem::path& path) {
    const LockFileSeen seen = look_at(path);
    if (seen.state != LockFileSeen::read) return false;
    const std::optional<Owner> owner = read_owner(seen.text);
    return owner ? owner_alive(*owner) == Alive::no
                 : seen.text.find('\n') == std::string::npos && left_long_ago(seen.st);
  }

  std::filesystem::path path_;
  std::vector<std::filesystem::path> ended_;
  State state_ = State::failed;
  int fd_ = -1;
};

// Whether the lock file `now` is still the one judged, `seen`: the same file, changed at the
// same moment, holding the same text.
bool still_judged(const LockFileSeen& now, const LockFileSeen& seen) {
  return now.state == LockFileSeen::read && same_file(now.st, seen.st) &&
         now.st.st_mtim.tv_sec == seen.st.st_mtim.tv_sec &&
         now.st.st_mtim.tv_nsec == seen.st.st_mtim.tv_nsec && now.text == seen.text;
}

// Takes the folder's lock file: made exclusively, with this session as its owner, or taken
// over from an owner that no longer runs. *fd gets the file, kept open while it is held.
FileTake take_lock_file(const std::filesystem::path& folder, const struct stat& folder_st,
                        int* fd) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path path = folder / FolderLocks::lock_file_name;
  const TakeOverTurn turn(folder_st);
  if (turn.busy()) return FileTake::in_use;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int made =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (made >= 0) {
      if (write_all(made, owner_line())) {
        *fd = made;
        return FileTake::held;
      }
      // A lock file that does not name its owner would keep every session out.
      ::close(made);
      ::unlink(path.c_str());
      return FileTake::failed;
    }
    if (errno != EEXIST) return FileTake::failed;  // a folder that takes no new file

    // Another session's, or one left by a session that ended without removing it.
    const LockFileSeen seen = look_at(path);
    if (seen.state == LockFileSeen::absent) continue;  // removed meanwhile
    if (seen.state != LockFileSeen::read) return FileTake::unchecked;
    const std::optional<Owner> owner = read_owner(seen.text);
    if (!owner) {
      // A session names itself at once after making the file. One left without its whole
      // line (empty, or cut short) long after it was made was left by a session that ended
      // before it had named itself, or whose line a machine's crash lost: no session holds it.
      const bool unfinished = seen.text.find('\n') == std::string::npos;
      if (!unfinished || !left_long_ago(seen.st)) return FileTake::unchecked;
    } else {
      const Alive alive = owner_alive(*owner);
      if (alive == Alive::yes) return FileTake::in_use;
      if (alive == Alive::unknown) return FileTake::unchecked;
    }

    // Without turns, the claim first; its holder moves the file only while it is the one judged.
    std::optional<TakeOverClaim> claim;
    if (turn.unavailable()) {
      claim.emplace(folder, seen.st);
      if (claim->state() == TakeOverClaim::State::busy) return FileTake::in_use;
      if (claim->state() == TakeOverClaim::State::held && !still_judged(look_at(path), seen))
        continue;  // taken over, or removed, meanwhile
    }

    // Its owner has ended: the file is moved out of the way and removed. What was moved must
    // be the file judged, as it was judged: the same file, holding the same text. A lock file
    // made meanwhile by a session that took it over first (the system may give it the inode
    // of the one removed) names that session; it is put back.
    const std::filesystem::path aside =
        folder / (std::string(FolderLocks::lock_file_name) + ".ended-" +
                  std::to_string(::getpid()) + "-" + std::to_string(counter++));
    if (::rename(path.c_str(), aside.c_str()) != 0) {
      if (errno == ENOENT) continue;
      return FileTake::failed;
    }
    if (still_judged(look_at(aside), seen)) {
      ::unlink(aside.c_str());
      if (claim) claim->remove_ended();
      continue;
    }
    if (::link(aside.c_str(), path.c_str()) == 0) ::unlink(aside.c_str());
    return FileTake::in_use;
  }
  return FileTake::in_use;
}

}  // namespace

FolderLocks::~FolderLocks() {
  for (Held& h : held_) release(h);
}

void FolderLocks::release(Held& h) {
  if (h.file_fd >= 0) {
    // Removed while it is still the file this session made.
    struct stat mine {}, now {};
    const std::filesystem::path path = h.path / lock_file_name;
    if (::fstat(h.file_fd, &mine) == 0 && ::lstat(path.c_str(), &now) == 0 &&
        same_file(mine, now)) {
      ::unlink(path.c_str());
    }
    ::close(h.file_fd);
    h.file_fd = -1;
  }
  if (h.fd >= 0) ::close(h.fd);  // the lock goes with the descriptor
  h.fd = -1;
}

FolderLocks::Take FolderLocks::take(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Take::no_folder;
  for (const Held& h : held_)
    if (h.dev == st.st_dev && h.ino == st.st_ino) return Take::taken;

  // Descriptors are not inherited by programs started (an editor left open would hold the
  // folder after the session ended).
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    const Lock got = lock(fd);
    if (got != Lock::held) {
      ::close(fd);
      fd = -1;
      if (got == Lock::in_use) return Take::in_use;
    }
  }
  // The lock file too, also where the folder is locked: a session that cannot lock the folder
  // (on another machine, or one that may not open it) sees this one by its lock file.
  int file_fd = -1;
  const FileTake file = take_lock_file(folder, st, &file_fd);
  if (file == FileTake::in_use || file == FileTake::unchecked) {
    if (fd >= 0) ::close(fd);
    return file == FileTake::in_use ? Take::in_use : Take::unchecked;
  }
  if (fd < 0 && file_fd < 0) return Take::not_held;
  held_.push_back({st.st_dev, st.st_ino, folder, fd, file_fd});
  return Take::taken;
}

}  // namespace varesko

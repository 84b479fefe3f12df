/*
 * Gives the program its POSIX services through System and a few free helpers: arguments,
 * environment lookup with overrides, user and host names, path arithmetic, folder listing with
 * case-insensitive wildcards, local time, sleeping and starting other programs. A clock, a sleeper
 * and environment overrides held in the System object take the place of the real calls when set,
 * so tests can see fixed values. run resolves the program as execvp would, then either spawns it
 * and waits, or starts it detached through a double fork that reports exec failures back through a
 * pipe. Failures come back as empty results, errno values or RunResult error text.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

// The process environment, handed unchanged to every program started below.
extern char** environ;

namespace varesko {
namespace {

namespace fs = std::filesystem;

// Folds ASCII letters only; bytes of other characters compare as they are.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of the UTF-8 sequence starting at s[i] (1 for a stray or ASCII byte), kept in bounds.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  // A lead byte of 0xC3 followed by one continuation byte gives 2; a sequence cut short by the end
  // of the string or by a non-continuation byte gives only the bytes present.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t len = 1;
  if (c >= 0xF0 && c < 0xF8) len = 4;
  else if (c >= 0xE0) len = c < 0xF0 ? 3 : 1;
  else if (c >= 0xC0) len = 2;
  std::size_t k = 1;
  while (k < len && i + k < s.size() &&
         (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80)
    ++k;
  return k;
}

// Orders names ignoring ASCII case, with byte order as tie-break, so File sorts before file and
// the order stays strict, as std::sort requires.
bool less_folded(const std::string& a, const std::string& b) {
  const auto cmp = [](char x, char y) {
    return static_cast<unsigned char>(fold(x)) < static_cast<unsigned char>(fold(y));
  };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), cmp)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), cmp)) return false;
  return a < b;
}

// Negative values are written as 0, and longer values are never cut: 7 at width 2 gives 07, 12345
// at width 4 gives 12345.
void append_padded(std::string& out, int value, int width) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, value < 0 ? 0 : value);
  const int len = static_cast<int>(res.ptr - buf);
  for (int i = len; i < width; ++i) out += '0';
  out.append(buf, res.ptr);
}

// Turns an errno value into the standard text of the generic category for the cannot-start
// messages.
std::string error_text(int err) { return std::generic_category().message(err); }

// Needs both a regular file and execute permission for this process, so a searchable folder does
// not count.
bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file that execvp would run for `name`: `name` itself when it contains a "/", otherwise
// the first executable regular file of that name in the folders of PATH (an empty entry is the
// current folder). Returns 0 and sets `path`, or an errno value.
int resolve_program(const std::string& name, std::string& path) {
  // A name holding a slash is used as given, without a PATH search; a folder there yields EACCES.
  if (name.find('/') != std::string::npos) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EACCES;
    if (::access(name.c_str(), X_OK) != 0) return errno;
    path = name;
    return 0;
  }
  const char* env_path = ::getenv("PATH");
  // An unset or empty PATH falls back to the fixed list of three folders.
  const std::string search = env_path && *env_path ? env_path : "/usr/local/bin:/usr/bin:/bin";
  int result = ENOENT;
  std::size_t start = 0;
  // The <= lets a trailing colon yield a final empty entry, which becomes the current folder.
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string dir = search.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (is_executable_file(candidate)) {
      path = candidate;
      return 0;
    }
    // A file of that name that cannot run turns the final error into EACCES instead of ENOENT,
    // while the search still goes on for a later executable.
    if (::access(candidate.c_str(), F_OK) == 0) result = EACCES;
    start = end + 1;
  }
  return result;
}

RunResult run_waited(const std::string& name, const std::string& path, char* const* argv) {
  RunResult r;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The program starts with no signals blocked and with SIGPIPE and SIGXFSZ at their default
  // action, whatever this process has set for itself.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawn returns its error code rather than setting errno, hence error_text(rc).
  const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    r.error = "cannot start " + name + ": " + error_text(rc);
    return r;
  }
  int st = 0;
  pid_t w;
  // waitpid is repeated when a signal interrupts it, so the exit status is not lost to EINTR.
  do {
    w = ::waitpid(pid, &st, 0);
  } while (w < 0 && errno == EINTR);
  if (w < 0) {
    r.error = name + " was started but its exit status is lost: " + error_text(errno);
    return r;
  }
  if (WIFEXITED(st)) {
    r.status = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    // A signal gives 128 plus its number: a program killed by signal 9 reports 137.
    r.status = 128 + WTERMSIG(st);
    r.error = "ended by signal " + std::to_string(WTERMSIG(st));
  } else {
    r.status = 128;
    r.error = "ended abnormally";
  }
  return r;
}

// Writes all of an int to a pipe; only async-signal-safe calls (used between fork and exec).
void report_errno(int fd, int err) {
  // Sends the raw bytes of the int, as the parent reads them back into an int; a short write
  // resumes where it stopped and a failing one gives up.
  const char* p = reinterpret_cast<const char*>(&err);
  std::size_t left = sizeof err;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Start without waiting: fork a short-lived child that forks the program and exits at once.
// The child is reaped here; the program, now an orphan, is reaped by init when it ends. The
// program's exec failure comes back through a close-on-exec pipe (end of file: it runs).
// Between fork and exec only async-signal-safe calls are made.
RunResult run_detached(const std::string& name, const std::string& path, char* const* argv) {
  RunResult r;
  int fds[2];
  // O_CLOEXEC makes a successful exec close the write end, which the parent then sees as end of
  // file.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    r.error = "cannot start " + name + ": " + error_text(errno);
    return r;
  }
  // The path pointer is taken before fork so the children need no allocation.
  const char* file = path.c_str();
  const pid_t child = ::fork();
  if (child < 0) {
    r.error = "cannot start " + name + ": " + error_text(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return r;
  }
  if (child == 0) {
    ::close(fds[0]);
    const pid_t grandchild = ::fork();
    // A failed second fork is reported through the pipe just as an exec failure is.
    if (grandchild < 0) {
      report_errno(fds[1], errno);
      ::_exit(1);
    }
    if (grandchild == 0) {
      // The program gets the same empty signal mask and default SIGPIPE and SIGXFSZ that
      // run_waited gives.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      struct sigaction dfl;
      dfl.sa_handler = SIG_DFL;
      dfl.sa_flags = 0;
      sigemptyset(&dfl.sa_mask);
      ::sigaction(SIGPIPE, &dfl, nullptr);
      ::sigaction(SIGXFSZ, &dfl, nullptr);
      ::execve(file, argv, environ);
      // Reached only when execve failed: errno goes to the parent and the program exits with 127.
      report_errno(fds[1], errno);
      ::_exit(127);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  int st = 0;
  // The intermediate child exits right after its fork, so this wait is short and leaves no zombie.
  while (::waitpid(child, &st, 0) < 0 && errno == EINTR) {
  }
  // With the parent's write end closed above, the read ends at end of file once the children's
  // copies are gone.
  int err = 0;
  std::size_t got = 0;
  char* p = reinterpret_cast<char*>(&err);
  while (got < sizeof err) {
    const ssize_t n = ::read(fds[0], p + got, sizeof err - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fds[0]);
  // Only a full int counts as a failure; any shorter read, zero bytes included, is taken as a
  // started program with status 0.
  if (got == sizeof err) {
    r.error = "cannot start " + name + ": " + error_text(err);
    return r;
  }
  r.status = 0;
  return r;
}

}  // namespace

// Year, month and day as digits with no separators, each field zero-padded to 4, 2 and 2.
std::string format_date(const LocalTime& t) {
  std::string s;
  append_padded(s, t.year, 4);
  append_padded(s, t.month, 2);
  append_padded(s, t.day, 2);
  return s;
}

// Hours, minutes and seconds, a dot, then milliseconds: 9 h 5 min 0 s 42 ms gives 090500.042.
std::string format_time(const LocalTime& t) {
  std::string s;
  append_padded(s, t.hour, 2);
  append_padded(s, t.minute, 2);
  append_padded(s, t.second, 2);
  s += '.';
  append_padded(s, t.millisecond, 3);
  return s;
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  // Greedy matching with one backtrack point: the last "*" and where its run ends.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      // A question mark consumes one whole UTF-8 character of the name, not one byte.
      n += utf8_length(name, n);
    } else if (p < pattern.size() && fold(pattern[p]) == fold(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      star_n += utf8_length(name, star_n);
      n = star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end match the empty rest, so a* matches a; an empty pattern matches only an
  // empty name.
  return p == pattern.size();
}

System::System(std::vector<std::string> args) : args_(std::move(args)) {}

System::System(int argc, const char* const* argv) {
  // Copying stops at argc or at the first null entry, whichever comes first, and a null argv gives
  // no arguments.
  for (int i = 0; i < argc && argv && argv[i]; ++i) args_.emplace_back(argv[i]);
}

std::optional<std::string> System::getenv(std::string_view name) const {
  // An empty name, or one holding '=' or a NUL, cannot name an environment variable and gives
  // nothing.
  if (name.empty() || name.find('=') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  // An override wins over the process environment; an override of nothing or of an empty string
  // hides the variable.
  if (const auto it = env_overrides_.find(name); it != env_overrides_.end()) {
    if (!it->second || it->second->empty()) return std::nullopt;
    return it->second;
  }
  // When isolated_ is set only overrides are seen.
  if (isolated_) return std::nullopt;
  const char* v = ::getenv(std::string(name).c_str());
  // An empty value counts as unset, as it does for overrides.
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// Passing no value hides the variable from getenv; a later call for the same name replaces the
// earlier one.
void System::set_env(std::string name, std::optional<std::string> value) {
  env_overrides_[std::move(name)] = std::move(value);
}

std::optional<std::string> System::arg(int index) const {
  // Out-of-range indexes, negative ones included, give nothing.
  if (index < 0 || index >= arg_count()) return std::nullopt;
  return args_[static_cast<std::size_t>(index)];
}

std::string System::user_name() const {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may report no fixed size; 16384 bytes are used then.
  if (size <= 0) size = 16384;
  std::string buf(static_cast<std::size_t>(size), '\0');
  struct passwd pw;
  struct passwd* found = nullptr;
  // The effective user's password entry is tried first, then getlogin_r; both failing give an
  // empty string.
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_name)
    return found->pw_name;
  char login[256] = {};
  if (::getlogin_r(login, sizeof login) == 0) return login;
  return {};
}

std::string System::host_name() const {
  char buf[256] = {};
  // One byte is held back so the zero-filled buffer stays terminated even when the name is
  // truncated.
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string absolute_name(std::string_view name_in, std::string_view folder) {
  std::string_view name = name_in;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // Trailing blanks are dropped first; a name of blanks only gives an empty result.
  if (name.empty()) return {};
  std::string joined;
  if (name.front() == '/') {
    joined = std::string(name);
  } else {
    std::string base;
    // A relative name is joined to folder when folder is absolute, otherwise to the current folder
    // with folder appended.
    if (!folder.empty() && folder.front() == '/') {
      base = std::string(folder);
    } else {
      std::error_code ec;
      base = fs::current_path(ec).string();
      if (!folder.empty()) base += "/" + std::string(folder);
    }
    joined = base + "/" + std::string(name);
  }
  // The components, without empty ones (repeated "/") and without ".".
  std::string out;
  // Empty and . components are dropped but .. is kept as written: b/./c in folder /a gives /a/b/c,
  // and a name that leaves no component gives /.
  std::size_t at = 0;
  while (at <= joined.size()) {
    std::size_t end = joined.find('/', at);
    if (end == std::string::npos) end = joined.size();
    const std::string_view part = std::string_view(joined).substr(at, end - at);
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    at = end + 1;
  }
  return out.empty() ? std::string("/") : out;
}

std::string folder_of(std::string_view name) {
  // Everything before the last slash: a/b gives a, /x gives / and a name without a slash gives an
  // empty string.
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? std::string("/") : std::string(name.substr(0, slash));
}

std::string file_name_of(std::string_view name) {
  // Everything after the last slash, so a/ gives an empty name.
  const std::size_t slash = name.find_last_of('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

bool name_taken(std::string_view path) {
  // symlink_status does not follow links, so a link to nothing still takes the name; a failed
  // check leaving no type counts as free.
  std::error_code ec;
  const std::filesystem::file_type type = std::filesystem::symlink_status(path, ec).type();
  return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

std::string not_a_file(std::string_view path) {
  // status follows links; a regular file, a missing name or a failed check give an empty string, a
  // folder gives "a folder" and any other type "a pipe or device".
  std::error_code ec;
  const std::filesystem::file_type type = std::filesystem::status(path, ec).type();
  if (ec || type == std::filesystem::file_type::not_found ||
      type == std::filesystem::file_type::regular)
    return {};
  return type == std::filesystem::file_type::directory ? "a folder" : "a pipe or device";
}

std::optional<std::string> System::current_directory() const {
  std::error_code ec;
  const fs::path p = fs::current_path(ec);
  if (ec) return std::nullopt;
  return p.string();
}

int System::change_directory(const std::string& path) {
  // Returns 0 or an errno value; an empty path gives ENOENT without a chdir call, and EIO is
  // returned when chdir fails with errno still 0.
  if (path.empty()) return ENOENT;
  if (::chdir(path.c_str()) != 0) return errno != 0 ? errno : EIO;
  return 0;
}

std::vector<std::string> System::list(std::string_view pattern, ListKind kind) const {
  std::vector<std::string> names;
  const std::size_t slash = pattern.rfind('/');
  fs::path dir = ".";
  std::string_view name_pattern = pattern;
  if (slash != std::string_view::npos) {
    dir = slash == 0 ? fs::path("/") : fs::path(std::string(pattern.substr(0, slash)));
    name_pattern = pattern.substr(slash + 1);
  }
  // A pattern ending in a slash gives no names.
  if (name_pattern.empty()) return names;
  // Names starting with a dot appear only when the pattern itself starts with a dot.
  const bool dot_pattern = name_pattern.front() == '.';

  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return names;
  // A failure opening the folder gives no names; one while stepping ends the listing with the
  // names found so far.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.empty() || (name.front() == '.' && !dot_pattern)) continue;
    if (!wildcard_match(name_pattern, name)) continue;
    std::error_code kind_ec;
    // The kind checks follow links, and a failed check counts as no match.
    if (kind == ListKind::files && !it->is_regular_file(kind_ec)) continue;
    if (kind == ListKind::directories && !it->is_directory(kind_ec)) continue;
    names.push_back(name);
  }
  // Sorted ignoring ASCII case with a byte-order tie-break, so the order is the same on every run.
  std::sort(names.begin(), names.end(), less_folded);
  return names;
}

LocalTime System::now() const {
  // An injected clock replaces the system time.
  if (clock_) return clock_();
  using namespace std::chrono;
  const auto tp = system_clock::now();
  // The time is cut to whole seconds for localtime_r, and the remainder becomes milliseconds from
  // 0 to 999.
  const auto secs = floor<seconds>(tp);
  const std::time_t tt = system_clock::to_time_t(secs);
  std::tm tm{};
  LocalTime t;
  // If localtime_r fails, the default LocalTime is returned.
  if (!::localtime_r(&tt, &tm)) return t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.millisecond = static_cast<int>(duration_cast<milliseconds>(tp - secs).count());
  return t;
}

void System::sleep_ms(int milliseconds) const {
  // An injected sleeper gets every value, zero and negative included; the real sleep skips values
  // of 0 or less.
  if (sleeper_) {
    sleeper_(milliseconds);
    return;
  }
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

RunResult System::run(const std::vector<std::string>& argv, bool wait) {
  RunResult r;
  // An empty list or an empty program name fails before any search.
  if (argv.empty() || argv[0].empty()) {
    r.error = "no program given";
    return r;
  }
  std::string path;
  if (const int err = resolve_program(argv[0], path); err != 0) {
    r.error = "cannot start " + argv[0] + ": " + error_text(err);
    return r;
  }
  // The char pointers point into argv's own strings and end with the null entry exec needs, so
  // they stay valid only for this call.
  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  // wait picks between waiting for the exit status and a detached start that reports only whether
  // the program began.
  return wait ? run_waited(argv[0], path, cargv.data())
              : run_detached(argv[0], path, cargv.data());
}

}  // namespace varesko

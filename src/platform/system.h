#pragma once
// The operating system as the routines see it: environment, command-line arguments, user and
// host names, current directory, wildcard listings of a folder, the local date and time, and
// starting other programs. Programs are started from an argument vector; no shell is ever used.
//
// One System object serves a whole run (the Session holds it as `sys`). Tests give each
// System its own environment overrides and clock, so no test touches the real environment.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varesko {

// A moment of local time, broken down. month 1..12, day 1..31, millisecond 0..999.
struct LocalTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

std::string format_date(const LocalTime& t);  // "CCYYMMDD", e.g. "20240307"
std::string format_time(const LocalTime& t);  // "hhmmss.sss", e.g. "090503.042"

// What a listing returns.
enum class ListKind {
  files,        // regular files (a symbolic link counts as what it points to)
  directories,  // directories ("." and ".." never appear)
  all,          // every entry
};

// True when `name` matches the wildcard `pattern`: "*" any run of characters (also none, also
// dots), "?" exactly one character (one UTF-8 sequence), everything else itself, ASCII letters
// compared without case. No other character is special.
bool wildcard_match(std::string_view pattern, std::string_view name);

// A file name as an absolute path, so that it keeps naming the same file when the current
// directory changes: a relative name is taken in `folder` (the current directory when
// `folder` is empty or itself relative to it). Trailing blanks, "." components and repeated
// "/" are left out; ".." stays (the folder before it may be a link). An empty (or blank) name
// stays empty.
std::string absolute_name(std::string_view name, std::string_view folder = {});

// The folder part of a name: the text before its last "/" ("/" for a name in the root), ""
// for a name without one.
std::string folder_of(std::string_view name);

// The last component of a name: the text after its last "/" (the whole name without one).
std::string file_name_of(std::string_view name);

// Whether anything (a file, a folder, a link, also one that leads nowhere) holds the name
// `path`. A name the folder does not let us look at counts as free: what is then done with it
// says why it cannot be.
bool name_taken(std::string_view path);

// What holds the name `path` where that is not a file (a folder, a device or pipe, also
// through a link), in words: "a folder", "a pipe or device"; "" where the name is free or a
// file's. A file written under such a name cannot replace what holds it.
std::string not_a_file(std::string_view path);

// The outcome of starting a program.
struct RunResult {
  // Waited for: the program's exit status, 128 + the signal number when a signal ended it.
  // Not waited for: 0 once the program is running. -1 when it could not be started.
  int status = -1;
  std::string error;  // why it could not be started, or how it ended abnormally; else empty

  bool started() const { return status != -1; }
};

class System {
 public:
  // args: the program's argument vector, argument 0 the program path.
  explicit System(std::vector<std::string> args = {});
  System(int argc, const char* const* argv);
  virtual ~System() = default;
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // ---- environment
  // The value of a variable; unset and empty both give nullopt. An override set here wins
  // over the process environment.
  std::optional<std::string> getenv(std::string_view name) const;
  // Override one variable for this object only; nullopt (or "") makes it read as unset.
  void set_env(std::string name, std::optional<std::string> value);
  // From now on read only the overrides, never the process environment.
  void isolate_env() { isolated_ = true; }

  // ---- command line
  int arg_count() const { return static_cast<int>(args_.size()); }  // argument 0 included
  std::optional<std::string> arg(int index) const;                    // nullopt out of range
  const std::vector<std::string>& args() const { return args_; }

  // ---- names for the banner ("" when the system does not tell)
  std::string user_name() const;
  std::string host_name() const;

  // ---- folders
  std::optional<std::string> current_directory() const;  // nullopt when it cannot be found
  // 0 on success, else the system's error number (errno); the directory is then unchanged.
  int change_directory(const std::string& path);
  // The entries of one folder whose names match `pattern`'s last component (see
  // wildcard_match); the part before the last "/" names the folder (the current directory
  // when there is none). Names are returned without the folder, sorted case-insensitively
  // (ties in byte order). A name beginning with "." matches only a pattern beginning with ".".
  // A folder that cannot be read gives an empty list.
  std::vector<std::string> list(std::string_view pattern, ListKind kind = ListKind::files) const;

  // ---- clock
  // Replace the clock (tests); an empty function restores the system clock.
  void set_clock(std::function<LocalTime()> clock) { clock_ = std::move(clock); }
  // One reading of the clock: a stamp's date and time are formatted from the same reading
  // (format_date, format_time), so that they never straddle a change of day.
  LocalTime now() const;
  void sleep_ms(int milliseconds) const;  // nothing for 0 or less
  // Replaces the sleep (tests make the pauses of the program's messages instant).
  void set_sleeper(std::function<void(int)> sleeper) { sleeper_ = std::move(sleeper); }

  // ---- programs
  // Start argv[0] (searched in PATH unless it contains a "/") with the arguments argv[1..],
  // no shell, in the process environment. wait: block until it ends and return its status;
  // otherwise return as soon as it runs, detached, so no zombie is left behind when it ends.
  // Virtual so that a test can stand in for the programs.
  virtual RunResult run(const std::vector<std::string>& argv, bool wait);

 private:
  std::vector<std::string> args_;
  std::map<std::string, std::optional<std::string>, std::less<>> env_overrides_;
  bool isolated_ = false;
  std::function<LocalTime()> clock_;
  std::function<void(int)> sleeper_;
};

}  // namespace varesko

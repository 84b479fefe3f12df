/*
 * Exercises System's per-object environment overrides, argument access, wildcard matching and
 * folder listing, directory changes, clock formatting and program launching. Tests that touch
 * files use the SystemDir fixture, which creates a fresh folder with mkdtemp, records the starting
 * directory, and in TearDown returns there before deleting the folder, so a test may change
 * directory freely. The program tests check exit statuses, starts that fail with status -1 and an
 * error naming the program, and that no child process is left to reap afterwards.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace varesko {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed afterwards; the current directory is restored.
class SystemDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX of tmpl in place, so tmpl holds the created path when it
    // succeeds; the ASSERT ends the test before dir_ is set otherwise.
    std::string tmpl = (fs::temp_directory_path() / "varesko-sys-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    start_ = fs::current_path();
  }
  void TearDown() override {
    // The error_code overloads keep TearDown from throwing, and the directory is restored before
    // removal so the folder being deleted is no longer current.
    std::error_code ec;
    fs::current_path(start_, ec);
    fs::remove_all(dir_, ec);
  }
  void touch(const std::string& name) { std::ofstream(dir_ / name) << "x\n"; }
  static bool no_children_left() {
    // waitpid(-1, WNOHANG) fails with ECHILD only when the process has no children at all, running
    // or unreaped; errno is cleared so a stale ECHILD cannot count.
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
  }

  fs::path dir_;
  fs::path start_;
};

// ---- environment and arguments

TEST(SystemEnv, OverridesWinAndEmptyMeansUnset) {
  System sys;
  sys.set_env("kavren_rows", "300");
  sys.set_env("kavren_hd", "");
  // std::nullopt hides a variable that the real environment holds; an empty string also reads as
  // unset.
  sys.set_env("PATH", std::nullopt);  // set in every real environment; hidden here
  EXPECT_EQ(sys.getenv("kavren_rows"), "300");
  EXPECT_EQ(sys.getenv("kavren_hd"), std::nullopt);
  EXPECT_EQ(sys.getenv("PATH"), std::nullopt);
  // An empty name and a name containing '=' both read as unset.
  EXPECT_EQ(sys.getenv(""), std::nullopt);
  EXPECT_EQ(sys.getenv("A=B"), std::nullopt);

  // Another object does not see the overrides.
  System other;
  // The overrides belong to one object: a second System still sees the real PATH.
  EXPECT_NE(other.getenv("PATH"), std::nullopt);

  // Isolated: only the overrides are read.
  other.isolate_env();
  other.set_env("file_path", "/data/out");
  EXPECT_EQ(other.getenv("PATH"), std::nullopt);
  EXPECT_EQ(other.getenv("file_path"), "/data/out");
}

TEST(SystemArgs, CountAndIndex) {
  const char* argv[] = {"/opt/varesko/varesko", "cols=120", "rows=40", nullptr};
  // arg accepts indexes 0 to arg_count() - 1; any other index, negative included, gives
  // std::nullopt.
  System sys(3, argv);
  EXPECT_EQ(sys.arg_count(), 3);
  EXPECT_EQ(sys.arg(0), "/opt/varesko/varesko");
  EXPECT_EQ(sys.arg(2), "rows=40");
  EXPECT_EQ(sys.arg(3), std::nullopt);
  EXPECT_EQ(sys.arg(-1), std::nullopt);
  EXPECT_EQ(System().arg_count(), 0);
}

// ---- wildcard listing

TEST(Wildcard, Matching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // Matching ignores case, '?' takes one whole character (two UTF-8 bytes here), '*' may take
  // nothing, and brackets are literal characters.
  const Case cases[] = {
      {"*.edf", "DEFAULT.EDF", true},
      {"*.edf", "default.edf.bak", false},
      {"*.template*", "Fe.template1", true},
      {"*.template*", "Fe.TEMPLATE", true},
      {"*.template*", "Fe.templat", false},
      {"scan.???", "scan.001", true},
      {"scan.???", "scan.01", false},
      {"?", "\xc3\xa9", true},  // one two-byte character
      {"a*b*c", "aXXbYYbZZc", true},
      {"a*b*c", "aXXbYYbZZ", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"[ab].txt", "[ab].txt", true},
      {"[ab].txt", "a.txt", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST_F(SystemDir, ListingIsSortedCaseInsensitiveAndFilesOnlyByDefault) {
  for (const char* name : {"DEFAULT.EDF", "calib.edf", "b.edf.bak", "x.template1", "Y.TEMPLATE",
                           "z.template.old", "scan.010", "scan.002", "Scan.001", ".hidden.edf"})
    touch(name);
  fs::create_directory(dir_ / "sub.edf");
  fs::create_directory(dir_ / "run2");

  struct Case {
    std::string pattern;
    ListKind kind;
    std::vector<std::string> want;
  };
  const std::string d = dir_.string();
  // Names sort without regard to case ("calib" before "DEFAULT", "Scan.001" before "scan.002"); a
  // name with a leading dot matches only a pattern that starts with a dot; an empty name part or a
  // missing folder lists nothing.
  const Case cases[] = {
      {d + "/*.edf", ListKind::files, {"calib.edf", "DEFAULT.EDF"}},
      {d + "/*.EDF", ListKind::all, {"calib.edf", "DEFAULT.EDF", "sub.edf"}},
      {d + "/*.template*", ListKind::files, {"x.template1", "Y.TEMPLATE", "z.template.old"}},
      {d + "/scan.???", ListKind::files, {"Scan.001", "scan.002", "scan.010"}},
      {d + "/*", ListKind::directories, {"run2", "sub.edf"}},
      {d + "/.*", ListKind::files, {".hidden.edf"}},
      {d + "/*.chi", ListKind::files, {}},
      {d + "/", ListKind::all, {}},
      {d + "/no-such-folder/*", ListKind::all, {}},
  };
  System sys;
  for (const Case& c : cases) EXPECT_EQ(sys.list(c.pattern, c.kind), c.want) << c.pattern;

  // Without a folder part the current directory is listed.
  ASSERT_EQ(sys.change_directory(d), 0);
  EXPECT_EQ(sys.list("*.edf"), (std::vector<std::string>{"calib.edf", "DEFAULT.EDF"}));
}

TEST_F(SystemDir, ChangeDirectoryRoundTrip) {
  System sys;
  const auto start = sys.current_directory();
  ASSERT_TRUE(start.has_value());
  fs::create_directory(dir_ / "sub");
  ASSERT_EQ(sys.change_directory((dir_ / "sub").string()), 0);
  EXPECT_EQ(fs::path(*sys.current_directory()), fs::canonical(dir_ / "sub"));
  ASSERT_EQ(sys.change_directory(".."), 0);
  EXPECT_EQ(fs::path(*sys.current_directory()), fs::canonical(dir_));

  // A failed change returns the errno value and leaves the current directory where it was.
  EXPECT_EQ(sys.change_directory((dir_ / "missing").string()), ENOENT);
  EXPECT_EQ(sys.change_directory(""), ENOENT);
  EXPECT_EQ(fs::path(*sys.current_directory()), fs::canonical(dir_));
  ASSERT_EQ(sys.change_directory(*start), 0);
}

// ---- clock

TEST(SystemClock, DateAndTimeFormats) {
  struct Case {
    LocalTime t;
    const char* date;
    const char* time;
  };
  // The time is HHMMSS followed by three-digit milliseconds, zero padded: 9:05:03 and 42 ms give
  // "090503.042".
  const Case cases[] = {
      {{2024, 3, 7, 9, 5, 3, 42}, "20240307", "090503.042"},
      {{1999, 12, 31, 23, 59, 59, 999}, "19991231", "235959.999"},
      {{2000, 1, 1, 0, 0, 0, 0}, "20000101", "000000.000"},
  };
  System sys;
  for (const Case& c : cases) {
    sys.set_clock([t = c.t] { return t; });
    EXPECT_EQ(format_date(sys.now()), c.date);
    EXPECT_EQ(format_time(sys.now()), c.time);
  }

  // The system clock again: the shapes hold.
  sys.set_clock({});
  const LocalTime now = sys.now();
  const std::string date = format_date(now), time = format_time(now);
  ASSERT_EQ(date.size(), 8u);
  ASSERT_EQ(time.size(), 10u);
  EXPECT_EQ(time[6], '.');
  EXPECT_GE(date, "20240101");
}

// ---- programs

TEST_F(SystemDir, RunWaitedReturnsTheExitStatus) {
  const std::string garbage = (dir_ / "not-a-program").string();
  std::ofstream(garbage) << "this is no executable\n";
  ::chmod(garbage.c_str(), 0755);

  struct Case {
    std::vector<std::string> argv;
    int status;
  };
  // A program killed by signal 9 reports 128 + 9; -1 means the program never started, which covers
  // an empty argv, an unknown name, a missing path and a file the system refuses to execute.
  const Case cases[] = {
      {{"true"}, 0},
      {{"false"}, 1},
      // Arguments reach the program as they are: no shell sees "$HOME;" or the blanks.
      {{"test", "$HOME; x y", "=", "$HOME; x y"}, 0},
      {{"test", "a", "=", "b"}, 1},
      {{"sh", "-c", "kill -KILL $$"}, 128 + 9},
      {{"varesko-no-such-program"}, -1},
      {{garbage}, -1},
      {{(dir_ / "missing").string()}, -1},
      {{}, -1},
  };
  System sys;
  for (const Case& c : cases) {
    const RunResult r = sys.run(c.argv, true);
    const std::string name = c.argv.empty() ? "(empty)" : c.argv[0];
    EXPECT_EQ(r.status, c.status) << name << ": " << r.error;
    if (c.status == -1) {
      EXPECT_FALSE(r.started()) << name;
      EXPECT_NE(r.error.find(c.argv.empty() ? "no program" : name), std::string::npos) << r.error;
    }
  }
  // Every waited run has been reaped.
  EXPECT_TRUE(no_children_left());
}

TEST_F(SystemDir, RunWithoutWaitingLeavesNoZombie) {
  System sys;
  const fs::path marker = dir_ / "started";
  const RunResult r = sys.run({"touch", marker.string()}, false);
  ASSERT_EQ(r.status, 0) << r.error;
  // The program started without waiting is already not a child of this process, so nothing here
  // can wait for it.
  EXPECT_TRUE(no_children_left());  // the program is not our child
  // The program is not ours to wait for: its file is looked for until it comes, for as long
  // as a loaded machine may take (a guard against a hang only).
  bool seen = false;
  // The two-minute limit only bounds the loop; a marker that appears ends it at once.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!(seen = fs::exists(marker)) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(seen);

  const RunResult missing = sys.run({"varesko-no-such-program"}, false);
  EXPECT_EQ(missing.status, -1);
  EXPECT_NE(missing.error.find("varesko-no-such-program"), std::string::npos);

  // A file that the system refuses to execute is reported from the started child.
  const std::string garbage = (dir_ / "not-a-program").string();
  std::ofstream(garbage) << "this is no executable\n";
  ::chmod(garbage.c_str(), 0755);
  // The refusal happens after the child has started, yet it still comes back as -1 with an error
  // naming the file.
  const RunResult refused = sys.run({garbage}, false);
  EXPECT_EQ(refused.status, -1);
  EXPECT_NE(refused.error.find("not-a-program"), std::string::npos) << refused.error;
  EXPECT_TRUE(no_children_left());
}

}  // namespace
}  // namespace varesko

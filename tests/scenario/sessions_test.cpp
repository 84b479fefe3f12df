// Whole sessions of the program as separate processes, under what a real machine does to them:
// a second session in the same folder, a file-size limit, a kill in the middle of a run. A
// session is held at a point of its run by making it stop itself there (stop_at_open.c), never
// by a time: the tests hold on a machine of any speed and load.
//
//   session_processes_test    (VARESKO_PROGRAM, the test libraries and programs and the series
//                              of spectra the build makes are built in)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "unit/support/ended_process.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A fresh folder, removed at the end.
struct Folder {
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "varesko-sessions-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// A numbered series sample.001 .. of `files` files of the project's synthetic spectra, with
// their header files, and a template of two ranges of detector 2. The spectra are copied from
// the series the build makes once (VARESKO_SERIES, the first of 40 files; file i of a series
// is the same in every series).
bool make_series(const fs::path& dir, int files) {
  const fs::path made = fs::path(VARESKO_SERIES).parent_path();
  for (int i = 1; i <= files; ++i) {
    char data[32], header[32];
    std::snprintf(data, sizeof data, "sample.%03d", i);
    std::snprintf(header, sizeof header, "sample_%03d.hdr", i);
    for (const char* name : {data, header}) {
      std::error_code ec;
      if (!fs::copy_file(made / name, dir / name, ec)) return false;
    }
  }
  write_file(dir / "gold.template2",
             "gold, detector 2\n 111 and 200 of the synthetic series\n  2\n"
             "  14.30000  14.95000\n     1\n     14.60000  5000.00000  1\n"
             "  16.55000  17.15000\n     1\n     16.86000  2600.00000  2\n");
  return true;
}

// The session of an automatic run over sample.001 .. sample.<last> with the template.
std::string auto_run_session(int last) {
  char name[32];
  std::snprintf(name, sizeof name, "sample.%03d", last);
  return std::string(
             "menu \"Utilities I\" \"Set filetype to APS\"\n"
             "menu \"Utilities II\" \"Level 3 (Few)\"\n"
             "menu \"KOLVA\" \"Auto Peakfit Setup\"\n"
             "dialog check 1100 on\ndialog check 1115 on\ndialog check 1353 on\n"
             "dialog check 1109 on\ndialog check 1102 on\ndialog ok\n"
             "choose \"sample.001\"\nchoose \"") +
         name +
         "\"\n"
         "menu \"KOLVA\" \"Run Auto PeakFit\"\n"
         "choose \"gold.template2\"\nanswer Yes\nanswer Yes\n";
}

struct Limits {
  rlim_t file_size = RLIM_INFINITY;
  bool no_locks = false;  // the folder's file system keeps no locks
  bool slow_lock_moves = false;  // and moves its lock file aside slowly
  bool start_stopped = false;  // the process stops before the program starts (go_on starts it)
  bool as_nobody = false;  // run as user nobody (when started by the superuser)
  // The process stops itself the first time it opens a file of this name (see stop_at_open.c;
  // stopped() waits for that).
  const char* stop_at_open = nullptr;
};

// Starts the program on a session script in dir; its transcript goes to dir/<name>.transcript,
// or, when transcript_fd is given, to a pipe read there (a pipe is not held to a file-size
// limit).
pid_t start_session(const fs::path& dir, const std::string& name, const std::string& script,
                    Limits limits = {}, int* transcript_fd = nullptr) {
  write_file(dir / (name + ".session"), script);
  int fds[2] = {-1, -1};
  if (transcript_fd != nullptr && pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid != 0) {
    if (transcript_fd != nullptr) {
      close(fds[1]);
      *transcript_fd = fds[0];
    }
    return pid;
  }
  if (chdir(dir.c_str()) != 0) _exit(126);
  for (const char* v : {"kavren_rows", "kavren_cols", "kavren_hd", "file_path", "pgplot_dev"})
    unsetenv(v);
  // The program meets the limit as a user's shell would hand it over: the signal at its
  // default, which ends a process that does not ignore it.
  signal(SIGXFSZ, SIG_DFL);
  std::string preload;
  if (limits.no_locks) preload += VARESKO_NO_LOCKS " ";
  if (limits.slow_lock_moves) preload += VARESKO_SLOW_LOCK_MOVES " ";
  if (limits.stop_at_open != nullptr) {
    preload += VARESKO_STOP_AT_OPEN " ";
    setenv("VARESKO_STOP_AT_OPEN", limits.stop_at_open, 1);
  }
  if (!preload.empty()) setenv("LD_PRELOAD", preload.c_str(), 1);
  // The transcript's pipe is reopened through /dev/stdout: nobody is to own it.
  if (limits.as_nobody && geteuid() == 0 &&
      ((transcript_fd != nullptr && fchown(fds[1], 65534, 65534) != 0) ||
       setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
    _exit(125);
  }
  if (limits.file_size != RLIM_INFINITY) {
    rlimit r{limits.file_size, limits.file_size};
    setrlimit(RLIMIT_FSIZE, &r);
  }
  const int null = open("/dev/null", O_WRONLY);
  dup2(transcript_fd != nullptr ? fds[1] : null, 1);
  dup2(null, 2);
  if (limits.start_stopped) raise(SIGSTOP);
  const std::string session = name + ".session";
  const std::string transcript = transcript_fd != nullptr ? "/dev/stdout" : name + ".transcript";
  execl(VARESKO_PROGRAM, VARESKO_PROGRAM, "--script", session.c_str(), "--transcript",
        transcript.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// Starts the programs of sessions started stopped, all at once (once all have stopped).
bool go_on(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) {
    int st = 0;
    if (waitpid(pid, &st, WUNTRACED) != pid || !WIFSTOPPED(st)) return false;
  }
  for (const pid_t pid : pids) kill(pid, SIGCONT);
  return true;
}

// The exit status, or 128 + the signal that ended it.
int wait_for(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Everything that comes through fd until its end.
std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// Waits until the process has stopped (as one started with Limits::stop_at_open stops itself);
// false when it ended instead.
bool stopped(pid_t pid) {
  int st = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &st, WUNTRACED);
    if (got == pid) return WIFSTOPPED(st);
    if (got < 0 && errno != EINTR) return false;
  }
}

std::vector<std::string> hidden_temporaries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.size() > 1 && n[0] == '.' && n.find(".tmp-varesko-") != std::string::npos)
      names.push_back(n);
  }
  return names;
}

// Each peak file begins with the name line of its own data file.
void expect_own_peak_files(const fs::path& dir, int files) {
  for (int i = 1; i <= files; ++i) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "sample_%03d", i);
    const std::string text = read_file(dir / (std::string(stem) + ".pk2"));
    EXPECT_EQ(text.rfind(std::string("%") + stem + " ", 0), 0u) << stem << ":\n" << text;
  }
}

// How the folder of two sessions can be held.
struct Hold {
  const char* name;
  bool no_locks;    // its file system keeps no locks: only a lock file holds it
  bool unreadable;  // write but no read permission: the folder cannot be opened to lock
};

class SecondSession : public testing::TestWithParam<Hold> {};

// Two sessions in one folder: the second is told that the folder is in use and leaves the
// first one's working files alone; its run stops at once, says that it fitted nothing, leaves
// the run files of an earlier run as they were and does not write the template back. The
// first one's peak files hold its own peaks. So wherever the folder can be held: by a lock on
// it, and by a lock file where it takes none.
TEST_P(SecondSession, InTheSameFolderIsRefused) {
  const Hold hold = GetParam();
  Folder f;
  constexpr int kFiles = 20;  // each of them fitted
  ASSERT_TRUE(make_series(f.path, kFiles));
  const std::vector<std::string> run_files = {"sample.d2r1", "sample.d2r2", "sampleall.pks"};
  for (const std::string& name : run_files) write_file(f.path / name, "an earlier run's " + name);
  const Limits limits{.no_locks = hold.no_locks, .as_nobody = hold.unreadable};
  if (hold.unreadable) {
    // The sessions run as nobody when the test runs as the superuser (who reads every
    // folder): the folder is theirs to write and search, not to read; otherwise the owner's.
    std::error_code ec;
    fs::permissions(f.path,
                    geteuid() == 0 ? fs::perms::owner_all | fs::perms::others_write |
                                         fs::perms::others_exec
                                   : fs::perms::owner_write | fs::perms::owner_exec,
                    ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  // The first run is held still as it comes to its tenth file, its working peak file holding
  // the peaks of the nine before, while the second runs.
  Limits first_limits = limits;
  first_limits.stop_at_open = "sample.010";
  const pid_t first = start_session(f.path, "first", auto_run_session(kFiles), first_limits);
  ASSERT_TRUE(stopped(first));
  const std::string held = read_file(f.path / "temp.pks");
  if (held.empty()) {
    kill(first, SIGKILL);
    wait_for(first);
    FAIL() << "the first session had no peaks in temp.pks at its tenth file";
  }
  wait_for(start_session(f.path, "second", auto_run_session(3), limits));
  EXPECT_EQ(read_file(f.path / "temp.pks"), held);
  for (const std::string& name : run_files)
    EXPECT_EQ(read_file(f.path / name), "an earlier run's " + name);
  ASSERT_EQ(kill(first, SIGCONT), 0);
  EXPECT_EQ(wait_for(first), 0);

  const std::string told = read_file(f.path / "second.transcript");
  EXPECT_NE(told.find(" Another Varesko session works in " + f.path.string() +
                      "/; its temp.pks is left to that session."),
            std::string::npos)
      << told;
  // Its count names the run files it left to the first session.
  EXPECT_NE(told.find(" Data files fitted: 0, saved: 0; not written: " +
                      (f.path / "sampleall.pks").string() + ", " +
                      (f.path / "sample.d2r1").string() + ", " +
                      (f.path / "sample.d2r2").string() + "."),
            std::string::npos)
      << told;
  EXPECT_EQ(told.find("Update auto KOLVA peaks template file?"), std::string::npos) << told;
  const std::string first_told = read_file(f.path / "first.transcript");
  EXPECT_EQ(first_told.find("Another Varesko session"), std::string::npos) << first_told;
  EXPECT_EQ(first_told.find("Neither a lock"), std::string::npos) << first_told;
  expect_own_peak_files(f.path, kFiles);
  // The first session let its folder go as it ended.
  EXPECT_FALSE(fs::exists(f.path / ".varesko-session.lock"));
}

INSTANTIATE_TEST_SUITE_P(
    SessionProcesses, SecondSession,
    testing::Values(Hold{"LockedFolder", false, false}, Hold{"NoLocksKept", true, false},
                    Hold{"FolderNotReadable", false, true},
                    Hold{"NoLocksAndFolderNotReadable", true, true}),
    [](const testing::TestParamInfo<Hold>& info) { return std::string(info.param.name); });

// A file-size limit makes the writes past it fail, reported as failed writes; the program is
// not ended by the signal, and the next command a user runs still works.
TEST(SessionProcesses, FileSizeLimitFailsWritesNotTheProgram) {
  Folder f;
  ASSERT_TRUE(make_series(f.path, 3));
  // Large enough for the program's own first files, too small for a peak file's records.
  int fd = -1;
  const pid_t pid =
      start_session(f.path, "limited", auto_run_session(3), Limits{.file_size = 600}, &fd);
  ASSERT_GT(pid, 0);
  const std::string transcript = read_all(fd);
  const int status = wait_for(pid);
  EXPECT_LT(status, 128) << "ended by signal " << status - 128;
  EXPECT_NE(transcript.find("Error"), std::string::npos) << transcript;
  EXPECT_TRUE(hidden_temporaries(f.path).empty());
}

class KilledSession : public testing::TestWithParam<bool> {};

// A run killed in the middle leaves its temporary files and its hold on the folder; the next
// session in the folder takes the folder over, as the killed process is gone (also where only
// the lock file held it), removes the temporaries where it can tell they are dead, and its own
// run is whole. A user's file that only looks like a temporary stays.
TEST_P(KilledSession, LeavesTheFolderToTheNext) {
  const bool no_locks = GetParam();
  Folder f;
  constexpr int kFiles = 10;
  ASSERT_TRUE(make_series(f.path, kFiles));
  write_file(f.path / ".notes.tmp-999999-0", "a user's notes\n");
  // Killed as it comes to its fifth file, while it writes its run files and works on the data
  // files: some of their temporaries are there, and its working peak file.
  const pid_t killed = start_session(f.path, "killed", auto_run_session(kFiles),
                                     {.no_locks = no_locks, .stop_at_open = "sample.005"});
  ASSERT_TRUE(stopped(killed));
  ASSERT_EQ(kill(killed, SIGKILL), 0);
  ASSERT_EQ(wait_for(killed), 128 + SIGKILL);
  ASSERT_FALSE(hidden_temporaries(f.path).empty());
  ASSERT_TRUE(fs::exists(f.path / "temp.pks"));
  ASSERT_TRUE(fs::exists(f.path / ".varesko-session.lock"));
  // Whether the killed run's temp.pks holds whole records of a file depends on where the kill
  // fell; the offer to save them is tried elsewhere, so it is emptied here.
  write_file(f.path / "temp.pks", "");

  EXPECT_EQ(wait_for(start_session(f.path, "next", auto_run_session(3), {.no_locks = no_locks})),
            0)
      << read_file(f.path / "next.transcript");
  // Where files take no locks, a temporary of a session on another machine could not be told
  // from one of a process that ended here: those are left.
  if (!no_locks) {
    EXPECT_TRUE(hidden_temporaries(f.path).empty()) << hidden_temporaries(f.path).front();
  }
  const std::string told = read_file(f.path / "next.transcript");
  EXPECT_EQ(told.find("Another Varesko session"), std::string::npos) << told;
  expect_own_peak_files(f.path, 3);
  EXPECT_EQ(read_file(f.path / ".notes.tmp-999999-0"), "a user's notes\n");
  EXPECT_FALSE(fs::exists(f.path / ".varesko-session.lock"));
}

INSTANTIATE_TEST_SUITE_P(SessionProcesses, KilledSession, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "NoLocksKept" : "LockedFolder");
                         });

// Sessions that start together beside the lock file of a session that has ended, where the
// folder takes no lock: exactly one of them takes the folder over, however their steps fall.
// The program's own take-over, in several processes at once (`trials` starts of each set of
// takers): the lock files left name an ended process or were left empty long ago. `preload`
// stands for the system; `claim` is left beside each lock file (see lock_takers).
void expect_takers(const std::string& preload, int takers, int trials, const std::string& claim,
                   const std::string& said) {
  SCOPED_TRACE(std::to_string(takers) + " takers" + (claim.empty() ? "" : ", claim " + claim));
  Folder f;
  const std::string cmd = "LD_PRELOAD='" + preload + "' '" VARESKO_LOCK_TAKERS "' '" +
                          f.path.string() + "' " + std::to_string(takers) + " " +
                          std::to_string(trials) + " " + claim;
  FILE* out = popen(cmd.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[256] = {};
  const bool said_something = fgets(line, sizeof line, out) != nullptr;
  EXPECT_EQ(pclose(out), 0) << line;
  ASSERT_TRUE(said_something);
  EXPECT_EQ(std::string(line), said);
}

std::string held_by_one(int trials) {
  const std::string n = std::to_string(trials);
  return "trials " + n + " held-by-one " + n +
         " held-by-none 0 held-by-several 0 files-wrong 0 files-left 0\n";
}

// The take-over tests run here with a few trials each (both kinds of lock file left, every
// number of takers), and under the SessionProcessesStress suite (ctest label stress, see
// tests/README.md) with hundreds: a take-over that goes wrong in one start in a hundred is
// caught there.
constexpr int kFewTrials = 6;

void one_of_several_takers_holds_the_folder(int trials) {
  for (const int takers : {2, 3})
    expect_takers(VARESKO_NO_LOCKS, takers, trials, "", held_by_one(trials));
}

TEST(SessionProcesses, OneOfSeveralTakersOfALockFileLeftBehindHoldsTheFolder) {
  one_of_several_takers_holds_the_folder(kFewTrials);
}

TEST(SessionProcessesStress, OneOfSeveralTakersOfALockFileLeftBehindHoldsTheFolder) {
  one_of_several_takers_holds_the_folder(150);
}

// The same where the sessions can make no socket to take turns by: they take turns through a
// claim beside the lock file (where three or more took the file over without turns, two of them
// held the folder in about one start in a hundred). A claim left by a session that ended is
// removed; one of a session that runs keeps every taker out, and stays.
void one_of_several_takers_without_turns_holds_the_folder(int trials) {
  const std::string preload = VARESKO_NO_LOCKS " " VARESKO_NO_TURNS;
  for (const int takers : {2, 3, 5})
    expect_takers(preload, takers, trials, "", held_by_one(trials));
  expect_takers(preload, 3, trials, "ended", held_by_one(trials));
  const std::string n = std::to_string(trials);
  expect_takers(preload, 3, trials, "running",
                "trials " + n + " held-by-one 0 held-by-none " + n +
                    " held-by-several 0 files-wrong 0 files-left 0\n");
}

TEST(SessionProcesses, OneOfSeveralTakersWithoutTurnsHoldsTheFolder) {
  one_of_several_takers_without_turns_holds_the_folder(kFewTrials);
}

TEST(SessionProcessesStress, OneOfSeveralTakersWithoutTurnsHoldsTheFolder) {
  one_of_several_takers_without_turns_holds_the_folder(100);
}

// The same with whole sessions of the program, started at one moment, on a file system that
// keeps no locks and moves the lock file aside slowly (so that they meet in the middle of the
// take-over): in each round one session runs and the others are told that the folder is in
// use (one of them may start only after the first has ended, on a loaded machine, and run
// then); the peak files are each file's own, and the folder is let go at the end.
void sessions_started_together_run_one_at_a_time(int rounds) {
  constexpr int kFiles = 20;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Folder f;
    ASSERT_TRUE(make_series(f.path, kFiles));
    write_file(f.path / ".varesko-session.lock",
               varesko::test_support::ended_sessions_lock_line());
    const Limits limits{.no_locks = true, .slow_lock_moves = true, .start_stopped = true};
    const std::vector<std::string> names = {"s1", "s2", "s3"};
    std::vector<pid_t> sessions;
    for (const std::string& name : names)
      sessions.push_back(start_session(f.path, name, auto_run_session(kFiles), limits));
    ASSERT_TRUE(go_on(sessions));
    int refused = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const int status = wait_for(sessions[i]);
      const std::string told = read_file(f.path / (names[i] + ".transcript"));
      if (told.find(" Another Varesko session works in ") != std::string::npos) {
        ++refused;  // its run stopped at once; the questions of a run's end are not asked
      } else {
        EXPECT_EQ(status, 0) << told;
      }
    }
    EXPECT_GE(refused, 1);
    expect_own_peak_files(f.path, kFiles);
    EXPECT_FALSE(fs::exists(f.path / ".varesko-session.lock"));
  }
}

TEST(SessionProcesses, SessionsStartedTogetherBesideALockFileLeftBehindRunOneAtATime) {
  sessions_started_together_run_one_at_a_time(1);
}

TEST(SessionProcessesStress, SessionsStartedTogetherBesideALockFileLeftBehindRunOneAtATime) {
  sessions_started_together_run_one_at_a_time(4);
}

// A session that ends without saving its picks (here it stops while the plot waits for its next
// key, as a killed one would) leaves them in temp.pks: the next session in the folder offers to
// save them onto their own peak file before it starts temp.pks again. That session's own picks
// are asked about at Exit.
TEST(SessionProcesses, PicksLeftUnsavedAreOfferedToTheNextSession) {
  Folder f;
  ASSERT_TRUE(make_series(f.path, 2));
  const std::string read_and_pick = std::string(
      "menu \"Utilities I\" \"Set filetype to APS\"\n"
      "menu \"File\" \"Read File / Plot data\"\n");
  const int ended = wait_for(start_session(
      f.path, "first", read_and_pick + "choose \"sample.001\"\nkey 1521 5061 1\n"));
  EXPECT_EQ(ended, 3);  // the plot still waited for a key
  EXPECT_FALSE(fs::exists(f.path / "sample_001.pk1"));

  EXPECT_EQ(wait_for(start_session(f.path, "next",
                                   read_and_pick +
                                       "choose \"sample.002\"\nanswer Yes\n"
                                       "key 1521 5061 1\nkey 0 0 Q\n"
                                       "menu \"File\" \"Exit\"\nanswer Yes\n")),
            0);
  const std::string told = read_file(f.path / "next.transcript");
  EXPECT_NE(told.find("[box] Save pks file(Y/N)? | temp.pks holds 1 peak record of "
                      "\"sample_001\" that an earlier session did not save. Save them to " +
                      (f.path / "sample_001.pk1").string() + " (Y/N)? (No keeps them in " +
                      (f.path / "temp.pks.old").string() + ".) | Yes"),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("[box] Save pks file(Y/N)? | You have selected peaks. Save pks "
                      "file(Y/N)? | Yes"),
            std::string::npos)
      << told;
  for (const char* stem : {"sample_001", "sample_002"}) {
    const std::string pk = read_file(f.path / (std::string(stem) + ".pk1"));
    EXPECT_EQ(pk.rfind(std::string("%") + stem + " ", 0), 0u) << pk;
    // One record: the pick at channel 1521 of detector 1.
    std::istringstream lines(pk);
    int records = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find(",1521.000,") != std::string::npos) ++records;
    }
    EXPECT_EQ(records, 1) << pk;
  }
  // Saved, they are not offered again.
  EXPECT_EQ(wait_for(start_session(f.path, "third", read_and_pick +
                                                        "choose \"sample.001\"\nkey 0 0 Q\n")),
            0);
  EXPECT_EQ(read_file(f.path / "third.transcript").find("earlier session"), std::string::npos);
}

// Runs the session `script` named `name` in `dir` made a folder it cannot write (as nobody when
// the test runs as the superuser, who writes in every folder), whose files (temp.pks among
// them) it can read and write; the folder stays so. Its transcript, which comes through a pipe.
std::string run_in_read_only_folder(const fs::path& dir, const std::string& name,
                                    const std::string& script) {
  write_file(dir / (name + ".session"), script);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir))
    fs::permissions(e.path(), fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                  ~fs::perms::others_exec, ec);
  const fs::perms read_only = fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir, read_only, ec);
  int fd = -1;
  const pid_t pid = start_session(dir, name, script, {.as_nobody = true}, &fd);
  const std::string told = read_all(fd);
  EXPECT_EQ(wait_for(pid), 0) << told;
  return told;
}

// Picks an earlier session left in temp.pks that the next session is not to save (No) are kept
// in a file of their own, temp.pks.old, said. Where the folder does not let them move there (it
// cannot be written, though temp.pks can), they stay in temp.pks, said, and temp.pks is not
// started again over them: the session works on without a working peak file there.
TEST(SessionProcesses, PicksLeftUnsavedAreKeptOnNo) {
  Folder f;
  ASSERT_TRUE(make_series(f.path, 2));
  const std::string read = "menu \"Utilities I\" \"Set filetype to APS\"\n"
                           "menu \"File\" \"Read File / Plot data\"\n";
  EXPECT_EQ(wait_for(start_session(f.path, "first",
                                   read + "choose \"sample.001\"\nkey 1521 5061 1\n")),
            3);  // ended while the plot waited for a key
  const std::string left = read_file(f.path / "temp.pks");
  ASSERT_NE(left.find(",1521.000,"), std::string::npos) << left;
  const std::string no = read + "choose \"sample.002\"\nanswer No\nkey 0 0 Q\n";
  const std::string temp = (f.path / "temp.pks").string();

  // A folder the session cannot write, whose temp.pks it can.
  const std::string told = run_in_read_only_folder(f.path, "read_only", no);
  std::error_code ec;
  fs::permissions(f.path, fs::perms::owner_all, ec);
  EXPECT_NE(told.find(" Error: can not move " + temp + " to " + temp + ".old: "), std::string::npos)
      << told;
  EXPECT_NE(told.find(" Not saved, and kept where they are: 1 peak record of \"sample_001\" in " +
                      temp + ", which is not started again.\n"),
            std::string::npos)
      << told;
  EXPECT_EQ(read_file(f.path / "temp.pks"), left);

  // A folder it can write: No keeps them in temp.pks.old.
  EXPECT_EQ(wait_for(start_session(f.path, "writable", no)), 0);
  const std::string said = read_file(f.path / "writable.transcript");
  EXPECT_NE(said.find("Save them to " + (f.path / "sample_001.pk1").string() +
                      " (Y/N)? (No keeps them in " + temp + ".old.) | No\n"
                      " Not saved: 1 peak record of \"sample_001\" left in " + temp +
                      " is kept in " + temp + ".old.\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(read_file(f.path / "temp.pks.old"), left);
  EXPECT_FALSE(fs::exists(f.path / "sample_001.pk1"));
}

// Picks of this session that it does not save (No to "You have selected peaks. Save pks
// file(Y/N)?", at n and at Exit) are kept in files of their own beside an earlier one
// (temp.pks.old2, temp.pks.old3), said at message level 1 and 3, and temp.pks holds none for
// the next session to offer. Where the folder cannot be written (temp.pks can), a No cannot
// move them: it says so, neither n nor F2 goes on over them, and Exit leaves them in temp.pks,
// which the next session offers.
TEST(SessionProcesses, PicksANoDoesNotSaveAreKept) {
  Folder f;
  ASSERT_TRUE(make_series(f.path, 2));
  const std::string temp = (f.path / "temp.pks").string();
  const std::string read = "menu \"Utilities I\" \"Set filetype to APS\"\n"
                           "menu \"File\" \"Read File / Plot data\"\nchoose \"sample.001\"\n";
  const std::string question =
      "[box] Save pks file(Y/N)? | You have selected peaks. Save pks file(Y/N)? | No\n";
  write_file(f.path / "temp.pks", "");
  write_file(f.path / "temp.pks.old", "an earlier session's\n");

  const std::string told = run_in_read_only_folder(
      f.path, "read_only",
      "menu \"Utilities II\" \"Level 3 (Few)\"\n" + read +
          "key 1521 5061 1\nkey 0 0 n\nanswer No\nkey 0 0 F2\nanswer No\nkey 0 0 Q\n"
          "menu \"File\" \"Exit\"\nanswer No\n");
  std::error_code ec;
  fs::permissions(f.path, fs::perms::owner_all, ec);
  const std::string not_moved = " Error: can not move " + temp + " to " + temp + ".old2: ";
  const std::string stays =
      " Not saved, and not kept elsewhere: 1 peak record stays in " + temp + ".\n";
  EXPECT_NE(told.find(question + not_moved), std::string::npos) << told;
  EXPECT_NE(told.find(stays + " File not changed: the peaks are neither saved nor kept "
                              "elsewhere.\n"),
            std::string::npos)
      << told;
  EXPECT_NE(told.find(stays + " Detector not switched: the peaks are neither saved nor kept "
                              "elsewhere.\n"),
            std::string::npos)
      << told;
  EXPECT_NE(told.find(stays + " The next session in " + f.path.string() +
                      " offers them to be saved.\n"),
            std::string::npos)
      << told;
  EXPECT_NE(read_file(temp).find(",1521.000,"), std::string::npos) << read_file(temp);

  // A folder it can write: the picks left are offered (No keeps them), then a pick on each file,
  // not saved at n and at Exit.
  EXPECT_EQ(wait_for(start_session(f.path, "writable",
                                   "menu \"Utilities II\" \"Level 1 (All)\"\n" + read +
                                       "answer No\nkey 1400 3000 2\nkey 0 0 n\nanswer No\n"
                                       "key 1300 3000 3\nkey 0 0 Q\n"
                                       "menu \"File\" \"Exit\"\nanswer No\n")),
            0);
  const std::string said = read_file(f.path / "writable.transcript");
  EXPECT_NE(said.find(" Not saved: 1 peak record of \"sample_001\" left in " + temp +
                      " is kept in " + temp + ".old2.\n"),
            std::string::npos)
      << said;
  for (const char* kept : {".old3", ".old4"}) {
    EXPECT_NE(said.find(question + " Not saved: 1 peak record in " + temp + " is kept in " + temp +
                        kept + ".\n"),
              std::string::npos)
        << kept << said;
  }
  EXPECT_EQ(read_file(f.path / "temp.pks.old"), "an earlier session's\n");
  const struct {
    const char* file;
    const char* pick;
    const char* of;
  } kept[] = {{"temp.pks.old2", ",1521.000,", "%sample_001 "},
              {"temp.pks.old3", ",1400.000,", "%sample_001 "},
              {"temp.pks.old4", ",1300.000,", "%sample_002 "}};
  for (const auto& k : kept) {
    const std::string text = read_file(f.path / k.file);
    EXPECT_EQ(text.rfind(k.of, 0), 0u) << k.file << text;
    EXPECT_NE(text.find(k.pick), std::string::npos) << k.file << text;
  }
  EXPECT_FALSE(fs::exists(f.path / "temp.pks"));
  EXPECT_FALSE(fs::exists(f.path / "sample_001.pk1"));

  // Nothing is offered to the next session.
  EXPECT_EQ(wait_for(start_session(f.path, "next", read + "key 0 0 Q\nmenu \"File\" \"Exit\"\n")),
            0);
  EXPECT_EQ(read_file(f.path / "next.transcript").find("[box]"), std::string::npos)
      << read_file(f.path / "next.transcript");
}

}  // namespace

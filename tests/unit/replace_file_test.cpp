#include "platform/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/plot.h"
#include "platform/units.h"
#include "unit/support/ended_process.h"
#include "unit/support/plot_test_frontend.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

// Sets the process umask for the life of the object.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// The file left by the rename has what a plain create gives: 0666 less the umask for a new
// name, the bits of the file already there otherwise.
TEST(ReplaceFile, TemporaryFileHasThePlainCreateMode) {
  struct Case {
    mode_t umask;
    int existing;  // mode of the file there before, -1 for none
    mode_t expected;
  };
  const Case cases[] = {
      {022, -1, 0644}, {077, -1, 0600}, {002, -1, 0664}, {027, -1, 0640},
      {022, 0664, 0664}, {077, 0644, 0644}, {022, 0600, 0600},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    Umask mask(c.umask);
    const fs::path target = dir.path() / "peaks.pks";
    if (c.existing >= 0) {
      test_support::write_file(target, "old\n");
      fs::permissions(target, static_cast<fs::perms>(c.existing));
    }
    int fd = -1;
    const std::string temp = create_replacement(target, ".ps", &fd);
    ASSERT_FALSE(temp.empty()) << std::oct << c.umask;
    EXPECT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(fs::path(temp).parent_path(), target.parent_path());
    EXPECT_TRUE(fs::path(temp).filename().string().starts_with(".peaks.pks.tmp-varesko-"));
    EXPECT_TRUE(temp.ends_with(".ps"));
    EXPECT_EQ(fs::file_size(temp), 0u);
    fs::rename(temp, target);
    EXPECT_EQ(mode_of(target), c.expected)
        << "umask " << std::oct << c.umask << " existing " << c.existing;
  }
}

TEST(ReplaceFile, EachCallGivesANewFileAndAMissingFolderFails) {
  ScratchDir dir;
  const fs::path target = dir.path() / "a.edf";
  const std::string first = create_replacement(target);
  const std::string second = create_replacement(target);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  errno = 0;
  EXPECT_EQ(create_replacement(dir.path() / "no" / "such.edf"), "");
  EXPECT_EQ(errno, ENOENT);
}

// Every writer that replaces a file through a temporary name: print files, snapshots and
// atomic units.
TEST(ReplaceFile, PrintFilesSnapshotsAndAtomicUnitsGetThePlainCreateMode) {
  for (const auto& [umask, expected] : {std::pair<mode_t, mode_t>{022, 0644}, {027, 0640}}) {
    ScratchDir dir;
    Umask mask(umask);
    test_support::PlotTestFrontend fe;
    Plot plot(fe);
    for (const char* spec : {"colour.ps/CPS", "mono.ps/PS", "laser.hp/HJ"}) {
      ASSERT_GT(plot.pgopen(spec), 0) << spec;
      plot.pgenv(0, 1, 0, 1, 0, 0);
      plot.pgclos();
    }
    ASSERT_GT(plot.pgopen("Snap/W9"), 0);
    plot.pgenv(0, 1, 0, 1, 0, 0);
    ASSERT_TRUE(plot.current()->render_png("0001-page1.png", 64, 48));
    for (const char* name : {"colour.ps", "mono.ps", "laser.hp", "0001-page1.png"})
      EXPECT_EQ(mode_of(name), expected) << name << " umask " << std::oct << umask;
  }

  // A file replaced by an atomic unit keeps the bits it had.
  ScratchDir dir;
  Umask mask(022);
  test_support::PlotTestFrontend fe;
  test_support::write_file("shared.edf", "old\n");
  fs::permissions("shared.edf", static_cast<fs::perms>(0664));
  Units units(fe);
  ASSERT_EQ(units.open(20, "shared.edf", {.atomic = true}), iostat::ok);
  ASSERT_EQ(units.write(20, "new"), iostat::ok);
  ASSERT_EQ(units.close(20), iostat::ok);
  EXPECT_EQ(test_support::read_file("shared.edf"), "new\n");
  EXPECT_EQ(mode_of("shared.edf"), 0664u);
}

// Temporary files left by a process that was killed before its renames are removed when the
// folder is next written; everything else stays.
TEST(ReplaceFile, DeadProcessTemporariesAreRemoved) {
  ScratchDir dir;
  const std::string dead = std::to_string(test_support::ended_process());
  const std::string live = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
  };
  const std::string mark = ".tmp-varesko-";
  const Case cases[] = {
      {".all.pks" + mark + dead + "-2", true},
      {".sample.d2r1" + mark + dead + "-0", true},
      {".page.png" + mark + dead + "-17.png", true},
      {".print.ps" + mark + dead + "-3.ps", true},
      {".laser.hp" + mark + dead + "-4.pcl", true},
      {".all.pks" + mark + live + "-2", false},         // a session that still runs
      {".locked" + mark + dead + "-1", false},          // held by a lock (another machine)
      {"all.pks" + mark + dead + "-2", false},          // not hidden: not one of ours
      {".all.pks" + mark + dead + "-2.txt", false},     // a suffix the program never gives
      {".all.pks" + mark + dead + "-x", false},
      {".all.pks" + mark + dead, false},
      {mark + dead + "-2", false},                      // no name before the mark
      {".all.pks.bak-" + dead + "-2", false},
      // Another program's (or a user's) temporaries of the same shape, without the mark.
      {".notes.tmp-" + dead + "-0", false},
      {".all.pks.tmp-" + dead + "-2", false},
      {".print.ps.tmp-" + dead + "-3.ps", false},
  };
  for (const Case& c : cases) test_support::write_file(c.name, "partial\n");
  fs::create_directory(".folder" + mark + dead + "-5");
  fs::create_symlink("all.pks", ".link" + mark + dead + "-6");
  const int held = ::open((".locked" + mark + dead + "-1").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // The first replacement made in the folder clears it.
  test_support::PlotTestFrontend fe;
  Units units(fe);
  ASSERT_EQ(units.open(20, "all.pks", {.atomic = true}), iostat::ok);
  ASSERT_EQ(units.write(20, "new"), iostat::ok);
  ASSERT_EQ(units.close(20), iostat::ok);
  ::close(held);

  for (const Case& c : cases) EXPECT_EQ(fs::exists(c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(".folder" + mark + dead + "-5"));
  EXPECT_TRUE(fs::is_symlink(".link" + mark + dead + "-6"));
  EXPECT_EQ(test_support::read_file("all.pks"), "new\n");
  // Nothing of the session's own is left behind either: only the one planted above.
  int own = 0;
  for (const auto& e : fs::directory_iterator("."))
    if (e.path().filename().string().starts_with(".all.pks" + mark + live + "-")) ++own;
  EXPECT_EQ(own, 1);
}

// A temporary file the session has open is locked while it is written: a cleaner that finds
// its process id ended (another machine's, or a reused id) leaves it.
TEST(ReplaceFile, OpenTemporaryIsLocked) {
  ScratchDir dir;
  int fd = -1;
  const std::string temp = create_replacement(fs::absolute("out.pks"), {}, &fd);
  ASSERT_FALSE(temp.empty());
  const int other = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

// A print file is written under its temporary name from its open to its close; it is locked
// all that time, so that a clean-up in another session that takes its process id for ended
// (another machine's, another process-id space's) leaves it: here a second name of the file
// with an ended id.
TEST(ReplaceFile, PrintFilesAreLockedUntilTheyAreRenamed) {
  const std::string dead = std::to_string(test_support::ended_process());
  for (const char* spec : {"colour.ps/CPS", "mono.ps/PS", "laser.hp/HJ"}) {
    SCOPED_TRACE(spec);
    ScratchDir dir;
    test_support::PlotTestFrontend fe;
    Plot plot(fe);
    ASSERT_GT(plot.pgopen(spec), 0);
    plot.pgenv(0, 1, 0, 1, 0, 0);
    std::string temp;
    for (const auto& e : fs::directory_iterator("."))
      if (e.path().filename().string().find(".tmp-") != std::string::npos) temp = e.path();
    ASSERT_FALSE(temp.empty());
    const std::string other = ".print.tmp-varesko-" + dead + "-1";
    ASSERT_EQ(::link(temp.c_str(), other.c_str()), 0);
    EXPECT_EQ(remove_dead_replacements("."), 0);
    EXPECT_TRUE(fs::exists(other));
    plot.pgclos();
    const std::string file = std::string(spec).substr(0, std::string(spec).find('/'));
    EXPECT_GT(fs::file_size(file), 0u);
    // Written and renamed: the second name is an ended process's file now.
    EXPECT_EQ(remove_dead_replacements("."), 1);
  }
}

}  // namespace
}  // namespace varesko

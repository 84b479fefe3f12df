#include "platform/units.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "unit/support/file_size_limit.h"
#include "unit/support/recording_frontend.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;

class UnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("varesko-units-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> read_all(int unit) {
    std::vector<std::string> out;
    std::string line;
    while (units_.read(unit, line) == iostat::ok) out.push_back(line);
    return out;
  }

  fs::path dir_;
  test::RecordingFrontend fe_;
  Units units_{fe_};
};

using Lines = std::vector<std::string>;

TEST_F(UnitsTest, OpenStatuses) {
  put("there.txt", "x\n");
  fs::create_directory(dir_ / "folder");
  struct Case {
    int unit;
    std::string name;
    OpenStatus status;
    int want;
  };
  const Case cases[] = {
      {3, path("missing.edf"), OpenStatus::old, iostat::no_file},
      {3, path("there.txt"), OpenStatus::new_file, iostat::file_exists},
      {3, path("folder"), OpenStatus::unknown, iostat::open_failed},
      {3, path("no/such/dir/f.txt"), OpenStatus::unknown, iostat::open_failed},
      {3, "", OpenStatus::unknown, iostat::open_failed},
      {3, std::string("a\0b", 3), OpenStatus::unknown, iostat::open_failed},
      {-1, path("x.txt"), OpenStatus::unknown, iostat::bad_unit},
      {6, path("x.txt"), OpenStatus::unknown, iostat::bad_unit},
      {3, path("there.txt"), OpenStatus::old, iostat::ok},
      {3, path("fresh.txt"), OpenStatus::new_file, iostat::ok},
      {3, path("made.txt"), OpenStatus::unknown, iostat::ok},
  };
  for (const auto& c : cases) {
    const int st = units_.open(c.unit, c.name, {.status = c.status});
    EXPECT_EQ(st, c.want) << c.name;
    EXPECT_EQ(units_.is_open(c.unit), st == iostat::ok || c.unit == 6) << c.name;
    units_.close(c.unit);
  }
  EXPECT_TRUE(Units::exists(path("fresh.txt")));
  EXPECT_TRUE(Units::exists(path("made.txt")));
  EXPECT_FALSE(Units::exists(path("missing.edf")));
  EXPECT_FALSE(Units::exists(path("folder")));
}

// Only regular files are taken: a FIFO or a device would hold a read for ever. Each open
// below must fail at once; none of them waits for a writer or reads.
TEST_F(UnitsTest, OnlyRegularFilesOpen) {
  put("plain.dat", "x\n");
  ASSERT_EQ(::mkfifo(path("fifo.dat").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.dat");
  fs::create_symlink(dir_ / "fifo.dat", dir_ / "to-fifo.dat");
  fs::create_symlink(dir_ / "plain.dat", dir_ / "to-plain.dat");
  struct Case {
    const char* name;
    OpenMode mode;
    int want;
  };
  const Case cases[] = {
      {"fifo.dat", {.status = OpenStatus::old}, iostat::open_failed},
      {"fifo.dat", {.status = OpenStatus::unknown}, iostat::open_failed},
      {"fifo.dat", {.status = OpenStatus::unknown, .append = true}, iostat::open_failed},
      {"fifo.dat", {.status = OpenStatus::unknown, .atomic = true}, iostat::open_failed},
      {"to-fifo.dat", {.status = OpenStatus::old}, iostat::open_failed},
      {"zero.dat", {.status = OpenStatus::old}, iostat::open_failed},
      {"zero.dat", {.status = OpenStatus::unknown}, iostat::open_failed},
      {"to-plain.dat", {.status = OpenStatus::old}, iostat::ok},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(units_.open(3, path(c.name), c.mode), c.want) << c.name;
    EXPECT_EQ(units_.is_open(3), c.want == iostat::ok) << c.name;
    units_.close(3);
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo.dat"));  // not replaced by the atomic open
  EXPECT_EQ(get("plain.dat"), "x\n");
  EXPECT_FALSE(Units::exists(path("fifo.dat")));
  EXPECT_FALSE(Units::exists(path("zero.dat")));
  EXPECT_TRUE(Units::exists(path("to-plain.dat")));
}

TEST_F(UnitsTest, UnknownRewritesFromTheStartOnlyWhenWritten) {
  put("KOLVA.out", "kept\n");
  ASSERT_EQ(units_.open(7, path("KOLVA.out")), 0);
  EXPECT_EQ(units_.name(7), path("KOLVA.out"));
  EXPECT_EQ(units_.close(7), 0);
  EXPECT_EQ(get("KOLVA.out"), "kept\n");

  put("test.dmp", "an older and longer file\nsecond line\n");
  ASSERT_EQ(units_.open(87, path("test.dmp") + "   "), 0);  // trailing blanks are ignored
  EXPECT_EQ(units_.write(87, "new"), 0);
  units_.close(87);
  EXPECT_EQ(get("test.dmp"), "new\n");
}

TEST_F(UnitsTest, CutWhenDoneOverwritesInPlaceAndEndsTheFileAfterTheWrites) {
  // Shorter, as long and longer than the file it replaces: after the close the file holds
  // the new records only.
  for (const char* text : {"ab", "abcdefghi", "abcdefghijklmnopqrstuvwxyz"}) {
    put("test.dmp", "123456789\n");
    ASSERT_EQ(units_.open(87, path("test.dmp"), {.cut_when_done = true}), 0);
    EXPECT_EQ(units_.write(87, text), 0);
    EXPECT_EQ(units_.close(87), 0);
    EXPECT_EQ(get("test.dmp"), std::string(text) + "\n");
  }
  // Read back through the unit after a rewind, and seen from another unit while open.
  put("test.dmp", "an older and longer file\nsecond line\n");
  ASSERT_EQ(units_.open(87, path("test.dmp"), {.cut_when_done = true}), 0);
  units_.write(87, "new");
  ASSERT_EQ(units_.open(1, path("test.dmp"), {.status = OpenStatus::old}), 0);
  EXPECT_EQ(read_all(1), (Lines{"new"}));
  units_.close(1);
  units_.write(87, "more");
  EXPECT_EQ(units_.rewind(87), 0);
  EXPECT_EQ(read_all(87), (Lines{"new", "more"}));
  units_.close(87);
  EXPECT_EQ(get("test.dmp"), "new\nmore\n");
  // Opened and not written, the file keeps its contents.
  ASSERT_EQ(units_.open(87, path("test.dmp"), {.cut_when_done = true}), 0);
  units_.close(87);
  EXPECT_EQ(get("test.dmp"), "new\nmore\n");
}

TEST_F(UnitsTest, FlushEndsACutWhenDoneFileAfterTheRecordsWritten) {
  put("test.dmp", "an older and longer file\nsecond line\n");
  ASSERT_EQ(units_.open(87, path("test.dmp"), {.cut_when_done = true}), 0);
  units_.write(87, "new");
  EXPECT_EQ(units_.flush(87), 0);
  EXPECT_EQ(get("test.dmp"), "new\n");
  units_.write(87, "more");
  EXPECT_EQ(units_.flush(87), 0);
  EXPECT_EQ(get("test.dmp"), "new\nmore\n");
}

// A unit opened again on its file with reuse writes where a new open would: whatever happened
// to the name in between, the records end up in the file the name leads to, and only they.
TEST_F(UnitsTest, ReuseWritesWhereANewOpenWould) {
  const OpenMode dump{.cut_when_done = true, .reuse = true};
  struct Case {
    const char* what;
    std::function<void()> between;
  };
  const Case cases[] = {
      {"nothing", [] {}},
      {"removed", [this] { fs::remove(path("test.dmp")); }},
      {"replaced by a rename",
       [this] {
         put("other", "a file renamed over it\n");
         fs::rename(path("other"), path("test.dmp"));
       }},
      {"rewritten in place, longer", [this] { put("test.dmp", std::string(300, 'x')); }},
      {"cut to nothing", [this] { fs::resize_file(path("test.dmp"), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path("test.dmp"));
    ASSERT_EQ(units_.open(87, path("test.dmp"), dump), 0);
    units_.write(87, "the first dump, which is longer");
    units_.write(87, "than the second");
    ASSERT_EQ(units_.flush(87), 0);
    c.between();
    ASSERT_EQ(units_.open(87, path("test.dmp"), dump), 0);
    EXPECT_EQ(units_.write(87, "second"), 0);
    ASSERT_EQ(units_.flush(87), 0);
    EXPECT_EQ(get("test.dmp"), "second\n");
    EXPECT_EQ(units_.close(87), 0);
    EXPECT_EQ(get("test.dmp"), "second\n");
    EXPECT_EQ(files(), (Lines{"test.dmp"}));
  }

  // A relative name follows the current directory.
  fs::create_directory(path("elsewhere"));
  const fs::path was = fs::current_path();
  fs::current_path(dir_);
  ASSERT_EQ(units_.open(87, "test.dmp", dump), 0);
  units_.write(87, "here");
  units_.flush(87);
  fs::current_path(path("elsewhere"));
  ASSERT_EQ(units_.open(87, "test.dmp", dump), 0);
  units_.write(87, "there");
  units_.close(87);
  fs::current_path(was);
  EXPECT_EQ(get("test.dmp"), "here\n");
  EXPECT_EQ(get("elsewhere/test.dmp"), "there\n");
}

TEST_F(UnitsTest, ReuseWithAppendPositionsAtTheEndOfTheFileAsItIsNow) {
  const OpenMode out{.append = true, .reuse = true};
  put("test.out", "kept\n");
  ASSERT_EQ(units_.open(83, path("test.out"), out), 0);
  std::ofstream(path("test.out"), std::ios::binary | std::ios::app) << "added\n";
  ASSERT_EQ(units_.open(83, path("test.out"), out), 0);
  units_.write(83, "last");
  ASSERT_EQ(units_.flush(83), 0);
  EXPECT_EQ(get("test.out"), "kept\nadded\nlast\n");
  // Removed while open: the next open makes it again.
  fs::remove(path("test.out"));
  ASSERT_EQ(units_.open(83, path("test.out"), out), 0);
  EXPECT_EQ(units_.close(83), 0);
  EXPECT_TRUE(fs::is_regular_file(path("test.out")));
  EXPECT_EQ(get("test.out"), "");
}

TEST_F(UnitsTest, AppendGrowsTheFile) {
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(units_.open(19, path("Varesko.log"), {.append = true}), 0);
    units_.write(19, Rec().X(1).A("run").I(run, 2));
    units_.close(19);
  }
  EXPECT_EQ(get("Varesko.log"), " run 0\n run 1\n");
}

TEST_F(UnitsTest, WriteAfterRewindOrReadCutsTheRest) {
  ASSERT_EQ(units_.open(12, path("temp.pks")), 0);
  for (const char* l : {"%h1", "peak 1", "peak 2"}) units_.write(12, l);
  EXPECT_EQ(units_.rewind(12), 0);
  units_.write(12, "%h2");
  units_.close(12);
  EXPECT_EQ(get("temp.pks"), "%h2\n");

  put("f.txt", "a\nb\nc\n");
  ASSERT_EQ(units_.open(20, path("f.txt"), {.status = OpenStatus::old}), 0);
  std::string line;
  units_.read(20, line);
  units_.write(20, "B");
  units_.close(20);
  EXPECT_EQ(get("f.txt"), "a\nB\n");
}

TEST_F(UnitsTest, EndOfFileAndBackspace) {
  put("f.txt", "one\ntwo\nthree");  // the last record has no line end
  ASSERT_EQ(units_.open(20, path("f.txt"), {.status = OpenStatus::old}), 0);
  std::string line;
  EXPECT_EQ(units_.read(20, line), 0);
  EXPECT_EQ(units_.read(20, line), 0);
  EXPECT_EQ(units_.backspace(20), 0);
  EXPECT_EQ(units_.read(20, line), 0);
  EXPECT_EQ(line, "two");
  EXPECT_EQ(units_.read(20, line), 0);
  EXPECT_EQ(line, "three");
  EXPECT_EQ(units_.read(20, line), iostat::end);
  EXPECT_EQ(units_.read(20, line), iostat::end);  // stays at the end
  // A backspace after the end steps back over the end only; a second one over "three".
  EXPECT_EQ(units_.backspace(20), 0);
  EXPECT_EQ(units_.read(20, line), iostat::end);
  EXPECT_EQ(units_.backspace(20), 0);
  EXPECT_EQ(units_.backspace(20), 0);
  EXPECT_EQ(units_.read(20, line), 0);
  EXPECT_EQ(line, "three");
  // Backspace, then write: the record written replaces the last one.
  EXPECT_EQ(units_.backspace(20), 0);
  EXPECT_EQ(units_.write(20, "3"), 0);
  units_.rewind(20);
  EXPECT_EQ(read_all(20), (Lines{"one", "two", "3"}));
  // At the start, backspace does nothing.
  units_.rewind(20);
  EXPECT_EQ(units_.backspace(20), 0);
  EXPECT_EQ(units_.read(20, line), 0);
  EXPECT_EQ(line, "one");
  units_.close(20);

  put("empty.txt", "");
  ASSERT_EQ(units_.open(21, path("empty.txt"), {.status = OpenStatus::old}), 0);
  EXPECT_EQ(units_.read(21, line), iostat::end);
}

TEST_F(UnitsTest, TextReadsAcceptCrlfAndByteOrderMark) {
  put("win.txt", "\xEF\xBB\xBFVERSION: 3.1\r\nDATA:\r\n\r\n 1 2\r\n");
  ASSERT_EQ(units_.open(4, path("win.txt"), {.status = OpenStatus::old}), 0);
  EXPECT_EQ(read_all(4), (Lines{"VERSION: 3.1", "DATA:", "", " 1 2"}));
  units_.rewind(4);
  std::string line;
  units_.read(4, line);
  EXPECT_EQ(line, "VERSION: 3.1");  // the mark is dropped again after a rewind
  units_.close(4);

  // Only a mark at the very start is dropped.
  put("mid.txt", "a\n\xEF\xBB\xBF" "b\n");
  ASSERT_EQ(units_.open(4, path("mid.txt"), {.status = OpenStatus::old}), 0);
  EXPECT_EQ(read_all(4), (Lines{"a", "\xEF\xBB\xBF" "b"}));
}

TEST_F(UnitsTest, OverlongLineIsAnErrorAndIsSkipped) {
  put("long.txt", std::string(Units::max_text_record + 10, 'x') + "\nnext\n");
  ASSERT_EQ(units_.open(8, path("long.txt"), {.status = OpenStatus::old}), 0);
  std::string line;
  EXPECT_EQ(units_.read(8, line), iostat::bad_record);
  EXPECT_TRUE(line.empty());
  EXPECT_EQ(units_.read(8, line), 0);
  EXPECT_EQ(line, "next");
}

TEST_F(UnitsTest, ReadAndParseInOneCall) {
  put("f.txt", "    3   12\n1.5 2\n3\n7 8\n");
  ASSERT_EQ(units_.open(1, path("f.txt"), {.status = OpenStatus::old}), 0);
  int first = 0, last = 0;
  EXPECT_EQ(units_.read_fields(1).I(5, first).I(5, last).status(), 0);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 12);
  // A list that needs more values than a line holds takes them from the next line.
  float x = 0;
  int h = 0, k = 0;
  EXPECT_EQ(units_.read_free(1, x, h, k), 0);
  EXPECT_EQ(x, 1.5f);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(k, 3);
  // The file ends before the list is complete: end, the missing variables unchanged.
  int a = -1, b = -1, c = -1;
  EXPECT_EQ(units_.read_free(1, a, b, c), iostat::end);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(c, -1);
  EXPECT_EQ(units_.read_fields(1).I(5, first).status(), iostat::end);
}

TEST_F(UnitsTest, RecordWithSlashWritesSeveralLines) {
  ASSERT_EQ(units_.open(20, path("t.template1")), 0);
  EXPECT_EQ(units_.write(20, Rec().F(12.34, 10, 5).F(13.0, 10, 5).slash().I(2, 5)), 0);
  units_.close(20);
  EXPECT_EQ(get("t.template1"), "  12.34000  13.00000\n    2\n");
}

TEST_F(UnitsTest, UnitsThatAreNotOpenOrOfTheOtherForm) {
  std::string line;
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(units_.write(12, "lost"), iostat::not_open);
  EXPECT_EQ(units_.read(12, line), iostat::not_open);
  EXPECT_EQ(units_.read_bytes(12, bytes), iostat::not_open);
  EXPECT_EQ(units_.close(12), 0);
  EXPECT_EQ(units_.rewind(12), 0);
  EXPECT_EQ(units_.backspace(12), 0);
  EXPECT_FALSE(units_.is_open(12));
  EXPECT_EQ(units_.name(12), "");
  EXPECT_TRUE(files().empty());  // nothing was written anywhere

  ASSERT_EQ(units_.open(3, path("e.dat"), {.unformatted = true}), 0);
  EXPECT_EQ(units_.write(3, "text"), iostat::wrong_form);
  EXPECT_EQ(units_.read(3, line), iostat::wrong_form);
  ASSERT_EQ(units_.open(4, path("t.txt")), 0);
  EXPECT_EQ(units_.write_bytes(4, bytes), iostat::wrong_form);
  EXPECT_EQ(units_.read_bytes(4, bytes), iostat::wrong_form);
  EXPECT_EQ(units_.write_bytes(6, bytes), iostat::wrong_form);
}

TEST_F(UnitsTest, OpeningAnOpenUnitClosesItsFileFirst) {
  ASSERT_EQ(units_.open(31, path("range1.txt")), 0);
  units_.write(31, "first");
  ASSERT_EQ(units_.open(31, path("range2.txt")), 0);
  units_.write(31, "second");
  EXPECT_EQ(get("range1.txt"), "first\n");
  EXPECT_EQ(units_.name(31), path("range2.txt"));
}

TEST_F(UnitsTest, AnotherUnitOnTheSameFileSeesEveryRecordWritten) {
  ASSERT_EQ(units_.open(12, path("temp.pks")), 0);
  units_.write(12, "%header");
  units_.write(12, "1,2");
  ASSERT_EQ(units_.open(1, path("temp.pks"), {.status = OpenStatus::old}), 0);
  EXPECT_EQ(read_all(1), (Lines{"%header", "1,2"}));
}

TEST_F(UnitsTest, RemoveOnClose) {
  ASSERT_EQ(units_.open(9, path("scratch.txt")), 0);
  units_.write(9, "x");
  EXPECT_EQ(units_.close(9, Dispose::remove), 0);
  EXPECT_TRUE(files().empty());
}

// ---------------------------------------------------------------------------------------------
// Unformatted records

TEST_F(UnitsTest, UnformattedRoundTripAndBackspace) {
  const std::string desc(120, 'd');
  ASSERT_EQ(units_.open(3, path("ecsaved.dat"), {.unformatted = true}), 0);
  Pack r0;
  for (int det = 0; det < 12; ++det) r0.text(desc, 120);
  const float tth = 6.5f;
  EXPECT_EQ(units_.write_bytes(3, r0.bytes()), 0);
  EXPECT_EQ(units_.write_bytes(3, Pack().put(tth).bytes()), 0);
  EXPECT_EQ(units_.write_bytes(3, {}), 0);
  units_.close(3);

  const std::string file = get("ecsaved.dat");
  ASSERT_EQ(file.size(), 1440u + 4 + 0 + 3 * 8);
  EXPECT_EQ(file.substr(0, 4), std::string("\xA0\x05\x00\x00", 4));  // 1440 bytes
  EXPECT_EQ(file.substr(4 + 1440, 4), std::string("\xA0\x05\x00\x00", 4));

  ASSERT_EQ(units_.open(3, path("ecsaved.dat"), {.status = OpenStatus::old, .unformatted = true}),
            0);
  std::vector<std::uint8_t> rec;
  EXPECT_EQ(units_.read_bytes(3, rec), 0);
  EXPECT_EQ(rec.size(), 1440u);
  EXPECT_EQ(units_.read_bytes(3, rec), 0);
  float back = 0;
  EXPECT_TRUE(Unpack(rec).get(back).ok());
  EXPECT_EQ(back, 6.5f);
  EXPECT_EQ(units_.backspace(3), 0);
  EXPECT_EQ(units_.read_bytes(3, rec), 0);
  EXPECT_EQ(rec.size(), 4u);
  EXPECT_EQ(units_.read_bytes(3, rec), 0);
  EXPECT_TRUE(rec.empty());
  EXPECT_EQ(units_.read_bytes(3, rec), iostat::end);
}

TEST_F(UnitsTest, CorruptUnformattedFilesGiveAnErrorNeverAWildRead) {
  auto bytes = [](std::initializer_list<int> v) {
    std::string out;
    for (int x : v) out.push_back(static_cast<char>(x));
    return out;
  };
  const std::string good = bytes({2, 0, 0, 0, 'a', 'b', 2, 0, 0, 0});
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"trailer differs", good + bytes({1, 0, 0, 0, 'z', 2, 0, 0, 0})},
      {"length past the end", good + bytes({0, 0, 0, 0x7F, 'a', 'b', 'c', 'd', 'e', 'f'})},
      {"huge length", good + bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd'})},
      {"truncated", good + bytes({5, 0})},
  };
  for (const auto& c : cases) {
    put("bad.dat", c.bytes);
    ASSERT_EQ(units_.open(3, path("bad.dat"), {.status = OpenStatus::old, .unformatted = true}),
              0);
    std::vector<std::uint8_t> rec;
    EXPECT_EQ(units_.read_bytes(3, rec), 0) << c.what;
    EXPECT_EQ(rec.size(), 2u) << c.what;
    EXPECT_EQ(units_.read_bytes(3, rec), iostat::bad_record) << c.what;
    EXPECT_EQ(rec.size(), 2u) << c.what;  // untouched
    EXPECT_EQ(units_.read_bytes(3, rec), iostat::bad_record) << c.what;  // still there
    units_.close(3);
  }
}

// ---------------------------------------------------------------------------------------------
// Atomic replace

TEST_F(UnitsTest, AtomicReplaceAppearsOnlyOnAGoodClose) {
  put("Fe.pk1", "old\n");
  ASSERT_EQ(units_.open(12, path("Fe.pk1"), {.atomic = true}), 0);
  units_.write(12, "new");
  EXPECT_EQ(get("Fe.pk1"), "old\n");
  EXPECT_EQ(files().size(), 2u);  // the file and its temporary
  EXPECT_EQ(units_.close(12), 0);
  EXPECT_EQ(get("Fe.pk1"), "new\n");
  EXPECT_EQ(files(), (Lines{"Fe.pk1"}));

  // Abandoned: the earlier file stays, the temporary goes.
  ASSERT_EQ(units_.open(12, path("Fe.pk1"), {.atomic = true}), 0);
  units_.write(12, "half");
  EXPECT_EQ(units_.close(12, Dispose::remove), 0);
  EXPECT_EQ(get("Fe.pk1"), "new\n");
  EXPECT_EQ(files(), (Lines{"Fe.pk1"}));

  // A new file, too.
  ASSERT_EQ(units_.open(3, path("default.edf"), {.status = OpenStatus::new_file, .atomic = true}),
            0);
  units_.write(3, "edf");
  EXPECT_FALSE(Units::exists(path("default.edf")));
  EXPECT_EQ(units_.close(3), 0);
  EXPECT_EQ(get("default.edf"), "edf\n");

  EXPECT_EQ(units_.open(3, path("default.edf"), {.status = OpenStatus::new_file, .atomic = true}),
            iostat::file_exists);
  EXPECT_EQ(units_.open(3, path("x.edf"), {.status = OpenStatus::old, .atomic = true}),
            iostat::no_file);
  EXPECT_EQ(units_.open(3, path("default.edf"), {.append = true, .atomic = true}),
            iostat::open_failed);
}

TEST_F(UnitsTest, AtomicReplaceKeepsTheOldFileWhenWritingFails) {
  put("ecsaved.dat", "good old file");
  ASSERT_EQ(units_.open(3, path("ecsaved.dat"), {.unformatted = true, .atomic = true}), 0);
  const std::vector<std::uint8_t> block(960, 0);
  int worst = 0;
  int closed = 0;
  {
    // Let the file system refuse everything past 1000 bytes.
    test_support::FileSizeLimit full(1000);
    ASSERT_TRUE(full.ok());
    for (int r = 0; r < 14; ++r) worst = std::max(worst, units_.write_bytes(3, block));
    closed = units_.close(3);
  }

  EXPECT_EQ(std::max(worst, closed), iostat::write_failed);
  EXPECT_EQ(closed, iostat::write_failed);
  EXPECT_EQ(get("ecsaved.dat"), "good old file");
  EXPECT_EQ(files(), (Lines{"ecsaved.dat"}));
}

TEST_F(UnitsTest, AFailedWriteIsKnownAfterAnotherOpenHasFlushedIt) {
  // Records that did not reach the file: the open of another unit flushes them (and fails),
  // so a later flush has nothing left to fail on; the unit still knows.
  ASSERT_EQ(units_.open(13, path("all.pks"), {.atomic = true}), 0);
  EXPECT_FALSE(units_.write_failed(13));
  {
    test_support::FileSizeLimit full(100);
    ASSERT_TRUE(full.ok());
    for (int r = 0; r < 10; ++r) units_.write(13, std::string(40, 'x'));
    ASSERT_EQ(units_.open(14, path("other"), {}), 0);
    EXPECT_EQ(units_.flush(13), iostat::ok);
    EXPECT_TRUE(units_.write_failed(13));
    EXPECT_FALSE(units_.write_failed(14));
  }
  EXPECT_EQ(units_.close(13), iostat::write_failed);
  EXPECT_FALSE(units_.write_failed(13));  // no longer open
  units_.close(14);
}

TEST_F(UnitsTest, AtomicFileIsCommittedWhenTheTableEnds) {
  {
    test::RecordingFrontend fe;
    Units units(fe);
    ASSERT_EQ(units.open(12, path("a.pk1"), {.atomic = true}), 0);
    units.write(12, "done");
  }
  EXPECT_EQ(files(), (Lines{"a.pk1"}));
  EXPECT_EQ(get("a.pk1"), "done\n");
}

// ---------------------------------------------------------------------------------------------
// Text windows

TEST_F(UnitsTest, KeyboardAndTextWindowGoToWindowZero) {
  EXPECT_TRUE(units_.is_open(5));
  EXPECT_TRUE(units_.is_open(6));
  EXPECT_EQ(units_.write(6, Rec().X(1).A("Data points:").I(5, 6).slash().X(1).A("next")), 0);
  EXPECT_EQ(units_.write(6, free_line("Closing unit ", 31, 4)), 0);
  using L = test::RecordingFrontend::Line;
  EXPECT_EQ(fe_.written, (std::vector<L>{{0, " Data points:     5"},
                                          {0, " next"},
                                          {0, " Closing unit           31           4"}}));

  fe_.type("    3   12");
  fe_.answers.push_back({WaitStatus::busy, ""});
  int a = 0, b = 0;
  EXPECT_EQ(units_.read_fields(5).I(5, a).I(5, b).status(), 0);
  EXPECT_EQ(b, 12);
  std::string line = "x";
  EXPECT_EQ(units_.read(5, line), iostat::busy);    // another read pending: no input
  EXPECT_EQ(units_.read(5, line), iostat::end);     // the front end closed
  EXPECT_TRUE(line.empty());
  EXPECT_EQ(fe_.reads_from, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(units_.close(6), 0);                    // the text window stays
  EXPECT_TRUE(units_.is_open(6));
}

TEST_F(UnitsTest, UserOpensATemporaryTextWindow) {
  ASSERT_EQ(units_.open(15, "user"), 0);
  EXPECT_EQ(fe_.opened_titles, (Lines{"user"}));
  EXPECT_EQ(units_.write(15, " Enter channel numbers to display"), 0);
  fe_.type("1, 2.5");
  int first = 0;
  float y = 0;
  EXPECT_EQ(units_.read_free(15, first, y), 0);
  EXPECT_EQ(y, 2.5f);
  EXPECT_EQ(fe_.reads_from, (std::vector<int>{1}));
  EXPECT_EQ(fe_.lines_of(1), (Lines{" Enter channel numbers to display"}));
  EXPECT_TRUE(fe_.lines_of(0).empty());
  EXPECT_EQ(units_.close(15), 0);
  EXPECT_EQ(fe_.closed_windows, (std::vector<int>{1}));
  EXPECT_FALSE(units_.is_open(15));

  // The name is taken without regard to case or trailing blanks; reopening the unit closes
  // the window it had.
  ASSERT_EQ(units_.open(15, "USER  "), 0);
  ASSERT_EQ(units_.open(15, "User"), 0);
  EXPECT_EQ(fe_.closed_windows, (std::vector<int>{1, 2}));
  EXPECT_TRUE(files().empty());
}

// ---- working files

// A working file opens only in a folder no other session holds. The second session is refused
// and leaves the first one's file as it was; the folder is free again when the first session
// ends, or when it has moved on and has no working file open there any more.
TEST_F(UnitsTest, WorkingFilesOfOneSessionPerFolder) {
  const OpenMode working{.working = true};
  fs::create_directories(dir_ / "x");
  fs::create_directories(dir_ / "y");
  test::RecordingFrontend other_fe;
  auto other = std::make_unique<Units>(other_fe);

  ASSERT_EQ(units_.open(12, path("x/temp.pks"), working), iostat::ok);
  ASSERT_EQ(units_.write(12, "first session"), iostat::ok);
  ASSERT_EQ(units_.flush(12), iostat::ok);
  EXPECT_EQ(other->open(12, path("x/temp.pks"), working), iostat::folder_in_use);
  EXPECT_EQ(other->open(87, path("x/test.dmp"), working), iostat::folder_in_use);
  EXPECT_FALSE(other->is_open(12));
  EXPECT_FALSE(fs::exists(path("x/test.dmp")));
  // Files that are not working files open as before, and a folder of its own is the other's.
  EXPECT_EQ(other->open(30, path("x/sample.pk1")), iostat::ok);
  EXPECT_EQ(other->open(87, path("y/test.dmp"), working), iostat::ok);
  EXPECT_EQ(units_.open(87, path("y/test.dmp"), working), iostat::folder_in_use);
  EXPECT_EQ(get("x/temp.pks"), "first session\n");

  // The first session moves to y once the other has ended: x is let go at that open, as no
  // working file of the first session is open there any more.
  other.reset();
  ASSERT_EQ(units_.close(12), iostat::ok);
  ASSERT_EQ(units_.open(87, path("y/test.dmp"), working), iostat::ok);
  test::RecordingFrontend third_fe;
  Units third(third_fe);
  EXPECT_EQ(third.open(12, path("x/temp.pks"), working), iostat::ok);
  EXPECT_EQ(third.open(83, path("y/test.out"), working), iostat::folder_in_use);

  // A folder where the session still has a working file open stays its own.
  ASSERT_EQ(units_.open(83, path("y/test.out"), working), iostat::ok);
  fs::create_directories(dir_ / "z");
  ASSERT_EQ(units_.open(12, path("z/temp.pks"), working), iostat::ok);
  EXPECT_EQ(third.open(87, path("y/test.dmp"), working), iostat::folder_in_use);
}

// A working file that this session may only read (left by another user's session) does not
// open: every use of it writes, and a connection for reading only would take each record
// without a word until the first check.
TEST_F(UnitsTest, AWorkingFileThatCanOnlyBeReadDoesNotOpen) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes every file";
  put("temp.pks", "earlier session\n");
  fs::permissions(path("temp.pks"), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(units_.open(12, path("temp.pks"), OpenMode{.working = true}), iostat::open_failed);
  EXPECT_FALSE(units_.is_open(12));
  // Read as an ordinary file it still opens.
  EXPECT_EQ(units_.open(12, path("temp.pks")), iostat::ok);
  EXPECT_EQ(get("temp.pks"), "earlier session\n");
}

// A working file named relative to the current folder belongs to the folder current at its
// open: the hold follows a change of folder.
TEST_F(UnitsTest, WorkingFolderFollowsTheCurrentFolder) {
  const OpenMode working{.reuse = true, .working = true};
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  const fs::path old = fs::current_path();
  fs::current_path(dir_ / "a");
  ASSERT_EQ(units_.open(83, "test.out", working), iostat::ok);
  fs::current_path(dir_ / "b");
  ASSERT_EQ(units_.open(83, "test.out", working), iostat::ok);
  fs::current_path(old);
  test::RecordingFrontend other_fe;
  Units other(other_fe);
  EXPECT_EQ(other.open(83, path("a/test.out"), working), iostat::ok);
  EXPECT_EQ(other.open(87, path("b/test.dmp"), working), iostat::folder_in_use);
}

// A working file is the folder's own regular file: a link (to a file elsewhere, or to no file
// yet) or a second name of another file is neither written nor read through, and what it
// leads to stays as it was. A plain name opens as before, and an ordinary open of the same
// link still follows it.
TEST_F(UnitsTest, AWorkingFileThatIsALinkOrAnotherNameIsNotOpened) {
  fs::create_directories(dir_ / "data");
  fs::create_directories(dir_ / "elsewhere");
  put("elsewhere/notes.txt", "a user's notes\n");
  struct Case {
    const char* what;
    std::function<void(const fs::path& name)> make;
    OpenStatus status;
  };
  const fs::path notes = dir_ / "elsewhere" / "notes.txt";
  const fs::path fresh = dir_ / "elsewhere" / "fresh.txt";
  const Case cases[] = {
      {"link to a file", [&](const fs::path& n) { fs::create_symlink(notes, n); },
       OpenStatus::unknown},
      {"link read as old", [&](const fs::path& n) { fs::create_symlink(notes, n); },
       OpenStatus::old},
      {"relative link", [&](const fs::path& n) { fs::create_symlink("../elsewhere/notes.txt", n); },
       OpenStatus::unknown},
      {"link to no file yet", [&](const fs::path& n) { fs::create_symlink(fresh, n); },
       OpenStatus::unknown},
      {"second name", [&](const fs::path& n) { fs::create_hard_link(notes, n); },
       OpenStatus::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path name = dir_ / "data" / "temp.pks";
    fs::remove(name);
    c.make(name);
    EXPECT_EQ(units_.open(12, name.string(), {.status = c.status, .working = true}),
              iostat::not_own_file);
    EXPECT_FALSE(units_.is_open(12));
    EXPECT_EQ(get("elsewhere/notes.txt"), "a user's notes\n");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(fs::is_symlink(name) || fs::hard_link_count(name) == 2);
  }
  fs::remove(dir_ / "data" / "temp.pks");
  ASSERT_EQ(units_.open(12, path("data/temp.pks"), {.working = true}), iostat::ok);
  ASSERT_EQ(units_.write(12, "own"), iostat::ok);
  ASSERT_EQ(units_.close(12), iostat::ok);
  EXPECT_EQ(get("data/temp.pks"), "own\n");
  fs::create_symlink(notes, dir_ / "data" / "notes.lnk");
  ASSERT_EQ(units_.open(30, path("data/notes.lnk"), {.status = OpenStatus::old}), iostat::ok);
  EXPECT_EQ(read_all(30), (Lines{"a user's notes"}));
}

// The folder of a working file is held by a lock file as well, which names the session; a
// second session sees it also where it cannot lock the folder, and the session that made it
// removes it as it lets the folder go. A lock file found there is taken over only from a
// process of this machine that has ended (or whose id went to a later process, or whose
// machine has been started again since); one of another machine, or one that does not read,
// keeps the folder another session's and is named so that the user can remove it.
TEST_F(UnitsTest, LockFileOfAWorkingFolder) {
  const std::string lock = path(FolderLocks::lock_file_name);
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::string boot;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
  if (boot.empty()) boot = "-";
  // The start of this process, as the system gives it.
  std::string stat;
  std::getline(std::ifstream("/proc/self/stat"), stat);
  std::istringstream after(stat.substr(stat.rfind(')') + 1));
  std::string start;
  for (int i = 3; i <= 22; ++i) after >> start;
  const pid_t ended = [] {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int st = 0;
    ::waitpid(pid, &st, 0);
    return pid;
  }();
  const std::string me = std::to_string(::getpid());
  auto owner = [&](const std::string& pid, const std::string& started, const std::string& b,
                   const std::string& h) {
    return "varesko pid=" + pid + " start=" + started + " boot=" + b + " host=" + h + "\n";
  };
  struct Case {
    const char* what;
    std::string text;  // the lock file found; kLink: a link to a file elsewhere
    int want;
    bool made_long_ago = false;  // last changed a minute before
  };
  const std::string kLink = "(a link)";
  const Case cases[] = {
      {"a process that ended", owner(std::to_string(ended), "0", boot, host), iostat::ok},
      {"an id given to a later process", owner(me, "1", boot, host), iostat::ok},
      {"a machine started since", owner(me, start, "another-boot", host),
       boot == "-" ? iostat::folder_in_use : iostat::ok},
      {"a process that runs", owner(me, start, boot, host), iostat::folder_in_use},
      {"another machine", owner("1", "0", boot, std::string(host) + "-other"),
       iostat::folder_in_use},
      {"not a lock file", "ham and eggs\n", iostat::folder_in_use},
      {"cut short", owner(me, start, boot, host).substr(0, 20), iostat::folder_in_use},
      {"empty", "\n", iostat::folder_in_use},
      // Made and not yet named by a session that runs; left so by one that ended (or by a
      // crash that lost the line) when it is long made.
      {"nothing in it yet", "", iostat::folder_in_use, false},
      {"nothing in it long after it was made", "", iostat::ok, true},
      {"cut short long after it was made", owner(me, start, boot, host).substr(0, 20),
       iostat::ok, true},
      {"not a lock file long after it was made", "ham and eggs\n", iostat::folder_in_use, true},
      {"a link", kLink, iostat::folder_in_use},
  };
  put("elsewhere.txt", "kept\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::RecordingFrontend other_fe;
    {
      Units other(other_fe);
      fs::remove(lock);
      if (c.text == kLink) {
        fs::create_symlink(path("elsewhere.txt"), lock);
      } else {
        put(FolderLocks::lock_file_name, c.text);
      }
      // Last changed a minute before, or else just now, however long a loaded machine takes
      // to come to the open.
      if (c.text != kLink) {
        fs::last_write_time(lock, fs::last_write_time(lock) + (c.made_long_ago
                                                                    ? -std::chrono::minutes(1)
                                                                    : std::chrono::minutes(1)));
      }
      EXPECT_EQ(other.open(12, path("temp.pks"), {.working = true}), c.want);
      if (c.want == iostat::ok) {
        // Taken over: the file names this session now, until it lets the folder go.
        EXPECT_EQ(get(FolderLocks::lock_file_name).rfind("varesko pid=" + me + " ", 0), 0u);
        EXPECT_EQ(other.take_unchecked_lock(), fs::path());
      } else {
        EXPECT_FALSE(other.is_open(12));
        const bool checked = std::string(c.what) == "a process that runs";
        EXPECT_EQ(other.take_unchecked_lock(), checked ? fs::path() : fs::path(lock));
        EXPECT_EQ(other.take_unchecked_lock(), fs::path());  // given once
      }
    }
    EXPECT_EQ(fs::exists(fs::symlink_status(lock)), c.want != iostat::ok);
  }
  EXPECT_EQ(get("elsewhere.txt"), "kept\n");
  // No file of the takeovers is left behind.
  fs::remove(lock);
  EXPECT_EQ(files(), (Lines{"elsewhere.txt", "temp.pks"}));
}

}  // namespace
}  // namespace varesko

#include "core/file_series.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

constexpr SeriesField kExt = SeriesField::extension;
constexpr SeriesField kBefore = SeriesField::before_extension;
constexpr SeriesField kGrow = SeriesField::growing_number;

struct StepCase {
  const char* name;
  SeriesField field;
  bool forward;
  SeriesStep result;
  const char* after;  // the name afterwards (unchanged unless stepped)
};

TEST(FileSeries, StepsTheNumberOfAName) {
  const StepCase cases[] = {
      // APS: the number is the extension.
      {"run.009", kExt, true, SeriesStep::stepped, "run.010"},
      {"run.099", kExt, true, SeriesStep::stepped, "run.100"},
      {"run.100", kExt, false, SeriesStep::stepped, "run.099"},
      {"/data/run.001", kExt, true, SeriesStep::stepped, "/data/run.002"},
      // NSLS: the digits before the extension, carried through all of them.
      {"run0100.med", kBefore, false, SeriesStep::stepped, "run0099.med"},
      {"run0012.med", kBefore, true, SeriesStep::stepped, "run0013.med"},
      {"run0999.med", kBefore, true, SeriesStep::stepped, "run1000.med"},
      {"run1000.med", kBefore, false, SeriesStep::stepped, "run0999.med"},
      {"run0009.MED", kBefore, true, SeriesStep::stepped, "run0010.MED"},
      {"x_10.chi", kBefore, false, SeriesStep::stepped, "x_09.chi"},
      {"wave7.udat", kBefore, true, SeriesStep::stepped, "wave8.udat"},
      // No extension: the number ends the name.
      {"scan0041", kBefore, true, SeriesStep::stepped, "scan0042"},
      // A letter in the number's place steps as a letter.
      {"scan_a.med", kBefore, true, SeriesStep::stepped, "scan_b.med"},
      {"run.012", kBefore, true, SeriesStep::stepped, "ruo.012"},
      {"run.00a", kExt, true, SeriesStep::stepped, "run.00b"},
      {"run.med", kExt, true, SeriesStep::stepped, "run.mee"},
  };
  for (const StepCase& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(step_series_name(name, c.field, c.forward), c.result) << c.name;
    EXPECT_EQ(name, c.after) << c.name;
  }
}

TEST(FileSeries, DottedStemsAndFoldersKeepTheirDots) {
  const StepCase cases[] = {
      {"P3.3-GPa-T1950C-408psi-Fe-scan.001", kExt, true, SeriesStep::stepped,
       "P3.3-GPa-T1950C-408psi-Fe-scan.002"},
      {"P3.3-GPa-T1950C-408psi-Fe-scan.002", kExt, false, SeriesStep::stepped,
       "P3.3-GPa-T1950C-408psi-Fe-scan.001"},
      {"P3.3-GPa-scan0007.med", kBefore, true, SeriesStep::stepped, "P3.3-GPa-scan0008.med"},
      {"/data/beam.time.2/run0012.med", kBefore, true, SeriesStep::stepped,
       "/data/beam.time.2/run0013.med"},
      {"/data/v1.005/scan.005", kExt, true, SeriesStep::stepped, "/data/v1.005/scan.006"},
      // A dotted folder and a file name without extension: the number ends the name.
      {"/data/v1.005/scan0005", kBefore, true, SeriesStep::stepped, "/data/v1.005/scan0006"},
      // ... and there is no extension to step; the folder's dot is never used.
      {"/data/v1.005/scan0005", kExt, true, SeriesStep::no_number, "/data/v1.005/scan0005"},
      // A folder ending in digits is not part of the number.
      {"/data/run12/.med", kBefore, true, SeriesStep::no_number, "/data/run12/.med"},
  };
  for (const StepCase& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(step_series_name(name, c.field, c.forward), c.result) << c.name;
    EXPECT_EQ(name, c.after) << c.name;
  }
}

TEST(FileSeries, TheEndsOfASeriesAreReportedNotWrapped) {
  const StepCase cases[] = {
      {"run.999", kExt, true, SeriesStep::no_next, "run.999"},
      {"run.000", kExt, false, SeriesStep::no_previous, "run.000"},
      {"run9999.med", kBefore, true, SeriesStep::no_next, "run9999.med"},
      {"run0000.med", kBefore, false, SeriesStep::no_previous, "run0000.med"},
      {"scan_z.med", kBefore, true, SeriesStep::no_next, "scan_z.med"},
      {"scan_A.med", kBefore, false, SeriesStep::no_previous, "scan_A.med"},
      {"run_.med", kBefore, true, SeriesStep::no_number, "run_.med"},
      {".med", kBefore, true, SeriesStep::no_number, ".med"},
      {"", kBefore, true, SeriesStep::no_number, ""},
      {"", kExt, true, SeriesStep::no_number, ""},
      {"run.", kExt, true, SeriesStep::no_number, "run."},
      {"run.m", kExt, true, SeriesStep::no_number, "run.m"},
  };
  for (const StepCase& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(step_series_name(name, c.field, c.forward), c.result) << c.name;
    EXPECT_EQ(name, c.after) << c.name;
  }
}

// Chi and waveform series are numbered without a fixed width: past all nines the number takes
// one more digit; backwards it keeps its width; only digits step there.
TEST(FileSeries, NumbersOfFreeWidthGrow) {
  const StepCase cases[] = {
      {"wave_9.udat", kGrow, true, SeriesStep::stepped, "wave_10.udat"},
      {"/d.1/x_99.chi", kGrow, true, SeriesStep::stepped, "/d.1/x_100.chi"},
      {"x_0999.chi", kGrow, true, SeriesStep::stepped, "x_1000.chi"},
      {"x_9", kGrow, true, SeriesStep::stepped, "x_10"},
      {"x_41.chi", kGrow, true, SeriesStep::stepped, "x_42.chi"},
      {"x_10.chi", kGrow, false, SeriesStep::stepped, "x_09.chi"},
      {"x_0.chi", kGrow, false, SeriesStep::no_previous, "x_0.chi"},
      {"echo.udat", kGrow, true, SeriesStep::no_number, "echo.udat"},
      {"9.chi", kGrow, true, SeriesStep::stepped, "10.chi"},
  };
  for (const StepCase& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(step_series_name(name, c.field, c.forward), c.result) << c.name;
    EXPECT_EQ(name, c.after) << c.name;
  }
}

// Stepping back, a number that grew a digit (x_10 after x_9) gives it up again when the series
// has no leading zeros: the file that is there is named, the padded name otherwise.
TEST(FileSeries, FreeWidthStepsBackToTheFileThatIsThere) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    const char* after;
  };
  const Case cases[] = {
      {"x_10.chi", {"x_9.chi"}, "x_9.chi"},
      {"x_100.udat", {"x_99.udat"}, "x_99.udat"},
      {"x_10.chi", {"x_09.chi", "x_9.chi"}, "x_09.chi"},
      {"x_10.chi", {}, "x_09.chi"},
      {"x_010.chi", {"x_9.chi", "x_09.chi"}, "x_009.chi"},
      {"x_11.chi", {"x_1.chi"}, "x_10.chi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScratchDir dir;
    for (const char* f : c.files) test_support::write_file(dir.path() / f, "t\n");
    test_support::TestSession t;
    t.s.data_file_state.step_dir = 0;
    std::string name = (dir.path() / c.name).string();
    EXPECT_EQ(step_file_name(t.s, name, kGrow), SeriesStep::stepped);
    EXPECT_EQ(name, (dir.path() / c.after).string());
  }
}

TEST(FileSeries, TheFileTypeAndReadModeChooseThePlace) {
  struct Case {
    int file_type;
    int series_mode;
    const char* after;
  };
  // An APS name steps its extension only once a multi-element file has been read (mode 2).
  const Case cases[] = {
      {1, 2, "run0012.013"},
      {1, 0, "run0013.012"},
      {2, 2, "run0013.012"},
      {2, 0, "run0013.012"},
  };
  for (const Case& c : cases) {
    test_support::TestSession t;
    t.s.data_file_state.file_type = c.file_type;
    t.s.data_file_state.series_mode = c.series_mode;
    std::string name = "run0012.012";
    EXPECT_EQ(step_file_name(t.s, name), SeriesStep::stepped);
    EXPECT_EQ(name, c.after) << c.file_type << " " << c.series_mode;
  }
}

TEST(FileSeries, DirectionFollowsStepDir) {
  struct Case {
    int step_dir;
    const char* after;
  };
  for (const Case& c : {Case{1, "run0013.med"}, Case{0, "run0011.med"}, Case{-1, "run0011.med"},
                        Case{2, "run0011.med"}}) {
    test_support::TestSession t;
    t.s.data_file_state.step_dir = c.step_dir;
    std::string name = "run0012.med";
    step_file_name(t.s, name);
    EXPECT_EQ(name, c.after) << c.step_dir;
    // step_file_name_back always goes back, whatever the direction.
    std::string back = "run0012.med";
    step_file_name_back(t.s, back);
    EXPECT_EQ(back, "run0011.med");
    EXPECT_EQ(t.transcript(), "");
  }
}

// The file that is not read is said at every message level.
TEST(FileSeries, TheEndOfASeriesIsSaid) {
  struct Case {
    int level;
    int step_dir;
    const char* name;
    const char* line;
  };
  const Case cases[] = {
      {1, 1, "/d/run9999.med", " *** No next file in the series of /d/run9999.med\n"},
      {2, 0, "/d/run0000.med", " *** No previous file in the series of /d/run0000.med\n"},
      {2, 1, "/d/run_.med", " *** No file number to step in /d/run_.med\n"},
      {3, 1, "/d/run9999.med", " *** No next file in the series of /d/run9999.med\n"},
      {4, 0, "/d/run0000.med", " *** No previous file in the series of /d/run0000.med\n"},
  };
  for (const Case& c : cases) {
    test_support::TestSession t;
    t.s.info_level.level = c.level;
    t.s.data_file_state.step_dir = c.step_dir;
    std::string name = c.name;
    EXPECT_NE(step_file_name(t.s, name), SeriesStep::stepped);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(t.transcript(), c.line);
  }
}

// Two names of one series lie as many members apart as their numbers differ, whatever their
// widths; names that differ anywhere else are of no one series.
TEST(FileSeries, DistanceAlongASeries) {
  struct Case {
    const char* from;
    const char* to;
    bool ok;
    long distance;
  };
  const Case cases[] = {
      {"/d/run_0.chi", "/d/run_2.chi", true, 2},
      {"/d/run_5.chi", "/d/run_2.chi", true, -3},
      {"/d/x_9.chi", "/d/x_10.chi", true, 1},
      {"/d/x_010.chi", "/d/x_9.chi", true, -1},
      {"/d/run0007.med", "/d/run0007.med", true, 0},
      {"/d/scan41", "/d/scan44", true, 3},
      {"/d/run_0.chi", "/e/run_1.chi", false, 0},   // another folder
      {"/d/run_0.chi", "/d/runb_1.chi", false, 0},  // another stem
      {"/d/run_0.chi", "/d/run_1.dat", false, 0},   // another extension
      {"/d/run.chi", "/d/run.chi", false, 0},       // no number
      {"", "/d/run_1.chi", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    long distance = 99;
    EXPECT_EQ(series_distance(c.from, c.to, distance), c.ok);
    if (c.ok) {
      EXPECT_EQ(distance, c.distance);
    } else {
      EXPECT_EQ(distance, 99);
    }
  }
}

// The search of n and N passes over the numbers that are no file to read (missing, a folder),
// says them, and says the end of the series where no file follows within its limit or where the
// numbering ends.
TEST(FileSeries, SearchPassesOverGaps) {
  test_support::ScratchDir dir;
  for (const char* f : {"run0001.med", "run0004.med", "run0009.med"})
    test_support::write_file(dir.path() / f, "x\n");
  std::filesystem::create_directory(dir.path() / "run0003.med");
  const std::string d = dir.path().string() + "/";
  auto readable = [](const std::string& n) { return Units::exists(n); };
  struct Case {
    const char* from;
    int step_dir;
    int limit;
    const char* found;  // nullptr: none
    std::string said;
  };
  const Case cases[] = {
      {"run0001.med", 1, 100, "run0004.med",
       " *** Passed over (no file to read): " + d + "run0002.med to " + d + "run0003.med\n"},
      {"run0004.med", 0, 100, "run0001.med",
       " *** Passed over (no file to read): " + d + "run0003.med to " + d + "run0002.med\n"},
      {"run0001.med", 0, 100, nullptr,
       " *** No previous file in the series of " + d + "run0001.med\n"},
      {"run0004.med", 1, 5, "run0009.med",
       " *** Passed over (no file to read): " + d + "run0005.med to " + d + "run0008.med\n"},
      {"run0004.med", 1, 4, nullptr,
       " *** No next file in the series of " + d +
           "run0004.med: none of the 4 next numbers is a file to read.\n"},
      {"run0009.med", 1, 100, nullptr,
       " *** No next file in the series of " + d +
           "run0009.med: none of the 100 next numbers is a file to read.\n"},
      {"run_.med", 1, 100, nullptr, " *** No file number to step in " + d + "run_.med\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.step_dir));
    test_support::TestSession t;
    t.s.info_level.level = 4;  // said at every level
    t.s.data_file_state.step_dir = c.step_dir;
    const std::string from = d + c.from;
    const SeriesSearch r = search_series(t.s, from, SeriesField::before_extension, c.limit, readable);
    EXPECT_EQ(r.found, c.found != nullptr);
    if (c.found) EXPECT_EQ(r.name, d + c.found);
    say_series_search(t.s, from, r, c.limit);
    EXPECT_EQ(t.transcript(), c.said);
  }
}

TEST(FileSeries, RealSeriesStepsForwardAndBack) {
  const std::filesystem::path dir = VARESKO_REAL_FIXTURES;
  const std::string first = (dir / "P3.3-GPa-T1950C-408psi-Fe-scan.001").string();
  if (!std::filesystem::exists(first)) GTEST_SKIP() << "no real fixtures at " << dir;
  test_support::TestSession t;
  t.s.data_file_state.file_type = 1;  // APS, after a read
  t.s.data_file_state.series_mode = 2;
  std::string name = first;
  for (const char* ext : {".002", ".003"}) {
    ASSERT_EQ(step_file_name(t.s, name), SeriesStep::stepped);
    EXPECT_EQ(name, (dir / (std::string("P3.3-GPa-T1950C-408psi-Fe-scan") + ext)).string());
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  }
  t.s.data_file_state.step_dir = 0;
  for (const char* ext : {".002", ".001"}) {
    ASSERT_EQ(step_file_name(t.s, name), SeriesStep::stepped);
    EXPECT_EQ(name, (dir / (std::string("P3.3-GPa-T1950C-408psi-Fe-scan") + ext)).string());
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  }
}

}  // namespace
}  // namespace varesko

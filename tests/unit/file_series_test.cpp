#include "core/file_series.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

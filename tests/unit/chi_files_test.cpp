// Chi files: the reader (a real beamline chi file, small two- and three-column files, bad
// records, limits), the chi angle rules, the series step with its open retries, and the chi
// settings dialog.

#include "tools/chi_files.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "display/interactive_plot.h"
#include "display/peak_files.h"
#include "platform/plot.h"
#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;
using test_support::TestSession;
using test_support::write_file;

// Lines of the transcript, for looking up single lines.
std::vector<std::string> transcript_lines(const TestSession& t) {
  std::vector<std::string> out;
  std::string text = t.transcript();
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t nl = text.find('\n', from);
    out.push_back(text.substr(from, nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return out;
}

bool has_line(const TestSession& t, const std::string& line) {
  for (const std::string& l : transcript_lines(t))
    if (l == line) return true;
  return false;
}

// A chi file: title, three header lines, then the data lines.
std::string chi_text(const std::string& data) {
  return "Sample run title\n2-Theta Angle (Degrees)\nIntensity\n       3\n" + data;
}

// The session writes its working peak file into the scratch folder.
void use_scratch_output(Session& s, const ScratchDir& dir) {
  s.file_paths.output_directory_mode = 1;
  s.file_paths.alt_path = dir.path().string() + "/";
}

// Reads a chi file by name (mode 4).
int read_by_name(Session& s, const std::string& name) {
  s.current_pattern.data_file_name = name;
  int mode = 4;
  load_chi_file(s, mode);
  return mode;
}

TEST(ChiReader, RealBeamlineFile) {
  const fs::path real = VARESKO_REAL_FIXTURES;
  const fs::path file = real / "CeO2_Nov15_2013_003_0001.chi";
  if (real.empty() || !fs::exists(file)) GTEST_SKIP() << "real fixtures not found";
  ScratchDir dir;
  TestSession t;
  Session& s = t.s;
  use_scratch_output(s, dir);
  s.info_level.level = 2;

  EXPECT_EQ(read_by_name(s, file.string()), 4);
  const CurrentPattern& cp = s.current_pattern;
  ASSERT_EQ(cp.npts, 1110);
  EXPECT_FLOAT_EQ(cp.x_values[1], 5.2696204f);
  EXPECT_FLOAT_EQ(cp.y_values[1], 141.96071f);
  EXPECT_FLOAT_EQ(cp.x_values[1110], 26.794514f);
  EXPECT_FLOAT_EQ(cp.y_values[1110], 51.432213f);
  EXPECT_FLOAT_EQ(cp.ymax, 6191.7593f);  // point 114, the largest intensity of the file
  EXPECT_FLOAT_EQ(cp.pltbeg, 5.2696204f);
  EXPECT_FLOAT_EQ(cp.pltend, 26.794514f);
  EXPECT_EQ(cp.ipl1, 1);
  EXPECT_EQ(cp.ipl2, 1110);
  EXPECT_EQ(cp.column_count, 2);
  EXPECT_EQ(cp.data_file_name, file.string());
  EXPECT_FLOAT_EQ(s.plot_settings.overlay_ref_intensity, cp.ymax);
  EXPECT_EQ(s.detector_calibration.two_theta_code, 101.0f);
  EXPECT_EQ(s.detector_calibration.eparam, (Coefficients{0.0, 1.0, 0.0, 0.0}));
  const std::string title =
      "Z:\\500_500\\Data\\2013-3\\Ross\\HPmelting\\Mo\\cell_gs-1\\CeO2_Nov15_2013_003_0001.tif:";
  EXPECT_EQ(s.plot_titles.titles[1], title);
  EXPECT_EQ(s.chi_settings.chi_title, title);
  EXPECT_EQ(s.data_file_state.name_line, "CeO2_Nov15_2013_003_0001.");
  EXPECT_EQ(s.file_paths.data_dir_len, static_cast<int>(real.string().size() + 1));
  EXPECT_EQ(s.chi_settings.chi_file_name, file.string());
  EXPECT_TRUE(has_line(t, " Finished reading chi file.    1110 Points read.")) << t.transcript();
  // The working peak file was started afresh for the chi file.
  EXPECT_TRUE(fs::exists(dir.path() / "temp.pks"));
}

// The working peak file of a chi file carries that file's own title in its header, for the
// file chosen and for each file a series step reads (not the titles of the data read before:
// a chi file has no second title).
// The lines of the real chi file are about 3 points wide (0.0194 degrees a point): a pick of
// the line at 18.8561 degrees and one 4 points beside it, on its flank, are not surely one line
// (a pick once reached 5 points, and two lines 4 points apart were saved as one); both are kept
// and said. A pick one point off the line's top is of its line: it replaces the first.
TEST(ChiReader, APickOfTheRealFileReachesLessThanItsLinesAreApart) {
  const fs::path file = fs::path(VARESKO_REAL_FIXTURES) / "CeO2_Nov15_2013_003_0001.chi";
  if (!fs::exists(file)) GTEST_SKIP() << "real fixtures not found";
  ScratchDir dir;
  TestSession t("key 18.8561 1368 a\nkey 18.9337 700 b\nkey 0 0 Q\nkey 18.8755 1300 c\nkey 0 0 Q\n");
  Session& s = t.s;
  use_scratch_output(s, dir);
  s.info_level.level = 3;
  s.auto_fit_setup.create_pk_files = 1;
  ASSERT_EQ(read_by_name(s, file.string()), 4);
  s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
  t.plot.pgask(false);
  const fs::path pk = dir.path() / "CeO2_Nov15_2013_003_0001.pk1";
  const auto channels = [&pk] {
    std::vector<std::string> out;
    std::string text = test_support::read_file(pk);
    for (std::size_t at = text.find("\n  0,"); at != std::string::npos; at = text.find("\n  0,", at + 1))
      out.push_back(text.substr(at + 51, 8));
    return out;
  };
  for (int plot = 1; plot <= 2; ++plot) {
    int result = 0;
    t.fe.run_command([&] { plot_interactive(s, result); });
    save_current_pks(s, false);
  }
  EXPECT_EQ(channels(), (std::vector<std::string>{"  18.875", "  18.934"}));
  EXPECT_TRUE(has_line(t, " channel 18.856 and channel 18.934 on detector 1 may be one line: both "
                          "are kept."))
      << t.transcript();
  EXPECT_TRUE(has_line(t, " Of the 2 peak records saved in it before, 1 is replaced (channel "
                          "18.856 on detector 1) and 1 is kept."))
      << t.transcript();
}

TEST(ChiReader, WorkingPeakFileCarriesTheTitleOfItsFile) {
  ScratchDir dir;
  write_file(dir.path() / "run_001.chi", "run at chi 15\nx\ny\n1\n10 1\n");
  write_file(dir.path() / "run_002.chi", "run at chi 45\nx\ny\n1\n10 2\n");
  TestSession t("choose \"" + (dir.path() / "run_001.chi").string() + "\"\n");
  Session& s = t.s;
  use_scratch_output(s, dir);
  s.plot_titles.titles[1] = "Gold at 5 GPa";
  s.plot_titles.titles[2] = "the spectrum shown before";
  auto title_lines = [&dir] { return test_support::peak_file_titles(dir.path() / "temp.pks"); };
  const std::string no_title = "%" + std::string(80, ' ');
  read_chi_file(s, false);
  EXPECT_EQ(title_lines(), (std::vector<std::string>{
                               "%" + std::string("run at chi 15").append(67, ' '), no_title}));
  int mode = 3;
  load_chi_file(s, mode);
  ASSERT_EQ(mode, 3);
  EXPECT_EQ(title_lines(), (std::vector<std::string>{
                               "%" + std::string("run at chi 45").append(67, ' '), no_title}));
  EXPECT_EQ(s.plot_titles.titles[2], "");
}

// Small files: what each leaves in the pattern and what the text window shows.
TEST(ChiReader, SmallFilesAndBadRecords) {
  struct Case {
    const char* what;
    std::string text;
    int header_lines;
    int npts;
    std::vector<float> y;  // intensities of the points read
    float ymax;
    float ymin;
    std::vector<std::string> lines;  // text-window lines expected among the others
  };
  const std::string ok = "Finished reading chi file.";
  const Case cases[] = {
      {"blanks and commas", chi_text("10.0 5.0\n10.5,7.5\n\n  11.0 , 2.0\n"), 4, 3,
       {5.0f, 7.5f, 2.0f}, 7.5f, -3.0f,
       {" Finished reading chi file.       3 Points read."}},
      {"all below one: ymax stays 1", chi_text("10 0.2\n11 0.5\n"), 4, 2, {0.2f, 0.5f}, 1.0f,
       -3.0f, {}},
      {"negative intensities are raised", chi_text("10 -25\n11 5\n12 -3\n"), 4, 3,
       {0.0f, 30.0f, 22.0f}, 30.0f, 0.0f,
       {" Largest negative intensity:   -25.0000000    "}},
      // The top is the raised data's largest value (at least 1), not the floor raised too.
      {"every intensity negative", chi_text("10 -5\n11 -2\n12 -4.5\n"), 4, 3,
       {0.0f, 3.0f, 0.5f}, 3.0f, 0.0f, {" Largest negative intensity:   -5.00000000    "}},
      {"raised data below one: ymax stays 1", chi_text("10 -0.5\n11 -0.2\n"), 4, 2,
       {0.0f, 0.3f}, 1.0f, 0.0f, {" Largest negative intensity:  -0.500000000    "}},
      {"a bad record keeps the points read before it", chi_text("10 1\n11 2\n12 x\n13 4\n"), 4, 2,
       {1.0f, 2.0f}, 2.0f, -3.0f,
       {" Error reading chi data.     2 Points read.     2    4"}},
      {"one value is a bad record", chi_text("10 1\n11\n"), 4, 1, {1.0f}, 1.0f, -3.0f,
       {" Error reading chi data.     1 Points read.     2    4"}},
      {"one header line: the title only", "title\n10 3\n11 4\n", 1, 2, {3.0f, 4.0f}, 4.0f, -3.0f,
       {}},
      {"no header lines behave as one", "title\n10 3\n", 0, 1, {3.0f}, 3.0f, -3.0f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestSession t;
    Session& s = t.s;
    use_scratch_output(s, dir);
    s.info_level.level = 2;
    s.chi_settings.chi_header_lines = c.header_lines;
    s.current_pattern.ymin = -3.0f;
    const std::string name = (dir.path() / "run_5.chi").string();
    write_file(name, c.text);
    const bool complete = c.lines.empty() || c.lines[0].find("Error") == std::string::npos;
    // A file read short is told apart from one read to its end.
    EXPECT_EQ(read_by_name(s, name), complete ? 4 : kChiReadShort);
    EXPECT_EQ(s.chi_settings.last_read_complete, complete ? 1 : 0);
    const CurrentPattern& cp = s.current_pattern;
    ASSERT_EQ(cp.npts, c.npts);
    for (int i = 1; i <= c.npts; ++i) EXPECT_FLOAT_EQ(cp.y_values[i], c.y[i - 1]) << i;
    EXPECT_FLOAT_EQ(cp.ymax, c.ymax);
    EXPECT_FLOAT_EQ(cp.ymin, c.ymin);
    EXPECT_EQ(cp.ipl2, c.npts);
    // Whatever was read is the pattern, of two-theta data.
    EXPECT_EQ(s.detector_calibration.two_theta_code, 101.0f);
    for (const std::string& line : c.lines) EXPECT_TRUE(has_line(t, line)) << line;
    const bool finished = t.transcript().find(ok) != std::string::npos;
    EXPECT_EQ(finished, complete);
  }
}

// A chi file is read with x in degrees two-theta. One whose line 2 names another axis
// (d-spacing, Q, a radial distance) would give every d and strain of its fits wrong without a
// word: it is not read, and said at every message level. A label that names no axis, or none
// at all, is read as ever.
TEST(ChiReader, XAxisOtherThanTwoTheta) {
  struct Case {
    const char* label;
    bool read;
  };
  const Case cases[] = {
      {"2-Theta Angle (Degrees)", true}, {"", true},
      {"Data of run 5", true},           {"D-spacing (Angstroms)", false},
      {"  d (A)", false},                {"Q (Inverse Nanometres)", false},
      {"Radial distance (mm)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    TestSession t;
    Session& s = t.s;
    use_scratch_output(s, dir);
    s.info_level.level = 3;
    const std::string name = (dir.path() / "run_5.chi").string();
    write_file(name, std::string("title\n") + c.label + "\n\n       2\n3.1 10\n3.2 20\n");
    EXPECT_EQ(read_by_name(s, name), c.read ? 4 : kChiReadShort);
    EXPECT_EQ(s.current_pattern.npts, c.read ? 2 : 0);
    std::string label = c.label;
    label.erase(0, label.find_first_not_of(' '));
    const std::string refused = " Not read: the x axis of " + name + " is \"" + label +
                                "\" (its line 2); chi files are read with x in degrees two-theta.";
    EXPECT_EQ(has_line(t, refused), !c.read) << t.transcript();
  }
}

TEST(ChiReader, ThreeColumnsThroughTheChooser) {
  ScratchDir dir;
  const std::string name = (dir.path() / "esd_1.chi").string();
  write_file(name, chi_text("10 100 10\n11 200 14.1\n"));
  TestSession t("choose \"" + name + "\"\n");
  Session& s = t.s;
  use_scratch_output(s, dir);
  s.chi_settings.three_column = 1;
  int mode = 1;
  load_chi_file(s, mode);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(s.current_pattern.npts, 2);
  EXPECT_EQ(s.current_pattern.column_count, 3);
  EXPECT_FLOAT_EQ(s.current_pattern.esd_values[2], 14.1f);
  EXPECT_EQ(s.auto_fit_setup.filefirst, name);
  // Mode 2 reads two columns whatever three_column says: the third value is ignored.
  TestSession t2("choose \"" + name + "\"\n");
  use_scratch_output(t2.s, dir);
  t2.s.chi_settings.three_column = 1;
  mode = 2;
  load_chi_file(t2.s, mode);
  EXPECT_EQ(t2.s.current_pattern.column_count, 2);
  EXPECT_EQ(t2.s.current_pattern.npts, 2);
}

// The pattern arrays hold 40000 points, the esd array 4096: the read stops there and the
// points read become the pattern.
TEST(ChiReader, PointLimits) {
  struct Case {
    int columns;
    int lines;
    int npts;
    std::string message;
  };
  const Case cases[] = {
      {2, 40001, 40000, " Too many data points. 40001 Points read."},
      {3, 4097, 4096, " Too many data points.  4097 Points read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    ScratchDir dir;
    std::string data;
    for (int i = 1; i <= c.lines; ++i) data += std::to_string(i) + (c.columns == 3 ? " 1 1\n" : " 1\n");
    const std::string name = (dir.path() / "big_1.chi").string();
    write_file(name, chi_text(data));
    TestSession t("choose \"" + name + "\"\n");
    use_scratch_output(t.s, dir);
    t.s.chi_settings.three_column = c.columns == 3 ? 1 : 0;
    int mode = 1;
    load_chi_file(t.s, mode);
    EXPECT_EQ(mode, kChiReadShort);
    EXPECT_EQ(t.s.current_pattern.npts, c.npts);
    EXPECT_FLOAT_EQ(t.s.current_pattern.pltend, static_cast<float>(c.npts));
    EXPECT_TRUE(has_line(t, c.message)) << t.transcript();
  }
}

TEST(ChiAngle, FromTheName) {
  struct Case {
    const char* name;
    bool ok;
    float angle;
  };
  // The whole number between the last "_" and the extension (the last "." of the name): an
  // angle of three digits or with a sign keeps its decimals.
  const Case cases[] = {
      {"run_45.chi", true, 45.0f},
      {"run_7.5.chi", true, 7.5f},
      {"/data/run_22.5.chi", true, 22.5f},
      {"run_112.5.chi", true, 112.5f},
      {"run_-112.5.chi", true, -112.5f},
      {"run_-7.5.chi", true, -7.5f},
      {"run_+45.25.chi", true, 45.25f},
      {"run_180.chi", true, 180.0f},
      {"run_-180.chi", true, -180.0f},
      {"run_12345.chi", true, 12345.0f},
      {"/data.d/x_-7.chi", true, -7.0f},
      {"run_0045", true, 45.0f},             // no extension
      {"/data/run.chi", false, 0.0f},        // no "_": "run" does not read
      {"run_.chi", false, 0.0f},
      {"run_ab.chi", false, 0.0f},
      {"run_nan.chi", false, 0.0f},
      {"run_112,5.chi", false, 0.0f},        // two values, not 112 with its decimals lost
      {"run_45 5.chi", false, 0.0f},
      {"a_1/run.chi", false, 0.0f},          // the "_" of a folder is not the name's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float angle = -99.0f;
    EXPECT_EQ(chi_angle_from_name(c.name, angle), c.ok);
    if (c.ok) {
      EXPECT_FLOAT_EQ(angle, c.angle);
    }
  }
}

// Chi of a series: from the name with its offset, or from the starting angle with its offset,
// stepping by the width: forward it grows, backward it goes back (the offset is added once).
TEST(ChiAngle, RulesAlongASeries) {
  ScratchDir dir;
  for (const char* n : {"run_44.chi", "run_45.chi", "run_46.chi"})
    write_file(dir.path() / n, chi_text("10 1\n"));
  const std::string first = (dir.path() / "run_44.chi").string();
  {
    TestSession t("choose \"" + first + "\"\n");
    Session& s = t.s;
    use_scratch_output(s, dir);
    s.chi_settings.starting_angle = 10.0f;
    s.chi_settings.angle_width = 5.0f;
    s.chi_settings.angle_offset = 1.0f;
    read_chi_file(s, false);
    EXPECT_FLOAT_EQ(s.chi_settings.current_chi, 11.0f);
    EXPECT_TRUE(has_line(t, " Chi angle:notfile     11.0000000    ")) << t.transcript();
    int mode = 3;
    load_chi_file(s, mode);
    EXPECT_FLOAT_EQ(s.chi_settings.current_chi, 16.0f);
    load_chi_file(s, mode);
    EXPECT_FLOAT_EQ(s.chi_settings.current_chi, 21.0f);
    EXPECT_EQ(s.chi_settings.chi_file_name, (dir.path() / "run_46.chi").string());
    s.data_file_state.step_dir = 0;  // back to the file before: its angle again
    load_chi_file(s, mode);
    EXPECT_FLOAT_EQ(s.chi_settings.current_chi, 16.0f);
    EXPECT_EQ(s.chi_settings.chi_file_name, (dir.path() / "run_45.chi").string());
  }
  {
    // Files read by name (as a run by directory reads them) where no file holds an angle yet:
    // the first lies at the starting angle, the next as many widths on as its number is, the
    // offset added once, as the table's header then says. A file chosen in mode 2 follows the
    // last one read.
    TestSession t("choose \"" + first + "\"\n");
    Session& s = t.s;
    use_scratch_output(s, dir);
    s.chi_settings.angle_width = 5.0f;
    s.chi_settings.angle_offset = 2.0f;
    s.chi_settings.starting_angle = 40.0f;
    EXPECT_EQ(read_by_name(s, (dir.path() / "run_45.chi").string()), 4);
    EXPECT_FLOAT_EQ(s.chi_settings.current_chi, 42.0f);
    EXPECT_EQ(read_by_name(s, (dir.path() / "run_46.chi").string()), 4);
    EXPECT_FLOAT_EQ(s.chi_settings.current_chi, 47.0f);
    EXPECT_FLOAT_EQ(s.chi_settings.current_chi_offset, 2.0f);
    s.data_file_state.step_dir = 0;
    int chosen = 2;
    load_chi_file(s, chosen);  // run_44.chi
    EXPECT_FLOAT_EQ(s.chi_settings.current_chi, 37.0f);
  }
  {
    // A run by directory counts a folder's files from the lowest number of their series,
    // whichever it reads first (x_10 is listed before x_9).
    TestSession t;
    Session& s = t.s;
    use_scratch_output(s, dir);
    s.chi_settings.angle_width = 5.0f;
    s.chi_settings.starting_angle = -20.0f;
    const std::vector<std::string> listed = {(dir.path() / "run_46.chi").string(),
                                             (dir.path() / "run_44.chi").string(),
                                             (dir.path() / "run_45.chi").string()};
    for (const auto& [file, angle] : {std::pair{listed[0], -10.0f}, std::pair{listed[1], -20.0f},
                                      std::pair{listed[2], -15.0f}}) {
      count_from_series_start(s, listed, file);
      EXPECT_EQ(read_by_name(s, file), 4);
      EXPECT_FLOAT_EQ(s.chi_settings.current_chi, angle) << file;
    }
  }
  {
    TestSession t;
    Session& s = t.s;
    use_scratch_output(s, dir);
    s.chi_settings.angle_from_name = 1;
    s.chi_settings.angle_offset = 2.0f;
    EXPECT_EQ(read_by_name(s, (dir.path() / "run_45.chi").string()), 4);
    EXPECT_FLOAT_EQ(s.chi_settings.current_chi, 47.0f);
    EXPECT_TRUE(has_line(t, " Chi angle:File     45.0000000    ")) << t.transcript();
    // A name that gives no angle keeps the one before, and that is said at every level.
    fs::copy_file(dir.path() / "run_45.chi", dir.path() / "run_xx.chi");
    s.info_level.level = 3;
    EXPECT_EQ(read_by_name(s, (dir.path() / "run_xx.chi").string()), 4);
    EXPECT_FLOAT_EQ(s.chi_settings.current_chi, 47.0f);
    EXPECT_TRUE(has_line(t, " Error getting chi angle.")) << t.transcript();
  }
}

// "Angle from filename" switched on in Chi Setup for a file whose name gives no angle: the file
// keeps the angle it has, and that is said (at every level), once: a later OK that leaves the
// switch on says nothing more.
TEST(ChiAngle, SetUpAsksTheNameOfAFileWhoseNameGivesNone) {
  ScratchDir dir;
  const std::string file = (dir.path() / "run_xx.chi").string();
  write_file(file, chi_text("10 1\n"));
  TestSession t("choose \"" + file + "\"\ndialog set 1372 \"1\"\ndialog ok\ndialog ok\n");
  Session& s = t.s;
  use_scratch_output(s, dir);
  s.info_level.level = 3;
  s.chi_settings.starting_angle = 20.0f;
  read_chi_file(s, false);
  EXPECT_FLOAT_EQ(s.chi_settings.current_chi, 20.0f);
  chi_setup(s, false);
  EXPECT_EQ(s.chi_settings.angle_from_name, 1);
  EXPECT_FLOAT_EQ(s.chi_settings.current_chi, 20.0f);
  const std::string said = " Error getting chi angle. " + file + " keeps   20.0000.\n";
  EXPECT_NE(t.transcript().find(said), std::string::npos) << t.transcript();
  const std::size_t before = t.transcript().size();
  chi_setup(s, false);
  EXPECT_EQ(t.transcript().substr(before).find("chi angle"), std::string::npos) << t.transcript();
}

TEST(ChiSeries, StepOfTheName) {
  struct Case {
    const char* name;
    int dir;
    bool ok;
    const char* stepped;
  };
  const Case cases[] = {
      {"x_9.chi", 1, true, "x_10.chi"},
      {"x_99.chi", 1, true, "x_100.chi"},
      {"x_999.chi", 1, true, "x_1000.chi"},  // the whole extension is kept
      {"/d/run_005.chi", 1, true, "/d/run_006.chi"},
      {"/d.1/run_5", 1, true, "/d.1/run_6"},  // no extension: the number ends the name
      {"/d/9.chi", 1, true, "/d/10.chi"},
      {"x_10.chi", 0, true, "x_09.chi"},
      {"x_000.chi", 0, false, "x_000.chi"},
      {"x.chi", 1, false, "x.chi"},
      {"/d.7/x.chi", 1, false, "/d.7/x.chi"},  // the folder's digit is not the file's number
      {"x_a.chi", 0, false, "x_a.chi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same after a multi-element read of either file type.
    for (int file_type : {2, 1}) {
      TestSession t;
      t.s.data_file_state.step_dir = c.dir;
      t.s.data_file_state.series_mode = 2;
      t.s.data_file_state.file_type = file_type;
      std::string name = c.name;
      EXPECT_EQ(step_chi_file_name(t.s, name), c.ok) << file_type;
      EXPECT_EQ(name, c.stepped) << file_type;
    }
  }
}

// Opens along a series with gaps: every failure steps the name once more, up to
// max_failed_opens failures.
TEST(ChiSeries, OpenRetries) {
  ScratchDir dir;
  for (const char* n : {"run_0.chi", "run_5.chi", "run_10.chi"})
    write_file(dir.path() / n, chi_text("10 1\n"));
  const std::string run0 = (dir.path() / "run_0.chi").string();
  struct Case {
    const char* what;
    int mode;
    std::string start;
    int max_fails;
    int level;
    int result;
    std::string opened;  // chi_file_name afterwards
    bool message;
  };
  const std::string d = dir.path().string() + "/";
  const Case cases[] = {
      {"n opens run_5 after four failed names", 3, run0, 6, 2, 3, d + "run_5.chi", false},
      // Mode 3 counts its first step as a failure: it tries max_failed_opens names.
      {"five names reach run_5", 3, run0, 5, 2, 3, d + "run_5.chi", false},
      {"four do not; the name is stepped past the last tried", 3, run0, 4, 2, 0,
       d + "run_5.chi", true},
      {"0: mode 3 gives up before trying", 3, run0, 0, 2, 0, d + "run_1.chi", true},
      {"0: mode 4 tries the name only", 4, d + "run_1.chi", 0, 2, 0, d + "run_2.chi", true},
      {"mode 4 finds the next file", 4, d + "run_7.chi", 6, 2, 4, d + "run_10.chi", false},
      {"no message at level 3", 3, run0, 0, 3, 0, d + "run_1.chi", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession t(c.message ? "type \"\"\n" : "");
    Session& s = t.s;
    use_scratch_output(s, dir);
    s.info_level.level = c.level;
    s.chi_settings.max_failed_opens = c.max_fails;
    s.chi_settings.chi_file_name = c.start;
    s.current_pattern.data_file_name = c.start;
    s.detector_calibration.two_theta_code = 6.5f;
    int mode = c.mode;
    load_chi_file(s, mode);
    EXPECT_EQ(mode, c.result);
    EXPECT_EQ(s.chi_settings.chi_file_name, c.opened);
    const bool shown = t.transcript().find("Too many failed File OPEN attempts.") != std::string::npos;
    EXPECT_EQ(shown, c.message) << t.transcript();
    if (c.result == 0) {
      // Nothing was opened: the pattern keeps its data kind.
      EXPECT_EQ(s.detector_calibration.two_theta_code, 6.5f);
    }
  }
  // The line and the pause of giving up.
  TestSession t("type \"\"\n");
  use_scratch_output(t.s, dir);
  t.s.chi_settings.max_failed_opens = 1;
  t.s.chi_settings.chi_file_name = run0;
  int mode = 3;
  load_chi_file(t.s, mode);
  EXPECT_EQ(t.transcript(),
            "\n Too many failed File OPEN attempts.    2   1 " + d + "run_2.chi\n"
            " Pause: Too many fails:\n"
            "\n");  // the Enter typed
}

// The keys n and N of "Plot chi" along a series with a gap (run_1 missing): each file gets its
// own number's angle (start 0, width 5), the number passed over is said, and after a step that
// finds no file (past run_3) the series stays at the file shown, so N steps back from it.
TEST(ChiSeries, PlotChiStepsOverAGap) {
  ScratchDir dir;
  for (const char* n : {"run_0.chi", "run_2.chi", "run_3.chi"})
    write_file(dir.path() / n, chi_text("10 1\n11 2\n"));
  const std::string d = dir.path().string() + "/";
  TestSession t("choose \"" + d + "run_0.chi\"\n"
                "key 0 0 n\nkey 0 0 n\nkey 0 0 n\ntype \"\"\nkey 0 0 N\nkey 0 0 N\nkey 0 0 Q\n");
  Session& s = t.s;
  setup_menus(s);
  use_scratch_output(s, dir);
  s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
  t.plot.pgask(false);
  s.info_level.level = 2;
  s.chi_settings.angle_width = 5.0f;
  s.chi_settings.max_failed_opens = 3;
  read_chi_file(s, false);
  plot_chi(s, false);
  std::vector<std::string> angles;
  for (const std::string& l : transcript_lines(t))
    if (l.rfind(" Chi angle:notfile", 0) == 0) angles.push_back(l);
  EXPECT_EQ(angles, (std::vector<std::string>{
                        " Chi angle:notfile     0.00000000    ",
                        " Chi angle:notfile     10.0000000    ",  // run_2
                        " Chi angle:notfile     15.0000000    ",  // run_3
                        " Chi angle:notfile     10.0000000    ",  // N: run_2
                        " Chi angle:notfile     0.00000000    ",  // N: run_0
                    }))
      << t.transcript();
  EXPECT_EQ(s.chi_settings.chi_file_name, d + "run_0.chi");
  EXPECT_EQ(s.current_pattern.data_file_name, d + "run_0.chi");
  EXPECT_TRUE(has_line(t, " *** Passed over (no file to read): " + d + "run_1.chi"))
      << t.transcript();
  EXPECT_TRUE(has_line(t, " Too many failed File OPEN attempts.    4   3 " + d + "run_7.chi"))
      << t.transcript();
}

// Chi files that are there but hold no point (empty, header lines only, a data line that
// does not read) are passed over along the series as missing ones are, and said; the plot
// steps to the file after them and back, and a file named by the directory run that holds no
// point is passed over (mode 0) without stepping to another file.
TEST(ChiSeries, FilesWithoutDataArePassedOver) {
  ScratchDir dir;
  const std::string d = dir.path().string() + "/";
  write_file(dir.path() / "run_0.chi", chi_text("10 1\n11 2\n"));
  write_file(dir.path() / "run_1.chi", "");
  write_file(dir.path() / "run_2.chi", chi_text("\n"));
  write_file(dir.path() / "run_3.chi", chi_text("ham and eggs\n"));
  write_file(dir.path() / "run_4.chi", chi_text("20 5\n21 6\n22 7\n"));
  TestSession t("choose \"" + d + "run_0.chi\"\nkey 0 0 n\nkey 0 0 N\nkey 0 0 Q\n");
  Session& s = t.s;
  setup_menus(s);
  use_scratch_output(s, dir);
  s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
  t.plot.pgask(false);
  s.chi_settings.max_failed_opens = 5;
  read_chi_file(s, false);
  plot_chi(s, false);
  EXPECT_EQ(s.current_pattern.data_file_name, d + "run_0.chi") << t.transcript();
  EXPECT_EQ(s.current_pattern.npts, 2);
  for (const std::string& line :
       {" *** Passed over (no data in the file): " + d + "run_1.chi to " + d + "run_3.chi",
        " *** Passed over (no data in the file): " + d + "run_3.chi to " + d + "run_1.chi"}) {
    EXPECT_TRUE(has_line(t, line)) << line << "\n" << t.transcript();
  }
  // run_4 was read between them: its three points.
  EXPECT_TRUE(has_line(t, " Finished reading chi file.       3 Points read.")) << t.transcript();

  // Named (a file of the directory run): one that ends within its header, too, is passed over
  // unread; the pattern read before stays.
  write_file(dir.path() / "cut.chi", "title\n2-Theta\n");
  for (const char* name : {"run_1.chi", "run_2.chi", "run_3.chi", "cut.chi"}) {
    SCOPED_TRACE(name);
    TestSession named;
    named.s.current_pattern.npts = 7;
    int mode = 4;
    named.s.current_pattern.data_file_name = d + name;
    load_chi_file(named.s, mode);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(named.s.chi_settings.chi_file_name, d + name);
    EXPECT_EQ(named.s.current_pattern.npts, 7);
    EXPECT_TRUE(has_line(named, " *** Passed over (no data in the file): " + d + name))
        << named.transcript();
  }
}

TEST(ChiSeries, NameWithoutNumberEndsAtOnce) {
  ScratchDir dir;
  TestSession t;
  use_scratch_output(t.s, dir);
  t.s.info_level.level = 2;
  t.s.current_pattern.data_file_name = (dir.path() / "missing.chi").string();
  int mode = 4;
  load_chi_file(t.s, mode);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(t.transcript(),
            " *** No file number to step in " + (dir.path() / "missing.chi").string() + "\n");
}

TEST(ChiSeries, CancelledChooserReadsNothing) {
  TestSession t("choose cancel\n");
  t.s.current_pattern.npts = 7;
  t.s.detector_calibration.two_theta_code = 6.5f;
  t.s.chi_settings.current_chi = 35.0f;  // the angle reached along a series
  t.s.chi_settings.starting_angle = 10.0f;
  int mode = 1;
  load_chi_file(t.s, mode);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(t.s.current_pattern.npts, 7);
  EXPECT_EQ(t.s.detector_calibration.two_theta_code, 6.5f);
  EXPECT_EQ(t.s.chi_settings.current_chi, 35.0f);
  EXPECT_EQ(t.transcript(), "[choose] Open | cancel\n No file name specified\n");
}

// OK on the fields as shown keeps every setting whole: digits the fields do not show, and a
// value too wide for its field, are not lost.
TEST(ChiSetup, FieldsShowTheSettings) {
  TestSession t2("dialog ok\n");
  t2.s.detector_calibration.wave1 = 1.540598f;  // shown 1.54060
  t2.s.chi_settings.angle_offset = 0.1234567f;   // shown 0.12346
  t2.s.chi_settings.offset_inc = 1234.5678f;     // shown *********
  chi_setup(t2.s, false);
  EXPECT_EQ(t2.s.detector_calibration.wave1, 1.540598f);
  EXPECT_EQ(t2.s.chi_settings.angle_offset, 0.1234567f);
  EXPECT_EQ(t2.s.chi_settings.offset_inc, 1234.5678f);
  EXPECT_FLOAT_EQ(t2.s.chi_settings.angle_width, 5.0f);
  EXPECT_EQ(t2.s.chi_settings.files_per_run, 5);
  EXPECT_FLOAT_EQ(t2.s.chi_settings.d_reject_percent, 0.075f);
  EXPECT_EQ(t2.s.chi_settings.chi_header_lines, 4);
  EXPECT_EQ(t2.transcript(), "[dialog] 145 IDD_Chi_Setup | 100\n");
}

TEST(ChiSetup, BadFieldKeepsTheDialogOpen) {
  TestSession t(
      "dialog set 1367 \"7.5\"\n"
      "dialog set 1375 \"2\"\n"
      "dialog set 1396 \"\"\n"
      "dialog set 1394 \"6\"\n"
      "dialog ok\n"
      "dialog set 1396 \"3\"\n"
      "dialog set 1119 \"0.4959\"\n"
      "dialog ok\n");
  Session& s = t.s;
  s.info_level.level = 2;
  chi_setup(s, false);
  EXPECT_EQ(t.transcript(),
            " Text error: \n[beep] 3000 200\n[dialog] 145 IDD_Chi_Setup | 100\n");
  EXPECT_FLOAT_EQ(s.chi_settings.angle_width, 7.5f);
  EXPECT_FLOAT_EQ(s.chi_settings.angle_offset, 2.0f);
  EXPECT_EQ(s.chi_settings.offset_count, 3);
  EXPECT_EQ(s.chi_settings.chi_header_lines, 6);
  EXPECT_FLOAT_EQ(s.detector_calibration.wave1, 0.4959f);
}

TEST(ChiSetup, CancelAndCloseBoxChangeNothing) {
  for (const char* script : {"dialog press 4\n", "dialog cancel\n"}) {
    TestSession t(std::string("dialog set 1367 \"9\"\n") + script);
    chi_setup(t.s, false);
    EXPECT_FLOAT_EQ(t.s.chi_settings.angle_width, 5.0f);
    EXPECT_EQ(t.transcript(), "[dialog] 145 IDD_Chi_Setup | 200\n");
  }
}

}  // namespace
}  // namespace varesko

// "Import XY file": header and data records, the title rule, the shift of negative
// intensities and the scaling of weak data, the limits, and the command around the reader
// (esd question, chooser, names, working peak file).

#include "core/xy_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/menu_commands.h"
#include "display/peak_files.h"
#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;
using test_support::TestSession;

// Returns the first npts intensities; the pattern arrays are 1-based, so element 0 is skipped and
// point k sits at index k.
std::vector<float> ys(const Session& s) {
  const CurrentPattern& cp = s.current_pattern;
  return std::vector<float>(cp.y_values.begin() + 1, cp.y_values.begin() + 1 + cp.npts);
}

// Feeds a file's text to the reader as the import does once the names are set.
int read_text(TestSession& t, const std::string& text, int columns = 2) {
  // The column count stands in for the esd answer, and ymax starts at 1.0, the floor the
  // all-negative case below checks is not shifted. The data directory is what the no-header title
  // is built from.
  t.s.current_pattern.column_count = columns;
  t.s.current_pattern.ymax = 1.0f;
  t.s.file_paths.data_dir = "/data/xy/";
  return read_xy_data(t.s, text_lines(text), "run.xy");
}

// Titles 1 to 10 are preset to "old k" so each case shows which titles the reader overwrites. With
// no header, title 1 becomes the data directory and file name and title 2 is blanked. With one
// header, title 2 is blanked too. Title 3 stays "old 3" unless a third header fills it.
TEST(XyImport, HeaderRecordsAndTitles) {
  struct Case {
    const char* what;
    std::string text;
    int points;
    std::string title1, title2, title3;
    std::string summary;  // the line of header and data counts
  };
  // Twelve text records "header 1" to "header 12", two more than there are titles.
  std::string twelve;
  for (int k = 1; k <= 12; ++k) twelve += "header " + std::to_string(k) + "\n";
  const Case cases[] = {
      {"the first record is data", "10 500\n20 600\n", 2, "/data/xy/ run.xy", "", "old 3",
       "     0 header records.\n     2 data records.\n"},
      {"one header record: title 2 blank", "Iron at 5 GPa\n10 500\n", 1, "Iron at 5 GPa", "",
       "old 3", "     1 header records.\n     1 data records.\n"},
      {"numbers with x above 179 are a header", "2000 1\n10 500\n", 1, "2000 1", "", "old 3",
       "     1 header records.\n"},
      {"x = 0 with y = 0 is a header; x = 0 with y = 5 is data", "0 0\n0 5\n1 500\n", 2, "0 0", "",
       "old 3", "     1 header records.\n     2 data records.\n"},
      {"negative x is a header", "-1 5\nTwo\n3 500\n", 1, "-1 5", "Two", "old 3",
       "     2 header records.\n"},
      {"a date line does not read as two numbers", "10/05/2021 run\nx y\n3 500\n", 1,
       "10/05/2021 run", "x y", "old 3", "     2 header records.\n"},
      {"twelve header records: ten titles, twelve counted", twelve + "5 500\n", 1, "header 1",
       "header 2", "header 3", "    12 header records.\n     1 data records.\n"},
  };
  for (const Case& c : cases) {
    TestSession t;
    for (int k = 1; k <= 10; ++k)
      t.s.plot_titles.titles[static_cast<std::size_t>(k)] = "old " + std::to_string(k);
    // The return value is the number of data points read, after any header records.
    EXPECT_EQ(read_text(t, c.text), c.points) << c.what;
    EXPECT_EQ(t.s.plot_titles.titles[1], c.title1) << c.what;
    EXPECT_EQ(t.s.plot_titles.titles[2], c.title2) << c.what;
    EXPECT_EQ(t.s.plot_titles.titles[3], c.title3) << c.what;
    // The summary is searched for anywhere in the transcript; on a miss the whole transcript is
    // printed for diagnosis.
    EXPECT_NE(t.transcript().find(c.summary), std::string::npos) << c.what << "\n"
                                                                 << t.transcript();
  }
  // The ten titles echoed as 80-character records, the last header record kept.
  TestSession t;
  read_text(t, twelve + "5 500\n");
  EXPECT_EQ(t.s.plot_titles.titles[10], "header 10");
  // Headers past the tenth still count and the last one read is kept here, while titles stop at
  // index 10.
  EXPECT_EQ(t.s.xy_import_state.header_record, "header 12");
  // The echo starts with a space, then the title padded to 80 characters: 1 + 8 ("header 1") + 72
  // spaces + newline = 82 characters.
  EXPECT_EQ(t.transcript().substr(0, 82), " header 1" + std::string(72, ' ') + "\n");
}

// With a negative minimum every point is shifted up by its size and ymin becomes 0. If the top is
// then at most 200, every point is scaled so the top is 20000. All negative: -5, -3, -1 shift to
// 0, 2, 4, and the top 4 scales by 5000 to 0, 10000, 20000. Strong data (top 1000) is left as
// read, ymin keeps its preset 7 and a Yscale line is printed instead.
TEST(XyImport, ShiftAndScale) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<float> y;
    float ymax, ymin;
    std::string lines;  // expected in the transcript at message level 1
  };
  const Case cases[] = {
      // -5 is added (also to the first point), the top 55 is at most 200: every value times
      // 20000/55 (float32 arithmetic, python: struct.pack('f', ...)).
      {"negative and weak",
       "1 -5\n2 0\n3 10\n4 50\n",
       {0.0f, 1818.1817626953125f, 5454.54541015625f, 20000.0f},
       20000.0f,
       0.0f,
       " Largest negative intensity:   -5.00000000    \n"
       " Data scaled up. Scale =    363.636353    \n"},
      // The top is the data's own, shifted: not the floor of 1.0 shifted with it.
      {"all negative",
       "1 -5\n2 -3\n3 -1\n",
       {0.0f, 10000.0f, 20000.0f},
       20000.0f,
       0.0f,
       " Largest negative intensity:   -5.00000000    \n"},
      {"strong and positive",
       "1 10\n2 1000\n3 20\n",
       {10.0f, 1000.0f, 20.0f},
       1000.0f,
       7.0f,
       " Yscale:       7.00   1000.00   X range:      1.000     3.000\n"},
  };
  for (const Case& c : cases) {
    TestSession t;
    t.s.current_pattern.ymin = 7.0f;  // kept unless a shift sets it
    // ASSERT rather than EXPECT, so the vector comparison below never runs on a wrong count.
    ASSERT_EQ(read_text(t, c.text), static_cast<int>(c.y.size())) << c.what;
    // Exact equality holds because the expected values are the float32 results themselves.
    EXPECT_EQ(ys(t.s), c.y) << c.what;
    EXPECT_EQ(t.s.current_pattern.ymax, c.ymax) << c.what;
    EXPECT_EQ(t.s.current_pattern.ymin, c.ymin) << c.what;
    // The overlay reference intensity follows the final ymax in every case.
    EXPECT_EQ(t.s.plot_settings.overlay_ref_intensity, c.ymax) << c.what;
    EXPECT_NE(t.transcript().find(c.lines), std::string::npos) << c.what << "\n" << t.transcript();
  }
}

// Three columns with a title line and a blank line between data records.
TEST(XyImport, PatternWindowAndIdentityCalibration) {
  TestSession t;
  t.s.detector_calibration.eparam = {1.0, 2.0, 3.0, 4.0};
  // The blank record is skipped rather than ending the data, so three points are read.
  ASSERT_EQ(read_text(t, "Title\n12.5 300 4\n\n13.0 400 5\n13.5 350 6\n", 3), 3);
  const CurrentPattern& cp = t.s.current_pattern;
  EXPECT_EQ(cp.npts, 3);
  // Point 3 is the last record, at 13.5. Point 2 carries the esd 5 from its third column.
  EXPECT_EQ(cp.x_values[3], 13.5f);
  EXPECT_EQ(cp.esd_values[2], 5.0f);
  EXPECT_EQ(cp.pltbeg, 12.5f);
  EXPECT_EQ(cp.pltend, 13.5f);
  // The plotted window spans points 1 to npts and x from the first to the last value read.
  EXPECT_EQ(cp.ipl1, 1);
  EXPECT_EQ(cp.ipl2, 3);
  // Whatever calibration was set before is replaced by these coefficients.
  EXPECT_EQ(t.s.detector_calibration.eparam, (Coefficients{0.0, 1.0, 0.0, 0.0}));
  EXPECT_EQ(t.s.detector_calibration.two_theta_code, 151.0f);
  EXPECT_EQ(t.s.waveform_buffers.data_x_first, 12.5f);
  EXPECT_EQ(t.s.waveform_buffers.data_x_last, 13.5f);
  const std::string pl = " pltbeg,pltend   12.5000000       13.5000000    \n";
  // The pltbeg,pltend line appears twice in a row in the transcript.
  EXPECT_NE(t.transcript().find(pl + pl), std::string::npos) << t.transcript();
}

// Reading stops at the first record that is not a full data record. The count returned is the
// number of points read before it, and the message names that count.
TEST(XyImport, RecordsThatBreakTheData) {
  struct Case {
    const char* what;
    std::string text;
    int columns;
    int points;
    const char* message;
    float ymax;  // the largest intensity read before the break
  };
  const Case cases[] = {
      {"text after the data began", "1 10\n2 20\nend of data\n3 30\n", 2, 2,
       " error reading file at data record     2\n", 20.0f},
      // Two numbers where three are due: not an x of 1020 read from fixed columns.
      {"esd missing", "1 10 1\n10 20\n3 30 1\n", 3, 1,
       " error reading file at data record     1\n", 10.0f},
      {"intensity missing", "1 10\n5\n3 30\n", 2, 1,
       " error reading file at data record     1\n", 10.0f},
      // Free format fails on a record without separators; the fixed fields F10.0, F8.0 read it.
      {"fixed columns", "1 10\n1.00000000002.000000\n", 2, 2, nullptr, 0.0f},
  };
  for (const Case& c : cases) {
    TestSession t;
    // Same preset as in the shift cases, so a break that shifted would be visible.
    t.s.current_pattern.ymin = 7.0f;
    ASSERT_EQ(read_text(t, c.text, c.columns), c.points) << c.what;
    if (c.message != nullptr) {
      EXPECT_NE(t.transcript().find(c.message), std::string::npos) << c.what << t.transcript();
      // No shift, scaling or summary after a break.
      EXPECT_EQ(t.transcript().find("data records."), std::string::npos) << c.what;
      // Without the break, a top of 10 or 20 would have been scaled to 20000; ymax still holding
      // the raw top shows scaling was skipped.
      EXPECT_EQ(t.s.current_pattern.ymax, c.ymax) << c.what;
    } else {
      // The fixed fields split "1.00000000002.000000" into x = "1.00000000" (ten characters) and y
      // = "002.0000" (eight).
      EXPECT_EQ(t.s.current_pattern.x_values[2], 1.0f);
      EXPECT_EQ(t.s.current_pattern.y_values[2], 2.0f * 2000.0f);  // scaled: top 10 -> 20000
    }
  }
}

// A data record with more values than the columns asked for (decimal commas, which would give
// x the whole part and y the decimals, or a file of other columns) imports nothing: said, and
// the pattern shown stays whole.
TEST(XyImport, MoreValuesThanColumnsImportNothing) {
  // The session starts with a five-point pattern so each refused import can be checked for leaving
  // it untouched.
  struct Case {
    const char* what;
    std::string text;
    int columns;
    std::string said;  // "" for an import that goes through
  };
  // The shared end of the refusal message, after the column count.
  const std::string tail = " columns asked for (decimal commas?): nothing imported.\n";
  // Commas separate values, so "10,5 200,3" counts as four. Line numbers count every file line,
  // headers and blank lines included.
  const Case cases[] = {
      {"decimal commas", "2-theta intensity\n10,5 200,3\n11,0 210,7\n", 2,
       " *** Line 2 of XY file run.xy holds 4 values, more than the 2" + tail},
      {"decimal commas with esds", "10,5 200,3 1,2\n", 3,
       " *** Line 1 of XY file run.xy holds 6 values, more than the 3" + tail},
      {"a third column not asked for", "10 200 3\n11 210 4\n", 2,
       " *** Line 1 of XY file run.xy holds 3 values, more than the 2" + tail},
      {"a later line", "10 200\n\n11 210\n12,5 220\n", 2,
       " *** Line 4 of XY file run.xy holds 3 values, more than the 2" + tail},
      {"a slash ends the values", "10 200 / first\n11 210\n", 2, ""},
      {"fixed fields", "1 10\n1.00000000002.000000\n", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession t;
    CurrentPattern& cp = t.s.current_pattern;
    cp.npts = 5;
    cp.x_values[1] = 3.0f;
    cp.y_values[1] = 42.0f;
    t.s.detector_calibration.two_theta_code = 10.0f;
    const int n = read_text(t, c.text, c.columns);
    if (c.said.empty()) {
      // A trailing slash ends the values on its line, and a fixed-field record is not counted as
      // extra values; both import two points.
      EXPECT_EQ(n, 2);
      EXPECT_EQ(t.transcript().find("values, more than"), std::string::npos) << t.transcript();
      continue;
    }
    // A refused import returns this distinct value rather than a point count.
    EXPECT_EQ(n, kXyTooManyValues);
    EXPECT_NE(t.transcript().find(c.said), std::string::npos) << t.transcript();
    EXPECT_EQ(t.transcript().find("data records."), std::string::npos);
    // Points, values and the calibration code from before the call are all kept.
    EXPECT_EQ(cp.npts, 5);
    EXPECT_EQ(cp.x_values[1], 3.0f);
    EXPECT_EQ(cp.y_values[1], 42.0f);
    EXPECT_EQ(t.s.detector_calibration.two_theta_code, 10.0f);
  }
}

// The first 40000 records are kept. The 40001st is the one reported, and no summary follows.
TEST(XyImport, AtMostFortyThousandPoints) {
  std::string text;
  for (int i = 0; i < 40005; ++i) text += "1 " + std::to_string(i % 7 + 300) + "\n";
  TestSession t;
  EXPECT_EQ(read_text(t, text), 40000);
  EXPECT_EQ(t.s.current_pattern.npts, 40000);
  EXPECT_NE(t.transcript().find(" Too many data points. 40001 Points read.\n"), std::string::npos);
  EXPECT_EQ(t.transcript().find("data records."), std::string::npos);
}

// All 4100 points are counted, but only the first 4096 esds are stored; the last kept is point
// 4096's.
TEST(XyImport, EsdsBeyondTheirArrayAreNotKept) {
  std::string text;
  for (int i = 1; i <= 4100; ++i) text += "1 500 " + std::to_string(i) + "\n";
  TestSession t;
  EXPECT_EQ(read_text(t, text, 3), 4100);
  EXPECT_EQ(t.s.current_pattern.esd_values[4096], 4096.0f);
  EXPECT_NE(t.transcript().find(" Only the esds of the first 4096 points are kept.\n"),
            std::string::npos);
}

// With no data records the previous pattern and calibration stay. ymax still ends at 20000 rather
// than the 1.0 read_text set, and the summary reports zero records.
TEST(XyImport, HeaderOnlyKeepsThePattern) {
  TestSession t;
  t.s.current_pattern.npts = 5;
  t.s.current_pattern.y_values[1] = 42.0f;
  t.s.detector_calibration.two_theta_code = 10.0f;
  EXPECT_EQ(read_text(t, "Only\na header\n"), 0);
  EXPECT_EQ(t.s.current_pattern.npts, 5);
  EXPECT_EQ(t.s.current_pattern.y_values[1], 42.0f);
  EXPECT_EQ(t.s.detector_calibration.two_theta_code, 10.0f);
  EXPECT_EQ(t.s.current_pattern.ymax, 20000.0f);
  EXPECT_NE(t.transcript().find("\n     0 data records.\n"), std::string::npos);
}

// ---- the command

struct ImportRig {
  // The script gives the front end's answers in order: the esd question, then the file chooser.
  // The session runs at info level 3.
  explicit ImportRig(const std::string& script) : t(script) { t.s.info_level.level = 3; }
  void write(const char* name, const std::string& text) {
    // Test files are written into the scratch directory so the chooser can pick them by name.
    std::ofstream(dir.path() / name) << text;
  }
  void run() {
    // The import runs as a front-end command so the scripted answers are consumed.
    t.fe.run_command([&] { import_xy(t.s, false); });
  }
  ScratchDir dir;
  TestSession t;
};

// Answering Yes makes the file three columns, so the third value of each record becomes that
// point's esd.
TEST(XyImportCommand, NamesAndWorkingPeakFile) {
  ImportRig r("answer Yes\nchoose \"sample-12.xy\"\n");
  r.write("sample-12.xy", "Title one\n10 500 5\n11 600 6\n");
  r.t.s.data_file_state.name_line = "a much longer sample name.001";
  r.run();
  const Session& s = r.t.s;
  EXPECT_EQ(s.current_pattern.column_count, 3);
  EXPECT_EQ(s.io_units.dialogue_in_unit, 8);
  EXPECT_EQ(s.current_pattern.npts, 2);
  EXPECT_EQ(s.current_pattern.esd_values[2], 6.0f);
  EXPECT_EQ(s.plot_settings.label_buf, "sample-12.xy");
  // The name replaces the whole name line, so the peak files are named after this file.
  EXPECT_EQ(s.data_file_state.name_line, "sample-12.xy");
  // The data directory becomes the chosen file's directory with a trailing slash, and its length
  // is stored alongside.
  const std::string dir = r.dir.path().string() + "/";
  EXPECT_EQ(s.file_paths.data_dir, dir);
  EXPECT_EQ(s.file_paths.data_dir_len, static_cast<int>(dir.size()));
  // The peak file takes the file's stem with ".pk1" in that directory and is left open. The XY
  // file is closed and temp.pks is created there.
  EXPECT_EQ(s.current_pattern.peak_file_name, dir + "sample-12.pk1");
  EXPECT_TRUE(r.t.units.is_open(kPeakFileUnit));
  EXPECT_FALSE(r.t.units.is_open(kXyUnit));
  EXPECT_TRUE(fs::exists(r.dir.path() / "temp.pks"));
  EXPECT_NE(
      r.t.transcript().find("[box] Varesko / Import XY | Does the data file inlcude esds? | Yes"),
      std::string::npos);
}

// With output directory mode 1, the data directory and temp.pks go to the alternate path instead
// of the chosen file's directory.
TEST(XyImportCommand, AlternateOutputDirectory) {
  ImportRig r("answer No\nchoose \"a.xy\"\n");
  fs::create_directory(r.dir.path() / "out");
  r.write("a.xy", "10 500\n");
  r.t.s.file_paths.output_directory_mode = 1;
  r.t.s.file_paths.alt_path = (r.dir.path() / "out").string() + "/";
  r.run();
  EXPECT_EQ(r.t.s.file_paths.data_dir, r.t.s.file_paths.alt_path);
  EXPECT_EQ(r.t.s.file_paths.data_dir_len, static_cast<int>(r.dir.path().string().size() + 1));
  // Answering No gives two columns.
  EXPECT_EQ(r.t.s.current_pattern.column_count, 2);
  EXPECT_TRUE(fs::exists(r.dir.path() / "out" / "temp.pks"));
}

// Cancel, a missing file, a header-only file and a refused decimal-comma file each leave the shown
// pattern and names as they were. The column count stays 3 even though No asks for two, and no
// peak file is opened.
TEST(XyImportCommand, CancelMissingFileAndNoDataKeepThePattern) {
  struct Case {
    const char* script;
    const char* message;
  };
  for (const Case& c :
       {Case{"answer No\nchoose cancel\n", " No file name specified\n"},
        Case{"answer No\nchoose \"missing.xy\"\n", " Error opening XY file: "},
        Case{"answer No\nchoose \"headers.xy\"\n", " No data record in XY file: "},
        Case{"answer No\nchoose \"commas.xy\"\n", " *** Line 1 of XY file commas.xy holds 4 "
                                                    "values, more than the 2 columns asked for"}}) {
    ImportRig r(c.script);
    r.write("old.xy", "10 500\n");
    r.write("headers.xy", "A title\nanother title\n");
    r.write("commas.xy", "10,5 200,3\n11,0 210,7\n");
    // A previous import name is set so each run starts from an earlier import.
    r.t.s.xy_import_state.import_file_name = (r.dir.path() / "old.xy").string();
    r.t.s.current_pattern.npts = 7;
    r.t.s.current_pattern.column_count = 3;  // the pattern shown has esds
    r.t.s.current_pattern.ymax = 350.0f;
    r.t.s.data_file_state.name_line = "kept.001";
    r.t.s.plot_titles.titles[1] = "kept title";
    r.t.s.plot_settings.label_buf = "kept.001";
    r.t.s.file_paths.data_dir = "/kept/";
    r.run();
    EXPECT_EQ(r.t.s.current_pattern.npts, 7) << c.script;
    EXPECT_EQ(r.t.s.current_pattern.column_count, 3) << c.script;
    EXPECT_EQ(r.t.s.current_pattern.ymax, 350.0f) << c.script;
    EXPECT_EQ(r.t.s.data_file_state.name_line, "kept.001") << c.script;
    EXPECT_EQ(r.t.s.plot_titles.titles[1], "kept title") << c.script;
    EXPECT_EQ(r.t.s.plot_settings.label_buf, "kept.001") << c.script;
    EXPECT_EQ(r.t.s.file_paths.data_dir, "/kept/") << c.script;
    // Only message prefixes are matched where the rest of the line holds the file path.
    EXPECT_NE(r.t.transcript().find(c.message), std::string::npos) << r.t.transcript();
    EXPECT_FALSE(r.t.units.is_open(kPeakFileUnit));
  }
}

}  // namespace
}  // namespace varesko

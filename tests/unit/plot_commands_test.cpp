// The File commands that plot and read: the plot loop (menu greying with nested commands, the
// window and the detector sums, the next and previous file), the File read commands, and the
// real beamline series picked, saved and stepped through.

#include "display/plot_commands.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/detector_sums.h"
#include "core/file_series.h"
#include "core/menu_commands.h"
#include "core/multi_element_reader.h"
#include "display/interactive_plot.h"
#include "display/peak_files.h"
#include "platform/menu_model.h"
#include "platform/plot.h"
#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;
using test_support::TestSession;

std::vector<std::string> lines_of_file(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// The File menu as the menu bar builds it (items 1 to 9), a menu "T" with a probe command that
// notes whether File item 1 is grayed, and the main plotting window.
class Bench {
 public:
  explicit Bench(const std::string& script) : t(script) {
    Session& s = t.s;
    ScriptFrontend& fe = t.fe;
    fe.delete_menu(1, 1);  // the run time's Print and Save
    fe.delete_menu(1, 1);
    struct Item {
      const char* text;
      void (*command)(Session&, bool);
    };
    const Item items[] = {
        {"Plot data", plot_data},
        {"Plot 1/d (all detectors)", nullptr},
        {nullptr, nullptr},
        {"Read File / Plot data", read_file_plot_data},
        {nullptr, nullptr},
        {"Save pks / Replot data", save_pks_replot},
        {"Read datafile/ save current pks file", read_datafile_save},
        {"Read datafile / do not save current pks file", read_datafile_nosave},
        {"Save current pks file", save_current_pks},
    };
    int n = 0;
    for (const Item& item : items) {
      ++n;
      if (item.text == nullptr) {
        fe.insert_menu(1, n, MENU_SEPARATOR, "", nullptr);
      } else {
        auto command = item.command;
        fe.insert_menu(1, n, MENU_ENABLED, item.text, [&s, command](bool checked) {
          if (command) command(s, checked);
        });
      }
    }
    fe.insert_menu(2, 0, MENU_ENABLED, "T", nullptr);
    fe.append_menu(2, MENU_ENABLED, "Probe", [this](bool) {
      probes.push_back(t.fe.menus().item(1, 1)->grayed);
    });
    s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
    t.plot.pgask(false);
    s.info_level.level = 3;
  }

  bool file_item_grayed(int item) const { return t.fe.menus().item(1, item)->grayed; }

  ScratchDir dir;
  TestSession t;
  std::vector<bool> probes;
};

void load_flat_pattern(Session& s, int points, float level) {
  CurrentPattern& cp = s.current_pattern;
  cp.npts = points;
  for (int i = 1; i <= points; ++i) {
    cp.x_values[static_cast<std::size_t>(i)] = static_cast<float>(i - 1);
    cp.y_values[static_cast<std::size_t>(i)] = level;
  }
}

TEST(PlotCommands, NoDataGivesTheBoxOnly) {
  Bench b("menu \"File\" \"Plot data\"\nanswer OK\n");
  EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();
  EXPECT_EQ(b.t.transcript(), "[box] Varesko / Plotting | There are no data to plot. | OK\n");
  for (int item = 1; item <= 5; ++item) EXPECT_FALSE(b.file_item_grayed(item)) << item;
}

// A plot command chosen inside another plot's cursor wait greys and releases on top of the
// outer hold: File items 1 to 5 stay grey until the outer plot ends. (Its own cursor wait on
// the same window fails at once, which ends its plot as Q does.)
TEST(PlotCommands, NestedPlotCannotEnableWhatTheOuterOneGreyed) {
  Bench b(
      "menu \"File\" \"Plot data\"\n"
      "menu \"T\" \"Probe\"\n"
      "menu \"File\" \"Save pks / Replot data\"\n"
      "menu \"T\" \"Probe\"\n"
      "key 0 0 Q\n"
      "menu \"T\" \"Probe\"\n");
  load_flat_pattern(b.t.s, 100, 5.0f);
  EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();
  EXPECT_EQ(b.probes, (std::vector<bool>{true, true, false}));
  for (int item = 1; item <= 5; ++item) EXPECT_FALSE(b.file_item_grayed(item)) << item;
  EXPECT_EQ(b.t.s.plot_settings.file_item_holds[1], 0);
}

// The top of a whole pattern leaves out its first 19 points (the lowest channels of a spectrum)
// where they are a tenth of it at most: from 190 points on. A shorter pattern has its top over
// every point (a search from point 20 found none in a pattern of 15 points, and only the last one
// in a pattern of 20). The detector sums replace the points from 20 on.
TEST(PlotCommands, WindowSumsAndTop) {
  struct Case {
    const char* what;
    int points;
    int sum_fast, sum_slow;
    const char* yscale;  // the line that names the top
    float top;
  };
  const Case cases[] = {
      {"whole pattern from point 20", 200, 0, 0, " Yscale       400.  at point   60", 400.0f},
      {"190 points from point 20", 190, 0, 0, " Yscale       400.  at point   60", 400.0f},
      {"energy-aligned sum wins", 200, 1, 1, " Yscale         7.  at point   20", 7.0f},
      {"channel sum", 200, 1, 0, " Yscale         7.  at point   20", 7.0f},
      {"189 points", 189, 0, 0, " Yscale       500.  at point   10", 500.0f},
      {"100 points summed", 100, 1, 1, " Yscale       500.  at point   10", 500.0f},
      {"20 points", 20, 0, 0, " Yscale       500.  at point   10", 500.0f},
      {"fewer than 20 points", 15, 1, 1, " Yscale       500.  at point   10", 500.0f},
  };
  for (const Case& c : cases) {
    Bench b("menu \"File\" \"Plot data\"\nkey 0 0 Q\n");
    Session& s = b.t.s;
    s.info_level.level = 1;
    load_flat_pattern(s, c.points, 1.0f);
    s.current_pattern.y_values[10] = 500.0f;  // left out of the search from point 20
    if (c.points >= 60) s.current_pattern.y_values[60] = 400.0f;
    s.detector_calibration.two_theta_code = 0.0f;
    s.peak_fit_setup.sum_fast = c.sum_fast;
    s.peak_fit_setup.sum_slow = c.sum_slow;
    // Both sums are built from the counts: here detector 1's alone. A channel sum left from
    // an earlier read (3) is not what the plot shows.
    s.detector_counts.ndet = 1;
    for (std::size_t p = 1; p <= kMaxChannels; ++p) {
      s.detector_counts.sum_fast_counts[p] = 3.0f;
      s.detector_counts.counts[1][p] = 7.0f;
    }
    b.t.fe.run();
    const CurrentPattern& cp = s.current_pattern;
    EXPECT_EQ(cp.ipl1, 1) << c.what;
    EXPECT_EQ(cp.ipl2, c.points) << c.what;
    EXPECT_EQ(cp.pltend, static_cast<float>(c.points)) << c.what;
    EXPECT_EQ(cp.ymax, c.top) << c.what;
    EXPECT_EQ(cp.y_values[10], 500.0f) << c.what;  // points before 20 keep their values
    EXPECT_EQ(b.t.transcript().substr(0, 34), std::string(c.yscale) + "\n") << c.what;
    if (c.points < 20) EXPECT_EQ(cp.y_values[15], 1.0f) << c.what;  // no sum copied
    EXPECT_EQ(s.plot_titles.cell_key_mode, 1) << c.what;
  }
}

// The energy-aligned sum of two detectors with one line at 12 keV: detector 1 (E = 0.1 ch)
// has it at channel 120 (point 121), detector 2 (E = 0.12 ch) at channel 100 (point 101). The
// read's sum stands on detector 1's channels; after F2 the plot shows the sum on detector 2's,
// the line at point 101 (both detectors' 1000 counts). It once showed the read's sum under
// detector 2's calibration: the line at point 121, 14.4 keV there.
TEST(PlotCommands, EnergyAlignedSumStandsOnTheShownDetector) {
  Bench b("menu \"File\" \"Plot data\"\nkey 0 0 F2\nkey 0 0 Q\n"
          "menu \"File\" \"Plot data\"\nkey 0 0 Q\n");
  Session& s = b.t.s;
  s.file_paths.data_dir = b.dir.path().string() + "/";
  s.peak_fit_setup.sum_slow = 1;
  s.peak_fit_setup.detector_selection.fill(0);
  s.peak_fit_setup.detector_selection[1] = 1;
  s.peak_fit_setup.detector_selection[2] = 1;
  std::string me = "ELEMENTS: 2\nCHANNELS: 200\nCAL_OFFSET: 0 0\nCAL_SLOPE: 0.1 0.12\n"
                   "CAL_QUAD: 0 0\nTWO_THETA: 6 7\nDATA:\n";
  for (int c = 0; c < 200; ++c) {
    me += std::string(c == 120 ? "1000" : "1") + " " + (c == 100 ? "1000" : "1") + "\n";
  }
  ASSERT_EQ(read_multi_element_data(s, text_lines(me), "run.001"), kReadComplete);
  EXPECT_EQ(s.detector_counts.sum_slow_counts[121], 2000.0f);  // on detector 1's channels
  EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();
  EXPECT_EQ(s.data_file_state.jdetect, 2);
  const CurrentPattern& cp = s.current_pattern;
  EXPECT_EQ(cp.y_values[101], 2000.0f);
  EXPECT_LT(cp.y_values[121], 10.0f);
}

TEST(PlotCommands, TwoThetaDataKeepTheirWindow) {
  Bench b("menu \"File\" \"Plot data\"\nkey 0 0 Q\n");
  Session& s = b.t.s;
  load_flat_pattern(s, 300, 1.0f);
  s.current_pattern.y_values[25] = 9.0f;
  s.current_pattern.y_values[5] = 99.0f;
  s.detector_calibration.two_theta_code = 120.0f;
  s.current_pattern.ipl1 = 1;
  s.current_pattern.ipl2 = 200;
  s.current_pattern.pltbeg = 0.0f;
  s.current_pattern.pltend = 199.0f;
  b.t.fe.run();
  EXPECT_EQ(s.current_pattern.ipl2, 200);
  EXPECT_EQ(s.current_pattern.pltend, 199.0f);
  EXPECT_EQ(s.current_pattern.ymax, 9.0f);  // searched from point 20 of the kept window
}

// An imported XY pattern after a multi-element file: it has no detectors. The sums, the
// function keys and the 1/d plot of all detectors say so and leave the pattern, its calibration
// and the active detector as they are (before, the sum replaced it with zeros from point 20,
// F2 put the earlier file's detector 2 in its place, and the 1/d plot drew that file).
TEST(PlotCommands, AnImportedPatternHasNoDetectors) {
  Bench b("answer No\nchoose \"pattern.xy\"\n"
          "menu \"File\" \"Plot data\"\nkey 0 0 F2\nkey 30 1500 1\nkey 0 0 Q\n");
  Session& s = b.t.s;
  s.file_paths.data_dir = b.dir.path().string() + "/";
  std::string me = "ELEMENTS: 2\nCHANNELS: 40\nCAL_SLOPE: 0.03 0.03\nTWO_THETA: 6 7\nDATA:\n";
  for (int c = 0; c < 40; ++c) me += "5 9\n";
  ASSERT_EQ(read_multi_element_data(s, text_lines(me), "run.001"), kReadComplete);
  EXPECT_EQ(s.current_pattern.detector_data, 1);
  std::string xy = "two-theta pattern\n";
  for (int i = 1; i <= 30; ++i) {
    xy += std::to_string(19 + i) + " " + std::to_string(1000 + i) + "\n";  // degrees, counts
  }
  std::ofstream(b.dir.path() / "pattern.xy") << xy;
  b.t.fe.run_command([&] { import_xy(s, false); });
  ASSERT_EQ(s.current_pattern.npts, 30);
  EXPECT_EQ(s.current_pattern.detector_data, 0);
  s.peak_fit_setup.sum_fast = 1;
  s.info_level.level = 4;
  EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();

  const CurrentPattern& cp = s.current_pattern;
  for (int i = 1; i <= 30; ++i) {
    EXPECT_EQ(cp.y_values[static_cast<std::size_t>(i)], 1000.0f + static_cast<float>(i)) << i;
  }
  EXPECT_EQ(s.data_file_state.jdetect, 1);
  EXPECT_EQ(s.detector_calibration.two_theta_code, 151.0f);
  const std::string no_detectors =
      ": the data are a single imported pattern, without detectors; nothing changed.\n";
  std::string tr = b.t.transcript();
  EXPECT_NE(tr.find(" Sum detectors-fast" + no_detectors), std::string::npos) << tr;
  EXPECT_NE(tr.find(" F2" + no_detectors), std::string::npos) << tr;
  // The pick at 30 degrees gives the d-spacing of two-theta data, not an energy of detector 2.
  b.t.units.close(kPeakFileUnit);
  const std::vector<std::string> temp = lines_of_file(b.dir.path() / "temp.pks");
  ASSERT_EQ(temp.size(), 6u);
  EXPECT_EQ(temp[4], "%Peak file: pattern.pk1");
  EXPECT_EQ(temp[5].substr(16, 9), "  2.97621");

  const std::size_t before = tr.size();
  plot_inv_d_all_detectors(s, false);
  sum_detectors(s);
  tr = b.t.transcript();
  EXPECT_EQ(tr.substr(before), " Plot 1/d (all detectors)" + no_detectors + " Sum detectors" +
                                   no_detectors);
  EXPECT_EQ(cp.y_values[25], 1025.0f);
}

// The synthetic series of the examples: read it with "Read File / Plot data", pick, step to the
// next and previous files.
class ExampleSeries : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path examples = fs::path(VARESKO_TEST_DATA).parent_path().parent_path() / "examples";
    for (const char* name : {"sample.001", "sample.002", "sample.003", "sample_001.hdr",
                             "sample_002.hdr", "sample_003.hdr"}) {
      fs::copy_file(examples / name, dir.path() / name);
    }
  }
  std::string path(const std::string& name) const { return (dir.path() / name).string(); }
  ScratchDir dir;
};

TEST_F(ExampleSeries, ReadPickStepAndSave) {
  Bench b("menu \"File\" \"Read File / Plot data\"\n"
          "choose \"" + path("sample.001") + "\"\n"
          "key 1000 500 1\n"
          "key 0 0 n\n"
          "answer No\n"
          "key 1200 600 2\n"
          "key 0 0 N\n"
          "answer Yes\n"
          "key 0 0 Q\n"
          "menu \"File\" \"Read datafile/ save current pks file\"\n"
          "choose \"" + path("sample.003") + "\"\n");
  Session& s = b.t.s;
  s.data_file_state.file_type = 1;  // APS names: the series steps the extension
  EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();
  // n asked for the pick on sample.001, which the No kept in a file of its own; N asked for
  // the pick on sample.002, which the Yes saved as its peak file; the save before sample.003
  // was read found no pick on sample.001 and made no peak file for it.
  const std::string box =
      "[box] Save pks file(Y/N)? | You have selected peaks. Save pks file(Y/N)? | ";
  const std::string tr = b.t.transcript();
  EXPECT_NE(tr.find(box + "No\n Not saved: 1 peak record in " + path("temp.pks") +
                    " is kept in " + path("temp.pks.old") + ".\n"),
            std::string::npos)
      << tr;
  const std::vector<std::string> kept = lines_of_file(path("temp.pks.old"));
  ASSERT_GE(kept.size(), 6u);
  EXPECT_EQ(kept[0].substr(0, 11), "%sample_001");
  EXPECT_EQ(kept[5].substr(32, 26), "     500.,     0.,1000.000");
  EXPECT_NE(tr.find(box + "Yes\n"), std::string::npos) << tr;
  const std::vector<std::string> picked = lines_of_file(path("sample_002.pk1"));
  ASSERT_EQ(picked.size(), 8u);
  EXPECT_EQ(picked[4].substr(32, 26), "     600.,     0.,1200.000");
  EXPECT_EQ(s.current_pattern.data_file_name, path("sample.003"));
  EXPECT_EQ(s.data_file_state.name_line, "sample_003");
  EXPECT_EQ(s.current_pattern.peak_file_name, path("sample_003.pk1"));
  EXPECT_EQ(s.data_file_state.plot_file_spec, path("sample_003.ps/cps"));
  EXPECT_FALSE(fs::exists(path("sample_001.pk1")));
  EXPECT_NE(tr.find(" No peak records in " + path("temp.pks") + ": peak file " +
                    path("sample_001.pk1") + " not written.\n"),
            std::string::npos)
      << tr;
  EXPECT_EQ(s.current_pattern.temp_pks_open, 1);
}

TEST_F(ExampleSeries, PicksAreSavedAsThePeakFile) {
  Bench b("menu \"File\" \"Read File / Plot data\"\n"
          "choose \"" + path("sample.002") + "\"\n"
          "key 1000 500 1\n"
          "key 2000.5 250 E\n"
          "key 0 0 Q\n"
          "menu \"File\" \"Save current pks file\"\n");
  Session& s = b.t.s;
  s.data_file_state.file_type = 1;
  s.auto_fit_setup.create_pk_files = 1;
  EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();
  const std::vector<std::string> expected = {
      "%sample_002" + std::string(100, ' ') + "Detector  1",
      "%" + std::string("Gold, synthetic, file 2") + std::string(57, ' '),
      "%" + std::string("Made by make_datasets") + std::string(59, ' '),
      "%    H,  K,  L,   D,               I,       dI,    Chan,   dCh,  FWHMc,  SigFWHM,  "
      "E(KeV),    GoF",
      "  0,  0,  0,  0,  3.57933,0,0,0,     500.,     0.,1000.000, 0.000,  0.000,   0.000, "
      "30.550     0.000   1",
      "  0,  0,  0,999,  1.79068,0,0,0,     250.,     0.,2000.500, 0.000,  0.000,   0.000, "
      "61.065     0.000   1",
      " 0,0,0,0,0,0,0,0,0,0",
      "",
      ""};
  EXPECT_EQ(lines_of_file(path("sample_002.pk1")), expected);
  // temp.pks starts again with the GoF column line, and names its peak file.
  b.t.units.close(kPeakFileUnit);
  std::vector<std::string> fresh_header(expected.begin(), expected.begin() + 4);
  fresh_header.emplace_back("%Peak file: sample_002.pk1");
  EXPECT_EQ(lines_of_file(path("temp.pks")), fresh_header);
}

// n on the last file: the read fails and the plot goes on with that file under its own name, so
// N steps back to the file before it.
TEST_F(ExampleSeries, StepPastTheEndKeepsTheFileShown) {
  Bench b("menu \"File\" \"Read File / Plot data\"\n"
          "choose \"" + path("sample.003") + "\"\n"
          "key 0 0 n\n"
          "menu \"T\" \"Probe\"\n"
          "key 0 0 N\n"
          "key 0 0 Q\n");
  Session& s = b.t.s;
  s.data_file_state.file_type = 1;
  EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();
  EXPECT_EQ(b.probes, std::vector<bool>{true});  // the plot of sample.003 ran on
  EXPECT_EQ(s.current_pattern.data_file_name, path("sample.002"));
  EXPECT_EQ(s.data_file_state.name_line, "sample_002");
}

// n on a series named as the other file type names it: under NSLS (the start-up type) an APS
// name (sample.001, sample.002 beside it) carries no series number before its extension, and
// under APS an NSLS name (run0001.med) none in its extension. The end of the series is said, and
// then that under this type the name carries no series number, which file is there as a member
// of the other type's series, and which command sets that type. Where the other numbering finds
// no file either, nothing more is said.
TEST_F(ExampleSeries, NUnderTheOtherFileTypeSaysWhichTypeStepsIt) {
  fs::copy_file(path("sample.001"), path("run0001.med"));
  fs::copy_file(path("sample.002"), path("run0002.med"));
  struct Case {
    int file_type;
    std::string from;
    std::string there;  // the member of the other type's series; empty: nothing more said
  };
  const std::string aps = " *** Under the file type APS the name carries no series number: APS "
                          "names are numbered by their extension (run.001). As an NSLS name "
                          "(run0001.med) it is numbered just before its extension, and ";
  const std::string nsls = " *** Under the file type NSLS the name carries no series number: "
                           "NSLS names are numbered just before their extension (run0001.med). "
                           "As an APS name (run.001) it is numbered by its extension, and ";
  const Case cases[] = {
      {2, "sample.001", "sample.002"},
      {1, "run0001.med", "run0002.med"},
      {1, "sample.003", ""},
      {2, "run0002.med", ""},
  };
  for (const Case& c : cases) {
    Bench b("menu \"File\" \"Read File / Plot data\"\nchoose \"" + path(c.from) +
            "\"\nkey 0 0 n\nkey 0 0 Q\n");
    Session& s = b.t.s;
    s.data_file_state.file_type = c.file_type;
    EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();
    const std::string t = b.t.transcript();
    EXPECT_EQ(s.current_pattern.data_file_name, path(c.from)) << t;
    EXPECT_NE(t.find(" *** No next file in the series of " + path(c.from)), std::string::npos)
        << t;
    if (c.there.empty()) {
      EXPECT_EQ(t.find("Under the file type"), std::string::npos) << t;
    } else {
      const std::string line = (c.file_type == 1 ? aps : nsls) + path(c.there) +
                               " is there: Utilities I \"Set filetype to " +
                               (c.file_type == 1 ? "NSLS" : "APS") + "\" sets that type.\n";
      EXPECT_NE(t.find(line), std::string::npos) << t;
    }
  }
  // A run over the series (Read/Add, the automatic runs) steps the same way.
  TestSession t;
  Session& s = t.s;
  s.data_file_state.file_type = 2;
  s.data_file_state.series_mode = 2;
  s.current_pattern.data_file_name = path("sample.001");
  EXPECT_EQ(RDAPS(s, ReadMode::step), kReadOpenFailed);
  EXPECT_NE(t.transcript().find(nsls + path("sample.002") + " is there"), std::string::npos)
      << t.transcript();
}

// n passes over a number with no file (sample.002 is a folder here) to the next file that is
// there, saying so; where no file follows, the plot goes on with the file shown and says the
// end of the series; N passes over the gap backwards.
TEST_F(ExampleSeries, StepsPassOverGaps) {
  fs::remove(path("sample.002"));
  fs::create_directory(path("sample.002"));
  Bench b("menu \"File\" \"Read File / Plot data\"\n"
          "choose \"" + path("sample.001") + "\"\n"
          "key 0 0 n\n"
          "menu \"T\" \"Shown\"\n"
          "key 0 0 n\n"
          "menu \"T\" \"Shown\"\n"
          "key 0 0 N\n"
          "menu \"T\" \"Shown\"\n"
          "key 0 0 Q\n");
  Session& s = b.t.s;
  s.data_file_state.file_type = 1;
  std::vector<std::string> shown;
  b.t.fe.append_menu(2, MENU_ENABLED, "Shown", [&](bool) {
    shown.push_back(s.current_pattern.data_file_name);
  });
  EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();
  EXPECT_EQ(shown, (std::vector<std::string>{path("sample.003"), path("sample.003"),
                                             path("sample.001")}));
  EXPECT_EQ(s.data_file_state.name_line, "sample_001");
  const std::string tr = b.t.transcript();
  for (const std::string& line :
       {" *** Passed over (no file to read): " + path("sample.002") + "\n",
        " *** No next file in the series of " + path("sample.003") + ": none of the " +
            std::to_string(kSeriesSearchLimit) + " next numbers is a file to read.\n"}) {
    EXPECT_NE(tr.find(line), std::string::npos) << line << tr;
  }
  EXPECT_EQ(tr.find("Error opening APS datafile"), std::string::npos) << tr;
}

// "Read datafile/ save current pks file" whose copy fails keeps the working peak file and reads
// nothing over it; the failure is reported at every message level. Chosen again, it tries the
// save again (no file is chosen while the peaks are not saved), and reads once they are.
TEST_F(ExampleSeries, FailedSaveBeforeAReadKeepsThePeaks) {
  const std::string read_save = "menu \"File\" \"Read datafile/ save current pks file\"\n";
  Bench b("menu \"File\" \"Read datafile / do not save current pks file\"\n"
          "choose \"" + path("sample.001") + "\"\n"
          "menu \"T\" \"Pick\"\n" + read_save + read_save +
          "menu \"T\" \"Mend\"\n" + read_save +
          "choose \"" + path("sample.002") + "\"\n");
  Session& s = b.t.s;
  s.data_file_state.file_type = 1;
  s.info_level.level = 4;
  b.t.fe.append_menu(2, MENU_ENABLED, "Pick", [&](bool) {
    PeakRecord r;
    r.d = 2.0f;
    write_peak_record(s, r, PeakRecordForm::hand_picked);
    // A folder where the peak file should go.
    fs::create_directory(path("sample_001.pk1"));
  });
  std::vector<std::string> kept;
  b.t.fe.append_menu(2, MENU_ENABLED, "Mend", [&](bool) {
    // Both attempts kept the peaks and read nothing.
    EXPECT_EQ(s.current_pattern.data_file_name, path("sample.001"));
    EXPECT_EQ(s.current_pattern.temp_pks_open, 0);
    kept = lines_of_file(path("temp.pks"));
    fs::remove(path("sample_001.pk1"));
  });
  EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();
  ASSERT_EQ(kept.size(), 9u);
  EXPECT_EQ(kept[4], "%Peak file: sample_001.pk1");
  EXPECT_EQ(kept[5].substr(0, 26), "  0,  0,  0,  0,  2.00000,");
  const std::string failed = " ===> Error: Peak file not created.\n Peak data kept in " +
                             path("temp.pks") + ": 1 peak record.\n"
                             " No data file read: the peaks are not saved.\n";
  const std::string tr = b.t.transcript();
  const std::size_t first = tr.find(failed);
  ASSERT_NE(first, std::string::npos) << tr;
  EXPECT_NE(tr.find(failed, first + 1), std::string::npos) << tr;
  // The third attempt saved the peaks (under the four header lines of a peak file) and read
  // sample.002.
  kept.erase(kept.begin() + 4);
  EXPECT_EQ(lines_of_file(path("sample_001.pk1")), kept);
  EXPECT_EQ(s.current_pattern.data_file_name, path("sample.002"));
  EXPECT_EQ(s.current_pattern.temp_pks_open, 1);
  EXPECT_EQ(s.current_pattern.temp_pks_kept, 0);
}

// A read command whose file does not open leaves the pattern as it was: it is plotted under
// the name of its own file, and the failure is said at message level 3 too.
TEST_F(ExampleSeries, FailedReadKeepsTheShownFilesName) {
  Bench b("menu \"File\" \"Read File / Plot data\"\n"
          "choose \"" + path("sample.001") + "\"\n"
          "key 0 0 Q\n"
          "menu \"File\" \"Read File / Plot data\"\n"
          "choose \"" + path("sample.009") + "\"\n"
          "key 0 0 Q\n");
  Session& s = b.t.s;
  s.data_file_state.file_type = 1;
  EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();
  EXPECT_EQ(s.current_pattern.data_file_name, path("sample.001"));
  EXPECT_EQ(s.data_file_state.name_line, "sample_001");
  EXPECT_NE(b.t.transcript().find(" Error opening APS datafile: " + path("sample.009") + "\n"),
            std::string::npos)
      << b.t.transcript();
}

// While the read flag "add data" adds each read onto the counts in memory, every plot of
// them shows the sum of the reads, as their name (<stem>_sumN) says: without a detector sum,
// with the channel sum (which once showed the last file alone, half of two reads of one file)
// and with the energy-aligned sum, on detector 1 and on detector 2, over sample.001 and the
// next two files reached with n. The tops are those of an independent sum of the files'
// counts (numpy, over points 20 to 4096 of detectors 1 to 9, the sums' default selection; the
// energy-aligned sum places point i of a detector at the point nearest to the channel of equal
// energy on the shown detector's calibration, detector 1 moved too when another is shown).
TEST_F(ExampleSeries, AddedReadsShowTheSumTheirNameSays) {
  struct Case {
    const char* what;
    int fast, slow;
    int detector;
    std::array<float, 3> tops;  // after 1, 2 and 3 reads
  };
  const Case cases[] = {
      {"no sum, detector 1", 0, 0, 1, {5061.0f, 7490.0f, 9090.0f}},
      {"no sum, detector 2", 0, 0, 2, {5056.0f, 7658.0f, 9087.0f}},
      {"channel sum, detector 1", 1, 0, 1, {8024.0f, 12956.0f, 18165.0f}},
      {"channel sum, detector 2", 1, 0, 2, {8024.0f, 12956.0f, 18165.0f}},
      {"energy-aligned sum, detector 1", 0, 1, 1, {27342.0f, 56336.0f, 83647.0f}},
      {"energy-aligned sum, detector 2", 0, 1, 2, {27327.0f, 56306.0f, 83602.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b("menu \"File\" \"Read File / Plot data\"\n"
            "choose \"" + path("sample.001") + "\"\n"
            "menu \"T\" \"Shown\"\nkey 0 0 n\nmenu \"T\" \"Shown\"\nkey 0 0 n\n"
            "menu \"T\" \"Shown\"\nkey 0 0 Q\n");
    Session& s = b.t.s;
    s.data_file_state.file_type = 1;
    s.data_file_state.jdetect = c.detector;
    s.detector_counts.add_data = 1;
    s.peak_fit_setup.sum_fast = c.fast;
    s.peak_fit_setup.sum_slow = c.slow;
    std::vector<std::string> names;
    std::vector<float> tops;
    b.t.fe.append_menu(2, MENU_ENABLED, "Shown", [&](bool) {
      names.push_back(s.data_file_state.name_line);
      tops.push_back(s.current_pattern.ymax);
    });
    EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();
    EXPECT_EQ(names, (std::vector<std::string>{"sample_001", "sample_002_sum2",
                                               "sample_003_sum3"}));
    EXPECT_EQ(tops, std::vector<float>(c.tops.begin(), c.tops.end()));
  }
}

// The channel sum chosen after the read is plotted from the counts read (it once plotted
// zeros: the read had built no channel sum).
TEST_F(ExampleSeries, ChannelSumChosenAfterTheReadIsPlotted) {
  Bench b("menu \"File\" \"Read File / Plot data\"\n"
          "choose \"" + path("sample.001") + "\"\nkey 0 0 Q\n"
          "menu \"T\" \"Sum\"\nmenu \"File\" \"Plot data\"\nkey 0 0 Q\n");
  Session& s = b.t.s;
  s.data_file_state.file_type = 1;
  b.t.fe.append_menu(2, MENU_ENABLED, "Sum", [&](bool) { s.peak_fit_setup.sum_fast = 1; });
  EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();
  EXPECT_EQ(s.current_pattern.ymax, 8024.0f);  // numpy, as above
}

// n and N pass over a member of the series that is there but holds no data, as over one that
// is not there, and say so: the file after it is read and plotted under its own name, and a
// pick there is its own. Nothing of the member is shown, named or picked on.
TEST_F(ExampleSeries, StepsPassOverFilesWithoutData) {
  const std::string whole = [&] {
    std::ifstream in(path("sample.002"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const std::size_t data = whole.find("DATA:");
  ASSERT_NE(data, std::string::npos);
  const std::string header = whole.substr(0, data);
  const std::string through_data = whole.substr(0, whole.find('\n', data) + 1);
  std::string no_channels = whole;
  no_channels.replace(no_channels.find("4096"), 4, "0");
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"header lines only", header},
      {"no rows after its DATA line", through_data},
      {"0 channels", no_channels},
      {"a first row that does not read", through_data + " ham and eggs\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::write_file(path("sample.002"), c.text);
    Bench b("menu \"File\" \"Read File / Plot data\"\n"
            "choose \"" + path("sample.001") + "\"\n"
            "key 0 0 n\nmenu \"T\" \"Shown\"\n"
            "key 1430 4000 1\n"
            "key 0 0 N\nanswer No\nmenu \"T\" \"Shown\"\nkey 0 0 Q\n");
    Session& s = b.t.s;
    s.data_file_state.file_type = 1;
    std::vector<std::string> shown;
    b.t.fe.append_menu(2, MENU_ENABLED, "Shown", [&](bool) {
      shown.push_back(s.current_pattern.data_file_name + " " + s.data_file_state.name_line +
                      " " + std::to_string(s.current_pattern.npts));
    });
    EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();
    EXPECT_EQ(shown, (std::vector<std::string>{path("sample.003") + " sample_003 4096",
                                               path("sample.001") + " sample_001 4096"}));
    const std::string tr = b.t.transcript();
    const std::string passed = " *** Passed over (no data in the file): " + path("sample.002");
    const std::size_t first = tr.find(passed + "\n");
    ASSERT_NE(first, std::string::npos) << tr;
    EXPECT_NE(tr.find(passed + "\n", first + 1), std::string::npos) << tr;  // and for N
    EXPECT_EQ(tr.find("sample_002"), std::string::npos) << tr;
    EXPECT_FALSE(fs::exists(path("sample_002.pk1")));
  }
}

// A member whose header does not read gives no data either, which shows only once it is read:
// the plot says so and ends, and nothing is drawn or picked under its name.
TEST_F(ExampleSeries, AMemberWhoseHeaderDoesNotReadEndsThePlot) {
  test_support::write_file(path("sample.002"), "ELEMENTS: 1\nCHANNELS: 10\nTWO_THETA: x\nDATA:\n"
                                               "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
  Bench b("menu \"File\" \"Read File / Plot data\"\n"
          "choose \"" + path("sample.001") + "\"\nkey 0 0 n\nanswer OK\n");
  Session& s = b.t.s;
  s.data_file_state.file_type = 1;
  EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();
  EXPECT_NE(b.t.transcript().find("[box] Varesko / Plotting | There are no data to plot. | OK"),
            std::string::npos)
      << b.t.transcript();
  EXPECT_EQ(s.current_pattern.npts, 0);
  EXPECT_FALSE(b.file_item_grayed(1));
}

// A 2000-channel file and a 4000-channel one after it: the longer file is plotted whole, when
// read anew and when stepped to with n.
TEST(PlotCommands, LongerFileAfterAShorterOneIsPlottedWhole) {
  struct Case {
    const char* what;
    const char* after_first;  // the keys and commands that bring the second file
  };
  const Case cases[] = {
      {"new read", "key 0 0 Q\nmenu \"File\" \"Read File / Plot data\"\nchoose \"run.002\"\n"},
      {"n", "key 0 0 n\n"},
  };
  for (const Case& c : cases) {
    Bench b(std::string("menu \"File\" \"Read File / Plot data\"\nchoose \"run.001\"\n") +
            "dialog ok\n" + c.after_first + "dialog ok\nkey 0 0 Q\n");
    for (const auto& [name, channels] : {std::pair{"run.001", 2000}, {"run.002", 4000}}) {
      std::ofstream out(b.dir.path() / name);
      out << "ELEMENTS: 1\nCHANNELS: " << channels << "\nCAL_SLOPE: 0.03\nTWO_THETA: 6.5\n"
          << "ENVIRONMENT: SYN:SampleName=\"s\" (Sample name)\nDATA:\n";
      for (int ch = 0; ch < channels; ++ch) out << (ch == 1500 ? 900 : 10) << "\n";
    }
    Session& s = b.t.s;
    s.data_file_state.file_type = 1;
    EXPECT_EQ(b.t.fe.run(), 0) << c.what << "\n" << b.t.transcript();
    ASSERT_EQ(s.current_pattern.npts, 4000) << c.what << "\n" << b.t.transcript();
    const PlotCall* env = b.t.plot.device(s.current_pattern.main_device)->page().first(
        PlotCallKind::env);
    ASSERT_NE(env, nullptr) << c.what;
    EXPECT_EQ(env->num[0], 1.0f) << c.what;
    EXPECT_EQ(env->num[1], 4000.0f) << c.what;
  }
}

// An imported XY pattern of fewer than 20 points (two-theta data, whose window is kept) is
// plotted with its top over all its points: 12 points of 10 counts with 900 at point 6.
TEST(PlotCommands, AShortImportedPatternHasItsTop) {
  ScratchDir dir;
  {
    std::ofstream xy("short.xy");
    xy << "twelve points\n";
    for (int i = 1; i <= 12; ++i) xy << 5.0 + 0.25 * i << " " << (i == 6 ? 900 : 10) << "\n";
  }
  TestSession t("answer No\nchoose \"short.xy\"\nkey 0 0 Q\n");
  Session& s = t.s;
  s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
  t.plot.pgask(false);
  EXPECT_EQ(t.fe.run_command([&] { import_xy(s, false); }), -1) << t.transcript();
  ASSERT_EQ(s.current_pattern.npts, 12) << t.transcript();
  EXPECT_EQ(t.fe.run_command([&] { plot_data(s, false); }), -1) << t.transcript();
  EXPECT_EQ(s.current_pattern.ymax, 900.0f);
}

// n and N step through the series of the multi-element file read last. On a pattern imported
// since (an XY file of another folder), they read nothing in its place: said, the import stays.
TEST(PlotCommands, NOnAnImportedPatternReadsNoFileOfTheEarlierSeries) {
  for (const char* key : {"n", "N"}) {
    ScratchDir dir;
    fs::create_directory("xy");
    for (const char* name : {"run.001", "run.002", "run.003"}) {
      std::ofstream out(name);
      out << "ELEMENTS: 1\nCHANNELS: 100\nCAL_SLOPE: 0.03\nTWO_THETA: 6.5\n"
          << "ENVIRONMENT: SYN:SampleName=\"s\" (Sample name)\nDATA:\n";
      for (int ch = 0; ch < 100; ++ch) out << 10 << "\n";
    }
    {
      std::ofstream xy("xy/deg.xy");
      for (int i = 0; i < 40; ++i) xy << 5.0 + 0.25 * i << " " << (i == 20 ? 900 : 10) << "\n";
    }
    TestSession t(std::string("choose \"run.002\"\ndialog ok\nkey 0 0 Q\n") +
                  "answer No\nchoose \"xy/deg.xy\"\nkey 0 0 " + key + "\n");
    Session& s = t.s;
    s.data_file_state.file_type = 1;
    s.info_level.level = 3;
    s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
    t.plot.pgask(false);
    EXPECT_EQ(t.fe.run_command([&] { read_file_plot_data(s, false); }), -1) << t.transcript();
    EXPECT_EQ(t.fe.run_command([&] { import_xy(s, false); }), -1) << t.transcript();
    const std::size_t before = t.transcript().size();
    EXPECT_EQ(t.fe.run_command([&] { plot_data(s, false); }), -1) << t.transcript();
    const std::string after = t.transcript().substr(before);
    EXPECT_EQ(s.current_pattern.npts, 40) << key << "\n" << after;
    EXPECT_EQ(s.current_pattern.detector_data, 0) << key;
    EXPECT_EQ(after.find("run.00"), std::string::npos) << key << "\n" << after;
    EXPECT_NE(after.find(std::string(" ") + key +
                         ": the data are a single imported pattern, not a file of a series; "
                         "no file read.\n"),
              std::string::npos)
        << key << "\n" << after;
  }
}

// The real beamline series (one detector, 4000 channels, dotted names), read from its folder
// through links in a scratch folder, so that nothing is written beside the real files.
class RealSeries : public ::testing::Test {
 protected:
  void SetUp() override {
    real = VARESKO_REAL_FIXTURES;
    if (real.empty() || !fs::exists(real / (kStem + ".001"))) GTEST_SKIP() << "no real fixtures";
    for (const char* ext : {".001", ".002", ".003"}) {
      fs::create_symlink(real / (kStem + ext), dir.path() / (kStem + ext));
    }
  }
  std::string path(const std::string& name) const { return (dir.path() / name).string(); }

  const std::string kStem = "P3.3-GPa-T1950C-408psi-Fe-scan";
  fs::path real;
  ScratchDir dir;
};

// The real series read under the start-up file type (NSLS): n says where its next file is and
// which type steps it; under APS, n reads it.
TEST_F(RealSeries, NUnderTheStartUpFileType) {
  for (const int type : {2, 1}) {
    Bench b("menu \"File\" \"Read File / Plot data\"\n"
            "choose \"" + path(kStem + ".001") + "\"\n"
            "dialog set 1091 \"Fe\"\ndialog ok\ndialog set 1090 \"001\"\ndialog ok\n"
            "key 0 0 n\n" +
            (type == 1 ? "dialog set 1090 \"002\"\ndialog ok\n" : "") + "key 0 0 Q\n");
    Session& s = b.t.s;
    s.data_file_state.file_type = type;
    EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();
    const std::string said = path(kStem + ".002") + " is there: Utilities I \"Set filetype to "
                                                    "APS\" sets that type.";
    EXPECT_EQ(b.t.transcript().find(said) != std::string::npos, type == 2) << b.t.transcript();
    EXPECT_EQ(s.current_pattern.data_file_name, path(kStem + (type == 2 ? ".001" : ".002")));
  }
}

TEST_F(RealSeries, PickSaveAndStep) {
  // Titles come from the title dialogs: the default title once, title 2 for every file.
  Bench b("menu \"File\" \"Read File / Plot data\"\n"
          "choose \"" + path(kStem + ".001") + "\"\n"
          "dialog set 1091 \"Fe at 3.3 GPa\"\ndialog ok\ndialog set 1090 \"1950 C\"\ndialog ok\n"
          "key 1100 350 1\n"
          "key 1500.25 120 2\n"
          "key 0 0 Q\n"
          "menu \"File\" \"Save current pks file\"\n"
          "menu \"File\" \"Plot data\"\n"
          "key 0 0 n\n"
          "dialog ok\n"
          "key 0 0 n\n"
          "dialog ok\n"
          "key 0 0 N\n"
          "dialog ok\n"
          "key 0 0 Q\n");
  Session& s = b.t.s;
  s.data_file_state.file_type = 1;
  s.auto_fit_setup.create_pk_files = 1;
  EXPECT_EQ(b.t.fe.run(), 0) << b.t.transcript();

  const std::vector<std::string> expected = {
      "%" + kStem + "_001" + std::string(66, ' ') + std::string(10, ' ') + "Detector  1",
      "%Fe at 3.3 GPa" + std::string(67, ' '),
      "%1950 C" + std::string(74, ' '),
      "%    H,  K,  L,   D,               I,       dI,    Chan,   dCh,  FWHMc,  SigFWHM,  "
      "E(KeV),    GoF",
      "  0,  0,  0,  0,  8.14762,0,0,0,     350.,     0.,1100.000, 0.000,  0.000,   0.000, "
      "34.831     0.000   1",
      "  0,  0,  0,  0,  5.97700,0,0,0,     120.,     0.,1500.250, 0.000,  0.000,   0.000, "
      "47.480     0.000   1",
      " 0,0,0,0,0,0,0,0,0,0",
      "",
      ""};
  EXPECT_EQ(lines_of_file(path(kStem + "_001.pk1")), expected);

  // n, n, N: files 2, 3, then 2 again, each with a fresh working peak file of its own names.
  EXPECT_EQ(s.current_pattern.data_file_name, path(kStem + ".002"));
  EXPECT_EQ(s.data_file_state.name_line, kStem + "_002");
  EXPECT_EQ(s.current_pattern.peak_file_name, path(kStem + "_002.pk1"));
  EXPECT_EQ(s.detector_calibration.two_theta_code, 3.0033941f);
  EXPECT_EQ(s.current_pattern.y_values[4000], 270.0f);
  b.t.units.close(kPeakFileUnit);
  const std::vector<std::string> fresh = lines_of_file(path("temp.pks"));
  ASSERT_EQ(fresh.size(), 5u);
  EXPECT_EQ(fresh[4], "%Peak file: " + kStem + "_002.pk1");
  EXPECT_EQ(fresh[0], "%" + kStem + "_002" + std::string(76, ' ') + "Detector  1");
  EXPECT_EQ(fresh[3],
            "%    H,  K,  L,   D,               I,       dI,    Chan,    dCh,  FWHMc,  SigFWhm,"
            "    E(KeV)    ");
  EXPECT_FALSE(fs::exists(real / "temp.pks"));
}

}  // namespace
}  // namespace varesko

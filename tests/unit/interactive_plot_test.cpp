// The interactive plot and its keys, driven by scripted keys at the cursor: picks and their
// records, the window selection and zoom, restore, the detector switch, the cell and
// two-theta steps, templates, the fit key, and the ends of a run.

#include "display/interactive_plot.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/peak_files.h"
#include "platform/plot.h"
#include "platform/units.h"
#include "unit/support/file_size_limit.h"
#include "unit/support/plot_test_frontend.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;

std::vector<std::string> lines_of_file(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// The peak records of a peak file (the lines between the header and the end record).
std::vector<std::string> records_of(const fs::path& p) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of_file(p)) {
    if (line.empty() || line[0] == '%') continue;
    if (line == " 0,0,0,0,0,0,0,0,0,0") break;
    out.push_back(line);
  }
  return out;
}

constexpr int kPoints = 100;

// Energy data of two detectors: detector 1 has a peak of 1000 counts at point 51 (channel 50),
// detector 2 twice the counts of detector 1.
void load_pattern(Session& s) {
  CurrentPattern& cp = s.current_pattern;
  cp.npts = kPoints;
  for (int i = 1; i <= kPoints; ++i) {
    const auto p = static_cast<std::size_t>(i);
    cp.x_values[p] = static_cast<float>(i - 1);
    cp.y_values[p] = i == 51 ? 1000.0f : 10.0f;
    s.detector_counts.counts[1][p] = cp.y_values[p];
    s.detector_counts.counts[2][p] = 2.0f * cp.y_values[p];
  }
  cp.ipl1 = 1;
  cp.ipl2 = kPoints;
  cp.pltbeg = 1.0f;
  cp.pltend = static_cast<float>(kPoints);
  cp.ymax = 1000.0f;
  cp.zoom_first = 1;
  cp.zoom_last = static_cast<int>(kMaxPoints);
  s.detector_counts.ndet = 2;
  s.detector_counts.cur_det = 1;
  s.data_file_state.jdetect = 1;
  s.detector_calibration.eparam = {0.5, 0.25, 0.0, 0.0};
  s.detector_calibration.ecal[1] = {0.5, 0.25, 0.0, 0.0};
  s.detector_calibration.ecal[2] = {1.0, 0.5, 0.0, 0.0};
  s.detector_calibration.two_theta_code = 10.0f;
  s.detector_calibration.tth_detector[1] = 10.0f;
  s.detector_calibration.tth_detector[2] = 11.0f;
  s.data_file_state.name_line = "Fe-scan.001";
  s.current_pattern.data_file_name = "Fe-scan.001";
  s.plot_titles.titles[1] = "Iron";
  s.plot_titles.titles[2] = "second";
}

class Rig {
 public:
  explicit Rig(const std::string& script) : t(script) {
    Session& s = t.s;
    s.file_paths.data_dir = dir.path().string() + "/";
    load_pattern(s);
    s.info_level.level = 3;
    open_temp_pks(s);
    s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
    t.plot.pgask(false);
    t.fe.insert_menu(2, 0, MENU_ENABLED, "T", nullptr);
  }

  // Runs the plot as a command; returns its result (-1 when the script ended the run in it).
  int run() {
    int result = -1;
    t.fe.run_command([&] { plot_interactive(t.s, result); });
    return result;
  }
  std::vector<std::string> records() {
    t.units.close(kPeakFileUnit);
    return records_of(dir.path() / "temp.pks");
  }
  const PlotDevice& main() const { return *t.plot.device(t.s.current_pattern.main_device); }
  // Texts drawn with pgmtxt "LV" (the annotation lines) on the current page.
  std::vector<std::string> annotations() const {
    std::vector<std::string> out;
    for (const PlotCall* c : main().page().all(PlotCallKind::mtxt)) {
      if (c->side == "LV") out.push_back(c->text);
    }
    return out;
  }

  ScratchDir dir;
  TestSession t;
};

std::string pad80(std::string s) {
  s.resize(80, ' ');
  return s;
}

// Before a switch to detector 2 the box offered to save the pick made on detector 1, the
// answer was Yes, and detector 1's peak file holds that pick.
void expect_pick_saved_for_detector_1(const Rig& r) {
  EXPECT_NE(r.t.transcript().find(
                "[box] Save pks file(Y/N)? | You have selected peaks. Save pks file(Y/N)? | Yes"),
            std::string::npos)
      << r.t.transcript();
  const std::vector<std::string> saved = records_of(r.dir.path() / "Fe-scan.pk1");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].substr(saved[0].size() - 4), "   1");
}

// The store holds one template, of detector 2, without ranges; its fit asks nothing.
void hold_template_of_detector_2(Session& s) {
  s.template_store.template_count = 1;
  s.template_store.template_detector[1] = 2;
  s.template_store.template_nranges[1] = 0;
  s.auto_fit_setup.skip_confirmation = 1;
}

TEST(PickArithmetic, EnergyAndDByDataKind) {
  TestSession t;
  DetectorCalibration& cal = t.s.detector_calibration;
  struct Case {
    const char* what;
    float code;
    Coefficients c;
    float x;
    float energy, d;
  };
  const Case cases[] = {
      // E = 0.5 + 0.25 * 100 = 25.5 keV; d = 6.19927 / (sin(5 deg) * 25.5).
      {"energy data", 10.0f, {0.5, 0.25, 0.0, 0.0}, 100.0f, 25.5f, 2.7893589f},
      {"all-zero calibration", 10.0f, {0.0, 0.0, 0.0, 0.0}, 100.0f, 0.0f, 0.0f},
      {"two-theta code 0", 0.0f, {0.5, 0.25, 0.0, 0.0}, 100.0f, 25.5f, 0.0f},
      // d from the reciprocal channel: u = 1000/x = 4, d = 1 + 0.5*4 + 0.25*16.
      {"negative code", -10.0f, {1.0, 0.5, 0.25, 0.0}, 250.0f, 15751.0f, 7.0f},
      // Two-theta data: d = wave1 / (2 sin(x/2)) = 1.540598 / (2 sin 10 deg), no energy.
      {"two-theta data", 120.0f, {0.5, 0.25, 0.0, 0.0}, 20.0f, 0.0f, 4.4359751f},
      // No d-spacing where the arithmetic gives an infinite or negative one: 0.
      {"energy 0", 10.0f, {-25.0, 0.25, 0.0, 0.0}, 100.0f, 0.0f, 0.0f},
      {"negative energy", 10.0f, {-30.0, 0.25, 0.0, 0.0}, 100.0f, -5.0f, 0.0f},
      {"negative reciprocal polynomial", -10.0f, {-10.0, 0.5, 0.25, 0.0}, 250.0f, 15740.0f, 0.0f},
      {"two-theta 0", 120.0f, {0.5, 0.25, 0.0, 0.0}, 0.0f, 0.0f, 0.0f},
      // At the foot of the energy scale d runs to thousands of Angstrom (here 7113, from
      // 0.01 keV at two-theta 10), which the peak record once held as "*********".
      {"d beyond its field", 10.0f, {0.01, 0.0, 0.0, 0.0}, 100.0f, 0.01f, 0.0f},
      {"largest d its field holds", 10.0f, {0.0712, 0.0, 0.0, 0.0}, 100.0f, 0.0712f, 998.99786f},
  };
  for (const Case& c : cases) {
    cal.two_theta_code = c.code;
    cal.eparam = c.c;
    const PickValues v = pick_energy_and_d(t.s, c.x);
    EXPECT_FLOAT_EQ(v.energy, c.energy) << c.what;
    EXPECT_FLOAT_EQ(v.d, c.d) << c.what;
  }
}

TEST(AnnotationLine, Layout) {
  EXPECT_EQ(annotation_line('1', 50.0f, 1000.0f, 13.0f, 5.471f),
            pad80("  1    50.000         1000.      13.000   5.4710"));
  EXPECT_EQ(annotation_line('.', 123456.0f, 1.0f, 0.0f, 0.0f),
            pad80("  .  ********            1.       0.000   0.0000"));
}

TEST(InteractivePlot, PicksWriteRecordsAndAnnotations) {
  Rig r("key 50 1000 1\nkey 20.5 300 E\nkey 30 400 Enter\nkey 0 0 q\n");
  r.t.s.info_level.level = 1;
  EXPECT_EQ(r.run(), kPlotQuit);
  EXPECT_EQ(r.records(),
            (std::vector<std::string>{
                "  0,  0,  0,  0,  5.47143,0,0,0,    1000.,     0.,  50.000, 0.000,  0.000,   "
                "0.000, 13.000     0.000   1",
                "  0,  0,  0,999, 12.64509,0,0,0,     300.,     0.,  20.500, 0.000,  0.000,   "
                "0.000,  5.625     0.000   1",
                "  0,  0,  0,  0,  8.89108,0,0,0,     400.,     0.,  30.000, 0.000,  0.000,   "
                "0.000,  8.000     0.000   1"}));
  EXPECT_EQ(r.t.s.plot_settings.keep_energy, 0);
  const PlotPage& page = r.main().page();
  const auto markers = page.all(PlotCallKind::pt);
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_EQ(markers[0]->num[0], '1');
  EXPECT_EQ(markers[1]->num[0], 'E');
  EXPECT_EQ(markers[2]->num[0], 13);
  EXPECT_EQ(markers[0]->ci, 6);  // colour slot 3, "Point & Click Peak Info"
  const auto mt = page.all(PlotCallKind::mtxt);
  std::vector<const PlotCall*> lv;
  for (const PlotCall* c : mt) {
    if (c->side == "LV") lv.push_back(c);
  }
  ASSERT_EQ(lv.size(), 3u);
  EXPECT_EQ(lv[0]->text, pad80("  1    50.000         1000.      13.000   5.4714"));
  EXPECT_FLOAT_EQ(lv[0]->num[1], 0.85f);
  EXPECT_FLOAT_EQ(lv[2]->num[1], 0.75f);
  EXPECT_EQ(lv[0]->ch, 0.8f);
  EXPECT_EQ(lv[0]->num[0], -2.0f);
  EXPECT_NE(r.t.transcript().find("\n Plotting finished. Please use pull-down menus.\n"),
            std::string::npos);
}

// A pick where the calibration gives an energy below 0 is recorded with d 0, and said.
TEST(InteractivePlot, PickWithoutADSpacing) {
  Rig r("key 50 1000 1\nkey 0 0 q\n");
  r.t.s.detector_calibration.eparam = {-20.0, 0.25, 0.0, 0.0};  // -7.5 keV at channel 50
  EXPECT_EQ(r.run(), kPlotQuit);
  EXPECT_EQ(r.records(),
            (std::vector<std::string>{
                "  0,  0,  0,  0,  0.00000,0,0,0,    1000.,     0.,  50.000, 0.000,  0.000,   "
                "0.000, -7.500     0.000   1"}));
  EXPECT_NE(r.t.transcript().find(" No d-spacing at channel 50.00: energy -7.500 keV, two-theta "
                                  "10.000; d written as 0.\n"),
            std::string::npos)
      << r.t.transcript();
}

TEST(InteractivePlot, PicksOfEveryHeightAreWrittenAndReadBack) {
  // Counts of 5e8 and 2e9 are too wide for the F9.0 intensity field, and a channel of 12345.5
  // for the F8.3 channel field: each is written whole (with fewer decimals, or wider than its
  // field), never as asterisks, and the record reads back value by value.
  Rig r("key 50 500000000 1\nkey 50 2000000000 1\nkey 50 -50000000 1\nkey 0 0 q\n");
  r.t.s.current_pattern.ymax = 4.0e9f;
  EXPECT_EQ(r.run(), kPlotQuit);
  const std::vector<std::string> recs = r.records();
  ASSERT_EQ(recs.size(), 3u) << r.t.transcript();
  EXPECT_EQ(recs[0].substr(25, 20), ",0,0,0,500000000.,  ");
  EXPECT_EQ(recs[1].substr(25, 21), ",0,0,0,2000000000.,  ");
  EXPECT_EQ(recs[2].substr(25, 20), ",0,0,0,-50000000.,  ");
  const float heights[] = {5.0e8f, 2.0e9f, -5.0e7f};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(recs[i].find('*'), std::string::npos) << recs[i];
    // The 17 values of the record, as the readers take them.
    int code = 0, h = 0, k = 0, l = 0, det = 0;
    float d = 0, z1 = 0, z2 = 0, z3 = 0, intensity = 0, di = 0, chan = 0, dch = 0, fwhm = 0,
          sfwhm = 0, e = 0, gof = 0;
    ASSERT_EQ(read_free(recs[i], code, h, k, l, d, z1, z2, z3, intensity, di, chan, dch, fwhm,
                        sfwhm, e, gof, det),
              iostat::ok)
        << recs[i];
    EXPECT_EQ(intensity, heights[i]) << recs[i];
    EXPECT_EQ(chan, 50.0f) << recs[i];
    EXPECT_EQ(det, 1) << recs[i];
  }

  Rig wide("key 12345.5 300 1\nkey 0 0 q\n");
  wide.t.s.current_pattern.pltend = 20000.0f;
  EXPECT_EQ(wide.run(), kPlotQuit);
  const std::vector<std::string> w = wide.records();
  ASSERT_EQ(w.size(), 1u) << wide.t.transcript();
  EXPECT_EQ(w[0].find('*'), std::string::npos) << w[0];
  EXPECT_NE(w[0].find(",12345.50,"), std::string::npos) << w[0];
}

TEST(InteractivePlot, KeysThatReachThePickEndTheRunAfterSixteenOrSeventeen) {
  std::string keys;
  for (int i = 0; i < 20; ++i) keys += "key 10 10 a\n";
  for (const auto& [ymax, picks] : {std::pair{1000.0f, 17}, std::pair{1234.0f, 16}}) {
    Rig r(keys);
    r.t.s.current_pattern.ymax = ymax;
    EXPECT_EQ(r.run(), kPlotQuit) << ymax;
    EXPECT_EQ(r.records().size(), static_cast<std::size_t>(picks)) << ymax;
    EXPECT_EQ(r.t.fe.actions_left(), static_cast<std::size_t>(20 - picks)) << ymax;
  }
}

TEST(InteractivePlot, ReflectionIndicesWhileReferenceLinesAreShown) {
  // A command run inside the cursor wait puts the reference lines on (as the overlay would).
  Rig r("key 50 1000 1\nmenu \"T\" \"Lines\"\nkey 50 1000 2\nkey 50 1000 3\nkey 50 1000 e\n"
        "key 0 0 Q\n");
  JcpdsEntryStore& j = r.t.s.jcpds_entry_store;
  j.active_entry = 2;
  j.entry_lines[2][2] = {1, 1, 0, 2.0f, 100.0f};
  j.entry_lines[2][1] = {2, 0, 0, 1.5f, 50.0f};
  j.jcpds_lines_shown = 1;  // cleared when the run starts
  r.t.fe.append_menu(2, MENU_ENABLED, "Lines", [&](bool) { j.jcpds_lines_shown = 1; });
  r.run();
  const std::vector<std::string> recs = r.records();
  ASSERT_EQ(recs.size(), 4u) << r.t.transcript();
  EXPECT_EQ(recs[0].substr(0, 17), "  0,  0,  0,  0, ");  // lines not shown yet
  EXPECT_EQ(recs[1].substr(0, 17), "  2,  1,  1,  0, ");
  EXPECT_EQ(recs[2].substr(0, 17), "  0,  0,  0,  0, ");  // reflection 3 has no indices
  EXPECT_EQ(recs[3].substr(0, 17), "  0,  0,  0,999, ");  // energy pick
}

TEST(InteractivePlot, WindowSelectionAndZoom) {
  struct Case {
    const char* what;
    std::string keys;
    int ipl1, ipl2;
    float pltbeg, pltend, ymax;
  };
  const Case cases[] = {
      // '.', '.', '.': zoom; the y maximum from point 20 on when the window starts at point 1.
      {"zoom", "key 40.5 0 .\nkey 60 0 .\nkey 0 0 .\n", 42, 61, 41.0f, 60.0f, 1000.0f},
      {"zoom from the first point", "key -5 0 .\nkey 39 0 .\nkey 0 0 .\n", 1, 40, 0.0f, 39.0f,
       10.0f},
      // The window ends before point 20: its top is over all its points (a search from point
      // 20 found none and left the frame blank).
      {"zoom before point 20", "key -5 0 .\nkey 10 0 .\nkey 0 0 .\n", 1, 11, 0.0f, 10.0f,
       10.0f},
      {"zoom to the cursor height", "key 40 0 .\nkey 60 0 .\nkey 0 555 Y\n", 41, 61, 40.0f,
       60.0f, 555.0f},
  };
  for (const Case& c : cases) {
    Rig r(c.keys + "key 0 0 Q\n");
    EXPECT_EQ(r.run(), kPlotQuit) << c.what;
    const CurrentPattern& cp = r.t.s.current_pattern;
    EXPECT_EQ(cp.ipl1, c.ipl1) << c.what;
    EXPECT_EQ(cp.ipl2, c.ipl2) << c.what;
    EXPECT_EQ(cp.zoom_first, c.ipl1) << c.what;
    EXPECT_EQ(cp.zoom_last, c.ipl2) << c.what;
    EXPECT_EQ(cp.ymax, c.ymax) << c.what;
    const PlotCall* env = r.main().page().first(PlotCallKind::env);
    ASSERT_NE(env, nullptr) << c.what;
    EXPECT_EQ(env->num[0], c.pltbeg) << c.what;
    EXPECT_EQ(env->num[1], c.pltend) << c.what;
    EXPECT_EQ(env->num[3], c.ymax) << c.what;
    EXPECT_TRUE(r.records().empty()) << c.what;
  }
}

TEST(InteractivePlot, WindowSelectionFailures) {
  // A second limit left of the first; a limit beyond the last point, whose count stands, so the
  // next '.' is a second limit; then a third key that is not a zoom key.
  Rig r("key 60 0 .\nkey 40 0 .\nkey 500 7 .\nkey 70 0 .\nkey 31 9 x\nkey 0 0 Q\n");
  r.run();
  EXPECT_NE(r.t.transcript().find(" FIRST POINT HIGHER THAN SECOND.   61   41\n"
                                  " SUMMATION POINT NOT FOUND    1  100   500.000\n"),
            std::string::npos)
      << r.t.transcript();
  const std::vector<std::string> notes = r.annotations();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].substr(0, 30), "  .   500.000            7.   ");
  EXPECT_EQ(notes[1].substr(0, 30), "  x    70.000            0.   ");
  EXPECT_EQ(r.t.s.current_pattern.ipl1, 1);
  EXPECT_EQ(r.t.s.current_pattern.ipl2, kPoints);
  EXPECT_EQ(r.t.s.current_pattern.zoom_first, 61);
  EXPECT_EQ(r.t.s.current_pattern.zoom_last, 71);
  EXPECT_TRUE(r.records().empty());
}

TEST(InteractivePlot, MarkedWindowStaysUntilRestored) {
  // The window marked in one run gives the x range of the next run (also of the next file);
  // S clears it.
  Rig r("key 40 0 .\nkey 60 0 .\nkey 0 0 .\nkey 0 0 Q\nkey 0 0 Q\nkey 0 0 S\nkey 0 0 Q\n");
  CurrentPattern& cp = r.t.s.current_pattern;
  auto whole_pattern = [&] {  // as the plot commands set it before every run
    cp.ipl1 = 1;
    cp.ipl2 = kPoints;
    cp.pltbeg = 1.0f;
    cp.pltend = static_cast<float>(kPoints);
  };
  r.run();
  whole_pattern();
  r.run();
  EXPECT_EQ(r.main().page().first(PlotCallKind::env)->num[0], 40.0f);
  EXPECT_EQ(r.main().page().first(PlotCallKind::env)->num[1], 60.0f);
  whole_pattern();
  r.run();
  EXPECT_EQ(r.main().page().first(PlotCallKind::env)->num[0], 1.0f);
  EXPECT_EQ(r.main().page().first(PlotCallKind::env)->num[1], 100.0f);
}

// A longer pattern plotted after a shorter one is shown whole, whatever the run of the shorter
// one did short of marking a window: its end is no marked end.
TEST(InteractivePlot, LongerPatternAfterAShorterOneIsShownWhole) {
  struct Case {
    const char* what;
    const char* keys;  // the run of the short pattern
  };
  const Case cases[] = {
      {"quit", "key 0 0 Q\n"},
      {"restore", "key 0 0 S\nkey 0 0 Q\n"},
      {"detector switch", "key 0 0 F2\nkey 0 0 Q\n"},
  };
  constexpr int kLonger = 4000;
  for (const Case& c : cases) {
    Rig r(std::string(c.keys) + "key 0 0 Q\n");
    CurrentPattern& cp = r.t.s.current_pattern;
    r.run();
    // The next file, as a read and the plot commands leave it: more points, the whole window.
    cp.npts = kLonger;
    for (int i = 1; i <= kLonger; ++i) {
      cp.x_values[static_cast<std::size_t>(i)] = static_cast<float>(i - 1);
      cp.y_values[static_cast<std::size_t>(i)] = 10.0f;
    }
    cp.ipl1 = 1;
    cp.ipl2 = kLonger;
    cp.pltbeg = 1.0f;
    cp.pltend = static_cast<float>(kLonger);
    r.run();
    const PlotCall* env = r.main().page().first(PlotCallKind::env);
    ASSERT_NE(env, nullptr) << c.what;
    EXPECT_EQ(env->num[0], 1.0f) << c.what;
    EXPECT_EQ(env->num[1], static_cast<float>(kLonger)) << c.what;
  }
}

// A window marked on one pattern holds for the next only where it meets that pattern's x range:
// past the end of a shorter pattern, or on the axis of an imported pattern (degrees after
// channels), the next pattern is shown whole, not as an empty frame.
TEST(InteractivePlot, AMarkedWindowHoldsOnlyWhereItMeetsTheNextPattern) {
  struct Case {
    const char* what;
    int points;
    float first_x, step;  // x of the next pattern's points
    float left, right;    // the frame expected
  };
  const Case cases[] = {
      {"longer", 4000, 0.0f, 1.0f, 40.0f, 60.0f},
      {"shorter, into the window", 50, 0.0f, 1.0f, 40.0f, 50.0f},
      {"shorter, ending before the window", 30, 0.0f, 1.0f, 1.0f, 30.0f},
      {"imported, in degrees", 50, 5.0f, 0.25f, 5.0f, 17.25f},
  };
  for (const Case& c : cases) {
    Rig r("key 40 0 .\nkey 60 0 .\nkey 0 0 .\nkey 0 0 Q\nkey 0 0 Q\n");
    CurrentPattern& cp = r.t.s.current_pattern;
    r.run();
    // The next pattern, as a read or an import and the plot commands leave it.
    cp.npts = c.points;
    for (int i = 1; i <= c.points; ++i) {
      cp.x_values[static_cast<std::size_t>(i)] = c.first_x + c.step * static_cast<float>(i - 1);
      cp.y_values[static_cast<std::size_t>(i)] = 10.0f;
    }
    const bool channels = c.step == 1.0f;
    cp.ipl1 = 1;
    cp.ipl2 = c.points;
    cp.pltbeg = channels ? 1.0f : cp.x_values[1];
    cp.pltend = channels ? static_cast<float>(c.points) : cp.x_values[static_cast<std::size_t>(c.points)];
    r.run();
    const PlotCall* env = r.main().page().first(PlotCallKind::env);
    ASSERT_NE(env, nullptr) << c.what;
    EXPECT_EQ(env->num[0], c.left) << c.what;
    EXPECT_EQ(env->num[1], c.right) << c.what;
  }
}

TEST(InteractivePlot, RestoreAndYScale) {
  Rig r("key 40 0 .\nkey 60 0 .\nkey 0 0 .\nkey 0 0 s\nkey 0 0 S\nkey 0 0 Esc\nkey 0 0 Q\n");
  r.t.s.plot_settings.yscale_factor = 250.0f;
  r.t.s.current_pattern.element_lines_shown = 1;
  std::vector<float> tops;
  r.run();
  const CurrentPattern& cp = r.t.s.current_pattern;
  EXPECT_EQ(cp.ipl1, 1);
  EXPECT_EQ(cp.ipl2, kPoints);
  EXPECT_EQ(cp.zoom_first, 1);
  EXPECT_EQ(cp.zoom_last, static_cast<int>(kMaxPoints));  // no marked end
  EXPECT_EQ(cp.pltbeg, 1.0f);
  EXPECT_EQ(cp.pltend, static_cast<float>(kPoints));
  EXPECT_EQ(cp.ymax, 1000.0f);
  EXPECT_EQ(cp.element_lines_shown, 0);
  // The pages: zoom, s (y maximum 250), S, Esc.
  const auto& pages = r.main().pages();
  std::vector<float> page_tops;
  for (const PlotPage& p : pages) {
    if (const PlotCall* env = p.first(PlotCallKind::env)) page_tops.push_back(env->num[3]);
  }
  ASSERT_GE(page_tops.size(), 4u);
  EXPECT_EQ(std::vector<float>(page_tops.end() - 4, page_tops.end()),
            (std::vector<float>{1000.0f, 250.0f, 1000.0f, 1000.0f}));
}

TEST(InteractivePlot, NextAndPreviousFile) {
  for (const auto& [key, result, dir] : {std::tuple{"n", kPlotNext, 1}, {"N", kPlotPrevious, 0}}) {
    Rig r(std::string("key 0 0 ") + key + "\n");
    r.t.s.data_file_state.step_dir = 1 - dir;
    EXPECT_EQ(r.run(), result);
    EXPECT_EQ(r.t.s.data_file_state.step_dir, dir);
  }
}

TEST(InteractivePlot, DetectorSwitchReplacesTheWholePattern) {
  // Zoom, pick, then F2: the question is answered Yes and the picks are saved for detector 1.
  Rig r("key 40 0 .\nkey 60 0 .\nkey 0 0 .\nkey 50 1000 a\nkey 0 0 F2\nanswer Yes\n"
        "key 50 2000 b\nkey 0 0 Q\n");
  Session& s = r.t.s;
  s.auto_fit_setup.create_pk_files = 1;
  r.run();
  EXPECT_EQ(s.data_file_state.jdetect, 2);
  EXPECT_EQ(s.detector_counts.cur_det, 2);
  EXPECT_EQ(s.detector_calibration.eparam, (Coefficients{1.0, 0.5, 0.0, 0.0}));
  EXPECT_EQ(s.detector_calibration.two_theta_code, 11.0f);
  EXPECT_EQ(s.detector_calibration.tthedf, 11.0f);
  for (int p = 1; p <= kPoints; ++p) {
    EXPECT_EQ(s.current_pattern.y_values[static_cast<std::size_t>(p)],
              s.detector_counts.counts[2][static_cast<std::size_t>(p)])
        << p;
  }
  EXPECT_EQ(s.current_pattern.y_values[kPoints + 1], 0.0f);
  EXPECT_EQ(s.current_pattern.peak_file_name, (r.dir.path() / "Fe-scan.pk2").string());
  expect_pick_saved_for_detector_1(r);
  // temp.pks starts again with the detector-switch header and holds the pick on detector 2.
  const std::vector<std::string> recs = r.records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].substr(recs[0].size() - 4), "   2");
  const std::vector<std::string> file = lines_of_file(r.dir.path() / "temp.pks");
  EXPECT_EQ(file[0].substr(101), "  Detector  2");
  EXPECT_EQ(file[3],
            "%    H,  K,  L,   D,               I,       dI,    Chan,   dCh,  FWHMc,  SigFWhm,"
            "    E(KeV)    ");
}

TEST(InteractivePlot, DetectorSwitchWaitsForPeaksThatWereNotSaved) {
  // "Create pk files" is off: Yes saves nothing, so the switch would drop the pick.
  Rig r("key 50 1000 a\nkey 0 0 F2\nanswer Yes\nkey 0 0 Q\n");
  r.run();
  EXPECT_EQ(r.t.s.data_file_state.jdetect, 1);
  EXPECT_NE(r.t.transcript().find(" Detector not switched: the peaks are not saved.\n"),
            std::string::npos)
      << r.t.transcript();
  EXPECT_EQ(r.records().size(), 1u);
}

// A fitted record is asked about as a pick is. No keeps it in a file of its own, said, and the
// switch goes on with a working peak file that holds the new detector's header alone.
TEST(InteractivePlot, DetectorSwitchAsksAboutFittedRecordsToo) {
  Rig r("key 0 0 F2\nanswer No\nkey 0 0 Q\n");
  PeakRecord fitted;
  fitted.d = 2.0f;
  write_peak_record(r.t.s, fitted, PeakRecordForm::fitted);
  r.run();
  const std::string tr = r.t.transcript();
  const fs::path temp = r.dir.path() / "temp.pks";
  EXPECT_NE(tr.find("[box] Save pks file(Y/N)? | You have selected peaks. Save pks file(Y/N)? | "
                    "No\n Not saved: 1 peak record in " + temp.string() + " is kept in " +
                    temp.string() + ".old.\n"),
            std::string::npos)
      << tr;
  EXPECT_EQ(r.t.s.data_file_state.jdetect, 2);
  EXPECT_EQ(records_of(r.dir.path() / "temp.pks.old").size(), 1u);
  EXPECT_TRUE(r.records().empty());
  EXPECT_NE(read_file(temp).find("  Detector  2\n"), std::string::npos) << read_file(temp);
}

TEST(InteractivePlot, DetectorKeysThatDoNothing) {
  // F1 while detector 1 is shown, F3 with two detectors, F11: ignored; ';' alone is a pick.
  Rig r("key 0 0 F1\nkey 0 0 F3\nkey 0 0 F11\nkey 5 5 ;\nkey 0 0 Q\n");
  r.run();
  EXPECT_EQ(r.t.s.data_file_state.jdetect, 1);
  const std::vector<std::string> recs = r.records();
  ASSERT_EQ(recs.size(), 1u);
}

TEST(InteractivePlot, CellAndTwoThetaSteps) {
  // Detector 1 is at 10 degrees: t, t, T step its angle to 10.25.
  Rig r("key 0 0 I\nkey 0 0 i\nkey 0 0 t\nkey 0 0 t\nkey 0 0 T\nkey 7 7 a\nkey 0 0 Q\n");
  Session& s = r.t.s;
  s.energy_calibration_setup.tth_hot_key = 1;
  s.energy_calibration_setup.tth_increment = 0.25f;
  r.run();
  EXPECT_EQ(s.energy_calibration_setup.tth_edit, 10.25f);
  EXPECT_EQ(s.detector_calibration.two_theta_code, 10.25f);
  EXPECT_EQ(s.detector_calibration.tthedf, 10.25f);
  // The redrawn frame shows the new two-theta; the annotation is drawn at 0.8 all the same.
  std::string tth;
  for (const PlotCall* c : r.main().page().all(PlotCallKind::mtxt)) {
    if (c->text.rfind("TTH = ", 0) == 0) tth = c->text;
  }
  EXPECT_EQ(tth, "TTH =   10.25000");
  const auto notes = r.main().page().all(PlotCallKind::mtxt);
  EXPECT_EQ(notes.back()->side, "LV");
  EXPECT_EQ(notes.back()->ch, 0.8f);
  EXPECT_EQ(r.records().size(), 1u);

  // Without the hot key T and t are picks; with the cell keys off I does nothing.
  Rig off("key 3 3 T\nkey 0 0 I\nkey 0 0 Q\n");
  off.t.s.plot_titles.cell_key_mode = 0;
  off.run();
  EXPECT_EQ(off.records().size(), 1u);
}

TEST(InteractivePlot, TwoThetaStepsOnlyAnEnergySpectrumsAngle) {
  // The two-theta code also tells the kind of data: a step once turned two-theta (chi) data
  // (code 101) into an energy spectrum at the set-up's angle, and a step below 0 made the
  // calibration reciprocal. Such a step is refused with the reason.
  struct Case {
    const char* what;
    float code, tth_edit;
  };
  // A reciprocal calibration (code below 0) has no angle to step either.
  const Case cases[] = {{"two-theta data", 101.0f, 6.5f},
                        {"below 0", 0.1f, 6.5f},
                        {"reciprocal calibration", -10.0f, 6.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r("key 0 0 T\nkey 0 0 Q\n");
    Session& s = r.t.s;
    s.energy_calibration_setup.tth_hot_key = 1;
    s.energy_calibration_setup.tth_edit = c.tth_edit;
    s.energy_calibration_setup.tth_increment = 0.25f;
    s.detector_calibration.two_theta_code = c.code;
    s.detector_calibration.tth_detector[1] = c.code;
    r.run();
    EXPECT_EQ(s.energy_calibration_setup.tth_edit, c.tth_edit);
    EXPECT_EQ(s.detector_calibration.two_theta_code, c.code);
    EXPECT_NE(r.t.transcript().find(" T and t step the two-theta of an energy spectrum within 0 "
                                    "to 99 degrees: not stepped.\n"),
              std::string::npos)
        << r.t.transcript();
  }
}

TEST(InteractivePlot, TwoThetaStepsTheShownDetectorsOwnAngle) {
  // The set-up's two-theta (6.5) was taken on another detector or file: t steps the angle the
  // shown detector's channels convert at. Detector 2 (11 degrees, E = 1 + 0.5 ch): t makes it
  // 11.25, and the pick at channel 50 (26 keV) gets d = 6.19927 / (26 sin 5.625 deg) =
  // 2.43257 (python), not 4.05011 at 6.75. Only a spectrum without an angle steps from the
  // set-up's two-theta.
  struct Case {
    const char* what;
    const char* keys;
    float code;  // detector 1's two-theta (0: none)
    float stepped;
    int detector;
    const char* d_text;
  };
  const Case cases[] = {
      {"detector 2", "key 0 0 F2\nkey 0 0 t\nkey 50 1000 a\nkey 0 0 Q\n", 10.0f, 11.25f, 2,
       "  2.43257,"},
      {"no angle", "key 0 0 t\nkey 0 0 Q\n", 0.0f, 6.75f, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r(c.keys);
    Session& s = r.t.s;
    s.energy_calibration_setup.tth_hot_key = 1;
    s.energy_calibration_setup.tth_edit = 6.5f;
    s.energy_calibration_setup.tth_increment = 0.25f;
    s.detector_calibration.two_theta_code = c.code;
    s.detector_calibration.tthedf = c.code;
    s.detector_calibration.tth_detector[1] = c.code;
    r.run();
    const auto d = static_cast<std::size_t>(c.detector);
    EXPECT_EQ(s.data_file_state.jdetect, c.detector);
    EXPECT_EQ(s.detector_calibration.tth_detector[d], c.stepped);
    EXPECT_EQ(s.detector_calibration.two_theta_code, c.stepped);
    EXPECT_EQ(s.energy_calibration_setup.tth_edit, c.stepped);
    if (c.detector == 2) {
      EXPECT_EQ(s.detector_calibration.tth_detector[1], c.code);
    }
    if (c.d_text != nullptr) {
      const std::vector<std::string> recs = r.records();
      ASSERT_EQ(recs.size(), 1u);
      EXPECT_NE(recs[0].find(c.d_text), std::string::npos) << recs[0];
    }
  }
}

TEST(InteractivePlot, TemplateKeysRestoreThePlot) {
  Rig r("key 40 0 .\nkey 60 0 .\nkey 0 0 .\nkey 0 0 Ctrl-Y\nkey 0 0 Q\n");
  r.run();
  EXPECT_EQ(r.t.s.template_store.requested_template, 2);
  EXPECT_EQ(r.t.s.current_pattern.zoom_first, 1);
  EXPECT_EQ(r.t.s.current_pattern.ipl2, kPoints);

  // A template of detector 2 fits detector 2's counts: the plot shows them afterwards, with
  // their calibration.
  Rig other("key 0 0 Ctrl-X\nkey 0 0 Q\n");
  Session& s = other.t.s;
  hold_template_of_detector_2(s);
  other.run();
  EXPECT_EQ(s.data_file_state.jdetect, 2);
  EXPECT_EQ(s.detector_counts.cur_det, 2);
  EXPECT_EQ(s.current_pattern.y_values[51], 2000.0f);
  EXPECT_EQ(s.detector_calibration.eparam, s.detector_calibration.ecal[2]);
}

// Ctrl-X with a template of detector 2 switches as F2 does before the fit: the pick on
// detector 1 is offered for saving to detector 1's peak file, and the fit's peak file and
// working peak file are detector 2's (a template without ranges fits no peak: no peak file is
// made for it).
TEST(InteractivePlot, TemplateOfAnotherDetectorSwitchesFirst) {
  Rig r("key 50 1000 a\nkey 0 0 Ctrl-X\nanswer Yes\nkey 0 0 Q\n");
  Session& s = r.t.s;
  s.auto_fit_setup.create_pk_files = 1;
  hold_template_of_detector_2(s);
  r.run();
  expect_pick_saved_for_detector_1(r);
  EXPECT_EQ(s.current_pattern.peak_file_name, (r.dir.path() / "Fe-scan.pk2").string());
  EXPECT_NE(r.t.transcript().find(": peak file " + (r.dir.path() / "Fe-scan.pk2").string() +
                                  " not written.\n"),
            std::string::npos)
      << r.t.transcript();
  EXPECT_FALSE(fs::exists(r.dir.path() / "Fe-scan.pk2"));
  const std::vector<std::string> working = lines_of_file(r.dir.path() / "temp.pks");
  ASSERT_GE(working.size(), 5u);
  EXPECT_NE(working[0].find("Detector  2"), std::string::npos);
  EXPECT_EQ(working[4], "%Peak file: Fe-scan.pk2");
  EXPECT_EQ(s.detector_counts.cur_det, 2);
}

TEST(InteractivePlot, TemplateFitKeepsThePicksAndItsPeaksWhenNoPeakFileIsWritten) {
  // A pick, then Ctrl-X with a template of detector 1 around a Gaussian peak at channel 50.3
  // (FWHM 5 channels, 1000 counts on 10). With "Create pk files" off (its start-up value) the
  // pick and the fitted peak stay in the working peak file and the reason is said, as "Save
  // current pks file" does; with it on both go to the peak file.
  for (const int create : {0, 1}) {
    Rig r("key 30 500 a\nkey 0 0 Ctrl-X\nkey 0 0 Q\n");
    Session& s = r.t.s;
    CurrentPattern& cp = s.current_pattern;
    const double sigma = 5.0 / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    for (int i = 1; i <= kPoints; ++i) {
      const double u = (i - 1 - 50.3) / sigma;
      const auto p = static_cast<std::size_t>(i);
      cp.y_values[p] = static_cast<float>(10.0 + 1000.0 * std::exp(-0.5 * u * u));
      s.detector_counts.counts[1][p] = cp.y_values[p];
    }
    TemplateStore& ts = s.template_store;
    ts.template_count = 1;
    ts.template_detector[1] = 1;
    ts.template_nranges[1] = 1;
    ts.template_range_low[1][1] = 0.38f;
    ts.template_range_high[1][1] = 0.62f;
    ts.template_range_npeaks[1][1] = 1;
    ts.template_pos[1][1][1] = 0.50f;
    ts.template_height[1][1][1] = 1000.0f;
    ts.template_key[1][1][1] = '1';
    s.auto_fit_setup.skip_confirmation = 1;
    s.auto_fit_setup.create_pk_files = create;
    r.run();
    const std::string tr = r.t.transcript();
    const fs::path pk1 = r.dir.path() / "Fe-scan.pk1";
    const std::vector<std::string> kept = create == 1 ? records_of(pk1) : r.records();
    ASSERT_EQ(kept.size(), 2u) << create << tr;
    // The fitted peak's channel, the eleventh field of its record.
    std::size_t at = 0;
    for (int comma = 0; comma < 10; ++comma) at = kept[1].find(',', at + 1);
    ASSERT_NE(at, std::string::npos) << kept[1];
    EXPECT_NEAR(std::stof(kept[1].substr(at + 1)), 50.3f, 0.01f) << kept[1];
    EXPECT_EQ(fs::exists(pk1), create == 1);
    const bool said = tr.find(" No peak file written: \"Create pk files\" is off in \"Auto"
                              " Peakfit Setup\".\n") != std::string::npos;
    EXPECT_EQ(said, create == 0) << tr;
  }
}

TEST(InteractivePlot, FitKeyEndsTheRunAndCreatesTheTemplateFile) {
  // The fit asks for a range at the cursor (the calibration request is off during it); X ends it.
  Rig r("key 40 0 .\nkey 60 0 .\nkey 0 0 /\nkey 0 0 X\n");
  Session& s = r.t.s;
  s.auto_fit_setup.create_template = 1;
  s.peak_fit_options.npeaks = -1;
  s.peak_fit_options.set_npeaks = 3;
  s.co57_tweak_setup.fit_peaks_switch = 1;
  s.current_pattern.data_file_name = (r.dir.path() / "Fe-scan.001").string();
  s.info_level.level = 1;
  EXPECT_EQ(r.run(), kPlotQuit);
  EXPECT_EQ(s.peak_fit_options.npeaks, 3);
  EXPECT_EQ(s.co57_tweak_setup.fit_peaks_switch, 1);
  EXPECT_EQ(s.current_pattern.ipl1, 1);  // the window of the run's start again
  EXPECT_EQ(s.current_pattern.ipl2, kPoints);
  EXPECT_EQ(s.current_pattern.pltbeg, 40.0f);  // the x limits keep the zoom
  r.t.units.close(20);
  const std::string name = (r.dir.path() / "Fe-scan.template1").string();
  EXPECT_EQ(lines_of_file(name),
            (std::vector<std::string>{(r.dir.path() / "Fe-scan.001").string(), pad80("second"),
                                      "  1"}));
  EXPECT_NE(r.t.transcript().find(" Autofile: " + name), std::string::npos) << r.t.transcript();

  // The file exists now: No switches "Create template file" off.
  Rig again("key 40 0 .\nkey 60 0 .\nkey 0 0 /\nanswer No\nkey 0 0 X\n");
  again.t.s.auto_fit_setup.create_template = 1;
  again.t.s.current_pattern.data_file_name = s.current_pattern.data_file_name;
  EXPECT_EQ(again.run(), kPlotQuit);
  EXPECT_EQ(again.t.s.auto_fit_setup.create_template, 0);
  EXPECT_NE(again.t.transcript().find(
                "[box] KOLVA / Auto | Auto File already exists. Overwrite? | No"),
            std::string::npos);
}

// An earlier template file is replaced only by a complete one: on a full disk it stays as it
// was, and the failed write is said.
TEST(InteractivePlot, CreatedTemplateReplacesTheEarlierFileOnlyWhenWritten) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full disk" : "room enough");
    Rig r("key 40 0 .\nkey 60 0 .\nkey 0 0 /\nanswer Yes\nkey 0 0 X\n");
    Session& s = r.t.s;
    s.auto_fit_setup.create_template = 1;
    s.current_pattern.data_file_name = (r.dir.path() / "Fe-scan.001").string();
    const std::string name = (r.dir.path() / "Fe-scan.template1").string();
    {
      std::ofstream earlier(name);
      earlier << "an earlier template\n";
    }
    {
      std::optional<test_support::FileSizeLimit> limit;
      if (full) limit.emplace(40);
      EXPECT_EQ(r.run(), kPlotQuit);
    }
    EXPECT_FALSE(r.t.units.is_open(20));
    const bool said = r.t.transcript().find(" Error: can not write template file " + name + "\n") !=
                      std::string::npos;
    EXPECT_EQ(said, full) << r.t.transcript();
    if (full) {
      EXPECT_EQ(lines_of_file(name), std::vector<std::string>{"an earlier template"});
    } else {
      EXPECT_EQ(lines_of_file(name),
                (std::vector<std::string>{(r.dir.path() / "Fe-scan.001").string(), pad80("second"),
                                          "  1"}));
    }
  }
}

// A failed cursor wait (another wait pending, the window closed) ends the run as Q does; it is
// never taken as a key. Extended keys that are not function keys are ordinary keys.
TEST(InteractivePlot, FailedWaitsAndExtendedKeys) {
  ScratchDir dir;
  test_support::PlotTestFrontend fe;
  System sys;
  Units units(fe);
  Plot plot(fe);
  auto session = std::make_unique<Session>(fe, plot, units, sys);
  Session& s = *session;
  load_pattern(s);
  s.file_paths.data_dir = dir.path().string() + "/";
  open_temp_pks(s);
  s.current_pattern.main_device = plot.pgopen("Main/W9");
  plot.pgask(false);
  using F = test_support::PlotTestFrontend;

  for (WaitStatus failure : {WaitStatus::busy, WaitStatus::closed}) {
    fe.answers = {F::key(50, 100, 'a'), F::status(failure), F::key(50, 100, 'b')};
    int result = -1;
    plot_interactive(s, result);
    EXPECT_EQ(result, kPlotQuit);
    EXPECT_EQ(fe.answers.size(), 1u);  // the key after the failure is not read
  }

  // Up (72) is a pick marked H, Down (80) prints like P, PgDn (81) quits like Q.
  fe.answers = {F::key(5, 5, 72, true), F::key(5, 5, 80, true), F::key(5, 5, 81, true),
                F::key(0, 0, 'a')};
  int result = -1;
  plot_interactive(s, result);
  EXPECT_EQ(result, kPlotQuit);
  EXPECT_EQ(fe.answers.size(), 1u);
  const auto markers = plot.device(s.current_pattern.main_device)->page().all(PlotCallKind::pt);
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0]->num[0], 72.0f);

  // F2 after the prefix switches to detector 2; without the prefix its code 60 is a pick.
  fe.answers = {F::key(5, 5, 60), F::key(5, 5, 60, true), F::key(0, 0, 'Q')};
  plot_interactive(s, result);
  EXPECT_EQ(s.data_file_state.jdetect, 2);
  units.close(kPeakFileUnit);
  // The question was not answered Yes: the switch started the working peak file again.
  EXPECT_TRUE(records_of(dir.path() / "temp.pks").empty());
}

}  // namespace
}  // namespace varesko

// The overview plots: the 1/d plot of all detectors (its drawing, Y scaling, keys, zoom, file
// steps and print), "Plot TTH vs Detector", and the dialog "Scale factors for 1/d plot".

#include "display/inverse_d_plot.h"
#include "display/peak_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "platform/menu_model.h"
#include "platform/plot.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;
using test_support::TestSession;

// Tests the 1/d plot of all detectors, the two-theta-versus-detector plot and the 1/d scale-factor
// dialog, each driven by a scripted TestSession whose lines ("key x y c", "menu", "answer",
// "dialog ...") feed cursor keys, menu picks, box answers and dialog edits. Rig builds the menus,
// opens the main graphics window and loads a two-detector dataset; run() then starts
// plot_inv_d_all_detectors inside the command loop. Each test reads back the recorded plot calls,
// the Session fields the plot leaves behind, the transcript and files in a scratch folder.
constexpr int kPoints = 100;

// Two detectors of 100 channels: detector 1 counts 10 with 1000 at point 51 (channel 50),
// detector 2 twice that. Detector 1: E = 0.5 + 0.25 ch keV at two-theta 10; detector 2:
// E = 1 + 0.5 ch at 11. The active detector is 1 with an EDF-like calibration of its own.
void load_dataset(Session& s) {
  // Arrays are indexed from 1, so points 1..100 fill indexes 1..100 and x holds the channel, i -
  // 1.
  CurrentPattern& cp = s.current_pattern;
  cp.npts = kPoints;
  for (int i = 1; i <= kPoints; ++i) {
    const auto p = static_cast<std::size_t>(i);
    cp.x_values[p] = static_cast<float>(i - 1);
    cp.y_values[p] = i == 51 ? 1000.0f : 10.0f;
    // Each detector keeps its own counts, so detector 2's peak of 2000 is the largest count of the
    // dataset.
    s.detector_counts.counts[1][p] = cp.y_values[p];
    s.detector_counts.counts[2][p] = 2.0f * cp.y_values[p];
  }
  // ndet 2 limits the drawing to detectors 1 and 2, giving two lines.
  s.detector_counts.ndet = 2;
  DetectorCalibration& cal = s.detector_calibration;
  cal.ecal[1] = {0.5, 0.25, 0.0, 0.0};
  cal.ecal[2] = {1.0, 0.5, 0.0, 0.0};
  cal.tth_detector[1] = 10.0f;
  cal.tth_detector[2] = 11.0f;
  // eparam and tthedf differ from ecal[1] and tth_detector[1], so OneDrawing can tell whether the
  // plot restores the active calibration after using each detector's own.
  cal.eparam = {0.25, 0.125, 0.0, 0.0};
  cal.tthedf = 9.5f;
  cal.two_theta_code = 9.5f;
  // name_line and data_file_name feed the two bottom captions; titles[1] becomes the top label and
  // titles[2] the text on the top side.
  s.data_file_state.name_line = "Fe-scan.001";
  s.current_pattern.data_file_name = "/data/Fe-scan.001";
  s.plot_titles.titles[1] = "Iron";
  s.plot_titles.titles[2] = "second";
}

// 1/d = E sin(theta) / 6.19927 (python, double precision).
constexpr double kInvDFirst1 = 0.007029516600152773;  // detector 1, channel 0
// Detector 1, channel 99: E = 0.5 + 0.25 x 99 = 25.25 keV at theta 5 degrees, 25.25 x 0.0871557 /
// 6.19927 = 0.35499.
constexpr double kInvDLast1 = 0.35499058830771507;    // detector 1, channel 99
constexpr double kInvDFirst2 = 0.015460812727986356;  // detector 2, channel 0
// Detector 2, channel 99: E = 50.5 keV at theta 5.5 degrees, 50.5 x 0.0958458 / 6.19927 = 0.78077,
// the largest 1/d of the dataset and so the x maximum.
constexpr double kInvDLast2 = 0.7807710427633109;     // detector 2, channel 99

// One session ready for the 1/d plot: menus built, main window open, dataset loaded, and a probe
// menu item that records state while the plot waits for keys.
struct Rig {
  explicit Rig(const std::string& script) : t(script) {
    setup_menus(t.s);
    t.fe.insert_menu(13, 0, MENU_ENABLED, "T", nullptr);
    // Picking "Probe" records whether File item 2 is grey and the value of invd_active at that
    // moment, one entry per pick.
    t.fe.append_menu(13, MENU_ENABLED, "Probe", [this](bool) {
      probes.push_back(t.fe.menus().item(kMenuFile, 2)->grayed);
      active.push_back(t.s.inverse_d_scales.invd_active);
    });
    // The plot draws on main_device, so it must be open first; pgask(false) keeps page changes
    // from waiting for a prompt.
    t.s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
    t.plot.pgask(false);
    load_dataset(t.s);
    t.s.info_level.level = 3;
  }
  int run() {
    // The plot's cursor loop takes its keys from the script lines, so each script that reaches the
    // loop ends with q or Q.
    return t.fe.run_command([&] { plot_inv_d_all_detectors(t.s, false); });
  }
  // page() holds the calls of the latest drawing on the main window; page_number() counts the
  // drawings.
  const PlotDevice& main() const { return *t.plot.device(t.s.current_pattern.main_device); }
  bool file_item_grayed(int item) const { return t.fe.menus().item(kMenuFile, item)->grayed; }

  // Scratch folder for the series files, peak files and print files of the file-step and print
  // tests.
  ScratchDir dir;
  TestSession t;
  // probes and active grow together, one entry per Probe pick, in script order.
  std::vector<bool> probes;
  std::vector<int> active;
};

TEST(InverseDPlot, OneDrawing) {
  // The first Probe comes while the plot waits for a key, Q ends the plot, and the second Probe
  // comes after it.
  Rig r("menu \"T\" \"Probe\"\nkey 0.3 100 Q\nmenu \"T\" \"Probe\"\n");
  r.run();
  // Runs the script left after the plot returned, which holds the second Probe pick.
  EXPECT_EQ(r.t.fe.run(), 0);
  const Session& s = r.t.s;
  const InverseDScales& v = s.inverse_d_scales;
  // x spans from the smallest 1/d (detector 1, channel 0) to the largest (detector 2, channel 99).
  EXPECT_NEAR(v.invd_xmin, kInvDFirst1, 1e-6 * kInvDFirst1);
  EXPECT_NEAR(v.invd_xmax, kInvDLast2, 1e-6 * kInvDLast2);
  // The largest count, 2000, is detector 2's (offset 0.05): 2000 x (0.05 + 1.025).
  EXPECT_FLOAT_EQ(v.invd_ymax, 2150.0f);

  const PlotPage& page = r.main().page();
  const PlotCall* env = page.first(PlotCallKind::env);
  ASSERT_NE(env, nullptr);
  // The frame takes the stored x range and runs y from 0 to invd_ymax.
  EXPECT_EQ(env->num,
            (std::vector<float>{v.invd_xmin, v.invd_xmax, 0.0f, v.invd_ymax, 0.0f, 1.0f}));
  const PlotCall* lab = page.first(PlotCallKind::lab);
  EXPECT_EQ(lab->xlabel, " 1 / d-space");
  EXPECT_EQ(lab->ylabel, "Intensity");
  EXPECT_EQ(lab->text, "Iron");
  EXPECT_EQ(lab->ch, 1.25f);

  const auto lines = page.all(PlotCallKind::line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->ci, 1);  // colour slot 1 for detector 1
  EXPECT_EQ(lines[1]->ci, 2);  // colour slot 2 for detector 2
  ASSERT_EQ(lines[1]->x.size(), static_cast<std::size_t>(kPoints));
  // Detector 1, channel 50: E = 0.5 + 12.5 = 13 keV, 13 x sin(5 degrees) / 6.19927 = 0.18277.
  EXPECT_NEAR(lines[0]->x[50], 0.1827674316039721, 1e-6);
  EXPECT_NEAR(lines[1]->x[0], kInvDFirst2, 1e-6 * kInvDFirst2);
  EXPECT_NEAR(lines[0]->x[99], kInvDLast1, 1e-6 * kInvDLast1);
  EXPECT_FLOAT_EQ(lines[0]->y[50], 1000.0f);           // offset 0
  EXPECT_FLOAT_EQ(lines[1]->y[50], 2000.0f + 107.5f);  // 0.05 x 2150 higher

  std::vector<std::string> bottom;
  // Top-side text is the second title; the bottom side carries two captions, both in the same size
  // and position.
  for (const PlotCall* c : page.all(PlotCallKind::mtxt)) {
    if (c->side == "T") {
      EXPECT_EQ(c->text, "second");
    }
    if (c->side == "B") {
      bottom.push_back(c->text);
      EXPECT_EQ(c->ch, 0.725f);
      EXPECT_EQ(c->num[0], 4.4f);
    }
  }
  ASSERT_EQ(bottom.size(), 2u);
  // "/data/Fe-scan.001" has 17 characters, so 63 blanks pad the caption to 80.
  EXPECT_EQ(bottom[0], "/data/Fe-scan.001" + std::string(80 - 17, ' '));
  EXPECT_EQ(bottom[1], "Fe-scan.001     2 Detectors");

  // The active detector's calibration is in force again after the drawing.
  EXPECT_EQ(s.detector_calibration.eparam, (Coefficients{0.25, 0.125, 0.0, 0.0}));
  EXPECT_EQ(s.detector_calibration.tthedf, 9.5f);
  // File items 1 to 5 grey and invd_active 1 while the plot waits; released by Q.
  EXPECT_EQ(r.probes, (std::vector<bool>{true, false}));
  EXPECT_EQ(r.active, (std::vector<int>{1, 0}));
  // After Q every File item from 1 to 5 is enabled again.
  for (int item = 1; item <= 5; ++item) EXPECT_FALSE(r.file_item_grayed(item)) << item;
}

TEST(InverseDPlot, YScaleFactor) {
  struct Case {
    float yscale;
    // Detectors share one calibration, so only the top detector's offset and the Y scale factor
    // move ymax.
    int top_detector;  // which detector holds the largest count, 1000
    float ymax;
  };
  // Detector 3 carries offset 0.10 and detector 1 offset 0; a factor of 0 or -1 gives the bare
  // largest count, 1000.
  const Case cases[] = {
      {1.0f, 3, 1125.0f},  // 1000 x (0.10 + 1.025)
      {1.0f, 1, 1025.0f}, {2.0f, 3, 2000.0f}, {0.0f, 3, 1000.0f}, {-1.0f, 3, 1000.0f},
  };
  for (const Case& c : cases) {
    Rig r("key 0.3 100 q\n");
    Session& s = r.t.s;
    // A third detector is added so its offset 0.10 takes part; each case starts from a fresh Rig.
    s.detector_counts.ndet = 3;
    for (int d = 1; d <= 3; ++d) {
      s.detector_calibration.ecal[static_cast<std::size_t>(d)] = {0.5, 0.25, 0.0, 0.0};
      s.detector_calibration.tth_detector[static_cast<std::size_t>(d)] = 10.0f;
      for (int p = 1; p <= kPoints; ++p) {
        s.detector_counts.counts[static_cast<std::size_t>(d)][static_cast<std::size_t>(p)] =
            d == c.top_detector && p == 40 ? 1000.0f : 5.0f;
      }
    }
    s.inverse_d_scales.invd_yscale = c.yscale;
    r.run();
    EXPECT_FLOAT_EQ(s.inverse_d_scales.invd_ymax, c.ymax) << c.yscale << " " << c.top_detector;
  }
}

// Every point at one 1/d (every two-theta 0) and every count 0: the axes still frame them.
TEST(InverseDPlot, FlatDataGetAFrame) {
  Rig r("key 0.3 100 q\n");
  Session& s = r.t.s;
  for (int d = 1; d <= 2; ++d) {
    s.detector_calibration.tth_detector[static_cast<std::size_t>(d)] = 0.0f;
    for (int p = 1; p <= kPoints; ++p) {
      s.detector_counts.counts[static_cast<std::size_t>(d)][static_cast<std::size_t>(p)] = 0.0f;
    }
  }
  r.run();
  const PlotCall* env = r.main().page().first(PlotCallKind::env);
  ASSERT_NE(env, nullptr);
  // With no x span and no y span the frame widens to -1..1 on both axes, while invd_xmin and
  // invd_ymax keep the data's 0.
  EXPECT_EQ(env->num, (std::vector<float>{-1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 1.0f}));
  EXPECT_EQ(s.inverse_d_scales.invd_xmin, 0.0f);
  EXPECT_EQ(s.inverse_d_scales.invd_ymax, 0.0f);
}

TEST(InverseDPlot, ADetectorAtTwoThetaZeroStandsAtZero) {
  Rig r("key 0.3 100 q\n");
  // sin(0) is 0, so every 1/d of detector 1 is 0 and the x minimum drops to 0.
  r.t.s.detector_calibration.tth_detector[1] = 0.0f;
  r.run();
  const auto lines = r.main().page().all(PlotCallKind::line);
  ASSERT_EQ(lines.size(), 2u);
  for (float x : lines[0]->x) EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(r.t.s.inverse_d_scales.invd_xmin, 0.0f);
}

TEST(InverseDPlot, DMarksTheDSpacing) {
  // D at x 0.5 and d at 0.25 each leave a mark and a label; the label shows 1/x, 1/0.5 = 2 and
  // 1/0.25 = 4.
  Rig r("key 0.5 300 D\nkey 0.25 300 d\nkey 0 0 Q\n");
  r.run();
  const PlotPage& page = r.main().page();
  const auto marks = page.all(PlotCallKind::pt);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0]->num[0], 124.0f);
  EXPECT_EQ(marks[0]->ci, 6);  // colour slot 6
  const auto texts = page.all(PlotCallKind::ptxt);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->text, "  2.0000");
  EXPECT_EQ(texts[1]->text, "  4.0000");
  // The label starts at the key's cursor point (0.5, 300).
  EXPECT_EQ(texts[0]->num, (std::vector<float>{0.5f, 300.0f, 90.0f, 0.0f}));
}

// Zoom keys find the first point whose 1/d (of the last detector drawn, here detector 2) is
// at least the cursor's x: 0.1 is reached at channel 11 (E = 6.5 keV), 0.3 at channel 37.
TEST(InverseDPlot, ZoomKeys) {
  struct Case {
    const char* what;
    const char* keys;
    int pages;           // drawings on the screen (the first included)
    std::size_t points;  // points of the last drawing
    float first_x;       // detector 2's 1/d at its first point (0: not checked)
  };
  // a at 0.1 finds channel 11 and b at 0.3 finds channel 37 (E = 19.5 keV, 1/d 0.3015), so the
  // window holds channels 11..37, 27 points; first_x is 6.5 x sin(5.5 degrees) / 6.19927.
  const Case cases[] = {
      {"two limits zoom", "key 0.1 0 a\nkey 0.3 0 b\n", 2, 27, 0.1004954f},
      {"second limit left of the first is forgotten", "key 0.3 0 a\nkey 0.1 0 b\n", 1, 100, 0},
      {"second limit beyond every point is forgotten", "key 0.1 0 a\nkey 5 0 b\n", 1, 100, 0},
      {"a first limit beyond every point is point 1", "key 5 0 a\nkey 0.1 0 b\n", 2, 12, 0},
      {"s redraws the zoomed window", "key 0.1 0 a\nkey 0.3 0 b\nkey 0 0 s\n", 3, 27, 0},
      {"s after a first limit redraws all", "key 0.1 0 a\nkey 0.3 0 b\nkey 0.1 0 a\nkey 0 0 s\n", 3,
       100, 0},
      {"S redraws all", "key 0.1 0 a\nkey 0.3 0 b\nkey 0 0 S\n", 3, 100, 0},
      {"D forgets a first limit", "key 0.1 0 a\nkey 0.5 0 D\nkey 0.3 0 b\n", 1, 100, 0},
  };
  for (const Case& c : cases) {
    // Q is appended so every case leaves the cursor loop.
    Rig r(std::string(c.keys) + "key 0 0 Q\n");
    r.run();
    const PlotDevice& main = r.main();
    // Each zoom or redraw adds one drawing to the count, so a case that forgets its limits stays
    // at 1.
    EXPECT_EQ(main.page_number(), c.pages) << c.what;
    const auto lines = main.page().all(PlotCallKind::line);
    ASSERT_EQ(lines.size(), 2u) << c.what;
    EXPECT_EQ(lines[1]->x.size(), c.points) << c.what;
    // A first_x of 0 leaves the first point unchecked.
    if (c.first_x != 0) {
      EXPECT_NEAR(lines[1]->x[0], c.first_x, 1e-5) << c.what;
    }
  }
}

// A small NSLS series of two-detector files, read by the file steps of the 1/d plot.
void write_series(const fs::path& dir) {
  // Files run0001..run0003 with 50 channels; detector 1 counts 100 n and detector 2 200 n, with
  // the calibration of load_dataset.
  for (int n = 1; n <= 3; ++n) {
    std::ofstream out(dir / ("run000" + std::to_string(n) + ".med"));
    out << "VERSION:    3.1\nELEMENTS: 2\nCHANNELS: 50\n"
        << "CAL_OFFSET: 0.5 1.0\nCAL_SLOPE: 0.25 0.5\nCAL_QUAD: 0 0\nTWO_THETA: 10 11\nDATA:\n";
    for (int ch = 0; ch < 50; ++ch) out << 100 * n << " " << 200 * n << "\n";
    // The header file gives the titles, so the reader asks for none.
    std::ofstream hdr(dir / ("run000" + std::to_string(n) + ".hdr"));
    hdr << "Fe sample\n\nIron\nsecond\n\n\n\n\n" << std::string(24, ' ') << "   10.000\n";
  }
}

TEST(InverseDPlot, NReadsThePreviousFileAndCapitalNTheNext) {
  struct Case {
    const char* key;
    int step_dir;
    const char* file;
    float top;  // largest count of the file read, 200 n
  };
  // From run0002, n steps back to run0001 with step_dir 0 and N forward to run0003 with step_dir
  // 1.
  for (const Case& c : {Case{"n", 0, "run0001.med", 200.0f}, Case{"N", 1, "run0003.med", 600.0f}}) {
    Rig r(std::string("key 0 0 ") + c.key + "\nkey 0 0 Q\n");
    write_series(r.dir.path());
    r.t.s.current_pattern.data_file_name = (r.dir.path() / "run0002.med").string();
    r.run();
    const Session& s = r.t.s;
    EXPECT_EQ(s.data_file_state.step_dir, c.step_dir) << c.key;
    EXPECT_EQ(s.data_file_state.series_mode, 2) << c.key;
    EXPECT_EQ(fs::path(s.current_pattern.data_file_name).filename(), c.file) << c.key;
    EXPECT_EQ(r.main().page().all(PlotCallKind::line)[1]->x.size(), 50u) << c.key;
    // Detector 2 holds the top count with offset 0.05: 200 x 1.075 = 215 for run0001 and 600 x
    // 1.075 = 645 for run0003.
    EXPECT_FLOAT_EQ(s.inverse_d_scales.invd_ymax, c.top * 1.075f) << c.key;
    // The step leaves a temp.pks working peak file in the data folder.
    EXPECT_TRUE(fs::exists(r.dir.path() / "temp.pks")) << c.key;
  }
}

// Picks of the working peak file, not saved, are not dropped by the step: the save question
// comes first. Yes saves them as the peak file of the file shown before the step; a Yes whose
// save fails keeps the file (and the peaks); No keeps them in temp.pks.old.
TEST(InverseDPlot, StepAsksAboutPicksNotSaved) {
  struct Case {
    const char* what;
    const char* answer;
    bool folder_in_the_way;  // a folder named like the peak file
    const char* file;        // shown after the step
    std::size_t saved;       // records in run0002.pk1
  };
  const Case cases[] = {
      {"Yes", "Yes", false, "run0003.med", 1},
      {"Yes, the save fails", "Yes", true, "run0002.med", 0},
      {"No", "No", false, "run0003.med", 0},
  };
  for (const Case& c : cases) {
    // N starts the step and the answer line replies to the save question that comes before the
    // file changes.
    Rig r(std::string("key 0 0 N\nanswer ") + c.answer + "\nkey 0 0 Q\n");
    write_series(r.dir.path());
    Session& s = r.t.s;
    s.current_pattern.data_file_name = (r.dir.path() / "run0002.med").string();
    s.data_file_state.name_line = "run0002";
    s.file_paths.data_dir = r.dir.path().string() + "/";
    // One hand-picked record with d 2.0 goes into the working peak file and stays unsaved.
    open_temp_pks(s);
    PeakRecord pick;
    pick.d = 2.0f;
    write_peak_record(s, pick, PeakRecordForm::hand_picked);
    // A folder at run0002.pk1 makes the save fail, so the step keeps run0002.med.
    if (c.folder_in_the_way) fs::create_directory(r.dir.path() / "run0002.pk1");
    r.run();
    EXPECT_EQ(fs::path(s.current_pattern.data_file_name).filename(), c.file) << c.what;
    std::ifstream saved(r.dir.path() / "run0002.pk1");
    std::size_t records = 0;
    // Lines starting with "  0," are counted as peak records.
    for (std::string line; std::getline(saved, line);) records += line.rfind("  0,", 0) == 0;
    EXPECT_EQ(records, c.saved) << c.what;
    // temp.pks.old exists only when the answer is No.
    EXPECT_EQ(fs::exists(r.dir.path() / "temp.pks.old"), std::string(c.answer) == "No")
        << c.what;
    if (c.folder_in_the_way) {
      EXPECT_NE(r.t.transcript().find(" File not changed: the peaks are not saved.\n"),
                std::string::npos)
          << r.t.transcript();
      EXPECT_EQ(unsaved_peak_count(s), 1) << c.what;
    }
  }
}

TEST(InverseDPlot, PrintDrawsTheWindowIntoThePrintFile) {
  // Zoom to the 27-point window first, so the print shows what the screen shows.
  Rig r("key 0.1 0 a\nkey 0.3 0 b\nkey 0 0 p\nkey 0 0 Q\n");
  r.t.s.info_level.level = 1;
  // The spec names the file Fe-scan.ps with a device type "/ps " after it; only Fe-scan.ps is
  // created.
  r.t.s.data_file_state.plot_file_spec = (r.dir.path() / "Fe-scan.ps/ps ").string();
  r.run();
  ASSERT_TRUE(fs::exists(r.dir.path() / "Fe-scan.ps"));
  // The print device is the last one closed, of type PS, and draws the zoomed window.
  const PlotDevice* printed = r.t.plot.last_closed();
  ASSERT_NE(printed, nullptr);
  EXPECT_EQ(printed->type(), PlotDeviceType::PS);
  const auto lines = printed->page().all(PlotCallKind::line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]->x.size(), 27u);  // the zoomed window
  // printing_flag is back to 0 after printing, and the screen is redrawn with every point.
  EXPECT_EQ(r.t.s.plot_settings.printing_flag, 0);
  // The screen shows all points again.
  EXPECT_EQ(r.main().page().all(PlotCallKind::line)[1]->x.size(), 100u);
  const std::string& tr = r.t.transcript();
  // The transcript echoes the print spec with its trailing blank gone.
  EXPECT_NE(tr.find(" istatps,tempname2           2 " + (r.dir.path() / "Fe-scan.ps/ps").string()),
            std::string::npos)
      << tr;
  EXPECT_NE(tr.find("\n Warning: Can not print. You have not defined a printer.\n"),
            std::string::npos);
}

TEST(InverseDPlot, PrintWithoutAWritableDirectoryRedrawsTheScreen) {
  Rig r("key 0 0 P\nkey 0 0 Q\n");
  // With output_directory_mode 2, P can not create a print file; the screen is redrawn (page 2)
  // and the main window is current again.
  r.t.s.file_paths.output_directory_mode = 2;
  r.run();
  EXPECT_NE(r.t.transcript().find("\n Error: can not create printer file.\n"), std::string::npos);
  EXPECT_EQ(r.main().page_number(), 2);
  EXPECT_EQ(r.t.plot.current()->id(), r.t.s.current_pattern.main_device);
}

TEST(InverseDPlot, NoDataGivesTheBox) {
  Rig r("answer OK\n");
  // With no points the plot shows the box and returns without greying File items or setting
  // invd_active.
  r.t.s.current_pattern.npts = 0;
  r.run();
  EXPECT_NE(r.t.transcript().find("[box] Varesko / Plotting | There are no data to plot. | OK"),
            std::string::npos);
  EXPECT_FALSE(r.file_item_grayed(1));
  EXPECT_EQ(r.t.s.inverse_d_scales.invd_active, 0);
}

TEST(TwoThetaPlot, SelectedDetectorsAndTheirSpread) {
  Rig r("");
  Session& s = r.t.s;
  s.detector_counts.ndet = 12;
  // Detectors 7 to 10 sit at 1.0 but are not selected; 11 and 12 are selected but left out of the
  // line and of the y range.
  const float tth[] = {12.1f, 12.3f, 13.0f, 13.5f, 11.9f, 14.0f,
                       1.0f,  1.0f,  1.0f,  1.0f,  0.5f,  20.0f};
  for (int d = 1; d <= 12; ++d) {
    s.detector_calibration.tth_detector[static_cast<std::size_t>(d)] = tth[d - 1];
    s.peak_fit_setup.detector_selection[static_cast<std::size_t>(d)] =
        d == 1 || d == 2 || d == 5 || d >= 11;
  }
  s.data_file_state.edf_name = "default.edf";
  s.plot_titles.titles[1] = "Iron   ";
  r.t.fe.run_command([&] { plot_tth_vs_detector(s, false); });

  const PlotPage& page = r.main().page();
  EXPECT_EQ(page.first(PlotCallKind::env)->num,
            (std::vector<float>{0.0f, 10.0f, 11.9f, 12.3f, 0.0f, 1.0f}));
  const PlotCall* lab = page.first(PlotCallKind::lab);
  EXPECT_EQ(lab->xlabel, " Detector Number");
  EXPECT_EQ(lab->ylabel, "Two-Theta");
  // Trailing blanks of the title are dropped and the EDF name follows after one blank.
  EXPECT_EQ(lab->text, "Iron default.edf");
  const PlotCall* spread = page.first(PlotCallKind::mtxt);
  // The right-side text gives max 12.3, min 11.9 and their difference 0.4.
  EXPECT_EQ(spread->text, " Max Min diff12.3000011.90000 0.40000");
  EXPECT_EQ(spread->side, "RV");
  EXPECT_EQ(spread->num[1], 0.95f);
  EXPECT_EQ(spread->num[2], 1.0f);
  const PlotCall* line = page.first(PlotCallKind::line);
  EXPECT_EQ(line->x, (std::vector<float>{1.0f, 2.0f, 5.0f}));  // 11 and 12 are never selected
  EXPECT_EQ(line->y, (std::vector<float>{12.1f, 12.3f, 11.9f}));
  for (int item = 1; item <= 5; ++item) EXPECT_FALSE(r.file_item_grayed(item)) << item;
}

// Equal two-theta values (all 0 before anything is read) give a frame of their own around
// them; no selected detector gives nothing to plot.
TEST(TwoThetaPlot, EqualValuesAndNoSelection) {
  struct Case {
    const char* what;
    float tth;       // of every detector
    int selected;    // detectors 1..selected are selected
    std::vector<float> env;  // empty: nothing drawn
  };
  // Equal values get a frame one unit either side: 0 gives -1..1 and 6.5 gives 5.5..7.5.
  const Case cases[] = {
      {"a fresh start", 0.0f, 9, {0.0f, 10.0f, -1.0f, 1.0f, 0.0f, 1.0f}},
      {"all at 6.5", 6.5f, 3, {0.0f, 10.0f, 5.5f, 7.5f, 0.0f, 1.0f}},
      {"none selected", 6.5f, 0, {}},
  };
  for (const Case& c : cases) {
    // Only the case with nothing to plot shows a box, so only it scripts an answer.
    Rig r(c.env.empty() ? "answer OK\n" : "");
    Session& s = r.t.s;
    s.detector_counts.ndet = 10;
    for (int d = 1; d <= 10; ++d) {
      s.detector_calibration.tth_detector[static_cast<std::size_t>(d)] = c.tth;
      s.peak_fit_setup.detector_selection[static_cast<std::size_t>(d)] = d <= c.selected;
    }
    r.t.fe.run_command([&] { plot_tth_vs_detector(s, false); });
    const PlotPage& page = r.main().page();
    if (c.env.empty()) {
      EXPECT_NE(r.t.transcript().find("[box] Varesko / Plotting | There are no data to plot. | OK"),
                std::string::npos)
          << c.what;
      EXPECT_TRUE(page.all(PlotCallKind::line).empty()) << c.what;
    } else {
      ASSERT_NE(page.first(PlotCallKind::env), nullptr) << c.what;
      EXPECT_EQ(page.first(PlotCallKind::env)->num, c.env) << c.what;
      // One point per selected detector: 9 for a fresh start, 3 at 6.5.
      EXPECT_EQ(page.first(PlotCallKind::line)->y.size(), static_cast<std::size_t>(c.selected))
          << c.what;
    }
    for (int item = 1; item <= 5; ++item) EXPECT_FALSE(r.file_item_grayed(item)) << item;
  }
}

TEST(InverseDScalesDialog, FieldsReadInOrder) {
  struct Case {
    const char* what;
    std::string actions;
    float yscale;
    std::vector<float> offsets;  // detectors 1..3 afterwards
    const char* transcript;
  };
  // Field 1280 holds the Y scale factor and 1281, 1282 the offsets of detectors 1 and 2; the
  // defaults are 1.0 and 0, 0.05, 0.10.
  const Case cases[] = {
      {"OK as shown keeps every value",
       "dialog ok\n",
       1.0f,
       {0.0f, 0.05f, 0.10f},
       "[dialog] 135 dialog_1ond | 100\n"},
      {"new values",
       "dialog set 1280 \"2.5\"\ndialog set 1282 \" 0.2 \"\ndialog ok\n",
       2.5f,
       {0.0f, 0.2f, 0.10f},
       "[dialog] 135 dialog_1ond | 100\n"},
      {"a field that does not read beeps; the fields before it keep their new values",
       "dialog set 1280 \"3\"\ndialog set 1283 \"abc\"\ndialog ok\ndialog cancel\n",
       3.0f,
       {0.0f, 0.05f, 0.10f},
       "[beep] 3000 200\n[dialog] 135 dialog_1ond | 200\n"},
      {"an empty field beeps",
       "dialog set 1323 \"\"\ndialog ok\ndialog cancel\n",
       1.0f,
       {0.0f, 0.05f, 0.10f},
       "[beep] 3000 200\n[dialog] 135 dialog_1ond | 200\n"},
      {"only 12 characters are read",
       "dialog set 1281 \"0.1234567890123\"\ndialog ok\n",
       1.0f,
       {0.123456789f, 0.05f, 0.10f},
       "[dialog] 135 dialog_1ond | 100\n"},
  };
  for (const Case& c : cases) {
    TestSession t(c.actions);
    // set_1d_scales runs the dialog inside the command loop, which takes its edits from the
    // script.
    t.fe.run_command([&] { set_1d_scales(t.s, false); });
    const InverseDScales& v = t.s.inverse_d_scales;
    EXPECT_EQ(v.invd_yscale, c.yscale) << c.what;
    EXPECT_EQ((std::vector<float>{v.invd_offsets[1], v.invd_offsets[2], v.invd_offsets[3]}),
              c.offsets)
        << c.what;
    // The transcript records each beep and the dialog call with its result.
    EXPECT_EQ(t.transcript(), c.transcript) << c.what;
  }
}

}  // namespace
}  // namespace varesko

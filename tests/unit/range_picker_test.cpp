// The fit window loader and the range/peak picker: keys at the cursor, ranges from the
// active template and from the calibration's request, the end signal, the expansion of a
// range, the template file, and the plots of each mode.

#include "fitting/range_picker.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/fit_window.h"
#include "platform/plot.h"
#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::ScratchDir;
using test_support::TestSession;

// Also the loop bound in load_pattern, which fills indices 1..kPoints, so index 0 of the pattern
// arrays is left unset.
constexpr int kPoints = 200;

// Energy data of 200 points (channels 0..199): a flat 10 counts with a peak of 1000 counts at
// point 101 (channel 100) and 500 counts at point 121 (channel 120).
void load_pattern(Session& s) {
  CurrentPattern& cp = s.current_pattern;
  cp.npts = kPoints;
  for (int i = 1; i <= kPoints; ++i) {
    const auto p = static_cast<std::size_t>(i);
    // x is i - 1, so point 101 is channel 100 and point 51, the first displayed point, is channel
    // 50.
    cp.x_values[p] = static_cast<float>(i - 1);
    cp.y_values[p] = i == 101 ? 1000.0f : i == 121 ? 500.0f : 10.0f;
  }
  // A code of 6.5 marks energy data: the LoadFitWindow cases show that load_fit_window then
  // divides x by 100, while 101 leaves it unchanged.
  s.detector_calibration.two_theta_code = 6.5f;
}

// The displayed window is points 51..150: fit x 0.50 .. 1.49.
struct Rig {
  // The script string feeds the cursor keys; each "key x y c" line answers one cursor wait with
  // position x, y and key c.
  explicit Rig(const std::string& script = "") : t(script) {
    load_pattern(t.s);
    // Points 51..150 are the 100 points the picker sees as window points 1..100, so window point k
    // holds x (49 + k) / 100.
    t.s.current_pattern.ipl1 = 51;
    t.s.current_pattern.ipl2 = 150;
    t.s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
    // Page prompting is off, so a new page does not wait for a key the script would have to
    // supply.
    t.plot.pgask(false);
    // Level 3 keeps load_fit_window from printing its banner; tests that check prompts lower it
    // again.
    t.s.info_level.level = 3;
    load_fit_window(t.s);
  }

  // Runs the picker on the fit window; true unless the script ended inside it.
  bool pick(int mode, int first, int last) {
    // The picker reads the fit window filled by load_fit_window in the constructor, not the
    // pattern itself.
    const FitWindow& w = t.s.fit_window;
    // run_command returns -1 when the command completes; any other value means the script ran out
    // while the picker waited for a key.
    return t.fe.run_command([&] {
             fit_range_picker(t.s, w.window_x, w.window_y, first, last, out_first, out_last,
                              mode, context);
           }) == -1;
  }
  const PlotPage& page() const { return t.plot.device(t.s.current_pattern.main_device)->page(); }
  PeakFitOptions& opt() { return t.s.peak_fit_options; }

  TestSession t;
  // -5 is a sentinel: tests that expect no range check that the outputs still hold it.
  int out_first = -5, out_last = -5;
  // Carries the picked edges and the key of each picked peak between calls.
  PickerContext context;
};

// ---- the fit window

TEST(LoadFitWindow, CopiesTheDisplayedPointsInFitterUnits) {
  struct Case {
    const char* what;
    float code;
    int ipl1, ipl2;
    int count;
    float first_x, last_x;
  };
  const Case cases[] = {
      {"energy data: channel / 100", 6.5f, 21, 30, 10, 0.20f, 0.29f},
      {"two-theta data: unchanged", 101.0f, 21, 30, 10, 20.0f, 29.0f},
      {"an empty window", 6.5f, 30, 21, 0, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    TestSession t;
    load_pattern(t.s);
    t.s.detector_calibration.two_theta_code = c.code;
    t.s.current_pattern.ipl1 = c.ipl1;
    t.s.current_pattern.ipl2 = c.ipl2;
    // Set to 1 beforehand so the test proves load_fit_window resets it to 0.
    t.s.fit_window.step_mode = 1;
    load_fit_window(t.s);
    const FitWindow& w = t.s.fit_window;
    EXPECT_EQ(w.window_count, c.count) << c.what;
    EXPECT_EQ(w.step_mode, 0) << c.what;
    if (c.count == 0) continue;
    EXPECT_FLOAT_EQ(w.window_x[1], c.first_x) << c.what;
    // Index 10 is the last of the ten copied points, so x runs 0.20..0.29 for channels 20..29.
    EXPECT_FLOAT_EQ(w.window_x[10], c.last_x) << c.what;
    EXPECT_EQ(w.window_y[1], 10.0f) << c.what;
    // The copied sigmas start at 0.
    EXPECT_EQ(w.window_sig[1], 0.0f) << c.what;
  }
}

// The banner appears once, though load_fit_window is called twice in each session.
TEST(LoadFitWindow, BannerOnceAndNeverAtLevelThree) {
  TestSession t;
  load_pattern(t.s);
  t.s.current_pattern.ipl1 = 1;
  t.s.current_pattern.ipl2 = 10;
  load_fit_window(t.s);
  load_fit_window(t.s);
  EXPECT_EQ(t.transcript(),
            "\n"
            " Step-Scan Data Peak Fitting Program - 31-Mar-98\n"
            " Uses pseudo-Voigt function with gamma (fwhm), and eta\n"
            " Permitted values of eta between 0.0 - 1.3\n"
            " Asymmetry Version with Adjustable S_L and D_L\n"
            "\n"
            "\n");

  TestSession quiet;
  load_pattern(quiet.s);
  quiet.s.info_level.level = 3;
  // A call at level 3 still counts as the one time: the later call at level 1 prints nothing
  // either.
  load_fit_window(quiet.s);
  quiet.s.info_level.level = 1;
  load_fit_window(quiet.s);
  EXPECT_EQ(quiet.transcript(), "");
}

// ---- mode 0: the range

TEST(RangePicker, RangeFromTheCursorPromptsAndPlot) {
  Rig r("key 0.705 5 a\nkey 0.905 5 b\n");
  // Level 1 lets the prompts through to the transcript.
  r.t.s.info_level.level = 1;
  ASSERT_TRUE(r.pick(kPickRange, 1, 100));
  // Window point k has x (49 + k) / 100: 0.71 is point 22, 0.91 point 42.
  EXPECT_EQ(r.out_first, 22);
  EXPECT_EQ(r.out_last, 42);
  EXPECT_FLOAT_EQ(r.context.left_edge, 0.705f);
  EXPECT_FLOAT_EQ(r.context.right_edge, 0.905f);
  EXPECT_EQ(r.t.transcript(),
            "[plot] Varesko Main Graphics Window/W9 page 1\n"
            " Select the left edge of the range to fit (X to exit)\n"
            "\n"
            " Select the right edge of the range to fit(E to expand)\n");
  const PlotCall* env = r.page().first(PlotCallKind::env);
  ASSERT_NE(env, nullptr);
  EXPECT_FLOAT_EQ(env->num[0], 0.50f);
  EXPECT_FLOAT_EQ(env->num[1], 1.49f);
  EXPECT_FLOAT_EQ(env->num[2], 0.0f);  // bottom 0 when picking a range
  // The top is 1.1 times the largest count, 1000 at channel 100.
  EXPECT_FLOAT_EQ(env->num[3], 1100.0f);
  EXPECT_EQ(env->num[4], 0.0f);
  EXPECT_EQ(env->num[5], 0.0f);
  ASSERT_EQ(r.page().count(PlotCallKind::line), 1);
  // All 100 points of the range 1..100 are drawn as one line.
  EXPECT_EQ(r.page().first(PlotCallKind::line)->x.size(), 100u);
  // nfit takes the point count of the range given.
  EXPECT_EQ(r.t.s.fit_workspace.nfit, 100);
}

// One point, or counts that are all 0, still get a frame of their own: what is drawn next is
// drawn in it, not in the frame before.
TEST(RangePicker, EqualLimitsAreWidened) {
  struct Case {
    const char* what;
    int first, last;
    bool zeros;
    std::vector<float> env;
  };
  const Case cases[] = {
      {"one point", 10, 10, false, {-0.41f, 1.59f, 0.0f, 11.0f, 0.0f, 0.0f}},
      {"counts all 0", 1, 100, true, {0.50f, 1.49f, -1.0f, 1.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case only needs the plot, so x ends the list at the first wait.
    Rig r("key 0.5 0 x\n");
    // With every count 0 the vertical limits become -1 and 1.
    if (c.zeros) r.t.s.fit_window.window_y.fill(0.0f);
    ASSERT_TRUE(r.pick(kPickRange, c.first, c.last));
    const PlotCall* env = r.page().first(PlotCallKind::env);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(env->num.size(), c.env.size());
    for (std::size_t i = 0; i < c.env.size(); ++i) EXPECT_FLOAT_EQ(env->num[i], c.env[i]) << i;
  }
}

TEST(RangePicker, EdgesBeyondTheWindowAndReversed) {
  Rig r("key 0.905 5 a\nkey 0.705 5 b\nkey 0.595 5 a\nkey 3.0 5 b\n");
  ASSERT_TRUE(r.pick(kPickRange, 1, 100));
  // Left edge 0.905 gives point 42, right edge 0.705 point 22; the reversed pair is not swapped.
  EXPECT_EQ(r.out_first, 42);
  EXPECT_EQ(r.out_last, 22);  // passed on as it is
  ASSERT_TRUE(r.pick(kPickRange, 1, 100));
  // 0.595 falls on 0.60, point 11; 3.0 lies past the last x of 1.49, so the right index is 0.
  EXPECT_EQ(r.out_first, 11);
  EXPECT_EQ(r.out_last, 0);  // no point reaches the right edge
}

TEST(RangePicker, KeysThatEndTheRangeList) {
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      {"X at the left edge", "key 0.7 5 X\n"},
      {"x at the left edge", "key 0.7 5 x\n"},
      {"Q at the right edge", "key 0.7 5 a\nkey 0.9 5 Q\n"},
      {"q at the right edge", "key 0.7 5 a\nkey 0.9 5 q\n"},
  };
  for (const Case& c : cases) {
    // Keeps the template file x.template1 out of the working directory.
    ScratchDir dir;
    Rig r(c.script);
    r.t.s.auto_fit_setup.create_template = 1;
    // Unit 20 stands for the template file being written while create_template is set.
    ASSERT_EQ(r.t.units.open(20, "x.template1"), iostat::ok);
    r.opt().npeaks = 2;
    ASSERT_TRUE(r.pick(kPickRange, 1, 100)) << c.what;
    // Ending the list sets npeaks to -1, whatever it was.
    EXPECT_EQ(r.opt().npeaks, -1) << c.what;
    EXPECT_FALSE(r.t.units.is_open(20)) << c.what;  // the template file is closed
    EXPECT_EQ(r.out_first, -5) << c.what;          // outputs unchanged
  }
}

TEST(RangePicker, AFailedCursorWaitEndsTheRangesAsXDoes) {
  Rig r;
  // Both the range mode and the peak mode treat the failed wait like the X key.
  r.t.plot.pgclos();  // no plotting window: the cursor wait fails at once
  r.opt().npeaks = 1;
  ASSERT_TRUE(r.pick(kPickRange, 1, 100));
  EXPECT_EQ(r.opt().npeaks, -1);
  r.opt().npeaks = 1;
  ASSERT_TRUE(r.pick(kPickPeaks, 20, 40));
  EXPECT_EQ(r.opt().npeaks, -1);
}

TEST(RangePicker, EAtTheRightEdgeExpandsTheRange) {
  // Left 0.905 is point 42; E at 1.105 (point 62) redraws that span; the next two keys then pick
  // 0.955 and 1.005, which fall on 0.96 and 1.01.
  Rig r("key 0.905 5 a\nkey 1.105 5 E\nkey 0.955 5 a\nkey 1.005 5 b\n");
  ASSERT_TRUE(r.pick(kPickRange, 1, 100));
  // The enlarged view: points 42..62 (x 0.91 .. 1.11), bottom 0, top 1.1 times their largest.
  const auto& pages = r.t.plot.device(r.t.s.current_pattern.main_device)->pages();
  std::vector<const PlotCall*> envs;
  for (const PlotPage& p : pages) {
    for (const PlotCall* c : p.all(PlotCallKind::env)) envs.push_back(c);
  }
  // One frame for the whole window, one for the expanded span.
  ASSERT_EQ(envs.size(), 2u);
  EXPECT_FLOAT_EQ(envs[1]->num[0], 0.91f);
  EXPECT_FLOAT_EQ(envs[1]->num[1], 1.11f);
  EXPECT_FLOAT_EQ(envs[1]->num[2], 0.0f);
  EXPECT_FLOAT_EQ(envs[1]->num[3], 1100.0f);
  EXPECT_EQ(r.out_first, 47);
  EXPECT_EQ(r.out_last, 52);
}

TEST(RangePicker, RangesOfAnAutomaticRunWithoutAKey) {
  // The ranges come from the template, so the picker must not wait for a key; with no script a
  // wait would make pick return false.
  Rig r;  // no script: a cursor wait would end the run
  AutoFitSetup& af = r.t.s.auto_fit_setup;
  af.auto_mode = 1;
  af.iautocnt = 0;
  af.iautoranges = 2;
  // Index 1 is the first range: iautocnt counts the ranges taken and goes from 0 to 1 here.
  af.range_low[1] = 0.705f;
  af.range_high[1] = 0.805f;
  af.range_low[2] = 1.005f;
  af.range_high[2] = 1.105f;
  ASSERT_TRUE(r.pick(kPickRange, 1, 100));
  EXPECT_EQ(af.iautocnt, 1);
  EXPECT_EQ(r.out_first, 22);
  // 0.705..0.805 falls on 0.71..0.81, points 22..32.
  EXPECT_EQ(r.out_last, 32);
  ASSERT_TRUE(r.pick(kPickRange, 1, 100));
  EXPECT_EQ(r.out_first, 52);
  EXPECT_EQ(r.out_last, 62);
  r.opt().npeaks = 1;
  ASSERT_TRUE(r.pick(kPickRange, 1, 100));
  // Once iautoranges ranges are taken, the next call ends the list as X does.
  EXPECT_EQ(r.opt().npeaks, -1);  // no third range
}

TEST(RangePicker, ACalibrationRequestGivesOneRange) {
  Rig r;
  Co57TweakSetup& req = r.t.s.co57_tweak_setup;
  req.fit_peaks_switch = 1;
  req.request_low = 0.905f;
  req.request_high = 1.105f;
  // request_taken set to 1 after the first call makes the second call end the list.
  req.request_taken = 0;
  r.t.s.auto_fit_setup.auto_mode = 1;  // the request takes precedence
  ASSERT_TRUE(r.pick(kPickRange, 1, 100));
  EXPECT_EQ(req.request_taken, 1);
  EXPECT_EQ(r.out_first, 42);
  // 0.905..1.105 falls on 0.91..1.11, points 42..62.
  EXPECT_EQ(r.out_last, 62);
  r.opt().npeaks = 1;
  ASSERT_TRUE(r.pick(kPickRange, 1, 100));
  EXPECT_EQ(r.opt().npeaks, -1);
}

TEST(RangePicker, PointsOutsideThePatternAreReportedNotDrawn) {
  Rig r;
  r.t.s.info_level.level = 2;
  // Counted before the pick so only the calls the picker adds are measured.
  const int before = static_cast<int>(r.page().calls.size());
  // First point 0 lies outside the displayed points 51..150; level 2 lets the report through.
  ASSERT_TRUE(r.pick(kPickPeaks, 0, 40));
  EXPECT_EQ(r.t.transcript(),
            " Diplay points out of range\n"
            " ilowi,ihighi:           0          40\n"
            " ipl1,ipl2          51         150\n");
  EXPECT_EQ(static_cast<int>(r.page().calls.size()), before + 1);  // the colour only
  EXPECT_EQ(r.out_first, -5);
}

TEST(RangePicker, PreparationDrawsNothing) {
  Rig r;
  // Turned on here to show that preparation leaves page prompting off again.
  r.t.plot.pgask(true);
  const int before = static_cast<int>(r.page().calls.size());
  ASSERT_TRUE(r.pick(kPickPrepare, 1, 100));
  EXPECT_FALSE(r.page().has_drawing());
  // Preparation sets the colour and draws nothing.
  EXPECT_EQ(static_cast<int>(r.page().calls.size()), before + 1);  // pgsci only
  EXPECT_FALSE(r.t.plot.device(r.t.s.current_pattern.main_device)->ask());
}

// ---- mode 1: the peaks

TEST(RangePicker, PeaksFromTheCursor) {
  struct Case {
    const char* what;
    int set_npeaks;
    std::string keys;
    int npeaks;
    int keep_energy;
    char second_key;
  };
  const Case cases[] = {
      {"three asked, Q after two", 3, "key 0.75 900 a\nkey 0.8 400 b\nkey 0 0 Q\n", 2, 0, 'b'},
      {"0 picks until Q", 0, "key 0.75 900 a\nkey 0.8 400 b\nkey 0.85 300 c\nkey 0 0 q\n", 3, 0,
       'b'},
      {"Q before the first peak", 2, "key 0 0 Q\n", -1, 0, 0},
      {"X abandons", 3, "key 0.75 900 a\nkey 0 0 X\n", -1, 0, 0},
      {"E then another key", 2, "key 0.75 900 E\nkey 0.8 400 b\n", 2, 0, 'b'},
      {"another key then e", 2, "key 0.75 900 b\nkey 0.8 400 e\n", 2, 1, 'e'},
      // A function key is one key press, one peak.
      {"an extended key", 2, "key 0.75 900 F1\nkey 0.8 400 b\n", 2, 0, 'b'},
  };
  for (const Case& c : cases) {
    Rig r(c.keys);
    r.opt().set_npeaks = c.set_npeaks;
    ASSERT_TRUE(r.pick(kPickPeaks, 21, 41)) << c.what;
    EXPECT_EQ(r.opt().npeaks, c.npeaks) << c.what;
    EXPECT_EQ(r.t.s.plot_settings.keep_energy, c.keep_energy) << c.what;
    if (c.npeaks >= 2) {
      EXPECT_FLOAT_EQ(r.opt().pick_pos[1], 0.75f) << c.what;
      EXPECT_FLOAT_EQ(r.opt().pick_height[1], 900.0f) << c.what;
      EXPECT_FLOAT_EQ(r.opt().pick_pos[2], 0.8f) << c.what;
      // keys is indexed from 1, like the picked positions and heights.
      EXPECT_EQ(r.context.keys[2], c.second_key) << c.what;
    }
  }
}

TEST(RangePicker, PeakPromptsAndTheCursorStart) {
  Rig r("key 0.75 900 a\n");
  r.t.s.info_level.level = 1;
  ASSERT_TRUE(r.pick(kPickPeaks, 41, 61));
  EXPECT_EQ(r.t.transcript(),
            "[plot] Varesko Main Graphics Window/W9 page 1\n"
            " Number of peaks:            1\n"
            "+   Move cursor to peak  1\n");
  // The range is drawn from its least count up.
  const PlotCall* env = r.page().first(PlotCallKind::env);
  ASSERT_NE(env, nullptr);
  // The bottom is the least count of points 41..61, all 10 but one; the top is 1.1 times the 1000
  // among them.
  EXPECT_FLOAT_EQ(env->num[2], 10.0f);
  EXPECT_FLOAT_EQ(env->num[3], 1100.0f);
}

TEST(RangePicker, PicksStopAtTheLimitOfOneFit) {
  // The engine refines parameters 1..40: the background, ETA and, per peak, its intensity and
  // position (and width), then S/L and D/L while they are refined.
  struct Case {
    const char* what;
    int set_npeaks;
    int individual, asym, refine_sl, refine_dl;
    int limit;
    bool refused;
  };
  const Case cases[] = {
      {"common width, until Q", 0, 0, 0, 0, 0, 18, true},
      {"individual widths, until Q", 0, 1, 0, 0, 0, 12, true},
      {"individual widths, 15 asked", 15, 1, 0, 0, 0, 12, true},
      {"individual widths, 12 asked", 12, 1, 0, 0, 0, 12, false},
      {"common width, S/L refined", 0, 0, 2, 1, 0, 17, true},
      {"individual widths, S/L refined", 0, 1, 2, 1, 0, 12, true},  // S/L is parameter 40
      {"individual widths, D/L refined", 0, 1, 2, 0, 1, 11, true},
      {"asymmetry on, neither refined", 0, 1, 2, 0, 0, 12, true},
  };
  for (const Case& c : cases) {
    std::string keys;
    // One key per peak the limit allows and none after: asking for one key more would end the
    // script and make pick return false.
    for (int i = 0; i < c.limit; ++i) keys += "key 0.75 900 a\n";
    Rig r(keys);
    r.opt().set_npeaks = c.set_npeaks;
    r.opt().individual_widths = c.individual;
    FitWorkspace& fw = r.t.s.fit_workspace;
    fw.asym_switch = c.asym;
    fw.refine_sl = c.refine_sl;
    fw.refine_dl = c.refine_dl;
    // The picker stops at this same count; the refusal line is printed only when more peaks would
    // have been asked for, and is absent when exactly the limit is asked.
    EXPECT_EQ(refinable_peaks(r.t.s), c.limit) << c.what;
    ASSERT_TRUE(r.pick(kPickPeaks, 21, 41)) << c.what;
    EXPECT_EQ(r.opt().npeaks, c.limit) << c.what;
    const std::string refusal = " No further peak taken: one fit refines at most " +
                                std::to_string(c.limit) + " peaks with these settings.\n";
    EXPECT_EQ(r.t.transcript().find(refusal) != std::string::npos, c.refused) << c.what;
  }
}

TEST(RangePicker, PeaksOfATemplateRangeAndOfARequest) {
  Rig r;
  AutoFitSetup& af = r.t.s.auto_fit_setup;
  af.auto_mode = 1;
  af.iautocnt = 0;  // raised to 1
  // Template peaks are indexed by range, then by peak; this range's two peaks are copied without
  // any key wait.
  af.range_npeaks[1] = 2;
  af.autopos[1][1] = 0.76f;
  af.peak_height[1][1] = 800.0f;
  af.peak_key[1][1] = '1';
  af.autopos[1][2] = 0.82f;
  af.peak_height[1][2] = 300.0f;
  af.peak_key[1][2] = 'E';
  ASSERT_TRUE(r.pick(kPickPeaks, 21, 41));
  EXPECT_EQ(af.iautocnt, 1);
  EXPECT_EQ(r.opt().npeaks, 2);
  EXPECT_FLOAT_EQ(r.opt().pick_pos[2], 0.82f);
  EXPECT_FLOAT_EQ(r.opt().pick_height[1], 800.0f);
  EXPECT_EQ(r.context.keys[1], '1');
  EXPECT_EQ(r.t.s.plot_settings.keep_energy, 1);  // the last peak's key was E

  // A calibration request: one peak, key "+", at the centre or at the most intense point.
  Co57TweakSetup& req = r.t.s.co57_tweak_setup;
  req.fit_peaks_switch = 1;
  req.request_centre = 1.02f;
  // Points 41..61 carry window x 0.90..1.10; the request takes the centre as position and the
  // largest count as height.
  ASSERT_TRUE(r.pick(kPickPeaks, 41, 61));  // x 0.90 .. 1.10, largest count 1000 at 1.00
  EXPECT_EQ(r.opt().npeaks, 1);
  EXPECT_FLOAT_EQ(r.opt().pick_pos[1], 1.02f);
  EXPECT_FLOAT_EQ(r.opt().pick_height[1], 1000.0f);
  EXPECT_EQ(r.context.keys[1], '+');
  EXPECT_EQ(r.t.s.plot_settings.keep_energy, 0);
  // With use_max_point the position becomes the x of that largest count instead of the centre.
  req.use_max_point = 1;
  ASSERT_TRUE(r.pick(kPickPeaks, 41, 61));
  EXPECT_FLOAT_EQ(r.opt().pick_pos[1], 1.00f);
}

TEST(RangePicker, SuppressedGraphicsDrawNothingButEnableReferenceIndices) {
  Rig r("key 0.75 900 a\n");
  r.t.s.auto_fit_setup.suppress_graphics = 1;
  // Reference lines being shown makes the picker turn their indices on, even with graphics
  // suppressed.
  r.t.s.jcpds_entry_store.jcpds_lines_shown = 1;
  r.t.s.jcpds_entry_store.jcpds_hkl_enabled = 0;
  ASSERT_TRUE(r.pick(kPickPeaks, 21, 41));
  EXPECT_FALSE(r.page().has_drawing());
  EXPECT_EQ(r.t.s.jcpds_entry_store.jcpds_hkl_enabled, 1);
}

// ---- mode 2: the result

struct ResultCase {
  const char* what;
  // One offset for every point makes the largest residual, rmax, equal to the offset.
  float offset;  // observed minus calculated at every point
};

TEST(RangePicker, ResultPlotResidualsPeaksAndTicks) {
  for (const ResultCase& c : {ResultCase{"perfect fit", 0.0f}, ResultCase{"rmax 10", 10.0f}}) {
    Rig r;
    FitWorkspace& fw = r.t.s.fit_workspace;
    // Index 0 is unused: points 1..21 sit at x 0.70..0.90.
    std::vector<float> x(22, 0.0f);
    for (int i = 1; i <= 21; ++i) {
      const auto p = static_cast<std::size_t>(i);
      x[p] = 0.7f + 0.01f * static_cast<float>(i - 1);
      fw.ycalc[p] = 100.0f + 10.0f * static_cast<float>(i);  // least 110, largest 310
      fw.yobs[p] = fw.ycalc[p] + c.offset;
      fw.bkg[p] = 100.0f;
      fw.peak_part[1][p] = 5.0f;
      fw.peak_part[2][p] = 7.0f;
    }
    r.opt().npeaks = 2;
    r.opt().fitted_pos[1] = 0.75f;
    r.opt().fitted_pos[2] = 0.8f;
    // Called directly with the workspace curve rather than the fit window, since the result mode
    // plots the fitted range.
    ASSERT_TRUE(r.t.fe.run_command([&] {
      fit_range_picker(r.t.s, x, fw.ycalc, 1, 21, r.out_first, r.out_last, kPickResult,
                       r.context);
    }) == -1) << c.what;
    const PlotPage& page = r.page();
    const PlotCall* env = page.first(PlotCallKind::env);
    ASSERT_NE(env, nullptr) << c.what;
    // The bottom is the least calculated value, 110, less three times rmax.
    EXPECT_FLOAT_EQ(env->num[2], 110.0f - 3.0f * c.offset) << c.what;
    // The top is 1.1 times the largest calculated value, 310.
    EXPECT_FLOAT_EQ(env->num[3], 341.0f) << c.what;
    const auto lines = page.all(PlotCallKind::line);
    ASSERT_EQ(lines.size(), 4u) << c.what;  // curve, residuals, two peaks
    // Residuals: least calculated value - 1.8 rmax + (observed - calculated).
    for (float v : lines[1]->y) EXPECT_FLOAT_EQ(v, 110.0f - 1.8f * c.offset + c.offset) << c.what;
    EXPECT_EQ(lines[1]->ci, 9) << c.what;  // colour slot 9
    EXPECT_EQ(lines[2]->ci, 2) << c.what;   // peak k in colour index k + 1
    EXPECT_EQ(lines[3]->ci, 3) << c.what;
    // A peak curve is its part on the background: 100 + 7 for peak 2.
    EXPECT_FLOAT_EQ(lines[3]->y[0], 107.0f) << c.what;
    const PlotCall* marks = page.first(PlotCallKind::pt);
    ASSERT_NE(marks, nullptr) << c.what;
    EXPECT_EQ(marks->num[0], 43.0f) << c.what;
    EXPECT_EQ(marks->ci, 8) << c.what;  // colour slot 8
    // Ticks from least + 0.015 h down to least - 0.035 h, h = largest - bottom.
    const float h = 310.0f - (110.0f - 3.0f * c.offset);
    const auto moves = page.all(PlotCallKind::move);
    const auto draws = page.all(PlotCallKind::draw);
    // One tick per fitted peak, at its fitted position; the second one is at 0.8.
    ASSERT_EQ(moves.size(), 2u) << c.what;
    EXPECT_FLOAT_EQ(moves[1]->num[0], 0.8f) << c.what;
    EXPECT_FLOAT_EQ(moves[1]->num[1], 110.0f + 0.015f * h) << c.what;
    EXPECT_FLOAT_EQ(draws[1]->num[1], 110.0f - 0.035f * h) << c.what;
  }
}

}  // namespace
}  // namespace varesko

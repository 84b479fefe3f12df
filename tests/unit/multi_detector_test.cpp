// The multi-detector step of the fitting session: the order of the detectors, the predicted
// ranges, the detectors skipped, and the strain estimate against an independent straight-line
// fit.

#include "fitting/multi_detector.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/current_detector.h"
#include "fitting/fit_results.h"
#include "platform/plot.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::TestSession;

constexpr int kChannels = 2048;

// ndet detectors of `channels` channels (x = channel), each with E = 0.05 + 0.0305 ch keV at
// two-theta 6.5 degrees, and counts equal to the detector number.
void load_detectors(Session& s, int ndet, int channels = kChannels) {
  s.detector_counts.ndet = ndet;
  for (int j = 1; j <= ndet; ++j) {
    const auto jj = static_cast<std::size_t>(j);
    s.detector_calibration.ecal[jj] = {0.05, 0.0305, 0.0, 0.0};
    s.detector_calibration.tth_detector[jj] = 6.5f;
    for (int p = 1; p <= channels; ++p) {
      s.detector_counts.counts[jj][static_cast<std::size_t>(p)] = static_cast<float>(j);
    }
  }
  CurrentPattern& cp = s.current_pattern;
  cp.npts = channels;
  for (int p = 1; p <= channels; ++p) cp.x_values[static_cast<std::size_t>(p)] = static_cast<float>(p - 1);
  s.info_level.level = 3;
}

TEST(MultiDetector, VisitsTheSelectedDetectorsAfterTheStartingOne) {
  TestSession t;
  Session& s = t.s;
  load_detectors(s, 10);  // "Det_1".."Det_9" selected, 10 not (start-up values)
  s.detector_counts.cur_det = 4;
  s.data_file_state.jdetect = 4;
  FitSessionValues v;
  v.peak_d[1] = 2.0f;
  s.peak_fit_options.npeaks = 1;
  v.ipnt1 = 1000;  // a range of 41 points on the starting detector
  v.ipnt2 = 1040;

  std::vector<int> fitted;
  for (int guard = 0; guard < 20; ++guard) {
    if (next_detector(s, v) == DetectorStep::next_range) break;
    const int d = s.data_file_state.jdetect;
    fitted.push_back(d);
    EXPECT_EQ(s.detector_counts.cur_det, d);
    EXPECT_EQ(s.current_pattern.y_values[100], static_cast<float>(d));
    EXPECT_EQ(s.current_pattern.ipl2, kChannels);
    EXPECT_EQ(s.fit_window.window_count, kChannels);
    // d 2.0 at two-theta 6.5: E = 6.19927 / (sin 3.25 deg * 2.0) = 54.67424 keV (python3), so
    // channel (54.67424 - 0.05) / 0.0305 = 1790.959; the range is 0.205 either side.
    EXPECT_NEAR(s.peak_fit_options.pick_pos[1], 17.90959f, 2e-5f);
    EXPECT_FLOAT_EQ(s.fit_window.window_x[static_cast<std::size_t>(v.ipnt1)], 17.71f);
    EXPECT_FLOAT_EQ(s.fit_window.window_x[static_cast<std::size_t>(v.ipnt2)], 18.12f);
  }
  EXPECT_EQ(fitted, (std::vector<int>{5, 6, 7, 8, 9, 1, 2, 3}));
  EXPECT_EQ(s.detector_counts.cur_det, 4);
  EXPECT_EQ(s.data_file_state.jdetect, 4);
  EXPECT_EQ(s.current_pattern.y_values[100], 4.0f);
  EXPECT_EQ(v.det_counter, 0);  // the next range starts a new loop
  EXPECT_EQ(v.span, kChannels);
}

// A session that ends inside the loop (Esc at a detector, a failure) leaves the starting
// detector current: its number, counts, calibration and two-theta.
TEST(MultiDetector, ASessionEndingInsideTheLoopLeavesTheStartingDetector) {
  TestSession t;
  Session& s = t.s;
  load_detectors(s, 3);
  s.detector_calibration.tth_detector[3] = 7.0f;
  s.detector_calibration.ecal[3] = {0.06, 0.0306, 0.0, 0.0};
  show_detector(s, 2);
  s.peak_fit_options.npeaks = 1;
  {
    FitSessionValues v;
    v.peak_d[1] = 2.0f;
    v.ipnt1 = 1000;
    v.ipnt2 = 1040;
    ASSERT_EQ(next_detector(s, v), DetectorStep::fit_range);
    EXPECT_EQ(s.data_file_state.jdetect, 3);
    EXPECT_EQ(s.detector_calibration.two_theta_code, 7.0f);
  }
  EXPECT_EQ(s.data_file_state.jdetect, 2);
  EXPECT_EQ(s.detector_counts.cur_det, 2);
  EXPECT_EQ(s.detector_calibration.eparam, s.detector_calibration.ecal[2]);
  EXPECT_EQ(s.detector_calibration.two_theta_code, 6.5f);
  EXPECT_EQ(s.detector_calibration.tthedf, 6.5f);
  EXPECT_EQ(s.current_pattern.y_values[100], 2.0f);
}

// A pattern without detectors (chi or XY data) has no detector to carry its range to: the loop
// ends with the range fitted on it, and no detector's counts, calibration or two-theta are
// made current on the way, not even for a moment (an earlier file's detector records still
// hold a two-theta that predicts ranges).
TEST(MultiDetector, APatternWithoutDetectorsEndsTheLoopAtOnce) {
  TestSession t;
  Session& s = t.s;
  load_detectors(s, 3);  // the records of a detector file read before
  show_detector(s, 1);
  CurrentPattern& cp = s.current_pattern;
  cp.detector_data = 0;  // then a chi file: its own intensities and x values
  use_pattern_without_detectors(s, 101.0f);
  for (int p = 1; p <= kChannels; ++p) cp.y_values[static_cast<std::size_t>(p)] = 7.0f;
  s.peak_fit_setup.strain_table = 1;
  s.peak_fit_options.npeaks = 1;
  FitSessionValues v;
  v.peak_d[1] = 2.0f;
  v.ipnt1 = 1000;
  v.ipnt2 = 1040;
  v.start = 1040;
  const std::size_t before = t.transcript().size();
  EXPECT_EQ(next_detector(s, v), DetectorStep::next_range);
  EXPECT_EQ(t.transcript().substr(before), "");
  EXPECT_EQ(v.det_counter, 0);
  EXPECT_EQ(v.detector_loop, nullptr);
  EXPECT_EQ(v.start, 1040);
  EXPECT_EQ(s.pks_hkl_groups.hkl_group_count, 0);
  EXPECT_EQ(s.data_file_state.jdetect, 1);
  EXPECT_EQ(s.detector_calibration.eparam, (Coefficients{0.0, 1.0, 0.0, 0.0}));
  EXPECT_EQ(s.detector_calibration.two_theta_code, 101.0f);
  EXPECT_EQ(cp.y_values[100], 7.0f);
}

TEST(MultiDetector, PredictedRangesAboveChannel2042AreSkipped) {
  // Energies carried as they are (a peak picked with E); E = 0.01 ch keV, so the position is
  // the energy. A 41-point range gives half 0.205: on 2048 channels 20.30 (hi 20.505) is
  // skipped, 20.20 (hi 20.405) is fitted. On 4000 and 4096 channels the range may end up to
  // 5 channels below the last point: a line at channel 3847 (the Co57 122 keV line of such a
  // spectrum) was once skipped on every detector but the first.
  struct Case {
    int channels;
    float energy;
    bool fitted;
  };
  const Case cases[] = {
      {kChannels, 20.30f, false}, {kChannels, 20.20f, true}, {4096, 38.47f, true},
      {4096, 40.65f, true},       {4096, 40.80f, false},     {4000, 39.70f, true},
      {4000, 39.80f, false},
  };
  for (const auto& [channels, energy, fitted] : cases) {
    SCOPED_TRACE(channels);
    TestSession t;
    Session& s = t.s;
    load_detectors(s, 2, channels);
    s.detector_calibration.ecal[2] = {0.0, 0.01, 0.0, 0.0};
    s.info_level.level = 2;
    s.plot_settings.keep_energy = 1;
    s.peak_fit_options.npeaks = 1;
    FitSessionValues v;
    v.peak_d[1] = energy;
    v.ipnt1 = 1000;
    v.ipnt2 = 1040;
    const DetectorStep step = next_detector(s, v);
    EXPECT_EQ(step, fitted ? DetectorStep::fit_range : DetectorStep::next_range) << energy;
    EXPECT_EQ(t.transcript().find(" *** Peak position out of range during auto fit") !=
                  std::string::npos,
              !fitted)
        << energy;
  }
}

// The table of the detectors shows the GoF and width of each detector's own fit: a detector
// passed over (its range not placed, or not selected) has none, where it once showed those of
// the detector fitted before it.
TEST(MultiDetector, ADetectorPassedOverHasNoGoFOrWidth) {
  TestSession t;
  Session& s = t.s;
  load_detectors(s, 4);
  s.detector_calibration.ecal[2] = {0.0, 0.01, 0.0, 0.0};  // 20.30 keV at channel 2030
  s.peak_fit_setup.detector_selection[3] = 0;
  s.plot_settings.keep_energy = 1;
  s.peak_fit_options.npeaks = 1;
  s.fit_workspace.gof = 1.5f;
  s.fit_workspace.x[4] = 0.1f;
  FitSessionValues v;
  v.peak_d[1] = 20.30f;
  v.peak_good[1] = true;
  v.ipnt1 = 1000;
  v.ipnt2 = 1040;
  ASSERT_EQ(next_detector(s, v), DetectorStep::fit_range);
  EXPECT_EQ(s.data_file_state.jdetect, 4);
  EXPECT_EQ(v.det_gof[1], 1.5f);
  EXPECT_EQ(v.det_fwhm[1], 0.1f);
  for (const std::size_t d : {2u, 3u}) {
    EXPECT_EQ(v.det_gof[d], 0.0f) << d;
    EXPECT_EQ(v.det_fwhm[d], 0.0f) << d;
    EXPECT_EQ(v.det_d[d], 0.0f) << d;
  }
}

// A detector without a two-theta (0, or below 0 as a d-spacing axis has it) cannot place the
// peaks: the channel search would read an energy, or the energy of a d-spacing, as a
// d-spacing. It is skipped with a message; the next detector is fitted as before.
TEST(MultiDetector, ADetectorWithoutTwoThetaIsSkipped) {
  struct Case {
    const char* what;
    float two_theta;  // of detector 2
    int keep_energy;
    float peak;  // keV with keep_energy, else Angstrom
  };
  const Case cases[] = {
      {"an energy, two-theta 0", 0.0f, 1, 40.0f},
      {"an energy, two-theta below 0", -6.5f, 1, 40.0f},
      {"a d-spacing, two-theta below 0", -6.5f, 0, 2.0f},
      {"a d-spacing, two-theta 0", 0.0f, 0, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession t;
    Session& s = t.s;
    load_detectors(s, 3);
    s.detector_calibration.tth_detector[2] = c.two_theta;
    s.plot_settings.keep_energy = c.keep_energy;
    s.peak_fit_options.npeaks = 1;
    FitSessionValues v;
    v.peak_d[1] = c.peak;
    v.ipnt1 = 1000;
    v.ipnt2 = 1040;
    ASSERT_EQ(next_detector(s, v), DetectorStep::fit_range);
    EXPECT_EQ(s.data_file_state.jdetect, 3);
    // Detector 3 at two-theta 6.5: 40 keV at channel (40 - 0.05) / 0.0305, d 2.0 at 54.67424
    // keV (python3).
    const float energy = c.keep_energy == 1 ? c.peak : 54.67424f;
    EXPECT_NEAR(s.peak_fit_options.pick_pos[1], (energy - 0.05f) / 0.0305f * 0.01f, 2e-5f);
    EXPECT_EQ(t.transcript(),
              " Error in multi-detector fit: detector 2 has no two-theta (none in the data, or "
              "0): the peaks are not fitted on it.\n");
  }
}

// Detectors 1..9: d = 2 + 0.002 (1 - 3cos^2(22.5 (j-1) + 2)) plus a little noise.
const std::vector<float> kStrainedD = {1.996117f, 1.996962f, 1.999249f, 2.001144f, 2.002083f,
                                       2.000938f, 1.998851f, 1.996636f, 1.996027f};

FitSessionValues strained_values(int included) {
  FitSessionValues v;
  for (int j = 1; j <= 9; ++j) {
    v.det_d[static_cast<std::size_t>(j)] = kStrainedD[static_cast<std::size_t>(j - 1)];
    v.include[static_cast<std::size_t>(j)] = j <= included ? 1 : 0;
  }
  return v;
}

TEST(StrainEstimate, AgainstAnIndependentStraightLine) {
  TestSession t;
  load_detectors(t.s, 10);
  const FitSessionValues v = strained_values(9);
  // Independent least squares (python3, closed form, double precision) of d against
  // x = 1 - 3cos^2(22.5 (j-1) + phi):
  //   phi 0: intercept 1.999995221, slope 0.001991664, R^2 99.533071 %
  //   phi -4, -2, 0, 2, 4: R^2 96.496223, 98.402910, 99.533071, 99.872723, 99.414943 %; the
  //   best, phi 2: intercept 1.999997263, slope 0.001995943; mean d 1.998667444.
  StrainEstimate e = estimate_strain(t.s, v);
  ASSERT_TRUE(e.enough);
  EXPECT_EQ(e.points, 9);
  EXPECT_NEAR(e.intercept, 1.999995221, 2e-7);
  EXPECT_NEAR(e.slope, 0.001991664, 5e-7);
  EXPECT_NEAR(e.r_squared, 99.533071, 2e-3);
  EXPECT_EQ(e.phi, 0.0f);
  EXPECT_NEAR(e.mean_d, 1.998667444, 2e-7);

  t.s.peak_fit_setup.chi_points = 5;
  t.s.peak_fit_setup.chi_inc = 2.0f;
  e = estimate_strain(t.s, v);
  EXPECT_EQ(e.trial, 4);
  EXPECT_EQ(e.phi, 2.0f);
  EXPECT_NEAR(e.intercept, 1.999997263, 2e-7);
  EXPECT_NEAR(e.slope, 0.001995943, 5e-7);
  EXPECT_NEAR(e.r_squared, 99.872723, 2e-3);
  ASSERT_EQ(e.x.size(), 9u);
  EXPECT_NEAR(e.x[0], 1.0 - 3.0 * std::pow(std::cos(2.0 * M_PI / 180.0), 2), 1e-6);

  // A detector that is not selected stays out even when its fit is included.
  t.s.peak_fit_setup.detector_selection[9] = 0;
  EXPECT_EQ(estimate_strain(t.s, v).points, 8);
}

// A strain that cannot be computed is no group: the peak file once got a summary row of zeros
// for it ("0 0 0 0.00000 ... Dets 0" where 9 were selected).
TEST(StrainEstimate, FewerThanSixPointsGiveNoGroup) {
  TestSession t;
  load_detectors(t.s, 10);
  Session& s = t.s;
  s.info_level.level = 2;
  s.peak_fit_setup.strain_table = 1;
  FitSessionValues v = strained_values(5);
  v.det_counter = 9;  // the last detector's range is done: the loop ends
  s.data_file_state.jdetect = 10;
  ASSERT_EQ(next_detector(s, v), DetectorStep::next_range);
  const std::string tr = t.transcript();
  EXPECT_NE(tr.find(" Average and Std Dev:"), std::string::npos) << tr;
  EXPECT_NE(tr.find(" **> Too few dat points for strain calculation.  5\n"), std::string::npos)
      << tr;
  EXPECT_EQ(s.pks_hkl_groups.hkl_group_count, 0);
}

TEST(StrainEstimate, GroupAndPrintout) {
  TestSession t;
  load_detectors(t.s, 10);
  Session& s = t.s;
  s.info_level.level = 2;
  s.peak_fit_setup.strain_table = 1;
  FitSessionValues v = strained_values(9);
  v.det_counter = 9;
  v.last_h = 1;
  v.last_k = 1;
  v.last_l = 1;
  s.data_file_state.jdetect = 10;
  ASSERT_EQ(next_detector(s, v), DetectorStep::next_range);
  const PksHklGroups& g = s.pks_hkl_groups;
  ASSERT_EQ(g.hkl_group_count, 1);
  EXPECT_EQ(g.group_h[1], 1);
  EXPECT_NEAR(g.group_intercept[1], 1.999995221f, 2e-7f);
  EXPECT_EQ(g.group_detectors[1], 9.0f);
  EXPECT_EQ(g.group_used[1], 9.0f);
  EXPECT_EQ(g.group_chi[1], 0.0f);
  EXPECT_NE(t.transcript().find(" Intercept,Slope,Slope/Int,R**2: 2.00000 0.19917E-02 0.99583E-03 "
                                "99.533  0.000\n"),
            std::string::npos)
      << t.transcript();
}

// The strain window of one estimate: its points, the best line and the reference line, closed
// as soon as its box is dismissed.
struct StrainRig {
  explicit StrainRig(const std::string& script) : t(script) {
    Session& s = t.s;
    load_detectors(s, 10);
    s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
    s.peak_fit_setup.strain_table = 1;
    s.peak_fit_setup.plot_strain = 1;
    s.data_file_state.name_line = "sample.001";
    v = strained_values(9);
    v.det_counter = 9;
    v.last_h = 2;
    v.last_k = 2;
    v.last_l = 0;
    s.data_file_state.jdetect = 10;
  }
  bool finish() {
    DetectorStep step = DetectorStep::fit_range;
    const bool returned = t.fe.run_command([&] { step = next_detector(t.s, v); }) == -1;
    return returned && step == DetectorStep::next_range;
  }
  TestSession t;
  FitSessionValues v;
};

TEST(StrainWindow, DrawnAndClosedWithItsBox) {
  StrainRig r("answer OK\n");
  ASSERT_TRUE(r.finish()) << r.t.transcript();
  EXPECT_NE(r.t.transcript().find("[box] Do not forget to close strain graphics window. | Enter "
                                  "return in Varesko Text Window to close Strain graphics "
                                  "window. | OK"),
            std::string::npos);
  const PlotDevice* w = r.t.plot.last_closed();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->spec(), "Varesko Strain Estimate - Graphics Window/W9");
  const PlotPage& page = w->page();
  const PlotCall* env = page.first(PlotCallKind::env);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->num[0], -2.0f);
  EXPECT_EQ(env->num[1], 1.0f);
  EXPECT_FLOAT_EQ(env->num[2], 1.996027f);  // the least d
  EXPECT_FLOAT_EQ(env->num[3], 2.002083f);  // the largest
  EXPECT_EQ(env->num[5], 1.0f);
  const PlotCall* lab = page.first(PlotCallKind::lab);
  EXPECT_EQ(lab->xlabel, "1-3cos**2(chi)");
  EXPECT_EQ(lab->ylabel, "D-space");
  EXPECT_EQ(lab->text, "Estimate of Strain     2   2   0   sample.001");
  const auto lines = page.all(PlotCallKind::line);
  ASSERT_EQ(lines.size(), 3u);  // the points, the best line, the reference line
  EXPECT_EQ(lines[0]->x.size(), 9u);
  EXPECT_EQ(lines[1]->ci, 6);  // colour slot 3
  EXPECT_NEAR(lines[1]->y[0], 1.999995221 - 2.0 * 0.001991664, 1e-6);
  EXPECT_EQ(lines[2]->ci, 2);  // colour slot 2
  EXPECT_NEAR(lines[2]->y[2], 1.999995221 + 0.001, 1e-6);
  const auto marks = page.all(PlotCallKind::pt);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0]->num[0], 5.0f);
  EXPECT_EQ(marks[2]->num[0], 4.0f);
  // (Drawn strings are stored as the plot layer's text filter hands them on: "_" escaped.)
  EXPECT_EQ(page.texts(),
            (std::vector<std::string>{"1-3cos**2(chi)", "D-space",
                                      "Estimate of Strain     2   2   0   sample.001",
                                      "\\_\\_\\_\\_Best Fit Line    Slope =  0.0020",
                                      "\\_\\_\\_\\_Reference Line  Slope =  0.0010",
                                      "** Enter (cr) in Varesko Text Window to close this graphics "
                                      "window. **"}));
  EXPECT_EQ(r.t.s.energy_calibration_setup.extra_graphics_id, 0);
  EXPECT_EQ(r.t.plot.current()->id(), r.t.s.current_pattern.main_device);
}

// Every detector at one d: the window still gets y limits of its own, 1 either side.
TEST(StrainWindow, OneDOnEveryDetectorGetsAFrame) {
  StrainRig r("answer OK\n");
  for (int j = 1; j <= 9; ++j) r.v.det_d[static_cast<std::size_t>(j)] = 2.0f;
  ASSERT_TRUE(r.finish()) << r.t.transcript();
  const PlotDevice* w = r.t.plot.last_closed();
  ASSERT_NE(w, nullptr);
  const PlotCall* env = w->page().first(PlotCallKind::env);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->num, (std::vector<float>{-2.0f, 1.0f, 1.0f, 3.0f, 0.0f, 1.0f}));
}

TEST(StrainWindow, NoRoomForAnotherPlottingWindow) {
  StrainRig r("");
  for (int i = 2; i <= Plot::max_devices; ++i) {
    ASSERT_GT(r.t.plot.pgopen("Extra " + std::to_string(i) + "/W9"), 0);
  }
  ASSERT_TRUE(r.finish()) << r.t.transcript();
  EXPECT_NE(r.t.transcript().find(" The strain graphics window cannot be opened"),
            std::string::npos);
  EXPECT_EQ(r.t.s.pks_hkl_groups.hkl_group_count, 1);
  EXPECT_EQ(r.t.s.energy_calibration_setup.extra_graphics_id, 0);
}

}  // namespace
}  // namespace varesko

// The calibration fit request and the commands that fill it: "Fit Co57 Peaks ",
// "KOLVA Fit Selected Peaks", "Fit and Tweak" and Etweak_auto, run against a stand-in of the
// fitting session that answers the request as the session does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "calibration/co57_tweak.h"
#include "calibration/line_fits.h"
#include "core/conversions.h"
#include "core/menu_commands.h"
#include "core/session.h"
#include "platform/frontend.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::TestSession;

// What the session saw at one call.
struct Seen {
  int fit_peaks = 0;
  float centre = 0, low = 0, high = 0;
  int taken = 0, confirm = 0, row = 0, energy_line = 0, jdetect = 0;
  int auto_mode = 0, multi_det = 0;
  Coefficients eparam{};
};

// A stand-in of peak_fit_session in line-fit mode: it takes the requested range once, "fits"
// the one peak as the x of the largest count inside the range (channels; the range is in
// channel/100), stores it in request_result and line_channel of the request row and the current
// detector, and asks the accept question when request_confirm is 1.
struct FakeSession {
  std::vector<Seen> seen;

  void operator()(Session& s) {
    Co57TweakSetup& co = s.co57_tweak_setup;
    EnergyCalibrationSetup& e = s.energy_calibration_setup;
    seen.push_back(
        {co.fit_peaks_switch, co.request_centre, co.request_low, co.request_high, co.request_taken,
         co.request_confirm, e.request_row, s.plot_settings.energy_line, s.data_file_state.jdetect,
         s.auto_fit_setup.auto_mode, s.peak_fit_setup.multi_det, s.detector_calibration.eparam});
    if (co.fit_peaks_switch != 1 || co.request_taken != 0) return;
    co.request_taken = 1;
    const CurrentPattern& cp = s.current_pattern;
    float best_x = 0.0f;
    float best_y = -1.0f;
    for (int k = 1; k <= cp.npts; ++k) {
      const float x = cp.x_values[static_cast<std::size_t>(k)];
      if (x < co.request_low * 100.0f || x > co.request_high * 100.0f) continue;
      if (cp.y_values[static_cast<std::size_t>(k)] > best_y) {
        best_y = cp.y_values[static_cast<std::size_t>(k)];
        best_x = x;
      }
    }
    if (e.request_row < 1) e.request_row = 1;
    const auto row = static_cast<std::size_t>(e.request_row);
    const auto det = static_cast<std::size_t>(s.data_file_state.jdetect);
    co.request_result = best_x;
    s.calibration_line_table.line_channel[row][det] = best_x;
    if (co.request_confirm == 1) {
      const BoxAnswer a =
          s.frontend.message_box("Accept/Reject Peak", "Click Yes to accept, No to reject ",
                                 BoxButtons::yes_no, BoxAnswer::yes);
      s.calibration_line_table.line_use[row][det] = a == BoxAnswer::yes ? 1 : 0;
    }
  }
};

constexpr float kLine1 = 14.413f / 0.05f;  // expected channels on E = 0.05 ch
constexpr float kLine2 = 122.0614f / 0.05f;

// Detector spectra of 4096 channels with a peak (height 1000 + 10 d) at each given channel,
// every detector on E = 0.05 ch, the pattern the counts of `shown` (x = channel).
void load_spectra(Session& s, int ndet, const std::vector<std::vector<int>>& peaks, int shown) {
  s.detector_counts.ndet = ndet;
  for (int d = 1; d <= ndet; ++d) {
    auto& counts = s.detector_counts.counts[static_cast<std::size_t>(d)];
    for (std::size_t p = 1; p <= kMaxChannels; ++p) counts[p] = 10.0f;
    for (int ch : peaks[static_cast<std::size_t>(d - 1)])
      counts[static_cast<std::size_t>(ch + 1)] = 1000.0f + 10.0f * static_cast<float>(d);
    s.detector_calibration.ecal[static_cast<std::size_t>(d)] = {0.0, 0.05, 0.0, 0.0};
  }
  CurrentPattern& cp = s.current_pattern;
  cp.npts = static_cast<int>(kMaxChannels);
  cp.pltend = 4095.0f;
  for (std::size_t p = 1; p <= kMaxChannels; ++p) {
    cp.x_values[p] = static_cast<float>(p - 1);
    cp.y_values[p] = s.detector_counts.counts[static_cast<std::size_t>(shown)][p];
  }
  s.data_file_state.jdetect = shown;
  s.detector_calibration.eparam = s.detector_calibration.ecal[static_cast<std::size_t>(shown)];
  s.detector_calibration.two_theta_code = 6.5f;
}

TEST(CalibrationFitRequest, FilledForOneLine) {
  TestSession t;
  t.s.co57_tweak_setup.request_result = 123.0f;  // left from an earlier line
  t.s.co57_tweak_setup.request_taken = 1;
  fill_line_request(t.s, 288.26f, 50.0f, 2);
  const Co57TweakSetup& co = t.s.co57_tweak_setup;
  EXPECT_EQ(co.fit_peaks_switch, 1);
  EXPECT_FLOAT_EQ(co.request_centre, 2.8826f);
  EXPECT_FLOAT_EQ(co.request_low, 2.6326f);   // centre - 50/200
  EXPECT_FLOAT_EQ(co.request_high, 3.1326f);  // centre + 50/200
  EXPECT_EQ(co.request_taken, 0);
  EXPECT_EQ(co.request_result, 0.0f);
  EXPECT_EQ(t.s.energy_calibration_setup.request_row, 2);
}

TEST(FitCo57Peaks, FitsTheUsedLinesWithTheAcceptQuestion) {
  // The first line is rejected: its use flag in the table drops, its channel is still taken.
  TestSession t("answer No\nanswer Yes\n");
  load_spectra(t.s, 3, {{290, 2445}, {}, {}}, 1);
  t.s.co57_tweak_setup.fit_peaks_switch = 1;
  t.s.calibration_line_table.line_use[1][1] = 1;
  t.s.detector_calibration.eparam = {1.0, 1.0, 0.0, 0.0};  // reloaded from ecal
  FakeSession fake;
  fit_co57_peaks_with(t.s, std::ref(fake));

  const Co57TweakSetup& co = t.s.co57_tweak_setup;
  ASSERT_EQ(fake.seen.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const Seen& v = fake.seen[static_cast<std::size_t>(i)];
    EXPECT_EQ(v.row, i + 1);
    EXPECT_EQ(v.confirm, 1);
    EXPECT_EQ(v.fit_peaks, 1);
    EXPECT_EQ(v.eparam, (Coefficients{0.0, 0.05, 0.0, 0.0}));
    EXPECT_FLOAT_EQ(v.centre, co.co57_channel[static_cast<std::size_t>(i + 1)] / 100.0f);
  }
  // Expected on E = 0.05 ch, windows 50 and 60 channels wide.
  EXPECT_NEAR(co.co57_channel[1], kLine1, 1e-3);
  EXPECT_NEAR(co.co57_channel[2], kLine2, 1e-3);
  EXPECT_NEAR(fake.seen[0].high - fake.seen[0].low, 0.5f, 1e-5);
  EXPECT_NEAR(fake.seen[1].high - fake.seen[1].low, 0.6f, 1e-5);
  EXPECT_EQ(co.co57_channel[4], 290.0f);
  EXPECT_EQ(co.co57_channel[5], 2445.0f);
  EXPECT_EQ(co.co57_channel[6], 0.0f);  // line 3 not used
  EXPECT_EQ(t.s.calibration_line_table.line_use[1][1], 0);
  EXPECT_EQ(t.s.calibration_line_table.line_use[2][1], 1);
  EXPECT_EQ(t.s.plot_settings.zoom_x_min, 0.0f);
  EXPECT_EQ(t.s.plot_settings.zoom_x_max, 4095.0f);
}

TEST(FitCo57Peaks, RefusalsChangeNoChannel) {
  {  // "Fit Peaks" off: nothing at all
    TestSession t;
    load_spectra(t.s, 1, {{290}}, 1);
    FakeSession fake;
    fit_co57_peaks_with(t.s, std::ref(fake));
    EXPECT_TRUE(fake.seen.empty());
    EXPECT_EQ(t.s.co57_tweak_setup.request_confirm, 0);
    EXPECT_EQ(t.transcript(), "");
  }
  {  // detector 0 (a template naming detector 0)
    TestSession t;
    load_spectra(t.s, 1, {{290}}, 1);
    t.s.data_file_state.jdetect = 0;
    t.s.co57_tweak_setup.fit_peaks_switch = 1;
    FakeSession fake;
    fit_co57_peaks_with(t.s, std::ref(fake));
    EXPECT_TRUE(fake.seen.empty());
    EXPECT_EQ(t.transcript(), " Error in E-fit: detector set to 0!\n");
    EXPECT_EQ(t.s.co57_tweak_setup.request_confirm, 1);
    EXPECT_EQ(t.s.plot_settings.zoom_x_max, 4095.0f);
  }
}

TEST(FitCo57Peaks, LineOutsideThePatternIsNotFitted) {
  // On E = 0.05 ch a pattern of 2000 channels ends below line 2 (2441): its expected channel
  // is 0, and a fit around channel 0 would take the noise there as the line.
  TestSession t("answer Yes\n");
  load_spectra(t.s, 1, {{5, 290}}, 1);
  t.s.current_pattern.pltend = 1999.0f;
  Co57TweakSetup& co = t.s.co57_tweak_setup;
  co.fit_peaks_switch = 1;
  co.co57_channel[5] = 2445.0f;  // from an earlier fit
  t.s.calibration_line_table.line_channel[2][1] = 2445.0f;
  FakeSession fake;
  fit_co57_peaks_with(t.s, std::ref(fake));
  ASSERT_EQ(fake.seen.size(), 1u);
  EXPECT_EQ(fake.seen[0].row, 1);
  EXPECT_EQ(co.co57_channel[4], 290.0f);
  EXPECT_EQ(co.co57_channel[2], 0.0f);
  EXPECT_EQ(co.co57_channel[5], 0.0f);  // not observed
  EXPECT_EQ(t.s.calibration_line_table.line_channel[2][1], 2445.0f);
  EXPECT_NE(t.transcript().find("\n Co57 line 2 lies outside the pattern of detector 1: not fitted.\n"),
            std::string::npos)
      << t.transcript();
}

TEST(FitSelectedPeaks, FitsUsedRowsOneToTen) {
  TestSession t("answer Yes\nanswer Yes\nanswer No\n");
  // Detector 2 at two-theta 6.5; row 3 holds the d-spacing 2.0 Angstrom, which diffracts at
  // 6.19927 / (2.0 sin 3.25 deg) = 54.6742 keV (python3), channel 1093.48 on E = 0.05 ch.
  load_spectra(t.s, 2, {{}, {290, 2445, 1093, 3000}}, 2);
  CalibrationLineTable& tab = t.s.calibration_line_table;
  t.s.detector_calibration.tth_detector[2] = 6.5f;
  t.s.detector_calibration.two_theta_code = 7.0f;
  tab.line_value[3][2] = 2.0f;
  tab.line_value[12][2] = 150.0f;
  for (std::size_t r : {1u, 2u, 3u, 12u}) tab.line_use[r][2] = 1;
  FakeSession fake;
  ecalib_fit_selected_peaks_with(t.s, std::ref(fake));

  ASSERT_EQ(fake.seen.size(), 3u);
  EXPECT_EQ(fake.seen[0].row, 1);
  EXPECT_EQ(fake.seen[0].energy_line, 1);
  EXPECT_EQ(fake.seen[1].row, 2);
  EXPECT_EQ(fake.seen[2].row, 3);
  EXPECT_EQ(fake.seen[2].energy_line, 0);
  EXPECT_NEAR(fake.seen[2].centre * 100.0f, 54.6742f / 0.05f, 0.02f);
  for (const Seen& v : fake.seen) {
    EXPECT_EQ(v.confirm, 1);
    EXPECT_EQ(v.fit_peaks, 1);
    EXPECT_NEAR(v.high - v.low, 0.4f, 1e-5);  // width 40 channels
  }
  EXPECT_EQ(tab.line_channel[1][2], 290.0f);
  EXPECT_EQ(tab.line_channel[2][2], 2445.0f);
  EXPECT_EQ(tab.line_channel[3][2], 1093.0f);
  EXPECT_EQ(tab.line_use[3][2], 0);                     // rejected
  EXPECT_NEAR(tab.line_channel[12][2], 3000.0f, 1e-3);  // expected channel, not fitted
  EXPECT_EQ(t.s.detector_calibration.two_theta_code, 6.5f);
  EXPECT_EQ(t.s.co57_tweak_setup.fit_peaks_switch, 0);
  EXPECT_EQ(t.s.plot_settings.energy_line, 0);
  EXPECT_EQ(t.s.energy_calibration_setup.request_row, 10);
}

TEST(FitSelectedPeaks, NothingWithoutDataOrDetector) {
  {
    TestSession t;
    t.s.calibration_line_table.line_use[1][1] = 1;
    FakeSession fake;
    ecalib_fit_selected_peaks_with(t.s, std::ref(fake));
    EXPECT_TRUE(fake.seen.empty());
    EXPECT_EQ(t.s.co57_tweak_setup.request_confirm, 0);
  }
  {
    TestSession t;
    load_spectra(t.s, 1, {{290}}, 1);
    t.s.data_file_state.jdetect = 0;
    t.s.calibration_line_table.line_use[1][1] = 1;
    FakeSession fake;
    ecalib_fit_selected_peaks_with(t.s, std::ref(fake));
    EXPECT_TRUE(fake.seen.empty());
    EXPECT_EQ(t.transcript(), " Error in E-fit: detector set to 0!\n");
  }
}

// Detector 2's peaks at 290/2445, detector 5's at 287/2440; the pattern shows a detector sum.
struct AutoCase : TestSession {
  AutoCase() {
    load_spectra(s, 6, {{}, {290, 2445}, {291, 2446}, {}, {287, 2440}, {}}, 3);
    for (std::size_t p = 1; p <= kMaxChannels; ++p) s.current_pattern.y_values[p] = 5.0f;
    s.detector_calibration.eparam = {9.0, 9.0, 9.0, 9.0};
    Co57TweakSetup& co = s.co57_tweak_setup;
    co.tweak_detectors.fill(0);
    co.tweak_detectors[2] = 1;
    co.tweak_detectors[5] = 1;
    co.fit_peaks_switch = 1;
    co.tweak_switch = 1;
    s.auto_fit_setup.auto_mode = 1;
    s.peak_fit_setup.multi_det = 1;
    s.info_level.level = 3;
  }
};

double energy(const Coefficients& c, double ch) {
  return c[0] + c[1] * ch + c[2] * ch * ch + c[3] * ch * ch * ch;
}

TEST(EtweakAuto, FitsAndTweaksTheTickedDetectorsThenRestores) {
  AutoCase t;
  FakeSession fake;
  Etweak_auto_with(t.s, std::ref(fake));

  ASSERT_EQ(fake.seen.size(), 4u);
  const int order[] = {2, 2, 5, 5};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(fake.seen[i].jdetect, order[i]);
    EXPECT_EQ(fake.seen[i].confirm, 0);
    EXPECT_EQ(fake.seen[i].auto_mode, 0);
    EXPECT_EQ(fake.seen[i].multi_det, 0);
  }
  // The tweaked sets map the observed channels onto the energies of the expected ones.
  const auto& ecal = t.s.detector_calibration.ecal;
  const double e1 = kLine1;
  EXPECT_NEAR(energy(ecal[2], 290.0), 0.05 * t.s.co57_tweak_setup.co57_channel[1], 1e-9);
  EXPECT_NEAR(energy(ecal[5], 287.0), 0.05 * t.s.co57_tweak_setup.co57_channel[1], 1e-9);
  EXPECT_NEAR(energy(ecal[5], 2440.0), 0.05 * t.s.co57_tweak_setup.co57_channel[2], 1e-9);
  EXPECT_NEAR(t.s.co57_tweak_setup.co57_channel[1], e1, 1e-3);
  EXPECT_EQ(ecal[3], (Coefficients{0.0, 0.05, 0.0, 0.0}));  // not ticked
  EXPECT_EQ(t.s.co57_tweak_setup.co57_channel[4], 287.0f);  // the last detector handled

  // Back as before: detector 3, the pattern as the caller had it (a detector sum that an
  // automatic run built must stay), detector 3's set, the run flags.
  EXPECT_EQ(t.s.data_file_state.jdetect, 3);
  EXPECT_EQ(t.s.current_pattern.y_values[292], 5.0f);
  EXPECT_EQ(t.s.current_pattern.y_values[1], 5.0f);
  EXPECT_EQ(t.s.detector_calibration.eparam, ecal[3]);
  EXPECT_EQ(t.s.auto_fit_setup.auto_mode, 1);
  EXPECT_EQ(t.s.peak_fit_setup.multi_det, 1);
  EXPECT_EQ(t.s.co57_tweak_setup.fit_peaks_switch, 1);
  EXPECT_EQ(t.s.co57_tweak_setup.calibration_tweaked, 1);
}

TEST(EtweakAuto, RestoresWhenNothingIsHandled) {
  {  // no detectors: only the reload of the current detector's set
    AutoCase t;
    t.s.detector_counts.ndet = 0;
    FakeSession fake;
    Etweak_auto_with(t.s, std::ref(fake));
    EXPECT_TRUE(fake.seen.empty());
    EXPECT_EQ(t.s.current_pattern.y_values[292], 5.0f);
    EXPECT_EQ(t.s.detector_calibration.eparam, (Coefficients{0.0, 0.05, 0.0, 0.0}));
    EXPECT_EQ(t.s.co57_tweak_setup.calibration_tweaked, 0);
    EXPECT_EQ(t.transcript(), "");
  }
  {  // active detector 0: its pattern and set are kept as they were
    AutoCase t;
    t.s.data_file_state.jdetect = 0;
    FakeSession fake;
    Etweak_auto_with(t.s, std::ref(fake));
    EXPECT_EQ(fake.seen.size(), 4u);
    EXPECT_EQ(t.s.data_file_state.jdetect, 0);
    EXPECT_EQ(t.s.current_pattern.y_values[292], 5.0f);
    EXPECT_EQ(t.s.detector_calibration.eparam, (Coefficients{9.0, 9.0, 9.0, 9.0}));
    EXPECT_EQ(t.s.auto_fit_setup.auto_mode, 1);
  }
  {  // an error inside the fit: the state still comes back
    AutoCase t;
    auto failing = [](Session& s) {
      EXPECT_EQ(s.auto_fit_setup.auto_mode, 0);
      throw std::runtime_error("fit failed");
    };
    EXPECT_THROW(Etweak_auto_with(t.s, failing), std::runtime_error);
    EXPECT_EQ(t.s.data_file_state.jdetect, 3);
    EXPECT_EQ(t.s.current_pattern.y_values[292], 5.0f);
    EXPECT_EQ(t.s.peak_fit_setup.multi_det, 1);
    EXPECT_EQ(t.s.auto_fit_setup.auto_mode, 1);
  }
}

TEST(EtweakAuto, EachDetectorFromItsOwnCalibration) {
  // "Fit Peaks" off: the stored observed channels 290 and 2445 serve every ticked detector.
  // Detector 2 (E = 1.0 + 0.04 ch) once came out -0.1466 + 0.0499 ch, detector 1's tweak
  // applied a second time. Each is now tweaked from its own set, with the expected channels
  // on it, so both map 290 and 2445 onto the Co57 energies (to the accuracy of the expected
  // channels).
  AutoCase t;
  t.s.detector_calibration.ecal[2] = {1.0, 0.04, 0.0, 0.0};
  t.s.detector_calibration.ecal[5] = {0.0, 0.05, 1e-9, 0.0};
  t.s.data_file_state.jdetect = 2;
  Co57TweakSetup& co = t.s.co57_tweak_setup;
  co.fit_peaks_switch = 0;
  co.co57_channel[1] = kLine1;  // expected on another detector's set
  co.co57_channel[2] = kLine2;
  co.co57_channel[4] = 290.0f;
  co.co57_channel[5] = 2445.0f;
  FakeSession fake;
  Etweak_auto_with(t.s, std::ref(fake));
  EXPECT_TRUE(fake.seen.empty());
  const auto& ecal = t.s.detector_calibration.ecal;
  for (std::size_t d : {2u, 5u}) {
    SCOPED_TRACE(d);
    EXPECT_NEAR(energy(ecal[d], 290.0), 14.413, 1e-4);
    EXPECT_NEAR(energy(ecal[d], 2445.0), 122.0614, 1e-4);
  }
  EXPECT_EQ(ecal[5][2], 1e-9);  // mode 1 leaves c2
  EXPECT_EQ(t.s.detector_calibration.eparam, ecal[2]);
}

TEST(Co57Commands, NoTwoThetaChangesNothing) {
  // Data without a two-theta (no TWO_THETA line, or 0): the lookups of the Co57 energies read
  // them as d-spacings. "Fit and Tweak" once fitted noise near channels 0 and set c0 = 0,
  // c1 = 0. Every command that places energies refuses instead.
  struct Case {
    const char* what;
    std::function<void(Session&, FakeSession&)> run;
    float two_theta_code, detector_tth;
    int fit_peaks;
    bool d_row;       // row 6 holds a used d-spacing, placed at the detector's two-theta
    const char* who;  // nullptr: the command runs (the tweak alone needs no lookup)
  };
  auto co57 = [](Session& s, FakeSession& f) { fit_co57_peaks_with(s, std::ref(f)); };
  auto fit_tweak = [](Session& s, FakeSession& f) { fit_and_tweak_with(s, std::ref(f)); };
  auto all = [](Session& s, FakeSession& f) { Etweak_auto_with(s, std::ref(f)); };
  auto selected = [](Session& s, FakeSession& f) {
    ecalib_fit_selected_peaks_with(s, std::ref(f));
  };
  const Case cases[] = {
      {"Fit Co57 Peaks", co57, 0.0f, 6.5f, 1, false, "E-fit"},
      {"Fit and Tweak", fit_tweak, 0.0f, 0.0f, 1, false, "Etweak_auto"},
      {"Fit and Tweak, two-theta below 0", fit_tweak, -6.5f, 6.5f, 1, false, "Etweak_auto"},
      {"Auto: Fit/Tweak all Detectors", all, 0.0f, 0.0f, 1, false, "Etweak_auto"},
      {"Auto without Fit Peaks", all, 0.0f, 0.0f, 0, false, "Etweak_auto"},
      {"KOLVA Fit Selected Peaks", selected, 0.0f, 6.5f, 1, false, "E-fit"},
      {"KOLVA Fit Selected Peaks, d-spacing row", selected, 6.5f, 0.0f, 1, true, "E-fit"},
      {"Fit and Tweak without Fit Peaks", fit_tweak, 0.0f, 0.0f, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AutoCase t;
    t.s.data_file_state.jdetect = 2;
    t.s.detector_calibration.eparam = t.s.detector_calibration.ecal[2];
    t.s.detector_calibration.two_theta_code = c.two_theta_code;
    t.s.detector_calibration.tth_detector[2] = c.detector_tth;
    Co57TweakSetup& co = t.s.co57_tweak_setup;
    co.co57_channel = {0.0f, kLine1, kLine2, 0.0f, 290.0f, 2445.0f, 0.0f};
    CalibrationLineTable& tab = t.s.calibration_line_table;
    tab.line_use[1][2] = 1;
    tab.line_use[2][2] = 1;
    tab.line_channel[1][2] = 290.0f;
    if (c.d_row) {
      tab.line_value[6][2] = 2.0f;
      tab.line_use[6][2] = 1;
    }
    co.fit_peaks_switch = c.fit_peaks;
    const auto co_before = co;
    const auto tab_before = tab;
    const auto cal_before = t.s.detector_calibration;
    FakeSession fake;
    c.run(t.s, fake);
    EXPECT_TRUE(fake.seen.empty());
    if (!c.who) {  // the tweak from the stored channels runs
      EXPECT_EQ(co.calibration_tweaked, 1);
      continue;
    }
    EXPECT_EQ(t.transcript(), std::string(" Error in ") + c.who +
                                  ": detector 2 has no two-theta (none in the data, or 0): "
                                  "energies cannot be placed on its channels.\n");
    EXPECT_EQ(co.co57_channel, co_before.co57_channel);
    EXPECT_EQ(co.fit_peaks_switch, co_before.fit_peaks_switch);
    EXPECT_EQ(co.calibration_tweaked, 0);
    EXPECT_EQ(tab.line_channel, tab_before.line_channel);
    EXPECT_EQ(tab.line_use, tab_before.line_use);
    EXPECT_EQ(t.s.detector_calibration.ecal, cal_before.ecal);
    EXPECT_EQ(t.s.detector_calibration.eparam, cal_before.eparam);
    EXPECT_EQ(t.s.detector_calibration.two_theta_code, c.two_theta_code);
    EXPECT_EQ(t.s.current_pattern.y_values[292], 5.0f);
  }
}

TEST(FitAndTweak, CurrentDetector) {
  {
    AutoCase t;
    t.s.data_file_state.jdetect = 2;
    const auto& c2 = t.s.detector_counts.counts[2];  // the detector shown
    std::copy(c2.begin(), c2.end(), t.s.current_pattern.y_values.begin());
    FakeSession fake;
    fit_and_tweak_with(t.s, std::ref(fake));
    ASSERT_EQ(fake.seen.size(), 2u);
    EXPECT_EQ(fake.seen[0].confirm, 0);
    EXPECT_NEAR(energy(t.s.detector_calibration.eparam, 2445.0),
                0.05 * t.s.co57_tweak_setup.co57_channel[2], 1e-9);
    EXPECT_EQ(t.s.detector_calibration.ecal[2], t.s.detector_calibration.eparam);
  }
  {  // detector 0: no fit, and no tweak either
    AutoCase t;
    t.s.data_file_state.jdetect = 0;
    FakeSession fake;
    fit_and_tweak_with(t.s, std::ref(fake));
    EXPECT_TRUE(fake.seen.empty());
    EXPECT_EQ(t.transcript(),
              " Error in Etweak_auto: detector set to 0!\n Error in E-tweak: detector set to 0!\n");
    EXPECT_EQ(t.s.co57_tweak_setup.calibration_tweaked, 0);
  }
}

}  // namespace
}  // namespace varesko

namespace varesko {
namespace {

// ---- with the fitting session itself

// Two detectors of 3000 channels with Gaussian lines (sigma 3 channels, on a background of 50)
// at the given channels; both on E = 0.05 ch; detector 1 shown over its whole range.
void gaussian_spectra(Session& s, const std::vector<std::vector<double>>& lines) {
  const int n = 3000;
  s.detector_counts.ndet = static_cast<int>(lines.size());
  for (std::size_t d = 1; d <= lines.size(); ++d) {
    auto& counts = s.detector_counts.counts[d];
    for (int ch = 0; ch < n; ++ch) {
      double y = 50.0;
      for (double x0 : lines[d - 1]) y += 5000.0 * std::exp(-0.5 * std::pow((ch - x0) / 3.0, 2));
      counts[static_cast<std::size_t>(ch + 1)] = static_cast<float>(std::round(y));
    }
    s.detector_calibration.ecal[d] = {0.0, 0.05, 0.0, 0.0};
    s.detector_calibration.tth_detector[d] = 6.5f;
  }
  CurrentPattern& cp = s.current_pattern;
  cp.npts = n;
  cp.ipl1 = 1;
  cp.ipl2 = n;
  cp.pltbeg = 0.0f;
  cp.pltend = static_cast<float>(n - 1);
  for (int p = 1; p <= n; ++p) {
    cp.x_values[static_cast<std::size_t>(p)] = static_cast<float>(p - 1);
    cp.y_values[static_cast<std::size_t>(p)] = s.detector_counts.counts[1][static_cast<std::size_t>(p)];
  }
  s.data_file_state.jdetect = 1;
  s.detector_calibration.eparam = s.detector_calibration.ecal[1];
  s.detector_calibration.two_theta_code = 6.5f;
  s.info_level.level = 3;
}

TEST(CalibrationWithFittingSession, FitAndTweakFindsTheLines) {
  test_support::ScratchDir dir;  // the session writes its dump files here
  TestSession t;
  gaussian_spectra(t.s, {{290.0, 2445.0, 2733.0}});
  t.s.co57_tweak_setup.fit_peaks_switch = 1;
  fit_and_tweak(t.s, false);
  const Co57TweakSetup& co = t.s.co57_tweak_setup;
  EXPECT_NEAR(co.co57_channel[4], 290.0f, 0.01f);
  EXPECT_NEAR(co.co57_channel[5], 2445.0f, 0.01f);
  EXPECT_EQ(t.s.calibration_line_table.line_channel[2][1], co.co57_channel[5]);
  // The tweaked calibration puts the lines where the data hold them.
  const Coefficients& c = t.s.detector_calibration.ecal[1];
  EXPECT_NEAR(energy(c, 290.0), 0.05 * co.co57_channel[1], 1e-3);
  EXPECT_NEAR(energy(c, 2445.0), 0.05 * co.co57_channel[2], 1e-3);
  EXPECT_EQ(t.s.detector_calibration.eparam, c);
  EXPECT_EQ(co.fit_peaks_switch, 1);
}

TEST(CalibrationWithFittingSession, EtweakAutoRestoresTheActiveDetector) {
  test_support::ScratchDir dir;  // the session writes its dump files here
  TestSession t;
  gaussian_spectra(t.s, {{290.0, 2445.0}, {287.0, 2440.0}});
  for (std::size_t p = 1; p <= 3000; ++p) t.s.current_pattern.y_values[p] = 7.0f;  // a sum
  t.s.data_file_state.jdetect = 2;
  t.s.co57_tweak_setup.fit_peaks_switch = 1;
  t.s.auto_fit_setup.auto_mode = 1;
  t.s.peak_fit_setup.multi_det = 1;
  Etweak_auto(t.s, false);
  const auto& ecal = t.s.detector_calibration.ecal;
  EXPECT_NEAR(energy(ecal[1], 2445.0), 122.0614, 2e-3);
  EXPECT_NEAR(energy(ecal[2], 287.0), 14.413, 2e-3);
  EXPECT_NEAR(energy(ecal[2], 2440.0), 122.0614, 2e-3);
  EXPECT_EQ(t.s.data_file_state.jdetect, 2);
  EXPECT_EQ(t.s.current_pattern.y_values[288], 7.0f);  // the sum stays
  EXPECT_EQ(t.s.detector_calibration.eparam, ecal[2]);
  EXPECT_EQ(t.s.auto_fit_setup.auto_mode, 1);
  EXPECT_EQ(t.s.peak_fit_setup.multi_det, 1);
  EXPECT_EQ(t.s.co57_tweak_setup.fit_peaks_switch, 1);
}

TEST(CalibrationWithFittingSession, SelectedPeaksThenLeastSquares) {
  test_support::ScratchDir dir;  // the session writes its dump files here
  TestSession t("answer Yes\nanswer Yes\nanswer Yes\n");
  gaussian_spectra(t.s, {{290.0, 2445.0, 2733.0}});
  for (std::size_t r = 1; r <= 3; ++r) t.s.calibration_line_table.line_use[r][1] = 1;
  ecalib_fit_selected_peaks(t.s, false);
  const CalibrationLineTable& tab = t.s.calibration_line_table;
  EXPECT_NEAR(tab.line_channel[1][1], 290.0f, 0.01f);
  EXPECT_NEAR(tab.line_channel[2][1], 2445.0f, 0.01f);
  EXPECT_NEAR(tab.line_channel[3][1], 2733.0f, 0.01f);
  EXPECT_EQ(tab.line_use[3][1], 1);
  EXPECT_EQ(t.s.co57_tweak_setup.fit_peaks_switch, 0);
  ecalib_least_squares(t.s, false);
  // The straight line through the three lines at their true channels (python3, exact least
  // squares on the float energies of (290, 14.413), (2445, 122.0614), (2733, 136.4743)):
  // c0 = -0.07682526580661435, c1 = 0.0499596162162834; the fitted channels differ from the true
  // ones by far less than 0.01.
  EXPECT_NEAR(t.s.energy_calibration_setup.cfit[1][1], 0.0499596162162834, 1e-6);
  EXPECT_NEAR(t.s.energy_calibration_setup.cfit[1][0], -0.07682526580661435, 5e-4);
}

}  // namespace
}  // namespace varesko

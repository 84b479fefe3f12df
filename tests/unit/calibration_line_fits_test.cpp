// The calibration fit request and the commands that fill it: "Fit Co57 Peaks ",
// "KOLVA Fit Selected Peaks", "Fit and Tweak" and Etweak_auto, run against a stand-in of the
// fitting session that answers the request as the session does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "calibration/co57_tweak.h"
#include "calibration/line_fits.h"
#include "core/conversions.h"
#include "core/menu_commands.h"
#include "core/multi_element_reader.h"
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
  int ipl1 = 0, ipl2 = 0;  // the displayed points, which the session fits within
  float start_width = 0;   // the fit's start width (fitter x units)
};

// A stand-in of peak_fit_session in line-fit mode: it takes the requested range once, "fits"
// the one peak as the x of the largest count inside the range (channels; the range is in
// channel/100), stores it in request_result and line_channel of the request row and the current
// detector, and asks the accept question when request_confirm is 1.
// Rows in `fails` end without a fit (as a range the session cannot fit); rows in `wanders` come
// back with a channel far outside their range (a fit that ran off to another feature).
struct FakeSession {
  std::vector<Seen> seen;
  std::vector<int> fails;
  std::vector<int> wanders;

  void operator()(Session& s) {
    Co57TweakSetup& co = s.co57_tweak_setup;
    EnergyCalibrationSetup& e = s.energy_calibration_setup;
    const CurrentPattern& cp = s.current_pattern;
    seen.push_back({co.fit_peaks_switch, co.request_centre, co.request_low, co.request_high,
                    co.request_taken, co.request_confirm, e.request_row,
                    s.plot_settings.energy_line, s.data_file_state.jdetect,
                    s.auto_fit_setup.auto_mode, s.peak_fit_setup.multi_det,
                    s.detector_calibration.eparam, cp.ipl1, cp.ipl2,
                    s.peak_fit_options.start_width});
    if (co.fit_peaks_switch != 1 || co.request_taken != 0) return;
    co.request_taken = 1;
    const auto in = [](const std::vector<int>& rows, int r) {
      return std::find(rows.begin(), rows.end(), r) != rows.end();
    };
    if (in(fails, e.request_row)) return;
    float best_x = 0.0f;
    float best_y = -1.0f;
    // The session fits within the displayed points.
    for (int k = std::max(cp.ipl1, 1); k <= std::min(cp.ipl2, cp.npts); ++k) {
      const float x = cp.x_values[static_cast<std::size_t>(k)];
      if (x < co.request_low * 100.0f || x > co.request_high * 100.0f) continue;
      if (cp.y_values[static_cast<std::size_t>(k)] > best_y) {
        best_y = cp.y_values[static_cast<std::size_t>(k)];
        best_x = x;
      }
    }
    if (best_y < 0.0f) return;  // no point in the range: nothing fitted
    if (in(wanders, e.request_row)) best_x += 400.0f;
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
  cp.ipl1 = 1;
  cp.ipl2 = cp.npts;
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
  t.s.current_pattern.npts = 2000;
  t.s.current_pattern.ipl2 = 2000;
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

TEST(FitCo57Peaks, ZoomedPatternIsFittedWhole) {
  // Zoomed on channels 0..1999 of a 4096-channel pattern: line 2 (2441) lies outside the zoom
  // but inside the pattern. It was reported as outside the pattern and not fitted; the lines
  // are now fitted wherever the pattern holds them, and the zoom comes back.
  TestSession t("answer Yes\nanswer Yes\n");
  load_spectra(t.s, 1, {{290, 2445}}, 1);
  CurrentPattern& cp = t.s.current_pattern;
  cp.ipl1 = 21;
  cp.ipl2 = 2000;
  cp.pltbeg = 20.0f;
  cp.pltend = 1999.0f;
  t.s.co57_tweak_setup.fit_peaks_switch = 1;
  FakeSession fake;
  fit_co57_peaks_with(t.s, std::ref(fake));
  ASSERT_EQ(fake.seen.size(), 2u);
  for (const Seen& v : fake.seen) {
    EXPECT_EQ(v.ipl1, 1);
    EXPECT_EQ(v.ipl2, 4096);
  }
  EXPECT_NEAR(t.s.co57_tweak_setup.co57_channel[2], kLine2, 1e-3);
  EXPECT_EQ(t.s.co57_tweak_setup.co57_channel[5], 2445.0f);
  EXPECT_EQ(cp.ipl1, 21);
  EXPECT_EQ(cp.ipl2, 2000);
  EXPECT_EQ(cp.pltbeg, 20.0f);
  EXPECT_EQ(cp.pltend, 1999.0f);
  EXPECT_EQ(t.transcript().find("outside"), std::string::npos) << t.transcript();
}

TEST(FitSelectedPeaks, FitsUsedRowsOneToTen) {
  TestSession t("answer Yes\nanswer Yes\nanswer No\n");
  // Detector 2 at two-theta 7.0 (a header file's, say; the detector's own is 6.5); row 3 holds
  // the d-spacing 2.0 Angstrom, which diffracts at 6.19927 / (2.0 sin 3.5 deg) = 50.7733 keV
  // (python3), channel 1015.47 on E = 0.05 ch.
  load_spectra(t.s, 2, {{}, {290, 2445, 1015, 3000}}, 2);
  CalibrationLineTable& tab = t.s.calibration_line_table;
  t.s.detector_calibration.tth_detector[2] = 6.5f;
  t.s.detector_calibration.two_theta_code = 7.0f;
  tab.line_value[3][2] = 2.0f;
  tab.line_value[12][2] = 150.0f;
  tab.line_channel[12][2] = 2999.5f;  // typed in, or from an earlier fit
  for (std::size_t r : {1u, 2u, 3u, 7u, 12u}) tab.line_use[r][2] = 1;  // row 7 is empty
  FakeSession fake;
  ecalib_fit_selected_peaks_with(t.s, std::ref(fake));

  ASSERT_EQ(fake.seen.size(), 3u);
  EXPECT_EQ(fake.seen[0].row, 1);
  EXPECT_EQ(fake.seen[0].energy_line, 1);
  EXPECT_EQ(fake.seen[1].row, 2);
  EXPECT_EQ(fake.seen[2].row, 3);
  EXPECT_EQ(fake.seen[2].energy_line, 0);
  EXPECT_NEAR(fake.seen[2].centre * 100.0f, 1015.4657f, 0.02f);
  for (const Seen& v : fake.seen) {
    EXPECT_EQ(v.confirm, 1);
    EXPECT_EQ(v.fit_peaks, 1);
    EXPECT_NEAR(v.high - v.low, 0.4f, 1e-5);  // width 40 channels
  }
  EXPECT_EQ(tab.line_channel[1][2], 290.0f);
  EXPECT_EQ(tab.line_channel[2][2], 2445.0f);
  EXPECT_EQ(tab.line_channel[3][2], 1015.0f);
  EXPECT_EQ(tab.line_use[3][2], 0);  // rejected
  // Row 12 is not fitted: its channel stays what it was, not the calibration's prediction.
  EXPECT_EQ(tab.line_channel[12][2], 2999.5f);
  EXPECT_EQ(t.transcript().find(" Row 12 () of detector 2 is not fitted (the fits take rows 1 to "
                                "10); its channel 2999.5000 is kept.\n"),
            0u)
      << t.transcript();
  EXPECT_EQ(t.transcript().find("Row 7"), std::string::npos);
  EXPECT_EQ(t.s.detector_calibration.two_theta_code, 7.0f);
  EXPECT_EQ(t.s.co57_tweak_setup.fit_peaks_switch, 0);
  EXPECT_EQ(t.s.plot_settings.energy_line, 0);
  EXPECT_EQ(t.s.energy_calibration_setup.request_row, 10);
}

// Each line is fitted from the width it has in the data. Lines of spectra of some thousand
// channels are 15 to 40 channels wide, and from the fit's own start width (7 channels) the fit
// ended its passes far from the minimum (real Fe line: GoF 39 against 1.2). A window without a
// line leaves the fit its own start width, and the user's comes back afterwards.
TEST(FitSelectedPeaks, LinesStartFromTheirWidthInTheData) {
  // Gaussian lines of FWHM 15, 25 and 35 channels on a background falling from 300 to 100
  // counts, in 60-channel windows; rows 1-4 on E = 0.05 ch, row 4's window holds no line.
  struct Line {
    float channel, fwhm;
  };
  const Line lines[] = {{500.0f, 15.0f}, {1500.0f, 25.0f}, {2500.0f, 35.0f}, {3500.0f, 0.0f}};
  TestSession t("answer Yes\nanswer Yes\nanswer Yes\nanswer Yes\n");
  load_spectra(t.s, 2, {{}, {}}, 2);
  CurrentPattern& cp = t.s.current_pattern;
  for (std::size_t p = 1; p <= kMaxChannels; ++p) {
    const double ch = static_cast<double>(p - 1);
    double y = 300.0 - 0.05 * ch;
    for (const Line& l : lines) {
      if (l.fwhm > 0.0f) y += 2000.0 * std::exp(-4.0 * std::log(2.0) * std::pow((ch - l.channel) / l.fwhm, 2));
    }
    cp.y_values[p] = static_cast<float>(std::round(y));
  }
  CalibrationLineTable& tab = t.s.calibration_line_table;
  for (std::size_t r = 1; r <= 4; ++r) {
    tab.line_value[r][2] = 0.05f * lines[r - 1].channel;
    tab.line_width[r][2] = 60.0f;
    tab.line_use[r][2] = 1;
  }
  FakeSession fake;
  ecalib_fit_selected_peaks_with(t.s, std::ref(fake));
  ASSERT_EQ(fake.seen.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Within 15 per cent of the width: the window's ends, which set the background, still
    // hold some of the widest line.
    EXPECT_NEAR(fake.seen[i].start_width * 100.0f, lines[i].fwhm, 0.15f * lines[i].fwhm);
  }
  EXPECT_EQ(fake.seen[3].start_width, 0.07f);
  EXPECT_EQ(t.s.peak_fit_options.start_width, 0.07f);
}

// A row the session did not fit, or fitted far outside the range it was given, is no
// measurement: its channel once held the calibration's own prediction, which the least squares
// then took as observed. It keeps the channel it had, with the reason.
TEST(FitSelectedPeaks, RowNotFittedKeepsItsChannel) {
  struct Case {
    const char* what;
    bool fails;
    float before;
    const char* message;
  };
  const Case cases[] = {
      {"not fitted, earlier channel", true, 2444.0f,
       " Row 2 (Co57 122) of detector 1 was not fitted; its channel 2444.0000 is kept.\n"},
      {"not fitted, no channel", true, 0.0f,
       " Row 2 (Co57 122) of detector 1 was not fitted; it has no channel and stays out of the "
       "least squares.\n"},
      {"fitted outside its range", false, 0.0f,
       " The fitted channel 2845.0000 lies outside the fit range 2421.23 to 2461.23: not "
       "taken.\n Row 2 (Co57 122) of detector 1 was not fitted; it has no channel and stays out "
       "of the least squares.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession t("answer Yes\nanswer Yes\n");
    load_spectra(t.s, 1, {{290, 2445}}, 1);
    CalibrationLineTable& tab = t.s.calibration_line_table;
    tab.line_use[1][1] = 1;
    tab.line_use[2][1] = 1;
    tab.line_channel[2][1] = c.before;
    FakeSession fake;
    (c.fails ? fake.fails : fake.wanders).push_back(2);
    ecalib_fit_selected_peaks_with(t.s, std::ref(fake));
    ASSERT_EQ(fake.seen.size(), 2u);
    EXPECT_EQ(tab.line_channel[1][1], 290.0f);
    EXPECT_EQ(tab.line_channel[2][1], c.before);
    EXPECT_NE(t.transcript().find(c.message), std::string::npos) << t.transcript();
  }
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
  explicit AutoCase(std::string_view script = "") : TestSession(script) {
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
  // The tweaked sets map the observed channels onto the energies of the expected ones (on
  // E = 0.05 ch); the expected channels then follow the last detector's corrected set.
  const auto& ecal = t.s.detector_calibration.ecal;
  const double e1 = kLine1;
  const double e2 = kLine2;
  EXPECT_NEAR(energy(ecal[2], 290.0), 0.05 * e1, 1e-9);
  EXPECT_NEAR(energy(ecal[5], 287.0), 0.05 * e1, 1e-9);
  EXPECT_NEAR(energy(ecal[5], 2440.0), 0.05 * e2, 1e-9);
  EXPECT_NEAR(t.s.co57_tweak_setup.co57_channel[1], 287.0, 1e-3);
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

TEST(EtweakAuto, ObservedChannelsTweakOnlyTheirDetector) {
  // "Fit Peaks" off: the channels 290 and 2445 were fitted or typed on detector 2. Detector 5
  // sees its lines at 287 and 2440: tweaked with detector 2's channels it once came out 0.15
  // keV off at 2440. It keeps its calibration, said; detector 2 is tweaked.
  AutoCase t;
  Co57TweakSetup& co = t.s.co57_tweak_setup;
  co.fit_peaks_switch = 0;
  co.co57_channel[4] = 290.0f;
  co.co57_channel[5] = 2445.0f;
  co.observed_detector = 2;
  FakeSession fake;
  Etweak_auto_with(t.s, std::ref(fake));
  const auto& ecal = t.s.detector_calibration.ecal;
  EXPECT_NEAR(energy(ecal[2], 290.0), 14.413, 1e-4);
  EXPECT_NEAR(energy(ecal[2], 2445.0), 122.0614, 1e-4);
  EXPECT_EQ(ecal[5], (Coefficients{0.0, 0.05, 0.0, 0.0}));
  EXPECT_NE(t.transcript().find(" The Co57 channels observed are detector 2's: detector 5 is not "
                                "tweaked with them"),
            std::string::npos)
      << t.transcript();

  // With "Fit Peaks" on each detector's channels are its own fit's: both are tweaked, and the
  // channels left are those of the last detector fitted.
  AutoCase f;
  FakeSession fits;
  Etweak_auto_with(f.s, std::ref(fits));
  for (std::size_t d : {2u, 5u}) {
    SCOPED_TRACE(d);
    EXPECT_NE(f.s.detector_calibration.ecal[d], (Coefficients{0.0, 0.05, 0.0, 0.0}));
  }
  EXPECT_NEAR(energy(f.s.detector_calibration.ecal[5], 2440.0), 122.0614, 1e-4);
  EXPECT_EQ(f.s.co57_tweak_setup.observed_detector, 5);
}

// The commands of the calibration lines with their inputs: detector 2 active, the Co57 lines
// used and expected on E = 0.05 ch, observed earlier at 290 and 2445.
struct CommandCase {
  const char* what;
  std::function<void(Session&, FakeSession&)> run;
  const char* who;  // the command's name in its messages
  int fit_peaks;
  bool d_row;  // row 6 holds a used d-spacing
};

void prepare_command(AutoCase& t, const CommandCase& c, float two_theta_code, float detector_tth) {
  t.s.data_file_state.jdetect = 2;
  t.s.detector_calibration.eparam = t.s.detector_calibration.ecal[2];
  t.s.detector_calibration.two_theta_code = two_theta_code;
  t.s.detector_calibration.tth_detector[2] = detector_tth;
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
}

const auto kCo57 = [](Session& s, FakeSession& f) { fit_co57_peaks_with(s, std::ref(f)); };
const auto kFitTweak = [](Session& s, FakeSession& f) { fit_and_tweak_with(s, std::ref(f)); };
const auto kAll = [](Session& s, FakeSession& f) { Etweak_auto_with(s, std::ref(f)); };
const auto kSelected = [](Session& s, FakeSession& f) {
  ecalib_fit_selected_peaks_with(s, std::ref(f));
};

TEST(Co57Commands, EnergiesNeedNoTwoTheta) {
  // Co57 spectra seldom carry a two-theta, and the Co57 lines are energies: every command once
  // refused such data. The lines are now placed and fitted (and the calibration tweaked) on the
  // channels the energies have; only a d-spacing row waits for a two-theta, with a message.
  struct Case {
    CommandCase c;
    std::size_t fits;
    bool tweaked;
  };
  const Case cases[] = {
      {{"Fit Co57 Peaks", kCo57, "E-fit", 1, false}, 2, false},
      {{"Fit and Tweak", kFitTweak, "Etweak_auto", 1, false}, 2, true},
      {{"Auto: Fit/Tweak all Detectors", kAll, "Etweak_auto", 1, false}, 4, true},
      {{"Auto without Fit Peaks", kAll, "Etweak_auto", 0, false}, 0, true},
      {{"KOLVA Fit Selected Peaks", kSelected, "E-fit", 1, false}, 2, false},
      {{"KOLVA Fit Selected Peaks, d-spacing row", kSelected, "E-fit", 1, true}, 2, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.c.what);
    AutoCase t("answer Yes\nanswer Yes\n");
    t.s.info_level.level = 3;
    prepare_command(t, k.c, 0.0f, 0.0f);
    FakeSession fake;
    k.c.run(t.s, fake);
    ASSERT_EQ(fake.seen.size(), k.fits);
    if (k.fits > 0) {
      EXPECT_NEAR(fake.seen[0].centre * 100.0f, kLine1, 1e-3);
      EXPECT_NEAR(fake.seen[1].centre * 100.0f, kLine2, 1e-3);
    }
    EXPECT_EQ(t.s.co57_tweak_setup.calibration_tweaked, k.tweaked ? 1 : 0);
    const std::string tr = t.transcript();
    EXPECT_EQ(tr.find("Error"), std::string::npos) << tr;
    if (k.c.d_row)
      EXPECT_NE(tr.find(" Row 6 () of detector 2 is a d-spacing and the detector has no "
                        "two-theta: not fitted (type its two-theta in E-Calib Setup and fit "
                        "again); it has no channel and stays out of the least squares.\n"),
                std::string::npos)
          << tr;
    EXPECT_EQ(t.s.detector_calibration.two_theta_code, 0.0f);
  }
}

TEST(Co57Commands, TwoThetaDataChangeNothing) {
  // Two-theta (chi) data have no channels for energies: every command that fits calibration
  // lines refuses them and changes nothing.
  const CommandCase cases[] = {
      {"Fit Co57 Peaks", kCo57, "E-fit", 1, false},
      {"Fit and Tweak", kFitTweak, "Etweak_auto", 1, false},
      {"Auto: Fit/Tweak all Detectors", kAll, "Etweak_auto", 1, false},
      {"Auto without Fit Peaks", kAll, "Etweak_auto", 0, false},
      {"KOLVA Fit Selected Peaks", kSelected, "E-fit", 1, true},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.what);
    AutoCase t;
    prepare_command(t, c, 101.0f, 6.5f);
    Co57TweakSetup& co = t.s.co57_tweak_setup;
    const CalibrationLineTable& tab = t.s.calibration_line_table;
    const auto co_before = co;
    const auto tab_before = tab;
    const auto cal_before = t.s.detector_calibration;
    FakeSession fake;
    c.run(t.s, fake);
    EXPECT_TRUE(fake.seen.empty());
    EXPECT_EQ(t.transcript(), std::string(" Error in ") + c.who +
                                  ": the data are two-theta or time data, not an energy "
                                  "spectrum: read a spectrum to fit calibration lines.\n");
    EXPECT_EQ(co.co57_channel, co_before.co57_channel);
    EXPECT_EQ(co.fit_peaks_switch, co_before.fit_peaks_switch);
    EXPECT_EQ(co.calibration_tweaked, 0);
    EXPECT_EQ(tab.line_channel, tab_before.line_channel);
    EXPECT_EQ(tab.line_use, tab_before.line_use);
    EXPECT_EQ(t.s.detector_calibration.ecal, cal_before.ecal);
    EXPECT_EQ(t.s.detector_calibration.eparam, cal_before.eparam);
    EXPECT_EQ(t.s.detector_calibration.two_theta_code, 101.0f);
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
    EXPECT_NEAR(energy(t.s.detector_calibration.eparam, 2445.0), 0.05 * double{kLine2}, 1e-9);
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
  // The tweaked calibration puts the lines where the data hold them, and expects them there.
  const Coefficients& c = t.s.detector_calibration.ecal[1];
  EXPECT_NEAR(energy(c, 290.0), co.co57_energy[1], 1e-3);
  EXPECT_NEAR(energy(c, 2445.0), co.co57_energy[2], 1e-3);
  EXPECT_NEAR(co.co57_channel[1], co.co57_channel[4], 0.01f);
  EXPECT_NEAR(co.co57_channel[2], co.co57_channel[5], 0.01f);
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


// ---- lines as wide as in real spectra, against an independent fit

// What an Accept/Reject question showed of the line: channel, its standard deviation, FWHM
// (channels) and goodness of fit; the row text before them.
struct Shown {
  std::string row;
  float channel = 0, sigma = 0, fwhm = 0, gof = 0;
};

std::vector<Shown> accept_questions(const std::string& transcript) {
  std::vector<Shown> out;
  const std::string head = "[box] Accept/Reject Peak | ";
  for (std::size_t p = transcript.find(head); p != std::string::npos;
       p = transcript.find(head, p + 1)) {
    const std::size_t colon = transcript.find(": channel ", p);
    if (colon == std::string::npos) break;
    Shown v;
    v.row = transcript.substr(p + head.size(), colon - p - head.size());
    std::sscanf(transcript.c_str() + colon, ": channel %f +- %f, FWHM %f channels, GoF %f.",
                &v.channel, &v.sigma, &v.fwhm, &v.gof);
    out.push_back(v);
  }
  return out;
}

// The reference of one line: a bounded least-squares fit of the same model (straight
// background, area-normalised pseudo-Voigt with FWHM, Lorentzian fraction 0..1.3, intensity
// and position, all other parameters at or above 0) on the same points of the same window,
// weights 1/sqrt(counts), from several start values, the best kept (python3,
// scipy.optimize.least_squares); GoF the weighted sum of squares over the degrees of freedom.
struct Reference {
  float channel, sigma, fwhm, gof;
};

void expect_line(const Shown& v, const Reference& r) {
  EXPECT_NEAR(v.channel, r.channel, 0.01f);
  EXPECT_NEAR(v.sigma, r.sigma, 0.0015f);
  EXPECT_NEAR(v.fwhm, r.fwhm, 0.02f);
  EXPECT_NEAR(v.gof, r.gof, 0.01f * r.gof);
}

TEST(CalibrationWithFittingSession, RealLineTakenAtTheMinimum) {
  // The real Fe spectrum at two-theta 4.0034 (4000 channels, E = 0.0672 + 0.0316 ch): its
  // d-spacing 3.536 lies near channel 1586 in a line 20 channels wide. Fitted from the fit's own
  // start width (7 channels) it was taken at 1586.674 +- 0.387 with GoF 39.
  const std::filesystem::path real = VARESKO_REAL_FIXTURES;
  const std::filesystem::path file = real / "P3.3-GPa-T1950C-408psi-Fe-scan.003";
  if (real.empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "no real files";
  test_support::ScratchDir dir;  // the session writes its dump files here
  TestSession t("answer Yes\n");
  const std::string text = test_support::read_file(file);
  ASSERT_EQ(read_multi_element_data(t.s, text_lines(text), file.filename().string()),
            kReadComplete);
  t.s.info_level.level = 3;
  CalibrationLineTable& tab = t.s.calibration_line_table;
  tab.line_name[6] = "Fe 3.536";
  tab.line_value[6][1] = 3.536f;
  tab.line_width[6][1] = 40.0f;
  tab.line_use[6][1] = 1;
  ecalib_fit_selected_peaks(t.s, false);
  const std::vector<Shown> shown = accept_questions(t.transcript());
  ASSERT_EQ(shown.size(), 1u) << t.transcript();
  EXPECT_EQ(shown[0].row, "Row 6 (Fe 3.536), detector 1");
  // Reference on channels 1567..1607: 1586.7485 +- 0.0654, FWHM 19.893, GoF 1.2250.
  expect_line(shown[0], {1586.7485f, 0.0654f, 19.893f, 1.2250f});
  EXPECT_NEAR(tab.line_channel[6][1], 1586.7485f, 0.01f);
  EXPECT_EQ(tab.line_use[6][1], 1);
}

// A Co57 spectrum of 4000 channels on detector d (E = 0.06 + 0.0316 ch): pseudo-Voigt lines
// (height, FWHM, Lorentzian fraction) at 456.3 (4000, 15, 0.2; 14.413 keV), 701.2 (2500, 18,
// 0.2; silver K-alpha1, 22.163 keV) and 3857.9 (3000, 32, 0.1; 122.0614 keV) on a background
// 20 + 400 exp(-ch / 600), with noise of the counts' standard deviation from a fixed sequence
// (the sum of 12 draws of the linear congruential generator x -> (1103515245 x + 12345) mod
// 2^31 from 12345, less 6), rounded to whole counts. 136.4743 keV lies beyond the pattern.
void co57_spectrum(Session& s, int d) {
  struct Line {
    double channel, height, fwhm, eta;
  };
  const Line lines[] = {{456.3, 4000.0, 15.0, 0.2}, {701.2, 2500.0, 18.0, 0.2},
                        {3857.9, 3000.0, 32.0, 0.1}};
  const int n = 4000;
  std::uint64_t state = 12345;
  auto& counts = s.detector_counts.counts[static_cast<std::size_t>(d)];
  CurrentPattern& cp = s.current_pattern;
  for (int ch = 0; ch < n; ++ch) {
    double mu = 20.0 + 400.0 * std::exp(-ch / 600.0);
    for (const Line& l : lines) {
      const double u = (ch - l.channel) / l.fwhm;
      mu += l.height *
            (l.eta / (1.0 + 4.0 * u * u) + (1.0 - l.eta) * std::exp(-4.0 * std::log(2.0) * u * u));
    }
    double z = -6.0;
    for (int k = 0; k < 12; ++k) {
      state = (state * 1103515245u + 12345u) % 2147483648u;
      z += static_cast<double>(state) / 2147483648.0;
    }
    const auto p = static_cast<std::size_t>(ch + 1);
    counts[p] = static_cast<float>(std::max(0.0, std::floor(mu + std::sqrt(mu) * z + 0.5)));
    cp.x_values[p] = static_cast<float>(ch);
    cp.y_values[p] = counts[p];
  }
  cp.npts = n;
  cp.ipl1 = 1;
  cp.ipl2 = n;
  cp.pltbeg = 0.0f;
  cp.pltend = static_cast<float>(n - 1);
  s.detector_counts.ndet = std::max(s.detector_counts.ndet, d);
  s.data_file_state.jdetect = d;
  s.detector_calibration.ecal[static_cast<std::size_t>(d)] = {0.06f, 0.0316f, 0.0, 0.0};
  s.detector_calibration.eparam = s.detector_calibration.ecal[static_cast<std::size_t>(d)];
  s.detector_calibration.two_theta_code = 0.0f;  // a source spectrum: no two-theta
  s.info_level.level = 3;
}

// The references of the Co57 spectrum's lines, in windows of 50 (14.4 keV), 40 (silver) and
// 60 channels (122 keV) around their expected channels 454.21, 699.46 and 3860.80. The 122 keV
// line's background at its first point lies at its bound 0: the standard deviations there are
// those of the other five parameters. (The 14.4 keV and 122 keV lines: more_cases() of
// scripts/bounded_fit_reference.py.)
const Reference kCo57Line1 = {456.2748f, 0.0393f, 15.048f, 1.4076f};
const Reference kSilver = {701.2962f, 0.0691f, 17.682f, 1.3699f};
const Reference kCo57Line2 = {3857.7782f, 0.0812f, 32.031f, 1.0065f};

TEST(CalibrationWithFittingSession, Co57LinesOfARealWidthOnAnotherDetector) {
  // Lines 15 to 32 channels wide were fitted from a start width of 7 channels: the 14.4 keV
  // line ended far from its minimum and the 122 keV line was refused.
  test_support::ScratchDir dir;  // the session writes its dump files here
  {
    SCOPED_TRACE("KOLVA Fit Selected Peaks");
    TestSession t("answer Yes\nanswer Yes\nanswer Yes\n");
    co57_spectrum(t.s, 2);
    CalibrationLineTable& tab = t.s.calibration_line_table;
    tab.line_name[4] = "Ag Ka1";
    tab.line_value[4][2] = 22.163f;
    const std::size_t rows[] = {1, 2, 4};
    const float widths[] = {50.0f, 60.0f, 40.0f};
    for (std::size_t i = 0; i < 3; ++i) {
      tab.line_width[rows[i]][2] = widths[i];
      tab.line_use[rows[i]][2] = 1;
    }
    ecalib_fit_selected_peaks(t.s, false);
    const std::vector<Shown> shown = accept_questions(t.transcript());
    ASSERT_EQ(shown.size(), 3u) << t.transcript();
    EXPECT_EQ(shown[0].row, "Row 1 (Co57 14), detector 2");
    EXPECT_EQ(shown[1].row, "Row 2 (Co57 122), detector 2");
    EXPECT_EQ(shown[2].row, "Row 4 (Ag Ka1), detector 2");
    const Reference refs[] = {kCo57Line1, kCo57Line2, kSilver};
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(rows[i]);
      expect_line(shown[i], refs[i]);
      EXPECT_NEAR(tab.line_channel[rows[i]][2], refs[i].channel, 0.01f);
    }
  }
  {
    SCOPED_TRACE("Fit Co57 Peaks");
    TestSession t("answer Yes\nanswer Yes\n");
    co57_spectrum(t.s, 2);
    t.s.co57_tweak_setup.fit_peaks_switch = 1;  // lines 1 and 2 in windows of 50 and 60
    fit_co57_peaks(t.s, false);
    const Co57TweakSetup& co = t.s.co57_tweak_setup;
    EXPECT_NEAR(co.co57_channel[4], kCo57Line1.channel, 0.01f);
    EXPECT_NEAR(co.co57_channel[5], kCo57Line2.channel, 0.01f);
    const std::vector<Shown> shown = accept_questions(t.transcript());
    ASSERT_EQ(shown.size(), 2u) << t.transcript();
    expect_line(shown[0], kCo57Line1);
    expect_line(shown[1], kCo57Line2);
  }
}

}  // namespace
}  // namespace varesko

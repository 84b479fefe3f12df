// The reference-line overlay as the display list records it: where each line goes (channel,
// two-theta or 1/d), its marker, height, colour and legend, the window test, the simulated
// profiles and the match index, and the persistent switch.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "crystallography/jcpds.h"
#include "platform/menu_model.h"
#include "platform/plot.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::ScratchDir;
using test_support::TestSession;

constexpr double kD2R = M_PI / 180.0;

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    Session& s = t.s;
    device = t.plot.pgopen("Varesko Main Graphics Window/W9");
    ASSERT_GT(device, 0);
    t.plot.pgask(false);
    t.plot.pgenv(0.0f, 3000.0f, 0.0f, 1000.0f, 0, 0);
    s.current_pattern.pltbeg = 20.0f;
    s.current_pattern.pltend = 3000.0f;
    s.current_pattern.ymax = 1000.0f;
    s.current_pattern.npts = 3000;
    // Energy-dispersive data at two-theta 10 degrees, E = 0.05 keV per channel.
    s.detector_calibration.two_theta_code = 10.0f;
    s.detector_calibration.eparam = {0.0, 0.05, 0.0, 0.0};
    s.data_file_state.jdetect = 2;
    s.detector_counts.detector_max[2] = 400.0f;
    s.info_level.level = 1;
  }

  void add_entry(const std::string& name, std::vector<JcpdsReflection> lines) {
    JcpdsEntryStore& js = t.s.jcpds_entry_store;
    const int e = ++js.entry_count;
    js.active_entry = e;
    const auto es = static_cast<std::size_t>(e);
    js.entry_name[es] = name;
    js.entry_line_count[es] = static_cast<int>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) js.entry_lines[es][i + 1] = lines[i];
  }

  const PlotPage& page() const { return t.plot.device(device)->page(); }

  // The text-window lines of the transcript (without the plot pages).
  std::string text() const {
    std::string out;
    const std::string all = t.transcript();
    std::size_t start = 0;
    while (start < all.size()) {
      const std::size_t nl = all.find('\n', start);
      const std::string line = all.substr(start, nl - start);
      if (line.rfind("[plot]", 0) != 0) out += line + "\n";
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    return out;
  }

  // The channel of a d-spacing on the test calibration, computed in double.
  static double channel_of(double d, double tth) {
    return 6.19927 / (std::sin(tth / 2 * kD2R) * d) / 0.05;
  }

  TestSession t;
  int device = 0;
};

TEST_F(Overlay, TwoEntriesInTheirColoursWithLegendsAndMarkers) {
  add_entry("Gold reference pattern", {{1, 1, 1, 2.355f, 100.0f}, {2, 0, 0, 2.039f, 52.0f}});
  add_entry("Pt", {{1, 1, 1, 2.265f, 5.0f}});
  pljcpds(t.s, false);

  const auto legends = page().all(PlotCallKind::mtxt);
  ASSERT_EQ(legends.size(), 2u);
  EXPECT_EQ(legends[0]->text, "\\_\\_\\_\\_ Gold refer");  // the plot text filter escapes "_"
  EXPECT_EQ(legends[0]->side, "RV");
  EXPECT_FLOAT_EQ(legends[0]->num[0], -1.0f);
  EXPECT_FLOAT_EQ(legends[0]->num[1], 0.55f);
  EXPECT_FLOAT_EQ(legends[0]->num[2], 1.0f);
  EXPECT_EQ(legends[0]->ci, 4);  // colour slot 4
  EXPECT_FLOAT_EQ(legends[0]->ch, 1.25f);
  EXPECT_FLOAT_EQ(legends[1]->num[1], 0.45f);
  EXPECT_EQ(legends[1]->ci, 5);  // colour slot 5

  const auto markers = page().all(PlotCallKind::pt);
  const auto lines = page().all(PlotCallKind::line);
  ASSERT_EQ(markers.size(), 3u);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(markers[0]->num[0], static_cast<float>('1'));
  EXPECT_EQ(markers[1]->num[0], static_cast<float>('2'));
  EXPECT_EQ(markers[2]->num[0], static_cast<float>('1'));
  EXPECT_NEAR(markers[0]->x[0], channel_of(2.355, 10.0), 0.01);
  EXPECT_NEAR(markers[1]->x[0], channel_of(2.039, 10.0), 0.01);
  // Energy data: the marker at max(I/100, 0.1) x ymax, the line from 0.9 of that to 0.
  EXPECT_FLOAT_EQ(markers[0]->y[0], 1000.0f);
  EXPECT_FLOAT_EQ(markers[1]->y[0], 520.0f);
  EXPECT_FLOAT_EQ(markers[2]->y[0], 100.0f);  // intensity 5: lifted to 0.1 x ymax
  EXPECT_FLOAT_EQ(lines[2]->y[0], 90.0f);
  EXPECT_FLOAT_EQ(lines[2]->y[1], 0.0f);
  EXPECT_EQ(lines[2]->x[0], markers[2]->x[0]);
  EXPECT_EQ(lines[2]->x[1], markers[2]->x[0]);

  // The end: colour slot 1 and height 1.
  EXPECT_EQ(t.plot.device(device)->colour_index(), 1);
  EXPECT_FLOAT_EQ(t.plot.device(device)->char_height(), 1.0f);
  const JcpdsEntryStore& js = t.s.jcpds_entry_store;
  EXPECT_EQ(js.jcpds_lines_shown, 1);
  EXPECT_EQ(js.jcpds_hkl_enabled, 1);
  EXPECT_EQ(t.s.plot_titles.cell_key_mode, 2);
  EXPECT_FLOAT_EQ(t.s.current_pattern.overlay_x_scale, 1.0f);
}

TEST_F(Overlay, ActiveEntryOnlyIsDrawnFirst) {
  add_entry("one", {{1, 1, 1, 2.3f, 100.0f}});
  add_entry("two", {{1, 1, 1, 2.2f, 100.0f}});
  add_entry("three", {{1, 1, 1, 2.1f, 100.0f}});
  t.s.jcpds_entry_store.plot_active_only = 1;
  pljcpds(t.s, false);
  const auto legends = page().all(PlotCallKind::mtxt);
  ASSERT_EQ(legends.size(), 1u);
  EXPECT_EQ(legends[0]->text, "\\_\\_\\_\\_ three");
  EXPECT_FLOAT_EQ(legends[0]->num[1], 0.55f);
  EXPECT_EQ(legends[0]->ci, 4);
  EXPECT_EQ(page().count(PlotCallKind::pt), 1);
}

TEST_F(Overlay, LinesOutsideTheWindowAreSkipped) {
  // d = 2.0 falls at channel 711; d = 0.5 at 2845 and d = 0.4 at 3556, beyond the window.
  add_entry("w", {{1, 0, 0, 2.0f, 100.0f}, {2, 0, 0, 0.5f, 100.0f}, {3, 0, 0, 0.4f, 100.0f}});
  t.s.current_pattern.pltbeg = 1000.0f;
  pljcpds(t.s, false);
  const auto markers = page().all(PlotCallKind::pt);
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0]->num[0], static_cast<float>('2'));  // each line keeps its own marker
}

// A window that starts at channel 0 or below does not draw a line that has no channel (beyond
// the spectrum) at channel 0.
TEST_F(Overlay, LinesWithoutAChannelAreNotDrawnAtZero) {
  add_entry("w", {{1, 0, 0, 2.0f, 100.0f}, {2, 0, 0, 0.4f, 100.0f}});
  t.s.current_pattern.pltbeg = -5.0f;
  pljcpds(t.s, false);
  const auto markers = page().all(PlotCallKind::pt);
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0]->num[0], static_cast<float>('1'));
}

TEST_F(Overlay, ScaledAxisOfTheFitPlot) {
  add_entry("w", {{1, 0, 0, 2.0f, 100.0f}});
  t.s.current_pattern.overlay_x_scale = 0.01f;
  pljcpds(t.s, false);
  const auto markers = page().all(PlotCallKind::pt);
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_NEAR(markers[0]->x[0], channel_of(2.0, 10.0) / 100.0, 1e-4);
  EXPECT_FLOAT_EQ(t.s.current_pattern.overlay_x_scale, 0.01f);
}

TEST_F(Overlay, AngleDataAtTwoTheta) {
  t.s.detector_calibration.two_theta_code = 101.0f;
  t.s.detector_calibration.wave1 = 1.54056f;
  t.s.plot_settings.overlay_ref_intensity = 800.0f;
  t.s.current_pattern.pltbeg = 5.0f;
  t.s.current_pattern.pltend = 150.0f;
  add_entry("a", {{1, 1, 1, 2.0f, 50.0f}, {9, 9, 9, 0.7f, 100.0f}});
  pljcpds(t.s, false);
  const auto markers = page().all(PlotCallKind::pt);
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_NEAR(markers[0]->x[0], 2.0 * std::asin(1.54056 / 4.0) / kD2R, 1e-3);
  EXPECT_FLOAT_EQ(markers[0]->y[0], 400.0f);  // I/100 x the reference intensity
  EXPECT_EQ(text(), " Angle out of range in pljcpds\n");

  // At message level 3 the skip is silent.
  t.s.info_level.level = 3;
  pljcpds(t.s, false);
  EXPECT_EQ(text(), " Angle out of range in pljcpds\n");
}

TEST_F(Overlay, OneOverDPlotPlacesLinesAtOneOverD) {
  t.s.inverse_d_scales.invd_active = 1;
  t.s.inverse_d_scales.invd_xmin = 0.3f;
  t.s.inverse_d_scales.invd_xmax = 1.0f;
  add_entry("inv", {{1, 1, 1, 2.0f, 100.0f}, {2, 2, 2, 4.0f, 100.0f}});
  pljcpds(t.s, false);
  const auto markers = page().all(PlotCallKind::pt);
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_FLOAT_EQ(markers[0]->x[0], 0.5f);
}

TEST_F(Overlay, EnergyDataWithoutATwoThetaDrawNoLines) {
  // At two-theta 0 or below the lookup would read the lines' energies as d-spacings: no line is
  // drawn, with the reason; the flags stay, so the lines come back at a detector with one. The
  // 1/d plot places lines at 1/d and draws them as ever.
  add_entry("w", {{1, 0, 0, 2.0f, 100.0f}, {2, 0, 0, 0.5f, 100.0f}});
  for (const float code : {0.0f, -10.0f}) {
    SCOPED_TRACE(code);
    t.s.detector_calibration.two_theta_code = code;
    const int before = page().count(PlotCallKind::pt);
    pljcpds(t.s, false);
    EXPECT_EQ(page().count(PlotCallKind::pt), before);
    EXPECT_EQ(t.s.jcpds_entry_store.jcpds_lines_shown, 1);
  }
  EXPECT_EQ(text(),
            " Error in pljcpds: detector 2 has no two-theta (none in the data, or 0): energies "
            "cannot be placed on its channels.\n"
            " Error in pljcpds: detector 2 has no two-theta (none in the data, or 0): energies "
            "cannot be placed on its channels.\n");

  t.s.inverse_d_scales.invd_active = 1;
  t.s.inverse_d_scales.invd_xmin = 0.3f;
  t.s.inverse_d_scales.invd_xmax = 1.0f;
  pljcpds(t.s, false);
  const auto markers = page().all(PlotCallKind::pt);
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_FLOAT_EQ(markers[0]->x[0], 0.5f);
}

TEST_F(Overlay, MatchIndexLeavesOutDetectorsWithoutATwoTheta) {
  Session& s = t.s;
  s.detector_counts.ndet = 2;
  for (std::size_t d = 1; d <= 2; ++d) {
    s.detector_calibration.ecal[d] = s.detector_calibration.eparam;
    s.detector_counts.detector_max[d] = 100.0f;
    for (std::size_t j = 1; j <= kMaxChannels; ++j) s.detector_counts.counts[d][j] = 1.0f;
  }
  s.detector_calibration.tth_detector[1] = 10.0f;
  s.detector_calibration.tth_detector[2] = -10.0f;
  add_entry("m", {{1, 1, 1, 2.0f, 100.0f}});
  const MatchIndex m = jcpds_match_index(s);
  EXPECT_GT(m[1], 0.0f);
  EXPECT_EQ(m[2], 0.0f);
}

TEST_F(Overlay, NoEntriesSetsOnlyTheFlags) {
  t.s.jcpds_entry_store.jcpds_hkl_enabled = 0;
  t.s.plot_titles.cell_key_mode = 0;
  pljcpds(t.s, false);
  EXPECT_EQ(page().count(PlotCallKind::pt), 0);
  EXPECT_EQ(t.s.jcpds_entry_store.jcpds_lines_shown, 1);
  EXPECT_EQ(t.s.jcpds_entry_store.jcpds_hkl_enabled, 1);
  EXPECT_EQ(t.s.plot_titles.cell_key_mode, 2);
}

TEST(LineProfile, ShapeAndPointCount) {
  JcpdsEntryStore js;
  js.profile_points = 37;
  js.profile_fwhm = 11.0f;
  // Pure Lorentzian: the largest sampled value is the amplitude.
  js.gauss_fraction = 0.0f;
  LineProfile p = jcpds_line_profile(js, 500.0f, 80.0f, true);
  ASSERT_EQ(p.x.size(), 37u);
  EXPECT_FLOAT_EQ(p.x.front(), 500.0f - 18.5f + 1.0f);
  EXPECT_FLOAT_EQ(p.x.back(), 500.0f + 18.5f);
  EXPECT_FLOAT_EQ(*std::max_element(p.y.begin(), p.y.end()), 80.0f);
  // Pure Gaussian: half a channel from the centre, P0 exp(-0.25 / (2 sigma^2)).
  js.gauss_fraction = 1.0f;
  p = jcpds_line_profile(js, 500.0f, 80.0f, true);
  const double sigma = 11.0 / 2.35482;
  EXPECT_NEAR(p.y[18], 80.0 * std::exp(-0.25 / (2 * sigma * sigma)), 1e-4);
  // Angle data: 3.5 FWHM wide.
  p = jcpds_line_profile(js, 30.0f, 1.0f, false);
  EXPECT_NEAR(p.x.back() - p.x.front(), 3.5 * 11.0 * 36.0 / 37.0, 1e-4);
  // The point count is bounded by the profile's capacity.
  js.profile_points = 100;
  EXPECT_EQ(jcpds_line_profile(js, 0.0f, 1.0f, true).x.size(), 64u);
  js.profile_points = 0;
  EXPECT_TRUE(jcpds_line_profile(js, 0.0f, 1.0f, true).x.empty());
}

TEST_F(Overlay, ProfilesAndTheMatchIndexOfTheActiveEntry) {
  Session& s = t.s;
  s.detector_counts.ndet = 4;
  for (int d = 1; d <= 4; ++d) {
    const auto ds = static_cast<std::size_t>(d);
    s.detector_calibration.ecal[ds] = {0.0, 0.05 + 0.001 * d, 0.0, 0.0};
    s.detector_calibration.tth_detector[ds] = 10.0f + static_cast<float>(d);
    s.detector_counts.detector_max[ds] = 100.0f * static_cast<float>(d);
  }
  // Detector 1 holds exactly the simulated pattern of the entry on its calibration: a perfect
  // match. Detector 3 holds no counts.
  add_entry("match", {{1, 1, 1, 2.3f, 100.0f}, {2, 0, 0, 2.0f, 40.0f}});
  s.detector_counts.ndet = 1;
  jcpds_match_index(s);
  for (std::size_t j = 1; j <= kMaxChannels; ++j) {
    s.detector_counts.counts[1][j] = s.jcpds_entry_store.simulated_pattern[j];
    s.detector_counts.counts[2][j] = 1.0f;
    s.detector_counts.counts[4][j] = s.jcpds_entry_store.simulated_pattern[j] + 5.0f;
  }
  s.detector_counts.ndet = 4;
  const DetectorCalibration before = s.detector_calibration;
  const MatchIndex m = jcpds_match_index(s);
  EXPECT_NEAR(m[1], 1.0f, 1e-5);
  EXPECT_GT(m[2], 0.0f);
  EXPECT_LT(m[2], 0.5f);
  EXPECT_EQ(m[3], 0.0f);
  EXPECT_EQ(m[5], 0.0f);
  // Each detector is matched on its own calibration; the current detector's copies stay.
  EXPECT_EQ(s.detector_calibration.eparam, before.eparam);
  EXPECT_EQ(s.detector_calibration.two_theta_code, before.two_theta_code);
  EXPECT_EQ(s.detector_calibration.tthedf, before.tthedf);

  // Three entries drawn with profiles: one profile per line, the index printed after each.
  add_entry("b", {{1, 1, 1, 2.1f, 100.0f}});
  add_entry("c", {{1, 1, 1, 1.9f, 100.0f}});
  s.jcpds_entry_store.active_entry = 1;
  s.jcpds_entry_store.display_profiles = 1;
  s.detector_calibration.eparam = s.detector_calibration.ecal[2];
  pljcpds(s, false);
  EXPECT_EQ(page().count(PlotCallKind::line), 2 * 4);
  const std::string transcript = text();
  std::size_t count = 0;
  for (std::size_t at = transcript.find("Match Index:"); at != std::string::npos;
       at = transcript.find("Match Index:", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 3u);
  const std::string first = transcript.substr(0, transcript.find('\n'));
  EXPECT_EQ(transcript, first + "\n" + first + "\n" + first + "\n");
}

TEST_F(Overlay, NoMatchComputationOnAngleData) {
  add_entry("x", {{1, 1, 1, 2.3f, 100.0f}});
  t.s.detector_calibration.two_theta_code = 101.0f;
  t.s.detector_calibration.ecal[2] = {1.0, 2.0, 3.0, 4.0};
  const MatchIndex m = jcpds_match_index(t.s);
  EXPECT_EQ(m, MatchIndex{});
  EXPECT_EQ(t.s.detector_calibration.two_theta_code, 101.0f);  // the data kind stays
}

TEST(OverlayMenu, PersistentSwitchTwiceIsOffAgain) {
  ScratchDir dir;
  TestSession t;
  setup_menus(t.s);
  pljcpds_persistent(t.s, false);
  EXPECT_EQ(t.s.jcpds_entry_store.jcpds_persistent, 1);
  EXPECT_EQ(t.s.jcpds_entry_store.jcpds_lines_shown, 1);
  EXPECT_TRUE(t.fe.menus().item(kMenuJcpds, 2)->checked);
  pljcpds_persistent(t.s, false);
  EXPECT_EQ(t.s.jcpds_entry_store.jcpds_persistent, 0);
  EXPECT_EQ(t.s.jcpds_entry_store.jcpds_lines_shown, 0);
  EXPECT_FALSE(t.fe.menus().item(kMenuJcpds, 2)->checked);
}

TEST(OverlayMenu, ReadAndPlotDrawsEvenWhenCancelled) {
  TestSession t("choose cancel\n");
  read_and_plot_jcpds(t.s, false);
  EXPECT_EQ(t.s.jcpds_entry_store.jcpds_lines_shown, 1);
}

}  // namespace
}  // namespace varesko

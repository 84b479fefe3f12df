// The Co57 tweak of offset and slope ("Tweak E-params"): the table, both modes against
// hand-computed values, the cases without a slope, and what goes to the log.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "calibration/co57_tweak.h"
#include "core/menu_commands.h"
#include "core/session.h"
#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;

// A detector 1 on the linear calibration E = 0.05 ch (keV), with the Co57 lines expected at
// E/0.05 and observed at 290 and 2445 (line 3 unused).
void linear_detector(Session& s, int tweak_mode) {
  s.data_file_state.jdetect = 1;
  s.detector_calibration.eparam = {0.0, 0.05, 0.0, 0.0};
  s.detector_calibration.ecal[1] = s.detector_calibration.eparam;
  Co57TweakSetup& co = s.co57_tweak_setup;
  co.co57_channel[1] = 288.26f;
  co.co57_channel[2] = 2441.228f;
  co.co57_channel[3] = 2729.486f;
  co.co57_channel[4] = 290.0f;
  co.co57_channel[5] = 2445.0f;
  co.co57_channel[6] = 0.0f;
  co.co57_use = {0, 1, 1, 0};
  co.tweak_mode = tweak_mode;
}

double energy(const Coefficients& c, double ch) {
  return c[0] + c[1] * ch + c[2] * ch * ch + c[3] * ch * ch * ch;
}

// Table rows computed independently (python3, fractions.Fraction on the exact float values of
// the channels, printed with "%12.5f").
const char* kHeader =
    "  I     Ch. Exp      Ch Obs      Del Ch   Rel Delta    E-expect       E-obs     Delta-E";
const char* kRow1 =
    "  1   288.26001   290.00000    -1.73999    -0.00604    14.41300    14.50000    -0.08700";
const char* kRow2 =
    "  2  2441.22803  2445.00000    -3.77197    -0.00155   122.06140   122.25000    -0.18860";

TEST(Co57Tweak, Mode1AddsOffsetAndSlopeCorrections) {
  TestSession t;
  linear_detector(t.s, 1);
  t.s.info_level.level = 2;  // the table alone
  tweak_e_params(t.s, false);

  // Hand-computed with fractions: dE(i) = 0.05 (e_i - o_i), sd = (dE2 - dE1) / (o2 - o1),
  // od = dE2 - o2 sd, with e1 = 288.260009765625, e2 = 2441.22802734375.
  const Coefficients& c = t.s.detector_calibration.eparam;
  EXPECT_NEAR(c[0], -0.07332724020265372, 1e-14);
  EXPECT_NEAR(c[1], 0.05 - 4.714576384860789e-05, 1e-16);
  EXPECT_EQ(c[2], 0.0);
  EXPECT_EQ(c[3], 0.0);
  // The corrected set maps each observed channel onto the energy of its expected channel.
  EXPECT_NEAR(energy(c, 290.0), 0.05 * 288.260009765625, 1e-11);
  EXPECT_NEAR(energy(c, 2445.0), 0.05 * 2441.22802734375, 1e-11);
  EXPECT_EQ(t.s.detector_calibration.ecal[1], c);
  EXPECT_EQ(t.s.co57_tweak_setup.calibration_tweaked, 1);
  EXPECT_NEAR(t.s.co57_tweak_setup.co57_delta[1], 288.260009765625 - 290.0, 1e-12);
  EXPECT_NEAR(t.s.co57_tweak_setup.co57_relative[2], (2441.22802734375 - 2445.0) / 2441.22802734375,
              1e-15);
  EXPECT_EQ(t.s.co57_tweak_setup.co57_relative[3], 0.0);  // line 3 not used

  EXPECT_EQ(t.transcript(), std::string(kHeader) + "\n" + kRow1 + "\n" + kRow2 + "\n" +
                                "  3  2729.48608     0.00000  2729.48608     0.00000   136.47430"
                                "     0.00000   136.47430\n");
}

TEST(Co57Tweak, Mode2TakesTheLineThroughTheObservedLines) {
  // From order-2 and order-3 sets, on detector 1 and on another: the cubic term was once kept,
  // and the "line" passed through neither Co57 line (line 2 off by 2e-11 x 2445^3 = 0.29 keV).
  struct Case {
    int d;
    Coefficients set;
  };
  const Case cases[] = {
      {1, {0.0, 0.05, 1e-7, 2e-11}},
      {2, {0.0, 0.05, 1e-7, 0.0}},
      {2, {0.1, 0.049, -2e-7, 3e-11}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.d);
    TestSession t;
    linear_detector(t.s, 2);
    t.s.data_file_state.jdetect = k.d;
    t.s.detector_calibration.eparam = k.set;
    t.s.detector_calibration.ecal[static_cast<std::size_t>(k.d)] = k.set;
    t.s.info_level.level = 2;
    tweak_e_params(t.s, false);
    const Coefficients& c = t.s.detector_calibration.eparam;
    // Slope and intercept in single precision: s = (E2 - E1) / (o2 - o1) with E2 - E1 a float
    // difference, b = E2 - o2 s (python3 with struct float32 rounding). The exact line through
    // (290, 14.413) and (2445, 122.0614) is s = 0.0499528544, b = -0.0733276730.
    EXPECT_EQ(c[1], static_cast<double>(0.049952853471040726f));
    EXPECT_EQ(c[0], static_cast<double>(-0.07332536578178406f));
    EXPECT_NEAR(c[1], 0.049952854413167505, 1e-9);
    EXPECT_NEAR(c[0], -0.07332767300705345, 1e-5);
    EXPECT_EQ(c[2], 0.0);
    EXPECT_EQ(c[3], 0.0);
    EXPECT_EQ(t.s.detector_calibration.ecal[static_cast<std::size_t>(k.d)], c);
    // The set passes through both observed lines (to the single-precision slope and
    // intercept: 14.4130021 and 122.0614014 keV, python3).
    EXPECT_NEAR(energy(c, 290.0), 14.413, 1e-5);
    EXPECT_NEAR(energy(c, 2445.0), 122.0614, 1e-5);
  }
}

TEST(Co57Tweak, CasesWithoutBothLines) {
  // A used line with observed channel 0 (not fitted) or expected channel 0 (outside the
  // pattern) measures nothing and is left out; it once entered the tweak as a measurement:
  // observed 0 for line 1 gave c0 14.413 and c1 0.044, expected 0 gave c0 -16.4.
  enum Change { none, slope_only, both };
  struct Case {
    const char* what;
    int use1, use2, use3;
    float e1, o1, o2, o3;
    int mode;
    const char* message;  // "" for none
    Change change;
  };
  const std::string too_few =
      "\n Too few Co57 lines left for the tweak: offset and slope unchanged.";
  const std::string line1_unobserved =
      " Co57 line 1 left out of the tweak: not observed (channel 0)." + too_few;
  const std::string line1_unplaced =
      " Co57 line 1 left out of the tweak: the calibration does not place it in the pattern." +
      too_few;
  const std::string line2_unobserved =
      " Co57 line 2 left out of the tweak: not observed (channel 0)." + too_few;
  const float e1 = 288.26f;
  // Line 1 alone once did nothing, said nothing, and marked the calibration as tweaked.
  const char* no_line2 =
      " Co57 line 2 is not used, and the tweak needs it (alone or with line 1): offset and slope "
      "unchanged (tick line 2 in Tweak Setup).";
  const Case cases[] = {
      {"no line used (after Clear flags)", 0, 0, 0, e1, 0.0f, 0.0f, 0.0f, 1, no_line2, none},
      {"line 1 alone", 1, 0, 0, e1, 290.0f, 0.0f, 0.0f, 1, no_line2, none},
      {"lines 1 and 3", 1, 0, 1, e1, 290.0f, 0.0f, 2733.0f, 1, no_line2, none},
      {"line 1 alone, mode 2", 1, 0, 0, e1, 290.0f, 0.0f, 0.0f, 2,
       " Mode 2 needs Co57 lines 1 and 2: offset and slope unchanged.", none},
      {"equal observed channels, mode 1", 1, 1, 0, e1, 300.0f, 300.0f, 0.0f, 1,
       " Co57 lines 1 and 2 were observed at the same channel: offset and slope unchanged.",
       none},
      {"equal observed channels, mode 2", 1, 1, 0, e1, 300.0f, 300.0f, 0.0f, 2,
       " Co57 lines 1 and 2 were observed at the same channel: offset and slope unchanged.",
       none},
      {"line 2 alone, mode 2", 0, 1, 0, e1, 0.0f, 2445.0f, 0.0f, 2,
       " Mode 2 needs Co57 lines 1 and 2: offset and slope unchanged.", none},
      {"line 2 alone, mode 1", 0, 1, 0, e1, 0.0f, 2445.0f, 0.0f, 1, "", slope_only},
      {"line 1 not observed", 1, 1, 0, e1, 0.0f, 2445.0f, 0.0f, 1, line1_unobserved.c_str(),
       none},
      {"line 1 not placed by the calibration", 1, 1, 0, 0.0f, 290.0f, 2445.0f, 0.0f, 1,
       line1_unplaced.c_str(), none},
      {"line 2 alone, not observed", 0, 1, 0, e1, 290.0f, 0.0f, 0.0f, 1,
       line2_unobserved.c_str(), none},
      {"mode 2, line 2 not observed", 1, 1, 0, e1, 290.0f, 0.0f, 0.0f, 2,
       line2_unobserved.c_str(), none},
      // Line 3 takes no part in the correction: lines 1 and 2 still carry it.
      {"line 3 not observed", 1, 1, 1, e1, 290.0f, 2445.0f, 0.0f, 1, "", both},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestSession t;
    linear_detector(t.s, k.mode);
    t.s.info_level.level = 2;
    Co57TweakSetup& co = t.s.co57_tweak_setup;
    co.co57_use = {0, k.use1, k.use2, k.use3};
    co.co57_channel[1] = k.e1;
    co.co57_channel[4] = k.o1;
    co.co57_channel[5] = k.o2;
    co.co57_channel[6] = k.o3;
    tweak_e_params(t.s, false);
    const Coefficients& c = t.s.detector_calibration.eparam;
    // Only a corrected calibration counts as tweaked.
    EXPECT_EQ(co.calibration_tweaked, k.change == none ? 0 : 1);
    EXPECT_EQ(t.s.detector_calibration.ecal[1], c);
    const std::string tr = t.transcript();
    if (*k.message) {
      EXPECT_NE(tr.find(std::string(k.message) + "\n"), std::string::npos) << tr;
    } else {
      EXPECT_EQ(tr.find("unchanged"), std::string::npos) << tr;
    }
    for (std::size_t i = 1; i <= 3; ++i) {  // a line that measures nothing has no relative delta
      if (co.co57_channel[i] == 0.0f || co.co57_channel[3 + i] == 0.0f) {
        EXPECT_EQ(co.co57_relative[i], 0.0) << i;
      }
    }
    switch (k.change) {
      case none:
        EXPECT_EQ(c, (Coefficients{0.0, 0.05, 0.0, 0.0}));
        break;
      case slope_only:
        // The offset stays and the slope moves observed channel 2445 onto the energy of
        // expected channel 2441.228 (hand-computed: c1 = 0.05 * 2441.22802734375 / 2445).
        EXPECT_EQ(c[0], 0.0);
        EXPECT_NEAR(c[1], 0.05 * 2441.22802734375 / 2445.0, 1e-16);
        break;
      case both:
        EXPECT_NEAR(energy(c, 290.0), 0.05 * 288.260009765625, 1e-11);
        EXPECT_NEAR(energy(c, 2445.0), 0.05 * 2441.22802734375, 1e-11);
        break;
    }
  }
}

TEST(Co57Tweak, MessageLevelAndLog) {
  ScratchDir dir;
  TestSession t;
  linear_detector(t.s, 1);
  t.s.info_level.level = 1;
  ASSERT_EQ(t.s.units.open(19, "test.log", {.status = OpenStatus::unknown}), 0);
  t.s.data_file_state.log_on = 1;
  tweak_e_params(t.s, false);
  t.s.units.close(19);

  const std::string tr = t.transcript();
  // At level 1 the corrections and the new set follow the table, in the text window only.
  EXPECT_NE(tr.find(" New offset and slope deltas:"), std::string::npos);
  EXPECT_NE(tr.find(" jdetect=           1\n"), std::string::npos) << tr;
  EXPECT_NE(tr.find(" New E-params:"), std::string::npos);
  EXPECT_NE(tr.find(" Intercept, slope = "), std::string::npos);
  EXPECT_EQ(read_file("test.log"),
            std::string(kHeader) + "\n" + kRow1 + "\n" + kRow2 + "\n" +
                "  3  2729.48608     0.00000  2729.48608     0.00000   136.47430     0.00000"
                "   136.47430\n");
}

TEST(Co57Tweak, RepeatedTweakChangesNothingMore) {
  // "Tweak E-params" pressed again on the same observed channels: the first press corrected the
  // set, and the expected channels once stayed where the old set expected the lines, so each
  // further press applied the correction again (mode 1: c0 -0.073 keV after one press, -0.220
  // after three). The corrected set must stay as it is.
  struct Case {
    const char* what;
    int use1, use2;
    int mode;
  };
  const Case cases[] = {
      {"lines 1 and 2, mode 1", 1, 1, 1},
      {"line 2 alone, mode 1", 0, 1, 1},
      {"lines 1 and 2, mode 2", 1, 1, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestSession t;
    linear_detector(t.s, k.mode);
    CurrentPattern& cp = t.s.current_pattern;
    cp.npts = 4096;
    for (int p = 1; p <= cp.npts; ++p)
      cp.x_values[static_cast<std::size_t>(p)] = static_cast<float>(p - 1);
    t.s.detector_calibration.two_theta_code = 6.5f;
    t.s.co57_tweak_setup.co57_use = {0, k.use1, k.use2, 0};
    tweak_e_params(t.s, false);
    const Coefficients once = t.s.detector_calibration.eparam;
    // The first press maps the observed channels onto the lines' energies.
    EXPECT_NEAR(energy(once, 2445.0), 122.0614, 1e-4);
    if (k.use1 == 1) {
      EXPECT_NEAR(energy(once, 290.0), 14.413, 1e-4);
    }
    tweak_e_params(t.s, false);
    tweak_e_params(t.s, false);
    const Coefficients& c = t.s.detector_calibration.eparam;
    EXPECT_NEAR(c[0], once[0], 1e-5);
    EXPECT_NEAR(c[1], once[1], 1e-8);
    EXPECT_EQ(t.s.detector_calibration.ecal[1], c);
  }
}

// Detector 2 (E = 0.1 + 0.05 ch) with its lines at channels 287 and 2440, in a pattern of 4096
// channels. The tweak measures detector 2 only with channels observed on it, and against the
// channels where its own calibration expects the lines.
TEST(Co57Tweak, TakesOnlyTheTweakedDetectorsOwnChannels) {
  struct Case {
    const char* what;
    int observer;         // detector whose channels the observed ones are
    bool expected_stale;  // the expected channels are detector 1's (E = 0.05 ch)
    bool tweaked;
  };
  const Case cases[] = {
      {"observed on detector 1", 1, false, false},
      {"expected on detector 1's calibration", 2, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestSession t;
    Session& s = t.s;
    linear_detector(s, 1);
    s.info_level.level = 2;
    CurrentPattern& cp = s.current_pattern;
    cp.npts = 4096;
    for (int p = 1; p <= cp.npts; ++p) cp.x_values[static_cast<std::size_t>(p)] = static_cast<float>(p - 1);
    s.detector_calibration.two_theta_code = 6.5f;
    s.detector_counts.ndet = 2;
    s.detector_counts.cur_det = 2;
    s.data_file_state.jdetect = 2;
    const Coefficients own{0.1, 0.05, 0.0, 0.0};
    s.detector_calibration.ecal[2] = own;
    s.detector_calibration.eparam = own;
    Co57TweakSetup& co = s.co57_tweak_setup;
    if (!k.expected_stale) {
      co.co57_channel[1] = 286.26f;  // (14.413 - 0.1) / 0.05
      co.co57_channel[2] = 2439.228f;
    }
    co.co57_channel[4] = k.observer == 2 ? 287.0f : 290.0f;
    co.co57_channel[5] = k.observer == 2 ? 2440.0f : 2445.0f;
    co.observed_detector = k.observer;
    tweak_e_params(s, false);
    const Coefficients& c = s.detector_calibration.ecal[2];
    EXPECT_EQ(s.detector_calibration.eparam, c);
    EXPECT_EQ(co.calibration_tweaked, k.tweaked ? 1 : 0);
    if (k.tweaked) {
      // Its observed channels land on the lines' energies; the expected channels of detector 1
      // gave 14.513 and 122.1614 there (0.1 keV off).
      EXPECT_NEAR(energy(c, 287.0), 14.413, 1e-4);
      EXPECT_NEAR(energy(c, 2440.0), 122.0614, 1e-4);
    } else {
      EXPECT_EQ(c, own);
      EXPECT_EQ(t.transcript(),
                " The Co57 channels observed are detector 1's: detector 2 is not tweaked with "
                "them (fit its lines with Fit Co57 Peaks, or type them in Tweak Setup); offset "
                "and slope unchanged.\n");
    }
  }
}

TEST(Co57Tweak, NoDetectorChangesNothing) {
  TestSession t;
  linear_detector(t.s, 1);
  t.s.data_file_state.jdetect = 0;
  tweak_e_params(t.s, false);
  EXPECT_EQ(t.transcript(), " Error in E-tweak: detector set to 0!\n");
  EXPECT_EQ(t.s.co57_tweak_setup.calibration_tweaked, 0);
  EXPECT_EQ(t.s.detector_calibration.eparam, (Coefficients{0.0, 0.05, 0.0, 0.0}));
}

}  // namespace
}  // namespace varesko

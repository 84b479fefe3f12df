#include "core/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "unit/support/test_session.h"

namespace varesko {
namespace {

// A cubic calibration of a realistic detector: about 0.03 keV per channel.
const Coefficients kCubic{0.0523, 0.03005, 1.2e-7, -4.0e-12};

// Reference values below were computed independently with python3: "path" values by emulating
// single precision (struct.pack("f") rounding after each single-precision step, which is exact
// for +, -, *, / of floats done in double), "double" values wholly in double precision.

TEST(Conversions, EnergyOfChannelFollowsThePrecisionPath) {
  struct Case {
    Coefficients c;
    float ch;
    float path;     // ch^2, ch^3 in single, sum in double, result single
    double exact;   // the same polynomial wholly in double precision
  };
  const Case cases[] = {
      {kCubic, 0.0f, 0.052299998700618744f, 0.0523},
      {kCubic, 10.0f, 0.3528119921684265f, 0.352811996},
      {kCubic, 100.25f, 3.066014528274536f, 3.0660144774249374},
      {kCubic, 1234.5f, 37.324378967285156f, 37.3243783661455},
      {kCubic, 3000.75f, 91.19729614257812f, 91.19729654724831},
      {kCubic, 4095.0f, 124.84465789794922f, 124.8446563705},
      // ch^3 rounded to single before it meets c3: the double path gives 1881.67236328125.
      {{0.0, 0.0, 0.0, 1e-6}, 1234.567f, 1881.6724853515625f, 1881.67236328125},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(energy_of_channel(c.c, c.ch), c.path) << c.ch;
    EXPECT_NEAR(energy_of_channel(c.c, c.ch), c.exact, 1e-6 * std::fabs(c.exact) + 1e-7) << c.ch;
  }
}

TEST(Conversions, DSpacingAndEnergyAtATwoTheta) {
  // python3: 6.19927 / (sin(6.5 * pi / 360) * value)
  EXPECT_NEAR(d_spacing_of_energy(54.67f, 6.5f), 2.000155065058642, 2e-6);
  EXPECT_NEAR(energy_of_d_spacing(2.0f, 6.5f), 54.67423870337797, 5e-5);
  EXPECT_NEAR(energy_of_d_spacing(3.0f, 6.5f), 36.44949246891865, 4e-5);
  // Round trip.
  EXPECT_NEAR(d_spacing_of_energy(energy_of_d_spacing(2.5f, 7.2f), 7.2f), 2.5f, 1e-6);
  // No angle: the arithmetic's infinity, not a crash.
  EXPECT_TRUE(std::isinf(d_spacing_of_energy(50.0f, 0.0f)));
}

struct CalibratedSession {
  explicit CalibratedSession(const Coefficients& c, float code = 6.5f, float pltend = 4095.0f) {
    t.s.detector_calibration.eparam = c;
    t.s.detector_calibration.two_theta_code = code;
    t.s.current_pattern.pltend = pltend;
  }
  test_support::TestSession t;
};

TEST(Conversions, EnergyToChannelFindsTheChannelOfAnEnergy) {
  CalibratedSession cs(kCubic);
  // python3: the root of the double-precision cubic by bisection to full precision.
  struct Case {
    float energy;
    double channel;
  };
  const Case cases[] = {
      {14.413f, 476.9993583042009},  {122.0614f, 4004.708235588252},
      {74.956f, 2470.2737650536637}, {72.794f, 2399.5351613218863},
      {0.5f, 14.897616657158064},
  };
  for (const Case& c : cases) {
    float xacc = 1e-6f;
    // A keV step is 33 channels; a single-precision energy holds about 1e-5 keV here.
    EXPECT_NEAR(energy_to_channel(cs.t.s, c.energy, xacc), c.channel, 2e-3) << c.energy;
  }
  EXPECT_EQ(cs.t.transcript(), "");
}

// An energy is placed on the channels of the calibration given, whatever the two-theta code
// (a spectrum without a two-theta, two-theta data) and whatever the current set holds; only the
// reciprocal form (code below 0) changes the polynomial's variable to 1000/ch.
TEST(Conversions, ChannelOfEnergyNeedsNoTwoTheta) {
  struct Case {
    const char* what;
    Coefficients c;
    float code;
    float target;
    float high_end;
    double channel;  // 0: not found
  };
  const Case cases[] = {
      {"no two-theta", kCubic, 0.0f, 14.413f, 4095.0f, 476.9993583042009},
      {"a two-theta", kCubic, 6.5f, 122.0614f, 4095.0f, 4004.708235588252},
      {"two-theta data", kCubic, 101.0f, 74.956f, 4095.0f, 2470.2737650536637},
      {"beyond the upper end", kCubic, 0.0f, 122.0614f, 4000.0f, 0.0},
      // 2 + 0.2 * 1000 / ch = 10 at channel 25.
      {"reciprocal form", {2.0, 0.2, 0.0, 0.0}, -6.5f, 10.0f, 4095.0f, 25.0},
  };
  for (const Case& c : cases) {
    CalibratedSession cs(Coefficients{9.0, 9.0, 0.0, 0.0}, c.code, 100.0f);
    EXPECT_NEAR(channel_of_energy(cs.t.s, c.c, c.target, c.high_end), c.channel, 2e-3) << c.what;
    EXPECT_EQ(cs.t.transcript(), "") << c.what;
  }
}

TEST(Conversions, EnergyToChannelRoundTripsOnACubic) {
  for (const Coefficients& c :
       {kCubic, Coefficients{-0.31, 0.0298, 4.0e-7, 2.0e-11}, Coefficients{1.0, 0.05, 0.0, 0.0}}) {
    CalibratedSession cs(c);
    for (float ch : {10.5f, 57.25f, 480.0f, 1234.5f, 2047.75f, 3999.0f, 4094.5f}) {
      const float e = energy_of_channel(c, ch);
      EXPECT_NEAR(energy_to_channel(cs.t.s, e), ch, 2e-3) << ch << " c1 " << c[1];
    }
  }
}

TEST(Conversions, EnergyToChannelEndsOfTheSearch) {
  const Coefficients rising{0.5, 0.03, 0.0, 0.0};
  const Coefficients falling{130.0, -0.03, 0.0, 0.0};
  struct Case {
    const char* what;
    Coefficients c;
    float target;
    bool found;
  };
  const float at10 = energy_of_channel(rising, 10.0f);
  const float at_end = energy_of_channel(rising, 2000.0f);
  const Case cases[] = {
      {"exactly the value at channel 10", rising, at10, false},
      {"exactly the value at pltend", rising, at_end, false},
      {"below channel 10", rising, at10 - 0.01f, false},
      {"above pltend", rising, at_end + 0.01f, false},
      {"just inside channel 10", rising, at10 + 0.001f, true},
      {"just inside pltend", rising, at_end - 0.001f, true},
      {"falling calibration", falling, 100.0f, true},
      {"falling calibration at its channel 10", falling, energy_of_channel(falling, 10.0f), false},
  };
  for (const Case& c : cases) {
    CalibratedSession cs(c.c, 6.5f, 2000.0f);
    const float ch = energy_to_channel(cs.t.s, c.target);
    if (!c.found) {
      EXPECT_EQ(ch, 0.0f) << c.what;
      continue;
    }
    EXPECT_GE(ch, 10.0f) << c.what;
    EXPECT_LE(ch, 2000.0f) << c.what;
    EXPECT_NEAR(energy_of_channel(c.c, ch), c.target, 1e-4) << c.what;
  }
  // Falling: 130 - 0.03 ch = 100 at channel 1000.
  CalibratedSession cs(falling, 6.5f, 2000.0f);
  EXPECT_NEAR(energy_to_channel(cs.t.s, 100.0f), 1000.0f, 2e-3);
}

TEST(Conversions, EnergyToChannelAccuracyIsRepairedOrReported) {
  struct Case {
    float given;
    float after;
    bool reported;
  };
  const Case cases[] = {
      {0.0f, 1e-6f, false}, {-3.0f, 1e-6f, false}, {5.0f, 1e-6f, false},
      {1.0f, 1.0f, false},  {1e-3f, 1e-3f, false}, {1e-8f, 1e-8f, true},
  };
  for (const Case& c : cases) {
    CalibratedSession cs(kCubic);
    float xacc = c.given;
    const float ch = energy_to_channel(cs.t.s, 74.956f, xacc);
    EXPECT_EQ(xacc, c.after) << c.given;
    EXPECT_EQ(cs.t.transcript().rfind(" *** XACC =", 0) == 0, c.reported) << cs.t.transcript();
    EXPECT_NEAR(ch, 2470.2737650536637, std::max(2e-3f, c.after)) << c.given;
  }
}

TEST(Conversions, TooManyBisectionsOnlyAtLevelOne) {
  // From channel 10 to 40000 the step stays above 1e-8 for all 40 halvings.
  for (int level : {1, 2}) {
    CalibratedSession cs(Coefficients{0.0, 0.01, 0.0, 0.0}, 6.5f, 40000.0f);
    cs.t.s.info_level.level = level;
    float xacc = 1e-8f;
    const float ch = energy_to_channel(cs.t.s, 123.456f, xacc);
    EXPECT_NEAR(ch, 12345.6f, 0.01f);
    const std::string tr = cs.t.transcript();
    const std::size_t at = tr.find(" Too many bisections");
    if (level == 1) {
      ASSERT_NE(at, std::string::npos) << tr;
      const std::string line = tr.substr(at, tr.find('\n', at) - at);
      // 1X, the text, three F13.9 and two F10.4 fields.
      EXPECT_EQ(line.size(), 1u + 19u + 3u * 13u + 2u * 10u) << line;
      EXPECT_EQ(line.substr(33, 13), "  0.000000010") << line;  // the accuracy
    } else {
      EXPECT_EQ(at, std::string::npos) << tr;
    }
  }
}

TEST(Conversions, EnergyToChannelDSpacingForms) {
  // Code below 0: the d-spacing at |code| through the reciprocal variable u = 1000/ch.
  // python3: root of 6.19927 / ((2 + 0.2 * 1000 / ch) * sin(3.25 deg)) = d.
  const Coefficients c{2.0, 0.2, 0.0, 0.0};
  struct Case {
    float d;
    double channel;
  };
  for (const Case& k : {Case{10.0f, 22.384265049028954}, Case{20.0f, 57.679709051698936},
                        Case{40.0f, 272.58654304698007}}) {
    CalibratedSession cs(c, -6.5f);
    EXPECT_NEAR(energy_to_channel(cs.t.s, k.d), k.channel, 1e-3 * k.channel) << k.d;
  }
  // Code exactly 0: every d-spacing is infinite, nothing is bracketed.
  CalibratedSession zero(kCubic, 0.0f);
  EXPECT_EQ(energy_to_channel(zero.t.s, 2.0f), 0.0f);
  EXPECT_EQ(zero.t.transcript(), "");
}

// Where the energy crosses 0 keV between the ends, the d form jumps through infinity: the
// values at the ends differ in sign, but no channel has the target d-spacing. The energy form
// crosses the target there as it should.
TEST(Conversions, EnergyToChannelPoleIsNoBracket) {
  const Coefficients falls_through_zero{80.0, -0.5, 0.0, 0.0};  // 0 keV at channel 160
  const Coefficients reciprocal_zero{-1.0, 0.1, 0.0, 0.0};      // 0 keV at u = 10, channel 100
  struct Case {
    const char* what;
    Coefficients c;
    float code;
    float target;
    double channel;  // 0: not found
  };
  const Case cases[] = {
      {"code 0, the ends at +inf and -inf", falls_through_zero, 0.0f, 2.0f, 0.0},
      {"reciprocal d form", reciprocal_zero, -6.5f, 5.0f, 0.0},
      {"energy form", falls_through_zero, 6.5f, 2.0f, 156.0},
  };
  for (const Case& c : cases) {
    CalibratedSession cs(c.c, c.code);
    EXPECT_NEAR(energy_to_channel(cs.t.s, c.target), c.channel, 1e-3) << c.what;
    EXPECT_EQ(cs.t.transcript(), "") << c.what;
  }
}

TEST(Conversions, ChannelToTwoTheta) {
  // python3 in double: E from the cubic, d = 6.19927 / (sin(t * pi / 360) * E),
  // 2 asin(wavelength / 2d) in degrees.
  struct Case {
    float tth;
    float ch;
    float wavelength;
    double expected;
  };
  const Case cases[] = {
      {6.5f, 1500.0f, 0.4f, 9.522933232569663},
      {6.5f, 800.0f, 0.3344f, 4.235441872703037},
      {7.0f, 2000.0f, 1.0f, 34.721464287734456},
      {12.0f, 300.0f, 0.7093f, 6.223718445636036},
  };
  for (const Case& c : cases) {
    CalibratedSession cs(kCubic);
    cs.t.s.detector_calibration.tthedf = c.tth;
    EXPECT_NEAR(channel_to_two_theta(cs.t.s, c.ch, c.wavelength), c.expected, 2e-5 * c.expected)
        << c.ch;
  }
}

TEST(Conversions, ChannelToTwoThetaFallBacks) {
  {  // tthedf 0: the current two-theta is used and kept in tthedf.
    CalibratedSession cs(kCubic, 6.5f);
    cs.t.s.detector_calibration.tthedf = 0.0f;
    EXPECT_NEAR(channel_to_two_theta(cs.t.s, 1500.0f, 0.4f), 9.522933232569663, 2e-4);
    EXPECT_EQ(cs.t.s.detector_calibration.tthedf, 6.5f);
  }
  {  // No two-theta at all: the channel itself; tthedf takes the code's value.
    CalibratedSession cs(kCubic, -2.0f);
    cs.t.s.detector_calibration.tthedf = 0.0f;
    EXPECT_EQ(channel_to_two_theta(cs.t.s, 1500.0f, 0.4f), 1500.0f);
    EXPECT_EQ(cs.t.s.detector_calibration.tthedf, -2.0f);
  }
  {  // No calibration: the channel itself.
    CalibratedSession cs(Coefficients{0.0, 0.0, 0.0, 0.0}, 6.5f);
    cs.t.s.detector_calibration.tthedf = 6.5f;
    EXPECT_EQ(channel_to_two_theta(cs.t.s, 733.0f, 0.4f), 733.0f);
  }
  {  // A wavelength longer than twice the d-spacing: no angle.
    CalibratedSession cs(kCubic, 6.5f);
    cs.t.s.detector_calibration.tthedf = 6.5f;
    EXPECT_EQ(channel_to_two_theta(cs.t.s, 1500.0f, 5.0f), -1.0f);
  }
  {  // A channel of energy 0 or below has no d-spacing: no angle (not 0 or a negative one).
    CalibratedSession cs(Coefficients{-0.5, 0.25, 0.0, 0.0}, 6.5f);
    cs.t.s.detector_calibration.tthedf = 6.5f;
    for (const float ch : {0.0f, 2.0f}) EXPECT_EQ(channel_to_two_theta(cs.t.s, ch, 0.4f), -1.0f) << ch;
  }
}

TEST(Conversions, PolyfitDeg1) {
  const std::vector<double> x{1, 2, 3, 4, 5, 6};
  const std::vector<double> y{2.9, 5.2, 6.8, 9.1, 11.0, 13.2};
  const PolyFitResult r = polyfit_deg1(x, y);
  ASSERT_TRUE(r.ok());
  // python3, closed-form least squares in double precision.
  EXPECT_NEAR(r.coef[0], 0.9133333333333349, 1e-12);
  EXPECT_NEAR(r.coef[1], 2.034285714285714, 1e-12);
  EXPECT_NEAR(r.statistic(2), 8.033333333333333, 1e-12);
  EXPECT_NEAR(r.statistic(5), 99.84453781512603, 1e-9);

  const std::vector<double> one{3.0};
  EXPECT_FALSE(polyfit_deg1(one, one).ok());
}

}  // namespace
}  // namespace varesko

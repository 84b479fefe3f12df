// "Least Squares Fit Selected Data": fits against independent least squares, the two-theta
// scan, the choice of detectors, the cases without a fit, and the two result windows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/least_squares.h"
#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "core/session.h"
#include "platform/menu_model.h"
#include "platform/plot.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::ScratchDir;
using test_support::TestSession;

// Lines of detector d: rows 1..5 hold the start values (Co57 14.413, 122.0614, 136.4743 keV,
// lead K-alpha1 74.956 and K-alpha2 72.794 keV), observed at these channels; row 6 a d-spacing.
constexpr float kChannels[6] = {0.0f, 290.25f, 2445.5f, 2733.75f, 1501.0f, 1457.75f};

void use_rows(Session& s, int d, std::initializer_list<int> rows) {
  for (int r : rows) {
    if (r == 6) {  // a d-spacing of 3 A, at 700.0
      s.calibration_line_table.line_value[6][static_cast<std::size_t>(d)] = 3.0f;
      s.calibration_line_table.line_channel[6][static_cast<std::size_t>(d)] = 700.0f;
      s.calibration_line_table.line_use[6][static_cast<std::size_t>(d)] = 1;
      continue;
    }
    s.calibration_line_table
        .line_channel[static_cast<std::size_t>(r)][static_cast<std::size_t>(d)] = kChannels[r];
    s.calibration_line_table.line_use[static_cast<std::size_t>(r)][static_cast<std::size_t>(d)] = 1;
  }
}

std::string after(const std::string& text, const std::string& start) {
  const std::size_t p = text.find(start);
  return p == std::string::npos ? std::string() : text.substr(p);
}

TEST(CalibrationLeastSquares, AgainstExactLeastSquares) {
  // Coefficients and R squared from python3: the normal equations solved exactly with
  // fractions.Fraction on the float values of channels and energies.
  struct Case {
    int order;
    std::vector<int> rows;
    std::vector<double> coef;
    double r_squared;
  };
  const Case cases[] = {
      {1, {1, 2, 3}, {-0.08620433393984042, 0.0499510592695927}, 99.99999880301992},
      {2,
       {1, 2, 3, 4, 5},
       {-0.11475674343638198, 0.05007308948797339, -4.2198100045568557e-08},
       99.99998928501515},
      {3,
       {1, 2, 3, 4, 5},
       {-0.19447079985169244, 0.05041814074001833, -3.3236222878194315e-07, 6.470258967950523e-11},
       99.99999983074363},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    TestSession t;
    t.s.energy_calibration_setup.fit_order = c.order;
    for (int r : c.rows) use_rows(t.s, 1, {r});
    ecalib_least_squares(t.s, false);
    const EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
    for (std::size_t k = 0; k < 4; ++k) {
      const double want = k < c.coef.size() ? c.coef[k] : 0.0;
      EXPECT_NEAR(e.cfit[1][k], want, std::fabs(want) * 1e-9) << "c" << k;
    }
    EXPECT_NEAR(e.r_squared_scan[1], c.r_squared, 1e-5);
    EXPECT_EQ(e.fitted_points, static_cast<int>(c.rows.size()));
    // Without the scan: one fit at the detector's fitted two-theta, which stays. The data's
    // two-theta (none here) is no business of the fit.
    EXPECT_EQ(e.fitted_two_theta[1], 6.5f);
    EXPECT_EQ(e.tth_edit, 6.5f);
    EXPECT_EQ(t.s.detector_calibration.two_theta_code, 0.0f);
  }
}

TEST(CalibrationLeastSquares, PrintedResult) {
  TestSession t;
  use_rows(t.s, 1, {1, 2, 3});
  ecalib_least_squares(t.s, false);
  EXPECT_EQ(t.transcript(),
            "\n"
            " TTH:     6.500000                    Detector:  1\n"
            " E-params: -0.86204334E-01  0.49951059E-01  0.00000000E+00  0.00000000E+00\n"
            " Best R squared:  99.9999988 at point   1\n");
}

TEST(CalibrationLeastSquares, DSpacingLineEntersAtTheTwoTheta) {
  TestSession t;
  t.s.calibration_line_table.line_value[6][1] = 3.0f;
  t.s.calibration_line_table.line_channel[6][1] = 700.0f;
  t.s.calibration_line_table.line_use[6][1] = 1;
  use_rows(t.s, 1, {2});
  const std::vector<CalibrationPair> pairs = calibration_pairs(t.s, 1, 6.5f);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].energy, static_cast<double>(122.0614f));
  // 6.19927 / (3 sin(3.25 deg)) = 36.4494934 keV (python3, double precision).
  EXPECT_EQ(pairs[1].channel, 700.0);
  EXPECT_NEAR(pairs[1].energy, 36.449493408203125, 1e-5);
  // A row with its value, channel or use flag 0 does not enter; rows 13..20 never do.
  t.s.calibration_line_table.line_value[13][1] = 50.0f;
  t.s.calibration_line_table.line_channel[13][1] = 1000.0f;
  t.s.calibration_line_table.line_use[13][1] = 1;
  t.s.calibration_line_table.line_channel[2][1] = 0.0f;
  EXPECT_EQ(calibration_pairs(t.s, 1, 6.5f).size(), 1u);
}

// Detector 1 on E = 0.1 + 0.05 ch: the Co57 lines at their channels and a d-spacing of 2.0
// Angstrom that diffracts at two-theta 6.6 (53.8467 keV, channel 1074.93; python3).
void scan_case(Session& s) {
  CalibrationLineTable& tab = s.calibration_line_table;
  const float channels[4] = {0.0f, 286.26f, 2439.228f, 2727.486f};
  for (std::size_t r = 1; r <= 3; ++r) {
    tab.line_channel[r][1] = channels[r];
    tab.line_use[r][1] = 1;
  }
  tab.line_value[6][1] = 2.0f;
  tab.line_channel[6][1] = 1074.9347649756664f;
  tab.line_use[6][1] = 1;
  s.energy_calibration_setup.optimise_tth = 1;
  s.detector_calibration.two_theta_code = 6.4f;  // the data's two-theta
}

TEST(CalibrationLeastSquares, TwoThetaScanFindsTheConsistentAngle) {
  TestSession t;
  scan_case(t.s);
  ecalib_least_squares(t.s, false);
  const EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
  // Points 6.0 .. 7.0, each the one before plus 0.001 in single precision; point 601 is
  // 6.599956512451172 (python3 with float32 rounding after every step).
  EXPECT_EQ(e.fitted_two_theta[1], 6.599956512451172f);
  EXPECT_EQ(e.tth_edit, 6.599956512451172f);
  EXPECT_EQ(t.s.detector_calibration.two_theta_code, 6.4f);  // the data's, untouched
  for (std::size_t k = 1; k <= 1001; ++k)
    EXPECT_LE(e.r_squared_scan[k], e.r_squared_scan[601]) << k;
  EXPECT_LT(e.r_squared_scan[1], e.r_squared_scan[601]);
  EXPECT_NE(t.transcript().find(" TTH:     6.599957"), std::string::npos) << t.transcript();
  EXPECT_NE(t.transcript().find(" at point 601\n"), std::string::npos);
}

// A scan of 201 points whose best R squared lies at one of its ends does not hold the best
// two-theta: R squared still rises there. Such an edge angle was installed without a word (its
// calibration c0 0.297 keV against the true 0.100). It is now said, with the advice to widen
// the scan, and the detector keeps its fitted calibration; a best angle inside the scan is
// installed as before. Best points and angles from python3 (each point the one before plus
// 0.001 in float32, R squared of the straight line in double precision).
TEST(CalibrationLeastSquares, BestTwoThetaAtTheEdgeOfTheScanIsNotInstalled) {
  struct Case {
    const char* what;
    float f0;
    int point;        // the best point, 0 when it lies at an edge
    float best_tth;   // installed, or named at the edge
    const char* ends;  // the scan's ends, as said
  };
  const Case cases[] = {
      {"inside", 6.55f, 151, 6.5999894f, ""},
      {"upper edge", 6.45f, 0, 6.5499854f, "6.350000 to 6.549985"},
      {"lower edge", 6.75f, 0, 6.65f, "6.650000 to 6.849986"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession t;
    scan_case(t.s);
    EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
    e.tth_points = 201;
    e.fitted_two_theta[1] = c.f0;
    e.cfit[1] = {1.0, 2.0, 3.0, 4.0};
    ecalib_least_squares(t.s, false);
    const std::string tr = t.transcript();
    if (c.point > 0) {
      EXPECT_EQ(e.fitted_two_theta[1], c.best_tth);
      EXPECT_EQ(e.tth_edit, c.best_tth);
      // The straight line through the lines at that angle: c0 = 0.10003988, c1 = 0.04999999.
      EXPECT_NEAR(e.cfit[1][0], 0.10003988, 1e-5);
      EXPECT_NEAR(e.cfit[1][1], 0.04999999, 1e-7);
      EXPECT_NE(tr.find(" at point " + std::to_string(c.point) + "\n"), std::string::npos) << tr;
      EXPECT_EQ(tr.find("edge"), std::string::npos) << tr;
      continue;
    }
    EXPECT_EQ(e.fitted_two_theta[1], c.f0);
    EXPECT_EQ(e.cfit[1], (Coefficients{1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(e.tth_edit, 6.5f);
    char angle[16];
    std::snprintf(angle, sizeof angle, "%.6f", static_cast<double>(c.best_tth));
    EXPECT_EQ(tr, std::string("\n Detector 1: the best two-theta ") + angle +
                      " lies at the edge of the scan (" + c.ends +
                      "), so the best fit lies beyond it: widen the scan (TTh points or "
                      "TTh-inc) and fit again. Its fitted calibration and two-theta are kept.\n");
  }
}

// A scan around a small two-theta reaches below 0, where the d-spacing's energy (computed from
// |t|) mirrors the positive side: the mirror point came first and won, and a negative two-theta
// (the code of a reciprocal calibration) became the fitted one. Such points give no fit.
TEST(CalibrationLeastSquares, ScanPassesOverAnglesNoDetectorHas) {
  TestSession t;
  scan_case(t.s);
  // 12 A diffracting at two-theta 0.25: 236.7949 keV, channel 4733.897 (python3).
  t.s.calibration_line_table.line_value[6][1] = 12.0f;
  t.s.calibration_line_table.line_channel[6][1] = 4733.897f;
  t.s.energy_calibration_setup.fitted_two_theta[1] = 0.2f;
  t.s.detector_calibration.two_theta_code = 0.2f;
  ecalib_least_squares(t.s, false);
  const EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
  EXPECT_NEAR(e.fitted_two_theta[1], 0.25f, 1.5e-3);
  EXPECT_EQ(e.r_squared_scan[1], 0.0f);  // two-theta -0.3
}

TEST(CalibrationLeastSquares, ScanNeedsEnergiesAndDSpacings) {
  // Only a mix determines the two-theta. With energies alone it does not enter the fit, and
  // every point once tied, so the scan's first point, 6.0, became the fitted two-theta; with
  // d-spacings alone every energy scales with 1/sin(theta), R squared is the same at every
  // angle, and rounding noise picked the "best" one. The two-theta now stays, with the reason.
  struct Case {
    const char* what;
    bool energies;
    int d_spacings;  // rows 6 and 7 used
    int order;
    const char* why;
  };
  const Case cases[] = {
      {"energies only", true, 0, 1,
       "no line used is a d-spacing, so the two-theta does not enter the fit"},
      {"d-spacings only", false, 2, 1,
       "every line used is a d-spacing, so R squared is the same at every two-theta"},
      // Three energies and a d-spacing for the four coefficients of a cubic: an exact fit at
      // every angle, R squared 100 everywhere.
      {"no more lines than coefficients", true, 1, 3,
       "4 lines fit a polynomial of order 3 exactly at every two-theta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession t;
    scan_case(t.s);
    CalibrationLineTable& tab = t.s.calibration_line_table;
    for (std::size_t r = 1; r <= 3; ++r) tab.line_use[r][1] = c.energies ? 1 : 0;
    // A second d-spacing (1.5 A at 6.6 degrees: 71.7956 keV, channel 1433.91; python3).
    tab.line_value[7][1] = 1.5f;
    tab.line_channel[7][1] = 1433.912f;
    tab.line_use[7][1] = c.d_spacings >= 2 ? 1 : 0;
    tab.line_use[6][1] = c.d_spacings >= 1 ? 1 : 0;
    t.s.energy_calibration_setup.fit_order = c.order;
    ecalib_least_squares(t.s, false);
    const EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
    EXPECT_EQ(e.fitted_two_theta[1], 6.5f);
    EXPECT_EQ(e.tth_edit, 6.5f);
    EXPECT_EQ(e.tth_not_fitted[1], c.d_spacings > 0 ? 0 : 1);
    const std::string tr = t.transcript();
    EXPECT_EQ(tr.find(" Detector 1: " + std::string(c.why) +
                      "; two-theta not optimised, it stays 6.500000.\n"),
              0u)
        << tr;
    EXPECT_NE(tr.find(" TTH:     6.500000"), std::string::npos);
    EXPECT_NE(tr.find(" at point   1\n"), std::string::npos);
  }
}

TEST(CalibrationLeastSquares, FitAllSelectedDetectors) {
  TestSession t;
  t.s.energy_calibration_setup.fit_all_detectors = 1;
  t.s.data_file_state.jdetect = 2;
  t.s.peak_fit_setup.detector_selection.fill(0);
  for (int d : {1, 3, 5, 11}) {
    t.s.peak_fit_setup.detector_selection[static_cast<std::size_t>(d)] = 1;
    use_rows(t.s, d, {1, 2, 3});
  }
  t.s.detector_counts.ndet = 12;
  ecalib_least_squares(t.s, false);
  const std::string tr = t.transcript();
  EXPECT_NE(tr.find("Detector:  1\n"), std::string::npos);
  EXPECT_NE(tr.find("Detector:  3\n"), std::string::npos);
  EXPECT_NE(tr.find("Detector:  5\n"), std::string::npos);
  EXPECT_EQ(tr.find("Detector: 11\n"), std::string::npos);  // 11 and 12 have no selection box
  EXPECT_EQ(tr.find("Detector:  2\n"), std::string::npos);
  EXPECT_EQ(t.s.data_file_state.jdetect, 2);
  EXPECT_NEAR(t.s.energy_calibration_setup.cfit[5][1], 0.0499510592695927, 1e-12);
  EXPECT_EQ(t.s.energy_calibration_setup.cfit[2][1], 0.0);
}

TEST(CalibrationLeastSquares, DetectorsWithoutAFitKeepTheirCalibration) {
  struct Case {
    const char* what;
    int order;
    std::initializer_list<int> rows;
    int optimise, points;
    const char* message;  // "" for none
  };
  const Case cases[] = {
      {"order outside 1..3", 4, {1, 2, 3, 4, 5}, 0, 1001, ""},
      {"order 0", 0, {1, 2, 3}, 0, 1001, ""},
      {"too few lines for the order",
       3,
       {1, 2, 3},
       0,
       1001,
       " No E-calibration fit for detector 1 (too few points); its fitted calibration is kept.\n"},
      {"no lines",
       1,
       {},
       0,
       1001,
       " No E-calibration fit for detector 1 (too few points); its fitted calibration is kept.\n"},
      {"no scan points",
       1,
       {1, 2, 3, 6},
       1,
       -3,
       " No E-calibration fit for detector 1 (no two-theta points); its fitted calibration is "
       "kept.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession t;
    EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
    e.fit_order = c.order;
    e.optimise_tth = c.optimise;
    e.tth_points = c.points;
    e.cfit[1] = {1.0, 2.0, 3.0, 4.0};
    e.fitted_two_theta[1] = 7.25f;
    t.s.detector_calibration.two_theta_code = 7.0f;  // the data's; a fit of nothing once set 7.25
    use_rows(t.s, 1, c.rows);
    ecalib_least_squares(t.s, false);
    EXPECT_EQ(e.cfit[1], (Coefficients{1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(e.fitted_two_theta[1], 7.25f);
    EXPECT_EQ(t.s.detector_calibration.two_theta_code, 7.0f);
    EXPECT_EQ(e.tth_edit, 6.5f);
    EXPECT_EQ(after(t.transcript(), " No"), c.message);
  }
}

TEST(CalibrationLeastSquares, DSpacingLinesNeedATwoTheta) {
  // A d-spacing line has an energy only at the two-theta of the data it was measured in. The
  // check once read the set-up's fitted two-theta (6.5 from the start) instead of the data's,
  // and data without a two-theta were fitted with their d-spacings at 6.5 degrees. Energies
  // alone need none. Detector 2 is fitted under "Fit All" while detector 1 is active: its own
  // two-theta counts, not the current one.
  struct Case {
    const char* what;
    int det;
    bool d_row;
    float fitted_tth, code, tth_det2;
    const char* message;  // "" when fitted
  };
  const char* no_data_angle =
      "has no two-theta (none in the data, or 0): its d-spacing lines have no energy (type its "
      "two-theta in E-Calib Setup and fit again); its fitted calibration is kept.\n";
  const Case cases[] = {
      {"data without a two-theta", 1, true, 6.5f, 0.0f, 0.0f, no_data_angle},
      {"two-theta data", 1, true, 6.5f, 101.0f, 0.0f, no_data_angle},
      {"no fitted two-theta", 1, true, 0.0f, 6.5f, 0.0f,
       "has no fitted two-theta to turn its d-spacing lines into energies (type it in E-Calib "
       "Setup and fit again); its fitted calibration is kept.\n"},
      {"energies only", 1, false, 6.5f, 0.0f, 0.0f, ""},
      {"data with a two-theta", 1, true, 6.5f, 6.5f, 0.0f, ""},
      {"another detector without one", 2, true, 6.5f, 6.5f, 0.0f, no_data_angle},
      {"another detector with one", 2, true, 6.5f, 0.0f, 6.5f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession t;
    const auto d = static_cast<std::size_t>(c.det);
    EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
    e.fitted_two_theta[d] = c.fitted_tth;
    e.cfit[d] = {1.0, 2.0, 3.0, 4.0};
    t.s.data_file_state.jdetect = 1;
    t.s.detector_calibration.two_theta_code = c.code;
    t.s.detector_calibration.tth_detector[2] = c.tth_det2;
    if (c.det == 2) {
      e.fit_all_detectors = 1;
      t.s.detector_counts.ndet = 2;
      t.s.peak_fit_setup.detector_selection.fill(0);
      t.s.peak_fit_setup.detector_selection[2] = 1;
    }
    use_rows(t.s, c.det, {1, 2, 3});
    if (c.d_row) use_rows(t.s, c.det, {6});
    ecalib_least_squares(t.s, false);
    if (*c.message == '\0') {
      EXPECT_NEAR(e.cfit[d][1], 0.05, 1e-3);
      EXPECT_EQ(t.transcript().find("Error"), std::string::npos) << t.transcript();
      continue;
    }
    EXPECT_EQ(e.cfit[d], (Coefficients{1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(t.transcript(), " Error in E-cal least squares: detector " +
                                  std::to_string(c.det) + " " + c.message);
  }
}

// "Fit All": each detector's goodness-of-fit table places the fitted energies on that
// detector's own calibration, and the current two-theta stays the active detector's (it was
// left at the last detector's).
TEST(CalibrationLeastSquares, EachDetectorOnItsOwnCalibration) {
  TestSession t("answer OK\ntype \"\"\nanswer OK\ntype \"\"\n"
                "answer OK\ntype \"\"\nanswer OK\ntype \"\"\n");
  EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
  e.fit_all_detectors = 1;
  e.plot_gof = 1;
  t.s.detector_counts.ndet = 2;
  t.s.peak_fit_setup.detector_selection.fill(0);
  t.s.peak_fit_setup.detector_selection[1] = 1;
  t.s.peak_fit_setup.detector_selection[2] = 1;
  DetectorCalibration& cal = t.s.detector_calibration;
  cal.ecal[1] = {0.0, 0.05, 0.0, 0.0};
  cal.ecal[2] = {0.0, 0.025, 0.0, 0.0};  // detector 2 spreads the energies over twice the channels
  cal.eparam = cal.ecal[1];
  cal.two_theta_code = 4.0f;
  e.fitted_two_theta[2] = 7.0f;
  CurrentPattern& cp = t.s.current_pattern;
  cp.npts = 8192;
  cp.pltend = 2000.0f;  // a zoom: the table's channels are not bound to it
  for (std::size_t p = 1; p <= 8192; ++p) cp.x_values[p] = static_cast<float>(p - 1);
  use_rows(t.s, 1, {1, 2, 3});
  use_rows(t.s, 2, {1, 2, 3});
  ecalib_least_squares(t.s, false);
  EXPECT_EQ(cal.two_theta_code, 4.0f);
  EXPECT_EQ(t.s.data_file_state.jdetect, 1);
  // The fitted 122.06911 keV (python3, the exact least-squares line through rows 1..3) on each
  // detector's own calibration: 2441.382 on E = 0.05 ch, 4882.764 on E = 0.025 ch.
  const std::string tr = t.transcript();
  const std::size_t first = tr.find(" 2445.5000   122.06140     122.06911    -7.70974      ");
  ASSERT_NE(first, std::string::npos) << tr;
  const std::size_t second = tr.find(" 2445.5000   122.06140     122.06911    -7.70974      ",
                                     first + 1);
  ASSERT_NE(second, std::string::npos) << tr;
  EXPECT_NEAR(std::stod(tr.substr(first + 54, 9)), 2441.382, 2e-3);
  EXPECT_NEAR(std::stod(tr.substr(second + 54, 9)), 4882.764, 4e-3);
}

// The result windows, inspected from a command run inside each window's Enter wait.
TEST(CalibrationLeastSquares, ResultWindows) {
  ScratchDir dir;
  TestSession t(
      "answer OK\nmenu \"Test\" \"Look\"\ntype \"\"\n"
      "answer OK\nmenu \"Test\" \"Look\"\ntype \"\"\n");
  setup_menus(t.s);
  struct Look {
    std::string device;
    std::vector<std::string> texts;
    std::vector<float> env;
    int file_item_flags = 0;
    int open_before_nested = 0;
  };
  std::vector<Look> looks;
  t.fe.insert_menu(13, 0, MENU_ENABLED, "Test", nullptr);
  t.fe.append_menu(13, MENU_ENABLED, "Look", [&](bool) {
    Look l;
    const int id = t.s.energy_calibration_setup.extra_graphics_id;
    const PlotDevice* dev = t.s.plot.device(id);
    ASSERT_NE(dev, nullptr);
    l.device = dev->spec();
    l.texts = dev->page().texts();
    if (const PlotCall* env = dev->page().first(PlotCallKind::env)) l.env = env->num;
    const MenuItem* item = t.fe.menus().item(1, 1);
    l.file_item_flags = item ? MenuModel::flags_of(*item) : -1;
    // A least squares run inside the wait fits and prints, and opens no window of its own.
    l.open_before_nested = t.s.plot.open_count();
    ecalib_least_squares(t.s, false);
    EXPECT_EQ(t.s.plot.open_count(), l.open_before_nested);
    looks.push_back(l);
  });

  use_rows(t.s, 1, {1, 2, 3});
  t.s.energy_calibration_setup.plot_gof = 1;
  t.s.energy_calibration_setup.tth_points = 5;  // entries 2..5 from no earlier scan: 0
  t.s.detector_calibration.ecal[1] = {0.0, 0.05, 0.0, 0.0};
  t.s.current_pattern.npts = 4096;
  for (std::size_t p = 1; p <= 4096; ++p)
    t.s.current_pattern.x_values[p] = static_cast<float>(p - 1);
  t.fe.run_command([&] { ecalib_least_squares(t.s, false); });

  ASSERT_EQ(looks.size(), 2u);
  const std::string close_line =
      "** Enter (cr) in Varesko Text Window to close this graphics window. **";
  EXPECT_EQ(looks[0].device, "Varesko E-calibration R squared Graphics Window/W9");
  EXPECT_EQ(looks[0].texts, (std::vector<std::string>{"TTh point Number", "R squared",
                                                      "R squared Values", close_line}));
  ASSERT_EQ(looks[0].env.size(), 6u);
  EXPECT_EQ(looks[0].env[0], 1.0f);
  EXPECT_EQ(looks[0].env[1], 5.0f);
  EXPECT_EQ(looks[0].env[2], 0.0f);  // the smaller of 100 and the smallest value
  EXPECT_NEAR(looks[0].env[3], 99.9999988f, 1e-4);
  EXPECT_EQ(looks[1].device, "Varesko E-calibration Graphics Window/W9");
  EXPECT_EQ(looks[1].texts,
            (std::vector<std::string>{"Channel Number", "Energy Deltas (Ev)",
                                      "Estimate of GoF of Energy Calibration", close_line}));
  ASSERT_EQ(looks[1].env.size(), 6u);
  EXPECT_EQ(looks[1].env[1], 2048.0f);
  EXPECT_NEAR(looks[1].env[2], -7.70974f, 1e-4);
  EXPECT_NEAR(looks[1].env[3], 6.80025f, 1e-4);
  for (const Look& l : looks) EXPECT_EQ(l.file_item_flags & MENU_GRAYED, MENU_GRAYED);

  // Both windows closed, File item 1 back, no window recorded.
  EXPECT_EQ(t.s.energy_calibration_setup.extra_graphics_id, 0);
  EXPECT_EQ(MenuModel::flags_of(*t.fe.menus().item(1, 1)) & MENU_GRAYED, 0);
  EXPECT_EQ(t.s.plot.open_count(), 0);

  // The table of the goodness-of-fit window: rows computed with python3 from the exact
  // least-squares line; the channel on the detector's set (E = 0.05 ch) is checked loosely, as the
  // bisection stops within its accuracy.
  const std::string tr = t.transcript();
  const std::string head =
      "\n"
      "   Channel     Energy        Energy       Delta       Ch Calc     Delta\n"
      "  Observed    Accepted    Calculated   Energy(Ev)    From E-Cal  Channel\n";
  const std::size_t p = tr.find(head);
  ASSERT_NE(p, std::string::npos) << tr;
  struct Row {
    const char* start;  // channel, both energies and the energy delta: 54 characters
    double ch_calc;
  };
  const Row rows[3] = {
      {"  290.2500    14.41300      14.41209     0.90949      ", 288.2418},
      {" 2445.5000   122.06140     122.06911    -7.70974      ", 2441.3822},
      {" 2733.7500   136.47430     136.46750     6.80025      ", 2729.3501},
  };
  std::size_t at = p + head.size();
  for (const Row& row : rows) {
    const std::size_t end = tr.find('\n', at);
    const std::string line = tr.substr(at, end - at);
    ASSERT_EQ(line.size(), 72u) << line;
    EXPECT_EQ(line.substr(0, 54), row.start);
    EXPECT_NEAR(std::stod(line.substr(54, 9)), row.ch_calc, 2e-3) << line;
    at = end + 1;
  }
  EXPECT_EQ(tr.substr(at, 2), "\n\n");
  EXPECT_NE(tr.find("[box] Do not forget to close E-Calibration graphics window. | Enter return in "
                    "Varesko Text Window to close E-calibration graphics window. | OK"),
            std::string::npos);
}

}  // namespace
}  // namespace varesko

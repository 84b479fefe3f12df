// The least-squares profile engine: model values, the update rules, failures, its files, and
// fits that recover known peaks from synthetic spectra made with an independent
// double-precision pseudo-Voigt.

#include "fitting/lsq_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/profile.h"
#include "platform/units.h"
#include "unit/support/file_size_limit.h"
#include "unit/support/reference_profiles.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;

constexpr int kDetector = 3;
constexpr int kLogUnit = 19;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// A refine string of 40 characters: the given head, then `rest`.
std::string flags(std::string_view head, char rest = '0') {
  std::string f(head);
  f.resize(kMaxRefinedParameters, rest);
  return f;
}

struct Peak {
  float width;      // own FWHM (individual widths only)
  float intensity;  // integrated intensity
  float pos;
};

struct Model {
  float low = 0.0f, high = 0.0f, eta = 0.5f, width = 0.1f;
  std::vector<Peak> peaks;
  bool individual = false;
  bool asym = false;
  float sl = 0.0f, dl = 0.0f;
};

// Background, ETA, common width and peaks.
Model model(float low, float high, float eta = 0.5f, float width = 0.1f,
            std::vector<Peak> peaks = {}) {
  Model m;
  m.low = low;
  m.high = high;
  m.eta = eta;
  m.width = width;
  m.peaks = std::move(peaks);
  return m;
}

// Sets the range: counts, standard deviations 0 (the engine replaces them) and the points'
// abscissae first_x + i step.
void set_range(Session& s, const std::vector<float>& y, float first_x, float step) {
  FitWorkspace& w = s.fit_workspace;
  w.nfit = static_cast<int>(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) {
    w.xobs[i + 1] = first_x + static_cast<float>(i) * step;
    w.yobs[i + 1] = y[i];
    w.ysig[i + 1] = 0.0f;
  }
}

// Lays the model out in the parameter vector as the fitting session does. A layout longer
// than the vector (to test its refusal) is counted but not stored beyond it.
void set_model(Session& s, const Model& m) {
  PeakFitOptions& o = s.peak_fit_options;
  auto& x = s.fit_workspace.x;
  int n = 0;
  auto put = [&](float v) {
    if (++n <= static_cast<int>(kMaxParameters)) x[static_cast<std::size_t>(n)] = v;
  };
  o.individual_widths = m.individual ? 1 : 0;
  o.peak_stride = m.individual ? 3 : 2;
  o.npeaks = static_cast<int>(m.peaks.size());
  put(m.low);
  put(m.high);
  put(m.eta);
  if (!m.individual) put(m.width);
  for (const Peak& p : m.peaks) {
    if (m.individual) put(p.width);
    put(p.intensity);
    put(p.pos);
  }
  if (m.asym) {
    put(m.sl);
    put(m.dl);
  }
  o.nparams = n;
  o.asym_mode = m.asym ? 2 : 0;
}

void set_flags(Session& s, std::string_view first, std::string_view later) {
  s.fit_workspace.refine_flags[1] = flags(first);
  s.fit_workspace.refine_flags[2] = flags(later);
}

// A fresh session in a scratch folder, detector 3 active.
struct EngineTest : ::testing::Test {
  ScratchDir dir;
  TestSession t;
  Session& s = t.s;
  EngineTest() { s.data_file_state.jdetect = kDetector; }

  void open_log() {
    ASSERT_EQ(s.units.open(kLogUnit, "Varesko.log"), iostat::ok);
    s.data_file_state.log_on = 1;
  }
  std::string close_log() {
    s.units.close(kLogUnit);
    s.data_file_state.log_on = 0;
    return read_file("Varesko.log");
  }
  bool failed() const {
    return s.detector_calibration.fit_failed == 1 && s.auto_fit_setup.auto_fit_failed == 1;
  }
};

// ---- the model

TEST_F(EngineTest, BackgroundAndGoodnessOfFitWithNothingRefined) {
  // LOW BG 10 and HI BG 12: the background grows by 2 per x unit from first_x, whatever the
  // range's length.
  set_range(s, {0.0f, 4.0f, -3.0f, 25.0f, 16.0f}, 2.0f, 1.0f);
  set_model(s, model(10.0f, 12.0f, 0.5f, 0.1f));
  set_flags(s, "", "");
  s.fit_workspace.xsig[1] = 7.0f;
  s.fit_workspace.xshift[1] = 7.0f;
  profile_least_squares(s);
  const FitWorkspace& w = s.fit_workspace;
  const float bkg[] = {10.0f, 12.0f, 14.0f, 16.0f, 18.0f};
  for (std::size_t i = 1; i <= 5; ++i) {
    EXPECT_FLOAT_EQ(w.bkg[i], bkg[i - 1]);
    EXPECT_FLOAT_EQ(w.ycalc[i], bkg[i - 1]);
  }
  // Standard deviations of 0: sqrt of the count, 1 for counts of 0 and below.
  const float sig[] = {1.0f, 2.0f, 1.0f, 5.0f, 4.0f};
  for (std::size_t i = 1; i <= 5; ++i) EXPECT_FLOAT_EQ(w.ysig[i], sig[i - 1]);
  // Weighted squares over nfit (nothing refined): (100 + 64/4 + 289 + 81/25 + 4/16) / 5.
  EXPECT_FLOAT_EQ(w.gof, (100.0f + 16.0f + 289.0f + 3.24f + 0.25f) / 5.0f);
  EXPECT_EQ(w.x[1], 10.0f);
  EXPECT_EQ(w.x[2], 12.0f);
  for (std::size_t q = 1; q <= 4; ++q) {
    EXPECT_EQ(w.xsig[q], 0.0f);
    EXPECT_EQ(w.xshift[q], 0.0f);
  }
  EXPECT_EQ(s.detector_calibration.fit_failed, 0);
}

TEST_F(EngineTest, StraightLineAgainstTheClassicalSolution) {
  // A straight line, LOW BG and HI BG refined, with given standard deviations of 2 and a
  // scatter of up to 6: the engine converges to the weighted least-squares line and its
  // sigmas are those of the covariance (X^T W X)^-1 scaled by the goodness of fit, here
  // about 5. The classical solution is computed in double precision below.
  const int n = 41;
  const double step = 0.05;
  std::vector<float> y;
  for (int i = 0; i < n; ++i) {
    const double rel = i * step;
    y.push_back(static_cast<float>(50.0 + 30.0 * rel + ((i * 7) % 5 - 2) * 3.0));
  }
  set_range(s, y, 2.0f, static_cast<float>(step));
  for (int i = 1; i <= n; ++i) s.fit_workspace.ysig[static_cast<std::size_t>(i)] = 2.0f;
  set_model(s, model(40.0f, 40.0f));
  set_flags(s, "11", "11");
  profile_least_squares(s);

  double saa = 0.0, sab = 0.0, sbb = 0.0, say = 0.0, sby = 0.0;
  const double v = 1.0 / 4.0;
  for (int i = 0; i < n; ++i) {
    const double a = 1.0 - i * step, b = i * step;
    saa += v * a * a;
    sab += v * a * b;
    sbb += v * b * b;
    say += v * a * y[static_cast<std::size_t>(i)];
    sby += v * b * y[static_cast<std::size_t>(i)];
  }
  const double det = saa * sbb - sab * sab;
  const double low = (sbb * say - sab * sby) / det;
  const double high = (saa * sby - sab * say) / det;
  double chi2 = 0.0;
  for (int i = 0; i < n; ++i) {
    const double r = y[static_cast<std::size_t>(i)] - (low + (high - low) * i * step);
    chi2 += v * r * r;
  }
  const double gof = chi2 / (n - 2);
  const double sig_low = std::sqrt(sbb / det * gof);
  const double sig_high = std::sqrt(saa / det * gof);
  const FitWorkspace& w = s.fit_workspace;
  EXPECT_GT(gof, 3.0);
  EXPECT_NEAR(w.x[1], low, 0.2 * sig_low);
  EXPECT_NEAR(w.x[2], high, 0.2 * sig_high);
  EXPECT_NEAR(w.xsig[1], sig_low, 0.02 * sig_low);
  EXPECT_NEAR(w.xsig[2], sig_high, 0.02 * sig_high);
  EXPECT_NEAR(w.gof, gof, 0.02 * gof);
}

TEST_F(EngineTest, PeakAtAPointAndSixWidthsAway) {
  struct Case {
    float eta, step, centre, away;
  };
  // Unit width, intensity 50: the Gaussian's height 0.9394373 per unit intensity and nothing
  // beyond six widths; the Lorentzian's 0.6366197, and 0.6366197 / (1 + 4 * 36) at six.
  const Case cases[] = {
      {0.0f, 6.01f, 50.0f * 0.9394373f, 0.0f},
      {1.0f, 6.0f, 50.0f * 0.6366197f, 50.0f * 0.6366197f / 145.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.eta);
    set_range(s, {0.0f, 0.0f}, 7.0f, k.step);
    set_model(s, model(3.0f, 3.0f, k.eta, 1.0f, {{0.0f, 50.0f, 7.0f}}));
    set_flags(s, "", "");
    profile_least_squares(s);
    const FitWorkspace& w = s.fit_workspace;
    EXPECT_FLOAT_EQ(w.peak_part[1][1], k.centre);
    EXPECT_FLOAT_EQ(w.peak_part[1][2], k.away);
    EXPECT_FLOAT_EQ(w.ycalc[1], 3.0f + k.centre);
    EXPECT_FLOAT_EQ(w.ycalc[2], 3.0f + k.away);
  }
}

TEST_F(EngineTest, RunawayPositionIsResetBeforeTheModel) {
  for (const bool asym : {false, true}) {
    SCOPED_TRACE(asym);
    set_range(s, {0.0f, 0.0f, 0.0f}, 10.0f, 0.05f);
    Model m = model(0.0f, 0.0f, 0.0f, 0.1f, {{0.0f, 2.0f, 150000.0f}});
    m.asym = asym;  // S/L = D/L = 0: the fold is the symmetric profile
    set_model(s, m);
    set_flags(s, "", "");
    profile_least_squares(s);
    EXPECT_EQ(s.fit_workspace.x[6], 10.0f);
    EXPECT_FLOAT_EQ(s.fit_workspace.peak_part[1][1], 2.0f * 0.9394373f / 0.1f);
  }
}

// ---- the update rules

TEST_F(EngineTest, ParametersPushedPastTheirBoundAreHeldThere) {
  // A flat range at -50 from a background of 10: the best background within the bounds is 0.
  // LOW BG and HI BG are placed at 0 by the first iteration and held there, and the call ends
  // converged at once.
  set_range(s, std::vector<float>(11, -50.0f), 0.0f, 0.1f);
  set_model(s, model(10.0f, 10.0f, 0.5f, 0.1f));
  set_flags(s, "11", "11");
  profile_least_squares(s);
  const FitWorkspace& w = s.fit_workspace;
  EXPECT_EQ(w.x[1], 0.0f);
  EXPECT_EQ(w.x[2], 0.0f);
  EXPECT_EQ(w.xsig[1], 0.0f);  // held: not solved for
  EXPECT_EQ(w.xsig[2], 0.0f);
  EXPECT_EQ(w.converged, 1);
  EXPECT_EQ(s.detector_calibration.fit_failed, 0);
}

std::vector<float> textbook_peak_counts(double eta, double g, double area, double pos, double bkg,
                                        double first_x, double step, int n);

double textbook_pv(double eta, double g, double dx);

TEST_F(EngineTest, EtaStopsAt1_3AndTheIntensityFitsThere) {
  // Counts made with a Lorentzian fraction of 2.5; ETA and the intensity refined from 1.25 and
  // 80. ETA ends at its bound 1.3, and the intensity at the best one for that profile: the
  // weighted linear least squares of the counts on the profile, computed here.
  const std::vector<float> y = textbook_peak_counts(2.5, 0.1, 100.0, 5.0, 0.0, 4.5, 0.01, 101);
  set_range(s, y, 4.5f, 0.01f);
  set_model(s, model(0.0f, 0.0f, 1.25f, 0.1f, {{0.0f, 80.0f, 5.0f}}));
  set_flags(s, "00101", "00101");
  for (int call = 1; call <= 3; ++call) profile_least_squares(s);
  std::vector<double> p(y.size()), v(y.size());
  double sum_py = 0.0, sum_pp = 0.0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    p[i] = textbook_pv(1.3, 0.1, 4.5 + 0.01 * static_cast<double>(i) - 5.0);
    v[i] = y[i] > 0.0f ? 1.0 / y[i] : 1.0;
    sum_py += v[i] * p[i] * y[i];
    sum_pp += v[i] * p[i] * p[i];
  }
  const double best = sum_py / sum_pp;
  double chi2 = 0.0;
  for (std::size_t i = 0; i < y.size(); ++i) chi2 += v[i] * (y[i] - best * p[i]) * (y[i] - best * p[i]);
  const double sigma = std::sqrt(chi2 / static_cast<double>(y.size() - 2) / sum_pp);
  EXPECT_EQ(s.fit_workspace.x[3], 1.3f);
  EXPECT_NEAR(s.fit_workspace.x[5], best, 0.01 * sigma);
  EXPECT_EQ(s.fit_workspace.converged, 1);
}

TEST_F(EngineTest, FirstIterationTakesTheFirstRefineString) {
  // HI BG refined in the first iteration only, LOW BG in the later ones.
  std::vector<float> y;
  for (int i = 0; i < 21; ++i) y.push_back(100.0f + 20.0f * 0.05f * static_cast<float>(i));
  set_range(s, y, 3.0f, 0.05f);
  set_model(s, model(90.0f, 90.0f, 0.5f, 0.1f));
  set_flags(s, "01", "10");
  profile_least_squares(s);
  const FitWorkspace& w = s.fit_workspace;
  EXPECT_NE(w.x[2], 90.0f);    // moved by the first iteration
  EXPECT_EQ(w.xsig[2], 0.0f);  // fixed in the last one
  EXPECT_NE(w.x[1], 90.0f);
  EXPECT_GT(w.xsig[1], 0.0f);
}

TEST_F(EngineTest, AFitThatGetsWorseStepsBack) {
  // A Gaussian peak of width 0.05 at 5.5, started at width 0.005 and position 5.51: the first update (width, intensity,
  // position) overshoots and the fit gets much worse. The later iterations refine a second
  // peak of height 0 as well, whose position the model does not depend on: the first of them
  // that solves the normal equations finds them singular and ends the call, so x shows what
  // the iterations between did. Without the second peak's position the later iterations
  // refine nothing, so x shows the first update itself.
  struct Case {
    float start_width;
    bool rises;
  };
  for (const Case k : {Case{0.005f, true}, Case{0.055f, false}}) {
    SCOPED_TRACE(k.start_width);
    auto run = [&](const char* later) {
      TestSession t2;
      set_range(t2.s, textbook_peak_counts(0.0, 0.05, 100.0, 5.5, 10.0, 5.0, 0.01, 101), 5.0f, 0.01f);
      set_model(t2.s, model(10.0f, 10.0f, 0.0f, k.start_width, {{0.0f, 100.0f, 5.51f}, {0.0f, 0.0f, 5.3f}}));
      set_flags(t2.s, "000111", later);
      profile_least_squares(t2.s);
      return std::make_pair(t2.s.fit_workspace.x, t2.s.detector_calibration.fit_failed);
    };
    const auto [updated, failed_first] = run("");
    const auto [x, failed_second] = run("00011101");
    EXPECT_EQ(failed_first, 0);
    EXPECT_EQ(failed_second, 1);
    const float start[] = {k.start_width, 100.0f, 5.51f};
    for (std::size_t q = 4; q <= 6; ++q) {
      SCOPED_TRACE(q);
      const float before = start[q - 4];
      EXPECT_NE(updated[q], before);
      if (k.rises) {
        // Back to 1 % of the update, however often the fit gets worse again.
        EXPECT_FLOAT_EQ(x[q], before + 0.01f * (updated[q] - before));
      } else {
        EXPECT_EQ(x[q], updated[q]);
      }
    }
  }
}

// ---- failures

TEST_F(EngineTest, SingularNormalMatrix) {
  struct Case {
    const char* what;
    float step;
    Model model;
    const char* first;
  };
  const Case cases[] = {
      {"a peak of zero height with its width and position refined", 0.01f,
       model(5.0f, 5.0f, 0.5f, 0.1f, {{0.0f, 0.0f, 5.1f}}),
       "1111011"},
      {"a Gaussian peak more than six widths outside the range", 0.01f,
       model(5.0f, 5.0f, 0.0f, 0.1f, {{0.0f, 10.0f, 9.0f}}),
       "11001"},
      {"every point at one abscissa", 0.0f,
       model(5.0f, 5.0f, 0.5f, 0.1f), "11"},
      {"two peaks at one position", 0.01f,
       model(5.0f, 5.0f, 0.5f, 0.1f, {{0.0f, 10.0f, 5.1f}, {0.0f, 20.0f, 5.1f}}),
       "0000101"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestSession t2;
    Session& s2 = t2.s;
    s2.data_file_state.jdetect = kDetector;
    std::vector<float> y(21, 5.0f);
    y[10] = 40.0f;
    set_range(s2, y, 5.0f, k.step);
    set_model(s2, k.model);
    set_flags(s2, k.first, k.first);
    const auto before = s2.fit_workspace.x;
    profile_least_squares(s2);
    EXPECT_EQ(t2.transcript(), " **> Matrix Singular. Detector            3  <**\n");
    EXPECT_EQ(s2.detector_calibration.fit_failed, 1);
    EXPECT_EQ(s2.auto_fit_setup.auto_fit_failed, 1);
    EXPECT_EQ(s2.fit_workspace.x, before);
    EXPECT_TRUE(std::isfinite(s2.fit_workspace.gof));
    for (std::size_t i = 1; i <= 21; ++i) EXPECT_TRUE(std::isfinite(s2.fit_workspace.ycalc[i]));
  }
}

TEST_F(EngineTest, SingularMessageGoesToTheLogAtLevelNone) {
  open_log();
  s.info_level.level = 4;
  set_range(s, std::vector<float>(5, 1.0f), 1.0f, 0.0f);
  set_model(s, model(1.0f, 1.0f));
  set_flags(s, "11", "11");
  profile_least_squares(s);
  EXPECT_EQ(t.transcript(), "");
  EXPECT_EQ(close_log(), " **> Matrix Singular. Detector            3  <**\n");
  EXPECT_TRUE(failed());
}

TEST_F(EngineTest, AFitFailedEarlierChangesNoParameter) {
  std::vector<float> y;
  for (int i = 0; i < 11; ++i) y.push_back(static_cast<float>(20 + i));
  set_range(s, y, 0.0f, 0.1f);
  set_model(s, model(1.0f, 2.0f));
  set_flags(s, "11", "11");
  s.detector_calibration.fit_failed = 1;
  s.fit_workspace.xsig[1] = 7.0f;
  profile_least_squares(s);
  EXPECT_EQ(s.fit_workspace.x[1], 1.0f);
  EXPECT_EQ(s.fit_workspace.x[2], 2.0f);
  EXPECT_EQ(s.fit_workspace.xsig[1], 7.0f);
  EXPECT_FLOAT_EQ(s.fit_workspace.ycalc[11], 2.0f);  // the model is computed
  EXPECT_EQ(t.transcript(), "");
}

TEST_F(EngineTest, RangesAndLayoutsTheRecordsCannotHold) {
  struct Case {
    const char* what;
    int nfit;
    int nparams;  // 0: as the model lays it out
    int stride;   // 0: as the model lays it out
    Model model;
    const char* refine;
    const char* message;
  };
  Model twenty_one;
  for (int k = 0; k < 21; ++k) twenty_one.peaks.push_back({0.1f, 10.0f, 5.0f + 0.1f * static_cast<float>(k)});
  Model asym_model;
  asym_model.asym = true;
  Model twenty_one_individual = twenty_one;
  twenty_one_individual.individual = true;
  const Case cases[] = {
      {"no points", 0, 0, 0, {}, "1", " **> Bad fit range:     0 points (1 to 3500). Detector  3 <**"},
      {"more points than the arrays hold", 3501, 0, 0, {}, "1",
       " **> Bad fit range:  3501 points (1 to 3500). Detector  3 <**"},
      {"21 peaks", 100, 0, 0, twenty_one, "1",
       " **> Too many peaks in range:  21 (at most 20). Detector  3 <**"},
      {"21 peaks with individual widths (66 parameters)", 100, 0, 0, twenty_one_individual, "1",
       " **> Too many peaks in range:  21 (at most 20). Detector  3 <**"},
      {"a peak stride of 0", 100, 6, 0, {}, "1",
       " **> Bad parameter count:   6, peak stride  0. Detector  3 <**"},
      {"a parameter count between layouts", 100, 5, 2, {}, "1",
       " **> Bad parameter count:   5, peak stride  2. Detector  3 <**"},
      {"asymmetry without room for S/L and D/L", 100, 4, 2, asym_model, "1",
       " **> Bad parameter count:   4, peak stride  2. Detector  3 <**"},
      {"fewer points than refined parameters", 3, 0, 0, {}, "1111",
       " **> Too few points:    3 for  4 refined parameters. Detector  3 <**"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestSession t2;
    Session& s2 = t2.s;
    s2.data_file_state.jdetect = kDetector;
    set_range(s2, std::vector<float>(static_cast<std::size_t>(std::min(k.nfit, 3500)), 9.0f), 1.0f, 0.01f);
    s2.fit_workspace.nfit = k.nfit;
    set_model(s2, k.model);
    if (k.nparams != 0) s2.peak_fit_options.nparams = k.nparams;
    if (k.stride != 0 || k.nparams != 0) s2.peak_fit_options.peak_stride = k.stride;
    set_flags(s2, k.refine, k.refine);
    const auto before = s2.fit_workspace.x;
    profile_least_squares(s2);
    EXPECT_EQ(t2.transcript(), std::string(k.message) + "\n");
    EXPECT_EQ(s2.detector_calibration.fit_failed, 1);
    EXPECT_EQ(s2.auto_fit_setup.auto_fit_failed, 1);
    EXPECT_EQ(s2.fit_workspace.x, before);
  }
}

// ---- the fitter's files

TEST_F(EngineTest, DumpOfTheLastIteration) {
  // Twelve peaks of intensity 0 on a background of 12.5: x in F8.3 and ten values in F8.2,
  // the eleventh value starting a further record of the same layout.
  Model m = model(12.5f, 12.5f);
  for (int k = 0; k < 12; ++k) m.peaks.push_back({0.0f, 0.0f, 1.0f});
  set_range(s, {1.0f, 1.0f}, 1.0f, 0.5f);
  set_model(s, m);
  set_flags(s, "", "");
  profile_least_squares(s);
  std::string tens;
  for (int k = 0; k < 10; ++k) tens += "   12.50";
  EXPECT_EQ(read_file("test.dmp"),
            "   1.000" + tens + "\n  12.500   12.50\n   1.500" + tens + "\n  12.500   12.50\n");
  EXPECT_EQ(read_file("test.out"), "");
}

TEST_F(EngineTest, DumpHoldsThePeaksTheSessionCounts) {
  // npeaks may name fewer peaks than the fit holds; more than it holds are not written. A
  // shorter dump after a longer one leaves nothing of the longer behind.
  for (const int npeaks : {1, 5, 1}) {
    set_range(s, {1.0f}, 2.0f, 0.5f);
    set_model(s, model(1.0f, 1.0f, 0.5f, 0.1f, {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}}));
    s.peak_fit_options.npeaks = npeaks;
    set_flags(s, "", "");
    profile_least_squares(s);
    EXPECT_EQ(read_file("test.dmp"), npeaks == 1 ? "   2.000    1.00\n" : "   2.000    1.00    1.00\n");
  }
}

TEST_F(EngineTest, TestOutIsOpenedForAppendAndLeftAsItWas) {
  test_support::write_file("test.out", "kept\n");
  set_range(s, {1.0f, 2.0f, 3.0f}, 1.0f, 1.0f);
  set_model(s, model(1.0f, 2.0f));
  set_flags(s, "11", "11");
  profile_least_squares(s);
  EXPECT_EQ(read_file("test.out"), "kept\n");
}

TEST_F(EngineTest, FilesGoToTheAlternateDirectoryWhenTheCurrentOneRefusesThem) {
  // A folder of the file's name stands in for a directory that is not writable.
  fs::create_directory("test.dmp");
  fs::create_directory("test.out");
  fs::create_directory("alt");
  s.file_paths.alt_path_set = 1;
  s.file_paths.alt_path = "alt/";
  set_range(s, {1.0f, 2.0f, 3.0f}, 1.0f, 1.0f);
  set_model(s, model(1.0f, 2.0f));
  set_flags(s, "11", "11");
  profile_least_squares(s);
  EXPECT_EQ(lines_of(read_file("alt/test.dmp")).size(), 3u);
  EXPECT_TRUE(fs::is_regular_file("alt/test.out"));
  EXPECT_EQ(t.transcript(), "");
  EXPECT_EQ(s.detector_calibration.fit_failed, 0);
}

TEST_F(EngineTest, DumpFileThatCannotBeOpened) {
  open_log();
  fs::create_directory("test.dmp");
  set_range(s, {1.0f, 2.0f, 3.0f}, 1.0f, 1.0f);
  set_model(s, model(1.0f, 2.0f));
  set_flags(s, "11", "11");
  s.fit_workspace.gof = 42.0f;
  profile_least_squares(s);
  const std::string lines =
      " KOLVA Error: Cannot open TEST.DMP file.\n Check that the directory is write enabled.\n";
  EXPECT_EQ(t.transcript(), lines);
  EXPECT_EQ(close_log(), lines);
  EXPECT_EQ(s.fit_workspace.x[1], 1.0f);
  EXPECT_EQ(s.fit_workspace.gof, 42.0f);
  // Reported as a failed fit, so that no caller takes the starting values for results.
  EXPECT_TRUE(failed());
}

TEST_F(EngineTest, DumpNamedByALinkIsNotWrittenThrough) {
  // A link named test.dmp in the folder leads to a user's file elsewhere: the dump is not
  // written over it, and what is said names the link.
  fs::create_directory("elsewhere");
  test_support::write_file("elsewhere/notes.txt", "a user's notes\n");
  fs::create_symlink("elsewhere/notes.txt", "test.dmp");
  set_range(s, {1.0f, 2.0f, 3.0f}, 1.0f, 1.0f);
  set_model(s, model(1.0f, 2.0f));
  set_flags(s, "11", "11");
  profile_least_squares(s);
  EXPECT_EQ(read_file("elsewhere/notes.txt"), "a user's notes\n");
  EXPECT_TRUE(fs::is_symlink("test.dmp"));
  EXPECT_EQ(t.transcript(), " " + fs::absolute("test.dmp").string() +
                                " is a symbolic link or a second name of a file: it is left as it "
                                "is and not used as a working file.\n"
                                " KOLVA Error: Cannot open TEST.DMP file.\n");
  EXPECT_TRUE(failed());
}

TEST_F(EngineTest, DumpThatCannotBeWrittenIsReportedAndTheFitStands) {
  open_log();
  // Twelve peaks over twenty points: a dump of some 2,000 bytes, far past the limit.
  Model m = model(12.5f, 12.5f);
  for (int k = 0; k < 12; ++k) m.peaks.push_back({0.0f, 0.0f, 1.0f});
  const auto run = [&] {
    set_range(s, std::vector<float>(20, 12.5f), 1.0f, 0.5f);
    set_model(s, m);
    set_flags(s, "11", "11");
    s.fit_workspace.gof = 42.0f;
    profile_least_squares(s);
  };
  run();
  ASSERT_EQ(lines_of(read_file("test.dmp")).size(), 40u);
  {
    test_support::FileSizeLimit full(200);
    ASSERT_TRUE(full.ok());
    run();
  }
  // The file ends where the writes stopped: nothing of the earlier dump follows.
  EXPECT_LE(fs::file_size("test.dmp"), 200u);
  const std::string lines =
      " KOLVA Error: Cannot write TEST.DMP file.\n Check that the disk is not full.\n";
  EXPECT_EQ(t.transcript(), lines);
  EXPECT_EQ(close_log(), lines);
  EXPECT_FLOAT_EQ(s.fit_workspace.x[1], 12.5f);
  EXPECT_NE(s.fit_workspace.gof, 42.0f);
  EXPECT_FALSE(failed());
  // With room again, the next call writes the whole dump.
  run();
  EXPECT_EQ(lines_of(read_file("test.dmp")).size(), 40u);
  EXPECT_EQ(t.transcript(), lines);
}

TEST_F(EngineTest, TestOutThatCannotBeOpened) {
  open_log();
  fs::create_directory("test.out");
  set_range(s, {1.0f, 2.0f, 3.0f}, 1.0f, 1.0f);
  set_model(s, model(1.0f, 1.0f));
  set_flags(s, "", "");
  profile_least_squares(s);
  const std::string lines =
      " KOLVA Error: Cannot open TEST.OUT file.\n Check that the directory is write enabled.\n";
  EXPECT_EQ(t.transcript(), lines);
  EXPECT_EQ(close_log(), lines);
  EXPECT_FLOAT_EQ(s.fit_workspace.gof, (0.5f + 4.0f / 3.0f) / 3.0f);  // stored before
  EXPECT_TRUE(failed());
}

TEST_F(EngineTest, KolvaOut) {
  EXPECT_TRUE(open_kolva_out(s));
  EXPECT_TRUE(s.units.is_open(kKolvaOutUnit));
  s.units.close(kKolvaOutUnit);
  EXPECT_EQ(read_file("KOLVA.out"), "");

  fs::remove("KOLVA.out");
  fs::create_directory("KOLVA.out");
  fs::create_directory("alt");
  s.file_paths.alt_path_set = 1;
  s.file_paths.alt_path = "alt/";
  EXPECT_TRUE(open_kolva_out(s));
  s.units.close(kKolvaOutUnit);
  EXPECT_TRUE(fs::is_regular_file("alt/KOLVA.out"));

  open_log();
  s.file_paths.alt_path_set = 0;
  EXPECT_FALSE(open_kolva_out(s));
  const std::string lines =
      " KOLVA Error: Can not open KOLVA.OUT file.\n Check that the directory is write enabled.\n";
  EXPECT_EQ(t.transcript(), lines);
  EXPECT_EQ(close_log(), lines);
}

// ---- fits of synthetic spectra

// The pseudo-Voigt of unit area in double precision, written from its textbook form.
double textbook_pv(double eta, double g, double dx) {
  const double pi = 3.14159265358979323846;
  const double lorentz = 2.0 / (pi * g) / (1.0 + 4.0 * dx * dx / (g * g));
  const double gauss = 2.0 * std::sqrt(std::log(2.0) / pi) / g * std::exp(-4.0 * std::log(2.0) * dx * dx / (g * g));
  return eta * lorentz + (1.0 - eta) * gauss;
}

std::vector<float> textbook_peak_counts(double eta, double g, double area, double pos, double bkg,
                                        double first_x, double step, int n) {
  std::vector<float> y;
  for (int i = 0; i < n; ++i)
    y.push_back(static_cast<float>(bkg + area * textbook_pv(eta, g, first_x + i * step - pos)));
  return y;
}

// Counts with Poisson-like noise: mean + sqrt(mean) * z, rounded, z standard normal by
// Box-Muller from the fixed-seed Mersenne twister (its sequence is fixed by the standard).
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : gen_(seed) {}
  float counts(double mean) {
    const double u1 = (static_cast<double>(gen_()) + 0.5) / 4294967296.0;
    const double u2 = (static_cast<double>(gen_()) + 0.5) / 4294967296.0;
    const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
    return static_cast<float>(std::max(0.0, std::round(mean + std::sqrt(mean) * z)));
  }

 private:
  std::mt19937 gen_;
};

struct TruePeak {
  double width, area, pos;
};

struct Spectrum {
  double low, high, eta;  // background at first_x and at first_x + 1; Lorentzian fraction
  std::vector<TruePeak> peaks;
  double sl = 0.0, dl = 0.0;  // folded with the axial-divergence weight when not 0
};

// The fit as the session runs it: starting values from the picks, the width fixed in the
// first iteration of the first pass, `passes` calls, the second refine string copied over the
// first between them; the first pass symmetric.
void session_like_fit(Session& s, const Model& start, int passes) {
  Model m = start;
  const bool asym = m.asym;
  m.asym = false;
  set_model(s, m);
  const int n = s.peak_fit_options.nparams;
  std::string first = flags("00101111111111111111111111111111111111111");
  std::string later = flags("", '1');
  if (asym) {
    s.fit_workspace.x[static_cast<std::size_t>(n + 1)] = start.sl;
    s.fit_workspace.x[static_cast<std::size_t>(n + 2)] = start.dl;
    for (std::string* f : {&first, &later}) (*f)[static_cast<std::size_t>(n)] = (*f)[static_cast<std::size_t>(n + 1)] = '0';
  }
  s.fit_workspace.refine_flags[1] = first;
  s.fit_workspace.refine_flags[2] = later;
  for (int pass = 1; pass <= passes; ++pass) {
    if (pass > 1) s.fit_workspace.refine_flags[1] = s.fit_workspace.refine_flags[2];
    s.peak_fit_options.asym_mode = asym && pass > 1 ? 2 : 0;
    s.peak_fit_options.nparams = asym && pass > 1 ? n + 2 : n;
    profile_least_squares(s);
    ASSERT_EQ(s.detector_calibration.fit_failed, 0) << "pass " << pass;
  }
}

TEST_F(EngineTest, RecoversTwoOverlappingPeaksOnASlopingBackground) {
  struct Case {
    const char* what;
    Spectrum truth;
    bool individual;
  };
  // Energy-dispersive units: x = channel / 100, so 0.06 is a width of 6 channels. The two
  // peaks are 1.5 widths apart.
  const Case cases[] = {
      {"common width", {100.0, 120.0, 0.4, {{0.06, 300.0, 5.50}, {0.06, 150.0, 5.59}}}, false},
      {"individual widths", {80.0, 70.0, 0.7, {{0.05, 250.0, 5.50}, {0.08, 200.0, 5.60}}}, true},
      // With asymmetry the first pass is symmetric; S/L and D/L stay at their set-up values.
      {"asymmetric, overlapping",
       {100.0, 110.0, 0.5, {{0.06, 300.0, 5.50}, {0.06, 150.0, 5.59}}, 0.005, 0.005}, false},
      {"strong asymmetry (a low-angle tail of five widths), peaks apart",
       {100.0, 110.0, 0.5, {{0.06, 300.0, 5.40}, {0.06, 150.0, 5.65}}, 0.01, 0.02}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestSession t2;
    Session& s2 = t2.s;
    const double first_x = 5.20, step = 0.01;
    const int npts = 71;
    Noise noise(20240611u);
    std::vector<float> y;
    for (int i = 0; i < npts; ++i) {
      const double x = first_x + i * step;
      double mean = k.truth.low + (k.truth.high - k.truth.low) * (x - first_x);
      for (const TruePeak& p : k.truth.peaks) {
        if (k.truth.sl == 0.0) {
          mean += p.area * textbook_pv(k.truth.eta, p.width, x - p.pos);
        } else {
          float pos = static_cast<float>(p.pos);
          mean += p.area * pv_asym_profile(static_cast<float>(k.truth.eta), static_cast<float>(p.width),
                                           static_cast<float>(k.truth.sl), static_cast<float>(k.truth.dl),
                                           static_cast<float>(x), pos).value;
        }
      }
      y.push_back(noise.counts(mean));
    }
    set_range(s2, y, static_cast<float>(first_x), static_cast<float>(step));
    // Starting values as the session builds them: LOW BG and HI BG from the end counts, ETA
    // 0.8, width 0.07, intensity = picked height * 0.07, positions a little off.
    Model start = model(y.front(), y.back(), 0.8f, 0.07f);
    start.individual = k.individual;
    start.asym = k.truth.sl != 0.0;
    start.sl = static_cast<float>(k.truth.sl);
    start.dl = static_cast<float>(k.truth.dl);
    const float nudge[] = {0.012f, -0.01f};
    for (std::size_t j = 0; j < k.truth.peaks.size(); ++j) {
      const TruePeak& p = k.truth.peaks[j];
      const float height = y[static_cast<std::size_t>(std::lround((p.pos - first_x) / step))];
      start.peaks.push_back({0.07f, height * 0.07f, static_cast<float>(p.pos) + nudge[j]});
    }
    session_like_fit(s2, start, 5);

    const FitWorkspace& w = s2.fit_workspace;
    const int stride = k.individual ? 3 : 2;
    EXPECT_GT(w.gof, 0.6f);
    EXPECT_LT(w.gof, 1.6f);
    EXPECT_NEAR(w.x[3], k.truth.eta, 0.15);
    EXPECT_NEAR(w.x[1], k.truth.low, 8.0);
    EXPECT_NEAR(w.x[2], k.truth.high, 15.0);
    for (std::size_t j = 0; j < k.truth.peaks.size(); ++j) {
      SCOPED_TRACE("peak " + std::to_string(j + 1));
      const TruePeak& p = k.truth.peaks[j];
      const int kk = static_cast<int>(j) + 1;
      const std::size_t pos = static_cast<std::size_t>(position_param(kk, stride));
      const std::size_t area = static_cast<std::size_t>(intensity_param(kk, stride));
      const std::size_t width = k.individual ? static_cast<std::size_t>(width_param(kk, stride)) : 4u;
      // Within four standard deviations, and the standard deviations sensible.
      EXPECT_NEAR(w.x[pos], p.pos, 4.0 * w.xsig[pos]);
      EXPECT_GT(w.xsig[pos], 1e-5f);
      EXPECT_LT(w.xsig[pos], 0.01f);
      EXPECT_NEAR(w.x[area], p.area, std::max(4.0 * w.xsig[area], 0.02 * p.area));
      EXPECT_NEAR(w.x[width], p.width, std::max(4.0 * w.xsig[width], 0.02 * p.width));
    }
  }
}

TEST_F(EngineTest, AsymmetricFitOfANoiseFreePeakConverges) {
  // Counts of the folded profile in double precision, without noise, and S/L and D/L held at
  // their true values: the fit ends at the true parameters. A profile computed with a
  // cancellation is jagged in the position: the fit stalls off the true position and the
  // residuals stay.
  struct Case {
    const char* what;
    double pos, sl, dl;
  };
  const Case cases[] = {
      {"channel 550", 5.5, 0.004, 0.006},
      {"channel 250, a wide fold", 2.5, 0.004, 0.006},
      {"channel 1500", 15.0, 0.002, 0.003},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestSession t2;
    Session& s2 = t2.s;
    const double first_x = k.pos - 0.3, step = 0.01, area = 300.0, width = 0.06, eta = 0.5;
    std::vector<float> y;
    for (int i = 0; i < 41; ++i) {
      const double x = first_x + i * step;
      y.push_back(static_cast<float>(
          100.0 + area * test_support::reference_asym(eta, width, k.sl, k.dl, x, k.pos).value));
    }
    set_range(s2, y, static_cast<float>(first_x), static_cast<float>(step));
    Model start = model(y.front(), y.back(), 0.8f, 0.07f,
                        {{0.07f, y[30] * 0.07f, static_cast<float>(k.pos) + 0.012f}});
    start.asym = true;
    start.sl = static_cast<float>(k.sl);
    start.dl = static_cast<float>(k.dl);
    session_like_fit(s2, start, 6);
    const FitWorkspace& w = s2.fit_workspace;
    // The model meets the counts to single precision.
    EXPECT_LT(w.gof, 1e-5f);
    EXPECT_NEAR(w.x[6], k.pos, 3e-6);  // 0.0003 channel
    EXPECT_NEAR(w.x[4], width, 2e-5);
    EXPECT_NEAR(w.x[5], area, 0.01);
  }
}

TEST_F(EngineTest, SymmetricFitOfAsymmetricPeaksMissesThePosition) {
  // The same counts fitted without the fold: the position moves toward low angles by more
  // than its standard deviation, which is what the asymmetric profile is there to prevent.
  const double first_x = 5.20, step = 0.01;
  Noise noise(7u);
  std::vector<float> y;
  for (int i = 0; i < 71; ++i) {
    float pos = 5.5f;
    const float x = static_cast<float>(first_x + i * step);
    y.push_back(noise.counts(100.0 + 300.0 * pv_asym_profile(0.5f, 0.06f, 0.01f, 0.02f, x, pos).value));
  }
  set_range(s, y, static_cast<float>(first_x), static_cast<float>(step));
  Model start = model(y.front(), y.back(), 0.8f, 0.07f, {{0.07f, y[30] * 0.07f, 5.5f}});
  session_like_fit(s, start, 5);
  EXPECT_LT(s.fit_workspace.x[6], 5.5f - 4.0f * s.fit_workspace.xsig[6]);
}

// ---- minima within the bounds

// What an independent bounded fit found for the same counts from the same starting values.
struct BoundedMinimum {
  double eta;
  double width, width_sd;
  double intensity, intensity_sd;
  double position, position_sd;
  double gof;
};

// The fit ends at the minimum within the bounds (every parameter at least 0, ETA at most
// 1.3), as the fitting session runs it from its default starting values: five calls, width
// 0.07, ETA 0.8, the pick at the largest count above the line through the end counts. The
// reference values are those of scripts/bounded_fit_reference.py: scipy's bounded least
// squares (trust-region reflective) of the same model, weights and bounds in double precision.
// (Halving a parameter at its bound while the others take the step computed with it free gives
// the Gaussian intensity 27 % low, GoF 7.2 for 1.12, and halves the falling background each
// pass, GoF 5010 rising to 37195.) The range's counts and abscissae are set.
void expect_bounded_minimum(Session& s, const std::vector<float>& counts, const BoundedMinimum& r) {
  const std::size_t n = counts.size();
  std::size_t pick = 0;
  float above = -1.0e30f;
  for (std::size_t i = 0; i < n; ++i) {
    const float line = counts.front() + (counts.back() - counts.front()) *
                                            static_cast<float>(i) / static_cast<float>(n - 1);
    if (counts[i] - line > above) {
      above = counts[i] - line;
      pick = i;
    }
  }
  const Model start = model(counts.front(), counts.back(), 0.8f, 0.07f,
                            {{0.07f, counts[pick] * 0.07f, s.fit_workspace.xobs[pick + 1]}});
  session_like_fit(s, start, 5);
  const FitWorkspace& w = s.fit_workspace;
  const auto within = [](double sd, double value) { return std::max(0.1 * sd, 2e-5 * std::abs(value)); };
  if (r.eta == 0.0) {
    EXPECT_EQ(w.x[3], 0.0f);
  } else {
    EXPECT_NEAR(w.x[3], r.eta, 0.002);
  }
  EXPECT_NEAR(w.x[4], r.width, within(r.width_sd, r.width));
  EXPECT_NEAR(w.x[5], r.intensity, within(r.intensity_sd, r.intensity));
  EXPECT_NEAR(w.x[6], r.position, within(r.position_sd, r.position));
  EXPECT_NEAR(w.gof, r.gof, 2e-3 * r.gof + 1e-6);
  EXPECT_EQ(w.converged, 1);
}

TEST_F(EngineTest, EndsAtTheMinimumWithinTheBounds) {
  struct BoundedCase {
    const char* what;
    std::vector<float> counts;
    float first_x;  // x of point 1; points 0.01 apart (channel / 100)
    BoundedMinimum ref;
  };
  const BoundedCase cases[] = {
      {"a Gaussian peak with Poisson noise (best ETA 0)",
       {25,  28,  34,  23,  31,  33,  30,  47,  42,  41,  54,  59,  49,  57,  75,  78,
        118, 120, 134, 170, 197, 203, 242, 252, 246, 271, 270, 311, 298, 294, 320, 292,
        272, 283, 252, 275, 253, 210, 189, 197, 167, 165, 142, 102, 109, 87,  81,  72,
        45,  36,  49,  40,  37,  24,  27,  29,  26,  21,  36,  32,  26},
       5.0f,
       {0.0, 0.2046985, 0.003736, 61.50707, 1.231, 5.296872, 0.001574, 1.123984}},
      {"a clean peak on a background falling 6 counts per channel (HI BG crosses 0 on the way)",
       {2487,  2859,  3331,  3924,  4658,  5552,  6622,  7882,  9336,  10982, 12804,
        14777, 16861, 19001, 21132, 23173, 25035, 26623, 27841, 28608, 28866, 28596,
        27817, 26587, 24987, 23113, 21060, 18917, 16765, 14669, 12684, 10850, 9192,
        7726,  6454,  5371,  4466,  3720,  3115,  2631,  2247},
       5.0f,
       {0.2999315, 0.179998, 1.983e-06, 5999.68, 0.4311, 5.2, 4.791e-07, 8.382971e-06}},
      {"a well-posed peak (no parameter reaches a bound)",
       {89,  84,   100,  92,   99,   87,   87,   82,   86,   104, 99,  101, 106, 108, 107, 117,
        120, 135,  130,  126,  161,  162,  198,  295,  406,  528, 789, 1109, 1358, 1608, 1824,
        1666, 1409, 1106, 789,  561,  398,  289,  204,  180,  146, 127, 109, 114, 116, 119, 112,
        100, 88,   85,   96,   85,   91,   87,   90,   81,   68,  74,  74,  86,  80},
       5.0f,
       {0.472685, 0.07135411, 0.0007761, 151.1004, 1.639, 5.30038, 0.0002642, 0.6063348}},
  };
  for (const BoundedCase& k : cases) {
    SCOPED_TRACE(k.what);
    TestSession t2;
    set_range(t2.s, k.counts, k.first_x, 0.01f);
    expect_bounded_minimum(t2.s, k.counts, k.ref);
  }
}

TEST_F(EngineTest, RealLinesEndAtTheMinimumWithinTheBounds) {
  // Lines of the real Fe series, channels first..last (x = channel / 100): a weak line whose
  // best ETA is 0 (its intensity came out 29 % low, GoF 1.42 for 1.12) and a strong one that
  // ends inside the bounds. Reference values as above.
  const std::filesystem::path real(VARESKO_REAL_FIXTURES);
  const std::filesystem::path file = real / "P3.3-GPa-T1950C-408psi-Fe-scan.003";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no real files";
  const std::string text = read_file(file);
  std::istringstream in(text.substr(text.find("DATA:") + 5));
  std::vector<float> counts;
  for (float c = 0.0f; in >> c;) counts.push_back(c);
  ASSERT_EQ(counts.size(), 4000u);
  struct Line {
    int first, last;
    BoundedMinimum ref;
  };
  const Line lines[] = {
      {2150, 2210, {0.0, 0.2609787, 0.03785, 52.21494, 11.49, 21.84825, 0.01141, 1.115656}},
      {1546, 1626, {0.3908041, 0.1961632, 0.001697, 944.5297, 22.38, 15.87136, 0.0005965, 2.131389}},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.first);
    TestSession t2;
    const std::vector<float> range(counts.begin() + l.first, counts.begin() + l.last + 1);
    set_range(t2.s, range, 0.0f, 0.0f);
    // Each point at its channel / 100.
    for (int c = l.first; c <= l.last; ++c)
      t2.s.fit_workspace.xobs[static_cast<std::size_t>(c - l.first + 1)] = static_cast<float>(c / 100.0);
    expect_bounded_minimum(t2.s, range, l.ref);
  }
}

TEST_F(EngineTest, APeakTheDataDoNotHoldEndsWithoutIntensity) {
  // A flat background of 100 with a shallow dip where the peak was started: the best intensity
  // within the bounds is 0. It is held there, with the position, the width and ETA that act
  // only through it (their sigmas 0: undetermined); the background is the weighted mean.
  std::vector<float> y(41, 100.0f);
  for (std::size_t i = 17; i <= 23; ++i) y[i] = 96.0f;
  set_range(s, y, 5.0f, 0.01f);
  session_like_fit(s, model(100.0f, 100.0f, 0.8f, 0.07f, {{0.07f, 7.0f, 5.2f}}), 5);
  const FitWorkspace& w = s.fit_workspace;
  EXPECT_EQ(w.x[5], 0.0f);
  for (std::size_t q = 3; q <= 6; ++q) EXPECT_EQ(w.xsig[q], 0.0f) << q;
  EXPECT_EQ(w.converged, 1);
  double sum_v = 0.0, sum_vy = 0.0;
  for (const float c : y) {
    sum_v += 1.0 / c;
    sum_vy += 1.0;
  }
  EXPECT_NEAR(w.x[1], sum_vy / sum_v, 0.01);
  EXPECT_NEAR(w.x[2], sum_vy / sum_v, 0.01);
}

TEST_F(EngineTest, AParameterAtItsBoundIsFreedWhenTheDataPullItInside) {
  // Noise-free counts of a peak with ETA 0.6, started with ETA at 0, or with the intensity at 0
  // (a template height of 0: the position does not act until the intensity has moved). The
  // fit recovers the peak.
  struct Case {
    const char* what;
    float eta, intensity;
  };
  for (const Case& k : {Case{"ETA at 0", 0.0f, 300.0f}, Case{"intensity at 0", 0.8f, 0.0f}}) {
    SCOPED_TRACE(k.what);
    TestSession t2;
    set_range(t2.s, textbook_peak_counts(0.6, 0.06, 300.0, 5.3, 50.0, 5.0, 0.01, 61), 5.0f, 0.01f);
    session_like_fit(t2.s, model(50.0f, 50.0f, k.eta, 0.07f, {{0.07f, k.intensity, 5.31f}}), 5);
    const FitWorkspace& w = t2.s.fit_workspace;
    EXPECT_NEAR(w.x[3], 0.6, 1e-4);
    EXPECT_NEAR(w.x[4], 0.06, 1e-6);
    EXPECT_NEAR(w.x[5], 300.0, 0.01);
    EXPECT_NEAR(w.x[6], 5.3, 1e-6);
    EXPECT_EQ(w.converged, 1);
  }
}

TEST_F(EngineTest, SaysWhetherTheCallConverged) {
  // A straight line converges in one call; a peak started ten times too narrow is still
  // moving after the ten iterations of its first call, and converges in later calls.
  set_range(s, {10.0f, 12.0f, 14.0f, 16.0f}, 0.0f, 1.0f);
  set_model(s, model(1.0f, 1.0f));
  set_flags(s, "11", "11");
  profile_least_squares(s);
  EXPECT_EQ(s.fit_workspace.converged, 1);

  set_range(s, textbook_peak_counts(0.3, 0.06, 300.0, 5.3, 50.0, 5.0, 0.01, 61), 5.0f, 0.01f);
  set_model(s, model(50.0f, 50.0f, 0.8f, 0.006f, {{0.0f, 300.0f, 5.31f}}));
  set_flags(s, "111111", "111111");
  profile_least_squares(s);
  EXPECT_EQ(s.fit_workspace.converged, 0);
  for (int call = 2; call <= 6; ++call) profile_least_squares(s);
  EXPECT_EQ(s.fit_workspace.converged, 1);
  // A failed call has not converged.
  s.fit_workspace.nfit = 0;
  profile_least_squares(s);
  EXPECT_EQ(s.fit_workspace.converged, 0);
}

}  // namespace
}  // namespace varesko

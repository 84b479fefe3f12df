// Fits whose every output is compared, byte for byte, with references recorded from the
// fitter: the engine's results bit for bit (parameters, standard deviations, shifts, goodness
// of fit, and checksums of the model arrays), the lines it writes and its files; and automatic
// runs over the example series with every line they show and every file they write. The fitter
// may get faster, but no digit of what it produces may move.
//
// The references live in tests/data/fit_reference/. After a change that alters the results on
// purpose, VARESKO_RECORD_REFERENCES=1 writes them anew instead of comparing.

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_commands.h"
#include "core/session.h"
#include "fitting/lsq_engine.h"
#include "fitting/profile.h"
#include "platform/units.h"
#include "unit/support/series_run.h"
#include "unit/support/reference_text.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::set_series_run;
using test_support::TestSession;
using test_support::write_file;

const fs::path kReferences = fs::path(VARESKO_TEST_DATA) / "fit_reference";
const fs::path kExamples = fs::path(VARESKO_TEST_DATA).parent_path().parent_path() / "examples";

using test_support::hex;

void check_reference(const std::string& name, const std::string& text) {
  test_support::check_reference(kReferences, name, text);
}

// FNV-1a over the bit patterns of floats.
struct Checksum {
  std::uint64_t h = 14695981039346656037ull;
  void add(float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int k = 0; k < 4; ++k) {
      h ^= (bits >> (8 * k)) & 0xffu;
      h *= 1099511628211ull;
    }
  }
  std::string str() const {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, h);
    return buf;
  }
};

// ---- the engine

// The pseudo-Voigt of unit area in double precision, from its textbook form, with an optional
// exponential tail on the low side (an asymmetric peak that the fitter did not make).
double counts_at(double x, double eta, double g, double area, double pos, double tail) {
  const double pi = 3.14159265358979323846;
  const double dx = x - pos;
  const double lorentz = 2.0 / (pi * g) / (1.0 + 4.0 * dx * dx / (g * g));
  const double gauss =
      2.0 * std::sqrt(std::log(2.0) / pi) / g * std::exp(-4.0 * std::log(2.0) * dx * dx / (g * g));
  double y = area * (eta * lorentz + (1.0 - eta) * gauss);
  if (tail > 0.0 && dx < 0.0) y += 0.3 * area / g * std::exp(dx / tail) * (1.0 - std::exp(dx / g));
  return y;
}

struct TruePeak {
  double width, area, pos;
};

struct EngineCase {
  const char* name;
  int points;
  double first_x, step;
  double low, high, eta, tail;
  std::vector<TruePeak> peaks;
  bool individual = false;
  bool asym = false;
  float sl = 0.0f, dl = 0.0f;
  char refine_sl = '1', refine_dl = '1';
  bool refine_widths = true;
  float nudge = 0.01f;       // starting positions this far above the true ones
  bool write_dump = true;    // the whole test.dmp in the reference (else its checksum)
  int passes = 5;
};

// The parameters, standard deviations and goodness of fit after the last pass.
struct LastPass {
  std::vector<float> x, xsig;
  float gof = 0.0f;
};

// The fit as the session runs it: starting values from the picks, LOW BG, HI BG and the width
// fixed in the first iteration of the first pass, the second refine string copied over the
// first between passes, the first pass symmetric and the later ones asymmetric when asked.
// Every call's results go into the record.
std::string run_engine_case(const EngineCase& k, LastPass* last = nullptr) {
  TestSession t;
  Session& s = t.s;
  s.data_file_state.jdetect = 4;
  FitWorkspace& w = s.fit_workspace;
  PeakFitOptions& o = s.peak_fit_options;
  w.nfit = k.points;
  // Counts with a fixed ripple of about one standard deviation in place of noise.
  for (int i = 1; i <= k.points; ++i) {
    const double x = k.first_x + (i - 1) * k.step;
    double y = k.low + (k.high - k.low) * (x - k.first_x);
    for (const TruePeak& p : k.peaks) y += counts_at(x, k.eta, p.width, p.area, p.pos, k.tail);
    y += std::sqrt(std::max(y, 1.0)) * (((i * 7) % 5) - 2) * 0.5;
    w.yobs[static_cast<std::size_t>(i)] = static_cast<float>(std::round(std::max(y, 0.0)));
    w.ysig[static_cast<std::size_t>(i)] = 0.0f;
    // The abscissae of the grid the references were recorded on: first + (i - 1) step in
    // single precision.
    w.xobs[static_cast<std::size_t>(i)] =
        static_cast<float>(k.first_x) + static_cast<float>(i - 1) * static_cast<float>(k.step);
  }
  o.individual_widths = k.individual ? 1 : 0;
  o.peak_stride = k.individual ? 3 : 2;
  o.npeaks = static_cast<int>(k.peaks.size());
  int n = 0;
  auto put = [&](float v) { w.x[static_cast<std::size_t>(++n)] = v; };
  put(w.yobs[1]);
  put(w.yobs[static_cast<std::size_t>(k.points)]);
  put(0.8f);
  if (!k.individual) put(0.07f);
  for (const TruePeak& p : k.peaks) {
    const int at = static_cast<int>(std::lround((p.pos - k.first_x) / k.step)) + 1;
    if (k.individual) put(0.07f);
    put(w.yobs[static_cast<std::size_t>(std::clamp(at, 1, k.points))] * 0.07f);
    put(static_cast<float>(p.pos) + k.nudge);
  }
  std::string first = std::string("00101111111111111111111111111111111111111").substr(0, 40);
  std::string later(40, '1');
  if (!k.refine_widths) later[3] = '0';
  if (k.asym) {
    w.x[static_cast<std::size_t>(n + 1)] = k.sl;
    w.x[static_cast<std::size_t>(n + 2)] = k.dl;
    for (std::string* f : {&first, &later}) {
      (*f)[static_cast<std::size_t>(n)] = k.refine_sl;
      (*f)[static_cast<std::size_t>(n + 1)] = k.refine_dl;
    }
  } else {
    for (std::string* f : {&first, &later}) (*f)[static_cast<std::size_t>(n)] = '0';
  }
  w.refine_flags[1] = first;
  w.refine_flags[2] = later;

  std::ostringstream rec;
  for (int pass = 1; pass <= k.passes; ++pass) {
    if (pass > 1) w.refine_flags[1] = w.refine_flags[2];
    o.asym_mode = k.asym && pass > 1 ? 2 : 0;
    o.nparams = k.asym && pass > 1 ? n + 2 : n;
    profile_least_squares(s);
    rec << "pass " << pass << " nparams " << o.nparams << " failed "
        << s.detector_calibration.fit_failed << s.auto_fit_setup.auto_fit_failed << " gof "
        << hex(w.gof) << "\n";
    for (int q = 1; q <= o.nparams; ++q) {
      const auto pq = static_cast<std::size_t>(q);
      rec << "  " << q << " " << hex(w.x[pq]) << " " << hex(w.xsig[pq]) << " "
          << hex(w.xshift[pq]) << "\n";
    }
    Checksum ysig, ycalc, bkg, parts;
    for (int i = 1; i <= k.points; ++i) {
      const auto pi = static_cast<std::size_t>(i);
      ysig.add(w.ysig[pi]);
      ycalc.add(w.ycalc[pi]);
      bkg.add(w.bkg[pi]);
      for (std::size_t j = 1; j <= k.peaks.size(); ++j) parts.add(w.peak_part[j][pi]);
    }
    rec << "  ysig " << ysig.str() << " ycalc " << ycalc.str() << " bkg " << bkg.str()
        << " peaks " << parts.str() << "\n";
    if (s.detector_calibration.fit_failed == 1) break;
  }
  if (last != nullptr) {
    last->x.assign(w.x.begin() + 1, w.x.begin() + 1 + o.nparams);
    last->xsig.assign(w.xsig.begin() + 1, w.xsig.begin() + 1 + o.nparams);
    last->gof = w.gof;
  }
  rec << "transcript:\n" << t.transcript();
  const std::string dump = read_file("test.dmp");
  if (k.write_dump) {
    rec << "test.dmp:\n" << dump;
  } else {
    Checksum c;
    for (char ch : dump) c.add(static_cast<float>(static_cast<unsigned char>(ch)));
    rec << "test.dmp: " << dump.size() << " bytes, checksum " << c.str() << "\n";
  }
  rec << "test.out: " << (fs::is_regular_file("test.out") ? read_file("test.out").size() : -1)
      << " bytes\n";
  return rec.str();
}

std::vector<EngineCase> engine_cases() {
  std::vector<EngineCase> cases;
  // Energy-dispersive units (channel / 100): peaks of 6 channels, two of them overlapping.
  const std::vector<TruePeak> three = {{0.06, 300.0, 5.20}, {0.06, 200.0, 5.42}, {0.07, 150.0, 5.49}};
  cases.push_back({"symmetric", 60, 5.0, 0.01, 100.0, 120.0, 0.4, 0.0, three});
  {
    EngineCase k{"asymmetric", 60, 5.0, 0.01, 100.0, 110.0, 0.5, 0.03, three};
    k.asym = true;
    k.sl = 0.004f;
    k.dl = 0.006f;
    k.refine_dl = '0';
    cases.push_back(k);
  }
  {
    // Peaks taken as low angles: the fold reaches over many widths (hundreds of nodes).
    EngineCase k{"low_channels", 60, 0.80, 0.01, 150.0, 140.0, 0.5, 0.05,
                 {{0.06, 300.0, 1.00}, {0.06, 200.0, 1.22}, {0.07, 150.0, 1.30}}};
    k.asym = true;
    k.sl = 0.004f;
    k.dl = 0.006f;
    k.refine_dl = '0';
    cases.push_back(k);
  }
  {
    // Below about half a degree the lowest angle of the fold is 0. S/L and D/L both refined.
    EngineCase k{"lowest_angle_zero", 50, 0.25, 0.01, 80.0, 80.0, 0.6, 0.03, {{0.06, 200.0, 0.45}}};
    k.asym = true;
    k.sl = 0.004f;
    k.dl = 0.006f;
    cases.push_back(k);
  }
  {
    EngineCase k{"individual_widths", 70, 5.0, 0.01, 90.0, 70.0, 0.6, 0.0,
                 {{0.05, 250.0, 5.15}, {0.08, 200.0, 5.27}, {0.06, 120.0, 5.45}, {0.07, 90.0, 5.55}}};
    k.individual = true;
    cases.push_back(k);
  }
  {
    // Individual widths with the fold; only S/L refined, D/L fixed at 0 (inflection at p).
    EngineCase k{"individual_widths_asymmetric", 60, 5.0, 0.01, 100.0, 100.0, 0.5, 0.03,
                 {{0.05, 250.0, 5.22}, {0.08, 200.0, 5.40}}};
    k.individual = true;
    k.asym = true;
    k.sl = 0.006f;
    k.dl = 0.0f;
    k.refine_dl = '0';
    cases.push_back(k);
  }
  {
    EngineCase k{"widths_fixed", 60, 5.0, 0.01, 100.0, 120.0, 0.4, 0.0, three};
    k.refine_widths = false;
    cases.push_back(k);
  }
  {
    // Starting positions two widths off: the fit may get worse before it gets better.
    EngineCase k{"far_start", 60, 5.0, 0.01, 100.0, 120.0, 0.4, 0.0, three};
    k.nudge = 0.11f;
    cases.push_back(k);
  }
  {
    // The largest range: 3500 points, asymmetric.
    EngineCase k{"largest_range", 3500, 5.0, 0.01, 100.0, 60.0, 0.5, 0.03,
                 {{0.06, 300.0, 12.0}, {0.06, 200.0, 22.0}, {0.07, 150.0, 32.0}}};
    k.asym = true;
    k.sl = 0.006f;
    k.dl = 0.004f;
    k.refine_sl = '0';
    k.write_dump = false;
    cases.push_back(k);
  }
  {
    // Two peaks at one place: their intensities cannot be told apart, and the normal matrix
    // is singular.
    EngineCase k{"singular", 40, 5.0, 0.01, 100.0, 100.0, 0.5, 0.0, {{0.06, 300.0, 5.2}, {0.06, 300.0, 5.2}}};
    cases.push_back(k);
  }
  return cases;
}

TEST(FitReference, EngineResultsAndFiles) {
  for (const EngineCase& k : engine_cases()) {
    SCOPED_TRACE(k.name);
    ScratchDir dir;
    check_reference(std::string("engine_") + k.name, run_engine_case(k));
  }
}

// The engine cases whose fit has a minimum to find end at it: every parameter after the five
// passes within 0.003 of its standard deviation of an independent bounded least-squares fit of
// the same model with the same bounds, the best of eleven starts (engine_cases() of
// scripts/bounded_fit_reference.py, scipy). Passes whose first, damped iterations passed the
// test of small shifts ended 0.004 to 0.011 of a standard deviation short of it. A parameter
// fixed, or at its bound, in the independent fit (standard deviation 0) is where it is.
TEST(FitReference, EngineCasesEndAtTheIndependentMinimum) {
  struct Independent {
    const char* name;
    float gof;
    std::vector<std::pair<double, double>> p;  // value and standard deviation of each parameter
  };
  const Independent refs[] = {
      {"symmetric", 1.307478f,
       {{105.42575, 6.777}, {190.11394, 21.36}, {0.34409322, 0.02471}, {0.061493216, 0.0004588},
        {294.326, 3.489}, {5.1999804, 0.0002223}, {206.76127, 3.167}, {5.4216106, 0.0003654},
        {129.35954, 2.431}, {5.4926726, 0.0005405}}},
      {"widths_fixed", 9.396296f,
       {{117.93055, 19.1}, {162.69433, 62.37}, {0.20752663, 0.06918}, {0.07, 0}, {286.5685, 9.87},
        {5.2001293, 0.0006266}, {207.81037, 9.821}, {5.4223091, 0.001163}, {125.69395, 7.053},
        {5.4939013, 0.001824}}},
      {"individual_widths", 0.6336333f,
       {{91.349427, 7.045}, {66.412208, 7.612}, {0.59910669, 0.02083}, {0.049977842, 0.0004831},
        {249.75851, 2.384}, {5.1500285, 0.0001667}, {0.080003096, 0.001001}, {199.89614, 2.036},
        {5.2699982, 0.0003314}, {0.060023898, 0.0009671}, {120.02458, 1.637},
        {5.4500204, 0.0003539}, {0.070193468, 0.001454}, {90.214068, 1.873},
        {5.5500557, 0.0005232}}},
      {"asymmetric", 1.567001f,
       {{103.10887, 8.065}, {148.88313, 25.94}, {0.50518023, 0.02752}, {0.06090567, 0.001839},
        {313.97816, 4.155}, {5.2044713, 0.00187}, {220.93877, 4.039}, {5.4259114, 0.00172},
        {136.55301, 2.932}, {5.4969988, 0.0017}, {0.0045427196, 0.001861}, {0.006, 0}}},
      {"individual_widths_asymmetric", 1.185237f,
       {{102.89043, 5.232}, {79.396599, 10.88}, {0.57042777, 0.02344}, {0.046885576, 0.001203},
        {267.64442, 2.526}, {5.2257569, 0.0007132}, {0.076615123, 0.001285},
        {209.27961, 2.698}, {5.4067353, 0.0008226}, {0.01222823, 0.0006021}, {0, 0}}},
  };
  const std::vector<EngineCase> cases = engine_cases();
  for (const Independent& r : refs) {
    SCOPED_TRACE(r.name);
    const auto k = std::find_if(cases.begin(), cases.end(),
                                [&](const EngineCase& c) { return std::string(c.name) == r.name; });
    ASSERT_NE(k, cases.end());
    ScratchDir dir;
    LastPass last;
    run_engine_case(*k, &last);
    ASSERT_EQ(last.x.size(), r.p.size());
    EXPECT_NEAR(last.gof, r.gof, 2e-5 * r.gof);
    for (std::size_t q = 0; q < r.p.size(); ++q) {
      const auto [value, sigma] = r.p[q];
      const double allowed = sigma > 0.0 ? 0.003 * sigma : 1e-6 * std::max(1.0, std::abs(value));
      EXPECT_NEAR(last.x[q], value, allowed) << "parameter " << q + 1;
      if (sigma > 0.0) {
        EXPECT_NEAR(last.xsig[q], sigma, 0.01 * sigma) << "parameter " << q + 1;
      }
    }
  }
}

TEST(FitReference, CallWithTheFailureFlagAlreadySet) {
  // The model and the files are computed, no parameter changes.
  ScratchDir dir;
  TestSession t;
  Session& s = t.s;
  FitWorkspace& w = s.fit_workspace;
  w.nfit = 3;
  for (int i = 1; i <= 3; ++i) {
    w.xobs[static_cast<std::size_t>(i)] = static_cast<float>(i);
    w.yobs[static_cast<std::size_t>(i)] = static_cast<float>(10 * i);
  }
  s.peak_fit_options.peak_stride = 2;
  s.peak_fit_options.nparams = 4;
  s.peak_fit_options.npeaks = 0;
  w.x[1] = 5.0f;
  w.x[2] = 7.0f;
  w.x[3] = 0.5f;
  w.x[4] = 0.1f;
  w.refine_flags[1] = "11" + std::string(38, '0');
  w.refine_flags[2] = w.refine_flags[1];
  s.detector_calibration.fit_failed = 1;
  profile_least_squares(s);
  std::ostringstream rec;
  rec << "gof " << hex(w.gof) << " x " << hex(w.x[1]) << " " << hex(w.x[2]) << "\n";
  for (int i = 1; i <= 3; ++i) rec << hex(w.ycalc[static_cast<std::size_t>(i)]) << "\n";
  rec << "test.dmp:\n" << read_file("test.dmp") << "transcript:\n" << t.transcript();
  check_reference("engine_flag_set", rec.str());
}

TEST(FitReference, ProfileValuesAndDerivatives) {
  // The profiles on a grid across their branches: symmetric, Gaussian cut-off, S/L above,
  // below and equal to D/L, one of them 0, no real lowest angle (below and above 90 degrees),
  // and node counts from 6 to 1000.
  struct Shape {
    float eta, g, a, b, p;
  };
  const Shape shapes[] = {
      {0.5f, 0.06f, 0.0f, 0.0f, 5.5f},     {0.0f, 0.06f, 0.0f, 0.0f, 5.5f},
      {1.0f, 0.06f, 0.0f, 0.0f, 5.5f},     {0.3f, 0.06f, 0.004f, 0.006f, 5.5f},
      {0.7f, 0.05f, 0.01f, 0.002f, 5.5f},  {0.5f, 0.06f, 0.005f, 0.005f, 5.5f},
      {0.5f, 0.06f, 0.008f, 0.0f, 5.5f},   {0.5f, 0.06f, 0.0f, 0.008f, 12.0f},
      {0.4f, 0.06f, 0.004f, 0.006f, 1.2f}, {0.6f, 0.03f, 0.004f, 0.006f, 0.45f},
      {0.5f, 0.3f, 0.02f, 0.03f, 35.0f},   {0.5f, 0.2f, 0.02f, 0.01f, 120.0f},
      {0.5f, 0.2f, 0.02f, 0.01f, 179.9f},  {1.3f, 0.06f, 0.004f, 0.006f, 5.5f},
      {0.5f, 0.01f, 0.05f, 0.05f, 2.0f},   {0.5f, 0.06f, 0.004f, 0.006f, 150000.0f},
  };
  std::ostringstream rec;
  for (const Shape& k : shapes) {
    rec << "eta " << hex(k.eta) << " g " << hex(k.g) << " a " << hex(k.a) << " b " << hex(k.b)
        << " p " << hex(k.p) << "\n";
    Checksum sum;
    for (int i = -60; i <= 20; ++i) {
      const float x = (k.p > 1000.0f ? 10.0f : k.p) + static_cast<float>(i) * k.g * 0.25f;
      float p = k.p;
      const ProfileValue v = pv_asym_profile(k.eta, k.g, k.a, k.b, x, p);
      for (float f : {v.value, v.d_pos, v.d_width, v.d_eta, v.d_sl, v.d_dl, p}) sum.add(f);
      if (i % 10 == 0) {
        rec << "  " << hex(x) << " " << hex(v.value) << " " << hex(v.d_pos) << " "
            << hex(v.d_width) << " " << hex(v.d_eta) << " " << hex(v.d_sl) << " "
            << hex(v.d_dl) << "\n";
      }
      if (k.a == 0.0f && k.b == 0.0f) {
        const ProfileValue w = pv_profile(k.eta, k.g, x - k.p);
        for (float f : {w.value, w.d_pos, w.d_width, w.d_eta}) sum.add(f);
      }
    }
    rec << "  all " << sum.str() << "\n";
  }
  check_reference("profiles", rec.str());
}

// ---- automatic runs

// Every file of a folder (not the inputs, nor the lock file of the session that works there),
// with the scratch folder's path replaced.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string folder_contents(const fs::path& folder, const std::vector<std::string>& inputs,
                            const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (std::find(inputs.begin(), inputs.end(), name) != inputs.end()) continue;
    if (name == FolderLocks::lock_file_name) continue;
    files[name] = e.is_regular_file() ? read_file(e.path()) : std::string("(not a file)\n");
  }
  std::string out;
  for (const auto& [name, text] : files) out += "==== " + name + "\n" + replace_all(text, dir, "<dir>");
  return out;
}

struct AutoCase {
  const char* name;
  int level;
  bool asym;
  bool individual;
  int files;
};

// Three ranges of detector 2 of the example series: gold 111, gold 200, and gold 220 between
// the two lead K-alpha lines (three overlapping peaks).
const char* const kTemplate =
    "sample.001   \n second title\n  2\n"
    "  14.30000  14.95000\n     1\n     14.60000  5000.00000  1\n"
    "  16.55000  17.15000\n     1\n     16.86000  2600.00000  2\n"
    "  23.45000  24.85000\n     3\n     23.77000  1750.00000  0\n"
    "     23.85000  1650.00000  3\n     24.48000  3000.00000  0\n";

std::string run_auto_case(const AutoCase& k) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "series");
  // The run is given its files as /proc/self/cwd/series/..., the scratch folder under a name of
  // the same length wherever TMPDIR puts it: the lines that hold a name in a field of fixed
  // width ("Processing File:" shows its first 50 characters, a fitted range file's first line
  // holds it in 80, "Path to data file:" the folder in 120) then read the same everywhere.
  const fs::path data = fs::path("/proc/self/cwd") / "series";
  std::vector<std::string> inputs = {"t.template"};
  for (const char* name : {"sample.001", "sample.002", "sample.003", "sample_001.hdr",
                           "sample_002.hdr", "sample_003.hdr"}) {
    fs::copy_file(kExamples / name, data / name);
    inputs.push_back(name);
  }
  write_file(data / "t.template", kTemplate);
  TestSession t("choose \"" + (data / "t.template").string() + "\"\nanswer Yes\n");
  t.sys.set_clock([] { return LocalTime{2024, 3, 7, 9, 5, 3, 42}; });
  Session& s = t.s;
  EXPECT_EQ(s.units.open(19, "Varesko.log"), iostat::ok);
  s.data_file_state.log_unit = 19;
  s.data_file_state.log_on = 1;
  set_series_run(s, data / "sample.001", k.files, data / "sample_001.pk1");
  s.peak_fit_setup.cycles = 3;
  s.peak_fit_setup.print_last = 0;
  s.peak_fit_options.individual_widths = k.individual ? 1 : 0;
  if (k.asym) {
    s.fit_workspace.asym_switch = 2;
    s.fit_workspace.refine_sl = 1;
    s.fit_workspace.refine_dl = 0;
    s.peak_fit_setup.s_over_l = 0.004f;
    s.peak_fit_setup.d_over_l = 0.006f;
  }
  s.plot_titles.titles[1] = "title one";
  s.info_level.level = k.level;
  run_auto_peakfit(s, false);
  s.units.close(19);
  s.data_file_state.log_on = 0;

  std::string out = "transcript:\n" + replace_all(t.transcript(), dir.path().string(), "<dir>");
  out += "---- series folder\n" + folder_contents(data, inputs, dir.path().string());
  out += "---- working folder\n" + folder_contents(dir.path(), {"series"}, dir.path().string());
  return out;
}

// The record lines of one fitted-range file in a run's text (after "==== name").
std::vector<std::string> range_records(const std::string& text, const std::string& name) {
  std::vector<std::string> out;
  std::istringstream in(text.substr(text.find("==== " + name + "\n")));
  std::string line;
  std::getline(in, line);
  for (int header = 0; header < 2 && std::getline(in, line); ++header) {
  }
  while (std::getline(in, line) && line.rfind("====", 0) != 0) out.push_back(line);
  return out;
}

// S/L refined with D/L held at 0.006 on counts of symmetric peaks without noise: the data
// hardly tell S/L (its standard deviation, 0.008 to 0.014, is above its value; the weighted
// sum of squares changes by less than a part in 1000 from S/L 0 to 0.004), and the fit ends
// converged where the single-precision model can no longer tell. The lines it writes are
// those of an independent bounded fit of the folded model (scripts/bounded_fit_reference.py's
// model, scipy, S/L free from 0.0003): sample.001's gold 111 at I 60875, channel 1459.886,
// FWHM 11.430 (S/L 0.0026 +- 0.0077), gold 200 at I 31657, channel 1685.964, FWHM 11.430
// (S/L 0.0036 +- 0.0091), each channel within a hundredth of its standard deviation.
TEST(FitReference, AsymmetricProfileOnSymmetricPeaksWritesTheIndependentLines) {
  const std::string text = run_auto_case({"auto_asymmetric_level4", 4, true, false, 3});
  struct Line {
    const char* file;
    double intensity, channel, fwhm;
  };
  for (const Line& l : {Line{"sample.d2r1", 60875.0, 1459.886, 11.430},
                        Line{"sample.d2r2", 31657.0, 1685.964, 11.430}}) {
    SCOPED_TRACE(l.file);
    const std::vector<std::string> records = range_records(text, l.file);
    ASSERT_FALSE(records.empty()) << text;
    std::vector<double> f;
    std::istringstream in(records.front());
    for (std::string v; std::getline(in, v, ',');) f.push_back(std::atof(v.c_str()));
    ASSERT_GE(f.size(), 9u);
    EXPECT_NEAR(f[4], l.intensity, 1.0);
    EXPECT_NEAR(f[5], l.channel, 0.002);
    EXPECT_NEAR(f[7], l.fwhm, 0.001);
  }
  EXPECT_EQ(text.find("The fit of  16.55000 to  17.15000 had not converged"), std::string::npos);
}

TEST(FitReference, AutomaticRuns) {
  const AutoCase cases[] = {
      {"auto_symmetric_level1", 1, false, false, 2},
      {"auto_asymmetric_individual_level2", 2, true, true, 2},
      {"auto_asymmetric_level4", 4, true, false, 3},
  };
  for (const AutoCase& k : cases) {
    SCOPED_TRACE(k.name);
    check_reference(k.name, run_auto_case(k));
  }
}

}  // namespace
}  // namespace varesko

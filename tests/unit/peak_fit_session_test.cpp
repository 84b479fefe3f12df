// The fitting session end to end on synthetic spectra, with the least-squares engine: the
// calibration's fit request, the passes and their question, the refit dialogue, the
// "Display Profiles" switch, the template file, and the multi-detector loop with its strain
// estimate.

#include "fitting/peak_fit_session.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/multi_element_reader.h"
#include "display/peak_files.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/plot.h"
#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;

constexpr int kChannels = 2048;

// The spectra of scripts/make_datasets (default options, 2048 channels): detector j has
// E = (0.05 + 0.002 (j-1)) + (0.0305 + 0.0001 (j-1)) ch keV at two-theta 6.5 + 0.25 (j-1)
// degrees; gold 111 (5000 counts) and 200 (2600 counts), Gaussian, 0.35 keV FWHM, on
// 200 exp(-E/40) counts; rounded, no noise.
void fill_gold(Session& s, int ndet) {
  const double d111 = 4.0786 / std::sqrt(3.0);
  const double d200 = 4.0786 / 2.0;
  const double sigma = 0.35 / (2.0 * std::sqrt(2.0 * std::log(2.0)));
  DetectorCounts& dc = s.detector_counts;
  DetectorCalibration& cal = s.detector_calibration;
  dc.ndet = ndet;
  for (int j = 1; j <= ndet; ++j) {
    const auto jj = static_cast<std::size_t>(j);
    const double offset = 0.05 + 0.002 * (j - 1);
    const double slope = 0.0305 + 0.0001 * (j - 1);
    const double tth = 6.5 + 0.25 * (j - 1);
    const double sine = std::sin(tth / 2.0 * M_PI / 180.0);
    cal.ecal[jj] = {offset, slope, 0.0, 0.0};
    cal.tth_detector[jj] = static_cast<float>(tth);
    for (int ch = 0; ch < kChannels; ++ch) {
      const double e = offset + slope * ch;
      double y = 200.0 * std::exp(-e / 40.0);
      for (const auto& [d, h] : {std::pair{d111, 5000.0}, std::pair{d200, 2600.0}}) {
        const double pe = 6.19927 / (d * sine);
        y += h * std::exp(-0.5 * ((e - pe) / sigma) * ((e - pe) / sigma));
      }
      dc.counts[jj][static_cast<std::size_t>(ch + 1)] = static_cast<float>(std::round(y));
    }
  }
  CurrentPattern& cp = s.current_pattern;
  cp.npts = kChannels;
  for (int p = 1; p <= kChannels; ++p) {
    cp.x_values[static_cast<std::size_t>(p)] = static_cast<float>(p - 1);
    cp.y_values[static_cast<std::size_t>(p)] = dc.counts[1][static_cast<std::size_t>(p)];
  }
  cp.pltbeg = 0.0f;
  cp.pltend = static_cast<float>(kChannels - 1);
  dc.cur_det = 1;
  s.data_file_state.jdetect = 1;
  cal.eparam = cal.ecal[1];
  cal.two_theta_code = cal.tthedf = cal.tth_detector[1];
}

// Independent values (python3 from the generator's formulas): on detector 1 the 111 peak
// stands at channel 1520.879 (46.4368 keV), the 200 peak at 1756.413; FWHM 11.475 channels;
// d 2.354781 and 2.039300 Angstrom on every detector.
constexpr float kChannel111 = 1520.879f;
constexpr float kChannel200 = 1756.413f;
constexpr float kD111 = 2.354781f;

struct Rig {
  explicit Rig(const std::string& script, int ndet = 3) : t(script) {
    Session& s = t.s;
    fill_gold(s, ndet);
    s.file_paths.data_dir = dir.path().string() + "/";
    s.data_file_state.name_line = "sample.001";
    s.info_level.level = 3;
    open_temp_pks(s);
    s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
    t.plot.pgask(false);
    t.fe.insert_menu(2, 0, MENU_ENABLED, "T", nullptr);
    // The window marked around the two peaks: channels 1450 .. 1800.
    s.current_pattern.ipl1 = 1451;
    s.current_pattern.ipl2 = 1801;
  }
  // Runs the session as a command; false when the script ended the run inside it.
  bool run() {
    return t.fe.run_command([&] { peak_fit_session(t.s); }) == -1;
  }
  std::vector<std::string> records() {
    t.units.close(kPeakFileUnit);
    std::vector<std::string> out;
    std::string cur;
    for (char c : read_file(dir.path() / "temp.pks")) {
      if (c != '\n') {
        cur += c;
        continue;
      }
      if (!cur.empty() && cur[0] != '%') out.push_back(cur);
      cur.clear();
    }
    return out;
  }
  // A value of a peak record (1-based, comma or blank separated; what follows the values, a
  // pattern or a mark, is not one).
  static float field(const std::string& record, int n) {
    std::vector<float> v;
    std::string cur;
    for (char c : record + ",") {
      if (c == ',' || c == ' ') {
        char* end = nullptr;
        const float value = cur.empty() ? 0.0f : std::strtof(cur.c_str(), &end);
        if (!cur.empty() && end != cur.c_str() + cur.size()) break;
        if (!cur.empty()) v.push_back(value);
        cur.clear();
      } else {
        cur += c;
      }
    }
    return n >= 1 && n <= static_cast<int>(v.size()) ? v[static_cast<std::size_t>(n - 1)] : -1e30f;
  }
  // The record lines of the peak file saved (sample.pk1), before its end record.
  std::vector<std::string> saved_records() const {
    std::vector<std::string> out;
    std::istringstream file(read_file(dir.path() / "sample.pk1"));
    for (std::string line; std::getline(file, line) && line != kPeakFileEndRecord;)
      if (!line.empty() && line[0] != '%') out.push_back(line);
    return out;
  }
  int count(const std::string& text) const {
    int n = 0;
    const std::string tr = t.transcript();
    for (std::size_t p = tr.find(text); p != std::string::npos; p = tr.find(text, p + 1)) ++n;
    return n;
  }

  ScratchDir dir;
  TestSession t;
};

// The keys of one range around the 111 peak with its peak picked at the top.
const std::string kRange111 = "key 14.905 0 a\nkey 15.505 0 b\nkey 15.21 5000 a\n";

TEST(FitSession, CalibrationRequestFitsOneLineWithoutTheCursor) {
  // With "Use multiple detectors" on too: a calibration line is fitted on the detector it is
  // asked for only (the loop once carried it to the others, and the channel taken for detector
  // 1 was the last detector's).
  for (const auto& [confirm, multi] :
       {std::pair{1, 0}, std::pair{0, 0}, std::pair{1, 1}, std::pair{0, 1}}) {
    SCOPED_TRACE(confirm * 10 + multi);
    Rig r(confirm == 1 ? "answer No\n" : "");
    Session& s = r.t.s;
    s.peak_fit_setup.multi_det = multi;
    Co57TweakSetup& req = s.co57_tweak_setup;
    req.fit_peaks_switch = 1;
    req.request_centre = 15.21f;  // 40 channels wide around channel 1521
    req.request_low = 15.01f;
    req.request_high = 15.41f;
    req.request_taken = 0;
    req.request_confirm = confirm;
    s.energy_calibration_setup.request_row = 2;
    s.calibration_line_table.line_use[2][1] = 1;
    s.peak_fit_options.set_npeaks = 3;
    ASSERT_TRUE(r.run()) << r.t.transcript();
    EXPECT_EQ(req.request_taken, 1);
    EXPECT_NEAR(req.request_result, kChannel111, 0.01f);
    EXPECT_EQ(s.calibration_line_table.line_channel[2][1], req.request_result);
    EXPECT_EQ(s.calibration_line_table.line_channel[2][2], 0.0f);
    EXPECT_EQ(s.calibration_line_table.line_use[2][1], confirm == 1 ? 0 : 1);
    EXPECT_EQ(s.data_file_state.jdetect, 1);
    EXPECT_EQ(s.peak_fit_options.npeaks, 3);  // back at "Peaks" after the end
    EXPECT_EQ(r.count("Select the left edge"), 0);
    EXPECT_EQ(r.count("Refit"), 0);
    // The question shows the fitted line (data without noise: GoF and sigma 0).
    EXPECT_EQ(r.count("[box] Accept/Reject Peak | Row 2 (Co57 122), detector 1: channel 1520.879 "
                      "+- 0.000, FWHM 11.48 channels, GoF 0.000.\\nClick Yes to accept, No to "
                      "reject  | No"),
              confirm)
        << r.t.transcript();

    // The request is served: a second session fits nothing.
    ASSERT_TRUE(r.run());
    const std::vector<std::string> records = r.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].substr(0, 17), " -1,  0,  0,  0, ");
  }
}

TEST(FitSession, CalibrationLineAbovePoint3500IsFitted) {
  // A 4096-channel spectrum shown from channel 20 (4077 points) with a line at channel
  // 3847.3 (height 3000, FWHM 9 channels, on 20 counts, not rounded): the request's range
  // is looked for in the whole window.
  Rig r("");
  Session& s = r.t.s;
  CurrentPattern& cp = s.current_pattern;
  cp.npts = 4096;
  const double sigma = 9.0 / (2.0 * std::sqrt(2.0 * std::log(2.0)));
  for (int p = 1; p <= cp.npts; ++p) {
    const double u = (p - 1 - 3847.3) / sigma;
    cp.x_values[static_cast<std::size_t>(p)] = static_cast<float>(p - 1);
    cp.y_values[static_cast<std::size_t>(p)] = static_cast<float>(20.0 + 3000.0 * std::exp(-0.5 * u * u));
  }
  cp.ipl1 = 21;
  cp.ipl2 = 4096;
  Co57TweakSetup& req = s.co57_tweak_setup;
  req.fit_peaks_switch = 1;
  req.request_centre = 38.47f;
  req.request_low = 38.27f;
  req.request_high = 38.67f;
  req.request_taken = 0;
  req.request_confirm = 0;
  s.energy_calibration_setup.request_row = 3;
  ASSERT_TRUE(r.run()) << r.t.transcript();
  EXPECT_EQ(r.count("not fitted"), 0) << r.t.transcript();
  EXPECT_NEAR(req.request_result, 3847.3f, 0.01f);
  EXPECT_EQ(s.calibration_line_table.line_channel[3][1], req.request_result);
}

// A calibration line is fitted to its minimum: its passes go on past the set number while one
// still lowers the goodness of fit. From the start width of 7 channels, the real Fe line at
// channel 1586 (20 channels wide, the spectrum at two-theta 4.0034) ended the set 5 passes at
// 1586.674 +- 0.387, GoF 39, and was taken there. Reference: a bounded least-squares fit of
// the same model on the same 41 points (python3, scipy.optimize.least_squares from several
// starts): 1586.7485 +- 0.0654, GoF 1.2250.
TEST(FitSession, CalibrationLineIsFittedToItsMinimum) {
  const fs::path real = VARESKO_REAL_FIXTURES;
  const fs::path file = real / "P3.3-GPa-T1950C-408psi-Fe-scan.003";
  if (real.empty() || !fs::exists(file)) GTEST_SKIP() << "no real files";
  ScratchDir dir;
  TestSession t;
  const std::string text = read_file(file);
  ASSERT_EQ(read_multi_element_data(t.s, text_lines(text), file.filename().string()),
            kReadComplete);
  t.s.info_level.level = 2;
  Co57TweakSetup& req = t.s.co57_tweak_setup;
  req.fit_peaks_switch = 1;
  req.request_centre = 15.8607f;  // channel 1586.07, 40 channels wide
  req.request_low = 15.6607f;
  req.request_high = 16.0607f;
  req.request_taken = 0;
  req.request_confirm = 0;
  t.s.energy_calibration_setup.request_row = 6;
  peak_fit_session(t.s);
  EXPECT_NEAR(req.request_result, 1586.7485f, 0.01f);
  EXPECT_NEAR(t.s.fit_workspace.gof, 1.2250f, 0.005f);
  EXPECT_NEAR(t.s.fit_workspace.xsig[6] * 100.0f, 0.0654f, 0.0015f);
  // The table of the last pass is the one shown.
  const std::string tr = t.transcript();
  EXPECT_NE(tr.find("     LEAST-SQUARES RESULTS: GOF =      1.22"), std::string::npos) << tr;
  EXPECT_EQ(tr.find("LEAST-SQUARES RESULTS"), tr.rfind("LEAST-SQUARES RESULTS"));
}

TEST(FitSession, ThePassesAndTheirQuestion) {
  // Cycles 0: a table after every pass, then the question; "n" after the second ends them.
  Rig r(kRange111 + "type \"\"\ntype \"n\"\nanswer No\nkey 0 0 X\n");
  Session& s = r.t.s;
  s.info_level.level = 2;
  s.peak_fit_setup.cycles = 0;
  ASSERT_TRUE(r.run()) << r.t.transcript();
  EXPECT_EQ(r.count("LEAST-SQUARES RESULTS"), 2);
  EXPECT_EQ(r.count(" Do You wish more Least-Squares Cycles (<Y>,N)?"), 2);
  ASSERT_EQ(r.records().size(), 1u);

  // Cycles 3 with "Print last cycle only": one table, after the third pass.
  Rig three(kRange111 + "answer No\nkey 0 0 X\n");
  three.t.s.info_level.level = 2;
  three.t.s.peak_fit_setup.cycles = 3;
  three.t.s.peak_fit_setup.print_last = 1;
  three.t.s.peak_fit_options.npeaks = -1;  // a count left at the end signal: not an end
  ASSERT_TRUE(three.run()) << three.t.transcript();
  EXPECT_EQ(three.count("LEAST-SQUARES RESULTS"), 1);
  const std::vector<std::string> records = three.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NEAR(Rig::field(records[0], 11), kChannel111, 0.01f);
  EXPECT_NEAR(Rig::field(records[0], 5), kD111, 1e-5f);
  EXPECT_NEAR(Rig::field(records[0], 13), 11.475f, 0.01f);
}

TEST(FitSession, AFitThatEndsUnconvergedSaysSo) {
  // From a start width ten times too narrow one pass ends far from the minimum. Where the user
  // ends the passes there ("n" to the question), that is said at every message level but None;
  // one set pass goes on to the minimum, unsaid.
  const std::string unconverged = " had not converged after  1 passes.";
  for (const int level : {1, 3, 4}) {
    Rig r(kRange111 + "type \"n\"\nanswer No\nkey 0 0 X\n");
    Session& s = r.t.s;
    s.info_level.level = level;
    s.peak_fit_setup.cycles = 0;
    s.peak_fit_options.start_width = 0.0115f;
    ASSERT_TRUE(r.run()) << r.t.transcript();
    EXPECT_EQ(r.count(unconverged), level == 4 ? 0 : 1) << level << r.t.transcript();
    EXPECT_EQ(r.count(" The fit of  14.91000 to  15.51000 had not converged"), level == 4 ? 0 : 1)
        << level << r.t.transcript();
  }
  Rig one(kRange111 + "answer No\nkey 0 0 X\n");
  one.t.s.peak_fit_setup.cycles = 1;
  one.t.s.peak_fit_options.start_width = 0.0115f;
  ASSERT_TRUE(one.run()) << one.t.transcript();
  EXPECT_EQ(one.count("had not converged"), 0) << one.t.transcript();
  const std::vector<std::string> records = one.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NEAR(Rig::field(records[0], 11), kChannel111, 0.01f);
  EXPECT_NEAR(Rig::field(records[0], 13), 11.475f, 0.01f);
}

TEST(FitSession, APickBelowZeroStartsWithinTheBounds) {
  // A peak picked below 0 counts gave a negative start intensity, outside the bounds the fit
  // keeps, and could end with a negative intensity. It starts at 0 and the fit finds the peak
  // as from a pick at its top.
  std::vector<std::string> written;
  for (const char* height : {"5000", "-100"}) {
    Rig r("key 14.905 0 a\nkey 15.505 0 b\nkey 15.21 " + std::string(height) +
          " a\nanswer No\nkey 0 0 X\n");
    ASSERT_TRUE(r.run()) << r.t.transcript();
    const std::vector<std::string> records = r.records();
    ASSERT_EQ(records.size(), 1u) << height;
    EXPECT_NEAR(Rig::field(records[0], 11), kChannel111, 0.01f) << height;
    EXPECT_GT(Rig::field(records[0], 9), 0.0f) << height;
    written.push_back(records[0]);
  }
  EXPECT_EQ(written[0], written[1]);
}

TEST(FitSession, RefitWithTheSameParametersOrNewPeaks) {
  // Yes to the refit, "Y": the range is fitted again from its fitted values; then Yes and
  // "N": its peaks are picked again.
  Rig r(kRange111 + "answer Yes\ntype \"Y\"\nanswer Yes\ntype \"N\"\nkey 15.22 4000 a\n" +
        "answer No\nkey 0 0 X\n");
  r.t.s.info_level.level = 2;
  ASSERT_TRUE(r.run()) << r.t.transcript();
  EXPECT_EQ(r.count(" Continue with Same Parameters (Y,<N>):  "), 2);
  EXPECT_EQ(r.count("+   Move cursor to peak"), 0);  // level 2: no peak prompts
  // A refit replaces the records of the fit it repeats: the range's last fit alone is kept
  // (each fit of the range once left its line beside the others).
  const std::vector<std::string> records = r.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NEAR(Rig::field(records[0], 11), kChannel111, 0.01f);
}

TEST(FitSession, ARefitNotMadeKeepsTheFitItWasToRepeat) {
  // Yes to the refit, "N", and then the picking of its peaks ended before a peak (X, or Q):
  // no refit is made, and the fit made before is the range's fit, written once and said so.
  // (Such a refit once lost the fit before it.)
  for (const char* key : {"X", "Q"}) {
    SCOPED_TRACE(key);
    Rig r(kRange111 + "answer Yes\ntype \"N\"\nkey 0 0 " + key + "\n");
    ASSERT_TRUE(r.run()) << r.t.transcript();
    const std::vector<std::string> records = r.records();
    ASSERT_EQ(records.size(), 1u) << r.t.transcript();
    EXPECT_NEAR(Rig::field(records[0], 11), kChannel111, 0.01f);
    EXPECT_EQ(r.count(" The range was not refitted: its last fit is written.\n"), 1)
        << r.t.transcript();
  }
}

TEST(FitSession, RefitReadsTheTypedHalfSizes) {
  // Asymmetry on: "N" to the same parameters asks for new half sizes, then whether to refine
  // them, and the peaks are picked again. S/L 0.01 and D/L 0.02 before.
  struct Case {
    std::vector<std::string> typed;  // the lines typed at the prompt
    float sl, dl;
  };
  const Case cases[] = {
      {{"0.03,0.005"}, 0.03f, 0.005f},
      {{"0.03 0.005"}, 0.03f, 0.005f},
      {{"      0.03     0.005"}, 0.03f, 0.005f},  // the 2F10.0 columns
      {{"          0.005"}, 0.01f, 0.005f},       // a blank first field keeps S/L
      {{"0.03"}, 0.03f, 0.02f},
      {{""}, 0.01f, 0.02f},
      {{"0 -1"}, 0.01f, 0.02f},
      {{"small large", "0.03,0.005"}, 0.03f, 0.005f},  // not read: asked again
  };
  for (const Case& c : cases) {
    std::string script = kRange111 + "answer Yes\ntype \"N\"\n";
    for (const std::string& line : c.typed) script += "type \"" + line + "\"\n";
    Rig r(script + "type \"n\"\ntype \"n\"\nkey 15.21 5000 a\nanswer No\nkey 0 0 X\n");
    Session& s = r.t.s;
    s.peak_fit_setup.cycles = 1;
    s.peak_fit_setup.s_over_l = 0.01f;
    s.peak_fit_setup.d_over_l = 0.02f;
    s.fit_workspace.asym_switch = 2;
    const std::string what = c.typed.front();
    ASSERT_TRUE(r.run()) << what << r.t.transcript();
    EXPECT_EQ(s.peak_fit_setup.s_over_l, c.sl) << what;
    EXPECT_EQ(s.peak_fit_setup.d_over_l, c.dl) << what;
    const int again = static_cast<int>(c.typed.size()) - 1;
    EXPECT_EQ(r.count(" Half sizes not read: type two numbers, such as 0.02 0.005."), again) << what;
    EXPECT_EQ(r.count(" Type New Values for S/L and D/L (Half Sizes):"), 1 + again) << what;
  }
}

TEST(FitSession, DisplayProfilesOffWhileRunningAndBackAtEveryExit) {
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      {"no range", "menu \"T\" \"Probe\"\nkey 0 0 X\n"},
      {"X while picking peaks", "menu \"T\" \"Probe\"\nkey 14.905 0 a\nkey 15.505 0 b\nkey 0 0 X\n"},
      {"a fitted range", "menu \"T\" \"Probe\"\n" + kRange111 + "answer No\nkey 0 0 X\n"},
  };
  for (const Case& c : cases) {
    Rig r(c.script);
    int seen = -1;
    r.t.fe.append_menu(2, MENU_ENABLED, "Probe",
                       [&](bool) { seen = r.t.s.jcpds_entry_store.display_profiles; });
    r.t.s.jcpds_entry_store.display_profiles = 1;
    ASSERT_TRUE(r.run()) << c.what << r.t.transcript();
    EXPECT_EQ(seen, 0) << c.what;
    EXPECT_EQ(r.t.s.jcpds_entry_store.display_profiles, 1) << c.what;
  }
}

TEST(FitSession, TheTemplateFileGetsEachRangeOnce) {
  // Two peaks in one range, then a refit with new picks: the template holds the range once,
  // with the peaks picked last and their keys.
  Rig r("key 14.905 0 a\nkey 17.855 0 b\nkey 15.21 5000 1\nkey 17.56 2600 2\nanswer Yes\n"
        "type \"N\"\nkey 15.20 5000 3\nkey 17.57 2600 4\nanswer No\nkey 0 0 X\n");
  Session& s = r.t.s;
  s.peak_fit_options.set_npeaks = 2;
  s.auto_fit_setup.create_template = 1;
  ASSERT_EQ(r.t.units.open(20, "sample.template1"), iostat::ok);
  ASSERT_TRUE(r.run()) << r.t.transcript();
  EXPECT_FALSE(r.t.units.is_open(20));
  EXPECT_EQ(read_file(r.dir.path() / "sample.template1"),
            "  14.90500  17.85500\n"
            "     2\n"
            "     15.20000  5000.00000  3\n"
            "     17.57000  2600.00000  4\n");
  // The refit's two records replace the first fit's two.
  const std::vector<std::string> records = r.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NEAR(Rig::field(records[0], 11), kChannel111, 0.05f);
  EXPECT_NEAR(Rig::field(records[1], 11), kChannel200, 0.05f);
}

TEST(FitSession, TheTemplateFileHoldsAPeakHeightOfMillions) {
  // A peak picked at 2.5 million counts (a detector sum, say) was written as "************":
  // the template file then did not read.
  Rig r("key 14.905 0 a\nkey 15.505 0 b\nkey 15.21 2500000 1\nanswer No\nkey 0 0 X\n");
  Session& s = r.t.s;
  s.auto_fit_setup.create_template = 1;
  ASSERT_EQ(r.t.units.open(20, "sample.template1"), iostat::ok);
  ASSERT_TRUE(r.run()) << r.t.transcript();
  EXPECT_EQ(read_file(r.dir.path() / "sample.template1"),
            "  14.90500  15.50500\n"
            "     1\n"
            "     15.210002500000.0000  1\n");
}

TEST(FitSession, WindowAboveOneFitRangeStepsThroughIt) {
  // 5000 points: the picker is offered 1..3500, then 3500 points from the last point of the
  // range just fitted, as far as the window goes.
  Rig r("key 14.905 0 a\nkey 15.505 0 b\nkey 15.21 5000 a\nanswer No\nkey 0 0 X\n");
  Session& s = r.t.s;
  s.info_level.level = 2;
  CurrentPattern& cp = s.current_pattern;
  cp.npts = 5000;
  for (int p = kChannels + 1; p <= 5000; ++p) {
    cp.x_values[static_cast<std::size_t>(p)] = static_cast<float>(p - 1);
    cp.y_values[static_cast<std::size_t>(p)] = 10.0f;
  }
  cp.ipl1 = 1;
  cp.ipl2 = 5000;
  ASSERT_TRUE(r.run()) << r.t.transcript();
  EXPECT_EQ(r.count(" Too many points:        5000"), 1);
  EXPECT_EQ(r.count(" Step mode on."), 1);
  const auto& pages = r.t.plot.device(cp.main_device)->pages();
  std::vector<const PlotCall*> envs;
  for (const PlotPage& p : pages) {
    for (const PlotCall* c : p.all(PlotCallKind::env)) envs.push_back(c);
  }
  ASSERT_GE(envs.size(), 4u);
  EXPECT_FLOAT_EQ(envs.front()->num[1], 34.99f);  // points 1..3500
  // The next range is offered from the last point of the range fitted (x 15.51, point 1552)
  // to the window's end (point 5000, x 49.99).
  EXPECT_FLOAT_EQ(envs.back()->num[0], 15.51f);
  EXPECT_FLOAT_EQ(envs.back()->num[1], 49.99f);
}

TEST(FitSession, AWideRangeTakesEachPointAtItsOwnChannel) {
  // 4000 channels with one Gaussian peak at channel 3100.000 (height 5000, FWHM 11.5
  // channels) on 100 counts, not rounded; the range from channel 500 to 3400. Points spread
  // from the first point by a step in single precision would stand up to 0.06 channel off
  // their channels at the far end of the range, and the peak with them.
  Rig r("key 5.0 0 a\nkey 34.0 0 b\nkey 31.0 5000 a\nanswer No\nkey 0 0 X\n");
  Session& s = r.t.s;
  CurrentPattern& cp = s.current_pattern;
  cp.npts = 4000;
  const double sigma = 11.5 / (2.0 * std::sqrt(2.0 * std::log(2.0)));
  for (int p = 1; p <= cp.npts; ++p) {
    const double u = (p - 1 - 3100.0) / sigma;
    cp.x_values[static_cast<std::size_t>(p)] = static_cast<float>(p - 1);
    cp.y_values[static_cast<std::size_t>(p)] = static_cast<float>(100.0 + 5000.0 * std::exp(-0.5 * u * u));
  }
  cp.ipl1 = 401;
  cp.ipl2 = 3500;
  s.peak_fit_setup.cycles = 5;
  ASSERT_TRUE(r.run()) << r.t.transcript();
  const std::vector<std::string> records = r.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NEAR(Rig::field(records[0], 11), 3100.0f, 0.005f) << records[0];
  EXPECT_NEAR(Rig::field(records[0], 13), 11.5f, 0.01f) << records[0];
}

// A row of equal Gaussian peaks on a flat background of 50 counts, in place of the pattern:
// `count` peaks of height 1000 and FWHM 10 channels, one every 40 channels from channel 200;
// the counts rounded.
// Each holds 1000 * 10 / (2 sqrt(2 ln 2)) * sqrt(2 pi) = 10644.7 counts x channels.
constexpr float kRowArea = 10644.7f;
void fill_peak_row(Session& s, int count) {
  const double sigma = 10.0 / (2.0 * std::sqrt(2.0 * std::log(2.0)));
  CurrentPattern& cp = s.current_pattern;
  for (int p = 1; p <= cp.npts; ++p) {
    const double ch = p - 1;
    double y = 50.0;
    for (int k = 0; k < count; ++k) {
      const double u = (ch - (200.0 + 40.0 * k)) / sigma;
      y += 1000.0 * std::exp(-0.5 * u * u);
    }
    cp.y_values[static_cast<std::size_t>(p)] = static_cast<float>(std::round(y));
  }
}

TEST(FitSession, ARangeHoldsNoMorePeaksThanOneFitRefines) {
  // "Peaks" 0 picks until Q; the picker stops at the last peak whose parameters the engine
  // refines (parameters 1..40) and says so. Every peak written has been refined.
  struct Case {
    const char* what;
    int individual;
    int limit;
  };
  const Case cases[] = {{"individual widths", 1, 12}, {"a common width", 0, 18}};
  for (const Case& c : cases) {
    // The range ends before the peak the fit cannot take.
    std::string keys = "key 1.8 0 a\nkey " + std::to_string(1.8 + 0.4 * c.limit) + " 0 b\n";
    for (int k = 0; k < c.limit; ++k) keys += "key " + std::to_string(2.0 + 0.4 * k) + " 1000 a\n";
    Rig r(keys + "answer No\nkey 0 0 X\n");
    Session& s = r.t.s;
    fill_peak_row(s, c.limit + 1);  // one peak more than a fit takes
    s.current_pattern.ipl1 = 1;
    s.current_pattern.ipl2 = 1200;
    s.peak_fit_options.set_npeaks = 0;
    s.peak_fit_options.individual_widths = c.individual;
    s.peak_fit_setup.cycles = 2;
    ASSERT_TRUE(r.run()) << c.what << r.t.transcript();
    EXPECT_EQ(r.count(" No further peak taken: one fit refines at most " +
                      std::to_string(c.limit) + " peaks with these settings."),
              1)
        << c.what;
    const std::vector<std::string> records = r.records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(c.limit)) << c.what;
    for (int k = 0; k < c.limit; ++k) {
      const std::string& rec = records[static_cast<std::size_t>(k)];
      EXPECT_NEAR(Rig::field(rec, 11), 200.0f + 40.0f * k, 0.05f) << c.what << rec;
      EXPECT_GT(Rig::field(rec, 12), 0.0f) << c.what << rec;  // a refined position has a sigma
      EXPECT_NEAR(Rig::field(rec, 9), kRowArea, 0.02f * kRowArea) << c.what << rec;
    }
  }
}

TEST(FitSession, ATemplateRangeWithoutPeaksFitsItsBackgroundOnly) {
  // An automatic run over a background range and the 111 range: the first holds ETA, the
  // width, S/L and D/L fixed (the model does not depend on them) instead of failing the file.
  struct Case {
    const char* what;
    int individual;
    int asym;
    std::size_t written;  // records of the 111 range
  };
  // With S/L refined, the 111 peak of these symmetric counts has no minimum: it lies where S/L
  // reaches 0, where the fold changes its form. Its fit does not settle, fails the acceptance
  // tests and is not written; the file does not fail.
  const Case cases[] = {{"common width", 0, 0, 1},
                        {"individual widths", 1, 0, 1},
                        {"S/L refined from pass 2", 0, 2, 0}};
  for (const Case& c : cases) {
    Rig r("");
    Session& s = r.t.s;
    s.info_level.level = 2;
    s.peak_fit_options.individual_widths = c.individual;
    s.peak_fit_setup.cycles = 2;
    FitWorkspace& fw = s.fit_workspace;
    fw.asym_switch = c.asym;
    fw.refine_sl = 1;
    s.peak_fit_setup.s_over_l = 0.01f;
    s.peak_fit_setup.d_over_l = 0.02f;
    AutoFitSetup& af = s.auto_fit_setup;
    af.auto_mode = 1;
    af.iautocnt = 0;
    af.iautoranges = 2;
    af.range_low[1] = 14.5f;
    af.range_high[1] = 14.85f;
    af.range_npeaks[1] = 0;
    af.range_low[2] = 14.905f;
    af.range_high[2] = 15.505f;
    af.range_npeaks[2] = 1;
    af.autopos[2][1] = 15.21f;
    af.peak_height[2][1] = 5000.0f;
    af.peak_key[2][1] = '1';
    ASSERT_TRUE(r.run()) << c.what << r.t.transcript();
    EXPECT_EQ(r.count("Matrix Singular"), 0) << c.what << r.t.transcript();
    EXPECT_EQ(r.count(" No peaks in the range: only the background is refined."), 1) << c.what;
    EXPECT_EQ(af.auto_fit_failed, 0) << c.what;
    EXPECT_EQ(r.count("had not converged"), c.written == 1 ? 0 : 1) << c.what << r.t.transcript();
    const std::vector<std::string> records = r.records();
    ASSERT_EQ(records.size(), c.written) << c.what << r.t.transcript();
    if (c.written == 1) {
      EXPECT_NEAR(Rig::field(records[0], 11), kChannel111, 0.01f) << c.what;
    } else {
      // A fit not written leaves the set-up's S/L for the next fit as it was.
      EXPECT_EQ(s.peak_fit_setup.s_over_l, 0.01f) << c.what;
    }
  }
}

TEST(FitSession, SlAndDlAreHeldWhereTheProfileDoesNotTellThemApart) {
  // Both refined from the second pass on. At 0 both, the profile is the symmetric one; with
  // one of them 0, or both equal, it depends on their sum alone: refining both would make the
  // normal matrix singular and drop the range. On these symmetric counts the least asymmetry
  // fits best: with D/L held at 0.01, S/L goes to its bound 0 and the fit converges there. An
  // independent bounded fit of the folded model (scripts/bounded_fit_reference.py's model,
  // scipy) with S/L held at each value finds the weighted sum of squares rising from S/L = 0
  // (0.035461 at 1e-7 and at 1e-5, 0.035536 at 0.001, 0.044534 at 0.005), the peak at channel
  // 1521.2636 there. Both refined and apart, the passes go on until the matrix is singular, and
  // the fit ends at its best pass, unconverged.
  struct Case {
    float sl, dl;
    const char* held;  // "" when both are refined
    float fitted_sl, fitted_dl;  // <0: moved by the fit
  };
  const Case cases[] = {
      {0.0f, 0.0f, " S/L and D/L are 0: the profile is symmetric, both are held fixed.", 0.0f,
       0.0f},
      {0.0f, 0.02f, " S/L is 0: the profile depends on S/L + D/L alone, S/L is held fixed.", 0.0f,
       -1.0f},
      {0.02f, 0.0f, " D/L is 0: the profile depends on S/L + D/L alone, D/L is held fixed.", -1.0f,
       0.0f},
      {0.01f, 0.01f,
       " S/L equals D/L: the profile depends on S/L + D/L alone, D/L is held fixed.", -1.0f,
       0.01f},
      {0.01f, 0.02f, "", -1.0f, -1.0f},
  };
  for (const Case& c : cases) {
    Rig r(kRange111 + "answer No\nkey 0 0 X\n");
    Session& s = r.t.s;
    s.info_level.level = 2;
    s.peak_fit_setup.cycles = 2;
    s.peak_fit_setup.s_over_l = c.sl;
    s.peak_fit_setup.d_over_l = c.dl;
    FitWorkspace& fw = s.fit_workspace;
    fw.asym_switch = 2;
    fw.refine_sl = fw.refine_dl = 1;
    const std::string what = std::to_string(c.sl) + " " + std::to_string(c.dl);
    ASSERT_TRUE(r.run()) << what << r.t.transcript();
    const bool both = *c.held == '\0';
    EXPECT_EQ(r.count("Matrix Singular"), both ? 1 : 0) << what << r.t.transcript();
    const bool to_bound = c.sl == 0.01f && c.dl == 0.01f;
    const bool converges = (c.sl == 0.0f && c.dl == 0.0f) || to_bound;
    EXPECT_EQ(r.count("had not converged"), converges ? 0 : 1) << what << r.t.transcript();
    EXPECT_EQ(r.count("held fixed"), *c.held ? 1 : 0) << what;
    if (*c.held) {
      EXPECT_EQ(r.count(c.held), 1) << what;
    }
    ASSERT_EQ(r.records().size(), 1u) << what;
    if (to_bound) {
      EXPECT_LT(s.peak_fit_setup.s_over_l, 1e-4f) << what;
      EXPECT_NEAR(Rig::field(r.records()[0], 11), 1521.2636f, 0.002f) << what;
    }
    const auto check = [&](float set, float fitted, float now) {
      if (fitted >= 0.0f) {
        EXPECT_EQ(now, fitted) << what;
      } else {
        EXPECT_NE(now, set) << what;
      }
    };
    check(c.sl, c.fitted_sl, s.peak_fit_setup.s_over_l);
    check(c.dl, c.fitted_dl, s.peak_fit_setup.d_over_l);
  }
}

TEST(FitSession, TemplateRangesAreFittedWhereverTheyLieInTheWindow) {
  // An automatic run over the gold pattern, extended to 4000 points with a third peak at
  // channel 3800 (height 2000, the gold peaks' width, not rounded). A window of more than
  // 3500 points offers each range of the template the whole window, whatever the order of the
  // ranges; a range the window cannot hold, or one fit cannot take, is said and passed over.
  // The ranges fitted are kept and the file does not fail.
  struct TRange {
    float low, high;
    float peak;  // template position of its one peak, 0 for none
  };
  const TRange r111 = {14.905f, 15.505f, 15.21f};
  const TRange r200 = {17.25f, 17.85f, 17.56f};
  const TRange high = {37.7f, 38.3f, 38.0f};
  struct Case {
    const char* what;
    int npts;
    std::vector<TRange> ranges;
    std::string message;  // the line said about range 2 (without its leading blank), or none
    std::vector<float> channels;  // the fitted peaks, in order
  };
  const Case cases[] = {
      {"a range above point 3500", 4000, {r111, high}, "", {kChannel111, 3800.0f}},
      {"the line above point 3500 alone", 4000, {high}, "", {3800.0f}},
      {"ranges out of order", 4000, {r200, r111}, "", {kChannel200, kChannel111}},
      {"a background range out of order", 4000, {r111, {14.0f, 14.5f, 0.0f}, r200}, "",
       {kChannel111, kChannel200}},
      {"a range beyond the window", 4000, {r111, {39.5f, 41.0f, 40.0f}, r200},
       "Range  2 (  39.50000 to  41.00000) ends beyond point  4000, the last one offered: not"
       " fitted.",
       {kChannel111, kChannel200}},
      {"a range of more than 3500 points", 4000, {r111, {2.0f, 38.3f, 38.0f}, r200},
       "Range  2 (   2.00000 to  38.30000) holds  3631 points, more than the 3500 of one fit:"
       " not fitted.",
       {kChannel111, kChannel200}},
      {"a range whose ends are reversed", kChannels, {r111, {17.85f, 17.25f, 17.56f}, r200},
       "Range  2 (  17.85000 to  17.25000) holds no more than one point: not fitted.",
       {kChannel111, kChannel200}},
      {"a range beyond the pattern", kChannels, {r111, {20.0f, 21.0f, 20.5f}, r200},
       "Range  2 (  20.00000 to  21.00000) ends beyond point  2048, the last one offered: not"
       " fitted.",
       {kChannel111, kChannel200}},
  };
  const double sigma = 11.475 / (2.0 * std::sqrt(2.0 * std::log(2.0)));
  for (const Case& c : cases) {
    Rig r("");
    Session& s = r.t.s;
    CurrentPattern& cp = s.current_pattern;
    cp.npts = c.npts;
    for (int p = kChannels + 1; p <= c.npts; ++p) {
      const double u = (p - 1 - 3800.0) / sigma;
      cp.x_values[static_cast<std::size_t>(p)] = static_cast<float>(p - 1);
      cp.y_values[static_cast<std::size_t>(p)] = static_cast<float>(10.0 + 2000.0 * std::exp(-0.5 * u * u));
    }
    cp.ipl1 = 1;
    cp.ipl2 = c.npts;
    AutoFitSetup& af = s.auto_fit_setup;
    af.auto_mode = 1;
    af.iautocnt = 0;
    af.iautoranges = static_cast<int>(c.ranges.size());
    for (std::size_t k = 1; k <= c.ranges.size(); ++k) {
      const TRange& tr = c.ranges[k - 1];
      af.range_low[k] = tr.low;
      af.range_high[k] = tr.high;
      af.range_npeaks[k] = tr.peak > 0.0f ? 1 : 0;
      af.autopos[k][1] = tr.peak;
      af.peak_height[k][1] = 2000.0f;
      af.peak_key[k][1] = '1';
    }
    ASSERT_TRUE(r.run()) << c.what << r.t.transcript();
    EXPECT_EQ(r.count("not fitted."), c.message.empty() ? 0 : 1) << c.what << r.t.transcript();
    if (!c.message.empty()) {
      EXPECT_EQ(r.count(" " + c.message + "\n"), 1) << c.what << r.t.transcript();
    }
    EXPECT_EQ(r.count("Step mode"), 0) << c.what;
    EXPECT_EQ(af.auto_fit_failed, 0) << c.what;
    EXPECT_EQ(af.range_rejected[2], c.message.empty() ? 0 : 1) << c.what;
    const std::vector<std::string> records = r.records();
    ASSERT_EQ(records.size(), c.channels.size()) << c.what;
    for (std::size_t k = 0; k < records.size(); ++k) {
      EXPECT_NEAR(Rig::field(records[k], 11), c.channels[k], 0.05f) << c.what << records[k];
    }
  }
}

TEST(FitSession, ARangeThatFailsKeepsTheRangesBeforeAndAfterIt) {
  // A template of three ranges whose middle one fails: rejected by the acceptance tests (its
  // peak, started at 16.00 where the range holds none, is not made by the fit), or a range the
  // engine refuses (two points for three refined parameters, as a singular normal matrix is
  // refused).
  // It is named and passed over, at every message level but None; the ranges before and after
  // it are written, and the file does not fail.
  struct Case {
    const char* what;
    std::vector<float> middle_peaks;
    float middle_low, middle_high;
    std::string line;  // said about range 2, without its leading blank
  };
  const Case cases[] = {
      {"rejected by the acceptance tests", {16.0f}, 15.9f, 17.85f,
       "Range  2 (  15.90000 to  17.85000) failed the acceptance tests: not written."},
      {"a fit the engine refuses", {17.255f}, 17.25f, 17.26f,
       "Range  2 (  17.25000 to  17.26000) could not be fitted: not written."},
  };
  for (const Case& c : cases) {
    for (const int level : {3, 4}) {
      Rig r("");
      Session& s = r.t.s;
      s.info_level.level = level;
      AutoFitSetup& af = s.auto_fit_setup;
      af.auto_mode = 1;
      af.iautocnt = 0;
      af.iautoranges = 3;
      const float low[] = {14.905f, c.middle_low, 17.25f};
      const float high[] = {15.505f, c.middle_high, 17.85f};
      const std::vector<float> peaks[] = {{15.21f}, c.middle_peaks, {17.56f}};
      for (std::size_t k = 1; k <= 3; ++k) {
        af.range_low[k] = low[k - 1];
        af.range_high[k] = high[k - 1];
        af.range_npeaks[k] = static_cast<int>(peaks[k - 1].size());
        for (std::size_t j = 1; j <= peaks[k - 1].size(); ++j) {
          af.autopos[k][j] = peaks[k - 1][j - 1];
          af.peak_height[k][j] = 3000.0f;
          af.peak_key[k][j] = '1';
        }
      }
      const std::string what = std::string(c.what) + ", level " + std::to_string(level);
      ASSERT_TRUE(r.run()) << what << r.t.transcript();
      EXPECT_EQ(r.count(" " + c.line + "\n"), level < 4 ? 1 : 0) << what << r.t.transcript();
      // The peak started where the range holds none ends with ETA at its bound 0 and a GoF far
      // above what the counts allow, also when started again from the range's half-height
      // width: said.
      const bool no_line = c.middle_peaks.size() == 1 && c.middle_peaks[0] == 16.0f;
      EXPECT_EQ(r.count(" did not reach a good fit: it ends with ETA at its bound 0 "),
                no_line && level < 4 ? 1 : 0)
          << what << r.t.transcript();
      EXPECT_EQ(af.auto_fit_failed, 0) << what;
      EXPECT_EQ(af.range_rejected[1], 0) << what;
      EXPECT_EQ(af.range_rejected[2], 1) << what;
      EXPECT_EQ(af.range_rejected[3], 0) << what;
      const std::vector<std::string> records = r.records();
      ASSERT_EQ(records.size(), 2u) << what;
      EXPECT_NEAR(Rig::field(records[0], 11), kChannel111, 0.05f) << what;
      EXPECT_NEAR(Rig::field(records[1], 11), kChannel200, 0.05f) << what;
    }
  }
}

TEST(FitSession, MultiDetectorFitAndStrainEstimate) {
  // Ten detectors, 1..9 selected: the 111 peak is picked on detector 1 and carried to 2..9;
  // the strain window follows and is closed with its box.
  Rig r(kRange111 + "answer OK\nkey 0 0 X\n", 10);
  Session& s = r.t.s;
  s.peak_fit_setup.multi_det = 1;
  s.peak_fit_setup.strain_table = 1;
  s.peak_fit_setup.accept_all = 1;
  s.peak_fit_setup.plot_strain = 1;
  ASSERT_TRUE(r.run()) << r.t.transcript();
  const std::vector<std::string> records = r.records();
  ASSERT_EQ(records.size(), 9u);
  for (int d = 1; d <= 9; ++d) {
    const std::string& rec = records[static_cast<std::size_t>(d - 1)];
    EXPECT_EQ(Rig::field(rec, 17), static_cast<float>(d)) << rec;
    EXPECT_NEAR(Rig::field(rec, 5), kD111, 2e-5f) << rec;
  }
  // No strain in the data: the line is flat at the reflection's d.
  const PksHklGroups& g = s.pks_hkl_groups;
  ASSERT_EQ(g.hkl_group_count, 1);
  EXPECT_NEAR(g.group_intercept[1], kD111, 2e-5f);
  EXPECT_NEAR(g.group_slope[1], 0.0f, 2e-5f);
  EXPECT_EQ(g.group_used[1], 9.0f);
  EXPECT_EQ(g.group_detectors[1], 9.0f);
  EXPECT_NEAR(g.group_mean_d[1], kD111, 2e-5f);
  // The strain window came and went; the start detector is current again.
  EXPECT_EQ(r.count("[box] Do not forget to close strain graphics window. | Enter return in "
                    "Varesko Text Window to close Strain graphics window. | OK"),
            1);
  const PlotDevice* strain = r.t.plot.last_closed();
  ASSERT_NE(strain, nullptr);
  EXPECT_EQ(strain->spec(), "Varesko Strain Estimate - Graphics Window/W9");
  const PlotCall* lab = strain->page().first(PlotCallKind::lab);
  ASSERT_NE(lab, nullptr);
  EXPECT_EQ(lab->text, "Estimate of Strain     0   0   0   sample.001");
  EXPECT_EQ(s.energy_calibration_setup.extra_graphics_id, 0);
  EXPECT_EQ(r.t.plot.current()->id(), s.current_pattern.main_device);
  EXPECT_EQ(s.detector_counts.cur_det, 1);
  EXPECT_EQ(s.data_file_state.jdetect, 1);
  EXPECT_EQ(s.current_pattern.y_values[1522], s.detector_counts.counts[1][1522]);
}

// Noise of a count's standard deviation: the sum of 12 draws of the linear congruential
// generator x -> (1103515245 x + 12345) mod 2^31, less 6 (from 12345 on its first call).
struct LcgNormal {
  std::uint64_t state = 12345;
  double operator()() {
    double z = -6.0;
    for (int k = 0; k < 12; ++k) {
      state = (state * 1103515245u + 12345u) % 2147483648u;
      z += static_cast<double>(state) / 2147483648.0;
    }
    return z;
  }
};

// Sets the counts of detector d (and the pattern, when d is current) from channel `from` on.
template <class F>
void set_counts(Session& s, int d, int from, F counts_at) {
  for (int ch = from; ch < kChannels; ++ch) {
    const auto p = static_cast<std::size_t>(ch + 1);
    s.detector_counts.counts[static_cast<std::size_t>(d)][p] = static_cast<float>(counts_at(ch));
    if (s.detector_counts.cur_det == d) s.current_pattern.y_values[p] = s.detector_counts.counts[static_cast<std::size_t>(d)][p];
  }
}

// An automatic fit of template ranges (low, high, then position and height of each peak).
struct TemplateRange {
  float low, high;
  std::vector<std::pair<float, float>> peaks;
};
void set_template(Session& s, const std::vector<TemplateRange>& ranges) {
  AutoFitSetup& af = s.auto_fit_setup;
  af.auto_mode = 1;
  af.iautocnt = 0;
  af.iautoranges = static_cast<int>(ranges.size());
  for (std::size_t r = 1; r <= ranges.size(); ++r) {
    const TemplateRange& t = ranges[r - 1];
    af.range_low[r] = t.low;
    af.range_high[r] = t.high;
    af.range_npeaks[r] = static_cast<int>(t.peaks.size());
    for (std::size_t k = 1; k <= t.peaks.size(); ++k) {
      af.autopos[r][k] = t.peaks[k - 1].first;
      af.peak_height[r][k] = t.peaks[k - 1].second;
      af.peak_key[r][k] = static_cast<char>('0' + k);
    }
  }
}

TEST(FitSession, AnAbsentReflectionOrNoiseIsNotWrittenBesideTheLinesThatAre) {
  // Detector 1 of fill_gold, with a flat background of 1000 counts and its noise from channel
  // 1900 on (scripts/bounded_fit_reference.py makes the same counts). Three template ranges:
  // the 111 line; the 200 line beside a reflection absent from the file (17.35); flat noise.
  // Independent bounded fits (scipy, from the session's start values): the absent reflection
  // ends at 78 +- 198 counts at channel 1715.5, outside its range (the program holds it at its
  // bound 0); the fit of the 200 line without it, which a peak of intensity 0 leaves as it is,
  // gives 31764.02 +- 13.16 counts at channel 1756.4127, FWHM 11.4750. The noise range's
  // minimum is a "peak" 166 channels wide centred at channel 1891, outside the range (the
  // program ends at intensity 0). Neither is a peak: the absent reflection is refused alone,
  // the 200 line beside it written, the noise range passed over.
  for (const int level : {1, 3}) {
    Rig r("");
    Session& s = r.t.s;
    s.info_level.level = level;
    LcgNormal noise;
    set_counts(s, 1, 1900, [&noise](int) {
      return std::max(0.0, std::floor(1000.0 + std::sqrt(1000.0) * noise() + 0.5));
    });
    set_template(s, {{14.905f, 15.505f, {{15.21f, 5000.0f}}},
                     {17.25f, 17.85f, {{17.35f, 1500.0f}, {17.56f, 2600.0f}}},
                     {19.40f, 20.00f, {{19.70f, 400.0f}}}});
    s.current_pattern.ipl1 = 1;
    s.current_pattern.ipl2 = kChannels;
    ASSERT_TRUE(r.run()) << r.t.transcript();
    const std::vector<std::string> records = r.records();
    ASSERT_EQ(records.size(), 2u) << r.t.transcript();
    EXPECT_NEAR(Rig::field(records[0], 11), kChannel111, 0.05f);
    EXPECT_NEAR(Rig::field(records[1], 11), 1756.4127f, 0.002f);
    EXPECT_NEAR(Rig::field(records[1], 9), 31764.02f, 2.0f);  // within 0.15 of its sigma
    EXPECT_NEAR(Rig::field(records[1], 13), 11.4750f, 0.002f);
    EXPECT_EQ(r.count(" Peak  1 not written: "), 1) << r.t.transcript();
    EXPECT_EQ(r.count(" Range  3 (  19.40000 to  20.00000) failed the acceptance tests: not "
                      "written.\n"),
              1)
        << r.t.transcript();
    const AutoFitSetup& af = s.auto_fit_setup;
    EXPECT_EQ(af.range_rejected[1], 0);
    EXPECT_EQ(af.range_rejected[2], 0);
    EXPECT_EQ(af.range_rejected[3], 1);
    EXPECT_EQ(af.auto_fit_failed, 0);
  }
}

TEST(FitSession, ABeamOffSpectrumGivesNoPeakAndShiftsNoRange) {
  // An almost empty spectrum (80 counts in 2048 channels) with one count 18 channels above
  // range 1's template peak: "Use Range 1 to control shift" moves range 1 onto that count, its
  // fit is no measured peak, and range 2 stays where the template has it.
  Rig r("");
  Session& s = r.t.s;
  s.info_level.level = 3;
  std::uint64_t state = 777;
  set_counts(s, 1, 0, [&state](int ch) {
    state = (state * 1103515245u + 12345u) % 2147483648u;
    return ch == 1539 ? 1.0 : state % 26 == 0 ? 1.0 : 0.0;
  });
  for (int ch = 1490; ch <= 1551; ++ch) {
    if (ch != 1539) s.detector_counts.counts[1][static_cast<std::size_t>(ch + 1)] = 0.0f;
    s.current_pattern.y_values[static_cast<std::size_t>(ch + 1)] =
        s.detector_counts.counts[1][static_cast<std::size_t>(ch + 1)];
  }
  set_template(s, {{14.905f, 15.505f, {{15.21f, 5000.0f}}},
                   {17.25f, 17.85f, {{17.56f, 2600.0f}}}});
  s.auto_fit_setup.range1_controls_shift = 1;
  s.current_pattern.ipl1 = 1;
  s.current_pattern.ipl2 = kChannels;
  ASSERT_TRUE(r.run()) << r.t.transcript();
  EXPECT_TRUE(r.records().empty()) << r.t.transcript();
  EXPECT_EQ(r.count(" Range 1 gave no measured peak: the later ranges are not shifted.\n"), 1)
      << r.t.transcript();
  EXPECT_EQ(r.count(" Range  1 (  15.08500 to  15.68500) failed the acceptance tests: not "
                    "written.\n"),
            1)
      << r.t.transcript();
  EXPECT_EQ(r.count(" Range  2 (  17.25000 to  17.85000) "), 1) << r.t.transcript();
}

TEST(FitSession, ADeadDetectorNeitherEntersTheStrainLineNorPlacesTheNext) {
  // Ten detectors, 1..9 selected, the 111 line picked on detector 1 and carried to the others.
  // Detector 5 is dead: no count but one, 18 channels above where its 111 line would stand.
  // Its fit is no measured peak: not written, out of the strain line (8 detectors used of 9),
  // and detectors 6..9 are placed from detector 4's fit. The generator has one d on every
  // detector: the line is flat at d 2.354781 (its formulas, python3).
  Rig r(kRange111 + "key 0 0 X\n", 10);
  Session& s = r.t.s;
  s.peak_fit_setup.multi_det = 1;
  s.peak_fit_setup.strain_table = 1;
  s.peak_fit_setup.accept_all = 1;
  const double e111 = 6.19927 / (4.0786 / std::sqrt(3.0) * std::sin(7.5 / 2.0 * M_PI / 180.0));
  const int dead_count = static_cast<int>(std::lround((e111 - 0.058) / 0.0309)) + 18;
  set_counts(s, 5, 0, [dead_count](int ch) { return ch == dead_count ? 1.0 : 0.0; });
  ASSERT_TRUE(r.run()) << r.t.transcript();
  const std::vector<std::string> records = r.records();
  ASSERT_EQ(records.size(), 8u) << r.t.transcript();
  for (const std::string& rec : records) {
    EXPECT_NE(Rig::field(rec, 17), 5.0f) << rec;
    EXPECT_NEAR(Rig::field(rec, 5), kD111, 2e-5f) << rec;
  }
  const PksHklGroups& g = s.pks_hkl_groups;
  ASSERT_EQ(g.hkl_group_count, 1);
  EXPECT_EQ(g.group_used[1], 8.0f);
  EXPECT_EQ(g.group_detectors[1], 9.0f);
  EXPECT_NEAR(g.group_intercept[1], kD111, 2e-5f);
  EXPECT_NEAR(g.group_slope[1], 0.0f, 2e-5f);
  EXPECT_EQ(s.detector_counts.cur_det, 1);
}

// A ten-element file with a strained reflection: element j (calibration and two-theta of
// fill_gold) sees d = 2 - 0.003 (1 - 3 cos^2(22.5 (j - 1) degrees)), a Gaussian line 3000
// counts high and 0.30 keV wide, on 200 counts and a broad hump (2 keV standard deviation, 300
// counts high) centred at d 1.93, above the line in energy; elements without the line hold
// the background and the hump. Every count carries noise of its standard deviation
// (LcgNormal, in element order).
constexpr double kStrainD0 = 2.0;
constexpr double kStrainSlope = -0.003;
constexpr double kHumpD = 1.96;

double strained_d(int element) {
  const double c = std::cos(22.5 * (element - 1) * M_PI / 180.0);
  return kStrainD0 + kStrainSlope * (1.0 - 3.0 * c * c);
}

void fill_strained(Session& s, const std::vector<int>& without_line) {
  const double sigma = 0.30 / (2.0 * std::sqrt(2.0 * std::log(2.0)));
  LcgNormal noise;
  for (int j = 1; j <= 10; ++j) {
    const auto jj = static_cast<std::size_t>(j);
    const Coefficients& c = s.detector_calibration.ecal[jj];
    const double sine = std::sin(s.detector_calibration.tth_detector[jj] / 2.0 * M_PI / 180.0);
    const double line = 6.19927 / (strained_d(j) * sine);
    const double hump = 6.19927 / (kHumpD * sine);
    const bool has_line =
        std::find(without_line.begin(), without_line.end(), j) == without_line.end();
    set_counts(s, j, 0, [&](int ch) {
      const double e = c[0] + c[1] * ch;
      const double u = (e - line) / sigma;
      const double uh = (e - hump) / 2.0;
      const double mu = 200.0 + 1200.0 * std::exp(-0.5 * uh * uh) +
                        (has_line ? 3000.0 * std::exp(-0.5 * u * u) : 0.0);
      return std::max(0.0, std::floor(mu + std::sqrt(mu) * noise() + 0.5));
    });
  }
  s.current_pattern.ipl1 = 1;
  s.current_pattern.ipl2 = kChannels;
  for (int j = 1; j <= 10; ++j) s.peak_fit_setup.detector_selection[static_cast<std::size_t>(j)] = 1;
}

// The records of the working peak file by element, and their d.
std::map<int, double> d_by_element(const std::vector<std::string>& records) {
  std::map<int, double> d;
  for (const std::string& rec : records) d[static_cast<int>(Rig::field(rec, 17))] = Rig::field(rec, 5);
  return d;
}

// The straight line of d against 1 - 3cos^2(chi) through the written d's, by least squares in
// closed form: (intercept, slope).
std::pair<double, double> strain_line(const std::map<int, double>& d) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [element, dj] : d) {
    const double c = std::cos(22.5 * (element - 1) * M_PI / 180.0);
    const double x = 1.0 - 3.0 * c * c;
    n += 1;
    sx += x;
    sy += dj;
    sxx += x * x;
    sxy += x * dj;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  return {(sy - slope * sx) / n, slope};
}

TEST(FitSession, ADetectorsFitThatFailsIsNeitherWrittenNorUsed) {
  // The line picked on element 1 and carried to the nine others. An element without the line
  // gives a fit that is no line (it had not converged, ran off its range or spread over it,
  // or left the peak undetermined): it once was written, counted "Yes", entered the strain
  // line and placed the next element's range. Each such element is refused and named, the
  // next is placed from the last element written, and with Accept all Peaks off only a fit
  // that passed is offered for the strain. With element 7 alone without the line the slope of
  // the nine others comes out at the generator's -0.003 (the user's No to element 2 leaves
  // eight); with elements 5 to 10 without it four remain: too few for a strain, and no
  // summary row.
  // With Accept all Peaks off the user also pauses after each element ("KOLVA / Auto3"), the
  // refused one too.
  struct Case {
    std::vector<int> without_line;
    std::string answers;        // to "Include this peak ..." and the pauses
    std::vector<int> excluded;  // answered No
  };
  const std::string yes = "answer Yes\nanswer OK\n";
  const std::string pause = "answer OK\n";
  const Case cases[] = {
      {{7}, "", {}},
      {{7},
       yes + "answer No\n" + pause + yes + yes + yes + yes + pause + yes + yes + yes,
       {2}},
      {{5, 6, 7, 8, 9, 10}, "", {}},
  };
  const std::string pick = "key 17.60 0 a\nkey 18.20 0 b\nkey 17.91 3200 a\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.without_line.size() * 10 + c.excluded.size());
    Rig r(pick + c.answers + "key 0 0 X\n", 10);
    Session& s = r.t.s;
    s.peak_fit_setup.multi_det = 1;
    s.peak_fit_setup.strain_table = 1;
    s.peak_fit_setup.accept_all = c.answers.empty() ? 1 : 0;
    s.peak_fit_setup.pause_det = c.answers.empty() ? 0 : 1;
    fill_strained(s, c.without_line);
    ASSERT_TRUE(r.run()) << r.t.transcript();
    const std::map<int, double> d = d_by_element(r.records());
    std::vector<int> written;
    for (const auto& [element, dj] : d) {
      written.push_back(element);
      EXPECT_NEAR(dj, strained_d(element), 2e-4) << element;
    }
    std::vector<int> expected;
    for (int j = 1; j <= 10; ++j) {
      if (std::find(c.without_line.begin(), c.without_line.end(), j) == c.without_line.end()) {
        expected.push_back(j);
      }
    }
    EXPECT_EQ(written, expected) << r.t.transcript();
    for (const int j : c.without_line) {
      EXPECT_EQ(r.count(" Detector" + Rec().I(j, 3).str() + ", peak  1 not written: "), 1)
          << j << r.t.transcript();
    }
    EXPECT_EQ(r.count("Include this peak in differential strain calculation?"),
              c.answers.empty() ? 0 : static_cast<int>(expected.size()));
    EXPECT_EQ(r.count("[box] KOLVA / Auto3 | Click to Continue."), c.answers.empty() ? 0 : 10);
    const PksHklGroups& g = s.pks_hkl_groups;
    if (expected.size() < 6) {
      EXPECT_EQ(g.hkl_group_count, 0);
      EXPECT_EQ(r.count(" **> Too few dat points for strain calculation. " +
                        Rec().I(static_cast<int>(expected.size()), 2).str()),
                1)
          << r.t.transcript();
      continue;
    }
    std::map<int, double> used = d;
    for (const int j : c.excluded) used.erase(j);
    ASSERT_EQ(g.hkl_group_count, 1);
    EXPECT_EQ(g.group_used[1], static_cast<float>(used.size()));
    EXPECT_EQ(g.group_detectors[1], 10.0f);
    const auto [intercept, slope] = strain_line(used);
    EXPECT_NEAR(g.group_slope[1], slope, 2e-6);
    EXPECT_NEAR(g.group_intercept[1], intercept, 2e-6);
    EXPECT_NEAR(slope, kStrainSlope, 1e-4);
    EXPECT_NEAR(intercept, kStrainD0, 1e-4);
  }
}

// The real SiO2-glass spectrum (4000 channels, E = 0.0881122 + 0.0314935 ch keV) as each of
// the ten elements of one file. An element with the line sits at the two-theta that makes the
// line at channel 3378.7 (106.5 keV) a d of d_1 (1 - 0.0015 (1 - 3 cos^2(chi_j))), element 1
// at the file's own 9.9946346; an element without it at a two-theta of its own, where the
// range carried to it falls on the glass's continuum. Empty when the real file is not there.
std::string real_glass_elements(const std::map<int, double>& without_line) {
  const fs::path file = fs::path(VARESKO_REAL_FIXTURES) / "SiO2_glass_in_PEcell_RT_0GPa.013";
  if (!fs::exists(file)) return "";
  const std::string text = read_file(file);
  std::string head = "VERSION:    3.1\nELEMENTS:             10\nCHANNELS:           4000\n";
  std::string offsets = "CAL_OFFSET:", slopes = "CAL_SLOPE:", quads = "CAL_QUAD:", tths = "TWO_THETA:";
  const double s1 = std::sin(9.9946346 / 2.0 * M_PI / 180.0);
  for (int j = 1; j <= 10; ++j) {
    const double c = std::cos(22.5 * (j - 1) * M_PI / 180.0);
    const auto lineless = without_line.find(j);
    const double tth = lineless != without_line.end()
                           ? lineless->second
                           : 2.0 * std::asin(s1 / (1.0 - 0.0015 * (1.0 - 3.0 * c * c))) * 180.0 / M_PI;
    char buf[40];
    std::snprintf(buf, sizeof buf, "  %.8f", tth);
    tths += buf;
    offsets += "  8.8112198e-002";
    slopes += "  3.1493530e-002";
    quads += "  0";
  }
  std::string out = head + offsets + "\n" + slopes + "\n" + quads + "\n" + tths + "\nDATA: \n";
  std::istringstream in(text.substr(text.find("DATA:") + 5));
  std::string count;
  while (in >> count) {
    for (int j = 1; j <= 10; ++j) out += " " + count;
    out += "\n";
  }
  return out;
}

TEST(FitSession, RealGlassElementsWithoutTheLineAreRefused) {
  // Ten real glass spectra as the ten elements of one file, Accept all Peaks, the line picked
  // on element 1. Element 2 holds no line where its range falls: its fit runs off the range
  // (it was once written there and placed every later element's range, so that the elements
  // with the line were refused and the strain had too few points); element 7's fit had not
  // converged. Both are refused and named; the eight elements with the line are written, each
  // placed from the last one written, and their d's give the strain line. Its slope and
  // intercept are checked against a straight line fitted to the d's written (closed form,
  // double precision) and against the d's the two-thetas were chosen for (slope
  // -0.0015 d_1 = -0.001005).
  const std::string data = real_glass_elements({{2, 13.5}, {7, 12.0}});
  if (data.empty()) GTEST_SKIP() << "no real files";
  Rig r("key 33.30 0 a\nkey 34.20 0 b\nkey 33.78 850 a\nkey 0 0 X\n", 1);
  Session& s = r.t.s;
  ASSERT_EQ(read_multi_element_data(s, text_lines(data), "glass.013"), kReadComplete);
  s.current_pattern.ipl1 = 1;
  s.current_pattern.ipl2 = 4000;
  for (int j = 1; j <= 10; ++j) s.peak_fit_setup.detector_selection[static_cast<std::size_t>(j)] = 1;
  s.peak_fit_setup.multi_det = 1;
  s.peak_fit_setup.strain_table = 1;
  s.peak_fit_setup.accept_all = 1;
  ASSERT_TRUE(r.run()) << r.t.transcript();
  const std::string tr = r.t.transcript();
  EXPECT_EQ(r.count(" Detector  2, peak  1 not written: its position lies outside the fit range.\n"), 1)
      << tr;
  EXPECT_EQ(r.count(" Detector  7, peak  1 not written: its fit had not converged after  3 passes.\n"), 1)
      << tr;

  const std::vector<std::string> records = r.records();
  const std::map<int, double> d = d_by_element(records);
  std::vector<int> written;
  for (const auto& [element, dj] : d) {
    written.push_back(element);
    // The line stays at its channel on every element it is on.
    EXPECT_NEAR(Rig::field(records[written.size() - 1], 11), 3378.7f, 0.5f) << element;
  }
  EXPECT_EQ(written, (std::vector<int>{1, 3, 4, 5, 6, 8, 9, 10})) << tr;
  const PksHklGroups& g = s.pks_hkl_groups;
  ASSERT_EQ(g.hkl_group_count, 1) << tr;
  EXPECT_EQ(g.group_used[1], 8.0f);
  const auto [intercept, slope] = strain_line(d);
  EXPECT_NEAR(g.group_slope[1], slope, 1e-6);
  EXPECT_NEAR(g.group_intercept[1], intercept, 1e-6);
  EXPECT_NEAR(slope, -0.0015 * d.at(1), 5e-5);
}

TEST(FitSession, AnAutomaticMultiDetectorFitJudgesEachDetectorAgainstItsPrediction) {
  // An automatic run of the 111 range on detector 1 of fill_gold's ten detectors (1..9
  // selected), carried to the others: their two-thetas (6.5 to 8.5 degrees) put the line up
  // to 25 % below detector 1's channel, and each is judged against the position predicted for
  // it, not against detector 1's template position (which once rejected every detector from
  // the fourth on). Where detector 1 has no line (dead but for one count), its fit is refused
  // and the loop goes on, the others placed from the template.
  for (const bool dead_start : {false, true}) {
    SCOPED_TRACE(dead_start);
    Rig r("", 10);
    Session& s = r.t.s;
    s.peak_fit_setup.multi_det = 1;
    s.peak_fit_setup.strain_table = 1;
    s.peak_fit_setup.accept_all = 1;
    set_template(s, {{14.905f, 15.505f, {{15.21f, 5000.0f}}}});
    s.current_pattern.ipl1 = 1;
    s.current_pattern.ipl2 = kChannels;
    if (dead_start) set_counts(s, 1, 0, [](int ch) { return ch == 1540 ? 1.0 : 0.0; });
    ASSERT_TRUE(r.run()) << r.t.transcript();
    const std::vector<std::string> records = r.records();
    ASSERT_EQ(records.size(), dead_start ? 8u : 9u) << r.t.transcript();
    for (const std::string& rec : records) {
      EXPECT_NEAR(Rig::field(rec, 5), kD111, 2e-5f) << rec;
      if (dead_start) {
        EXPECT_NE(Rig::field(rec, 17), 1.0f) << rec;
      }
    }
    EXPECT_EQ(r.count(" Detector  1, peak  1 not written: "), dead_start ? 1 : 0) << r.t.transcript();
    const PksHklGroups& g = s.pks_hkl_groups;
    ASSERT_EQ(g.hkl_group_count, 1);
    EXPECT_EQ(g.group_used[1], dead_start ? 8.0f : 9.0f);
    EXPECT_NEAR(g.group_slope[1], 0.0f, 2e-5f);
    EXPECT_EQ(s.auto_fit_setup.range_rejected[1], dead_start ? 1 : 0);
  }
}

TEST(FitSession, AStrongBroadLineCaughtInACornerIsFittedAgainFromItsHalfHeightWidth) {
  // A Gaussian line of FWHM 23.4 channels and area 109721 at channel 842.37 on 20 counts, with
  // noise of a count's standard deviation (LcgNormal from channel 0, rounded), fitted by an
  // automatic run from a template of one range (8.00-8.85) at its position with its height.
  // From the start width of 7 channels the fit ends "converged" with ETA at its bound 1.3, a
  // third of the width and a GoF of 326.9 (the GoF limit of 500 let it through: I 92956, FWHM
  // 8.25 written, and the template updated from it). It is made again from the range's
  // half-height width, 23.14 channels, and ends at the minimum. Reference: a bounded
  // least-squares fit of the same model on the same 87 points from the session's start values
  // (broad_line_in_a_corner() of scripts/bounded_fit_reference.py, scipy): GoF 1.13299,
  // I 110580 +- 953.5, channel 842.414 +- 0.03313, FWHM 23.3867 +- 0.08043, ETA 0.00402; from
  // the half-height width the same.
  Rig r("");
  Session& s = r.t.s;
  LcgNormal noise;
  const double sigma = 23.4 / (2.0 * std::sqrt(2.0 * std::log(2.0)));
  const double height = 109721.0 / (sigma * std::sqrt(2.0 * M_PI));
  set_counts(s, 1, 0, [&](int ch) {
    const double u = (ch - 842.37) / sigma;
    const double mu = 20.0 + height * std::exp(-0.5 * u * u);
    return std::max(0.0, std::floor(mu + std::sqrt(mu) * noise() + 0.5));
  });
  set_template(s, {{8.00f, 8.85f, {{8.4237f, static_cast<float>(height)}}}});
  AutoFitSetup& af = s.auto_fit_setup;
  af.range1_controls_shift = 0;
  af.update_template = 1;
  s.current_pattern.ipl1 = 1;
  s.current_pattern.ipl2 = kChannels;
  ASSERT_TRUE(r.run()) << r.t.transcript();
  EXPECT_EQ(r.count(" The fit of   8.00000 to   8.86000 ends with ETA at its bound 1.3 at a GoF "
                    "of 326.935, far above what its counts allow; started again from the "
                    "range's half-height width (23.14 channels) it ends at a GoF of 1.133.\n"),
            1)
      << r.t.transcript();
  const std::vector<std::string> records = r.records();
  ASSERT_EQ(records.size(), 1u) << r.t.transcript();
  EXPECT_NEAR(Rig::field(records[0], 9), 110580.0f, 10.0f);    // I, within 0.01 of its sigma
  EXPECT_NEAR(Rig::field(records[0], 11), 842.414f, 0.001f);   // channel
  EXPECT_NEAR(Rig::field(records[0], 13), 23.387f, 0.001f);    // FWHM
  EXPECT_NEAR(Rig::field(records[0], 16), 1.13299f, 0.0005f);  // GoF
  // The standard deviations, as fitted (the records round them to 3 or 4 decimals).
  const FitWorkspace& fw = s.fit_workspace;
  EXPECT_NEAR(fw.xsig[5] * 100.0f, 953.5f, 2.0f);
  EXPECT_NEAR(fw.xsig[6] * 100.0f, 0.03313f, 0.0001f);
  EXPECT_NEAR(fw.xsig[4] * 100.0f, 0.08043f, 0.0002f);
  // The template follows the line's fitted position.
  EXPECT_NEAR(af.autopos[1][1] * 100.0f, 842.414f, 0.001f);
}

TEST(FitSession, XWhilePickingPeaksEndsAMultiDetectorSession) {
  Rig r("key 14.905 0 a\nkey 15.505 0 b\nkey 0 0 X\n", 10);
  r.t.s.peak_fit_setup.multi_det = 1;
  ASSERT_TRUE(r.run()) << r.t.transcript();
  EXPECT_TRUE(r.records().empty());
  EXPECT_EQ(r.t.s.detector_counts.cur_det, 1);
}

// A broad line and a narrow one in one range (scripts/bounded_fit_reference.py,
// broad_and_narrow_doublet, makes the same counts): Gaussian lines of FWHM 60 channels at 1000
// (1500 counts high) and of FWHM 14 at 1012.7 (2500 high) on 60 counts, with noise of a count's
// standard deviation (LcgNormal from channel 0), rounded, in place of detector 1's counts.
void fill_doublet(Session& s) {
  const double to_sigma = 2.0 * std::sqrt(2.0 * std::log(2.0));
  LcgNormal noise;
  set_counts(s, 1, 0, [&](int ch) {
    const double u1 = (ch - 1000.0) / (60.0 / to_sigma);
    const double u2 = (ch - 1012.7) / (14.0 / to_sigma);
    const double mu = 60.0 + 1500.0 * std::exp(-0.5 * u1 * u1) + 2500.0 * std::exp(-0.5 * u2 * u2);
    return std::max(0.0, std::floor(mu + std::sqrt(mu) * noise() + 0.5));
  });
}

// The doublet fitted in one range at the cursor and as a template's range of an automatic fit,
// from the same start (start width 20 channels, peaks at 10.00 and 10.127), ends at the
// independent bounded minimum (scripts/bounded_fit_reference.py: channel 999.8628 +- 0.1087,
// FWHM 60.3386, INT. 95145.66 +- 462.6; channel 1012.657 +- 0.05122, FWHM 14.0672, INT.
// 37366.58 +- 383; GoF 0.898), and the save keeps both records: the peaks of one fit are two
// lines (a reach of a quarter of the wider FWHM, 15 channels, once saved one of the two).
TEST(FitSession, ABroadAndANarrowLineFittedTogetherAreSavedAsTwoLines) {
  struct Case {
    const char* what;
    std::string keys;
    bool automatic;
  };
  const Case cases[] = {
      {"at the cursor",
       "key 8.995 0 a\nkey 11.095 0 b\nkey 10.00 3700 a\nkey 10.127 3870 b\nanswer No\nkey 0 0 X\n",
       false},
      {"a template's range", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r(c.keys, 1);
    Session& s = r.t.s;
    fill_doublet(s);
    s.peak_fit_options.individual_widths = 1;
    s.peak_fit_options.start_width = 0.2f;
    s.peak_fit_options.set_npeaks = 2;
    s.peak_fit_options.npeaks = 2;
    s.auto_fit_setup.create_pk_files = 1;
    // The window marked around the doublet: channels 850 .. 1200.
    s.current_pattern.ipl1 = 851;
    s.current_pattern.ipl2 = 1201;
    if (c.automatic) set_template(s, {{8.995f, 11.095f, {{10.00f, 3700.0f}, {10.127f, 3870.0f}}}});
    ASSERT_TRUE(r.run()) << r.t.transcript();
    if (c.automatic) {
      save_fitted_pks(s);
    } else {
      save_current_pks(s, false);
    }
    const std::vector<std::string> records = r.saved_records();
    ASSERT_EQ(records.size(), 2u) << r.t.transcript();
    const float expected[2][3] = {{999.8628f, 60.3386f, 95145.66f}, {1012.657f, 14.0672f, 37366.58f}};
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_NEAR(Rig::field(records[k], 11), expected[k][0], 0.002f) << records[k];
      EXPECT_NEAR(Rig::field(records[k], 13), expected[k][1], 0.002f) << records[k];
      EXPECT_NEAR(Rig::field(records[k], 9), expected[k][2], 1.0f) << records[k];
      EXPECT_NEAR(Rig::field(records[k], 16), 0.898f, 0.0015f) << records[k];
    }
    EXPECT_EQ(r.count("replaced"), 0) << r.t.transcript();
    EXPECT_EQ(r.count("may be one line"), 0) << r.t.transcript();
  }
}


// A weak shoulder fitted alone in its own range beside a strong line ends outside that range,
// on the strong line's flank (at channel 1002.5, FWHM 25, 3.5 channels from the strong line's
// record). The fit says so, and its record is written with code 0 and marked: the save keeps
// it beside the strong line's good record (channel 1000.407, GoF 1.14), which it once replaced
// as a record of the same line, written as good without a word. Gaussian lines of FWHM 14 at
// channel 1000.75 (11300 counts high) and 1016 (2000 high) on 50 counts, noise of a count's
// standard deviation.
void set_strong_line_and_shoulder(Session& s) {
  const double to_sigma = 2.0 * std::sqrt(2.0 * std::log(2.0));
  LcgNormal noise;
  set_counts(s, 1, 0, [&](int ch) {
    const double u1 = (ch - 1000.75) / (14.0 / to_sigma);
    const double u2 = (ch - 1016.0) / (14.0 / to_sigma);
    const double mu = 50.0 + 11300.0 * std::exp(-0.5 * u1 * u1) + 2000.0 * std::exp(-0.5 * u2 * u2);
    return std::max(0.0, std::floor(mu + std::sqrt(mu) * noise() + 0.5));
  });
}

TEST(FitSession, AFitThatEndsOutsideItsRangeIsSaidAndNeverReplacesARecord) {
  Rig r("key 9.855 0 a\nkey 10.065 0 b\nkey 10.0075 11300 a\nanswer No\n"
        "key 10.09 0 a\nkey 10.35 0 b\nkey 10.16 2000 a\nanswer No\nkey 0 0 X\n",
        1);
  Session& s = r.t.s;
  set_strong_line_and_shoulder(s);
  s.current_pattern.ipl1 = 851;
  s.current_pattern.ipl2 = 1201;
  s.auto_fit_setup.create_pk_files = 1;
  ASSERT_TRUE(r.run()) << r.t.transcript();
  const std::vector<std::string> written = r.records();
  ASSERT_EQ(written.size(), 2u) << r.t.transcript();
  EXPECT_NEAR(Rig::field(written[0], 11), 1000.407f, 0.002f) << written[0];
  EXPECT_NEAR(Rig::field(written[1], 11), 1002.465f, 0.002f) << written[1];
  EXPECT_TRUE(written[1].ends_with("   1  outside")) << written[1];
  EXPECT_EQ(r.count(" Peak  1 ended outside its fit range (at 1002.465, the range 1009.000 to "
                    "1036.000): it is written with code 0, beside the records of its line, never "
                    "in their place.\n"),
            1)
      << r.t.transcript();
  const std::size_t from = r.t.transcript().size();
  save_current_pks(s, false);
  const std::vector<std::string> saved = r.saved_records();
  EXPECT_EQ(saved, written);
  EXPECT_EQ(r.t.transcript().substr(from),
            " Peak file saved: " + (r.dir.path() / "sample.pk1").string() +
                "\n 1 of the 2 peak records of this save is saved beside the record of its line, "
                "not in its place (channel 1002.465 on detector 1): a refused fit, a fit that "
                "ended outside its range, or a record the cell refinement does not read beside "
                "one it reads.\n");
}


// The same lines fitted as an automatic run's two template ranges, over a peak file that holds
// a record of the shoulder (channel 1016, FWHM 14): the shoulder's fit ends outside its range,
// on the strong line's flank, and is refused. Its refusal names its line by where its fit
// started: the shoulder's record is kept with use flag 0, marked superseded, and the strong
// line's record that the same run wrote stays current. Named by where its fit ended (here 5.4
// channels from the strong line) the refusal left the shoulder's record current, and where the
// fit ended within a quarter width of the strong line (2 of 6 noisy spectra of such a pair) it
// superseded the strong line's good record instead.
TEST(FitSession, ARefusedFitThatEndsOnAnotherLineSupersedesOnlyTheRecordOfItsOwn) {
  Rig r("", 1);
  Session& s = r.t.s;
  set_strong_line_and_shoulder(s);
  s.auto_fit_setup.create_pk_files = 1;
  const PeakRecord shoulder{.d = 2.0f, .intensity = 29800.0f, .channel = 1016.0f, .fwhm = 14.0f,
                            .energy = 40.0f, .gof = 1.0f, .detector = 1};
  write_peak_record(s, shoulder, PeakRecordForm::fitted);
  save_current_pks(s, false);
  set_template(s, {{9.855f, 10.065f, {{10.0075f, 11300.0f}}}, {10.09f, 10.35f, {{10.16f, 2000.0f}}}});
  s.current_pattern.ipl1 = 1;
  s.current_pattern.ipl2 = kChannels;
  ASSERT_TRUE(r.run()) << r.t.transcript();
  EXPECT_EQ(r.count(" Range  2 (  10.09250 to  10.35250) failed the acceptance tests: not "
                    "written.\n"),
            1)
      << r.t.transcript();
  const std::size_t from = r.t.transcript().size();
  save_current_pks(s, false);
  const std::vector<std::string> saved = r.saved_records();
  ASSERT_EQ(saved.size(), 2u) << read_file(r.dir.path() / "sample.pk1");
  PeakRecord superseded = shoulder;
  superseded.mark = PeakRecord::Mark::superseded;
  EXPECT_EQ(saved[0], format_peak_record(superseded, PeakRecordForm::fitted) + "  superseded");
  EXPECT_NEAR(Rig::field(saved[1], 11), 1000.4f, 0.2f) << saved[1];
  EXPECT_FALSE(saved[1].ends_with("superseded")) << saved[1];
  EXPECT_NE(r.t.transcript().find(" The fit of channel 1016.250 on detector 1 was refused (its "
                                  "position lies outside the fit range): the earlier record of "
                                  "its line, channel 1016.000 on detector 1 saved in it before, "
                                  "is kept with use flag 0, marked superseded.\n",
                                  from),
            std::string::npos)
      << r.t.transcript().substr(from);
}

// A strain line (no reflection) fitted over the ten elements and saved, then fitted again after
// the user set "Sigma I reject factor" 0.33: element 7, which holds no line but a bump of noise
// 8 channels from where its line would be (100 counts high, FWHM 10), was written by the first
// fit and is refused by the second. The refit's records replace the first's, its refusal keeps
// element 7's record in the peak file with use flag 0, marked superseded, and its summary row
// replaces the first fit's row of that line: the file ends with the nine current elements of
// the line, element 7's record superseded, and one row, whose intercept and slope are those of
// the straight line through the nine current d's (closed-form least squares: 1.99996 and
// -0.003014, the generator's -0.003; the first fit's row had -0.0032349 from ten). The save says
// what it replaced and what it kept with use flag 0, and why. The first row once stayed above
// the refit's, and element 7's noise record stayed as if current.
TEST(FitSession, ALineFittedAgainOverTheDetectorsReplacesItsRecordsAndItsRow) {
  const std::string pick = "key 17.60 0 a\nkey 18.20 0 b\nkey 17.91 3200 a\nkey 0 0 X\n";
  Rig r(pick + pick, 10);
  Session& s = r.t.s;
  s.peak_fit_setup.multi_det = 1;
  s.peak_fit_setup.strain_table = 1;
  s.peak_fit_setup.accept_all = 1;
  s.auto_fit_setup.create_pk_files = 1;
  fill_strained(s, {7});
  const Coefficients& c = s.detector_calibration.ecal[7];
  const double sine = std::sin(s.detector_calibration.tth_detector[7] / 2.0 * M_PI / 180.0);
  const double bump = (6.19927 / (strained_d(7) * sine) - c[0]) / c[1] + 8.0;
  for (int ch = 0; ch < kChannels; ++ch) {
    const double u = (ch - bump) / (10.0 / 2.3548);
    s.detector_counts.counts[7][static_cast<std::size_t>(ch + 1)] +=
        static_cast<float>(std::round(100.0 * std::exp(-0.5 * u * u)));
  }
  ASSERT_TRUE(r.run()) << r.t.transcript();
  ASSERT_NEAR(s.pks_hkl_groups.group_slope[1], -0.0032349f, 1e-6f);
  save_current_pks(s, false);
  std::string noise_channel;  // of element 7's record, as the save names it
  {
    std::istringstream first(read_file(r.dir.path() / "sample.pk1"));
    for (std::string line; std::getline(first, line);) {
      if (line.empty() || line[0] == '%' || Rig::field(line, 17) != 7.0f) continue;
      char text[32];
      std::snprintf(text, sizeof text, "%.3f", Rig::field(line, 11));
      noise_channel = text;
    }
  }
  ASSERT_FALSE(noise_channel.empty());

  s.auto_fit_setup.sigma_i_reject = 0.33f;
  const std::size_t from = r.t.transcript().size();
  ASSERT_TRUE(r.run()) << r.t.transcript();
  EXPECT_EQ(r.count(" Detector  7, peak  1 not written: "), 1) << r.t.transcript().substr(from);
  save_current_pks(s, false);

  std::vector<std::string> records, superseded, rows;
  bool ended = false;
  std::istringstream file(read_file(r.dir.path() / "sample.pk1"));
  for (std::string line; std::getline(file, line);) {
    if (line == kPeakFileEndRecord) {
      ended = true;
    } else if (!line.empty() && line[0] != '%' && line != kHklSummaryHeading) {
      (ended ? rows : line.ends_with("superseded") ? superseded : records).push_back(line);
    }
  }
  const std::map<int, double> d = d_by_element(records);
  ASSERT_EQ(d.size(), 9u) << read_file(r.dir.path() / "sample.pk1");
  EXPECT_EQ(d.count(7), 0u);
  ASSERT_EQ(superseded.size(), 1u) << read_file(r.dir.path() / "sample.pk1");
  EXPECT_EQ(Rig::field(superseded[0], 17), 7.0f);
  EXPECT_TRUE(superseded[0].ends_with("   7  superseded")) << superseded[0];
  ASSERT_EQ(rows.size(), 1u) << read_file(r.dir.path() / "sample.pk1");
  const auto [intercept, slope] = strain_line(d);
  // The row's slope has 4 digits; the d's of the records 5 decimals.
  EXPECT_NEAR(Rig::field(rows[0], 4), intercept, 1e-5);
  EXPECT_NEAR(Rig::field(rows[0], 5), slope, 2e-6);
  EXPECT_NEAR(slope, -0.003014, 2e-6);
  EXPECT_NEAR(intercept, 1.99996, 1e-5);
  const std::string said = r.t.transcript().substr(from);
  EXPECT_NE(said.find(" Of the 10 peak records saved in it before, 9 are replaced (channel "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(" and 1 is kept with use flag 0 (channel " + noise_channel +
                      " on detector 7).\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(" was refused (the standard deviation of its intensity is more than 0.33 "
                      "times the intensity): the earlier record of its line, channel " +
                      noise_channel + " on detector 7 saved in it before, is kept with use flag "
                      "0, marked superseded.\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(" The summary row of channel "), std::string::npos) << said;
  EXPECT_NE(said.find(" on detector 1 saved in it before is replaced by this save's.\n"),
            std::string::npos)
      << said;
}

}  // namespace
}  // namespace varesko

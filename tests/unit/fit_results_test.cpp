// What the fitting session makes of a fitted range: the results table, the peak values and
// lines, the calibration's fitted channel, the chi table, the acceptance tests and the other
// steps of the automatic runs.

#include "fitting/fit_results.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/peak_files.h"
#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

// The peak records of temp.pks (its lines after the header lines, the four of a peak file and
// the one naming the peak file).
// The records of the working peak file: its lines but the "%" lines (the header, and the lines
// that mark a fit and a peak refused).
std::vector<std::string> pks_records(TestSession& t, const fs::path& dir) {
  t.units.close(kPeakFileUnit);
  std::vector<std::string> lines = lines_of(read_file(dir / "temp.pks"));
  std::erase_if(lines, [](const std::string& l) { return l.starts_with('%'); });
  return lines;
}

struct Peak {
  float pos, intensity, sigma_pos, sigma_intensity;
};

// A fitted range with a common width: parameters 1..4, then INT. and POS. of each peak.
void set_fit(Session& s, float width, float gof, const std::vector<Peak>& peaks) {
  PeakFitOptions& opt = s.peak_fit_options;
  FitWorkspace& fw = s.fit_workspace;
  opt.nlead = 4;
  opt.peak_stride = 2;
  opt.npeaks = static_cast<int>(peaks.size());
  opt.nparams = 4 + 2 * opt.npeaks;
  fw.x[1] = 10.0f;
  fw.x[2] = 12.0f;
  fw.x[3] = 0.5f;
  fw.x[4] = width;
  fw.xsig[4] = 0.00021f;
  for (std::size_t k = 1; k <= peaks.size(); ++k) {
    fw.x[2 * k + 3] = peaks[k - 1].intensity;
    fw.x[2 * k + 4] = peaks[k - 1].pos;
    fw.xsig[2 * k + 3] = peaks[k - 1].sigma_intensity;
    fw.xsig[2 * k + 4] = peaks[k - 1].sigma_pos;
  }
  fw.gof = gof;
}

// The verdicts on the range just fitted, said: what the session does before anything of the
// range is shown.
StepOutcome judge(Session& s, FitSessionValues& v) { return announce_verdicts(s, v, judge_range(s, v)); }

// The range judged, said, shown and written, as the session does when no refit follows.
StepOutcome judge_and_write(Session& s, FitSessionValues& v) {
  const RangeVerdicts rv = judge_range(s, v);
  const StepOutcome out = announce_verdicts(s, v, rv);
  if (out != StepOutcome::go_on) return out;
  show_range_results(s, rv);
  write_range_results(s, v, rv);
  return out;
}

// Energy data on detector 3 with a working peak file in a scratch folder.
struct Rig {
  explicit Rig(const std::string& script = "") : t(script) {
    Session& s = t.s;
    s.file_paths.data_dir = dir.path().string() + "/";
    s.data_file_state.name_line = "sample.001";
    s.data_file_state.jdetect = 3;
    s.detector_calibration.two_theta_code = 6.5f;
    s.detector_calibration.eparam = {0.0, 0.05, 0.0, 0.0};
    s.info_level.level = 3;
    open_temp_pks(s);
    v.scale = 100.0f;
  }
  std::vector<std::string> records() { return pks_records(t, dir.path()); }

  ScratchDir dir;
  TestSession t;
  FitSessionValues v;
};

// ---- the results table

TEST(ResultsTable, RowsByWidthLayoutAndScale) {
  TestSession t;
  FitWorkspace& fw = t.s.fit_workspace;
  PeakFitOptions& opt = t.s.peak_fit_options;
  for (int q = 1; q <= 7; ++q) fw.xshift[static_cast<std::size_t>(q)] = 0.25f;
  fw.gof = 1.234f;

  // Common width: a peak at x 5.5 with width 0.05 shows as POS. 550 and FWHM 5 channels; the
  // DELTA/SIGMA column of the scaled rows is scaled too.
  set_fit(t.s, 0.05f, 1.234f, {{5.5f, 2.0f, 0.0003f, 0.02f}});
  for (int q = 1; q <= 6; ++q) fw.xshift[static_cast<std::size_t>(q)] = 0.25f;
  fw.xsig[1] = 1.0f;
  EXPECT_EQ(results_table(t.s, 100.0f),
            (std::vector<std::string>{
                "     LEAST-SQUARES RESULTS: GOF =      1.234",
                " PARAMETER      VALUE       SIGMA     DELTA/SIGMA",
                "",
                " LOW BG       10.00000      1.00000      0.25000",
                " HI BG        12.00000      0.00000      0.25000",
                " ETA           0.50000      0.00000      0.25000",
                " FWHM          5.00000      0.02100     25.00000",
                " INT. 1      200.00000      2.00000     25.00000",
                " POS. 1      550.00000      0.03000     25.00000",
            }));

  // Individual widths, angle-dispersive data (scale 1): FWHM, INT., POS. of each peak.
  opt.nlead = 3;
  opt.peak_stride = 3;
  opt.npeaks = 2;
  for (int q = 1; q <= 9; ++q) {
    const auto i = static_cast<std::size_t>(q);
    fw.x[i] = static_cast<float>(q);
    fw.xsig[i] = 0.0f;
    fw.xshift[i] = 0.0f;
  }
  const std::vector<std::string> table = results_table(t.s, 1.0f);
  ASSERT_EQ(table.size(), 12u);
  EXPECT_EQ(table[6], " FWHM  1       4.00000      0.00000      0.00000");
  EXPECT_EQ(table[7], " INT. 1        5.00000      0.00000      0.00000");
  EXPECT_EQ(table[11], " POS. 2        9.00000      0.00000      0.00000");
}

TEST(ResultsTable, AsymmetryLinesRefinedOrAsSetUp) {
  TestSession t;
  FitWorkspace& fw = t.s.fit_workspace;
  t.s.peak_fit_options.nparams = 8;  // S/L 7, D/L 8
  fw.x[7] = 0.012f;
  fw.xsig[7] = 0.001f;
  fw.xshift[7] = -0.0005f;
  t.s.peak_fit_setup.d_over_l = 0.02f;
  fw.refine_sl = 1;
  fw.refine_dl = 0;
  EXPECT_EQ(asymmetry_lines(t.s),
            (std::vector<std::string>{" S/L           0.01200      0.00100     -0.00050",
                                      " D/L           0.02000"}));
}

// ---- values of a peak

TEST(PeakPlace, DAndEnergyByDataKind) {
  TestSession t;
  DetectorCalibration& cal = t.s.detector_calibration;
  cal.eparam = {0.0, 0.05, 0.0, 0.0};
  struct Case {
    const char* what;
    float code, chan, d, energy;
    bool no_d;
  };
  // Independent values (python3): E = 0.05 * 456.789; d = 6.19927 / (E sin(3.25 deg));
  // two-theta data d = 1.540598 / (2 sin(10 deg)). Where the arithmetic gives an infinite or
  // negative value there is no d-spacing: 0, and no_d says so.
  const Case cases[] = {
      {"energy data", 6.5f, 456.789f, 4.787702f, 22.83945f, false},
      {"no two-theta", 0.0f, 456.789f, 0.0f, 22.83945f, false},
      {"two-theta data", 101.0f, 20.0f, 4.435975f, 0.0f, false},
      {"energy 0", 6.5f, 0.0f, 0.0f, 0.0f, true},
      {"negative energy", 6.5f, -2.0f, 0.0f, -0.1f, true},
      {"negative two-theta code", -6.5f, 456.789f, 0.0f, 22.83945f, true},
      {"two-theta 0", 101.0f, 0.0f, 0.0f, 0.0f, true},
      {"negative two-theta", 101.0f, -20.0f, 0.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    cal.two_theta_code = c.code;
    const PeakPlace p = place_of_channel(t.s, c.chan);
    EXPECT_NEAR(p.d, c.d, 2e-6) << c.what;
    EXPECT_NEAR(p.energy, c.energy, 2e-5) << c.what;
    EXPECT_EQ(p.no_d, c.no_d) << c.what;
  }
}

TEST(PeakCode, FirstTwentyKeysNameAReflection) {
  const JcpdsEntryStore j;
  const std::pair<char, int> cases[] = {{'1', 1}, {'0', 10}, {'!', 11}, {')', 20},
                                        {'-', 0}, {'+', 0},  {'a', 0},  {'\0', 0}};
  for (const auto& [key, code] : cases) EXPECT_EQ(reference_key_code(j, key), code) << key;
}

TEST(SequenceNumber, NslsAndApsNames) {
  TestSession t;
  struct Case {
    const char* name;
    int file_type;
    const char* seq;
  };
  const Case cases[] = {
      {"/data/run0012.med", 2, "0012"},
      {"/data/sample.012", 1, "012 "},
      {"/data/P3.3-GPa/run0007.med", 2, "0007"},
      {"ab.med", 2, "  ab"},
      {"/data/sample.1", 1, "1   "},
  };
  for (const Case& c : cases) {
    t.s.current_pattern.data_file_name = c.name;
    t.s.data_file_state.file_type = c.file_type;
    EXPECT_EQ(sequence_number(t.s), c.seq) << c.name;
  }
}

// ---- the lines of the fitted peaks

TEST(PeakLines, RecordKeyAndReference) {
  struct Case {
    const char* what;
    char key;
    int hkl_enabled;
    int h, k, l;  // reflection 3 of the active entry
    const char* record;
  };
  const Case cases[] = {
      {"key 3 names reflection 3", '3', 1, 1, 1, 1,
       "  3,  1,  1,  1,  4.78770,0,0,0,    1234.,     0., 456.789, 0.012,  0.345,   0.021, "
       "22.839,     1.234,   3"},
      {"reference indices off", '3', 0, 1, 1, 1,
       "  0,  0,  0,  0,  4.78770,0,0,0,    1234.,     0., 456.789, 0.012,  0.345,   0.021, "
       "22.839,     1.234,   3"},
      {"a reflection without indices", '3', 1, 0, 0, 0,
       "  0,  0,  0,  0,  4.78770,0,0,0,    1234.,     0., 456.789, 0.012,  0.345,   0.021, "
       "22.839,     1.234,   3"},
      {"a key that names none", 'a', 1, 1, 1, 1,
       "  0,  0,  0,  0,  4.78770,0,0,0,    1234.,     0., 456.789, 0.012,  0.345,   0.021, "
       "22.839,     1.234,   3"},
  };
  for (const Case& c : cases) {
    Rig r;
    Session& s = r.t.s;
    s.info_level.level = 2;
    JcpdsEntryStore& j = s.jcpds_entry_store;
    j.active_entry = 1;
    j.entry_lines[1][3] = {c.h, c.k, c.l, 2.0f, 100.0f};
    j.jcpds_hkl_enabled = c.hkl_enabled;
    set_fit(s, 0.00345f, 1.234f, {{4.56789f, 12.34f, 0.00012f, 0.1f}});
    r.v.picks.keys[1] = c.key;
    judge_and_write(s, r.v);
    EXPECT_EQ(r.records(), std::vector<std::string>{c.record}) << c.what;
    // The text window shows the record without its detector.
    const std::string record(c.record);
    EXPECT_EQ(r.t.transcript(), record.substr(0, record.size() - 4) + "\n") << c.what;
    EXPECT_NEAR(r.v.peak_d[1], 4.78770f, 1e-5) << c.what;
    EXPECT_EQ(r.v.last_h, c.hkl_enabled == 1 && c.key == '3' ? c.h : 0) << c.what;
  }
}

// A peak fitted where the calibration gives no energy above 0 is written with d 0, and the
// text window says why.
TEST(PeakLines, NoDSpacingIsWrittenAsZeroAndSaid) {
  Rig r;
  Session& s = r.t.s;
  s.detector_calibration.eparam = {-1.0, 0.05, 0.0, 0.0};  // E = -0.5 keV at channel 10
  set_fit(s, 0.00345f, 1.234f, {{0.1f, 12.34f, 0.0f, 0.0f}});
  judge_and_write(s, r.v);
  const std::vector<std::string> records = r.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].substr(0, 26), "  0,  0,  0,  0,  0.00000,") << records[0];
  EXPECT_NE(r.t.transcript().find(
                " No d-spacing at channel 10.00: energy -0.500 keV, two-theta 6.500; d written "
                "as 0.\n"),
            std::string::npos)
      << r.t.transcript();
}

TEST(PeakLines, PeakDIsTheEnergyForEnergyPicks) {
  Rig r;
  set_fit(r.t.s, 0.00345f, 1.234f, {{4.56789f, 12.34f, 0.0f, 0.0f}});
  r.t.s.plot_settings.keep_energy = 1;
  judge_and_write(r.t.s, r.v);
  EXPECT_NEAR(r.v.peak_d[1], 22.83945f, 2e-5);
  // The record keeps the l it found: no 999 for a fitted peak.
  EXPECT_EQ(r.records()[0].substr(0, 17), "  0,  0,  0,  0, ");
}

TEST(PeakLines, CalibrationRequestGetsTheFittedChannel) {
  for (const int omit : {0, 1}) {
    Rig r;
    Session& s = r.t.s;
    s.co57_tweak_setup.fit_peaks_switch = 1;
    s.co57_tweak_setup.omit_from_pk = omit;
    s.energy_calibration_setup.request_row = 0;  // raised to 1
    s.jcpds_entry_store.active_entry = 1;
    s.jcpds_entry_store.entry_lines[1][1] = {1, 1, 1, 2.0f, 100.0f};
    set_fit(s, 0.00345f, 1.234f, {{4.56789f, 12.34f, 0.00012f, 0.1f}});
    r.v.picks.keys[1] = '+';
    judge_and_write(s, r.v);
    EXPECT_EQ(s.energy_calibration_setup.request_row, 1) << omit;
    EXPECT_FLOAT_EQ(s.co57_tweak_setup.request_result, 456.789f) << omit;
    EXPECT_FLOAT_EQ(s.calibration_line_table.line_channel[1][3], 456.789f) << omit;
    const std::vector<std::string> records = r.records();
    if (omit == 1) {
      EXPECT_TRUE(records.empty());
    } else {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].substr(0, 17), " -1,  0,  0,  0, ");  // code -1, no indices
    }
  }
}

TEST(PeakLines, CalibrationLineStillImprovingIsNotTaken) {
  // A line whose passes ran out while each still lowered the goodness of fit, or whose last
  // pass ended with shifts still large against their sigmas, is not at its minimum: its
  // channel is no measurement of the line.
  for (const bool still_improving : {true, false}) {
    Rig r;
    Session& s = r.t.s;
    s.co57_tweak_setup.fit_peaks_switch = 1;
    s.energy_calibration_setup.request_row = 2;
    s.calibration_line_table.line_channel[2][3] = 450.0f;
    set_fit(s, 0.00345f, 1.234f, {{4.56789f, 12.34f, 0.00012f, 0.1f}});
    r.v.line_unsettled = still_improving;
    r.v.unconverged = !still_improving;
    r.v.pass = 40;
    judge_and_write(s, r.v);
    EXPECT_EQ(s.co57_tweak_setup.request_result, 0.0f);
    EXPECT_EQ(s.calibration_line_table.line_channel[2][3], 450.0f);
    EXPECT_TRUE(r.records().empty());
    EXPECT_NE(r.t.transcript().find(" Peak  1 not written, its channel not taken: its fit had "
                                    "not converged after 40 passes.\n"),
              std::string::npos)
        << r.t.transcript();
  }
}

TEST(AcceptQuestions, CalibrationAndChiMode) {
  // The question of a calibration line shows what is accepted: the fitted channel with its
  // standard deviation, the width and the goodness of fit (it once showed nothing of the fit).
  for (const char* answer : {"Yes", "No"}) {
    Rig r(std::string("answer ") + answer + "\n");
    Session& s = r.t.s;
    s.co57_tweak_setup.fit_peaks_switch = 1;
    s.co57_tweak_setup.request_confirm = 1;
    s.energy_calibration_setup.request_row = 4;
    s.calibration_line_table.line_name[4] = "Pb Ka1";
    s.calibration_line_table.line_use[4][3] = 7;
    set_fit(s, 0.1989f, 1.2249f, {{15.867485f, 1053.2f, 0.00065392f, 125.5f}});
    s.co57_tweak_setup.request_result = 1586.7485f;  // taken
    EXPECT_EQ(r.t.fe.run_command([&] { ask_accept_questions(s); }), -1);
    EXPECT_EQ(s.calibration_line_table.line_use[4][3], std::string(answer) == "Yes" ? 1 : 0);
    EXPECT_EQ(r.t.transcript(),
              std::string("[box] Accept/Reject Peak | Row 4 (Pb Ka1), detector 3: channel "
                          "1586.749 +- 0.065, FWHM 19.89 channels, GoF 1.225.\\nClick Yes to "
                          "accept, No to reject  | ") +
                  answer + "\n");
  }
  {  // a line whose channel was not taken (said when it was written): nothing to accept
    Rig r;
    Session& s = r.t.s;
    s.co57_tweak_setup.fit_peaks_switch = 1;
    s.co57_tweak_setup.request_confirm = 1;
    s.energy_calibration_setup.request_row = 4;
    s.calibration_line_table.line_use[4][3] = 1;
    s.co57_tweak_setup.request_result = 0.0f;
    EXPECT_EQ(r.t.fe.run_command([&] { ask_accept_questions(s); }), -1);
    EXPECT_EQ(s.calibration_line_table.line_use[4][3], 1);
    EXPECT_EQ(r.t.transcript(), "");
  }
  for (const char* answer : {"Yes", "No"}) {
    Rig r(std::string("answer ") + answer + "\n");
    Session& s = r.t.s;
    s.chi_settings.chi_mode = 1;
    s.chi_settings.chi_file_count = 7;
    s.auto_fit_setup.pause_between_files = 1;
    s.auto_fit_setup.auto_fit_failed = 1;
    s.auto_fit_setup.iautocnt = 2;
    EXPECT_EQ(r.t.fe.run_command([&] { ask_accept_questions(s); }), -1);
    const bool yes = std::string(answer) == "Yes";
    EXPECT_EQ(s.auto_fit_setup.auto_fit_failed, yes ? 0 : 1);
    EXPECT_EQ(s.chi_table.reject[7][2], yes ? 0 : 1);
  }
}

// ---- chi mode

TEST(ChiTable, EntriesOfAChiRun) {
  Rig r;
  Session& s = r.t.s;
  s.chi_settings.chi_mode = 1;
  s.chi_settings.chi_file_count = 4;
  s.chi_settings.current_chi = 35.0f;
  s.auto_fit_setup.auto_mode = 1;
  s.auto_fit_setup.iautocnt = 2;
  s.auto_fit_setup.autopos[2][1] = 4.56789f;  // both peaks where the template has them
  s.auto_fit_setup.autopos[2][2] = 5.0f;
  JcpdsEntryStore& j = s.jcpds_entry_store;
  j.active_entry = 1;
  j.entry_lines[1][1] = {1, 1, 1, 2.0f, 100.0f};
  set_fit(s, 0.00345f, 1.234f,
          {{4.56789f, 12.34f, 0.0f, 0.0f}, {5.0f, 3.0f, 0.0f, 0.0f}});
  r.v.picks.keys[1] = '1';  // names reflection 1
  r.v.picks.keys[2] = 'a';  // names none
  judge_and_write(s, r.v);
  const ChiTable& ct = s.chi_table;
  EXPECT_EQ(ct.reject[0][2], 2);  // the reflection's entry count
  EXPECT_EQ(ct.hkl[2][1], 1);
  EXPECT_EQ(ct.hkl[2][3], 1);
  // The peak without a reference key fills the file's own values.
  EXPECT_FLOAT_EQ(ct.chi[4][2], 35.0f);
  EXPECT_FLOAT_EQ(ct.intensity[4][2], 300.0f);
  // Every peak gets its entry.
  EXPECT_FLOAT_EQ(ct.peak_chi[1][2][4], 35.0f);
  EXPECT_NEAR(ct.peak_d[1][2][4], 4.78770f, 1e-5);
  EXPECT_FLOAT_EQ(ct.peak_intensity[2][2][4], 300.0f);
  EXPECT_EQ(ct.reject[4][2], 0);
  // The E column carries the chi angle.
  EXPECT_EQ(r.records()[0].substr(83, 7), " 35.000");
}

TEST(ChiTable, AFailedFileGetsNegativeValuesAndEveryRowKeepsItsAngle) {
  // A range that fails its tests in chi mode is still written (code 0); the reflection gets
  // the negative values and its peak its reject flag, and each row of the table its own angle: a file
  // rejected for its GoF once got the row of chi 0.
  Rig r;
  Session& s = r.t.s;
  s.chi_settings.chi_mode = 1;
  s.chi_settings.chi_file_count = 4;
  s.chi_settings.current_chi = 35.0f;
  AutoFitSetup& af = s.auto_fit_setup;
  af.auto_mode = 1;
  af.iautocnt = 2;
  af.autopos[2][1] = 4.56789f;
  af.gof_reject = 1.0f;  // the GoF of 1.234 fails
  set_fit(s, 0.00345f, 1.234f, {{4.56789f, 12.34f, 0.0f, 0.0f}});
  r.v.picks.keys[1] = 'a';
  EXPECT_EQ(judge_and_write(s, r.v), StepOutcome::go_on);
  const ChiTable& ct = s.chi_table;
  EXPECT_FLOAT_EQ(ct.chi[4][2], -35.0f);
  EXPECT_NEAR(ct.d_spacing[4][2], -4.78770f, 1e-5);
  EXPECT_EQ(ct.peak_flag[1][2][4], 1);
  EXPECT_FLOAT_EQ(ct.peak_chi[1][2][4], 35.0f);
  EXPECT_NEAR(ct.peak_d[1][2][4], 4.78770f, 1e-5);
  EXPECT_EQ(af.range_rejected[2], 1);
  ASSERT_EQ(r.records().size(), 1u);
  EXPECT_EQ(r.records()[0].substr(0, 4), "  0,");
  EXPECT_FALSE(r.v.peak_good[1]);
}

TEST(ChiTable, AnAngleOfMinus100OrBelowIsWrittenNotRejected) {
  // The chi column of the record (F7.3) and of the fitted-range line cannot hold -130.000:
  // the angle is written with the decimals they hold, and the fit stands.
  for (const float chi : {-100.0f, -130.0f, -180.0f, 179.5f}) {
    Rig r;
    Session& s = r.t.s;
    s.chi_settings.chi_mode = 1;
    s.chi_settings.chi_file_count = 1;
    s.chi_settings.current_chi = chi;
    s.detector_calibration.two_theta_code = 101.0f;  // a chi pattern: x in degrees
    s.detector_calibration.wave1 = 0.4133f;
    r.v.scale = 1.0f;
    AutoFitSetup& af = s.auto_fit_setup;
    af.auto_mode = 1;
    af.iautocnt = 1;
    af.autopos[1][1] = 5.52f;
    af.create_region_files = 1;
    ASSERT_EQ(r.t.units.open(31, "region1"), iostat::ok);
    set_fit(s, 0.05f, 1.2f, {{5.52f, 904.0f, 0.001f, 29.4f}});
    EXPECT_EQ(judge_and_write(s, r.v), StepOutcome::go_on) << chi;
    r.t.units.close(31);
    EXPECT_EQ(af.peak_failed, 0) << chi;
    EXPECT_EQ(r.t.transcript().find("Chi mode reject"), std::string::npos) << r.t.transcript();
    const std::string angle = Rec().F(chi, 7, chi <= -100.0f ? 2 : 3).str();
    const std::vector<std::string> records = r.records();
    ASSERT_EQ(records.size(), 1u) << chi;
    EXPECT_NE(records[0].find("," + angle + ","), std::string::npos) << records[0];
    EXPECT_NE(read_file(r.dir.path() / "region1").find("," + angle + ","), std::string::npos)
        << read_file(r.dir.path() / "region1");
    EXPECT_FLOAT_EQ(s.chi_table.peak_chi[1][1][1], chi);
    EXPECT_EQ(s.chi_table.reject[1][1], 0);
  }
}

TEST(ChiTable, NoPlaceBeyondItsCapacity) {
  Rig r;
  Session& s = r.t.s;
  s.info_level.level = 2;
  s.chi_settings.chi_mode = 1;
  s.chi_settings.chi_file_count = 181;
  s.auto_fit_setup.iautocnt = 11;
  set_fit(s, 0.00345f, 1.234f, {{4.56789f, 12.34f, 0.0f, 0.0f}});
  judge_and_write(s, r.v);
  EXPECT_NE(r.t.transcript().find("Chi table has no place for file, reflection:"),
            std::string::npos);
}

// ---- the acceptance tests of an automatic run

struct TestCase {
  const char* what;
  float pos, intensity, sigma_intensity, gof;
  float d_reject, gof_reject, mismatch, sigma_reject;
  std::vector<int> flags;  // tests 1..5
};

TEST(AcceptanceTests, EachTestAlone) {
  // Template peak at 5.000 with height 100 counts; scale 100.
  const TestCase cases[] = {
      {"position change 0.074", 5.370f, 1.0f, 0.0f, 1.0f, 0.075f, 500, 0, 0, {0, 0, 0, 0, 0}},
      {"position change 0.076", 5.380f, 1.0f, 0.0f, 1.0f, 0.075f, 500, 0, 0, {1, 0, 0, 0, 0}},
      {"GoF 499.9", 5.0f, 1.0f, 0.0f, 499.9f, 0.075f, 500, 0, 0, {0, 0, 0, 0, 0}},
      {"GoF 500.1", 5.0f, 1.0f, 0.0f, 500.1f, 0.075f, 500, 0, 0, {0, 1, 0, 0, 0}},
      {"GoF 0 is not a number", 5.0f, 1.0f, 0.0f, 0.0f, 0.075f, 500, 0, 0, {0, 0, 1, 0, 0}},
      {"intensity ratio 2", 5.0f, 0.5f, 0.0f, 1.0f, 0.075f, 500, 3, 0, {0, 0, 0, 0, 0}},
      {"intensity ratio 3.33", 5.0f, 0.3f, 0.0f, 1.0f, 0.075f, 500, 3, 0, {0, 0, 0, 1, 0}},
      {"intensity test off", 5.0f, 0.3f, 0.0f, 1.0f, 0.075f, 500, 0, 0, {0, 0, 0, 0, 0}},
      {"sigma of I 0.3 > 0.25", 5.0f, 0.5f, 0.3f, 1.0f, 0.075f, 500, 0, 0.5f, {0, 0, 0, 0, 1}},
      {"sigma test off", 5.0f, 0.5f, 0.3f, 1.0f, 0.075f, 500, 0, 0, {0, 0, 0, 0, 0}},
  };
  for (const TestCase& c : cases) {
    Rig r;
    Session& s = r.t.s;
    AutoFitSetup& af = s.auto_fit_setup;
    af.auto_mode = 1;
    af.iautocnt = 1;
    af.autopos[1][1] = 5.0f;
    af.peak_height[1][1] = 100.0f;
    af.include_rej_info = 1;  // keep the range: this test looks at the flags
    s.chi_settings.d_reject_percent = c.d_reject;
    af.gof_reject = c.gof_reject;
    af.intensity_mismatch = c.mismatch;
    af.sigma_i_reject = c.sigma_reject;
    set_fit(s, 0.05f, c.gof, {{c.pos, c.intensity, 0.0f, c.sigma_intensity}});
    EXPECT_EQ(judge(s, r.v), StepOutcome::go_on) << c.what;
    std::vector<int> flags;
    for (int t = 1; t <= 5; ++t) flags.push_back(af.reject_flags[1][static_cast<std::size_t>(t)]);
    EXPECT_EQ(flags, c.flags) << c.what;
    const bool failed = c.flags != std::vector<int>{0, 0, 0, 0, 0};
    EXPECT_EQ(af.peak_failed, failed ? 1 : 0) << c.what;
    EXPECT_EQ(af.auto_fit_failed, 0) << c.what;  // written with its flags, not failed
  }
}

// A range of 111 points from x 24.85 to 25.95 (channels 2485..2595), every parameter refined
// in the last pass.
void set_range_points(Session& s) {
  FitWorkspace& fw = s.fit_workspace;
  fw.nfit = 111;
  for (int i = 1; i <= fw.nfit; ++i) fw.xobs[static_cast<std::size_t>(i)] = 24.85f + 0.01f * static_cast<float>(i - 1);
  fw.refine_flags[2] = std::string(40, '1');
}

TEST(AcceptanceTests, APeakTheFitDidNotMakeFailsWhateverTheThresholds) {
  // The default thresholds; template peak at 25.40 with height 5000 counts, a range 110
  // channels wide. A fit that runs off the range, spreads wider than the range, leaves a
  // refined value undetermined (a standard deviation of 0, of the position above half the
  // range, of the width above the width), ends unconverged or gives a value that its field
  // would show as asterisks is no peak.
  struct Case {
    const char* what;
    float pos, width, sigma_pos, sigma_width;
    bool width_refined;
    std::vector<int> flags;
    bool unconverged = false;
    float intensity = 1500.0f;  // its sigma is 20
  };
  const Case cases[] = {
      {"a sound peak", 25.40f, 0.30f, 0.0008f, 0.002f, true, {0, 0, 0, 0, 0}},
      {"position outside the range (2446.6 for 2485-2595)", 24.466f, 0.30f, 0.0008f, 0.002f,
       true, {1, 0, 0, 0, 0}},
      {"FWHM of 786 channels", 25.40f, 7.86f, 0.0008f, 0.002f, true, {0, 0, 0, 0, 1}},
      {"FWHM of 0", 25.40f, 0.0f, 0.0008f, 0.002f, true, {0, 0, 0, 0, 1}},
      {"a refined width with a sigma of 0", 25.40f, 0.30f, 0.0008f, 0.0f, true, {0, 0, 1, 0, 0}},
      {"a width held fixed (sigma 0)", 25.40f, 0.30f, 0.0008f, 0.0f, false, {0, 0, 0, 0, 0}},
      // dCh of 123.4 is written "123.40" in its F6.3 field: its layout fails no test.
      {"a position sigma of 123 channels, above half the range", 25.40f, 0.30f, 1.234f,
       0.002f, true, {0, 0, 1, 0, 0}},
      {"a position sigma of 56 channels, above half the range", 25.40f, 0.30f, 0.56f, 0.002f,
       true, {0, 0, 1, 0, 0}},
      {"a position sigma of 54 channels, within half the range", 25.40f, 0.30f, 0.54f, 0.002f,
       true, {0, 0, 0, 0, 0}},
      {"a width sigma above the width", 25.40f, 0.30f, 0.0008f, 0.31f, true, {0, 0, 1, 0, 0}},
      {"a width sigma just below the width", 25.40f, 0.30f, 0.0008f, 0.29f, true,
       {0, 0, 0, 0, 0}},
      {"a fit that ended unconverged", 25.40f, 0.30f, 0.0008f, 0.002f, true, {0, 0, 1, 0, 0},
       true},
      // No measured peak: an intensity at 0 or below its standard deviation, a width narrower
      // than the spacing of the points (a channel here).
      {"an intensity of 0", 25.40f, 0.30f, 0.0008f, 0.002f, true, {0, 0, 0, 0, 1}, false, 0.0f},
      {"an intensity below its sigma", 25.40f, 0.30f, 0.0008f, 0.002f, true, {0, 0, 0, 0, 1},
       false, 19.0f},
      {"an intensity equal to its sigma", 25.40f, 0.30f, 0.0008f, 0.002f, true,
       {0, 0, 0, 0, 0}, false, 20.0f},
      {"a width of 0.46 channel", 25.40f, 0.0046f, 0.0008f, 0.0004f, true, {0, 0, 0, 0, 1}},
      {"a width of one channel", 25.40f, 0.01f, 0.0008f, 0.0004f, true, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Rig r;
    Session& s = r.t.s;
    AutoFitSetup& af = s.auto_fit_setup;
    af.auto_mode = 1;
    af.iautocnt = 1;
    af.autopos[1][1] = 25.40f;
    af.peak_height[1][1] = 5000.0f;
    af.include_rej_info = 1;  // keep the range: this test looks at the flags
    set_fit(s, c.width, 1.2f, {{c.pos, c.intensity, c.sigma_pos, 20.0f}});
    set_range_points(s);
    s.fit_workspace.xsig[4] = c.sigma_width;
    if (!c.width_refined) s.fit_workspace.refine_flags[2][3] = '0';
    r.v.unconverged = c.unconverged;
    EXPECT_EQ(judge(s, r.v), StepOutcome::go_on) << c.what;
    std::vector<int> flags;
    for (int t = 1; t <= 5; ++t) flags.push_back(af.reject_flags[1][static_cast<std::size_t>(t)]);
    EXPECT_EQ(flags, c.flags) << c.what;
    const bool sound = c.flags == std::vector<int>{0, 0, 0, 0, 0};
    EXPECT_EQ(af.peak_failed, sound ? 0 : 1) << c.what;
  }
}

TEST(DetectorLoop, EachDetectorsFitIsJudgedAsARunJudgesARange) {
  // A multi-detector fit on detector 3 of a pattern of detectors, the range 24.85-25.95 (110
  // channels): a detector the range was carried to (its peak predicted at 25.00) is judged as
  // an automatic run judges a range: its position against the prediction (the max shift, half
  // the range, 55 channels), the GoF limit, an unconverged fit, and the user's intensity and
  // sigma(I) tests where set. A fit that fails is not written, and its d places no other
  // detector. The starting detector of an interactive fit has no position to test against
  // but its range. In an automatic run the prediction, not the starting detector's template
  // position, is the position expected.
  struct Case {
    const char* what;
    bool carried;  // a detector the range was carried to, else the starting detector
    float pos, gof;
    bool unconverged;
    float sigma_i_reject, intensity_mismatch;
    const char* why;  // "" for a fit written
    int auto_mode = 0;
  };
  const Case cases[] = {
      {"a sound peak", true, 25.02f, 1.1f, false, 0.0f, 0.0f, ""},
      {"50 channels from the prediction", true, 25.50f, 1.1f, false, 0.0f, 0.0f, ""},
      {"60 channels from the prediction", true, 25.60f, 1.1f, false, 0.0f, 0.0f,
       "its position lies 60.00 channels from the one predicted, more than the max shift of "
       "55.00 channels"},
      {"outside the range", true, 26.10f, 1.1f, false, 0.0f, 0.0f,
       "its position lies outside the fit range"},
      {"a GoF above the limit", true, 25.02f, 600.0f, false, 0.0f, 0.0f,
       "its GoF of 600.00 is above the limit of 500.00"},
      {"unconverged", true, 25.02f, 1.1f, true, 0.0f, 0.0f,
       "its fit had not converged after  5 passes"},
      {"sigma(I) test set", true, 25.02f, 1.1f, false, 0.5f, 0.0f,
       "the standard deviation of its intensity is more than 0.50 times the intensity"},
      {"a small sigma(I) factor, shown as typed", true, 25.02f, 1.1f, false, 0.0001f, 0.0f,
       "the standard deviation of its intensity is more than 0.00010 times the intensity"},
      {"intensity test set", true, 25.02f, 1.1f, false, 0.0f, 3.0f,
       "its intensity is 30.00 times off the height expected, more than the mismatch factor "
       "of 3.00"},
      {"the starting detector, far from its pick", false, 25.60f, 1.1f, false, 0.0f, 0.0f, ""},
      {"the starting detector, unconverged", false, 25.02f, 1.1f, true, 0.0f, 0.0f,
       "its fit had not converged after  5 passes"},
      {"an automatic run, a detector carried to", true, 25.02f, 1.1f, false, 0.0f, 0.0f, "", 1},
  };
  for (const Case& c : cases) {
    Rig r;
    Session& s = r.t.s;
    s.current_pattern.detector_data = 1;
    s.peak_fit_setup.multi_det = 1;
    AutoFitSetup& af = s.auto_fit_setup;
    af.sigma_i_reject = c.sigma_i_reject;
    af.intensity_mismatch = c.intensity_mismatch;
    af.auto_mode = c.auto_mode;
    af.iautocnt = 1;
    af.autopos[1][1] = 20.0f;  // the starting detector's template position
    af.peak_height[1][1] = 5000.0f;
    s.peak_fit_options.pick_pos[1] = 25.00f;
    s.peak_fit_options.pick_height[1] = 5000.0f;
    r.v.det_counter = c.carried ? 2 : 0;
    r.v.unconverged = c.unconverged;
    r.v.pass = 5;
    r.v.peak_d[1] = 2.0f;  // placed by the last detector written
    set_fit(s, 0.30f, c.gof, {{c.pos, 1500.0f, 0.0008f, 800.0f}});
    set_range_points(s);
    s.fit_workspace.xsig[4] = 0.002f;
    const StepOutcome out = judge_and_write(s, r.v);
    const bool written = *c.why == '\0';
    EXPECT_EQ(out, written ? StepOutcome::go_on : StepOutcome::skip_range) << c.what;
    EXPECT_EQ(r.records().size(), written ? 1u : 0u) << c.what;
    EXPECT_EQ(r.v.peak_good[1], written) << c.what;
    if (!written) {
      EXPECT_FLOAT_EQ(r.v.peak_d[1], 2.0f) << c.what;
      EXPECT_EQ(r.t.transcript(), std::string(" Detector  3, peak  1 not written: ") + c.why + ".\n")
          << c.what;
    }
  }
}

TEST(DetectorLoop, EveryPeakOfARangeIsJudged) {
  // Twelve peaks picked in one range (a template range holds ten, a range picked at the
  // cursor up to twenty) and carried to detector 3: a fit that had not converged writes none
  // of them (peaks 11 and 12 were once written as good); one that had writes all.
  for (const bool unconverged : {true, false}) {
    Rig r;
    Session& s = r.t.s;
    s.peak_fit_setup.multi_det = 1;
    std::vector<Peak> peaks;
    for (int k = 1; k <= 12; ++k) {
      const float pos = 24.90f + 0.08f * static_cast<float>(k);
      s.peak_fit_options.pick_pos[static_cast<std::size_t>(k)] = pos;
      s.peak_fit_options.pick_height[static_cast<std::size_t>(k)] = 5000.0f;
      peaks.push_back({pos, 500.0f, 0.0008f, 8.0f});
    }
    set_fit(s, 0.03f, 1.1f, peaks);
    set_range_points(s);
    r.v.det_counter = 2;
    r.v.unconverged = unconverged;
    r.v.pass = 5;
    judge_and_write(s, r.v);
    EXPECT_EQ(r.records().size(), unconverged ? 0u : 12u) << r.t.transcript();
    for (const int k : {1, 11, 12}) {
      EXPECT_EQ(r.t.transcript().find(" Detector  3, peak" + Rec().I(k, 3).str() +
                                      " not written: its fit had not converged after  5 "
                                      "passes.\n") != std::string::npos,
                unconverged)
          << k << r.t.transcript();
      EXPECT_EQ(r.v.peak_good[static_cast<std::size_t>(k)], !unconverged) << k;
    }
  }
}

TEST(PeakLines, NoMeasuredPeakIsNeverWrittenAndNoCalibrationLineIsTakenFromNoPeak) {
  // An interactive fit writes what it fitted, a value too wide for its field with fewer
  // decimals (a position sigma of 123 channels: "123.40"), but never a peak that is not one:
  // an intensity at 0 or below its sigma, a width narrower than a channel, a value that is not
  // a number. A calibration request takes no channel from a fit that ran off its range.
  struct Case {
    const char* what;
    bool request;
    float pos, sigma_pos, intensity, width, gof;
    const char* line;  // said, "" for none
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"interactive, a sound peak", false, 25.40f, 0.0008f, 1500.0f, 0.30f, 1.2f, ""},
      {"interactive, dCh wider than its field", false, 25.40f, 1.234f, 1500.0f, 0.30f, 1.2f,
       ""},
      {"interactive, position outside the range", false, 24.466f, 0.0008f, 1500.0f, 0.30f, 1.2f,
       ""},
      {"interactive, one count (intensity 0.49 for a sigma of 20, FWHM 0.46 channel)", false,
       25.40f, 0.0008f, 0.0049f, 0.0046f, 0.0f,
       " Peak  1 not written: no measured peak (its intensity is below its standard "
       "deviation).\n"},
      {"interactive, intensity 0", false, 25.40f, 0.0008f, 0.0f, 0.30f, 1.2f,
       " Peak  1 not written: no measured peak (its intensity is 0).\n"},
      {"interactive, narrower than a channel", false, 25.40f, 0.0008f, 1500.0f, 0.0046f, 1.2f,
       " Peak  1 not written: no measured peak (its width is narrower than the spacing of the "
       "points).\n"},
      {"interactive, GoF not a number", false, 25.40f, 0.0008f, 1500.0f, 0.30f, nan,
       " Peak  1 not written: a value is not a finite number.\n"},
      {"calibration, a sound peak", true, 25.40f, 0.0008f, 1500.0f, 0.30f, 1.2f, ""},
      {"calibration, position outside the range", true, 24.466f, 0.0008f, 1500.0f, 0.30f, 1.2f,
       " Peak  1 not written, its channel not taken: its position lies outside the fit range.\n"},
      {"calibration, intensity below its sigma", true, 25.40f, 0.0008f, 0.1f, 0.30f, 1.2f,
       " Peak  1 not written, its channel not taken: no measured peak (its intensity is below "
       "its standard deviation).\n"},
  };
  for (const Case& c : cases) {
    Rig r;
    Session& s = r.t.s;
    s.co57_tweak_setup.fit_peaks_switch = c.request ? 1 : 0;
    s.energy_calibration_setup.request_row = 2;
    s.calibration_line_table.line_channel[2][3] = 2540.5f;  // the calibration's own prediction
    set_fit(s, c.width, c.gof, {{c.pos, c.intensity, c.sigma_pos, 20.0f}});
    set_range_points(s);
    judge_and_write(s, r.v);
    const bool written = *c.line == '\0';
    const std::vector<std::string> records = r.records();
    EXPECT_EQ(records.size(), written ? 1u : 0u) << c.what;
    EXPECT_EQ(r.v.peak_good[1], written) << c.what;
    if (!written) {
      EXPECT_NE(r.t.transcript().find(c.line), std::string::npos) << c.what << r.t.transcript();
    } else if (c.sigma_pos > 1.0f) {
      EXPECT_NE(records[0].find(",123.40,"), std::string::npos) << records[0];
    }
    if (c.request) {
      EXPECT_FLOAT_EQ(s.co57_tweak_setup.request_result, written ? c.pos * 100.0f : 0.0f) << c.what;
      EXPECT_FLOAT_EQ(s.calibration_line_table.line_channel[2][3], written ? c.pos * 100.0f : 2540.5f)
          << c.what;
    }
  }
}

TEST(AcceptanceTests, PositionOutOfRangeAtEveryLevel) {
  for (const float pos : {-0.1f, 100.5f}) {
    Rig r;
    Session& s = r.t.s;
    s.info_level.level = 4;
    AutoFitSetup& af = s.auto_fit_setup;
    af.auto_mode = 1;
    af.iautocnt = 1;
    af.autopos[1][1] = pos;  // no position change
    af.peak_height[1][1] = 100.0f;
    af.include_rej_info = 1;
    set_fit(s, 0.05f, 1.0f, {{pos, 1.0f, 0.0f, 0.0f}});
    judge(s, r.v);
    EXPECT_EQ(af.reject_flags[1][5], 1) << pos;
    EXPECT_EQ(r.t.transcript().rfind("  peak pos out of range ", 0), 0u) << r.t.transcript();
  }
}

TEST(AcceptanceTests, APeakThatFailsAloneLeavesTheOthersOfItsRangeWritten) {
  // Peak 1 at 5.0 (template 5.0), peak 2 at 6.0 (template 6.0); a moved peak fails test 1, a
  // GoF above 500 fails both. A peak that fails alone is refused and named; the range's other
  // peak is written (a reflection absent from the file once dropped the right peak beside
  // it). A range with no peak left is named and passed over, what the working peak file held
  // stays and the file does not fail. With "Include rej info in .pks" every peak is written,
  // a failed one as rejected (code 0).
  struct Case {
    const char* what;
    float pos1, pos2, gof;
    int include_rej_info;
    std::vector<int> failing;   // peaks with a reject line
    std::vector<int> good;      // peaks written as measured peaks
    std::size_t records;        // in the working peak file, the earlier one included
  };
  const Case cases[] = {
      {"only the first fails", 5.5f, 6.0f, 1.5f, 0, {1}, {2}, 2},
      {"only the second fails", 5.0f, 6.6f, 1.5f, 0, {2}, {1}, 2},
      {"only the first fails, rejects written", 5.5f, 6.0f, 1.5f, 1, {1}, {2}, 3},
      {"both fail on the GoF", 5.0f, 6.0f, 600.0f, 0, {1, 2}, {}, 1},
      {"both pass", 5.0f, 6.0f, 1.5f, 0, {}, {1, 2}, 3}};
  for (const Case& c : cases) {
    Rig r;
    Session& s = r.t.s;
    s.info_level.level = 3;
    s.data_file_state.name_line = "sample.001";
    AutoFitSetup& af = s.auto_fit_setup;
    af.auto_mode = 1;
    af.iautocnt = 1;
    af.include_rej_info = c.include_rej_info;
    af.peak_failed = 1;  // left by an earlier range: not this range's outcome
    af.autopos[1][1] = 5.0f;
    af.autopos[1][2] = 6.0f;
    af.peak_height[1][1] = af.peak_height[1][2] = 100.0f;
    r.v.picks.left_edge = 4.8f;
    r.v.picks.right_edge = 6.2f;
    // A record already in the working peak file (a range fitted before): it stays.
    PeakRecord earlier;
    earlier.detector = 3;
    write_peak_record(s, earlier, PeakRecordForm::fitted);
    set_fit(s, 0.05f, c.gof, {{c.pos1, 1.0f, 0.0f, 0.0f}, {c.pos2, 1.0f, 0.0f, 0.0f}});
    const RangeVerdicts rv = judge_range(s, r.v);
    std::vector<int> good;
    for (int k = 1; k <= 2; ++k) {
      if (rv.good(k)) good.push_back(k);
    }
    EXPECT_EQ(good, c.good) << c.what;
    const StepOutcome out = judge_and_write(s, r.v);
    const bool passed_over = c.good.empty() && c.include_rej_info == 0;
    EXPECT_EQ(af.peak_failed, c.failing.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(out, passed_over ? StepOutcome::skip_range : StepOutcome::go_on) << c.what;
    EXPECT_EQ(af.auto_fit_failed, 0) << c.what;
    const std::vector<std::string> records = r.records();
    ASSERT_EQ(records.size(), c.records) << c.what;
    // With the rejects written, the failed peak is written as rejected, never as good.
    if (c.include_rej_info == 1) EXPECT_EQ(rv.peaks[0].fate, PeakFate::rejected) << c.what;
    // A range without a measured peak written is marked; its template place stays.
    EXPECT_EQ(af.range_rejected[1], c.good.empty() ? 1 : 0) << c.what;
    const std::string tr = r.t.transcript();
    EXPECT_EQ(tr.find(" Range  1 (   4.80000 to   6.20000) failed the acceptance tests: not "
                      "written.\n") != std::string::npos,
              passed_over)
        << c.what << tr;
    for (int k = 1; k <= 2; ++k) {
      const bool refused_alone = !passed_over && c.include_rej_info == 0 &&
                                 std::find(c.failing.begin(), c.failing.end(), k) != c.failing.end();
      // Each moved peak lies 0.1 of its template position away.
      EXPECT_EQ(tr.find(" Peak" + Rec().I(k, 3).str() + " not written: its position differs from "
                        "the one expected by 0.100 of it, more than the position reject of "
                        "0.075.\n") != std::string::npos,
                refused_alone)
          << c.what << tr;
    }
    if (c.failing.empty()) {
      EXPECT_EQ(tr.find("Reject"), std::string::npos) << c.what;
      continue;
    }
    const int failing = c.failing.front();
    const float pos = failing == 2 ? c.pos2 : c.pos1;
    const float tmpl = failing == 2 ? 6.0f : 5.0f;
    // The name line's first 30 characters, a blank, the five flags.
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  " *Detector, Reject Pk#: delta pos,FoM,NaN,or Int  3 %2d  %9.5f%9.5f"
                  "%8.2f    1.00  1.0 %-30s  %d %d 0 0 0\n",
                  failing, static_cast<double>(pos), static_cast<double>(tmpl),
                  static_cast<double>(c.gof), "sample.001", c.gof < 500.0f ? 1 : 0,
                  c.gof > 500.0f ? 1 : 0);
    EXPECT_EQ(tr.substr(0, std::strlen(expected)), expected) << c.what;
  }
}

TEST(AcceptanceTests, ChiModeKeepsTheLinesAndMarksTheReflection) {
  Rig r("type \"\"\n");
  Session& s = r.t.s;
  s.info_level.level = 2;
  s.chi_settings.chi_mode = 1;
  s.chi_settings.chi_file_count = 3;
  s.chi_settings.pause_if_rejected = 1;
  AutoFitSetup& af = s.auto_fit_setup;
  af.auto_mode = 1;
  af.iautocnt = 1;
  af.autopos[1][1] = 5.0f;
  af.peak_height[1][1] = 100.0f;
  set_fit(s, 0.05f, 1.0f, {{5.9f, 1.0f, 0.0f, 0.0f}});
  StepOutcome out = StepOutcome::end_session;
  EXPECT_EQ(r.t.fe.run_command([&] { out = judge(s, r.v); }), -1);
  EXPECT_EQ(out, StepOutcome::go_on);
  EXPECT_EQ(af.auto_fit_failed, 0);  // the later ranges of the file are fitted
  // The peak that failed loses its point; the range as a whole is not rejected.
  EXPECT_EQ(s.chi_table.peak_flag[1][1][3], 1);
  EXPECT_EQ(s.chi_table.reject[3][1], 0);
  const std::string tr = r.t.transcript();
  EXPECT_NE(tr.find(" Chi mode reject on GoF\n"), std::string::npos) << tr;
  EXPECT_NE(tr.find(" x(6),autopos(iautocnt,1)"), std::string::npos) << tr;
  EXPECT_NE(tr.find(" Reject on GoF\n\n"), std::string::npos) << tr;  // the pause and its Enter
}

// ---- the shift control by range 1 and the template update

struct ShiftRig : Rig {
  // A fit window of x 9.50 .. 10.49 (channels 950..1049) with its largest count at x.
  explicit ShiftRig(float peak_x) {
    FitWindow& w = t.s.fit_window;
    w.window_count = 100;
    for (int p = 1; p <= 100; ++p) {
      const auto i = static_cast<std::size_t>(p);
      w.window_x[i] = static_cast<float>(949 + p) * 0.01f;
      w.window_y[i] = std::abs(w.window_x[i] - peak_x) < 0.001f ? 900.0f : 10.0f;
    }
    AutoFitSetup& af = t.s.auto_fit_setup;
    af.auto_mode = 1;
    af.iautocnt = 1;
    af.range_low[1] = 9.90f;
    af.range_high[1] = 10.10f;
    af.range_npeaks[1] = 1;
    af.max_shift = 0.5f;
    v.start = 1;
  }
  void pick_range(int r) {
    AutoFitSetup& af = t.s.auto_fit_setup;
    af.iautocnt = r;
    t.s.peak_fit_options.npeaks = af.range_npeaks[static_cast<std::size_t>(r)];
    for (int k = 1; k <= af.range_npeaks[static_cast<std::size_t>(r)]; ++k) {
      t.s.peak_fit_options.pick_pos[static_cast<std::size_t>(k)] =
          af.autopos[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)];
    }
    // The range as the picker gave it, copied as the session copies it.
    int first = 0, last = 0;
    for (int p = 1; p <= 100; ++p) {
      const float x = t.s.fit_window.window_x[static_cast<std::size_t>(p)];
      if (first == 0 && x >= af.range_low[static_cast<std::size_t>(r)]) first = p;
      if (last == 0 && x >= af.range_high[static_cast<std::size_t>(r)]) last = p;
    }
    copy_range(t.s, v, first, last);
  }
};

TEST(RangeShift, RangeOneMovesTheLaterRangesOnlyWithAMeasuredPeak) {
  // The largest count of range 1 lies 0.08 from its template peak: range 1 is fitted there.
  // The later ranges follow only when that fit is written as a measured peak; one count of an
  // almost empty spectrum (intensity below its sigma) moves nothing.
  for (const bool measured : {true, false}) {
    ShiftRig r(10.08f);
    r.t.s.info_level.level = 2;
    AutoFitSetup& af = r.t.s.auto_fit_setup;
    af.range1_controls_shift = 1;
    af.autopos[1][1] = 10.00f;
    af.range_low[2] = 10.20f;
    af.range_high[2] = 10.30f;
    af.range_npeaks[2] = 2;
    af.autopos[2][1] = 10.22f;
    af.autopos[2][2] = 10.26f;
    r.pick_range(1);
    ASSERT_EQ(control_range_shift(r.t.s, r.v, 1, 100), StepOutcome::go_on);
    EXPECT_NEAR(r.v.range1_pending, 0.08f, 1e-5);
    EXPECT_NEAR(r.t.s.peak_fit_options.pick_pos[1], 10.08f, 1e-5);
    EXPECT_FLOAT_EQ(r.t.s.peak_fit_options.pick_height[1], 900.0f);
    EXPECT_NE(r.t.transcript().find(" Peak shift is: "), std::string::npos);
    EXPECT_NE(r.t.transcript().find(" ====>  Xshift = "), std::string::npos);

    set_fit(r.t.s, 0.05f, 1.0f, {{10.08f, measured ? 9.0f : 0.0049f, 0.0004f, 0.05f}});
    judge(r.t.s, r.v);
    EXPECT_NEAR(r.v.range1_shift, measured ? 0.08f : 0.0f, 1e-5) << measured;
    EXPECT_EQ(r.t.transcript().find(" Range 1 gave no measured peak: the later ranges are not "
                                    "shifted.\n") != std::string::npos,
              !measured)
        << r.t.transcript();

    r.pick_range(2);
    ASSERT_EQ(control_range_shift(r.t.s, r.v, 1, 100), StepOutcome::go_on);
    EXPECT_NEAR(r.t.s.peak_fit_options.pick_pos[2], measured ? 10.34f : 10.26f, 1e-5);
    // Moved by 0.08, x 10.28 .. 10.38 is points 79 .. 89; else x 10.20 .. 10.30, 71 .. 81.
    EXPECT_EQ(r.v.ipnt1, measured ? 79 : 71);
    EXPECT_EQ(r.v.ipnt2, measured ? 89 : 81);
    EXPECT_EQ(r.t.s.fit_workspace.nfit, 11);
  }
}

TEST(RangeShift, AShiftAboveTheLimitFailsTheFile) {
  // Said at every message level; the working peak file keeps what it held (the picks made
  // before a template fit at the cursor).
  ShiftRig r(10.08f);
  r.t.s.info_level.level = 4;
  AutoFitSetup& af = r.t.s.auto_fit_setup;
  af.autopos[1][1] = 9.95f;  // shift 0.13, limit 0.1
  PeakRecord earlier;
  write_peak_record(r.t.s, earlier, PeakRecordForm::fitted);
  r.pick_range(1);
  EXPECT_EQ(control_range_shift(r.t.s, r.v, 1, 100), StepOutcome::end_session);
  EXPECT_EQ(af.auto_fit_failed, 1);
  EXPECT_EQ(r.t.transcript().rfind(" Shift of peak 1 exceeds max allowed:", 0), 0u) << r.t.transcript();
  EXPECT_EQ(r.records().size(), 1u);
}

TEST(RangeShift, ARangeTheShiftMovesOutOfTheWindowIsPassedOver) {
  ShiftRig r(10.08f);
  AutoFitSetup& af = r.t.s.auto_fit_setup;
  r.t.s.info_level.level = 2;
  af.autopos[1][1] = 10.00f;
  af.range_low[2] = 10.45f;
  af.range_high[2] = 10.55f;  // beyond the window once moved
  af.range_npeaks[2] = 1;
  af.autopos[2][1] = 10.50f;
  af.range1_controls_shift = 1;
  r.pick_range(1);
  ASSERT_EQ(control_range_shift(r.t.s, r.v, 1, 100), StepOutcome::go_on);
  set_fit(r.t.s, 0.05f, 1.0f, {{10.08f, 9.0f, 0.0004f, 0.05f}});  // a measured peak
  judge(r.t.s, r.v);
  PeakRecord earlier;
  write_peak_record(r.t.s, earlier, PeakRecordForm::fitted);
  r.pick_range(2);
  EXPECT_EQ(control_range_shift(r.t.s, r.v, 1, 100), StepOutcome::skip_range);
  EXPECT_EQ(af.auto_fit_failed, 0);
  EXPECT_EQ(af.range_rejected[2], 1);
  const std::string tr = r.t.transcript();
  EXPECT_NE(tr.find(" Range  2 (  10.53000 to  10.63000) ends beyond point   100, the last one"
                    " offered: not fitted.\n"),
            std::string::npos)
      << tr;
  EXPECT_NE(tr.find(" x1,ipnt1,x2,ipnt2"), std::string::npos);
  EXPECT_EQ(r.records().size(), 1u);
}

TEST(TemplateUpdate, PositionsAndTheRangeFollowTheMeasuredPeaks) {
  TestSession t;
  FitSessionValues v;
  v.scale = 100.0f;
  AutoFitSetup& af = t.s.auto_fit_setup;
  af.iautocnt = 1;
  af.range_low[1] = 4.9f;
  af.range_high[1] = 5.4f;
  af.autopos[1][1] = 5.00f;
  af.autopos[1][2] = 5.30f;
  set_fit(t.s, 0.05f, 1.0f, {{5.02f, 1.0f, 0.0f, 0.0f}, {5.25f, 1.0f, 0.0f, 0.0f}});
  update_active_template(t.s, judge_range(t.s, v), v.scale);
  EXPECT_NEAR(af.autopos[1][1], 5.02f, 1e-5);
  EXPECT_NEAR(af.autopos[1][2], 5.25f, 1e-5);
  // The change of largest magnitude (-0.05), once.
  EXPECT_NEAR(af.range_low[1], 4.85f, 1e-5);
  EXPECT_NEAR(af.range_high[1], 5.35f, 1e-5);

  // A peak that is no measured peak (intensity 0) keeps its place, and moves no range: only
  // peak 1's change of +0.03 counts.
  set_fit(t.s, 0.05f, 1.0f, {{5.05f, 1.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f, 0.0f}});
  update_active_template(t.s, judge_range(t.s, v), v.scale);
  EXPECT_NEAR(af.autopos[1][1], 5.05f, 1e-5);
  EXPECT_NEAR(af.autopos[1][2], 5.25f, 1e-5);
  EXPECT_NEAR(af.range_low[1], 4.88f, 1e-5);

  af.range_rejected[1] = 1;  // a rejected range keeps its template values
  set_fit(t.s, 0.05f, 1.0f, {{5.1f, 1.0f, 0.0f, 0.0f}, {5.2f, 1.0f, 0.0f, 0.0f}});
  update_active_template(t.s, judge_range(t.s, v), v.scale);
  EXPECT_NEAR(af.autopos[1][1], 5.05f, 1e-5);
}

// ---- the files of an automatic run

TEST(AutoRunFiles, RegionAndSinglePeaksLines) {
  Rig r;
  Session& s = r.t.s;
  AutoFitSetup& af = s.auto_fit_setup;
  af.auto_mode = 1;
  af.iautocnt = 2;
  af.create_region_files = 1;
  af.create_all_pks = 1;
  s.current_pattern.data_file_name = "/data/sample.012";
  s.data_file_state.file_type = 1;
  s.detector_calibration.temperature = 25.0f;
  ASSERT_EQ(r.t.units.open(32, "region2"), iostat::ok);
  ASSERT_EQ(r.t.units.open(13, "sample_all.pks"), iostat::ok);
  af.autopos[2][1] = 4.56789f;
  set_fit(s, 0.00345f, 1.234f, {{4.56789f, 12.34f, 0.00012f, 0.1f}});
  judge_and_write(s, r.v);

  // A failed range written with its flags ("Include rej info in .pks"): moved from its
  // template place (test 1) and no measured peak, its intensity below its sigma (test 5).
  af.include_rej_info = 1;
  af.autopos[2][1] = 4.0f;
  set_fit(s, 0.00345f, 1.234f, {{4.56789f, 12.34f, 0.00012f, 20.0f}});
  s.plot_settings.keep_energy = 1;
  judge_and_write(s, r.v);
  r.t.units.close(32);
  r.t.units.close(13);

  const std::string name(100, ' ');
  const std::string name_line = "sample.001" + name.substr(10);
  EXPECT_EQ(lines_of(read_file(r.dir.path() / "region2")),
            (std::vector<std::string>{
                "   0,  0,  0,  4.78770,    1234., 456.789,  0.0120,  0.345,   0.021, 22.839, "
                "012 ,     25.00,      0.00,      0.00,      1.23,  3  " + name_line,
                "   0,  0,999," + std::string(88, ' ') + "Rejection Flags:  1 0 0 0 1     " +
                    name_line}));
  EXPECT_EQ(lines_of(read_file(r.dir.path() / "sample_all.pks")),
            (std::vector<std::string>{
                "  0,  0,  0,  0,  4.78770,0,0,0,    1234.,     0., 456.789, 0.012,  0.345,   "
                "0.021, 22.839,     1.234,   3  " + name_line,
                "  0,  0,  0,  0," + std::string(62, ' ') + "Rejection Flags:  1 0 0 0 1     " +
                    name_line}));
  EXPECT_EQ(af.range_rejected[2], 1);
}

}  // namespace
}  // namespace varesko

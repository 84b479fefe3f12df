// The calibration save file ("Save E-Calib Parameters", "Restore E-Calib Parameters") and the
// update of the active calibration from the fitted one.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "calibration/save_file.h"
#include "core/menu_commands.h"
#include "core/session.h"
#include "platform/fortran_io.h"
#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;
using test_support::write_file;

TEST(EcalibSaveFile, Name) {
  struct Case {
    const char* base;
    const char* alt_path;
    int mode;
    const char* path;
  };
  const Case cases[] = {
      // The whole base: bases that agree in their first 8 characters name two files.
      {"abcdefghijklm", "", 0, "ecsavedabcdefghijklm.dat"},
      {"abcdefghijkln", "", 0, "ecsavedabcdefghijkln.dat"},
      {"ab", "", 0, "ecsavedab.dat"},  // no blanks inside the name
      {"abc", "", 1, "ecsavedabc.dat"},
      {"ab      x", "", 0, "ecsavedabx.dat"},
      {"", "", 0, "ecsaved.dat"},           // no data file read yet
      {"ab", "/out/", 1, "/out/ecsavedab.dat"},
      {"ab", "/out/", 0, "/data/ecsavedab.dat"},
  };
  for (const Case& c : cases) {
    TestSession t;
    t.s.data_file_state.base_name = c.base;
    t.s.file_paths.alt_path = c.alt_path;
    t.s.file_paths.output_directory_mode = c.mode;
    t.s.file_paths.data_dir = "/data/";
    EXPECT_EQ(ecalib_save_file_path(t.s), c.path);
  }
}

// Distinct values in every field of the file (and in some that are not in it).
void fill(Session& s, float k) {
  CalibrationLineTable& t = s.calibration_line_table;
  EnergyCalibrationSetup& e = s.energy_calibration_setup;
  for (std::size_t d = 1; d <= kMaxDetectors; ++d) {
    e.fitted_description[d] = "Detector " + std::to_string(d) + " fitted " + std::to_string(k);
    e.fitted_two_theta[d] = k + static_cast<float>(d) / 8.0f;
    for (std::size_t c = 0; c < 4; ++c)
      e.cfit[d][c] = k * 1000.0 + static_cast<double>(d * 4 + c) / 3.0;
  }
  for (std::size_t r = 1; r <= kCalibrationLines; ++r) {
    t.line_name[r] = "line " + std::to_string(r) + " " + std::to_string(static_cast<int>(k));
    for (std::size_t d = 1; d <= kMaxDetectors; ++d) {
      t.line_value[r][d] = k + static_cast<float>(r * 100 + d);
      t.line_channel[r][d] = k * 2.0f + static_cast<float>(r * 100 + d) / 4.0f;
      t.line_use[r][d] = static_cast<int>((r + d + static_cast<std::size_t>(k)) % 2);
      t.line_width[r][d] = k * 3.0f;
    }
  }
  e.tth_increment = k / 1000.0f;
  e.fit_order = static_cast<int>(k) % 3 + 1;
  e.fitted_points = static_cast<int>(k) + 2;
  e.tth_hot_key = static_cast<int>(k) % 2;
  e.tth_points = static_cast<int>(k) * 2 + 1;
  e.optimise_tth = 1 - static_cast<int>(k) % 2;
  e.plot_gof = static_cast<int>(k) % 2;
  e.tth_edit = k;
  e.fit_all_detectors = static_cast<int>(k) % 2;
  e.r_squared_scan[7] = k;
}

// The saved fields of two sessions agree.
void expect_saved_fields_equal(const Session& a, const Session& b) {
  const CalibrationLineTable& ta = a.calibration_line_table;
  const CalibrationLineTable& tb = b.calibration_line_table;
  const EnergyCalibrationSetup& ea = a.energy_calibration_setup;
  const EnergyCalibrationSetup& eb = b.energy_calibration_setup;
  EXPECT_EQ(ea.fitted_description, eb.fitted_description);
  EXPECT_EQ(ta.line_name, tb.line_name);
  EXPECT_EQ(ta.line_value, tb.line_value);
  EXPECT_EQ(ta.line_channel, tb.line_channel);
  EXPECT_EQ(ta.line_use, tb.line_use);
  EXPECT_EQ(ea.fitted_two_theta, eb.fitted_two_theta);
  EXPECT_EQ(ea.tth_increment, eb.tth_increment);
  EXPECT_EQ(ea.fit_order, eb.fit_order);
  EXPECT_EQ(ea.fitted_points, eb.fitted_points);
  EXPECT_EQ(ea.cfit, eb.cfit);
  EXPECT_EQ(ea.tth_hot_key, eb.tth_hot_key);
  EXPECT_EQ(ea.tth_points, eb.tth_points);
  EXPECT_EQ(ea.optimise_tth, eb.optimise_tth);
  EXPECT_EQ(ea.plot_gof, eb.plot_gof);
}

std::uint32_t le32_at(const std::string& b, std::size_t pos) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(b[pos + static_cast<std::size_t>(i)]);
  return v;
}

template <class T>
T value_at(const std::string& b, std::size_t pos) {
  T v{};
  std::memcpy(&v, b.data() + pos, sizeof v);
  return v;
}

constexpr const char* kFile = "ecsavedrun.dat";

TEST(EcalibSaveFile, SaveAndRestoreRoundTrip) {
  ScratchDir dir;
  TestSession t;
  t.s.data_file_state.base_name = "run";
  t.s.info_level.level = 2;
  fill(t.s, 3.0f);
  save_ecalib_params(t.s, false);
  EXPECT_EQ(t.transcript(), "");

  // The layout: 14 framed records, 5292 bytes.
  const std::string b = read_file(kFile);
  ASSERT_EQ(b.size(), 5292u);
  const std::size_t starts[15] = {0,    1448, 1856, 2824, 3792, 4760, 4816, 4828,
                                  4840, 4852, 5244, 5256, 5268, 5280, 5292};
  const std::uint32_t sizes[14] = {1440, 400, 960, 960, 960, 48, 4, 4, 4, 384, 4, 4, 4, 4};
  for (int n = 0; n < 14; ++n) {
    EXPECT_EQ(le32_at(b, starts[n]), sizes[n]) << n;
    EXPECT_EQ(le32_at(b, starts[n + 1] - 4), sizes[n]) << n;
  }
  EXPECT_EQ(b.substr(0, 4), std::string("\xA0\x05\x00\x00", 4));
  EXPECT_EQ(b.substr(4, 120), "Detector 1 fitted 3.000000" + std::string(94, ' '));
  EXPECT_EQ(b.substr(1452, 20), "line 1 3            ");
  const CalibrationLineTable& tab = t.s.calibration_line_table;
  EXPECT_EQ(value_at<float>(b, 1860), tab.line_value[1][1]);  // row 1, detectors side by side
  EXPECT_EQ(value_at<float>(b, 1864), tab.line_value[1][2]);
  EXPECT_EQ(value_at<float>(b, 1860 + 48), tab.line_value[2][1]);
  EXPECT_EQ(value_at<std::int32_t>(b, 3796 + 4), tab.line_use[1][2]);
  const EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
  EXPECT_EQ(value_at<double>(b, 4856), e.cfit[1][0]);  // c0 of detectors 1..12 first
  EXPECT_EQ(value_at<double>(b, 4856 + 8), e.cfit[2][0]);
  EXPECT_EQ(value_at<double>(b, 4856 + 96), e.cfit[1][1]);
  EXPECT_EQ(value_at<std::int32_t>(b, 5260), e.tth_points);

  // Change everything, restore: the saved fields come back, the others keep their changes.
  auto saved = std::make_unique<SharedRecords>();
  saved->calibration_line_table = t.s.calibration_line_table;
  saved->energy_calibration_setup = t.s.energy_calibration_setup;
  fill(t.s, 4.0f);
  restore_ecalib_params(t.s, false);
  EXPECT_EQ(t.transcript(), "");
  TestSession want;
  want.s.calibration_line_table = saved->calibration_line_table;
  want.s.energy_calibration_setup = saved->energy_calibration_setup;
  expect_saved_fields_equal(t.s, want.s);
  EXPECT_EQ(tab.line_width[5][5], 12.0f);
  EXPECT_EQ(e.tth_edit, 4.0f);
  EXPECT_EQ(e.fit_all_detectors, 0);
  EXPECT_EQ(e.r_squared_scan[7], 4.0f);
}

// A save file with record n replaced by the given data (or cut after `cut` bytes).
std::string altered(const std::string& good, int n, const std::string& data) {
  const std::size_t starts[15] = {0,    1448, 1856, 2824, 3792, 4760, 4816, 4828,
                                  4840, 4852, 5244, 5256, 5268, 5280, 5292};
  const std::size_t s = starts[n];
  const std::size_t e = starts[n + 1];
  std::vector<std::uint8_t> rec = frame_record(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  return good.substr(0, s) + std::string(rec.begin(), rec.end()) + good.substr(e);
}

TEST(EcalibSaveFile, DamagedFilesChangeNothing) {
  ScratchDir dir;
  std::string good;
  {
    TestSession t;
    t.s.data_file_state.base_name = "run";
    fill(t.s, 3.0f);
    t.s.info_level.level = 2;
    save_ecalib_params(t.s, false);
    good = read_file(kFile);
  }
  std::string bad_tail = good;
  bad_tail[5244 - 1] = '\x07';  // record 9's trailing length differs from its leading one
  struct Case {
    const char* what;
    std::string bytes;
    int record;
  };
  // Values no run of the program stores: the whole file is refused as a damaged one.
  auto with = [&good](std::size_t pos, auto v) {
    std::string b = good;
    std::memcpy(b.data() + pos, &v, sizeof v);
    return b;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"empty file", "", 0},
      {"NaN line value", with(1860 + 40, nan), 2},
      {"infinite channel", with(2828, static_cast<float>(-inf)), 3},
      {"use flag 2", with(3796 + 8, std::int32_t{2}), 4},
      {"NaN fitted two-theta", with(4764 + 4, nan), 5},
      // Finite angles no detector has: they reached the active calibration through the least
      // squares and the update (below 0 the code of a reciprocal calibration, above 99 that
      // of two-theta data).
      {"fitted two-theta 1e30", with(4764 + 4, 1e30f), 5},
      {"fitted two-theta -45", with(4764 + 44, -45.0f), 5},
      {"fitted two-theta 120", with(4764, 120.0f), 5},
      {"TTh-inc 1e30", with(4820, 1e30f), 6},
      {"TTh-inc -1e30", with(4820, -1e30f), 6},
      {"infinite TTh-inc", with(4820, static_cast<float>(inf)), 6},
      {"fit order 7", with(4832, std::int32_t{7}), 7},
      {"fit order 0", with(4832, std::int32_t{0}), 7},
      {"13 points in the last fit", with(4844, std::int32_t{13}), 8},
      {"infinite c3 of detector 12", with(4856 + 376, inf), 9},
      {"hot key -1", with(5248, std::int32_t{-1}), 10},
      {"TTh points 20001", with(5260, std::int32_t{20001}), 11},
      {"TTh points -5", with(5260, std::int32_t{-5}), 11},
      {"Optimize TTH 5", with(5272, std::int32_t{5}), 12},
      {"Plot GoF 2", with(5284, std::int32_t{2}), 13},
      {"cut inside record 3", good.substr(0, 3000), 3},
      {"cut after record 12", good.substr(0, 5280), 13},
      {"record 9 framed badly", bad_tail, 9},
      {"record 7 shorter than its field", altered(good, 7, "\x01\x00"), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(kFile, c.bytes);
    TestSession t;
    t.s.data_file_state.base_name = "run";
    t.s.info_level.level = 2;
    fill(t.s, 4.0f);
    TestSession before;
    fill(before.s, 4.0f);
    restore_ecalib_params(t.s, false);
    const std::string n = c.record < 10 ? " " + std::to_string(c.record) : std::to_string(c.record);
    EXPECT_EQ(t.transcript(),
              " Line " + n + " Error opening or reading Energy Calibration save file.\n");
    expect_saved_fields_equal(t.s, before.s);
  }
  {  // a record longer than its field is read in its first bytes
    write_file(kFile, altered(good, 6, std::string("\x00\x00\x80\x3f\x01\x02\x03\x04", 8)));
    TestSession t;
    t.s.data_file_state.base_name = "run";
    t.s.info_level.level = 2;
    restore_ecalib_params(t.s, false);
    EXPECT_EQ(t.transcript(), "");
    EXPECT_EQ(t.s.energy_calibration_setup.tth_increment, 1.0f);
    EXPECT_EQ(t.s.energy_calibration_setup.tth_points, 7);  // records after it read as well
  }
}

TEST(EcalibSaveFile, RestoreReadsAFileSavedUnderTheEarlierName) {
  // Earlier versions padded the base name with blanks inside the file name; restore reads such
  // a file when there is none under the name a save now writes, and prefers the new one.
  ScratchDir dir;
  TestSession t;
  t.s.data_file_state.base_name = "run";
  t.s.info_level.level = 1;
  fill(t.s, 3.0f);
  save_ecalib_params(t.s, false);
  std::filesystem::rename(kFile, "ecsavedrun     .dat");
  fill(t.s, 5.0f);
  restore_ecalib_params(t.s, false);
  EXPECT_EQ(t.s.energy_calibration_setup.tth_points, 7);  // as saved with 3
  EXPECT_NE(t.transcript().find(" Read file: ecsavedrun     .dat\n"), std::string::npos)
      << t.transcript();

  fill(t.s, 5.0f);
  save_ecalib_params(t.s, false);
  fill(t.s, 9.0f);
  restore_ecalib_params(t.s, false);
  EXPECT_EQ(t.s.energy_calibration_setup.tth_points, 11);  // as saved with 5

  // A longer base was cut to its first 8 characters.
  t.s.data_file_state.base_name = "run_00012";
  save_ecalib_params(t.s, false);
  std::filesystem::rename("ecsavedrun_00012.dat", "ecsavedrun_0001.dat");
  fill(t.s, 3.0f);
  restore_ecalib_params(t.s, false);
  EXPECT_EQ(t.s.energy_calibration_setup.tth_points, 11);  // as saved with 5
  EXPECT_NE(t.transcript().find(" Read file: ecsavedrun_0001.dat\n"), std::string::npos)
      << t.transcript();
}

TEST(EcalibSaveFile, MissingFileAndUnwritablePlace) {
  ScratchDir dir;
  {
    TestSession t;
    t.s.data_file_state.base_name = "none";
    t.s.info_level.level = 1;
    restore_ecalib_params(t.s, false);
    EXPECT_EQ(t.transcript(),
              " Read file: ecsavednone.dat\n"
              " Line  0 Error opening or reading Energy Calibration save file.\n");
    EXPECT_EQ(t.s.energy_calibration_setup.tth_points, 1001);
  }
  {  // the alternate output directory does not exist
    TestSession t;
    t.s.data_file_state.base_name = "run";
    t.s.file_paths.alt_path = "missing/";
    t.s.file_paths.output_directory_mode = 1;
    t.s.info_level.level = 1;
    save_ecalib_params(t.s, false);
    EXPECT_EQ(t.transcript(),
              " Write file missing/ecsavedrun.dat\n"
              "  0 Error opening or writing Energy Calibration save file.\n");
  }
  {  // the name is taken by a folder
    std::filesystem::create_directory(kFile);
    TestSession t;
    t.s.data_file_state.base_name = "run";
    t.s.info_level.level = 2;
    save_ecalib_params(t.s, false);
    EXPECT_EQ(t.transcript(), "  0 Error opening or writing Energy Calibration save file.\n");
    EXPECT_TRUE(std::filesystem::is_directory(kFile));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind
  }
}

TEST(EcalibSaveFile, FailedSaveKeepsTheEarlierFile) {
  ScratchDir dir;
  TestSession t;
  t.s.data_file_state.base_name = "run";
  t.s.info_level.level = 2;
  fill(t.s, 3.0f);
  save_ecalib_params(t.s, false);
  const std::string good = read_file(kFile);
  ASSERT_EQ(good.size(), 5292u);

  // Files may not grow beyond 4000 bytes: the write that crosses the limit fails. Which record
  // reports it depends on the stream buffer's size (record 4 with 4096 bytes, the last record
  // when the whole file fits in the buffer and fails at its completion).
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 4000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  fill(t.s, 4.0f);
  save_ecalib_params(t.s, false);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  const std::string tr = t.transcript();
  const std::string tail = " Error opening or writing Energy Calibration save file.\n";
  ASSERT_EQ(tr.size(), 3 + tail.size()) << tr;
  EXPECT_EQ(tr.substr(3), tail);
  EXPECT_GE(std::stoi(tr.substr(0, 3)), 2);  // records 0 and 1 fit below the limit
  EXPECT_EQ(read_file(kFile), good);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(EcalibSaveFile, LogLines) {
  ScratchDir dir;
  TestSession t;
  t.s.data_file_state.base_name = "run";
  t.s.info_level.level = 2;
  ASSERT_EQ(t.s.units.open(19, "test.log", {.status = OpenStatus::unknown}), 0);
  t.s.data_file_state.log_on = 1;
  save_ecalib_params(t.s, false);
  restore_ecalib_params(t.s, false);
  t.s.units.close(19);
  const std::string path = std::string(kFile) + std::string(132 - std::strlen(kFile), ' ');
  EXPECT_EQ(read_file("test.log"), " Writing E-caleb save file: " + path + "\n" +
                                       " Reading E-caleb save file: " + path + "\n");
}

// ---- update of the active calibration

TEST(UpdateActiveEdf, CurrentDetector) {
  TestSession t;
  EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
  DetectorCalibration& cal = t.s.detector_calibration;
  t.s.data_file_state.jdetect = 2;
  e.cfit[2] = {0.125, 0.0499, -1.5e-8, 2.5e-12};
  e.fitted_two_theta[2] = 6.612345f;
  e.fitted_description[2] = std::string(115, 'x') + "12345";
  cal.ecal_backup[2] = {9.0, 9.0, 9.0, 9.0};
  update_active_edf(t.s, false);
  EXPECT_EQ(cal.ecal[2], e.cfit[2]);
  EXPECT_EQ(cal.eparam, e.cfit[2]);
  EXPECT_EQ(cal.tth_detector[2], 6.612345f);
  EXPECT_EQ(cal.tthedf, 6.612345f);
  EXPECT_EQ(cal.two_theta_code, 6.612345f);
  EXPECT_EQ(cal.edf_description[2], std::string(110, 'x'));
  EXPECT_EQ(cal.ecal_backup[2], (Coefficients{9.0, 9.0, 9.0, 9.0}));
  EXPECT_EQ(cal.ecal[1], (Coefficients{}));
  EXPECT_EQ(t.transcript(),
            " TTH:  6.612345\n"
            " E-params:  0.12500000E+00  0.49900000E-01 -0.15000000E-07  0.25000000E-11\n");
}

TEST(UpdateActiveEdf, AllDetectors) {
  TestSession t;
  EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
  DetectorCalibration& cal = t.s.detector_calibration;
  t.s.data_file_state.jdetect = 4;
  for (std::size_t d = 1; d <= 10; ++d) {
    e.cfit[d] = {static_cast<double>(d), 0.05, 0.0, 0.0};
    e.fitted_two_theta[d] = 6.0f + static_cast<float>(d) / 10.0f;
  }
  update_all_active_edf(t.s, false);
  const std::string tr = t.transcript();
  EXPECT_EQ(std::count(tr.begin(), tr.end(), '\n'), 20);
  EXPECT_NE(tr.find(" TTH:  6.400000                    Detector:  4\n"), std::string::npos) << tr;
  EXPECT_EQ(cal.ecal[10][0], 10.0);
  EXPECT_EQ(cal.eparam, e.cfit[4]);
  EXPECT_EQ(cal.two_theta_code, e.fitted_two_theta[4]);
  EXPECT_EQ(cal.tthedf, e.fitted_two_theta[4]);
}

TEST(UpdateActiveEdf, DetectorsNeverFittedKeepTheirCalibration) {
  // Before any fit the fitted coefficients are all 0: the update once made them active, every
  // channel then 0 keV.
  TestSession t;
  EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
  DetectorCalibration& cal = t.s.detector_calibration;
  t.s.data_file_state.jdetect = 3;
  for (std::size_t d = 1; d <= 10; ++d) {
    cal.ecal[d] = {0.5, 0.04, 0.0, 0.0};
    cal.tth_detector[d] = 7.5f;
    e.cfit[d] = {static_cast<double>(d), 0.05, 0.0, 0.0};
  }
  e.cfit[3] = {};
  cal.tth_detector[3] = 7.0f;
  cal.eparam = cal.ecal[3];
  cal.two_theta_code = cal.tthedf = 7.0f;
  const std::string refusal =
      " Error in E-cal update: detector 3 has no fitted calibration (all coefficients 0); its "
      "active calibration is kept.\n";
  update_active_edf(t.s, false);
  EXPECT_EQ(t.transcript(), refusal);
  EXPECT_EQ(cal.ecal[3], (Coefficients{0.5, 0.04, 0.0, 0.0}));
  EXPECT_EQ(cal.eparam, cal.ecal[3]);  // not touched

  update_all_active_edf(t.s, false);
  const std::string tr = t.transcript();
  EXPECT_EQ(std::count(tr.begin(), tr.end(), '\n'), 2 + 18);  // 9 detectors updated
  EXPECT_NE(tr.find(refusal, refusal.size()), std::string::npos) << tr;
  EXPECT_EQ(tr.find("Detector:  3"), std::string::npos);
  EXPECT_EQ(cal.ecal[3], (Coefficients{0.5, 0.04, 0.0, 0.0}));
  EXPECT_EQ(cal.ecal[4], e.cfit[4]);
  // The current detector kept its active calibration and its two-theta.
  EXPECT_EQ(cal.eparam, cal.ecal[3]);
  EXPECT_EQ(cal.two_theta_code, 7.0f);
}

TEST(UpdateActiveEdf, OnlyAFittedTwoThetaIsInstalled) {
  // A calibration fitted to energies alone says nothing of the two-theta: the fitted one is
  // only what the set-up held (6.5 from the start, on data without one), and the update once
  // installed it as the detector's. On two-theta (chi) data the update changes the detector's
  // active calibration but not the data's scale: the current set and code stay. A fitted
  // two-theta of 0 (an energy calibration of data without a two-theta, saved and restored over
  // data that have one) once took the data's two-theta away.
  struct Case {
    const char* what;
    int not_fitted;
    float code;
    float tth_after, code_after;
    bool current_set;  // the fitted coefficients become the current set
    const char* message;
    float fitted = 6.5f;  // the fitted two-theta (6.5 from the start)
    float before = 0.0f;  // detector 2's active two-theta, the current one
  };
  const char* kept =
      " Detector 2: its calibration was fitted to energies alone, which do not give a two-theta; "
      "its two-theta 0.000000 is kept.\n";
  const char* none_kept =
      " Detector 2: its fitted calibration has no two-theta; its two-theta 4.003394 is kept.\n";
  const Case cases[] = {
      {"fitted with d-spacings", 0, 0.0f, 6.5f, 6.5f, true, ""},
      {"fitted to energies alone", 1, 0.0f, 0.0f, 0.0f, true, kept},
      {"two-theta data", 0, 101.0f, 6.5f, 101.0f, false, ""},
      {"restored without a two-theta", 0, 4.003394f, 4.003394f, 4.003394f, true, none_kept, 0.0f,
       4.003394f},
  };
  for (const Case& c : cases) {
    for (const bool all : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (all ? ", all" : ""));
      TestSession t;
      EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
      DetectorCalibration& cal = t.s.detector_calibration;
      t.s.data_file_state.jdetect = 2;
      t.s.detector_counts.ndet = 2;
      e.cfit[1] = {0.2, 0.03, 0.0, 0.0};
      e.cfit[2] = {0.1, 0.05, 0.0, 0.0};
      e.tth_not_fitted[2] = c.not_fitted;
      e.fitted_two_theta[2] = c.fitted;
      cal.tth_detector[2] = c.before;
      cal.tthedf = c.code;
      cal.two_theta_code = c.code;
      cal.eparam = {1.0, 1.0, 0.0, 0.0};
      // Two-theta (chi) data are a pattern without detectors.
      if (c.code > 99.0f) t.s.current_pattern.detector_data = 0;
      (all ? update_all_active_edf : update_active_edf)(t.s, false);
      EXPECT_EQ(cal.ecal[2], e.cfit[2]);
      EXPECT_EQ(cal.tth_detector[2], c.tth_after);
      EXPECT_EQ(cal.two_theta_code, c.code_after);
      EXPECT_EQ(cal.eparam, c.current_set ? e.cfit[2] : (Coefficients{1.0, 1.0, 0.0, 0.0}));
      const std::string tr = t.transcript();
      if (*c.message)
        EXPECT_NE(tr.find(c.message), std::string::npos) << tr;
      else
        EXPECT_EQ(tr.find(" Detector 2:"), std::string::npos) << tr;
      EXPECT_NE(tr.find(" TTH:" + Rec().F(c.tth_after, 10, 6).str()), std::string::npos) << tr;
    }
  }
}

TEST(UpdateActiveEdf, NoDetector) {
  TestSession t;
  t.s.data_file_state.jdetect = 0;
  update_active_edf(t.s, false);
  EXPECT_EQ(t.transcript(), " Error in E-cal update: detector set to 0!\n");
}

}  // namespace
}  // namespace varesko

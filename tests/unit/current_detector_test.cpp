// The current detector: a channel of a file converts to the same energy and d-spacing on a
// detector whatever detector was current before the read, reads and loops leave the current
// detector's calibration and two-theta its own, and the exports of a detector hold that
// detector's counts at its own angle.
//
// Reference values (python3, double precision unless said):
// - d = 6.19927 / (E sin(2theta / 2)), E = c0 + c1 * 1460 keV with each detector's calibration.
// - Gold 111 from the au.jcpds cell a = 4.0786 A: d = a / sqrt(3) = 2.354781 A. Seen by a
//   detector at 6.5 degrees it lies at E = 6.19921 / (d sin 3.25 deg) = 46.4363 keV, channel
//   (E - 0.05) / 0.0305 = 1520.86 of E = 0.05 + 0.0305 ch; at 0.4 A it diffracts at
//   2 asin(0.4 / 2d) = 9.7444 degrees (channel 1521 converted back: 9.7453). The same channel
//   taken at 7.0 degrees (another detector's angle) gives 10.4960 degrees.

#include "core/current_detector.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/co57_tweak.h"
#include "core/detector_sums.h"
#include "core/edf_files.h"
#include "core/menu_commands.h"
#include "core/multi_element_reader.h"
#include "display/interactive_plot.h"
#include "fitting/fit_results.h"
#include "platform/plot.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;
using test_support::write_file;

// A file of three detectors with the calibrations of the examples' sample files (6.5, 6.75 and
// 7.0 degrees), `channels` rows of counts 10, 20 and 30, detector 1 with `peak` counts at
// channel `peak_channel`; and its header file (sample name "gold", the two-theta `header_tth`
// in columns 25 to 33).
void write_three_detectors(const fs::path& dir, int channels, int peak_channel, float peak,
                           float header_tth) {
  std::ostringstream f;
  f << "VERSION:    3.1\nELEMENTS:              3\nCHANNELS:           " << channels << "\n"
    << "CAL_OFFSET:   5.0000000e-02  5.2000000e-02  5.4000000e-02\n"
    << "CAL_SLOPE:    3.0500000e-02  3.0600000e-02  3.0700000e-02\n"
    << "CAL_QUAD:     0.0000000e+00  0.0000000e+00  0.0000000e+00\n"
    << "TWO_THETA:    6.5000000  6.7500000  7.0000000\nDATA: \n";
  for (int ch = 0; ch < channels; ++ch) f << ' ' << (ch == peak_channel ? peak : 10.0f) << " 20 30\n";
  write_file(dir / "gold.001", f.str());
  char field[16];
  std::snprintf(field, sizeof field, "%9.5f", static_cast<double>(header_tth));
  write_file(dir / "gold_001.hdr", "gold\nheader\nTitle one\nTitle two\n-\n-\n-\n-\n" +
                                       std::string(24, ' ') + field + "\n");
}

// Detectors 1 to 3 summed: channel by channel (fast) or energy-aligned.
void sum_three(Session& s, bool fast) {
  s.info_level.level = 3;
  (fast ? s.peak_fit_setup.sum_fast : s.peak_fit_setup.sum_slow) = 1;
  s.peak_fit_setup.detector_selection.fill(0);
  for (std::size_t d = 1; d <= 3; ++d) s.peak_fit_setup.detector_selection[d] = 1;
}

int read_given(Session& s, const fs::path& file) {
  s.current_pattern.data_file_name = file.string();
  s.data_file_state.file_type = 1;
  return RDAPS(s, ReadMode::given_name);
}

// The same channel of the same file and detector gives the same energy and d-spacing whatever
// detector was current at the read. The header file's two-theta (6.6) is detector 1's; it once
// replaced the angle of whichever detector was current (detector 2 at channel 1460: d 2.44474
// at the header's 6.5 against 2.35430 at its own 6.75).
TEST(CurrentDetector, AChannelConvertsAloneOfTheDetectorCurrentAtTheRead) {
  struct Expected {
    float energy;  // keV at channel 1460
    float d;       // Angstrom
    float two_theta;
  };
  const Expected expected[] = {
      {44.580f, 2.415735f, 6.6f},  // detector 1 at the header's angle
      {44.728f, 2.354296f, 6.75f},
      {44.876f, 2.262826f, 7.0f},
  };
  for (int before = 1; before <= 3; ++before) {
    for (int converted = 1; converted <= 3; ++converted) {
      SCOPED_TRACE("current before " + std::to_string(before) + ", converted " +
                   std::to_string(converted));
      ScratchDir dir;
      write_three_detectors(dir.path(), 1600, -1, 0.0f, 6.6f);
      TestSession t;
      Session& s = t.s;
      s.info_level.level = 3;
      s.data_file_state.jdetect = before;
      ASSERT_EQ(read_given(s, dir.path() / "gold.001"), kReadComplete);
      show_detector(s, converted);
      const PickValues v = pick_energy_and_d(s, 1460.0f);
      const Expected& e = expected[converted - 1];
      EXPECT_NEAR(v.energy, e.energy, 2e-4f);
      EXPECT_NEAR(v.d, e.d, 2e-5f);
      EXPECT_EQ(s.detector_calibration.tthedf, e.two_theta);
      EXPECT_EQ(s.detector_calibration.two_theta_code, e.two_theta);
      EXPECT_EQ(s.detector_calibration.eparam, s.detector_calibration.ecal[static_cast<std::size_t>(converted)]);
    }
  }
}

// The question after a read, while an EDF file is loaded but not in use, is the data file's:
// "1" gives every detector the EDF file covers its EDF values, "0" leaves every one the data
// file's, whichever detector was active at the read. "1" once gave only the active detector
// its EDF values, so that detector 1's channel 1460 converted at the EDF file's 6.45 degrees
// after a read on detector 1 and at the file's 6.6 after a read on detector 3 (d 2.5041
// against 2.4157). A detector that agrees with the EDF file is asked about all the same when
// another one differs.
// Reference values (python3): E = c0 + c1 * 1460, d = 6.19927 / (E sin(2theta / 2)); the EDF
// file gives detector d the offset 0.06, the slope 0.0300 + 0.0001 d and the two-theta
// 6.2 + 0.25 d; the data file's are those of write_three_detectors, detector 1 at the header's
// 6.6 degrees.
TEST(CurrentDetector, AChannelConvertsAloneOfTheDetectorActiveAtTheEdfQuestion) {
  struct Expected {
    float energy;  // keV at channel 1460
    float d;       // Angstrom
  };
  const Expected edf[] = {{44.006f, 2.504096f}, {44.152f, 2.402788f}, {44.298f, 2.308822f}};
  const Expected file[] = {{44.580f, 2.415735f}, {44.728f, 2.354296f}, {44.876f, 2.262826f}};
  for (const char* answer : {"1", "0"}) {
    for (int before = 1; before <= 3; ++before) {
      // With detector 2's EDF values equal to the file's, a read on detector 2 is asked too.
      for (const bool two_agrees : {false, true}) {
        ScratchDir dir;
        write_three_detectors(dir.path(), 1600, -1, 0.0f, 6.6f);
        TestSession t(std::string("type \"") + answer + "\"\n");
        Session& s = t.s;
        s.info_level.level = 3;
        DetectorCalibration& cal = s.detector_calibration;
        cal.edf_loaded = 1;
        cal.edf_in_use = 0;
        cal.edf_detector_count = 3;
        for (std::size_t d = 1; d <= 3; ++d) {
          cal.ecal_backup[d] = {0.06, 0.0300 + 0.0001 * static_cast<double>(d), 0.0, 0.0};
          cal.tth_detector_backup[d] = 6.2f + 0.25f * static_cast<float>(d);
        }
        s.data_file_state.jdetect = before;
        ASSERT_EQ(read_given(s, dir.path() / "gold.001"), kReadComplete);
        if (two_agrees) {
          cal.ecal_backup[2] = cal.ecal[2];
          cal.tth_detector_backup[2] = cal.tth_detector[2];
        }
        edf_check(s);
        EXPECT_NE(t.transcript().find("Enter 1 to use the values from the EDF file"),
                  std::string::npos);
        // The active detector agrees: the values shown are those of the first that does not.
        EXPECT_EQ(t.transcript().find(" Detector 1 of the datafile differs from the EDF file; its "
                                      "values:") != std::string::npos,
                  two_agrees && before == 2);
        for (int converted = 1; converted <= 3; ++converted) {
          SCOPED_TRACE(std::string("answer ") + answer + ", active at the read " +
                       std::to_string(before) + ", converted " + std::to_string(converted) +
                       (two_agrees ? ", detector 2 agrees" : ""));
          show_detector(s, converted);
          const bool take_edf = answer[0] == '1' && !(two_agrees && converted == 2);
          const Expected& e = (take_edf ? edf : file)[converted - 1];
          const PickValues v = pick_energy_and_d(s, 1460.0f);
          EXPECT_NEAR(v.energy, e.energy, 2e-4f);
          EXPECT_NEAR(v.d, e.d, 2e-5f);
        }
      }
    }
  }
}

// While the EDF calibration is in use detector 1 keeps the EDF file's two-theta: a header file
// does not replace a calibrated angle, and says so when it gives another one.
TEST(CurrentDetector, AHeaderAngleLeavesTheEdfAngleInUse) {
  ScratchDir dir;
  write_three_detectors(dir.path(), 40, -1, 0.0f, 6.6f);
  TestSession t;
  Session& s = t.s;
  s.info_level.level = 2;
  DetectorCalibration& cal = s.detector_calibration;
  cal.edf_in_use = 1;
  cal.edf_detector_count = 3;
  for (std::size_t d = 1; d <= 3; ++d) {
    cal.ecal[d] = {0.06, 0.03, 0.0, 0.0};
    cal.tth_detector[d] = 6.45f + static_cast<float>(d) * 0.01f;
  }
  ASSERT_EQ(read_given(s, dir.path() / "gold.001"), kReadComplete);
  EXPECT_EQ(cal.tth_detector[1], 6.46f);
  EXPECT_EQ(cal.two_theta_code, 6.46f);
  EXPECT_EQ(cal.tthedf, 6.46f);
  EXPECT_NE(t.transcript().find(" *** The two-theta 6.60000 of header file " +
                                (dir.path() / "gold_001.hdr").string() +
                                " is not used: detector 1 keeps the two-theta of the EDF file in "
                                "use, 6.46000.\n"),
            std::string::npos)
      << t.transcript();
}

// The slow sum of a read once left the conversions at the last summed detector's two-theta: the
// Jones and GSAS exports of detector 1 then converted at detector 3's 7.0 degrees (gold 111 at
// 10.496 degrees instead of 9.745).
TEST(CurrentDetector, ExportsAfterASlowSumConvertAtTheDetectorsOwnAngle) {
  ScratchDir dir;
  write_three_detectors(dir.path(), 1600, 1521, 1000.0f, 6.5f);
  TestSession t("dialog set 1118 \"0.4\"\ndialog ok\ntype \"0.4\"\n");
  Session& s = t.s;
  sum_three(s, false);
  ASSERT_EQ(read_given(s, dir.path() / "gold.001"), kReadComplete);
  EXPECT_EQ(s.detector_calibration.tthedf, 6.5f);
  EXPECT_EQ(s.detector_calibration.two_theta_code, 6.5f);

  export_jones(s, false);
  // The line of the peak's channel (intensity 1000).
  const std::string jones = read_file(dir.path() / "gold_001.jones1");
  const std::size_t peak = jones.find(" 1000.000\n");
  ASSERT_NE(peak, std::string::npos) << jones;
  const std::size_t start = jones.rfind('\n', peak) + 1;
  EXPECT_NEAR(std::stof(jones.substr(start, 10)), 9.745f, 0.002f);

  export_gsas(s, false);
  EXPECT_NE(t.transcript().find(
                " Chns,eparam,tthedf:  1600    0.05000   0.03050   0.00000   0.00000    6.500\n"),
            std::string::npos)
      << t.transcript();
}

// With "Sum detectors-fast" on, the plot shows the channel sum from point 20 on; "Export as XY"
// once wrote detector 1's counts for points 1 to 19 and the sum after them under detector 1's
// name. The file holds the detector's own counts, and the sum on the plot is said.
TEST(CurrentDetector, XyExportOfADetectorHoldsItsOwnCountsWhileASumIsShown) {
  ScratchDir dir;
  write_three_detectors(dir.path(), 40, 25, 70.0f, 6.5f);
  TestSession t("key 0 0 Q\n");
  Session& s = t.s;
  s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
  t.plot.pgask(false);
  sum_three(s, true);
  ASSERT_EQ(read_given(s, dir.path() / "gold.001"), kReadComplete);
  plot_data(s, false);
  ASSERT_EQ(s.current_pattern.y_values[30], 60.0f);  // the sum 10 + 20 + 30 is shown

  export_xy(s, false);
  const std::string xy = read_file(dir.path() / "gold_001.xy1");
  std::vector<std::string> lines;
  std::istringstream in(xy);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 42u) << xy;
  for (int ch = 0; ch < 40; ++ch) {
    const std::string counts = ch == 25 ? "     70." : "     10.";
    EXPECT_EQ(lines[static_cast<std::size_t>(ch) + 2].substr(10), counts) << ch;
  }
  EXPECT_NE(t.transcript().find(" The plot shows a detector sum; gold_001.xy1 holds the counts of "
                                "detector 1 alone.\n"),
            std::string::npos)
      << t.transcript();
}

// "Auto: Fit/Tweak all Detectors" fits each ticked detector's Co57 lines as the current
// detector: the records of its fits take its own two-theta (detector 2's once took the angle of
// the detector current before the command). Afterwards that detector is current again, with
// its own calibration and angle.
TEST(CurrentDetector, FitTweakAllRecordsEachDetectorAtItsOwnAngle) {
  TestSession t;
  Session& s = t.s;
  s.info_level.level = 3;
  DetectorCounts& dc = s.detector_counts;
  DetectorCalibration& cal = s.detector_calibration;
  CurrentPattern& cp = s.current_pattern;
  dc.ndet = 5;
  const float angles[] = {6.0f, 6.5f, 7.0f, 7.5f, 8.0f};
  for (std::size_t d = 1; d <= 5; ++d) {
    cal.ecal[d] = {0.0, 0.05, 0.0, 0.0};
    cal.tth_detector[d] = angles[d - 1];
    for (std::size_t p = 1; p <= kMaxChannels; ++p) dc.counts[d][p] = 10.0f * static_cast<float>(d);
  }
  cp.npts = static_cast<int>(kMaxChannels);
  for (std::size_t p = 1; p <= kMaxChannels; ++p) cp.x_values[p] = static_cast<float>(p - 1);
  cp.ipl1 = 1;
  cp.ipl2 = cp.npts;
  cp.pltend = 4095.0f;
  show_detector(s, 3);
  Co57TweakSetup& co = s.co57_tweak_setup;
  co.tweak_detectors.fill(0);
  co.tweak_detectors[2] = 1;
  co.tweak_detectors[5] = 1;
  co.fit_peaks_switch = 1;
  co.tweak_switch = 1;

  // A stand-in of the fitting session: the line is found where it is expected, and the record
  // it would write takes the d-spacing of that channel on the current calibration and angle.
  struct Record {
    int detector;
    float d;
  };
  std::vector<Record> records;
  const LineFitter fit = [&records](Session& f) {
    Co57TweakSetup& c = f.co57_tweak_setup;
    if (c.fit_peaks_switch != 1 || c.request_taken != 0) return;
    c.request_taken = 1;
    c.request_result = c.request_centre * 100.0f;
    records.push_back({f.data_file_state.jdetect, place_of_channel(f, c.request_result).d});
  };
  Etweak_auto_with(s, fit);

  // d = 6.19927 / (E sin(2theta / 2)) for 14.413 and 122.0614 keV.
  const std::vector<std::pair<int, float>> expected = {
      {2, 7.586795f}, {2, 0.8958481f}, {5, 6.165973f}, {5, 0.7280776f}};
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].detector, expected[i].first) << i;
    EXPECT_NEAR(records[i].d, expected[i].second, 2e-5f * expected[i].second) << i;
  }
  EXPECT_EQ(s.data_file_state.jdetect, 3);
  EXPECT_EQ(dc.cur_det, 3);
  EXPECT_EQ(cal.two_theta_code, 7.0f);
  EXPECT_EQ(cal.tthedf, 7.0f);
  EXPECT_EQ(cal.eparam, cal.ecal[3]);
  EXPECT_EQ(cp.y_values[100], 30.0f);
}

// A loop over detectors leaves the detector it found, whatever path it ends by; where no
// detector was current (a template naming none) or the pattern has no detectors, what it found
// comes back as it was.
TEST(CurrentDetector, KeepCurrentDetectorPutsBackWhatItFound) {
  TestSession t;
  Session& s = t.s;
  DetectorCalibration& cal = s.detector_calibration;
  s.detector_counts.ndet = 3;
  s.current_pattern.npts = 5;
  for (std::size_t d = 1; d <= 3; ++d) {
    cal.ecal[d] = {0.1 * static_cast<double>(d), 0.03, 0.0, 0.0};
    cal.tth_detector[d] = 6.0f + static_cast<float>(d);
    for (std::size_t p = 1; p <= 5; ++p) s.detector_counts.counts[d][p] = static_cast<float>(d);
  }
  {  // A loop that ends by an exception, with detector 2's record changed inside it.
    show_detector(s, 2);
    try {
      const KeepCurrentDetector keep(s);
      show_detector(s, 3);
      cal.ecal[2][0] = 0.25;
      throw std::runtime_error("ended");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(s.data_file_state.jdetect, 2);
    EXPECT_EQ(s.detector_counts.cur_det, 2);
    EXPECT_EQ(cal.eparam, (Coefficients{0.25, 0.03, 0.0, 0.0}));
    EXPECT_EQ(cal.two_theta_code, 8.0f);
    EXPECT_EQ(s.current_pattern.y_values[5], 2.0f);
  }
  {  // Intensities as found: a detector sum shown stays.
    s.current_pattern.y_values[5] = 6.0f;
    {
      const KeepCurrentDetector keep(s, KeepCurrentDetector::Pattern::as_found);
      show_detector(s, 1);
    }
    EXPECT_EQ(s.data_file_state.jdetect, 2);
    EXPECT_EQ(s.current_pattern.y_values[5], 6.0f);
  }
  {  // A pattern without detectors (chi data) keeps its own scale and code.
    use_pattern_without_detectors(s, 101.0f);
    s.current_pattern.detector_data = 0;
    s.current_pattern.y_values[5] = 9.0f;
    {
      const KeepCurrentDetector keep(s);
      show_detector(s, 3);
      s.current_pattern.detector_data = 0;
    }
    EXPECT_EQ(cal.two_theta_code, 101.0f);
    EXPECT_EQ(cal.eparam, (Coefficients{0.0, 1.0, 0.0, 0.0}));
    EXPECT_EQ(s.current_pattern.y_values[5], 9.0f);
    EXPECT_EQ(s.data_file_state.jdetect, 2);
  }
}

}  // namespace
}  // namespace varesko

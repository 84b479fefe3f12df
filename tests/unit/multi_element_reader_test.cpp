#include "core/multi_element_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/startup_loads.h"
#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::read_file;
using test_support::write_file;

using test_support::ScratchDir;
using test_support::TestSession;

// The count of detector j (1..) at channel c (0..) in the files made below.
int count_of(int j, int c) { return 1000 * j + c; }

// A multi-element file of `ndet` detectors and `nch` channels with the calibration of detector
// j: offset 0.01 j, slope 0.03 + 0.001 j, quad 1e-7 j, two-theta 6 + 0.1 j. `extra` lines go
// before DATA; `cols` values per row (ndet when 0).
std::string me_file(int ndet, int nch, const std::string& extra = "", int cols = 0) {
  if (cols == 0) cols = ndet;
  auto line = [&](const char* key, auto value) {
    std::string l = std::string(key) + ":";
    for (int j = 1; j <= ndet; ++j) {
      std::ostringstream v;
      v.precision(9);
      v << value(j);
      l += "  " + v.str();
    }
    return l + "\n";
  };
  std::string s = "VERSION:    3.1\n";
  s += "ELEMENTS:              " + std::to_string(ndet) + "\n";
  s += "DATE:       JUN 11, 2017 15:36:42.**\n";
  s += "CHANNELS:           " + std::to_string(nch) + "\n";
  s += "ROIS:        0\n";
  s += line("REAL_TIME", [](int) { return 633.9; });
  s += line("LIVE_TIME", [](int) { return 560.29; });
  s += line("CAL_OFFSET", [](int j) { return 0.01 * j; });
  s += line("CAL_SLOPE", [](int j) { return 0.03 + 0.001 * j; });
  s += line("CAL_QUAD", [](int j) { return 1e-7 * j; });
  s += line("TWO_THETA", [](int j) { return 6.0 + 0.1 * j; });
  s += extra;
  s += "DATA: \n";
  for (int c = 0; c < nch; ++c) {
    for (int j = 1; j <= cols; ++j) s += " " + std::to_string(count_of(j, c));
    s += "\n";
  }
  return s;
}

int parse(Session& s, const std::string& text, const char* name = "test.001") {
  return read_multi_element_data(s, text_lines(text), name);
}

TEST(MultiElementReader, FillsTheDatasetOfSeveralDetectors) {
  TestSession t;
  t.s.data_file_state.jdetect = 2;
  t.s.detector_calibration.ecal[1][3] = 5.0;
  t.s.detector_calibration.eparam[3] = 5.0;
  const std::string text = me_file(3, 5);
  ASSERT_EQ(parse(t.s, text), kReadComplete);

  const auto& dc = t.s.detector_counts;
  const auto& cp = t.s.current_pattern;
  const auto& cal = t.s.detector_calibration;
  EXPECT_EQ(dc.ndet, 3);
  EXPECT_EQ(cp.npts, 5);
  EXPECT_EQ(cp.ipl1, 1);
  EXPECT_EQ(cp.ipl2, 5);
  for (int c = 0; c < 5; ++c) {
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(dc.counts[j][c + 1], count_of(j, c));
      EXPECT_EQ(dc.counts_last[j][c + 1], count_of(j, c));
    }
    EXPECT_EQ(cp.y_values[c + 1], count_of(2, c));
    EXPECT_EQ(cp.x_values[c + 1], static_cast<float>(c));
  }
  EXPECT_EQ(cp.ymax, count_of(2, 4));
  EXPECT_EQ(dc.detector_max[3], count_of(3, 4));
  EXPECT_EQ(dc.cur_det, 2);
  // The calibration goes through single precision: the file's digits as a float, widened.
  EXPECT_EQ(cal.ecal[3][0], static_cast<double>(0.03f));
  EXPECT_EQ(cal.ecal[3][1], static_cast<double>(0.033f));
  EXPECT_EQ(cal.ecal[2][2], static_cast<double>(2e-7f));
  EXPECT_EQ(cal.ecal[1][3], 0.0);  // c3 cleared
  EXPECT_EQ(cal.eparam, cal.ecal[2]);
  EXPECT_EQ(cal.tth_detector[3], 6.3f);
  EXPECT_EQ(t.s.energy_calibration_setup.fitted_two_theta[3], 6.3f);
  EXPECT_EQ(cal.two_theta_code, 6.2f);
  EXPECT_EQ(cal.tthedf, 6.2f);
  EXPECT_EQ(dc.two_theta_read[1], 6.1f);
  EXPECT_EQ(t.s.plot_titles.header_count, 12);
  EXPECT_EQ(t.s.plot_titles.header_records[12], "DATA:");
  EXPECT_EQ(t.s.plot_titles.header_records[2], "ELEMENTS:              3");
  EXPECT_EQ(t.transcript(),
            " Number of detectors:              3\n"
            " Number of data points:            5\n"
            " Detector:            2\n");

  // CRLF line ends and a byte order mark read the same.
  TestSession crlf;
  crlf.s.data_file_state.jdetect = 2;
  std::string dos = "\xEF\xBB\xBF";
  for (char c : text) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_EQ(parse(crlf.s, dos), kReadComplete);
  EXPECT_EQ(crlf.s.detector_counts.counts, dc.counts);
  EXPECT_EQ(crlf.s.detector_calibration.ecal, cal.ecal);
  EXPECT_EQ(crlf.s.plot_titles.header_records[1], "VERSION:    3.1");
}

TEST(MultiElementReader, RowsFreeFormatAndContinued) {
  TestSession t;
  const std::string text =
      "ELEMENTS: 3\nCHANNELS: 3\nDATA:\n"
      "1,2,3\n"
      "4 5\n"      // continues on the next line
      "\n"         // blank lines carry no values
      "6 99 99\n"  // values beyond the detectors are left over
      "7 8 9\n";
  ASSERT_EQ(parse(t.s, text), kReadComplete);
  const auto& c = t.s.detector_counts.counts;
  EXPECT_EQ(c[1][2], 4.0f);
  EXPECT_EQ(c[3][2], 6.0f);
  EXPECT_EQ(c[1][3], 7.0f);
  EXPECT_EQ(c[3][3], 9.0f);
}

TEST(MultiElementReader, MissingRecordsAndEarlyEnds) {
  // No ELEMENTS line: one detector.
  {
    TestSession t;
    ASSERT_EQ(parse(t.s, "CHANNELS: 2\nDATA:\n5\n6\n"), kReadComplete);
    EXPECT_EQ(t.s.detector_counts.ndet, 1);
    EXPECT_EQ(t.s.current_pattern.y_values[2], 6.0f);
  }
  struct Case {
    const char* what;
    std::string text;
    int npts;
    std::string messages;
  };
  const std::string eof = " E-o-F while reading APS energy dispersive datafile.\n";
  const Case cases[] = {
      {"end before DATA", "ELEMENTS: 2\nCHANNELS: 4\n", 0,
       eof + "      4 Points expected.     0 Points found.\n Datafile: f.001\n"},
      // No count of this file was read: none is expected (not the previous file's 4000).
      {"CHANNELS unreadable", "ELEMENTS: 2\nCHANNELS: many\nDATA:\n", 0,
       eof + "      0 Points expected.     0 Points found.\n Datafile: f.001\n"},
      {"ELEMENTS below one", "ELEMENTS: 0\nCHANNELS: 2\nDATA:\n", 0,
       eof + "      0 Points expected.     0 Points found.\n Datafile: f.001\n"},
      {"empty file", "", 0,
       eof + "      0 Points expected.     0 Points found.\n Datafile: f.001\n"},
      {"TWO_THETA short", "ELEMENTS: 2\nCHANNELS: 2\nTWO_THETA: 6.5\nDATA:\n1 2\n3 4\n", 0,
       eof + "      2 Points expected.     0 Points found.\n Datafile: f.001\n"},
      {"CAL_OFFSET bad", "ELEMENTS: 2\nCHANNELS: 2\nCAL_OFFSET: 0.1 x\nDATA:\n1 2\n3 4\n", 0,
       eof + "      2 Points expected.     0 Points found.\n Datafile: f.001\n"},
      {"end in the rows", "ELEMENTS: 2\nCHANNELS: 5\nDATA:\n1 2\n3 4\n5\n", 2,
       eof + "      5 Points expected.     2 Points found.\n Datafile: f.001\n"},
      {"bad row", "ELEMENTS: 2\nCHANNELS: 5\nDATA:\n1 2\n3 4\n5 x\n7 8\n9 10\n", 2,
       " Error reading APS energy dispersive datafile.     2 Points read.\n"
       " Datafile: f.001\n"},
  };
  for (const Case& c : cases) {
    TestSession t;
    t.s.info_level.level = 3;
    t.s.current_pattern.npts = 4000;
    // What a previous file left: none of it may stay in the dataset.
    for (int j = 1; j <= 12; ++j) {
      t.s.detector_counts.counts[j].fill(99.0f);
      t.s.detector_counts.counts_last[j].fill(99.0f);
    }
    EXPECT_EQ(parse(t.s, c.text, "f.001"), kReadFailed) << c.what;
    EXPECT_EQ(t.s.current_pattern.npts, c.npts) << c.what;
    EXPECT_EQ(t.s.current_pattern.ipl2, c.npts) << c.what;
    EXPECT_EQ(t.transcript(), c.messages) << c.what;
    for (int j = 1; j <= 12; ++j) {
      for (int k = c.npts + 1; k <= 4096; k += 97) {
        ASSERT_EQ(t.s.detector_counts.counts[j][k], 0.0f) << c.what << " " << j << " " << k;
        ASSERT_EQ(t.s.detector_counts.counts_last[j][k], 0.0f) << c.what;
      }
    }
    if (c.npts == 2) {
      EXPECT_EQ(t.s.detector_counts.counts[2][2], 4.0f) << c.what;
    }
  }
}

TEST(MultiElementReader, ShortCalibrationLinesKeepEarlierValues) {
  TestSession t;
  t.s.detector_counts.cal_offset_read[2] = 0.5f;
  ASSERT_EQ(parse(t.s, "ELEMENTS: 2\nCHANNELS: 1\nCAL_OFFSET: 0.1\nDATA:\n1 2\n"), kReadComplete);
  EXPECT_EQ(t.s.detector_counts.cal_offset_read[1], 0.1f);
  EXPECT_EQ(t.s.detector_calibration.ecal[2][0], static_cast<double>(0.5f));
}

TEST(MultiElementReader, TooManyDetectorsAndChannelsAreClipped) {
  TestSession t;
  t.s.info_level.level = 1;
  const std::string text = me_file(16, 5000);
  ASSERT_EQ(parse(t.s, text), kReadComplete);
  const auto& dc = t.s.detector_counts;
  EXPECT_EQ(dc.ndet, 12);
  EXPECT_EQ(t.s.current_pattern.npts, 4096);
  EXPECT_EQ(dc.counts[12][4096], count_of(12, 4095));
  EXPECT_EQ(dc.counts[1][4096], count_of(1, 4095));
  EXPECT_EQ(t.s.detector_calibration.tth_detector[12], 7.2f);
  for (int j = 1; j <= 12; ++j) EXPECT_EQ(t.s.peak_fit_setup.detector_selection[j], j <= 9 ? 1 : 0);
  const std::string tr = t.transcript();
  EXPECT_NE(tr.find(" Too many detectors for MultiElement dataset\n"
                    " Number of Detectors set to 12\n"),
            std::string::npos);
  EXPECT_NE(tr.find(" Number of data points:         5000\n"
                    " Too many data points for MultiElement dataset\n"
                    " Number of Points set to 4096\n"),
            std::string::npos);
  // What is left unread is said at every message level.
  TestSession quiet;
  quiet.s.info_level.level = 4;
  ASSERT_EQ(parse(quiet.s, text), kReadComplete);
  EXPECT_EQ(quiet.transcript(),
            " Too many detectors for MultiElement dataset\n Number of Detectors set to 12\n"
            " Too many data points for MultiElement dataset\n Number of Points set to 4096\n");

  // Eight detectors clear the selection of 9..12, unless an automatic run is going on.
  TestSession a;
  a.s.auto_fit_setup.auto_mode = 1;
  ASSERT_EQ(parse(a.s, me_file(8, 2)), kReadComplete);
  EXPECT_EQ(a.s.peak_fit_setup.detector_selection[9], 1);
  TestSession b;
  ASSERT_EQ(parse(b.s, me_file(8, 2)), kReadComplete);
  EXPECT_EQ(b.s.peak_fit_setup.detector_selection[9], 0);
}

TEST(MultiElementReader, AddAndSwapReads) {
  TestSession t;
  t.s.detector_counts.add_data = 1;
  const std::string text = me_file(10, 4);
  ASSERT_EQ(parse(t.s, text), kReadComplete);
  ASSERT_EQ(parse(t.s, text), kReadComplete);
  EXPECT_EQ(t.s.detector_counts.counts[4][3], 2.0f * count_of(4, 2));
  EXPECT_EQ(t.s.detector_counts.counts_last[4][3], count_of(4, 2));
  EXPECT_EQ(t.s.current_pattern.y_values[3], 2.0f * count_of(1, 2));

  TestSession w;
  w.s.detector_counts.swap_data = 1;
  const std::string tth = "TWO_THETA: 1 2 3 4 5 6 7 8 9 10\n";
  std::string swapped = me_file(10, 2);
  swapped.replace(swapped.find("TWO_THETA:"),
                  swapped.find('\n', swapped.find("TWO_THETA:")) - swapped.find("TWO_THETA:") + 1,
                  tth);
  ASSERT_EQ(parse(w.s, swapped), kReadComplete);
  const float expect[] = {5, 6, 7, 8, 1, 2, 3, 4, 9, 10};
  for (int j = 1; j <= 10; ++j) {
    EXPECT_EQ(w.s.detector_counts.two_theta_read[j], expect[j - 1]) << j;
    EXPECT_EQ(w.s.detector_calibration.tth_detector[j], expect[j - 1]) << j;
  }
  EXPECT_EQ(w.s.detector_calibration.ecal[1][0], static_cast<double>(0.05f));  // offset swapped
  EXPECT_EQ(w.s.detector_counts.counts[1][1], count_of(1, 0));  // counts are not exchanged
  EXPECT_EQ(w.s.plot_titles.header_records[11],
            "TWO_THETA:  0.5000000E+01  0.6000000E+01  0.7000000E+01  0.8000000E+01"
            "  0.1000000E+01  0.2000000E+01  0.3000000E+01  0.4000000E+01  0.9000000E+01"
            "  0.1000000E+02");

  // The rewritten record is the calibration line's own, wherever it stands in the header.
  TestSession o;
  o.s.detector_counts.swap_data = 1;
  ASSERT_EQ(parse(o.s,
                  "ELEMENTS: 2\nCHANNELS: 1\nTWO_THETA: 1 2\nCAL_SLOPE: 0.5 0.25\nDATA:\n"
                  "1 2\n"),
            kReadComplete);
  EXPECT_EQ(o.s.plot_titles.header_records[3].substr(0, 10), "TWO_THETA:");
  EXPECT_EQ(o.s.plot_titles.header_records[4].substr(0, 10), "CAL_SLOPE:");
  EXPECT_EQ(o.s.plot_titles.header_records[5], "DATA:");
}

// The swap exchanges detectors 1-4 and 5-8: a file of fewer than 8 has no values to put first,
// so its calibration is read as it stands, with a warning once per file.
TEST(MultiElementReader, SwapNeedsEightDetectors) {
  for (const int ndet : {4, 7, 8}) {
    TestSession t;
    t.s.detector_counts.swap_data = 1;
    const std::string text = me_file(ndet, 2);
    ASSERT_EQ(parse(t.s, text), kReadComplete) << ndet;
    const auto& cal = t.s.detector_calibration;
    const int first = ndet < 8 ? 1 : 5;  // the detector whose values come first
    EXPECT_EQ(cal.ecal[1][0], static_cast<double>(static_cast<float>(0.01 * first))) << ndet;
    EXPECT_EQ(cal.tth_detector[1], static_cast<float>(6.0 + 0.1 * first)) << ndet;
    EXPECT_EQ(cal.eparam, cal.ecal[1]) << ndet;
    const std::string warning = " *** Warning: Swap flag set, but this file has only " +
                                std::to_string(ndet) +
                                " detectors; its calibration is read without the swap.\n";
    const std::string tr = t.transcript();
    const std::size_t at = tr.find(warning);
    if (ndet < 8) {
      ASSERT_NE(at, std::string::npos) << tr;
      EXPECT_EQ(tr.find(warning, at + 1), std::string::npos) << "said once";
      // The header records are the file's own lines.
      EXPECT_EQ(t.s.plot_titles.header_records[11] + "\n",
                text.substr(text.find("TWO_THETA:"),
                            text.find('\n', text.find("TWO_THETA:")) - text.find("TWO_THETA:") + 1));
    } else {
      EXPECT_EQ(at, std::string::npos) << tr;
    }
  }
}

// A file cut short shows the rows read of the active detector: on its calibration, not on
// detector 1's.
TEST(MultiElementReader, CutShortFileKeepsTheActiveDetectorsCalibration) {
  const std::string whole = me_file(3, 5);
  const std::string cut = whole.substr(0, whole.find(" 1002 "));  // rows of channels 0 and 1
  std::string bad = whole;
  bad.replace(bad.find(" 1002 "), 6, " x ");
  for (const std::string& text : {cut, bad}) {
    TestSession t;
    t.s.data_file_state.jdetect = 2;
    ASSERT_EQ(parse(t.s, text), kReadFailed) << t.transcript();
    const auto& cal = t.s.detector_calibration;
    EXPECT_EQ(t.s.current_pattern.npts, 2);
    EXPECT_EQ(t.s.current_pattern.y_values[2], count_of(2, 1));
    EXPECT_EQ(cal.eparam, cal.ecal[2]);
    EXPECT_EQ(cal.eparam[0], static_cast<double>(0.02f));
    EXPECT_EQ(cal.two_theta_code, 6.2f);
    EXPECT_EQ(cal.tthedf, 6.2f);
    EXPECT_EQ(t.s.detector_counts.cur_det, 2);
  }
}

// A calibration line of twelve detectors runs past 170 characters; every value is read.
TEST(MultiElementReader, LongCalibrationLinesReadWhole) {
  std::string offsets = "CAL_OFFSET: ";
  for (int j = 1; j <= 12; ++j) offsets += "  6.71789" + std::to_string(j % 10) + "7e-002";
  ASSERT_GT(offsets.size(), 200u);
  TestSession t;
  ASSERT_EQ(parse(t.s, "ELEMENTS: 12\nCHANNELS: 1\n" + offsets + "\nDATA:\n" +
                           std::string(12 * 2, ' ') + "1 2 3 4 5 6 7 8 9 10 11 12\n"),
            kReadComplete);
  EXPECT_EQ(t.s.detector_calibration.ecal[12][0], static_cast<double>(6.7178927e-002f));
  EXPECT_EQ(t.s.detector_counts.counts[12][1], 12.0f);
}

TEST(MultiElementReader, EdfCalibrationInUseIgnoresTheFileCalibration) {
  TestSession t;
  auto& cal = t.s.detector_calibration;
  cal.edf_in_use = 1;
  cal.ecal[1] = {1.0, 2.0, 3.0, 4.0};
  cal.tth_detector[1] = 7.5f;
  ASSERT_EQ(parse(t.s, me_file(2, 3)), kReadComplete);
  EXPECT_EQ(cal.ecal[1], (Coefficients{1.0, 2.0, 3.0, 4.0}));  // c3 kept too
  EXPECT_EQ(cal.eparam, cal.ecal[1]);
  EXPECT_EQ(cal.two_theta_code, 7.5f);
  EXPECT_EQ(t.s.detector_counts.two_theta_read[1], 0.0f);

  // A tweaked calibration goes back to the EDF file's first.
  cal.ecal_backup[1] = {0.5, 0.25, 0.0, 0.0};
  cal.tth_detector_backup[1] = 6.25f;
  t.s.co57_tweak_setup.calibration_tweaked = 1;
  ASSERT_EQ(parse(t.s, me_file(2, 3)), kReadComplete);
  EXPECT_EQ(cal.eparam, (Coefficients{0.5, 0.25, 0.0, 0.0}));
  EXPECT_EQ(cal.two_theta_code, 6.25f);
}

// The EDF file covers fewer detectors than the data file: said, and those detectors take the
// data file's own calibration (not the zeros or the values another file left), while the
// detectors the EDF file covers keep its values, a tweak going back to them.
TEST(MultiElementReader, DetectorsTheEdfFileDoesNotCoverAreSaid) {
  for (const int covered : {10, 12}) {
    for (const int tweaked : {0, 1}) {
      TestSession t;
      t.s.info_level.level = 4;
      auto& cal = t.s.detector_calibration;
      cal.edf_in_use = 1;
      cal.edf_detector_count = covered;
      for (int j = 1; j <= 12; ++j) {
        cal.ecal[j] = cal.ecal_backup[j] = {0.5, 0.25, 0.0, 0.0};
        cal.tth_detector[j] = cal.tth_detector_backup[j] = 6.25f;
      }
      if (covered < 11) cal.ecal[11] = cal.ecal_backup[11] = {};  // as a short EDF file leaves them
      t.s.co57_tweak_setup.calibration_tweaked = tweaked;
      t.s.data_file_state.edf_name = "run.edf";
      ASSERT_EQ(parse(t.s, me_file(12, 3)), kReadComplete);
      // The file's own calibration of the covered detectors differs from the EDF values: said
      // too.
      EXPECT_EQ(t.transcript(),
                std::string(covered == 12 ? ""
                                          : " *** Warning: the EDF file run.edf covers 10 "
                                            "detectors; detectors 11 to 12 of this file have no "
                                            "EDF calibration and keep the data file's.\n") +
                    " *** Warning: the calibration of " + std::to_string(covered) +
                    " detectors in datafile test.001 differs from the EDF values in use "
                    "(detector 1: CAL_OFFSET 0.1000000E-01, in use 0.5000000E+00); the EDF "
                    "values of run.edf are used.\n")
          << covered;
      for (int j = 1; j <= 12; ++j) {
        const bool own = j > covered;
        const Coefficients file_values{static_cast<double>(0.01f * j),
                                       static_cast<double>(0.03f + 0.001f * j),
                                       static_cast<double>(1e-7f * j), 0.0};
        const Coefficients expected = own ? file_values : Coefficients{0.5, 0.25, 0.0, 0.0};
        for (std::size_t c = 0; c < 3; ++c) {
          EXPECT_FLOAT_EQ(static_cast<float>(cal.ecal[j][c]), static_cast<float>(expected[c]))
              << covered << " detector " << j << " c" << c;
        }
        EXPECT_FLOAT_EQ(cal.tth_detector[j], own ? 6.0f + 0.1f * j : 6.25f) << j;
      }
      EXPECT_EQ(cal.eparam, (Coefficients{0.5, 0.25, 0.0, 0.0})) << covered << " " << tweaked;
    }
  }
}

// While EDF values are in use the data file's calibration lines are not taken; when they differ
// from the values in use (an EDF file written for another angle of a two-theta scan and loaded
// at start-up, say) the read says so once, with the first difference, and keeps the EDF values.
TEST(MultiElementReader, FileCalibrationThatDiffersFromTheEdfValuesInUseIsSaid) {
  struct Case {
    const char* what;
    int edf_in_use;
    float edf_two_theta;  // detector 2's two-theta in the EDF values (the file gives 6.2)
    double edf_slope;     // detector 1's slope in the EDF values (the file gives 0.031f)
    const char* said;     // after "Warning: the calibration of ", or "" for nothing
  };
  const Case cases[] = {
      {"same values", 1, 6.2f, 0.031, ""},
      {"two-theta", 1, 3.0034f, 0.031,
       "1 detector in datafile test.001 differs from the EDF values in use (detector 2: "
       "TWO_THETA 6.20000, in use 3.00340); the EDF values of scan_002.edf are used."},
      {"slope and two-theta", 1, 3.0034f, 0.0316,
       "2 detectors in datafile test.001 differs from the EDF values in use (detector 1: "
       "CAL_SLOPE 0.3100000E-01, in use 0.3160000E-01); the EDF values of scan_002.edf are "
       "used."},
      {"EDF values not in use", 0, 3.0034f, 0.0316, ""},
  };
  for (const Case& c : cases) {
    TestSession t;
    auto& cal = t.s.detector_calibration;
    t.s.data_file_state.edf_name = "scan_002.edf";
    // The EDF values as an EDF file written from this file's own calibration holds them.
    t.s.info_level.level = 4;
    ASSERT_EQ(parse(t.s, me_file(2, 3)), kReadComplete);
    cal.edf_in_use = c.edf_in_use;
    cal.edf_detector_count = 2;
    cal.ecal[1][1] = c.edf_slope;
    cal.tth_detector[2] = c.edf_two_theta;
    const auto edf = cal.ecal;
    const auto edf_tth = cal.tth_detector;
    for (const int level : {1, 3}) {
      t.s.info_level.level = level;
      const std::size_t before = t.transcript().size();
      ASSERT_EQ(parse(t.s, me_file(2, 3)), kReadComplete) << c.what;
      const std::string text = t.transcript().substr(before);
      if (*c.said == 0) {
        EXPECT_EQ(text.find("Warning"), std::string::npos) << c.what << "\n" << text;
      } else {
        EXPECT_NE(text.find(std::string(" *** Warning: the calibration of ") + c.said + "\n"),
                  std::string::npos)
            << c.what << " level " << level << "\n" << text;
      }
      if (c.edf_in_use == 1) {
        EXPECT_EQ(cal.ecal[1], edf[1]) << c.what;
        EXPECT_EQ(cal.tth_detector[2], edf_tth[2]) << c.what;
      }
    }
  }
}

// Without a CHANNELS record no count is known (that of the previous file is another file's):
// the rows are read up to the end of the file, and the count they give is said.
TEST(MultiElementReader, NoChannelsRecordReadsTheRowsThere) {
  struct Case {
    const char* what;
    std::string rows;
    int result;
    int npts;
  };
  const Case cases[] = {
      {"three rows", "1 2\n3 4\n5 6\n", kReadComplete, 3},
      {"empty lines after the rows", "1 2\n3 4\n\n\n", kReadComplete, 2},
      {"a row cut short", "1 2\n3\n", kReadFailed, 1},
  };
  for (const Case& c : cases) {
    TestSession t;
    t.s.info_level.level = 3;
    t.s.current_pattern.npts = 4000;
    const int result = parse(t.s, "ELEMENTS: 2\nDATA:\n" + c.rows, "f.001");
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(t.s.current_pattern.npts, c.npts) << c.what;
    EXPECT_EQ(t.s.detector_counts.counts[2][1], 2.0f) << c.what;
    const std::string tr = t.transcript();
    EXPECT_EQ(tr.rfind(" *** Warning: No CHANNELS record in datafile f.001: its rows are read "
                       "up to the end of the file (at most 4096).\n",
                       0),
              0u)
        << c.what << tr;
    EXPECT_EQ(tr.find("4000"), std::string::npos) << c.what << tr;
  }
}

TEST(MultiElementReader, EnvironmentLines) {
  TestSession t;
  t.s.detector_calibration.oil_pressure = 3.0f;
  const std::string env =
      "ENVIRONMENT: 13IDD:SampleName=\"Fe at 3.3 GPa\" (Sample name)\n"
      "ENVIRONMENT: 13IDD:Comment1=\"a\" (first)\n"
      "ENVIRONMENT: 13IDD:Comment2=\"b\" (second)\n"
      "ENVIRONMENT: 13IDD:Fluke1_Calc=\"6000\"\n"
      "ENVIRONMENT: 13IDD:QRM_furnace_calcs.D=\"12.5\"\n"
      "ENVIRONMENT: 13IDD:QRM_furnace_calcs.G=\"hot\"\n"
      "ENVIRONMENT: 13IDD:QRM_furnace_calcs.G=\"\"\n"
      "ENVIRONMENT: 13IDD:Comment3 without quotes\n";
  ASSERT_EQ(parse(t.s, me_file(1, 1, env)), kReadComplete);
  EXPECT_EQ(t.s.plot_titles.titles[1], "Fe at 3.3 GPa");
  EXPECT_EQ(t.s.plot_titles.titles[2], " a b");
  EXPECT_EQ(t.s.detector_calibration.temperature, 0.0f);
  EXPECT_EQ(t.s.detector_calibration.heater_power, 12.5f);
  EXPECT_EQ(t.s.detector_calibration.oil_pressure, 3.0f);
  EXPECT_NE(t.transcript().find(" Error reading environment data number 14  QRM_furnace_calcs.G" +
                                std::string(11, ' ') +
                                "\n Error or EOF reading an environment"
                                " variable.\n"),
            std::string::npos)
      << t.transcript();

  TestSession u;
  ASSERT_EQ(parse(u.s, me_file(1, 1, "QRM_tc1_calcs.I=\"-5\"\n")), kReadComplete);
  EXPECT_EQ(u.s.detector_calibration.temperature, -1.0f);
}

TEST(MultiElementReader, ActiveDetectorMissingFromTheFile) {
  TestSession t;
  t.s.data_file_state.jdetect = 5;
  ASSERT_EQ(parse(t.s, me_file(2, 3)), kReadComplete);
  EXPECT_EQ(t.s.data_file_state.jdetect, 1);
  EXPECT_EQ(t.s.detector_counts.cur_det, 1);
  EXPECT_EQ(t.s.current_pattern.y_values[2], count_of(1, 1));
  EXPECT_NE(t.transcript().find(" *** Warning: Detector  5 is not in this file;"
                                " switching to detector 1.\n"),
            std::string::npos);
}

TEST(MultiElementReader, HeaderFileNames) {
  struct Case {
    const char* name;
    int type;
    const char* stem;
    const char* path;
    bool nonstandard;
  };
  const Case cases[] = {
      {"/d/run0001.med", 2, "run0001", "/d/run0001.hdr", false},
      {"/d/abcd0001.med", 1, "abcd0001_med", "/d/abcd0001_med.hdr", false},
      {"/d/abcd.001", 1, "abcd_001", "/d/abcd_001.hdr", true},
      {"/d/sample.001", 1, "sample_001", "/d/sample_001.hdr", false},
      {"/d/x.y/P3.3-GPa-T1950C-408psi-Fe-scan.001", 1, "P3.3-GPa-T1950C-408psi-Fe-scan_001",
       "/d/x.y/P3.3-GPa-T1950C-408psi-Fe-scan_001.hdr", false},
      {"P3.3-GPa-T1950C-408psi-Fe-scan.002", 2, "P3.3-GPa-T1950C-408psi-Fe-scan_002",
       "P3.3-GPa-T1950C-408psi-Fe-scan_002.hdr", true},
      {"C:\\data\\run0002.med", 2, "run0002", "C:\\data\\run0002.hdr", false},
      // Names that do not fit the type keep all that tells them apart.
      {"/d.e/runabc0001", 2, "runabc0001", "", true},
      {"/d/run1001", 2, "run1001", "", true},
      {"/d/ab1", 2, "ab1", "", true},
      {"/d/T0345.001", 2, "T0345_001", "/d/T0345_001.hdr", true},
      {"/d/T0345.002", 2, "T0345_002", "/d/T0345_002.hdr", true},
      // Every extension but the NSLS type's own stays in the stem, which names the outputs;
      // the header file is the stem's without it.
      {"/d/sample0042.mca", 2, "sample0042_mca", "/d/sample0042.hdr", false},
      {"/d/RUN0042.MED", 2, "RUN0042", "/d/RUN0042.hdr", false},
      {"/d/x.048_2", 2, "x_048_2", "/d/x.hdr", true},
      {"/d/x.048_2", 1, "x_048_2", "/d/x_048_2.hdr", true},
      {"/d/P3.3-GPa-T1950C-408psi-Fe-scan.001_2", 2, "P3.3-GPa-T1950C-408psi-Fe-scan_001_2",
       "/d/P3.3-GPa-T1950C-408psi-Fe-scan.hdr", false},
      {"/d/run0012.med_2", 2, "run0012_med_2", "/d/run0012.hdr", false},
      {"/d/run0012.", 2, "run0012", "/d/run0012.hdr", false},
      {"/d/run.0001", 1, "run_0001", "/d/run_0001.hdr", true},
  };
  for (const Case& c : cases) {
    const HeaderFileName h = header_file_name(c.name, c.type);
    EXPECT_EQ(h.stem, c.stem) << c.name;
    EXPECT_EQ(h.path, c.path) << c.name;
    EXPECT_EQ(h.nonstandard, c.nonstandard) << c.name;
  }
}

TEST(MultiElementReader, HeaderFileBesideTheDataFile) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "in");
  const std::string data = (dir.path() / "in" / "run0001.med").string();
  write_file(dir.path() / "in" / "run0001.hdr",
             "Fe sample with a rather long name kept whole\n"
             "skipped\n"
             "Title one\n"
             "Title two\n"
             "5\n6\n7\n8\n"
             "two-theta in 25 to 33:  6.50000  rest\n");
  TestSession t;
  read_header_file(t.s, data);
  // The sample name, and the file's stem that tells the sample's files apart.
  EXPECT_EQ(t.s.data_file_state.name_line, "Fe sample with a rather long name kept whole_run0001");
  EXPECT_EQ(t.s.plot_titles.titles[1], "Title one");
  EXPECT_EQ(t.s.plot_titles.titles[2], "Title two");
  EXPECT_EQ(t.s.detector_calibration.two_theta_code, 6.5f);
  EXPECT_EQ(t.transcript(), "");

  // Cut short: what was read stays, with the message.
  write_file(dir.path() / "in" / "run0001.hdr", "Short\nx\nOnly title\n");
  TestSession u;
  u.s.detector_calibration.two_theta_code = 3.0f;
  read_header_file(u.s, data);
  EXPECT_EQ(u.s.data_file_state.name_line, "Short_run0001");
  EXPECT_EQ(u.s.plot_titles.titles[1], "Only title");
  EXPECT_EQ(u.s.detector_calibration.two_theta_code, 3.0f);
  EXPECT_EQ(u.transcript(), " Error or end-of-file while reading header file.\n");

  // A two-theta field that is blank, or holds no single number, leaves the two-theta alone.
  struct TthCase {
    const char* record9;
    const char* message;
  };
  const TthCase tth_cases[] = {
      {"two-theta in 25 to 33:           rest",
       " *** Warning: No two-theta in columns 25 to 33 of header file "},
      {"short line", " *** Warning: No two-theta in columns 25 to 33 of header file "},
      {"two-theta in 25 to 33:  6 5      rest",
       " Error or end-of-file while reading header file.\n"},
  };
  for (const TthCase& c : tth_cases) {
    write_file(dir.path() / "in" / "run0001.hdr",
               std::string("Name\nx\nT1\nT2\n5\n6\n7\n8\n") + c.record9 + "\n");
    TestSession w;
    w.s.detector_calibration.two_theta_code = 3.0f;
    read_header_file(w.s, data);
    EXPECT_EQ(w.s.detector_calibration.two_theta_code, 3.0f) << c.record9;
    EXPECT_EQ(w.s.plot_titles.titles[2], "T2") << c.record9;
    EXPECT_EQ(w.transcript().rfind(c.message, 0), 0u) << w.transcript();
  }

  // No header file: the stem names the data.
  TestSession v;
  v.s.data_file_state.file_type = 1;
  read_header_file(v.s, (dir.path() / "in" / "sample.002").string());
  EXPECT_EQ(v.s.data_file_state.name_line, "sample_002");
}

// A header file for the data file `stem`: sample name, titles and a two-theta.
std::string header_text(const std::string& sample, double tth) {
  std::ostringstream t;
  t << sample << "\nskip\nTitle of " << sample << "\nSecond title\n1\n2\n3\n4\n";
  t << std::string(24, ' ');
  t.precision(5);
  t << std::fixed << tth << "\n";
  return t.str();
}

TEST(Rdaps, GivenNameReadsFileAndHeaderBesideIt) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "in");
  write_file(dir.path() / "in" / "run_0001.med", me_file(2, 4));
  write_file(dir.path() / "in" / "run_0001.hdr", header_text("Fe-run", 6.75));
  TestSession t;
  t.s.info_level.level = 1;
  t.s.current_pattern.data_file_name = (dir.path() / "in" / "run_0001.med").string();
  int given = 1;
  RDAPS(t.s, given, 0);
  EXPECT_EQ(given, 1);
  EXPECT_EQ(t.s.current_pattern.npts, 4);
  EXPECT_EQ(t.s.data_file_state.name_line, "Fe-run_run_0001");
  EXPECT_EQ(t.s.plot_titles.titles[1], "Title of Fe-run");
  EXPECT_EQ(t.s.plot_titles.titles[2], "Second title");
  // The header's two-theta is detector 1's (the data file gave it 6.1).
  EXPECT_EQ(t.s.detector_calibration.tth_detector[1], 6.75f);
  EXPECT_EQ(t.s.detector_calibration.two_theta_code, 6.75f);
  EXPECT_EQ(t.s.detector_calibration.tthedf, 6.75f);
  EXPECT_EQ(t.s.detector_counts.two_theta_read[1], 6.1f);
  const std::string in = (dir.path() / "in").string() + "/";
  EXPECT_EQ(t.s.file_paths.data_dir, in);
  EXPECT_EQ(t.s.file_paths.data_dir_len, static_cast<int>(in.size()));
  EXPECT_EQ(t.s.file_paths.alt_path_set, 1);
  EXPECT_EQ(t.transcript(),
            " Processing File: " + t.s.current_pattern.data_file_name.substr(0, 50) +
                "\n"
                " " +
                std::string(98, '-') +
                "\n"
                " Datafile: " +
                t.s.current_pattern.data_file_name +
                "\n"
                " Path to data file: " +
                in + std::string(120 - in.size(), ' ') +
                "\n"
                " Number of detectors:              2\n"
                " Number of data points:            4\n"
                " Detector:            1\n");

  // While the alternate output directory is in force it stands for the data directory.
  t.s.file_paths.output_directory_mode = 1;
  t.s.file_paths.alt_path = "/elsewhere/";
  EXPECT_EQ(RDAPS(t.s, ReadMode::given_name), kReadComplete);
  EXPECT_EQ(t.s.file_paths.data_dir, "/elsewhere/");
  EXPECT_EQ(t.s.data_file_state.name_line, "Fe-run_run_0001");  // the header is still found
}

TEST(Rdaps, OpenFailures) {
  ScratchDir dir;
  // Names that are no regular file: the open must refuse them, a read would never end.
  ASSERT_EQ(::mkfifo("fifo.001", 0600), 0);
  std::filesystem::create_symlink("/dev/zero", "zero.001");
  {
    TestSession guard;
    for (const char* name : {"fifo.001", "zero.001"})
      ASSERT_NE(guard.s.units.open(4, name, {.status = OpenStatus::old}), iostat::ok) << name;
  }
  struct Case {
    const char* what;
    const char* script;
    ReadMode mode;
    const char* name;
    const char* transcript;
  };
  const Case cases[] = {
      // A name given relative is read, and said, as the file it names in the current folder.
      {"missing file", "", ReadMode::given_name, "nothing.001",
       " Processing File: <dir>/nothing.001\n\n Error opening APS datafile: <dir>/nothing.001\n"},
      // Nothing is processed: no "Processing File:" line with the previous file's name.
      {"cancelled chooser", "choose cancel\n", ReadMode::choose, "old.001",
       "[choose] Open | cancel\n No file name specified\n\n"
       " Error opening APS datafile: \n"},
      {"step from a short name", "", ReadMode::step, "a.01",
       "\n Error opening APS datafile: a.01\n"},
      {"FIFO", "", ReadMode::given_name, "fifo.001",
       " Processing File: <dir>/fifo.001\n\n Error opening APS datafile: <dir>/fifo.001\n"},
      {"link to a device", "", ReadMode::given_name, "zero.001",
       " Processing File: <dir>/zero.001\n\n Error opening APS datafile: <dir>/zero.001\n"},
      // "Processing File:" shows the first 50 characters of the name, the error all of it.
      {"long name", "", ReadMode::given_name,
       "a-data-file-whose-name-is-longer-than-the-fifty-characters-shown.001",
       " Processing File: <dir>/a-data-file-whose-name-is-longer-than-the-fifty-characters-"
       "shown.001\n\n Error opening APS datafile: <dir>/a-data-file-whose-name-is-longer-than-"
       "the-fifty-characters-shown.001\n"},
  };
  for (const Case& c : cases) {
    TestSession t(c.script);
    t.s.info_level.level = 2;
    t.s.current_pattern.data_file_name = c.name;
    int given = c.mode == ReadMode::given_name ? 1 : 0;
    RDAPS(t.s, given, c.mode == ReadMode::choose ? 1 : 0);
    EXPECT_EQ(given, -1) << c.what;
    std::string expected = c.transcript;
    for (std::size_t at; (at = expected.find("<dir>")) != std::string::npos;)
      expected.replace(at, 5, dir.path().string());
    // Cut as the program shows it (the scratch folder's name has the length TMPDIR gives it).
    if (expected.rfind(" Processing File: ", 0) == 0) {
      const std::size_t name_at = std::string(" Processing File: ").size();
      const std::size_t end = expected.find('\n');
      if (end - name_at > 50) expected.erase(name_at + 50, end - name_at - 50);
    }
    EXPECT_EQ(t.transcript(), expected) << c.what;
  }
  // A file that does not open is said at every message level (the caller goes on without
  // it); only the cancelled choice, which names no file, is quiet above level 2.
  for (const int level : {3, 4}) {
    TestSession quiet("choose cancel\n");
    quiet.s.info_level.level = level;
    const std::string nothing = (dir.path() / "nothing.001").string();
    quiet.s.current_pattern.data_file_name = nothing;
    EXPECT_EQ(RDAPS(quiet.s, ReadMode::given_name), kReadOpenFailed);
    EXPECT_EQ(quiet.transcript(), "\n Error opening APS datafile: " + nothing + "\n") << level;
    EXPECT_EQ(RDAPS(quiet.s, ReadMode::choose), kReadOpenFailed);
    EXPECT_EQ(quiet.transcript(),
              "\n Error opening APS datafile: " + nothing + "\n[choose] Open | cancel\n"
              " No file name specified\n")
        << level;
  }
}

// A step onto a member of the series that is a folder: the file is passed over, said at every
// message level.
TEST(Rdaps, StepOntoAFolderIsSaid) {
  ScratchDir dir;
  write_file("run.001", me_file(1, 3));
  std::filesystem::create_directory("run.002");
  TestSession t;
  t.s.info_level.level = 4;
  t.s.data_file_state.file_type = 1;
  t.s.data_file_state.series_mode = 2;
  t.s.data_file_state.step_dir = 1;
  t.s.current_pattern.data_file_name = (dir.path() / "run.001").string();
  EXPECT_EQ(RDAPS(t.s, ReadMode::step), kReadOpenFailed);
  EXPECT_EQ(t.transcript(), "\n Error opening APS datafile: " + (dir.path() / "run.002").string() +
                                "\n");
}

TEST(Rdaps, ALongFolderIsRefusedOnlyWhenChosen) {
  ScratchDir dir;
  std::filesystem::path deep = dir.path();
  while (deep.string().size() <= 110) deep /= "a-rather-long-folder-name";
  std::filesystem::create_directories(deep);
  write_file(deep / "far.001", me_file(1, 2, "SampleName=\"f\"\nComment1=\"c\"\n"));
  write_file(dir.path() / "near.001", me_file(1, 2, "SampleName=\"n\"\nComment1=\"c\"\n"));

  TestSession t("choose \"" + (deep / "far.001").string() + "\"\nanswer OK\nchoose \"" +
                (dir.path() / "near.001").string() + "\"\n");
  t.s.info_level.level = 3;
  EXPECT_EQ(RDAPS(t.s, ReadMode::choose), kReadComplete);
  EXPECT_EQ(t.s.current_pattern.data_file_name, (dir.path() / "near.001").string());
  EXPECT_NE(t.transcript().find("[box] RDAPS / FileOpen | Filepath too long. Shorten path to "
                                "data files and try again. | OK\n[choose] Open | "),
            std::string::npos)
      << t.transcript();

  // A name handed over (a list's, the next of a series, the directory run's bare name) is read
  // in that folder: it is no choice the user could make again in a shorter folder.
  struct Handed {
    const char* what;
    ReadMode mode;
    std::string name;
  };
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(deep);
  const Handed handed[] = {{"given", ReadMode::given_name, (deep / "far.001").string()},
                           {"bare name in its folder", ReadMode::given_name, "far.001"},
                           {"step", ReadMode::step, (deep / "far.000").string()}};
  for (const Handed& h : handed) {
    TestSession u;
    u.s.info_level.level = 3;
    u.s.data_file_state.file_type = 1;
    u.s.data_file_state.series_mode = 2;
    u.s.current_pattern.data_file_name = h.name;
    EXPECT_EQ(RDAPS(u.s, h.mode), kReadComplete) << h.what << "\n" << u.transcript();
    EXPECT_EQ(u.s.current_pattern.npts, 2) << h.what;
    EXPECT_TRUE(std::filesystem::equivalent(u.s.file_paths.data_dir, deep)) << h.what;
  }
  std::filesystem::current_path(here);
}

TEST(Rdaps, BlanksInTheNameAreWarnedOf) {
  ScratchDir dir;
  write_file(dir.path() / "my run.001", me_file(1, 2, "SampleName=\"n\"\nComment1=\"c\"\n"));
  TestSession t("answer OK\n");
  t.s.info_level.level = 3;
  t.s.current_pattern.data_file_name = "my run.001";
  EXPECT_EQ(RDAPS(t.s, ReadMode::given_name), kReadComplete);
  EXPECT_EQ(t.transcript().substr(0, 40), "[box] Varesko / Bad filename | File Spec");
}

// A synthetic series chosen once, then stepped forward to its end and back.
TEST(Rdaps, ChooseAndStepThroughASeries) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "series");
  for (int i = 1; i <= 3; ++i) {
    const std::string n = "sample.00" + std::to_string(i);
    write_file(dir.path() / "series" / n, me_file(2, 3 + i));
    write_file(dir.path() / "series" / ("sample_00" + std::to_string(i) + ".hdr"),
               header_text("sample " + std::to_string(i), 6.5));
  }
  TestSession t("choose \"series/sample.001\"\n");
  t.s.info_level.level = 3;
  t.s.data_file_state.file_type = 1;
  EXPECT_EQ(RDAPS(t.s, ReadMode::choose), kReadComplete);
  const std::string folder = (dir.path() / "series").string() + "/";
  EXPECT_EQ(t.s.current_pattern.data_file_name, folder + "sample.001");
  EXPECT_EQ(t.s.current_pattern.npts, 4);
  EXPECT_EQ(t.s.data_file_state.name_line, "sample 1_sample_001");

  t.s.data_file_state.series_mode = 2;  // as the read commands set it
  t.s.info_level.level = 2;               // "Processing File:" names the file stepped to
  const int npts[] = {5, 6};
  for (int i = 2; i <= 3; ++i) {
    int given = 0;
    const std::size_t before = t.transcript().size();
    RDAPS(t.s, given, 0);
    EXPECT_EQ(given, 0);
    EXPECT_EQ(t.s.current_pattern.data_file_name, folder + "sample.00" + std::to_string(i));
    // The first 50 characters of the name stepped to (all of it in a short scratch folder).
    const std::string said = (folder + "sample.00" + std::to_string(i)).substr(0, 50);
    EXPECT_EQ(t.transcript().substr(before).rfind(" Processing File: " + said + "\n", 0), 0u)
        << t.transcript().substr(before);
    EXPECT_EQ(t.s.current_pattern.npts, npts[i - 2]);
    EXPECT_EQ(t.s.data_file_state.name_line,
              "sample " + std::to_string(i) + "_sample_00" + std::to_string(i));
  }
  EXPECT_EQ(RDAPS(t.s, ReadMode::step), kReadOpenFailed);  // sample.004 is not there
  EXPECT_EQ(t.s.current_pattern.data_file_name, folder + "sample.004");
  t.s.data_file_state.step_dir = 0;
  EXPECT_EQ(RDAPS(t.s, ReadMode::step), kReadComplete);
  EXPECT_EQ(t.s.current_pattern.data_file_name, folder + "sample.003");
  EXPECT_EQ(t.s.plot_titles.titles[1], "Title of sample 3");
}

TEST(Rdaps, MissingTitlesAreAskedFor) {
  ScratchDir dir;
  write_file(dir.path() / "bare0001.med", me_file(1, 2));
  TestSession t(
      "dialog set 1091 \"Default one\"\ndialog ok\ndialog set 1090 \"Two\"\ndialog ok\n"
      "dialog ok\n");
  t.s.info_level.level = 3;
  t.s.current_pattern.data_file_name = "bare0001.med";
  EXPECT_EQ(RDAPS(t.s, ReadMode::given_name), kReadComplete);
  EXPECT_EQ(t.s.plot_titles.titles[1], "Default one");
  EXPECT_EQ(t.s.plot_titles.titles[2], "Two");
  EXPECT_EQ(t.s.data_file_state.name_line, "bare0001");
  // The next file: the default title serves, title 2 is asked for again.
  EXPECT_EQ(RDAPS(t.s, ReadMode::given_name), kReadComplete);
  EXPECT_EQ(t.s.plot_titles.titles[1], "Default one");
  EXPECT_EQ(t.s.plot_titles.titles[2], "");
  EXPECT_EQ(t.transcript(),
            "[dialog] 114 IDD_get_deft1 | 100\n[dialog] 115 IDD_get_t2 | 100\n"
            "[dialog] 115 IDD_get_t2 | 100\n");
}

// The example series (scripts/make_datasets): read with its start-up EDF file through the
// chooser and stepped; the gold 111 line of detector 1 stands where the generator put it.
TEST(Rdaps, ExampleSeriesHasItsKnownPeaks) {
  const std::filesystem::path examples =
      std::filesystem::path(VARESKO_TEST_DATA).parent_path().parent_path() / "examples";
  ScratchDir dir;  // gives back the current directory the chooser changes
  std::filesystem::current_path(examples);
  TestSession t("choose \"" + (examples / "sample.001").string() + "\"\n");
  t.s.info_level.level = 3;
  t.s.data_file_state.file_type = 1;
  load_startup_edf(t.s);
  ASSERT_EQ(t.s.detector_calibration.edf_in_use, 1) << t.transcript();
  ASSERT_EQ(RDAPS(t.s, ReadMode::choose), kReadComplete) << t.transcript();
  t.s.data_file_state.series_mode = 2;
  const double d111 = 4.0786 / std::sqrt(3.0);
  for (int i = 1; i <= 3; ++i) {
    if (i > 1) {
      ASSERT_EQ(RDAPS(t.s, ReadMode::step), kReadComplete) << t.transcript();
    }
    const auto& cp = t.s.current_pattern;
    EXPECT_EQ(cp.npts, 4096);
    EXPECT_EQ(t.s.detector_counts.ndet, 10);
    EXPECT_EQ(t.s.data_file_state.name_line, "sample_00" + std::to_string(i));
    int top = 1;
    for (int k = 1; k <= cp.npts; ++k)
      if (cp.y_values[k] > cp.y_values[top]) top = k;
    const double scale = 1.0 + 0.005 * (i - 1);
    const double energy = 6.19927 / (d111 / scale * std::sin(6.5 / 2.0 * std::numbers::pi / 180.0));
    const auto& e = t.s.detector_calibration.eparam;  // the EDF file's, detector 1
    const double channel = (energy - e[0]) / e[1];
    EXPECT_NEAR(cp.x_values[top], channel, 1.0) << i;
  }
}

// The real beamline series: one detector, 4000 channels, names with several dots.
// Which files hold data for a step of the series: those whose parse gives at least one row of
// counts, and no other. A file that only looks unusual (line ends of another system, a byte
// order mark, no CHANNELS record, a row continued on the next line, blank lines before the
// first row) still holds data and is never passed over; the real files hold data.
TEST(MultiElementReader, WhichFilesHoldData) {
  const std::string head = "VERSION: 3.1\nELEMENTS: 2\nCHANNELS: 3\nCAL_SLOPE: 0.1 0.1\n";
  struct Case {
    const char* what;
    std::string text;
    bool holds;
  };
  const Case cases[] = {
      {"rows", head + "DATA:\n1 2\n3 4\n5 6\n", true},
      {"one row of three", head + "DATA:\n1 2\n", true},
      {"CRLF and a byte order mark", "\xEF\xBB\xBF" + head + "DATA:\r\n1 2\r\n", true},
      {"no CHANNELS record", "ELEMENTS: 2\nDATA:\n1 2\n", true},
      {"a row continued", head + "DATA:\n1\n2\n", true},
      {"blank lines before the row", head + "DATA:\n\n  \n1, 2\n", true},
      {"no ELEMENTS record: one detector", "CHANNELS: 1\nDATA:\n7\n", true},
      {"empty", "", false},
      {"header lines only", head, false},
      {"no rows", head + "DATA:\n", false},
      {"blank lines only after DATA", head + "DATA:\n\n\n", false},
      {"0 channels", "ELEMENTS: 2\nCHANNELS: 0\nDATA:\n1 2\n", false},
      {"ELEMENTS that does not read", "ELEMENTS: two\nDATA:\n1 2\n", false},
      {"a first row that does not read", head + "DATA:\nham eggs\n", false},
      {"a first row cut short", head + "DATA:\n1\n", false},
      {"not a data file", "ham and eggs\n\x01\x02\n", false},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    write_file(dir.path() / "run.001", c.text);
    const std::string name = (dir.path() / "run.001").string();
    EXPECT_EQ(holds_multi_element_data(name), c.holds) << c.what;
    EXPECT_EQ(series_member(name), c.holds ? Member::readable : Member::no_data) << c.what;
    // The parse agrees: rows where the file holds data, none where it holds none.
    TestSession t;
    parse(t.s, c.text, "run.001");
    EXPECT_EQ(t.s.current_pattern.npts > 0, c.holds) << c.what;
  }
  EXPECT_EQ(series_member((dir.path() / "run.002").string()), Member::no_file);
  EXPECT_EQ(series_member(dir.path().string()), Member::no_file);  // a folder
  const std::filesystem::path real = VARESKO_REAL_FIXTURES;
  for (const char* ext : {".001", ".002", ".003"}) {
    const std::filesystem::path file = real / ("P3.3-GPa-T1950C-408psi-Fe-scan" + std::string(ext));
    if (!real.empty() && std::filesystem::exists(file)) {
      EXPECT_TRUE(holds_multi_element_data(file.string())) << file;
    }
  }
}

TEST(MultiElementReader, RealSeriesParses) {
  const std::filesystem::path real = VARESKO_REAL_FIXTURES;
  if (real.empty() || !std::filesystem::exists(real / "P3.3-GPa-T1950C-408psi-Fe-scan.001"))
    GTEST_SKIP() << "real fixtures not found";
  const int last[] = {778, 270, 67};
  const float tth[] = {2.5033941f, 3.0033941f, 4.0033941f};
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "P3.3-GPa-T1950C-408psi-Fe-scan.00" + std::to_string(i);
    const std::string text = read_file(real / name);
    TestSession t;
    ASSERT_EQ(parse(t.s, text, name.c_str()), kReadComplete) << name << t.transcript();
    EXPECT_EQ(t.s.detector_counts.ndet, 1);
    EXPECT_EQ(t.s.current_pattern.npts, 4000);
    EXPECT_EQ(t.s.current_pattern.y_values[4000], last[i - 1]) << name;
    EXPECT_EQ(t.s.detector_calibration.eparam[0], static_cast<double>(6.7178987e-002f));
    EXPECT_EQ(t.s.detector_calibration.eparam[1], static_cast<double>(3.1603590e-002f));
    EXPECT_EQ(t.s.detector_calibration.two_theta_code, tth[i - 1]);
    EXPECT_EQ(t.s.plot_titles.header_count, 12);
  }
}

// The real series read by name and stepped through as an APS series.
TEST(Rdaps, RealSeriesSteps) {
  const std::filesystem::path real = VARESKO_REAL_FIXTURES;
  if (real.empty() || !std::filesystem::exists(real / "P3.3-GPa-T1950C-408psi-Fe-scan.001"))
    GTEST_SKIP() << "real fixtures not found";
  TestSession t("dialog set 1091 \"Fe\"\ndialog ok\ndialog ok\ndialog ok\ndialog ok\n");
  t.s.info_level.level = 3;
  t.s.data_file_state.file_type = 1;
  t.s.data_file_state.series_mode = 2;
  const std::string stem = (real / "P3.3-GPa-T1950C-408psi-Fe-scan").string();
  t.s.current_pattern.data_file_name = stem + ".001";
  EXPECT_EQ(RDAPS(t.s, ReadMode::given_name), kReadComplete);
  EXPECT_EQ(t.s.data_file_state.name_line, "P3.3-GPa-T1950C-408psi-Fe-scan_001");
  const float tth[] = {2.5033941f, 3.0033941f, 4.0033941f};
  const float last[] = {778, 270, 67};
  for (int i = 1; i <= 3; ++i) {
    if (i > 1) {
      EXPECT_EQ(RDAPS(t.s, ReadMode::step), kReadComplete);
    }
    EXPECT_EQ(t.s.current_pattern.data_file_name, stem + ".00" + std::to_string(i));
    EXPECT_EQ(t.s.current_pattern.npts, 4000);
    EXPECT_EQ(t.s.current_pattern.y_values[4000], last[i - 1]);
    EXPECT_EQ(t.s.detector_calibration.two_theta_code, tth[i - 1]);
    EXPECT_EQ(t.s.data_file_state.name_line,
              "P3.3-GPa-T1950C-408psi-Fe-scan_00" + std::to_string(i));
  }
  EXPECT_EQ(t.s.file_paths.data_dir, real.string() + "/");
}

}  // namespace
}  // namespace varesko

// Exports: the exact lines of the XY, Jones, GSAS (CONST and EDS) and d-versus-intensity files
// on a small synthetic dataset, their names (the detector character), the wavelength dialog and
// question, and the runs over file series.
//
// Expected numbers come from a separate python3 script that follows the single-precision path
// (every operation rounded to float32): channel ch has E = 10 + 5 ch keV, the detector sits at
// two-theta 10 degrees; two-theta = 2 asin(w / 2d) / 0.017453223 with
// d = 6.19927 / (sin(10 * 0.0087266117) E).

#include "tools/exports.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/current_detector.h"
#include "core/menu_commands.h"
#include "core/multi_element_reader.h"
#include "core/output_names.h"
#include "platform/plot.h"
#include "platform/system.h"
#include "platform/units.h"
#include "tools/chi_files.h"
#include "unit/support/file_size_limit.h"
#include "unit/support/recording_frontend.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::FileSizeLimit;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;
using test_support::write_file;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t nl = text.find('\n', from);
    out.push_back(text.substr(from, nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return out;
}

bool has_line(const TestSession& t, const std::string& line) {
  const auto lines = lines_of(t.transcript());
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string pad(std::string s, std::size_t w) {
  s.resize(std::max(s.size(), w), ' ');
  return s;
}

// Twelve channels of detector 3 of sample cell.001, three of them empty at the start.
void load_spectrum(Session& s, const ScratchDir& dir) {
  CurrentPattern& cp = s.current_pattern;
  const float y[] = {0, 0, 0, 5, 12.4f, 30.25f, 100, 2.75f, -0.7f, -1.6f, 40, 7};
  cp.npts = 12;
  for (int i = 1; i <= 12; ++i) {
    cp.x_values[i] = static_cast<float>(i - 1);
    cp.y_values[i] = y[i - 1];
  }
  cp.ipl1 = 1;
  cp.ipl2 = 12;
  DetectorCalibration& cal = s.detector_calibration;
  cal.eparam = {10.0, 5.0, 0.0, 0.0};
  cal.two_theta_code = 10.0f;
  cal.tthedf = 10.0f;
  s.data_file_state.name_line = "cell.001";
  s.data_file_state.jdetect = 3;
  s.plot_titles.titles[1] = "Title one";
  s.plot_titles.titles[2] = "Title two";
  s.file_paths.data_dir = dir.path().string() + "/data/";
  s.data_file_state.name_source = s.file_paths.data_dir + "cell.001";  // as a read leaves it
  fs::create_directories(dir.path() / "data");
}

// Reads the real chi file by name (a file chooser would make the fixtures' folder the current
// one, where XY and GSAS exports go), its working files in the scratch folder. False when the
// real fixtures are absent.
bool read_real_chi(Session& s, const ScratchDir& dir) {
  const fs::path real = VARESKO_REAL_FIXTURES;
  const fs::path file = real / "CeO2_Nov15_2013_003_0001.chi";
  if (real.empty() || !fs::exists(file)) return false;
  s.info_level.level = 3;
  s.file_paths.output_directory_mode = 1;
  s.file_paths.alt_path = dir.path().string() + "/";
  s.current_pattern.data_file_name = file.string();
  int mode = 4;
  load_chi_file(s, mode);
  return true;
}

// The file of the scratch folder with the given extension.
fs::path written_file(const ScratchDir& dir, const std::string& extension) {
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path().extension() == extension) return e.path();
  }
  return {};
}

// The counts of a GSAS bank (lines of the file: title, bank line, records) and, in the ESD form,
// their esds.
struct BankRecords {
  std::vector<int> counts;
  std::vector<double> esds;
};
BankRecords bank_records(const std::vector<std::string>& lines) {
  BankRecords b;
  const bool esd = lines.size() > 1 && lines[1].ends_with(" ESD");
  for (std::size_t l = 2; l < lines.size(); ++l) {
    for (std::size_t at = 0; at + 8 <= lines[l].size(); at += esd ? 16 : 8) {
      b.counts.push_back(std::stoi(lines[l].substr(at, 8)));
      if (esd) b.esds.push_back(std::stod(lines[l].substr(at + 8, 8)));
    }
  }
  return b;
}

// Every export of a data file takes the base of all its outputs: the whole name, no cut at 30
// characters or at a dot inside a sample name, blanks left out, never hidden.
TEST(ExportNames, DetectorCharacterAndSampleName) {
  struct Case {
    const char* name_line;
    NameKind kind;
    int detector;
    int mode;
    const char* base;  // of all four names
  };
  const Case cases[] = {
      {"cell.001", NameKind::file, 3, 0, "cell"},
      {"cell.001", NameKind::sample, 3, 0, "cell.001"},
      {"run12", NameKind::sample, 1, 0, "run12"},
      {"run12     ", NameKind::sample, 1, 1, "run12"},
      {"P3.3-GPa-scan.001", NameKind::file, 2, 0, "P3.3-GPa-scan"},
      {"P3.3-GPa-T1950C-408psi-Fe-scan_001", NameKind::sample, 2, 0,
       "P3.3-GPa-T1950C-408psi-Fe-scan_001"},
      {"Fe run 12.5GPa", NameKind::sample, 1, 0, "Ferun12.5GPa"},
      {"my data_001", NameKind::sample, 1, 0, "mydata_001"},
      {"CeO2_Nov15_2013_003_T300K_0002.", NameKind::file, 1, 0, "CeO2_Nov15_2013_003_T300K_0002"},
      {".hidden", NameKind::sample, 1, 0, "_hidden"},
      {"...", NameKind::sample, 1, 0, "___"},
      // A sample name with folders in it names a file where the others go.
      {"../esc/x.001", NameKind::sample, 1, 0, "___esc_x.001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name_line);
    TestSession t;
    Session& s = t.s;
    set_name_line(s, c.name_line, c.kind, {});
    s.data_file_state.jdetect = c.detector;
    s.file_paths.data_dir = "/d/";
    s.file_paths.alt_path = "/alt/";
    s.file_paths.output_directory_mode = c.mode;
    const std::string dir = c.mode == 1 ? "/alt/" : "/d/";
    const char digit = export_detector_char(c.detector);
    EXPECT_EQ(xy_export_name(s), c.base + std::string(".xy") + digit);
    EXPECT_EQ(jones_export_name(s), dir + c.base + ".jones" + digit);
    EXPECT_EQ(gsas_export_name(s), c.base + std::string(".gsas") + digit);
    EXPECT_EQ(d_vs_i_export_name(s, c.detector), dir + c.base + ".DvsI" + digit);
  }
  for (const auto& [detector, digit] : {std::pair{10, '0'}, {11, ';'}, {12, '<'}}) {
    EXPECT_EQ(export_detector_char(detector), digit);
  }
  // NUL characters of the sample name are blanks afterwards, in the record too.
  TestSession t;
  t.s.data_file_state.name_line = std::string("ab\0c.001", 8);
  t.s.data_file_state.jdetect = 1;
  EXPECT_EQ(xy_export_name(t.s), "abc.xy1");
  EXPECT_EQ(t.s.data_file_state.name_line, "ab c.001");
}

// The nearest whole number, halves away from 0: a negative count keeps its value.
TEST(ExportCounts, NearestWholeNumber) {
  const std::pair<float, int> cases[] = {{2.5f, 3},   {2.4f, 2},  {-0.7f, -1}, {-1.6f, -2},
                                         {-2.0f, -2}, {-2.5f, -3}, {0.0f, 0},  {1e12f, 2000000000},
                                         {-1e12f, -2000000000}};
  for (const auto& [v, count] : cases) EXPECT_EQ(gsas_count(v), count) << v;
}

TEST(ExportXy, FileLines) {
  ScratchDir dir;
  TestSession t;
  Session& s = t.s;
  load_spectrum(s, dir);
  export_xy(s, false);
  // Intensities keep the decimals they hold (two here), lined up.
  const std::vector<std::string> expected = {
      pad("Title one-Title two", 80),
      "   12  Data points",
      "     0.000    0.00", "     0.010    0.00", "     0.020    0.00", "     0.030    5.00",
      "     0.040   12.40", "     0.050   30.25", "     0.060  100.00", "     0.070    2.75",
      "     0.080   -0.70", "     0.090   -1.60", "     0.100   40.00", "     0.110    7.00",
  };
  EXPECT_EQ(lines_of(read_file(dir.path() / "cell.xy3")), expected);
  EXPECT_EQ(t.transcript(),
            "\n    12   12 Data points written to file cell.xy3                      \n");

  // Two-theta data are written as they stand, with their decimals; counts as whole numbers;
  // only the plotted points.
  s.detector_calibration.two_theta_code = 101.0f;
  s.current_pattern.ipl1 = 11;
  s.current_pattern.ipl2 = 40;  // beyond the points: the points there are
  export_xy(s, false);
  EXPECT_EQ(lines_of(read_file(dir.path() / "cell.xy3")),
            (std::vector<std::string>{pad("Title one-Title two", 80), "    2  Data points",
                                      "  10.00000     40.", "  11.00000      7."}));
}

// A waveform's x values are times in microseconds: written as they are, with as many decimals
// as the sampling needs, and its amplitudes with their decimals.
TEST(ExportXy, WaveformTimesAndAmplitudes) {
  struct Case {
    float step;  // microseconds between samples
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {0.02f,
       {"     0.020     -0.500000", "     0.040      0.250000", "     0.060      0.750000",
        "     0.080     -0.125000"}},
      {0.0004f,
       {"     0.0004     -0.500000", "     0.0008      0.250000", "     0.0012      0.750000",
        "     0.0016     -0.125000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ScratchDir dir;
    TestSession t;
    Session& s = t.s;
    load_spectrum(s, dir);
    const float y[] = {-0.5f, 0.25f, 0.75f, -0.125f};
    CurrentPattern& cp = s.current_pattern;
    cp.npts = 4;
    cp.ipl2 = 4;
    for (int i = 1; i <= 4; ++i) {
      cp.x_values[i] = static_cast<float>(i) * c.step;
      cp.y_values[i] = y[i - 1];
    }
    s.detector_calibration.two_theta_code = 151.0f;
    export_xy(s, false);
    std::vector<std::string> expected = {pad("Title one-Title two", 80), "    4  Data points"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(lines_of(read_file(dir.path() / "cell.xy3")), expected);
  }
}

// A chi pattern's intensities are no counts: normalised ones (0.2 to 0.8) keep their decimals
// in the XY and Jones files, with the two-theta as it stands; the GSAS file, whose counts are
// whole numbers, holds them multiplied by a power of ten and says the factor.
TEST(ExportDecimals, NormalisedIntensitiesKeepWhatTheyHold) {
  struct Case {
    const char* what;
    const char* script;
    void (*run)(Session&);
    const char* file;
    std::vector<std::string> data;  // the lines of the points
    std::string said;
  };
  const Case cases[] = {
      {"XY", "", [](Session& s) { export_xy(s, false); }, "cell.xy3",
       {"   7.25000  0.2500", "   7.27000  0.5000", "   7.29000  0.8125", "   7.31000  0.2034"},
       ""},
      {"Jones", "dialog ok\n", [](Session& s) { export_jones(s, false); }, "data/cell.jones3",
       {"   7.25000    0.2500", "   7.27000    0.5000", "   7.29000    0.8125",
        "   7.31000    0.2034"},
       ""},
      {"GSAS", "", [](Session& s) { export_gsas(s, false); }, "cell.gsas3",
       {"  250000  500000  812500  203400"},
       " Intensities written multiplied by 1000000 in cell.gsas3: a GSAS count is a whole number "
       "of 8 columns."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestSession t(c.script);
    Session& s = t.s;
    s.info_level.level = 3;
    load_spectrum(s, dir);
    CurrentPattern& cp = s.current_pattern;
    s.detector_calibration.two_theta_code = 101.0f;
    cp.detector_data = 0;
    cp.npts = 4;
    cp.ipl2 = 4;
    const float y[] = {0.25f, 0.5f, 0.8125f, 0.2034f};
    for (int i = 1; i <= 4; ++i) {
      cp.x_values[i] = 7.25f + 0.02f * static_cast<float>(i - 1);
      cp.y_values[i] = y[i - 1];
    }
    c.run(s);
    auto lines = lines_of(read_file(dir.path() / c.file));
    // The points after the header lines (XY: title and count; GSAS: title and bank line).
    const std::size_t header = std::string(c.what) == "Jones" ? 0 : 2;
    ASSERT_GE(lines.size(), header);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(header), lines.end()),
              c.data);
    if (!c.said.empty()) {
      EXPECT_TRUE(has_line(t, c.said)) << t.transcript();
    }
  }
}

// The real chi file: its first point, 5.2696204 degrees and 141.96071, keeps 5 decimals of its
// angle and the 3 decimals that 7 digits give at its largest intensity (6191.7593).
TEST(ExportDecimals, RealChiFileAsXy) {
  ScratchDir dir;
  TestSession t;
  Session& s = t.s;
  if (!read_real_chi(s, dir)) GTEST_SKIP() << "real fixtures not found";
  ASSERT_EQ(s.current_pattern.npts, 1110);
  export_xy(s, false);
  const auto lines = lines_of(read_file(written_file(dir, ".xy1")));
  ASSERT_GE(lines.size(), 1112u);
  EXPECT_EQ(lines[2], "   5.26962   141.961");
  EXPECT_EQ(lines[1111], "  26.79451    51.432");
}

TEST(ExportXy, NoDataAndNoFile) {
  ScratchDir dir;
  TestSession t("answer OK\n");
  export_xy(t.s, false);
  EXPECT_EQ(t.transcript(), "[box] Varesko / Export XY | There are no data to export. | OK\n");
  TestSession t2;
  load_spectrum(t2.s, dir);
  fs::create_directory(dir.path() / "cell.xy3");  // a folder in the way
  export_xy(t2.s, false);
  EXPECT_EQ(t2.transcript(), " Fatal error opening output file.\n");
}

TEST(ExportJones, FileLinesAndSummary) {
  struct Case {
    const char* typed;
    float wavelength;  // in force afterwards
    std::vector<std::string> lines;
    std::string minmax;
  };
  const Case cases[] = {
      {"0.5", 0.5f,
       {"     4.028     0.000", "     6.044     0.000", "     8.062     0.000",
        "    10.082     5.000", "    12.105    12.400", "    14.132    30.250",
        "    16.164   100.000", "    18.201     2.750", "    20.243    -0.700",
        "    22.292    -1.600", "    24.348    40.000", "    26.413     7.000"},
       " TTH min =      4.028   TTH max =     26.413"},
      // At 3 Angstrom the channels from 8 on (E above 47.4 keV) do not diffract.
      {"3", 3.0f,
       {"    24.348     0.000", "    36.882     0.000", "    49.893     0.000",
        "    63.635     5.000", "    78.493    12.400", "    95.139    30.250",
        "   115.032   100.000", "   143.239     2.750"},
       " TTH min =     24.348   TTH max =    143.239"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ScratchDir dir;
    TestSession t(std::string("dialog set 1118 \"") + c.typed + "\"\ndialog ok\n");
    Session& s = t.s;
    load_spectrum(s, dir);
    export_jones(s, false);
    EXPECT_FLOAT_EQ(s.detector_calibration.jones_wavelength, c.wavelength);
    const fs::path file = dir.path() / "data" / "cell.jones3";
    EXPECT_EQ(lines_of(read_file(file)), c.lines);
    const std::string count = std::to_string(c.lines.size());
    EXPECT_TRUE(has_line(t, " " + std::string(5 - count.size(), ' ') + count +
                                " Data points written to file " + pad(file.string(), 80)))
        << t.transcript();
    EXPECT_TRUE(has_line(t, c.minmax)) << t.transcript();
  }
}

// The summary gives the smallest and largest two-theta written, whatever they are.
TEST(ExportJones, SummaryOfTheTwoThetaWritten) {
  struct Case {
    int first, last;  // the plotted points
    const char* wavelength;
    std::string summary;
  };
  const Case cases[] = {
      {7, 8, "3", " TTH min =    115.032   TTH max =    143.239"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    ScratchDir dir;
    TestSession t(std::string("dialog set 1118 \"") + c.wavelength + "\"\ndialog ok\n");
    Session& s = t.s;
    load_spectrum(s, dir);
    s.current_pattern.ipl1 = c.first;
    s.current_pattern.ipl2 = c.last;
    export_jones(s, false);
    EXPECT_TRUE(has_line(t, c.summary)) << t.transcript();
  }
}

// A wavelength at which no point of the window diffracts writes nothing: an earlier export of
// the name stays, and no count of points written is shown.
TEST(ExportJones, NothingConvertsKeepsTheEarlierExport) {
  ScratchDir dir;
  TestSession t("dialog set 1118 \"100\"\ndialog ok\n");
  Session& s = t.s;
  load_spectrum(s, dir);
  const fs::path file = dir.path() / "data" / "cell.jones3";
  write_file(file, "an earlier export\n");
  export_jones(s, false);
  EXPECT_EQ(read_file(file), "an earlier export\n");
  EXPECT_EQ(t.transcript(),
            "[dialog] 118 IDD_getwave | 100\n"
            " No point of the window has a two-theta at the wavelength   100.000000     - not "
            "written: " + file.string() + "\n");
}

TEST(ExportJones, DialogCases) {
  ScratchDir dir;
  // A wavelength of 0 becomes 1.0; a field that does not read beeps and stays open; Cancel
  // keeps the stored wavelength.
  TestSession t("dialog set 1118 \"x\"\ndialog ok\ndialog set 1118 \"0\"\ndialog ok\n");
  load_spectrum(t.s, dir);
  export_jones(t.s, false);
  EXPECT_FLOAT_EQ(t.s.detector_calibration.jones_wavelength, 1.0f);
  EXPECT_EQ(lines_of(t.transcript())[0], "[beep] 3000 200");

  TestSession t2("dialog set 1118 \"7\"\ndialog cancel\n");
  load_spectrum(t2.s, dir);
  t2.s.detector_calibration.jones_wavelength = 0.5f;
  export_jones(t2.s, false);
  EXPECT_FLOAT_EQ(t2.s.detector_calibration.jones_wavelength, 0.5f);
  EXPECT_EQ(lines_of(read_file(dir.path() / "data" / "cell.jones3")).size(), 12u);

  // OK on the wavelength as shown (0.495967) keeps every digit of it.
  TestSession t3("dialog ok\n");
  load_spectrum(t3.s, dir);
  t3.s.detector_calibration.jones_wavelength = 0.4959674f;
  export_jones(t3.s, false);
  EXPECT_EQ(t3.s.detector_calibration.jones_wavelength, 0.4959674f);
}

// Jones and GSAS write two-theta. A waveform's x values are times in microseconds: both refuse
// it with a box (the XY export writes it). Channels of a detector without a two-theta have
// none: Jones says so before it asks a wavelength, as GSAS says it after its question. Nothing
// is written.
TEST(ExportTwoTheta, WhatHasNoTwoThetaIsRefused) {
  struct Case {
    const char* what;
    void (*run)(Session&);
    float code;  // two_theta_code (tthedf 0)
    const char* script;
    std::string transcript;
    const char* file;
  };
  const std::string waveform =
      " | A waveform has no two-theta: it can be exported as XY only. | OK\n";
  const Case cases[] = {
      {"Jones of a waveform", [](Session& s) { export_jones(s, false); }, 151.0f, "answer OK\n",
       "[box] Varesko / Export Jones" + waveform, "data/cell.jones3"},
      {"GSAS of a waveform", [](Session& s) { export_gsas(s, false); }, 151.0f, "answer OK\n",
       "[box] Varesko / Export GSAS" + waveform, "cell.gsas3"},
      {"Jones without a two-theta", [](Session& s) { export_jones(s, false); }, 0.0f, "",
       " Invalid EDF Two-Theta:     0.0000\n", "data/cell.jones3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestSession t(c.script);
    load_spectrum(t.s, dir);
    t.s.detector_calibration.two_theta_code = c.code;
    t.s.detector_calibration.tthedf = 0.0f;
    c.run(t.s);
    EXPECT_EQ(t.transcript(), c.transcript);
    EXPECT_FALSE(fs::exists(dir.path() / c.file));
  }
}

// Two-theta data (a chi file) are written as their two-theta stand, with their decimals, not
// converted as channels.
TEST(ExportJones, TwoThetaDataAsTheyStand) {
  ScratchDir dir;
  TestSession t("dialog ok\n");
  Session& s = t.s;
  load_spectrum(s, dir);
  s.detector_calibration.two_theta_code = 101.0f;
  CurrentPattern& cp = s.current_pattern;
  cp.ipl1 = 4;
  cp.ipl2 = 6;
  for (int i = 4; i <= 6; ++i) cp.x_values[i] = 7.25f + 0.5f * static_cast<float>(i - 4);
  export_jones(s, false);
  EXPECT_EQ(lines_of(read_file(dir.path() / "data" / "cell.jones3")),
            (std::vector<std::string>{"   7.25000     5.000", "   7.75000    12.400",
                                      "   8.25000    30.250"}));
  EXPECT_TRUE(has_line(t, " TTH min =      7.250   TTH max =      8.250")) << t.transcript();
}

TEST(ExportGsas, TwoThetaBank) {
  ScratchDir dir;
  TestSession t("type \"0.5\"\n");
  Session& s = t.s;
  load_spectrum(s, dir);
  export_gsas(s, false);
  EXPECT_FLOAT_EQ(s.info_level.xlambda, 0.5f);
  EXPECT_EQ(s.current_pattern.column_count, 2);
  // Channels 0, 1 and 2 are empty and left out; 9 points from point 4 on. The step is the
  // mean spacing of the points written, (26.41276 - 10.08204) / 8, unrounded: start and step
  // in centidegrees with the decimals their fields hold. The channels lie up to 0.023 steps
  // from start + k * step: their counts are rebinned onto it, each spread over its own width
  // (independent rebinning of the same points: 5.06 12.72 31.70 98.23 2.67 -0.72 -0.98 39.45
  // 6.96), each with the esd of its share of the channels' counts, sqrt(sum f^2 |N|) (2.24
  // 3.51 5.43 9.82 1.62 0.82 1.24 6.23 2.63 from the same rebinning), in the ESD form.
  EXPECT_EQ(lines_of(read_file(dir.path() / "cell.gsas3")),
            (std::vector<std::string>{
                pad("Title one", 80),
                "BANK  1        9       2 CONST  1008.2044 204.13398 0 0 ESD",
                "       5    2.24      13    3.51      32    5.43      98    9.82       3    1.62",
                "      -1    0.82      -1    1.24      39    6.23       7    2.63",
            }));
  for (const char* l : {
           " Chns,eparam,tthedf:    12   10.00000   5.00000   0.00000   0.00000   10.000",
           " TTHmin     4.028   TTHmax    26.413",
           // The largest energy of the window: channel 11, 65 keV.
           " xlambda,emax,ed,xdmin: =     0.500    65.000    71.126     1.094",
           "   Stepsize Start TTH   End TTH datapoints skipped channels: ",
           "    2.04134  10.08204  26.41276       9          3",
           "     9 Data points written to file cell.gsas3                    ",
           " TTH start =       10.082   TTH step =     2.041340",
           " Points up to    0.02 steps from start + k * step: their counts are rebinned onto it.",
           " Rebinned counts are written in the ESD form, each with its own esd (the square root of "
           "a rebinned count overstates it); the EDS file (wavelength -1) keeps each channel's "
           "own counts and energy.",
       }) {
    EXPECT_TRUE(has_line(t, l)) << l << "\n" << t.transcript();
  }
  // The current pattern is unchanged.
  EXPECT_EQ(s.current_pattern.x_values[12], 11.0f);
  EXPECT_EQ(s.current_pattern.npts, 12);
}

TEST(ExportGsas, EnergyDispersiveBank) {
  ScratchDir dir;
  TestSession t("type \"-1\"\n");
  Session& s = t.s;
  load_spectrum(s, dir);
  export_gsas(s, false);
  EXPECT_EQ(lines_of(read_file(dir.path() / "cell.gsas3")),
            (std::vector<std::string>{
                pad("Title two", 60) + "Two-theta 10.000",
                "BANK  1     12     2 EDS     0.750000E+01  0.500000E+01  0.000000E+00  "
                "0.000000E+00 STD",
                "       0       0       5      12      30     100       3      -1      -2      40",
                "       7       0",
            }));
}

// A GSAS reader takes the 8 columns of a count in the STD form as a counter number (2) and the
// count (6): a count beyond 999999 would be read as another. Such counts are written in the ESD
// form, each with the square root of the count as its esd (said).
TEST(ExportGsas, CountsBeyondTheStdFields) {
  ScratchDir dir;
  TestSession t("type \"-1\"\n");
  Session& s = t.s;
  load_spectrum(s, dir);
  s.current_pattern.y_values[4] = 1234567.0f;
  export_gsas(s, false);
  EXPECT_EQ(lines_of(read_file(dir.path() / "cell.gsas3")),
            (std::vector<std::string>{
                pad("Title two", 60) + "Two-theta 10.000",
                "BANK  1     12     3 EDS     0.750000E+01  0.500000E+01  0.000000E+00  "
                "0.000000E+00 ESD",
                "       0    1.00       0    1.00 1234567 1111.11      12    3.46      30    5.48",
                "     100   10.00       3    1.73      -1    1.00      -2    1.41      40    6.32",
                "       7    2.65       0    1.00",
            }));
  EXPECT_TRUE(has_line(t, " cell.gsas3 holds counts outside -99999 to 999999, which the STD form "
                          "cannot hold: it is written in the ESD form, each count with its esd."))
      << t.transcript();
}

TEST(ExportGsas, TwoThetaDataNeedNoWavelength) {
  ScratchDir dir;
  TestSession t;
  Session& s = t.s;
  load_spectrum(s, dir);
  s.detector_calibration.two_theta_code = 101.0f;
  for (int i = 1; i <= 12; ++i) s.current_pattern.x_values[i] = 5.0f + 0.05f * (i - 1);
  s.info_level.level = 3;
  export_gsas(s, false);
  // Step (5.55 - 5.0) / 11 = 0.05 as the single-precision points give it (5.0000017
  // centidegrees); every point, zeros included, on the step as it stands. The intensities
  // are no counts and hold decimals: written times 1000.
  const auto lines = lines_of(read_file(dir.path() / "cell.gsas3"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "BANK  1       12       2 CONST  500.00000  5.000002 0 0 STD");
  EXPECT_EQ(lines[2],
            "       0       0       0    5000   12400   30250  100000    2750    -700   -1600");
  EXPECT_EQ(lines[3], "   40000    7000");
  EXPECT_TRUE(has_line(t, " Intensities written multiplied by 1000 in cell.gsas3: a GSAS count is "
                          "a whole number of 8 columns."))
      << t.transcript();
  EXPECT_EQ(t.transcript().find("rebinned"), std::string::npos) << t.transcript();
}

// Only the empty channels before the first count are left out of a two-theta bank; an empty
// channel after it is a point of the pattern and is written as a count of 0.
TEST(ExportGsas, OnlyLeadingEmptyChannelsAreLeftOut) {
  struct Case {
    std::vector<int> zeros;  // points whose intensity is 0
    int skipped;
  };
  std::vector<int> first37;
  for (int i = 1; i <= 37; ++i) first37.push_back(i);
  std::vector<int> first37_and_150 = first37;
  first37_and_150.push_back(150);
  const Case cases[] = {
      {first37, 37},
      {first37_and_150, 37},
      {{150}, 0},
      {{1, 2, 150, 199}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skipped);
    ScratchDir dir;
    TestSession t("type \"0.5\"\n");
    Session& s = t.s;
    load_spectrum(s, dir);
    CurrentPattern& cp = s.current_pattern;
    cp.npts = 300;
    cp.ipl2 = 300;
    for (int i = 1; i <= 300; ++i) {
      cp.x_values[i] = static_cast<float>(i - 1);
      cp.y_values[i] = 10.0f;
    }
    for (int z : c.zeros) cp.y_values[z] = 0.0f;
    s.detector_calibration.eparam = {10.0, 0.1, 0.0, 0.0};
    s.info_level.level = 3;
    export_gsas(s, false);
    const auto lines = lines_of(read_file(dir.path() / "cell.gsas3"));
    ASSERT_GE(lines.size(), 3u);
    const int n = 300 - c.skipped;
    EXPECT_EQ(lines[1].substr(0, 16), "BANK  1 " + std::string(8 - std::to_string(n).size(), ' ') +
                                          std::to_string(n));
    const std::vector<int> counts = bank_records(lines).counts;
    ASSERT_EQ(counts.size(), static_cast<std::size_t>(n));
    // The channels lie up to 0.35 steps off start + k * step: their counts are rebinned, every
    // count of the points written kept (the sums of an independent rebinning: 2630, 2620, 2990,
    // 2960), the empty channels after the first count among them.
    int sum = 0;
    for (int v : counts) sum += v;
    int kept = 0;
    for (int p = c.skipped + 1; p <= 300; ++p) {
      if (std::find(c.zeros.begin(), c.zeros.end(), p) == c.zeros.end()) kept += 10;
    }
    EXPECT_EQ(sum, kept);
    EXPECT_EQ(counts.front(), 10);
  }
}

TEST(ExportGsas, QuestionCases) {
  ScratchDir dir;
  {
    // Unreadable, then empty (0.5 is taken).
    TestSession t("type \"abc\"\ntype \"\"\n");
    load_spectrum(t.s, dir);
    export_gsas(t.s, false);
    EXPECT_FLOAT_EQ(t.s.info_level.xlambda, 0.5f);
    EXPECT_TRUE(fs::exists(dir.path() / "cell.gsas3"));
    fs::remove(dir.path() / "cell.gsas3");
  }
  {
    // Too long for the shortest d-spacing (1.016): asked again.
    TestSession t("type \"2.5\"\ntype \"0.5\"\n");
    load_spectrum(t.s, dir);
    export_gsas(t.s, false);
    EXPECT_TRUE(has_line(t, " Wavelength too long - try again.")) << t.transcript();
    EXPECT_FLOAT_EQ(t.s.info_level.xlambda, 0.5f);
    EXPECT_TRUE(fs::exists(dir.path() / "cell.gsas3"));
    fs::remove(dir.path() / "cell.gsas3");
  }
  {
    // End of the input: the window is closed, no file.
    test::RecordingFrontend fe;
    System sys;
    Units units(fe);
    Plot plot(fe);
    auto session = std::make_unique<Session>(fe, plot, units, sys);
    load_spectrum(*session, dir);
    export_gsas(*session, false);
    EXPECT_EQ(fe.closed_windows, std::vector<int>{1});
    EXPECT_FALSE(fs::exists(dir.path() / "cell.gsas3"));
  }
  {
    // No two-theta: refused.
    TestSession t("type \"0.5\"\n");
    load_spectrum(t.s, dir);
    t.s.detector_calibration.tthedf = 0.0f;
    t.s.detector_calibration.two_theta_code = 0.0f;
    export_gsas(t.s, false);
    EXPECT_TRUE(has_line(t, " Invalid EDF Two-Theta:     0.0000"));
    EXPECT_FALSE(fs::exists(dir.path() / "cell.gsas3"));
  }
  {
    // One plotted point gives no step: no file.
    TestSession t;
    load_spectrum(t.s, dir);
    t.s.detector_calibration.two_theta_code = 101.0f;
    t.s.current_pattern.npts = 1;
    t.s.current_pattern.ipl2 = 1;
    t.s.info_level.level = 3;
    export_gsas(t.s, false);
    EXPECT_FALSE(fs::exists(dir.path() / "cell.gsas3"));
    EXPECT_TRUE(has_line(t, " Error: no positive two-theta step; GSAS file not written."));
  }
}

// A constant-step bank holds only points that have a two-theta, each at its own angle: the
// wavelength is tested against the largest energy of the plotted window (not the energy at its
// point count), and channels without a two-theta (energy 0 keV or below) are left out instead
// of shifting the bank. Expected lines from the independent single-precision computation.
TEST(ExportGsas, EveryPointAtItsTwoTheta) {
  struct Case {
    const char* what;
    const char* script;
    int first, last;     // the plotted points
    double c0;           // the calibration offset (slope 5 keV)
    bool too_long_said;  // "Wavelength too long - try again." once
    std::string bank;
    std::string said;    // a further line expected
  };
  const Case cases[] = {
      // Channels 3..5 (25, 30, 35 keV): 5 A is longer than twice d at 35 keV (2.03 A).
      {"a zoomed window", "type \"5\"\ntype \"0.5\"\n", 4, 6, 10.0, true,
       "BANK  1        3       1 CONST  1008.2044 202.52061 0 0 STD", ""},
      // Channels 0, 1 and 2 at -10, -5 and 0 keV.
      {"channels at 0 keV or below", "type \"0.5\"\n", 1, 12, -10.0, false,
       "BANK  1        9       2 CONST  201.39122 202.33490 0 0 ESD",
       "     3 channels without a two-theta (energy 0 keV or below) left out."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestSession t(c.script);
    Session& s = t.s;
    load_spectrum(s, dir);
    CurrentPattern& cp = s.current_pattern;
    for (int i = 1; i <= 12; ++i) cp.y_values[i] = 10.0f;
    cp.ipl1 = c.first;
    cp.ipl2 = c.last;
    s.detector_calibration.eparam = {c.c0, 5.0, 0.0, 0.0};
    export_gsas(s, false);
    const std::string text = t.transcript();
    EXPECT_EQ(text.find(" Wavelength too long - try again.") != std::string::npos, c.too_long_said)
        << text;
    const auto lines = lines_of(read_file(dir.path() / "cell.gsas3"));
    ASSERT_GE(lines.size(), 3u) << text;
    EXPECT_EQ(lines[1], c.bank);
    if (!c.said.empty()) {
      EXPECT_TRUE(has_line(t, c.said)) << text;
    }
    EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
  }
}

// Points that do not lie on the constant step are rebinned onto it: each count goes to the
// bins over its own two-theta width (the point at 7.0 degrees, 4.5 steps from where a constant
// step would put it, to the last bins), and that is said. Expected counts from an independent
// rebinning of the same points, times 1000 (no counts, with decimals).
TEST(ExportGsas, PointsOffTheStepAreRebinnedOntoIt) {
  ScratchDir dir;
  TestSession t;
  Session& s = t.s;
  load_spectrum(s, dir);
  s.detector_calibration.two_theta_code = 101.0f;
  s.info_level.level = 3;
  // Points at 5.0, 5.1, ... 6.0, then 7.0: the step (7 - 5) / 11 puts point 11 at 6.8182.
  for (int i = 1; i <= 11; ++i) s.current_pattern.x_values[i] = 5.0f + 0.1f * (i - 1);
  s.current_pattern.x_values[12] = 7.0f;
  export_gsas(s, false);
  EXPECT_TRUE(has_line(t, " Points up to    4.50 steps from start + k * step: their counts are "
                          "rebinned onto it."))
      << t.transcript();
  // Two-theta data are no channels: there is no EDS file to point to.
  EXPECT_EQ(t.transcript().find("Poisson"), std::string::npos);
  const auto lines = lines_of(read_file(dir.path() / "cell.gsas3"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "BANK  1       12       2 CONST  500.00000 18.181818 0 0 STD");
  EXPECT_EQ(lines[2],
            "       0    1136   17639  115239   15909    1814   13223   13223   10236    1273");
  EXPECT_EQ(lines[3], "    1273    4136");
}

// The real chi file (two-theta 5.2696 to 26.7945 degrees in 1110 points, step 0.019409): the
// bank's start and step place the last point where it is.
TEST(ExportGsas, RealChiFileBankEndsAtItsLastPoint) {
  ScratchDir dir;
  TestSession t;
  Session& s = t.s;
  if (!read_real_chi(s, dir)) GTEST_SKIP() << "real fixtures not found";
  ASSERT_EQ(s.current_pattern.npts, 1110);
  ASSERT_EQ(fs::current_path(), dir.path());
  export_gsas(s, false);
  const fs::path written = written_file(dir, ".gsas1");
  const auto lines = lines_of(read_file(written));
  ASSERT_GE(lines.size(), 2u) << t.transcript();
  EXPECT_EQ(lines[1], "BANK  1     1110     111 CONST  526.96204  1.940928 0 0 STD");
  const double start = std::stod(lines[1].substr(31, 10)) / 100.0;
  const double step = std::stod(lines[1].substr(41, 10)) / 100.0;
  EXPECT_NEAR(start + 1109 * step, 26.794514, 1e-4);
  // The points lie on the step (within 1e-4 of one): written as they are, no rebinning. Their
  // intensities (141.96071, 142.15254, ... in the file) hold decimals: written times 100.
  EXPECT_EQ(t.transcript().find("rebinned"), std::string::npos) << t.transcript();
  EXPECT_EQ(lines[2],
            "   14196   14215   14228   14260   14309   14299   14278   14301   14335   14350");
  EXPECT_TRUE(has_line(t, " Intensities written multiplied by 100 in " + written.filename().string() +
                          ": a GSAS count is a whole number of 8 columns."))
      << t.transcript();
}

// The real SiO2 spectrum (4000 channels, 0.0315 keV a channel, two-theta 9.9946) at 0.5
// Angstrom: its channels lie from 0.92 to 52.56 degrees, up to 54 steps off a constant step.
// The CONST bank puts each count at its own two-theta: channel 1448 (18.4725 degrees) is no
// longer written as point 1379 (19.032 degrees) but rebinned to point 1336. The same counts on a
// second detector at 20 degrees lie from 1.84 to 123.91 degrees, up to 334 steps off. Expected
// counts and esds from an independent rebinning (numpy) of each channel's two-theta interval
// (from the energies of its half-channel edges) onto the bins, esd sqrt(sum f^2 N): points 1,
// 2, 501, 1001, 1336, 2309, 3929 and 3930, and the sum of the counts (4089132 before rounding).
// The square roots of the counts would overstate these esds by up to 86 %.
TEST(ExportGsas, RealSpectrumCountsAtTheirOwnTwoTheta) {
  const fs::path real = VARESKO_REAL_FIXTURES;
  const std::string name = "SiO2_glass_in_PEcell_RT_0GPa.013";
  if (real.empty() || !fs::exists(real / name)) GTEST_SKIP() << "real fixtures not found";
  struct Point {
    std::size_t k;  // from 0
    double count, esd;
  };
  struct Case {
    int detector;
    const char* bank;
    std::vector<Point> points;
    const char* said;
  };
  const Case cases[] = {
      {1,
       "BANK  1     3930     786 CONST  92.291111  1.314165 0 0 ESD",
       {{0, 4.097, 1.738},
        {1, 65.321, 7.627},
        {500, 606.238, 22.021},
        {1000, 2010.885, 38.037},
        {1335, 2300.791, 34.667},
        {2308, 1434.149, 36.678},
        {3928, 53.631, 6.815},
        {3929, 48.237, 6.822}},
       " Points up to   54.08 steps from start + k * step: their counts are rebinned onto it."},
      {2,
       "BANK  1     3930     786 CONST  183.98418  3.106802 0 0 ESD",
       {{0, 9.875, 1.946},
        {1, 93.345, 7.801},
        {500, 1114.776, 30.514},
        {1000, 2458.233, 38.082},
        {1335, 2087.873, 35.593},
        {2308, 1090.118, 23.691},
        {3928, 31.857, 3.171},
        {3929, 39.456, 5.580}},
       " Points up to  334.19 steps from start + k * step: their counts are rebinned onto it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detector);
    ScratchDir dir;
    std::string file = (dir.path() / name).string();
    if (c.detector == 1) {
      fs::copy_file(real / name, file);
    } else {
      // The real counts on both detectors of a two-element file, the second at 20 degrees.
      std::string text = read_file(real / name);
      std::string two = "VERSION:    3.1\nELEMENTS:              2\nCHANNELS:           4000\n"
                        "CAL_OFFSET:  8.8112198e-002  8.8112198e-002\n"
                        "CAL_SLOPE:  3.1493530e-002  3.1493530e-002\nCAL_QUAD:  0  0\n"
                        "TWO_THETA:  9.9946346  20\nDATA: \n";
      for (const std::string& l : lines_of(text.substr(text.find("DATA:")))) {
        if (l.find_first_of("0123456789") == std::string::npos) continue;
        two += l + " " + l + "\n";
      }
      file = (dir.path() / "sio2two.001").string();
      write_file(file, two);
    }
    TestSession t("dialog ok\ntype \"0.5\"\n");
    Session& s = t.s;
    s.info_level.level = 3;
    s.data_file_state.file_type = 1;
    s.plot_titles.default_title_1 = "real";
    s.current_pattern.data_file_name = file;
    ASSERT_EQ(RDAPS(s, ReadMode::given_name), kReadComplete) << t.transcript();
    ASSERT_EQ(s.current_pattern.npts, 4000);
    show_detector(s, c.detector);
    s.current_pattern.ipl1 = 1;
    s.current_pattern.ipl2 = 4000;
    export_gsas(s, false);
    const auto lines =
        lines_of(read_file(written_file(dir, std::string(".gsas") + std::to_string(c.detector))));
    ASSERT_EQ(lines.size(), 2u + 786u) << t.transcript();
    EXPECT_EQ(lines[1], c.bank);
    const BankRecords bank = bank_records(lines);
    ASSERT_EQ(bank.counts.size(), 3930u);
    ASSERT_EQ(bank.esds.size(), 3930u);
    for (const Point& p : c.points) {
      SCOPED_TRACE(p.k + 1);
      EXPECT_NEAR(bank.counts[p.k], p.count, 1.0);
      // The two computations draw a channel's edges a little apart (half-channel energies, or
      // halfway between the channels' two-theta): within 0.6 % of each other.
      EXPECT_NEAR(bank.esds[p.k], p.esd, 0.006 * p.esd + 0.005);
    }
    long long sum = 0;
    for (int v : bank.counts) sum += v;
    EXPECT_NEAR(static_cast<double>(sum), 4089132.0, 40.0);
    EXPECT_TRUE(has_line(t, c.said)) << t.transcript();
  }
}

// No export writes a number as asterisks or runs two numbers together: a value too wide for
// its field takes fewer decimals, or a wider field; a GSAS count (fixed columns) that does not
// fit is refused and the earlier file stays.
TEST(ExportFields, NumbersWiderThanTheirFields) {
  ScratchDir dir;
  {
    TestSession t("dialog ok\n");
    load_spectrum(t.s, dir);
    t.s.current_pattern.y_values[5] = 1234567.875f;
    t.s.current_pattern.ipl1 = 5;
    t.s.current_pattern.ipl2 = 5;
    t.s.detector_calibration.jones_wavelength = 0.5f;
    export_jones(t.s, false);
    EXPECT_EQ(lines_of(read_file(dir.path() / "data" / "cell.jones3")),
              std::vector<std::string>{"    12.105 1234567.9"});
  }
  {
    TestSession t;
    load_spectrum(t.s, dir);
    t.s.current_pattern.y_values[5] = 123456792.0f;
    export_xy(t.s, false);
    const auto lines = lines_of(read_file(dir.path() / "cell.xy3"));
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[6], "     0.040 123456792.");
  }
  {
    // 40000 points: the two counts of the summary stay apart. (The export of the session
    // before would be asked about.)
    fs::remove(dir.path() / "cell.xy3");
    TestSession t;
    load_spectrum(t.s, dir);
    CurrentPattern& cp = t.s.current_pattern;
    cp.npts = 40000;
    cp.ipl2 = 40000;
    export_xy(t.s, false);
    EXPECT_TRUE(has_line(t, " 40000 40000 Data points written to file cell.xy3                      "))
        << t.transcript();
  }
  {
    TestSession t("type \"0.5\"\n");
    load_spectrum(t.s, dir);
    t.s.current_pattern.y_values[7] = 1.5e8f;
    write_file(dir.path() / "cell.gsas3", "an earlier export\n");
    export_gsas(t.s, false);
    EXPECT_EQ(read_file(dir.path() / "cell.gsas3"), "an earlier export\n");
    // Rebinned onto the step, the count is 147259952 (an independent rebinning).
    EXPECT_NE(t.transcript().find(" Error: the count   1472599"), std::string::npos)
        << t.transcript();
    EXPECT_NE(t.transcript().find(" does not fit the 8 columns of a GSAS count: cell.gsas3 not "
                                  "written.\n"),
              std::string::npos)
        << t.transcript();
    EXPECT_EQ(t.transcript().find("written to file"), std::string::npos);
  }
}

// ---- series

// A multi-element file of two detectors and three channels: offset 0.5 keV, slope 0.25 keV,
// two-theta 8 and 10 degrees; detector 1 counts 3, 4, 5 and detector 2 counts 30, 40, 50
// (times scale). Its header file gives the sample name and the titles.
void write_me_file(const fs::path& file, const fs::path& header, const std::string& sample,
                   int scale = 1) {
  std::string s = "VERSION:    3.1\nELEMENTS:              2\nCHANNELS:           3\n";
  s += "CAL_OFFSET:  0.5  0.5\nCAL_SLOPE:  0.25  0.25\nCAL_QUAD:  0  0\nTWO_THETA:  8  10\n";
  s += "DATA: \n";
  for (int c = 0; c < 3; ++c)
    s += " " + std::to_string((3 + c) * scale) + " " + std::to_string((30 + 10 * c) * scale) + "\n";
  write_file(file, s);
  write_file(header, sample + "\nheader\nTitle one\nTitle two\n-\n-\n-\n-\n"
                     "Two-theta of detector 1:  8.00000\n");
}

// On a full disk an export leaves no empty or partial file: an earlier export of the same name
// stays as it was, the failure is reported, and no count of written points is shown.
TEST(ExportFiles, FullDiskKeepsTheEarlierFile) {
  ScratchDir dir;
  const std::string d = dir.path().string() + "/";
  struct Case {
    const char* what;
    std::string script;
    void (*run)(Session&);
    std::string file;  // as reported
  };
  const Case cases[] = {
      // The earlier exports in the working folder are asked about: Yes.
      {"XY", "answer Yes\n", [](Session& s) { export_xy(s, false); }, "cell.xy3"},
      {"Jones", "dialog ok\n", [](Session& s) { export_jones(s, false); },
       d + "data/cell.jones3"},
      {"GSAS", "type \"0.5\"\nanswer Yes\n", [](Session& s) { export_gsas(s, false); },
       "cell.gsas3"},
      {"GSAS EDS", "type \"-1\"\nanswer Yes\n", [](Session& s) { export_gsas(s, false); },
       "cell.gsas3"},
      {"D vs I", "choose \"" + d + "run.001\"\nchoose \"" + d + "run.001\"\n",
       [](Session& s) { export_d_vs_i(s, false); }, d + "cellA.001_run_001.DvsI1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession t(c.script);
    Session& s = t.s;
    load_spectrum(s, dir);
    s.data_file_state.file_type = 1;
    s.info_level.level = 3;
    write_me_file(dir.path() / "run.001", dir.path() / "run_001.hdr", "cellA.001");
    write_file(c.file, "an earlier export\n");
    {
      FileSizeLimit full(40);
      ASSERT_TRUE(full.ok());
      c.run(s);
    }
    EXPECT_EQ(read_file(c.file), "an earlier export\n");
    const std::string text = t.transcript();
    EXPECT_TRUE(has_line(t, " Error: can not write " + c.file)) << text;
    EXPECT_EQ(text.find("written to file"), std::string::npos) << text;
    EXPECT_EQ(text.find(" File: "), std::string::npos) << text;
    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  }
}

// The names of the D vs I files in `dir`, sorted.
std::vector<std::string> d_vs_i_files(const ScratchDir& dir) {
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.find("DvsI") != std::string::npos) written.push_back(name);
  }
  std::sort(written.begin(), written.end());
  return written;
}

// A run over run.001 to run.003 whose run.002 is missing, or is there but holds no data
// (passed over as a missing member is, and said): nothing is written for it, and each file
// read is exported as its own.
TEST(ExportSeries, DvsIOverAnApsRun) {
  struct Case {
    const char* what;
    const char* member;  // run.002; nullptr: no file
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"header lines only", "VERSION:    3.1\nELEMENTS:              2\nCHANNELS:           3\n"},
      {"no rows", "VERSION:    3.1\nELEMENTS:              2\nCHANNELS:           3\nDATA:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_me_file(dir.path() / "run.001", dir.path() / "run_001.hdr", "cellA.001");
    write_me_file(dir.path() / "run.003", dir.path() / "run_003.hdr", "cellA.003", 2);
    if (c.member != nullptr) {
      write_file(dir.path() / "run.002", c.member);
      write_file(dir.path() / "run_002.hdr", "cellA.002\nheader\nTitle one\nTitle two\n");
    }
    const std::string d = dir.path().string() + "/";
    TestSession t("choose \"" + d + "run.001\"\nchoose \"" + d + "run.003\"\n");
    Session& s = t.s;
    s.info_level.level = 3;
    s.data_file_state.file_type = 1;
    s.data_file_state.step_dir = 0;  // reads forward all the same
    export_d_vs_i(s, false);
    EXPECT_EQ(s.auto_fit_setup.filefirst, d + "run.001");
    EXPECT_EQ(s.auto_fit_setup.filelast, d + "run.003");
    EXPECT_EQ(s.auto_fit_setup.iauto_numfiles, 3);
    EXPECT_EQ(s.auto_fit_setup.iautocnt, 0);
    EXPECT_EQ(s.data_file_state.step_dir, 1);
    EXPECT_EQ(s.current_pattern.data_file_name, d + "run.003");
    EXPECT_EQ(has_line(t, " *** Passed over (no data in the file): " + d + "run.002"),
              c.member != nullptr)
        << t.transcript();
    // Every detector of each file read; the names follow the sample name and stem of each
    // file; nothing else is written.
    EXPECT_EQ(d_vs_i_files(dir),
              (std::vector<std::string>{"cellA.001_run_001.DvsI1", "cellA.001_run_001.DvsI2",
                                        "cellA.003_run_003.DvsI1", "cellA.003_run_003.DvsI2"}));
    const fs::path d1 = dir.path() / "cellA.003_run_003.DvsI1";
    const fs::path d2 = dir.path() / "cellA.003_run_003.DvsI2";
    EXPECT_EQ(lines_of(read_file(d1)),
              (std::vector<std::string>{"177.74036         6.", "118.49357         8.",
                                        " 88.87018        10."}));
    EXPECT_EQ(lines_of(read_file(d2)),
              (std::vector<std::string>{"142.25729        60.", " 94.83820        80.",
                                        " 71.12865       100."}));
    EXPECT_TRUE(has_line(t, "  File: " + pad(d2.string(), 80))) << t.transcript();
    // The calibration left is that of the pattern shown (detector 1), not of the last
    // detector written.
    EXPECT_EQ(s.data_file_state.jdetect, 1);
    EXPECT_EQ(s.detector_calibration.tthedf, 8.0f);
  }
}

// After a series export the pattern shown is one detector's whole: its number, counts,
// coefficients and two-theta. An export or a pick that follows is named after the detector
// whose data it holds and converts them with that detector's calibration.
TEST(ExportSeries, PatternShownAfterTheRunIsOneDetectorsWhole) {
  struct Case {
    const char* what;
    std::string script;
    void (*run)(Session&);
  };
  const Case cases[] = {
      {"D vs I of every detector", "", [](Session& s) { export_d_vs_i(s, false); }},
      {"Jones of detector 1 of 2", "dialog set 1118 \"0.5\"\ndialog ok\n",
       [](Session& s) { export_jones_multi(s, false); }},
      {"GSAS of detector 1 of 2", "type \"-1\"\n", [](Session& s) { export_gsas_multi(s, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string d = dir.path().string() + "/";
    write_me_file(dir.path() / "run.001", dir.path() / "run_001.hdr", "cellD.001");
    write_me_file(dir.path() / "run.002", dir.path() / "run_002.hdr", "cellD.002");
    TestSession t(c.script + "choose \"" + d + "run.001\"\nchoose \"" + d + "run.002\"\n");
    Session& s = t.s;
    s.data_file_state.file_type = 1;
    s.info_level.level = 3;
    s.peak_fit_setup.multi_det = 1;
    s.peak_fit_setup.detector_selection[1] = 1;
    s.peak_fit_setup.detector_selection[2] = 0;
    c.run(s);
    const int jd = s.data_file_state.jdetect;
    ASSERT_EQ(jd, 1);
    const DetectorCalibration& cal = s.detector_calibration;
    EXPECT_EQ(cal.tthedf, 8.0f);
    EXPECT_EQ(cal.two_theta_code, 8.0f);
    EXPECT_EQ(cal.eparam, cal.ecal[1]);
    EXPECT_EQ(s.current_pattern.y_values[3], 5.0f);
    export_xy(s, false);
    EXPECT_TRUE(fs::exists(dir.path() / "cellD.002_run_002.xy1"));
    EXPECT_FALSE(fs::exists(dir.path() / "cellD.002_run_002.xy2"));
  }
}

// Exports D vs I of run.001 (sample cellA.001), a multi-element file with the given keyword
// lines and data.
void d_vs_i_of_one_file(TestSession& t, const ScratchDir& dir, const std::string& file) {
  write_file(dir.path() / "run.001", "VERSION:    3.1\n" + file);
  write_file(dir.path() / "run_001.hdr", "cellA.001\nheader\nTitle one\nTitle two\n");
  t.s.info_level.level = 3;
  t.s.data_file_state.file_type = 1;
  export_d_vs_i(t.s, false);
}

std::string choose_twice(const ScratchDir& dir, const std::string& name) {
  const std::string path = (dir.path() / name).string();
  return "choose \"" + path + "\"\nchoose \"" + path + "\"\n";
}

// The real series with a dot in its stem: each of its three files gets its own D vs I file.
TEST(ExportSeries, DvsIOfTheRealDottedSeriesWritesEachFile) {
  const fs::path real(VARESKO_REAL_FIXTURES);
  const std::string stem = "P3.3-GPa-T1950C-408psi-Fe-scan";
  if (!fs::exists(real / (stem + ".001"))) GTEST_SKIP() << "no real files";
  ScratchDir dir;
  for (const char* n : {".001", ".002", ".003"}) fs::copy_file(real / (stem + n), dir.path() / (stem + n));
  const std::string d = dir.path().string() + "/";
  // The files carry no titles: the reader asks for title 2 of each.
  TestSession t("choose \"" + d + stem + ".001\"\nchoose \"" + d + stem +
                ".003\"\ndialog ok\ndialog ok\ndialog ok\n");
  t.s.info_level.level = 3;
  t.s.data_file_state.file_type = 1;
  t.s.plot_titles.default_title_1 = "real";
  export_d_vs_i(t.s, false);
  std::vector<std::string> contents;
  for (const char* n : {"_001", "_002", "_003"}) {
    const fs::path file = dir.path() / (stem + n + ".DvsI1");
    ASSERT_TRUE(fs::exists(file)) << file << "\n" << t.transcript();
    contents.push_back(read_file(file));
    EXPECT_EQ(lines_of(contents.back()).size(), 4000u) << file;
  }
  EXPECT_NE(contents[0], contents[1]);
  EXPECT_NE(contents[1], contents[2]);
}

// Channels whose energy is not above 0 have no d-spacing: they are left out of the file, and a
// detector without a two-theta gets no file; both are said.
TEST(ExportSeries, DvsIWritesOnlyDSpacings) {
  ScratchDir dir;
  TestSession t(choose_twice(dir, "run.001"));
  d_vs_i_of_one_file(t, dir,
                     "ELEMENTS:              2\nCHANNELS:           3\n"
                     "CAL_OFFSET:  -0.25  0.5\nCAL_SLOPE:  0.25  0.25\nCAL_QUAD:  0  0\n"
                     "TWO_THETA:  8  0\nDATA: \n 3 30\n 4 40\n 5 50\n");
  // Channel 2 (0.25 keV) alone: d = 6.19927 / (0.25 sin 4 deg), in single precision.
  EXPECT_EQ(lines_of(read_file(dir.path() / "cellA.001_run_001.DvsI1")),
            std::vector<std::string>{"355.48071         5."});
  EXPECT_TRUE(has_line(t, " Detector 1: 2 channels left out of the file: their energy is not "
                          "above 0 keV (no d-spacing)."))
      << t.transcript();
  EXPECT_FALSE(fs::exists(dir.path() / "cellA.001_run_001.DvsI2"));
  EXPECT_TRUE(has_line(t, " Error in Export D vs I: detector 2 has no two-theta (none in the "
                          "data, or 0): no d-spacings, no file."))
      << t.transcript();
}

// A collection made again (run.001_2, run.002_2) beside the first (run.001, run.002): a run
// over it exports its own files, where the members were once named without the "_2" (the first
// collection's files exported in its place); and a first and a last file of the two
// collections are no run (the box; D vs I then ends, with nothing read).
TEST(ExportSeries, DvsIOverACollectionMadeAgain) {
  struct Case {
    const char* what;
    const char* first;
    const char* last;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"the collection made again", "run.001_2", "run.002_2",
       {"cellB.001_run_001_2.DvsI1", "cellB.001_run_001_2.DvsI2", "cellB.002_run_002_2.DvsI1",
        "cellB.002_run_002_2.DvsI2"}},
      {"the first collection", "run.001", "run.002",
       {"cellA.001_run_001.DvsI1", "cellA.001_run_001.DvsI2", "cellA.002_run_002.DvsI1",
        "cellA.002_run_002.DvsI2"}},
      {"a first file of one, a last of the other", "run.001_2", "run.002", {}},
      {"a first file of one, a last of the other, reversed", "run.001", "run.002_2", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const char* n : {"001", "002"}) {
      const std::string num(n);
      write_me_file(dir.path() / ("run." + num), dir.path() / ("run_" + num + ".hdr"),
                    "cellA." + num);
      write_me_file(dir.path() / ("run." + num + "_2"), dir.path() / ("run_" + num + "_2.hdr"),
                    "cellB." + num);
    }
    const std::string d = dir.path().string() + "/";
    const bool refused = c.written.empty();
    TestSession t("choose \"" + d + c.first + "\"\nchoose \"" + d + c.last + "\"\n" +
                  (refused ? "answer OK\n" : ""));
    Session& s = t.s;
    s.info_level.level = 3;
    s.data_file_state.file_type = 1;
    export_d_vs_i(s, false);
    EXPECT_EQ(t.fe.actions_left(), 0u) << t.transcript();
    EXPECT_EQ(t.transcript().find("[box] Export / DvsI | Filenames do not match. Try again.") !=
                  std::string::npos,
              refused)
        << t.transcript();
    EXPECT_EQ(d_vs_i_files(dir), c.written);
    if (!refused) EXPECT_EQ(s.current_pattern.data_file_name, d + c.last);
  }
}

// A d-spacing of 1000 A or more keeps its 9 columns with fewer decimals, never asterisks.
TEST(ExportSeries, DvsILargeDSpacingKeepsItsField) {
  ScratchDir dir;
  TestSession t(choose_twice(dir, "run.001"));
  d_vs_i_of_one_file(t, dir,
                     "ELEMENTS:              1\nCHANNELS:           3\nCAL_OFFSET:  0.01\n"
                     "CAL_SLOPE:  0.25\nCAL_QUAD:  0\nTWO_THETA:  8\nDATA: \n 3\n 4\n 5\n");
  // d = 6.19927 / (E sin 4 deg) at 0.01, 0.26 and 0.51 keV, in single precision.
  EXPECT_EQ(lines_of(read_file(dir.path() / "cellA.001_run_001.DvsI1")),
            (std::vector<std::string>{"8887.0176         3.", "341.80838         4.",
                                      "174.25525         5."}));
}

TEST(ExportSeries, NslsRunListAndSetUpFailures) {
  ScratchDir dir;
  const std::string d = dir.path().string() + "/";
  for (const char* n : {"scan0998", "scan0999", "scan1000"}) {
    write_me_file(dir.path() / (std::string(n) + ".med"), dir.path() / (std::string(n) + ".hdr"),
                  n);
  }
  {
    // A run across 1000 reads the names chosen.
    TestSession t("choose \"" + d + "scan0998.med\"\nchoose \"" + d + "scan1000.med\"\n");
    t.s.info_level.level = 2;
    export_d_vs_i(t.s, false);
    EXPECT_EQ(t.s.auto_fit_setup.iauto_numfiles, 3);
    EXPECT_EQ(t.s.current_pattern.data_file_name, d + "scan1000.med");
    EXPECT_EQ(t.transcript().find("Error opening APS datafile"), std::string::npos)
        << t.transcript();
  }
  {
    // The list file of the automatic fitting names the files.
    write_file(dir.path() / "files.list", d + "scan0999.med\n" + d + "scan0998.med\n");
    TestSession t("choose \"" + d + "files.list\"\nchoose \"" + d + "scan0998.med\"\n");
    t.s.auto_fit_setup.iautofilesource = 1;
    t.s.info_level.level = 3;
    export_d_vs_i(t.s, false);
    EXPECT_EQ(t.s.auto_fit_setup.iauto_numfiles, 999);
    EXPECT_EQ(t.s.current_pattern.data_file_name, d + "scan0998.med");
    EXPECT_FALSE(t.s.units.is_open(kAutoListUnit));
  }
  struct Case {
    const char* what;
    std::string script;
    std::string transcript_end;
  };
  const Case cases[] = {
      {"bases differ", "choose \"" + d + "scan0998.med\"\nchoose \"" + d + "files.list\"\nanswer OK\n",
       "[box] Export / DvsI | Filenames do not match. Try again. | OK\n"},
      {"both cancelled", "choose cancel\nchoose cancel\nanswer OK\n",
       "[box] KOLVA / Auto | Problem with auto file selection. Check setup. | OK\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession t(c.script);
    t.s.info_level.level = 3;
    export_d_vs_i(t.s, false);
    const std::string text = t.transcript();
    ASSERT_GE(text.size(), c.transcript_end.size());
    EXPECT_EQ(text.substr(text.size() - c.transcript_end.size()), c.transcript_end) << text;
  }
  {
    TestSession t("choose \"" + d + "nolist.list\"\nchoose \"" + d + "x\"\nanswer OK\n");
    t.s.auto_fit_setup.iautofilesource = 1;
    export_d_vs_i(t.s, false);
    EXPECT_NE(t.transcript().find("[box] KOLVA / Auto | Can not open auto list file. | OK"),
              std::string::npos);
  }
}

// An auto list file that names no data file is said, as the automatic run says it.
TEST(ExportSeries, AnEmptyListSaysSo) {
  struct Case {
    const char* what;
    void (*run)(Session&);
    const char* before;  // the answers asked before the choosers
    const char* list;
  };
  const Case cases[] = {
      {"D vs I", [](Session& s) { export_d_vs_i(s, false); }, "", ""},
      {"Jones", [](Session& s) { export_jones_multi(s, false); }, "dialog ok\n", "\n   \n"},
      {"GSAS", [](Session& s) { export_gsas_multi(s, false); }, "type \"0.5\"\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string list = (dir.path() / "files.list").string();
    write_file(list, c.list);
    TestSession t(std::string(c.before) + "choose \"" + list + "\"\nchoose \"" + list +
                  "\"\nanswer OK\n");
    t.s.auto_fit_setup.iautofilesource = 1;
    t.s.peak_fit_setup.multi_det = 1;
    c.run(t.s);
    EXPECT_NE(
        t.transcript().find("[box] KOLVA / Auto | The auto list file holds no file names. | OK"),
        std::string::npos)
        << t.transcript();
    EXPECT_FALSE(t.s.units.is_open(kAutoListUnit));
  }
}

TEST(ExportSeries, JonesAndGsasOfTheTickedDetectors) {
  ScratchDir dir;
  const std::string d = dir.path().string() + "/";
  write_me_file(dir.path() / "run.001", dir.path() / "run_001.hdr", "cellB.001");
  write_me_file(dir.path() / "run.002", dir.path() / "run_002.hdr", "cellB.002");
  const std::string choose = "choose \"" + d + "run.001\"\nchoose \"" + d + "run.002\"\n";
  auto files_of = [&](const std::string& ext) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string n = e.path().filename().string();
      if (n.find(ext) != std::string::npos) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  {
    // "Use multiple detectors" off: every file read, nothing written.
    TestSession t("dialog ok\n" + choose);
    t.s.data_file_state.file_type = 1;
    t.s.info_level.level = 3;
    export_jones_multi(t.s, false);
    EXPECT_TRUE(files_of(".jones").empty());
    EXPECT_EQ(t.s.current_pattern.data_file_name, d + "run.002");
    EXPECT_TRUE(has_line(t, " \"Use multiple detectors\" is off in the KOLVA General Setup: no "
                            "Jones files are written."))
        << t.transcript();
  }
  {
    TestSession t("dialog set 1118 \"0.5\"\ndialog ok\n" + choose);
    Session& s = t.s;
    s.data_file_state.file_type = 1;
    s.info_level.level = 3;
    s.peak_fit_setup.multi_det = 1;
    s.peak_fit_setup.detector_selection[1] = 0;
    s.peak_fit_setup.detector_selection[2] = 1;
    s.data_file_state.jdetect = 0;
    export_jones_multi(s, false);
    EXPECT_EQ(files_of(".jones"),
              (std::vector<std::string>{"cellB.001_run_001.jones2", "cellB.002_run_002.jones2"}));
    // The detector shown before the run (detector 1 for none) is shown again, with the last
    // file's counts and its own two-theta, not the last detector written.
    EXPECT_EQ(s.data_file_state.jdetect, 1);
    EXPECT_EQ(s.detector_counts.cur_det, 1);
    EXPECT_EQ(s.detector_calibration.two_theta_code, 8.0f);
    EXPECT_EQ(s.detector_calibration.tthedf, 8.0f);
    EXPECT_EQ(s.current_pattern.y_values[3], 5.0f);
    EXPECT_EQ(lines_of(read_file(dir.path() / "cellB.002_run_002.jones2")).size(), 3u);
  }
  {
    // GSAS: the wavelength asked once for the run; -1 writes energy-dispersive banks.
    TestSession t("type \"-1\"\n" + choose);
    Session& s = t.s;
    s.data_file_state.file_type = 1;
    s.info_level.level = 3;
    s.peak_fit_setup.multi_det = 1;
    export_gsas_multi(s, false);
    // Each file of the run has its own GSAS names, as its Jones names: the sample name holds
    // no extension to cut.
    EXPECT_EQ(files_of(".gsas"),
              (std::vector<std::string>{"cellB.001_run_001.gsas1", "cellB.001_run_001.gsas2",
                                        "cellB.002_run_002.gsas1", "cellB.002_run_002.gsas2"}));
    EXPECT_FALSE(s.units.is_open(kGsasPromptUnit));
    const auto lines = lines_of(read_file(dir.path() / "cellB.002_run_002.gsas2"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(0, 20), "BANK  1      3     1");
    EXPECT_EQ(lines[2], "      40      50       0");
  }
}

// With "Use multiple detectors" on, a run that can write nothing says why: no detector ticked
// at all, or none of the ticked detectors in a file (reading a file of two detectors unticks
// detectors 3 to 12). A GSAS wavelength too long for a detector
// leaves that detector out and says so; nothing is asked again.
TEST(ExportSeries, WhatIsNotWrittenIsSaid) {
  ScratchDir dir;
  const std::string d = dir.path().string() + "/";
  write_me_file(dir.path() / "run.001", dir.path() / "run_001.hdr", "cellC.001");
  write_me_file(dir.path() / "run.002", dir.path() / "run_002.hdr", "cellC.002");
  const std::string choose = "choose \"" + d + "run.001\"\nchoose \"" + d + "run.002\"\n";
  struct Case {
    const char* what;
    std::string script;
    void (*run)(Session&);
    int ticked;  // the one detector ticked, 0 for none
    std::vector<std::string> said;
    const char* not_said;
  };
  const Case cases[] = {
      {"Jones, no detector ticked", "dialog ok\n" + choose,
       [](Session& s) { export_jones_multi(s, false); }, 0,
       {" No detector is ticked in the KOLVA General Setup: no Jones files are written."}, ""},
      {"GSAS, no detector ticked", "type \"0.5\"\n" + choose,
       [](Session& s) { export_gsas_multi(s, false); }, 0,
       {" No detector is ticked in the KOLVA General Setup: no GSAS files are written."}, ""},
      {"Jones, the ticked detector is not in the files", "dialog ok\n" + choose,
       [](Session& s) { export_jones_multi(s, false); }, 5,
       {" No detector ticked in the KOLVA General Setup is in " + d + "run.001: nothing written "
        "for it.",
        " No detector ticked in the KOLVA General Setup is in " + d + "run.002: nothing written "
        "for it."},
       ""},
      // 200 A is longer than twice the smallest d-spacing of detector 1 (88.9 A at 1 keV).
      {"GSAS, a wavelength too long", "type \"200\"\n" + choose,
       [](Session& s) { export_gsas_multi(s, false); }, 1,
       {" Wavelength too long for detector  1: no GSAS file written for it."},
       "try again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession t(c.script);
    Session& s = t.s;
    s.data_file_state.file_type = 1;
    s.info_level.level = 3;
    s.peak_fit_setup.multi_det = 1;
    for (int k = 1; k <= 10; ++k) s.peak_fit_setup.detector_selection[k] = 0;
    if (c.ticked > 0) s.peak_fit_setup.detector_selection[c.ticked] = 1;
    c.run(s);
    for (const std::string& line : c.said) EXPECT_TRUE(has_line(t, line)) << t.transcript();
    if (*c.not_said) {
      EXPECT_EQ(t.transcript().find(c.not_said), std::string::npos);
    }
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string n = e.path().filename().string();
      EXPECT_TRUE(n.find(".jones") == std::string::npos && n.find(".gsas") == std::string::npos)
          << n;
    }
    // Every file of the run was read.
    EXPECT_EQ(s.current_pattern.data_file_name, d + "run.002");
  }
}

}  // namespace
}  // namespace varesko

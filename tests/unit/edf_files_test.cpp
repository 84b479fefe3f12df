#include "core/edf_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/menu_commands.h"
#include "core/startup_loads.h"
#include "platform/fortran_io.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::read_file;
using test_support::write_file;

using test_support::ScratchDir;
using test_support::TestSession;

// Fills detectors 1..n with distinct calibrations that need all 17 digits.
void set_calibration(Session& s, int n) {
  s.detector_counts.ndet = n;
  for (int j = 1; j <= n; ++j) {
    s.detector_calibration.ecal[j] = {0.1 * j + 1.0 / 3.0, 0.0312345678901234567 / j,
                                      -1.23456789e-7 * j, 4.0e-12 / (j + 2)};
    s.detector_calibration.tth_detector[j] = 6.5123456f - 0.25f * static_cast<float>(j);
    s.energy_calibration_setup.fitted_description[j] = "Detector " + std::to_string(j) +
                                                       std::string(75, '.') +
                                                       " tail after column 80 " + std::to_string(j);
  }
}

// One detector's six records as the writer lays them out.
std::string edf_detector(const std::string& c0) {
  return c0 + "\n" + std::string(6, ' ') + "0.31603590000000000E-01\n" + std::string(30, ' ') +
         "\n" + std::string(30, ' ') + "\n" + " 2.5033941\n" + "Det\n";
}

TEST(EdfFiles, WrittenFileReadsBackAtStartUp) {
  ScratchDir dir;
  TestSession t;
  set_calibration(t.s, 3);
  t.s.data_file_state.base_name = "run12";
  t.s.info_level.level = 1;
  write_edf_file(t.s, false);
  EXPECT_NE(t.transcript().find(" EDF parameters written to file: run12.edf"), std::string::npos);

  const std::string text = read_file(dir.path() / "run12.edf");
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "       0.43333333333333335E+00");  // E30.17
  for (int i = 0; i < 4; ++i) std::getline(lines, line);
  EXPECT_EQ(line, " 6.2623458");  // F10.7 of the single-precision two-theta
  std::getline(lines, line);
  EXPECT_EQ(line.size(), 120u);  // the description with its trailing blanks

  TestSession back;
  back.s.detector_counts.ndet = 3;
  load_startup_edf(back.s);
  const auto& a = t.s.detector_calibration;
  const auto& b = back.s.detector_calibration;
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(b.ecal[j], a.ecal[j]) << j;  // 17 significant digits carry every double
    EXPECT_EQ(b.ecal_backup[j], a.ecal[j]) << j;
    EXPECT_EQ(b.tth_detector[j], a.tth_detector[j]) << j;
    EXPECT_EQ(b.edf_description[j],
              t.s.energy_calibration_setup.fitted_description[j].substr(0, 80))
        << j;
  }
  EXPECT_EQ(b.eparam, a.ecal[1]);
  EXPECT_EQ(b.tthedf, a.tth_detector[1]);
  EXPECT_EQ(b.two_theta_code, a.tth_detector[1]);
  EXPECT_EQ(b.edf_in_use, 1);
  EXPECT_EQ(b.edf_loaded, 1);
  EXPECT_EQ(back.transcript(),
            "\n"
            "  1  edf file(s) found.\n"
            " Energy calibration parameters for  3 Detectors read from run12.edf\n"
            "  0.43333333333333335E+00\n"
            "  0.31234567890123455E-01\n"
            " -0.12345678899999999E-06\n"
            "  0.13333333333333334E-11\n"
            " Two-Theta =    6.26235\n"
            " Detector 1" +
                std::string(70, '.') + "\n");
  // Written again after the start-up load, the file keeps its descriptions.
  back.s.data_file_state.base_name = "again";
  write_edf_file(back.s, false);
  EXPECT_EQ(read_file(dir.path() / "again.edf"), text);
}

TEST(EdfFiles, WriteNeedsADataFileAndAWritableFolder) {
  ScratchDir dir;
  TestSession t;
  set_calibration(t.s, 2);
  write_edf_file(t.s, false);
  EXPECT_EQ(t.transcript(), " ***  EDF file not written: no data file has been read.\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".edf"));

  TestSession u;
  set_calibration(u.s, 2);
  u.s.data_file_state.base_name = "no-such-folder/run";
  write_edf_file(u.s, false);
  EXPECT_EQ(u.transcript(), " ***  Error writing EDF file: no-such-folder/run.edf\n");
}

// After an imported pattern (XY, chi, waveform) the calibrations held are the last
// multi-element file's: they are not written under the imported file's name.
TEST(EdfFiles, WriteRefusesAnImportedPattern) {
  struct Case {
    const char* what;
    const char* file;
    std::string text;
    void (*import)(Session&, bool);
    const char* script;
  };
  const Case cases[] = {
      {"XY", "scan.xy", "10 500\n11 600\n", import_xy, "answer No\nchoose \"scan.xy\"\n"},
      {"chi", "run_1.chi", "t\nh\nh\nh\n10 1\n11 2\n", read_chi_file,
       "choose \"run_1.chi\"\n"},
      {"waveform", "echo.udat", "Htime: 1.0E-4\nHpoints: 5000\n0.1 5\n0.2 7\n",
       import_ultrasonic_waveform, "choose \"echo.udat\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir.path() / c.file, c.text);
    TestSession t(c.script);
    set_calibration(t.s, 2);
    t.s.info_level.level = 3;
    t.fe.run_command([&] { c.import(t.s, false); });
    ASSERT_EQ(t.s.current_pattern.detector_data, 0) << t.transcript();
    ASSERT_FALSE(t.s.data_file_state.base_name.empty());
    const std::size_t before = t.transcript().size();
    write_edf_file(t.s, false);
    EXPECT_EQ(t.transcript().substr(before),
              " Write EDF data: the data are a single imported pattern, without detectors; "
              "nothing changed.\n");
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_NE(e.path().extension(), ".edf") << e.path();
  }
}

// A data file named (or whose sample is named) default would write default.edf, the calibration
// a session starts with when it finds no other: asked first, No keeps the file.
TEST(EdfFiles, WriteAsksBeforeTheStartUpDefault) {
  struct Case {
    const char* base;
    const char* answer;
    bool written;
  };
  for (const Case& c : {Case{"default", "No", false}, Case{"DEFAULT", "No", false},
                        Case{"default", "Yes", true}}) {
    SCOPED_TRACE(std::string(c.base) + " " + c.answer);
    ScratchDir dir;
    const std::string name = std::string(c.base) + ".edf";
    write_file(dir.path() / name, "start-up calibration\n");
    TestSession t(std::string("answer ") + c.answer + "\n");
    set_calibration(t.s, 2);
    t.s.data_file_state.base_name = c.base;
    write_edf_file(t.s, false);
    EXPECT_NE(t.transcript().find("[box] Varesko / Write EDF data | This data file's EDF file is " +
                                  name + ", the calibration a session starts with when it finds "
                                  "no other. Write it? | " + c.answer),
              std::string::npos)
        << t.transcript();
    EXPECT_EQ(read_file(dir.path() / name) == "start-up calibration\n", !c.written);
    if (!c.written) {
      EXPECT_NE(t.transcript().find(" ***  EDF file not written: " + name +
                                    " is the start-up calibration.\n"),
                std::string::npos);
    }
  }
  // Any other name is written without a question.
  ScratchDir dir;
  TestSession t;
  set_calibration(t.s, 2);
  t.s.data_file_state.base_name = "defaults";
  write_edf_file(t.s, false);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "defaults.edf"));
  EXPECT_EQ(t.transcript().find("[box]"), std::string::npos);
}

TEST(EdfFiles, WriterKeepsTwoThetaOutsideItsFieldReadable) {
  ScratchDir dir;
  TestSession t;
  set_calibration(t.s, 2);
  t.s.detector_calibration.tth_detector[1] = 123.25f;
  t.s.detector_calibration.tth_detector[2] = -12.5f;
  t.s.data_file_state.base_name = "wide";
  write_edf_file(t.s, false);
  TestSession back;
  back.s.detector_counts.ndet = 2;
  load_startup_edf(back.s);
  EXPECT_EQ(back.s.detector_calibration.tth_detector[1], 123.25f);
  EXPECT_EQ(back.s.detector_calibration.tth_detector[2], -12.5f);
}

TEST(EdfFiles, StartUpTakesTheLastListedFile) {
  ScratchDir dir;
  write_file(dir.path() / "a.edf", edf_detector("0.1"));
  write_file(dir.path() / "B.EDF", edf_detector("0.2"));
  write_file(dir.path() / "c.txt", edf_detector("0.3"));
  TestSession t;
  t.s.detector_counts.ndet = 1;
  load_startup_edf(t.s);
  EXPECT_EQ(t.s.data_file_state.edf_name, (std::filesystem::current_path() / "B.EDF").string());
  EXPECT_EQ(t.s.detector_calibration.ecal[1][0], 0.2);
  EXPECT_EQ(t.s.detector_calibration.ecal[1][1], 0.0316035900000000);
  EXPECT_EQ(t.s.detector_calibration.tth_detector[1], 2.5033941f);
  EXPECT_EQ(t.transcript().substr(0, 25), "\n  2  edf file(s) found.\n");
}

TEST(EdfFiles, StartUpFallsBackToTheAlternateFolder) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "alt");
  write_file(dir.path() / "alt" / "default.edf", edf_detector("0.5"));
  TestSession t;
  t.s.detector_counts.ndet = 1;
  t.s.file_paths.alt_path = (dir.path() / "alt").string() + "/";
  t.s.file_paths.alt_path_set = 4;
  load_startup_edf(t.s);
  EXPECT_EQ(t.s.data_file_state.edf_name, t.s.file_paths.alt_path + "default.edf");
  EXPECT_EQ(t.s.detector_calibration.ecal[1][0], 0.5);
  EXPECT_EQ(t.s.detector_calibration.edf_in_use, 1);

  TestSession none;
  none.s.detector_counts.ndet = 1;
  load_startup_edf(none.s);
  EXPECT_EQ(none.transcript(),
            "\n  0  edf file(s) found.\n\n ***  DEFAULT.EDF - file not found.\n");
  EXPECT_EQ(none.s.detector_calibration.edf_in_use, 0);
  EXPECT_EQ(none.s.data_file_state.edf_name, "default.edf");
}

// Start-up files that give no complete detector leave the data files' own calibration in use;
// a detector is taken whole or not at all.
TEST(EdfFiles, StartUpWithEmptyOrBrokenFiles) {
  struct Case {
    const char* what;
    std::string text;
    int in_use;
    int loaded;
    const char* message;
  };
  const std::string one = edf_detector("0.7");
  const Case cases[] = {
      {"empty", "", 0, 0, " ***  No detector read from default.edf: EDF calibration not used."},
      {"first record bad", "abc\n", 0, 0, " Error while reading DEFAULT.EDF file."},
      {"second detector cut short", one + "0.9\n0.8\n", 1, 1,
       " Energy calibration parameters for  1 Detectors read from default.edf"},
      {"second detector broken", one + "0.9\n0.8\nx\n", 1, 1,
       " Error while reading DEFAULT.EDF file."},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file(dir.path() / "default.edf", c.text);
    TestSession t;
    t.s.detector_counts.ndet = 2;
    t.s.detector_calibration.ecal[2] = {9.0, 9.0, 9.0, 9.0};
    load_startup_edf(t.s);
    EXPECT_EQ(t.s.detector_calibration.edf_in_use, c.in_use) << c.what;
    EXPECT_EQ(t.s.detector_calibration.edf_loaded, c.loaded) << c.what;
    EXPECT_NE(t.transcript().find(std::string(c.message) + "\n"), std::string::npos)
        << c.what << "\n"
        << t.transcript();
    // Detector 2 never completed: cleared by the load, not half read.
    EXPECT_EQ(t.s.detector_calibration.ecal[2], (Coefficients{0, 0, 0, 0})) << c.what;
    EXPECT_EQ(t.s.detector_calibration.ecal_backup[2], (Coefficients{0, 0, 0, 0})) << c.what;
  }
}

TEST(EdfFiles, ReadCommandTakesTheActiveDetector) {
  ScratchDir dir;
  TestSession w;
  set_calibration(w.s, 3);
  w.s.data_file_state.base_name = "full";
  write_edf_file(w.s, false);

  TestSession t("choose \"full.edf\"\nchoose cancel\n");
  t.s.detector_counts.ndet = 3;
  t.s.data_file_state.jdetect = 3;
  read_edf_file(t.s, false);
  const auto& cal = t.s.detector_calibration;
  const auto& wrote = w.s.detector_calibration;
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(cal.ecal[j], wrote.ecal[j]) << j;
    EXPECT_EQ(cal.tth_detector_backup[j], wrote.tth_detector[j]) << j;
    // All 120 characters of the description come back.
    EXPECT_EQ(t.s.energy_calibration_setup.fitted_description[j],
              w.s.energy_calibration_setup.fitted_description[j])
        << j;
  }
  EXPECT_EQ(cal.eparam, wrote.ecal[3]);
  EXPECT_EQ(cal.ecal_backup[3], wrote.ecal[3]);
  EXPECT_EQ(cal.tthedf, wrote.tth_detector[3]);
  EXPECT_EQ(cal.two_theta_code, wrote.tth_detector[3]);
  EXPECT_EQ(cal.edf_in_use, 1);
  const std::string tr = t.transcript();
  EXPECT_NE(tr.find(" Energy calibration parameters for  3 Detectors read from " +
                    (dir.path() / "full.edf").string() +
                    "\n\n Energy calibration parameters for detector  3\n"),
            std::string::npos)
      << tr;
  EXPECT_NE(tr.find(" Two-Theta =    5.76235\n Detector 3" + std::string(70, '.') + "\n"),
            std::string::npos)
      << tr;

  // Cancel reads the previous choice again.
  t.s.detector_calibration.ecal[2] = {};
  read_edf_file(t.s, false);
  EXPECT_EQ(cal.ecal[2], wrote.ecal[2]);
}

TEST(EdfFiles, ReadCommandFailures) {
  ScratchDir dir;
  write_file(dir.path() / "short.edf", edf_detector("0.25"));
  TestSession t("choose \"missing.edf\"\nchoose \"short.edf\"\n");
  t.s.detector_counts.ndet = 2;
  t.s.detector_calibration.ecal[2] = {1, 2, 3, 4};
  read_edf_file(t.s, false);
  EXPECT_EQ(t.transcript(), "[choose] Open | missing.edf\n\n ***  EDF file not found.\n");
  read_edf_file(t.s, false);
  EXPECT_NE(t.transcript().find("\n\n Error or E-O-F while reading EDF file.\n"
                                " Energy calibration parameters for  1 Detectors read from "),
            std::string::npos);
  // The detector the file lacks keeps its values.
  EXPECT_EQ(t.s.detector_calibration.ecal[2], (Coefficients{1, 2, 3, 4}));
  EXPECT_EQ(t.s.detector_calibration.ecal[1][0], 0.25);
  EXPECT_EQ(t.s.detector_calibration.edf_in_use, 1);
}

// A chosen file that gives no detector (missing, empty) leaves the values in use, and with them
// the name of the file they came from: the titles and warnings that name it stay true.
TEST(EdfFiles, AFileThatGivesNoDetectorKeepsTheNameInUse) {
  ScratchDir dir;
  write_file(dir.path() / "good.edf", edf_detector("0.25"));
  write_file(dir.path() / "empty.edf", "");
  TestSession t("choose \"good.edf\"\nchoose \"missing.edf\"\nchoose \"empty.edf\"\n");
  t.s.detector_counts.ndet = 1;
  read_edf_file(t.s, false);
  const std::string good = t.s.data_file_state.edf_name;
  ASSERT_NE(good.find("good.edf"), std::string::npos) << good;
  for (const char* what : {"missing", "empty"}) {
    read_edf_file(t.s, false);
    EXPECT_EQ(t.s.data_file_state.edf_name, good) << what;
    EXPECT_EQ(t.s.detector_calibration.ecal[1][0], 0.25) << what;
  }
}

// The start-up file stays the one read when the current directory moves (the Working
// Directory of the automatic set-up): a cancelled choice reads it again, not a file of the
// same name in the new folder.
TEST(EdfFiles, ACancelledChoiceReadsTheStartUpFileAgainAfterAChangeOfFolder) {
  ScratchDir dir;
  write_file(dir.path() / "default.edf", edf_detector("0.25"));
  std::filesystem::create_directory(dir.path() / "work");
  write_file(dir.path() / "work" / "default.edf", edf_detector("0.75"));
  TestSession t("choose cancel\n");
  t.s.detector_counts.ndet = 1;
  load_startup_edf(t.s);
  EXPECT_NE(t.transcript().find(" Detectors read from default.edf\n"), std::string::npos)
      << t.transcript();
  const std::string read = t.s.data_file_state.edf_name;
  std::filesystem::current_path(dir.path() / "work");
  read_edf_file(t.s, false);
  EXPECT_EQ(t.s.data_file_state.edf_name, read);
  EXPECT_EQ(t.s.detector_calibration.ecal[1][0], 0.25) << t.transcript();
  EXPECT_EQ(t.s.detector_calibration.edf_loaded, 1);
}

TEST(EdfFiles, ClearKeepsTheBackupsForTheReset) {
  ScratchDir dir;
  TestSession t;
  set_calibration(t.s, 2);
  t.s.data_file_state.base_name = "keep";
  write_edf_file(t.s, false);
  TestSession u;
  u.s.detector_counts.ndet = 2;
  load_startup_edf(u.s);
  const Coefficients second = u.s.detector_calibration.ecal[2];
  u.s.info_level.level = 1;
  u.s.data_file_state.jdetect = 2;
  const std::size_t before = u.transcript().size();
  clear_edf_data(u.s, false);
  const auto& cal = u.s.detector_calibration;
  EXPECT_EQ(cal.ecal[2], (Coefficients{0, 0, 0, 0}));
  EXPECT_EQ(cal.tth_detector[2], 0.0f);
  EXPECT_EQ(cal.eparam, (Coefficients{0, 0, 0, 0}));
  EXPECT_EQ(cal.edf_in_use, 0);
  EXPECT_EQ(cal.edf_loaded, 0);
  EXPECT_EQ(cal.ecal_backup[1], t.s.detector_calibration.ecal[1]);  // the EDF copy is kept
  EXPECT_EQ(u.transcript().substr(before),
            " EDF paramaters set to zero.\n New parameters will be read from datafiles.\n\n");

  edf_reset(u.s);
  EXPECT_EQ(cal.ecal[2], second);
  EXPECT_EQ(cal.tth_detector[2], t.s.detector_calibration.tth_detector[2]);
  EXPECT_EQ(cal.eparam, second);  // the active detector's
  EXPECT_NE(u.transcript().find(" edf_reset: eparam"), std::string::npos);
}

TEST(EdfFiles, DisplayListsEveryDetector) {
  TestSession t;
  t.s.detector_counts.ndet = 2;
  t.s.detector_calibration.tth_detector[1] = 6.5f;
  t.s.detector_calibration.ecal[1] = {0.0671789, 0.0316036, 0.0, 0.0};
  display_edf_data(t.s, false);
  EXPECT_EQ(t.transcript(),
            "\n\n"
            " Detector  1   Two-Theta:  6.50000 E-params:      0.67179E-01   0.31604E-01"
            "   0.00000E+00   0.00000E+00\n\n"
            " Detector  2   Two-Theta:  0.00000 E-params:      0.00000E+00   0.00000E+00"
            "   0.00000E+00   0.00000E+00\n\n"
            " The EDF parameters will be taken from datafiles.\n");
}

TEST(EdfFiles, QuestionAfterAReadOffersTheEdfValues) {
  TestSession quiet;
  edf_check(quiet.s);  // nothing loaded: no question
  EXPECT_EQ(quiet.transcript(), "");

  TestSession t("type \"x\"\ntype \"1\"\n");
  auto& cal = t.s.detector_calibration;
  cal.edf_loaded = 1;
  cal.edf_detector_count = 1;
  cal.eparam = {0.1, 0.03, 0.0, 0.0};
  cal.ecal_backup[1] = {0.2, 0.03, 0.0, 0.0};
  cal.two_theta_code = 6.0f;
  cal.tthedf = 6.0f;
  cal.tth_detector_backup[1] = 6.5f;
  t.s.data_file_state.name_line = "sample";
  edf_check(t.s);
  EXPECT_EQ(cal.eparam, (Coefficients{0.2, 0.03, 0.0, 0.0}));
  EXPECT_EQ(cal.two_theta_code, 6.5f);
  const std::string tr = t.transcript();
  // "x" is no integer: the values and the question come twice.
  std::size_t first = tr.find("Enter 1 to use the values from the EDF file: ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(tr.find("Enter 1 to use the values from the EDF file: ", first + 1), std::string::npos);
  EXPECT_NE(tr.find(" EDF parameters for datafile: sample"), std::string::npos);
}

// A file written for twelve detectors gives twelve, at start-up (while the data in memory are
// of ten detectors) and through "Read EDF file".
TEST(EdfFiles, EveryDetectorOfTheFileIsRead) {
  ScratchDir dir;
  TestSession w;
  set_calibration(w.s, 12);
  w.s.data_file_state.base_name = "twelve";
  write_edf_file(w.s, false);
  std::filesystem::rename(dir.path() / "twelve.edf", dir.path() / "default.edf");
  const auto& wrote = w.s.detector_calibration;

  TestSession start;
  ASSERT_EQ(start.s.detector_counts.ndet, 10);
  load_startup_edf(start.s);
  TestSession command("choose \"default.edf\"\n");
  read_edf_file(command.s, false);
  for (TestSession* t : {&start, &command}) {
    const auto& cal = t->s.detector_calibration;
    EXPECT_EQ(cal.edf_detector_count, 12);
    for (int j = 11; j <= 12; ++j) {
      EXPECT_EQ(cal.ecal[j], wrote.ecal[j]) << j;
      EXPECT_EQ(cal.ecal_backup[j], wrote.ecal[j]) << j;
      EXPECT_EQ(cal.tth_detector[j], wrote.tth_detector[j]) << j;
    }
    EXPECT_NE(t->transcript().find(" Energy calibration parameters for 12 Detectors read from "),
              std::string::npos)
        << t->transcript();
    EXPECT_EQ(t->transcript().find("E-O-F"), std::string::npos) << t->transcript();
  }
}

// The question after a read compares the active detector's calibration with that detector's in
// the EDF file, and 1 makes those values the detector's (not detector 1's, whatever detector
// is active). A detector the EDF file does not cover gets no question.
TEST(EdfFiles, QuestionTakesTheActiveDetectorsEdfValues) {
  for (const int j : {1, 2, 11, 12}) {
    TestSession t("type \"1\"\n");
    set_calibration(t.s, 12);
    auto& cal = t.s.detector_calibration;
    for (int d = 1; d <= 12; ++d) {
      cal.ecal_backup[d] = cal.ecal[d];
      cal.tth_detector_backup[d] = cal.tth_detector[d];
    }
    cal.edf_loaded = 1;
    cal.edf_detector_count = 12;
    // The data file's own calibration of detector j, a little off the EDF file's.
    t.s.data_file_state.jdetect = j;
    cal.ecal[j][0] += 0.002;
    cal.eparam = cal.ecal[j];
    cal.two_theta_code = cal.tthedf = cal.tth_detector[j] + 0.01f;
    cal.tth_detector[j] = cal.two_theta_code;
    edf_check(t.s);
    EXPECT_EQ(cal.eparam, cal.ecal_backup[j]) << j;
    EXPECT_EQ(cal.ecal[j], cal.ecal_backup[j]) << j;
    EXPECT_EQ(cal.two_theta_code, cal.tth_detector_backup[j]) << j;
    EXPECT_EQ(cal.tth_detector[j], cal.tth_detector_backup[j]) << j;
    // The values shown as the EDF file's are detector j's.
    const std::string tr = t.transcript();
    const std::size_t edf = tr.find("EDF parameters from the EDF file");
    ASSERT_NE(edf, std::string::npos) << j << tr;
    const std::size_t next = tr.find('\n', edf) + 1;
    const std::string c0_line = tr.substr(next, tr.find('\n', next) - next);
    EXPECT_TRUE(c0_line.ends_with(Rec().X(1).E(cal.ecal_backup[j][0], 24, 17).str()))
        << j << "\n" << c0_line;
  }

  TestSession uncovered;
  auto& cal = uncovered.s.detector_calibration;
  cal.edf_loaded = 1;
  cal.edf_detector_count = 10;
  cal.eparam = {0.1, 0.03, 0.0, 0.0};
  uncovered.s.data_file_state.jdetect = 11;
  uncovered.s.data_file_state.edf_name = "ten.edf";
  edf_check(uncovered.s);
  EXPECT_EQ(uncovered.transcript(),
            " The EDF file ten.edf has no calibration of detector 11; the data file's is used.\n");
  EXPECT_EQ(cal.eparam, (Coefficients{0.1, 0.03, 0.0, 0.0}));
}

}  // namespace
}  // namespace varesko

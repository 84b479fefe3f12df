// The automatic run by directory: which subdirectories are fitted with which template, the
// output names (a dotted working directory keeps its name), the data type, the files' heads,
// and the way back to the starting directory.

#include "fitting/auto_by_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_commands.h"
#include "core/session.h"
#include "fitting/auto_run.h"
#include "fitting/templates.h"
#include "platform/folder_locks.h"
#include "platform/fortran_io.h"
#include "platform/units.h"
#include "unit/support/file_size_limit.h"
#include "unit/support/program_sessions.h"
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
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

const fs::path kExamples = fs::path(VARESKO_TEST_DATA).parent_path().parent_path() / "examples";

std::string one_range_template(int detector, int ranges) {
  std::string t = "dir template\n second\n" + std::string(detector < 10 ? "  " : " ") +
                  std::to_string(detector) + "\n";
  for (int k = 0; k < ranges; ++k) t += "  15.00000  15.50000\n     0\n";
  return t;
}

// The gold 111 and 200 peaks of detector 2 of the example data (channels 1459.7 and 1685.8).
const std::string kDetector2Template =
    "gold\n second\n  2\n"
    "  14.30000  14.95000\n     1\n     14.60000  5000.00000  1\n"
    "  16.55000  17.15000\n     1\n     16.86000  2600.00000  2\n";

// The channel of a peak record (its eleventh comma-separated field).
double channel_field(const std::string& record) {
  std::size_t at = 0;
  for (int comma = 0; comma < 10 && at != std::string::npos; ++comma) at = record.find(',', at + 1);
  return at == std::string::npos ? 0.0 : std::stod(record.substr(at + 1));
}

// A multi-element data file with its header file (so the reader asks for no titles).
void put_med(const fs::path& folder, const std::string& stem) {
  fs::copy_file(kExamples / "sample.001", folder / (stem + ".med"));
  fs::copy_file(kExamples / "sample_001.hdr", folder / (stem + ".hdr"));
}

TEST(DirectoryRunNames, InTheParentAndWholeWithADottedPath) {
  EXPECT_EQ(directory_filefirst("/exp/run1 "), "/exp/run1.");
  EXPECT_EQ(directory_region_file_name("/exp/run1", "run1", 3, 2), "/exp/run1.run1_region.d3r2");
  EXPECT_EQ(directory_region_file_name("/exp/run1", "run1", 10, 12),
            "/exp/run1.run1_region.d10r12");
  EXPECT_EQ(directory_single_peaks_file_name("/exp/run1", "run1", false), "/exp/run1.run1_all.pks");
  EXPECT_EQ(directory_single_peaks_file_name("/exp/run1", "run1", true), "/exp/run1_all.pks");
  EXPECT_EQ(directory_strain_file_name("/exp/run1", "run1"), "/exp/run1.run1.strain");
  // A dot in the working directory or in the subdirectory's name does not cut the name.
  EXPECT_EQ(directory_region_file_name("/exp.v2/run1", "run1", 3, 2),
            "/exp.v2/run1.run1_region.d3r2");
  EXPECT_EQ(directory_strain_file_name("/exp/run.1", "run.1"), "/exp/run.1.run.1.strain");
}

TEST(DirectoryRunHeads, ColumnHeads) {
  EXPECT_EQ(directory_single_peaks_head(false),
            "%    H,  K,  L,   D,               I,       dI,    Chan,   dCh,  FWHMc,  SigFWhm,"
            "    E(KeV)    FoM");
  EXPECT_EQ(directory_single_peaks_head(true),
            "%    H,  K,  L,   D,               I,       dI,    Chan,   dCh,  FWHMc,  SigFWhm,"
            "    Chi Ang   FoM");
  EXPECT_EQ(directory_strain_head(),
            "    H   K   L  Ave D    Intercept  Slope      Slope/Int   R**2   Dets    Used    Chi");
}

struct DirectoryFixture {
  ScratchDir scratch;
  fs::path work;  // the working directory, with a dot in its name
  TestSession t;

  explicit DirectoryFixture(std::string_view script = "") : work(scratch.path() / "exp.v2"), t(script) {
    fs::create_directories(work);
    fs::current_path(work);
    work = fs::current_path();
    t.s.info_level.level = 2;
  }
};

TEST(DirectoryRun, FitsEachSubdirectoryWithItsOrAnEarlierTemplate) {
  DirectoryFixture f;
  const fs::path& w = f.work;
  fs::create_directories(w / "a_empty");  // before any template: skipped
  fs::create_directories(w / "b_run");
  write_file(w / "b_run" / "b.template1", kDetector2Template);
  write_file(w / "b_run" / "z.template0", one_range_template(5, 1));  // listed second: unused
  put_med(w / "b_run", "s1");
  put_med(w / "b_run", "s2");
  write_file(w / "b_run" / "other.chi", "not fitted in multi-element mode\n");
  fs::create_directories(w / "c_more");  // no template: b's
  put_med(w / "c_more", "s3");
  write_file(w / "plain.txt", "a file, not a directory\n");

  AutoFitSetup& af = f.t.s.auto_fit_setup;
  af.create_region_files = 1;
  af.create_all_pks = 1;
  af.create_pk_files = 1;
  f.t.s.peak_fit_setup.strain_table = 1;
  f.t.s.peak_fit_setup.accept_all = 1;  // no strain question per peak
  run_auto_by_directory(f.t.s, false);
  const std::string tr = f.t.transcript();

  EXPECT_EQ(fs::current_path(), w);
  EXPECT_TRUE(contains(tr, " Directory: a_empty  \n")) << tr;
  EXPECT_TRUE(contains(tr, " File: b.template1\n"));
  EXPECT_FALSE(contains(tr, "z.template0"));
  EXPECT_FALSE(contains(tr, "other.chi"));
  EXPECT_FALSE(contains(tr, "plain.txt"));
  for (const char* file : {" File: s1.med", " File: s2.med", " File: s3.med"}) {
    EXPECT_TRUE(contains(tr, file)) << file;
  }
  // s1 and s2 share their header's sample name; each names its own peak file after its stem.
  EXPECT_FALSE(contains(tr, "Error: can not copy")) << tr;

  // b_run's files were opened with the detector active then (1), c_more's after the template
  // made detector 2 the active one; both named after the subdirectory, in the parent. The
  // first file was read for detector 1 (the template's detector becomes the active one only
  // when it is applied), the later ones for detector 2, whose fits are saved.
  for (const char* name : {"b_run.b_run_region.d1r1", "b_run.b_run_region.d1r2",
                           "c_more.c_more_region.d2r1", "c_more.c_more_region.d2r2",
                           "b_run.b_run_all.pks", "c_more.c_more_all.pks", "b_run.b_run.strain",
                           "c_more.c_more.strain"}) {
    EXPECT_TRUE(fs::exists(w / name)) << name;
  }
  EXPECT_FALSE(fs::exists(w / "a_empty.a_empty_all.pks"));
  for (const char* pk :
       {"b_run/sample_001_s1.pk2", "b_run/sample_001_s2.pk2", "c_more/sample_001_s3.pk2"}) {
    EXPECT_TRUE(fs::exists(w / pk)) << pk;
  }


  const std::vector<std::string> region = lines_of(read_file(w / "b_run.b_run_region.d1r1"));
  ASSERT_GE(region.size(), 10u);  // the header, the name, the head; then the session's lines
  EXPECT_EQ(region[4], " b.template1");
  EXPECT_EQ(region[9], fitted_range_head(false));
  const std::vector<std::string> all = lines_of(read_file(w / "c_more.c_more_all.pks"));
  ASSERT_EQ(all.size(), 14u);  // the header, the heads, the two fitted peaks of s3
  EXPECT_EQ(all[8].substr(0, 11), "%sample_001");
  EXPECT_EQ(all[8].substr(101), std::string(10, ' ') + "Detector  2");
  EXPECT_EQ(all[11], directory_single_peaks_head(false));
  // The fitted channels of detector 2's gold 111 and 200 peaks (scripts/make_datasets: channel
  // = (E - offset) / slope, E = 6.19927 / (d sin(tth / 2)), d = 4.0786 / sqrt(h^2 + k^2 + l^2):
  // 1459.699 and 1685.778).
  EXPECT_NEAR(channel_field(all[12]), 1459.699, 0.003) << all[12];
  EXPECT_NEAR(channel_field(all[13]), 1685.778, 0.003) << all[13];
  EXPECT_EQ(lines_of(read_file(w / "b_run.b_run.strain")),
            std::vector<std::string>{directory_strain_head()});

  // The end steps close the last subdirectory's files.
  EXPECT_TRUE(contains(tr, " Closing unit           31           2\n"));
  EXPECT_TRUE(contains(tr, " Closing unit           32           2\n"));
  for (int unit : {31, 32, 13, 14}) EXPECT_FALSE(f.t.units.is_open(unit)) << unit;
  EXPECT_EQ(f.t.s.template_store.template_count, 1);
  EXPECT_EQ(f.t.s.peak_fit_setup.dir_template_name, "b.template1");
  EXPECT_EQ(f.t.s.template_store.requested_template, 1);
}

TEST(DirectoryRun, ChiDataFitsOnlyTheChiFiles) {
  DirectoryFixture f;
  const fs::path sub = f.work / "chis";
  fs::create_directories(sub);
  write_file(sub / "c.template", one_range_template(1, 1));
  write_file(sub / "x_001.chi", "t\nh\nh\nh\n10 1\n");
  write_file(sub / "x_002.CHI", "t\nh\nh\nh\n10 1\n");
  // Data that stop at a bad line: the file is left out of the table.
  write_file(sub / "x_003.chi", "t\nh\nh\nh\n10 1\n11 x\n");
  put_med(sub, "s1");
  f.t.s.data_file_state.auto_file_type = 1;
  f.t.s.chi_settings.chi_file_count = 42;
  run_auto_by_directory(f.t.s, false);
  const std::string tr = f.t.transcript();
  EXPECT_TRUE(contains(tr, " File: x_001.chi\n"));
  EXPECT_TRUE(contains(tr, " File: x_002.CHI\n"));
  EXPECT_TRUE(contains(tr, " Chi file not read to its end, not fitted: " +
                               (sub / "x_003.chi").string() + "\n"))
      << tr;
  EXPECT_FALSE(contains(tr, "s1.med"));
  EXPECT_EQ(f.t.s.chi_settings.chi_file_count, 2);
  EXPECT_EQ(fs::current_path(), f.work);
}

const fs::path kRealChi = fs::path(VARESKO_REAL_FIXTURES) / "CeO2_Nov15_2013_003_0001.chi";

// A subdirectory "ceo2" holding a template of the real chi file's strongest peak (CeO2 111, at
// 7.4629 degrees) and that file as x_001.chi.
fs::path real_chi_subdirectory(const DirectoryFixture& f) {
  const fs::path sub = f.work / "ceo2";
  fs::create_directories(sub);
  write_file(sub / "c.template", "CeO2\n 111\n  1\n   7.30000   7.65000\n     1\n"
                                 "      7.46000  6000.00000  1\n");
  fs::copy_file(kRealChi, sub / "x_001.chi");
  return sub;
}

TEST(DirectoryRun, ChiSeriesOfTheRealFileWritesItsTable) {
  if (!fs::exists(kRealChi)) GTEST_SKIP() << "no real files";
  DirectoryFixture f;
  const fs::path sub = real_chi_subdirectory(f);
  fs::copy_file(kRealChi, sub / "x_002.chi");
  f.t.s.data_file_state.auto_file_type = 1;
  f.t.s.chi_settings.chi_mode = 1;
  run_auto_by_directory(f.t.s, false);
  // The table of the subdirectory: one reflection over the two chi files, whose d-spacing is
  // the fitted two-theta (7.4637 degrees) at the K-alpha1 wavelength: 1.540598 / (2 sin(3.7319
  // degrees)) = 11.835 Angstrom.
  const std::vector<std::string> table = lines_of(read_file(sub / "ChiVsD.dat"));
  ASSERT_EQ(table.size(), 6u);
  // Its angles hold no offset: the first file lies at the starting angle (0), the next one
  // width (5) on.
  EXPECT_EQ(table[1], "    1 Reflections -   2 datapoints  chi offset included:   0.00000");
  EXPECT_EQ(table[2].substr(0, 6), "  HKL:");
  EXPECT_EQ(table[3].substr(0, 14), "    0. 11.8349");
  EXPECT_EQ(table[4].substr(0, 14), "    5. 11.8349");
  EXPECT_EQ(f.t.s.chi_settings.chi_file_count, 2);
  EXPECT_EQ(fs::current_path(), f.work);
}

// A chi series of strained files in subdirectory "strain" of `work`, and its template: file k
// (named by `name_format` and k) lies at the true azimuth first_chi + width k (degrees), its one
// line (a Gaussian of 1000 over 50, 1/e half width 0.4 degrees two-theta, over 43.0 to 47.6 in
// steps of 0.02) where d = 2 + slope (1 - 3cos^2(chi)) puts it at the wavelength 1.540598.
struct StrainedSeries {
  const char* what;
  int files;
  double first_chi, width, slope;  // true angles first_chi + width k, k = 0 .. files - 1
  float starting_angle, angle_width, angle_offset;  // Chi Setup
  const char* name_format;                          // of file k
  double intercept, line_slope, r;                  // numpy's line over the true angles
};

void write_strained_series(const fs::path& folder, const StrainedSeries& c) {
  fs::create_directories(folder);
  for (int k = 0; k < c.files; ++k) {
    const double chi = c.first_chi + c.width * k;
    const double x = 1.0 - 3.0 * std::pow(std::cos(chi * M_PI / 180.0), 2.0);
    const double d = 2.0 + c.slope * x;
    const double centre = 2.0 * std::asin(1.540598 / (2.0 * d)) * 180.0 / M_PI;
    std::string text = "azimuth " + std::to_string(k) + "\n2-Theta Angle (Degrees)\nIntensity\n 231\n";
    for (int i = 0; i <= 230; ++i) {
      const double tth = 43.0 + 0.02 * i;
      text += std::to_string(tth) + " " +
              std::to_string(50.0 + 1000.0 * std::exp(-std::pow((tth - centre) / 0.4, 2.0))) + "\n";
    }
    char name[32];
    std::snprintf(name, sizeof name, c.name_format, k);
    write_file(folder / name, text);
  }
  write_file(folder / "strain.template1",
             "strain\nsecond\n  1\n  43.80000  47.00000\n     1\n     45.40000     1000.00  1\n");
}

// The table of one reflection of one peak over the series' chi files: its rows at the true
// angles of the files in the order fitted (`by_name`: in the order of their names, as a run by
// directory lists them; else in the order of their numbers), and its line.
void expect_series_table(const fs::path& table_file, const StrainedSeries& c, bool by_name) {
  std::vector<std::pair<std::string, double>> files;
  for (int k = 0; k < c.files; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, c.name_format, k);
    files.emplace_back(name, c.first_chi + c.width * k);
  }
  if (by_name) std::sort(files.begin(), files.end());
  const std::vector<std::string> table = lines_of(read_file(table_file));
  ASSERT_EQ(table.size(), static_cast<std::size_t>(c.files + 4)) << read_file(table_file);
  for (int k = 0; k < c.files; ++k) {
    const std::string& line = table[static_cast<std::size_t>(3 + k)];
    float chi = 0.0f, d = 0.0f, intensity = 0.0f;
    int flag = -1;
    ASSERT_EQ(read_free(line, chi, d, intensity, flag), iostat::ok) << line;
    EXPECT_FLOAT_EQ(chi, static_cast<float>(files[static_cast<std::size_t>(k)].second))
        << files[static_cast<std::size_t>(k)].first << ": " << line;
    EXPECT_EQ(flag, 0) << line;
  }
  float b0 = 0.0f, b1 = 0.0f, r = 0.0f;
  const std::string& fit = table.back();
  ASSERT_EQ(read_free(fit, b0, b1, r), iostat::ok) << fit;
  EXPECT_NEAR(b0, c.intercept, 1.5e-5) << fit;
  EXPECT_NEAR(b1, c.line_slope, 1.5e-5) << fit;
  EXPECT_NEAR(r, c.r, 1.5e-5) << fit;
}

// The chi files of a subdirectory lie where "Read File" and "Chi Auto Run" put the same files:
// the first at the starting angle plus the offset, each next one angle width on. The run once
// started each subdirectory at 0 and put its first file one width on (rows 5, 10, ... for
// 0, 5, ...; 35, 65, ... for -175, -145, ...). The lines are numpy's polyfit of the true d
// against 1 - 3cos^2(chi) (x in single precision) over the true angles: 1.99999999871 +
// 0.00799999016 x (at the run's old angles 1.99993604 + 0.00789065 x, R 0.98557), and
// 1.99999998318 - 0.00599999404 x (old: 2.00192724 - 0.00325235 x, R -0.51018). The second
// series is numbered without leading zeros, so its files are listed x_0, x_1, x_10, x_11,
// x_12, x_2, ...: each still lies at its own number's angle.
TEST(DirectoryRun, ChiFilesLieAtTheirAnglesFromTheStartingAngle) {
  const StrainedSeries cases[] = {
      {"37 files from 0, width 5", 37, 0.0, 5.0, 0.008, 0.0f, 5.0f, 0.0f, "x_%03d.chi",
       1.99999999871, 0.00799999016, 1.0},
      {"13 files from -180, width 30, offset 5", 13, -175.0, 30.0, -0.006, -180.0f, 30.0f, 5.0f,
       "x_%d.chi", 1.99999998318, -0.00599999404, -1.0},
  };
  for (const StrainedSeries& c : cases) {
    SCOPED_TRACE(c.what);
    const auto chi_setup = [&c](Session& s) {
      s.info_level.level = 3;
      s.chi_settings.starting_angle = c.starting_angle;
      s.chi_settings.angle_width = c.angle_width;
      s.chi_settings.angle_offset = c.angle_offset;
    };
    DirectoryFixture f;
    write_strained_series(f.work / "strain", c);
    Session& s = f.t.s;
    chi_setup(s);
    s.data_file_state.auto_file_type = 1;
    s.chi_settings.chi_mode = 1;
    run_auto_by_directory(s, false);
    expect_series_table(f.work / "strain" / "ChiVsD.dat", c, true);

    // The same files through "Read File" and "Chi Auto Run".
    ScratchDir other;
    write_strained_series(other.path(), c);
    char first[32];
    std::snprintf(first, sizeof first, c.name_format, 0);
    TestSession t("choose \"" + (other.path() / first).string() + "\"\n");
    chi_setup(t.s);
    t.s.peak_fit_setup.dir_template_name = (other.path() / "strain.template1").string();
    read_template_file_named(t.s, 1);
    read_chi_file(t.s, false);
    EXPECT_FLOAT_EQ(t.s.chi_settings.current_chi, static_cast<float>(c.first_chi));
    t.s.chi_settings.files_per_run = c.files;
    Chiauto(t.s, false);
    expect_series_table(other.path() / "ChiVsD.dat", c, false);
  }
}

// A subdirectory that holds more than one series: a file without a number listed first
// ("a_bg.chi", its first file read, at the starting angle), x_000 ... x_004 and y_0 ... y_2, each
// file at the true azimuth 17.5 + 10 k of its own number k (start 15, width 10, offset 2.5).
// Each series lies from the starting angle, whatever file is listed before it: the run once put
// each file one width on from the file listed before it (x_000 at 27.5, y_0 at 77.5), which gave
// the line 1.99353720 + 0.00158595 x (R 0.41733) for numpy's 1.99999999936 + 0.00600000047 x
// over the true angles (x = 1 - 3cos^2(chi) in single precision).
TEST(DirectoryRun, EachSeriesOfASubdirectoryLiesFromTheStartingAngle) {
  DirectoryFixture f;
  const fs::path sub = f.work / "strain";
  const StrainedSeries series[] = {
      {"a file without a number", 1, 17.5, 10.0, 0.006, 15.0f, 10.0f, 2.5f, "a_bg.chi", 0, 0, 0},
      {"x", 5, 17.5, 10.0, 0.006, 15.0f, 10.0f, 2.5f, "x_%03d.chi", 0, 0, 0},
      {"y", 3, 17.5, 10.0, 0.006, 15.0f, 10.0f, 2.5f, "y_%d.chi", 0, 0, 0},
  };
  for (const StrainedSeries& c : series) write_strained_series(sub, c);
  Session& s = f.t.s;
  s.info_level.level = 3;
  s.chi_settings.starting_angle = 15.0f;
  s.chi_settings.angle_width = 10.0f;
  s.chi_settings.angle_offset = 2.5f;
  s.data_file_state.auto_file_type = 1;
  s.chi_settings.chi_mode = 1;
  run_auto_by_directory(s, false);
  const std::vector<std::string> table = lines_of(read_file(sub / "ChiVsD.dat"));
  const float angles[] = {17.5f, 17.5f, 27.5f, 37.5f, 47.5f, 57.5f, 17.5f, 27.5f, 37.5f};
  ASSERT_EQ(table.size(), std::size(angles) + 4) << f.t.transcript();
  for (std::size_t k = 0; k < std::size(angles); ++k) {
    float chi = 0.0f, d = 0.0f, intensity = 0.0f;
    int flag = -1;
    ASSERT_EQ(read_free(table[3 + k], chi, d, intensity, flag), iostat::ok) << table[3 + k];
    EXPECT_FLOAT_EQ(chi, angles[k]) << table[3 + k];
    EXPECT_EQ(flag, 0) << table[3 + k];
  }
  float b0 = 0.0f, b1 = 0.0f, r = 0.0f;
  ASSERT_EQ(read_free(table.back(), b0, b1, r), iostat::ok) << table.back();
  EXPECT_NEAR(b0, 1.99999999936, 1.5e-5) << table.back();
  EXPECT_NEAR(b1, 0.00600000047, 1.5e-5) << table.back();
  EXPECT_NEAR(r, 1.0, 1.5e-5) << table.back();
}

TEST(DirectoryRun, EachSubdirectorysTableHoldsOnlyItsOwnRejections) {
  // "ceo2" holds the real chi file whole and, as x_001.chi, its first 16 points only (cut
  // before the template's range: not fitted, its row rejected); "later" holds the file whole
  // twice and is fitted with ceo2's template. Its table rejects neither row: both points give
  // its line. (The rejection of ceo2's first file was once kept for later's first file.)
  if (!fs::exists(kRealChi)) GTEST_SKIP() << "no real files";
  DirectoryFixture f;
  const fs::path sub = real_chi_subdirectory(f);
  const std::vector<std::string> whole = lines_of(read_file(kRealChi));
  std::string cut;
  for (std::size_t i = 0; i < 20; ++i) cut += whole[i] + "\n";
  // The copy keeps the real file's permissions, which need not let its owner write it.
  fs::remove(sub / "x_001.chi");
  write_file(sub / "x_001.chi", cut);
  fs::copy_file(kRealChi, sub / "x_002.chi");
  const fs::path later = f.work / "later";
  fs::create_directories(later);
  fs::copy_file(kRealChi, later / "x_001.chi");
  fs::copy_file(kRealChi, later / "x_002.chi");
  f.t.s.data_file_state.auto_file_type = 1;
  f.t.s.chi_settings.chi_mode = 1;
  run_auto_by_directory(f.t.s, false);
  const std::vector<std::string> own = lines_of(read_file(sub / "ChiVsD.dat"));
  ASSERT_EQ(own.size(), 6u) << f.t.transcript();
  EXPECT_EQ(own[3].back(), '1') << own[3];
  EXPECT_EQ(own[4].back(), '0') << own[4];
  const std::vector<std::string> table = lines_of(read_file(later / "ChiVsD.dat"));
  ASSERT_EQ(table.size(), 6u) << f.t.transcript();
  EXPECT_EQ(table[3].substr(0, 14), "    0. 11.8349") << table[3];
  EXPECT_EQ(table[3].back(), '0') << table[3];
  EXPECT_EQ(table[4].back(), '0') << table[4];
}

// The table of a subdirectory has the one name ChiVsD.dat: one that an earlier session wrote
// there is replaced only when the user says so (No, the default, keeps it, and the run's table
// is written beside it, ChiVsD_new.dat), as after "Chi Auto Run".
TEST(DirectoryRun, AnEarlierSessionsTableIsAskedAbout) {
  if (!fs::exists(kRealChi)) GTEST_SKIP() << "no real files";
  for (const char* answer : {"No", "Yes"}) {
    SCOPED_TRACE(answer);
    DirectoryFixture f(std::string("answer ") + answer + "\n");
    const fs::path sub = real_chi_subdirectory(f);
    const fs::path table = sub / "ChiVsD.dat";
    write_file(table, "an earlier session's table\n");
    f.t.s.data_file_state.auto_file_type = 1;
    f.t.s.chi_settings.chi_mode = 1;
    run_auto_by_directory(f.t.s, false);
    const std::string tr = f.t.transcript();
    EXPECT_TRUE(contains(tr, "[box] Varesko / Replace file | " + table.string() +
                                 "\\nexists and was not written in this session: every chi run "
                                 "in this folder writes its table under this name. Replace it? "
                                 "(No keeps it, and the run's table is written beside it.) | " +
                                 answer + "\n"))
        << tr;
    if (std::string(answer) == "No") {
      EXPECT_EQ(read_file(table), "an earlier session's table\n");
      EXPECT_TRUE(contains(tr, " The run's table is written as " +
                                   (sub / "ChiVsD_new.dat").string() + ".\n"))
          << tr;
      EXPECT_EQ(lines_of(read_file(sub / "ChiVsD_new.dat")).size(), 5u) << tr;
      EXPECT_FALSE(contains(tr, "Data files fitted")) << tr;
    } else {
      EXPECT_EQ(lines_of(read_file(table)).size(), 5u) << read_file(table);
    }
  }
}

// The run's table of a subdirectory is judged, within the session, by the chi files it holds,
// as the run's fitted range files are: run again after a chi file left the subdirectory, the
// table of both files is replaced only on a Yes (No keeps it, and the run's table goes beside
// it); a run of the same file again replaces the table it wrote unasked. The second run once replaced the
// table of both files unasked.
TEST(DirectoryRun, ATableOfChiFilesTheRunNoLongerFitsIsAskedAbout) {
  if (!fs::exists(kRealChi)) GTEST_SKIP() << "no real files";
  for (const char* answer : {"No", "Yes"}) {
    SCOPED_TRACE(answer);
    DirectoryFixture f(std::string("answer ") + answer + "\n");
    const fs::path sub = real_chi_subdirectory(f);
    const fs::path table = sub / "ChiVsD.dat";
    fs::copy_file(kRealChi, sub / "x_002.chi");
    f.t.s.data_file_state.auto_file_type = 1;
    f.t.s.chi_settings.chi_mode = 1;
    run_auto_by_directory(f.t.s, false);
    const std::string both = read_file(table);
    ASSERT_EQ(lines_of(both).size(), 6u) << f.t.transcript();
    fs::remove(sub / "x_002.chi");
    std::size_t from = f.t.transcript().size();
    run_auto_by_directory(f.t.s, false);
    std::string tr = f.t.transcript().substr(from);
    EXPECT_TRUE(contains(tr, "[box] Varesko / Replace file | " + table.string() +
                                 "\\nholds the results of data files the run in " +
                                 sub.string() + " did not fit (\"x_002.\"). Replace it? "
                                 "(No keeps it, and the run's table is written beside it.) | " +
                                 answer + "\n"))
        << tr;
    if (std::string(answer) == "No") {
      EXPECT_EQ(read_file(table), both);
      EXPECT_EQ(lines_of(read_file(sub / "ChiVsD_new.dat"))[1],
                "    1 Reflections -   1 datapoints  chi offset included:   0.00000");
      EXPECT_FALSE(contains(tr, "Data files fitted")) << tr;
      continue;
    }
    EXPECT_EQ(lines_of(read_file(table))[1],
              "    1 Reflections -   1 datapoints  chi offset included:   0.00000");
    from = f.t.transcript().size();
    run_auto_by_directory(f.t.s, false);
    tr = f.t.transcript().substr(from);
    EXPECT_FALSE(contains(tr, "[box]")) << tr;
    EXPECT_EQ(lines_of(read_file(table)).size(), 5u);
    EXPECT_EQ(f.t.fe.actions_left(), 0u);
  }
}

TEST(DirectoryRun, ChiFilesFittedWithoutChiModeKeepTheTable) {
  // Without chi mode the fits fill no chi table: the table held (here that of an earlier chi run
  // of the session) is not written into the subdirectory as its own.
  if (!fs::exists(kRealChi)) GTEST_SKIP() << "no real files";
  DirectoryFixture f;
  const fs::path sub = real_chi_subdirectory(f);
  write_file(sub / "ChiVsD.dat", "earlier\n");
  f.t.s.data_file_state.auto_file_type = 1;
  f.t.s.chi_settings.chi_mode = 0;
  f.t.s.chi_table.d_spacing[1][1] = 2.5f;  // another run's
  run_auto_by_directory(f.t.s, false);
  EXPECT_TRUE(contains(f.t.transcript(), " KOLVA Chi Mode is 0 (Chi Setup): the fits filled no "
                                         "chi table; ChiVsD.dat not written.\n"))
      << f.t.transcript();
  EXPECT_EQ(read_file(sub / "ChiVsD.dat"), "earlier\n");
  // Without peak files nothing of the fit was written: the count says so and names the table.
  EXPECT_TRUE(contains(f.t.transcript(), " Data files fitted: 1, saved: 0; not written: " +
                                             (sub / "ChiVsD.dat").string() + ".\n"))
      << f.t.transcript();
}

// A chi subdirectory keeps its fits in its table, and in its files' own peak files with "Create
// pk files". A folder under the table's name is no table to replace: the run's table is written
// beside it, said, and both files are saved (the run once wrote no table there and stopped).
// Where no name is left for the table (every name beside it taken as well), only the files
// whose peak files were written count as saved. Either way the run goes on with the next
// subdirectory.
TEST(DirectoryRun, ChiFilesAreSavedOnlyWhereTheirFitsWereWritten) {
  if (!fs::exists(kRealChi)) GTEST_SKIP() << "no real files";
  for (const bool every_name_taken : {false, true}) {
    for (const int pk_files : {0, 1}) {
      SCOPED_TRACE(std::to_string(pk_files) + (every_name_taken ? " every name taken" : ""));
      DirectoryFixture f;
      const fs::path sub = real_chi_subdirectory(f);
      fs::copy_file(kRealChi, sub / "x_002.chi");
      const fs::path table = sub / "ChiVsD.dat";
      fs::create_directory(table);
      for (int k = 1; every_name_taken && k <= 999; ++k)
        fs::create_directory(beside_name(table.string(), k));
      fs::create_directory(f.work / "later");
      fs::copy_file(kRealChi, f.work / "later" / "y_001.chi");
      f.t.s.data_file_state.auto_file_type = 1;
      f.t.s.chi_settings.chi_mode = 1;
      f.t.s.auto_fit_setup.create_pk_files = pk_files;
      run_auto_by_directory(f.t.s, false);
      const std::string tr = f.t.transcript();
      EXPECT_TRUE(contains(tr, " " + table.string() + " is a folder; it is not replaced.\n"))
          << tr;
      if (every_name_taken) {
        // The file of the next subdirectory is saved in its table.
        EXPECT_TRUE(contains(tr, " Data files fitted: 3, saved: " +
                                     std::to_string(2 * pk_files + 1) + "; not written: " +
                                     table.string() + ".\n"))
            << tr;
      } else {
        EXPECT_TRUE(contains(tr, " The run's table is written as " +
                                     (sub / "ChiVsD_new.dat").string() + ".\n"))
            << tr;
        EXPECT_EQ(lines_of(read_file(sub / "ChiVsD_new.dat")).size(), 6u);
        EXPECT_FALSE(contains(tr, "Data files fitted")) << tr;
      }
      EXPECT_FALSE(contains(tr, "The run stopped")) << tr;
      EXPECT_TRUE(fs::is_regular_file(f.work / "later" / "ChiVsD.dat")) << tr;
    }
  }
}

TEST(DirectoryRun, NoSubdirectoriesFitsNothing) {
  DirectoryFixture f;
  write_file(f.work / "a.template", one_range_template(1, 1));
  put_med(f.work, "s1");
  f.t.s.auto_fit_setup.create_region_files = 1;
  f.t.s.info_level.level = 1;
  run_auto_by_directory(f.t.s, false);
  EXPECT_EQ(lines_of(f.t.transcript()),
            (std::vector<std::string>{" Current working directory is " + f.work.string(),
                                      " Files: " + f.work.string() + "/*"}));
  EXPECT_EQ(f.t.s.template_store.template_count, 0);
}

TEST(DirectoryRun, OutputFileThatDoesNotOpenLeavesTheOthers) {
  DirectoryFixture f("answer OK\n");
  const fs::path sub = f.work / "r1";
  fs::create_directories(sub);
  write_file(sub / "r.template", one_range_template(1, 2));
  put_med(sub, "s1");
  fs::create_directories(f.work / "r1.r1_region.d1r1");  // a folder where the file would go
  AutoFitSetup& af = f.t.s.auto_fit_setup;
  af.create_region_files = 1;
  af.create_all_pks = 1;
  run_auto_by_directory(f.t.s, false);
  const std::string tr = f.t.transcript();
  EXPECT_TRUE(contains(tr, "[box] KOLVA / Fitted range | Can not open a fitted range file. | OK"));
  EXPECT_FALSE(fs::exists(f.work / "r1.r1_region.d1r2"));  // the rest of the ranges: not opened
  EXPECT_TRUE(fs::exists(f.work / "r1.r1_all.pks"));
  EXPECT_TRUE(contains(tr, " File: s1.med"));
  EXPECT_EQ(fs::current_path(), f.work);
}

// Each subdirectory's files are closed before the next one's are opened. A run that stops
// because its files cannot be written leaves every earlier file of their names as it was, and
// names them.
TEST(DirectoryRun, AFullDiskStopsTheRunAndKeepsTheEarlierFiles) {
  // The first subdirectory's file cannot be saved: the run says so and stops there, with how
  // many files were fitted and saved; its output files are named as left as they were, and
  // the earlier ones stay; the second subdirectory is not entered.
  DirectoryFixture f;
  AutoFitSetup& af = f.t.s.auto_fit_setup;
  af.create_region_files = 1;
  af.create_all_pks = 1;
  std::vector<std::string> outputs;
  for (const char* sub : {"r1", "r2"}) {
    fs::create_directories(f.work / sub);
    write_file(f.work / sub / "r.template", one_range_template(1, 1));
    put_med(f.work / sub, "s1");
    const std::string prefix = std::string(sub) + "." + sub;
    for (const std::string& name : {prefix + "_all.pks", prefix + "_region.d1r1"}) {
      write_file(f.work / name, "earlier\n");
      outputs.push_back(name);
    }
  }
  {
    FileSizeLimit full(150);
    ASSERT_TRUE(full.ok());
    run_auto_by_directory(f.t.s, false);
  }
  const std::string tr = f.t.transcript();
  EXPECT_TRUE(contains(tr, " The run stops after " + (f.work / "r1" / "s1.med").string() +
                               ": its output files cannot be written.\n"))
      << tr;
  // The closing count names what the run could not write.
  EXPECT_TRUE(contains(tr, " Data files fitted: 1, saved: 0; not written: " +
                               (f.work / "r1" / "ChiVsD.dat").string() + ", " +
                               (f.work / outputs[0]).string() + ", " +
                               (f.work / outputs[1]).string() + ".\n"))
      << tr;
  EXPECT_FALSE(contains(tr, " Directory: r2")) << tr;
  EXPECT_TRUE(contains(tr, " The run stopped: directories not processed: " +
                               (f.work / "r2").string() + ".\n"))
      << tr;
  EXPECT_TRUE(contains(tr, " The run's output files are left as they were before it: " +
                               (f.work / outputs[0]).string() + ", " +
                               (f.work / outputs[1]).string() + ".\n"))
      << tr;
  for (const std::string& name : outputs) EXPECT_EQ(read_file(f.work / name), "earlier\n") << name;
  for (int unit : {31, 13}) EXPECT_FALSE(f.t.units.is_open(unit)) << unit;
  for (const auto& e : fs::directory_iterator(f.work))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// A file whose peak file was saved before the run's files could take no more of its lines is
// counted saved: its peak file holds its results. The count said "saved: 0" after "Peak file
// saved" for it.
TEST(DirectoryRun, AFileWhosePeakFileIsSavedCountsSavedWhenTheRunStops) {
  DirectoryFixture f;
  AutoFitSetup& af = f.t.s.auto_fit_setup;
  af.create_all_pks = 1;
  af.create_pk_files = 1;
  fs::create_directories(f.work / "r1");
  write_file(f.work / "r1" / "r.template", kDetector2Template);
  put_med(f.work / "r1", "s1");
  write_file(f.work / "r1.r1_all.pks", "earlier\n");
  {
    FileSizeLimit full(900);
    ASSERT_TRUE(full.ok());
    run_auto_by_directory(f.t.s, false);
  }
  const std::string tr = f.t.transcript();
  const fs::path pk = f.work / "r1" / "sample_001_s1.pk2";
  EXPECT_TRUE(contains(tr, " Peak file saved: " + pk.string() + "\n")) << tr;
  EXPECT_EQ(test_support::record_d_spacings(read_file(pk)).size(), 2u) << read_file(pk);
  EXPECT_TRUE(contains(tr, " The run stops after " + (f.work / "r1" / "s1.med").string() +
                               ": its output files cannot be written.\n"))
      << tr;
  EXPECT_TRUE(contains(tr, " Data files fitted: 1, saved: 1; not written: ")) << tr;
  EXPECT_EQ(read_file(f.work / "r1.r1_all.pks"), "earlier\n");
}

// A scripted session that ends inside the run (here at the pause before a subdirectory's
// second file) ends it there: the subdirectory's files are dropped and the earlier files of
// their names stay as they were, not replaced half written by the end of the program.
TEST(DirectoryRun, ASessionThatEndsInsideTheRunLeavesTheEarlierFiles) {
  DirectoryFixture f("answer OK\n");
  AutoFitSetup& af = f.t.s.auto_fit_setup;
  af.create_region_files = 1;
  af.create_all_pks = 1;
  af.pause_between_files = 1;
  fs::create_directories(f.work / "r1");
  write_file(f.work / "r1" / "r.template", kDetector2Template);
  put_med(f.work / "r1", "s1");
  put_med(f.work / "r1", "s2");
  for (const char* name : {"r1.r1_all.pks", "r1.r1_region.d2r1"})
    write_file(f.work / name, "earlier\n");
  EXPECT_EQ(f.t.fe.run_command([&] { run_auto_by_directory(f.t.s, false); }), 3)
      << f.t.transcript();
  for (const char* name : {"r1.r1_all.pks", "r1.r1_region.d2r1"})
    EXPECT_EQ(read_file(f.work / name), "earlier\n") << name;
  EXPECT_FALSE(fs::exists(f.work / "r1.r1_region.d2r2"));
  for (int unit : {kSinglePeaksUnit, kFittedRangeUnitBase + 1})
    EXPECT_FALSE(f.t.units.is_open(unit)) << unit;
  for (const auto& e : fs::directory_iterator(f.work))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST(DirectoryRun, AFolderAnotherSessionWorksInStopsTheRun) {
  // Another session holds the first subdirectory: its working files are left alone, nothing is
  // fitted there, and the run stops there as it does on a full disk.
  DirectoryFixture f;
  f.t.s.auto_fit_setup.create_pk_files = 1;
  for (const char* sub : {"r1", "r2"}) {
    fs::create_directories(f.work / sub);
    write_file(f.work / sub / "r.template", one_range_template(1, 1));
    put_med(f.work / sub, "s1");
  }
  FolderLocks other;
  ASSERT_EQ(other.take(f.work / "r1"), FolderLocks::Take::taken);
  run_auto_by_directory(f.t.s, false);
  const std::string tr = f.t.transcript();
  EXPECT_TRUE(contains(tr, " Another Varesko session works in " + (f.work / "r1").string() +
                               "/; its temp.pks is left to that session.\n"))
      << tr;
  EXPECT_TRUE(contains(tr, " The run stops after " + (f.work / "r1" / "s1.med").string() +
                               ": its output files cannot be written.\n"))
      << tr;
  EXPECT_TRUE(contains(tr, " Data files fitted: 0, saved: 0.\n")) << tr;
  EXPECT_FALSE(contains(tr, " Directory: r2")) << tr;
  for (const char* name : {"temp.pks", "KOLVA.out", "test.dmp"})
    EXPECT_FALSE(fs::exists(f.work / "r1" / name)) << name;
}

TEST(DirectoryRun, AFolderAnotherSessionWorksInKeepsTheEarlierRunFiles) {
  // Nothing was fitted in the held subdirectory: the run files of an earlier run stay as they
  // were, not replaced by files of headers alone.
  DirectoryFixture f;
  AutoFitSetup& af = f.t.s.auto_fit_setup;
  af.create_pk_files = 1;
  af.create_region_files = 1;
  af.create_all_pks = 1;
  fs::create_directories(f.work / "r1");
  write_file(f.work / "r1" / "r.template", one_range_template(1, 1));
  put_med(f.work / "r1", "s1");
  const std::vector<std::string> outputs = {"r1.r1_all.pks", "r1.r1_region.d1r1"};
  for (const std::string& name : outputs) write_file(f.work / name, "earlier\n");
  FolderLocks other;
  ASSERT_EQ(other.take(f.work / "r1"), FolderLocks::Take::taken);
  run_auto_by_directory(f.t.s, false);
  const std::string tr = f.t.transcript();
  EXPECT_TRUE(contains(tr, " Data files fitted: 0, saved: 0; not written: " +
                               (f.work / outputs[0]).string() + ", " +
                               (f.work / outputs[1]).string() + ".\n"))
      << tr;
  for (const std::string& name : outputs) EXPECT_EQ(read_file(f.work / name), "earlier\n") << name;
  for (const auto& e : fs::directory_iterator(f.work))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST(DirectoryRun, AChiFolderWhereNothingIsFittedKeepsItsTable) {
  // The chi table of a subdirectory where no chi file was fitted is not replaced by one of no
  // data points: a folder another session works in, or chi files not read to their end.
  struct Case {
    const char* what;
    const char* chi_file;
    bool held;
    const char* said;
  };
  const Case cases[] = {
      {"held", "t\nh\nh\nh\n10 1\n", true, " Data files fitted: 0, saved: 0.\n"},
      {"short", "t\nh\nh\nh\n10 1\n11 x\n", false,
       " No chi file fitted: ChiVsD.dat not written.\n"},
  };
  for (const Case& c : cases) {
    DirectoryFixture f;
    const fs::path sub = f.work / "chis";
    fs::create_directories(sub);
    write_file(sub / "c.template", one_range_template(1, 1));
    write_file(sub / "x_001.chi", c.chi_file);
    write_file(sub / "ChiVsD.dat", "earlier\n");
    f.t.s.data_file_state.auto_file_type = 1;
    f.t.s.chi_settings.chi_mode = 1;
    FolderLocks other;
    if (c.held) {
      ASSERT_EQ(other.take(sub), FolderLocks::Take::taken);
    }
    run_auto_by_directory(f.t.s, false);
    EXPECT_TRUE(contains(f.t.transcript(), c.said)) << c.what << f.t.transcript();
    EXPECT_EQ(read_file(sub / "ChiVsD.dat"), "earlier\n") << c.what;
  }
}

// Data files that give nothing to fit (cut short before the template's ranges, empty, not a
// data file) are passed over: no peak file is made for them, the run's files hold only the
// file that was fitted, and the run ends with its count.
TEST(DirectoryRun, DataFilesThatGiveNothingToFitArePassedOverAndCounted) {
  DirectoryFixture f;
  const fs::path dir = f.work / "a_run";
  fs::create_directories(dir);
  write_file(dir / "a.template1", kDetector2Template);
  put_med(dir, "s1");
  // 300 of 4096 channels: the ranges lie at channels 1430 to 1715.
  write_file(dir / "s2.med", read_file(kExamples / "sample.001").substr(0, 14000));
  write_file(dir / "s3.med", "");
  write_file(dir / "s4.med", "ham and eggs\n");
  f.t.s.auto_fit_setup.create_all_pks = 1;
  f.t.s.auto_fit_setup.create_pk_files = 1;
  f.t.s.peak_fit_setup.accept_all = 1;
  run_auto_by_directory(f.t.s, false);
  const std::string tr = f.t.transcript();
  EXPECT_TRUE(contains(tr, " Not saved: " + (dir / "s2.med").string() +
                               ": read only in part, and nothing of it was fitted.\n"))
      << tr;
  EXPECT_TRUE(contains(tr, " Data files fitted: 1, saved: 1, passed over: 3.\n")) << tr;
  // s1's peak file alone.
  std::vector<std::string> peak_files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension().string().starts_with(".pk") && e.path().filename() != "temp.pks")
      peak_files.push_back(e.path().filename());
  EXPECT_EQ(peak_files, std::vector<std::string>{"sample_001_s1.pk2"});
  // The header, the heads and s1's two peaks.
  EXPECT_EQ(lines_of(read_file(f.work / "a_run.a_run_all.pks")).size(), 14u);
}

// A file whose ranges give no peak to write gets no peak file and is not counted saved: b_run's
// template has its one range where the example data hold no line (its fit there, 1.86 +- 0.89
// counts, is refused by a "Sigma I reject factor" of 0.4).
TEST(DirectoryRun, AFileWithoutAFittedLineGetsNoPeakFile) {
  DirectoryFixture f;
  for (const char* sub : {"a_run", "b_run"}) fs::create_directories(f.work / sub);
  write_file(f.work / "a_run" / "a.template1", kDetector2Template);
  write_file(f.work / "b_run" / "b.template1",
             "nothing\n second\n  2\n  10.00000  10.60000\n     1\n     10.30000  5000.00000  1\n");
  put_med(f.work / "a_run", "s1");
  put_med(f.work / "b_run", "s2");
  f.t.s.auto_fit_setup.create_pk_files = 1;
  f.t.s.auto_fit_setup.sigma_i_reject = 0.4f;
  f.t.s.peak_fit_setup.accept_all = 1;
  run_auto_by_directory(f.t.s, false);
  const std::string tr = f.t.transcript();
  EXPECT_TRUE(fs::exists(f.work / "a_run" / "sample_001_s1.pk2")) << tr;
  EXPECT_FALSE(fs::exists(f.work / "b_run" / "sample_001_s2.pk2")) << tr;
  EXPECT_TRUE(contains(tr, ": peak file " + (f.work / "b_run" / "sample_001_s2.pk2").string() +
                               " not written.\n"))
      << tr;
  EXPECT_TRUE(contains(tr, " Data files fitted: 2, saved: 1.\n")) << tr;
}

// Multi-element files give the chi table no point: a subdirectory of them gets the empty table
// where it has none, and keeps the one it has (a run of an earlier session, of these files or
// of chi files) without a question. Once every later session's run stopped at "Replace it?"
// (No the default) in each such subdirectory, and a Yes put the empty table in place of a chi
// run's.
TEST(DirectoryRun, MultiElementFilesLeaveATableThereAsItIs) {
  DirectoryFixture f;
  for (const char* sub : {"a_run", "b_run"}) {
    fs::create_directories(f.work / sub);
    write_file(f.work / sub / "a.template1", kDetector2Template);
    put_med(f.work / sub, "s1");
  }
  const fs::path kept = f.work / "b_run" / "ChiVsD.dat";
  write_file(kept, "an earlier chi run's table\n");
  f.t.s.auto_fit_setup.create_pk_files = 1;
  f.t.s.peak_fit_setup.accept_all = 1;
  run_auto_by_directory(f.t.s, false);
  const std::string tr = f.t.transcript();
  EXPECT_FALSE(contains(tr, "Replace file")) << tr;
  EXPECT_EQ(read_file(kept), "an earlier chi run's table\n");
  EXPECT_TRUE(contains(tr, " The multi-element files give no chi point: " + kept.string() +
                               " is left as it is.\n"))
      << tr;
  const std::vector<std::string> made = lines_of(read_file(f.work / "a_run" / "ChiVsD.dat"));
  ASSERT_GE(made.size(), 2u);
  EXPECT_TRUE(contains(made[1], "   0 datapoints")) << made[1];
  EXPECT_FALSE(contains(tr, "Data files fitted")) << tr;
}

TEST(DirectoryRun, SubdirectoryThatCannotBeEnteredIsSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser enters every directory";
  DirectoryFixture f;
  const fs::path locked = f.work / "a_locked";
  fs::create_directories(locked);
  write_file(locked / "l.template", one_range_template(1, 1));
  const fs::path open = f.work / "b_open";
  fs::create_directories(open);
  write_file(open / "o.template", one_range_template(3, 1));
  fs::permissions(locked, fs::perms::none);
  run_auto_by_directory(f.t.s, false);
  fs::permissions(locked, fs::perms::owner_all);
  const std::string tr = f.t.transcript();
  EXPECT_TRUE(contains(tr, " istat for chdir: ")) << tr;
  EXPECT_FALSE(contains(tr, "l.template"));
  EXPECT_TRUE(contains(tr, " File: o.template"));
  EXPECT_EQ(fs::current_path(), f.work);
}

TEST(DirectoryRun, DataFileThatDoesNotOpenIsNotFittedAgainUnderItsName) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser opens every file";
  DirectoryFixture f;
  const fs::path dir = f.work / "a_run";
  fs::create_directories(dir);
  write_file(dir / "a.template1", kDetector2Template);
  put_med(dir, "s1");
  put_med(dir, "s2");
  fs::permissions(dir / "s2.med", fs::perms::none);
  f.t.s.auto_fit_setup.create_all_pks = 1;
  f.t.s.peak_fit_setup.accept_all = 1;
  run_auto_by_directory(f.t.s, false);
  fs::permissions(dir / "s2.med", fs::perms::owner_read | fs::perms::owner_write);
  const std::string tr = f.t.transcript();
  EXPECT_TRUE(contains(tr, " File: s2.med")) << tr;
  // Only s1's two peaks: the pattern s2 could not replace is not fitted a second time.
  const std::vector<std::string> all = lines_of(read_file(f.work / "a_run.a_run_all.pks"));
  EXPECT_EQ(all.size(), 14u);
}

// A subdirectory's single-peaks file written by an earlier session holds the results of the
// data files it held then: a run over other files (one was replaced since) asks before it
// replaces it, and answered No writes its own beside it, and back there the next time; a run
// over the same files replaces it unasked, as before. The run once replaced it without a word.
TEST(DirectoryRun, AnEarlierSessionsFileOfOtherDataFilesIsAskedAbout) {
  ScratchDir scratch;
  const fs::path sub = scratch.path() / "b_run";
  fs::create_directories(sub);
  write_file(sub / "b.template1", kDetector2Template);
  put_med(sub, "s1");
  put_med(sub, "s2");
  const fs::path all = scratch.path() / "b_run.b_run_all.pks";
  const fs::path beside = scratch.path() / "b_run.b_run_all_new.pks";
  // A session in the working folder with the run's outputs ticked, its script `answers`; its
  // transcript.
  const auto session = [](const std::string& answers) {
    TestSession t(answers);
    t.s.info_level.level = 3;
    AutoFitSetup& af = t.s.auto_fit_setup;
    af.create_all_pks = 1;
    af.create_pk_files = 1;
    t.s.peak_fit_setup.strain_table = 1;
    t.s.peak_fit_setup.accept_all = 1;  // no strain question per peak
    run_auto_by_directory(t.s, false);
    EXPECT_EQ(t.fe.actions_left(), 0u) << t.transcript();
    return t.transcript();
  };
  // The data-file names at the end of the records (after the twelve head lines).
  const auto names_in = [](const fs::path& file) {
    std::vector<std::string> names;
    const std::vector<std::string> lines = lines_of(read_file(file));
    for (std::size_t i = 12; i < lines.size(); ++i) {
      const std::string name = lines[i].substr(lines[i].size() - 100);
      names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    }
    return names;
  };
  const std::vector<std::string> s1_s1_s2_s2 = {"sample_001_s1", "sample_001_s1",
                                                "sample_001_s2", "sample_001_s2"};
  const std::vector<std::string> s1_s1_s3_s3 = {"sample_001_s1", "sample_001_s1",
                                                "sample_001_s3", "sample_001_s3"};
  session("");
  ASSERT_EQ(names_in(all), s1_s1_s2_s2);
  struct stat before {};
  ASSERT_EQ(::stat(all.c_str(), &before), 0);
  EXPECT_EQ(session("").find("Replace file"), std::string::npos);
  struct stat after {};
  ASSERT_EQ(::stat(all.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // written anew
  EXPECT_EQ(names_in(all), s1_s1_s2_s2);

  fs::remove(sub / "s2.med");
  fs::remove(sub / "s2.hdr");
  put_med(sub, "s3");
  const std::string earlier = read_file(all);
  const std::string asked = "[box] Varesko / Replace file | " + all.string() +
                            "\\nholds the results of data files the run in " + sub.string() +
                            " did not fit (\"sample_001_s2\"). Replace it? (No keeps it, and the "
                            "run's file is written beside it.) | ";
  for (int i = 0; i < 2; ++i) {
    const std::string tr = session("answer No\n");
    EXPECT_NE(tr.find(asked + "No\n " + all.string() + " is kept as it is.\n The run's file of "
                      "that name is written as " + beside.string() + ".\n"),
              std::string::npos)
        << tr;
    EXPECT_EQ(read_file(all), earlier);
    EXPECT_EQ(names_in(beside), s1_s1_s3_s3);
  }
  EXPECT_FALSE(fs::exists(scratch.path() / "b_run.b_run_all_new2.pks"));
  EXPECT_NE(session("answer Yes\n").find(asked + "Yes\n"), std::string::npos);
  EXPECT_EQ(names_in(all), s1_s1_s3_s3);
}

}  // namespace
}  // namespace varesko

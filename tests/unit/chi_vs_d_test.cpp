// The chi-versus-d file ChiVsD.dat (its exact lines), the strain lines against an independent
// least-squares computation, the read-back with its chi offset scan, the strain window, and the
// chi auto run over a series.
//
// Reference values computed with a separate python3 script and recorded here: x = 1 - 3cos^2(chi) formed in single
// precision (chi * 0.017453292, cos, 1 - 3c*c, each rounded to float), d as float; then the
// least-squares line by the normal formulas in double precision:
//   b1 = Sxy/Sxx, b0 = mean(y) - b1 mean(x), r = Sxy/sqrt(Sxx Syy), R^2 = 100 r^2.

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_commands.h"
#include "display/peak_files.h"
#include "fitting/auto_run.h"
#include "fitting/templates.h"
#include "platform/folder_locks.h"
#include "platform/fortran_io.h"
#include "platform/plot.h"
#include "platform/units.h"
#include "tools/chi_files.h"
#include "unit/support/file_size_limit.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;
using test_support::write_file;

// The run that writes the tables of the tests that write one table.
const std::string kOneRun = "the chi run from /exp/a_0001.chi";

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

std::string pad80(std::string s) {
  s.resize(80, ' ');
  return s;
}

// Two reflections over four chi files: reflection 1 (1 1 1) with one peak, file 3 rejected;
// reflection 2 (2 0 0) with two peaks, d falling and rising with x.
void fill_table(Session& s) {
  ChiTable& t = s.chi_table;
  const float chi[] = {0.0f, 37.5f, 45.0f, 90.0f};
  const float d1[] = {2.0100f, 2.0050f, 2.0040f, 1.9990f};
  const float d21[] = {1.7400f, 1.7370f, 1.7360f, 1.7330f};
  const float d22[] = {1.2270f, 1.2280f, 1.2290f, 1.2300f};
  const float i1[] = {1000.0f, 950.4f, 900.0f, 850.0f};
  for (int m = 1; m <= 4; ++m) {
    t.peak_chi[1][1][m] = chi[m - 1];
    t.peak_d[1][1][m] = d1[m - 1];
    t.peak_intensity[1][1][m] = i1[m - 1];
    for (int l = 1; l <= 2; ++l) {
      t.peak_chi[l][2][m] = chi[m - 1];
      t.peak_d[l][2][m] = l == 1 ? d21[m - 1] : d22[m - 1];
      t.peak_intensity[l][2][m] = 500.0f;
    }
  }
  t.reject[3][1] = 1;
  t.reject[0][1] = 1;
  t.reject[0][2] = 2;
  t.hkl[1] = {0, 1, 1, 1};
  t.hkl[2] = {0, 2, 0, 0};
  s.auto_fit_setup.iautocnt = 3;  // after a complete fit of two ranges
  s.chi_settings.chi_file_count = 4;
  s.chi_settings.chi_title = "Chi test title";
}

const std::vector<std::string> kChiVsDLines = {
    pad80("Chi test title"),
    "    2 Reflections -   4 datapoints  chi offset included:   0.00000",
    "  HKL:    1    1    1    1",
    "    0.  2.0100   1000.   0",
    " 37.50  2.0050    950.   0",
    "   45.  2.0040    900.   1",
    "   90.  1.9990    850.   0",
    "    2.00239  -0.00361  -0.99541",  // files 1, 2 and 4
    "  HKL:    2    0    0    2",
    "    0.  1.7400    500.   0",
    " 37.50  1.7370    500.   0",
    "   45.  1.7360    500.   0",
    "   90.  1.7330    500.   0",
    "    1.73512  -0.00232  -0.99582",
    "    0.  1.2270    500.   0",
    " 37.50  1.2280    500.   0",
    "   45.  1.2290    500.   0",
    "   90.  1.2300    500.   0",
    "    1.22911   0.00102   0.97741",
};

TEST(ChiVsD, FileLines) {
  ScratchDir dir;
  TestSession t;
  Session& s = t.s;
  fill_table(s);
  s.file_paths.data_dir = dir.path().string() + "/";
  write_chivsd_file(s, false, kOneRun, {});
  EXPECT_EQ(lines_of(read_file(dir.path() / "ChiVsD.dat")), kChiVsDLines);
  EXPECT_EQ(t.transcript(), "");

  // Output-directory mode 1 writes into the alternate directory.
  fs::create_directory(dir.path() / "alt");
  s.file_paths.output_directory_mode = 1;
  s.file_paths.alt_path = (dir.path() / "alt").string() + "/";
  write_chivsd_file(s, false, kOneRun, {});
  EXPECT_TRUE(fs::exists(dir.path() / "alt" / "ChiVsD.dat"));

  // A folder that cannot be written is reported.
  s.file_paths.alt_path = (dir.path() / "no" / "such").string() + "/";
  write_chivsd_file(s, false, kOneRun, {});
  EXPECT_EQ(t.transcript(), " Error: can not open " + s.file_paths.alt_path + "ChiVsD.dat\n");

  // The table of a chi run over another series is not replaced in the same session: the run's
  // own goes beside it. A run from the same first file replaces it.
  s.file_paths.output_directory_mode = 0;
  fs::create_directory(dir.path() / "chi");
  s.file_paths.data_dir = (dir.path() / "chi").string() + "/";
  write_chivsd_file(s, false, "the chi run from /exp/a_0001.chi", {});
  s.chi_settings.chi_file_count = 1;
  std::string written_as;
  EXPECT_EQ(write_chivsd_file(s, false, "the chi run from /exp/b_0001.chi", {}, &written_as),
            ChiVsDWrite::written);
  EXPECT_EQ(written_as, s.file_paths.data_dir + "ChiVsD_new.dat");
  EXPECT_EQ(lines_of(read_file(dir.path() / "chi" / "ChiVsD.dat")), kChiVsDLines);
  EXPECT_EQ(lines_of(read_file(dir.path() / "chi" / "ChiVsD_new.dat"))[1].substr(0, 34),
            "    2 Reflections -   1 datapoints");
  EXPECT_NE(t.transcript().find(" " + s.file_paths.data_dir + "ChiVsD.dat was written for the "
                                "chi run from /exp/a_0001.chi; it is not replaced.\n The run's "
                                "table is written as " + written_as + ".\n"),
            std::string::npos)
      << t.transcript();
  write_chivsd_file(s, false, "the chi run from /exp/a_0001.chi", {});
  EXPECT_NE(lines_of(read_file(dir.path() / "chi" / "ChiVsD.dat")), kChiVsDLines);
}

// A table kept on a No whose run's table does not fit beside it (a full disk): the table kept
// stays, nothing is left under the name beside, and that name is the one said not written.
TEST(ChiVsD, ATableBesideThatDoesNotFit) {
  ScratchDir dir;
  const fs::path kept = dir.path() / "ChiVsD.dat";
  write_file(kept, "an earlier session's table\n");
  TestSession t("answer No\n");
  Session& s = t.s;
  fill_table(s);
  s.file_paths.data_dir = dir.path().string() + "/";
  std::string written_as;
  ChiVsDWrite result = ChiVsDWrite::written;
  {
    test_support::FileSizeLimit full(150);
    ASSERT_TRUE(full.ok());
    result = write_chivsd_file(s, false, kOneRun, {}, &written_as);
  }
  const std::string beside = (dir.path() / "ChiVsD_new.dat").string();
  EXPECT_EQ(result, ChiVsDWrite::failed);
  EXPECT_EQ(written_as, beside);
  EXPECT_NE(t.transcript().find(" Error: can not write " + beside + "\n"), std::string::npos)
      << t.transcript();
  EXPECT_EQ(read_file(kept), "an earlier session's table\n");
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "ChiVsD.dat") << e.path();
}

TEST(ChiVsD, TableBeyondItsSizeAndTooFewPoints) {
  ScratchDir dir;
  TestSession t;
  Session& s = t.s;
  s.file_paths.data_dir = dir.path().string() + "/";
  s.auto_fit_setup.iautocnt = 30;         // more ranges than the table holds
  s.chi_settings.chi_file_count = 1;
  s.chi_table.reject[0][1] = 9;           // more peaks than a reflection holds
  write_chivsd_file(s, false, kOneRun, {});
  const auto lines = lines_of(read_file(dir.path() / "ChiVsD.dat"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "   10 Reflections -   1 datapoints  chi offset included:   0.00000");
  EXPECT_EQ(lines[2], "  HKL:    0    0    0    5");
  // One point gives no line: the fit line holds zeros.
  EXPECT_EQ(lines[4], "    0.00000   0.00000   0.00000");
  // Reflection 1: its line and 5 peaks of one point and one fit line; reflections 2..10: no
  // peaks.
  EXPECT_EQ(lines.size(), 2u + 11u + 9u);
}

TEST(StrainLine, AgainstIndependentLeastSquares) {
  TestSession t;
  struct Case {
    std::vector<float> chi, d;  // 1-based (element 0 unused)
    double b0, b1, r, r_squared;
  };
  const Case cases[] = {
      {{0, 0.0f, 37.5f, 90.0f}, {0, 2.0100f, 2.0050f, 1.9990f}, 2.002391539942496,
       -0.003614731293740387, -0.9954071641821277, 99.08354225051053},
      {{0, 0.0f, 37.5f, 45.0f, 90.0f}, {0, 1.2270f, 1.2280f, 1.2290f, 1.2300f},
       1.229107561067604, 0.0010175785710923799, 0.9774105488614062, 95.53313810255553},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.chi.size()) - 1;
    const StrainFit fit = fit_strain_line(t.s, n, c.chi, c.d);
    ASSERT_TRUE(fit.ok);
    EXPECT_EQ(fit.points, n);
    EXPECT_NEAR(fit.b0, c.b0, 1e-9);
    EXPECT_NEAR(fit.b1, c.b1, 1e-9);
    EXPECT_NEAR(fit.r, c.r, 1e-9);
    EXPECT_NEAR(fit.r_squared, c.r_squared, 1e-6);
    // Both fits are one line.
    EXPECT_NEAR(fit.c0, c.b0, 1e-9);
    EXPECT_NEAR(fit.c1, c.b1, 1e-9);
    EXPECT_DOUBLE_EQ(t.s.chi_table.fit_y[1], static_cast<double>(c.d[1]));
  }
  // One point, or one chi angle, gives no line.
  const std::vector<float> one{0, 10.0f};
  EXPECT_FALSE(fit_strain_line(t.s, 1, one, one).ok);
  const std::vector<float> same{0, 10.0f, 10.0f}, d{0, 1.0f, 2.0f};
  EXPECT_FALSE(fit_strain_line(t.s, 2, same, d).ok);
}

// The file written reads back with the values as written, and each peak is refitted over the
// offsets 1.0, 1.5 and 2.0 (chi as written, 37.5 with its decimal, plus the offset).
TEST(ChiVsD, ReadBackWithOffsetScan) {
  ScratchDir dir;
  {
    TestSession w;
    fill_table(w.s);
    w.s.file_paths.data_dir = dir.path().string() + "/";
    write_chivsd_file(w.s, false, kOneRun, {});
  }
  const std::string name = (dir.path() / "ChiVsD.dat").string();
  TestSession t("choose \"" + name + "\"\n");
  Session& s = t.s;
  s.info_level.level = 2;
  s.chi_settings.angle_offset = 1.0f;
  s.chi_settings.offset_inc = 0.5f;
  s.chi_settings.offset_count = 3;
  read_chivsd_file(s, false);

  const ChiTable& tab = s.chi_table;
  EXPECT_FLOAT_EQ(s.chi_settings.angle_offset, 1.0f);
  EXPECT_EQ(s.chi_settings.chi_title, "Chi test title");
  EXPECT_EQ(tab.reject[0][2], 2);
  EXPECT_EQ(tab.hkl[2][1], 2);
  EXPECT_FLOAT_EQ(tab.peak_chi[1][1][2], 37.5f);
  EXPECT_FLOAT_EQ(tab.peak_d[2][2][4], 1.2300f);
  EXPECT_FLOAT_EQ(tab.peak_intensity[1][1][2], 950.0f);
  EXPECT_EQ(tab.peak_flag[1][1][3], 1);

  const auto lines = lines_of(t.transcript());
  auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  // Reflection 2: peak 1 falls with x (R below 0, largest in size at 2.0), peak 2 rises and
  // correlates best at 2.0.
  for (const char* l : {
           " Fit   2   0   0 (Int,slope,R,Rsqr)   1.73517  -0.00233  -0.99770  99.54141    4 Points    1.0000",
           " Fit   2   0   0 (Int,slope,R,Rsqr)   1.73520  -0.00233  -0.99844  99.68728    4 Points    1.5000",
           " Fit   2   0   0 (Int,slope,R,Rsqr)   1.73522  -0.00234  -0.99902  99.80478    4 Points    2.0000",
           "    2   0   0  Best R, pt#, angle, int, slope  -0.99902    3   2.00000   1.73522  -0.00234",
           " Fit   2   0   0 (Int,slope,R,Rsqr)   1.22906   0.00103   0.98076  96.18980    4 Points    2.0000",
           "    2   0   0  Best R, pt#, angle, int, slope   0.98076    3   2.00000   1.22906   0.00103",
       }) {
    EXPECT_TRUE(has(l)) << l << "\n" << t.transcript();
  }
  // Reflection 1 is fitted over its three unflagged files.
  EXPECT_NE(t.transcript().find(" Fit   1   1   1 (Int,slope,R,Rsqr)"), std::string::npos);
  EXPECT_NE(t.transcript().find("    3 Points    1.0000"), std::string::npos);
}

// The chi angles of a table that a chi run wrote hold the offset it ran with (line 2 says
// which): read back, each offset of the scan takes its place, so the run's own set-up gives the
// run's angles. A table without that mark (written before it was kept, or made elsewhere) holds
// angles without an offset, which the scan adds whole, as it always did. Reflection 1 (files 1,
// 2 and 4 at chi 0, 37.5 and 90) is fitted at chi + delta; the lines are python's least squares
// of d against 1 - 3cos^2(chi + delta) formed in single precision. At delta 0 it is the line
// the table itself gives (kChiVsDLines): the angle 37.5 keeps its decimal in the table.
TEST(ChiVsD, ReadBackReplacesTheOffsetTheAnglesHold) {
  const std::string fits[] = {
      " Fit   1   1   1 (Int,slope,R,Rsqr)   2.00239  -0.00361  -0.99541  99.08354",  // delta 0
      " Fit   1   1   1 (Int,slope,R,Rsqr)   2.00244  -0.00363  -0.99705  99.41168",  // delta 1
      " Fit   1   1   1 (Int,slope,R,Rsqr)   2.00249  -0.00365  -0.99835  99.66935",  // delta 2
  };
  struct Case {
    const char* what;
    bool marked;      // line 2 carries the offset the angles include
    float included;   // that offset
    float offset;     // the set-up's "Angle Offset" when the file is read
    int delta;        // what is added to the angles as written
  };
  const Case cases[] = {
      {"the run's own table with its own offset", true, 1.0f, 1.0f, 0},
      {"the run's own table with a larger offset", true, 1.0f, 2.0f, 1},
      {"a table of a run whose angles hold no offset", true, 0.0f, 2.0f, 2},
      {"an older table without the mark", false, 0.0f, 1.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    {
      TestSession w;
      fill_table(w.s);
      w.s.chi_settings.current_chi_offset = c.included;
      w.s.file_paths.data_dir = dir.path().string() + "/";
      write_chivsd_file(w.s, false, kOneRun, {});
    }
    const fs::path file = dir.path() / "ChiVsD.dat";
    std::vector<std::string> lines = lines_of(read_file(file));
    ASSERT_GE(lines.size(), 2u);
    if (!c.marked) {
      lines[1].resize(34);
      std::string text;
      for (const std::string& l : lines) text += l + "\n";
      write_file(file, text);
    }
    TestSession t("choose \"" + file.string() + "\"\n");
    t.s.info_level.level = 2;
    t.s.chi_settings.angle_offset = c.offset;
    read_chivsd_file(t.s, false);
    const std::string tr = t.transcript();
    EXPECT_NE(tr.find(fits[c.delta]), std::string::npos) << tr;
    EXPECT_EQ(t.s.chi_settings.angle_offset, c.offset);
    EXPECT_EQ(tr.find("The chi angles of the file include the offset") != std::string::npos,
              c.marked)
        << tr;
  }
}

// A table of one reflection (1 1 1) with one peak over the chi files at the given angles and
// d-spacings (intensity 100, none rejected), written as ChiVsD.dat into `dir`; its name.
std::string write_one_peak_table(const ScratchDir& dir, const std::vector<float>& chi,
                                 const std::vector<float>& d) {
  TestSession w;
  Session& s = w.s;
  s.file_paths.data_dir = dir.path().string() + "/";
  ChiTable& tab = s.chi_table;
  for (std::size_t m = 1; m <= chi.size(); ++m) {
    tab.peak_chi[1][1][m] = chi[m - 1];
    tab.peak_d[1][1][m] = d[m - 1];
    tab.peak_intensity[1][1][m] = 100.0f;
  }
  tab.reject[0][1] = 1;
  tab.hkl[1] = {0, 1, 1, 1};
  s.auto_fit_setup.iautocnt = 2;
  s.chi_settings.chi_file_count = static_cast<int>(chi.size());
  EXPECT_EQ(write_chivsd_file(s, false, kOneRun, {}), ChiVsDWrite::written) << w.transcript();
  return (dir.path() / "ChiVsD.dat").string();
}

// Angles of three digits and of two with a sign keep their decimals in the table: one that
// does not fit the five columns takes the leading blank, one that needs more makes its line
// longer, and all read back as written. The line read back is python's least squares of d
// against 1 - 3cos^2(chi) from the angles themselves (x in single precision), d of a strain
// line of slope 0.004 rounded to 4 decimals: intercept 1.9999870, slope 0.0039930, R
// 0.99999997 (with the angles cut to the five columns it was 0.0039899).
TEST(ChiVsD, AnglesKeepTheirDecimals) {
  ScratchDir dir;
  const std::vector<float> chi = {-140.25f, -100.25f, -39.75f, 0.25f,
                                  39.75f,   100.25f,  140.25f, 179.75f};
  const std::vector<float> d = {1.9969f, 2.0036f, 1.9969f, 1.992f,
                                1.9969f, 2.0036f, 1.9969f, 1.992f};
  const std::string name = write_one_peak_table(dir, chi, d);
  const std::vector<std::string> lines = lines_of(read_file(name));
  ASSERT_EQ(lines.size(), 2u + 1u + 8u + 1u);
  EXPECT_EQ(lines[3], "-140.25  1.9969    100.   0");
  EXPECT_EQ(lines[5], "-39.75  1.9969    100.   0");
  EXPECT_EQ(lines[6], " 0.250  1.9920    100.   0");
  EXPECT_EQ(lines[8], "100.25  2.0036    100.   0");
  EXPECT_EQ(lines[11], "    1.99999   0.00399   1.00000");

  TestSession t("choose \"" + name + "\"\n");
  t.s.info_level.level = 2;
  read_chivsd_file(t.s, false);
  for (std::size_t m = 1; m <= chi.size(); ++m) {
    EXPECT_EQ(t.s.chi_table.peak_chi[1][1][m], chi[m - 1]) << m;
    EXPECT_EQ(t.s.chi_table.peak_d[1][1][m], d[m - 1]) << m;
  }
  EXPECT_NE(t.transcript().find(" Fit   1   1   1 (Int,slope,R,Rsqr)   1.99999   0.00399   "
                                "1.00000  99.99999    8 Points    0.0000"),
            std::string::npos)
      << t.transcript();
}

// A reflection whose d falls with 1 - 3cos^2(chi): its R is below 0, and the offset scan
// chooses by the size of R. The angles are written 5 degrees short of the true ones (d =
// 2.5 - 0.003 (1 - 3cos^2(chi + 5)) to 4 decimals); python's least squares over the offsets 0
// to 10 has |R| largest at 5: R -0.9999931, intercept 2.4999966, slope -0.0029764. Without a
// scan, the one offset's own R is the best.
TEST(ChiVsD, OffsetScanChoosesByTheSizeOfR) {
  ScratchDir dir;
  const std::string name = write_one_peak_table(
      dir, {0, 15, 30, 45, 60, 75, 90},
      {2.5059f, 2.5049f, 2.503f, 2.5007f, 2.4986f, 2.4973f, 2.4971f});
  struct Case {
    float offset, inc;
    int count;
    const char* best;
  } cases[] = {
      {0.0f, 1.0f, 11, "    1   1   1  Best R, pt#, angle, int, slope  -0.99999    6   5.00000   2.50000  -0.00298"},
      {5.0f, 0.0f, 0, "    1   1   1  Best R, pt#, angle, int, slope  -0.99999    1   5.00000   2.50000  -0.00298"},
      {0.0f, 0.0f, 1, "    1   1   1  Best R, pt#, angle, int, slope  -0.99579    1   0.00000   2.49961  -0.00293"},
  };
  for (const Case& c : cases) {
    TestSession t("choose \"" + name + "\"\n");
    t.s.info_level.level = 3;
    t.s.chi_settings.angle_offset = c.offset;
    t.s.chi_settings.offset_inc = c.inc;
    t.s.chi_settings.offset_count = c.count;
    read_chivsd_file(t.s, false);
    EXPECT_NE(t.transcript().find(c.best), std::string::npos) << c.best << "\n" << t.transcript();
    EXPECT_EQ(t.s.chi_settings.angle_offset, c.offset);
  }
}

TEST(ChiVsD, ReadBackFailures) {
  ScratchDir dir;
  const std::string name = (dir.path() / "cut.dat").string();
  // The second peak of reflection 2 is missing.
  std::string text;
  for (std::size_t i = 0; i < 14; ++i) text += kChiVsDLines[i] + "\n";
  write_file(name, text);
  TestSession t("choose \"" + name + "\"\n");
  Session& s = t.s;
  s.info_level.level = 3;
  s.chi_settings.angle_offset = 1.0f;
  s.chi_settings.offset_inc = 0.5f;
  s.chi_settings.offset_count = 3;
  read_chivsd_file(s, false);
  EXPECT_FLOAT_EQ(s.chi_settings.angle_offset, 1.0f);
  EXPECT_FLOAT_EQ(s.chi_table.peak_d[1][2][4], 1.7330f);  // read before the end stays
  EXPECT_NE(t.transcript().find(" Error or EOF while reading CHI v D file.  " + name),
            std::string::npos)
      << t.transcript();

  // More chi files than the table holds.
  write_file(name, pad80("big") + "\n    1 Reflections - 181 datapoints\n");
  TestSession t2("choose \"" + name + "\"\n");
  read_chivsd_file(t2.s, false);
  EXPECT_NE(t2.transcript().find("Error or EOF while reading CHI v D file."), std::string::npos);

  // Nothing chosen: nothing read.
  TestSession t3("choose cancel\n");
  read_chivsd_file(t3.s, false);
  EXPECT_EQ(t3.transcript(), "[choose] Open | cancel\n No file name specified\n");
}

// One reflection (1 1 1) of four chi files at chi 0, 37.5, 45 and 90 degrees with the given
// d-spacings, written as ChiVsD.dat into `dir` with its strain window.
void write_four_chi_files(TestSession& t, const ScratchDir& dir, const float (&d)[4]) {
  Session& s = t.s;
  s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
  s.file_paths.data_dir = dir.path().string() + "/";
  s.peak_fit_setup.plot_strain = 1;
  ChiTable& tab = s.chi_table;
  const float chi[] = {0.0f, 37.5f, 45.0f, 90.0f};
  for (int m = 1; m <= 4; ++m) {
    tab.peak_chi[1][1][m] = chi[m - 1];
    tab.peak_d[1][1][m] = d[m - 1];
  }
  tab.reject[0][1] = 1;
  tab.hkl[1] = {0, 1, 1, 1};
  s.auto_fit_setup.iautocnt = 2;
  s.chi_settings.chi_file_count = 4;
  write_chivsd_file(s, true, kOneRun, {});
}

TEST(StrainWindow, DrawnAndClosedAfterEnter) {
  ScratchDir dir;
  TestSession t("answer OK\ntype \"\"\n");
  Session& s = t.s;
  s.data_file_state.name_line = "run_001.";
  write_four_chi_files(t, dir, {1.2270f, 1.2280f, 1.2290f, 1.2300f});

  EXPECT_EQ(t.transcript(),
            "[plot] Varesko Strain Estimate - Graphics Window/W9 page 1\n"
            "[box] Do not forget to close strain graphics window. | Enter return in Varesko Text "
            "Window to close Strain graphics window. | OK\n\n");
  EXPECT_EQ(s.energy_calibration_setup.extra_graphics_id, 0);
  const PlotDevice* closed = t.plot.last_closed();
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->spec(), "Varesko Strain Estimate - Graphics Window/W9");
  const PlotPage& page = closed->page();
  const PlotCall* env = page.first(PlotCallKind::env);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->num, (std::vector<float>{-2.0f, 1.0f, 1.2270f, 1.2300f, 0.0f, 1.0f}));
  const PlotCall* lab = page.first(PlotCallKind::lab);
  ASSERT_NE(lab, nullptr);
  EXPECT_EQ(lab->xlabel, "1-3cos**2(chi)");
  EXPECT_EQ(lab->text, "Estimate of Strain     1   1   1   run\\_001.");
  const auto texts = page.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "\\_\\_\\_\\_Best Fit Line    Slope =  0.0010"),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "\\_\\_\\_\\_Reference Line  Slope =  0.0010"),
            texts.end());
  // Points (crosses), the fitted line in slot 3 (colour 6), the reference line in slot 2.
  EXPECT_EQ(page.count(PlotCallKind::line), 3);
  EXPECT_EQ(page.all(PlotCallKind::line)[1]->ci, 6);
  EXPECT_EQ(page.all(PlotCallKind::line)[2]->ci, 2);
  int selected = 0;
  t.plot.pgqid(selected);
  EXPECT_EQ(selected, s.current_pattern.main_device);
}

// Every chi file at one d: the strain window still gets y limits of its own, 1 either side.
TEST(StrainWindow, OneDInEveryFileGetsAFrame) {
  ScratchDir dir;
  TestSession t("answer OK\ntype \"\"\n");
  write_four_chi_files(t, dir, {1.2270f, 1.2270f, 1.2270f, 1.2270f});
  const PlotDevice* closed = t.plot.last_closed();
  ASSERT_NE(closed, nullptr) << t.transcript();
  const PlotCall* env = closed->page().first(PlotCallKind::env);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->num,
            (std::vector<float>{-2.0f, 1.0f, 1.2270f - 1.0f, 1.2270f + 1.0f, 0.0f, 1.0f}));
}

// A chi series fitted file by file (the template fit itself is another module's): the run
// counts the files, reads each next one and writes ChiVsD.dat for the files fitted. A file
// whose data stop at a bad line is not fitted and is passed over as a missing one is; its title
// does not name ChiVsD.dat. A run that fits no file leaves an earlier ChiVsD.dat as it was.
TEST(ChiAuto, RunOverASeries) {
  struct Case {
    const char* what;
    std::vector<const char*> files;
    int per_run;
    int max_fails;
    int fitted;
    int steps_shown;
    const char* short_file = nullptr;  // a file whose third data line does not read
    bool short_first = false;          // the short file is the one read before the run
  };
  const Case cases[] = {
      {"three files", {"run_001.chi", "run_002.chi", "run_003.chi"}, 3, 6, 3, 2},
      {"a gap stops the run", {"run_001.chi", "run_002.chi", "run_004.chi"}, 5, 1, 2, 1},
      {"no retry: the first file only", {"run_001.chi", "run_002.chi"}, 5, 0, 1, 0},
      {"no files to process", {"run_001.chi"}, 0, 6, 0, 0},
      {"a short file is passed over", {"run_001.chi", "run_003.chi"}, 3, 6, 2, 1, "run_002.chi"},
      {"a short file last: the run ends after it", {"run_001.chi"}, 3, 1, 1, 0, "run_002.chi"},
      {"the file read before the run is short: passed over", {"run_002.chi"}, 3, 6, 1, 1,
       "run_001.chi", true},
      {"only a short file", {}, 3, 1, 0, 0, "run_001.chi", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const char* f : c.files) write_file(dir.path() / f, "t\nh\nh\nh\n10 1\n11 2\n");
    if (c.short_file)
      write_file(dir.path() / c.short_file, "short\nh\nh\nh\n10 1\n11 2\n12 ?\n13 4\n");
    write_file(dir.path() / "ChiVsD.dat", "an earlier table\n");
    const std::string first = (dir.path() / (c.short_first ? c.short_file : c.files[0])).string();
    // The earlier table is an earlier session's: replaced as the user answers.
    TestSession t("choose \"" + first + "\"\n" + (c.fitted > 0 ? "answer Yes\n" : ""));
    Session& s = t.s;
    s.info_level.level = 3;
    read_chi_file(s, false);
    s.chi_settings.files_per_run = c.per_run;
    s.chi_settings.max_failed_opens = c.max_fails;
    s.chi_settings.chi_mode = 0;
    Chiauto(s, false);
    EXPECT_EQ(s.chi_settings.chi_file_count, c.fitted);
    EXPECT_EQ(s.chi_settings.chi_mode, 0);
    EXPECT_EQ(s.template_store.requested_template, 1);
    const std::string text = t.transcript();
    int shown = 0;
    for (std::size_t at = text.find("Chiauto: i,iautocnt,ichicnt:"); at != std::string::npos;
         at = text.find("Chiauto: i,iautocnt,ichicnt:", at + 1)) {
      ++shown;
    }
    EXPECT_EQ(shown, c.steps_shown);
    EXPECT_NE(text.find(" ichicnt:" + std::string(12 - std::to_string(c.fitted).size(), ' ') +
                        std::to_string(c.fitted)),
              std::string::npos)
        << text;
    if (c.short_file) {
      EXPECT_NE(text.find(" Chi file not read to its end, not fitted: " +
                          (dir.path() / c.short_file).string() + "\n"),
                std::string::npos)
          << text;
      // The run ends with its count (no template: nothing saved).
      EXPECT_NE(text.find(" Data files fitted: " + std::to_string(c.fitted) +
                          ", saved: 0, passed over: 1.\n"),
                std::string::npos)
          << text;
    }
    if (c.fitted == 0) {
      EXPECT_NE(text.find(" No chi file fitted: ChiVsD.dat not written.\n"), std::string::npos)
          << text;
      EXPECT_EQ(read_file(dir.path() / "ChiVsD.dat"), "an earlier table\n");
      continue;
    }
    const auto lines = lines_of(read_file(dir.path() / "ChiVsD.dat"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], pad80("t"));
    EXPECT_EQ(lines[1], "    0 Reflections -" + std::string(4 - std::to_string(c.fitted).size(), ' ') +
                            std::to_string(c.fitted) + " datapoints  chi offset included:   0.00000");
  }
}

// ChiVsD.dat has one name in a folder, which every chi run there writes, whatever series it
// fits. A table that an earlier session wrote is replaced only when the user says so. No, the
// default, keeps it, said, and the run's table is written beside it, ChiVsD_new.dat, said: it
// was once written nowhere. A run of the same series again goes back to that name (asked again
// about the earlier session's table); a later session passes over the name beside that an
// earlier one took. After a Yes the run's own table is this session's, and a run of the same
// series replaces it unasked.
TEST(ChiAuto, AnEarlierSessionsTableIsAskedAbout) {
  for (const char* answer : {"No", "Yes"}) {
    SCOPED_TRACE(answer);
    ScratchDir dir;
    for (const char* f : {"a_001.chi", "a_002.chi", "b_001.chi"})
      write_file(dir.path() / f, "t\nh\nh\nh\n10 1\n11 2\n");
    const std::string table = (dir.path() / "ChiVsD.dat").string();
    const std::string beside = (dir.path() / "ChiVsD_new.dat").string();
    const auto run = [&](TestSession& t, const char* first, int files) {
      Session& s = t.s;
      s.info_level.level = 3;
      read_chi_file(s, false);
      s.chi_settings.files_per_run = files;
      Chiauto(s, false);
      EXPECT_EQ(s.chi_settings.chi_file_count, files) << first;
      return lines_of(read_file(table));
    };
    {
      TestSession earlier("choose \"" + (dir.path() / "a_001.chi").string() + "\"\n");
      ASSERT_EQ(run(earlier, "a_001.chi", 2)[1].substr(0, 34),
                "    0 Reflections -   2 datapoints");
    }
    const std::string first_table = read_file(table);
    const std::string b = "choose \"" + (dir.path() / "b_001.chi").string() + "\"\n";
    const bool yes = std::string(answer) == "Yes";
    const std::string question = "[box] Varesko / Replace file | " + table +
                                 "\\nexists and was not written in this session: every chi run "
                                 "in this folder writes its table under this name. Replace it? "
                                 "(No keeps it, and the run's table is written beside it.) | ";
    {
      TestSession t(b + "answer " + answer + "\n" + b + (yes ? "" : "answer No\n"));
      const std::vector<std::string> after = run(t, "b_001.chi", 1);
      const std::string text = t.transcript();
      EXPECT_NE(text.find(question + answer + "\n"), std::string::npos) << text;
      EXPECT_EQ(text.find("; not written"), std::string::npos) << text;
      if (yes) {
        EXPECT_EQ(after[1].substr(0, 34), "    0 Reflections -   1 datapoints");
      } else {
        EXPECT_EQ(read_file(table), first_table);
        EXPECT_NE(text.find(" " + table + " is kept as it is.\n The run's table is written as " +
                            beside + ".\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(lines_of(read_file(beside))[1].substr(0, 34),
                  "    0 Reflections -   1 datapoints");
      }
      // The same series again in this session: its own table replaced unasked; after a No, the
      // earlier session's table is asked about again, and the table beside it replaced.
      const std::size_t from = t.transcript().size();
      run(t, "b_001.chi", 1);
      EXPECT_EQ(t.transcript().find("[box]", from) != std::string::npos, !yes) << t.transcript();
      if (!yes) {
        EXPECT_NE(t.transcript().find(question + "No\n", from), std::string::npos);
        EXPECT_NE(t.transcript().find("written as " + beside + ".\n", from), std::string::npos);
      }
      EXPECT_EQ(t.fe.actions_left(), 0u);
    }
    if (yes) continue;
    EXPECT_FALSE(fs::exists(dir.path() / "ChiVsD_new2.dat"));
    // A later session's No: the name beside is taken by an earlier session's table.
    TestSession later(b + "answer No\n");
    run(later, "b_001.chi", 1);
    EXPECT_NE(later.transcript().find(" The run's table is written as " +
                                      (dir.path() / "ChiVsD_new2.dat").string() + ".\n"),
              std::string::npos)
        << later.transcript();
    EXPECT_EQ(read_file(table), first_table);
  }
}

// Another session works in the folder: the chi file is read, but nothing is fitted and the
// earlier table stays.
TEST(ChiAuto, AFolderAnotherSessionWorksInFitsNothing) {
  ScratchDir dir;
  for (const char* f : {"run_001.chi", "run_002.chi"})
    write_file(dir.path() / f, "t\nh\nh\nh\n10 1\n11 2\n");
  write_file(dir.path() / "ChiVsD.dat", "an earlier table\n");
  FolderLocks other;
  ASSERT_EQ(other.take(dir.path()), FolderLocks::Take::taken);
  const std::string chi = (dir.path() / "run_001.chi").string();
  TestSession t("choose \"" + chi + "\"\n");
  Session& s = t.s;
  s.info_level.level = 3;
  read_chi_file(s, false);
  s.chi_settings.files_per_run = 2;
  Chiauto(s, false);
  EXPECT_EQ(s.chi_settings.chi_file_count, 0);
  const std::string text = t.transcript();
  EXPECT_NE(text.find(" The run stops after " + chi + ": its output files cannot be written.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" No chi file fitted: ChiVsD.dat not written.\n"), std::string::npos) << text;
  EXPECT_EQ(read_file(dir.path() / "ChiVsD.dat"), "an earlier table\n");
  EXPECT_FALSE(fs::exists(dir.path() / "temp.pks"));
}

// A run starts from a chi file: after another kind of data it says so and fits nothing.
TEST(ChiAuto, PatternThatIsNoChiFile) {
  ScratchDir dir;
  write_file(dir.path() / "run_001.chi", "t\nh\nh\nh\n10 1\n11 2\n");
  const std::string chi = (dir.path() / "run_001.chi").string();
  TestSession t("choose \"" + chi + "\"\n");
  Session& s = t.s;
  s.info_level.level = 3;
  read_chi_file(s, false);
  // A spectrum of detector data read since.
  s.current_pattern.data_file_name = (dir.path() / "scan0001.med").string();
  s.detector_calibration.two_theta_code = 9.5f;
  Chiauto(s, false);
  EXPECT_EQ(s.chi_settings.chi_file_count, 0);
  EXPECT_EQ(t.transcript(),
            "[choose] Open | " + chi + "\n"
            " Chi Auto Run starts from a chi file: read the first file of the series with \"Read "
            "File\".\n"
            " ichicnt:           0\n"
            " No chi file fitted: ChiVsD.dat not written.\n");
  EXPECT_FALSE(fs::exists(dir.path() / "ChiVsD.dat"));
}

// The chi angle offset is added to the starting angle once: the run over five files at start 0,
// width 5 and offset 1 writes the chi angles 1, 6, 11, 16 and 21, each d against its own angle.
// Chi files run_001.chi .. run_00<files>.chi, each a Gaussian peak over a flat background at
// 10.00 + 0.02 (m - 1) degrees in file m, and chi.template1, whose one range fits it.
void write_gaussian_chi_run(const ScratchDir& dir, int files) {
  for (int m = 1; m <= files; ++m) {
    std::string text = "chi run " + std::to_string(m) + "\n2-Theta\nIntensity\n 81\n";
    const double centre = 10.0 + 0.02 * (m - 1);
    for (int k = 0; k < 81; ++k) {
      const double x = 9.6 + 0.01 * k;
      const double y = 50.0 + 1000.0 * std::exp(-std::pow((x - centre) / 0.03, 2.0));
      text += std::to_string(x) + " " + std::to_string(y) + "\n";
    }
    write_file(dir.path() / ("run_00" + std::to_string(m) + ".chi"), text);
  }
  write_file(dir.path() / "chi.template1",
             "chi template\nsecond\n  1\n   9.80000  10.25000\n     1\n     10.00000     1000.00  1\n");
}

TEST(ChiAuto, OffsetAddedOnce) {
  ScratchDir dir;
  write_gaussian_chi_run(dir, 5);
  TestSession t("choose \"" + (dir.path() / "run_001.chi").string() + "\"\n");
  Session& s = t.s;
  s.info_level.level = 4;
  s.peak_fit_setup.dir_template_name = (dir.path() / "chi.template1").string();
  read_template_file_named(s, 1);
  s.chi_settings.starting_angle = 0.0f;
  s.chi_settings.angle_width = 5.0f;
  s.chi_settings.angle_offset = 1.0f;
  read_chi_file(s, false);
  s.chi_settings.files_per_run = 5;
  Chiauto(s, false);
  const auto lines = lines_of(read_file(dir.path() / "ChiVsD.dat"));
  ASSERT_EQ(lines.size(), 9u) << t.transcript();
  EXPECT_EQ(lines[0], pad80("chi run 5"));
  const char* angles[] = {"    1.", "    6.", "   11.", "   16.", "   21."};
  for (int m = 0; m < 5; ++m) EXPECT_EQ(lines[3 + m].substr(0, 6), angles[m]) << lines[3 + m];
}

// A chi series with a file missing: files 0, 2, 3, 4 and 5 (step 5 degrees) lie at chi 0, 10,
// 15, 20 and 25, each at its own number. Each file is a Gaussian peak at the two-theta of
// d = 8 (1 - 0.0022 x), x = 1 - 3cos^2(chi), so the strain line of the run is d = 8 - 0.0176 x
// exactly (python: 2 asin(1.540598 / 2d) for the centres; with the angles of a series shifted
// after the gap, 0, 5, 10, 15 and 20, the slope would be -0.02565).
TEST(ChiAuto, EachFileAtItsOwnNumbersAngle) {
  ScratchDir dir;
  const struct {
    int number;
    double centre;  // degrees two-theta
  } files[] = {{0, 11.00228102}, {2, 11.0044682}, {3, 11.00714108}, {4, 11.0107708},
               {5, 11.01524882}};
  for (const auto& f : files) {
    std::string text = "strained " + std::to_string(f.number) + "\n2-Theta\nIntensity\n 81\n";
    for (int k = 0; k < 81; ++k) {
      const double x = 10.61 + 0.01 * k;
      const double y = 50.0 + 1000.0 * std::exp(-std::pow((x - f.centre) / 0.03, 2.0));
      text += std::to_string(x) + " " + std::to_string(y) + "\n";
    }
    write_file(dir.path() / ("run_" + std::to_string(f.number) + ".chi"), text);
  }
  write_file(dir.path() / "chi.template1",
             "chi template\nsecond\n  1\n  10.85000  11.20000\n     1\n     11.00000     1000.00  1\n");
  TestSession t("choose \"" + (dir.path() / "run_0.chi").string() + "\"\n");
  Session& s = t.s;
  s.info_level.level = 4;
  s.peak_fit_setup.dir_template_name = (dir.path() / "chi.template1").string();
  read_template_file_named(s, 1);
  s.chi_settings.angle_width = 5.0f;
  read_chi_file(s, false);
  s.chi_settings.files_per_run = 5;
  Chiauto(s, false);
  const auto lines = lines_of(read_file(dir.path() / "ChiVsD.dat"));
  ASSERT_EQ(lines.size(), 9u) << t.transcript();
  const char* angles[] = {"    0.", "   10.", "   15.", "   20.", "   25."};
  for (int m = 0; m < 5; ++m) EXPECT_EQ(lines[3 + m].substr(0, 6), angles[m]) << lines[3 + m];
  float b0 = 0.0f, slope = 0.0f, r = 0.0f;
  ASSERT_EQ(read_free(lines[8], b0, slope, r), iostat::ok) << lines[8];
  EXPECT_NEAR(b0, 8.0f, 2e-5f);
  EXPECT_NEAR(slope, -0.0176f, 2e-5f);
  EXPECT_NEAR(r, -1.0f, 2e-5f);
  EXPECT_NE(t.transcript().find(" *** Passed over (no file to read): " +
                                (dir.path() / "run_1.chi").string() + "\n"),
            std::string::npos)
      << t.transcript();
  // The run's closing count names it.
  EXPECT_NE(t.transcript().find(" Data files fitted: 5, saved: 5, passed over: 1.\n"),
            std::string::npos)
      << t.transcript();
}

// Chi file n: one Gaussian peak (1000 over 50, width 0.03 degrees) at the two-theta of d
// (Angstrom) at wavelength 1.540598, over 81 points from two-theta `from` in steps of 0.01.
void write_strained_chi_file(const fs::path& file, int n, double d, double from) {
  const double centre = 2.0 * std::asin(1.540598 / (2.0 * d)) * 180.0 / M_PI;
  std::string text = "azimuth " + std::to_string(n) + "\n2-Theta\nIntensity\n 81\n";
  for (int k = 0; k < 81; ++k) {
    const double x = from + 0.01 * k;
    const double y = 50.0 + 1000.0 * std::exp(-std::pow((x - centre) / 0.03, 2.0));
    text += std::to_string(x) + " " + std::to_string(y) + "\n";
  }
  write_file(file, text);
}

TEST(ChiAuto, AnglesFromMinus180To180AreAllFitted) {
  // Thirteen chi files at -180, -150, ..., 180 degrees (a common azimuth convention) whose
  // peak stands where d = 8 - 0.0176 (1 - 3cos^2(chi)) puts it at wavelength 1.540598. An angle
  // of -100 or below does not fit the record's F7.3 column: it once rejected the fit, so three
  // files were lost and the line fitted over the rest. Every file is fitted now, each row
  // keeps its angle and the line is the generating one.
  ScratchDir dir;
  const double wave = 1.540598;
  for (int n = 0; n <= 12; ++n) {
    const double chi = -180.0 + 30.0 * n;
    const double c = std::cos(chi * M_PI / 180.0);
    write_strained_chi_file(dir.path() / ("run_" + std::to_string(n) + ".chi"), n,
                            8.0 - 0.0176 * (1.0 - 3.0 * c * c), 10.61);
  }
  write_file(dir.path() / "chi.template1",
             "chi template\nsecond\n  1\n  10.85000  11.20000\n     1\n     11.05000     1000.00  1\n");
  TestSession t("choose \"" + (dir.path() / "run_0.chi").string() + "\"\n");
  Session& s = t.s;
  s.info_level.level = 2;
  s.peak_fit_setup.dir_template_name = (dir.path() / "chi.template1").string();
  read_template_file_named(s, 1);
  s.chi_settings.starting_angle = -180.0f;
  s.chi_settings.angle_width = 30.0f;
  s.detector_calibration.wave1 = static_cast<float>(wave);
  read_chi_file(s, false);
  s.chi_settings.files_per_run = 13;
  Chiauto(s, false);
  EXPECT_EQ(t.transcript().find("Chi mode reject"), std::string::npos) << t.transcript();
  const auto lines = lines_of(read_file(dir.path() / "ChiVsD.dat"));
  ASSERT_EQ(lines.size(), 17u) << t.transcript();
  for (int m = 0; m <= 12; ++m) {
    float chi = 0.0f, d = 0.0f, intensity = 0.0f;
    int flag = -1;
    ASSERT_EQ(read_free(lines[static_cast<std::size_t>(3 + m)], chi, d, intensity, flag), iostat::ok)
        << lines[static_cast<std::size_t>(3 + m)];
    EXPECT_FLOAT_EQ(chi, -180.0f + 30.0f * static_cast<float>(m)) << lines[static_cast<std::size_t>(3 + m)];
    EXPECT_EQ(flag, 0) << lines[static_cast<std::size_t>(3 + m)];
  }
  float b0 = 0.0f, slope = 0.0f, r = 0.0f;
  ASSERT_EQ(read_free(lines[16], b0, slope, r), iostat::ok) << lines[16];
  EXPECT_NEAR(b0, 8.0f, 2e-5f);
  EXPECT_NEAR(slope, -0.0176f, 2e-5f);
  EXPECT_NEAR(r, -1.0f, 2e-5f);
}

// Twelve chi files at chi 15, 45, ..., 345 (width 30 from 15) whose peak stands where
// d = 8 (1 + 0.001 (1 - 3cos^2(chi))) puts it at wavelength 1.540598: the strain line is
// d = 8 + 0.008 x (numpy's polyfit over the generated points: intercept 8.000000, slope
// 0.008000, R 1; over the angles 0, 30, ..., 330 it would give slope 0.006928, R 0.866).
// The starting angle and width are typed in Chi Setup after the first file was read: that
// file gets its angle from them (said), and every file of the run lies at its own.
TEST(ChiAuto, ASetUpTypedAfterTheFirstFileAppliesToIt) {
  ScratchDir dir;
  const double wave = 1.540598;
  for (int n = 1; n <= 12; ++n) {
    const double chi = 15.0 + 30.0 * (n - 1);
    const double c = std::cos(chi * M_PI / 180.0);
    char name[32];
    std::snprintf(name, sizeof name, "strain_%03d.chi", n);
    write_strained_chi_file(dir.path() / name, n, 8.0 * (1.0 + 0.001 * (1.0 - 3.0 * c * c)),
                            10.66);
  }
  write_file(dir.path() / "chi.template1",
             "chi template\nsecond\n  1\n  10.90000  11.20000\n     1\n"
             "     11.05000     1000.00  1\n");
  const std::string first = (dir.path() / "strain_001.chi").string();
  TestSession t("choose \"" + first + "\"\n"
                "dialog set 1367 \"30\"\ndialog set 1371 \"15\"\ndialog set 1368 \"12\"\n"
                "dialog ok\n");
  Session& s = t.s;
  s.info_level.level = 3;
  s.detector_calibration.wave1 = static_cast<float>(wave);
  read_chi_file(s, false);
  EXPECT_FLOAT_EQ(s.chi_settings.current_chi, 0.0f);
  s.peak_fit_setup.dir_template_name = (dir.path() / "chi.template1").string();
  read_template_file_named(s, 1);
  chi_setup(s, false);
  EXPECT_FLOAT_EQ(s.chi_settings.current_chi, 15.0f);
  EXPECT_NE(t.transcript().find(" Chi angle of " + first +
                                " from Chi Setup:   15.0000 (it was    0.0000).\n"),
            std::string::npos)
      << t.transcript();
  Chiauto(s, false);
  const auto lines = lines_of(read_file(dir.path() / "ChiVsD.dat"));
  ASSERT_EQ(lines.size(), 16u) << t.transcript();
  for (int m = 0; m < 12; ++m) {
    const std::string& line = lines[static_cast<std::size_t>(3 + m)];
    float chi = 0.0f, d = 0.0f, intensity = 0.0f;
    int flag = -1;
    ASSERT_EQ(read_free(line, chi, d, intensity, flag), iostat::ok) << line;
    EXPECT_FLOAT_EQ(chi, 15.0f + 30.0f * static_cast<float>(m)) << line;
    EXPECT_EQ(flag, 0) << line;
  }
  float b0 = 0.0f, slope = 0.0f, r = 0.0f;
  ASSERT_EQ(read_free(lines[15], b0, slope, r), iostat::ok) << lines[15];
  EXPECT_NEAR(b0, 8.0f, 2e-5f);
  EXPECT_NEAR(slope, 0.008f, 2e-5f);
  EXPECT_NEAR(r, 1.0f, 2e-5f);
}

// The chi angle follows every change of the set-up that decides it, for the file read before
// the change as for those read after: starting angle, width, offset, and "Angle from filename"
// both ways. A set-up that leaves the angle as it is says nothing.
TEST(ChiAngle, SetUpTypedAfterTheFileWasRead) {
  struct Case {
    const char* what;
    int from_name;                  // "Angle from filename" when the files are read
    std::vector<std::string> set;   // dialog lines of the set-up typed after the reads
    float before, after;            // the angle of run_-112.5.chi (two files on) before and after
    bool said;
  };
  const Case cases[] = {
      {"start", 0, {"1371 \"15\""}, 10.0f, 25.0f, true},
      {"width", 0, {"1367 \"2.5\""}, 10.0f, 5.0f, true},
      {"offset", 0, {"1375 \"-1\""}, 10.0f, 9.0f, true},
      {"angle from the name", 0, {"1372 \"1\""}, 10.0f, -112.5f, true},
      {"offset with the angle from the name", 1, {"1375 \"2\""}, -112.5f, -110.5f, true},
      {"angle from the set-up", 1, {"1372 \"0\""}, -112.5f, 10.0f, true},
      {"the files per run", 0, {"1368 \"9\""}, 10.0f, 10.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const char* n : {"run_-117.5.chi", "run_-115.chi", "run_-112.5.chi"})
      write_file(dir.path() / n, "t\nh\nh\nh\n10 1\n11 2\n");
    // Read File, then two files chosen to follow it (of no numbered series: one file on each).
    std::string script;
    for (const char* n : {"run_-117.5.chi", "run_-115.chi", "run_-112.5.chi"})
      script += "choose \"" + (dir.path() / n).string() + "\"\n";
    for (const std::string& f : c.set) script += "dialog set " + f + "\n";
    TestSession t(script + "dialog ok\n");
    Session& s = t.s;
    s.info_level.level = 3;
    s.file_paths.output_directory_mode = 1;
    s.file_paths.alt_path = dir.path().string() + "/";
    s.chi_settings.angle_width = 5.0f;
    s.chi_settings.angle_from_name = c.from_name;
    read_chi_file(s, false);
    int mode = 2;
    load_chi_file(s, mode);
    load_chi_file(s, mode);
    ASSERT_EQ(s.chi_settings.chi_file_name, (dir.path() / "run_-112.5.chi").string());
    EXPECT_FLOAT_EQ(s.chi_settings.current_chi, c.before);
    const std::size_t said_before = t.transcript().size();
    chi_setup(s, false);
    EXPECT_FLOAT_EQ(s.chi_settings.current_chi, c.after);
    EXPECT_EQ(t.transcript().find(" Chi angle of ", said_before) != std::string::npos, c.said)
        << t.transcript();
    EXPECT_FLOAT_EQ(s.chi_settings.current_chi_offset, s.chi_settings.angle_offset);
  }
}

TEST(ChiAuto, APeakAbsentFromAFileLeavesOutItsOwnPointAlone) {
  // Five chi files at chi 0, 20, 40, 60 and 80 degrees; one template range of two peaks: the
  // first where d = 8 - 0.0176 (1 - 3cos^2(chi)) puts it (wavelength 1.540598), in every file;
  // the second at d 7.9 (two-theta 11.1878), in files 1, 3 and 5 only. Where it is absent its
  // fit ends at intensity 0: its point alone is rejected, the first peak's line is the
  // generating one over all five files. (The absent peak once rejected its neighbour's point
  // too, and the first peak's line was fitted over three files.)
  ScratchDir dir;
  const double wave = 1.540598;
  const auto two_theta = [wave](double d) { return 2.0 * std::asin(wave / (2.0 * d)) * 180.0 / M_PI; };
  for (int n = 1; n <= 5; ++n) {
    const double c = std::cos(20.0 * (n - 1) * M_PI / 180.0);
    const double first = two_theta(8.0 - 0.0176 * (1.0 - 3.0 * c * c));
    const bool second = n % 2 == 1;
    std::string text = "two peaks " + std::to_string(n) + "\n2-Theta\nIntensity\n 81\n";
    for (int k = 0; k < 81; ++k) {
      const double x = 10.61 + 0.01 * k;
      double y = 50.0 + 1000.0 * std::exp(-std::pow((x - first) / 0.03, 2.0));
      if (second) y += 1000.0 * std::exp(-std::pow((x - two_theta(7.9)) / 0.03, 2.0));
      text += std::to_string(x) + " " + std::to_string(y) + "\n";
    }
    write_file(dir.path() / ("run_00" + std::to_string(n) + ".chi"), text);
  }
  write_file(dir.path() / "chi.template1",
             "chi template\nsecond\n  1\n  10.85000  11.35000\n     2\n"
             "     11.05000     1000.00  1\n     11.19000     1000.00  2\n");
  TestSession t("choose \"" + (dir.path() / "run_001.chi").string() + "\"\n");
  Session& s = t.s;
  s.info_level.level = 2;
  s.peak_fit_setup.dir_template_name = (dir.path() / "chi.template1").string();
  read_template_file_named(s, 1);
  s.chi_settings.starting_angle = 0.0f;
  s.chi_settings.angle_width = 20.0f;
  s.detector_calibration.wave1 = static_cast<float>(wave);
  read_chi_file(s, false);
  s.chi_settings.files_per_run = 5;
  Chiauto(s, false);
  const auto lines = lines_of(read_file(dir.path() / "ChiVsD.dat"));
  ASSERT_EQ(lines.size(), 15u) << t.transcript();
  EXPECT_EQ(lines[2], "  HKL:    0    0    0    2");
  const int second_flags[] = {0, 1, 0, 1, 0};
  for (std::size_t m = 0; m < 5; ++m) {
    EXPECT_EQ(lines[3 + m].back(), '0') << lines[3 + m];
    EXPECT_EQ(lines[9 + m].back(), static_cast<char>('0' + second_flags[m])) << lines[9 + m];
  }
  float b0 = 0.0f, slope = 0.0f, r = 0.0f;
  ASSERT_EQ(read_free(lines[8], b0, slope, r), iostat::ok) << lines[8];
  EXPECT_NEAR(b0, 8.0f, 2e-5f);
  EXPECT_NEAR(slope, -0.0176f, 2e-5f);
  EXPECT_NEAR(r, -1.0f, 2e-5f);
}

// A file of the run cut before the template's range (its first eight points only) is read
// whole as far as it goes, but its range is not fitted: its row of the table holds its own chi
// angle, no d, and the reject flag, and the strain line is that of the other three files.
// Files 1, 3, 4 (two-theta 10.00, 10.04, 10.06 at chi 0, 10, 15, wavelength 1.540598): numpy
// polyfit of d = lambda / (2 sin(theta)) against 1 - 3 cos^2(chi) gives 8.31829, -0.25786,
// r -0.96913.
TEST(ChiAuto, AFileCutBeforeTheRangeGivesNoPointOfTheStrainLine) {
  ScratchDir dir;
  write_gaussian_chi_run(dir, 4);
  const fs::path cut = dir.path() / "run_002.chi";
  const auto whole = lines_of(read_file(cut));
  std::string first_lines;
  for (std::size_t i = 0; i < 12; ++i) first_lines += whole[i] + "\n";
  write_file(cut, first_lines);
  TestSession t("choose \"" + (dir.path() / "run_001.chi").string() + "\"\n");
  Session& s = t.s;
  s.info_level.level = 4;
  s.peak_fit_setup.dir_template_name = (dir.path() / "chi.template1").string();
  read_template_file_named(s, 1);
  s.chi_settings.starting_angle = 0.0f;
  s.chi_settings.angle_width = 5.0f;
  s.chi_settings.angle_offset = 0.0f;
  read_chi_file(s, false);
  s.chi_settings.files_per_run = 4;
  Chiauto(s, false);
  const auto lines = lines_of(read_file(dir.path() / "ChiVsD.dat"));
  ASSERT_EQ(lines.size(), 8u) << t.transcript();
  EXPECT_EQ(lines[4], "    5.  0.0000      0.   1") << t.transcript();
  for (std::size_t i : {3u, 5u, 6u}) EXPECT_EQ(lines[i].back(), '0') << lines[i];
  float b0 = 0.0f, slope = 0.0f, r = 0.0f;
  ASSERT_EQ(read_free(lines[7], b0, slope, r), iostat::ok) << lines[7];
  EXPECT_NEAR(b0, 8.31829f, 2e-4f);
  EXPECT_NEAR(slope, -0.25786f, 2e-4f);
  EXPECT_NEAR(r, -0.96913f, 2e-4f);
}

// The run fits the chi file shown first: picks made on it are saved (Yes) or kept in
// temp.pks.old (No) as the question before the run is answered, and are not fitted with the
// template's peaks; a saved pick of another line stays in the peak file beside the run's
// records.
TEST(ChiAuto, PicksOnTheFileShownAreNotFittedWithIt) {
  for (const char* answer : {"No", "Yes"}) {
    SCOPED_TRACE(answer);
    ScratchDir dir;
    write_gaussian_chi_run(dir, 1);
    TestSession t("choose \"" + (dir.path() / "run_001.chi").string() + "\"\nanswer " + answer +
                  "\n");
    Session& s = t.s;
    s.info_level.level = 4;
    s.auto_fit_setup.create_pk_files = 1;
    s.peak_fit_setup.dir_template_name = (dir.path() / "chi.template1").string();
    read_template_file_named(s, 1);
    read_chi_file(s, false);
    PeakRecord pick;
    pick.d = 2.5f;
    pick.channel = 10.5f;
    pick.detector = 1;
    write_peak_record(s, pick, PeakRecordForm::hand_picked);
    s.chi_settings.files_per_run = 1;
    Chiauto(s, false);
    const std::string tr = t.transcript();
    ASSERT_NE(tr.find("Save pks file(Y/N)?"), std::string::npos) << tr;
    EXPECT_EQ(s.chi_settings.chi_file_count, 1) << tr;
    const std::string peaks = read_file(dir.path() / "run_001.pk1");
    EXPECT_NE(peaks.find("  10.000,"), std::string::npos) << peaks;  // the fitted peak
    // The pick, saved before the run as answered, is of another line than the run fits: the
    // run's save keeps it, and says so.
    const bool saved = std::string(answer) == "Yes";
    EXPECT_EQ(peaks.find("2.50000") != std::string::npos, saved) << peaks;
    EXPECT_EQ(fs::exists(dir.path() / "temp.pks.old"), !saved);
    if (!saved) {
      EXPECT_NE(read_file(dir.path() / "temp.pks.old").find("2.50000"), std::string::npos);
    }
    EXPECT_EQ(tr.find(" The 1 peak record saved in it before is kept.\n") != std::string::npos,
              saved)
        << tr;
  }
}

TEST(ChiAuto, RegionFiles) {
  ScratchDir dir;
  write_file(dir.path() / "run_001.chi", "t\nh\nh\nh\n10 1\n");
  const std::string first = (dir.path() / "run_001.chi").string();
  auto t = std::make_unique<TestSession>("choose \"" + first + "\"\n");
  Session& s = t->s;
  s.info_level.level = 3;
  read_chi_file(s, false);
  s.chi_settings.files_per_run = 1;
  s.auto_fit_setup.create_region_files = 1;
  s.template_store.template_nranges[1] = 2;
  Chiauto(s, false);
  EXPECT_EQ(s.auto_fit_setup.iautoranges, 2);
  for (int r = 1; r <= 2; ++r) {
    const fs::path p = dir.path() / ("run_001.d1r" + std::to_string(r));
    const auto lines = lines_of(read_file(p));
    ASSERT_EQ(lines.size(), 2u) << p;
    std::string own = p.string();
    own.resize(100, ' ');
    EXPECT_EQ(lines[0], own);
    EXPECT_EQ(lines[1].substr(0, 30), "   H,  K,  L,    D,        I, ");
    EXPECT_FALSE(s.units.is_open(30 + r));
  }

  // A range file that cannot be made (a folder in the way of range 2): the box, nothing
  // fitted, and the files of the earlier run stay as they were: ChiVsD.dat and range 1.
  const std::string chivsd = read_file(dir.path() / "ChiVsD.dat");
  ASSERT_FALSE(chivsd.empty());
  write_file(dir.path() / "run_001.d1r1", "earlier range 1\n");
  fs::remove(dir.path() / "run_001.d1r2");
  fs::create_directory(dir.path() / "run_001.d1r2");
  t.reset();  // the next run is the next session's: the folder's working files are its own
  TestSession t2("choose \"" + first + "\"\nanswer OK\n");
  Session& s2 = t2.s;
  s2.info_level.level = 3;
  read_chi_file(s2, false);
  s2.auto_fit_setup.create_region_files = 1;
  s2.template_store.template_nranges[1] = 2;
  s2.chi_settings.chi_file_count = 7;
  Chiauto(s2, false);
  EXPECT_EQ(t2.transcript(),
            "[choose] Open | " + first + "\n"
            "[box] KOLVA / Fitted range | Can not open a fitted range file. | OK\n"
            " ichicnt:           7\n"
            " No chi file fitted: ChiVsD.dat not written.\n");
  EXPECT_EQ(read_file(dir.path() / "ChiVsD.dat"), chivsd);
  EXPECT_EQ(read_file(dir.path() / "run_001.d1r1"), "earlier range 1\n");
  EXPECT_FALSE(s2.units.is_open(31));
  // No temporary file is left behind.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// A run whose files cannot be written whole (a full disk) leaves the table and the fitted
// range files of the earlier run as they were, and names them: the folder never holds this
// run's files beside another's.
// The chi file the session's chooser gives read at message level 3, then a chi run set up over
// `files` files with fitted-range files of `ranges` ranges.
void read_for_chi_run(Session& s, int files, int ranges) {
  s.info_level.level = 3;
  read_chi_file(s, false);
  s.chi_settings.files_per_run = files;
  s.auto_fit_setup.create_region_files = 1;
  s.template_store.template_nranges[1] = ranges;
}

TEST(ChiAuto, AFullDiskKeepsTheEarlierTableAndRangeFiles) {
  ScratchDir dir;
  write_file(dir.path() / "run_001.chi", "t\nh\nh\nh\n10 1\n");
  for (const char* name : {"ChiVsD.dat", "run_001.d1r1", "run_001.d1r2"})
    write_file(dir.path() / name, "earlier\n");
  TestSession t("choose \"" + (dir.path() / "run_001.chi").string() + "\"\n");
  Session& s = t.s;
  read_for_chi_run(s, 1, 2);
  {
    // Room for the table (its title and count line), not for a range file's named head line.
    test_support::FileSizeLimit full(150);
    ASSERT_TRUE(full.ok());
    Chiauto(s, false);
  }
  const std::string text = t.transcript();
  EXPECT_NE(text.find(" The run stopped: ChiVsD.dat not written.\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" The run's output files are left as they were before it: " +
                      (dir.path() / "run_001.d1r1").string() + ", " +
                      (dir.path() / "run_001.d1r2").string() + ".\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" Data files fitted: 1, saved: 0; not written: " +
                      (dir.path() / "ChiVsD.dat").string() + ", " +
                      (dir.path() / "run_001.d1r1").string() + ", " +
                      (dir.path() / "run_001.d1r2").string() + ".\n"),
            std::string::npos)
      << text;
  for (const char* name : {"ChiVsD.dat", "run_001.d1r1", "run_001.d1r2"})
    EXPECT_EQ(read_file(dir.path() / name), "earlier\n") << name;
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// A chi run keeps its fits in ChiVsD.dat (and the fitted range files), and in each file's own
// peak file with "Create pk files". A folder under the table's name is no table to replace:
// the run's table is written beside it, said, and every file fitted is saved (the run once
// wrote no table there). Where no name is left for the table (every name beside it taken as
// well), only the files whose peak files were written are counted as saved.
TEST(ChiAuto, FilesAreSavedOnlyWhereTheirFitsWereWritten) {
  for (const bool every_name_taken : {false, true}) {
    for (const int pk_files : {0, 1}) {
      SCOPED_TRACE(std::to_string(pk_files) + (every_name_taken ? " every name taken" : ""));
      ScratchDir dir;
      write_gaussian_chi_run(dir, 3);
      const fs::path table = dir.path() / "ChiVsD.dat";
      const fs::path beside = dir.path() / "ChiVsD_new.dat";
      fs::create_directory(table);
      for (int k = 1; every_name_taken && k <= 999; ++k)
        fs::create_directory(beside_name(table.string(), k));
      TestSession t("choose \"" + (dir.path() / "run_001.chi").string() + "\"\n");
      Session& s = t.s;
      s.peak_fit_setup.dir_template_name = (dir.path() / "chi.template1").string();
      read_template_file_named(s, 1);
      s.auto_fit_setup.create_pk_files = pk_files;
      read_for_chi_run(s, 3, 1);
      s.auto_fit_setup.create_region_files = 0;
      Chiauto(s, false);
      const std::string text = t.transcript();
      EXPECT_NE(text.find(" " + table.string() + " is a folder; it is not replaced.\n"),
                std::string::npos)
          << text;
      if (every_name_taken) {
        EXPECT_NE(text.find(" No name beside " + table.string() +
                            " is free: the run's table is not written.\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(" Data files fitted: 3, saved: " + std::to_string(3 * pk_files) +
                            "; not written: " + table.string() + ".\n"),
                  std::string::npos)
            << text;
      } else {
        EXPECT_NE(text.find(" The run's table is written as " + beside.string() + ".\n"),
                  std::string::npos)
            << text;
        // One reflection of one peak: the title, the count line, the HKL line, three point
        // lines and the fit line.
        EXPECT_EQ(lines_of(read_file(beside)).size(), 7u);
        EXPECT_EQ(text.find(" Data files fitted"), std::string::npos) << text;
      }
      EXPECT_TRUE(fs::is_directory(table));
      EXPECT_EQ(fs::exists(dir.path() / "run_003.pk1"), pk_files == 1);
    }
  }
}

// A chi file fitted but not saved is counted so, as the other automatic runs count theirs:
// run_002.pk1 names another data file and is kept, said, and the closing count says it.
TEST(ChiAuto, TheCountSaysAFileFittedButNotSaved) {
  ScratchDir dir;
  write_gaussian_chi_run(dir, 3);
  const std::string other = "%Other sample   Detector  1\n 0,0,0,0,0,0,0,0,0,0\n";
  write_file(dir.path() / "run_002.pk1", other);
  TestSession t("choose \"" + (dir.path() / "run_001.chi").string() + "\"\n");
  Session& s = t.s;
  s.peak_fit_setup.dir_template_name = (dir.path() / "chi.template1").string();
  read_template_file_named(s, 1);
  s.auto_fit_setup.create_pk_files = 1;
  read_for_chi_run(s, 3, 1);
  s.auto_fit_setup.create_region_files = 0;
  Chiauto(s, false);
  const std::string text = t.transcript();
  EXPECT_EQ(read_file(dir.path() / "run_002.pk1"), other);
  EXPECT_NE(text.find((dir.path() / "run_002.pk1").string() +
                      " was written for \"Other sample\"; it is not replaced.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" Data files fitted: 3, saved: 2.\n"), std::string::npos) << text;
}

// The chi files whose fits a chi run's fitted range file holds: the name each line after its
// two head lines ends with (its last 100 characters, trailing blanks left out).
std::vector<std::string> range_file_chi_names(const fs::path& file) {
  std::vector<std::string> names;
  const std::vector<std::string> lines = lines_of(read_file(file));
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    std::string name = lines[i].size() >= 100 ? lines[i].substr(lines[i].size() - 100) : lines[i];
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(name);
  }
  return names;
}

// The name lines of the chi files run_00<m>.chi for the numbers `m`.
std::vector<std::string> run_names(std::initializer_list<int> numbers) {
  std::vector<std::string> names;
  for (const int m : numbers) names.push_back("run_00" + std::to_string(m) + ".");
  return names;
}

// A chi run over `files` files with template 1 (chi.template1 of write_gaussian_chi_run) and
// a fitted range file, from the chi file read last, `steps` series steps after it.
void chi_run_from(Session& s, const ScratchDir& dir, int steps, int files) {
  s.peak_fit_setup.dir_template_name = (dir.path() / "chi.template1").string();
  read_template_file_named(s, 1);
  s.info_level.level = 3;
  for (int i = 0; i < steps; ++i) {
    int mode = 3;
    load_chi_file(s, mode);
    ASSERT_NE(mode, 0) << "step " << i;
  }
  s.chi_settings.files_per_run = files;
  s.auto_fit_setup.create_region_files = 1;
  Chiauto(s, false);
  EXPECT_EQ(s.chi_settings.chi_file_count, files);
}

// The question about run_001.d1r1 when it holds the fits of chi files the run from `start`
// did not fit: the first of them named, and how many more.
std::string range_file_question(const ScratchDir& dir, const std::string& start,
                                const std::string& first_held, int more) {
  return "[box] Varesko / Replace file | " + (dir.path() / "run_001.d1r1").string() +
         "\\nholds the results of data files the chi run from " + (dir.path() / start).string() +
         " did not fit (\"" + first_held + "\"" +
         (more > 0 ? " and " + std::to_string(more) + " more" : "") +
         "). Replace it? (No keeps it, and the run's file is written beside it.) | ";
}

// A chi run's fitted range files are named after the first file chosen (run_001.d1r1), so a
// run that starts further along the series (where the last run ended) writes under the same
// name. An earlier session's file is judged by the chi files it holds: one of the run's own
// files alone (the same files again, or fewer of them than the run fits) is replaced unasked;
// one that holds another chi file's fits is replaced only on a Yes, and on No is kept and the
// run's file written beside it.
TEST(ChiAuto, AnEarlierSessionsRangeFileOfOtherChiFilesIsAskedAbout) {
  struct Case {
    const char* what;
    int steps;  // from run_001.chi, where the run starts
    int files;
    const char* answer;  // "" where nothing is asked
    std::vector<std::string> holds;   // run_001.d1r1 afterwards
    std::vector<std::string> beside;  // run_001_new.d1r1 afterwards; none when empty
  };
  const Case cases[] = {
      {"the same files again", 0, 3, "", run_names({1, 2, 3}), {}},
      {"the same files and one more", 0, 4, "", run_names({1, 2, 3, 4}), {}},
      {"other files, No", 2, 2, "No", run_names({1, 2, 3}), run_names({3, 4})},
      {"other files, Yes", 2, 2, "Yes", run_names({3, 4}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_gaussian_chi_run(dir, 5);
    const std::string choose = "choose \"" + (dir.path() / "run_001.chi").string() + "\"\n";
    const fs::path range = dir.path() / "run_001.d1r1";
    const fs::path beside = dir.path() / "run_001_new.d1r1";
    {
      TestSession earlier(choose);
      read_chi_file(earlier.s, false);
      chi_run_from(earlier.s, dir, 0, 3);
    }
    ASSERT_EQ(range_file_chi_names(range), run_names({1, 2, 3}));
    // The earlier table is not what is tried here; a column head marks the earlier file.
    fs::remove(dir.path() / "ChiVsD.dat");
    std::vector<std::string> lines = lines_of(read_file(range));
    lines[1] = "an earlier head";
    std::string earlier;
    for (const std::string& l : lines) earlier += l + "\n";
    write_file(range, earlier);

    const bool asked = *c.answer != '\0';
    TestSession t(choose + (asked ? "answer " + std::string(c.answer) + "\n" : ""));
    read_chi_file(t.s, false);
    chi_run_from(t.s, dir, c.steps, c.files);
    const std::string text = t.transcript();
    EXPECT_EQ(t.fe.actions_left(), 0u) << text;
    if (!asked) {
      EXPECT_EQ(text.find("[box]"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find(range_file_question(dir, "run_003.chi", "run_001.", 1) + c.answer +
                          "\n"),
                std::string::npos)
          << text;
    }
    EXPECT_EQ(range_file_chi_names(range), c.holds);
    if (std::string_view(c.answer) == "No") {
      EXPECT_EQ(read_file(range), earlier);
      EXPECT_NE(text.find(" " + range.string() + " is kept as it is.\n The run's file of that name "
                          "is written as " + beside.string() + ".\n"),
                std::string::npos)
          << text;
    } else {
      EXPECT_EQ(lines_of(read_file(range))[1].substr(0, 30), "   H,  K,  L,    D,        I, ");
    }
    EXPECT_EQ(fs::exists(beside), !c.beside.empty());
    if (c.beside.empty()) continue;
    std::string own = beside.string();
    own.resize(100, ' ');
    EXPECT_EQ(lines_of(read_file(beside))[0], own);
    EXPECT_EQ(range_file_chi_names(beside), c.beside);
    // The files fitted are counted saved: their fits are in the file beside.
    EXPECT_EQ(text.find(" Data files fitted:"), std::string::npos) << text;
  }
}

// The same within one session: a second run from where the first ended asks about the first's
// fitted range file (No: written beside it; Yes: replaced), and a run of the files the file
// holds (and more) replaces it unasked.
TEST(ChiAuto, ARunFromWhereTheLastEndedAsksAboutItsRangeFile) {
  ScratchDir dir;
  write_gaussian_chi_run(dir, 5);
  const std::string choose = "choose \"" + (dir.path() / "run_001.chi").string() + "\"\n";
  TestSession t(choose + "answer No\nanswer Yes\n" + choose);
  Session& s = t.s;
  read_chi_file(s, false);
  const fs::path range = dir.path() / "run_001.d1r1";
  const fs::path beside = dir.path() / "run_001_new.d1r1";

  chi_run_from(s, dir, 0, 3);
  EXPECT_EQ(range_file_chi_names(range), run_names({1, 2, 3}));
  // From run_003, where that run ended.
  chi_run_from(s, dir, 0, 2);
  EXPECT_EQ(range_file_chi_names(range), run_names({1, 2, 3}));
  EXPECT_EQ(range_file_chi_names(beside), run_names({3, 4}));
  // From run_004: this one says Yes.
  chi_run_from(s, dir, 0, 2);
  EXPECT_EQ(range_file_chi_names(range), run_names({4, 5}));
  EXPECT_EQ(range_file_chi_names(beside), run_names({3, 4}));
  std::string text = t.transcript();
  EXPECT_NE(text.find(range_file_question(dir, "run_003.chi", "run_001.", 1) + "No\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(range_file_question(dir, "run_004.chi", "run_001.", 2) + "Yes\n"),
            std::string::npos)
      << text;
  EXPECT_FALSE(fs::exists(dir.path() / "run_001_new2.d1r1"));

  // The series from its first file again, over the files the file holds and more: unasked.
  const std::size_t from = text.size();
  read_chi_file(s, false);
  chi_run_from(s, dir, 0, 5);
  EXPECT_EQ(range_file_chi_names(range), run_names({1, 2, 3, 4, 5}));
  EXPECT_EQ(t.transcript().find("[box]", from), std::string::npos) << t.transcript();
  EXPECT_EQ(t.fe.actions_left(), 0u);
}

// ChiVsD.dat is judged, within the session, by the chi files it holds, as the run's fitted range
// files are: a run from the same first file over fewer files asks about the table of more (No
// keeps it, and the run's table is written beside it); the files it holds, or more, replace it
// unasked. The run of fewer files once replaced the table unasked while it asked about its
// range file.
TEST(ChiAuto, ARunOfFewerFilesFromTheSameStartAsksAboutTheTable) {
  for (const char* answer : {"No", "Yes"}) {
    SCOPED_TRACE(answer);
    ScratchDir dir;
    write_gaussian_chi_run(dir, 3);
    const std::string choose = "choose \"" + (dir.path() / "run_001.chi").string() + "\"\n";
    const std::string no = "answer No\n";
    TestSession t(choose + choose + "answer " + answer + "\n" + no + choose);
    Session& s = t.s;
    const fs::path table = dir.path() / "ChiVsD.dat";
    read_chi_file(s, false);
    chi_run_from(s, dir, 0, 3);
    const std::string three = read_file(table);
    ASSERT_EQ(lines_of(three).size(), 7u) << t.transcript();

    std::size_t from = t.transcript().size();
    read_chi_file(s, false);
    chi_run_from(s, dir, 0, 2);
    std::string text = t.transcript().substr(from);
    EXPECT_NE(text.find("[box] Varesko / Replace file | " + table.string() +
                        "\\nholds the results of data files the chi run from " +
                        (dir.path() / "run_001.chi").string() +
                        " did not fit (\"run_003.\"). Replace it? (No keeps it, and the run's "
                        "table is written beside it.) | " + answer + "\n"),
              std::string::npos)
        << text;
    if (std::string(answer) == "No") {
      EXPECT_EQ(read_file(table), three);
      EXPECT_EQ(lines_of(read_file(dir.path() / "ChiVsD_new.dat")).size(), 6u) << text;
      EXPECT_EQ(text.find("Data files fitted"), std::string::npos) << text;
    } else {
      EXPECT_EQ(lines_of(read_file(table)).size(), 6u);
    }
    // The three files again: unasked.
    from = t.transcript().size();
    read_chi_file(s, false);
    chi_run_from(s, dir, 0, 3);
    text = t.transcript().substr(from);
    EXPECT_EQ(text.find("[box]"), std::string::npos) << text;
    EXPECT_EQ(read_file(table), three);
    EXPECT_EQ(t.fe.actions_left(), 0u);
  }
}

// A folder under ChiVsD.dat's name is no table: the run's table is written beside it, said, and
// its fitted range file replaces the earlier one (the run once wrote no table and kept no range
// file there). A table left to another chi run of this session has the run's written beside it
// too.
TEST(ChiAuto, ARunsTableGoesBesideWhatItMayNotReplace) {
  ScratchDir dir;
  for (const char* f : {"run_001.chi", "run_002.chi"}) write_file(dir.path() / f, "t\nh\nh\nh\n10 1\n");
  fs::create_directory(dir.path() / "ChiVsD.dat");
  write_file(dir.path() / "run_001.d1r1", "earlier\n");
  TestSession t("choose \"" + (dir.path() / "run_001.chi").string() + "\"\n" + "choose \"" +
                (dir.path() / "other_001.chi").string() + "\"\n");
  Session& s = t.s;
  read_for_chi_run(s, 2, 1);
  Chiauto(s, false);
  const std::string table = (dir.path() / "ChiVsD.dat").string();
  std::string text = t.transcript();
  EXPECT_NE(text.find(" " + table + " is a folder; it is not replaced.\n The run's table is "
                      "written as " + (dir.path() / "ChiVsD_new.dat").string() + ".\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(lines_of(read_file(dir.path() / "ChiVsD_new.dat"))[1].substr(0, 34),
            "    0 Reflections -   2 datapoints");
  const std::string range = (dir.path() / "run_001.d1r1").string();
  EXPECT_EQ(lines_of(read_file(range))[0].substr(0, range.size()), range);

  // The table is written; a run over another series in the same folder leaves it to the run
  // that wrote it and writes its own beside it. Where a folder takes that name, the next one
  // serves.
  fs::remove(table);
  fs::remove(dir.path() / "ChiVsD_new.dat");
  s.auto_fit_setup.create_region_files = 0;
  Chiauto(s, false);
  ASSERT_TRUE(fs::is_regular_file(table)) << t.transcript();
  write_file(dir.path() / "other_001.chi", "t\nh\nh\nh\n10 1\n");
  fs::create_directory(dir.path() / "ChiVsD_new.dat");
  const std::size_t before = t.transcript().size();
  read_for_chi_run(s, 1, 1);
  s.auto_fit_setup.create_region_files = 0;
  Chiauto(s, false);
  text = t.transcript().substr(before);
  EXPECT_NE(text.find(" " + table + " was written for the chi run from " +
                      (dir.path() / "run_002.chi").string() +
                      "; it is not replaced.\n The run's table is written as " +
                      (dir.path() / "ChiVsD_new2.dat").string() + ".\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("; not written"), std::string::npos) << text;
}

// A scripted session that ends while the chi run's strain window waits for Enter ends the run
// there: the table half written and the fitted range file, which holds the fits of a chi file
// the run did not fit and was not yet asked about, are dropped; the earlier files stay. The
// end of the program once let them replace the earlier files.
TEST(ChiAuto, ASessionThatEndsInsideTheRunLeavesTheEarlierFiles) {
  ScratchDir dir;
  write_gaussian_chi_run(dir, 3);
  const std::string choose = "choose \"" + (dir.path() / "run_001.chi").string() + "\"\n";
  {
    TestSession earlier(choose);
    read_chi_file(earlier.s, false);
    chi_run_from(earlier.s, dir, 0, 3);
  }
  const fs::path range = dir.path() / "run_001.d1r1";
  const fs::path table = dir.path() / "ChiVsD.dat";
  const std::string earlier_range = read_file(range);
  const std::string earlier_table = read_file(table);
  ASSERT_EQ(range_file_chi_names(range), run_names({1, 2, 3}));
  {
    // Yes to the earlier table, OK to the strain window's box, and no Enter.
    TestSession t(choose + "answer Yes\nanswer OK\n");
    read_chi_file(t.s, false);
    t.s.peak_fit_setup.dir_template_name = (dir.path() / "chi.template1").string();
    read_template_file_named(t.s, 1);
    t.s.chi_settings.files_per_run = 2;
    t.s.auto_fit_setup.create_region_files = 1;
    t.s.peak_fit_setup.plot_strain = 1;
    EXPECT_EQ(t.fe.run_command([&] { Chiauto(t.s, false); }), 3) << t.transcript();
    EXPECT_NE(t.transcript().find("[box] Do not forget to close strain graphics window."),
              std::string::npos)
        << t.transcript();
  }
  EXPECT_EQ(read_file(range), earlier_range);
  EXPECT_EQ(read_file(table), earlier_table);
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find("_new"), std::string::npos) << name;
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace varesko

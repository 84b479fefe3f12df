// The automatic run over a file series or an auto list file: output names (the last-dot rule),
// series numbers, the run's files and heads, the per-file steps, its exits and the rewrite of
// the template file.

#include "fitting/auto_run.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/current_detector.h"
#include "core/menu_commands.h"
#include "core/multi_element_reader.h"
#include "core/session.h"
#include "crystallography/jcpds.h"
#include "display/peak_files.h"
#include "fitting/templates.h"
#include "platform/fortran_io.h"
#include "platform/units.h"
#include "unit/support/cubic_refinement.h"
#include "unit/support/file_size_limit.h"
#include "unit/support/program_sessions.h"
#include "unit/support/series_run.h"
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

// A text as an 80-character field shows it.
std::string field80(std::string s) {
  s.resize(80, ' ');
  return s;
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

const fs::path kExamples = fs::path(VARESKO_TEST_DATA).parent_path().parent_path() / "examples";

// The example series sample.001..003 with their header files, copied into `folder`.
void copy_example_series(const fs::path& folder) {
  fs::create_directories(folder);
  for (const char* name : {"sample.001", "sample.002", "sample.003", "sample_001.hdr",
                           "sample_002.hdr", "sample_003.hdr"}) {
    fs::copy_file(kExamples / name, folder / name, fs::copy_options::overwrite_existing);
  }
}

// Two ranges of detector 2 (x in channel / 100): the gold 111 and 200 peaks of the example
// series, at channels 1459.7 and 1685.8 in its first file (the calibration and the two-theta
// of detector 2 given in scripts/make_datasets).
const std::string kTemplate =
    "sample.001   \n second title\n  2\n"
    "  14.30000  14.95000\n     1\n     14.60000  5000.00000  1\n"
    "  16.55000  17.15000\n     1\n     16.86000  2600.00000  2\n";

// ---- names

TEST(AutoRunNames, CutAtTheExtensionOfTheLastComponent) {
  struct Case {
    const char* name;
    const char* through_dot;
  };
  const Case cases[] = {
      {"/data/run/sample.001", "/data/run/sample."},
      {"/data/exp.v2/sample.001", "/data/exp.v2/sample."},
      {"/data/exp.v2/run0042.med", "/data/exp.v2/run0042."},
      {"P3.3-GPa-T1950C-408psi-Fe-scan.001", "P3.3-GPa-T1950C-408psi-Fe-scan."},
      {"/data/exp.v2/noextension", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(through_extension_dot(c.name), c.through_dot) << c.name;

  EXPECT_EQ(fitted_range_file_name("/d.x/run.list", 3, 1), "/d.x/run.d3r1");
  EXPECT_EQ(fitted_range_file_name("/d.x/run.list", 3, 12), "/d.x/run.d3r12");
  EXPECT_EQ(fitted_range_file_name("/d.x/run0001.med  ", 10, 2), "/d.x/run0001.d10r2");
}

TEST(AutoRunNames, SinglePeaksAndStrainFiles) {
  struct Case {
    const char* peak_file;
    int chi_mode;
    bool numbered;
    const char* single;
    const char* strain;
  };
  const Case cases[] = {
      {"/d/sample0042.pk3", 0, true, "/d/sampleall.pks", "/d/sample0042.strain"},
      {"/d.v2/sample_001.pk1", 0, true, "/d.v2/sampleall.pks", "/d.v2/sample_001.strain"},
      {"  /d/ab.pk1", 0, true, "/d/all.pks", "/d/ab.strain"},  // a short stem goes whole
      {"", 0, true, "all.pks", "strain"},
      {"/d/sample0042.pk3", 1, true, "/work/chi_all.pks", "/d/sample0042.strain"},
      // A list names no number to leave out.
      {"/d/runs.pk1", 0, false, "/d/runsall.pks", "/d/runs.strain"},
  };
  for (const Case& c : cases) {
    TestSession t;
    t.s.chi_settings.chi_mode = c.chi_mode;
    t.s.chi_settings.working_directory = "/work/chi ";
    EXPECT_EQ(single_peaks_file_name(t.s, c.peak_file, c.numbered), c.single) << c.peak_file;
    EXPECT_EQ(strain_file_name(c.peak_file), c.strain) << c.peak_file;
  }

  // A collection made again (x.048_2, x.049_2, ...) leaves out its number, not the four
  // characters before its extension (x_0all.pks), and no longer meets another series' name.
  struct Again {
    const char* first;
    const char* peak_file;
    const char* after;
    const char* single;
  };
  const Again again[] = {
      {"/d/x.048_2", "/d/x_048_2.pk1", "_2", "/d/x_2all.pks"},
      {"/d/x.048_12", "/d/x_048_12.pk1", "_12", "/d/x_12all.pks"},
      {"/d.v2/P3.3-GPa-scan.001_2", "/d.v2/P3.3-GPa-scan_001_2.pk1", "_2",
       "/d.v2/P3.3-GPa-scan_2all.pks"},
      {"/d/x.048a", "/d/x_048a.pk1", "a", "/d/xaall.pks"},
      {"/d/x.048", "/d/x_048.pk1", "", "/d/xall.pks"},  // the series itself, as before
  };
  for (const Again& c : again) {
    TestSession t;
    EXPECT_EQ(after_series_number(c.first, 1), c.after) << c.first;
    EXPECT_EQ(single_peaks_file_name(t.s, c.peak_file, true, c.after), c.single) << c.first;
  }
  EXPECT_EQ(after_series_number("/d/x0048_2.med", 2), "");
  EXPECT_EQ(after_series_number("/d/x.med", 1), "");
}

// The name a run's file takes beside an earlier file that it does not replace.
TEST(AutoRunNames, BesideAnEarlierFile) {
  EXPECT_EQ(beside_name("/d.v2/x.d1r1", 1), "/d.v2/x_new.d1r1");
  EXPECT_EQ(beside_name("/d.v2/xall.pks", 2), "/d.v2/xall_new2.pks");
  EXPECT_EQ(beside_name("/d/P3.3-GPa-scan_001.strain", 3), "/d/P3.3-GPa-scan_001_new3.strain");
  EXPECT_EQ(beside_name("/d.v2/strain", 1), "/d.v2/strain_new");
  EXPECT_EQ(beside_name("/d/.hidden", 1), "/d/.hidden_new");
}

// The run's files are named after its own first file (or list), whatever was read before it.
TEST(AutoRunNames, TheRunsOwnPeakFileName) {
  struct Case {
    const char* first;
    int file_type;
    bool list;
    int alt;
    const char* peak_file;
  };
  const Case cases[] = {
      {"/d/sample.001", 1, false, 0, "/d/sample_001.pk2"},
      {"/d.v2/sample0042.med  ", 2, false, 0, "/d.v2/sample0042.pk2"},
      // The extension its series shares names none of the run's files (its single-peaks file
      // is then sampleall.pks, its number left out).
      {"/d/sample0042.mca", 2, false, 0, "/d/sample0042.pk2"},
      {"/d/P3.3-GPa-scan.001", 1, false, 0, "/d/P3.3-GPa-scan_001.pk2"},
      {"/d/sample.001", 1, false, 1, "/alt/sample_001.pk2"},
      {"/d/runs.list", 1, true, 0, "/d/runs.pk2"},
      {"", 1, false, 0, ""},
  };
  for (const Case& c : cases) {
    TestSession t;
    t.s.data_file_state.file_type = c.file_type;
    t.s.data_file_state.jdetect = 2;
    t.s.current_pattern.peak_file_name = "/elsewhere/read_before.pk1";
    t.s.file_paths.alt_path = "/alt/";
    t.s.file_paths.output_directory_mode = c.alt;
    EXPECT_EQ(run_peak_file_name(t.s, c.first, c.list), c.peak_file) << c.first;
  }
}

TEST(AutoRunNames, SeriesNumbersAndStems) {
  struct Case {
    const char* name;
    SeriesField field;
    bool found;
    long long number;
    const char* stem;
  };
  const Case cases[] = {
      {"/d/run.012", SeriesField::extension, true, 12, "/d/run."},
      {"/d.1/run.012", SeriesField::extension, true, 12, "/d.1/run."},
      {"/d/run0010.med", SeriesField::before_extension, true, 10, "/d/run"},
      {"/d.7/run0010.MED", SeriesField::before_extension, true, 10, "/d.7/run"},
      {"/d/other0005.med", SeriesField::before_extension, true, 5, "/d/other"},
      {"/d.042/run", SeriesField::extension, false, 0, ""},  // the folder's dot does not count
      {"/d/run.med", SeriesField::extension, false, 0, ""},
      {"/d/run.med", SeriesField::before_extension, false, 0, ""},
      {"/d/123/run.med", SeriesField::before_extension, false, 0, ""},
  };
  for (const Case& c : cases) {
    const auto n = series_number(c.name, c.field);
    ASSERT_EQ(n.has_value(), c.found) << c.name;
    if (!n) continue;
    EXPECT_EQ(n->number, c.number) << c.name;
    EXPECT_EQ(n->stem, c.stem) << c.name;
  }
}

TEST(AutoRunHeads, ColumnHeads) {
  EXPECT_EQ(fitted_range_head(false),
            "   H,  K,  L,    D,        I,   Channel, sigChan,  FWHM,  sigFWHM, Energy, Seq,"
            "      Temp,      OilP,    HtrPwr,    GoF");
  EXPECT_EQ(fitted_range_head(true),
            "   H,  K,  L,    D,        I,   Channel, sigChan,  FWHM,  sigFWHM, Chi Ang, Seq,"
            "      Temp,      OilP,    HtrPwr,    GoF");
  EXPECT_EQ(series_single_peaks_head(false),
            "%    H,  K,  L,   D,               I,       dI,    Chan,    dCh,  FWHMc,  SigFWhm,"
            "    E(KeV)    ");
  EXPECT_EQ(series_strain_head(),
            "    H   K   L  Ave D    Intercept  Slope      Slope/Int     R**2   Dets    Used  Chi");
}

// ---- the run

struct SeriesFixture {
  ScratchDir dir;
  fs::path data;  // a dotted folder: names are cut at the extension, not at the folder's dot
  TestSession t;

  explicit SeriesFixture(std::string_view script) : data(dir.path() / "exp.v2"), t(script) {
    copy_example_series(data);
    write_file(data / "t.template", kTemplate);
    AutoFitSetup& af = t.s.auto_fit_setup;
    t.s.data_file_state.file_type = 1;
    af.filefirst = (data / "sample.001").string();
    af.iauto_numfiles = 3;
    t.s.info_level.level = 3;
  }
};

TEST(AutoRun, SeriesWritesItsFilesAndSavesEachPeakFile) {
  SeriesFixture f("choose \"exp.v2/t.template\"\nanswer Yes\n");
  Session& s = f.t.s;
  AutoFitSetup& af = s.auto_fit_setup;
  af.create_region_files = 1;
  af.create_all_pks = 1;
  af.create_pk_files = 1;
  s.peak_fit_setup.strain_table = 1;
  s.peak_fit_setup.accept_all = 1;  // no strain question per peak
  s.current_pattern.peak_file_name = (f.data / "sample_001.pk1").string();
  s.plot_titles.titles[1] = "title one";
  s.co57_tweak_setup.fit_peaks_switch = 1;
  run_auto_peakfit(s, false);

  // The template's detector is the active one; its two ranges are the active template.
  EXPECT_EQ(s.data_file_state.jdetect, 2);
  EXPECT_EQ(af.iautoranges, 2);
  EXPECT_FLOAT_EQ(af.autopos[1][1], 14.6f);  // kept: "Update Template data" is off
  EXPECT_EQ(af.create_template, 0);
  EXPECT_EQ(af.auto_mode, 0);
  EXPECT_EQ(af.use_file_sequence, 0);
  EXPECT_EQ(s.co57_tweak_setup.fit_peaks_switch, 1);
  EXPECT_EQ(s.data_file_state.series_mode, 2);
  EXPECT_EQ(s.current_pattern.data_file_name, (f.data / "sample.003").string());

  // Each file was read for detector 2 and its peak file saved.
  for (const char* pk : {"sample_001.pk2", "sample_002.pk2", "sample_003.pk2"}) {
    EXPECT_TRUE(fs::exists(f.data / pk)) << pk;
  }
  EXPECT_EQ(s.detector_counts.cur_det, 2);
  EXPECT_FLOAT_EQ(s.detector_calibration.two_theta_code, 6.75f);
  EXPECT_FLOAT_EQ(s.plot_settings.zoom_x_max, s.current_pattern.x_values[static_cast<std::size_t>(s.current_pattern.npts)]);

  // The fitted-range files: their name, the column head and one line per file with the fitted
  // peak of their range. The gold 111 and 200 peaks of detector 2 lie at these channels and
  // d-spacings in files 1 to 3 (python3 from the formulas of scripts/make_datasets: d =
  // 4.0786 / (1 + 0.005 (i - 1)) / sqrt(h^2 + k^2 + l^2), E = 6.19927 / (d sin(6.75 deg / 2)),
  // channel = (E - 0.052) / 0.0306).
  const double channel[2][3] = {{1459.70, 1467.01, 1474.31}, {1685.78, 1694.22, 1702.65}};
  const double d_spacing[2][3] = {{2.35478, 2.34307, 2.33147}, {2.03930, 2.02915, 2.01911}};
  for (int k = 1; k <= 2; ++k) {
    const fs::path p = f.data / ("sample.d2r" + std::to_string(k));
    const std::vector<std::string> lines = lines_of(read_file(p));
    ASSERT_EQ(lines.size(), 5u) << p;
    EXPECT_EQ(lines[0], " " + field80(p.string()));
    EXPECT_EQ(lines[1], fitted_range_head(false));
    for (int i = 0; i < 3; ++i) {
      int h = 0, kk = 0, l = 0;
      float d = 0.0f, intensity = 0.0f, ch = 0.0f;
      ASSERT_EQ(read_free(lines[static_cast<std::size_t>(i) + 2], h, kk, l, d, intensity, ch), 0);
      EXPECT_NEAR(ch, channel[k - 1][i], 0.05) << p << " file " << i + 1;
      EXPECT_NEAR(d, d_spacing[k - 1][i], 2e-5) << p << " file " << i + 1;
    }
    EXPECT_FALSE(f.t.units.is_open(kFittedRangeUnitBase + k));
  }
  // Each peak file holds the two fitted peaks of its file.
  const std::vector<std::string> pk3 = lines_of(read_file(f.data / "sample_003.pk2"));
  ASSERT_GE(pk3.size(), 7u);
  EXPECT_TRUE(contains(pk3[4], "1474.3")) << pk3[4];
  EXPECT_TRUE(contains(pk3[5], "1702.6")) << pk3[5];
  EXPECT_EQ(pk3[6], kPeakFileEndRecord);
  // The single-peaks file: the run's header, the titles, the head, then both peaks of each
  // file.
  const std::vector<std::string> all = lines_of(read_file(f.data / "sampleall.pks"));
  ASSERT_EQ(all.size(), 17u);
  EXPECT_EQ(all[4], " " + (f.data / "t.template").string());
  EXPECT_EQ(all[8], "%" + std::string("title one") + std::string(71, ' '));
  EXPECT_EQ(all[10], series_single_peaks_head(false));
  EXPECT_EQ(lines_of(read_file(f.data / "sample_001.strain")),
            std::vector<std::string>{series_strain_head()});
  EXPECT_FALSE(f.t.units.is_open(kSinglePeaksUnit));
  EXPECT_FALSE(f.t.units.is_open(kStrainUnit));

  // The chooser offers this template the next time.
  EXPECT_EQ(af.auto_template_name, (f.data / "t.template").string());
}

// A run's save replaces the records of the lines its ranges fit and keeps the others, and says
// so at message level 3: a hand pick of gold 111 on detector 2 at channel 1461 gives its place
// to the fit at 1459.70, a pick at 2385 (220, a line the template does not hold) stays. The run
// once replaced the whole peak file without a word.
TEST(AutoRun, ItsRecordsReplaceThoseOfTheLinesItFitsAndTheOthersStay) {
  SeriesFixture f("choose \"exp.v2/t.template\"\nanswer Yes\n");
  Session& s = f.t.s;
  s.auto_fit_setup.create_pk_files = 1;
  s.auto_fit_setup.iauto_numfiles = 1;
  s.current_pattern.data_file_name = (f.data / "sample.001").string();
  ASSERT_EQ(RDAPS(s, ReadMode::given_name), kReadComplete) << f.t.transcript();
  name_active_detector(s, 2);
  open_temp_pks(s);
  const fs::path pk = f.data / "sample_001.pk2";
  ASSERT_EQ(s.current_pattern.peak_file_name, pk.string());
  std::vector<std::string> picks;
  for (const auto& [channel, d] : {std::pair{1461.0f, 2.3529f}, std::pair{2385.0f, 1.4420f}}) {
    const PeakRecord r{.d = d, .intensity = 900.0f, .channel = channel, .detector = 2};
    picks.push_back(format_peak_record(r, PeakRecordForm::hand_picked));
    write_peak_record(s, r, PeakRecordForm::hand_picked);
  }
  save_current_pks(s, false);
  const std::size_t from = f.t.transcript().size();
  run_auto_peakfit(s, false);

  std::vector<std::string> recs;
  for (const std::string& line : lines_of(read_file(pk)))
    if (!line.empty() && line[0] != '%' && line != kPeakFileEndRecord) recs.push_back(line);
  ASSERT_EQ(recs.size(), 3u) << read_file(pk);
  const auto channel = [](const std::string& rec) {
    int code = 0, h = 0, k = 0, l = 0, z1 = 0, z2 = 0, z3 = 0;
    float d = 0.0f, intensity = 0.0f, di = 0.0f, ch = 0.0f;
    EXPECT_EQ(read_free(rec, code, h, k, l, d, z1, z2, z3, intensity, di, ch), 0) << rec;
    return ch;
  };
  EXPECT_NEAR(channel(recs[0]), 1459.70f, 0.05f) << recs[0];
  EXPECT_EQ(recs[1], picks[1]);
  EXPECT_NEAR(channel(recs[2]), 1685.78f, 0.05f) << recs[2];
  EXPECT_TRUE(contains(f.t.transcript().substr(from),
                       " Peak file saved: " + pk.string() +
                           "\n Of the 2 peak records saved in it before, 1 is replaced "
                           "(channel 1461.000 on detector 2) and 1 is kept.\n"))
      << f.t.transcript().substr(from);
}

// The run's single-peaks and strain files are named after the run's own first file, not after
// the data read before it; a run over another range of the series in the same session does not
// replace the files of the first run unasked: answered No, its own goes beside them.
TEST(AutoRun, RunFilesAreNamedAfterTheRun) {
  // The chooser leaves the working folder in exp.v2.
  SeriesFixture f("choose \"exp.v2/t.template\"\nanswer Yes\n"
                  "choose \"t.template\"\nanswer Yes\nanswer No\n");
  Session& s = f.t.s;
  AutoFitSetup& af = s.auto_fit_setup;
  af.create_all_pks = 1;
  s.peak_fit_setup.strain_table = 1;
  s.peak_fit_setup.accept_all = 1;
  // The data read before the run: a file of another series.
  s.current_pattern.peak_file_name = (f.data / "other_007.pk1").string();
  run_auto_peakfit(s, false);
  EXPECT_TRUE(fs::exists(f.data / "sampleall.pks"));
  EXPECT_TRUE(fs::exists(f.data / "sample_001.strain"));
  EXPECT_FALSE(fs::exists(f.data / "otherall.pks"));
  EXPECT_FALSE(fs::exists(f.data / "other_007.strain"));
  const std::string first_run = read_file(f.data / "sampleall.pks");

  af.filefirst = (f.data / "sample.002").string();
  af.iauto_numfiles = 2;
  run_auto_peakfit(s, false);
  EXPECT_EQ(read_file(f.data / "sampleall.pks"), first_run);
  const std::string tr = f.t.transcript();
  const std::string all = (f.data / "sampleall.pks").string();
  EXPECT_NE(tr.find("[box] Varesko / Replace file | " + all +
                    "\\nholds the results of data files the run from " +
                    (f.data / "sample.002").string() +
                    " did not fit (\"sample_001\"). Replace it? (No keeps it, and the run's "
                    "file is written beside it.) | No\n " +
                    all + " is kept as it is.\n The run's file of that name is written as " +
                    (f.data / "sampleall_new.pks").string() + ".\n"),
            std::string::npos)
      << tr;
  // The second run's file holds the peaks of its own two files.
  const std::vector<std::string> beside = lines_of(read_file(f.data / "sampleall_new.pks"));
  ASSERT_EQ(beside.size(), 15u);
  EXPECT_TRUE(beside[11].ends_with("sample_002" + std::string(90, ' '))) << beside[11];
  EXPECT_TRUE(beside[14].ends_with("sample_003" + std::string(90, ' '))) << beside[14];
  EXPECT_TRUE(fs::exists(f.data / "sample_002.strain"));
  EXPECT_EQ(tr.find("Can not open"), std::string::npos) << tr;
}

TEST(AutoRun, TheTemplateListingAndTheQuestion) {
  // No output file is ticked: the run says, before its question, that it would keep nothing.
  SeriesFixture f("choose \"exp.v2/t.template\"\nanswer No\n");
  run_auto_peakfit(f.t.s, false);
  const std::vector<std::string> expected = {
      "[choose] Open | exp.v2/t.template",
      "",
      " sample.001" + std::string(70, ' '),
      "",
      "  second title" + std::string(67, ' '),
      "",
      " Detector:  2",
      " Range   1    14.30000  14.95000     0",
      "     Peaks",
      "         14.60000  5000.00000  1",
      " Range   2    16.55000  17.15000     0",
      "     Peaks",
      "         16.86000  2600.00000  2",
      " No output file is ticked in \"Auto Peakfit Setup\" (pk files, all.pks file, region"
      " files): nothing the run fits is kept.",
      "[box] KOLVA / Auto | OK to continue? | No",
  };
  EXPECT_EQ(lines_of(f.t.transcript()), expected);
  EXPECT_FALSE(fs::exists(f.data / "sample_001.pk2"));
}

TEST(AutoRun, ExitsBeforeAnyFile) {
  struct Case {
    const char* what;
    const char* script;
    std::string filefirst;
    int list;
    const char* box;  // the box that ends the run, "" for none
    const char* in_the_way = nullptr;  // a folder where the single-peaks file would go
    const char* filelast = nullptr;    // the last file chosen with the first, where one was
    const char* said = "";             // a line said before the box
  };
  const Case cases[] = {
      {"no number", "answer OK\n", "exp.v2/noextension", 0,
       "[box] KOLVA / Auto | Problem with auto file selection. Check setup. | OK"},
      // A pair that is no series, kept by a command that does not check it (a choice refused in
      // the set-up and then cancelled, an export's choice): the run fits none of it.
      {"a last file of a collection made again", "answer OK\n", "exp.v2/sample.001", 0,
       "[box] KOLVA / Auto | Problem with auto file selection. Check setup. | OK", nullptr,
       "exp.v2/sample.003_2", " differ in more than their number.\n"},
      {"a last file with no number", "answer OK\n", "exp.v2/sample.001", 0,
       "[box] KOLVA / Auto | Problem with auto file selection. Check setup. | OK", nullptr,
       "exp.v2/sample.list", "exp.v2/sample.list.\n"},
      {"an output file does not open", "choose \"exp.v2/t.template\"\nanswer Yes\nanswer OK\n", "",
       0, "[box] KOLVA / Single Pks | Can not open a Single pks file. | OK", "sampleall.pks"},
      {"no template chosen", "choose cancel\n", "", 0, ""},
      {"template does not open", "choose \"exp.v2/none.template\"\nanswer OK\n", "", 0,
       "[box] KOLVA / Auto | Can not open auto input file. | OK"},
      {"list file does not open", "choose \"exp.v2/t.template\"\nanswer Yes\nanswer OK\n",
       "exp.v2/none.list", 1, "[box] KOLVA / Auto | Can not open auto list file. | OK"},
  };
  for (const Case& c : cases) {
    SeriesFixture f(c.script);
    AutoFitSetup& af = f.t.s.auto_fit_setup;
    if (!c.filefirst.empty()) af.filefirst = (f.dir.path() / c.filefirst).string();
    if (c.filelast != nullptr) af.filelast = (f.dir.path() / c.filelast).string();
    if (c.in_the_way != nullptr) fs::create_directory(f.data / c.in_the_way);
    af.iautofilesource = c.list;
    af.update_template = 1;  // never asked: no file was fitted
    af.create_all_pks = 1;
    af.use_file_sequence = 1;
    run_auto_peakfit(f.t.s, false);
    const std::string tr = f.t.transcript();
    if (*c.box) {
      EXPECT_TRUE(contains(tr, c.box)) << c.what << "\n" << tr;
    }
    EXPECT_TRUE(contains(tr, c.said)) << c.what << "\n" << tr;
    EXPECT_FALSE(contains(tr, "AutoUpdate")) << c.what;
    EXPECT_FALSE(f.t.units.is_open(kSinglePeaksUnit)) << c.what;
    EXPECT_EQ(af.auto_mode, 0) << c.what;
    EXPECT_EQ(af.use_file_sequence, 0) << c.what;
    EXPECT_FALSE(fs::exists(f.data / "sample_001.pk1")) << c.what;
  }
}

TEST(AutoRun, ARunWithNoFileToFitSaysSo) {
  struct Case {
    const char* what;
    const char* list;  // nullptr: series mode
    int numfiles;
    const char* script;
    const char* box;
  };
  const Case cases[] = {
      {"empty list", "", 1, "choose \"exp.v2/t.template\"\nanswer Yes\nanswer OK\n",
       "[box] KOLVA / Auto | The auto list file holds no file names. | OK"},
      {"blank lines only", "\n   \n\n", 1, "choose \"exp.v2/t.template\"\nanswer Yes\nanswer OK\n",
       "[box] KOLVA / Auto | The auto list file holds no file names. | OK"},
      {"blank lines with tabs", "\t\n \t \n", 1,
       "choose \"exp.v2/t.template\"\nanswer Yes\nanswer OK\n",
       "[box] KOLVA / Auto | The auto list file holds no file names. | OK"},
      {"last file before the first", nullptr, 0, "answer OK\n",
       "[box] KOLVA / Auto | Problem with auto file selection. Check setup. | OK"},
  };
  for (const Case& c : cases) {
    SeriesFixture f(c.script);
    AutoFitSetup& af = f.t.s.auto_fit_setup;
    af.iauto_numfiles = c.numfiles;
    af.create_pk_files = 1;
    if (c.list != nullptr) {
      write_file(f.data / "runs.list", c.list);
      af.filefirst = (f.data / "runs.list").string();
      af.iautofilesource = 1;
    }
    run_auto_peakfit(f.t.s, false);
    const std::string tr = f.t.transcript();
    EXPECT_TRUE(contains(tr, c.box)) << c.what << "\n" << tr;
    // Blank lines name no file: nothing is opened for them.
    EXPECT_FALSE(contains(tr, "Error opening")) << c.what << "\n" << tr;
    EXPECT_EQ(af.auto_mode, 0) << c.what;
    EXPECT_FALSE(f.t.units.is_open(kAutoListUnit)) << c.what;
  }
}

// The run's output files replace earlier ones only when the run has read a data file and the
// file was written whole; otherwise the earlier file stays as it was and no temporary file is
// left behind.
TEST(AutoRun, EarlierOutputFilesStayWhenTheRunFails) {
  struct Case {
    const char* what;
    // nullptr: series mode; "-": a list file that does not exist; "missing": a list of a
    // data file that does not exist; otherwise the list's text
    const char* list;
    const char* script;
    const char* in_the_way;  // a folder where this output file would go
    rlim_t disk = 0;         // bytes a file may hold (0: no limit)
    const char* said;        // a line of the transcript ("" for none)
  };
  const Case cases[] = {
      {"the list file does not open", "-", "choose \"exp.v2/t.template\"\nanswer Yes\nanswer OK\n",
       nullptr, 0, "[box] KOLVA / Auto | Can not open auto list file. | OK"},
      {"the list names no file", "\n", "choose \"exp.v2/t.template\"\nanswer Yes\nanswer OK\n",
       nullptr, 0, "[box] KOLVA / Auto | The auto list file holds no file names. | OK"},
      {"no data file opens", "missing", "choose \"exp.v2/t.template\"\nanswer Yes\n", nullptr, 0,
       ""},
      {"the strain file does not open", nullptr,
       "choose \"exp.v2/t.template\"\nanswer Yes\nanswer OK\n", "sample_001.strain", 0,
       "[box] KOLVA / Strain | Can not open a Strain output file. | OK"},
      {"the disk is full", nullptr, "choose \"exp.v2/t.template\"\nanswer Yes\n", nullptr, 150,
       " The run's output files are left as they were before it: "},
  };
  const std::vector<std::string> outputs = {"sampleall.pks", "sample.d2r1", "sample.d2r2",
                                            "runs.d2r1", "runs.d2r2"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeriesFixture f(c.script);
    Session& s = f.t.s;
    AutoFitSetup& af = s.auto_fit_setup;
    af.create_region_files = 1;
    af.create_all_pks = 1;
    s.peak_fit_setup.strain_table = c.in_the_way != nullptr ? 1 : 0;
    s.current_pattern.peak_file_name = (f.data / "sample_001.pk1").string();
    for (const std::string& name : outputs) write_file(f.data / name, "earlier\n");
    if (c.in_the_way != nullptr) fs::create_directory(f.data / c.in_the_way);
    if (c.list != nullptr) {
      const std::string_view list = c.list;
      if (list == "missing") {
        write_file(f.data / "runs.list", (f.data / "missing.001").string() + "\n");
      } else if (list != "-") {
        write_file(f.data / "runs.list", c.list);
      }
      af.filefirst = (f.data / "runs.list").string();
      af.iautofilesource = 1;
    }
    if (c.disk > 0) {
      FileSizeLimit full(c.disk);
      ASSERT_TRUE(full.ok());
      run_auto_peakfit(s, false);
    } else {
      run_auto_peakfit(s, false);
    }
    const std::string tr = f.t.transcript();
    EXPECT_TRUE(contains(tr, c.said)) << tr;
    if (c.disk > 0) {
      for (const char* name : {"sampleall.pks", "sample.d2r1"})
        EXPECT_TRUE(contains(tr, (f.data / name).string())) << tr;
    }
    for (const std::string& name : outputs) {
      EXPECT_EQ(read_file(f.data / name), "earlier\n") << name;
    }
    for (int unit : {kSinglePeaksUnit, kStrainUnit, kFittedRangeUnitBase + 1})
      EXPECT_FALSE(f.t.units.is_open(unit)) << unit;
    for (const auto& e : fs::directory_iterator(f.data))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

TEST(AutoRun, WhatIsNotSavedIsSaid) {
  // A range rejected in every file (its template position 16.00 lies 8 % from the gold 200
  // peak): each file is saved with the other range, and the rejected one is named. Range 1
  // whose largest count lies 0.05 or more above its template position, with a limit of 5 % of
  // the range (0.0325): no file is saved, each is named, and the run ends with how many files
  // were fitted and saved.
  struct Case {
    const char* what;
    const char* tmpl;
    float max_shift;
    int records;  // per peak file, -1: no peak file
    const char* said;
    int times;
    const char* summary;  // "" for none
  };
  const Case cases[] = {
      {"a range rejected", "sample.001   \n second title\n  2\n"
       "  14.30000  14.95000\n     1\n     14.60000  5000.00000  1\n"
       "  16.55000  17.15000\n     1\n     16.00000  2600.00000  2\n",
       0.5f, 1, ") failed the acceptance tests: not written.\n", 3, ""},
      {"range 1 shifted too far", "sample.001   \n second title\n  2\n"
       "  14.30000  14.95000\n     1\n     14.55000  5000.00000  1\n",
       0.05f, -1, ": its fit failed.\n", 3, " Data files fitted: 3, saved: 0.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeriesFixture f("choose \"exp.v2/t.template\"\nanswer Yes\n");
    Session& s = f.t.s;
    write_file(f.data / "t.template", c.tmpl);
    test_support::set_series_run(s, f.data / "sample.001", 3, f.data / "sample_001.pk1");
    s.auto_fit_setup.max_shift = c.max_shift;
    run_auto_peakfit(s, false);
    const std::string tr = f.t.transcript();
    int times = 0;
    for (std::size_t at = tr.find(c.said); at != std::string::npos; at = tr.find(c.said, at + 1)) ++times;
    EXPECT_EQ(times, c.times) << tr;
    EXPECT_EQ(contains(tr, "Data files fitted"), c.summary[0] != '\0') << tr;
    if (c.summary[0] != '\0') {
      EXPECT_TRUE(contains(tr, c.summary)) << tr;
    }
    for (int i = 1; i <= 3; ++i) {
      const fs::path pk = f.data / ("sample_00" + std::to_string(i) + ".pk2");
      if (c.records < 0) {
        EXPECT_FALSE(fs::exists(pk)) << pk;
        continue;
      }
      int records = 0;
      for (const std::string& line : lines_of(read_file(pk))) {
        if (line == " 0,0,0,0,0,0,0,0,0,0") break;
        if (!line.empty() && line[0] != '%') ++records;
      }
      EXPECT_EQ(records, c.records) << pk;
    }
  }
}

TEST(AutoRun, AFullDiskStopsTheRunAfterTheFirstFileItCannotSave) {
  // Three files, every output on, "Update Template data" on. With room for no file, the run
  // stops after the first; with room for the first file's lines only, after the second. Each
  // time it says how many files were fitted and saved, and does not offer to write the
  // template back. Every output file of an earlier run stays whole, also those that had room
  // for what the run wrote before it stopped: the folder never holds two runs' files side by
  // side. A file whose peak file was saved is counted saved, also the one after which the run
  // stopped: its peak file holds its results (the count said "saved: 1" of two peak files
  // saved). Without "Create pk files" the fits are in none of the files written, so none is
  // counted as saved.
  struct Case {
    rlim_t disk;     // bytes a file may hold
    int fitted, saved;
    int pk_files = 1;
  };
  const Case cases[] = {{150, 1, 0}, {1200, 2, 2}, {1200, 2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.disk) + (c.pk_files == 1 ? " with peak files" : ""));
    SeriesFixture f("choose \"exp.v2/t.template\"\nanswer Yes\n");
    Session& s = f.t.s;
    test_support::set_series_run(s, f.data / "sample.001", 3, f.data / "sample_001.pk1");
    s.auto_fit_setup.create_pk_files = c.pk_files;
    s.auto_fit_setup.update_template = 1;
    const std::vector<std::string> outputs = {"sample.d2r1", "sample.d2r2", "sampleall.pks",
                                              "sample_001.strain"};
    for (const std::string& name : outputs) write_file(f.data / name, "earlier\n");
    {
      FileSizeLimit full(c.disk);
      ASSERT_TRUE(full.ok());
      run_auto_peakfit(s, false);
    }
    const std::string tr = f.t.transcript();
    const std::string last = (f.data / ("sample.00" + std::to_string(c.fitted))).string();
    EXPECT_EQ(s.current_pattern.data_file_name, last);
    EXPECT_TRUE(contains(tr, " The run stops after " + last + ": its output files cannot be"
                             " written.\n")) << tr;
    // The closing count names the outputs not written.
    std::string not_written;
    for (const char* name : {"sampleall.pks", "sample_001.strain", "sample.d2r1", "sample.d2r2"})
      not_written += (not_written.empty() ? "" : ", ") + (f.data / name).string();
    EXPECT_TRUE(contains(tr, " Data files fitted: " + std::to_string(c.fitted) + ", saved: " +
                                 std::to_string(c.saved) + "; not written: " + not_written +
                                 ".\n"))
        << tr;
    for (int i = 1; i <= 3; ++i) {
      const fs::path pk = f.data / ("sample_00" + std::to_string(i) + ".pk2");
      EXPECT_EQ(fs::exists(pk), i <= c.saved) << pk;
      if (i <= c.saved) EXPECT_TRUE(contains(read_file(pk), "sample_00" + std::to_string(i)));
    }
    EXPECT_TRUE(contains(tr, " The template file is not updated: the run's output files could"
                             " not be written.\n")) << tr;
    EXPECT_FALSE(contains(tr, "AutoUpdate")) << tr;
    EXPECT_EQ(read_file(f.data / "t.template"), kTemplate);
    for (const std::string& name : outputs) {
      EXPECT_EQ(read_file(f.data / name), "earlier\n") << name;
      EXPECT_TRUE(contains(tr, (f.data / name).string())) << name;
    }
    EXPECT_TRUE(contains(tr, " The run's output files are left as they were before it: ")) << tr;
  }
}

// A peak file that cannot take a file's fits is no full disk: that file is fitted and not
// saved (said, its lines kept in the run's files and its records in a file of their own,
// temp.pks.old), and the run goes on with the next files. So for a folder that holds its name,
// and for an earlier session's peak file in the alternate output folder that the user keeps
// (No). The folder once stopped the run there, said that its output files could not be
// written, and left them as they were before it, without the first file's lines; the records
// of the file not saved were dropped when the next file started temp.pks again.
TEST(AutoRun, APeakFileThatCannotTakeAFilesFitsLeavesThatFileUnsaved) {
  for (const bool alternate : {false, true}) {
    SCOPED_TRACE(alternate ? "an earlier session's in the alternate folder, No" : "a folder");
    SeriesFixture f(std::string("choose \"exp.v2/t.template\"\nanswer Yes\n") +
                    (alternate ? "answer No\n" : ""));
    Session& s = f.t.s;
    test_support::set_series_run(s, f.data / "sample.001", 3, f.data / "sample_001.pk1");
    // The first file's outputs go to the alternate folder (its save, had it been one, would
    // have brought the later files' back beside their data).
    const fs::path out = alternate ? f.dir.path() / "out" : f.data;
    const std::string stem = alternate ? "sample_001" : "sample_002";
    const fs::path pk = out / (stem + ".pk2");
    const std::string earlier = "%" + stem + "   Detector  2\n 0,0,0,0,0,0,0,0,0,0\n";
    if (alternate) {
      fs::create_directory(out);
      write_file(pk, earlier);
      s.file_paths.alt_path = out.string() + "/";
      s.file_paths.alt_path_set = 1;
      s.file_paths.output_directory_mode = 1;
    } else {
      fs::create_directory(pk);
    }
    run_auto_peakfit(s, false);
    const std::string tr = f.t.transcript();
    const std::string temp = (out / "temp.pks").string();
    EXPECT_TRUE(contains(tr, alternate ? " " + pk.string() + " is kept as it is.\n"
                                       : " Error: can not copy " + temp + " to " + pk.string() +
                                             ": a folder holds its name\n"))
        << tr;
    EXPECT_TRUE(contains(tr, " Not saved: 2 peak records in " + temp + " are kept in " + temp +
                                 ".old.\n"))
        << tr;
    EXPECT_FALSE(contains(tr, "The run stops")) << tr;
    EXPECT_TRUE(contains(tr, " Data files fitted: 3, saved: 2.\n")) << tr;
    const std::string kept = read_file(out / "temp.pks.old");
    EXPECT_EQ(kept.rfind("%" + stem + " ", 0), 0u) << kept;
    EXPECT_EQ(test_support::record_d_spacings(kept).size(), 2u) << kept;
    if (alternate) {
      EXPECT_EQ(read_file(pk), earlier);
      continue;
    }
    EXPECT_TRUE(fs::is_directory(pk));
    for (const char* name : {"sample_001.pk2", "sample_003.pk2"})
      EXPECT_TRUE(fs::is_regular_file(f.data / name)) << name;
    // The run's files hold the lines of all three files.
    const std::string all = read_file(f.data / "sampleall.pks");
    for (const char* name : {"sample_001", "sample_002", "sample_003"})
      EXPECT_TRUE(contains(all, name)) << name << all;
  }
}

// Members of a series that give no data to fit (not there, a folder, empty, not a data file,
// header lines only, no channels, or cut short before the template's ranges) are passed over:
// no peak file is made for them, the files around them are fitted and saved, and the run ends
// with its count of files fitted, saved and passed over. A file that holds no data is said so
// before it is read. A member cut short after the ranges is fitted with what was read.
TEST(AutoRun, MembersThatGiveNoDataArePassedOverAndCounted) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& name, const std::string& whole)> make;
    bool fitted;  // the member
    bool no_data = false;  // passed over as a file without data
  };
  const Case cases[] = {
      {"missing", [](const fs::path&, const std::string&) {}, false},
      {"a folder", [](const fs::path& n, const std::string&) { fs::create_directory(n); }, false},
      {"empty", [](const fs::path& n, const std::string&) { write_file(n, ""); }, false, true},
      {"not a data file",
       [](const fs::path& n, const std::string&) { write_file(n, "ham and eggs\n\x01\x02\n"); },
       false, true},
      {"header lines only",
       [](const fs::path& n, const std::string& whole) {
         write_file(n, whole.substr(0, whole.find("DATA:")));
       },
       false, true},
      {"no channels",
       [](const fs::path& n, const std::string& whole) {
         std::string text = whole;
         const std::size_t at = text.find("CHANNELS:");
         write_file(n, text.replace(at, text.find('\n', at) - at, "CHANNELS: 0"));
       },
       false, true},
      // 300 of 4096 channels: the ranges lie at channels 1430 to 1715.
      {"cut before the ranges",
       [](const fs::path& n, const std::string& whole) { write_file(n, whole.substr(0, 14000)); },
       false},
      // 2000 channels: both ranges were read.
      {"cut after the ranges",
       [](const fs::path& n, const std::string& whole) { write_file(n, whole.substr(0, 70000)); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeriesFixture f("choose \"exp.v2/t.template\"\nanswer Yes\n");
    Session& s = f.t.s;
    test_support::set_series_run(s, f.data / "sample.001", 3, f.data / "sample_001.pk1");
    const fs::path member = f.data / "sample.002";
    const std::string whole = read_file(member);
    fs::remove(member);
    c.make(member, whole);
    run_auto_peakfit(s, false);
    const std::string tr = f.t.transcript();
    EXPECT_TRUE(fs::exists(f.data / "sample_001.pk2"));
    EXPECT_TRUE(fs::exists(f.data / "sample_003.pk2"));
    EXPECT_EQ(fs::exists(f.data / "sample_002.pk2"), c.fitted);
    if (c.fitted) {
      EXPECT_FALSE(contains(tr, "Data files fitted")) << tr;
    } else {
      EXPECT_TRUE(contains(tr, " Data files fitted: 2, saved: 2, passed over: 1.\n")) << tr;
    }
    EXPECT_EQ(contains(tr, " *** Passed over (no data in the file): " + member.string() + "\n"),
              c.no_data)
        << tr;
    // Only the files fitted have lines in the single-peaks file: two peaks each.
    int records = 0;
    for (const std::string& line : lines_of(read_file(f.data / "sampleall.pks")))
      if (!line.empty() && line[0] != '%' && line.find(',') != std::string::npos) ++records;
    EXPECT_EQ(records, c.fitted ? 6 : 4);
  }
}

// "Link to Tarsk" refines the cell of each saved peak file (the gold 111 and 200 of the
// template's keys 1 and 2 in au.jcpds); a listing that cannot be created (a folder stands
// under its name) is said, and the closing count names it with what else was not written.
TEST(AutoRun, AListingThatCannotBeWrittenIsNamedInTheCount) {
  const fs::path au = fs::path(VARESKO_REAL_FIXTURES) / "au.jcpds";
  if (!fs::exists(au)) GTEST_SKIP() << "no real fixtures";
  SeriesFixture f("choose \"exp.v2/t.template\"\nanswer Yes\n");
  Session& s = f.t.s;
  test_support::set_series_run(s, f.data / "sample.001", 2, f.data / "sample_001.pk1");
  s.auto_fit_setup.link_cell_refinement = 1;
  s.jcpds_entry_store.jcpds_file_name = au.string();
  read_jcpds_file(s, 1);
  test_support::set_cubic_refinement(s, 1);
  fs::create_directory(f.data / "sample_002.lst2");
  run_auto_peakfit(s, false);
  const std::string tr = f.t.transcript();
  EXPECT_TRUE(fs::is_regular_file(f.data / "sample_001.lst2")) << tr;
  EXPECT_TRUE(contains(tr, " Error: can not create the listing file " +
                               (f.data / "sample_002.lst2").string() + "\n"))
      << tr;
  EXPECT_TRUE(contains(tr, " Data files fitted: 2, saved: 2; not written: " +
                               (f.data / "sample_002.lst2").string() + ".\n"))
      << tr;
}

TEST(AutoRun, ListSkipsMissingFilesAndEndsWithTheList) {
  SeriesFixture f("choose \"exp.v2/t.template\"\nanswer Yes\n");
  AutoFitSetup& af = f.t.s.auto_fit_setup;
  const std::string d = f.data.string();
  // Blanks and tabs after a name and "\" separators are taken as they would be written.
  write_file(f.data / "runs.list", d + "/sample.003   \n" + d + "/missing.001\r\n" + d +
                                       "\\sample.001\t \n");
  af.filefirst = (f.data / "runs.list").string();
  af.iautofilesource = 1;
  af.iauto_numfiles = 1;
  af.create_pk_files = 1;
  af.create_region_files = 1;
  f.t.s.info_level.level = 2;
  run_auto_peakfit(f.t.s, false);
  EXPECT_EQ(af.iauto_numfiles, 999);
  EXPECT_TRUE(fs::exists(f.data / "sample_003.pk2"));
  EXPECT_TRUE(fs::exists(f.data / "sample_001.pk2"));
  EXPECT_FALSE(fs::exists(f.data / "sample_002.pk2"));
  EXPECT_TRUE(contains(f.t.transcript(), "missing.001"));
  // The fitted-range files are named after the list file.
  EXPECT_TRUE(fs::exists(f.data / "runs.d2r1"));
  EXPECT_FALSE(f.t.units.is_open(kAutoListUnit));
}

// "Read next file and save pks file?" answered No ends the run without saving the file shown;
// its fits stay in the working peak file, where the question before they would be lost finds
// them (No there keeps them in temp.pks.old).
TEST(AutoRun, PauseAnsweredNoEndsTheRunUnsaved) {
  SeriesFixture f("choose \"exp.v2/t.template\"\nanswer Yes\nanswer Yes\nanswer No\n"
                  "answer No\n");
  AutoFitSetup& af = f.t.s.auto_fit_setup;
  af.pause_between_files = 1;
  af.create_pk_files = 1;
  run_auto_peakfit(f.t.s, false);
  EXPECT_TRUE(fs::exists(f.data / "sample_001.pk2"));
  EXPECT_FALSE(fs::exists(f.data / "sample_002.pk2"));
  EXPECT_EQ(f.t.s.current_pattern.data_file_name, (f.data / "sample.002").string());
  EXPECT_EQ(unsaved_peak_count(f.t.s), 2);
  f.t.fe.run_command([&] { peaks_saved_before_step(f.t.s); });
  const std::string kept = read_file(f.data / "temp.pks.old");
  EXPECT_EQ(kept.rfind("%sample_002 ", 0), 0u) << kept;
  EXPECT_EQ(test_support::record_d_spacings(kept).size(), 2u) << kept;
}

TEST(AutoRun, UpdateRewritesTheTemplateFile) {
  SeriesFixture f(
      "choose \"exp.v2/t.template\"\nanswer Yes\nanswer Yes\n");
  AutoFitSetup& af = f.t.s.auto_fit_setup;
  af.update_template = 1;
  af.iauto_numfiles = 1;
  run_auto_peakfit(f.t.s, false);
  EXPECT_TRUE(contains(f.t.transcript(),
                       "[box] KOLVA / AutoUpdate | Update auto KOLVA peaks template file? | Yes"));
  // Lines 1 and 2 as they stood (trailing blanks removed), the detector, then the ranges with
  // the positions fitted in the first file (gold 111 and 200 of detector 2 at channels 1459.70
  // and 1685.78) and the heights and keys as read.
  const std::vector<std::string> lines = lines_of(read_file(f.data / "t.template"));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "sample.001");
  EXPECT_EQ(lines[1], " second title");
  EXPECT_EQ(lines[2], "  2");
  EXPECT_EQ(lines[4], "     1");
  EXPECT_EQ(lines[5].substr(13), "  5000.00000  1");
  f.t.s.peak_fit_setup.dir_template_name = (f.data / "t.template").string();
  read_template_file_named(f.t.s, 1);
  const TemplateStore& ts = f.t.s.template_store;
  ASSERT_EQ(ts.template_nranges[1], 2);
  EXPECT_NEAR(ts.template_pos[1][1][1], 14.5970f, 0.003f);
  EXPECT_NEAR(ts.template_pos[1][2][1], 16.8578f, 0.003f);
  EXPECT_FLOAT_EQ(ts.template_height[1][2][1], 2600.0f);
  EXPECT_EQ(ts.template_key[1][2][1], '2');
  // The range moved with its peak.
  EXPECT_NEAR(ts.template_range_high[1][1] - ts.template_range_low[1][1], 0.65f, 1e-4f);
}

TEST(AutoRun, RewrittenTemplateHoldsHeightsOfAMillionCountsAndMore) {
  // A height of a million counts or more (a detector sum, say) once went back into the template
  // as "************": the file then no longer read.
  for (const float height : {2600000.0f, 3.5e9f}) {
    SCOPED_TRACE(height);
    SeriesFixture f("choose \"exp.v2/t.template\"\nanswer Yes\nanswer Yes\n");
    write_file(f.data / "t.template",
               "sample.001\n second title\n  2\n"
               "  14.30000  14.95000\n     1\n     14.60000  5000.00000  1\n"
               "  16.55000  17.15000\n     1\n     16.86000" +
                   Rec().F(height, 12, 1).str() + "  2\n");
    AutoFitSetup& af = f.t.s.auto_fit_setup;
    af.update_template = 1;
    af.iauto_numfiles = 1;
    run_auto_peakfit(f.t.s, false);
    const std::string text = read_file(f.data / "t.template");
    EXPECT_EQ(text.find('*'), std::string::npos) << text;
    f.t.s.peak_fit_setup.dir_template_name = (f.data / "t.template").string();
    read_template_file_named(f.t.s, 1);
    const TemplateStore& ts = f.t.s.template_store;
    ASSERT_EQ(ts.template_nranges[1], 2);
    EXPECT_FLOAT_EQ(ts.template_height[1][2][1], height);
    EXPECT_EQ(ts.template_key[1][2][1], '2');
  }
}

// The three files of the real Fe scan copied into dir, and a run over them set up with the
// template text in t.template. The files carry no titles: the reader asks for title 2 of
// each (the session's script answers).
void set_real_fe_run(TestSession& t, const fs::path& real, const fs::path& dir,
                     std::string_view template_text) {
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "P3.3-GPa-T1950C-408psi-Fe-scan.00" + std::to_string(i);
    fs::copy_file(real / name, dir / name);
  }
  write_file("t.template", std::string(template_text));
  t.s.info_level.level = 3;
  t.s.plot_titles.default_title_1 = "real";
  t.s.data_file_state.file_type = 1;
  t.s.auto_fit_setup.filefirst = (dir / "P3.3-GPa-T1950C-408psi-Fe-scan.001").string();
  t.s.auto_fit_setup.iauto_numfiles = 3;
}

constexpr std::string_view kRealFeScript =
    "choose \"t.template\"\nanswer Yes\ndialog ok\ndialog ok\ndialog ok\n";

TEST(AutoRun, DottedStemSeriesOfTheRealFiles) {
  const fs::path real(VARESKO_REAL_FIXTURES);
  if (!fs::exists(real / "P3.3-GPa-T1950C-408psi-Fe-scan.001")) GTEST_SKIP() << "no real files";
  ScratchDir dir;
  TestSession t{std::string(kRealFeScript)};
  set_real_fe_run(t, real, dir.path(), "real\n\n  1\n   5.00000   6.00000\n     0\n");
  t.s.auto_fit_setup.create_region_files = 1;
  run_auto_peakfit(t.s, false);
  EXPECT_TRUE(fs::exists(dir.path() / "P3.3-GPa-T1950C-408psi-Fe-scan.d1r1"));
  EXPECT_EQ(t.s.current_pattern.data_file_name,
            (dir.path() / "P3.3-GPa-T1950C-408psi-Fe-scan.003").string());
  EXPECT_GT(t.s.current_pattern.npts, 0);
}

// The comma-separated values of a record, blanks trimmed.
std::vector<std::string> fields_of(const std::string& record) {
  std::vector<std::string> out;
  std::istringstream in(record);
  std::string f;
  while (std::getline(in, f, ',')) {
    const std::size_t b = f.find_first_not_of(' ');
    out.push_back(b == std::string::npos ? "" : f.substr(b, f.find_last_not_of(' ') - b + 1));
  }
  return out;
}

// The automatic run of one real SiO2-glass file with a template of one range (5.30 to 5.75,
// x = channel / 100): its transcript and the data lines of its fitted-range file.
struct RealRun {
  std::string transcript;
  std::vector<std::string> region_lines;
};
RealRun run_sio2_template(const std::string& peaks, int level) {
  const fs::path file = fs::path(VARESKO_REAL_FIXTURES) / "SiO2_glass_in_PEcell_RT_0GPa.013";
  ScratchDir dir;
  fs::copy_file(file, dir.path() / file.filename());
  write_file("t.template", "real\n\n  1\n   5.30000   5.75000\n" + peaks);
  // The file carries no titles: the reader asks for title 2.
  TestSession t("choose \"t.template\"\nanswer Yes\ndialog ok\n");
  t.s.info_level.level = level;
  t.s.plot_titles.default_title_1 = "real";
  t.s.peak_fit_setup.print_last = 0;
  AutoFitSetup& af = t.s.auto_fit_setup;
  t.s.data_file_state.file_type = 1;
  af.filefirst = (dir.path() / file.filename()).string();
  af.iauto_numfiles = 1;
  af.create_region_files = 1;
  af.range1_controls_shift = 0;
  run_auto_peakfit(t.s, false);
  RealRun r{t.transcript(), {}};
  const std::vector<std::string> lines =
      lines_of(read_file(dir.path() / "SiO2_glass_in_PEcell_RT_0GPa.d1r1"));
  for (std::size_t i = 2; i < lines.size(); ++i) r.region_lines.push_back(lines[i]);
  return r;
}

TEST(AutoRun, AWeakLineIsFittedToItsMinimum) {
  // A weak real line (about 3 sigma: its Lorentzian fraction, width and intensity strongly
  // correlated) ended its passes "converged" while the goodness of fit still fell, and was
  // written at I 1426, channel 552.376 +- 1.092, FWHM 11.776, GoF 1.24. Reference: a bounded
  // least-squares fit of the same model on the same 45 points (channels 531..575), from the
  // session's start and from that end point alike (weak_sio2_line() of
  // scripts/bounded_fit_reference.py, scipy): GoF 1.201614, I 904.22 +- 293.6,
  // channel 552.1365 +- 1.3986, FWHM 15.5660 +- 4.0816, ETA at its bound 0.
  if (!fs::exists(fs::path(VARESKO_REAL_FIXTURES) / "SiO2_glass_in_PEcell_RT_0GPa.013"))
    GTEST_SKIP() << "no real files";
  const RealRun r = run_sio2_template("     1\n      5.52000   400.00000  1\n", 3);
  EXPECT_FALSE(contains(r.transcript, "had not converged")) << r.transcript;
  ASSERT_EQ(r.region_lines.size(), 1u) << r.transcript;
  const std::vector<std::string> f = fields_of(r.region_lines[0]);
  ASSERT_GE(f.size(), 15u);
  EXPECT_NEAR(std::stod(f[4]), 904.22, 1.0);     // I
  EXPECT_NEAR(std::stod(f[5]), 552.1365, 0.002);  // channel
  EXPECT_NEAR(std::stod(f[6]), 1.3986, 0.001);    // its sigma
  EXPECT_NEAR(std::stod(f[7]), 15.5660, 0.002);   // FWHM
  EXPECT_NEAR(std::stod(f[8]), 4.0816, 0.002);    // its sigma
  EXPECT_NEAR(std::stod(f[14]), 1.2016, 0.005);   // GoF
}

TEST(AutoRun, AFitNeverEndsOnAPassWorseThanOneBeforeIt) {
  // The weak real line with a second template peak at 5.70, where the spectrum has none: a
  // pass made the goodness of fit worse, and the one after it too when started again from the
  // best. The fit ends with the results of its best pass (the last table shown), says it had
  // not converged, and the range is not written.
  if (!fs::exists(fs::path(VARESKO_REAL_FIXTURES) / "SiO2_glass_in_PEcell_RT_0GPa.013"))
    GTEST_SKIP() << "no real files";
  const RealRun r = run_sio2_template(
      "     2\n      5.52000   400.00000  1\n      5.70000   300.00000  2\n", 2);
  std::vector<double> gofs;
  const std::string mark = "LEAST-SQUARES RESULTS: GOF =";
  for (std::size_t at = r.transcript.find(mark); at != std::string::npos;
       at = r.transcript.find(mark, at + 1)) {
    gofs.push_back(std::stod(r.transcript.substr(at + mark.size(), 10)));
  }
  ASSERT_GE(gofs.size(), 3u) << r.transcript;
  EXPECT_GT(*std::max_element(gofs.begin(), gofs.end() - 1), gofs.back()) << r.transcript;
  EXPECT_EQ(gofs.back(), *std::min_element(gofs.begin(), gofs.end())) << r.transcript;
  EXPECT_TRUE(contains(r.transcript, "got worse after pass")) << r.transcript;
  EXPECT_TRUE(contains(r.transcript, "had not converged")) << r.transcript;
  EXPECT_TRUE(r.region_lines.empty()) << r.transcript;
}

// A file whose ranges give no peak to write gets no peak file, and one saved before for it
// stays as it was: the real Fe line lies in the template's one range in .001 only (channel
// 2538; 2116 in .002, 1587 in .003). The run once wrote an empty .002 peak file and counted
// it saved.
TEST(AutoRun, AFileWithoutAFittedLineGetsNoPeakFile) {
  const fs::path real(VARESKO_REAL_FIXTURES);
  if (!fs::exists(real / "P3.3-GPa-T1950C-408psi-Fe-scan.001")) GTEST_SKIP() << "no real files";
  for (const int level : {1, 3}) {
    SCOPED_TRACE(level);
    ScratchDir dir;
    TestSession t{std::string(kRealFeScript)};
    set_real_fe_run(t, real, dir.path(),
                    "real\n\n  1\n  24.98000  25.78000\n     1\n     25.38000 17000.00000  1\n");
    t.s.info_level.level = level;
    AutoFitSetup& af = t.s.auto_fit_setup;
    af.range1_controls_shift = 0;
    af.create_pk_files = 1;
    const auto pk = [&](int i) {
      return dir.path() / ("P3.3-GPa-T1950C-408psi-Fe-scan_00" + std::to_string(i) + ".pk1");
    };
    const std::string earlier =
        "%P3.3-GPa-T1950C-408psi-Fe-scan_003   Detector  1\n"
        "  0,  0,  0,  0,  3.00000,0,0,0,     100.,     0.,1587.000, 0.000,  0.000,   0.000,"
        "  0.000     0.000   1\n 0,0,0,0,0,0,0,0,0,0\n\n\n";
    write_file(pk(3), earlier);
    run_auto_peakfit(t.s, false);
    const std::string tr = t.transcript();
    EXPECT_NE(read_file(pk(1)).find("2538.8"), std::string::npos) << read_file(pk(1));
    EXPECT_FALSE(fs::exists(pk(2))) << tr;
    EXPECT_EQ(read_file(pk(3)), earlier);
    const std::string none = " No peak records in " + (dir.path() / "temp.pks").string() +
                             ": peak file ";
    EXPECT_TRUE(contains(tr, none + pk(2).string() + " not written.\n")) << tr;
    EXPECT_TRUE(contains(tr, none + pk(3).string() + " not replaced.\n")) << tr;
    EXPECT_TRUE(contains(tr, " Data files fitted: 3, saved: 1.\n")) << tr;
  }
}

TEST(AutoRun, TheRealFeScanWritesItsLinesAndNoFitBelowOneSigma) {
  // The line of the real Fe scan moves from channel 2538 (.001) to 2116 (.002) and 1587
  // (.003). A template of its three places fits, in each file, its line and two places of
  // noise. Independent bounded fits (scripts/bounded_fit_reference.py, scipy, from the
  // session's start values): the lines at 2538.79 +- 0.078, 2116.46 +- 0.079, 1587.14 +- 0.060;
  // four noise fits below one sigma (213.8 +- 518.8, 1558 +- 2410, 640 +- 2924, 6541 +- 21240
  // counts), never written; two above it, written by default: .001 at 2116.34 (335.3 +- 231.4,
  // 1.45 sigma) and .003 near 2089 (the program's fit: 367 +- 208, 1.77 sigma, at a GoF of 0.833
  // below scipy's 0.882 from the same start). The user's "Sigma I reject factor" 0.5 refuses
  // those two: each peak file then holds its line alone, also where the run with the factor
  // follows one without it.
  const fs::path real(VARESKO_REAL_FIXTURES);
  if (!fs::exists(real / "P3.3-GPa-T1950C-408psi-Fe-scan.001")) GTEST_SKIP() << "no real files";
  const float lines[] = {2538.79f, 2116.46f, 1587.14f};
  for (const float sigma_reject : {0.0f, 0.5f}) {
    SCOPED_TRACE(sigma_reject);
    ScratchDir dir;
    TestSession t{std::string(kRealFeScript)};
    set_real_fe_run(t, real, dir.path(),
                    "real\n\n  1\n"
                    "  24.98000  25.78000\n     1\n     25.38000 17000.00000  1\n"
                    "  20.75000  21.55000\n     1\n     21.15000 16000.00000  2\n"
                    "  15.46000  16.26000\n     1\n     15.86000  4000.00000  3\n");
    AutoFitSetup& af = t.s.auto_fit_setup;
    af.range1_controls_shift = 0;
    af.create_pk_files = 1;
    af.sigma_i_reject = sigma_reject;
    t.s.peak_fit_setup.cycles = 10;
    run_auto_peakfit(t.s, false);
    int records_in_all = 0;
    for (int i = 1; i <= 3; ++i) {
      const fs::path pk =
          dir.path() / ("P3.3-GPa-T1950C-408psi-Fe-scan_00" + std::to_string(i) + ".pk1");
      std::vector<float> channels;
      for (const std::string& line : lines_of(read_file(pk))) {
        if (line == " 0,0,0,0,0,0,0,0,0,0") break;
        if (line.empty() || line[0] == '%') continue;
        float code = 0, h = 0, k = 0, l = 0, d = 0, z1 = 0, z2 = 0, z3 = 0, intensity = 0, di = 0,
              chan = 0;
        ASSERT_EQ(read_free(line, code, h, k, l, d, z1, z2, z3, intensity, di, chan), iostat::ok);
        channels.push_back(chan);
      }
      records_in_all += static_cast<int>(channels.size());
      const float line = lines[i - 1];
      EXPECT_EQ(std::count_if(channels.begin(), channels.end(),
                              [line](float c) { return std::abs(c - line) < 0.05f; }),
                1)
          << pk << "\n" << read_file(pk);
    }
    EXPECT_EQ(records_in_all, sigma_reject == 0.0f ? 5 : 3) << t.transcript();
  }

  // The run made again in the same folder after the user set the factor: its refusals of the
  // two noise fits leave their records, written by the first run, in .001's and .003's peak
  // files with use flag 0, marked superseded (the user's latest judgement stands, and nothing
  // measured is lost), and the saves say so with the reason.
  ScratchDir dir;
  TestSession t{std::string(kRealFeScript) + std::string(kRealFeScript)};
  set_real_fe_run(t, real, dir.path(),
                  "real\n\n  1\n"
                  "  24.98000  25.78000\n     1\n     25.38000 17000.00000  1\n"
                  "  20.75000  21.55000\n     1\n     21.15000 16000.00000  2\n"
                  "  15.46000  16.26000\n     1\n     15.86000  4000.00000  3\n");
  AutoFitSetup& af = t.s.auto_fit_setup;
  af.range1_controls_shift = 0;
  af.create_pk_files = 1;
  t.s.peak_fit_setup.cycles = 10;
  run_auto_peakfit(t.s, false);
  const std::size_t from = t.transcript().size();
  af.sigma_i_reject = 0.5f;
  run_auto_peakfit(t.s, false);
  const std::string said = t.transcript().substr(from);
  for (int i = 1; i <= 3; ++i) {
    const fs::path pk =
        dir.path() / ("P3.3-GPa-T1950C-408psi-Fe-scan_00" + std::to_string(i) + ".pk1");
    int current = 0, superseded = 0;
    for (const std::string& line : lines_of(read_file(pk))) {
      if (line == " 0,0,0,0,0,0,0,0,0,0") break;
      if (line.empty() || line[0] == '%') continue;
      int code = -1;
      ASSERT_EQ(read_free(line, code), iostat::ok);
      if (line.ends_with("  superseded")) {
        EXPECT_EQ(code, 0) << line;
        ++superseded;
      } else {
        ++current;
      }
    }
    EXPECT_EQ(current, 1) << read_file(pk);
    EXPECT_EQ(superseded, i == 2 ? 0 : 1) << read_file(pk);
  }
  EXPECT_NE(said.find(" Of the 2 peak records saved in it before, 1 is replaced (channel 2538."),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(" The fit of channel 2116.339 on detector 1 was refused (the standard "
                      "deviation of its intensity is more than 0.50 times the intensity): the "
                      "earlier record of its line, channel 2116.339 on detector 1 saved in it "
                      "before, is kept with use flag 0, marked superseded.\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(" and 1 is kept with use flag 0 (channel 2116.339 on detector 1)."),
            std::string::npos)
      << said;
}

// Records name their data file in a field of 100 characters, so that the records of a series
// whose names are longer cannot tell its files from others of the same start (a collection
// made again, or members whose number lies beyond the field). Within a session the run knows
// whose results its files hold, and the series run again replaces them unasked; a later
// session's run of it is asked about them (No the default: written beside), and one over other
// members names the member it did not fit.
TEST(AutoRun, ASeriesOfLongNamesIsToldFromItsOwnRecords) {
  ScratchDir dir;
  const std::string stem = "sample_" + std::string(110, 'x');
  for (const char* n : {"001", "002", "003"}) {
    fs::copy_file(kExamples / (std::string("sample.") + n), dir.path() / (stem + "." + n));
    fs::copy_file(kExamples / (std::string("sample_") + n + ".hdr"),
                  dir.path() / (stem + "_" + n + ".hdr"));
  }
  write_file("t.template", kTemplate);
  const fs::path all = dir.path() / (stem + "all.pks");
  const auto series_run = [&](TestSession& t, const char* first, int files) {
    test_support::set_series_run(t.s, dir.path() / (stem + first), files,
                                 dir.path() / (stem + "_001.pk1"));
    t.s.info_level.level = 3;
    run_auto_peakfit(t.s, false);
  };
  const auto run = [&](const char* first, int files, const std::string& answers) {
    TestSession t("choose \"t.template\"\nanswer Yes\n" + answers);
    series_run(t, first, files);
    EXPECT_EQ(t.fe.actions_left(), 0u) << t.transcript();
    return t.transcript();
  };
  {
    TestSession t("choose \"t.template\"\nanswer Yes\nchoose \"t.template\"\nanswer Yes\n");
    series_run(t, ".001", 3);
    series_run(t, ".001", 3);
    EXPECT_EQ(t.fe.actions_left(), 0u) << t.transcript();
    EXPECT_EQ(t.transcript().find("Replace file"), std::string::npos) << t.transcript();
  }
  ASSERT_EQ(lines_of(read_file(all)).size(), 17u) << read_file(all);
  const std::string first = read_file(all);
  const std::string again = run(".001", 3, "answer No\nanswer No\nanswer No\n");
  EXPECT_NE(again.find(all.string() + "\\nexists and was not written in this session: its records "
                       "name their data files by the first 100 characters of longer names, which "
                       "other data files may share (\"sample_001_" + stem.substr(0, 100 - 11) +
                       "\"). Replace it? (No keeps it, and the run's file is written beside it.) "
                       "| No\n"),
            std::string::npos)
      << again;
  EXPECT_EQ(read_file(all), first);
  EXPECT_EQ(lines_of(read_file(dir.path() / (stem + "all_new.pks"))).size(), 17u);
  // The other members of the series: its files of the series' names are asked about.
  const std::string tr = run(".002", 2, "answer No\nanswer No\nanswer No\n");
  EXPECT_NE(tr.find("did not fit (\"sample_001_" + stem.substr(0, 100 - 11) + "\")"),
            std::string::npos)
      << tr;
  EXPECT_EQ(read_file(all), first);
}

// ---- whole sessions over the real Fe scan and a collection of it made again

using test_support::kFeScanStem;

// The real Fe scan copied into the current folder under its own names .001 to .003 and, as a
// beamline folder holds a collection made again, under .001_2 to .003_2 (the same spectra),
// with a template of one range around the Fe line of .001. An independent bounded fit of that
// line (scripts/bounded_fit_reference.py, scipy) puts it at channel 2538.79 +- 0.078; it lies
// outside the range in .002 and .003, whose range fails, so each fitted-range file holds one
// record, that of .001 (or .001_2).
void copy_fe_scan_and_collection_again() {
  for (const char* ext : {".001", ".002", ".003"}) {
    fs::copy_file(test_support::real_fe_file(ext), kFeScanStem + ext);
    fs::copy_file(test_support::real_fe_file(ext), kFeScanStem + ext + "_2");
  }
  write_file("t.template", "real\n\n  1\n  24.98000  25.78000\n     1\n     25.38000 17000.00000  1\n");
}

// Session lines: the automatic run of t.template over the series of the Fe scan from extension
// `first` to `last` (`files` files, each asked for its title 2), writing the fitted-range and
// single-peaks files and each file's peak file; `end` answers what its end asks. The scan's
// files are named `stem` and the extension.
std::string fe_series_run(const std::string& first, const std::string& last, int files,
                          const std::string& end = "", const std::string& stem = kFeScanStem) {
  std::string lines =
      "menu \"Utilities I\" \"Set filetype to APS\"\nmenu \"KOLVA\" \"Auto Peakfit Setup\"\n"
      "dialog check 1100 on\ndialog check 1115 on\ndialog check 1353 on\ndialog check 1109 on\n"
      "dialog ok\nchoose \"" + stem + first + "\"\nchoose \"" + stem + last +
      "\"\nmenu \"KOLVA\" \"Run Auto PeakFit\"\nchoose \"t.template\"\nanswer Yes\n";
  for (int i = 0; i < files; ++i) lines += "dialog ok\n";
  return lines + end;
}

// A whole session of the program in the current folder driven by `script` to its end, with the
// strain table on (every peak accepted, so no strain question per peak) and range 1 not moving
// the others. Its transcript.
std::string fe_session(const std::string& script) {
  auto t = test_support::program_session(script);
  t->s.auto_fit_setup.range1_controls_shift = 0;
  t->s.peak_fit_setup.strain_table = 1;
  t->s.peak_fit_setup.accept_all = 1;
  EXPECT_EQ(t->fe.run(), 0) << t->transcript();
  EXPECT_EQ(t->fe.actions_left(), 0u) << t->transcript();
  return t->transcript();
}

// The data-file names a run's file gives its records: the last 100 characters of each line
// after its first `head` lines, trailing blanks left out.
std::vector<std::string> record_names(const fs::path& file, std::size_t head) {
  std::vector<std::string> names;
  const std::vector<std::string> lines = lines_of(read_file(file));
  for (std::size_t i = head; i < lines.size(); ++i) {
    std::string name = lines[i].size() >= 100 ? lines[i].substr(lines[i].size() - 100) : lines[i];
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(name);
  }
  return names;
}

// The channel of the one record of a fitted-range file of the Fe runs (its sixth field).
double fe_line_channel(const fs::path& region_file) {
  const std::vector<std::string> lines = lines_of(read_file(region_file));
  if (lines.size() != 3u) return 0.0;
  const std::vector<std::string> f = fields_of(lines[2]);
  return f.size() > 5 ? std::stod(f[5]) : 0.0;
}

long inode_of(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_ino) : -1;
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The question about the fitted-range file of the Fe runs when it holds the results of `held`.
std::string region_question(const fs::path& dir, const std::string& first_of_run,
                            const std::string& held) {
  return "[box] Varesko / Replace file | " + (dir / (kFeScanStem + ".d1r1")).string() +
         "\\nholds the results of data files the run from " +
         (dir / (kFeScanStem + first_of_run)).string() + " did not fit (\"" + kFeScanStem + held +
         "\"). Replace it? (No keeps it, and the run's file is written beside it.) | ";
}

// The series and its collection made again, run one after the other in one session, share the
// fitted-range file's name: the second run asked nothing and stopped with "Can not open a
// fitted range file.". Now it asks; answered No, the first series' file stays and the second's
// goes beside it, and back there when the collection is run again. The single-peaks files have
// names of their own (the collection's was <stem>_0all.pks, which every collection made again
// shared). The series run again replaces its own files unasked.
TEST(AutoRun, ACollectionMadeAgainKeepsTheSeriesFilesInOneSession) {
  if (!fs::exists(test_support::real_fe_file(".001"))) GTEST_SKIP() << "no real fixtures";
  ScratchDir dir;
  copy_fe_scan_and_collection_again();
  const std::string tr = fe_session(
      fe_series_run(".001", ".003", 3) + fe_series_run(".001_2", ".003_2", 3, "answer No\n") +
      fe_series_run(".001_2", ".003_2", 3, "answer No\n") + fe_series_run(".001", ".003", 3));
  const fs::path region = dir.path() / (kFeScanStem + ".d1r1");
  const fs::path beside = dir.path() / (kFeScanStem + "_new.d1r1");
  EXPECT_EQ(count_of(tr, region_question(dir.path(), ".001_2", "_001") + "No\n " +
                             region.string() + " is kept as it is.\n The run's file of that "
                             "name is written as " + beside.string() + ".\n"),
            2)
      << tr;
  EXPECT_EQ(count_of(tr, "Replace file"), 2) << tr;
  EXPECT_EQ(tr.find("Can not open"), std::string::npos) << tr;

  EXPECT_EQ(record_names(region, 2), std::vector<std::string>{kFeScanStem + "_001"});
  EXPECT_NEAR(fe_line_channel(region), 2538.79, 0.05);
  EXPECT_EQ(lines_of(read_file(beside))[0], " " + field80(beside.string()));
  EXPECT_EQ(record_names(beside, 2), std::vector<std::string>{kFeScanStem + "_001_2"});
  EXPECT_NEAR(fe_line_channel(beside), 2538.79, 0.05);
  EXPECT_FALSE(fs::exists(dir.path() / (kFeScanStem + "_new2.d1r1")));

  EXPECT_EQ(record_names(kFeScanStem + "all.pks", 11),
            std::vector<std::string>{kFeScanStem + "_001"});
  EXPECT_EQ(record_names(kFeScanStem + "_2all.pks", 11),
            std::vector<std::string>{kFeScanStem + "_001_2"});
  EXPECT_FALSE(fs::exists(kFeScanStem + "_0all.pks"));
  for (const char* strain : {"_001.strain", "_001_2.strain"})
    EXPECT_TRUE(fs::exists(kFeScanStem + strain)) << strain;
}

// The same across two sessions in one folder: the second session's run of the collection made
// again once replaced the series' fitted-range file without a word. A run over other members
// of the series asks too; the series run again replaces its own files unasked, as before.
TEST(AutoRun, AnEarlierSessionsFilesOfOtherDataFilesAreAskedAbout) {
  if (!fs::exists(test_support::real_fe_file(".001"))) GTEST_SKIP() << "no real fixtures";
  struct Case {
    const char* what;
    std::string run;
    const char* asked;   // the first file of the run, where it asks; nullptr when none asks
    int questions;       // the files it asks about
    const char* answer;
    const char* holds;   // the data file of the record in <stem>.d1r1 afterwards
    const char* beside;  // that of the record of the file beside it; "" for none, nullptr for no file
  };
  const Case cases[] = {
      {"the series again", fe_series_run(".001", ".003", 3), nullptr, 0, "", "_001", nullptr},
      {"the collection made again, No", fe_series_run(".001_2", ".003_2", 3, "answer No\n"),
       ".001_2", 1, "No", "_001", "_001_2"},
      {"the collection made again, Yes", fe_series_run(".001_2", ".003_2", 3, "answer Yes\n"),
       ".001_2", 1, "Yes", "_001_2", nullptr},
      // Its single-peaks file has the series' name too.
      {"other members of the series",
       fe_series_run(".002", ".003", 2, "answer No\nanswer No\n"), ".002", 2, "No", "_001", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    copy_fe_scan_and_collection_again();
    fe_session(fe_series_run(".001", ".003", 3));
    const fs::path region = dir.path() / (kFeScanStem + ".d1r1");
    const fs::path beside = dir.path() / (kFeScanStem + "_new.d1r1");
    const std::string first = read_file(region);
    const std::string all = read_file(kFeScanStem + "all.pks");
    const long inode = inode_of(region);

    const std::string tr = fe_session(c.run);
    if (c.asked == nullptr) {
      EXPECT_EQ(tr.find("Replace file"), std::string::npos) << tr;
      EXPECT_NE(inode_of(region), inode);  // written anew
    } else {
      EXPECT_EQ(count_of(tr, "Replace file"), c.questions) << tr;
      EXPECT_NE(tr.find(region_question(dir.path(), c.asked, "_001") + c.answer + "\n"),
                std::string::npos)
          << tr;
    }
    if (std::string_view(c.answer) == "No") EXPECT_EQ(read_file(region), first);
    EXPECT_EQ(record_names(region, 2), std::vector<std::string>{kFeScanStem + c.holds});
    EXPECT_NEAR(fe_line_channel(region), 2538.79, 0.05);
    if (c.beside == nullptr) {
      EXPECT_FALSE(fs::exists(beside));
    } else if (*c.beside == '\0') {
      EXPECT_TRUE(record_names(beside, 2).empty()) << read_file(beside);
    } else {
      EXPECT_EQ(record_names(beside, 2), std::vector<std::string>{kFeScanStem + c.beside});
    }
    // The collection's single-peaks file has a name of its own; the series' is kept.
    if (c.asked != nullptr) EXPECT_EQ(read_file(kFeScanStem + "all.pks"), all);
  }
}

// The Fe scan under a stem so long that the records' 100 characters of a name line end before
// its number: the records of its three members are alike. A later session's run over two of
// them replaced the files that held the other's results without a word; it is asked, and No
// keeps them.
TEST(AutoRun, ALongNamedSeriesWhoseNumbersTheRecordsCutIsAskedAbout) {
  if (!fs::exists(test_support::real_fe_file(".001"))) GTEST_SKIP() << "no real fixtures";
  ScratchDir dir;
  const std::string stem = kFeScanStem + "-" + std::string(80, 'x');
  for (const char* ext : {".001", ".002", ".003"})
    fs::copy_file(test_support::real_fe_file(ext), stem + ext);
  write_file("t.template", "real\n\n  1\n  24.98000  25.78000\n     1\n     25.38000 17000.00000  1\n");
  const std::vector<std::string> outputs = {stem + ".d1r1", stem + "all.pks"};
  EXPECT_EQ(count_of(fe_session(fe_series_run(".001", ".003", 3, "", stem) +
                                fe_series_run(".001", ".003", 3, "", stem)),
                     "Replace file"),
            0);
  std::vector<std::string> first;
  for (const std::string& name : outputs) {
    first.push_back(read_file(name));
    // The .001 line: the one record of each file.
    EXPECT_EQ(record_names(name, name == outputs[0] ? 2 : 11),
              std::vector<std::string>{(stem + "_001").substr(0, 100)})
        << name;
  }
  const std::string tr =
      fe_session(fe_series_run(".002", ".003", 2, "answer No\nanswer No\n", stem));
  EXPECT_EQ(count_of(tr, "its records name their data files by the first 100 characters of "
                         "longer names"),
            2)
      << tr;
  for (std::size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(read_file(outputs[i]), first[i]);
}

// A scripted session that ends inside a run (it has no answer for the run's question about an
// earlier file of other data files, or for a member's title) ends the run there: its files
// are dropped and the earlier files of their names stay as they were. The end of the program
// once let the run's files replace them, unasked and, mid-run, half written.
TEST(AutoRun, ASessionThatEndsInsideTheRunLeavesTheEarlierFiles) {
  if (!fs::exists(test_support::real_fe_file(".001"))) GTEST_SKIP() << "no real fixtures";
  struct Case {
    const char* what;
    std::string run;
  };
  const Case cases[] = {
      {"at the question", fe_series_run(".002", ".003", 2)},
      {"at the second member's title", fe_series_run(".001", ".003", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    copy_fe_scan_and_collection_again();
    fe_session(fe_series_run(".001", ".003", 3));
    const std::vector<std::string> outputs = {kFeScanStem + ".d1r1", kFeScanStem + "all.pks",
                                              kFeScanStem + "_001.strain"};
    std::vector<std::string> earlier;
    for (const std::string& name : outputs) earlier.push_back(read_file(name));
    {
      auto t = test_support::program_session(c.run);
      t->s.auto_fit_setup.range1_controls_shift = 0;
      t->s.peak_fit_setup.strain_table = 1;
      t->s.peak_fit_setup.accept_all = 1;
      EXPECT_EQ(t->fe.run(), 3) << t->transcript();
    }
    for (std::size_t i = 0; i < outputs.size(); ++i)
      EXPECT_EQ(read_file(outputs[i]), earlier[i]) << outputs[i];
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find("_new"), std::string::npos) << name;
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
      EXPECT_NE(name, kFeScanStem + "_002.strain");
    }
  }
}

}  // namespace
}  // namespace varesko

// The working peak file temp.pks and the peak files saved from it: record layouts, derived
// names, opening, saving with its summary, and the copy onto the peak file.

#include "display/peak_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/output_names.h"
#include "platform/fortran_io.h"
#include "platform/units.h"
#include "unit/support/file_size_limit.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;
using test_support::TestSession;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::string pad(std::string s, std::size_t w) {
  s.resize(std::max(s.size(), w), ' ');
  return s;
}

// ---- record layouts

TEST(PeakRecord, HandPickedAndFittedForms) {
  PeakRecord picked;
  picked.d = 2.34567f;
  picked.intensity = 1234.0f;
  picked.channel = 456.789f;
  picked.energy = 23.456f;
  picked.detector = 3;
  PeakRecord fitted = picked;
  fitted.code = 3;
  fitted.h = fitted.k = fitted.l = 1;
  fitted.sigma_channel = 0.012f;
  fitted.fwhm = 0.345f;
  fitted.sigma_fwhm = 0.021f;
  fitted.gof = 1.234f;
  PeakRecord energy_pick = picked;
  energy_pick.l = 999;
  energy_pick.detector = 12;
  PeakRecord overflow = picked;
  overflow.intensity = 1234567890.0f;
  PeakRecord line_fit = fitted;
  line_fit.code = -1;
  line_fit.h = line_fit.k = line_fit.l = 0;

  struct Case {
    const char* what;
    PeakRecord record;
    PeakRecordForm form;
    std::string expected;
  };
  const Case cases[] = {
      {"hand-picked", picked, PeakRecordForm::hand_picked,
       "  0,  0,  0,  0,  2.34567,0,0,0,    1234.,     0., 456.789, 0.000,  0.000,   0.000, "
       "23.456     0.000   3"},
      {"fitted", fitted, PeakRecordForm::fitted,
       "  3,  1,  1,  1,  2.34567,0,0,0,    1234.,     0., 456.789, 0.012,  0.345,   0.021, "
       "23.456,     1.234,   3"},
      {"energy pick on detector 12", energy_pick, PeakRecordForm::hand_picked,
       "  0,  0,  0,999,  2.34567,0,0,0,    1234.,     0., 456.789, 0.000,  0.000,   0.000, "
       "23.456     0.000  12"},
      // A pick too wide for its field is written whole (once as asterisks, which the readers
      // pass over): the record is as much longer, and reads back as 17 values.
      {"intensity too wide", overflow, PeakRecordForm::hand_picked,
       "  0,  0,  0,  0,  2.34567,0,0,0,1234567936.,     0., 456.789, 0.000,  0.000,   0.000, "
       "23.456     0.000   3"},
      {"calibration line fit", line_fit, PeakRecordForm::fitted,
       " -1,  0,  0,  0,  2.34567,0,0,0,    1234.,     0., 456.789, 0.012,  0.345,   0.021, "
       "23.456,     1.234,   3"},
  };
  for (const Case& c : cases) {
    const std::string line = format_peak_record(c.record, c.form);
    EXPECT_EQ(line, c.expected) << c.what;
    const std::size_t wider = c.record.intensity == overflow.intensity ? 2u : 0u;
    EXPECT_EQ(line.size(), (c.form == PeakRecordForm::fitted ? 106u : 104u) + wider) << c.what;
  }
}

TEST(PeakRecord, BothFormsReadBackAsSeventeenValues) {
  PeakRecord r;
  r.code = 7;
  r.h = 2;
  r.k = 1;
  r.l = 1;
  r.d = 1.2345f;
  r.intensity = 55.0f;
  r.channel = 1200.5f;
  r.energy = 61.2f;
  r.gof = 2.5f;
  r.detector = 10;
  for (PeakRecordForm form : {PeakRecordForm::hand_picked, PeakRecordForm::fitted}) {
    int code = 0, h = 0, k = 0, l = 0, det = 0;
    float v[12] = {};
    const int st = read_free(format_peak_record(r, form), code, h, k, l, v[0], v[1], v[2], v[3],
                             v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], det);
    EXPECT_EQ(st, iostat::ok);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(l, 1);
    EXPECT_FLOAT_EQ(v[0], 1.2345f);
    EXPECT_FLOAT_EQ(v[6], 1200.5f);
    EXPECT_FLOAT_EQ(v[11], 2.5f);
    EXPECT_EQ(det, 10);
  }
}

// After the detector a record names the reference pattern of its reflection (quoted, a quote in
// the name doubled) and marks a fit refused, a fit ended outside its range or a record
// superseded; a reader of the 17 values reads the record as it reads one without them (the cell
// refinement's free-format read stops at the detector), and the tail reads back whatever note
// follows it; what follows a "/" (the end of a free-format record) is a note too.
TEST(PeakRecord, ThePatternAndTheMarkFollowTheDetector) {
  using Mark = PeakRecord::Mark;
  struct Case {
    PeakRecord record;
    std::string tail;
  };
  const Case cases[] = {
      {PeakRecord{.code = 1, .h = 1, .k = 1, .l = 1, .pattern = "au.jcpds"}, "  'au.jcpds'"},
      {PeakRecord{.code = 0, .h = 2, .pattern = "Gold's lines.jcpds", .mark = Mark::rejected},
       "  'Gold''s lines.jcpds'  rejected"},
      {PeakRecord{.mark = Mark::outside}, "  outside"},
      {PeakRecord{.h = 3, .k = 1, .l = 1, .pattern = "au.jcpds", .mark = Mark::superseded},
       "  'au.jcpds'  superseded"},
      {PeakRecord{}, ""},
  };
  for (const Case& c : cases) {
    PeakRecord r = c.record;
    r.d = 2.5f;
    r.channel = 1000.0f;
    r.detector = 12;
    EXPECT_EQ(peak_record_tail(r), c.tail);
    for (const std::string& note :
         {std::string(), std::string("  hand note, 3"), std::string(" / 'not a pattern' rejected")}) {
      const std::string line = format_peak_record(r, PeakRecordForm::fitted) + c.tail + note;
      int code = 0, h = 0, k = 0, l = 0, det = 0;
      float v[12] = {};
      const FreeTarget targets[] = {&code, &h,   &k,   &l,   &v[0], &v[1],  &v[2],  &v[3], &v[4],
                                    &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &det};
      FreeReader reader(targets);
      ASSERT_EQ(reader.feed(line), iostat::ok) << line;
      EXPECT_EQ(det, 12);
      const PeakRecordTail tail = read_peak_record_tail(std::string_view(line).substr(reader.end_of_list()));
      EXPECT_EQ(tail.pattern, r.pattern) << line;
      EXPECT_EQ(tail.mark, r.mark) << line;
    }
  }
}

TEST(PeakRecord, SummaryAndStrainLines) {
  PksHklGroups g;
  g.hkl_group_count = 1;
  g.group_h[1] = 1;
  g.group_k[1] = 1;
  g.group_l[1] = 0;
  g.group_intercept[1] = 2.0268f;
  g.group_slope[1] = 0.0012f;
  g.group_r_squared[1] = 95.5f;
  g.group_detectors[1] = 10.0f;
  g.group_used[1] = 9.0f;
  g.group_chi[1] = -2.5f;
  g.group_mean_d[1] = 2.02711f;
  EXPECT_EQ(hkl_summary_line(g, 1),
            "    1   1   0  2.02680  0.1200E-02  0.5921E-03   95.500 10.      9.    -2.50");
  EXPECT_EQ(strain_file_line(g, 1, "Fe run 3"),
            "    1   1   0  2.02711  2.02680  0.1200E-02  0.5921E-03   95.500 10.      9.    "
            "-2.50  " +
                pad("Fe run 3", 100));
  // The line the group is of follows Chi in the summary (not in the strain file).
  g.group_line_detector[1] = 2;
  g.group_line_position[1] = 1459.699f;
  g.group_line_fwhm[1] = 11.437f;
  g.group_line_pattern[1] = "au.jcpds";
  EXPECT_EQ(hkl_summary_line(g, 1),
            "    1   1   0  2.02680  0.1200E-02  0.5921E-03   95.500 10.      9.    -2.50   2"
            "  1459.699   11.437  'au.jcpds'");
  EXPECT_EQ(strain_file_line(g, 1, "Fe run 3").find("au.jcpds"), std::string::npos);
}

// ---- names

TEST(PeakFileNames, BaseNameAndDetectorNumber) {
  struct Case {
    std::string name_line;
    std::string base;
    NameKind kind = NameKind::file;
  };
  const Case cases[] = {
      {"run 12.med  ", "run12"},
      {"no dot at all", "nodotatall"},
      {"P3.3-GPa-T1950C-408psi-Fe-scan.001", "P3.3-GPa-T1950C-408psi-Fe-scan"},
      // The reader's stems of dotted names: the text after the dot is no extension.
      {"P3.3-GPa-T1950C-408psi-Fe-scan_001", "P3.3-GPa-T1950C-408psi-Fe-scan_001"},
      {"P3.3-GPa-T1950C-408psi-Fe-scan", "P3.3-GPa-T1950C-408psi-Fe-scan"},
      {"run.v2.data", "run.v2"},
      // A chi name line ends in the dot of its empty extension.
      {"run_001.", "run_001"},
      {"sample synthetic gold", "samplesyntheticgold"},
      {"abcdefghijklmnopqrstuvwxyzABCD.med", "abcdefghijklmnopqrstuvwxyzABCD"},
      // A sample name read from a file never leads into another folder.
      {"dir.v2/sample", "dir.v2_sample"},
      // ... nor names a hidden file.
      {"../esc/x.001", "___esc_x"},
      {"..\\up\\x.med", "___up_x"},
      {".001", "_001"},
      {"..", "_"},
      {std::string("ab\0c.x", 6), "abc"},
      {std::string("a\0b c.d", 7), "abc"},
      // A sample name or stem has no extension: names differing after a dot stay apart.
      {"Fe run 12.5GPa", "Ferun12.5GPa", NameKind::sample},
      {"Fe run 12.7GPa", "Ferun12.7GPa", NameKind::sample},
      {"Fe12.5", "Fe12.5", NameKind::sample},
      {"../escaped", "___escaped", NameKind::sample},
      {"...", "___", NameKind::sample},
      {"   ", "", NameKind::sample},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(output_base_name(c.name_line, c.kind), c.base) << c.name_line;
  }

  TestSession t;
  t.s.data_file_state.name_line = "run0012.med";
  t.s.file_paths.data_dir = "/data/very/long/directory/name/of/an/experiment/";
  for (int det : {3, 10, 11, 12}) {
    EXPECT_EQ(peak_file_name_for(t.s, det),
              "/data/very/long/directory/name/of/an/experiment/run0012.pk" + std::to_string(det));
  }
  t.s.file_paths.output_directory_mode = 1;
  t.s.file_paths.alt_path = "/alt/";
  EXPECT_EQ(peak_file_name_for(t.s, 1), "/alt/run0012.pk1");
  // No name: no hidden ".pk1".
  t.s.data_file_state.name_line = "  ";
  EXPECT_EQ(peak_file_name_for(t.s, 1), "");
}

// ---- opening and saving

class WorkingPeakFile : public ::testing::Test {
 protected:
  void SetUp() override {
    t.s.data_file_state.name_line = "Fe-sample.007";
    t.s.data_file_state.jdetect = 3;
    t.s.plot_titles.titles[1] = "Iron at 5 GPa";
    t.s.plot_titles.titles[2] = "second title";
    t.s.file_paths.data_dir = dir.path().string() + "/";
  }
  std::string data(const char* name) const { return (dir.path() / name).string(); }
  // The four header lines of a peak file.
  std::vector<std::string> header(const char* gap, const char* columns) const {
    return {"%" + pad("Fe-sample.007", 100) + gap + "Detector  3", "%" + pad("Iron at 5 GPa", 80),
            "%" + pad("second title", 80), columns};
  }
  // The header of the working peak file: those four, and the line naming its peak file.
  std::vector<std::string> working_header(const char* gap, const char* columns) const {
    std::vector<std::string> lines = header(gap, columns);
    lines.emplace_back("%Peak file: Fe-sample.pk3");
    return lines;
  }
  // A pick of a line at d (Angstrom), at its own channel: 400 per Angstrom.
  void pick(float d) {
    PeakRecord r;
    r.d = d;
    r.channel = 400.0f * d;
    r.detector = 3;
    write_peak_record(t.s, r, PeakRecordForm::hand_picked);
  }

  ScratchDir dir;
  TestSession t;
};

const char* const kEnergyColumns =
    "%    H,  K,  L,   D,               I,       dI,    Chan,    dCh,  FWHMc,  SigFWhm,    "
    "E(KeV)    ";
const char* const kChiColumns =
    "%    H,  K,  L,   D,               I,       dI,    Chan,    dCh,  FWHMc,  SigFWhm,    "
    "Chi Angle ";
const char* const kGofColumns =
    "%    H,  K,  L,   D,               I,       dI,    Chan,   dCh,  FWHMc,  SigFWHM,  "
    "E(KeV),    GoF";

TEST_F(WorkingPeakFile, OpenDerivesNamesAndWritesTheHeader) {
  t.s.printer_settings.printer_type = 2;
  open_temp_pks(t.s);
  EXPECT_EQ(t.s.current_pattern.temp_pks_open, 1);
  EXPECT_EQ(t.s.current_pattern.peak_file_name, data("Fe-sample.pk3"));
  EXPECT_EQ(t.s.data_file_state.plot_file_spec, data("Fe-sample.ps/ps"));
  EXPECT_EQ(t.s.data_file_state.base_name, "Fe-sample");
  EXPECT_EQ(t.s.file_paths.temp_pks_path, data("temp.pks"));
  EXPECT_EQ(t.transcript(), " Peak file: " + data("Fe-sample.pk3") + "\n Plot file: " +
                                data("Fe-sample.ps/ps") + "\n");
  t.units.close(kPeakFileUnit);
  EXPECT_EQ(lines_of(read_text(data("temp.pks"))), working_header("          ", kEnergyColumns));

  // Chi mode: the chi column line; an open file starts again from its header.
  t.s.chi_settings.chi_mode = 1;
  t.s.info_level.level = 3;
  open_temp_pks(t.s);
  pick(2.0f);
  open_temp_pks(t.s);
  t.units.close(kPeakFileUnit);
  EXPECT_EQ(lines_of(read_text(data("temp.pks"))), working_header("          ", kChiColumns));
}

// Every record is on disk as it is written, and nothing of an earlier, longer file follows
// it, also while the file is open and after a restart.
TEST_F(WorkingPeakFile, TheFileOnDiskEndsAfterTheLastRecord) {
  std::string earlier;
  for (int i = 0; i < 50; ++i) earlier += "  an earlier record of a longer working peak file\n";
  test_support::write_file(data("temp.pks"), earlier);
  open_temp_pks(t.s);
  const std::vector<std::string> head = working_header("          ", kEnergyColumns);
  EXPECT_EQ(lines_of(read_text(data("temp.pks"))), head);
  pick(2.0f);
  EXPECT_EQ(lines_of(read_text(data("temp.pks"))).size(), head.size() + 1);
  EXPECT_EQ(restart_temp_pks(t.s, PksColumns::energy), iostat::ok);
  EXPECT_EQ(lines_of(read_text(data("temp.pks"))), head);
  t.units.close(kPeakFileUnit);
  EXPECT_EQ(lines_of(read_text(data("temp.pks"))), head);
}

TEST_F(WorkingPeakFile, OpenFailureIsReported) {
  t.s.file_paths.data_dir = data("missing") + "/";
  open_temp_pks(t.s);
  EXPECT_EQ(t.s.file_paths.output_directory_mode, 2);
  EXPECT_EQ(t.s.current_pattern.temp_pks_open, 0);
  EXPECT_NE(t.transcript().find(" Error: can not create/open temp.pks file.\n"
                                "  Peak data cannot be saved.\n\n"),
            std::string::npos)
      << t.transcript();

  // A second attempt in the alternate output directory; the names follow it there.
  fs::create_directory(data("alt"));
  t.s.file_paths.alt_path = data("alt") + "/";
  t.s.file_paths.alt_path_set = 1;
  open_temp_pks(t.s);
  EXPECT_EQ(t.s.file_paths.output_directory_mode, 1);
  EXPECT_EQ(t.s.file_paths.temp_pks_path, data("alt/temp.pks"));
  EXPECT_EQ(t.s.current_pattern.peak_file_name, data("alt/Fe-sample.pk3"));
}

TEST_F(WorkingPeakFile, SaveWithoutPeaksWritesTheEndRecordOnly) {
  t.s.info_level.level = 3;
  open_temp_pks(t.s);
  save_current_pks(t.s, false);  // "Create pk files " not ticked: nothing copied
  EXPECT_FALSE(fs::exists(data("Fe-sample.pk3")));
  // The file was ended, then started again with the GoF column line.
  t.units.close(kPeakFileUnit);
  EXPECT_EQ(lines_of(read_text(data("temp.pks"))), working_header("          ", kGofColumns));

  // Ticked, the save makes no peak file of no peak either, at every message level.
  t.s.auto_fit_setup.create_pk_files = 1;
  t.s.info_level.level = 4;
  open_temp_pks(t.s);
  save_current_pks(t.s, false);
  EXPECT_FALSE(fs::exists(data("Fe-sample.pk3")));
  EXPECT_NE(t.transcript().find(" No peak records in " + data("temp.pks") + ": peak file " +
                                data("Fe-sample.pk3") + " not written.\n"),
            std::string::npos)
      << t.transcript();
}

TEST_F(WorkingPeakFile, SaveWithTheBoxOffKeepsThePeaks) {
  open_temp_pks(t.s);
  pick(2.5f);
  pick(1.5f);
  save_current_pks(t.s, false);
  // Nothing copied, nothing dropped, and the reason given.
  EXPECT_FALSE(fs::exists(data("Fe-sample.pk3")));
  EXPECT_EQ(count_peak_records(t.s), 2);
  EXPECT_NE(t.transcript().find(
                " No peak file written: \"Create pk files\" is off in \"Auto Peakfit Setup\".\n"
                " The peaks stay in " + data("temp.pks") + ".\n"),
            std::string::npos)
      << t.transcript();

  // Ticked, the next save copies them.
  t.s.auto_fit_setup.create_pk_files = 1;
  save_current_pks(t.s, false);
  const std::vector<std::string> saved = lines_of(read_text(data("Fe-sample.pk3")));
  ASSERT_EQ(saved.size(), 9u);
  EXPECT_EQ(saved[5].substr(0, 26), "  0,  0,  0,  0,  1.50000,");

  // The save after an automatic fit starts the file again: its run keeps its own results.
  t.s.auto_fit_setup.create_pk_files = 0;
  pick(3.0f);
  const std::size_t before = t.transcript().size();
  save_fitted_pks(t.s);
  EXPECT_EQ(count_peak_records(t.s), 0);
  EXPECT_EQ(t.transcript().find("No peak file written", before), std::string::npos);
}

TEST(WorkingPeakFileNotOpen, SaveBeforeAnyReadHasNothingToSave) {
  ScratchDir dir;
  TestSession t;
  t.s.auto_fit_setup.create_pk_files = 1;
  save_current_pks(t.s, false);
  EXPECT_EQ(t.transcript(), " Nothing to save: no working peak file is open.\n");
  EXPECT_TRUE(fs::is_empty(dir.path()));  // no header-only temp.pks, no ".pk1"
  EXPECT_FALSE(t.units.is_open(kPeakFileUnit));
}

// A full disk: no file may grow by a byte while the test runs.
TEST_F(WorkingPeakFile, EveryFailedWriteIsReportedAtOnce) {
  test_support::FileSizeLimit full(0);
  if (!full.ok()) GTEST_SKIP() << "no file size limit";
  t.s.auto_fit_setup.create_pk_files = 1;
  t.s.info_level.level = 4;  // reported at every message level
  const std::string error = " Error: can not write temp.pks file: " + data("temp.pks") + "\n";
  auto reports = [&] {
    const std::string tr = t.transcript();
    int n = 0;
    for (std::size_t p = tr.find(error); p != std::string::npos; p = tr.find(error, p + 1)) ++n;
    return n;
  };
  open_temp_pks(t.s);
  EXPECT_EQ(reports(), 1);  // the header
  pick(2.5f);
  EXPECT_EQ(reports(), 2);
  pick(1.5f);
  EXPECT_EQ(reports(), 3);
  save_current_pks(t.s, false);
  EXPECT_EQ(reports(), 4);  // the end record
  // Not a byte reached the file: nothing is said to be kept there.
  EXPECT_NE(t.transcript().find(" ===> Error: Peak file not created.\n Peak data not kept: " +
                                data("temp.pks") + " holds no peak record.\n"),
            std::string::npos)
      << t.transcript();
  EXPECT_FALSE(fs::exists(data("Fe-sample.pk3")));
  EXPECT_EQ(t.s.current_pattern.temp_pks_open, 0);
  EXPECT_EQ(t.s.current_pattern.temp_pks_kept, 0);
}

// A write cut short in the middle of a record leaves it torn: the message counts the whole
// records kept, which are the picks the file holds.
TEST_F(WorkingPeakFile, AFileCutShortCountsItsWholeRecords) {
  t.s.auto_fit_setup.create_pk_files = 1;
  t.s.info_level.level = 4;
  open_temp_pks(t.s);
  pick(2.5f);
  const auto size = fs::file_size(data("temp.pks"));
  {
    test_support::FileSizeLimit full(size + 60);  // the second record is cut after 60 bytes
    if (!full.ok()) GTEST_SKIP() << "no file size limit";
    pick(1.5f);
    save_current_pks(t.s, false);
  }
  const std::vector<std::string> lines = lines_of(read_text(data("temp.pks")));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[6].size(), 60u);  // the torn record
  EXPECT_NE(t.transcript().find(" ===> Error: Peak file not created.\n Peak data kept in " +
                                data("temp.pks") + ": 1 peak record.\n"),
            std::string::npos)
      << t.transcript();
  EXPECT_EQ(t.s.current_pattern.temp_pks_kept, 1);
  EXPECT_EQ(unsaved_peak_count(t.s), 1);

  // The automatic fits' save, after which the next file starts the working peak file again,
  // keeps what it could not save in a file of its own.
  t.s.current_pattern.temp_pks_kept = 0;
  open_temp_pks(t.s);
  pick(2.5f);
  {
    test_support::FileSizeLimit full(fs::file_size(data("temp.pks")) + 10);
    save_fitted_pks(t.s);
  }
  EXPECT_NE(t.transcript().find(" Not saved: 1 peak record in " + data("temp.pks") +
                                " is kept in " + data("temp.pks.old") + ".\n"),
            std::string::npos)
      << t.transcript();
  EXPECT_NE(read_text(data("temp.pks.old")).find("  2.50000,"), std::string::npos);
  EXPECT_FALSE(fs::exists(data("temp.pks")));
  EXPECT_EQ(t.s.current_pattern.temp_pks_kept, 0);
}

TEST_F(WorkingPeakFile, RecordsWithoutADSpacingAreCounted) {
  // A peak with no d-spacing (d written as 0: a Co57 line of data without a two-theta, a pick
  // at the foot of the energy scale) once read as the end record: the save after an earlier one
  // said "No peak records" and left the peak file without the new peaks.
  t.s.auto_fit_setup.create_pk_files = 1;
  open_temp_pks(t.s);
  pick(2.5f);
  save_current_pks(t.s, false);
  pick(0.0f);
  pick(1.5f);
  EXPECT_EQ(count_peak_records(t.s), 2);
  save_current_pks(t.s, false);
  EXPECT_EQ(t.transcript().find("No peak records"), std::string::npos) << t.transcript();
  // After the record saved before.
  const std::vector<std::string> saved = lines_of(read_text(data("Fe-sample.pk3")));
  ASSERT_EQ(saved.size(), 10u);
  EXPECT_EQ(saved[4].substr(0, 26), "  0,  0,  0,  0,  2.50000,");
  EXPECT_EQ(saved[5].substr(0, 26), "  0,  0,  0,  0,  0.00000,");
  EXPECT_EQ(saved[6].substr(0, 26), "  0,  0,  0,  0,  1.50000,");
}

TEST_F(WorkingPeakFile, SaveCopiesOntoThePeakFile) {
  t.s.auto_fit_setup.create_pk_files = 1;
  open_temp_pks(t.s);
  pick(2.5f);
  pick(1.5f);
  EXPECT_EQ(count_peak_records(t.s), 2);
  save_current_pks(t.s, false);
  EXPECT_EQ(count_peak_records(t.s), 0);

  std::vector<std::string> expected = header("          ", kEnergyColumns);
  expected.push_back(
      "  0,  0,  0,  0,  2.50000,0,0,0,       0.,     0.,1000.000, 0.000,  0.000,   0.000,  "
      "0.000     0.000   3");
  expected.push_back(
      "  0,  0,  0,  0,  1.50000,0,0,0,       0.,     0., 600.000, 0.000,  0.000,   0.000,  "
      "0.000     0.000   3");
  expected.insert(expected.end(), {" 0,0,0,0,0,0,0,0,0,0", "", ""});
  EXPECT_EQ(lines_of(read_text(data("Fe-sample.pk3"))), expected);
  EXPECT_NE(t.transcript().find(" Peak file saved: " + data("Fe-sample.pk3")), std::string::npos);
  t.units.close(kPeakFileUnit);
  EXPECT_EQ(lines_of(read_text(data("temp.pks"))), working_header("          ", kGofColumns));

  // A second save with no peaks leaves the saved peak file as it is.
  save_current_pks(t.s, false);
  EXPECT_EQ(lines_of(read_text(data("Fe-sample.pk3"))), expected);
  EXPECT_NE(t.transcript().find(" No peak records in " + data("temp.pks") + ": peak file " +
                                data("Fe-sample.pk3") + " not replaced."),
            std::string::npos)
      << t.transcript();
}

// One reflection group of the multi-detector strain estimate, as a fit leaves it for the save.
void add_group(PksHklGroups& g, int h, float intercept) {
  const auto k = static_cast<std::size_t>(++g.hkl_group_count);
  g.group_h[k] = h;
  g.group_intercept[k] = intercept;
  g.group_slope[k] = 0.001f;
  g.group_chi[k] = 5.0f;
}

// A save adds its records of other lines to those the peak file holds for the same data file
// and detector (a second save once left only its own: the first save's picks, and their
// reflections in the cell refinement, were gone, and "Peak file saved" was said both times), and
// so does the save after an automatic fit (it once replaced the hand picks of lines its template
// does not hold). The summaries of both saves follow the one end record under one heading.
TEST_F(WorkingPeakFile, ASaveKeepsTheRecordsOfOtherLines) {
  struct Case {
    const char* what;
    void (*save)(Session&);
  };
  const Case cases[] = {
      {"Save current pks file", [](Session& s) { save_current_pks(s, false); }},
      {"the save after an automatic fit", [](Session& s) { save_fitted_pks(s); }},
  };
  t.s.auto_fit_setup.create_pk_files = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(data("Fe-sample.pk3"));
    open_temp_pks(t.s);
    pick(2.5f);
    add_group(t.s.pks_hkl_groups, 1, 3.0f);
    save_current_pks(t.s, false);
    const std::string first = lines_of(read_text(data("Fe-sample.pk3")))[4];
    pick(1.5f);
    add_group(t.s.pks_hkl_groups, 2, 4.0f);
    const std::size_t from = t.transcript().size();
    c.save(t.s);

    const std::vector<std::string> saved = lines_of(read_text(data("Fe-sample.pk3")));
    std::vector<std::string> expected = header("          ", kGofColumns);
    expected.push_back(first);
    expected.push_back(
        "  0,  0,  0,  0,  1.50000,0,0,0,       0.,     0., 600.000, 0.000,  0.000,   0.000,  "
        "0.000     0.000   3");
    expected.insert(expected.end(), {" 0,0,0,0,0,0,0,0,0,0", "", "",
                                     std::string(kHklSummaryHeading)});
    expected.push_back("    1   0   0  3.00000  0.1000E-02  0.3333E-03    0.000  0.      0.  "
                       "   5.00");
    expected.push_back("    2   0   0  4.00000  0.1000E-02  0.2500E-03    0.000  0.      0.  "
                       "   5.00");
    EXPECT_EQ(saved, expected);
    const std::string said = t.transcript().substr(from);
    EXPECT_EQ(said, " Peak file saved: " + data("Fe-sample.pk3") +
                        "\n The 1 peak record saved in it before is kept.\n");
  }

  // Saved twice more, each record is there once.
  fs::remove(data("Fe-sample.pk3"));
  open_temp_pks(t.s);
  for (const float d : {2.5f, 1.5f, 1.25f}) {
    pick(d);
    save_current_pks(t.s, false);
  }
  const std::vector<std::string> saved = lines_of(read_text(data("Fe-sample.pk3")));
  ASSERT_EQ(saved.size(), 10u);
  const char* const d[] = {"2.50000,", "1.50000,", "1.25000,"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(saved[4 + i].substr(0, 26), std::string("  0,  0,  0,  0,  ") + d[i]);
  }
  EXPECT_NE(t.transcript().find(" The 2 peak records saved in it before are kept.\n"),
            std::string::npos);
}

// The pattern shown: `count` points `step` apart from 0, a background of 10 counts and
// Gaussian lines 1000 counts high (position and FWHM in x units).
void show_lines(Session& s, int count, float step, const std::vector<std::pair<float, float>>& lines) {
  CurrentPattern& cp = s.current_pattern;
  cp.npts = count;
  for (int i = 1; i <= count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    cp.x_values[at] = step * static_cast<float>(i - 1);
    double y = 10.0;
    for (const auto& [position, fwhm] : lines) {
      const double u = (cp.x_values[at] - position) / (fwhm / 2.3548200);
      y += 1000.0 * std::exp(-0.5 * u * u);
    }
    cp.y_values[at] = static_cast<float>(y);
  }
}

// A record of a line the peak file surely holds already replaces the earlier record; the
// records of other lines stay, and where two may be one line both stay and it is said. One line:
// the same reflection of the same reference pattern (a record that names no pattern may be any
// pattern's) within the reach below; where a record names none, positions within a quarter of
// the narrower FWHM of two fits, or the reach of a pick: half the width of the line under it on
// the pattern shown, at most 5 points (a pick once reached 5 points on chi patterns whose lines
// are 3 points wide, and two resolved lines were saved as one). The same reflection of a pattern
// farther apart than that is kept twice, and said with both d's. A narrow line 12.7 channels
// from a broad one, and a pick 215 channels from a hump of FWHM 860, are not surely one line
// (a quarter of the wider FWHM once saved one record of each pair). Records of another detector
// are never of the line. A record the cell refinement passes over (code 0: a refused fit, an
// unnamed pick), or one marked as a fit refused or one that ended outside its range, never
// replaces one that it may not (a refused refit once took 200 out of the cell): it is kept
// beside it.
TEST_F(WorkingPeakFile, ARecordOfALineMeasuredAgainReplacesItsEarlierRecord) {
  using Mark = PeakRecord::Mark;
  struct Rec17 {
    int code, h, k, l;
    float channel, fwhm;
    const char* pattern = "";
    Mark mark = Mark::none;
    int detector = 3;
  };
  enum class Outcome { replaced, kept, beside, twice, unsure };
  struct Case {
    const char* what;
    Rec17 earlier, again;
    Outcome outcome;
    float step = 1.0f;  // of the pattern's points
  };
  using enum Outcome;
  const char* const au = "au.jcpds";
  const Case cases[] = {
      {"111 picked again after a zoom", {1, 1, 1, 1, 1525, 0, au}, {1, 1, 1, 1, 1521, 0, au},
       replaced},
      {"111 picked on the 200 line, then on its own", {1, 1, 1, 1, 1756, 0, au},
       {1, 1, 1, 1, 1521, 0, au}, twice},
      {"333 and 511 at one position", {9, 3, 3, 3, 3000, 0, au}, {9, 5, 1, 1, 3000, 0, au}, kept},
      {"200 of gold and 200 of MgO at one position", {2, 2, 0, 0, 1756, 0, au},
       {2, 2, 0, 0, 1756, 0, "mgo.jcpds"}, kept},
      {"111 saved without a pattern, then 111 of au.jcpds", {1, 1, 1, 1, 1525, 0},
       {1, 1, 1, 1, 1521, 0, au}, replaced},
      {"111 saved without a pattern on the 200 line, then 111 of au.jcpds",
       {1, 1, 1, 1, 1756, 0}, {1, 1, 1, 1, 1521, 0, au}, kept},
      {"picks 5 channels apart on a line of FWHM 12", {0, 0, 0, 0, 1526, 0}, {0, 0, 0, 0, 1521, 0},
       replaced},
      {"picks 6 channels apart on a line of FWHM 12", {0, 0, 0, 0, 1527, 0}, {0, 0, 0, 0, 1521, 0},
       kept},
      {"picks 2 channels apart where the pattern shows no line", {0, 0, 0, 0, 500, 0},
       {0, 0, 0, 0, 502, 0}, unsure},
      {"picks of two lines 3 points wide, 4 points apart", {0, 0, 0, 0, 10.00f, 0},
       {0, 0, 0, 0, 10.04f, 0}, unsure, 0.01f},
      {"picks of one line 3 points wide, 1 point apart", {0, 0, 0, 0, 12.00f, 0},
       {0, 0, 0, 0, 12.01f, 0}, replaced, 0.01f},
      {"a pick, then the line indexed", {0, 0, 0, 0, 1525, 0}, {1, 1, 1, 1, 1521, 0, au}, replaced},
      {"a pick in energy, then the line indexed", {0, 0, 0, 999, 1756, 0},
       {2, 2, 0, 0, 1757, 0, au}, replaced},
      {"a pick 4.5 channels from a fit of FWHM 12", {0, 0, 0, 0, 1521, 12},
       {0, 0, 0, 0, 1525.5f, 0}, replaced},
      {"a pick 5.5 channels from a fit of FWHM 12", {0, 0, 0, 0, 1521, 12},
       {0, 0, 0, 0, 1526.5f, 0}, kept},
      {"a refit 0.3 channels away", {0, 0, 0, 0, 1521, 12}, {0, 0, 0, 0, 1521.3f, 11}, replaced},
      {"two fits of FWHM 12, 7 channels apart", {0, 0, 0, 0, 1521, 12}, {0, 0, 0, 0, 1528, 12},
       kept},
      {"a narrow fit 12.7 channels from a broad one", {0, 0, 0, 0, 1000, 60},
       {0, 0, 0, 0, 1012.7f, 14}, unsure},
      {"a pick 215 channels from a hump of FWHM 860", {0, 0, 0, 0, 2000, 860},
       {0, 0, 0, 0, 2215, 0}, unsure},
      {"111 of another detector", {1, 1, 1, 1, 1521, 0, au, Mark::none, 2},
       {1, 1, 1, 1, 1521, 0, au}, kept},
      {"200 picked, then its fit refused", {2, 2, 0, 0, 1756, 0, au},
       {0, 2, 0, 0, 1756.4f, 11.5f, au, Mark::rejected}, beside},
      {"111 picked, then picked without its line", {1, 1, 1, 1, 1521, 0, au},
       {0, 0, 0, 0, 1522, 0}, beside},
      {"200 refused twice", {0, 2, 0, 0, 1756.4f, 11.5f, au, Mark::rejected},
       {0, 2, 0, 0, 1756.3f, 11.5f, au, Mark::rejected}, replaced},
      {"200 refused, then fitted", {0, 2, 0, 0, 1756.4f, 11.5f, au, Mark::rejected},
       {2, 2, 0, 0, 1756.3f, 11.5f, au}, replaced},
      {"a line fitted, then fitted where the fit ended outside its range", {0, 0, 0, 0, 1521, 12},
       {0, 0, 0, 0, 1521.8f, 10, "", Mark::outside}, beside},
      {"a fit that ended outside its range, then the line fitted",
       {0, 0, 0, 0, 1521.8f, 10, "", Mark::outside}, {0, 0, 0, 0, 1521, 12}, replaced},
  };
  t.s.auto_fit_setup.create_pk_files = 1;
  t.s.info_level.level = 3;  // said at every message level
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(data("Fe-sample.pk3"));
    if (c.step == 1.0f) {
      show_lines(t.s, 4096, 1.0f, {{1521, 12}, {1756, 12}, {3000, 12}});
    } else {
      show_lines(t.s, 2000, c.step, {{10.00f, 0.03f}, {10.04f, 0.03f}, {12.00f, 0.03f}});
    }
    open_temp_pks(t.s);
    std::vector<std::string> written, names;
    const std::size_t from = t.transcript().size();
    for (const Rec17& r : {c.earlier, c.again}) {
      const PeakRecord rec{.code = r.code, .h = r.h, .k = r.k, .l = r.l,
                           .d = 4000.0f / r.channel / (c.step == 1.0f ? 1.0f : 100.0f),
                           .channel = r.channel, .fwhm = r.fwhm, .detector = r.detector,
                           .pattern = r.pattern, .mark = r.mark};
      const PeakRecordForm form = r.fwhm > 0 ? PeakRecordForm::fitted : PeakRecordForm::hand_picked;
      written.push_back(format_peak_record(rec, form) + peak_record_tail(rec));
      names.push_back(r.h != 0 && r.l != 999
                          ? std::to_string(r.h) + " " + std::to_string(r.k) + " " +
                                std::to_string(r.l) + (r.pattern[0] ? " of " + std::string(r.pattern) : "")
                          : "channel " + Rec().F(r.channel, 8, 3).str().substr(
                                             Rec().F(r.channel, 8, 3).str().find_first_not_of(' ')));
      write_peak_record(t.s, rec, form);
      save_current_pks(t.s, false);
    }
    const std::vector<std::string> saved = lines_of(read_text(data("Fe-sample.pk3")));
    ASSERT_GE(saved.size(), 5u);
    std::vector<std::string> records(saved.begin() + 4, saved.end() - 3);
    EXPECT_EQ(records, c.outcome == replaced ? std::vector<std::string>{written[1]} : written);
    std::string said = " Peak file saved: " + data("Fe-sample.pk3") + "\n";
    if (c.outcome == beside) {
      said += " The 1 peak record of this save is saved beside the record of its line, not in its "
              "place (" + names[1] + " on detector 3): a refused fit, a fit that ended outside its "
              "range, or a record the cell refinement does not read beside one it reads.\n";
    }
    said += c.outcome == replaced
                ? " The 1 peak record saved in it before is replaced (" + names[0] + " on detector " +
                      std::to_string(c.earlier.detector) + ").\n"
                : std::string(" The 1 peak record saved in it before is kept.\n");
    if (c.outcome == twice) {
      said += " " + names[1] + " is now in the file twice on detector 3, at d " +
              Rec().F(4000.0f / c.again.channel, 7, 5).str() + " and " +
              Rec().F(4000.0f / c.earlier.channel, 7, 5).str() +
              " (A): its records lie farther apart than one line.\n";
    }
    if (c.outcome == unsure) {
      said += " " + names[0] + " and " + names[1] + " on detector 3 may be one line: both are kept.\n";
    }
    EXPECT_EQ(t.transcript().substr(from), said);
  }
}

// Within one save a later record of a line replaces an earlier one too: the template fit at
// the cursor done twice with "Create pk files" off (its peaks stay in temp.pks) once wrote every
// record twice. The counts are said at message level 3 as at 1, with the file they are of, and
// the summary line of a reflection fitted again replaces its earlier line, also one of the same
// save (a reflection fitted twice over the detectors before a save once kept both lines, the
// first of a fit whose records the second had replaced).
TEST_F(WorkingPeakFile, ASaveCountsWhatItReplacedAndKeptAtEveryLevel) {
  t.s.auto_fit_setup.create_pk_files = 1;
  open_temp_pks(t.s);
  pick(2.5f);
  pick(1.5f);
  pick(1.25f);
  add_group(t.s.pks_hkl_groups, 1, 3.0f);
  save_current_pks(t.s, false);
  const auto fit = [&](int h, float channel, float gof) {
    PeakRecord r{.code = h, .h = h, .d = 2.0f, .channel = channel, .fwhm = 12.0f, .gof = gof,
                 .detector = 3};
    write_peak_record(t.s, r, PeakRecordForm::fitted);
    return format_peak_record(r, PeakRecordForm::fitted);
  };
  for (const int level : {1, 3}) {
    SCOPED_TRACE(level);
    t.s.info_level.level = level;
    // Twice the fit of two lines, one of them the pick at channel 1000 (d 2.5).
    fit(1, 1000.0f, 1.5f);
    fit(2, 1500.0f, 1.5f);
    const std::string one = fit(1, 1000.2f, 1.25f);
    const std::string two = fit(2, 1500.2f, 1.25f);
    add_group(t.s.pks_hkl_groups, 1, 3.25f);
    add_group(t.s.pks_hkl_groups, 2, 2.75f);
    add_group(t.s.pks_hkl_groups, 1, 3.5f);
    const std::size_t from = t.transcript().size();
    save_current_pks(t.s, false);
    const std::vector<std::string> saved = lines_of(read_text(data("Fe-sample.pk3")));
    ASSERT_EQ(saved.size(), 14u);
    // The fit of 111 in the place of the pick it replaces.
    EXPECT_EQ(saved[4], one);
    EXPECT_EQ(saved[5].substr(0, 26), "  0,  0,  0,  0,  1.50000,");
    EXPECT_EQ(saved[6].substr(0, 26), "  0,  0,  0,  0,  1.25000,");
    EXPECT_EQ(saved[7], two);
    EXPECT_EQ(saved[11], std::string(kHklSummaryHeading));
    EXPECT_EQ(saved[12].substr(0, 22), "    1   0   0  3.50000");
    EXPECT_EQ(saved[13].substr(0, 22), "    2   0   0  2.75000");
    const std::string kept =
        level == 1 ? "1 is replaced (channel 1000.000 on detector 3) and 2 are kept"
                   : "2 are replaced (1 0 0, 2 0 0 on detector 3) and 2 are kept";
    EXPECT_EQ(t.transcript().substr(from),
              " Peak file saved: " + data("Fe-sample.pk3") +
                  "\n 2 of the 4 peak records of this save are replaced by later records of the "
                  "same lines (1 0 0, 2 0 0 on detector 3).\n Of the " +
                  (level == 1 ? "3" : "4") + " peak records saved in it before, " + kept +
                  ".\n The summary row" + (level == 1 ? " of 1 0 0 saved in it before is"
                                                       : "s of 1 0 0 and 2 0 0 saved in it before are") +
                  " replaced by this save's.\n");
  }
}

// One reflection group with the line it is of (the first record of peak 1 that the fit over
// the detectors wrote: detector 3, its position and FWHM).
void add_line_group(PksHklGroups& g, float intercept, float position, float fwhm) {
  add_group(g, 0, intercept);
  const auto k = static_cast<std::size_t>(g.hkl_group_count);
  g.group_line_detector[k] = 3;
  g.group_line_position[k] = position;
  g.group_line_fwhm[k] = fwhm;
}

// The peaks of one fit are never one line, however close (two lines of FWHM 20 fitted 4
// channels apart, within a quarter of their width), in the save of their fit, and a refit of
// the doublet replaces each its own (the nearest). A summary row that names its line replaces
// the earlier rows of that line, also without a reflection (0 0 0: the row of the first fit
// once stayed above the refit's, and nothing said which was current), and goes with the record
// of its line that a save replaces without a row of its own; rows that do not name their line
// (of an earlier version) cannot be told apart when they name no reflection, and all stay.
TEST_F(WorkingPeakFile, TheTwoPeaksOfADoubletStayTwoLines) {
  t.s.auto_fit_setup.create_pk_files = 1;
  open_temp_pks(t.s);
  const auto fit = [&](float channel) {
    PeakRecord r{.d = 2.0f, .channel = channel, .fwhm = 20.0f, .gof = 1.1f, .detector = 3};
    write_peak_record(t.s, r, PeakRecordForm::fitted);
    return format_peak_record(r, PeakRecordForm::fitted);
  };
  const auto records_and_summary = [&] {
    const std::vector<std::string> saved = lines_of(read_text(data("Fe-sample.pk3")));
    std::vector<std::string> records, summary;
    bool ended = false, in_summary = false;
    for (std::size_t i = 4; i < saved.size(); ++i) {
      if (saved[i] == " 0,0,0,0,0,0,0,0,0,0") {
        ended = true;
      } else if (saved[i] == kHklSummaryHeading) {
        in_summary = true;
      } else if (in_summary) {
        summary.push_back(saved[i].substr(0, 22));
      } else if (!ended) {
        records.push_back(saved[i]);
      }
    }
    return std::pair{records, summary};
  };
  start_fit_records(t.s);
  const std::string a = fit(1500.0f);
  const std::string b = fit(1504.0f);
  add_group(t.s.pks_hkl_groups, 0, 2.0f);
  add_group(t.s.pks_hkl_groups, 0, 1.5f);
  add_line_group(t.s.pks_hkl_groups, 2.25f, 1500.0f, 20.0f);
  save_current_pks(t.s, false);
  auto [records, summary] = records_and_summary();
  EXPECT_EQ(records, (std::vector<std::string>{a, b}));
  EXPECT_EQ(summary, (std::vector<std::string>{"    0   0   0  2.00000", "    0   0   0  1.50000",
                                               "    0   0   0  2.25000"}));
  EXPECT_TRUE(lines_of(read_text(data("Fe-sample.pk3"))).back().ends_with("   3  1500.000   20.000"));

  std::size_t from = t.transcript().size();
  start_fit_records(t.s);
  const std::string a2 = fit(1500.3f);
  const std::string b2 = fit(1503.8f);
  add_group(t.s.pks_hkl_groups, 0, 2.1f);
  add_line_group(t.s.pks_hkl_groups, 2.2f, 1500.3f, 20.0f);
  save_current_pks(t.s, false);
  std::tie(records, summary) = records_and_summary();
  EXPECT_EQ(records, (std::vector<std::string>{a2, b2}));
  EXPECT_EQ(summary, (std::vector<std::string>{"    0   0   0  2.00000", "    0   0   0  1.50000",
                                               "    0   0   0  2.20000", "    0   0   0  2.10000"}));
  EXPECT_EQ(t.transcript().substr(from),
            " Peak file saved: " + data("Fe-sample.pk3") +
                "\n The 2 peak records saved in it before are replaced (channel 1500.000, channel "
                "1504.000 on detector 3).\n The summary row of channel 1500.000 on detector 3 saved "
                "in it before is replaced by this save's.\n");

  // The first line fitted again alone, without a strain estimate: its row goes with its record.
  from = t.transcript().size();
  const std::string a3 = fit(1500.1f);
  save_current_pks(t.s, false);
  std::tie(records, summary) = records_and_summary();
  EXPECT_EQ(records, (std::vector<std::string>{a3, b2}));
  EXPECT_EQ(summary, (std::vector<std::string>{"    0   0   0  2.00000", "    0   0   0  1.50000",
                                               "    0   0   0  2.10000"}));
  EXPECT_EQ(t.transcript().substr(from),
            " Peak file saved: " + data("Fe-sample.pk3") +
                "\n Of the 2 peak records saved in it before, 1 is replaced (channel 1500.300 on "
                "detector 3) and 1 is kept.\n The summary row of channel 1500.300 on detector 3 "
                "saved in it before is taken out with the record of its line.\n");
}

// A peak whose fit is refused leaves the current records of its line on its detector in the
// file with use flag 0, marked superseded (the user's latest judgement of that line stands, and
// the measurement stays): a record saved before, and one of the same save written before the
// refusal; the save names each with the reason. A record of its line written after the refusal
// replaces the superseded one, a record marked rejected is kept beside it, and a second refusal
// leaves it as it is. Records of other lines or detectors are not touched; the summary row of
// the line superseded is kept, marked so. The refusal once took the earlier records out.
TEST_F(WorkingPeakFile, APeakRefusedLeavesTheEarlierRecordsOfItsLineSuperseded) {
  t.s.auto_fit_setup.create_pk_files = 1;
  open_temp_pks(t.s);
  const auto record = [](float channel, int detector) {
    return PeakRecord{.code = 3, .h = 1, .k = 1, .l = 1, .d = 2.0f, .channel = channel,
                      .fwhm = 12.0f, .gof = 1.1f, .detector = detector};
  };
  const auto unnamed = [](float channel, int detector) {
    return PeakRecord{.d = 2.0f, .channel = channel, .fwhm = 12.0f, .gof = 1.1f,
                      .detector = detector};
  };
  const auto text = [](const PeakRecord& r) {
    return format_peak_record(r, PeakRecordForm::fitted) + peak_record_tail(r);
  };
  const auto superseded = [&text](PeakRecord r) {
    r.code = 0;
    r.mark = PeakRecord::Mark::superseded;
    return text(r);
  };
  for (const PeakRecord& r : {unnamed(1000.0f, 3), unnamed(1000.0f, 7), unnamed(1500.0f, 7),
                              record(2000.0f, 7)})
    write_peak_record(t.s, r, PeakRecordForm::fitted);
  add_line_group(t.s.pks_hkl_groups, 2.25f, 1000.0f, 12.0f);
  t.s.pks_hkl_groups.group_line_detector[1] = 7;
  save_current_pks(t.s, false);
  const std::vector<std::string> first = lines_of(read_text(data("Fe-sample.pk3")));
  ASSERT_EQ(first.size(), 13u);

  // Detector 7's line at 1000 fitted again and refused, named by where its fit started (it
  // ended outside its range: no width), while detector 3's pattern is shown: half the FWHM of
  // the record it meets is its reach; the line at 1500 fitted, refused, and fitted again; 111
  // refused (its reason not known).
  show_lines(t.s, 2048, 1.0f, {{1000.0f, 12.0f}, {1500.0f, 12.0f}});
  std::size_t from = t.transcript().size();
  PeakRecord started = unnamed(1000.4f, 7);
  started.fwhm = 0.0f;
  write_refused_peak(t.s, started, "no measured peak (its intensity is 0)");
  write_peak_record(t.s, unnamed(1500.2f, 7), PeakRecordForm::fitted);
  write_refused_peak(t.s, unnamed(1500.3f, 7), "its GoF of 612.00 is above the limit of 500.00");
  write_peak_record(t.s, unnamed(1499.9f, 7), PeakRecordForm::fitted);
  write_refused_peak(t.s, record(2000.5f, 7));
  save_current_pks(t.s, false);
  std::vector<std::string> saved = lines_of(read_text(data("Fe-sample.pk3")));
  ASSERT_EQ(saved.size(), 13u);
  EXPECT_EQ(saved[4], first[4]);
  EXPECT_EQ(saved[5], superseded(unnamed(1000.0f, 7)));
  EXPECT_EQ(saved[6], text(unnamed(1499.9f, 7)));
  EXPECT_EQ(saved[7], superseded(record(2000.0f, 7)));
  EXPECT_EQ(saved[12], first[12] + "  superseded");
  EXPECT_EQ(t.transcript().substr(from),
            " Peak file saved: " + data("Fe-sample.pk3") +
                "\n 1 of the 2 peak records of this save is replaced by a later record of the "
                "same line (channel 1500.200 on detector 7).\n The fit of channel 1000.400 on "
                "detector 7 was refused (no measured peak (its intensity is 0)): the earlier "
                "record of its line, channel 1000.000 on detector 7 saved in it before, is kept "
                "with use flag 0, marked superseded.\n The fit of 1 1 1 on detector 7 was "
                "refused: the earlier record of its line, 1 1 1 on detector 7 saved in it "
                "before, is kept with use flag 0, marked superseded.\n Of the 4 peak records "
                "saved in it before, 1 is replaced (channel 1500.000 on detector 7), 2 are kept "
                "with use flag 0 (channel 1000.000, 1 1 1 on detector 7) and 1 is kept.\n The "
                "summary row of channel 1000.000 on detector 7 saved in it before is kept, "
                "marked superseded with the record of its line.\n");

  // The cell refinement and every later save pass the superseded records over as current: a
  // record marked rejected is kept beside one, a second refusal leaves it as it stands, and a
  // later fit of its line without a mark replaces it.
  from = t.transcript().size();
  PeakRecord rejected = record(2000.1f, 7);
  rejected.code = 0;
  rejected.mark = PeakRecord::Mark::rejected;
  write_peak_record(t.s, rejected, PeakRecordForm::fitted);
  write_refused_peak(t.s, unnamed(1000.1f, 7), "its GoF of 612.00 is above the limit of 500.00");
  save_current_pks(t.s, false);
  saved = lines_of(read_text(data("Fe-sample.pk3")));
  ASSERT_EQ(saved.size(), 14u);
  EXPECT_EQ(saved[5], superseded(unnamed(1000.0f, 7)));
  EXPECT_EQ(saved[7], superseded(record(2000.0f, 7)));
  EXPECT_EQ(saved[8], text(rejected));
  EXPECT_EQ(t.transcript().substr(from),
            " Peak file saved: " + data("Fe-sample.pk3") +
                "\n The 1 peak record of this save is saved beside the record of its line, not "
                "in its place (1 1 1 on detector 7): a refused fit, a fit that ended outside its "
                "range, or a record the cell refinement does not read beside one it reads.\n The "
                "4 peak records saved in it before are kept.\n");
  from = t.transcript().size();
  write_peak_record(t.s, unnamed(1000.2f, 7), PeakRecordForm::fitted);
  write_peak_record(t.s, record(1999.8f, 7), PeakRecordForm::fitted);
  // A line fitted at the cursor, then fitted again (a template's range) and refused: the fitter
  // says the refusal before the line that begins its fit's records, so it follows the first
  // fit's records in temp.pks. The first fit's record of this save is superseded too (it once
  // stayed current, taken for a peak of the refusal's own fit).
  start_fit_records(t.s);
  write_peak_record(t.s, unnamed(1500.1f, 3), PeakRecordForm::fitted);
  write_refused_peak(t.s, unnamed(1500.2f, 3), "no measured peak (its intensity is 0)");
  start_fit_records(t.s);
  save_current_pks(t.s, false);
  saved = lines_of(read_text(data("Fe-sample.pk3")));
  ASSERT_EQ(saved.size(), 12u);
  EXPECT_EQ(saved[5], text(unnamed(1000.2f, 7)));
  EXPECT_EQ(saved[7], text(record(1999.8f, 7)));
  EXPECT_EQ(saved[8], superseded(unnamed(1500.1f, 3)));
  EXPECT_EQ(t.transcript().substr(from),
            " Peak file saved: " + data("Fe-sample.pk3") +
                "\n The fit of channel 1500.200 on detector 3 was refused (no measured peak (its "
                "intensity is 0)): the earlier record of its line, channel 1500.100 on detector 3 "
                "of this save, is kept with use flag 0, marked superseded.\n Of the 5 peak "
                "records saved in it before, 3 are replaced (channel 1000.000, 1 1 1, 1 1 1 on "
                "detector 7) and 2 are kept.\n The summary row of channel 1000.000 on detector 7 "
                "saved in it before is taken out with the record of its line.\n");
}

// A record superseded keeps what its line held: its values, its pattern, a note after it (also
// one after a "/", which ends what a reader takes of the record); the code becomes 0 in its
// columns, and the mark follows the pattern, before the note, so that every reader sees it.
TEST_F(WorkingPeakFile, ARecordSupersededKeepsItsPatternAndItsNote) {
  struct Case {
    std::string tail;     // after the 17 values in the peak file saved before
    std::string written;  // the same, superseded
    std::string pattern;
  };
  const Case cases[] = {
      {"  'au.jcpds'", "  'au.jcpds'  superseded", "au.jcpds"},
      {"  'gold''s lines.jcpds'  checked by hand", "  'gold''s lines.jcpds'  superseded  checked by hand",
       "gold's lines.jcpds"},
      {"  / 'not a pattern'", "  superseded  / 'not a pattern'", ""},
      {"", "  superseded", ""},
  };
  t.s.auto_fit_setup.create_pk_files = 1;
  // The peak file lies beside its data file: an earlier session's save of this file.
  t.s.data_file_state.name_source = data("Fe-sample.007");
  open_temp_pks(t.s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    PeakRecord r{.code = 12, .h = 1, .k = 1, .l = 1, .d = 2.0f, .channel = 1000.0f,
                 .fwhm = 12.0f, .energy = 40.0f, .detector = 3, .pattern = c.pattern};
    const std::string values = format_peak_record(r, PeakRecordForm::fitted);
    std::string text;
    for (const std::string& line : header("          ", kGofColumns)) text += line + "\n";
    test_support::write_file(data("Fe-sample.pk3"),
                             text + values + c.tail + "\n 0,0,0,0,0,0,0,0,0,0\n");
    r.channel = 1000.5f;
    write_refused_peak(t.s, r, "no measured peak (its intensity is 0)");
    EXPECT_EQ(save_fitted_pks(t.s), PeakSave::empty);
    const std::vector<std::string> saved = lines_of(read_text(data("Fe-sample.pk3")));
    ASSERT_GE(saved.size(), 5u);
    r.channel = 1000.0f;
    r.code = 0;
    EXPECT_EQ(saved[4], format_peak_record(r, PeakRecordForm::fitted) + c.written);
    std::array<float, 17> v{};
    std::array<FreeTarget, 17> targets;
    for (std::size_t i = 0; i < 17; ++i) targets[i] = &v[i];
    FreeReader reader(targets);
    ASSERT_EQ(reader.feed(saved[4]), iostat::ok);
    const PeakRecordTail tail = read_peak_record_tail(std::string_view(saved[4]).substr(reader.end_of_list()));
    EXPECT_EQ(tail.mark, PeakRecord::Mark::superseded);
    EXPECT_EQ(tail.pattern, c.pattern);
  }
}

// A fit over the detectors that refuses every detector of its line leaves nothing to save but
// its refusals: the peak file saved before keeps every record, those of the refused line with
// use flag 0, marked superseded (said), and no peak file is made where there was none. A full
// disk leaves the file as it was, and says that those records stay current.
TEST_F(WorkingPeakFile, RefusalsAloneSupersedeTheirLinesAndMakeNoFile) {
  t.s.auto_fit_setup.create_pk_files = 1;
  open_temp_pks(t.s);
  const auto unnamed = [](float channel) {
    return PeakRecord{.d = 2.0f, .channel = channel, .fwhm = 12.0f, .gof = 1.1f, .detector = 3};
  };
  write_refused_peak(t.s, unnamed(1000.1f), "no measured peak (its intensity is 0)");
  EXPECT_EQ(save_fitted_pks(t.s), PeakSave::empty);
  EXPECT_FALSE(fs::exists(data("Fe-sample.pk3")));

  for (const float channel : {1000.0f, 1500.0f})
    write_peak_record(t.s, unnamed(channel), PeakRecordForm::fitted);
  save_current_pks(t.s, false);
  const std::vector<std::string> first = lines_of(read_text(data("Fe-sample.pk3")));
  std::size_t from = t.transcript().size();
  write_refused_peak(t.s, unnamed(1700.0f), "no measured peak (its intensity is 0)");
  EXPECT_EQ(save_fitted_pks(t.s), PeakSave::empty);
  EXPECT_EQ(lines_of(read_text(data("Fe-sample.pk3"))), first);
  EXPECT_EQ(t.transcript().substr(from), " No peak records in " + t.s.file_paths.temp_pks_path +
                                             ": peak file " + data("Fe-sample.pk3") +
                                             " not replaced.\n");
  // A full disk: the file stays as it was, and the save says the lines refused stay current.
  from = t.transcript().size();
  write_refused_peak(t.s, unnamed(1000.1f), "no measured peak (its intensity is 0)");
  {
    test_support::FileSizeLimit full(read_text(data("Fe-sample.pk3")).size() + 5);
    if (!full.ok()) GTEST_SKIP() << "no file size limit";
    EXPECT_EQ(save_fitted_pks(t.s), PeakSave::failed);
  }
  EXPECT_EQ(lines_of(read_text(data("Fe-sample.pk3"))), first);
  EXPECT_NE(t.transcript().find(" ===> Error: peak file " + data("Fe-sample.pk3") +
                                    " is as it was: the records of the lines refused there stay "
                                    "current.\n",
                                from),
            std::string::npos)
      << t.transcript().substr(from);
  open_temp_pks(t.s);

  from = t.transcript().size();
  write_refused_peak(t.s, unnamed(1000.1f), "no measured peak (its intensity is 0)");
  EXPECT_EQ(save_fitted_pks(t.s), PeakSave::empty);
  std::vector<std::string> expected = first;
  expected[4] = format_peak_record(PeakRecord{.d = 2.0f, .channel = 1000.0f, .fwhm = 12.0f,
                                              .gof = 1.1f, .detector = 3,
                                              .mark = PeakRecord::Mark::superseded},
                                   PeakRecordForm::fitted) +
                "  superseded";
  EXPECT_EQ(lines_of(read_text(data("Fe-sample.pk3"))), expected);
  EXPECT_EQ(t.transcript().substr(from),
            " No peak records in " + t.s.file_paths.temp_pks_path + ": in peak file " +
                data("Fe-sample.pk3") +
                " only the records of the lines refused are changed.\n Peak file saved: " +
                data("Fe-sample.pk3") +
                "\n The fit of channel 1000.100 on detector 3 was refused (no measured peak (its "
                "intensity is 0)): the earlier record of its line, channel 1000.000 on detector 3 "
                "saved in it before, is kept with use flag 0, marked superseded.\n Of the 2 peak "
                "records saved in it before, 1 is kept with use flag 0 (channel 1000.000 on "
                "detector 3) and 1 is kept.\n");
}

// The records an earlier session left in temp.pks (it ended before its save) are saved by the
// next session as every save saves them: a peak refused there, with its reason, keeps the record
// of its line in the peak file with use flag 0, marked superseded, and the peaks of one fit stay
// two lines.
TEST(WorkingPeakFileLeft, RefusedPeaksAndFitsLeftInTempPksAreSavedAsTheyWere) {
  ScratchDir dir;
  const auto set_names = [&dir](Session& s) {
    s.info_level.level = 3;
    s.auto_fit_setup.create_pk_files = 1;
    s.data_file_state.name_line = "Fe-sample.007";
    s.data_file_state.jdetect = 3;
    s.file_paths.data_dir = dir.path().string() + "/";
  };
  const auto record = [](float channel) {
    return PeakRecord{.d = 2.0f, .channel = channel, .fwhm = 12.0f, .gof = 1.1f, .detector = 3};
  };
  const auto fitted = [&](float channel) {
    return format_peak_record(record(channel), PeakRecordForm::fitted);
  };
  {
    TestSession earlier;
    set_names(earlier.s);
    open_temp_pks(earlier.s);
    for (const float channel : {1000.0f, 2000.0f})
      write_peak_record(earlier.s, record(channel), PeakRecordForm::fitted);
    save_current_pks(earlier.s, false);
    write_refused_peak(earlier.s, record(1000.2f), "no measured peak (its intensity is 0)");
    start_fit_records(earlier.s);
    for (const float channel : {1700.0f, 1702.0f})
      write_peak_record(earlier.s, record(channel), PeakRecordForm::fitted);
  }  // ended without a save
  TestSession next("answer Yes\n");
  set_names(next.s);
  open_temp_pks(next.s);
  const std::vector<std::string> saved = lines_of(read_text(dir.path() / "Fe-sample.pk3"));
  ASSERT_EQ(saved.size(), 11u) << next.transcript();
  PeakRecord superseded = record(1000.0f);
  superseded.mark = PeakRecord::Mark::superseded;
  EXPECT_EQ(std::vector<std::string>(saved.begin() + 4, saved.begin() + 8),
            (std::vector<std::string>{
                format_peak_record(superseded, PeakRecordForm::fitted) + "  superseded",
                fitted(2000.0f), fitted(1700.0f), fitted(1702.0f)}));
  EXPECT_NE(next.transcript().find(
                " The fit of channel 1000.200 on detector 3 was refused (no measured peak (its "
                "intensity is 0)): the earlier record of its line, channel 1000.000 on detector 3 "
                "saved in it before, is kept with use flag 0, marked superseded.\n Of the 2 peak "
                "records saved in it before, 1 is kept with use flag 0 (channel 1000.000 on "
                "detector 3) and 1 is kept.\n"),
            std::string::npos)
      << next.transcript();
}

// A save keeps every line of the records a peak file holds, also those that do not read as a
// whole record: a field an earlier version wrote as asterisks (a chi angle of -130), a record
// with a note after it, a "%" line among the records; and every line after its end record (a
// note, a summary under a heading with trailing blanks). They were once dropped by the next
// save, which said it kept the others.
TEST_F(WorkingPeakFile, ASaveKeepsRecordsSavedBeforeThatDoNotReadWhole) {
  t.s.auto_fit_setup.create_pk_files = 1;
  // The peak file lies beside its data file: an earlier session's save of this file.
  t.s.data_file_state.name_source = data("Fe-sample.007");
  const std::vector<std::string> earlier = {
      "  0,  0,  0,  0,  2.50000,0,0,0,     500.,     0.,1687.000, 0.000,  0.000,   0.000, "
      "53.382     0.000   3",
      "  1,  1,  1,  0,  2.10000,0,0,0,    1500.,    40.,1400.000, 0.050,  9.100,   0.200,"
      "*******,     1.100,   3",
      "% re-fitted by hand below",
      "  2,  2,  0,  0,  1.80000,0,0,0,    1500.,    40.,1500.000, 0.050,  9.100,   0.200, "
      "50.000      1.100   3  hand note",
  };
  std::string file;
  for (const std::string& l : header("          ", kGofColumns)) file += l + "\n";
  for (const std::string& l : earlier) file += l + "\n";
  const std::string summary =
      "    1   1   1  2.10000  0.1000E-02  0.4762E-03    0.000  1.      1.     5.00";
  file += " 0,0,0,0,0,0,0,0,0,0\n\n\nmeasured at 5 GPa\n" + std::string(kHklSummaryHeading) +
          "  \n" + summary + "\n";
  test_support::write_file(data("Fe-sample.pk3"), file);

  open_temp_pks(t.s);
  pick(1.5f);
  save_current_pks(t.s, false);
  const std::vector<std::string> saved = lines_of(read_text(data("Fe-sample.pk3")));
  ASSERT_EQ(saved.size(), 15u);
  EXPECT_EQ(std::vector<std::string>(saved.begin() + 4, saved.begin() + 8), earlier);
  EXPECT_EQ(saved[8].substr(0, 26), "  0,  0,  0,  0,  1.50000,");
  EXPECT_EQ(std::vector<std::string>(saved.begin() + 9, saved.end()),
            (std::vector<std::string>{std::string(kPeakFileEndRecord), "", "",
                                      std::string(kHklSummaryHeading), "measured at 5 GPa",
                                      summary}));
  EXPECT_NE(t.transcript().find(" The 4 peak records saved in it before are kept.\n"),
            std::string::npos)
      << t.transcript();
}

// A save that cannot keep what the peak file holds, or cannot write the file whole, leaves
// the peak file as it was and the new records in the working peak file; the next save, once it
// can, adds them once.
TEST_F(WorkingPeakFile, AFailedSaveLosesNeitherTheSavedNorTheNewRecords) {
  t.s.auto_fit_setup.create_pk_files = 1;
  t.s.info_level.level = 4;  // said at every message level
  open_temp_pks(t.s);
  pick(2.5f);
  save_current_pks(t.s, false);
  const std::string earlier = read_text(data("Fe-sample.pk3"));
  pick(1.5f);
  {
    // A full disk: the merged file does not fit.
    test_support::FileSizeLimit full(earlier.size() + 50);
    if (!full.ok()) GTEST_SKIP() << "no file size limit";
    save_current_pks(t.s, false);
  }
  EXPECT_EQ(read_text(data("Fe-sample.pk3")), earlier);
  EXPECT_NE(t.transcript().find(" Error: can not copy " + data("temp.pks") + " to " +
                                data("Fe-sample.pk3") + ": the peak file cannot be written\n" +
                                " ===> Error: Peak file not created.\n Peak data kept in " +
                                data("temp.pks") + ": 1 peak record.\n"),
            std::string::npos)
      << t.transcript();
  EXPECT_EQ(unsaved_peak_count(t.s), 1);

  // A peak file saved before that does not read whole (a line longer than a record can be) is
  // not replaced by the new records alone.
  const std::string damaged = earlier + std::string(Units::max_text_record + 1, 'x') + "\n";
  test_support::write_file(data("Fe-sample.pk3"), damaged);
  save_current_pks(t.s, false);
  EXPECT_EQ(read_text(data("Fe-sample.pk3")), damaged);
  EXPECT_NE(t.transcript().find(": the peak file saved before cannot be read\n"),
            std::string::npos);
  EXPECT_EQ(unsaved_peak_count(t.s), 1);

  test_support::write_file(data("Fe-sample.pk3"), earlier);
  save_current_pks(t.s, false);
  const std::vector<std::string> saved = lines_of(read_text(data("Fe-sample.pk3")));
  ASSERT_EQ(saved.size(), 9u);
  EXPECT_EQ(saved[4].substr(0, 26), "  0,  0,  0,  0,  2.50000,");
  EXPECT_EQ(saved[5].substr(0, 26), "  0,  0,  0,  0,  1.50000,");
  EXPECT_EQ(unsaved_peak_count(t.s), 0);
}

// The peak file ends with what a plain create gives it: a new one 0666 less the umask, one
// already there its own bits (not those of temp.pks or of a temporary file).
TEST_F(WorkingPeakFile, SavedPeakFileHasThePlainCreateMode) {
  struct RestoreUmask {
    mode_t mask;
    ~RestoreUmask() { ::umask(mask); }
  } restore{::umask(027)};
  t.s.auto_fit_setup.create_pk_files = 1;
  open_temp_pks(t.s);
  pick(2.5f);
  save_current_pks(t.s, false);
  struct stat st {};
  ASSERT_EQ(::stat(data("Fe-sample.pk3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  fs::permissions(data("Fe-sample.pk3"), static_cast<fs::perms>(0664));
  pick(1.5f);
  save_current_pks(t.s, false);
  ASSERT_EQ(::stat(data("Fe-sample.pk3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  EXPECT_EQ(lines_of(read_text(data("Fe-sample.pk3")))[5].substr(0, 26),
            "  0,  0,  0,  0,  1.50000,");
}

TEST_F(WorkingPeakFile, FailedCopyKeepsTheWorkingPeakFile) {
  t.s.auto_fit_setup.create_pk_files = 1;
  t.s.info_level.level = 4;  // reported at every message level
  open_temp_pks(t.s);
  pick(2.5f);
  t.s.current_pattern.peak_file_name = data("no-such-folder/Fe-sample.pk3");
  save_current_pks(t.s, false);
  EXPECT_EQ(t.s.current_pattern.temp_pks_open, 0);
  EXPECT_FALSE(t.units.is_open(kPeakFileUnit));
  const std::vector<std::string> kept = lines_of(read_text(data("temp.pks")));
  ASSERT_EQ(kept.size(), 9u);
  EXPECT_EQ(kept[5].substr(0, 26), "  0,  0,  0,  0,  2.50000,");
  EXPECT_EQ(kept[6], " 0,0,0,0,0,0,0,0,0,0");
  const std::string tr = t.transcript();
  EXPECT_NE(tr.find(" Error: can not copy " + data("temp.pks") + " to " +
                    data("no-such-folder/Fe-sample.pk3") + ": "),
            std::string::npos)
      << tr;
  EXPECT_NE(tr.find("\n ===> Error: Peak file not created.\n Peak data kept in " +
                    data("temp.pks") + ": 1 peak record.\n"),
            std::string::npos)
      << tr;
  EXPECT_EQ(t.s.current_pattern.temp_pks_kept, 1);

  // Saving again once the folder exists copies the kept file (under the four header lines of
  // a peak file) and starts a fresh one.
  fs::create_directory(data("no-such-folder"));
  save_current_pks(t.s, false);
  std::vector<std::string> saved = kept;
  saved.erase(saved.begin() + 4);
  EXPECT_EQ(lines_of(read_text(data("no-such-folder/Fe-sample.pk3"))), saved);
  EXPECT_TRUE(t.units.is_open(kPeakFileUnit));
  EXPECT_EQ(t.s.current_pattern.temp_pks_open, 1);
  EXPECT_EQ(t.s.current_pattern.temp_pks_kept, 0);
}

// Peaks a failed save kept are not dropped without a word by whatever starts the working peak
// file again (an import, an automatic run).
TEST_F(WorkingPeakFile, KeptPeaksDroppedByTheNextStartAreSaid) {
  t.s.auto_fit_setup.create_pk_files = 1;
  t.s.info_level.level = 4;
  open_temp_pks(t.s);
  pick(2.5f);
  pick(1.5f);
  t.s.current_pattern.peak_file_name = data("no-such-folder/Fe-sample.pk3");
  save_current_pks(t.s, false);
  ASSERT_EQ(t.s.current_pattern.temp_pks_kept, 1);
  const std::size_t before = t.transcript().size();
  open_temp_pks(t.s);
  EXPECT_EQ(t.transcript().find(
                " Not saved and dropped: 2 peak records kept in " + data("temp.pks") + ".\n", before),
            before)
      << t.transcript();
  EXPECT_EQ(t.s.current_pattern.temp_pks_kept, 0);
  open_temp_pks(t.s);  // said once
  EXPECT_EQ(t.transcript().find("dropped", t.transcript().find("dropped") + 1),
            std::string::npos);
}

TEST_F(WorkingPeakFile, CopiedPeakFileGetsThePermissionsOfAPlainCreate) {
  // The peak file is a new file of the user's: readable as the umask allows, whatever the
  // working file's own permissions, and nothing else is left in the folder.
  const mode_t old_mask = ::umask(022);
  t.s.auto_fit_setup.create_pk_files = 1;
  open_temp_pks(t.s);
  pick(2.5f);
  fs::permissions(data("temp.pks"), fs::perms::owner_read | fs::perms::owner_write);
  save_current_pks(t.s, false);
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat(data("Fe-sample.pk3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  const std::vector<std::string> copied = lines_of(read_text(data("Fe-sample.pk3")));
  ASSERT_EQ(copied.size(), 8u);
  EXPECT_EQ(copied[4].substr(0, 26), "  0,  0,  0,  0,  2.50000,");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // Beside the session's lock file of its working folder.
  EXPECT_EQ(names, (std::vector<std::string>{FolderLocks::lock_file_name, "Fe-sample.pk3",
                                             "temp.pks"}));
}

// A working peak file named by a link (to a user's file elsewhere, or to a name that is not
// there yet) is not written through: it is said, the peaks cannot be kept, and what the link
// leads to stays as it was.
TEST_F(WorkingPeakFile, ALinkNamedTempPksIsNotWrittenThrough) {
  ScratchDir elsewhere;
  const fs::path notes = elsewhere.path() / "notes.txt";
  test_support::write_file(notes, "a user's notes\n");
  const std::string said = " " + data("temp.pks") +
                           " is a symbolic link or a second name of a file: it is left as it is "
                           "and not used as a working file.\n";
  std::size_t from = 0;
  for (const fs::path& target : {notes, elsewhere.path() / "new.txt"}) {
    SCOPED_TRACE(target);
    fs::remove(data("temp.pks"));
    fs::create_symlink(target, data("temp.pks"));
    open_temp_pks(t.s);
    EXPECT_FALSE(t.s.units.is_open(kPeakFileUnit));
    const std::string text = t.transcript().substr(from);
    from += text.size();
    EXPECT_NE(text.find(said), std::string::npos) << text;
    EXPECT_NE(text.find(" Error: can not create/open temp.pks file."), std::string::npos) << text;
    EXPECT_EQ(read_text(notes), "a user's notes\n");
    EXPECT_FALSE(fs::exists(elsewhere.path() / "new.txt"));
  }
}

TEST_F(WorkingPeakFile, SaveWritesTheSummaryAndEmptiesTheGroups) {
  t.s.auto_fit_setup.create_pk_files = 1;
  open_temp_pks(t.s);
  pick(2.0f);
  PksHklGroups& g = t.s.pks_hkl_groups;
  g.hkl_group_count = 3;
  for (int i = 1; i <= 3; ++i) {
    const auto k = static_cast<std::size_t>(i);
    g.group_h[k] = i;
    g.group_intercept[k] = i == 2 ? 0.0f : 2.0f + static_cast<float>(i);
    g.group_slope[k] = 0.001f;
    g.group_chi[k] = 5.0f;
  }
  ASSERT_EQ(t.units.open(kStrainFileUnit, data("strain.out")), iostat::ok);
  save_current_pks(t.s, false);
  t.units.close(kStrainFileUnit);

  const std::vector<std::string> saved = lines_of(read_text(data("Fe-sample.pk3")));
  ASSERT_EQ(saved.size(), 12u);
  EXPECT_EQ(saved[8],
            "    H   K   L  Intercept  Slope      Slope/Int    R**2   Dets    Used   Chi");
  EXPECT_EQ(saved[9].substr(0, 22), "    1   0   0  3.00000");
  EXPECT_EQ(saved[10].substr(0, 46), "    2   0   0  0.00000  0.1000E-02    Infinity");
  // Groups with an intercept get a strain line; group 2 does not.
  const std::vector<std::string> strain = lines_of(read_text(data("strain.out")));
  ASSERT_EQ(strain.size(), 2u);
  EXPECT_EQ(strain[1].substr(0, 30), "    3   0   0  0.00000  5.0000");
  // Cleared values, indices and chi kept.
  EXPECT_EQ(g.hkl_group_count, 0);
  EXPECT_EQ(g.group_intercept[1], 0.0f);
  EXPECT_EQ(g.group_slope[3], 0.0f);
  EXPECT_EQ(g.group_h[3], 3);
  EXPECT_EQ(g.group_chi[3], 5.0f);
}

TEST_F(WorkingPeakFile, RestartDropsTheRecords) {
  open_temp_pks(t.s);
  pick(2.0f);
  t.s.data_file_state.jdetect = 3;
  EXPECT_EQ(restart_temp_pks(t.s, PksColumns::detector_switch), iostat::ok);
  EXPECT_EQ(count_peak_records(t.s), 0);
  pick(1.0f);
  EXPECT_EQ(count_peak_records(t.s), 1);
  t.units.close(kPeakFileUnit);
  std::vector<std::string> lines = lines_of(read_text(data("temp.pks")));
  ASSERT_EQ(lines.size(), 6u);
  lines.pop_back();
  EXPECT_EQ(lines, working_header("  ", "%    H,  K,  L,   D,               I,       dI,    "
                                        "Chan,   dCh,  FWHMc,  SigFWhm,    E(KeV)    "));
  EXPECT_EQ(restart_temp_pks(t.s, PksColumns::energy), iostat::not_open);
}

}  // namespace
}  // namespace varesko

// Fit templates: the file layout as the readers take it (errors, cuts, slot rotation), the
// listings, the start-up scan, the display on the plot, apply_template's bookkeeping and the
// header of the automatic runs' output files.

#include "fitting/templates.h"

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/current_detector.h"
#include "core/menu_commands.h"
#include "core/multi_element_reader.h"
#include "core/startup_loads.h"
#include "crystallography/cell_refinement.h"
#include "crystallography/jcpds.h"
#include "display/peak_files.h"
#include "platform/fortran_io.h"
#include "platform/plot.h"
#include "platform/system.h"
#include "platform/units.h"
#include "unit/support/cubic_refinement.h"
#include "unit/support/midnight_clock.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;
using test_support::write_file;

struct Peak {
  float pos;
  float height;
  char key;
};
struct Range {
  float low;
  float high;
  std::vector<Peak> peaks;
};

// A template file as the writers lay it out.
std::string template_text(std::string_view title1, std::string_view title2, int detector,
                          const std::vector<Range>& ranges) {
  std::string out = std::string(title1) + "\n" + std::string(title2) + "\n" +
                    Rec().I(detector, 3).str() + "\n";
  for (const Range& r : ranges) {
    out += Rec().F(r.low, 10, 5).F(r.high, 10, 5).str() + "\n";
    out += Rec().X(1).I(static_cast<int>(r.peaks.size()), 5).str() + "\n";
    for (const Peak& p : r.peaks) {
      out += Rec().X(1).F(p.pos, 12, 5).F(p.height, 12, 5).X(2).A(std::string(1, p.key)).str() + "\n";
    }
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::string padded(std::string s, std::size_t w) {
  s.resize(std::max(s.size(), w), ' ');
  return s;
}

void read_named(TestSession& t, const std::string& name) {
  t.s.peak_fit_setup.dir_template_name = name;
  read_template_file_named(t.s, 1);
}

// The example file sample.001 and its header file, copied into the current folder.
void copy_example_file() {
  const fs::path examples = fs::path(VARESKO_TEST_DATA).parent_path().parent_path() / "examples";
  for (const char* name : {"sample.001", "sample_001.hdr"}) fs::copy_file(examples / name, name);
}

// Reads the copied example file and opens the working peak file for it.
bool read_example_file(TestSession& t) {
  t.s.current_pattern.data_file_name = "sample.001";
  if (RDAPS(t.s, ReadMode::given_name) != kReadComplete) return false;
  open_temp_pks(t.s);
  return true;
}

const std::vector<Range> kTwoRanges = {
    {14.9f, 15.5f, {{15.21f, 5000.0f, '1'}}},
    {8.0f, 9.0f, {{8.3f, 100.0f, '2'}, {8.7f, 250.5f, '@'}}},
};

// ---- reading

TEST(TemplateRead, RecordsAndListingOfAFile) {
  ScratchDir dir;
  write_file("a.template1", template_text("sample.001", " second title", 3, kTwoRanges));
  TestSession t;
  t.s.info_level.level = 3;  // the "Processing" line is written below level 3 only
  read_named(t, "a.template1");

  const TemplateStore& ts = t.s.template_store;
  EXPECT_EQ(ts.template_count, 1);
  EXPECT_EQ(ts.template_title_1[1], "sample.001");
  EXPECT_EQ(ts.template_title_2[1], " second title");
  EXPECT_EQ(ts.template_detector[1], 3);
  ASSERT_EQ(ts.template_nranges[1], 2);
  EXPECT_FLOAT_EQ(ts.template_range_low[1][2], 8.0f);
  EXPECT_EQ(ts.template_range_npeaks[1][2], 2);
  EXPECT_FLOAT_EQ(ts.template_height[1][2][2], 250.5f);
  EXPECT_EQ(ts.template_key[1][2][2], '@');

  const std::vector<std::string> expected = {
      " " + padded("sample.001", 80),
      " " + padded(" second title", 80),
      " Detector:  3",
      " Range   1    14.90000  15.50000     0",
      "     Peaks",
      "         15.21000     5000.00  1",
      " Range   2     8.00000   9.00000     0",
      "     Peaks",
      "          8.30000      100.00  2",
      "          8.70000      250.50  @",
  };
  EXPECT_EQ(lines_of(t.transcript()), expected);
}

TEST(TemplateRead, ErrorsEndsAndCuts) {
  const std::string head = "t1\nt2\n  2\n";
  const std::string range1 = "  14.90000  15.50000\n     1\n      15.21000  5000.00000  1\n";
  std::string twenty_one;
  for (int k = 0; k < 21; ++k) twenty_one += "   1.00000   2.00000\n     0\n";
  std::string eleven_peaks = "   1.00000   2.00000\n    11\n";
  for (int j = 0; j < 11; ++j) eleven_peaks += "       1.50000    10.00000  1\n";
  const std::string error = " Error or End-of-File in auto_info file.";

  struct Case {
    const char* what;
    std::string text;
    int nranges;
    int detector;
    std::vector<std::string> messages;  // the lines after the listing's Detector line
  };
  const Case cases[] = {
      {"the last peak line ends the file", head + range1, 1, 2, {}},
      {"a range with count 0 is kept", head + "   1.00000   2.00000\n     0\n" + range1, 2, 2, {}},
      {"ends after a range line", head + range1 + "  20.00000  21.00000\n", 1, 2,
       {error, " Ranges:   1   Peaks:  -1"}},
      {"ends inside the peak lines", head + range1 + "  20.00000  21.00000\n     2\n      20.5  9.\n",
       1, 2, {error, " Ranges:   1   Peaks:  -1"}},
      {"a range line that does not read", head + "  1.x\n", 0, 2, {error, " Ranges:   0   Peaks:  -1"}},
      {"a count line that does not read", head + "   1.00000   2.00000\n   abc\n", 0, 2,
       {error, " Ranges:   0   Peaks:  -1"}},
      {"more than 20 ranges", head + twenty_one, 20, 2,
       {" Template file holds more than 20 ranges: only the first 20 are used."}},
      {"more than 10 peaks", head + eleven_peaks, 1, 2,
       {" Range   1 holds more than 10 peaks: only the first 10 are used."}},
      {"a third line that is not a detector", "t1\nt2\nxyz\n" + range1, 0, 0,
       {error, " Ranges:   0   Peaks:  -1"}},
      {"detector 13", "t1\nt2\n 13\n" + range1, 0, 0, {error, " Ranges:   0   Peaks:  -1"}},
      {"fewer than three lines", "t1\n", 0, 0, {error, " Ranges:   0   Peaks:  -1"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file("x.template", c.text);
    TestSession t;
    t.s.info_level.level = 3;
    read_named(t, "x.template");
    EXPECT_EQ(t.s.template_store.template_nranges[1], c.nranges) << c.what;
    EXPECT_EQ(t.s.template_store.template_detector[1], c.detector) << c.what;
    std::vector<std::string> got = lines_of(t.transcript());
    got.erase(got.begin(), got.begin() + 3);  // titles and detector
    got.resize(std::min(got.size(), c.messages.size()));
    EXPECT_EQ(got, c.messages) << c.what;
  }
  // Eleven peak lines: the first ten are kept and the file stays in step.
  ScratchDir dir;
  write_file("x.template", head + eleven_peaks + range1);
  TestSession t;
  read_named(t, "x.template");
  EXPECT_EQ(t.s.template_store.template_nranges[1], 2);
  EXPECT_EQ(t.s.template_store.template_range_npeaks[1][1], 10);
  EXPECT_FLOAT_EQ(t.s.template_store.template_pos[1][2][1], 15.21f);
}

TEST(TemplateRead, HeightsReadTheSameWithTwoOrFiveDecimals) {
  // Without a decimal point the field takes the reader's implied decimals; every writer puts
  // the point.
  ScratchDir dir;
  write_file("x.template", "t1\nt2\n  1\n   1.00000   2.00000\n     2\n"
                           "      1.50000   123.45678  1\n      1.60000       12345  2\n");
  TestSession t;
  for (int decimals : {2, 5}) {
    ASSERT_EQ(t.units.open(kTemplateUnit, "x.template", {.status = OpenStatus::old}), 0);
    const TemplateFileData d = read_template_records(t.s, kTemplateUnit, decimals);
    t.units.close(kTemplateUnit);
    ASSERT_EQ(d.ranges.size(), 1u);
    EXPECT_FLOAT_EQ(d.ranges[0].height[1], 123.45678f) << decimals;
    EXPECT_FLOAT_EQ(d.ranges[0].height[2], decimals == 2 ? 123.45f : 0.12345f) << decimals;
  }
}

TEST(TemplateRead, SlotsRotateAndCancelledReadsTakeTheirSlot) {
  ScratchDir dir;
  for (int i = 1; i <= 4; ++i) {
    write_file("f" + std::to_string(i) + ".template", template_text("file " + std::to_string(i), "", i, {}));
  }
  TestSession t("choose cancel\n");
  TemplateStore& ts = t.s.template_store;
  for (int i = 1; i <= 4; ++i) read_named(t, "f" + std::to_string(i) + ".template");
  EXPECT_EQ(ts.template_count, 3);
  EXPECT_EQ(ts.template_reads, 4);
  EXPECT_EQ(ts.template_title_1[1], "file 4");
  EXPECT_EQ(ts.template_title_1[2], "file 2");
  EXPECT_EQ(ts.template_title_1[3], "file 3");

  // A cancelled choice takes slot 2, which keeps its contents.
  read_template_file(t.s, false);
  EXPECT_EQ(ts.template_reads, 5);
  EXPECT_EQ(ts.template_title_1[2], "file 2");

  clear_template_data(t.s, false);
  EXPECT_EQ(ts.template_count, 0);
  EXPECT_EQ(ts.template_reads, 0);
  read_named(t, "f3.template");
  EXPECT_EQ(ts.template_count, 1);
  EXPECT_EQ(ts.template_detector[1], 3);
}

TEST(TemplateRead, FileThatDoesNotOpen) {
  ScratchDir dir;
  {  // skip_confirmation (on at start) suppresses the box
    TestSession t;
    read_named(t, "missing.template");
    EXPECT_EQ(t.transcript(), " Processing KOLVA template file: missing.template\n");
    EXPECT_EQ(t.s.template_store.template_count, 1);
  }
  {
    TestSession t("answer OK\nchoose \"missing.template\"\nanswer OK\n");
    t.s.auto_fit_setup.skip_confirmation = 0;
    read_named(t, "missing.template");
    read_template_file(t.s, false);
    EXPECT_EQ(lines_of(t.transcript()),
              (std::vector<std::string>{
                  " Processing KOLVA template file: missing.template",
                  "[box] KOLVA / Auto | Can not open autokolva template file. | OK",
                  "[choose] Open | missing.template",
                  "[box] KOLVA / Auto | Can not open autokolva template file. | OK"}));
  }
}

TEST(TemplateStartupScan, ReadsEveryTemplateFileAndCountsThem) {
  ScratchDir dir;
  const char* names[] = {"a.template1", "B.TEMPLATE2", "c.template", "d.template3"};
  for (int i = 0; i < 4; ++i) write_file(names[i], template_text(names[i], "", i + 1, {}));
  write_file("e.templ", "not a template");
  TestSession t;
  t.s.info_level.level = 3;
  load_startup_templates(t.s);
  const TemplateStore& ts = t.s.template_store;
  EXPECT_EQ(ts.template_count, 3);
  // Listing order a, B, c, d: the fourth file replaces the first.
  EXPECT_EQ(ts.template_title_1[1], "d.template3");
  EXPECT_EQ(ts.template_title_1[2], "B.TEMPLATE2");
  const std::vector<std::string> lines = lines_of(t.transcript());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back(), "  4  KOLVA template file(s) found and processed.");
}

// ---- display

TEST(TemplateDisplay, MarksRangesAndPeaksOnThePlot) {
  ScratchDir dir;
  write_file("a.template", template_text("t", "u", 1, kTwoRanges));
  for (int chi_mode : {0, 1}) {
    TestSession t;
    read_named(t, "a.template");
    const int id = t.plot.pgopen("Main/W9");
    ASSERT_GT(id, 0);
    t.s.current_pattern.ymax = 1000.0f;
    t.s.chi_settings.chi_mode = chi_mode;
    display_template_data(t.s, false);
    const float scale = chi_mode == 1 ? 1.0f : 100.0f;
    std::vector<float> line_x;
    std::vector<std::pair<float, float>> points;
    int ci = -1;
    for (const PlotCall& c : t.plot.device(id)->page().calls) {
      if (c.kind == PlotCallKind::sci) ci = static_cast<int>(c.num[0]);
      if (c.kind == PlotCallKind::line) {
        EXPECT_EQ(ci, t.s.plot_settings.colour_table[5]);
        line_x.push_back(c.x[0]);
        EXPECT_EQ(c.y, (std::vector<float>{500.0f, 0.0f}));
      }
      if (c.kind == PlotCallKind::pt) {
        EXPECT_EQ(c.num[0], 42.0f);
        points.emplace_back(c.x[0], c.y[0]);
      }
    }
    EXPECT_EQ(line_x, (std::vector<float>{14.9f * scale, 15.5f * scale, 8.0f * scale, 9.0f * scale}));
    // Heights above ymax are drawn at ymax.
    EXPECT_EQ(points, (std::vector<std::pair<float, float>>{
                          {15.21f * scale, 1000.0f}, {8.3f * scale, 100.0f}, {8.7f * scale, 250.5f}}));
    EXPECT_EQ(ci, t.s.plot_settings.colour_table[1]);
  }
}

TEST(TemplateDisplay, NothingLoadedDrawsAndListsNothing) {
  TestSession t;
  const int id = t.plot.pgopen("Main/W9");
  t.plot.pgsci(7);
  display_template_data(t.s, false);
  EXPECT_EQ(t.transcript(), "");
  ASSERT_FALSE(t.plot.device(id)->page().calls.empty());
  EXPECT_EQ(t.plot.device(id)->page().calls.back().kind, PlotCallKind::sci);
  EXPECT_FLOAT_EQ(t.s.current_pattern.overlay_x_scale, 1.0f);
}

// ---- applying

TEST(ApplyTemplate, RequestedSlotNotLoaded) {
  ScratchDir dir;
  write_file("a.template", template_text("t", "u", 4, kTwoRanges));
  TestSession t;
  read_named(t, "a.template");
  read_named(t, "a.template");
  const std::string before = t.transcript();
  t.s.template_store.requested_template = 3;  // Ctrl-Z
  apply_template(t.s);
  EXPECT_EQ(t.transcript().substr(before.size()),
            " No template data available. Template file 3 requested.   2 Template files active.\n");
  EXPECT_EQ(t.s.data_file_state.jdetect, 1);
  EXPECT_EQ(t.s.auto_fit_setup.iautoranges, 0);
}

TEST(ApplyTemplate, FillsTheActiveTemplateAndAsksUnlessSkippedOrChi) {
  ScratchDir dir;
  write_file("a.template", template_text("t", "u", 4, kTwoRanges));
  struct Case {
    int skip;
    int chi_mode;
    const char* script;
    bool asked;
    bool fitted;
  };
  const Case cases[] = {
      {0, 0, "answer No\n", true, false},
      {0, 0, "answer Yes\n", true, true},
      {1, 0, "", false, true},
      {0, 1, "", false, true},
  };
  for (const Case& c : cases) {
    TestSession t(c.script);
    read_named(t, "a.template");
    AutoFitSetup& af = t.s.auto_fit_setup;
    af.skip_confirmation = c.skip;
    t.s.chi_settings.chi_mode = c.chi_mode;
    af.range_rejected[5] = 1;
    af.iautocnt = 7;
    t.s.co57_tweak_setup.fit_peaks_switch = 1;
    t.s.template_store.requested_template = 1;
    apply_template(t.s);
    // The active template and the detector are set whatever the answer.
    EXPECT_EQ(t.s.data_file_state.jdetect, 4);
    EXPECT_EQ(af.iautoranges, 2);
    EXPECT_FLOAT_EQ(af.autopos[2][2], 8.7f);
    EXPECT_EQ(af.peak_key[2][2], '@');
    EXPECT_EQ(af.range_npeaks[1], 1);
    EXPECT_EQ(t.transcript().find("[box] KOLVA / Auto | OK to continue?") != std::string::npos,
              c.asked);
    EXPECT_EQ(af.range_rejected[5], c.fitted ? 0 : 1);
    EXPECT_EQ(af.iautocnt, c.fitted ? 0 : 7);
    EXPECT_EQ(af.auto_mode, 0);
    EXPECT_EQ(t.s.co57_tweak_setup.fit_peaks_switch, 1);
  }
}

TEST(ApplyTemplate, ListingFollowsTheMessageLevel) {
  ScratchDir dir;
  write_file("a.template", template_text("title one", "title two", 1, {kTwoRanges[0]}));
  for (int level : {2, 3}) {
    TestSession t;
    read_named(t, "a.template");
    t.s.info_level.level = level;
    const std::size_t before = t.transcript().size();
    t.s.template_store.requested_template = 1;
    apply_template(t.s);
    const std::vector<std::string> expected =
        level < 3 ? std::vector<std::string>{"", " " + padded("title one", 80),
                                             " " + padded("title two", 80),
                                             " Range   1    14.90000  15.50000     0", "     Peaks",
                                             "         15.21000  5000.00000  1"}
                  : std::vector<std::string>{};
    std::vector<std::string> got = lines_of(t.transcript().substr(before));
    got.resize(std::min(got.size(), expected.size()));  // the fit's own lines follow
    EXPECT_EQ(got, expected) << level;
  }
}

TEST(ApplyTemplate, SavesThePeakFileAfterTheFit) {
  ScratchDir dir;
  write_file("a.template", template_text("t", "u", 2, kTwoRanges));
  TestSession t;
  read_named(t, "a.template");
  t.s.file_paths.data_dir = (dir.path() / "").string();
  t.s.data_file_state.name_line = "run7.med";
  open_temp_pks(t.s);
  t.s.auto_fit_setup.create_pk_files = 1;
  t.s.template_store.requested_template = 1;
  apply_template(t.s);
  // The template of detector 2 fitted detector 2's counts: the working peak file (opened for
  // detector 1) followed it, and the save went to detector 2's peak file, not 1's. The counts
  // hold no peak: no peak file is made for a fit without a record.
  EXPECT_NE(t.transcript().find(" No peak records in " + (dir.path() / "temp.pks").string() +
                                ": peak file " + (dir.path() / "run7.pk2").string() +
                                " not written.\n"),
            std::string::npos)
      << t.transcript();
  EXPECT_FALSE(fs::exists(dir.path() / "run7.pk2"));
  EXPECT_FALSE(fs::exists(dir.path() / "run7.pk1"));
  EXPECT_TRUE(t.units.is_open(kPeakFileUnit));
}

TEST(ApplyTemplate, UpdateWritesTheFittedPositionsBackIntoTheSlot) {
  ScratchDir dir;
  copy_example_file();
  // Detector 1 of the example file: gold 111 at channel 1520.88 and 200 at 1756.41 (from the
  // formulas of scripts/make_datasets: E = 6.19927 / (d sin(3.25 deg)), channel =
  // (E - 0.05) / 0.0305), started 0.04 and 0.03 away.
  write_file("d1.template", template_text("t", "u", 1, {{14.9f, 15.55f, {{15.25f, 5000.0f, '1'}}},
                                                        {17.25f, 17.85f, {{17.53f, 2600.0f, '2'}}}}));
  TestSession t;
  t.s.info_level.level = 3;
  ASSERT_TRUE(read_example_file(t)) << t.transcript();
  read_named(t, "d1.template");
  read_named(t, "d1.template");  // slot 2 stays as read
  t.s.auto_fit_setup.update_template = 1;
  t.s.template_store.requested_template = 1;
  apply_template(t.s);
  ASSERT_EQ(t.s.auto_fit_setup.auto_fit_failed, 0) << t.transcript();

  const TemplateStore& ts = t.s.template_store;
  EXPECT_NEAR(ts.template_pos[1][1][1], 15.2088f, 0.002f);
  EXPECT_NEAR(ts.template_pos[1][2][1], 17.5641f, 0.002f);
  // The ranges moved with their peaks; heights and keys stay.
  EXPECT_NEAR(ts.template_range_low[1][1], 14.9f + (ts.template_pos[1][1][1] - 15.25f), 1e-4f);
  EXPECT_NEAR(ts.template_range_high[1][2], 17.85f + (ts.template_pos[1][2][1] - 17.53f), 1e-4f);
  EXPECT_FLOAT_EQ(ts.template_height[1][2][1], 2600.0f);
  EXPECT_EQ(ts.template_key[1][2][1], '2');
  EXPECT_FLOAT_EQ(ts.template_pos[2][1][1], 15.25f);
  // The fitted peaks are in the working peak file, saved and started again.
  EXPECT_EQ(count_peak_records(t.s), 0);
}

TEST(ApplyTemplate, FitsTheCountsOfTheTemplatesDetector) {
  // The example file shown on detector 1; the gold 111 peak lies at channel 1520.88 there and
  // at 1459.70 on detector 2 (scripts/make_datasets: E = 6.19927 / (d sin(tth / 2)), channel
  // = (E - offset) / slope, d = 2.354781). A template of detector 2 around 1459.70 is fitted on
  // detector 2's counts and calibration, whose records it writes.
  ScratchDir dir;
  copy_example_file();
  struct Case {
    int detector;
    const char* message;  // "" for none
    int records;
    float channel;
  };
  const Case cases[] = {
      {2, " Template file of detector  2: its counts are fitted.", 1, 1459.70f},
      {1, "", 1, 1520.88f},
      {11, " Template file of detector 11: the data hold 10 detectors. Nothing fitted.", 0, 0.0f},
  };
  for (const Case& c : cases) {
    const float centre = c.channel > 0.0f ? c.channel / 100.0f : 14.6f;
    write_file("d.template", template_text("t", "u", c.detector,
                                           {{centre - 0.3f, centre + 0.35f, {{centre, 5000.0f, '1'}}}}));
    TestSession t;
    t.s.info_level.level = 2;
    ASSERT_TRUE(read_example_file(t)) << t.transcript();
    read_named(t, "d.template");
    t.s.auto_fit_setup.skip_confirmation = 1;
    t.s.auto_fit_setup.create_pk_files = 1;
    t.s.template_store.requested_template = 1;
    const std::size_t before = t.transcript().size();
    apply_template(t.s);
    const std::string tr = t.transcript().substr(before);
    if (*c.message) {
      EXPECT_NE(tr.find(std::string(c.message) + "\n"), std::string::npos) << c.detector << tr;
    } else {
      EXPECT_EQ(tr.find("Template file of detector"), std::string::npos) << c.detector << tr;
    }
    const int shown = c.records > 0 ? c.detector : 1;
    const auto d = static_cast<std::size_t>(shown);
    EXPECT_EQ(t.s.data_file_state.jdetect, shown) << c.detector;
    EXPECT_EQ(t.s.detector_counts.cur_det, shown) << c.detector;
    EXPECT_EQ(t.s.current_pattern.y_values[1460], t.s.detector_counts.counts[d][1460]) << c.detector;
    EXPECT_EQ(t.s.detector_calibration.eparam, t.s.detector_calibration.ecal[d]) << c.detector;
    EXPECT_EQ(t.s.detector_calibration.two_theta_code, t.s.detector_calibration.tth_detector[d])
        << c.detector;
    // The saved peak file (the working one was saved and started again).
    t.units.close(kPeakFileUnit);
    const fs::path saved = t.s.current_pattern.peak_file_name;
    std::vector<std::string> recs;
    for (const std::string& line : lines_of(read_file(saved))) {
      if (!line.empty() && line[0] != '%' && line != kPeakFileEndRecord) recs.push_back(line);
    }
    fs::remove(saved);
    if (c.records == 0) {
      EXPECT_TRUE(recs.empty()) << c.detector;
      continue;
    }
    ASSERT_EQ(recs.size(), 1u) << c.detector << tr;
    int code = 0, h = 0, k = 0, l = 0, z1 = 0, z2 = 0, z3 = 0;
    float dsp = 0.0f, in = 0.0f, di = 0.0f, ch = 0.0f;
    ASSERT_EQ(read_free(recs[0], code, h, k, l, dsp, z1, z2, z3, in, di, ch), 0) << recs[0];
    EXPECT_NEAR(ch, c.channel, 0.05f) << c.detector << recs[0];
    EXPECT_NEAR(dsp, 2.354781f, 2e-5f) << c.detector << recs[0];
    EXPECT_EQ(recs[0].substr(recs[0].size() - 3), std::to_string(c.detector).insert(0, 3 - 1, ' '))
        << recs[0];
  }
}

// The example file read with a template of its gold 111 and 200 lines (keys 1 and 2, the 200
// peak at the height given) and au.jcpds as the reference, so that a template fit at the cursor
// names both reflections; the fit asks nothing. False when the file could not be read.
bool read_gold_with_template(TestSession& t, const fs::path& au, float height_200) {
  copy_example_file();
  write_file("d1.template",
             template_text("t", "u", 1, {{14.9f, 15.55f, {{15.21f, 5000.0f, '1'}}},
                                         {17.25f, 17.85f, {{17.56f, height_200, '2'}}}}));
  Session& s = t.s;
  s.info_level.level = 3;
  if (!read_example_file(t)) return false;
  read_named(t, "d1.template");
  s.jcpds_entry_store.jcpds_file_name = au.string();
  read_jcpds_file(s, 1);
  s.auto_fit_setup.skip_confirmation = 1;
  s.template_store.requested_template = 1;
  return true;
}

// The peak records of a saved peak file, without its header and end record.
std::vector<std::string> peak_records_in(const std::string& name) {
  std::vector<std::string> recs;
  for (const std::string& line : lines_of(read_file(name)))
    if (!line.empty() && line[0] != '%' && line != kPeakFileEndRecord) recs.push_back(line);
  return recs;
}

// The new value and error of a in the refinement listing `name` ("" when it has none).
std::string refined_a(const std::string& name) {
  std::string a;
  for (const std::string& line : lines_of(read_file(name)))
    if (line.rfind(" A   ", 0) == 0) a = line.substr(27, 22);
  return a;
}

// The template fit at the cursor done twice (Ctrl-X, Ctrl-X) saves each line once. With "Create
// pk files" ticked the second save replaces the first's records of gold 111 and 200 (keys 1 and 2
// of au.jcpds), and the linked refinement reads two reflections again (NOBS-NVAR 2-1, with the
// first one's a and esd; it once read four, and its esd shrank by 42 %). With the box off both
// fits stay in temp.pks, and the save that copies them keeps the later record of each line.
TEST(ApplyTemplate, ATemplateFittedTwiceSavesEachLineOnce) {
  const fs::path au = fs::path(VARESKO_REAL_FIXTURES) / "au.jcpds";
  if (!fs::exists(au)) GTEST_SKIP() << "no real fixtures";
  for (const int box : {1, 0}) {
    SCOPED_TRACE(box);
    ScratchDir dir;
    TestSession t;
    Session& s = t.s;
    ASSERT_TRUE(read_gold_with_template(t, au, 2600.0f)) << t.transcript();
    AutoFitSetup& af = s.auto_fit_setup;
    af.create_pk_files = box;
    af.link_cell_refinement = box;
    test_support::set_cubic_refinement(s, 2);
    const auto cell = [] { return refined_a("sample_001.lst1"); };
    apply_template(s, UncopiedPeaks::keep);
    const std::string first = cell();
    EXPECT_EQ(first.empty(), box == 0);
    const std::size_t from = t.transcript().size();
    apply_template(s, UncopiedPeaks::keep);
    if (box == 1) {
      EXPECT_NE(t.transcript().find(" The 2 peak records saved in it before are replaced (1 1 1 of "
                                    "au.jcpds, 2 0 0 of au.jcpds on detector 1).\n",
                                    from),
                std::string::npos)
          << t.transcript();
    } else {
      af.create_pk_files = 1;
      save_current_pks(s, false);
      EXPECT_NE(t.transcript().find(" 2 of the 4 peak records of this save are replaced by later "
                                    "records of the same lines (1 1 1 of au.jcpds, 2 0 0 of "
                                    "au.jcpds on detector 1).\n",
                                    from),
                std::string::npos)
          << t.transcript();
      int flag = 1;
      refine_cell(s, flag, "sample_001.pk1");
    }
    const std::vector<std::string> recs = peak_records_in("sample_001.pk1");
    ASSERT_EQ(recs.size(), 2u) << read_file("sample_001.pk1");
    EXPECT_EQ(recs[0].substr(0, 17), "  1,  1,  1,  1, ");
    EXPECT_EQ(recs[1].substr(0, 17), "  2,  2,  0,  0, ");
    EXPECT_EQ(s.reflection_table.reflection_count, 2);
    EXPECT_NE(read_file("sample_001.lst1").find("/(  2-1))"), std::string::npos)
        << read_file("sample_001.lst1");
    if (box == 1) EXPECT_EQ(cell(), first);
  }
}

// A fit refused by the acceptance tests and written with its rejection flags ("Include rej
// info in .pks": code 0, its h, k, l kept) does not take the place of the hand pick of its line,
// which the cell refinement reads: it is saved beside it, and said. Gold 111 and 200 picked
// with the keys of au.jcpds at channels 1521 and 1756 (d 2.35459, 2.03978), saved; the template
// fit at the cursor refits both, 200 refused (its intensity 317 times the template's height,
// mismatch factor 20). The linked refinement reads the fit of 111 (d 2.35478) and the pick of
// 200: a = 4.07916 +- 0.00047 (python3: weighted least squares in Q with the listing's
// SIG(Q)). The refused fit once replaced the pick, and 111 alone gave the cell.
TEST(ApplyTemplate, ARefusedFitDoesNotTakeItsLineOutOfTheCell) {
  const fs::path au = fs::path(VARESKO_REAL_FIXTURES) / "au.jcpds";
  if (!fs::exists(au)) GTEST_SKIP() << "no real fixtures";
  ScratchDir dir;
  TestSession t;
  Session& s = t.s;
  ASSERT_TRUE(read_gold_with_template(t, au, 100.0f)) << t.transcript();
  AutoFitSetup& af = s.auto_fit_setup;
  af.create_pk_files = 1;
  af.link_cell_refinement = 1;
  af.include_rej_info = 1;
  af.intensity_mismatch = 20.0f;
  test_support::set_cubic_refinement(s, 2);
  for (const PeakRecord& r : {PeakRecord{.code = 1, .h = 1, .k = 1, .l = 1, .d = 2.35459f,
                                         .intensity = 5061.0f, .channel = 1521.0f, .detector = 1},
                              PeakRecord{.code = 2, .h = 2, .d = 2.03978f, .intensity = 2600.0f,
                                         .channel = 1756.0f, .detector = 1}})
    write_peak_record(s, r, PeakRecordForm::hand_picked);
  save_current_pks(s, false);
  const std::string pick_200 = lines_of(read_file("sample_001.pk1"))[5];
  const std::size_t from = t.transcript().size();
  apply_template(s, UncopiedPeaks::keep);

  const std::vector<std::string> recs = peak_records_in("sample_001.pk1");
  ASSERT_EQ(recs.size(), 3u) << read_file("sample_001.pk1");
  EXPECT_EQ(recs[0].substr(0, 26), "  1,  1,  1,  1,  2.35478,");
  EXPECT_EQ(recs[1], pick_200);
  EXPECT_EQ(recs[2].substr(0, 17), "  0,  2,  0,  0, ");
  EXPECT_TRUE(recs[2].ends_with("   1  'au.jcpds'  rejected")) << recs[2];
  EXPECT_NE(t.transcript().find(" 1 of the 2 peak records of this save is saved beside the record "
                                "of its line, not in its place (2 0 0 of au.jcpds on detector 1): "
                                "a refused fit, a fit that ended outside its range, or a record "
                                "the cell refinement does not read beside one it reads.\n Of the 2 "
                                "peak records saved in it before, 1 is replaced (1 1 1 on detector "
                                "1) and 1 is kept.\n",
                                from),
            std::string::npos)
      << t.transcript().substr(from);
  EXPECT_EQ(s.reflection_table.reflection_count, 2);
  const std::string a = refined_a("sample_001.lst1");
  ASSERT_FALSE(a.empty()) << read_file("sample_001.lst1");
  EXPECT_NEAR(std::stof(a.substr(0, 11)), 4.07916f, 2e-5f) << a;
  EXPECT_NEAR(std::stof(a.substr(11, 11)), 0.00047f, 1e-5f) << a;
}

// A pressure marker beside the sample fitted with one template per reference pattern: gold's
// lines of the example file with au.jcpds active, then MgO's (Gaussian lines of FWHM 11.5
// channels added to detector 1 at 111 and 200 of tests/data/mgo.jcpds, channels 1472.96 and
// 1701.04 at two-theta 6.5) with mgo.jcpds active. The second fit's records name MgO's 111 and
// 200, other lines than gold's 111 and 200 (its save once replaced them), so the peak file
// holds all four, and the linked refinement, with MgO active, reads MgO's two records: a from
// the weighted least squares of Q = N / a^2 over their d's alone (closed form, the listing's
// SIG(Q) at 1.54185 A), and gold's records passed over, said.
TEST(ApplyTemplate, TemplatesOfTwoReferencePatternsKeepEachOthersRecords) {
  const fs::path au = fs::path(VARESKO_REAL_FIXTURES) / "au.jcpds";
  if (!fs::exists(au)) GTEST_SKIP() << "no real fixtures";
  ScratchDir dir;
  TestSession t;
  Session& s = t.s;
  ASSERT_TRUE(read_gold_with_template(t, au, 2600.0f)) << t.transcript();
  for (const auto& [channel, height] : {std::pair{1472.96, 3000.0}, std::pair{1701.04, 4000.0}}) {
    for (int ch = 0; ch < 2048; ++ch) {
      const double u = (ch - channel) / (11.5 / 2.3548200);
      const auto p = static_cast<std::size_t>(ch + 1);
      s.detector_counts.counts[1][p] += static_cast<float>(std::round(height * std::exp(-0.5 * u * u)));
      s.current_pattern.y_values[p] = s.detector_counts.counts[1][p];
    }
  }
  write_file("mgo.template",
             template_text("m", "u", 1, {{14.43f, 15.03f, {{14.73f, 3000.0f, '1'}}},
                                         {16.71f, 17.31f, {{17.01f, 4000.0f, '2'}}}}));
  read_named(t, "mgo.template");
  AutoFitSetup& af = s.auto_fit_setup;
  af.create_pk_files = 1;
  apply_template(s, UncopiedPeaks::keep);

  s.jcpds_entry_store.jcpds_file_name = (fs::path(VARESKO_TEST_DATA) / "mgo.jcpds").string();
  read_jcpds_file(s, 1);
  af.link_cell_refinement = 1;
  test_support::set_cubic_refinement(s, 2);
  s.refine_settings.recip_cell = {0, 0.2375f, 0.2375f, 0.2375f, 90, 90, 90};
  s.template_store.requested_template = 2;
  const std::size_t from = t.transcript().size();
  apply_template(s, UncopiedPeaks::keep);
  const std::vector<std::string> recs = peak_records_in("sample_001.pk1");
  ASSERT_EQ(recs.size(), 4u) << read_file("sample_001.pk1");
  const char* const starts[] = {"  1,  1,  1,  1,", "  2,  2,  0,  0,", "  1,  1,  1,  1,",
                                "  2,  2,  0,  0,"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(recs[i].substr(0, 16), starts[i]) << i;
    EXPECT_TRUE(recs[i].ends_with(i < 2 ? "'au.jcpds'" : "'mgo.jcpds'")) << recs[i];
  }
  const std::string said = t.transcript().substr(from);
  EXPECT_NE(said.find(" The 2 peak records saved in it before are kept.\n"), std::string::npos)
      << said;
  EXPECT_NE(said.find(" Passed over in " + (dir.path() / "sample_001.pk1").string() +
                      ": 2 records of au.jcpds. The cell of the active reference pattern "
                      "mgo.jcpds is refined from its 2 records.\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(s.reflection_table.reflection_count, 2);
  double num = 0.0, den = 0.0;
  for (std::size_t i = 2; i < 4; ++i) {
    int code = 0, h = 0, k = 0, l = 0;
    float d = 0.0f;
    ASSERT_EQ(read_free(recs[i], code, h, k, l, d), 0);
    const double big_n = h * h + k * k + l * l;
    const double sig = 4.0 * std::sin(2.0 * std::asin(1.54185 / (2.0 * d))) / (1.54185 * 1.54185);
    num += big_n / (static_cast<double>(d) * d) / (sig * sig);
    den += big_n * big_n / (sig * sig);
  }
  const std::string a = refined_a("sample_001.lst1");
  ASSERT_FALSE(a.empty()) << read_file("sample_001.lst1");
  EXPECT_NEAR(std::stof(a.substr(0, 11)), 1.0 / std::sqrt(num / den), 1e-5) << a;
  EXPECT_NEAR(std::stof(a.substr(0, 11)), 4.2112f, 2e-3f) << a;
}

TEST(ApplyTemplate, TweakBeforeFittingPlacesTheSumOnTheTweakedCalibrations) {
  // Two detectors recorded on E = 0.05 ch whose lines lie 4 channels below (detector 1, truly
  // E = 0.2 + 0.05 ch) and 12 above (detector 2, truly E = -0.6 + 0.05 ch) where that puts them:
  // Gaussian Co57 lines (sigma 6 channels, height 5000) and a 60 keV line (height 3000) on a
  // background of 50. The tweak before the fit finds the true calibrations; the energy-aligned
  // sum built on them puts detector 2's 60 keV line (channel 1212) onto detector 1's (1196).
  // Built on the calibrations before the tweak, it left them 16 channels apart, and the fit of
  // the sum took about 1204. Reference (python3): the lines through the Co57 channels
  // (284.26, 2437.228) and (300.26, 2453.228) give 0.2 + 0.05 ch and -0.6 + 0.05 ch; detector
  // 2's point 1213 lands on point 1197.000 (channel 1196.000); d = 6.19927 / (60 sin 3.25 deg)
  // = 1.822475.
  ScratchDir dir;
  TestSession t;
  Session& s = t.s;
  const int n = 3000;
  const double offsets[] = {-4.0, 12.0};  // channels of each detector's lines beyond E = 0.05 ch
  s.detector_counts.ndet = 2;
  for (std::size_t d = 1; d <= 2; ++d) {
    auto& counts = s.detector_counts.counts[d];
    for (int ch = 0; ch < n; ++ch) {
      double y = 50.0;
      for (const auto& [energy, height] : {std::pair{14.413, 5000.0}, {122.0614, 5000.0}, {60.0, 3000.0}}) {
        const double x0 = energy / 0.05 + offsets[d - 1];
        y += height * std::exp(-0.5 * std::pow((ch - x0) / 6.0, 2));
      }
      counts[static_cast<std::size_t>(ch + 1)] = static_cast<float>(y);
    }
    s.detector_calibration.ecal[d] = {0.0, 0.05, 0.0, 0.0};
    s.detector_calibration.tth_detector[d] = 6.5f;
  }
  CurrentPattern& cp = s.current_pattern;
  cp.npts = n;
  cp.ipl1 = 1;
  cp.ipl2 = n;
  cp.pltend = static_cast<float>(n - 1);
  cp.detector_data = 1;
  for (int p = 1; p <= n; ++p) cp.x_values[static_cast<std::size_t>(p)] = static_cast<float>(p - 1);
  show_detector(s, 1);
  s.info_level.level = 3;
  s.file_paths.data_dir = (dir.path() / "").string();
  s.data_file_state.name_line = "run7.med";
  cp.data_file_name = "run7.med";
  open_temp_pks(s);

  s.peak_fit_setup.sum_slow = 1;
  s.peak_fit_setup.detector_selection[1] = 1;
  s.peak_fit_setup.detector_selection[2] = 1;
  s.co57_tweak_setup.fit_peaks_switch = 1;
  s.auto_fit_setup.tweak_before_fit = 1;
  s.auto_fit_setup.skip_confirmation = 1;
  s.auto_fit_setup.create_pk_files = 1;
  s.auto_fit_setup.update_template = 1;
  write_file("d1.template", template_text("t", "u", 1, {{11.75f, 12.20f, {{11.96f, 6000.0f, '1'}}}}));
  read_named(t, "d1.template");
  s.template_store.requested_template = 1;
  apply_template(s);
  ASSERT_EQ(s.auto_fit_setup.auto_fit_failed, 0) << t.transcript();

  const auto& ecal = s.detector_calibration.ecal;
  EXPECT_NEAR(ecal[1][0], 0.2, 1e-4);
  EXPECT_NEAR(ecal[2][0], -0.6, 1e-4);
  EXPECT_EQ(s.detector_calibration.eparam, ecal[1]);
  EXPECT_NEAR(s.template_store.template_pos[1][1][1], 11.96f, 0.0005f) << t.transcript();
  // The saved record of the template's peak (after the tweak's Co57 records, code -1): its
  // channel and its d-spacing at the tweaked calibration.
  t.units.close(kPeakFileUnit);
  std::vector<std::string> recs;
  for (const std::string& line : lines_of(read_file(dir.path() / "run7.pk1"))) {
    if (!line.empty() && line[0] != '%' && line != kPeakFileEndRecord &&
        line.rfind(" -1,", 0) != 0)
      recs.push_back(line);
  }
  ASSERT_EQ(recs.size(), 1u) << t.transcript();
  int code = 0, h = 0, k = 0, l = 0, z1 = 0, z2 = 0, z3 = 0;
  float dsp = 0.0f, in = 0.0f, di = 0.0f, ch = 0.0f;
  ASSERT_EQ(read_free(recs[0], code, h, k, l, dsp, z1, z2, z3, in, di, ch), 0) << recs[0];
  EXPECT_NEAR(ch, 1196.0f, 0.05f) << recs[0];
  EXPECT_NEAR(dsp, 1.822475f, 1e-5f) << recs[0];
}

// ---- the header of the automatic runs' output files

TEST(AutoRunHeader, EightRecords) {
  ScratchDir dir;
  TestSession t;
  t.sys.set_clock([] { return LocalTime{2024, 3, 7, 9, 5, 3, 42}; });
  t.s.chi_settings.working_directory = "/data/exp1   ";
  t.s.chi_settings.d_reject_percent = 0.075f;
  t.s.auto_fit_setup.gof_reject = 500.0f;
  t.s.auto_fit_setup.intensity_mismatch = 2.5f;
  t.s.auto_fit_setup.sigma_i_reject = 0.0f;
  t.s.peak_fit_setup.sum_fast = 1;
  ASSERT_EQ(t.units.open(13, "h.txt"), 0);
  write_auto_run_header(t.s, 13, "run1.template3  ");
  t.units.close(13);
  const std::string dashes = " " + std::string(64, '-');
  EXPECT_EQ(lines_of(read_file("h.txt")),
            (std::vector<std::string>{
                dashes, " 20240307  090503.042", dashes, " /data/exp1", " run1.template3",
                "           Rejection flags",
                "% Pos shift   FoM>max      NaN   I mismatch     Sig(I)>>I  Summations ",
                "   0.0750     500.0                    2.50       0.00          1  0"}));
}

// The stamp reads the clock once: made as the day changes, its date and time are one moment's.
TEST(AutoRunHeader, StampOfOneMoment) {
  ScratchDir dir;
  TestSession t;
  int reads = 0;
  t.sys.set_clock(test_support::clock_at_midnight(reads));
  ASSERT_EQ(t.units.open(13, "h.txt"), 0);
  write_auto_run_header(t.s, 13, "run1.template3");
  t.units.close(13);
  EXPECT_EQ(lines_of(read_file("h.txt")).at(1), " 19991231  235959.999");
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace varesko

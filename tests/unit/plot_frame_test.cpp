// One frame of the current pattern, as the display list records it: labels, colours and
// character heights of every call, the calibration text by data kind, and the overlays.

#include "display/plot_frame.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fortran_io.h"
#include "platform/plot.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::TestSession;

// Each call of the pages after page `after` as "kind ci ch [side disp coord fjust] text".
std::vector<std::string> calls_after(const PlotDevice& dev, int after) {
  std::vector<std::string> out;
  for (const PlotPage& page : dev.pages()) {
    if (page.number <= after) continue;
    for (const PlotCall& c : page.calls) {
      std::string line = std::string(to_string(c.kind)) + " ci=" + std::to_string(c.ci) +
                         " ch=" + Rec().F(c.ch, 5, 3).str();
      if (c.kind == PlotCallKind::mtxt) {
        line += " " + c.side + Rec().F(c.num[0], 5, 1).F(c.num[1], 6, 2).F(c.num[2], 5, 1).str() +
                " [" + c.text + "]";
      } else if (c.kind == PlotCallKind::lab) {
        line += " [" + c.xlabel + "|" + c.ylabel + "|" + c.text + "]";
      } else if (c.kind == PlotCallKind::env) {
        for (float v : c.num) line += Rec().F(v, 7, 2).str();
      } else if (c.kind == PlotCallKind::line) {
        line += " n=" + std::to_string(c.x.size());
      }
      out.push_back(line);
    }
  }
  return out;
}

std::string pad(std::string s, std::size_t w) {
  s.resize(std::max(s.size(), w), ' ');
  return s;
}

class PlotFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    Session& s = t.s;
    s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
    ASSERT_GT(s.current_pattern.main_device, 0);
    t.plot.pgask(false);
    s.current_pattern.npts = 5;
    for (int i = 1; i <= 5; ++i) {
      s.current_pattern.x_values[static_cast<std::size_t>(i)] = static_cast<float>(i - 1);
      s.current_pattern.y_values[static_cast<std::size_t>(i)] = static_cast<float>(10 * i);
    }
    s.current_pattern.pltbeg = 1.0f;
    s.current_pattern.pltend = 5.0f;
    s.current_pattern.ymax = 50.0f;
    s.current_pattern.data_file_name = "/data/run/P3.3-GPa-T1950C-408psi-Fe-scan.001";
    s.data_file_state.name_line = "Fe  sample";
    s.data_file_state.jdetect = 3;
    s.plot_titles.titles[1] = "Title one";
    s.plot_titles.titles[2] = "Title two";
    s.detector_calibration.eparam = {0.0671789870, 0.0316035900, 0.0, 0.0};
    s.detector_calibration.two_theta_code = 2.5033941f;
    s.plot_settings.colour_table[1] = 4;
  }
  const PlotPage& page() const { return t.plot.device(t.s.current_pattern.main_device)->page(); }

  TestSession t;
};

TEST_F(PlotFrame, EnergyDataFrame) {
  const PlotDevice& dev = *t.plot.device(t.s.current_pattern.main_device);
  const int before = dev.page().number;
  draw_plot_frame(t.s, t.s.current_pattern.y_values);
  // The colour and character height set before pgenv are the page's starting state.
  EXPECT_EQ(dev.page().cut, PageCut::env);
  EXPECT_EQ(dev.page().start.ci, 4);
  EXPECT_EQ(dev.page().start.ch, 1.25f);
  const std::vector<std::string> expected = {
      "pgenv ci=4 ch=1.250   1.00   5.00   0.00  50.00   0.00   1.00",
      "pglab ci=4 ch=1.250 [Channel Number|Intensity|Title one]",
      "pgline ci=4 ch=1.250 n=5",
      "pgmtxt ci=4 ch=1.250 T  1.0  0.50  0.5 [Title two]",
      "pgsch ci=4 ch=0.625",
      "pgmtxt ci=4 ch=0.625 B  6.4  1.00  1.0 [" +
          pad("/data/run/P3.3-GPa-T1950C-408psi-Fe-scan.001", 80) + "]",
      "pgmtxt ci=4 ch=0.625 B  6.4  0.00  0.0 [" + pad("Fe  sample          Detector 3", 80) +
          "]",
      "pgsch ci=4 ch=1.000",
      "pgmtxt ci=4 ch=1.000 RV -1.0  0.90  1.0 [ 0.6717898700E-01]",
      "pgmtxt ci=4 ch=1.000 RV -1.0  0.85  1.0 [ 0.3160359000E-01]",
      "pgmtxt ci=4 ch=1.000 RV -1.0  0.80  1.0 [ 0.0000000000E+00]",
      "pgmtxt ci=4 ch=1.000 RV -1.0  0.75  1.0 [ 0.0000000000E+00]",
      "pgmtxt ci=4 ch=1.000 RV -1.0  0.70  1.0 [TTH =    2.50339]",
      "pgsci ci=4 ch=1.000",
  };
  EXPECT_EQ(calls_after(dev, before - 1), expected);
  EXPECT_EQ(t.s.plot_settings.x_axis_label, "Channel Number");
  EXPECT_EQ(t.plot.current()->char_height(), 1.0f);
}

// A window of one x and a pattern of zeros still get their axes: the curve and the labels are
// drawn in this frame's coordinates, not in those of the frame before.
TEST_F(PlotFrame, FlatWindowGetsAFrame) {
  CurrentPattern& cp = t.s.current_pattern;
  cp.pltbeg = cp.pltend = 3.0f;
  cp.ymin = cp.ymax = 0.0f;
  draw_plot_frame(t.s, cp.y_values);
  const PlotCall* env = page().first(PlotCallKind::env);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->num, (std::vector<float>{2.0f, 4.0f, -1.0f, 1.0f, 0.0f, 1.0f}));
}

TEST_F(PlotFrame, AxisCaptionAndCalibrationByDataKind) {
  struct Case {
    float code;
    const char* caption;
    bool calibration;
  };
  const Case cases[] = {
      {0.0f, "Channel Number", true}, {99.0f, "Channel Number", true},
      {99.5f, "Two-Theta", true},     {100.0f, "Two-Theta", true},
      {100.5f, "Two-Theta", false},   {150.0f, "Two-Theta", false},
      {151.0f, "Time", false},        {-5.0f, "Channel Number", true},
  };
  for (const Case& c : cases) {
    t.s.detector_calibration.two_theta_code = c.code;
    draw_plot_frame(t.s, t.s.current_pattern.y_values);
    EXPECT_EQ(page().first(PlotCallKind::lab)->xlabel, c.caption) << c.code;
    int rv = 0;
    for (const PlotCall* m : page().all(PlotCallKind::mtxt)) rv += m->side == "RV" ? 1 : 0;
    EXPECT_EQ(rv, c.calibration ? 5 : 0) << c.code;
  }
}

TEST_F(PlotFrame, SampleLabelAndDetectorNumber) {
  struct Case {
    std::string name_line;
    int detector;
    std::string label;
  };
  const Case cases[] = {
      {"Fe  sample", 11, "Fe  sample          Detector 11"},
      {"", 12, "          Detector 12"},
      {std::string("ab\0cd  \0", 8), 1, "ab cd          Detector 1"},
      // Only the first 30 characters of the name line are shown.
      {"abcdefghijklmnopqrstuvwxyz0123456789", 2,
       "abcdefghijklmnopqrstuvwxyz0123          Detector 2"},
  };
  for (const Case& c : cases) {
    t.s.data_file_state.name_line = c.name_line;
    t.s.data_file_state.jdetect = c.detector;
    draw_plot_frame(t.s, t.s.current_pattern.y_values);
    EXPECT_EQ(page().all(PlotCallKind::mtxt)[2]->text, pad(c.label, 80)) << c.label;
  }
}

TEST_F(PlotFrame, LongNamesAreShownCutAndTitleTwoToSeventyNine) {
  t.s.current_pattern.data_file_name = std::string(130, 'p');
  t.s.plot_titles.titles[2] = std::string(80, 't');
  draw_plot_frame(t.s, t.s.current_pattern.y_values);
  const auto m = page().all(PlotCallKind::mtxt);
  EXPECT_EQ(m[0]->text, std::string(79, 't'));
  EXPECT_EQ(m[1]->text, std::string(120, 'p'));
  EXPECT_EQ(t.s.current_pattern.data_file_name.size(), 130u);
}

// Titles, names and paths come from files (a chi file written on Windows names its image with
// backslashes) or from the user: they are drawn as they stand, each backslash a backslash and no
// PGPLOT escape (\d subscript, \f font, \u superscript) taken from them.
TEST_F(PlotFrame, TitlesAndNamesAreDrawnAsTheyStand) {
  t.s.plot_titles.titles[1] = "C:\\data\\fe\\CeO2_001.tif";
  t.s.plot_titles.titles[2] = "\\u2 \\gl";
  t.s.current_pattern.data_file_name = "/data/x\\d.001";
  t.s.data_file_state.name_line = "a\\fb";
  draw_plot_frame(t.s, t.s.current_pattern.y_values);
  EXPECT_EQ(page().first(PlotCallKind::lab)->text, "C:\\\\data\\\\fe\\\\CeO2\\_001.tif");
  const auto m = page().all(PlotCallKind::mtxt);
  EXPECT_EQ(m[0]->text, "\\\\u2 \\\\gl");
  EXPECT_EQ(m[1]->text, pad("/data/x\\\\d.001", 81));
  EXPECT_EQ(m[2]->text, pad("a\\\\fb          Detector 3", 81));
}

TEST_F(PlotFrame, PrintingDoesNotEraseAndOtherArraysAreDrawn) {
  const PlotDevice* dev = t.plot.device(t.s.current_pattern.main_device);
  draw_plot_frame(t.s, t.s.current_pattern.y_values);
  // A frame on screen starts two pages (the erase, then pgenv); a printed one only pgenv's.
  std::uint64_t v0 = dev->version();
  draw_plot_frame(t.s, t.s.current_pattern.y_values);
  const std::uint64_t erased = dev->version() - v0;
  t.s.plot_settings.printing_flag = 1;
  OneBased<float, kMaxPoints> wave{};
  wave[1] = 7.0f;
  v0 = dev->version();
  draw_plot_frame(t.s, wave);
  EXPECT_EQ(dev->version() - v0, erased - 1);
  EXPECT_EQ(dev->page().first(PlotCallKind::line)->y[0], 7.0f);

  // An array shorter than the pattern is drawn only as far as it goes.
  t.s.current_pattern.npts = 10;
  std::vector<float> segment = {0.0f, 1.0f, 2.0f, 3.0f};
  draw_plot_frame(t.s, segment);
  EXPECT_EQ(dev->page().first(PlotCallKind::line)->x.size(), 3u);
  EXPECT_EQ(dev->page().first(PlotCallKind::pt), nullptr);

  // A pattern of one point, which no line shows, is marked.
  t.s.current_pattern.npts = 1;
  t.s.current_pattern.x_values[1] = 10.0f;
  t.s.current_pattern.y_values[1] = 150.0f;
  draw_plot_frame(t.s, t.s.current_pattern.y_values);
  const PlotCall* point = dev->page().first(PlotCallKind::pt);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->x, std::vector<float>{10.0f});
  EXPECT_EQ(point->y, std::vector<float>{150.0f});
}

}  // namespace
}  // namespace varesko

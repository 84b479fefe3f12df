#include "platform/plot.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/pcl.h"
#include "platform/plot_render.h"
#include "unit/support/file_size_limit.h"
#include "unit/support/plot_test_frontend.h"
#include "unit/support/test_session.h"

// fontconfig (under cairo, under giza) keeps its configuration for the life of the process;
// the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace varesko {
namespace {

using test_support::read_file;

namespace fs = std::filesystem;
using test_support::PlotTestFrontend;

constexpr const char* main_spec = "Varesko Main Graphics Window/W9";

// What the program does after opening a plotting window.
int open_like_startup(Plot& plot, std::string_view spec) {
  const int id = plot.pgopen(spec);
  if (id <= 0) return id;
  plot.pgask(false);
  plot.pgpage();
  plot.pgscr(1, 0, 0, 0);
  plot.pgscr(0, 1, 1, 1);
  plot.pgeras();
  return id;
}

std::vector<std::string> folder_listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "plot-test-XXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// ---------------------------------------------------------------------------------------------
// Opening devices

TEST(PlotOpen, ScreenTypesOpenWindowsOfTheirSizeTitledWithTheTextBeforeTheSlash) {
  struct Case {
    const char* spec;
    const char* title;
    int width, height;
  };
  const Case cases[] = {
      {"Varesko Main Graphics Window/W9", "Varesko Main Graphics Window", 800, 600},
      {"Varesko Main Graphics Window/WV", "Varesko Main Graphics Window", 640, 480},
      {"Small/WS", "Small", 800, 600},
      {"Wide/WX", "Wide", 1200, 768},
      {"Big/wz", "Big", 1280, 1024},
      {"X/XW", "X", 800, 600},
      {"X/XWINDOW", "X", 800, 600},
      {"Varesko Strain Estimate - Graphics Window/W9", "Varesko Strain Estimate - Graphics Window",
       800, 600},
  };
  for (const Case& c : cases) {
    PlotTestFrontend fe;
    Plot plot(fe);
    const int id = plot.pgopen(c.spec);
    ASSERT_EQ(id, 1) << c.spec;
    ASSERT_EQ(fe.windows.size(), 1u);
    EXPECT_EQ(fe.windows[0]->title, c.title);
    EXPECT_EQ(fe.windows[0]->width, c.width) << c.spec;
    EXPECT_EQ(fe.windows[0]->height, c.height) << c.spec;
    EXPECT_EQ(fe.windows[0]->source.device_spec(), c.spec);
    EXPECT_TRUE(plot.device(id)->is_screen());
    EXPECT_EQ(plot.device(id)->page_number(), 1);
  }
}

TEST(PlotOpen, BadSpecificationsFailCleanly) {
  TempDir dir;
  const std::string no_folder = (dir.path / "missing" / "out.ps").string() + "/CPS";
  const char* specs[] = {"?",           "",      "   ",  "no slash",
                         "out.ps/VCPS", "x/W10", "/XYZ", no_folder.c_str()};
  for (const char* spec : specs) {
    PlotTestFrontend fe;
    Plot plot(fe);
    EXPECT_LE(plot.pgopen(spec), 0) << spec;
    EXPECT_EQ(plot.open_count(), 0);
    EXPECT_TRUE(fe.windows.empty());
    EXPECT_FALSE(plot.warnings().empty());
  }
}

TEST(PlotOpen, NoWindowFromTheFrontEndFails) {
  PlotTestFrontend fe;
  fe.refuse_windows = true;
  Plot plot(fe);
  EXPECT_LE(plot.pgopen(main_spec), 0);
  EXPECT_EQ(plot.current(), nullptr);
}

TEST(PlotOpen, AtMostEightDevicesAndAFreedIdIsUsedAgain) {
  PlotTestFrontend fe;
  Plot plot(fe);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(plot.pgopen("Window " + std::to_string(i) + "/W9"), i);
  EXPECT_LE(plot.pgopen("Ninth/W9"), 0);
  EXPECT_EQ(fe.windows.size(), 8u);
  plot.pgslct(3);
  plot.pgclos();
  EXPECT_EQ(fe.windows_destroyed, 1);
  EXPECT_EQ(fe.window("Window 3"), nullptr);
  EXPECT_EQ(plot.pgopen("Again/W9"), 3);
  EXPECT_EQ(plot.open_count(), 8);
}

TEST(PlotOpen, SelectingAClosedOrUnknownIdIsIgnored) {
  PlotTestFrontend fe;
  Plot plot(fe);
  const int a = plot.pgopen("A/W9");
  const int b = plot.pgopen("B/W9");
  plot.pgslct(a);
  plot.pgclos();
  plot.pgslct(b);
  plot.pgslct(a);   // closed
  plot.pgslct(0);   // unknown
  plot.pgslct(99);  // out of range
  int id = -1;
  plot.pgqid(id);
  EXPECT_EQ(id, b);
  EXPECT_GE(plot.warnings().size(), 3u);

  // With nothing selected every call is ignored.
  plot.pgclos();
  plot.pgqid(id);
  EXPECT_EQ(id, 0);
  const float x[2] = {0, 1};
  plot.pgline(2, x, x);
  plot.pgenv(0, 1, 0, 1, 0, 0);
  plot.pgmtxt("T", 1, 0.5f, 0.5f, "lost");
  float cx = 0, cy = 0;
  char ch = 'q';
  EXPECT_EQ(plot.pgcurs(cx, cy, ch), 0);
  EXPECT_EQ(ch, 'q');
}

// ---------------------------------------------------------------------------------------------
// Display lists

TEST(PlotDisplayList, StartupLeavesOneEmptyWhitePage) {
  PlotTestFrontend fe;
  Plot plot(fe);
  const int id = open_like_startup(plot, main_spec);
  ASSERT_EQ(id, 1);
  const PlotDevice& dev = *plot.device(id);
  // pgpage and pgeras on an empty page start it again in place.
  ASSERT_EQ(dev.pages().size(), 1u);
  EXPECT_EQ(dev.page().number, 1);
  EXPECT_EQ(dev.page().cut, PageCut::eras);
  EXPECT_TRUE(dev.page().calls.empty());
  EXPECT_EQ(dev.page().start.colours[0], (PlotColour{1, 1, 1}));
  EXPECT_EQ(dev.page().start.colours[1], (PlotColour{0, 0, 0}));
  EXPECT_EQ(dev.page().start.colours[2], (PlotColour{1, 0, 0}));  // PGPLOT's table
  EXPECT_FALSE(dev.ask());
}

// The frame as the plot routines draw it: erase, colour, height, env, labels, curve, texts.
void draw_frame(Plot& plot, int colour, const char* title) {
  plot.pgeras();
  plot.pgsci(colour);
  plot.pgsch(1.25f);
  plot.pgenv(1, 4096, 0, 1000, 0, 1);
  plot.pglab("Channel Number", "Intensity", title);
  const float x[3] = {1, 2000, 4096}, y[3] = {10, 900, 20};
  plot.pgline(3, x, y);
  plot.pgmtxt("T", 1.0f, 0.5f, 0.5f, "second title");
  plot.pgsch(0.625f);
  plot.pgmtxt("B", 6.4f, 1.0f, 1.0f, "/data/P3.3-GPa_T1950C.001");
}

TEST(PlotDisplayList, PagesAreCutAtPageEnvAndEras) {
  PlotTestFrontend fe;
  Plot plot(fe);
  const int id = open_like_startup(plot, main_spec);
  const PlotDevice& dev = *plot.device(id);

  draw_frame(plot, 1, "Fe scan");
  ASSERT_EQ(dev.page().number, 1);  // the empty start page was used
  EXPECT_EQ(dev.page().cut, PageCut::env);
  const PlotPage& p1 = dev.page();
  ASSERT_EQ(p1.calls.size(), 6u);
  EXPECT_EQ(p1.calls[0].kind, PlotCallKind::env);
  EXPECT_EQ(p1.calls[0].num, (std::vector<float>{1, 4096, 0, 1000, 0, 1}));
  EXPECT_EQ(p1.calls[0].ci, 1);
  EXPECT_FLOAT_EQ(p1.calls[0].ch, 1.25f);
  EXPECT_EQ(p1.start.ci, 1);  // sci and sch before pgenv went into the page's start state
  EXPECT_FLOAT_EQ(p1.start.ch, 1.25f);
  EXPECT_EQ(p1.first(PlotCallKind::lab)->text, "Fe scan");
  EXPECT_EQ(p1.first(PlotCallKind::line)->x.size(), 3u);
  EXPECT_EQ(p1.texts(), (std::vector<std::string>{"Channel Number", "Intensity", "Fe scan",
                                                  "second title", "/data/P3.3-GPa\\_T1950C.001"}));
  const PlotCall* path = p1.last(PlotCallKind::mtxt);
  EXPECT_EQ(path->side, "B");
  EXPECT_EQ(path->num, (std::vector<float>{6.4f, 1.0f, 1.0f}));
  EXPECT_FLOAT_EQ(path->ch, 0.625f);

  // Marks after the frame stay on its page.
  const float mx = 100, my = 500;
  plot.pgsci(3);
  plot.pgpt(1, &mx, &my, 'A');
  EXPECT_EQ(dev.page().number, 1);
  EXPECT_EQ(dev.page().last(PlotCallKind::pt)->num[0], 'A');
  EXPECT_EQ(dev.page().last(PlotCallKind::pt)->ci, 3);

  // Each of pgeras, pgpage and pgenv after drawing starts a new page.
  plot.pgeras();
  EXPECT_EQ(dev.page().number, 2);
  EXPECT_EQ(dev.page().cut, PageCut::eras);
  plot.pgmove(1, 1);
  plot.pgdraw(2, 2);
  plot.pgpage();
  EXPECT_EQ(dev.page().number, 3);
  EXPECT_EQ(dev.page().cut, PageCut::page);
  plot.pgpoint(1, &mx, &my, 5);
  plot.pgenv(0, 10, 0, 5, 0, 0);
  EXPECT_EQ(dev.page().number, 4);
  EXPECT_EQ(dev.page().cut, PageCut::env);
  // A new page keeps the state in force: colour, height and the frame of the last pgenv.
  EXPECT_EQ(dev.page().start.ci, 3);
  EXPECT_FLOAT_EQ(dev.page().start.ch, 0.625f);
  ASSERT_TRUE(dev.page().start.frame.has_value());
  EXPECT_EQ(dev.page().start.frame->xmax, 4096);
  EXPECT_EQ(dev.pages().size(), 4u);
  EXPECT_EQ(dev.pages()[1].count(PlotCallKind::draw), 1);
}

TEST(PlotDisplayList, ScreenDevicesKeepTheirLastPagesOnly) {
  PlotTestFrontend fe;
  Plot plot(fe);
  open_like_startup(plot, main_spec);
  for (int i = 0; i < 40; ++i) plot.pgenv(0, 1.0f + static_cast<float>(i), 0, 1, 0, 0);
  const PlotDevice& dev = *plot.current();
  EXPECT_EQ(dev.page_number(), 40);
  EXPECT_LE(dev.pages().size(), 16u);
  EXPECT_EQ(dev.page().first(PlotCallKind::env)->num[1], 40.0f);
}

TEST(PlotDisplayList, InvalidLimitsAndShortArraysDrawNothing) {
  PlotTestFrontend fe;
  Plot plot(fe);
  open_like_startup(plot, main_spec);
  const float x[1] = {1};
  plot.pgenv(5, 5, 0, 1, 0, 0);
  plot.pgenv(0, 1, 2, 2, 0, 0);
  plot.pgenv(0, NAN, 0, 1, 0, 0);
  plot.pgline(1, x, x);
  plot.pgline(5, nullptr, x);
  plot.pgpt(0, x, x, 1);
  EXPECT_TRUE(plot.current()->page().calls.empty());
  EXPECT_EQ(plot.current()->page_number(), 1);
}

TEST(PlotDisplayList, StateIsKeptPerDeviceAcrossSelect) {
  PlotTestFrontend fe;
  Plot plot(fe);
  const int main = open_like_startup(plot, main_spec);
  plot.pgsci(4);
  plot.pgsch(1.25f);
  plot.pgscr(8, 0.2f, 0.3f, 0.4f);
  const int extra = open_like_startup(plot, "Varesko E-calibration Graphics Window/W9");
  EXPECT_EQ(plot.current()->colour_index(), 1);
  EXPECT_FLOAT_EQ(plot.current()->char_height(), 1.0f);
  EXPECT_EQ(plot.current()->colour(8), (PlotColour{1, 0.5f, 0}));
  plot.pgsci(2);
  plot.pgsch(0.8f);
  plot.pgscr(8, 1, 1, 1);
  plot.pgslct(main);
  EXPECT_EQ(plot.current()->colour_index(), 4);
  EXPECT_FLOAT_EQ(plot.current()->char_height(), 1.25f);
  EXPECT_EQ(plot.current()->colour(8), (PlotColour{0.2f, 0.3f, 0.4f}));
  plot.pgmtxt("T", 1, 0.5f, 0.5f, "on main");
  EXPECT_EQ(plot.device(main)->page().last(PlotCallKind::mtxt)->ci, 4);
  EXPECT_EQ(plot.device(extra)->page().count(PlotCallKind::mtxt), 0);
  EXPECT_EQ(plot.device(extra)->colour_index(), 2);

  // Out-of-range values: PGPLOT draws an unknown colour index in 1; colours clamp to 0..1.
  plot.pgsci(300);
  EXPECT_EQ(plot.current()->colour_index(), 1);
  plot.pgscr(2, 1.5f, -1, 0.5f);
  EXPECT_EQ(plot.current()->colour(2), (PlotColour{1, 0, 0.5f}));
  plot.pgscr(256, 0, 0, 0);
  plot.pgscr(-1, 0, 0, 0);
  EXPECT_EQ(plot.current()->colour(255), (PlotColour{0, 0, 0}));
}

TEST(PlotDisplayList, EveryCallBumpsTheVersionAndTellsTheWindow) {
  PlotTestFrontend fe;
  Plot plot(fe);
  const int id = open_like_startup(plot, main_spec);
  const auto v0 = plot.device(id)->version();
  const int c0 = fe.windows[0]->changes;
  plot.pgmove(0, 0);
  plot.pgdraw(1, 1);
  plot.pgeras();
  EXPECT_EQ(plot.device(id)->version(), v0 + 3);
  EXPECT_EQ(fe.windows[0]->changes, c0 + 3);
}

// ---------------------------------------------------------------------------------------------
// Cursor

TEST(PlotCursor, KeysComeBackWithTheirWorldPosition) {
  PlotTestFrontend fe;
  Plot plot(fe);
  open_like_startup(plot, main_spec);
  plot.pgenv(0, 100, 0, 50, 0, 1);
  fe.answers.push_back(PlotTestFrontend::key(12.5, 30.25, 'p'));
  float x = 50, y = 25;
  char ch = 0;
  ASSERT_EQ(plot.pgcurs(x, y, ch), 1);
  EXPECT_EQ(fe.windows[0]->start_x, 50);
  EXPECT_EQ(fe.windows[0]->start_y, 25);
  EXPECT_FLOAT_EQ(x, 12.5f);
  EXPECT_FLOAT_EQ(y, 30.25f);
  EXPECT_EQ(ch, 'p');
}

TEST(PlotCursor, AnExtendedKeyIsTwoKeysNulThenItsCode) {
  PlotTestFrontend fe;
  Plot plot(fe);
  const int main = open_like_startup(plot, main_spec);
  const int other = open_like_startup(plot, "Other/W9");
  plot.pgslct(main);
  fe.answers.push_back(PlotTestFrontend::key(5, 6, 133, true));  // F11
  fe.answers.push_back(PlotTestFrontend::key(7, 8, 'a'));
  fe.answers.push_back(PlotTestFrontend::key(9, 9, 'b'));
  float x = 0, y = 0;
  char ch = 'z';
  ASSERT_EQ(plot.pgcurs(x, y, ch), 1);
  EXPECT_EQ(ch, '\0');
  EXPECT_EQ(fe.windows[0]->waits, 1);

  // The code is held by the device that read the key: another device waits as usual.
  plot.pgslct(other);
  ASSERT_EQ(plot.pgcurs(x, y, ch), 1);
  EXPECT_EQ(ch, 'a');

  plot.pgslct(main);
  x = y = 0;
  ASSERT_EQ(plot.pgcurs(x, y, ch), 1);
  EXPECT_EQ(static_cast<unsigned char>(ch), 133);
  EXPECT_FLOAT_EQ(x, 5);
  EXPECT_FLOAT_EQ(y, 6);
  EXPECT_EQ(fe.windows[0]->waits, 1);  // no second wait
  ASSERT_EQ(plot.pgcurse(x, y, ch), 1);
  EXPECT_EQ(ch, 'b');
  EXPECT_EQ(fe.windows[0]->waits, 2);
}

TEST(PlotCursor, AFailedWaitReturnsZeroAndNoKey) {
  const WaitStatus failures[] = {WaitStatus::busy, WaitStatus::closed};
  for (WaitStatus status : failures) {
    PlotTestFrontend fe;
    Plot plot(fe);
    open_like_startup(plot, main_spec);
    fe.answers.push_back(PlotTestFrontend::status(status));
    float x = 3, y = 4;
    char ch = 'k';
    EXPECT_EQ(plot.pgcurs(x, y, ch), 0);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(ch, 'k');
  }
  // No answer left: the wait ends "closed".
  PlotTestFrontend fe;
  Plot plot(fe);
  open_like_startup(plot, main_spec);
  float x = 0, y = 0;
  char ch = 0;
  EXPECT_EQ(plot.pgcurs(x, y, ch), 0);
}

TEST(PlotCursor, FileDevicesHaveNoCursor) {
  TempDir dir;
  PlotTestFrontend fe;
  Plot plot(fe);
  ASSERT_GT(plot.pgopen((dir.path / "out.ps").string() + "/CPS"), 0);
  fe.answers.push_back(PlotTestFrontend::key(1, 1, 'a'));
  float x = 0, y = 0;
  char ch = 0;
  EXPECT_EQ(plot.pgcurs(x, y, ch), 0);
  EXPECT_EQ(fe.answers.size(), 1u);
}

TEST(PlotCursor, ClosingTheDeviceInsideItsWaitEndsTheWaitWithZero) {
  PlotTestFrontend fe;
  Plot plot(fe);
  const int main = open_like_startup(plot, main_spec);
  const int extra = open_like_startup(plot, "Extra/W9");
  fe.answers.push_back(PlotTestFrontend::key(1, 1, 'a'));
  fe.during_wait = [&] {
    // A command chosen while the cursor waits closes the window and selects the main one.
    plot.pgslct(extra);
    plot.pgclos();
    plot.pgslct(main);
  };
  plot.pgslct(extra);
  float x = 0, y = 0;
  char ch = 0;
  EXPECT_EQ(plot.pgcurs(x, y, ch), 0);
  EXPECT_EQ(fe.windows_destroyed, 1);  // after the wait had returned
  EXPECT_EQ(plot.device(extra), nullptr);
  ASSERT_NE(plot.last_closed(), nullptr);
  EXPECT_EQ(plot.last_closed()->spec(), "Extra/W9");
  int id = 0;
  plot.pgqid(id);
  EXPECT_EQ(id, main);
}

TEST(PlotCursor, PagePromptIsACursorWaitUntilSwitchedOff) {
  PlotTestFrontend fe;
  Plot plot(fe);
  plot.pgopen(main_spec);          // prompting is on after pgopen, as in PGPLOT
  plot.pgenv(0, 10, 0, 10, 0, 0);  // empty page: no prompt
  EXPECT_EQ(fe.windows[0]->waits, 0);
  fe.answers.push_back(PlotTestFrontend::key(0, 0, 13));
  plot.pgenv(0, 20, 0, 10, 0, 0);  // the page has a drawing: prompt first
  EXPECT_EQ(fe.windows[0]->waits, 1);
  EXPECT_EQ(fe.windows[0]->start_x, 5);
  EXPECT_EQ(plot.current()->page_number(), 2);
  plot.pgask(false);
  plot.pgenv(0, 30, 0, 10, 0, 0);
  EXPECT_EQ(fe.windows[0]->waits, 1);
  EXPECT_EQ(plot.current()->page_number(), 3);
}

TEST(PlotCursor, APageStartedAfterThePromptStaysOnTheAskingDevice) {
  PlotTestFrontend fe;
  Plot plot(fe);
  const int main = plot.pgopen(main_spec);
  const int other = open_like_startup(plot, "Other/W9");
  plot.pgslct(main);
  plot.pgenv(0, 10, 0, 10, 0, 0);
  fe.answers.push_back(PlotTestFrontend::key(0, 0, 13));
  fe.during_wait = [&] { plot.pgslct(other); };  // a command chosen during the prompt
  plot.pgenv(0, 20, 0, 10, 0, 0);
  EXPECT_EQ(plot.device(main)->page_number(), 2);
  EXPECT_EQ(plot.device(main)->page().first(PlotCallKind::env)->num[1], 20);
  EXPECT_TRUE(plot.device(other)->page().calls.empty());
}

// ---------------------------------------------------------------------------------------------
// Rendering

// Centre of the pixels of one primary colour (channel 0 red, 1 green, 2 blue), each weighted
// by how much that channel stands out of the other two: lines are drawn anti-aliased, one
// pixel wide, so few pixels have the pure colour; black and grey weigh nothing.
struct Centroid {
  double x = 0, y = 0;
  int n = 0;  // pixels counted
};
Centroid centroid_of(const RenderedPage& img, int channel) {
  Centroid c;
  double sx = 0, sy = 0, sw = 0;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = &img.rgb[(static_cast<std::size_t>(y) * img.width + x) * 3];
      const int others = std::max(p[(channel + 1) % 3], p[(channel + 2) % 3]);
      const double w = (p[channel] - others) / 255.0;
      if (w > 0.2) {
        sx += w * (x + 0.5);
        sy += w * (y + 0.5);
        sw += w;
        ++c.n;
      }
    }
  }
  if (sw > 0) {
    c.x = sx / sw;
    c.y = sy / sw;
  }
  return c;
}

TEST(PlotRender, WorldToPixelMapMatchesTheDrawnPageWithinOnePixel) {
  PlotTestFrontend fe;
  Plot plot(fe);
  open_like_startup(plot, main_spec);
  plot.pgenv(0, 100, 0, 50, 0, 1);
  const float vx[2] = {30, 30}, vy[2] = {5, 45};   // a vertical red line at x = 30
  const float hx[2] = {10, 90}, hy[2] = {20, 20};  // a horizontal blue line at y = 20
  plot.pgsci(2);
  plot.pgline(2, vx, vy);
  plot.pgsci(4);
  plot.pgline(2, hx, hy);
  // The same frame carried over an erase: the map must not change.
  for (const bool erased : {false, true}) {
    if (erased) {
      plot.pgeras();
      plot.pgsci(2);
      plot.pgline(2, vx, vy);
      plot.pgsci(4);
      plot.pgline(2, hx, hy);
    }
    for (const auto& [w, h] : {std::pair{800, 600}, std::pair{1280, 1024}}) {
      const RenderedPage img = plot.current()->render(w, h);
      ASSERT_EQ(img.width, w);
      ASSERT_EQ(img.height, h);
      ASSERT_EQ(img.rgb.size(), static_cast<std::size_t>(w * h * 3));
      ASSERT_TRUE(img.map.valid);
      const Centroid red = centroid_of(img, 0);
      const Centroid blue = centroid_of(img, 2);
      ASSERT_GT(red.n, 10);
      ASSERT_GT(blue.n, 10);
      EXPECT_NEAR(red.x, img.map.to_pixel_x(30), 1.0) << w << "x" << h << " erased " << erased;
      EXPECT_NEAR(blue.y, img.map.to_pixel_y(20), 1.0) << w << "x" << h << " erased " << erased;
      EXPECT_NEAR(img.map.to_world_x(img.map.to_pixel_x(30)), 30, 1e-3);
      EXPECT_NEAR(img.map.to_world_y(img.map.to_pixel_y(20)), 20, 1e-3);
      // The background is colour 0, set white.
      EXPECT_EQ(img.rgb[0], 255);
      EXPECT_EQ(img.rgb[1], 255);
      EXPECT_EQ(img.rgb[2], 255);
    }
  }
}

// What a plotting window shows is pixel for pixel what giza draws for the page, whether the
// device renders the page or hands back the picture of a page drawn the same way before; a page
// that differs in anything drawn, in the colours it starts with or in size is rendered anew.
TEST(PlotRender, EveryPictureIsWhatGizaDrawsForThePage) {
  PlotTestFrontend fe;
  Plot plot(fe);
  open_like_startup(plot, main_spec);
  const float x[3] = {1, 50, 100}, y[3] = {1, 9, 2};
  auto draw = [&](bool marker) {
    plot.pgeras();
    plot.pgsci(1);
    plot.pgenv(1, 100, 0, 10, 0, 1);
    plot.pglab("Channel Number", "Intensity", "Fe scan");
    plot.pgline(3, x, y);
    if (marker) {
      const float px = 50, py = 5;
      plot.pgsci(3);
      plot.pgpt(1, &px, &py, 'a');
    }
  };
  auto direct = [&](int w, int h) {
    return plot_render::page_to_image(plot.current()->page(), w, h, plot_render::Colours::as_set);
  };
  auto same = [](const RenderedPage& a, const RenderedPage& b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb &&
           a.map.vx1 == b.map.vx1 && a.map.wx2 == b.map.wx2 && a.map.valid == b.map.valid;
  };

  draw(false);
  const RenderedPage first = plot.current()->render(400, 300);
  ASSERT_EQ(first.width, 400);
  EXPECT_TRUE(same(first, direct(400, 300)));

  draw(false);  // the same page drawn again
  EXPECT_TRUE(same(plot.current()->render(400, 300), first));
  // A window takes the kept picture itself, not a copy of it.
  const auto shared = plot.current()->render_shared(400, 300);
  EXPECT_EQ(plot.current()->render_shared(400, 300).get(), shared.get());
  EXPECT_TRUE(same(*shared, first));

  draw(true);  // one marker more
  const RenderedPage marked = plot.current()->render(400, 300);
  EXPECT_TRUE(same(marked, direct(400, 300)));
  EXPECT_NE(marked.rgb, first.rgb);

  const RenderedPage larger = plot.current()->render(500, 300);
  EXPECT_TRUE(same(larger, direct(500, 300)));

  plot.pgscr(1, 1, 0, 0);  // the same calls on a page that starts with another colour 1
  draw(false);
  const RenderedPage red = plot.current()->render(400, 300);
  EXPECT_TRUE(same(red, direct(400, 300)));
  EXPECT_NE(red.rgb, first.rgb);

  plot.pgscr(1, 0, 0, 0);
  draw(false);
  EXPECT_TRUE(same(plot.current()->render(400, 300), first));
}

TEST(PlotRender, RawBytesNoLongerStopThePage) {
  // giza stops drawing a page at a byte above 127; the filter keeps the line after it.
  PlotTestFrontend fe;
  Plot plot(fe);
  open_like_startup(plot, main_spec);
  plot.pgenv(0, 100, 0, 50, 0, 1);
  plot.pgmtxt("T", 1, 0.5f, 0.5f,
              "d (\xC5) 25\xB0"
              "C \xCE\xBB");
  const float vx[2] = {30, 30}, vy[2] = {5, 45};
  plot.pgsci(2);
  plot.pgline(2, vx, vy);
  const RenderedPage img = plot.current()->render(800, 600);
  EXPECT_GT(centroid_of(img, 0).n, 10);
}

TEST(PlotRender, MonochromeMapsEveryIndexAboveZeroToBlack) {
  PlotPage page;
  page.start.colours[0] = {1, 1, 1};
  PlotCall env;
  env.kind = PlotCallKind::env;
  env.num = {0, 10, 0, 10, 0, -2};  // no box
  page.calls.push_back(env);
  PlotCall sci;
  sci.kind = PlotCallKind::sci;
  sci.num = {2};  // red
  page.calls.push_back(sci);
  PlotCall line;
  line.kind = PlotCallKind::line;
  line.x = {5, 5};
  line.y = {1, 9};
  page.calls.push_back(line);
  PlotCall scr;  // a colour set later is mapped too
  scr.kind = PlotCallKind::scr;
  scr.num = {2, 0, 1, 0};  // index 2 becomes green
  page.calls.push_back(scr);
  line.x = {2, 8};
  line.y = {5, 5};
  page.calls.push_back(line);

  const RenderedPage colour =
      plot_render::page_to_image(page, 200, 200, plot_render::Colours::as_set);
  EXPECT_GT(centroid_of(colour, 0).n, 10);
  EXPECT_GT(centroid_of(colour, 1).n, 10);
  const RenderedPage mono = plot_render::page_to_image(page, 200, 200, plot_render::Colours::mono);
  ASSERT_EQ(mono.width, 200);
  int dark = 0;
  for (std::size_t i = 0; i < mono.rgb.size(); i += 3) {
    const auto r = mono.rgb[i], g = mono.rgb[i + 1], b = mono.rgb[i + 2];
    EXPECT_TRUE(r == g && g == b) << "pixel " << i / 3 << " is not grey";
    if (r < 200) ++dark;
    if (r != g || g != b) break;
  }
  EXPECT_GT(dark, 20);
}

TEST(PlotRender, RenderPngWritesTheCurrentPage) {
  TempDir dir;
  PlotTestFrontend fe;
  Plot plot(fe);
  open_like_startup(plot, main_spec);
  plot.pgenv(0, 1, 0, 1, 0, 0);
  const fs::path out = dir.path / "snap shot.png";
  ASSERT_TRUE(plot.current()->render_png(out.string(), 320, 240));
  RenderedPage back;
  ASSERT_TRUE(plot_render::read_png_rgb(out.string(), back));
  EXPECT_EQ(back.width, 320);
  EXPECT_EQ(back.height, 240);
  EXPECT_EQ(folder_listing(dir.path), std::vector<std::string>{"snap shot.png"});
  EXPECT_FALSE(plot.current()->render_png((dir.path / "no" / "such.png").string(), 320, 240));
  EXPECT_EQ(plot.current()->render(0, 10).width, 0);
}

// ---------------------------------------------------------------------------------------------
// Print files

// The colour settings of a PostScript page description: "r g b rg" (or RG) and "v g" (or G),
// each returned as its operands and operator ("0 0 0 rg").
std::vector<std::string> postscript_colours(const std::string& ps) {
  std::vector<std::string> words;
  std::string word;
  for (char c : ps + " ") {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  auto number = [](const std::string& w) {
    return !w.empty() && w.find_first_not_of("0123456789.") == std::string::npos;
  };
  std::vector<std::string> found;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& op = words[i];
    if ((op == "rg" || op == "RG") && i >= 3 && number(words[i - 3]) && number(words[i - 2]) &&
        number(words[i - 1])) {
      found.push_back(words[i - 3] + " " + words[i - 2] + " " + words[i - 1] + " " + op);
    } else if ((op == "g" || op == "G") && i >= 1 && number(words[i - 1])) {
      found.push_back(words[i - 1] + " " + op);
    }
  }
  return found;
}

void draw_print_page(Plot& plot) {
  plot.pgsci(2);
  plot.pgsch(1.25f);
  plot.pgenv(1, 100, 0, 10, 0, 1);
  plot.pglab("Channel Number", "Intensity", "Fe_scan 25\xB0");
  const float x[3] = {1, 50, 100}, y[3] = {1, 9, 2};
  plot.pgsci(3);
  plot.pgline(3, x, y);
  plot.pgsci(4);
  plot.pgmtxt("LV", -2, 0.9f, 0, "  a   50.000");
  const float px = 50, py = 9;
  plot.pgpt(1, &px, &py, 'a');
}

TEST(PlotFiles, PostScriptIsWrittenUnderExactlyTheNameAsked) {
  struct Case {
    const char* name;
    const char* type;
  };
  const Case cases[] = {
      {"out.ps", "/CPS"},
      {"spectrum.out", "/CPS"},
      {"noext", "/PS"},
      {"with blanks.ps", "/ps "},
      {"sub dir/P3.3-GPa-T1950C-408psi-Fe-scan.ps", "/cps"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (std::string_view(c.name).starts_with("sub dir")) fs::create_directory(dir.path / "sub dir");
    PlotTestFrontend fe;
    Plot plot(fe);
    const fs::path target = dir.path / c.name;
    const int id = plot.pgopen(target.string() + c.type);
    ASSERT_GT(id, 0) << c.name;
    EXPECT_EQ(plot.device(id)->file_name(), target.string());
    draw_print_page(plot);
    plot.pgclos();
    ASSERT_TRUE(fs::is_regular_file(target)) << c.name;
    EXPECT_EQ(read_file(target).rfind("%!PS", 0), 0u) << c.name;
    // Nothing else is left in the folder (no "spectrum.out.ps", no temporary file).
    std::vector<std::string> expected{target.filename().string()};
    if (target.parent_path() != dir.path) expected = {"sub dir"};
    EXPECT_EQ(folder_listing(dir.path), expected) << c.name;
    EXPECT_EQ(folder_listing(target.parent_path()),
              std::vector<std::string>{target.filename().string()});
  }
}

// A print file or a picture in a folder deep enough that its name runs past what giza keeps
// is written under its own name, and nowhere else (giza alone would write it under the name
// cut short, in a folder further up).
TEST(PlotFiles, AFileOfALongNameIsWrittenUnderThatNameOnly) {
  TempDir dir;
  fs::path deep = dir.path;
  while (deep.string().size() < 300) deep /= "a-rather-long-folder-name.v2";
  fs::create_directories(deep);
  PlotTestFrontend fe;
  Plot plot(fe);
  const fs::path print = deep / "P3.3-GPa-T1950C-408psi-Fe-scan_001.ps";
  const int id = plot.pgopen(print.string() + "/CPS");
  ASSERT_GT(id, 0);
  draw_print_page(plot);
  EXPECT_TRUE(plot.pgclos());
  EXPECT_EQ(read_file(print).rfind("%!PS", 0), 0u);

  open_like_startup(plot, main_spec);
  plot.pgenv(0, 1, 0, 1, 0, 0);
  const fs::path picture = deep / "0001-page1.png";
  ASSERT_TRUE(plot.current()->render_png(picture.string(), 320, 240));
  RenderedPage back;
  ASSERT_TRUE(plot_render::read_png_rgb(picture.string(), back));
  EXPECT_EQ(back.width, 320);

  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir.path)) {
    if (!e.is_directory()) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{picture.string(), print.string()}));
}

TEST(PlotFiles, MonochromePostScriptSetsNoColourButBlack) {
  TempDir dir;
  PlotTestFrontend fe;
  Plot plot(fe);
  ASSERT_GT(plot.pgopen((dir.path / "mono.ps").string() + "/PS"), 0);
  plot.pgscr(5, 0.2f, 0.9f, 0.1f);
  draw_print_page(plot);
  plot.pgsci(5);
  plot.pgmtxt("T", 1, 0.5f, 0.5f, "in colour 5");
  plot.pgclos();
  ASSERT_GT(plot.pgopen((dir.path / "colour.ps").string() + "/CPS"), 0);
  draw_print_page(plot);
  plot.pgclos();

  // giza fills each page with colour 0 (white paper) when it opens; everything drawn is black.
  std::string ps = read_file(dir.path / "mono.ps");
  const std::string paper = "1 g\n0 0 612 459 rectfill\n";
  ASSERT_NE(ps.find(paper), std::string::npos);
  ps.erase(ps.find(paper), paper.size());
  const std::vector<std::string> mono = postscript_colours(ps);
  ASSERT_FALSE(mono.empty());
  for (const std::string& c : mono) {
    EXPECT_TRUE(c == "0 g" || c == "0 G" || c == "0 0 0 rg" || c == "0 0 0 RG") << c;
  }
  // The colour file does set colours (red frame, green line, blue text).
  const std::vector<std::string> colour = postscript_colours(read_file(dir.path / "colour.ps"));
  EXPECT_NE(std::find(colour.begin(), colour.end(), "1 0 0 rg"), colour.end());
  EXPECT_NE(std::find(colour.begin(), colour.end(), "0 1 0 rg"), colour.end());
}

TEST(PlotFiles, PostScriptHasOnePagePerDrawnPage) {
  TempDir dir;
  PlotTestFrontend fe;
  Plot plot(fe);
  ASSERT_GT(plot.pgopen((dir.path / "two.ps").string() + "/CPS"), 0);
  draw_print_page(plot);
  plot.pgpage();
  plot.pgpage();  // an empty page is not printed
  draw_print_page(plot);
  plot.pgclos();
  ASSERT_NE(plot.last_closed(), nullptr);
  EXPECT_EQ(plot.last_closed()->pages().size(), 2u);
  const std::string ps = read_file(dir.path / "two.ps");
  EXPECT_NE(ps.find("%%Pages: 2"), std::string::npos);
}

TEST(PlotFiles, LaserJetFileIsPclRasterUnderTheNameAsked) {
  TempDir dir;
  PlotTestFrontend fe;
  Plot plot(fe);
  const fs::path target = dir.path / "P3.3 scan.hp";
  ASSERT_GT(plot.pgopen(target.string() + "/hj "), 0);
  draw_print_page(plot);
  plot.pgclos();
  EXPECT_EQ(folder_listing(dir.path), std::vector<std::string>{"P3.3 scan.hp"});
  const std::string pcl = read_file(target);
  const std::string start =
      "\x1B"
      "E"
      "\x1B*t150R"
      "\x1B*r1A";
  ASSERT_EQ(pcl.compare(0, start.size(), start), 0);
  const std::string end =
      "\x1B*rB\f\x1B"
      "E";
  ASSERT_GE(pcl.size(), end.size());
  EXPECT_EQ(pcl.compare(pcl.size() - end.size(), end.size(), end), 0);
  // One row command per raster line; some rows carry ink.
  std::size_t rows = 0, inked = 0;
  for (std::size_t pos = pcl.find("\x1B*b"); pos != std::string::npos;
       pos = pcl.find("\x1B*b", pos + 1)) {
    ++rows;
    if (pcl[pos + 3] != '0') ++inked;
  }
  EXPECT_EQ(rows, static_cast<std::size_t>(plot_render::pcl_height));
  EXPECT_GT(inked, 100u);
}

TEST(PlotFiles, PclRowsAreOneBitPerPixelBlackWhereDark) {
  // 10 x 2 pixels: row 0 dark at x = 0 and x = 9, grey (light) at x = 1; row 1 all white.
  std::vector<std::uint8_t> rgb(10 * 2 * 3, 255);
  auto set = [&](int x, int y, std::uint8_t v) {
    for (int k = 0; k < 3; ++k) rgb[(static_cast<std::size_t>(y) * 10 + x) * 3 + k] = v;
  };
  set(0, 0, 0);
  set(1, 0, 200);
  set(9, 0, 100);
  const std::string job = encode_pcl_job({PclImage{10, 2, rgb.data()}}, 150);
  const std::string expected = std::string(
                                   "\x1B"
                                   "E"
                                   "\x1B*t150R"
                                   "\x1B*r1A") +
                               "\x1B*b2W" + std::string("\x80\x40", 2) + "\x1B*b0W" + "\x1B*rB\f" +
                               "\x1B"
                               "E";
  EXPECT_EQ(job, expected);
}

// A file cut short by a full disk is a failure, and the file it was to replace stays as it was.
TEST(PlotFiles, FileCutShortByAFullDiskKeepsTheEarlierFile) {
  for (const char* type : {"snapshot", "/CPS", "/PS", "/HJ"}) {
    SCOPED_TRACE(type);
    TempDir dir;
    PlotTestFrontend fe;
    Plot plot(fe);
    const fs::path target = dir.path / "page.out";
    test_support::write_file(target, "good\n");
    const bool snapshot = std::string_view(type) == "snapshot";
    if (snapshot) {
      open_like_startup(plot, main_spec);
    } else {
      ASSERT_GT(plot.pgopen(target.string() + type), 0);
    }
    draw_print_page(plot);
    {
      test_support::FileSizeLimit full(2000);
      ASSERT_TRUE(full.ok());
      if (snapshot) {
        EXPECT_FALSE(plot.current()->render_png(target.string(), 320, 240));
      } else {
        plot.pgclos();
        EXPECT_EQ(plot.warnings(),
                  std::vector<std::string>{"PGCLOS: cannot write \"" + target.string() + "\""});
      }
    }
    EXPECT_EQ(read_file(target), "good\n");
    EXPECT_EQ(folder_listing(dir.path), std::vector<std::string>{"page.out"});
  }
}

TEST(PlotFiles, ClosingThePlotWritesOpenFiles) {
  TempDir dir;
  {
    PlotTestFrontend fe;
    Plot plot(fe);
    ASSERT_GT(plot.pgopen((dir.path / "left.ps").string() + "/CPS"), 0);
    draw_print_page(plot);
  }
  EXPECT_EQ(folder_listing(dir.path), std::vector<std::string>{"left.ps"});
}

}  // namespace
}  // namespace varesko

// Printing: the print file drawn through the plot layer under plot_file_spec, handed to the
// printer with `lp -d PRINTER FILE` (a recording System stands in for lp), the annotation
// lines and their markers, the failures, and the printer-type items of Utilities II.

#include "display/printing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "display/interactive_plot.h"
#include "display/peak_files.h"
#include "platform/menu_model.h"
#include "platform/plot.h"
#include "platform/script/script_frontend.h"
#include "platform/system.h"
#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

// Stands in for the programs the system starts: records each argument vector and answers
// with a set result.
class RecordingSystem : public System {
 public:
  RecordingSystem() : System(std::vector<std::string>{"varesko"}) {
    isolate_env();
    set_sleeper([](int) {});
  }
  RunResult run(const std::vector<std::string>& argv, bool wait) override {
    runs.push_back(argv);
    waited.push_back(wait);
    return answer;
  }
  std::vector<std::vector<std::string>> runs;
  std::vector<bool> waited;
  RunResult answer{0, ""};
};

// A session in a scratch folder with the main plotting window and a small energy pattern.
struct PrintRig {
  explicit PrintRig(std::string_view script = "")
      : fe(script, test_support::quiet_script_options()),
        units(fe),
        plot(fe),
        session(std::make_unique<Session>(fe, plot, units, sys)),
        s(*session) {
    s.current_pattern.main_device = plot.pgopen("Varesko Main Graphics Window/W9");
    plot.pgask(false);
    CurrentPattern& cp = s.current_pattern;
    cp.npts = 100;
    for (int i = 1; i <= 100; ++i) {
      cp.x_values[static_cast<std::size_t>(i)] = static_cast<float>(i - 1);
      cp.y_values[static_cast<std::size_t>(i)] = i == 51 ? 1000.0f : 10.0f;
    }
    cp.pltbeg = 1.0f;
    cp.pltend = 100.0f;
    cp.ymax = 1000.0f;
    cp.data_file_name = (dir.path() / "Fe-scan.001").string();
    s.detector_calibration.eparam = {0.5, 0.25, 0.0, 0.0};
    s.detector_calibration.two_theta_code = 10.0f;
    s.data_file_state.name_line = "Fe-scan.001";
    s.data_file_state.plot_file_spec = (dir.path() / "Fe-scan.ps/cps").string();
    s.info_level.level = 1;
  }
  void define_printer(const std::string& name) {
    s.printer_settings.printer_name = name;
    s.printer_settings.printer_name_length = static_cast<int>(name.size());
  }
  // The last device closed: the print file's display list.
  const PlotDevice* printed() const { return plot.last_closed(); }
  std::string file(const char* name) const { return (dir.path() / name).string(); }

  ScratchDir dir;
  ScriptFrontend fe;
  RecordingSystem sys;
  Units units;
  Plot plot;
  std::unique_ptr<Session> session;
  Session& s;
};

AnnotationLines lines_of(const std::vector<std::string>& texts) {
  AnnotationLines lines;
  for (std::size_t k = 0; k < texts.size() && k < kMaxAnnotationLines; ++k) lines[k + 1] = texts[k];
  return lines;
}

TEST(Printing, PrintFileTypeAndPrinterCommand) {
  // The suffix chosen when the names are derived decides the file and its device type; the
  // printer type at print time changes nothing of the command.
  struct Case {
    int type_at_naming;
    int type_at_print;
    const char* file;
    PlotDeviceType device;
  };
  const Case cases[] = {
      {1, 1, "Fe-scan.ps", PlotDeviceType::CPS},
      {2, 2, "Fe-scan.ps", PlotDeviceType::PS},
      {3, 3, "Fe-scan.hp", PlotDeviceType::HJ},
      {1, 3, "Fe-scan.ps", PlotDeviceType::CPS},  // switched to HP without a new read
  };
  for (const Case& c : cases) {
    PrintRig r;
    r.s.file_paths.data_dir = r.dir.path().string() + "/";
    r.s.printer_settings.printer_type = c.type_at_naming;
    open_temp_pks(r.s);
    r.s.printer_settings.printer_type = c.type_at_print;
    r.define_printer("office_laser");
    print_plot(r.s, {}, 0, kAnnotationLineLength);

    ASSERT_NE(r.printed(), nullptr) << c.file;
    EXPECT_EQ(r.printed()->type(), c.device) << c.file;
    EXPECT_TRUE(fs::exists(r.file(c.file))) << c.file;
    ASSERT_EQ(r.sys.runs.size(), 1u) << c.file;
    EXPECT_EQ(r.sys.runs[0],
              (std::vector<std::string>{"lp", "-d", "office_laser", r.file(c.file)}));
    EXPECT_TRUE(r.sys.waited[0]);
    EXPECT_NE(r.fe.transcript().find(" cmdline: lp -d office_laser " + r.file(c.file) + "\n"),
              std::string::npos)
        << r.fe.transcript();
    EXPECT_EQ(r.s.plot_settings.printing_flag, 0);
    EXPECT_EQ(r.plot.current()->id(), r.s.current_pattern.main_device);
  }
}

TEST(Printing, TheFrameIsDrawnWithoutEraseAndTheLinesStandCloser) {
  PrintRig r;
  r.s.info_level.level = 3;
  const std::vector<std::string> texts{
      annotation_line('1', 50.0f, 1000.0f, 13.0f, 5.4714f),
      annotation_line('E', 20.5f, 300.0f, 5.625f, 12.6451f),
      annotation_line('.', 30.0f, 400.0f, 8.0f, 8.8911f),
  };
  print_plot(r.s, lines_of(texts), 3, kAnnotationLineLength);

  ASSERT_NE(r.printed(), nullptr);
  const std::vector<PlotPage>& pages = r.printed()->pages();
  const PlotPage& page = pages.back();
  EXPECT_EQ(page.first(PlotCallKind::lab)->xlabel, "Channel Number");
  EXPECT_EQ(page.count(PlotCallKind::line), 1);  // the curve; no erase on the print device

  std::vector<const PlotCall*> lv;
  for (const PlotCall* c : page.all(PlotCallKind::mtxt)) {
    if (c->side == "LV") lv.push_back(c);
  }
  ASSERT_EQ(lv.size(), 3u);
  // 0.95, then down by a thirtieth of the height each (single precision).
  EXPECT_FLOAT_EQ(lv[0]->num[1], 0.95f);
  EXPECT_FLOAT_EQ(lv[1]->num[1], 0.95f - 1.0f / 30.0f);
  EXPECT_FLOAT_EQ(lv[2]->num[1], 0.95f - 2.0f / 30.0f);
  EXPECT_EQ(lv[0]->num[0], -2.0f);
  EXPECT_EQ(lv[0]->ch, 0.8f);
  EXPECT_EQ(lv[1]->text, texts[1]);

  const auto markers = page.all(PlotCallKind::pt);
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_EQ(markers[0]->num[0], '1');
  EXPECT_EQ(markers[1]->num[0], 'E');
  EXPECT_EQ(markers[1]->x[0], 20.5f);
  EXPECT_EQ(markers[1]->y[0], 300.0f);
  EXPECT_EQ(markers[1]->ci, 1);  // the main colour, not the point-and-click colour

  // Each line to the text window after one more blank; no printer: the warning stays out of
  // the text window at level 3.
  EXPECT_NE(r.fe.transcript().find(" " + texts[0] + "\n"), std::string::npos);
  EXPECT_EQ(r.fe.transcript().find("Warning"), std::string::npos);
  EXPECT_TRUE(r.sys.runs.empty());
}

TEST(Printing, NoPrinterKeepsTheFileAndWarns) {
  for (int level : {1, 2, 3, 4}) {
    PrintRig r;
    r.s.info_level.level = level;
    r.s.data_file_state.log_on = 1;
    ASSERT_EQ(r.units.open(r.s.data_file_state.log_unit, r.file("Varesko.log")), 0);
    print_plot(r.s, {}, 0, kAnnotationLineLength);
    r.units.close(r.s.data_file_state.log_unit);

    EXPECT_TRUE(fs::exists(r.file("Fe-scan.ps"))) << level;
    EXPECT_TRUE(r.sys.runs.empty()) << level;
    const bool shown =
        r.fe.transcript().find(std::string(kNoPrinterWarning) + "\n") != std::string::npos;
    EXPECT_EQ(shown, level < 3) << level;
    std::ifstream log(r.file("Varesko.log"));
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line, kNoPrinterWarning) << level;  // the log gets it at every level
  }
}

TEST(Printing, FailuresAreReportedAndNothingIsSentAfterThem) {
  struct Case {
    const char* what;
    void (*set_up)(PrintRig&);
    const char* message;
    bool printer_started;
  };
  const Case cases[] = {
      {"no writable output directory",
       [](PrintRig& r) { r.s.file_paths.output_directory_mode = 2; },
       " Error: can not create printer file.", false},
      {"no plot-file name yet", [](PrintRig& r) { r.s.data_file_state.plot_file_spec.clear(); },
       " Error: can not create printer file.", false},
      {"folder of the print file missing",
       [](PrintRig& r) { r.s.data_file_state.plot_file_spec = r.file("no/such/x.ps/cps"); },
       " Error: can not create printer file.", false},
      {"the print file cannot replace what holds its name",
       [](PrintRig& r) { fs::create_directory(r.file("Fe-scan.ps")); },
       " Error: can not create printer file.", false},
      {"the print file cannot replace what holds its name, after many warnings",
       [](PrintRig& r) {
         for (int i = 0; i < 200; ++i) r.plot.pgslct(99);  // the kept warnings are full
         fs::create_directory(r.file("Fe-scan.ps"));
       },
       " Error: can not create printer file.", false},
      {"lp does not start",
       [](PrintRig& r) {
         r.sys.answer = RunResult{-1, "No such file or directory"};
       },
       " Error: can not print. lp did not start: No such file or directory", true},
      {"lp fails",
       [](PrintRig& r) {
         r.sys.answer = RunResult{1, ""};
       },
       " Error: can not print. lp ended with status 1.", true},
  };
  for (const Case& c : cases) {
    PrintRig r;
    r.define_printer("office_laser");
    c.set_up(r);
    print_plot(r.s, {}, 0, kAnnotationLineLength);
    EXPECT_NE(r.fe.transcript().find(std::string(c.message) + "\n"), std::string::npos)
        << c.what << "\n"
        << r.fe.transcript();
    EXPECT_EQ(r.sys.runs.size(), c.printer_started ? 1u : 0u) << c.what;
    EXPECT_EQ(r.s.plot_settings.printing_flag, 0) << c.what;
    EXPECT_EQ(r.plot.current()->id(), r.s.current_pattern.main_device) << c.what;
  }
}

// A line whose numbers overflowed their fields holds asterisks and does not read back: the
// lines after it are not drawn and nothing is sent to the printer.
TEST(Printing, AnUnreadableAnnotationLineStopsThePrint) {
  PrintRig r;
  r.define_printer("office_laser");
  const std::vector<std::string> texts{
      annotation_line('1', 50.0f, 1000.0f, 13.0f, 5.4714f),
      annotation_line('2', 123456.0f, 1.0f, 0.0f, 0.0f),
      annotation_line('3', 60.0f, 10.0f, 15.5f, 4.0f),
  };
  print_plot(r.s, lines_of(texts), 3, kAnnotationLineLength);
  EXPECT_NE(r.fe.transcript().find("\n error reading dbuff\n"), std::string::npos);
  EXPECT_EQ(r.printed()->page().count(PlotCallKind::pt), 1);
  EXPECT_TRUE(r.sys.runs.empty());
  EXPECT_EQ(r.s.plot_settings.printing_flag, 0);
  EXPECT_EQ(r.plot.current()->id(), r.s.current_pattern.main_device);
}

// A long output directory: the whole device string is used, so the print file keeps its name
// and its device type.
TEST(Printing, ALongSpecificationIsNotCut) {
  PrintRig r;
  const fs::path deep = r.dir.path() / std::string(70, 'd');
  fs::create_directory(deep);
  r.s.data_file_state.plot_file_spec = (deep / "Fe-scan.ps/ps ").string();
  ASSERT_GT(r.s.data_file_state.plot_file_spec.size(), 80u);
  print_plot(r.s, {}, 0, kAnnotationLineLength);
  EXPECT_TRUE(fs::exists(deep / "Fe-scan.ps"));
  EXPECT_EQ(r.printed()->type(), PlotDeviceType::PS);
}

TEST(Printing, PrintingTwiceReplacesTheFile) {
  PrintRig r;
  print_plot(r.s, {}, 0, kAnnotationLineLength);
  r.s.plot_titles.titles[1] = "second print";
  print_plot(r.s, {}, 0, kAnnotationLineLength);
  EXPECT_NE(test_support::read_file(r.file("Fe-scan.ps")).find("second print"), std::string::npos);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(r.dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);  // no temporary file left beside it
}

TEST(Printing, PrinterTypeItemsAreARadioGroup) {
  PrintRig r;
  setup_menus(r.s);
  struct Step {
    void (*command)(Session&, bool);
    int type;
  };
  for (const Step& step :
       {Step{select_printer_hp, 3}, Step{select_printer_ps, 2}, Step{select_printer_cps, 1}}) {
    step.command(r.s, false);
    EXPECT_EQ(r.s.printer_settings.printer_type, step.type);
    for (int item = kItemPrinterFirst; item < kItemPrinterFirst + 3; ++item) {
      const MenuItem* it = r.fe.menus().item(kMenuUtilitiesII, item);
      ASSERT_NE(it, nullptr);
      EXPECT_EQ(it->checked, item == kItemPrinterFirst + step.type - 1) << item;
      EXPECT_FALSE(it->grayed);
    }
  }
}

}  // namespace
}  // namespace varesko

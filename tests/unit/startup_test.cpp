// Start-up: the text-window size from the environment and the command line, the main plotting
// window, the banner, the records filled from the environment, the saved scan name, and the
// menu bar with every item's text, state and routine.

#include "core/startup.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_bar.h"
#include "core/session.h"
#include "platform/menu_model.h"
#include "platform/plot.h"
#include "platform/system.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::write_file;

using test_support::ScratchDir;
using test_support::TestSession;

// Splits text at each '\n'; a newline ends a line even when the line is empty, and only a final
// piece with no newline after it is kept. For example, "a\n\nb" gives {"a", "", "b"}, and "a\n"
// gives {"a"} with no empty last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Without this, text that does not end in '\n' would lose its last line. A transcript ending in
  // '\n' adds nothing here.
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// ---------------------------------------------------------------------------------------------
// Text-window size.

TEST(StartupTextWindow, SizeFromEnvironmentAndArguments) {
  // An empty optional sets no value for the variable; args are the words after the program name.
  struct Case {
    std::optional<std::string> rows_env, cols_env;
    std::vector<std::string> args;
    int rows, cols;
  };
  // The precedence is built-in default, then environment, then arguments. A value of 0 or less
  // turns into 100 columns or 500 rows, not into the default 110 columns.
  const Case cases[] = {
      {{}, {}, {}, 500, 110},                          // nothing set
      {"300", "90", {}, 300, 90},                      // the environment
      {"300", "90", {"rows=42", "cols=80"}, 42, 80},   // arguments override it
      {{}, {}, {"cols=0"}, 500, 100},                  // explicit 0 columns: 100
      {{}, "0", {}, 500, 100},                         // also from the environment
      {"-7", "-1", {}, 500, 100},                      // below 0
      {{}, {}, {"rows=0"}, 500, 110},                  // rows of 0 or less: 500
      {{}, {}, {"cols="}, 500, 110},                   // no value: unchanged
      {{}, "95", {"cols="}, 500, 95},                  // ... keeps the environment's
      {{}, {}, {"COLS=80", "col=80", "cols80"}, 500, 110},  // only exact lower-case keys
      {{}, {}, {"rows=123456"}, 1234, 110},            // at most 4 characters read
      {"12345", {}, {}, 1234, 110},                    // the same for the variable
      {"abc", "9x", {}, 500, 110},                     // not a number: unchanged
      {{}, {}, {"rows=42", "rows=x1"}, 42, 110},       // a later bad value changes nothing
      {{}, {}, {"rows= 77"}, 77, 110},                 // free format: blanks allowed
      {{}, {}, {"cols=1.5"}, 500, 110},                // not an integer
      {{}, {}, {"rows=5=6"}, 500, 110},                // the value is "5=6": does not read
  };
  // Each case gets its own System, so no variable or argument carries over from an earlier case.
  for (const Case& c : cases) {
    // args[0] is the program name, so the lookup sees the case's arguments from index 1 on.
    std::vector<std::string> args = {"varesko"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    System sys(args);
    sys.isolate_env();
    sys.set_env("kavren_rows", c.rows_env);
    sys.set_env("kavren_cols", c.cols_env);
    const TextWindowSize size = requested_text_window_size(sys);
    // Labels a failing expectation with the case's inputs, showing "-" for a variable that has no
    // value.
    std::string what = "rows env " + c.rows_env.value_or("-") + ", cols env " +
                       c.cols_env.value_or("-") + ", args";
    for (const auto& a : c.args) what += " " + a;
    EXPECT_EQ(size.rows, c.rows) << what;
    EXPECT_EQ(size.cols, c.cols) << what;
  }
}

// A trailing "/" is added only when one is missing, so a value never ends in two slashes.
TEST(StartupPaths, AlternateOutputDirectory) {
  struct Case {
    const char* value;
    const char* path;
  };
  const Case cases[] = {
      {"/data/out", "/data/out/"},
      {"/data/out/", "/data/out/"},
  };
  for (const Case& c : cases) EXPECT_EQ(output_directory_from(c.value), c.path) << c.value;
  // A relative value names a folder of the directory current at start-up; a final "\" becomes
  // "/".
  const std::string cwd = std::filesystem::current_path().string();
  // The value does not start with "/", so it is joined to the current directory: "rel" gives cwd +
  // "/rel/".
  EXPECT_EQ(output_directory_from("rel"), cwd + "/rel/");
  // Only the final backslash becomes "/". The inner backslashes and the drive letter stay, and the
  // value counts as relative.
  EXPECT_EQ(output_directory_from("C:\\data\\out\\"), cwd + "/C:\\data\\out/");

  // Never cut: file names are built from the whole directory.
  const std::string long_dir = "/data/" + std::string(150, 'x');
  // A 156-character directory comes back whole with only the slash added.
  EXPECT_EQ(output_directory_from(long_dir), long_dir + "/");
}

// ---------------------------------------------------------------------------------------------
// main_program.

TEST(StartupMainProgram, DefaultStart) {
  // Each test makes a ScratchDir before its TestSession. The scan-name tests rely on files written
  // by bare name being the ones the session reads.
  ScratchDir dir;
  TestSession t;
  // Status 0 means start-up went through to the end.
  ASSERT_EQ(main_program(t.s), 0);

  // With no variables or arguments, the size matches the table's "nothing set" case.
  const TextWindowConfig& tw = t.fe.text_window_config();
  EXPECT_EQ(tw.rows, 500);
  EXPECT_EQ(tw.cols, 110);
  EXPECT_EQ(tw.title, "Varesko Text Window");
  EXPECT_EQ(tw.text_rgb, 0x000000u);
  EXPECT_EQ(tw.background_rgb, 0xFFFFBFu);
  EXPECT_TRUE(tw.wrap);

  // The device spec is the window title followed by a device suffix. The pgplot_dev variable
  // replaces "/W9", as the next test shows with "/WZ".
  const PlotDevice* main = t.plot.device(t.s.current_pattern.main_device);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->spec(), "Varesko Main Graphics Window/W9");
  EXPECT_EQ(main->title(), "Varesko Main Graphics Window");
  EXPECT_FALSE(main->ask());
  EXPECT_EQ(main->colour(0), (PlotColour{1, 1, 1}));
  EXPECT_EQ(main->colour(1), (PlotColour{0, 0, 0}));
  // Start-up opens exactly one plot device, the main window.
  EXPECT_EQ(t.plot.open_count(), 1);

  // The banner shows at most 80 characters of this directory. The chi working directory checked
  // below keeps all of it.
  const std::string cwd = t.sys.current_directory().value();
  // With only the program name as argument, no command-line line or blank line follows the
  // location. The row count sits right-aligned in a field of 4 after one space: " 500", and "
  // 40" in the next test.
  const std::vector<std::string> expected = {
      "[plot] Varesko Main Graphics Window/W9 page 1",
      "  *** Varesko for Windows:  Version " + std::string(program_version()) + "  " +
          std::string(program_build_date()) + " ***",
      "",
      " Varesko started by: " + t.sys.user_name() + "  on node " + t.sys.host_name(),
      " Program location: varesko",
      " A printer has not been defined by an environment variable.",
      " An alternate Path for output files has not been set.",
      " Current directory is " + cwd.substr(0, 80),
      " The Yellow Text Window has  500 rows by 110 columns.",
      "",
      "  0  edf file(s) found.",
      "",
      " ***  DEFAULT.EDF - file not found.",
      "",
      "  0  .jcpds file(s) found.",
      "",
      "  0  KOLVA template file(s) found and processed.",
  };
  // Comparing whole lines makes any missing, extra or reordered line fail.
  EXPECT_EQ(lines_of(t.transcript()), expected);

  EXPECT_EQ(t.s.printer_settings.printer_name, "");
  EXPECT_EQ(t.s.printer_settings.printer_name_length, 0);
  // alt_path_set stays 0 when file_path has no value, and output_directory_mode stays 0 with it.
  EXPECT_EQ(t.s.file_paths.alt_path_set, 0);
  EXPECT_EQ(t.s.file_paths.alt_path, "");
  EXPECT_EQ(t.s.file_paths.output_directory_mode, 0);
  // This takes the full directory, not the 80-character banner cut.
  EXPECT_EQ(t.s.chi_settings.working_directory, cwd);
  EXPECT_FLOAT_EQ(t.s.detector_calibration.wave1, 1.540598f);
}

// Among the arguments, "cols=0" becomes 100 columns, "COLS=80" is ignored as a wrong-case key, and
// the 70-character argument tests the length limits.
TEST(StartupMainProgram, EnvironmentAndArgumentsInTheBanner) {
  ScratchDir dir;
  TestSession t("", {"/opt/varesko/bin/varesko", "rows=40", "cols=0", "COLS=80",
                     std::string(70, 'a')});
  const std::string long_path = "/data/" + std::string(130, 'p');
  // The value is 46 characters long. Only the first 30 are stored and shown.
  t.sys.set_env("kavren_hd", "office_laser_on_the_second_floor_of_building_7");
  t.sys.set_env("file_path", long_path);
  t.sys.set_env("pgplot_dev", "/WZ");
  ASSERT_EQ(main_program(t.s), 0);

  EXPECT_EQ(t.fe.text_window_config().rows, 40);
  EXPECT_EQ(t.fe.text_window_config().cols, 100);
  EXPECT_EQ(t.plot.device(t.s.current_pattern.main_device)->spec(),
            "Varesko Main Graphics Window/WZ");

  const std::vector<std::string> lines = lines_of(t.transcript());
  // The last eight: the start-up EDF, JCPDS and template loads.
  ASSERT_EQ(lines.size(), 19u) << t.transcript();
  EXPECT_EQ(lines[0], "[plot] Varesko Main Graphics Window/WZ page 1");
  EXPECT_EQ(lines[4], " Program location: /opt/varesko/bin/varesko");
  // Each argument at most 59 characters, all of them at most 80.
  const std::string joined = (" rows=40 cols=0 COLS=80 " + std::string(59, 'a')).substr(0, 80);
  EXPECT_EQ(lines[5], " Command line arguments: " + joined);
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], " Printer output will be sent to: office_laser_on_the_second_flo");
  // The banner shows the first 60 characters of the 136-character value, so the added slash does
  // not appear.
  EXPECT_EQ(lines[8], " The alternate Path for output files is: " + long_path.substr(0, 60));
  EXPECT_EQ(lines[10], " The Yellow Text Window has   40 rows by 100 columns.");

  EXPECT_EQ(t.s.printer_settings.printer_name, "office_laser_on_the_second_flo");
  // The length is that of the stored, cut name (30), not that of the variable (46).
  EXPECT_EQ(t.s.printer_settings.printer_name_length, 30);
  // The alternate path is kept whole; alt_path_set holds the length of the variable's value.
  EXPECT_EQ(t.s.file_paths.alt_path, long_path + "/");
  // 136 is the value's length before the "/" is added; mode 1 marks the alternate directory as
  // set.
  EXPECT_EQ(t.s.file_paths.alt_path_set, static_cast<int>(long_path.size()));
  EXPECT_EQ(t.s.file_paths.output_directory_mode, 1);
}

// Both banner fields have a fixed width. The printer field is 30 wide, so "lp1" gets 27 blanks;
// the path field is 60 wide, so "/out/" gets 55.
TEST(StartupMainProgram, ShortValuesArePaddedInTheBanner) {
  ScratchDir dir;
  TestSession t;
  t.sys.set_env("kavren_hd", "lp1");
  // The trailing backslash becomes "/". The value "/out\" and the stored "/out/" are both 5
  // characters, which gives alt_path_set 5.
  t.sys.set_env("file_path", "/out\\");
  ASSERT_EQ(main_program(t.s), 0);
  const std::vector<std::string> lines = lines_of(t.transcript());
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[5], " Printer output will be sent to: lp1" + std::string(27, ' '));
  EXPECT_EQ(lines[6], " The alternate Path for output files is: /out/" + std::string(55, ' '));
  EXPECT_EQ(t.s.printer_settings.printer_name_length, 3);
  EXPECT_EQ(t.s.file_paths.alt_path, "/out/");
  EXPECT_EQ(t.s.file_paths.alt_path_set, 5);
}

TEST(StartupMainProgram, PlotWindowThatCannotOpenStopsWithStatus1) {
  ScratchDir dir;
  // The scripted answer presses the message box's OK button.
  TestSession t("answer OK\n");
  t.sys.set_env("pgplot_dev", "/NOPE");
  int status = -1;
  // run_command reports -1 when the program stops, while the status variable catches
  // main_program's own return of 1.
  EXPECT_EQ(t.fe.run_command([&] { status = main_program(t.s); }), -1);
  EXPECT_EQ(status, 1);
  // The box text shows its line breaks as the two characters backslash and n, followed by the plot
  // library's own error line.
  EXPECT_EQ(t.transcript(),
            "[box] Varesko / Plotting | The main plotting window cannot be opened on the device "
            "\"Varesko Main Graphics Window/NOPE\".\\nPGOPEN: unknown device type \"NOPE\"\\n"
            "Varesko stops. | OK\n");
  // A failed open leaves no device number in the record.
  EXPECT_EQ(t.s.current_pattern.main_device, 0);
  // Nothing further ran: no menu of the program was built.
  EXPECT_FALSE(t.fe.menus().find("Utilities I", "Display data"));
}

// The fields are filled with non-default values first, so the checks below prove that main_program
// resets them.
TEST(StartupMainProgram, PatternIsClearedAndScanNameLoadedBeforeTheFirstCommand) {
  ScratchDir dir;
  write_file("scanname.dat", " Fe-scan-7\n");
  TestSession t;
  t.s.current_pattern.npts = 12;
  t.s.current_pattern.ymax = 55.0f;
  t.s.current_pattern.ipl1 = 2;
  t.s.current_pattern.ipl2 = 9;
  t.s.current_pattern.temp_pks_open = 1;
  t.s.detector_calibration.two_theta_code = 101.0f;
  ASSERT_EQ(main_program(t.s), 0);
  EXPECT_EQ(t.s.current_pattern.npts, 0);
  // The reset value of ymax is 1, not 0.
  EXPECT_FLOAT_EQ(t.s.current_pattern.ymax, 1.0f);
  EXPECT_EQ(t.s.current_pattern.ipl1, 0);
  EXPECT_EQ(t.s.current_pattern.ipl2, 0);
  EXPECT_EQ(t.s.current_pattern.temp_pks_open, 0);
  EXPECT_FLOAT_EQ(t.s.detector_calibration.two_theta_code, 0.0f);
  EXPECT_EQ(t.s.data_file_state.name_line, "Fe-scan-7");
  // Unit 20 is the unit scan_name_file opens; it must be closed again before the first command.
  EXPECT_FALSE(t.s.units.is_open(20));
}

// ---------------------------------------------------------------------------------------------
// scanname.dat

TEST(ScanNameFile, Records) {
  // An empty optional writes no file. An empty string writes a file with nothing in it, and the
  // two cases are kept apart.
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nothing: no file
    std::string before;
    std::string after;
  };
  // The first character of the line is skipped and the next 30 are kept. A byte order mark and a
  // CR are stripped before that. A blank name still replaces the old one, while a missing or empty
  // file leaves it.
  const Case cases[] = {
      {"no file", std::nullopt, "old name", "old name"},
      {"empty file", "", "old name", "old name"},
      {"one skipped character", "xMy scan\n", "", "My scan"},
      {"30 characters, the rest ignored",
       " 123456789012345678901234567890tail\n", "", "123456789012345678901234567890"},
      {"a longer name line is replaced whole",
       " new\n", "abcdefghijklmnopqrstuvwxyz0123456789", "new"},
      {"CRLF and a byte order mark", "\xEF\xBB\xBF Scan A\r\n", "", "Scan A"},
      {"a blank name", " \n", "old", ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // The ScratchDir is made per case, so a file from one case is gone in the next.
    if (c.file) write_file("scanname.dat", *c.file);
    TestSession t;
    t.s.data_file_state.name_line = c.before;
    scan_name_file(t.s);
    EXPECT_EQ(t.s.data_file_state.name_line, c.after) << c.what;
    EXPECT_FALSE(t.s.units.is_open(20)) << c.what;
    // Reading the name never writes to the transcript, whatever the file holds.
    EXPECT_EQ(t.transcript(), "") << c.what;
  }

  // A FIFO, or a link to a device, under the name is not read: start-up would wait on it.
  for (const char* what : {"fifo", "link to /dev/zero"}) {
    ScratchDir dir;
    // The first letter tells the two kinds apart: 'f' makes a FIFO, anything else a symlink.
    if (what[0] == 'f') {
      ASSERT_EQ(::mkfifo("scanname.dat", 0600), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", "scanname.dat");
    }
    TestSession t;
    // The open itself must refuse it; a read would never end.
    ASSERT_NE(t.s.units.open(20, "scanname.dat", {.status = OpenStatus::old}), iostat::ok) << what;
    t.s.data_file_state.name_line = "old name";
    scan_name_file(t.s);
    // The refused file leaves the old name in place, just as a missing file does.
    EXPECT_EQ(t.s.data_file_state.name_line, "old name") << what;
    EXPECT_FALSE(t.s.units.is_open(20)) << what;
  }
}

// ---------------------------------------------------------------------------------------------
// The menu bar.

struct ItemRow {
  std::string text;
  // The flag bits as MenuModel::flags_of reports them for an item.
  int flags;
};
struct MenuRow {
  std::string title;
  std::vector<ItemRow> items;
};

// The one-letter names keep the table below short: enabled, checked, grayed, disabled heading,
// separator.
constexpr int E = MENU_ENABLED_UNCHECKED;  // 36
constexpr int C = MENU_ENABLED_CHECKED;    // 20
constexpr int G = MENU_GRAYED | MENU_UNCHECKED;
constexpr int D = MENU_DISABLED | MENU_UNCHECKED;
constexpr int S = MENU_SEPARATOR;
// A separator row has empty text.
const ItemRow kSep{"", S};

// Built once on first call and returned by reference. A test that needs other states copies it
// first and edits the copy.
const std::vector<MenuRow>& start_menu_bar() {
  static const std::vector<MenuRow> bar = {
      {"File",
       {{"Plot data", E}, {"Plot 1/d (all detectors)", E}, kSep, {"Read File / Plot data", E},
        kSep, {"Save pks / Replot data", E}, {"Read datafile/ save current pks file", E},
        {"Read datafile / do not save current pks file", E}, {"Save current pks file", E},
        {"Read/Add Files and Save ", E}, {"Read EDF file", E}, {"Exit", E}}},
      {"Fit2D/Chi ",
       {{"Read File", E}, {"Plot chi", G}, {"Chi Setup", E}, {"Chi Auto Run", E},
        {"Read ChivsD File", E}}},
      {"JCPDS",
       {{"Read file/ Plot Lines", E}, {"Plot Lines - Persistent", E}, {"Plot Lines", G},
        {"Display", G}, {"Create template file", G}, {"New Cell", G}, {"Set Cell increments", E},
        kSep, {"Profile/General Setup", E}, {"Clear JCPDS Entries", E}}},
      {"Fluorescence",
       {{"List elements", E}, {"Add element", E}, {"Plot Lines", E}, {"Plot Co 57", E}, kSep,
        {"Pb ", C}, {" W ", E}, {"Re ", E}, {"Pt ", E}, {"Au ", E}, {"La ", E}, kSep,
        {"  ", G}, {"  ", G}, {"  ", G}, {"  ", G}}},
      {"KOLVA ",
       {{"General Setup", E}, {"Auto Peakfit Setup", E}, {"Run Auto PeakFit", G},
        {"Run Auto by Directory", E}, kSep, {"Read Template File", E},
        {"Display Template Data", E}, {"Clear Template Data", E}}},
      {"Cell Refine",
       {{"Setup", E}, {"Refine", G}, {"Print lst file", G}, {"Edit lst file", G},
        {"Edit input file", G}}},
      {"E-Calibration",
       {{"E-Calib Setup", E}, {"KOLVA Fit Selected Peaks", E},
        {"Least Squares Fit Selected Data", E}, {"Update Active EDF Parameters", E},
        {"Update All Active EDF Parameters", E}, {"Save E-Calib Parameters", E},
        {"Restore E-Calib Parameters", E}, {"Plot TTH vs Detector", E}, kSep,
        {"Write full EDF file ", E}, kSep, {"Tweak Setup", E}, {"Fit Co57 Peaks ", E},
        {"Tweak E-params", E}, {"Fit and Tweak", E}, {"Auto: Fit/Tweak all Detectors", E}}},
      {"Birch-Murgnahan", {{"BM Setup/Run", E}}},
      {"Ultrasonics",
       {{"Import Ultrasonics raw data", E}, {"Read", G}, {"Plot waveform", G},
        {"Select Segment 1", G}, {"Select Segment 2", G}, {"Plot Segments", G},
        {"Get Scale/Shift Factors", E}, {"Subtract", G}, {"Add", G}, {"Add+Subtract", G}}},
      {"Utilities I",
       {{"Set filetype to APS", E}, {"Set filetype to NSLS", C}, kSep, {"Set wavelength", E},
        {"Clear EDF data", E}, {"Display EDF data", E}, {"Write EDF data", E},
        {"Display data", E}, {"Enable Log File", E}, {"Set Y-scale Factor", E},
        {"Set Read flag to add data", E}, {"Set Read flag to swap data", E},
        {"Clear flags / set defaults", E}, {"Set Colors", E}, {"Set 1/d scales", E}}},
      {"Utilities II",
       {{"   Printer Selection ", D}, {"   Color Postscript", C},
        {"   Monochrome Postscript", E}, {"   HP Laser/Desk Jet", E},
        {"    Set Screen Resolution ", D}, {"    640x480", E}, {"    800x600", C},
        {"    1200x768", E}, {"    1280x1024", E}, {"    Set Info message level ", D},
        {"    Level 1 (All)", C}, {"    Level 2 (Many)", E}, {"    Level 3 (Few)", E},
        {"    Level 4 (None)", E}}},
      {"Export/Import",
       {{"Export to GSAS", E}, {"Export to GSAS - multiple files", E}, {"Export to Jones", E},
        {"Export to Jones - multiple files", E}, {"Export as XY", E},
        {"Export D vs I - multiple files", E}, {"Import XY file", E}}},
  };
  // Item order and trailing blanks in the texts are compared exactly, so "Pb " and " W " must keep
  // their spaces.
  return bar;
}

// Compares the program's menus (the first 12) with a table; the run time's menus follow.
void expect_menu_bar(const MenuModel& menus, const std::vector<MenuRow>& bar) {
  // The program's 12 menus are followed by 5 run-time menus. Failing here returns from this helper
  // only, so the indexing below never goes past the end.
  ASSERT_EQ(menus.menu_count(), static_cast<int>(bar.size()) + 5);
  for (std::size_t m = 0; m < bar.size(); ++m) {
    const Menu& menu = menus.menus()[m];
    EXPECT_EQ(menu.title, bar[m].title) << "menu " << m + 1;
    // A count mismatch stops the comparison of this menu before items[i] could run out of range.
    ASSERT_EQ(menu.items.size(), bar[m].items.size()) << bar[m].title;
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
      const std::string where = bar[m].title + " item " + std::to_string(i + 1);
      EXPECT_EQ(menu.items[i].text, bar[m].items[i].text) << where;
      // Compares the flags worked out from the item's state, not a stored number.
      EXPECT_EQ(MenuModel::flags_of(menu.items[i]), bar[m].items[i].flags) << where;
    }
  }
  // The run-time menus must follow in this order, right after the program's own.
  const char* runtime[] = {"Edit", "View", "State", "Window", "Help"};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(menus.menus()[bar.size() + k].title, runtime[k]);
}

TEST(MenuBar, StartState) {
  ScratchDir dir;
  TestSession t;
  setup_menus(t.s);
  expect_menu_bar(t.fe.menus(), start_menu_bar());

  // Every item has a routine, except the run time's Exit and the three disabled headings;
  // separators and titles have do-nothing routines.
  for (const Menu& menu : t.fe.menus().menus()) {
    // Run-time menus are left out; only the program's menus must have routines.
    if (menu.runtime) continue;
    for (const MenuItem& item : menu.items) {
      // The only disabled items are the D headings in Utilities II.
      const bool heading = item.disabled;
      // The File menu's "Exit" has the built-in exit action and no routine of its own.
      if (item.builtin == BuiltinAction::exit || heading)
        EXPECT_FALSE(item.command) << menu.title << " " << item.text;
      else
        EXPECT_TRUE(item.command) << menu.title << " " << item.text;
    }
  }
  // The run time's Print and Save are gone; Exit stays last.
  EXPECT_FALSE(t.fe.menus().find("File", "Print"));
  EXPECT_FALSE(t.fe.menus().find("File", "Save"));
}

// setup_menus reads these records, so they are set before it runs.
TEST(MenuBar, StartStatesFollowTheRecords) {
  ScratchDir dir;
  TestSession t;
  t.s.data_file_state.file_type = 1;
  t.s.jcpds_entry_store.jcpds_persistent = 1;
  t.s.fluorescence_table.elem_current_slot = 3;
  // element_slot_item maps slot 7 to item 13 and slot 8 to item 14, which are indexes 12 and 13
  // below.
  t.s.fluorescence_table.elem_slot_numbers[7] = 26;  // Fe
  t.s.fluorescence_table.elem_slot_numbers[8] = 8;   // O: a one-letter symbol
  setup_menus(t.s);

  std::vector<MenuRow> bar = start_menu_bar();
  // With jcpds_persistent set, this item starts checked.
  bar[2].items[1].flags = C;   // JCPDS, "Plot Lines - Persistent"
  // The current slot is 3, which is item 8 (index 7), so slot 1's "Pb " loses its check.
  bar[3].items[5].flags = E;   // Fluorescence, slot 1
  bar[3].items[7].flags = C;   // slot 3
  // Symbols are shown 3 wide: a two-letter symbol gets a trailing blank, and a one-letter symbol a
  // blank on each side.
  bar[3].items[12] = {"Fe ", E};
  bar[3].items[13] = {" O ", E};
  // file_type 1 checks APS and unchecks NSLS, the reverse of the start table.
  bar[9].items[0].flags = C;   // Utilities I, APS
  bar[9].items[1].flags = E;   // NSLS
  expect_menu_bar(t.fe.menus(), bar);
}

TEST(MenuBar, ItemsCallTheirRoutines) {
  ScratchDir dir;
  TestSession t;
  setup_menus(t.s);
  // A few items whose routines change a record: choosing them through the bar must call the
  // routine named in the table.
  auto choose = [&](int menu, int item) {
    // item takes the menu and item constants; it must find an item that has a routine.
    const MenuItem* it = t.fe.menus().item(menu, item);
    ASSERT_TRUE(it && it->command);
    MenuCommand command = it->command;  // the routine changes the menu: call a copy
    // The routine gets the item's current check state.
    command(it->checked);
  };
  choose(kMenuUtilitiesI, kItemFileTypeAps);
  EXPECT_EQ(t.s.data_file_state.file_type, 1);
  choose(kMenuUtilitiesI, kItemReadAdd);
  EXPECT_EQ(t.s.detector_counts.add_data, 1);
  choose(kMenuUtilitiesI, kItemReadSwap);
  EXPECT_EQ(t.s.detector_counts.swap_data, 1);
  // The first level item is Level 1, so an offset of 2 is "Level 3 (Few)", which sets level 3.
  choose(kMenuUtilitiesII, kItemInfoLevelFirst + 2);
  EXPECT_EQ(t.s.info_level.level, 3);
}

TEST(MenuBar, AboutText) {
  // The text has three lines, and the second ends with six blanks.
  const std::vector<std::string> lines = lines_of(about_text());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Varesko for Windows");
  EXPECT_EQ(lines[1], "Version " + std::string(program_version()) + "  " +
                          std::string(program_build_date()) + "      ");
  EXPECT_NE(lines[2].find('@'), std::string::npos);

  ScratchDir dir;
  TestSession t;
  setup_menus(t.s);
  // After setup_menus, the front end holds the same text that about_text returns.
  EXPECT_EQ(t.fe.about_text(), about_text());
}

TEST(MenuBar, ElementSlotItems) {
  // Slots 1 to 10 map to Fluorescence item numbers, counted from 1. Slot 6 is item 11 and slot 7
  // is item 13, skipping separator item 12. Slots 0 and 11 give 0.
  const int items[] = {0, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 0};
  for (int slot = 0; slot <= 11; ++slot) EXPECT_EQ(element_slot_item(slot), items[slot]) << slot;
}

}  // namespace
}  // namespace varesko

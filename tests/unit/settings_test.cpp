// The settings commands of Utilities I and II: file type, wavelengths, Y-scale factor,
// "Display data", the log file, the read flags, "Clear flags / set defaults", the screen size
// and the message level, with the check marks and texts of their items.

#include "core/settings.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/startup.h"
#include "platform/menu_model.h"
#include "platform/plot.h"
#include "platform/system.h"
#include "platform/units.h"
#include "unit/support/file_size_limit.h"
#include "unit/support/midnight_clock.h"
#include "unit/support/plot_test_frontend.h"
#include "unit/support/recording_frontend.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::read_file;

using test_support::ScratchDir;
using test_support::TestSession;

// The flag values that flags() results are compared against; a checked and an unchecked item
// differ only in the check mark, and both are enabled.
constexpr int kChecked = MENU_ENABLED_CHECKED;
constexpr int kUnchecked = MENU_ENABLED_UNCHECKED;

// Reads the flags of one item of one menu; a missing item gives -1, so a test on an item that was
// never built fails its comparison instead of dereferencing null.
int flags(const TestSession& t, int menu, int item) {
  const MenuItem* it = t.fe.menus().item(menu, item);
  return it ? MenuModel::flags_of(*it) : -1;
}

// Like flags(), but for the item's text; a missing item gives "(none)", which no expected text
// equals.
std::string text_of(const TestSession& t, int menu, int item) {
  const MenuItem* it = t.fe.menus().item(menu, item);
  return it ? it->text : "(none)";
}

// A session whose menu bar is built, as after start-up.
// What the start-up loads write in a folder without EDF, JCPDS and template files.
const std::string kNoEdfFile =
    "\n  0  edf file(s) found.\n\n ***  DEFAULT.EDF - file not found.\n\n  0  .jcpds file(s) found.\n"
    "\n  0  KOLVA template file(s) found and processed.\n";

// A TestSession with setup_menus already run on its session, so the check marks and item texts the
// commands change exist to be read; the transcript of such a session begins with kNoEdfFile, as
// the log and defaults tests expect.
struct MenuSession : TestSession {
  explicit MenuSession(std::string_view script = "") : TestSession(script) { setup_menus(s); }
};

// ---------------------------------------------------------------------------------------------

TEST(SettingsFileType, RadioPair) {
  // Files the commands write, such as the log, are looked for by relative name inside this scratch
  // directory.
  ScratchDir dir;
  MenuSession t;
  // The two file-type commands act as a radio pair: each sets file_type (1 for APS, 2 for NSLS),
  // checks its own item and unchecks the other.
  set_filetype_aps(t.s, false);
  EXPECT_EQ(t.s.data_file_state.file_type, 1);
  EXPECT_EQ(flags(t, kMenuUtilitiesI, 1), kChecked);
  EXPECT_EQ(flags(t, kMenuUtilitiesI, 2), kUnchecked);
  set_filetype_nsls(t.s, false);
  EXPECT_EQ(t.s.data_file_state.file_type, 2);
  EXPECT_EQ(flags(t, kMenuUtilitiesI, 1), kUnchecked);
  EXPECT_EQ(flags(t, kMenuUtilitiesI, 2), kChecked);
}

TEST(SettingsMessageLevel, EachLevelChecksItsItemOnly) {
  ScratchDir dir;
  MenuSession t;
  // Indexed by level, so entry 0 is left null and commands[level] runs the command for that level.
  void (*const commands[])(Session&, bool) = {nullptr, set_info_level_1, set_info_level_2,
                                               set_info_level_3, set_info_level_4};
  // The order 3, 1, 4, 2 moves the level both up and down, so an item left checked by any earlier
  // step would be caught on the next pass.
  for (int level : {3, 1, 4, 2}) {
    commands[level](t.s, false);
    EXPECT_EQ(t.s.info_level.level, level);
    // Items 11 to 14 of Utilities II stand for levels 1 to 4; exactly one of them must be checked
    // after each command.
    for (int k = 1; k <= 4; ++k)
      EXPECT_EQ(flags(t, kMenuUtilitiesII, 10 + k), k == level ? kChecked : kUnchecked)
          << "level " << level << " item " << 10 + k;
  }
}

TEST(SettingsReadFlags, TogglesFollowTheirItems) {
  ScratchDir dir;
  MenuSession t;
  // Each call flips its flag and its check mark; add and swap are independent, so turning add off
  // again leaves swap checked.
  toggle_read_add(t.s, false);
  EXPECT_EQ(t.s.detector_counts.add_data, 1);
  EXPECT_EQ(flags(t, kMenuUtilitiesI, kItemReadAdd), kChecked);
  EXPECT_EQ(t.s.detector_counts.swap_data, 0);
  toggle_read_swap(t.s, false);
  EXPECT_EQ(t.s.detector_counts.swap_data, 1);
  EXPECT_EQ(flags(t, kMenuUtilitiesI, kItemReadSwap), kChecked);
  toggle_read_add(t.s, true);
  EXPECT_EQ(t.s.detector_counts.add_data, 0);
  EXPECT_EQ(flags(t, kMenuUtilitiesI, kItemReadAdd), kUnchecked);
  EXPECT_EQ(flags(t, kMenuUtilitiesI, kItemReadSwap), kChecked);
}

// ---------------------------------------------------------------------------------------------
// Value dialogs.

TEST(SettingsWavelengths, OkReadsBothFieldsInOrder) {
  // One run of the wavelength dialog: the actions the front end replays, the two wavelengths
  // expected afterwards and the expected transcript.
  struct Case {
    const char* script;
    float wave1, wave2;
    const char* transcript;
  };
  // Fields 1119 and 1142 hold the first and second wavelength; 1.540598 and 1.54439 are the values
  // a fresh session shows. A bad field beeps and keeps the dialog open, so those cases need a
  // "dialog cancel" to end it; a comma only ends the number, so "1,5" stores 1.0 with no beep.
  const Case cases[] = {
      // OK at once: the values come back from the texts they were written as.
      {"dialog ok\n", 1.540598f, 1.54439f, "[dialog] 128 IDD_getwavek | 100\n"},
      {"dialog set 1119 \"0.7093\"\ndialog set 1142 \"7.1359E-1\"\ndialog ok\n", 0.7093f,
       0.71359f, "[dialog] 128 IDD_getwavek | 100\n"},
      // A bad second field: the first is stored already, the dialog stays open.
      {"dialog set 1119 \"1.2\"\ndialog set 1142 \"abc\"\ndialog ok\ndialog cancel\n", 1.2f,
       1.54439f, "[beep] 3000 200\n[dialog] 128 IDD_getwavek | 200\n"},
      // A bad first field: nothing is read after it.
      {"dialog set 1119 \"\"\ndialog set 1142 \"2.0\"\ndialog ok\ndialog cancel\n", 1.540598f,
       1.54439f, "[beep] 3000 200\n[dialog] 128 IDD_getwavek | 200\n"},
      {"dialog set 1119 \"1,5\"\ndialog set 1142 \"2\"\ndialog ok\n", 1.0f, 2.0f,
       "[dialog] 128 IDD_getwavek | 100\n"},
  };
  // Each case gets its own session, so a value stored by one case cannot leak into the next.
  for (const Case& c : cases) {
    TestSession t(c.script);
    // The return value is compared with the same -1 in every case, whether the dialog was accepted
    // or cancelled.
    EXPECT_EQ(t.fe.run_command([&] { set_wavelengths(t.s, false); }), -1) << c.script;
    EXPECT_FLOAT_EQ(t.s.detector_calibration.wave1, c.wave1) << c.script;
    EXPECT_FLOAT_EQ(t.s.detector_calibration.wave2, c.wave2) << c.script;
    EXPECT_EQ(t.transcript(), c.transcript) << c.script;
    // No scripted action may remain unused, which shows the dialog closed exactly where the script
    // expects.
    EXPECT_EQ(t.fe.actions_left(), 0u) << c.script;
  }
}

// One typed text for field 1337, the factor expected after OK, and whether the dialog must beep.
TEST(SettingsYScale, OkReadsTheFactor) {
  struct Case {
    const char* typed;
    float value;
    bool beeps;
  };
  // The factor starts at 3.0: "abc" and the empty text beep and keep it, "0,5" reads only up to
  // the comma and gives 0.0 without a beep, and "0.5E0" shows that exponent notation is read.
  const Case cases[] = {
      {"0.5E0", 0.5f, false}, {"0,5", 0.0f, false}, {"abc", 3.0f, true},
      {"", 3.0f, true},       {"250", 250.0f, false},
  };
  for (const Case& c : cases) {
    std::string script = "dialog set 1337 \"" + std::string(c.typed) + "\"\ndialog ok\n";
    // A beep leaves the dialog open, so a cancel is added to close it.
    if (c.beeps) script += "dialog cancel\n";
    TestSession t(script);
    // Set after the session is built and before the command runs, so the dialog opens on 3.0 and
    // the failed cases can show that it was kept.
    t.s.plot_settings.yscale_factor = 3.0f;
    EXPECT_EQ(t.fe.run_command([&] { set_y_scale_factor(t.s, false); }), -1) << c.typed;
    EXPECT_FLOAT_EQ(t.s.plot_settings.yscale_factor, c.value) << c.typed;
    EXPECT_EQ(t.transcript().find("[beep] 3000 200") != std::string::npos, c.beeps) << c.typed;
  }
}

TEST(SettingsYScale, FieldShowsTheFactorWithoutDecimals) {
  // The field shows "3." for 3.4 (no decimals); OK on the untouched field keeps 3.4.
  TestSession t("dialog ok\n");
  t.s.plot_settings.yscale_factor = 3.4f;
  t.fe.run_command([&] { set_y_scale_factor(t.s, false); });
  // An exact comparison: had OK stored the number read back from the shown "3.", the factor would
  // be 3.0, not 3.4.
  EXPECT_EQ(t.s.plot_settings.yscale_factor, 3.4f);
}

// ---------------------------------------------------------------------------------------------
// "Display data"

void fill_pattern(Session& s, int npts) {
  // Fills points 1 to npts (the arrays are indexed from 1): point p has x = p - 1 and y = 10.5 *
  // p, so channel c is point c + 1; with npts 20, channels 0 to 19 exist.
  auto& cp = s.current_pattern;
  cp.npts = npts;
  cp.ymax = 123.4f;
  // ipl1 and ipl2 cover the whole pattern.
  cp.ipl1 = 1;
  cp.ipl2 = npts;
  for (int p = 1; p <= npts; ++p) {
    cp.x_values[static_cast<std::size_t>(p)] = static_cast<float>(p - 1);
    cp.y_values[static_cast<std::size_t>(p)] = 10.5f * static_cast<float>(p);
  }
  // These calibration values appear in the listing's "Eparams:" and "TTH =" lines that header()
  // expects.
  s.detector_calibration.eparam = {0.1, 0.03, -1.5e-7, 0.0};
  s.detector_calibration.two_theta_code = 6.5f;
}

// The listing's header for a pattern filled by fill_pattern: ymax 123.4 shows as "123.", and npts
// is right-aligned in six columns twice around a fixed " 1"; for 20 the line reads "Data points:
// 20     1    20". npts must have at most six digits for the padding count to stay non-negative.
std::string header(int npts) {
  std::string n = std::to_string(npts);
  return "[user]  \n"
         "[user]  Y scale factor:      123.\n"
         "[user]  Data points:" + std::string(6 - n.size(), ' ') + n + "     1" +
         std::string(6 - n.size(), ' ') + n + "\n" +
         "[user]  Eparams:  0.10000000E+00 0.30000000E-01-0.15000000E-06 0.00000000E+00\n"
         "[user]  TTH =    6.50000\n"
         "[user]  \n";
}

// One listed channel: the channel in five columns, then x and y in twelve columns with four
// decimals; y is 10.5 * (channel + 1) because channel c is point c + 1, so channel 2 lists x
// 2.0000 and y 31.5000.
std::string row(int channel) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "[user]  %5d%12.4f%12.4f\n", channel, static_cast<double>(channel),
                10.5 * (channel + 1));
  return buf;
}

// With no pattern loaded, the command only says so and does not open unit 15.
TEST(SettingsDisplayData, NoData) {
  TestSession t;
  display_data(t.s, false);
  EXPECT_EQ(t.transcript(), " No data to export.\n");
  EXPECT_FALSE(t.s.units.is_open(15));
}

// One run of "Display data": the records typed at the channel prompt and the channels listed in
// the end.
TEST(SettingsDisplayData, ChannelRanges) {
  struct Case {
    const char* what;
    std::vector<std::string> typed;  // the channel records, in order
    int first, last;                 // channels listed
  };
  // Each record holds two fields of five characters; on a pattern of 20 points the last channel is
  // 19, so out-of-range values are clamped to it, a last channel below the first becomes first +
  // 10, and records that do not read as two integers make the prompt repeat.
  const Case cases[] = {
      {"channels 0 to 5 are points 1 to 6", {"    0    5"}, 0, 5},
      {"blanks inside a field are ignored", {"  1 0  1 2"}, 10, 12},
      {"first below 0 becomes 1, last below it first + 10", {"   -4"}, 1, 11},
      {"last below first", {"    3    1"}, 3, 13},
      {"last beyond the pattern is its last channel", {"   15  999"}, 15, 19},
      {"both beyond the pattern", {"  500  600"}, 19, 19},
      {"a record that does not read asks again", {"abc", "  1.5", "    2    4"}, 2, 4},
      {"an empty record is channels 0 to 0", {""}, 0, 0},
  };
  for (const Case& c : cases) {
    std::string script;
    for (const auto& r : c.typed) script += "type \"" + r + "\"\n";
    // The final empty record answers "Enter (cr) to continue".
    script += "type \"\"\n";
    TestSession t(script);
    fill_pattern(t.s, 20);
    EXPECT_EQ(t.fe.run_command([&] { display_data(t.s, false); }), -1) << c.what;

    std::string expected;
    // The prompt and the echo of the record are repeated for each record typed, including those
    // that were refused.
    for (const auto& r : c.typed)
      expected += "[user]  Enter channel numbers to display\n[user] " + r + "\n";
    expected += header(20);
    for (int ch = c.first; ch <= c.last; ++ch) expected += row(ch);
    expected += "[user]  Enter (cr) to continue\n[user] \n";
    EXPECT_EQ(t.transcript(), expected) << c.what;
    // Unit 15 must be closed again once the listing is done.
    EXPECT_FALSE(t.s.units.is_open(15)) << c.what;
  }
}

// A command run while the channel numbers are asked for may clear the data: nothing is listed
// (before, channel -1 was).
TEST(SettingsDisplayData, DataClearedDuringThePrompt) {
  // The script chooses "Clear" from a menu while the channel prompt waits, then gives the channels
  // and the final return.
  TestSession t("menu \"T\" \"Clear\"\ntype \"    0    5\"\ntype \"\"\n");
  fill_pattern(t.s, 20);
  // A temporary menu "T" whose "Clear" item empties the pattern by setting npts to 0, as a command
  // run during the prompt could.
  t.fe.insert_menu(2, 0, MENU_ENABLED, "T", nullptr);
  t.fe.append_menu(2, MENU_ENABLED, "Clear", [&](bool) { t.s.current_pattern.npts = 0; });
  EXPECT_EQ(t.fe.run_command([&] { display_data(t.s, false); }), -1);
  // The channels are read after the data were cleared, so the command reports it and lists no
  // header and no rows, yet still waits for the final return.
  EXPECT_EQ(t.transcript(),
            "[user]  Enter channel numbers to display\n[user]     0    5\n"
            "[user]  No data to display: the data were cleared.\n"
            "[user]  Enter (cr) to continue\n[user] \n");
}

TEST(SettingsDisplayData, EndOfInputEndsCleanly) {
  // The temporary window is closed before a channel record comes: no listing, and the
  // command ends without waiting further.
  test::RecordingFrontend fe;
  System sys;
  sys.isolate_env();
  Units units(fe);
  Plot plot(fe);
  // Built by hand over a RecordingFrontend with no input to give, which records the windows opened
  // and closed and the lines written to each, so the first channel prompt meets the end of input.
  auto s = std::make_unique<Session>(fe, plot, units, sys);
  fill_pattern(*s, 20);
  display_data(*s, false);
  ASSERT_EQ(fe.opened_titles.size(), 1u);
  // Both prompts reach window 1 but no header or row does, so nothing was listed.
  EXPECT_EQ(fe.lines_of(1), (std::vector<std::string>{" Enter channel numbers to display",
                                                      " Enter (cr) to continue"}));
  // Window 1, the only one opened, is closed when the command ends.
  EXPECT_EQ(fe.closed_windows, std::vector<int>{1});
  EXPECT_FALSE(units.is_open(15));
}

// ---------------------------------------------------------------------------------------------
// The log file.

TEST(SettingsLogFile, HeaderAppendedAtEachEnable) {
  ScratchDir dir;
  MenuSession t;
  int tick = 0;
  // Every clock read gives the same moment except the milliseconds: 42 on the first read and 999
  // on any later one, so each header in the log shows which enable wrote it.
  t.sys.set_clock([&] {
    ++tick;
    return LocalTime{2024, 3, 7, 9, 5, 3, tick == 1 ? 42 : 999};
  });

  // First toggle: enables the log, opens unit 19 and changes the item text to "Disable Log File".
  toggle_log_file(t.s, false);
  EXPECT_EQ(t.s.data_file_state.log_on, 1);
  EXPECT_TRUE(t.s.units.is_open(19));
  EXPECT_EQ(text_of(t, kMenuUtilitiesI, kItemLogFile), "Disable Log File");
  // say_logged goes to the screen and, while the log is on, to the log; say goes to the screen
  // only.
  say_logged(t.s, "mirrored");
  say(t.s, "not mirrored");

  // Second toggle disables the log; "after closing" then reaches only the screen.
  toggle_log_file(t.s, false);
  EXPECT_EQ(t.s.data_file_state.log_on, 0);
  EXPECT_FALSE(t.s.units.is_open(19));
  EXPECT_EQ(text_of(t, kMenuUtilitiesI, kItemLogFile), "Enable Log File");
  say_logged(t.s, "after closing");

  // A third toggle re-enables the log and appends a second header to the existing file; the fourth
  // closes it again.
  toggle_log_file(t.s, false);
  toggle_log_file(t.s, false);

  // Each header is a dashed line, the stamp (date digits, two blanks, then hours, minutes, seconds
  // and three-digit milliseconds, so 42 prints as .042) and another dashed line.
  const std::string dashes = " " + std::string(64, '-') + "\n";
  EXPECT_EQ(read_file("Varesko.log"), dashes + " 20240307  090503.042\n" + dashes +
                                          " mirrored\n" + dashes +
                                          " 20240307  090503.999\n" + dashes);
  // All three say_logged and say lines reach the screen, whether or not the log was on.
  EXPECT_EQ(t.transcript(), kNoEdfFile + " mirrored\n not mirrored\n after closing\n");
}

// The header's stamp reads the clock once: enabled as the day changes, its date and time are
// one moment's.
TEST(SettingsLogFile, StampOfOneMoment) {
  ScratchDir dir;
  MenuSession t;
  int reads = 0;
  // The clock counts its reads in reads, so the test can tell how often an enable and disable read
  // it.
  t.sys.set_clock(test_support::clock_at_midnight(reads));
  toggle_log_file(t.s, false);
  toggle_log_file(t.s, false);
  const std::string dashes = " " + std::string(64, '-') + "\n";
  EXPECT_EQ(read_file("Varesko.log"), dashes + " 19991231  235959.999\n" + dashes);
  // One read for the enable and its disable together: the stamp's date and time come from the same
  // read.
  EXPECT_EQ(reads, 1);
}

// The lines that do not reach the disk when the log is disabled are said, not lost silently.
TEST(SettingsLogFile, AFailedCloseIsSaid) {
  ScratchDir dir;
  MenuSession t;
  toggle_log_file(t.s, false);
  say_logged(t.s, "mirrored");
  {
    // With this limit of 0 in force while the log is disabled, the pending "mirrored" line cannot
    // be written when the log is closed; the limit ends with the block.
    test_support::FileSizeLimit full(0);
    ASSERT_TRUE(full.ok());
    toggle_log_file(t.s, false);
  }
  // A failed close still leaves the log off and unit 19 closed; only the error line tells of it.
  EXPECT_EQ(t.s.data_file_state.log_on, 0);
  EXPECT_FALSE(t.s.units.is_open(19));
  EXPECT_EQ(t.transcript(), kNoEdfFile + " mirrored\n Error: can not write Varesko.log\n");
}

TEST(SettingsLogFile, ThatCannotBeOpenedStaysOff) {
  ScratchDir dir;
  // A directory named like the log makes opening the log file for writing fail.
  std::filesystem::create_directory("Varesko.log");
  MenuSession t;
  toggle_log_file(t.s, false);
  EXPECT_EQ(t.s.data_file_state.log_on, 0);
  EXPECT_FALSE(t.s.units.is_open(19));
  // The item text stays "Enable Log File", as the log never came on.
  EXPECT_EQ(text_of(t, kMenuUtilitiesI, kItemLogFile), "Enable Log File");
  EXPECT_EQ(t.transcript(),
            kNoEdfFile + " Error: the log file Varesko.log cannot be opened for writing.\n");
  say_logged(t.s, "no log");  // nothing goes to a log that is not open
  EXPECT_EQ(t.s.data_file_state.log_on, 0);
}

// ---------------------------------------------------------------------------------------------
// Screen size.

TEST(SettingsScreenSize, ReopensTheMainWindow) {
  ScratchDir dir;
  TestSession t;
  // Starting the program opens the main plotting window and builds the menus before the size
  // commands run.
  ASSERT_EQ(main_program(t.s), 0);
  struct Case {
    void (*command)(Session&, bool);
    const char* type;
    int size;
  };
  // Each size command, the suffix it adds to the main window's device name, and the size (1 to 4)
  // whose item, 5 + size, must be the only one checked.
  const Case cases[] = {{set_resolution_640, "/WV", 1},
                        {set_resolution_1280, "/WZ", 4},
                        {set_resolution_800, "/WS", 2},
                        {set_resolution_1200, "/WX", 3}};
  for (const Case& c : cases) {
    // The old device number is kept only for the failure message of the open-count check.
    const int old = t.s.current_pattern.main_device;
    c.command(t.s, false);
    const PlotDevice* main = t.plot.device(t.s.current_pattern.main_device);
    ASSERT_NE(main, nullptr) << c.type;
    EXPECT_EQ(main->spec(), std::string("Varesko Main Graphics Window") + c.type);
    // The new window must not ask before each page, and keeps colour 0 white and colour 1 black.
    EXPECT_FALSE(main->ask());
    EXPECT_EQ(main->colour(0), (PlotColour{1, 1, 1}));
    EXPECT_EQ(main->colour(1), (PlotColour{0, 0, 0}));
    // The old window is closed when the new one opens, so a single device stays open.
    EXPECT_EQ(t.plot.open_count(), 1) << "the old window (" << old << ") is closed";
    for (int k = 1; k <= 4; ++k)
      EXPECT_EQ(flags(t, kMenuUtilitiesII, 5 + k), k == c.size ? kChecked : kUnchecked)
          << c.type << " item " << 5 + k;
  }
}

TEST(SettingsScreenSize, RefusedWhileTheCursorWaits) {
  ScratchDir dir;
  // While the main window waits for a key, the script chooses the 640x480 item and then presses A
  // at the centre.
  TestSession t("menu \"Utilities II\" \"640x480\"\nkey 0.5 0.5 A\n");
  ASSERT_EQ(main_program(t.s), 0);
  const int main = t.s.current_pattern.main_device;
  // The length of the transcript after start-up, so only the text of the refused command is
  // compared.
  const std::size_t banner = t.transcript().size();
  char key = 0;
  // Selects the main window and waits for the cursor there; the menu choice arrives during that
  // wait.
  EXPECT_EQ(t.fe.run_command([&] {
    float x = 0.5f, y = 0.5f;
    t.s.plot.pgslct(main);
    t.s.plot.pgcurs(x, y, key);
  }),
            -1);
  // The key still reaches the waiting cursor after the refused command.
  EXPECT_EQ(key, 'A');
  EXPECT_EQ(t.transcript().substr(banner),
            " Error: the screen size cannot be changed while the main plotting window waits for "
            "a key.\n");
  // The window, its device and the check marks are all as they were at start-up, with item 7
  // checked.
  EXPECT_EQ(t.s.current_pattern.main_device, main);
  EXPECT_EQ(t.plot.device(main)->spec(), "Varesko Main Graphics Window/W9");
  EXPECT_EQ(flags(t, kMenuUtilitiesII, 6), kUnchecked);
  EXPECT_EQ(flags(t, kMenuUtilitiesII, 7), kChecked);
}

// A plotting front end that keeps the text lines and can refuse the next windows.
class RefusingFrontend : public test_support::PlotTestFrontend {
 public:
  // How many of the next plot-window openings to refuse by returning null; each refusal counts it
  // down by one.
  int refuse_next = 0;
  // Every line written to any window, in order; the window number is ignored.
  std::vector<std::string> lines;
  std::unique_ptr<PlotWindow> open_plot_window(std::string_view title, int width, int height,
                                               PageSource& source) override {
    if (refuse_next > 0) {
      --refuse_next;
      return nullptr;
    }
    return PlotTestFrontend::open_plot_window(title, width, height, source);
  }
  void write_line(int, std::string_view line) override { lines.emplace_back(line); }
};

TEST(SettingsScreenSize, AWindowThatCannotOpenKeepsAUsableState) {
  RefusingFrontend fe;
  System sys;
  sys.isolate_env();
  Units units(fe);
  Plot plot(fe);
  auto s = std::make_unique<Session>(fe, plot, units, sys);
  // The main window is opened directly, without the start-up program, so only the size commands'
  // openings go through the refusing front end.
  s->current_pattern.main_device = plot.pgopen("Varesko Main Graphics Window/W9");
  ASSERT_GT(s->current_pattern.main_device, 0);

  // The new size cannot be opened: the window comes back at its old size.
  fe.refuse_next = 1;
  // Only the new size is refused, so the command falls back to reopening the window at its old
  // device.
  set_resolution_640(*s, false);
  const PlotDevice* main = plot.device(s->current_pattern.main_device);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->spec(), "Varesko Main Graphics Window/W9");
  EXPECT_EQ(plot.open_count(), 1);
  // The single error line names the device that was refused.
  EXPECT_EQ(fe.lines, (std::vector<std::string>{
                          " Error: the main plotting window cannot be opened on the device "
                          "\"Varesko Main Graphics Window/WV\"."}));

  // Neither can be opened: no main window, said so; a later size opens one again.
  fe.lines.clear();
  // Two refusals: the new size and then the old one both fail.
  fe.refuse_next = 2;
  set_resolution_1280(*s, false);
  // With neither window open, main_device is 0 and no device remains open; the second error line
  // says so.
  EXPECT_EQ(s->current_pattern.main_device, 0);
  EXPECT_EQ(plot.open_count(), 0);
  ASSERT_EQ(fe.lines.size(), 2u);
  EXPECT_EQ(fe.lines[1], " Error: there is no main plotting window now.");

  // The refusals are used up, so a later size command opens a main window from a main_device of 0.
  set_resolution_1200(*s, false);
  main = plot.device(s->current_pattern.main_device);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->spec(), "Varesko Main Graphics Window/WX");
  EXPECT_EQ(plot.open_count(), 1);
}

TEST(SettingsScreenSize, OtherDevicesStayOpen) {
  // With no main window, a size command must not close whatever device is selected.
  ScratchDir dir;
  TestSession t;
  // A device that is not the main window; with main_device 0 the command has no main window of its
  // own to close.
  const int other = t.plot.pgopen("Other Window/W9");
  ASSERT_GT(other, 0);
  t.s.current_pattern.main_device = 0;
  set_resolution_640(t.s, false);
  EXPECT_NE(t.plot.device(other), nullptr);
  // Two devices are open: the other device was not closed and the main window the command opens is
  // counted with it.
  EXPECT_EQ(t.plot.open_count(), 2);
}

// ---------------------------------------------------------------------------------------------
// "Clear flags / set defaults"

// One field that the command sets: how to reach it, a value it must not keep, and the value
// it must get.
template <typename T>
struct FieldRow {
  const char* name;
  // Returns a reference into the records, so one table both writes the spoiled values and reads
  // the results back.
  T& (*ref)(SharedRecords&);
  // For the fields the command sets, spoiled differs from value; for the kept rows the two are
  // equal, so the same check proves the field was left alone.
  T spoiled;
  T value;
};

// A lambda without captures that converts to the ref function pointer; path is the member path
// inside SharedRecords.
#define REF(T, path) [](SharedRecords& r) -> T& { return r.path; }

// Built once on first use; each row's spoiled value differs from the value the defaults command
// must set. Arrays are indexed from 1, so entries such as co57_use[1] to [3] and range_rejected[1]
// and [20] are covered.
const std::vector<FieldRow<int>>& int_rows() {
  static const std::vector<FieldRow<int>> rows = {
      {"info_level", REF(int, info_level.level), 4, 1},
      {"co57_use[1]", REF(int, co57_tweak_setup.co57_use[1]), 1, 0},
      {"co57_use[2]", REF(int, co57_tweak_setup.co57_use[2]), 1, 0},
      {"co57_use[3]", REF(int, co57_tweak_setup.co57_use[3]), 1, 0},
      {"fit_peaks_switch", REF(int, co57_tweak_setup.fit_peaks_switch), 1, 0},
      {"tweak_switch", REF(int, co57_tweak_setup.tweak_switch), 1, 0},
      {"range_rejected[1]", REF(int, auto_fit_setup.range_rejected[1]), 1, 0},
      {"range_rejected[20]", REF(int, auto_fit_setup.range_rejected[20]), 1, 0},
      {"range1_controls_shift", REF(int, auto_fit_setup.range1_controls_shift), 1, 0},
      {"create_region_files", REF(int, auto_fit_setup.create_region_files), 1, 0},
      {"create_all_pks", REF(int, auto_fit_setup.create_all_pks), 1, 0},
      {"link_cell_refinement", REF(int, auto_fit_setup.link_cell_refinement), 1, 0},
      {"iautofilesource", REF(int, auto_fit_setup.iautofilesource), 1, 0},
      {"create_pk_files", REF(int, auto_fit_setup.create_pk_files), 1, 0},
      {"iautocnt", REF(int, auto_fit_setup.iautocnt), 7, 1},
      {"step_dir", REF(int, data_file_state.step_dir), 0, 1},
      {"calib_unit", REF(int, data_file_state.calib_unit), 33, 3},
      {"data_unit", REF(int, data_file_state.data_unit), 44, 4},
      {"print_last", REF(int, peak_fit_setup.print_last), 0, 1},
      {"multi_det", REF(int, peak_fit_setup.multi_det), 1, 0},
      {"strain_table", REF(int, peak_fit_setup.strain_table), 1, 0},
      {"pause_det", REF(int, peak_fit_setup.pause_det), 1, 0},
      {"accept_all", REF(int, peak_fit_setup.accept_all), 1, 0},
      {"plot_strain", REF(int, peak_fit_setup.plot_strain), 1, 0},
      {"cycles", REF(int, peak_fit_setup.cycles), 9, 5},
      {"refine_widths", REF(int, peak_fit_options.refine_widths), 0, 1},
      {"npeaks", REF(int, peak_fit_options.npeaks), -1, 0},
      {"set_npeaks", REF(int, peak_fit_options.set_npeaks), 0, 1},
      {"output_directory_mode", REF(int, file_paths.output_directory_mode), 1, 0},
      {"edf_in_use", REF(int, detector_calibration.edf_in_use), 1, 0},
      {"in_unit", REF(int, io_units.in_unit), 8, 5},
      {"text_unit", REF(int, io_units.text_unit), 15, 6},
      {"jcpds_hkl_enabled", REF(int, jcpds_entry_store.jcpds_hkl_enabled), 1, 0},
      {"jcpds_lines_shown", REF(int, jcpds_entry_store.jcpds_lines_shown), 1, 0},
      {"entry_line_count[1]", REF(int, jcpds_entry_store.entry_line_count[1]), 30, 0},
      {"entry_line_count[5]", REF(int, jcpds_entry_store.entry_line_count[5]), 12, 0},
      {"cell_key_mode", REF(int, plot_titles.cell_key_mode), 2, 0},
      {"add_data", REF(int, detector_counts.add_data), 1, 0},
      {"swap_data", REF(int, detector_counts.swap_data), 1, 0},
      {"elem_current_slot", REF(int, fluorescence_table.elem_current_slot), 8, 1},
      {"elem_slot_count", REF(int, fluorescence_table.elem_slot_count), 9, 6},
      {"elem_slot_numbers[1]", REF(int, fluorescence_table.elem_slot_numbers[1]), 26, 82},
      {"elem_slot_numbers[2]", REF(int, fluorescence_table.elem_slot_numbers[2]), 26, 74},
      {"elem_slot_numbers[3]", REF(int, fluorescence_table.elem_slot_numbers[3]), 26, 75},
      {"elem_slot_numbers[4]", REF(int, fluorescence_table.elem_slot_numbers[4]), 26, 78},
      {"elem_slot_numbers[5]", REF(int, fluorescence_table.elem_slot_numbers[5]), 26, 79},
      {"elem_slot_numbers[6]", REF(int, fluorescence_table.elem_slot_numbers[6]), 26, 57},
      {"npts", REF(int, current_pattern.npts), 100, 0},
      {"ipl1", REF(int, current_pattern.ipl1), 5, 0},
      {"ipl2", REF(int, current_pattern.ipl2), 50, 0},
  };
  return rows;
}

const std::vector<FieldRow<float>>& float_rows() {
  static const std::vector<FieldRow<float>> rows = {
      {"co57_channel[4]", REF(float, co57_tweak_setup.co57_channel[4]), 11.0f, 0.0f},
      {"co57_channel[5]", REF(float, co57_tweak_setup.co57_channel[5]), 12.0f, 0.0f},
      {"co57_channel[6]", REF(float, co57_tweak_setup.co57_channel[6]), 13.0f, 0.0f},
      {"gof_reject", REF(float, auto_fit_setup.gof_reject), 9.0f, 500.0f},
      {"max_shift", REF(float, auto_fit_setup.max_shift), 0.9f, 0.5f},
      {"start_width", REF(float, peak_fit_options.start_width), 0.2f, 0.07f},
      {"wave1", REF(float, detector_calibration.wave1), 1.54056f, 1.540598f},
      {"two_theta_code", REF(float, detector_calibration.two_theta_code), 151.0f, 0.0f},
      {"cell_increment[1]", REF(float, jcpds_entry_store.cell_increment[1]), 0.5f, 0.01f},
      {"cell_increment[2]", REF(float, jcpds_entry_store.cell_increment[2]), 0.5f, 0.01f},
      {"cell_increment[3]", REF(float, jcpds_entry_store.cell_increment[3]), 0.5f, 0.01f},
      {"ymax", REF(float, current_pattern.ymax), 77.0f, 1.0f},
  };
  return rows;
}

const std::vector<FieldRow<std::string>>& text_rows() {
  static const std::vector<FieldRow<std::string>> rows = {
      {"default_title_1", REF(std::string, plot_titles.default_title_1), "Title one", ""},
      {"default_title_2", REF(std::string, plot_titles.default_title_2), "Title two", ""},
  };
  return rows;
}

// Fields the command leaves alone: spoiled before, still spoiled after.
const std::vector<FieldRow<int>>& kept_int_rows() {
  static const std::vector<FieldRow<int>> rows = {
      {"file_type", REF(int, data_file_state.file_type), 1, 1},
      {"log_on", REF(int, data_file_state.log_on), 0, 0},
      {"jdetect", REF(int, data_file_state.jdetect), 4, 4},
      {"colour_table[3]", REF(int, plot_settings.colour_table[3]), 9, 9},
      {"printer_type", REF(int, printer_settings.printer_type), 3, 3},
      {"edf_loaded", REF(int, detector_calibration.edf_loaded), 1, 1},
      {"template_count", REF(int, template_store.template_count), 2, 2},
      {"entry_count", REF(int, jcpds_entry_store.entry_count), 3, 3},
      {"active_entry", REF(int, jcpds_entry_store.active_entry), 2, 2},
      {"jcpds_persistent", REF(int, jcpds_entry_store.jcpds_persistent), 1, 1},
      {"co57_use[0] is not a line", REF(int, co57_tweak_setup.co57_use[0]), 0, 0},
      {"elem_slot_numbers[7]", REF(int, fluorescence_table.elem_slot_numbers[7]), 26, 26},
      {"range_rejected[0] is not a range", REF(int, auto_fit_setup.range_rejected[0]), 0, 0},
      {"create_template", REF(int, auto_fit_setup.create_template), 1, 1},
      {"individual_widths", REF(int, peak_fit_options.individual_widths), 1, 1},
      {"detector_selection[10]", REF(int, peak_fit_setup.detector_selection[10]), 1, 1},
      {"alt_path_set", REF(int, file_paths.alt_path_set), 9, 9},
      {"main_device", REF(int, current_pattern.main_device), 1, 1},
  };
  return rows;
}

const std::vector<FieldRow<float>>& kept_float_rows() {
  static const std::vector<FieldRow<float>> rows = {
      {"wave2", REF(float, detector_calibration.wave2), 1.6f, 1.6f},
      {"co57_channel[1] (expected)", REF(float, co57_tweak_setup.co57_channel[1]), 5.0f, 5.0f},
      {"counts[2][100]", REF(float, detector_counts.counts[2][100]), 42.0f, 42.0f},
      {"tth_detector[1]", REF(float, detector_calibration.tth_detector[1]), 6.5f, 6.5f},
      {"yscale_factor", REF(float, plot_settings.yscale_factor), 5.0f, 5.0f},
      {"intensity_mismatch", REF(float, auto_fit_setup.intensity_mismatch), 2.0f, 2.0f},
  };
  return rows;
}

#undef REF

template <typename T>
void spoil(SharedRecords& r, const std::vector<FieldRow<T>>& rows) {
  // Writes every row's spoiled value into the records.
  for (const auto& f : rows) f.ref(r) = f.spoiled;
}

template <typename T>
void expect_values(SharedRecords& r, const std::vector<FieldRow<T>>& rows) {
  // Each failure names its field, so a table of fields still reports which one was wrong.
  for (const auto& f : rows) EXPECT_EQ(f.ref(r), f.value) << f.name;
}

TEST(SettingsDefaults, SetsItsTableAndKeepsTheRest) {
  ScratchDir dir;
  MenuSession t;
  // A calibration value the command must keep; only edf_in_use is turned off.
  t.s.detector_calibration.ecal[1][1] = 0.025;
  spoil(t.s, int_rows());
  spoil(t.s, float_rows());
  spoil(t.s, text_rows());
  spoil(t.s, kept_int_rows());
  spoil(t.s, kept_float_rows());

  set_defaults(t.s, false);

  expect_values(t.s, int_rows());
  expect_values(t.s, float_rows());
  expect_values(t.s, text_rows());
  expect_values(t.s, kept_int_rows());
  expect_values(t.s, kept_float_rows());
  EXPECT_DOUBLE_EQ(t.s.detector_calibration.ecal[1][1], 0.025);  // only its use is off
  // Nothing is said beyond the start-up text: the command changes values silently.
  EXPECT_EQ(t.transcript(), kNoEdfFile);
}

TEST(SettingsDefaults, ValuesThatDifferFromStartUp) {
  // Where the command's values differ from the start-up values, a fresh start shows it.
  ScratchDir dir;
  MenuSession t;
  t.s.file_paths.output_directory_mode = 1;  // as after a start with file_path set
  set_defaults(t.s, false);
  EXPECT_EQ(t.s.co57_tweak_setup.co57_use[1], 0);      // start-up 1
  EXPECT_EQ(t.s.co57_tweak_setup.tweak_switch, 0);     // start-up 1
  EXPECT_EQ(t.s.auto_fit_setup.range1_controls_shift, 0);  // start-up 1
  EXPECT_EQ(t.s.jcpds_entry_store.jcpds_hkl_enabled, 0);   // start-up 1
  EXPECT_EQ(t.s.plot_titles.cell_key_mode, 0);             // start-up 2
  EXPECT_EQ(t.s.file_paths.output_directory_mode, 0);      // back to the data directory
}

TEST(SettingsDefaults, CheckMarksFollowTheValues) {
  ScratchDir dir;
  MenuSession t;
  // Puts each check mark the defaults touch into a non-default state: add and swap on, level 3,
  // and file type APS.
  toggle_read_add(t.s, false);
  toggle_read_swap(t.s, false);
  set_info_level_3(t.s, false);
  set_filetype_aps(t.s, false);
  // As "Add element" and a slot choice leave the Fluorescence menu: slot 7 filled with Fe and
  // checked, slot 1 unchecked.
  t.s.fluorescence_table.elem_slot_numbers[7] = 26;
  t.s.fluorescence_table.elem_slot_count = 7;
  t.s.fluorescence_table.elem_current_slot = 7;
  t.fe.modify_menu_flags(kMenuFluorescence, 6, kUnchecked);
  t.fe.modify_menu_string(kMenuFluorescence, 13, "Fe ");
  t.fe.modify_menu_flags(kMenuFluorescence, 13, kChecked);

  set_defaults(t.s, false);

  EXPECT_EQ(flags(t, kMenuUtilitiesI, kItemReadAdd), kUnchecked);
  EXPECT_EQ(flags(t, kMenuUtilitiesI, kItemReadSwap), kUnchecked);
  for (int k = 1; k <= 4; ++k)
    EXPECT_EQ(flags(t, kMenuUtilitiesII, 10 + k), k == 1 ? kChecked : kUnchecked) << k;
  // The file type is not a default: it stays APS.
  EXPECT_EQ(flags(t, kMenuUtilitiesI, 1), kChecked);

  // Slot 1 checked, every other slot unchecked; texts and grayed states as they were.
  const char* texts[] = {"", "Pb ", " W ", "Re ", "Pt ", "Au ", "La ", "Fe ", "  ", "  ", "  "};
  // element_slot_item gives each slot's Fluorescence item; slots 1 and 7 are items 6 and 13, as
  // changed above.
  for (int slot = 1; slot <= 10; ++slot) {
    const int item = element_slot_item(slot);
    EXPECT_EQ(text_of(t, kMenuFluorescence, item), texts[slot]) << slot;
    // Slot 1 is checked, slots 2 to 7 are unchecked, and slots 8 to 10 stay grayed and unchecked
    // with blank texts; texts[0] is unused because slots start at 1.
    const int expected = slot == 1   ? kChecked
                         : slot <= 7 ? kUnchecked
                                     : (MENU_GRAYED | MENU_UNCHECKED);
    EXPECT_EQ(flags(t, kMenuFluorescence, item), expected) << "slot " << slot;
  }
}

}  // namespace
}  // namespace varesko

// The KOLVA set-up dialogs: the field/scroll-bar pairs, the OK rules of the general set-up,
// the tested numbers, the working directory, the file sequence and the auto list files of the
// automatic set-up.

#include "fitting/fit_setup_dialogs.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "core/session.h"
#include "platform/menu_model.h"
#include "unit/support/file_size_limit.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::FileSizeLimit;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;
using test_support::write_file;

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The transcript after the start-up lines of setup_menus.
std::string after(const std::string& text, std::size_t from) { return text.substr(from); }

TEST(GeneralSetupSync, FieldsAndScrollBarsFollowEachOther) {
  TestSession t;
  std::unique_ptr<Dialog> d = t.fe.create_dialog(kGeneralSetupDialog);
  ASSERT_TRUE(d);
  d->set_scroll_range(1078, 0, 10, 1);
  d->set_scroll_range(1084, 0, 1000, 10);
  PeakFitOptions& po = t.s.peak_fit_options;

  d->set_scroll_position(1084, 70);
  general_setup_sync(t.s, *d, 1084);
  EXPECT_EQ(d->text(1083), "0.0700");
  EXPECT_FLOAT_EQ(po.start_width, 0.07f);

  d->set_text(1083, "0.0755");
  general_setup_sync(t.s, *d, 1083);
  EXPECT_FLOAT_EQ(po.start_width, 0.0755f);
  EXPECT_EQ(d->scroll_position(1084), 75);

  d->set_text(1083, "1e30");  // far past the bar: the bar stops at its end
  general_setup_sync(t.s, *d, 1083);
  EXPECT_EQ(d->scroll_position(1084), 1000);

  d->set_scroll_position(1078, 7);
  general_setup_sync(t.s, *d, 1078);
  EXPECT_EQ(t.s.peak_fit_setup.cycles, 7);
  EXPECT_EQ(d->text(1076), "7");

  d->set_text(1076, "abc");  // does not read: nothing changes
  general_setup_sync(t.s, *d, 1076);
  EXPECT_EQ(t.s.peak_fit_setup.cycles, 7);
  EXPECT_EQ(d->scroll_position(1078), 7);
}

TEST(GeneralSetup, CancelKeepsAMovedScrollBar) {
  TestSession t("dialog set 1084 \"120\"\ndialog cancel\n");
  general_setup(t.s, false);
  EXPECT_FLOAT_EQ(t.s.peak_fit_options.start_width, 0.12f);
  EXPECT_EQ(t.transcript(), "[dialog] 109 kolva_setup | 200\n");
}

TEST(GeneralSetup, OkRules) {
  struct Case {
    const char* what;
    const char* script;
    int create_template;
    void (*check)(const Session&);
    bool box;
  };
  const Case cases[] = {
      {"both sums ticked: the fast one only",
       "dialog check 1379 on\ndialog check 1380 on\ndialog ok\n", 0,
       [](const Session& s) {
         EXPECT_EQ(s.peak_fit_setup.sum_fast, 1);
         EXPECT_EQ(s.peak_fit_setup.sum_slow, 0);
       },
       false},
      {"individual widths without refined widths",
       "dialog check 1154 off\ndialog check 1085 on\ndialog ok\n", 0,
       [](const Session& s) {
         EXPECT_EQ(s.peak_fit_options.individual_widths, 0);
         EXPECT_EQ(s.peak_fit_options.refine_widths, 0);
       },
       false},
      {"individual widths with refined widths", "dialog check 1085 on\ndialog ok\n", 0,
       [](const Session& s) { EXPECT_EQ(s.peak_fit_options.individual_widths, 1); }, false},
      {"multiple detectors while a template is created",
       "dialog check 1155 on\ndialog ok\nanswer OK\n", 1,
       [](const Session& s) { EXPECT_EQ(s.peak_fit_setup.multi_det, 0); }, true},
      {"multiple detectors", "dialog check 1155 on\ndialog ok\n", 0,
       [](const Session& s) { EXPECT_EQ(s.peak_fit_setup.multi_det, 1); }, false},
      {"fields that do not read keep their settings, the others are taken",
       "dialog set 1076 \"abc\"\ndialog set 1068 \"\"\ndialog set 1351 \"0.25\"\n"
       "dialog set 1352 \"9\"\ndialog ok\n",
       0,
       [](const Session& s) {
         EXPECT_EQ(s.peak_fit_setup.cycles, 5);
         EXPECT_FLOAT_EQ(s.peak_fit_setup.s_over_l, 0.0f);
         EXPECT_FLOAT_EQ(s.peak_fit_setup.chi_inc, 0.25f);
         EXPECT_EQ(s.peak_fit_setup.chi_points, 9);
       },
       false},
      {"asymmetry, refine boxes and detectors",
       "dialog check 1067 on\ndialog check 1074 on\ndialog check 1322 on\n"
       "dialog check 1308 off\ndialog ok\n",
       0,
       [](const Session& s) {
         EXPECT_EQ(s.fit_workspace.asym_switch, 2);
         EXPECT_EQ(s.fit_workspace.refine_dl, 1);
         EXPECT_EQ(s.fit_workspace.refine_sl, 0);
         EXPECT_EQ(s.peak_fit_setup.detector_selection[10], 1);
         EXPECT_EQ(s.peak_fit_setup.detector_selection[1], 0);
         EXPECT_EQ(s.peak_fit_setup.detector_selection[9], 1);
       },
       false},
  };
  for (const Case& c : cases) {
    TestSession t(c.script);
    t.s.auto_fit_setup.create_template = c.create_template;
    general_setup(t.s, false);
    SCOPED_TRACE(c.what);
    c.check(t.s);
    EXPECT_EQ(contains(t.transcript(), "[box] KOLVA / Auto | Can not fit multiple detectors when "
                                       "creating a template file. Fitting multiple detectors "
                                       "turned off. | OK"),
              c.box);
    EXPECT_TRUE(contains(t.transcript(), "[dialog] 109 kolva_setup | 100"));
  }
}

TEST(GeneralSetup, StartValuesWithNoMeaningAreRefused) {
  // A negative start width was taken and fitted into negative widths and intensities. Values
  // below 0 of Cycles, Peaks, Peak Width, S/L and D/L are said, beep, and keep the dialog open
  // with nothing taken (the check box ticked with them included); corrected, OK takes them.
  struct Case {
    int control;
    const char* typed;
    const char* said;
  };
  const Case cases[] = {
      {1083, "-0.05", "Error: the Peak Width must be 0 or more (0 starts the fits at 0.0700)."},
      {1083, "-1e-6", "Error: the Peak Width must be 0 or more (0 starts the fits at 0.0700)."},
      {1068, "-0.01", "Error: the half sizes S/L and D/L must be 0 or more."},
      {1073, "-0.02", "Error: the half sizes S/L and D/L must be 0 or more."},
      {1076, "-3", "Error: Cycles must be 0 or more (0 asks after each pass)."},
      {1080, "-1", "Error: Peaks must be 0 or more (0 picks peaks until Q)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TestSession t("dialog set " + std::to_string(c.control) + " \"" + c.typed +
                  "\"\ndialog check 1067 on\ndialog ok\ndialog set " + std::to_string(c.control) +
                  " \"0\"\ndialog ok\n");
    PeakFitOptions& po = t.s.peak_fit_options;
    PeakFitSetup& pf = t.s.peak_fit_setup;
    po.start_width = 0.07f;
    pf.s_over_l = 0.004f;
    pf.d_over_l = 0.006f;
    general_setup(t.s, false);
    const std::string tr = t.transcript();
    EXPECT_TRUE(contains(tr, std::string(" ") + c.said + "\n[beep] 3000 200\n")) << tr;
    EXPECT_TRUE(contains(tr, "[dialog] 109 kolva_setup | 100")) << tr;
    // Taken after the correction: the field's 0 and the check box.
    EXPECT_EQ(t.s.fit_workspace.asym_switch, 2);
    const float taken = c.control == 1083   ? po.start_width
                        : c.control == 1068 ? pf.s_over_l
                        : c.control == 1073 ? pf.d_over_l
                        : c.control == 1076 ? static_cast<float>(pf.cycles)
                                            : static_cast<float>(po.set_npeaks);
    EXPECT_EQ(taken, 0.0f);
  }
  // While the dialog is open a negative width typed into the field is not taken, and the
  // scroll bar stays.
  TestSession t;
  std::unique_ptr<Dialog> d = t.fe.create_dialog(kGeneralSetupDialog);
  ASSERT_TRUE(d);
  d->set_scroll_range(1084, 0, 1000, 10);
  d->set_scroll_position(1084, 70);
  t.s.peak_fit_options.start_width = 0.07f;
  d->set_text(1083, "-0.05");
  general_setup_sync(t.s, *d, 1083);
  EXPECT_FLOAT_EQ(t.s.peak_fit_options.start_width, 0.07f);
  EXPECT_EQ(d->scroll_position(1084), 70);
}

// A number is stored only when its field was changed: the digits a field does not show, and a
// value too wide for its field (shown as asterisks), stay as they were after OK or Cancel.
TEST(SetupDialogs, UntouchedFieldsKeepEveryDigit) {
  struct Setting {
    float* value;
    float start;
  };
  struct Case {
    const char* what;
    bool general;  // kolva_setup, else kolva_auto_setup
    const char* script;
    int typed = -1;  // the setting whose field is typed: it becomes 0.5
  };
  const Case cases[] = {
      {"general set-up, OK", true, "dialog ok\n"},
      {"general set-up, Cancel", true, "dialog cancel\n"},
      {"general set-up, one field typed", true, "dialog set 1068 \"0.5\"\ndialog ok\n", 1},
      {"automatic set-up, OK", false, "dialog ok\n"},
      {"automatic set-up, one field typed", false, "dialog set 1385 \"0.5\"\ndialog ok\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession t(c.script);
    Session& s = t.s;
    PeakFitSetup& pf = s.peak_fit_setup;
    AutoFitSetup& af = s.auto_fit_setup;
    const std::vector<Setting> settings =
        c.general ? std::vector<Setting>{{&s.peak_fit_options.start_width, 0.0123456f},
                                         {&pf.s_over_l, 0.0234567f},
                                         {&pf.d_over_l, 12345.678f},  // "********"
                                         {&pf.ref_strain_slope, 0.0012345f},
                                         {&pf.chi_inc, 2.3456789f}}
                  : std::vector<Setting>{{&s.chi_settings.d_reject_percent, 0.0754321f},
                                         {&af.intensity_mismatch, 1234567.0f},  // "******"
                                         {&af.sigma_i_reject, 3.14159f},
                                         {&af.gof_reject, 12.345f},
                                         {&af.max_shift, 0.123456f}};
    for (const Setting& v : settings) *v.value = v.start;
    s.chi_settings.working_directory = fs::current_path().string();
    if (c.general) {
      general_setup(s, false);
    } else {
      auto_peakfit_setup(s, false);
    }
    for (std::size_t i = 0; i < settings.size(); ++i) {
      EXPECT_EQ(*settings[i].value, static_cast<int>(i) == c.typed ? 0.5f : settings[i].start)
          << i;
    }
    EXPECT_FALSE(contains(t.transcript(), "[beep]")) << t.transcript();
  }
}

TEST(AutoSetup, AFieldThatDoesNotReadKeepsTheDialogOpen) {
  TestSession t("dialog check 1109 on\ndialog set 1385 \"\"\ndialog ok\n"
                "dialog set 1385 \"x1\"\ndialog ok\ndialog cancel\n");
  auto_peakfit_setup(t.s, false);
  EXPECT_EQ(t.transcript(),
            " Text error: \n[beep] 3000 200\n Text error: x1\n[beep] 3000 200\n"
            "[dialog] 127 kolva_auto_setup | 200\n");
  // What was read before the bad field keeps its new value.
  EXPECT_EQ(t.s.auto_fit_setup.create_pk_files, 1);
}

TEST(AutoSetup, WorkingDirectory) {
  ScratchDir dir;
  // A long directory is shown whole, so OK changes to it and not to a cut name.
  const fs::path longdir = dir.path() / std::string(60, 'a') / std::string(60, 'b');
  fs::create_directories(longdir);
  {
    TestSession t("dialog ok\n");
    t.s.chi_settings.working_directory = longdir.string();
    auto_peakfit_setup(t.s, false);
    EXPECT_EQ(fs::current_path(), longdir);
    EXPECT_EQ(t.s.chi_settings.working_directory, longdir.string());
    EXPECT_TRUE(contains(t.transcript(), " New Working Dir: " + longdir.string() + "\n"));
  }
  {
    const std::string missing = (dir.path() / "missing").string();
    TestSession t("dialog set 1356 \"" + missing + "\"\ndialog ok\n");
    auto_peakfit_setup(t.s, false);
    EXPECT_EQ(fs::current_path(), longdir);
    EXPECT_EQ(t.s.chi_settings.working_directory, missing);
    EXPECT_TRUE(contains(t.transcript(), " Working Directory not changed.            2 " + missing));
  }
}

TEST(AutoSetup, FileSequences) {
  struct Case {
    const char* what;
    int file_type;
    std::vector<const char*> chosen;  // in order; the mismatch box comes after a pair
    int numfiles;
    bool mismatch;
  };
  const Case cases[] = {
      {"NSLS", 2, {"run0001.med", "run0010.med"}, 10, false},
      {"APS", 1, {"run.001", "run.012"}, 12, false},
      {"different stems, then a good pair", 2,
       {"run0001.med", "other0005.med", "run0001.med", "run0003.med"}, 3, true},
      {"a dotted folder does not take the cut", 1, {"d.7/run.001", "d.7/run.004"}, 4, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    fs::create_directories("d.7");
    std::string script = "dialog check 1100 on\ndialog ok\n";
    for (std::size_t i = 0; i < c.chosen.size(); ++i) {
      script += "choose \"" + (dir.path() / c.chosen[i]).string() + "\"\n";
      if (c.mismatch && i == 1) script += "answer OK\n";
    }
    TestSession t(script);
    setup_menus(t.s);
    t.s.data_file_state.file_type = c.file_type;
    ASSERT_TRUE(t.fe.menus().item(kMenuKolva, kItemRunAutoPeakfit)->grayed) << c.what;
    auto_peakfit_setup(t.s, false);
    EXPECT_EQ(t.s.auto_fit_setup.iauto_numfiles, c.numfiles) << c.what;
    EXPECT_EQ(t.s.auto_fit_setup.use_file_sequence, 1) << c.what;
    EXPECT_EQ(t.s.auto_fit_setup.filelast, (dir.path() / c.chosen.back()).string()) << c.what;
    EXPECT_FALSE(t.fe.menus().item(kMenuKolva, kItemRunAutoPeakfit)->grayed) << c.what;
    EXPECT_EQ(contains(t.transcript(), "[box] KOLVA / Auto | Filenames do not match. Try again."),
              c.mismatch)
        << c.what;
  }
  // A cancelled choice ends the step; the item stays grayed.
  ScratchDir dir;
  TestSession t("dialog check 1100 on\ndialog ok\nchoose cancel\n");
  setup_menus(t.s);
  auto_peakfit_setup(t.s, false);
  EXPECT_TRUE(t.fe.menus().item(kMenuKolva, kItemRunAutoPeakfit)->grayed);
}

// The first and the last file of a sequence are of one series only where their names differ
// in the series number alone, where the run steps it: the folder, the stem (dots and all) and
// what follows the number (a collection made again, x.001_2) are the same. Otherwise the
// choice is refused (said, the box) and asked again; here cancelled, so "Run Auto PeakFit"
// stays grayed and fits nothing. A pair of one series once passed with stems alike and the
// run then read x.001_2, x.002_2 and x.003_2 for a last file x.003.
TEST(AutoSetup, AFileSequenceIsOneSeries) {
  struct Case {
    int file_type;
    std::string first;
    std::string last;
    int numfiles;  // 0: refused
    const char* said = " differ in more than their number.";
  };
  const std::string fe = "P3.3-GPa-T1950C-408psi-Fe-scan";
  const Case cases[] = {
      {1, "x.001", "x.003", 3},
      {1, "x.001_2", "x.003_2", 3},
      {1, "x.048a", "x.050a", 3},
      {1, "x.001_2", "x.003", 0},
      {1, "x.001", "x.003_2", 0},
      {1, "x.001_2", "x.003_3", 0},
      {1, "x.001", "y.003", 0},
      {1, "x.001", "x.0010", 0},  // no step reaches a number of four digits
      {1, "a/x.001", "b/x.003", 0},
      {1, "x.med", "x.003", 0, "No series number in "},
      {1, fe + ".001", fe + ".012", 12},
      {1, fe + ".001_2", fe + ".003_2", 3},
      {1, fe + ".001_2", fe + ".003", 0},
      {1, fe + ".001", "P3.4-GPa-T1950C-408psi-Fe-scan.003", 0},
      {2, "run0001.med", "run0010.med", 10},
      {2, "P3.3-GPa-run0098.med", "P3.3-GPa-run0101.med", 4},
      {2, "run0001.med", "run0003.dat", 0},
      {2, "run0001.med", "other0003.med", 0},
      {2, "run0001_2.med", "run0003.med", 0},
      {2, "a/run0001.med", "b/run0003.med", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " to " + c.last);
    ScratchDir dir;
    for (const char* folder : {"a", "b"}) fs::create_directory(folder);
    const std::string first = (dir.path() / c.first).string();
    const std::string last = (dir.path() / c.last).string();
    const bool refused = c.numfiles == 0;
    TestSession t("dialog check 1100 on\ndialog ok\nchoose \"" + first + "\"\nchoose \"" + last +
                  "\"\n" + (refused ? "answer OK\nchoose cancel\n" : ""));
    setup_menus(t.s);
    t.s.data_file_state.file_type = c.file_type;
    t.s.info_level.level = 3;
    auto_peakfit_setup(t.s, false);
    const std::string text = t.transcript();
    EXPECT_EQ(t.fe.actions_left(), 0u) << text;
    EXPECT_EQ(t.fe.menus().item(kMenuKolva, kItemRunAutoPeakfit)->grayed, refused);
    EXPECT_EQ(contains(text, "[box] KOLVA / Auto | Filenames do not match. Try again."), refused)
        << text;
    EXPECT_EQ(contains(text, c.said), refused) << text;
    EXPECT_EQ(t.s.auto_fit_setup.filefirst, first);
    EXPECT_EQ(t.s.auto_fit_setup.filelast, last);
    if (!refused) EXPECT_EQ(t.s.auto_fit_setup.iauto_numfiles, c.numfiles);
  }
}

TEST(AutoSetup, CreateThenUseAListFile) {
  ScratchDir dir;
  const std::string d = dir.path().string();
  const std::string long_name = d + "/" + std::string(90, 'n') + ".001";
  TestSession t("dialog check 1112 on\ndialog check 1097 on\ndialog ok\n"
                "choose \"" + d + "/new.list\"\n"
                "choose \"" + d + "/a.001\"\n"
                "choose \"" + long_name + "\"\n"
                "choose cancel\n"
                "choose \"" + d + "/new.list\"\n");
  setup_menus(t.s);
  const std::size_t start = t.transcript().size();
  t.s.data_file_state.file_type = 1;
  auto_peakfit_setup(t.s, false);
  // Names are padded to 80 characters and never cut.
  std::string first = d + "/a.001";
  first.resize(std::max<std::size_t>(first.size(), 80), ' ');
  EXPECT_EQ(read_file(dir.path() / "new.list"), first + "\n" + long_name + "\n");
  EXPECT_TRUE(contains(after(t.transcript(), start), "\n     2  Files selected.\n"));
  EXPECT_EQ(t.s.auto_fit_setup.filefirst, d + "/new.list");
  EXPECT_EQ(t.s.auto_fit_setup.filelast, "");
  EXPECT_EQ(t.s.auto_fit_setup.iautofilesource, 1);
  EXPECT_FALSE(t.fe.menus().item(kMenuKolva, kItemRunAutoPeakfit)->grayed);
}

// Files chosen in the set-up are not the file shown: its name stays, so that n and N step from
// it. A new list is never offered a data file's name (the first file of the sequence chosen
// just before): its chooser opens in that file's folder. A list named before is offered.
TEST(AutoSetup, FilesChosenHereLeaveTheFileShownAndNoDataFileIsOfferedAsAList) {
  ScratchDir dir;
  const std::string d = dir.path().string();
  const std::string shown = d + "/shown/sample.007";
  struct Case {
    const char* what;
    std::string script;
    std::string filefirst_before;
    std::string list_start;  // the start name of the new list's chooser
  };
  const Case cases[] = {
      {"a sequence, then a new list",
       "dialog check 1100 on\ndialog check 1112 on\ndialog ok\nchoose \"" + d +
           "/run.001\"\nchoose \"" + d + "/run.003\"\nchoose \"" + d + "/new.list\"\nanswer Yes\nchoose \"" +
           d + "/run.002\"\nchoose cancel\n",
       "", d + "/"},
      {"a new list after a list",
       "dialog check 1112 on\ndialog ok\nchoose \"" + d + "/new.list\"\nanswer Yes\nchoose \"" +
           d + "/run.002\"\nchoose cancel\n",
       d + "/old.list", d + "/old.list"},
      {"a new list after a chi file",
       "dialog check 1112 on\ndialog ok\nchoose \"" + d + "/new.list\"\nanswer Yes\nchoose \"" +
           d + "/run.002\"\nchoose cancel\n",
       d + "/chi/x_0001.chi", d + "/chi/"},
  };
  for (const Case& c : cases) {
    write_file("new.list", "");
    TestSession t(c.script);
    t.s.data_file_state.file_type = 1;
    t.s.current_pattern.data_file_name = shown;
    t.s.auto_fit_setup.filefirst = c.filefirst_before;
    EXPECT_EQ(t.fe.run_command([&] { auto_peakfit_setup(t.s, false); }), -1)
        << c.what << "\n" << t.transcript();
    EXPECT_EQ(t.s.current_pattern.data_file_name, shown) << c.what;
    const std::vector<std::string>& starts = t.fe.chooser_start_names();
    const auto list = std::find_if(starts.begin(), starts.end(), [&](const std::string& n) {
      return n.find("run.") == std::string::npos && n != shown;
    });
    ASSERT_NE(list, starts.end()) << c.what << "\n" << t.transcript();
    EXPECT_EQ(*list, c.list_start) << c.what;
    // The data files of the list are chosen from the file shown on.
    ASSERT_NE(list + 1, starts.end()) << c.what;
    EXPECT_EQ(list[1], shown) << c.what;
    EXPECT_EQ(read_file(dir.path() / "new.list").substr(0, d.size() + 8), d + "/run.002") << c.what;
  }
}

// A list that cannot be written whole (a full disk) is said, and the earlier list stays.
TEST(AutoSetup, AListFileThatCannotBeWrittenKeepsTheEarlierOne) {
  ScratchDir dir;
  const std::string d = dir.path().string();
  write_file("old.list", "kept\n");
  TestSession t("dialog check 1112 on\ndialog ok\nchoose \"" + d + "/old.list\"\nanswer Yes\n"
                "choose \"" + d + "/a.001\"\nchoose \"" + d + "/b.001\"\nchoose cancel\n");
  t.s.data_file_state.file_type = 1;
  {
    FileSizeLimit full(100);
    ASSERT_TRUE(full.ok());
    auto_peakfit_setup(t.s, false);
  }
  EXPECT_EQ(read_file(dir.path() / "old.list"), "kept\n");
  EXPECT_TRUE(contains(t.transcript(), " Error: can not write " + d + "/old.list\n"))
      << t.transcript();
  EXPECT_FALSE(contains(t.transcript(), "Files selected."));
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

TEST(AutoSetup, AnExistingListFileIsReplacedOnlyWhenAsked) {
  ScratchDir dir;
  const std::string d = dir.path().string();
  write_file("old.list", "kept\n");
  TestSession t("dialog check 1112 on\ndialog ok\nchoose \"" + d +
                "/old.list\"\nanswer No\n"
                "dialog check 1112 on\ndialog ok\nchoose \"" + d +
                "/old.list\"\nanswer Yes\nchoose cancel\n");
  auto_peakfit_setup(t.s, false);
  EXPECT_EQ(read_file(dir.path() / "old.list"), "kept\n");
  auto_peakfit_setup(t.s, false);
  EXPECT_EQ(read_file(dir.path() / "old.list"), "");
  EXPECT_TRUE(contains(t.transcript(),
                       "[box] KOLVA / AutoFileList | Auto FileList file already exists. Overwrite? | No"));
}

// A list file that can not be created (a folder holds its name) is said once; nothing asks
// whether to overwrite a file that is not there.
TEST(AutoSetup, AListFileThatCanNotBeCreatedIsSaid) {
  ScratchDir dir;
  const std::string d = dir.path().string();
  fs::create_directory(dir.path() / "runs.list");
  // A folder under the name is refused by the chooser, which opens again.
  TestSession t("dialog check 1112 on\ndialog ok\nchoose \"" + d +
                "/runs.list\"\nanswer OK\nchoose \"/proc/runs.list\"\n");
  auto_peakfit_setup(t.s, false);
  const std::string tr = t.transcript();
  EXPECT_FALSE(contains(tr, "Overwrite?")) << tr;
  EXPECT_TRUE(contains(tr, "[box] KOLVA / AutoFileList | " + d +
                               "/runs.list\\nis a folder. Choose a file name for the output "
                               "file. | OK\n"))
      << tr;
  EXPECT_TRUE(contains(tr, " Error: can not create auto list file /proc/runs.list\n")) << tr;
  EXPECT_TRUE(fs::is_directory(dir.path() / "runs.list"));
  EXPECT_EQ(t.fe.actions_left(), 0u) << tr;
}

}  // namespace
}  // namespace varesko

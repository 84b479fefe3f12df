// A command chosen while another one waits: the whole program over the scripted front end, a
// waiting command and a command chosen inside its wait. A command that would change what the
// waiting one works on is not run there and says so; the others run. Either way the waiting
// command ends with the numbers it would have had.

#include "core/command_classes.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_bar.h"
#include "core/session.h"
#include "core/startup.h"
#include "display/peak_files.h"
#include "tools/exports.h"
#include "platform/menu_model.h"
#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;
using test_support::write_file;

// What ends the waits, as the refusal lines say it.
const std::string kQuitKey = "press Q at the cursor in Varesko Main Graphics Window";
const std::string kAnswerNo = "type N and press Enter in Varesko Text Window";
const std::string kEnter = "press Enter in Varesko Text Window";
const std::string kUserWindowEnter = "press Enter in the window \"user\"";
const std::string kRefineExit = "type 0 and press Enter in the window \"user\"";
const std::string kGsasWavelength =
    "type a wavelength (or -1) and press Enter in the window \"user\"";
const std::string kChannels = "type two channel numbers and press Enter in the window \"user\"";
const std::string kEdfAnswer =
    "type 1 (the EDF file's values) or 0 (the data file's) and press Enter in the window "
    "\"user\"";

// The refusal line for `chosen` inside the wait of `waiting`, which `ends` ends.
std::string refusal(const std::string& chosen, const std::string& part,
                    const std::string& waiting, const std::string& ends) {
  return " Not run: " + chosen + " would change " + part + ", which " + waiting +
         " works on while it waits. Finish " + waiting + " first: " + ends + ".";
}

bool has_line(const std::string& transcript, const std::string& line) {
  std::istringstream in(transcript);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

fs::path examples() {
  return fs::path(VARESKO_TEST_DATA).parent_path().parent_path() / "examples";
}

// A peak record of the working peak file: its d-spacing, channel and energy.
struct PeakValues {
  double d = 0, channel = 0, energy = 0;
};

// The peak records of a peak file (lines that start with a blank and hold a d-spacing).
std::vector<PeakValues> peak_records(const std::string& text) {
  std::vector<PeakValues> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '%') continue;
    std::vector<std::string> fields;
    std::istringstream f(line);
    for (std::string field; std::getline(f, field, ',');) fields.push_back(field);
    if (fields.size() < 15) continue;
    out.push_back({std::atof(fields[4].c_str()), std::atof(fields[10].c_str()),
                   std::atof(fields[14].c_str())});
  }
  return out;
}

// The whole program in a scratch folder with the examples' synthetic gold series (detector 1:
// E = 0.05 + 0.0305 channel keV, two-theta 6.5 degrees), started as main() starts it.
// With `edf`, the start-up loads that EDF file as default.edf.
struct Program {
  explicit Program(const std::string& script, const std::string& edf = "",
                   const std::vector<std::pair<std::string, std::string>>& files = {})
      : t(script) {
    for (const char* name : {"sample.001", "sample_001.hdr"})
      fs::copy_file(examples() / name, dir.path() / name);
    if (!edf.empty()) write_file(dir.path() / "default.edf", edf);
    for (const auto& [name, text] : files) {
      fs::create_directories((dir.path() / name).parent_path());
      write_file(dir.path() / name, text);
    }
    EXPECT_EQ(main_program(t.s), 0);
    t.s.data_file_state.file_type = 1;  // APS names
  }
  std::string path(const std::string& name) const { return (dir.path() / name).string(); }
  // The working peak file as written so far.
  std::string working_peak_file() {
    t.s.units.flush(kPeakFileUnit);
    return read_file(t.s.file_paths.temp_pks_path);
  }

  ScratchDir dir;
  TestSession t;
};

// A menu command chosen inside a wait, with the lines that answer it when it runs.
struct Chosen {
  std::string menu, item;
  std::string answers;  // script lines its own waits take (none when it is refused)
  std::string refused_for;  // the part named when it is refused; empty when it runs
};

std::string menu_line(const Chosen& c) {
  return "menu \"" + c.menu + "\" \"" + c.item + "\"\n";
}

// The gold 111 and 200 picks at channels 1521 and 1756. Independent values (python3):
// E = 0.05 + 0.0305 ch keV; d = 12.398419843 / (2 E sin 3.25 deg).
constexpr PeakValues kPick111{2.354570, 1521.0, 46.4405};
constexpr PeakValues kPick200{2.039759, 1756.0, 53.6080};

// While the plot waits for keys: commands that would replace or change the pattern or its
// calibration are refused, overlays, displays, set-ups and saves run; the picks made next keep
// their d-spacings and energies.
TEST(CommandClasses, InsideThePlotsKeyWait) {
  const std::string pattern = "the pattern and its calibration";
  const std::vector<Chosen> cases = {
      {"Fit2D/Chi", "Read File", "", pattern},
      {"File", "Read datafile / do not save current pks file", "", pattern},
      {"File", "Save pks / Replot data", "", pattern},
      {"File", "Read/Add Files and Save", "", pattern},
      {"File", "Read EDF file", "", pattern},
      {"Utilities I", "Clear EDF data", "", pattern},
      {"Utilities I", "Clear flags / set defaults", "", pattern},
      {"E-Calibration", "Update Active EDF Parameters", "", pattern},
      {"E-Calibration", "Restore E-Calib Parameters", "", pattern},
      {"E-Calibration", "Plot TTH vs Detector", "", "the main plotting window"},
      {"Utilities II", "1200x768", "", "the main plotting window"},
      // The set-ups that edit the pattern's calibration run: what they change there takes
      // effect after the wait.
      {"E-Calibration", "E-Calib Setup", "dialog cancel\n", ""},
      {"Fit2D/Chi", "Chi Setup", "dialog cancel\n", ""},
      {"Utilities I", "Set wavelength", "dialog cancel\n", ""},
      {"E-Calibration", "Tweak Setup", "dialog cancel\n", ""},
      {"Birch-Murgnahan", "BM Setup/Run", "", ""},
      {"Export/Import", "Import XY file", "", pattern},
      {"Ultrasonics", "Import Ultrasonics raw data", "", pattern},
      {"Fluorescence", "Plot Lines", "", ""},
      {"JCPDS", "Set Cell increments", "dialog cancel\n", ""},
      {"KOLVA", "General Setup", "dialog cancel\n", ""},
      {"KOLVA", "Read Template File", "choose cancel\n", ""},
      {"Utilities I", "Display data", "type \" 1520 1522\"\ntype \"\"\n", ""},
      {"Utilities I", "Set Y-scale Factor", "dialog cancel\n", ""},
      {"File", "Save current pks file", "", ""},
      {"Export/Import", "Export as XY", "", ""},
      {"Export/Import", "Export to Jones", "dialog ok\n", ""},
      {"Cell Refine", "Setup", "dialog cancel\n", ""},
  };
  for (const Chosen& c : cases) {
    SCOPED_TRACE(c.menu + " " + c.item);
    Program p("menu \"File\" \"Read File / Plot data\"\n"
              "choose \"sample.001\"\n" +
              menu_line(c) + c.answers +
              "key 1521 5061 1\n"
              "key 1756 2600 2\n"
              "key 0 0 Q\n");
    ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();
    const std::string line = refusal(command_name(c.menu, c.item), c.refused_for,
                                     "File \"Read File / Plot data\"", kQuitKey);
    EXPECT_EQ(has_line(p.t.transcript(), line), !c.refused_for.empty()) << p.t.transcript();
    if (c.refused_for.empty()) {
      EXPECT_EQ(count_of(p.t.transcript(), " Not run: "), 0);
    }

    EXPECT_EQ(p.t.s.current_pattern.data_file_name, p.path("sample.001"));
    const std::vector<PeakValues> picks = peak_records(p.working_peak_file());
    ASSERT_EQ(picks.size(), 2u) << p.working_peak_file();
    for (std::size_t k = 0; k < 2; ++k) {
      const PeakValues& want = k == 0 ? kPick111 : kPick200;
      EXPECT_NEAR(picks[k].d, want.d, 5e-5) << k;
      EXPECT_NEAR(picks[k].channel, want.channel, 1e-3) << k;
      EXPECT_NEAR(picks[k].energy, want.energy, 1e-3) << k;
    }
  }
}

// The set-ups that edit a value of the pattern's calibration, chosen while a plot waits for
// keys: the value takes effect once the plot has ended its wait (and the text window says so
// then and when it does), so the picks made meanwhile stand on the calibration they started
// with. Energy data: the gold 111 pick at 6.5 degrees (kPick111). Two-theta data (the real CeO2
// chi file): a pick at 5 degrees on the start-up wavelength 1.540598 Angstrom has d = 17.65956
// (python3: 1.540598 / (2 sin 2.5 deg)); on 0.4 it would have 4.58512.
TEST(CommandClasses, SetUpValuesOfTheShownPatternTakeEffectAfterTheWait) {
  if (!fs::exists(fs::path(VARESKO_REAL_FIXTURES) / "CeO2_Nov15_2013_003_0001.chi"))
    GTEST_SKIP() << "no real fixtures";
  const std::string read_plot = "menu \"File\" \"Read File / Plot data\"\nchoose \"sample.001\"\n";
  const std::string chi_plot =
      "menu \"Fit2D/Chi\" \"Read File\"\nchoose \"ceo2.chi\"\nmenu \"Fit2D/Chi\" \"Plot chi\"\n";
  struct Case {
    std::string plot, waiting, setup, value, pick;
    double d;
  };
  const std::string wavelength = "The wavelength 0.400000 (Wave 1, K-alpha1)";
  const std::vector<Case> cases = {
      {read_plot, "File \"Read File / Plot data\"",
       "menu \"E-Calibration\" \"E-Calib Setup\"\ndialog set 1225 \"7.0\"\ndialog ok\n",
       "The two-theta 7.000000 of detector 1", "key 1521 5061 1\n", kPick111.d},
      {chi_plot, "Fit2D/Chi \"Plot chi\"",
       "menu \"Utilities I\" \"Set wavelength\"\ndialog set 1119 \"0.4\"\ndialog ok\n", wavelength,
       "key 5 100 1\n", 17.65956},
      {chi_plot, "Fit2D/Chi \"Plot chi\"",
       "menu \"Fit2D/Chi\" \"Chi Setup\"\ndialog set 1119 \"0.4\"\ndialog ok\n", wavelength,
       "key 5 100 1\n", 17.65956},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    Program p(c.plot + c.setup + c.pick + "key 0 0 Q\n", "",
              {{"ceo2.chi", read_file(fs::path(VARESKO_REAL_FIXTURES) /
                                      "CeO2_Nov15_2013_003_0001.chi")}});
    ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();
    const std::string t = p.t.transcript();
    EXPECT_TRUE(has_line(t, " " + c.value + " takes effect once " + c.waiting +
                                " has ended its wait (" + kQuitKey +
                                "), as it works on the pattern and its calibration while it "
                                "waits."))
        << t;
    EXPECT_TRUE(has_line(t, " " + c.value + " takes effect now.")) << t;
    EXPECT_LT(t.find("takes effect once"), t.find("Plotting finished")) << t;
    EXPECT_GT(t.find("takes effect now."), t.find("Plotting finished")) << t;
    EXPECT_EQ(count_of(t, " Not run: "), 0);

    const std::vector<PeakValues> picks = peak_records(p.working_peak_file());
    ASSERT_EQ(picks.size(), 1u) << p.working_peak_file();
    EXPECT_NEAR(picks[0].d, c.d, 5e-5);
    const Session& s = p.t.s;
    if (c.value == wavelength) {
      EXPECT_EQ(s.detector_calibration.wave1, 0.4f);
    } else {
      EXPECT_EQ(s.detector_calibration.tth_detector[1], 7.0f);
      EXPECT_EQ(s.detector_calibration.two_theta_code, 7.0f);  // detector 1 is shown
      EXPECT_EQ(s.energy_calibration_setup.fitted_two_theta[1], 7.0f);
    }
    EXPECT_TRUE(s.running_commands.kept.empty());
  }
}

// A two-theta typed in E-Calib Setup while the plot of one file of a series waits belongs to
// that file: where n reads the next file in its place before the plot ends, the value is
// dropped there (said), and the next file keeps the two-theta of its own header. Two files of
// the real Fe series (3.0033941 degrees in the second's header; E = 0.067178987 +
// 0.03160359 channel keV); picks at channels 1700 and 2115 of the second file have, by python3
// with numpy float32 (d = 6.19927 / (sin(tth * 0.008726646) E)), d 4.39747 and 3.53547 at its
// own two-theta; at 7.0 they would have 1.88772 and 1.51769.
TEST(CommandClasses, ATwoThetaTypedOnAFileIsDroppedWhereAStepReplacesIt) {
  const fs::path real = VARESKO_REAL_FIXTURES;
  const std::string stem = "P3.3-GPa-T1950C-408psi-Fe-scan";
  if (!fs::exists(real / (stem + ".001"))) GTEST_SKIP() << "no real fixtures";
  Program p("menu \"File\" \"Read File / Plot data\"\n"
            "choose \"" + stem + ".001\"\n"
            "dialog set 1091 \"Fe\"\ndialog ok\ndialog set 1090 \"001\"\ndialog ok\n"
            "menu \"E-Calibration\" \"E-Calib Setup\"\ndialog set 1225 \"7.0\"\ndialog ok\n"
            "key 0 0 n\n"
            "dialog ok\n"
            "key 1700 100 1\nkey 2115 100 2\nkey 0 0 Q\n"
            "menu \"File\" \"Save current pks file\"\n",
            "",
            {{stem + ".001", read_file(real / (stem + ".001"))},
             {stem + ".002", read_file(real / (stem + ".002"))}});
  Session& s = p.t.s;
  s.auto_fit_setup.create_pk_files = 1;
  ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();
  const std::string t = p.t.transcript();
  EXPECT_TRUE(has_line(t, " The two-theta 7.000000 of detector 1, typed on " +
                              p.path(stem + ".001") + ", is dropped: " + p.path(stem + ".002") +
                              " replaced that file."))
      << t;
  EXPECT_EQ(count_of(t, "takes effect now."), 0) << t;
  EXPECT_TRUE(s.running_commands.kept.empty());
  EXPECT_EQ(s.current_pattern.data_file_name, p.path(stem + ".002"));
  EXPECT_EQ(s.detector_calibration.tth_detector[1], 3.0033941f);
  EXPECT_EQ(s.detector_calibration.two_theta_code, 3.0033941f);

  const std::vector<PeakValues> picks = peak_records(read_file(p.path(stem + "_002.pk1")));
  ASSERT_EQ(picks.size(), 2u) << read_file(p.path(stem + "_002.pk1"));
  const PeakValues want[] = {{4.39747, 1700.0, 53.79328}, {3.53547, 2115.0, 66.90877}};
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(picks[k].d, want[k].d, 5e-5) << k;
    EXPECT_NEAR(picks[k].channel, want[k].channel, 1e-3) << k;
    EXPECT_NEAR(picks[k].energy, want[k].energy, 1e-3) << k;
  }
}

// Two-thetas given one after another while the plot waits: the last one the user gave is the
// one in force when the plot ends. A value typed again after another takes effect (not the one
// typed between); the set-up opened again shows the value kept, so that its untouched OK
// changes nothing; a step of the T and t keys after a typed value drops it (said), and a value
// typed for another detector stays. Independent values (python3, numpy float32, d = 6.19927 /
// (sin(tth * 0.008726646) E)): the real Fe file (E = 0.067178987 + 0.03160359 channel keV),
// channel 1700 at 7.0 degrees d 1.88772, at 2.5033941 + 0.001 d 5.27348; the gold series'
// detector 1 (E = 0.05 + 0.0305 channel), channel 1521 at 6.501 degrees d 2.35423.
TEST(CommandClasses, TheLastTwoThetaGivenDuringAPlotIsTheOneInForce) {
  const fs::path real = VARESKO_REAL_FIXTURES;
  const std::string fe = "P3.3-GPa-T1950C-408psi-Fe-scan.001";
  if (!fs::exists(real / fe)) GTEST_SKIP() << "no real fixtures";
  const std::string read_fe = "menu \"File\" \"Read File / Plot data\"\nchoose \"" + fe +
                              "\"\ndialog set 1091 \"Fe\"\ndialog ok\ndialog set 1090 \"001\"\n"
                              "dialog ok\n";
  const std::string read_gold = "menu \"File\" \"Read File / Plot data\"\nchoose \"sample.001\"\n";
  auto typed = [](const std::string& value, bool hot_key = false) {
    return "menu \"E-Calibration\" \"E-Calib Setup\"\n" +
           std::string(hot_key ? "dialog check 1228 on\n" : "") + "dialog set 1225 \"" + value +
           "\"\ndialog ok\n";
  };
  struct Case {
    std::string what, read, during;
    float pick_channel;
    // Detector, its two-theta in force after the plot and its fitted two-theta (which the T and
    // t keys leave as they are).
    std::vector<std::tuple<std::size_t, float, float>> tth;
    double d;                                         // of a pick made after the plot
    int taken;                                        // " takes effect now." lines
    std::string said;
  };
  const std::vector<Case> cases = {
      {"typed again", read_fe,
       typed("7.0") + typed("8.0") + typed("7.0") +
           "menu \"E-Calibration\" \"E-Calib Setup\"\ndialog ok\n",
       1700.0f, {{1, 7.0f, 7.0f}}, 1.88772, 1,
       " The two-theta 7.000000 of detector 1 takes effect now."},
      {"stepped after", read_fe, typed("7.0", true) + "key 0 0 t\n", 1700.0f,
       {{1, 2.504394f, 2.5033941f}}, 5.27348, 0,
       " The two-theta 7.000000 of detector 1, typed on " + fe +
           ", is dropped: the two-theta of detector 1 was set to 2.504394 after it."},
      {"another detector's", read_gold,
       "key 0 0 F2\n" + typed("8.0", true) + "key 0 0 F1\nkey 0 0 t\n", 1521.0f,
       {{1, 6.501f, 6.5f}, {2, 8.0f, 8.0f}}, 2.35423, 1,
       " The two-theta 8.000000 of detector 2 takes effect now."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p(c.read + c.during + "key 0 0 Q\nmenu \"File\" \"Plot data\"\nkey " +
                  std::to_string(c.pick_channel) + " 100 1\nkey 0 0 Q\n",
              "", {{fe, read_file(real / fe)}});
    ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();
    std::string t = p.t.transcript();
    // The file names as said: the scratch folder left out.
    for (std::size_t at; (at = t.find(p.dir.path().string() + "/")) != std::string::npos;)
      t.erase(at, p.dir.path().string().size() + 1);
    EXPECT_TRUE(has_line(t, c.said)) << t;
    EXPECT_EQ(count_of(t, " takes effect now."), c.taken) << t;
    const Session& s = p.t.s;
    EXPECT_TRUE(s.running_commands.kept.empty());
    for (const auto& [d, tth, fitted] : c.tth) {
      EXPECT_FLOAT_EQ(s.detector_calibration.tth_detector[d], tth) << d;
      EXPECT_FLOAT_EQ(s.energy_calibration_setup.fitted_two_theta[d], fitted) << d;
    }
    // The set-up's two-theta is the one given last.
    EXPECT_FLOAT_EQ(s.energy_calibration_setup.tth_edit, std::get<1>(c.tth.front()));
    const std::vector<PeakValues> picks = peak_records(p.working_peak_file());
    ASSERT_EQ(picks.size(), 1u) << p.working_peak_file();
    EXPECT_NEAR(picks[0].d, c.d, 5e-5);
  }
}

// The wavelength given from two set-ups while the chi plot waits (the real CeO2 chi file): the
// one given last takes effect, also where it repeats one given before; Chi Setup opened again
// shows it, so that its untouched OK says nothing. A pick at 5 degrees then has d 4.58512
// (python3: 0.4 / (2 sin 2.5 deg)); on 0.5 it would have 5.73140.
TEST(CommandClasses, TheLastWavelengthGivenDuringAPlotIsTheOneInForce) {
  const fs::path chi = fs::path(VARESKO_REAL_FIXTURES) / "CeO2_Nov15_2013_003_0001.chi";
  if (!fs::exists(chi)) GTEST_SKIP() << "no real fixtures";
  Program p("menu \"Fit2D/Chi\" \"Read File\"\nchoose \"ceo2.chi\"\n"
            "menu \"Fit2D/Chi\" \"Plot chi\"\n"
            "menu \"Utilities I\" \"Set wavelength\"\ndialog set 1119 \"0.4\"\ndialog ok\n"
            "menu \"Fit2D/Chi\" \"Chi Setup\"\ndialog set 1119 \"0.5\"\ndialog ok\n"
            "menu \"Utilities I\" \"Set wavelength\"\ndialog set 1119 \"0.4\"\ndialog ok\n"
            "menu \"Fit2D/Chi\" \"Chi Setup\"\ndialog ok\n"
            "key 0 0 Q\nmenu \"Fit2D/Chi\" \"Plot chi\"\nkey 5 100 1\nkey 0 0 Q\n",
            "", {{"ceo2.chi", read_file(chi)}});
  ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();
  const std::string t = p.t.transcript();
  EXPECT_EQ(count_of(t, " takes effect once "), 3) << t;
  EXPECT_EQ(count_of(t, " takes effect now."), 1) << t;
  EXPECT_TRUE(has_line(t, " The wavelength 0.400000 (Wave 1, K-alpha1) takes effect now.")) << t;
  EXPECT_EQ(count_of(t, "Chi angle of "), 0) << t;
  EXPECT_EQ(p.t.s.detector_calibration.wave1, 0.4f);
  const std::vector<PeakValues> picks = peak_records(p.working_peak_file());
  ASSERT_EQ(picks.size(), 1u) << p.working_peak_file();
  EXPECT_NEAR(picks[0].d, 4.58512, 5e-5);
}

// While commands wait, the items the class table would refuse are shown refused to the front end,
// with the line that says why, over their own flags; an inner command's end leaves the outer
// command's refusals, and the last wait's end clears them all, the flags (greyed items included)
// as they were.
TEST(CommandClasses, RefusedItemsAreShownWhileTheWaitsLast) {
  TestSession t;
  ASSERT_EQ(main_program(t.s), 0);
  Session& s = t.s;
  const MenuModel& model = t.fe.menus();
  auto refusal_of = [&](const char* menu, const char* item) {
    const auto at = model.find(menu, item);
    return at ? model.item(at->first, at->second)->refusal : std::string("no such item");
  };
  auto flags = [&] {
    std::vector<int> f;
    for (const Menu& m : model.menus())
      for (const MenuItem& i : m.items) f.push_back(MenuModel::flags_of(i));
    return f;
  };
  const std::vector<int> before = flags();
  const std::string plot = "File \"Plot data\"";
  const std::string display = "Utilities I \"Display data\"";
  bool inner_ran = false;
  run_menu_command(s, plot, {kWorkPattern | kWorkPlotWindow, kWorkFitting}, [&] {
    const WaitingFor keys(s, "press Q");
    EXPECT_EQ(refusal_of("File", "Read EDF file"),
              "Not run: File \"Read EDF file\" would change the pattern and its calibration, "
              "which " + plot + " works on while it waits. Finish " + plot + " first: press Q.");
    EXPECT_EQ(refusal_of("Fit2D/Chi", "Plot chi"), "Not run: Fit2D/Chi \"Plot chi\" would change "
              "the pattern and its calibration, which " + plot + " works on while it waits. "
              "Finish " + plot + " first: press Q.");
    EXPECT_EQ(refusal_of("Export/Import", "Export to GSAS"), "");
    EXPECT_EQ(refusal_of("E-Calibration", "E-Calib Setup"), "");
    run_menu_command(s, display, {kWorkPattern | kWorkDialogueWindow, kWorkDialogueWindow}, [&] {
      const WaitingFor channels(s, "type channels");
      EXPECT_EQ(refusal_of("Export/Import", "Export to GSAS"),
                "Not run: Export/Import \"Export to GSAS\" would change the temporary text "
                "window, which " + display + " works on while it waits. Finish " + display +
                " first: type channels.");
      EXPECT_EQ(refusal_of("File", "Read EDF file"),
                "Not run: File \"Read EDF file\" would change the pattern and its calibration, "
                "which " + display + " works on while it waits. Finish " + display +
                " first: type channels.");
      {
        // A fit run inside holds what a fit holds: the exports write the fit's window.
        const AlsoHolding fit(s, kWorkFitting);
        EXPECT_EQ(refusal_of("Export/Import", "Export as XY"),
                  "Not run: Export/Import \"Export as XY\" would write out the pattern, which " +
                      display + " has narrowed to the window of its fit while it waits. Finish " +
                      display + " first: type channels.");
      }
      EXPECT_EQ(refusal_of("Export/Import", "Export as XY"), "");
      inner_ran = true;
    });
    EXPECT_EQ(refusal_of("Export/Import", "Export to GSAS"), "");
    EXPECT_NE(refusal_of("File", "Read EDF file").find("Finish " + plot + " first: press Q."),
              std::string::npos);
  });
  EXPECT_TRUE(inner_ran);
  for (const Menu& m : model.menus())
    for (const MenuItem& i : m.items) EXPECT_EQ(i.refusal, "") << i.text;
  EXPECT_EQ(flags(), before);
  EXPECT_TRUE(model.item(kMenuFit2dChi, 2)->grayed);  // "Plot chi" waits for a chi file still
}

// A refusal of an export inside a fit: the pattern it would write is the fit's window.
const std::string kNarrowed = "narrowed";

// While a fit started at the plot asks " Do You wish more Least-Squares Cycles (<Y>,N)?", the
// fit's set-up, the reference entries, the templates and the working peak file are the fit's as
// well, and the plotted points are the fit's window, which no export writes in place of the
// pattern; commands that only show still run. The fitted 111 peak is written with the d-spacing
// and energy of its fitted channel at the two-theta the fit started with.
TEST(CommandClasses, InsideTheFitsCycleQuestion) {
  const std::vector<Chosen> cases = {
      {"Fit2D/Chi", "Read File", "", "the pattern and its calibration"},
      {"KOLVA", "General Setup", "", "the fit set-up"},
      {"JCPDS", "Read file/ Plot Lines", "", "the JCPDS entries"},
      {"JCPDS", "Profile/General Setup", "", "the JCPDS entries"},
      {"KOLVA", "Read Template File", "", "the templates"},
      // A peak fit leaves the E-calibration lines alone: their set-up runs, and the two-theta
      // typed there takes effect after the plot. The tweak set-up's "Fit Peaks" would make the
      // fit one of a calibration line.
      {"E-Calibration", "E-Calib Setup", "dialog set 1225 \"7.0\"\ndialog ok\n", ""},
      {"E-Calibration", "Tweak Setup", "", "the fit set-up"},
      {"Birch-Murgnahan", "BM Setup/Run", "", "the JCPDS entries"},
      {"File", "Save current pks file", "", "the working peak file"},
      {"Cell Refine", "Refine", "", "the template or listing file being written"},
      {"Export/Import", "Export to Jones - multiple files", "", "the pattern and its calibration"},
      {"Fluorescence", "Plot Lines", "", ""},
      {"Utilities I", "Display data", "type \" 1520 1522\"\ntype \"\"\n", ""},
      // The exports write the plotted points, which are the fit's window here.
      {"Export/Import", "Export as XY", "", kNarrowed},
      {"Export/Import", "Export to Jones", "", kNarrowed},
      {"Export/Import", "Export to GSAS", "", kNarrowed},
  };
  for (const Chosen& c : cases) {
    SCOPED_TRACE(c.menu + " " + c.item);
    Program p("menu \"File\" \"Read File / Plot data\"\n"
              "choose \"sample.001\"\n"
              // The window from channel 1450 to 1800, fitted: the fitter's x is channel / 100.
              "key 1450 0 .\nkey 1800 0 .\nkey 0 0 /\n"
              "key 14.905 0 a\nkey 15.505 0 b\nkey 15.21 5000 a\n" +
              menu_line(c) + c.answers +
              "type \"N\"\n"
              "answer No\n"
              "key 0 0 X\n");
    p.t.s.peak_fit_setup.cycles = 0;  // the question after every pass
    p.t.fe.modify_menu_flags(kMenuCellRefine, 2, MENU_ENABLED);  // "Refine"
    ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();
    const std::string waiting = "File \"Read File / Plot data\"";
    const std::string line =
        c.refused_for == kNarrowed
            ? " Not run: " + command_name(c.menu, c.item) + " would write out the pattern, which " +
                  waiting + " has narrowed to the window of its fit while it waits. Finish " +
                  waiting + " first: " + kAnswerNo + "."
            : refusal(command_name(c.menu, c.item), c.refused_for, waiting, kAnswerNo);
    EXPECT_EQ(has_line(p.t.transcript(), line), !c.refused_for.empty()) << p.t.transcript();
    EXPECT_FALSE(fs::exists(p.path("sample_001.xy1")));
    if (c.refused_for.empty()) {
      EXPECT_EQ(count_of(p.t.transcript(), " Not run: "), 0);
    }

    // The generator's 111 peak (python3 from its formulas): channel 1520.879, 46.4368 keV,
    // d 2.354781.
    const std::vector<PeakValues> fitted = peak_records(p.working_peak_file());
    ASSERT_EQ(fitted.size(), 1u) << p.working_peak_file();
    EXPECT_NEAR(fitted[0].channel, 1520.879, 0.01);
    EXPECT_NEAR(fitted[0].energy, 46.4368, 1e-3);
    EXPECT_NEAR(fitted[0].d, 2.354781, 1e-4);
  }
}

// A cubic gold list (a = 4.0786; d = a / sqrt(h^2 + k^2 + l^2) computed with python3) refined
// with the question after every cycle. Inside the question the template read, "Display data"
// and "Plot data" (whose fit may write a template on the listing's unit) are refused, and the
// listing keeps every cycle that ran after it was opened; "Setup" runs (the refinement works on
// its own copy of the set-up).
TEST(CommandClasses, InsideTheRefinementsQuestion) {
  ScratchDir dir;
  write_file("gold.pk1",
             "synthetic\nsecond title\nthird title\nfourth\n"
             " 1, 1, 1, 1, 2.35478, 0, 0, 0, 100, 1, 1, 1, 1, 1, 1, 1, 1\n"
             " 2, 2, 0, 0, 2.03930, 0, 0, 0, 100, 1, 1, 1, 1, 1, 1, 1, 1\n"
             " 3, 2, 2, 0, 1.44200, 0, 0, 0, 100, 1, 1, 1, 1, 1, 1, 1, 1\n"
             " 4, 3, 1, 1, 1.22974, 0, 0, 0, 100, 1, 1, 1, 1, 1, 1, 1, 1\n"
             " 5, 2, 2, 2, 1.17739, 0, 0, 0, 100, 1, 1, 1, 1, 1, 1, 1, 1\n");
  const std::string waiting = "Cell Refine \"Refine\"";
  const std::vector<Chosen> inside = {
      {"KOLVA", "Read Template File", "", "the template or listing file being written"},
      {"Utilities I", "Display data", "", "the temporary text window"},
      {"File", "Plot data", "", "the template or listing file being written"},
      {"Cell Refine", "Setup", "dialog cancel\n", ""},
  };
  std::string script = "menu \"Cell Refine\" \"Refine\"\nchoose \"gold.pk1\"\ntype \"2\"\n";
  for (const Chosen& c : inside) script += menu_line(c) + c.answers + "type \"1\"\n";
  script += "type \"0\"\n";

  TestSession t(script);
  ASSERT_EQ(main_program(t.s), 0);
  t.s.info_level.level = 3;
  RefineSettings& r = t.s.refine_settings;
  r.cell_type = 7;
  r.refine_switches[1] = 1;
  r.recip_cell = {0, 0.245f, 0.245f, 0.245f, 90, 90, 90};
  t.fe.modify_menu_flags(kMenuCellRefine, 2, MENU_ENABLED);
  ASSERT_EQ(t.fe.run(), 0) << t.transcript();

  for (const Chosen& c : inside) {
    const std::string line =
        refusal(command_name(c.menu, c.item), c.refused_for, waiting, kRefineExit);
    EXPECT_EQ(has_line(t.transcript(), line), !c.refused_for.empty()) << c.item;
  }
  // Cycle 1 before the first question; cycles 2 to 6 after the listing was opened.
  const std::string listing = read_file("gold.lst1");
  EXPECT_EQ(count_of(listing, "CYCLE"), 5) << listing;
  for (const char* cycle : {"CYCLE 2", "CYCLE 3", "CYCLE 4", "CYCLE 5", "CYCLE 6"})
    EXPECT_NE(listing.find(cycle), std::string::npos) << cycle;
  EXPECT_NEAR(1.0f / t.s.refine_settings.recip_cell[1], 4.0786f, 1e-4f);
}

// The waits in the temporary text window: "Display data" asks for its channels and the GSAS
// export for its wavelength, each over the pattern. A read, or a second command that needs the
// window, is refused; the waiting command then lists or exports the pattern it was asked for.
TEST(CommandClasses, InsideTheTemporaryWindowsWaits) {
  struct Case {
    std::string waiting_menu, waiting_item;
    Chosen chosen;
    std::string answer;  // what the waiting command is then given
  };
  const std::vector<Case> cases = {
      {"Utilities I", "Display data",
       {"File", "Read datafile / do not save current pks file", "",
        "the pattern and its calibration"},
       "type \" 1521 1521\"\ntype \"\"\n"},
      {"Utilities I", "Display data",
       {"Export/Import", "Export to GSAS", "", "the temporary text window"},
       "type \" 1521 1521\"\ntype \"\"\n"},
      {"Export/Import", "Export to GSAS",
       {"Fit2D/Chi", "Read File", "", "the pattern and its calibration"},
       "type \"-1\"\n"},
      {"Export/Import", "Export to GSAS",
       {"Utilities I", "Display data", "", "the temporary text window"},
       "type \"-1\"\n"},
      {"Export/Import", "Export to GSAS", {"Utilities I", "Display EDF data", "", ""},
       "type \"-1\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waiting_item + " / " + c.chosen.item);
    Program p("menu \"File\" \"Read datafile / do not save current pks file\"\n"
              "choose \"sample.001\"\n"
              "menu \"" + c.waiting_menu + "\" \"" + c.waiting_item + "\"\n" +
              menu_line(c.chosen) + c.chosen.answers + c.answer);
    ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();
    const std::string waiting = command_name(c.waiting_menu, c.waiting_item);
    const std::string line =
        refusal(command_name(c.chosen.menu, c.chosen.item), c.chosen.refused_for, waiting,
                c.waiting_item == "Display data" ? kChannels : kGsasWavelength);
    EXPECT_EQ(has_line(p.t.transcript(), line), !c.chosen.refused_for.empty())
        << p.t.transcript();
    EXPECT_EQ(p.t.s.current_pattern.data_file_name, p.path("sample.001"));
    if (c.waiting_item == "Display data") {
      // Channel 1521 of the gold pattern, at the top of its 111 peak.
      EXPECT_TRUE(has_line(p.t.transcript(), "[user]   1521   1521.0000   5061.0000"))
          << p.t.transcript();
    } else {
      EXPECT_TRUE(fs::exists(gsas_export_name(p.t.s))) << p.t.transcript();
    }
  }
}

// A read asks whether the EDF file's calibration is to be used when it differs from the data
// file's, in the temporary text window. A command that needs that window is refused there; a
// display runs; the answer then decides the calibration as it would have without them.
TEST(CommandClasses, InsideTheEdfQuestion) {
  // The examples' EDF file with another offset for detector 1 (0.06 keV instead of 0.05).
  std::string edf = read_file(examples() / "default.edf");
  const std::string offset = "0.50000000000000003E-01";
  ASSERT_EQ(edf.find(offset), edf.find("0.5"));
  edf.replace(edf.find(offset), offset.size(), "0.59999999999999998E-01");
  const std::string waiting = "File \"Read datafile / do not save current pks file\"";
  // The EDF values stay loaded but out of use after "Clear flags / set defaults": a read then
  // asks.
  Program p("menu \"Utilities I\" \"Clear flags / set defaults\"\n"
            "menu \"File\" \"Read datafile / do not save current pks file\"\n"
            "choose \"sample.001\"\n"
            "menu \"Utilities I\" \"Display data\"\n"
            "menu \"Export/Import\" \"Export to GSAS\"\n"
            "menu \"Utilities I\" \"Display EDF data\"\n"
            "type \"1\"\n",
            edf);
  ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();
  const std::string window = "the temporary text window";
  EXPECT_TRUE(has_line(p.t.transcript(),
                       refusal("Utilities I \"Display data\"", window, waiting, kEdfAnswer)))
      << p.t.transcript();
  EXPECT_TRUE(has_line(p.t.transcript(),
                       refusal("Export/Import \"Export to GSAS\"", window, waiting, kEdfAnswer)));
  EXPECT_TRUE(has_line(p.t.transcript(), " The EDF parameters will be taken from datafiles."));
  EXPECT_EQ(count_of(p.t.transcript(), " Not run: "), 2);
  // Answer 1: the EDF file's offset is detector 1's.
  EXPECT_NEAR(p.t.s.detector_calibration.eparam[0], 0.06, 1e-9);
}

// A command run inside a wait that waits in turn: a command chosen there is checked against
// every waiting command, names the innermost one in its way and says how to end each wait from
// the innermost out to it.
TEST(CommandClasses, TheInnermostWaitingCommandIsNamed) {
  Program p("menu \"File\" \"Read File / Plot data\"\n"
            "choose \"sample.001\"\n"
            "menu \"Utilities I\" \"Display data\"\n"
            "menu \"Fit2D/Chi\" \"Read File\"\n"
            "menu \"E-Calibration\" \"Plot TTH vs Detector\"\n"
            "type \" 1521 1521\"\n"
            "menu \"E-Calibration\" \"Plot TTH vs Detector\"\n"
            "type \"\"\n"
            "key 0 0 Q\n");
  ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();
  const std::string plot = "File \"Read File / Plot data\"";
  const std::string display = "Utilities I \"Display data\"";
  EXPECT_TRUE(has_line(p.t.transcript(),
                       refusal("Fit2D/Chi \"Read File\"", "the pattern and its calibration",
                               display, kChannels)))
      << p.t.transcript();
  const std::string tth = " Not run: E-Calibration \"Plot TTH vs Detector\" would change the main "
                          "plotting window, which " + plot + " works on while it waits. Finish " +
                          display + " first: ";
  EXPECT_TRUE(has_line(p.t.transcript(), tth + kChannels + "; then " + plot + ": " + kQuitKey + "."))
      << p.t.transcript();
  EXPECT_TRUE(has_line(p.t.transcript(),
                       tth + kUserWindowEnter + "; then " + plot + ": " + kQuitKey + "."))
      << p.t.transcript();
  EXPECT_TRUE(p.t.s.running_commands.stack.empty());
}

// The least squares of detectors 1 and 2, each waiting for Enter under its result windows. A
// JCPDS read fills the E-calibration lines from row 3 on with its d-spacings: inside the first
// wait it is refused, and detector 2 is fitted from its own Co57 lines. Its channels are those
// of the data file's calibration, E = 0.052 + 0.0306 ch keV (detector 1: 0.05 + 0.0305 ch), so
// the straight line through them is that calibration.
TEST(CommandClasses, InsideTheLeastSquaresWindows) {
  const std::string waiting = "E-Calibration \"Least Squares Fit Selected Data\"";
  const std::vector<Chosen> inside = {
      {"JCPDS", "Read file/ Plot Lines", "", "the E-calibration lines"},
      {"E-Calibration", "Tweak Setup", "", "the E-calibration lines"},
      {"Utilities I", "Display EDF data", "", ""},
  };
  std::string script =
      "menu \"E-Calibration\" \"Least Squares Fit Selected Data\"\nanswer OK\n";
  for (const Chosen& c : inside) script += menu_line(c) + c.answers;
  script += "type \"\"\n";
  for (int k = 0; k < 3; ++k) script += "answer OK\ntype \"\"\n";
  // The JCPDS file lies in a folder of its own, so that the start-up does not load it.
  Program p(script, "", {{"ref/au.jcpds", read_file(fs::path(VARESKO_REAL_FIXTURES) / "au.jcpds")}});
  Session& s = p.t.s;
  s.detector_counts.ndet = 2;
  // Channels of 14.413, 122.0614 and 136.4743 keV (python3: (E - c0) / c1).
  const double channels[3][3] = {{0, 0, 0},
                                 {470.91803278688525, 4000.3737704918035, 4472.927868852459},
                                 {469.31372549019613, 3987.2352941176473, 4458.245098039216}};
  for (std::size_t d = 1; d <= 2; ++d) {
    for (std::size_t r = 1; r <= 3; ++r) {
      s.calibration_line_table.line_channel[r][d] = static_cast<float>(channels[d][r - 1]);
      s.calibration_line_table.line_use[r][d] = 1;
    }
  }
  s.energy_calibration_setup.fit_all_detectors = 1;
  s.energy_calibration_setup.plot_gof = 1;
  ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();

  for (const Chosen& c : inside) {
    const std::string line =
        refusal(command_name(c.menu, c.item), c.refused_for, waiting, kEnter);
    EXPECT_EQ(has_line(p.t.transcript(), line), !c.refused_for.empty()) << c.item;
  }
  const auto& fitted = s.energy_calibration_setup.cfit;
  EXPECT_NEAR(fitted[1][0], 0.05, 1e-4);
  EXPECT_NEAR(fitted[1][1], 0.0305, 1e-7);
  EXPECT_NEAR(fitted[2][0], 0.052, 1e-4);
  EXPECT_NEAR(fitted[2][1], 0.0306, 1e-7);
}

// "Read ChivsD File" waits for Enter under the strain window of each reflection while it reads
// the file on the read unit. A waveform plot, whose keys n and N re-read a waveform file on that
// unit, is refused there, and so is the chi set-up whose offsets the scan uses; a fit set-up
// runs. Both reflections of the file are read.
TEST(CommandClasses, InsideTheChiVsDStrainWindows) {
  const std::string waiting = "Fit2D/Chi \"Read ChivsD File\"";
  const std::vector<Chosen> inside = {
      {"Ultrasonics", "Plot waveform", "", "the file being read"},
      {"Fit2D/Chi", "Chi Setup", "", "the chi set-up"},
      {"KOLVA", "General Setup", "dialog cancel\n", ""},
  };
  // Two reflections of one peak over four chi angles (d = d0 (1 + 0.001 (1 - 3 cos^2 chi))).
  const std::string table =
      std::string(80, ' ') + "\n"
      "    2 Reflections -   4 datapoints\n"
      " HKL:    1    1    1    1\n"
      "     0  2.3499    1000   0\n    30  2.3517    1000   0\n"
      "    60  2.3552    1000   0\n    90  2.3570    1000   0\n"
      "    2.35460   0.00235   1.00000\n"
      " HKL:    2    0    0    1\n"
      "     0  2.0351    1000   0\n    30  2.0367    1000   0\n"
      "    60  2.0397    1000   0\n    90  2.0412    1000   0\n"
      "    2.03920   0.00204   1.00000\n";
  std::string script =
      "menu \"Fit2D/Chi\" \"Read ChivsD File\"\nchoose \"ChiVsD.dat\"\nanswer OK\n";
  for (const Chosen& c : inside) script += menu_line(c) + c.answers;
  script += "type \"\"\nanswer OK\ntype \"\"\n";
  Program p(script, "", {{"ChiVsD.dat", table}});
  p.t.s.peak_fit_setup.plot_strain = 1;
  p.t.fe.modify_menu_flags(kMenuUltrasonics, 3, MENU_ENABLED);  // "Plot waveform"
  ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();

  for (const Chosen& c : inside) {
    const std::string line =
        refusal(command_name(c.menu, c.item), c.refused_for, waiting, kEnter);
    EXPECT_EQ(has_line(p.t.transcript(), line), !c.refused_for.empty()) << c.item;
  }
  EXPECT_EQ(p.t.transcript().find("Error or EOF while reading CHI v D file."), std::string::npos);
  EXPECT_EQ(count_of(p.t.transcript(), "Best R, pt#, angle, int, slope"), 2);
  const auto& hkl = p.t.s.chi_table.hkl;
  EXPECT_EQ(hkl[2][1], 2);
  EXPECT_EQ(hkl[2][2], 0);
  EXPECT_EQ(hkl[2][3], 0);
}

// A template fit at the plot (Ctrl-X) with "Create pk files" and "Link to Tarsk" refines the
// peak file it saved, asking after every cycle in the temporary text window. Inside that
// question the plot's holds are those of a fit and of the refinement: the window, the listing
// unit and the templates stay the refinement's and the template fit's. The listing keeps every
// cycle run after it was opened; the gold cell from the fitted 111 and 200 (2.35478 and
// 2.03930 Angstrom) is a = 4.0786 (python3: d111 sqrt(3), d200 2).
TEST(CommandClasses, InsideTheRefinementOfATemplateFit) {
  if (!fs::exists(fs::path(VARESKO_REAL_FIXTURES) / "au.jcpds")) GTEST_SKIP() << "no real fixtures";
  const std::vector<Chosen> inside = {
      {"Utilities I", "Display data", "", "the temporary text window"},
      {"KOLVA", "Read Template File", "", "the templates"},
      {"KOLVA", "Clear Template Data", "", "the templates"},
      {"Cell Refine", "Setup", "dialog cancel\n", ""},
  };
  std::string script =
      "menu \"File\" \"Read File / Plot data\"\nchoose \"sample.001\"\n"
      "key 0 0 Ctrl-X\ntype \"2\"\n";
  for (const Chosen& c : inside) script += menu_line(c) + c.answers + "type \"1\"\n";
  script += "type \"0\"\nkey 0 0 Q\n";
  Program p(script, "",
            {{"au.jcpds", read_file(fs::path(VARESKO_REAL_FIXTURES) / "au.jcpds")},
             {"gold.template1",
              "gold, detector 1\n 111 and 200\n  1\n"
              "  14.90000  15.50000\n     1\n     15.21000  5000.00000  1\n"
              "  17.25000  17.85000\n     1\n     17.56000  2600.00000  2\n"}});
  Session& s = p.t.s;
  s.auto_fit_setup.create_pk_files = 1;
  s.auto_fit_setup.link_cell_refinement = 1;
  RefineSettings& r = s.refine_settings;
  r.cell_type = 7;
  r.refine_switches[1] = 1;
  r.recip_cell = {0, 0.245f, 0.245f, 0.245f, 90, 90, 90};
  ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();

  const std::string waiting = "File \"Read File / Plot data\"";
  for (const Chosen& c : inside) {
    const std::string line =
        refusal(command_name(c.menu, c.item), c.refused_for, waiting, kRefineExit);
    EXPECT_EQ(has_line(p.t.transcript(), line), !c.refused_for.empty()) << c.item;
  }
  // Cycle 1 before the first question; cycles 2 to 6 after the listing was opened.
  const std::string listing = read_file(p.path("sample_001.lst1"));
  EXPECT_EQ(count_of(listing, "CYCLE"), 5) << listing;
  EXPECT_NEAR(1.0f / r.recip_cell[1], 4.0786f, 1e-4f);
  EXPECT_EQ(s.template_store.template_count, 1);
  EXPECT_TRUE(s.running_commands.stack.empty());
}

// While "Plot Segments" waits for keys, the waveform's scale and shift steps stay usable: a
// horizontal shift of 1 microsecond set there moves segment 2 by that much at the next ">".
// Commands that replace the waveform are refused. The waveform: 500 samples of 10
// microseconds (Htime 1e-5 s, Hpoints 500: 50 samples a microsecond), so the shift is 50
// samples or 1e-6 s.
TEST(CommandClasses, InsideTheWaveformOverlay) {
  const std::string waiting = "Ultrasonics \"Plot Segments\"";
  const std::vector<Chosen> inside = {
      {"Ultrasonics", "Read", "", "the waveforms"},
      {"Ultrasonics", "Plot waveform", "", "the pattern and its calibration"},
      {"Ultrasonics", "Get Scale/Shift Factors",
       "dialog set 1364 \"1.0\"\ndialog ok\n", ""},
  };
  std::string wave = "Htime : 1.0E-5\nHpoints : 500\nFreq : 30\n";
  for (int i = 1; i <= 500; ++i) {
    wave += std::to_string(i * 0.02) + " " + std::to_string(100.0 * std::sin(i * 0.02)) + "\n";
  }
  std::string script =
      "menu \"Ultrasonics\" \"Import Ultrasonics raw data\"\nchoose \"wave_001.dat\"\n"
      "menu \"Ultrasonics\" \"Read\"\n"
      "menu \"Ultrasonics\" \"Plot waveform\"\nkey 0 0 Q\n"
      "menu \"Ultrasonics\" \"Select Segment 1\"\nkey 1.0 0 a\nkey 2.0 0 a\n"
      "menu \"Ultrasonics\" \"Select Segment 2\"\nkey 5.0 0 a\n"
      "menu \"Ultrasonics\" \"Plot Segments\"\n";
  for (const Chosen& c : inside) script += menu_line(c) + c.answers;
  script += "key 0 0 >\nkey 0 0 Q\n";
  Program p(script, "", {{"wave_001.dat", wave}});
  ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();

  for (const Chosen& c : inside) {
    const std::string line =
        refusal(command_name(c.menu, c.item), c.refused_for, waiting, kQuitKey);
    EXPECT_EQ(has_line(p.t.transcript(), line), !c.refused_for.empty()) << c.item;
  }
  EXPECT_TRUE(has_line(p.t.transcript(), " Total shift:      1.0000000    50.0000000     0.0000010"))
      << p.t.transcript();
}

// While a waveform plot waits over the buffer, the plotted window and titles are the
// waveform's: an export of the spectrum shown would write the spectrum under them, so it is
// refused, and once the plot has ended the export writes the spectrum under its own title.
TEST(CommandClasses, ExportsInsideAWaveformPlotWait) {
  std::string wave = "Htime : 1.0E-5\nHpoints : 200\nFreq : 30\n";
  for (int i = 1; i <= 200; ++i)
    wave += std::to_string(i * 0.05) + " " + std::to_string(100.0 * std::sin(i * 0.05)) + "\n";
  Program p("menu \"Ultrasonics\" \"Import Ultrasonics raw data\"\nchoose \"wave_001.dat\"\n"
            "menu \"Ultrasonics\" \"Read\"\n"
            "menu \"File\" \"Read File / Plot data\"\nchoose \"sample.001\"\nkey 0 0 Q\n"
            "menu \"Ultrasonics\" \"Plot waveform\"\n"
            "menu \"Export/Import\" \"Export as XY\"\n"
            "key 0 0 Q\n"
            "menu \"Export/Import\" \"Export as XY\"\n",
            "", {{"wave_001.dat", wave}});
  ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();
  const std::string waiting = "Ultrasonics \"Plot waveform\"";
  EXPECT_TRUE(has_line(p.t.transcript(),
                       " Not run: Export/Import \"Export as XY\" would write out the pattern, "
                       "which " + waiting + " has given the waveform's window and titles while "
                       "it waits. Finish " + waiting + " first: " + kQuitKey + "."))
      << p.t.transcript();
  ASSERT_TRUE(fs::exists(p.path("sample_001.xy1"))) << p.t.transcript();
  const std::string xy = read_file(p.path("sample_001.xy1"));
  EXPECT_EQ(xy.find("Waveform"), std::string::npos) << xy.substr(0, 200);
  EXPECT_EQ(xy.rfind(p.t.s.plot_titles.titles[1], 0), 0u) << xy.substr(0, 200);
}

// Inside each waveform wait over another spectrum, the exports and "Save current pks file"
// are refused, naming the innermost waiting command: the save starts the working peak file
// again under the pattern's titles, which are the waveform's there. After the waits a pick is
// saved: the working peak file and the peak file carry the spectrum's own titles.
TEST(CommandClasses, PeakFileSaveInsideTheWaveformWaits) {
  std::string wave = "Htime : 1.0E-5\nHpoints : 200\nFreq : 30\n";
  for (int i = 1; i <= 200; ++i)
    wave += std::to_string(i * 0.05) + " " + std::to_string(100.0 * std::sin(i * 0.05)) + "\n";
  const std::string chosen = "menu \"File\" \"Save current pks file\"\n"
                             "menu \"Export/Import\" \"Export as XY\"\n";
  struct Wait {
    const char* item;
    const char* keys;  // the keys that end it
  };
  const Wait waits[] = {{"Plot waveform", "key 0 0 Q\n"},
                        {"Select Segment 1", "key 1 0 A\nkey 2 0 A\n"},
                        {"Select Segment 2", "key 4 0 A\n"},
                        {"Plot Segments", "key 0 0 Q\n"}};
  std::string script = "menu \"Ultrasonics\" \"Import Ultrasonics raw data\"\n"
                       "choose \"wave_001.dat\"\nmenu \"Ultrasonics\" \"Read\"\n"
                       "menu \"File\" \"Read File / Plot data\"\nchoose \"sample.001\"\n"
                       "key 1521 5061 1\nkey 0 0 Q\n";
  for (const Wait& w : waits)
    script += "menu \"Ultrasonics\" \"" + std::string(w.item) + "\"\n" + chosen + w.keys;
  script += "menu \"File\" \"Plot data\"\nkey 1700 2000 1\nkey 0 0 Q\n" + chosen;
  Program p(script, "", {{"wave_001.dat", wave}});
  p.t.s.auto_fit_setup.create_pk_files = 1;
  ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();
  for (const Wait& w : waits) {
    const std::string waiting = "Ultrasonics \"" + std::string(w.item) + "\"";
    const std::string ends = " Finish " + waiting + " first: " + kQuitKey + ".";
    EXPECT_TRUE(has_line(p.t.transcript(),
                         " Not run: File \"Save current pks file\" would write the pattern's "
                         "titles, which " + waiting + " has replaced with the waveform's while "
                         "it waits." + ends))
        << w.item << "\n" << p.t.transcript();
    EXPECT_TRUE(has_line(p.t.transcript(),
                         " Not run: Export/Import \"Export as XY\" would write out the pattern, "
                         "which " + waiting + " has given the waveform's window and titles while "
                         "it waits." + ends))
        << w.item;
  }
  const PlotTitles& titles = p.t.s.plot_titles;
  ASSERT_EQ(titles.titles[1], "Gold, synthetic, file 1");
  auto line = [](std::string title) {
    title.resize(PlotTitles::kTitleLength, ' ');
    return "%" + title + "\n";
  };
  const std::string head = line(titles.titles[1]) + line(titles.titles[2]);
  for (const std::string& file : {p.working_peak_file(), read_file(p.path("sample_001.pk1"))}) {
    EXPECT_NE(file.find(head), std::string::npos) << file;
    EXPECT_EQ(file.find("Waveform"), std::string::npos) << file;
  }
  EXPECT_EQ(peak_records(read_file(p.path("sample_001.pk1"))).size(), 2u);
}

}  // namespace
}  // namespace varesko

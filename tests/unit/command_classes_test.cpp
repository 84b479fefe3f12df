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
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_bar.h"
#include "core/startup.h"
#include "display/peak_files.h"
#include "tools/exports.h"
#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;
using test_support::write_file;

// The refusal line for `chosen` inside the wait of `waiting`.
std::string refusal(const std::string& chosen, const std::string& part,
                    const std::string& waiting) {
  return " Not run: " + chosen + " would change " + part + ", which " + waiting +
         " works on while it waits. Finish " + waiting + " first.";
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
  explicit Program(const std::string& script, const std::string& edf = "") : t(script) {
    for (const char* name : {"sample.001", "sample_001.hdr"})
      fs::copy_file(examples() / name, dir.path() / name);
    if (!edf.empty()) write_file(dir.path() / "default.edf", edf);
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
      {"Utilities I", "Set wavelength", "", pattern},
      {"Utilities I", "Clear EDF data", "", pattern},
      {"Utilities I", "Clear flags / set defaults", "", pattern},
      {"E-Calibration", "Update Active EDF Parameters", "", pattern},
      {"E-Calibration", "Restore E-Calib Parameters", "", pattern},
      {"E-Calibration", "Plot TTH vs Detector", "", "the main plotting window"},
      {"Utilities II", "1200x768", "", "the main plotting window"},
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
    const std::string line =
        refusal(command_name(c.menu, c.item), c.refused_for, "File \"Read File / Plot data\"");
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

// While a fit started at the plot asks " Do You wish more Least-Squares Cycles (<Y>,N)?", the
// fit's set-up, the reference entries, the templates, the calibration lines and the working
// peak file are the fit's as well; commands that only show still run. The fitted 111 peak is
// written with the d-spacing and energy of its fitted channel.
TEST(CommandClasses, InsideTheFitsCycleQuestion) {
  const std::vector<Chosen> cases = {
      {"Fit2D/Chi", "Read File", "", "the pattern and its calibration"},
      {"KOLVA", "General Setup", "", "the fit set-up"},
      {"JCPDS", "Read file/ Plot Lines", "", "the JCPDS entries"},
      {"JCPDS", "Profile/General Setup", "", "the JCPDS entries"},
      {"KOLVA", "Read Template File", "", "the templates"},
      {"E-Calibration", "E-Calib Setup", "", "the E-calibration lines"},
      {"File", "Save current pks file", "", "the working peak file"},
      {"Cell Refine", "Refine", "", "the template or listing file being written"},
      {"Export/Import", "Export to Jones - multiple files", "", "the pattern and its calibration"},
      {"Fluorescence", "Plot Lines", "", ""},
      {"Utilities I", "Display data", "type \" 1520 1522\"\ntype \"\"\n", ""},
      {"Export/Import", "Export as XY", "", ""},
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
    const std::string line =
        refusal(command_name(c.menu, c.item), c.refused_for, "File \"Read File / Plot data\"");
    EXPECT_EQ(has_line(p.t.transcript(), line), !c.refused_for.empty()) << p.t.transcript();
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
    const std::string line = refusal(command_name(c.menu, c.item), c.refused_for, waiting);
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
    const std::string line = refusal(command_name(c.chosen.menu, c.chosen.item),
                                     c.chosen.refused_for, waiting);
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
                       refusal("Utilities I \"Display data\"", window, waiting)))
      << p.t.transcript();
  EXPECT_TRUE(has_line(p.t.transcript(),
                       refusal("Export/Import \"Export to GSAS\"", window, waiting)));
  EXPECT_TRUE(has_line(p.t.transcript(), " The EDF parameters will be taken from datafiles."));
  EXPECT_EQ(count_of(p.t.transcript(), " Not run: "), 2);
  // Answer 1: the EDF file's offset is detector 1's.
  EXPECT_NEAR(p.t.s.detector_calibration.eparam[0], 0.06, 1e-9);
}

// A command run inside a wait that waits in turn: a command chosen there is checked against
// every waiting command and names the innermost one in its way.
TEST(CommandClasses, TheInnermostWaitingCommandIsNamed) {
  Program p("menu \"File\" \"Read File / Plot data\"\n"
            "choose \"sample.001\"\n"
            "menu \"Utilities I\" \"Display data\"\n"
            "menu \"Fit2D/Chi\" \"Read File\"\n"
            "menu \"E-Calibration\" \"Plot TTH vs Detector\"\n"
            "type \" 1521 1521\"\ntype \"\"\n"
            "key 0 0 Q\n");
  ASSERT_EQ(p.t.fe.run(), 0) << p.t.transcript();
  EXPECT_TRUE(has_line(p.t.transcript(),
                       refusal("Fit2D/Chi \"Read File\"", "the pattern and its calibration",
                               "Utilities I \"Display data\"")))
      << p.t.transcript();
  EXPECT_TRUE(has_line(p.t.transcript(),
                       refusal("E-Calibration \"Plot TTH vs Detector\"", "the main plotting window",
                               "File \"Read File / Plot data\"")))
      << p.t.transcript();
  EXPECT_TRUE(p.t.s.running_commands.stack.empty());
}

}  // namespace
}  // namespace varesko

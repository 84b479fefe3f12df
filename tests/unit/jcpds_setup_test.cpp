// "Profile/General Setup" (dialog 138) and "Create template file": the fields shown and read
// back, and the fit template made from the active entry, its name and its overwrite question.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/menu_commands.h"
#include "crystallography/jcpds.h"
#include "fitting/fit_results.h"
#include "fitting/templates.h"
#include "platform/dialog_template.h"
#include "platform/resources.h"
#include "platform/script/script_dialog.h"
#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;

std::unique_ptr<TemplateDialog> make_dialog(int resource) {
  const DialogResource* r = find_dialog_resource(resource);
  if (!r) return nullptr;
  auto layout = parse_dialog_template(dialog_template(*r));
  if (!layout) return nullptr;
  return std::make_unique<TemplateDialog>(resource, r->name, *layout, nullptr);
}

TEST(JcpdsSetup, FieldsShowTheSettings) {
  TestSession t;
  auto dialog = make_dialog(138);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->layout().title, "JCPDS  Setup");
  t.s.jcpds_entry_store.active_entry = 2;
  t.s.jcpds_entry_store.plot_active_only = 1;
  fill_jcpds_setup_dialog(t.s, *dialog);
  EXPECT_EQ(dialog->text(1312), "0.95000");
  EXPECT_EQ(dialog->text(1313), "11.00000");
  EXPECT_EQ(dialog->text(1314), "37");
  EXPECT_EQ(dialog->text(1381), "40.00000");
  EXPECT_EQ(dialog->text(1382), "50.00000");
  EXPECT_EQ(dialog->text(1387), "2");
  EXPECT_FALSE(dialog->checked(1315));
  EXPECT_TRUE(dialog->checked(1388));
  EXPECT_FALSE(dialog->checked(1389));
}

TEST(JcpdsSetup, OkReadsTheFieldsInOrder) {
  struct Case {
    const char* script;
    float gauss, fwhm;
    int points;
    float width;
    int active, profiles;
    bool beeps;
  } cases[] = {
      {"dialog set 1312 \"0.5\"\ndialog set 1314 \"64\"\ndialog set 1387 \"3\"\n"
       "dialog check 1315 on\ndialog ok\n",
       0.5f, 11.0f, 64, 40.0f, 3, 1, false},
      // An empty field after the first ends the input: it, the later fields and the check
      // boxes keep their values.
      {"dialog set 1312 \"0.6\"\ndialog set 1313 \"\"\ndialog set 1381 \"80\"\n"
       "dialog check 1315 on\ndialog ok\n",
       0.6f, 11.0f, 37, 40.0f, 1, 0, false},
      // Not a number: a beep, the dialog stays open, the fields read before keep their values.
      {"dialog set 1312 \"0.7\"\ndialog set 1314 \"4.5\"\ndialog ok\ndialog cancel\n",
       0.7f, 11.0f, 37, 40.0f, 1, 0, true},
      {"dialog set 1312 \"\"\ndialog ok\ndialog cancel\n", 0.95f, 11.0f, 37, 40.0f, 1, 0, true},
      // Only a loaded entry can be made active.
      {"dialog set 1387 \"4\"\ndialog ok\ndialog cancel\n", 0.95f, 11.0f, 37, 40.0f, 1, 0, true},
  };
  for (const Case& c : cases) {
    TestSession t(c.script);
    JcpdsEntryStore& js = t.s.jcpds_entry_store;
    js.entry_count = 3;
    js.active_entry = 1;
    jcpds_setup(t.s, false);
    EXPECT_FLOAT_EQ(js.gauss_fraction, c.gauss) << c.script;
    EXPECT_FLOAT_EQ(js.profile_fwhm, c.fwhm) << c.script;
    EXPECT_EQ(js.profile_points, c.points) << c.script;
    EXPECT_FLOAT_EQ(js.pick_width, c.width) << c.script;
    EXPECT_EQ(js.active_entry, c.active) << c.script;
    EXPECT_EQ(js.display_profiles, c.profiles) << c.script;
    EXPECT_EQ(t.transcript().find("[beep] 3000 200") != std::string::npos, c.beeps) << c.script;
  }
}

TEST(JcpdsTemplate, NameIsCutBeforeTheExtension) {
  struct Case {
    const char* jcpds;
    const char* name;
  } cases[] = {
      {"/data/gold.jcpds", "/data/gold.template0"},
      {"/my.dir/gold.jcpds", "/my.dir/gold.template0"},
      {"P3.3-GPa.jcpds", "P3.3-GPa.template0"},
      {"gold", "template0"},
      {"/data/gold", "/data/template0"},
  };
  for (const Case& c : cases) EXPECT_EQ(jcpds_template_name(c.jcpds), c.name) << c.jcpds;
}

class JcpdsTemplateFile : public ::testing::Test {
 protected:
  void load(TestSession& t) {
    Session& s = t.s;
    JcpdsEntryStore& js = s.jcpds_entry_store;
    js.entry_count = 1;
    js.active_entry = 1;
    js.entry_line_count[1] = 3;
    js.entry_lines[1][1] = {1, 1, 1, 2.2f, 100.0f};
    js.entry_lines[1][2] = {2, 0, 0, 1.75f, 50.0f};
    js.entry_lines[1][3] = {2, 2, 0, 1.3f, 49.9f};
    js.jcpds_file_name = "gold.jcpds";
    s.detector_calibration.two_theta_code = 10.0f;
    s.detector_calibration.eparam = {0.0, 0.05, 0.0, 0.0};
    // A spectrum of channels 0 to 3000, plotted whole.
    s.current_pattern.npts = 3001;
    for (int k = 1; k <= 3001; ++k) s.current_pattern.x_values[k] = static_cast<float>(k - 1);
    s.current_pattern.pltend = 3000.0f;
    s.current_pattern.ymax = 1000.0f;
  }
  ScratchDir dir;
};

// Channels of d = 2.2 and 1.75 at two-theta 10 and 0.05 keV per channel: 646.62406 and
// 812.89881 (python: 6.19927 / (sin(5 deg) d) / 0.05).
const char* const kTemplate =
    "gold.jcpds\n"
    " Template file auto generated from JCPDS data.\n"
    "  1\n"
    "   6.26624   6.66624\n"
    "     1\n"
    "      6.46624     1000.00  1\n"
    "   7.92899   8.32899\n"
    "     1\n"
    "      8.12899      500.00  2\n";

TEST_F(JcpdsTemplateFile, StrongReflectionsBecomeRanges) {
  TestSession t;
  load(t);
  create_jcpds_template(t.s, false);
  EXPECT_EQ(read_file("gold.template0"), kTemplate);
  EXPECT_EQ(t.transcript(), "");
}

// The ranges are placed on the shown detector's calibration and two-theta, and the template
// names that detector: a fit of it switches there, where the reflections lie at these
// channels. Detector 2 at 12 degrees, E = 0.1 + 0.05 ch: d = 2.2 and 1.75 at channels
// 537.15456 and 675.79431 (python: (6.19927 / (sin(6 deg) d) - 0.1) / 0.05).
TEST_F(JcpdsTemplateFile, NamesTheDetectorWhoseChannelsItHolds) {
  TestSession t;
  load(t);
  Session& s = t.s;
  s.detector_counts.ndet = 2;
  s.detector_counts.cur_det = 2;
  s.data_file_state.jdetect = 2;
  s.detector_calibration.ecal[1] = s.detector_calibration.eparam;
  s.detector_calibration.tth_detector[1] = 10.0f;
  s.detector_calibration.ecal[2] = {0.1, 0.05, 0.0, 0.0};
  s.detector_calibration.tth_detector[2] = 12.0f;
  s.detector_calibration.eparam = s.detector_calibration.ecal[2];
  s.detector_calibration.two_theta_code = 12.0f;
  create_jcpds_template(s, false);
  EXPECT_EQ(read_file("gold.template0"),
            "gold.jcpds\n"
            " Template file auto generated from JCPDS data.\n"
            "  2\n"
            "   5.17155   5.57155\n"
            "     1\n"
            "      5.37155     1000.00  1\n"
            "   6.55794   6.95794\n"
            "     1\n"
            "      6.75794      500.00  2\n");
}

// A reflection beyond the spectrum (no channel up to 3000 at 0.05 keV per channel) is left
// out with a message: a range at channel 0 would fail its fit and take the good ranges of the
// file with it. With none left, nothing is written.
TEST_F(JcpdsTemplateFile, ReflectionsWithoutAChannelAreLeftOut) {
  TestSession t;
  load(t);
  JcpdsEntryStore& js = t.s.jcpds_entry_store;
  js.entry_line_count[1] = 4;
  js.entry_lines[1][4] = {4, 0, 0, 0.4f, 80.0f};  // 177.822 keV: channel 3556
  create_jcpds_template(t.s, false);
  EXPECT_EQ(read_file("gold.template0"), kTemplate);
  EXPECT_EQ(t.transcript(),
            " Reflection  4 (  4  0  0) left out of the template: no channel of the spectrum at"
            "   177.822 keV.\n");

  TestSession u;
  load(u);
  JcpdsEntryStore& ju = u.s.jcpds_entry_store;
  ju.entry_line_count[1] = 2;
  ju.entry_lines[1][1].d = 0.3f;  // 237.095 keV
  ju.entry_lines[1][2].intensity = 10.0f;
  std::filesystem::remove("gold.template0");
  create_jcpds_template(u.s, false);
  EXPECT_FALSE(Units::exists("gold.template0"));
  EXPECT_EQ(u.transcript(),
            " Reflection  1 (  1  1  1) left out of the template: no channel of the spectrum at"
            "   237.095 keV.\n"
            " Error: no reflection of the active JCPDS entry with an intensity of at least 50.0 "
            "has a channel in the spectrum; no template is written.\n");
}

// The reflections are placed on the whole spectrum, whatever window the plot last showed: a
// zoom on channels 100 to 700, a file read but not plotted (the end of an earlier plot, or 0).
TEST_F(JcpdsTemplateFile, ChannelsOfTheWholeSpectrumWhateverThePlotShows) {
  for (const float plot_end : {700.0f, 0.0f}) {
    SCOPED_TRACE(plot_end);
    TestSession t;
    load(t);
    t.s.current_pattern.pltbeg = 100.0f;
    t.s.current_pattern.pltend = plot_end;
    std::filesystem::remove("gold.template0");
    create_jcpds_template(t.s, false);
    EXPECT_EQ(read_file("gold.template0"), kTemplate);
    EXPECT_EQ(t.transcript(), "");
  }
}

// An entry without reflections (a file with no DIHKL line) gives no template of header lines
// only.
TEST_F(JcpdsTemplateFile, AnEntryWithoutReflectionsWritesNothing) {
  TestSession t;
  load(t);
  t.s.jcpds_entry_store.entry_line_count[1] = 0;
  create_jcpds_template(t.s, false);
  EXPECT_FALSE(Units::exists("gold.template0"));
  EXPECT_EQ(t.transcript(),
            " Error: no reflection of the active JCPDS entry with an intensity of at least 50.0 "
            "has a channel in the spectrum; no template is written.\n");
}

TEST_F(JcpdsTemplateFile, AnExistingFileIsReplacedOnlyOnYes) {
  {
    TestSession t("answer No\n");
    load(t);
    std::ofstream("gold.template0") << "kept\n";
    create_jcpds_template(t.s, false);
    EXPECT_EQ(read_file("gold.template0"), "kept\n");
    EXPECT_EQ(t.transcript(),
              "[box] JCPDS / template file | Template file already exists. Overwrite? | No\n");
  }
  TestSession t("answer Yes\n");
  load(t);
  create_jcpds_template(t.s, false);
  EXPECT_EQ(read_file("gold.template0"), kTemplate);
  EXPECT_EQ(t.transcript(),
            "[box] JCPDS / template file | Template file already exists. Overwrite? | Yes\n"
            " gold.template0\n");
}

// A Yes whose file can not be replaced (a folder that can not be written) is said once, not
// asked again without end; the file stays as it was.
TEST_F(JcpdsTemplateFile, AYesWhoseFileCanNotBeReplacedIsSaidNotAskedAgain) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes in every folder";
  std::ofstream("gold.template0") << "kept\n";
  TestSession t("answer Yes\nanswer Yes\nanswer No\n");
  load(t);
  const std::filesystem::path folder = std::filesystem::current_path();
  std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0555));
  create_jcpds_template(t.s, false);
  std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0755));
  EXPECT_EQ(read_file("gold.template0"), "kept\n");
  EXPECT_EQ(t.transcript(),
            "[box] JCPDS / template file | Template file already exists. Overwrite? | Yes\n"
            " gold.template0\n"
            " Error: can not create template file gold.template0\n");
}

// Each peak carries its reflection's own key, so the fitter labels the peak with that
// reflection (the digits and shifted digits of the key table), or with none past them; never
// with reflection 1 for reflection 11.
TEST_F(JcpdsTemplateFile, EveryPeakKeyNamesItsOwnReflection) {
  struct Case {
    int reflection, code;
  } cases[] = {{1, 1}, {9, 9}, {10, 10}, {11, 11}, {12, 12}, {20, 20}, {21, 0}, {32, 0}, {40, 0}};
  TestSession t;
  load(t);
  JcpdsEntryStore& js = t.s.jcpds_entry_store;
  js.entry_line_count[1] = 40;
  for (int i = 1; i <= 40; ++i) {
    js.entry_lines[1][static_cast<std::size_t>(i)] = {i, 0, 0, 2.5f - 0.02f * i, 10.0f};
  }
  for (const Case& c : cases) js.entry_lines[1][static_cast<std::size_t>(c.reflection)].intensity = 100.0f;
  create_jcpds_template(t.s, false);
  const std::string text = read_file("gold.template0");
  // Column 27 blank, the key in column 28.
  EXPECT_NE(text.find("     1000.00  0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("     1000.00  !\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("     1000.00 11\n"), std::string::npos) << text;

  ASSERT_EQ(t.units.open(kTemplateUnit, "gold.template0", {.status = OpenStatus::old}), 0);
  const TemplateFileData d = read_template_records(t.s, kTemplateUnit, 2);
  t.units.close(kTemplateUnit);
  ASSERT_EQ(d.ranges.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TemplateRange& r = d.ranges[i];
    ASSERT_EQ(r.npeaks, 1) << cases[i].reflection;
    EXPECT_EQ(reference_key_code(js, r.key[1]), cases[i].code)
        << cases[i].reflection << " key " << r.key[1];
  }
}

// The template takes the name of the file its entry was read from, not that of the file read
// last: with two files read and the first entry active, the template is the first file's.
TEST_F(JcpdsTemplateFile, NamedAfterTheActiveEntrysFile) {
  TestSession t;
  load(t);
  t.s.info_level.level = 3;  // no listing of the entries read
  JcpdsEntryStore& js = t.s.jcpds_entry_store;
  js.entry_count = 0;
  for (const char* name : {"gold.jcpds", "iron.jcpds"}) {
    std::ofstream(name) << "VERSION: 4\nCOMMENT: " << name << "\nSYMMETRY: CUBIC\nA: 4\n"
                        << "DIHKL: 2.2 100 1 1 1\n";
    js.jcpds_file_name = name;
    read_jcpds_file(t.s, 1);
  }
  ASSERT_EQ(js.entry_count, 2);
  js.active_entry = 1;
  create_jcpds_template(t.s, false);
  EXPECT_FALSE(Units::exists("iron.template0"));
  const std::string text = read_file("gold.template0");
  EXPECT_EQ(text.substr(0, text.find('\n')), "gold.jcpds");
  EXPECT_EQ(t.transcript(), "");
}

TEST_F(JcpdsTemplateFile, NoActiveEntryWritesNothing) {
  TestSession t;
  load(t);
  t.s.jcpds_entry_store.active_entry = 0;
  create_jcpds_template(t.s, false);
  EXPECT_FALSE(Units::exists("gold.template0"));
  EXPECT_EQ(t.transcript(), " Error: no JCPDS entry is active.\n");
}

TEST_F(JcpdsTemplateFile, NoTwoThetaWritesNothing) {
  // The ranges are channels of the reflections' energies: at two-theta 0 or below the lookup
  // would read those energies as d-spacings and write ranges at wrong channels.
  TestSession t;
  load(t);
  t.s.detector_calibration.two_theta_code = -10.0f;
  t.s.data_file_state.jdetect = 2;
  create_jcpds_template(t.s, false);
  EXPECT_FALSE(Units::exists("gold.template0"));
  EXPECT_EQ(t.transcript(),
            " Error in Create template file: detector 2 has no two-theta (none in the data, or "
            "0): the reflections' energies cannot be placed on its channels; no template is "
            "written.\n");
}

// A chi pattern (code 101) or a waveform (151) has no channels of energies: the code is no
// detector angle to place the reflections with.
TEST_F(JcpdsTemplateFile, DataOtherThanSpectraWriteNothing) {
  for (const float code : {101.0f, 151.0f}) {
    SCOPED_TRACE(code);
    TestSession t;
    load(t);
    t.s.detector_calibration.two_theta_code = code;
    create_jcpds_template(t.s, false);
    EXPECT_FALSE(Units::exists("gold.template0"));
    EXPECT_EQ(t.transcript(),
              " Error in Create template file: the data are no energy-dispersive spectrum "
              "(two-theta or waveform data); the reflections' energies have no channels there; no "
              "template is written.\n");
  }
}

}  // namespace
}  // namespace varesko

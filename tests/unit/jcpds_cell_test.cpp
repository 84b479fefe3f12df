// Cell changes of the active reference entry: d-spacings from a cell against the closed-form
// triclinic formula, the steps of the keys I and i, the rescaling to V0/V, "New Cell" and "Set
// Cell increments" with their dialogs.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_commands.h"
#include "crystallography/jcpds.h"
#include "platform/dialog_template.h"
#include "platform/resources.h"
#include "platform/script/script_dialog.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::TestSession;

std::unique_ptr<TemplateDialog> make_dialog(int resource) {
  const DialogResource* r = find_dialog_resource(resource);
  if (!r) return nullptr;
  auto layout = parse_dialog_template(dialog_template(*r));
  if (!layout) return nullptr;
  return std::make_unique<TemplateDialog>(resource, r->name, *layout, nullptr);
}

struct Hkl {
  int h, k, l;
};

const std::vector<Hkl> kHkls = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},  {1, 0, 1},
                                {0, 1, 1}, {1, 1, 1}, {2, -1, 3}, {-1, 2, -2}, {3, 1, 4}};

// One entry in slot 1 with the given cell and reflections (d 9.9 as typed in a file).
void load_entry(Session& s, const CellValues& cell, const std::vector<Hkl>& hkls) {
  JcpdsEntryStore& js = s.jcpds_entry_store;
  js.entry_count = 1;
  js.active_entry = 1;
  js.entry_cell[1] = cell;
  js.entry_cell_as_read[1] = cell;
  js.entry_line_count[1] = static_cast<int>(hkls.size());
  for (std::size_t i = 0; i < hkls.size(); ++i) {
    js.entry_lines[1][i + 1] = {hkls[i].h, hkls[i].k, hkls[i].l, 9.9f, 50.0f};
  }
}

// d of a reflection by the closed-form triclinic expression (double precision):
// 1/d^2 = (S11 h^2 + S22 k^2 + S33 l^2 + 2 S12 hk + 2 S23 kl + 2 S13 hl) / V^2.
double closed_form_d(const CellValues& c, const Hkl& r) {
  const double d2r = M_PI / 180.0;
  const double a = c[1], b = c[2], cc = c[3];
  const double al = c[4] * d2r, be = c[5] * d2r, ga = c[6] * d2r;
  const double ca = std::cos(al), cb = std::cos(be), cg = std::cos(ga);
  const double v = a * b * cc * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  const double s11 = b * b * cc * cc * std::sin(al) * std::sin(al);
  const double s22 = a * a * cc * cc * std::sin(be) * std::sin(be);
  const double s33 = a * a * b * b * std::sin(ga) * std::sin(ga);
  const double s12 = a * b * cc * cc * (ca * cb - cg);
  const double s23 = a * a * b * cc * (cb * cg - ca);
  const double s13 = a * b * b * cc * (cg * ca - cb);
  const double h = r.h, k = r.k, l = r.l;
  const double q =
      (s11 * h * h + s22 * k * k + s33 * l * l + 2 * s12 * h * k + 2 * s23 * k * l + 2 * s13 * h * l) /
      (v * v);
  return 1.0 / std::sqrt(q);
}

TEST(JcpdsDSpacings, EveryCrystalSystemAgainstTheClosedForm) {
  struct Case {
    const char* system;
    CellValues cell;
  } cases[] = {
      {"cubic", {0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90}},
      {"hexagonal", {0, 3.2f, 3.2f, 5.2f, 90, 90, 120}},
      {"orthorhombic", {0, 4.0f, 5.0f, 6.0f, 90, 90, 90}},
      {"monoclinic", {0, 5.0f, 6.0f, 7.0f, 90, 100, 90}},
      {"triclinic", {0, 5.0f, 6.0f, 7.0f, 80, 95, 105}},
  };
  for (const Case& c : cases) {
    TestSession t;
    std::vector<Hkl> hkls = kHkls;
    hkls.push_back({0, 0, 0});
    load_entry(t.s, c.cell, hkls);
    std::vector<int> changed;
    ASSERT_TRUE(recompute_d_spacings(t.s, &changed)) << c.system;
    EXPECT_EQ(changed.size(), kHkls.size()) << c.system;
    for (std::size_t i = 0; i < kHkls.size(); ++i) {
      const double want = closed_form_d(c.cell, kHkls[i]);
      const float got = t.s.jcpds_entry_store.entry_lines[1][i + 1].d;
      EXPECT_NEAR(got, want, want * 2e-6) << c.system << " reflection " << i + 1;
    }
    // h = k = l = 0 keeps its d.
    EXPECT_EQ(t.s.jcpds_entry_store.entry_lines[1][hkls.size()].d, 9.9f) << c.system;
  }
}

TEST(JcpdsDSpacings, NoEntryOrNoCellKeepsTheDSpacings) {
  TestSession t;
  load_entry(t.s, CellValues{}, {{1, 1, 1}});  // a line-format entry carries no cell
  EXPECT_FALSE(recompute_d_spacings(t.s));
  EXPECT_EQ(t.s.jcpds_entry_store.entry_lines[1][1].d, 9.9f);
  t.s.jcpds_entry_store.active_entry = 0;
  EXPECT_FALSE(recompute_d_spacings(t.s));
  EXPECT_EQ(t.transcript(),
            " Error: the cell of the active JCPDS entry is not a cell; d-spacings kept.\n"
            " Error: no JCPDS entry is active.\n");
}

TEST(JcpdsCellKeys, StepsAccumulateFromTheCurrentCell) {
  TestSession t;
  t.s.info_level.level = 3;
  const CellValues cell{0, 4.0f, 5.0f, 6.0f, 90, 90, 90};
  load_entry(t.s, cell, {{1, 0, 0}, {0, 1, 1}});
  t.s.jcpds_entry_store.cell_increment = {0, 0.01f, 0.02f, 0.0f};
  for (int step : {1, 1, 1, 1, 1, -1, -1, -1, -1, -1}) {
    int n = step;
    apply_cell_change(t.s, n);
    EXPECT_EQ(n, step);  // the caller's value is not changed
  }
  const CellValues& now = t.s.jcpds_entry_store.entry_cell[1];
  const double fa = std::pow(1.01, 5) * std::pow(0.99, 5);
  const double fb = std::pow(1.02, 5) * std::pow(0.98, 5);
  EXPECT_NEAR(now[1], 4.0 * fa, 2e-5);
  EXPECT_LT(now[1], 4.0f);
  EXPECT_NEAR(now[2], 5.0 * fb, 2e-5);
  EXPECT_EQ(now[3], 6.0f);
  EXPECT_EQ(now[4], 90.0f);
  EXPECT_NEAR(t.s.jcpds_entry_store.entry_lines[1][1].d, now[1], 1e-6);
  EXPECT_EQ(t.transcript(), "");
}

// Increments that differ do not step a cubic entry's b and c apart from a.
TEST(JcpdsCellKeys, StepsKeepTheEntrysSymmetry) {
  TestSession t;
  t.s.info_level.level = 3;
  load_entry(t.s, {0, 4.0f, 4.0f, 4.0f, 90, 90, 90}, {{1, 1, 1}});
  JcpdsEntryStore& js = t.s.jcpds_entry_store;
  js.entry_symmetry[1] = "CUBIC";
  js.cell_increment = {0, 0.01f, 0.02f, 0.03f};
  int n = 1;
  apply_cell_change(t.s, n);
  EXPECT_EQ(js.entry_cell[1], (CellValues{0, 4.04f, 4.04f, 4.04f, 90, 90, 90}));
  EXPECT_NEAR(js.entry_lines[1][1].d, 4.04 / std::sqrt(3.0), 1e-5);
}

TEST(JcpdsCellKeys, NewCellLineBelowLevelThree) {
  TestSession t;
  t.s.info_level.level = 2;
  load_entry(t.s, {0, 4.0f, 4.0f, 4.0f, 90, 90, 90}, {{1, 1, 1}});
  int n = 1;
  apply_cell_change(t.s, n);
  EXPECT_EQ(t.transcript(),
            " New Cell:     4.040    4.040    4.040   90.000   90.000   90.000\n");
}

TEST(JcpdsCellKeys, RescaleToCompressionStartsFromTheCellAsRead) {
  TestSession t;
  t.s.info_level.level = 3;
  load_entry(t.s, {0, 4.0f, 5.0f, 6.0f, 90, 90, 90}, {{1, 0, 0}});
  JcpdsEntryStore& js = t.s.jcpds_entry_store;
  js.entry_cell[1] = {0, 4.3f, 5.3f, 6.3f, 90, 91, 90};
  t.s.detector_calibration.v0_over_v = 1.0f;
  int n = 0;
  apply_cell_change(t.s, n);
  EXPECT_EQ(js.entry_cell[1], (CellValues{0, 4.0f, 5.0f, 6.0f, 90, 91, 90}));

  t.s.detector_calibration.v0_over_v = 1.1f;
  apply_cell_change(t.s, n);
  const double f = std::cbrt(1.0 / 1.1);
  EXPECT_NEAR(js.entry_cell[1][1], 4.0 * f, 1e-5);
  EXPECT_NEAR(js.entry_cell[1][3], 6.0 * f, 1e-5);
  EXPECT_EQ(js.entry_cell[1][5], 91.0f);

  // No compression to scale to: the cell stays.
  t.s.detector_calibration.v0_over_v = 0.0f;
  const CellValues before = js.entry_cell[1];
  apply_cell_change(t.s, n);
  EXPECT_EQ(js.entry_cell[1], before);
  EXPECT_EQ(t.transcript(), " Error: V0/V is not above 0; the cell is kept.\n");
}

// A step that would leave no cell is refused whole: the cell stays, and so do its d-spacings,
// so the next step starts from the cell that was there.
TEST(JcpdsCellKeys, AStepThatLeavesNoCellKeepsCellAndDSpacings) {
  const CellValues gold{0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90};
  struct Case {
    const char* what;
    float increment;
    int n;
    CellValues as_read;
  } cases[] = {
      {"increment 1.5, key i", 1.5f, -1, gold},
      {"increment 1.0, key i", 1.0f, -1, gold},
      {"increment -2, key I", -2.0f, 1, gold},
      {"rescale of a zero cell as read", 0.01f, 0, CellValues{}},
  };
  for (const Case& c : cases) {
    TestSession t;
    t.s.info_level.level = 3;
    load_entry(t.s, gold, {{1, 1, 1}, {2, 0, 0}});
    JcpdsEntryStore& js = t.s.jcpds_entry_store;
    js.entry_cell_as_read[1] = c.as_read;
    js.cell_increment = {0, c.increment, c.increment, c.increment};
    t.s.detector_calibration.v0_over_v = 1.0f;
    int n = c.n;
    apply_cell_change(t.s, n);
    EXPECT_EQ(js.entry_cell[1], gold) << c.what;
    EXPECT_EQ(js.entry_lines[1][1].d, 9.9f) << c.what;
    EXPECT_EQ(t.transcript(),
              " Error: the changed cell is not a cell; cell and d-spacings kept.\n")
        << c.what;
  }

  // After a refused step the other key still works from the cell that stayed.
  TestSession t;
  t.s.info_level.level = 3;
  load_entry(t.s, gold, {{2, 0, 0}});
  JcpdsEntryStore& js = t.s.jcpds_entry_store;
  js.cell_increment = {0, 1.0f, 1.0f, 1.0f};
  for (int step : {-1, 1}) {
    int n = step;
    apply_cell_change(t.s, n);
  }
  EXPECT_FLOAT_EQ(js.entry_cell[1][1], 2.0f * 4.0786f);
  EXPECT_FLOAT_EQ(js.entry_lines[1][1].d, 4.0786f);
}

TEST(JcpdsCellKeys, NoActiveEntryChangesNothing) {
  TestSession t;
  load_entry(t.s, {0, 4.0f, 4.0f, 4.0f, 90, 90, 90}, {{1, 1, 1}});
  t.s.jcpds_entry_store.entry_count = 0;  // "Clear JCPDS Entries" keeps the active number 1
  int n = 1;
  apply_cell_change(t.s, n);
  EXPECT_EQ(t.s.jcpds_entry_store.entry_cell[1][1], 4.0f);
  EXPECT_EQ(t.transcript(), " Error: no JCPDS entry is active.\n");
}

// ---- "New Cell"

TEST(JcpdsNewCell, CancelStillRecomputesTheDSpacings) {
  TestSession t("dialog cancel\n");
  load_entry(t.s, {0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90}, {{1, 1, 1}, {2, 0, 0}, {0, 0, 0}});
  new_cell(t.s, false);
  EXPECT_EQ(t.transcript(),
            " Original cell:     4.079    4.079    4.079   90.000   90.000   90.000\n"
            "[dialog] 108 jcpds_cell | 200\n"
            " New Cell:     4.079    4.079    4.079   90.000   90.000   90.000\n"
            "       h  k  l     D    \n"
            "  1    1  1  1  2.3548\n"
            "  2    2  0  0  2.0393\n");
}

TEST(JcpdsNewCell, DialogShowsTheCellAndOkReadsItInOrder) {
  struct Case {
    const char* script;
    CellValues want;
    const char* result;
  } cases[] = {
      {"dialog ok\n", {0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90}, "100"},
      {"dialog set 1060 \"4.5\"\ndialog set 1064 \"120\"\ndialog ok\n",
       {0, 4.5f, 4.0786f, 4.0786f, 90, 90, 120}, "100"},
      // An empty box after the first ends the input: b, c and the angles stay.
      {"dialog set 1060 \"4.5\"\ndialog set 1061 \"\"\ndialog set 1062 \"9\"\ndialog ok\n",
       {0, 4.5f, 4.0786f, 4.0786f, 90, 90, 90}, "100"},
      // A letter beeps and keeps the dialog open; what was read stays even after Cancel.
      {"dialog set 1060 \"4.5\"\ndialog set 1061 \"4.6\"\ndialog set 1062 \"x\"\ndialog ok\n"
       "dialog cancel\n",
       {0, 4.5f, 4.6f, 4.0786f, 90, 90, 90}, "200"},
      // The first box empty beeps too.
      {"dialog set 1060 \"\"\ndialog ok\ndialog cancel\n",
       {0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90}, "200"},
      // Only the first 12 characters of a box are read.
      {"dialog set 1060 \"4.12345678901234\"\ndialog ok\n",
       {0, 4.123456789f, 4.0786f, 4.0786f, 90, 90, 90}, "100"},
  };
  for (const Case& c : cases) {
    TestSession t(c.script);
    t.s.info_level.level = 4;
    load_entry(t.s, {0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90}, {{1, 1, 1}});
    new_cell(t.s, false);
    EXPECT_EQ(t.s.jcpds_entry_store.entry_cell[1], c.want) << c.script;
    EXPECT_NE(t.transcript().find(std::string("| ") + c.result), std::string::npos)
        << c.script << t.transcript();
  }

  TestSession t;
  load_entry(t.s, {0, 4.0786f, 5.0f, 6.125f, 90, 100.5f, 120}, {});
  auto dialog = make_dialog(108);
  ASSERT_TRUE(dialog);
  fill_jcpds_cell_dialog(t.s, *dialog);
  EXPECT_EQ(dialog->text(1060), "4.07860");
  EXPECT_EQ(dialog->text(1062), "6.12500");
  EXPECT_EQ(dialog->text(1065), "100.50000");
  EXPECT_EQ(dialog->text(1064), "120.00000");
}

// Typed values that make no cell (a negative or zero edge, angles that close no cell) are
// not kept, whether the dialog ended with OK or with Cancel after a beep.
TEST(JcpdsNewCell, TypedValuesThatAreNoCellLeaveTheCell) {
  const char* scripts[] = {
      "dialog set 1060 \"-4.0786\"\ndialog ok\n",
      "dialog set 1060 \"0\"\ndialog ok\n",
      "dialog set 1063 \"120\"\ndialog set 1065 \"120\"\ndialog set 1064 \"120\"\ndialog ok\n",
      "dialog set 1060 \"-1\"\ndialog set 1061 \"x\"\ndialog ok\ndialog cancel\n",
  };
  for (const char* script : scripts) {
    TestSession t(script);
    t.s.info_level.level = 4;
    const CellValues gold{0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90};
    load_entry(t.s, gold, {{2, 0, 0}});
    new_cell(t.s, false);
    EXPECT_EQ(t.s.jcpds_entry_store.entry_cell[1], gold) << script;
    EXPECT_FLOAT_EQ(t.s.jcpds_entry_store.entry_lines[1][1].d, 2.0393f) << script;
    EXPECT_NE(t.transcript().find(" Error: the typed values are not a cell; the cell is kept.\n"),
              std::string::npos)
        << script << t.transcript();
  }
}

// The typed cell follows the entry's crystal system: on a cubic entry a alone is the cell
// (d(111) of a = 4 is 2.3094, python 4 / sqrt(3)), and the values typed for what the system
// ties are not used, with a message (b and c that were not typed follow a without one). A
// system the reader does not know ties nothing.
TEST(JcpdsNewCell, TheCellFollowsTheEntrysSymmetry) {
  struct Case {
    const char* symmetry;
    const char* script;
    CellValues want;
    const char* message;
  } cases[] = {
      {"CUBIC", "dialog set 1060 \"4.0\"\ndialog ok\n", {0, 4.0f, 4.0f, 4.0f, 90, 90, 90}, ""},
      {"CUBIC", "dialog set 1061 \"4.2\"\ndialog set 1063 \"80\"\ndialog ok\n",
       {0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90},
       " Symmetry CUBIC: b = c = a, alpha = beta = gamma = 90; the values typed for them are not "
       "used.\n"},
      {"HEXAGONAL",
       "dialog set 1060 \"3.3\"\ndialog set 1061 \"3.5\"\ndialog set 1062 \"5.1\"\ndialog ok\n",
       {0, 3.3f, 3.3f, 5.1f, 90, 90, 120},
       " Symmetry HEXAGONAL: b = a, alpha = beta = 90, gamma = 120; the values typed for them are "
       "not used.\n"},
      {"TETRAGONAL", "dialog set 1062 \"5.5\"\ndialog ok\n", {0, 4.0786f, 4.0786f, 5.5f, 90, 90, 90},
       ""},
      {"TRIGONAL", "dialog set 1060 \"4.0\"\ndialog ok\n", {0, 4.0f, 4.0786f, 4.0786f, 90, 90, 90},
       ""},
      {"RHOMBOHEDR", "dialog set 1063 \"60\"\ndialog set 1065 \"70\"\ndialog ok\n",
       {0, 4.0786f, 4.0786f, 4.0786f, 60, 60, 60},
       " Symmetry RHOMBOHEDR: b = c = a, beta = gamma = alpha; the values typed for them are not "
       "used.\n"},
  };
  for (const Case& c : cases) {
    TestSession t(c.script);
    t.s.info_level.level = 3;
    const CellValues start = std::string(c.symmetry) == "HEXAGONAL"
                                 ? CellValues{0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 120}
                                 : CellValues{0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90};
    load_entry(t.s, start, {{1, 1, 1}});
    t.s.jcpds_entry_store.entry_symmetry[1] = c.symmetry;
    new_cell(t.s, false);
    EXPECT_EQ(t.s.jcpds_entry_store.entry_cell[1], c.want) << c.symmetry << " " << c.script;
    EXPECT_EQ(t.transcript(), "[dialog] 108 jcpds_cell | 100\n" + std::string(c.message))
        << c.script;
  }
  TestSession t("dialog set 1060 \"4.0\"\ndialog ok\n");
  t.s.info_level.level = 1;
  load_entry(t.s, {0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90}, {{1, 1, 1}});
  t.s.jcpds_entry_store.entry_symmetry[1] = "CUBIC";
  new_cell(t.s, false);
  EXPECT_NE(t.transcript().find(" New Cell:     4.000    4.000    4.000   90.000   90.000   90.000\n"
                                "       h  k  l     D    \n"
                                "  1    1  1  1  2.3094\n"),
            std::string::npos)
      << t.transcript();
}

TEST(JcpdsNewCell, WithoutAnActiveEntryNothingOpens) {
  TestSession t;
  new_cell(t.s, false);
  EXPECT_EQ(t.transcript(), " Error: no JCPDS entry is active.\n");
}

// ---- "Set Cell increments"

TEST(JcpdsCellIncrements, EditsAndScrollBarsFollowEachOther) {
  TestSession t;
  auto dialog = make_dialog(103);
  ASSERT_TRUE(dialog);
  t.s.jcpds_entry_store.cell_increment = {0, 0.01f, 0.25f, 0.0123f};
  fill_cell_increments_dialog(t.s, *dialog);
  EXPECT_EQ(dialog->text(1023), "0.0100");
  EXPECT_EQ(dialog->text(1025), "0.2500");
  EXPECT_EQ(dialog->text(1028), "0.0123");
  EXPECT_EQ(dialog->scroll_position(1024), 10);
  EXPECT_EQ(dialog->scroll_position(1027), 250);
  EXPECT_EQ(dialog->scroll_position(1029), 12);  // the fourth decimal is lost
  EXPECT_EQ(dialog->page_step(1024), 10);

  dialog->set_scroll_position(1027, 37);
  cell_increment_sync(*dialog, 1027);
  EXPECT_EQ(dialog->text(1025), "0.0370");
  dialog->set_text(1023, "abc");
  cell_increment_sync(*dialog, 1023);
  EXPECT_EQ(dialog->scroll_position(1024), 10);  // text that does not read moves nothing
  cell_increment_sync(*dialog, 1026);            // any other control: nothing
}

TEST(JcpdsCellIncrements, OkTakesWhatReadsAndSwitchesTheKeysOn) {
  TestSession t(
      "dialog set 1024 \"250\"\n"
      "dialog set 1025 \"oops\"\n"
      "dialog set 1028 \"0.005\"\n"
      "dialog ok\n"
      "dialog cancel\n");
  t.s.plot_titles.cell_key_mode = 0;
  set_cell_increments(t.s, false);
  const auto& inc = t.s.jcpds_entry_store.cell_increment;
  EXPECT_FLOAT_EQ(inc[1], 0.25f);
  EXPECT_FLOAT_EQ(inc[2], 0.01f);  // unreadable: kept, without a sound
  EXPECT_FLOAT_EQ(inc[3], 0.005f);
  EXPECT_EQ(t.s.plot_titles.cell_key_mode, 2);
  EXPECT_EQ(t.transcript(),
            " ==> Cell Increments:   0.250000000       9.99999978E-03   4.99999989E-03\n"
            "[dialog] 103 jcpds_cellinc | 100\n");

  // Cancel changes nothing but still switches the keys on.
  t.s.plot_titles.cell_key_mode = 0;
  set_cell_increments(t.s, false);
  EXPECT_FLOAT_EQ(inc[1], 0.25f);
  EXPECT_EQ(t.s.plot_titles.cell_key_mode, 2);
}

}  // namespace
}  // namespace varesko

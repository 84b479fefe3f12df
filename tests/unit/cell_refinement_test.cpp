// The cell refinement: listing names, the matrix inversion and the reciprocal cell, the set-up
// dialog, the reading of peak and .pow files, cells recovered from synthetic reflections, the
// listing file, the cycle prompt, and the commands that print and edit the files.

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "core/current_detector.h"
#include "core/multi_element_reader.h"
#include "crystallography/cell_refinement.h"
#include "crystallography/jcpds.h"
#include "display/interactive_plot.h"
#include "display/peak_files.h"
#include "platform/dialog_template.h"
#include "platform/menu_model.h"
#include "platform/plot.h"
#include "platform/resources.h"
#include "platform/script/script_dialog.h"
#include "platform/script/script_frontend.h"
#include "platform/system.h"
#include "platform/units.h"
#include "unit/support/cubic_refinement.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;

constexpr float kRpd = 0.01745329f;
constexpr double kD2R = M_PI / 180.0;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::unique_ptr<TemplateDialog> make_dialog(int resource) {
  const DialogResource* r = find_dialog_resource(resource);
  if (!r) return nullptr;
  auto layout = parse_dialog_template(dialog_template(*r));
  if (!layout) return nullptr;
  return std::make_unique<TemplateDialog>(resource, r->name, *layout, nullptr);
}

// ---- names and numerical pieces

TEST(CellRefinementNames, ListingNameBesideTheReflectionFile) {
  struct Case {
    const char* name;
    int multi_det, jdetect;
    const char* listing;
  } cases[] = {
      {"sample.pk3", 0, 1, "sample.lst3"},
      {"temp.pks", 0, 1, "temp.lst"},
      {"run.pow", 0, 1, "run.lstw"},
      {"run", 0, 1, "lstn"},
      {"sample.pk3", 1, 5, "sample.lst5"},
      {"sample.pk3", 1, 10, "sample.lst10"},
      // Detectors 11 and 12 keep listings apart from those of detectors 1 and 2.
      {"sample.pk11", 0, 11, "sample.lst11"},
      {"sample.pk12", 0, 1, "sample.lst12"},
      {"sample.pk1", 0, 1, "sample.lst1"},
      {"run.001", 0, 1, "run.lst001"},
      {"run.pk", 0, 1, "run.lstk"},
      // A dotted stem and a dotted directory keep their whole name.
      {"/data/P3.3-GPa-T1950C-408psi-Fe-scan.pk1", 0, 1, "/data/P3.3-GPa-T1950C-408psi-Fe-scan.lst1"},
      {"/my.dir/run.pk2", 0, 1, "/my.dir/run.lst2"},
      {"/my.dir/run", 0, 1, "/my.dir/lstn"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listing_name_for(c.name, c.multi_det, c.jdetect), c.listing) << c.name;
  }
}

// A * inverse(A) = I, by columns.
void expect_inverse(const std::vector<float>& a, const std::vector<float>& inv, int n) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double sum = 0;
      for (int k = 0; k < n; ++k) sum += a[static_cast<std::size_t>(i + n * k)] * inv[static_cast<std::size_t>(k + n * j)];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 2e-5) << i << "," << j;
    }
  }
}

TEST(CellRefinementMath, InvertMatrixWithPivoting) {
  // Zeros on the diagonal need row and column exchanges; det = 25.
  const std::vector<float> a = {0, 1, 4, 2, 0, 1, 1, 3, 0};  // by columns
  std::vector<float> inv = a;
  const float det = invert_matrix(inv.data(), 3);
  EXPECT_NEAR(std::fabs(det), 25.0f, 1e-4f);
  expect_inverse(a, inv, 3);

  // An 8 x 8 symmetric positive definite matrix, as the normal equations are.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> m(64), b(64);
  for (float& v : m) v = u(rng);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      float sum = i == j ? 2.0f : 0.0f;
      for (int k = 0; k < 8; ++k) sum += m[static_cast<std::size_t>(i + 8 * k)] * m[static_cast<std::size_t>(j + 8 * k)];
      b[static_cast<std::size_t>(i + 8 * j)] = sum;
    }
  inv = b;
  EXPECT_GT(invert_matrix(inv.data(), 8), 0.0f);
  expect_inverse(b, inv, 8);

  std::vector<float> singular = {1, 2, 3, 2, 4, 6, 0, 1, 1};
  EXPECT_EQ(invert_matrix(singular.data(), 3), 0.0f);
}

TEST(CellRefinementMath, ReciprocalCells) {
  CellPair p;
  ASSERT_TRUE(reciprocal_cell_gj({0, 4, 4, 4, 90, 90, 90}, p, kRpd));
  EXPECT_FLOAT_EQ(p.other[1], 0.25f);
  EXPECT_NEAR(p.other[6], 90.0f, 1e-4f);
  EXPECT_NEAR(p.volume, 64.0f, 1e-3f);
  ASSERT_TRUE(reciprocal_cell_gj({0, 3, 3, 5, 90, 90, 120}, p, kRpd));
  EXPECT_NEAR(p.other[1], 2.0 / (3.0 * std::sqrt(3.0)), 1e-6);
  EXPECT_NEAR(p.other[3], 0.2, 1e-6);
  EXPECT_NEAR(p.other[6], 60.0, 1e-3);
  EXPECT_FALSE(reciprocal_cell_gj({0, 1, 1, 1, 120, 120, 120}, p, kRpd));  // a flat cell
  EXPECT_FALSE(reciprocal_cell_gj(CellSix{}, p, kRpd));
}

// The direct cell of a reciprocal cell in double precision (for finite differences).
std::array<double, 7> direct_of(const std::array<double, 7>& r) {
  const double ca = std::cos(r[4]), cb = std::cos(r[5]), cg = std::cos(r[6]);
  const double w = std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  std::array<double, 7> d{};
  d[1] = std::sin(r[4]) / (r[1] * w);
  d[2] = std::sin(r[5]) / (r[2] * w);
  d[3] = std::sin(r[6]) / (r[3] * w);
  d[4] = std::acos((cb * cg - ca) / (std::sin(r[5]) * std::sin(r[6])));
  d[5] = std::acos((ca * cg - cb) / (std::sin(r[4]) * std::sin(r[6])));
  d[6] = std::acos((ca * cb - cg) / (std::sin(r[4]) * std::sin(r[5])));
  return d;
}

TEST(CellRefinementMath, JacobianAgainstFiniteDifferences) {
  const CellSix direct{0, 5.0f, 6.0f, 7.0f, 80.0f, 95.0f, 105.0f};
  CellPair to_recip;
  ASSERT_TRUE(reciprocal_cell_gj(direct, to_recip, kRpd));
  const CellSix recip = to_recip.other;
  CellPair pair;
  ASSERT_TRUE(reciprocal_cell_gj(recip, pair, kRpd));
  const Jacobian6 jac = direct_cell_jacobian(recip, pair);

  std::array<double, 7> r{};
  for (int i = 1; i <= 3; ++i) r[static_cast<std::size_t>(i)] = recip[static_cast<std::size_t>(i)];
  for (int i = 4; i <= 6; ++i) r[static_cast<std::size_t>(i)] = recip[static_cast<std::size_t>(i)] * kD2R;
  for (std::size_t j = 1; j <= 6; ++j) {
    const double h = 1e-6;
    auto up = r, down = r;
    up[j] += h;
    down[j] -= h;
    const auto fu = direct_of(up), fd = direct_of(down);
    for (std::size_t i = 1; i <= 6; ++i) {
      const double want = (fu[i] - fd[i]) / (2 * h);
      EXPECT_NEAR(jac[i][j], want, 2e-3 * std::max(1.0, std::fabs(want))) << i << "," << j;
    }
  }
}

// ---- the set-up

struct SetupCase {
  const char* script;
  CellSix direct, recip;
  int type;
};

TEST(CellRefinementSetup, TypedCellsAndConstraints) {
  const double hex_a_star = 2.0 / (3.0 * std::sqrt(3.0));
  const SetupCase cases[] = {
      {"dialog select 1007 7\ndialog set 1013 \"4.0\"\ndialog ok\n",
       {0, 4, 4, 4, 90, 90, 90}, {0, 0.25f, 0.25f, 0.25f, 90, 90, 90}, 7},
      {"dialog select 1007 7\ndialog set 1013 \"0.25\"\ndialog ok\n",
       {0, 4, 4, 4, 90, 90, 90}, {0, 0.25f, 0.25f, 0.25f, 90, 90, 90}, 7},
      {"dialog select 1007 4\ndialog set 1013 \"3.0\"\ndialog set 1015 \"5.0\"\ndialog ok\n",
       {0, 3, 3, 5, 90, 90, 120},
       {0, static_cast<float>(hex_a_star), static_cast<float>(hex_a_star), 0.2f, 90, 90, 60}, 4},
      // No type chosen yet: the monoclinic constraint, then Triclinic.
      {"dialog set 1013 \"5\"\ndialog set 1014 \"6\"\ndialog set 1015 \"7\"\n"
       "dialog set 1016 \"80\"\ndialog set 1017 \"90\"\ndialog set 1018 \"100\"\ndialog ok\n",
       {0, 5, 6, 7, 90, 90, 90}, {0, 0.2f, 1.0f / 6.0f, 1.0f / 7.0f, 90, 90, 90}, 1},
  };
  for (const SetupCase& c : cases) {
    TestSession t(c.script);
    t.s.info_level.level = 4;
    cell_refinement_setup(t.s, false);
    const RefineSettings& r = t.s.refine_settings;
    EXPECT_EQ(r.cell_type, c.type) << c.script;
    for (std::size_t i = 1; i <= 6; ++i) {
      EXPECT_NEAR(r.direct_cell[i], c.direct[i], 1e-4) << c.script << " direct " << i;
      EXPECT_NEAR(r.recip_cell[i], c.recip[i], 1e-4) << c.script << " recip " << i;
    }
  }
}

TEST(CellRefinementSetup, SwitchesCyclesAndTheRestOfTheFields) {
  TestSession t(
      "dialog select 1007 6\n"
      "dialog select 1010 1\ndialog select 1010 3\ndialog select 1010 7\n"
      "dialog check 1113 on\n"
      "dialog set 1013 \"4.1\"\ndialog set 1014 \"9\"\ndialog set 1015 \"6.2\"\n"
      "dialog set 1020 \"0.01\"\ndialog set 1152 \"0.2\"\ndialog set 1153 \"300\"\n"
      "dialog set 1093 \"0\"\ndialog set 1095 \"0.01234\"\n"
      "dialog ok\n");
  t.s.info_level.level = 4;
  cell_refinement_setup(t.s, false);
  const RefineSettings& r = t.s.refine_settings;
  EXPECT_EQ(r.refine_switches, (OneBased<int, 8>{0, 1, 0, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(r.cell_type, 6);
  EXPECT_EQ(r.auto_exit, 1);
  EXPECT_EQ(r.refine_cycles, 5);  // 0 cycles with the automatic exit
  EXPECT_FLOAT_EQ(r.delta_q_reject, 0.01234f);
  EXPECT_FLOAT_EQ(r.tth0, 0.01f);
  EXPECT_FLOAT_EQ(r.sde, 0.2f);
  EXPECT_FLOAT_EQ(r.radius, 300.0f);
  EXPECT_EQ(r.direct_cell, (CellSix{0, 4.1f, 4.1f, 6.2f, 90, 90, 90}));  // tetragonal: b = a
  EXPECT_EQ(r.entered_cell, (CellSix{0, 4.1f, 9.0f, 6.2f, 0, 0, 0}));
}

TEST(CellRefinementSetup, AnEmptyBoxEndsTheBoxesButNotCyclesAndDeltaQ) {
  TestSession t(
      "dialog select 1007 3\n"
      "dialog set 1013 \"4\"\ndialog set 1014 \"5\"\ndialog set 1015 \"6\"\ndialog ok\n"
      "dialog set 1013 \"4.5\"\ndialog set 1014 \"5.5\"\ndialog set 1015 \"\"\n"
      "dialog set 1016 \"77\"\ndialog set 1153 \"1\"\ndialog set 1093 \"3\"\n"
      "dialog set 1095 \"0.5\"\ndialog ok\n");
  t.s.info_level.level = 4;
  cell_refinement_setup(t.s, false);
  cell_refinement_setup(t.s, false);
  const RefineSettings& r = t.s.refine_settings;
  EXPECT_EQ(r.direct_cell, (CellSix{0, 4.5f, 5.5f, 6.0f, 90, 90, 90}));
  EXPECT_FLOAT_EQ(r.radius, 250.0f);
  EXPECT_EQ(r.refine_cycles, 3);
  EXPECT_FLOAT_EQ(r.delta_q_reject, 0.5f);
}

TEST(CellRefinementSetup, BadBoxBeepsCancelKeepsEverything) {
  TestSession t(
      "dialog set 1013 \"4\"\ndialog set 1014 \"x\"\ndialog ok\ndialog cancel\n");
  cell_refinement_setup(t.s, false);
  EXPECT_EQ(t.s.refine_settings.cell_type, 0);
  EXPECT_EQ(t.s.refine_settings.direct_cell, CellSix{});
  EXPECT_FLOAT_EQ(t.s.refine_settings.entered_cell[1], 4.0f);  // read before the bad box
  EXPECT_EQ(t.transcript(), "[beep] 3000 200\n[dialog] 101 dialog2 | 200\n");
}

TEST(CellRefinementSetup, AFlatCellIsRefused) {
  TestSession t(
      "dialog select 1007 1\ndialog set 1013 \"1\"\ndialog set 1016 \"120\"\n"
      "dialog set 1017 \"120\"\ndialog set 1018 \"120\"\ndialog ok\n");
  t.s.refine_settings.recip_cell = {0, 0.25f, 0.25f, 0.25f, 90, 90, 90};
  cell_refinement_setup(t.s, false);
  EXPECT_EQ(t.s.refine_settings.recip_cell, (CellSix{0, 0.25f, 0.25f, 0.25f, 90, 90, 90}));
  EXPECT_NE(t.transcript().find(" Error: the cell typed is not a unit cell; the cells are kept."),
            std::string::npos);
}

TEST(CellRefinementSetup, SummaryAtLevelOneAndRefineEnabled) {
  ScratchDir dir;
  TestSession t(
      "dialog select 1007 7\ndialog select 1010 1\ndialog set 1013 \"4.0786\"\n"
      "dialog set 1095 \"0.002\"\ndialog ok\n");
  setup_menus(t.s);
  EXPECT_FALSE(t.fe.menus().item(kMenuCellRefine, 2)->choosable());
  const std::size_t before = t.transcript().size();
  cell_refinement_setup(t.s, false);
  EXPECT_TRUE(t.fe.menus().item(kMenuCellRefine, 2)->choosable());
  EXPECT_EQ(t.transcript().substr(before),
            "[dialog] 101 dialog2 | 100\n"
            " " + std::string(98, '-') + "\n"
            "\n"
            " Cell type: Cubic       \n"
            " DIRECT CELL:    4.079   4.079   4.079  90.000  90.000  90.000\n"
            " RECIP. CELL:   0.2452  0.2452  0.2452 90.0000 90.0000 90.0000   TTH0   SDE\n"
            " Refine           Yes     No      No      No      No      No      No      No  \n"
            " Cycles          0\n"
            " Two-theta zero, sde:  0.00000  0.00000\n"
            " Reject reflections for Delta Q >  0.002000\n"
            "\n");
}

// The lists open with what is refined now and the cell type selected: OK without a change in
// them keeps both, and a row taken out of the selection switches its parameter off.
TEST(CellRefinementSetup, ListsShowWhatIsRefinedAndTheCellType) {
  TestSession t;
  t.s.info_level.level = 4;
  RefineSettings& r = t.s.refine_settings;
  r.cell_type = 6;
  r.refine_switches = {0, 1, 0, 1, 0, 0, 0, 1, 0};
  r.recip_cell = {0, 0.25f, 0.25f, 0.2f, 90, 90, 90};
  for (const bool take_out_tth0 : {false, true}) {
    auto dialog = make_dialog(101);
    ASSERT_TRUE(dialog);
    fill_cell_refinement_dialog(t.s, *dialog);
    EXPECT_EQ(dialog->list_selection(1010), (std::vector<int>{1, 3, 7}));
    EXPECT_EQ(dialog->list_selection(1007), (std::vector<int>{6}));
    if (take_out_tth0) dialog->set_list_selected(1010, 7, false);
    cell_setup_ok(t.s, *dialog, 1);
    EXPECT_EQ(r.refine_switches,
              (OneBased<int, 8>{0, 1, 0, 1, 0, 0, 0, take_out_tth0 ? 0 : 1, 0}));
    EXPECT_EQ(r.cell_type, 6);
  }
}

TEST(CellRefinementSetup, ScrollBarsFollowTheirBoxes) {
  TestSession t;
  auto dialog = make_dialog(101);
  ASSERT_TRUE(dialog);
  t.s.refine_settings.refine_cycles = 4;
  t.s.refine_settings.delta_q_reject = 0.01234f;
  fill_cell_refinement_dialog(t.s, *dialog);
  EXPECT_EQ(dialog->text(1093), "4");
  EXPECT_EQ(dialog->scroll_position(1094), 4);
  EXPECT_EQ(dialog->text(1095), "0.01234");
  EXPECT_EQ(dialog->scroll_position(1096), 123);
  EXPECT_EQ(dialog->text(1153), "250.00000");
  EXPECT_TRUE(dialog->list_selection(1010).empty());
  EXPECT_TRUE(dialog->list_selection(1007).empty());
  dialog->set_scroll_position(1096, 55);
  cell_setup_sync(*dialog, 1096);
  EXPECT_EQ(dialog->text(1095), "0.0055");
  dialog->set_scroll_position(1094, 9);
  cell_setup_sync(*dialog, 1094);
  EXPECT_EQ(dialog->text(1093), "9");
}

// ---- reflection files and the refinement

// A peak file as the display writes it: four header lines, records, the end record, the
// per-reflection summary.
std::string peak_file(const std::vector<PeakRecord>& records) {
  std::string text = "%sample  name                Detector  2\n%Title one\n%Title two\n";
  text += std::string(pks_column_line(PksColumns::gof)) + "\n";
  for (const PeakRecord& r : records) text += format_peak_record(r, PeakRecordForm::fitted) + "\n";
  text += std::string(kPeakFileEndRecord) + "\n\n\n" + std::string(kHklSummaryHeading) + "\n";
  text += "    1   1   1  2.35500  0.1234E-01  0.5240E-02    0.998  10.    10.   12.50\n";
  return text;
}

PeakRecord record(int code, int h, int k, int l, float d, int det) {
  PeakRecord r;
  r.code = code;
  r.h = h;
  r.k = k;
  r.l = l;
  r.d = d;
  r.intensity = 100.0f;
  r.detector = det;
  return r;
}

void write(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

// All eight parameters on: too few reflections for any cycle; the call ends after the read.
void all_switches(Session& s) {
  for (std::size_t j = 1; j <= 8; ++j) s.refine_settings.refine_switches[j] = 1;
}

TEST(CellRefinementRead, PeakFileRecordsOfTheActiveDetector) {
  ScratchDir dir;
  std::vector<PeakRecord> records;
  for (int i = 0; i < 3; ++i) records.push_back(record(i + 1, 1, i, 0, 2.0f + 0.1f * i, 2));
  for (int i = 0; i < 2; ++i) records.push_back(record(4, 2, i, 1, 1.5f + 0.1f * i, 0));
  for (int i = 0; i < 4; ++i) records.push_back(record(5, 3, i, 1, 1.2f + 0.01f * i, 5));
  records.push_back(record(0, 3, 3, 3, 1.1f, 2));  // use flag 0
  write("sample.pk2", peak_file(records));

  TestSession t;
  t.s.info_level.level = 4;
  t.s.data_file_state.jdetect = 2;
  all_switches(t.s);
  int flag = 1;
  refine_cell(t.s, flag, std::string("sample.pk2") + '\0' + "junk");
  const ReflectionTable& tab = t.s.reflection_table;
  EXPECT_EQ(tab.reflection_count, 5);
  EXPECT_EQ(tab.title_lines[1], "%sample  name                Detector  2");
  EXPECT_EQ(tab.title_lines[3], "%Title two");
  EXPECT_EQ(tab.fourth_line, "FWHM");  // characters 77..80 of the column line
  EXPECT_EQ(tab.h[4], 2);
  EXPECT_EQ(tab.k[5], 1);
  EXPECT_FLOAT_EQ(tab.q_observed[1], 0.25f);
  EXPECT_EQ(t.s.refine_settings.listing_name, "sample.lst2");
  EXPECT_EQ(t.s.refine_settings.reflection_name, "sample.pk2");
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(t.transcript(),
                        " Too few data points ( 5)\n"
            "  for number of least-squares parameters ( 8)\n"
            "");
}

// What the read of a peak file says, at every message level. A file of another detector than the
// one shown gives no reflection, and the call says why. A file that still holds a reflection more
// than once (saved before a save replaced the record of a line measured again, or edited by hand)
// is refined as it stands, and the reflection is said once with the number of its records; a
// record of it on another detector, passed over, does not count.
TEST(CellRefinementRead, WhatTheReadOfAPeakFileSays) {
  struct Case {
    const char* what;
    std::vector<PeakRecord> records;
    int jdetect;
    int count;
    std::string said;
  };
  const Case cases[] = {
      {"another detector's file",
       {record(1, 1, 0, 0, 2.0f, 2), record(2, 1, 1, 0, 2.1f, 2), record(3, 1, 2, 0, 2.2f, 2),
        record(0, 3, 3, 3, 1.1f, 2)},  // use flag 0: not counted
       1, 0,
       " No reflection of detector  1 in sample.pk2:  3 of other detectors passed over.\n"
       " Too few data points ( 0)\n"
       "  for number of least-squares parameters ( 8)\n"},
      {"111 three times",
       {record(1, 1, 1, 1, 2.3550f, 2), record(2, 2, 0, 0, 2.0390f, 2),
        record(1, 1, 1, 1, 2.3540f, 2), record(1, 1, 1, 1, 2.3560f, 2),
        record(2, 2, 0, 0, 2.0390f, 1), record(3, 2, 2, 0, 1.4420f, 2)},
       2, 5,
       " Reflection   1   1   1 is in sample.pk2  3 times: each of its records enters the cell.\n"
       " Too few data points ( 5)\n"
       "  for number of least-squares parameters ( 8)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write("sample.pk2", peak_file(c.records));
    TestSession t;
    t.s.info_level.level = 4;
    t.s.data_file_state.jdetect = c.jdetect;
    all_switches(t.s);
    int flag = 1;
    refine_cell(t.s, flag, "sample.pk2");
    EXPECT_EQ(t.s.reflection_table.reflection_count, c.count);
    EXPECT_EQ(t.transcript(), c.said);
  }
}

TEST(CellRefinementRead, RecordsPassedOverAndTheEndOfTheList) {
  ScratchDir dir;
  // Weight 0 and code 0 become 1 and 3 (1.54185 Angstrom); h = k = l = 0 with a d, and a d of
  // 0 with indices, are passed over; a letter in place of h passes the record over and the
  // next line is read in its place; a record may run over two lines. A whole record with d 0
  // and no indices (a peak without a d-spacing) is passed over too: the list goes on after it.
  write("list.pk1",
        "t1\nt2\nt3\nt4\n"
        " 1, 1, 1, 1, 2.0, 0, 0, 0, 1,1,1,1,1,1,1,1, 1\n"
        " 2, 0, 0, 0, 3.1, 0, 0, 0, 1,1,1,1,1,1,1,1, 1\n"
        " 3, 1, 1, 1, 0.0, 0, 0, 0, 1,1,1,1,1,1,1,1, 1\n"
        " 4, x, 0, 0, 1.9, 0, 0, 0, 1,1,1,1,1,1,1,1, 1\n"
        " 5, 2, 0, 0, 1.8, 2.5, 1, 7,\n 1,1,1,1,1,1,1,1, 1\n"
        " 6, 2, 2, 0, 1.4, 0, 9, 0, 1,1,1,1,1,1,1,1, 1\n"
        " 7, 2, 2, 2, 0.7, 0, 3, 0, 1,1,1,1,1,1,1,1, 1\n"
        " 8, 0, 0, 0, 0.0, 0, 0, 0, 1,1,1,1,1,1,1,1, 1\n"
        " 9, 3, 1, 1, 1.2, 0, 0, 0, 1,1,1,1,1,1,1,1, 1\n");
  TestSession t;
  t.s.info_level.level = 4;
  all_switches(t.s);
  int flag = 1;
  refine_cell(t.s, flag, "list.pk1");
  const ReflectionTable& tab = t.s.reflection_table;
  ASSERT_EQ(tab.reflection_count, 3);
  EXPECT_FLOAT_EQ(tab.weight[1], 1.0f);
  EXPECT_EQ(tab.wavelength_code[1], 3);
  EXPECT_FLOAT_EQ(tab.q_observed[1], 0.25f);
  EXPECT_NEAR(tab.two_theta[1], 2.0 * std::asin(1.54185 / 4.0) / kD2R, 1e-3);
  EXPECT_FLOAT_EQ(tab.weight[2], 2.5f);
  EXPECT_EQ(tab.wavelength_code[2], 1);
  EXPECT_EQ(tab.spare_code[2], 7);
  EXPECT_NEAR(tab.two_theta[2], 2.0 * std::asin(1.54056 / 3.6) / kD2R, 1e-3);
  // Code 9 has no wavelength, d = 0.7 no two-theta: both passed over with a line.
  EXPECT_EQ(t.transcript(),
                        " Reflection   2   2   0 passed over: wavelength code   9 is not 1 to 4.\n"
            " Reflection   2   2   2 passed over: d =  0.70000 has no two-theta.\n"
            " Too few data points ( 3)\n"
            "  for number of least-squares parameters ( 8)\n"
            "");
  EXPECT_NEAR(1.0f / std::sqrt(tab.q_observed[3]), 1.2f, 1e-5);
}

TEST(CellRefinementRead, PowFileWithShortRecords) {
  ScratchDir dir;
  write("run.pow", "t1\nt2\nt3\nt4 is a longer line whose characters seventy-seven to eighty: ABCD\n"
                   "1 1 1 1 2.3\n0 0 0 0 0\n1 2 0 0 2.0\n1 0 0 0 0\n1 2 2 0 1.4\n");
  TestSession t;
  all_switches(t.s);
  int flag = 1;
  refine_cell(t.s, flag, "run.pow");
  EXPECT_EQ(t.s.reflection_table.reflection_count, 2);
  EXPECT_EQ(t.s.reflection_table.fourth_line, "    ");
  EXPECT_EQ(t.s.refine_settings.listing_name, "run.lstw");
  const std::vector<std::string> got = lines_of(t.transcript());
  ASSERT_GE(got.size(), 10u);
  EXPECT_EQ(got[0], " t1" + std::string(78, ' '));
  EXPECT_EQ(got[3], "     ");
  EXPECT_EQ(got[4], "           1           1           1           1   2.29999995    ");
}

TEST(CellRefinementRead, FailuresEndTheCallAndKeepTheSettings) {
  ScratchDir dir;
  write("short.pk1", "t1\nt2\n");
  TestSession t("choose cancel\n");
  t.s.refine_settings.listing_name = "old.lst1";
  t.s.refine_settings.theta_zero = 0.5f;
  t.s.refine_settings.refine_switches[1] = 1;
  int flag = 1;
  refine_cell(t.s, flag, "short.pk1");
  refine_cell(t.s, flag, "missing.pk1");
  flag = 0;
  refine_cell(t.s, flag, "");
  EXPECT_EQ(t.s.refine_settings.listing_name, "old.lst1");
  EXPECT_EQ(t.s.refine_settings.theta_zero, 0.0f);
  EXPECT_EQ(t.transcript(),
            " Error: the reflection file short.pk1 ends within its first four lines.\n"
            " Error opening reflection file: missing.pk1\n"
            "[choose] Open | cancel\n"
            " No file name specified\n");
}

// Synthetic reflections of a known cell, written as a peak file with d to 7 decimals; the
// two-theta zero shifts every reflection by delta (degrees of two-theta) at 1.54185 Angstrom.
// With noise, the d of reflection i is multiplied by 1 + noise * (+1, -1, +0.5, -0.5, ...).
std::string synthetic_file(const CellSix& cell, const std::vector<std::array<int, 3>>& hkls,
                           double delta_tth, double noise = 0.0) {
  // Q from the reciprocal metric, in double (independent of the routines under test).
  const double d2r = kD2R;
  const double a = cell[1], b = cell[2], c = cell[3];
  const double ca = std::cos(cell[4] * d2r), cb = std::cos(cell[5] * d2r), cg = std::cos(cell[6] * d2r);
  const double sa = std::sin(cell[4] * d2r), sb = std::sin(cell[5] * d2r), sg = std::sin(cell[6] * d2r);
  const double v = a * b * c * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  std::string text = "synthetic\nsecond title\nthird title\nfourth\n";
  int n = 0;
  for (const auto& hkl : hkls) {
    const double h = hkl[0], k = hkl[1], l = hkl[2];
    const double q = (h * h * b * b * c * c * sa * sa + k * k * a * a * c * c * sb * sb +
                      l * l * a * a * b * b * sg * sg + 2 * h * k * a * b * c * c * (ca * cb - cg) +
                      2 * k * l * a * a * b * c * (cb * cg - ca) + 2 * h * l * a * b * b * c * (cg * ca - cb)) /
                     (v * v);
    const double lambda = 1.54185;
    const double theta = std::asin(lambda * std::sqrt(q) / 2) + delta_tth / 2 * d2r;
    const double wobble = (n % 2 == 0 ? 1.0 : -1.0) / (1 + (n / 2) % 2);
    const double d = lambda / (2 * std::sin(theta)) * (1 + noise * wobble);
    char line[200];
    std::snprintf(line, sizeof line, " %d, %d, %d, %d, %.7f, 0, 0, 0, 100, 1, 1, 1, 1, 1, 1, 1, 1\n",
                  ++n, hkl[0], hkl[1], hkl[2], d);
    text += line;
  }
  return text;
}

struct Refined {
  CellSix direct;  // of the final reciprocal cell
  float tth0;
};

// Sets the cell up as the set-up's OK would and runs the refinement without prompts.
Refined refine(TestSession& t, const std::string& file, const CellSix& start, int type,
               std::vector<int> switches, int cycles) {
  RefineSettings& r = t.s.refine_settings;
  r.cell_type = type;
  for (int j : switches) r.refine_switches[static_cast<std::size_t>(j)] = 1;
  r.recip_cell = start;
  const CellSix before = r.direct_cell;
  EXPECT_TRUE(apply_cell_setup(t.s, before, before));
  r.refine_cycles = cycles;
  r.auto_exit = 1;
  int flag = 1;
  refine_cell(t.s, flag, file);
  CellPair p;
  EXPECT_TRUE(reciprocal_cell_gj(r.recip_cell, p, kRpd));
  return {p.other, r.tth0};
}

// An energy-dispersive peak file gives no wavelength (code 0): its d-spacings below half of
// the code-3 wavelength (1.54185 Angstrom) are refined too. The list is then refined at its
// shortest d-spacing as the wavelength, every reflection at its own two-theta and weight.
TEST(CellRefinementCycles, EnergyDispersiveDSpacingsHaveNoAngleLimit) {
  ScratchDir dir;
  const std::vector<std::array<int, 3>> hkls = {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1},
                                                {2, 2, 2}, {4, 0, 0}, {3, 3, 1}, {4, 2, 0},
                                                {4, 2, 2}, {3, 3, 3}, {5, 3, 1}, {4, 4, 2},
                                                {6, 2, 0}};
  // Gold at 4.0625 Angstrom, each d wobbled by 1e-4 and written with 5 decimals as a peak
  // record writes it.
  std::vector<double> ds;
  std::string text = "%gold wire  Detector  1\n%t1\n%t2\n%    H,  K,  L,   D,   E(KeV)\n";
  for (std::size_t n = 0; n < hkls.size(); ++n) {
    const auto [h, k, l] = hkls[n];
    const double wobble = (n % 2 == 0 ? 1.0 : -1.0) / (1 + (n / 2) % 2);
    const double d = std::round(4.0625 / std::sqrt(h * h + k * k + l * l) * (1 + 1e-4 * wobble) * 1e5) / 1e5;
    ds.push_back(d);
    char line[160];
    std::snprintf(line, sizeof line, " %zu,%3d,%3d,%3d,%9.5f,0,0,0,     1000.,      0.,  1000.00,"
                  "    0.00,   2.000,   0.0100,  40.0000,  1.000, 1\n", n + 1, h, k, l, d);
    text += line;
  }
  write("gold.pk1", text);
  TestSession t;
  t.s.info_level.level = 3;
  const Refined got = refine(t, "gold.pk1", {0, 4.10f, 0, 0, 0, 0, 0}, 7, {1}, 3);
  const ReflectionTable& tab = t.s.reflection_table;
  ASSERT_EQ(tab.reflection_count, 13);
  EXPECT_EQ(tab.wavelength_code[11], 0);
  EXPECT_FLOAT_EQ(tab.unstated_wavelength, 0.6424f);
  EXPECT_NEAR(tab.two_theta[13], 60.0, 1e-3);
  EXPECT_EQ(t.transcript(),
            " Reflections without a wavelength (code 0) are refined at  0.64240 A: d =  0.64240 "
            "has no two-theta at  1.54185 A.\n");
  // The weighted least squares of Q = a*^2 (h^2 + k^2 + l^2) at that wavelength, in double.
  double num = 0.0, den = 0.0;
  for (std::size_t n = 0; n < hkls.size(); ++n) {
    const auto [h, k, l] = hkls[n];
    const double big_n = h * h + k * k + l * l;
    const double sig = 4.0 * std::sin(2.0 * std::asin(0.6424 / (2.0 * ds[n]))) / (0.6424 * 0.6424);
    num += big_n / (ds[n] * ds[n]) / (sig * sig);
    den += big_n * big_n / (sig * sig);
  }
  EXPECT_NEAR(got.direct[1], 1.0 / std::sqrt(num / den), 2e-5);
  const std::string lst = read_file("gold.lst1");
  EXPECT_NE(lst.find("   6  2  0  0.6424"), std::string::npos) << lst;
  EXPECT_NE(lst.find(")/( 13-1))"), std::string::npos) << lst;
}

TEST(CellRefinementCycles, CubicCellRecoveredWithItsListing) {
  ScratchDir dir;
  const CellSix gold{0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90};
  write("gold.pk1", synthetic_file(gold, {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1}, {2, 2, 2},
                                          {4, 0, 0}, {3, 3, 1}, {4, 2, 0}},
                                   0.0, 2e-4));
  TestSession t;
  t.s.info_level.level = 4;
  t.s.detector_calibration.temperature = 25.0f;
  const Refined got = refine(t, "gold.pk1", {0, 4.12f, 0, 0, 0, 0, 0}, 7, {1}, 3);
  EXPECT_NEAR(got.direct[1], 4.0786, 2e-4);
  EXPECT_EQ(got.direct[3], got.direct[1]);
  EXPECT_NEAR(t.s.jcpds_entry_store.eos_volume, 4.0786 * 4.0786 * 4.0786, 2e-2);
  EXPECT_EQ(t.s.refine_settings.tth0, 0.0f);

  // Four cycles, the fourth into the listing: the heading, eight reflections, the fit and the
  // direct cell, not the reciprocal block.
  const std::vector<std::string> lst = lines_of(read_file("gold.lst1"));
  ASSERT_EQ(lst.size(), 28u) << read_file("gold.lst1");
  EXPECT_EQ(lst[0], "");
  EXPECT_EQ(lst[1], " second title" + std::string(68, ' '));
  EXPECT_EQ(lst[3], " synthetic" + std::string(47, ' ') + "   CYCLE 4   Detector: 1");
  EXPECT_EQ(lst[4], "   H  K  L    DO      DC      QO       QC     DEL(Q)    SIG(Q) MREJ");
  EXPECT_EQ(lst[5].substr(0, 18), "   1  1  1  2.3553");
  EXPECT_EQ(lst[5].substr(lst[5].size() - 3), "  9");
  EXPECT_EQ(lst[13], "");
  EXPECT_EQ(lst[14], " ERFIT=SQRT((SUMDL-SUMCH)/(NOBS-NVAR))");
  EXPECT_EQ(lst[15].substr(lst[15].size() - 10), ")/(  8-1))");
  EXPECT_EQ(lst[17], "          OLD       CHANGE      NEW       ERROR");
  EXPECT_EQ(lst[18].substr(0, 5), " A   ");
  EXPECT_EQ(lst[19].substr(0, 5), " B   ");
  EXPECT_EQ(lst[19].substr(lst[19].size() - 11), "    0.00000");  // b is tied, not refined
  EXPECT_EQ(lst[24].substr(0, 5), " TTH0");
  EXPECT_EQ(lst[25].substr(0, 5), " SDE ");
  EXPECT_EQ(lst[26].substr(0, 5), " VOL ");
  EXPECT_EQ(lst[27], " Temperature:    25.00   Oil pressure:     0.00");
  // The esd of the volume includes the correlation of b and c with a: 3 a^2 esd(a).
  const float esd_a = std::stof(lst[18].substr(38, 11));
  const float esd_v = std::stof(lst[26].substr(38, 11));
  EXPECT_GT(esd_a, 1e-5f);
  EXPECT_NEAR(esd_v, 3.0 * 4.0786 * 4.0786 * esd_a, 2e-4 + 0.02 * esd_v);
  EXPECT_EQ(t.transcript(), "");
}

// The refinement reads the saved peak file: the reflections of two saves of one data file all
// enter the cell (a second save once dropped the first one's). Gold's d-spacings at
// a = 4.0786 Angstrom, a / sqrt(h^2 + k^2 + l^2) to 5 decimals (computed apart from the program),
// saved four and four as fitted records.
TEST(CellRefinementCycles, EveryReflectionOfTwoSavesEntersTheCell) {
  ScratchDir dir;
  TestSession t;
  Session& s = t.s;
  s.info_level.level = 4;
  s.data_file_state.name_line = "gold";
  s.data_file_state.jdetect = 1;
  s.file_paths.data_dir = dir.path().string() + "/";
  s.auto_fit_setup.create_pk_files = 1;
  open_temp_pks(s);
  const struct {
    int h, k, l;
    float d;
  } gold[] = {{1, 1, 1, 2.35478f}, {2, 0, 0, 2.03930f}, {2, 2, 0, 1.44200f},
              {3, 1, 1, 1.22974f}, {2, 2, 2, 1.17739f}, {4, 0, 0, 1.01965f},
              {3, 3, 1, 0.93570f}, {4, 2, 0, 0.91200f}};
  int code = 0;
  for (const auto& g : gold) {
    PeakRecord r;
    r.code = ++code;
    r.h = g.h;
    r.k = g.k;
    r.l = g.l;
    r.d = g.d;
    r.intensity = 100.0f;
    write_peak_record(s, r, PeakRecordForm::fitted);
    if (code == 4) save_current_pks(s, false);
  }
  save_current_pks(s, false);
  const Refined got = refine(t, "gold.pk1", {0, 4.12f, 0, 0, 0, 0, 0}, 7, {1}, 3);
  EXPECT_EQ(s.reflection_table.reflection_count, 8);
  EXPECT_NEAR(got.direct[1], 4.0786, 2e-4);
  // What the second save kept is said also at message level 4.
  EXPECT_EQ(t.transcript(), " Peak file saved: " + (dir.path() / "gold.pk1").string() +
                                "\n The 4 peak records saved in it before are kept.\n");
}

// The example file (sample.001, detector 1) with the JCPDS files `patterns` read (the last one
// active), ready for plots whose keys put the reference lines on ("T" "Lines") and read
// tests/data/mgo.jcpds, which makes MgO the active pattern ("T" "MgO"), inside the cursor wait
// as from the JCPDS menu.
struct PickRig {
  explicit PickRig(const std::string& script) : t(script) {
    Session& s = t.s;
    s.info_level.level = 3;
    s.auto_fit_setup.create_pk_files = 1;
    const std::filesystem::path examples =
        std::filesystem::path(VARESKO_TEST_DATA).parent_path().parent_path() / "examples";
    for (const char* name : {"sample.001", "sample_001.hdr"})
      std::filesystem::copy_file(examples / name, name);
    s.current_pattern.data_file_name = "sample.001";
    EXPECT_EQ(RDAPS(s, ReadMode::given_name), kReadComplete) << t.transcript();
    open_temp_pks(s);
    s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
    t.plot.pgask(false);
    t.fe.insert_menu(2, 0, MENU_ENABLED, "T", nullptr);
    t.fe.append_menu(2, MENU_ENABLED, "Lines", [&s](bool) { pljcpds(s, false); });
    t.fe.append_menu(2, MENU_ENABLED, "MgO", [&s](bool) { read_pattern(s, mgo()); });
  }
  static std::filesystem::path au() {
    return std::filesystem::path(VARESKO_REAL_FIXTURES) / "au.jcpds";
  }
  static std::filesystem::path mgo() { return std::filesystem::path(VARESKO_TEST_DATA) / "mgo.jcpds"; }
  static void read_pattern(Session& s, const std::filesystem::path& file) {
    s.jcpds_entry_store.jcpds_file_name = file.string();
    read_jcpds_file(s, 1);
  }
  // One run of the interactive plot, then the save.
  void plot_and_save() {
    int result = 0;
    t.fe.run_command([&] { plot_interactive(t.s, result); });
    save_current_pks(t.s, false);
  }
  TestSession t;
};

// a and its esd on the last " A " line of a listing.
std::pair<float, float> listed_a(const std::string& listing) {
  std::string a_line;
  for (const std::string& line : lines_of(read_file(listing)))
    if (line.rfind(" A   ", 0) == 0) a_line = line;
  if (a_line.size() < 49) return {0.0f, 0.0f};
  return {std::stof(a_line.substr(27, 11)), std::stof(a_line.substr(38, 11))};
}

// A line measured again enters the cell once, followed from the picks to the pressure. Gold of
// the example series (detector 1 at two-theta 6.5: 111 at channel 1520.88, 200 at 1756.41) is
// picked with the keys of au.jcpds's lines, saved, measured again and saved again, and the cubic
// cell refined from the peak file. The right picks, 111 at 1521 (d 2.35459) and 200 at 1756 (d
// 2.03978), give a = 4.07902 +- 0.00064 A and, with au.jcpds (V0 4.0786^3, K0 166.6, K0' 5.5),
// P = -0.0514 GPa (python3 with scipy: the weighted least squares in Q of the two d's, and the
// third-order Birch-Murnaghan equation). 111 picked under its key on the 200 line and then on
// its own line lies 235 channels from it: both records are kept and said, and the refinement
// reads the three as the file says: a = 3.92127 +- 0.18386, P = 27.1936 (the same computation).
TEST(CellRefinementCycles, ALineMeasuredAgainEntersTheCellOnce) {
  if (!std::filesystem::exists(PickRig::au())) GTEST_SKIP() << "no real fixtures";
  struct Plot {
    float two_theta;
    std::string keys;
  };
  struct Case {
    const char* what;
    std::vector<Plot> plots;
    const char* said;  // by the second save
    int reflections;
    float a, esd, pressure;
  };
  const std::string right = "key 1521 5061 1\nkey 1756 2600 2\n";
  const Case cases[] = {
      {"111 picked in the whole view, then again after a zoom",
       {{6.5f, "key 1525 5061 1\nkey 1756 2600 2\n"},
        {6.5f, "key 1480 0 .\nkey 1560 0 .\nkey 0 0 .\nkey 1521 5061 1\n"}},
       " Of the 2 peak records saved in it before, 1 is replaced (1 1 1 of au.jcpds on detector "
       "1) and 1 is kept.\n",
       2, 4.07902f, 0.00064f, -0.0514f},
      {"both picked again after the two-theta was corrected", {{6.6f, right}, {6.5f, right}},
       " The 2 peak records saved in it before are replaced (1 1 1 of au.jcpds, 2 0 0 of "
       "au.jcpds on detector 1).\n",
       2, 4.07902f, 0.00064f, -0.0514f},
      {"111 picked on the 200 line, then on its own",
       {{6.5f, "key 1756 2600 1\nkey 1756 2600 2\n"}, {6.5f, "key 1521 5061 1\n"}},
       " The 2 peak records saved in it before are kept.\n 1 1 1 of au.jcpds is now in the file "
       "twice on detector 1, at d 2.35459 and 2.03978 (A): its records lie farther apart than "
       "one line.\n",
       3, 3.92127f, 0.18386f, 27.1936f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string script;
    for (const Plot& p : c.plots) script += "menu \"T\" \"Lines\"\n" + p.keys + "key 0 0 Q\n";
    PickRig r(script + "dialog check 1302 on\ndialog ok\n");
    TestSession& t = r.t;
    Session& s = t.s;
    PickRig::read_pattern(s, PickRig::au());
    for (const Plot& p : c.plots) {
      set_current_detector_two_theta(s, p.two_theta);
      r.plot_and_save();
    }
    EXPECT_NE(t.transcript().find(c.said), std::string::npos) << t.transcript();

    const Refined got = refine(t, "sample_001.pk1", {0, 4.1f, 0, 0, 0, 0, 0}, 7, {1}, 2);
    EXPECT_EQ(s.reflection_table.reflection_count, c.reflections);
    EXPECT_NEAR(got.direct[1], c.a, 1e-5);
    const auto [a, esd] = listed_a("sample_001.lst1");
    EXPECT_NEAR(a, c.a, 1e-5f);
    EXPECT_NEAR(esd, c.esd, 1e-5f);
    EXPECT_NE(read_file("sample_001.lst1").find("/(  " + std::to_string(c.reflections) + "-1))"),
              std::string::npos);
    bm_setup(s, false);
    EXPECT_NEAR(s.detector_calibration.eos_pressure, c.pressure, 1e-3f);
  }
}

// A pressure marker beside the sample: gold and MgO picked in one peak file, each with the keys
// of its own reference pattern. Gold's 200 and 220 and MgO's are other lines (two patterns'
// reflections are one line only where they are the same reflection of the same pattern), so
// every record stays, and the cell refinement reads the records of the active pattern and says
// what it passed over. Detector 1 of the example file at two-theta 10 degrees: gold 111, 200,
// 220, 311 picked at channels 989, 1142, 1616, 1894 (d 2.35412, 2.03918, 1.44166, 1.23024) and
// MgO 200, 220 at 1106 and 1565 (d 2.10546, 1.48859). Independently (numpy, the weighted least
// squares of Q = N / a^2 with the listing's SIG(Q) = 4 sin(2 theta) / lambda^2 at 1.54185 A):
// gold a = 4.07897 +- 0.00073, MgO a = 4.21053 +- 0.00025. Read all together (the records of
// gold's 200 and 220 once replaced by MgO's) they give 4.13522 +- 0.03717.
TEST(CellRefinementCycles, TwoReferencePatternsInOnePeakFile) {
  if (!std::filesystem::exists(PickRig::au())) GTEST_SKIP() << "no real fixtures";
  ScratchDir dir;
  const std::string gold_keys =
      "menu \"T\" \"Lines\"\nkey 989 900 1\nkey 1142 500 2\nkey 1616 300 3\nkey 1894 300 4\n"
      "key 0 0 Q\n";
  const std::string mgo_keys = "menu \"T\" \"MgO\"\nmenu \"T\" \"Lines\"\nkey 1106 800 2\n"
                               "key 1565 400 3\nkey 0 0 Q\n";
  const std::string refinement = "dialog check 1302 on\ndialog ok\n";
  PickRig r(gold_keys + mgo_keys);
  TestSession& t = r.t;
  Session& s = t.s;
  PickRig::read_pattern(s, PickRig::au());
  set_current_detector_two_theta(s, 10.0f);
  r.plot_and_save();
  test_support::set_cubic_refinement(s, 2);
  const auto refine_file = [&] {
    int flag = 1;
    refine_cell(s, flag, "sample_001.pk1");
    return listed_a("sample_001.lst1");
  };
  auto [a, esd] = refine_file();
  EXPECT_NEAR(a, 4.07897f, 1e-5f);
  EXPECT_NEAR(esd, 0.00073f, 1e-5f);

  std::size_t from = t.transcript().size();
  r.plot_and_save();  // MgO made active, its 200 and 220 picked
  EXPECT_EQ(t.transcript().substr(t.transcript().find(" Peak file saved", from)),
            " Peak file saved: " + (dir.path() / "sample_001.pk1").string() +
                "\n The 4 peak records saved in it before are kept.\n");
  const std::vector<std::string> saved = lines_of(read_file("sample_001.pk1"));
  ASSERT_GE(saved.size(), 10u);
  const char* const starts[] = {"  1,  1,  1,  1,", "  2,  2,  0,  0,", "  3,  2,  2,  0,",
                                "  4,  3,  1,  1,", "  2,  2,  0,  0,", "  3,  2,  2,  0,"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(saved[4 + i].substr(0, 16), starts[i]) << i;
    EXPECT_TRUE(saved[4 + i].ends_with(i < 4 ? "   1  'au.jcpds'" : "   1  'mgo.jcpds'"))
        << saved[4 + i];
  }

  from = t.transcript().size();
  std::tie(a, esd) = refine_file();
  EXPECT_EQ(s.reflection_table.reflection_count, 2);
  EXPECT_NEAR(a, 4.21053f, 1e-5f);
  EXPECT_NEAR(esd, 0.00025f, 1e-5f);
  EXPECT_NE(t.transcript().find(" Passed over in sample_001.pk1: 4 records of au.jcpds. The cell "
                                "of the active reference pattern mgo.jcpds is refined from its 2 "
                                "records.\n",
                                from),
            std::string::npos)
      << t.transcript().substr(from);
  // Gold made active again: its cell, and every gold record still in the file.
  s.jcpds_entry_store.active_entry = 1;
  from = t.transcript().size();
  std::tie(a, esd) = refine_file();
  EXPECT_EQ(s.reflection_table.reflection_count, 4);
  EXPECT_NEAR(a, 4.07897f, 1e-5f);
  EXPECT_NEAR(esd, 0.00073f, 1e-5f);
  EXPECT_NE(t.transcript().find(" Passed over in sample_001.pk1: 2 records of mgo.jcpds. The cell "
                                "of the active reference pattern au.jcpds is refined from its 4 "
                                "records.\n",
                                from),
            std::string::npos)
      << t.transcript().substr(from);

  // Both patterns' 111 and 200 picked before one save: four lines, four records.
  ScratchDir other;
  PickRig both("menu \"T\" \"Lines\"\nkey 989 900 1\nkey 1142 500 2\n" +
               std::string("menu \"T\" \"MgO\"\nmenu \"T\" \"Lines\"\nkey 958 100 1\n") +
               "key 1106 800 2\nkey 0 0 Q\n");
  PickRig::read_pattern(both.t.s, PickRig::au());
  set_current_detector_two_theta(both.t.s, 10.0f);
  both.plot_and_save();
  const std::vector<std::string> one_save = lines_of(read_file("sample_001.pk1"));
  ASSERT_GE(one_save.size(), 8u);
  EXPECT_EQ(one_save[6].substr(0, 26), "  1,  1,  1,  1,  2.43017,");
  EXPECT_EQ(one_save[7].substr(0, 26), "  2,  2,  0,  0,  2.10546,");
  EXPECT_EQ(one_save[8], std::string(kPeakFileEndRecord));
  EXPECT_EQ(both.t.transcript().find("replaced"), std::string::npos) << both.t.transcript();
}

// What the refinement takes of a peak file whose records name reference patterns, with the
// pattern active (au.jcpds, mgo.jcpds, or none): a file naming one pattern gives all its records
// whichever is active (said where it is not), one naming several gives those of the active
// pattern and those that name none, and none of them where no pattern it names is active.
// Records that name no pattern are read as before. A file whose records of the active pattern
// all have use flag 0 (superseded by a refused refit) gives no other pattern's records: gold's
// records once refined MgO's cell there, and the pressure took gold's volume for MgO's.
TEST(CellRefinementRead, RecordsOfTheActiveReferencePattern) {
  ScratchDir dir;
  const std::string head = "%gold and MgO  Detector  1\n%t1\n%t2\n%    H,  K,  L,   D\n";
  const auto record = [](int h, int k, int l, float d, const char* pattern) {
    PeakRecord r{.code = 1, .h = h, .k = k, .l = l, .d = d, .detector = 1, .pattern = pattern};
    return format_peak_record(r, PeakRecordForm::fitted) + peak_record_tail(r) + "\n";
  };
  const std::string au111 = record(1, 1, 1, 2.3546f, "au.jcpds");
  const std::string au200 = record(2, 0, 0, 2.0393f, "au.jcpds");
  const std::string mgo200 = record(2, 0, 0, 2.1056f, "mgo.jcpds");
  const std::string old220 = record(2, 2, 0, 1.4420f, "");
  write("mixed.pk1", head + au111 + mgo200 + au200 + old220 + " 0,0,0,0,0,0,0,0,0,0\n");
  write("gold.pk1", head + au111 + au200 + " 0,0,0,0,0,0,0,0,0,0\n");
  write("plain.pk1", head + old220 + record(1, 1, 1, 2.3546f, "") + " 0,0,0,0,0,0,0,0,0,0\n");
  PeakRecord superseded{.h = 2, .d = 2.1056f, .detector = 1, .pattern = "mgo.jcpds",
                        .mark = PeakRecord::Mark::superseded};
  write("superseded.pk1", head + au111 + au200 +
                              format_peak_record(superseded, PeakRecordForm::fitted) +
                              peak_record_tail(superseded) + "\n 0,0,0,0,0,0,0,0,0,0\n");
  struct Case {
    const char* file;
    int active;  // 1 au.jcpds, 2 mgo.jcpds, 0 none
    std::vector<std::array<int, 3>> read;
    const char* said;
  };
  const Case cases[] = {
      {"mixed.pk1", 1, {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}},
       " Passed over in mixed.pk1: 1 record of mgo.jcpds. The cell of the active reference "
       "pattern au.jcpds is refined from its 2 records.\n 1 record of mixed.pk1 names no reference "
       "pattern: it enters the cell.\n"},
      {"mixed.pk1", 2, {{2, 0, 0}, {2, 2, 0}},
       " Passed over in mixed.pk1: 2 records of au.jcpds. The cell of the active reference "
       "pattern mgo.jcpds is refined from its 1 record.\n 1 record of mixed.pk1 names no "
       "reference pattern: it enters the cell.\n"},
      {"mixed.pk1", 0, {{2, 2, 0}},
       " Passed over in mixed.pk1: 2 records of au.jcpds, 1 record of mgo.jcpds. No reference "
       "pattern is active: make the pattern to refine active.\n 1 record of mixed.pk1 names no "
       "reference pattern: it enters the cell.\n"},
      {"gold.pk1", 1, {{1, 1, 1}, {2, 0, 0}}, ""},
      {"gold.pk1", 2, {{1, 1, 1}, {2, 0, 0}},
       " The records of gold.pk1 are of au.jcpds, not of the active reference pattern mgo.jcpds: "
       "the cell is refined from them.\n"},
      {"plain.pk1", 2, {{2, 2, 0}, {1, 1, 1}}, ""},
      {"superseded.pk1", 2, {},
       " Passed over in superseded.pk1: 2 records of au.jcpds. The 1 record of the active "
       "reference pattern mgo.jcpds there has use flag 0 (superseded, or refused): none of its "
       "records is in use.\n"},
      {"superseded.pk1", 1, {{1, 1, 1}, {2, 0, 0}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.active));
    TestSession t;
    t.s.info_level.level = 3;
    JcpdsEntryStore& js = t.s.jcpds_entry_store;
    js.entry_count = 2;
    js.entry_file[1] = "/refs/au.jcpds";
    js.entry_file[2] = "mgo.jcpds";
    js.active_entry = c.active;
    refine(t, c.file, {0, 4.1f, 0, 0, 0, 0, 0}, 7, {1}, 1);
    const ReflectionTable& tab = t.s.reflection_table;
    std::vector<std::array<int, 3>> read;
    for (int n = 1; n <= tab.reflection_count; ++n) {
      const auto i = static_cast<std::size_t>(n);
      read.push_back({tab.h[i], tab.k[i], tab.l[i]});
    }
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(t.transcript().substr(0, std::string_view(c.said).size()), c.said) << t.transcript();
    if (std::string_view(c.said).empty()) {
      EXPECT_EQ(t.transcript().find("pattern"), std::string::npos) << t.transcript();
    }
  }
}

TEST(CellRefinementCycles, HexagonalCellAndTwoThetaZero) {
  ScratchDir dir;
  const CellSix hex{0, 3.2f, 3.2f, 5.2f, 90, 90, 120};
  write("hex.pk1", synthetic_file(hex, {{1, 0, 0}, {0, 0, 2}, {1, 0, 1}, {1, 0, 2}, {1, 1, 0},
                                        {1, 0, 3}, {2, 0, 0}, {1, 1, 2}, {2, 0, 1}, {0, 0, 4},
                                        {2, 0, 2}, {1, 0, 4}},
                                  0.03));
  TestSession t;
  t.s.info_level.level = 4;
  const Refined got = refine(t, "hex.pk1", {0, 3.24f, 0, 5.15f, 0, 0, 0}, 4, {1, 3, 7}, 6);
  EXPECT_NEAR(got.direct[1], 3.2, 2e-4);
  EXPECT_NEAR(got.direct[2], 3.2, 2e-4);
  EXPECT_NEAR(got.direct[3], 5.2, 2e-4);
  EXPECT_NEAR(got.direct[6], 120.0, 1e-3);
  EXPECT_NEAR(got.tth0, 0.03, 2e-3);
}

TEST(CellRefinementCycles, TriclinicCellWithEveryAngle) {
  ScratchDir dir;
  const CellSix tri{0, 5.0f, 6.0f, 7.0f, 80, 95, 105};
  std::vector<std::array<int, 3>> hkls;
  for (int h = -2; h <= 2; ++h)
    for (int k = -2; k <= 2; ++k)
      for (int l = 0; l <= 2; ++l)
        if ((h || k || l) && (l > 0 || k > 0 || (k == 0 && h > 0))) hkls.push_back({h, k, l});
  write("tri.pk1", synthetic_file(tri, hkls, 0.0));
  TestSession t;
  t.s.info_level.level = 4;
  const Refined got =
      refine(t, "tri.pk1", {0, 5.03f, 5.97f, 7.04f, 80.5f, 94.6f, 105.3f}, 1, {1, 2, 3, 4, 5, 6}, 6);
  for (std::size_t i = 1; i <= 6; ++i) EXPECT_NEAR(got.direct[i], tri[i], 2e-3) << i;
}

TEST(CellRefinementCycles, PromptAnswersAndTheListing) {
  ScratchDir dir;
  const CellSix gold{0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90};
  write("gold.pk1", synthetic_file(gold, {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}}, 0.0));
  TestSession t("type \"5\"\ntype \"x\"\ntype \"2\"\ntype \"0\"\n");
  setup_menus(t.s);
  t.s.info_level.level = 4;
  RefineSettings& r = t.s.refine_settings;
  r.cell_type = 7;
  r.refine_switches[1] = 1;
  r.recip_cell = {0, 0.245f, 0.245f, 0.245f, 90, 90, 90};
  const std::size_t before = t.transcript().size();
  int flag = 1;
  refine_cell(t.s, flag, "gold.pk1");
  const std::string got = t.transcript().substr(before);
  EXPECT_EQ(count_of(got, "[user]  TYPE: 1 Another cycle"), 4);
  EXPECT_EQ(count_of(got, "[user]        2 Another cycle with listing file"), 4);
  EXPECT_EQ(count_of(read_file("gold.lst1"), "CYCLE"), 1);
  EXPECT_NE(read_file("gold.lst1").find("CYCLE 2"), std::string::npos);
  EXPECT_TRUE(t.fe.menus().item(kMenuCellRefine, 4)->choosable());
  EXPECT_TRUE(t.fe.menus().item(kMenuCellRefine, 5)->choosable());
  EXPECT_FALSE(t.fe.menus().item(kMenuCellRefine, 3)->choosable());  // no printer
}

TEST(CellRefinementCycles, ExitAtTheFirstPromptWritesNoListing) {
  ScratchDir dir;
  const CellSix gold{0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90};
  write("gold.pk1", synthetic_file(gold, {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}}, 0.0));
  TestSession t("type \"0\"\n");
  setup_menus(t.s);
  t.s.info_level.level = 2;
  t.s.jcpds_entry_store.eos_volume = 12.5f;
  RefineSettings& r = t.s.refine_settings;
  r.cell_type = 7;
  r.refine_switches[1] = 1;
  r.recip_cell = {0, 0.245f, 0.245f, 0.245f, 90, 90, 90};
  r.refine_cycles = 2;
  int flag = 1;
  refine_cell(t.s, flag, "gold.pk1");
  EXPECT_FALSE(Units::exists("gold.lst1"));
  // The volume of the equation of state is this refinement's (the gold cell of the reflections,
  // 4.0786^3), not the 12.5 of an earlier one: a pressure follows the last refinement, listing
  // or none.
  EXPECT_NEAR(t.s.jcpds_entry_store.eos_volume, 4.0786 * 4.0786 * 4.0786, 2e-2);
  EXPECT_TRUE(t.fe.menus().item(kMenuCellRefine, 5)->choosable());
  EXPECT_FALSE(t.fe.menus().item(kMenuCellRefine, 4)->choosable());
  // Two cycles with their tables in the temporary window, then one prompt.
  const std::string got = t.transcript();
  EXPECT_EQ(count_of(got, "CYCLE 1"), 1);
  EXPECT_EQ(count_of(got, "CYCLE 2"), 1);
  EXPECT_EQ(count_of(got, "TYPE: 1"), 1);
  EXPECT_EQ(count_of(got, "[user]           OLD       CHANGE      NEW       ERROR"), 4);
  EXPECT_EQ(count_of(got, "[user]  A*  "), 2);
}

// Two samples refined in turn, the first into its listing, the second read in the window only:
// the pressure is the second sample's. Gold (V0 67.85, K0 166.65, K0' 5.5, 298 K) at a = 4.0:
// V0/V = 1.06015625 and P = 11.43111 GPa (python, the third-order Birch-Murnaghan equation);
// the first sample's cell, 4.0786, would give 0.0063 GPa.
TEST(CellRefinementCycles, PressureFollowsTheLastRefinement) {
  ScratchDir dir;
  const std::vector<std::array<int, 3>> hkls = {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1}};
  write("a.pk1", synthetic_file({0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90}, hkls, 0.0));
  write("b.pk1", synthetic_file({0, 4.0f, 4.0f, 4.0f, 90, 90, 90}, hkls, 0.0));
  TestSession t("type \"2\"\ntype \"0\"\ntype \"0\"\ndialog check 1302 on\ndialog ok\n");
  Session& s = t.s;
  setup_menus(s);
  s.info_level.level = 3;
  s.detector_calibration.temperature = 25.0f;
  RefineSettings& r = s.refine_settings;
  r.cell_type = 7;
  r.refine_switches[1] = 1;
  r.recip_cell = {0, 0.245f, 0.245f, 0.245f, 90, 90, 90};
  r.refine_cycles = 3;
  int flag = 1;
  refine_cell(s, flag, "a.pk1");
  ASSERT_TRUE(Units::exists("a.lst1"));
  refine_cell(s, flag, "b.pk1");
  EXPECT_FALSE(Units::exists("b.lst1"));

  JcpdsEntryStore& js = s.jcpds_entry_store;
  js.entry_count = 1;
  js.active_entry = 1;
  js.entry_name[1] = "Gold";
  js.entry_eos[1] = {0, 0, 166.65f, 5.5f, 0, 0, 0};
  js.entry_volume[1] = 67.85f;
  bm_setup(s, false);
  EXPECT_NEAR(js.eos_volume, 64.0, 1e-3);
  EXPECT_NEAR(s.detector_calibration.eos_pressure, 11.43111, 2e-3);
}

// A second sample refined after the set-up was opened again only to change the cycles: the
// set-up shows what is refined and the cell type, so its OK keeps them (and the refined cell
// the next refinement starts from, with every digit), and the second refinement gives the
// second sample's cell, not the first's with errors 0. The pressure follows: gold of au.jcpds
// (K0 166.6, K0' 5.5, a 4.0786: V0 67.84742) at a = 4.0000 (V 64.0) has V0/V 1.0601160 and
// P = 11.41905 GPa (python3, the third-order Birch-Murnaghan equation, no thermal term); the
// first sample's cell would give 0.0025 GPa.
TEST(CellRefinementSetup, OpenedAgainKeepsWhatIsRefined) {
  const std::filesystem::path au = std::filesystem::path(VARESKO_REAL_FIXTURES) / "au.jcpds";
  if (!std::filesystem::exists(au)) GTEST_SKIP() << "no real fixtures";
  ScratchDir dir;
  const std::vector<std::array<int, 3>> hkls = {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1},
                                                {2, 2, 2}, {4, 0, 0}, {3, 3, 1}, {4, 2, 0}};
  write("a.pk1", synthetic_file({0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90}, hkls, 0.0, 1e-4));
  write("b.pk1", synthetic_file({0, 4.0f, 4.0f, 4.0f, 90, 90, 90}, hkls, 0.0, 1e-5));
  TestSession t(
      "dialog select 1007 7\ndialog select 1010 1\ndialog set 1013 \"4.1\"\n"
      "dialog set 1093 \"2\"\ndialog check 1113 on\ndialog ok\n"
      "dialog set 1093 \"3\"\ndialog ok\n"
      "dialog check 1302 on\ndialog ok\n");
  Session& s = t.s;
  s.info_level.level = 3;
  s.detector_calibration.temperature = 25.0f;
  RefineSettings& r = s.refine_settings;
  cell_refinement_setup(s, false);
  int flag = 1;
  refine_cell(s, flag, "a.pk1");
  const RefineSettings after_a = r;
  EXPECT_NEAR(1.0f / after_a.recip_cell[1], 4.0786f, 1e-3f);

  cell_refinement_setup(s, false);
  EXPECT_EQ(r.refine_switches, after_a.refine_switches);
  EXPECT_EQ(r.cell_type, 7);
  EXPECT_EQ(r.recip_cell, after_a.recip_cell);
  EXPECT_EQ(r.refine_cycles, 3);

  refine_cell(s, flag, "b.pk1");
  const std::vector<std::string> lst = lines_of(read_file("b.lst1"));
  auto block = [&](const std::string& label) {
    for (const std::string& line : lst)
      if (line.rfind(" " + label, 0) == 0) return line;
    return std::string();
  };
  const std::string a_line = block("A   ");
  const std::string vol_line = block("VOL ");
  ASSERT_FALSE(a_line.empty()) << read_file("b.lst1");
  ASSERT_FALSE(vol_line.empty());
  EXPECT_NEAR(std::stof(a_line.substr(27, 11)), 4.0f, 5e-5f) << a_line;
  EXPECT_GT(std::stof(a_line.substr(38, 11)), 0.0f) << a_line;  // refined: an error of its own
  EXPECT_NEAR(std::stof(vol_line.substr(27, 11)), 64.0f, 3e-3f) << vol_line;

  s.jcpds_entry_store.jcpds_file_name = au.string();
  read_jcpds_file(s, 1);
  ASSERT_EQ(s.jcpds_entry_store.entry_count, 1) << t.transcript();
  bm_setup(s, false);
  EXPECT_NEAR(s.detector_calibration.eos_pressure, 11.41905f, 5e-3f);
}

// With no parameter switched on nothing is refined: no file is asked for or read, no listing
// written, and the volume of the equation of state stays the last refinement's.
TEST(CellRefinementCycles, NoParameterSwitchedOnIsRefused) {
  ScratchDir dir;
  write("gold.pk1", synthetic_file({0, 4.0f, 4.0f, 4.0f, 90, 90, 90},
                                   {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1}}, 0.0));
  TestSession t;
  setup_menus(t.s);
  t.s.info_level.level = 1;
  t.s.jcpds_entry_store.eos_volume = 67.8465f;
  RefineSettings& r = t.s.refine_settings;
  r.cell_type = 7;
  r.recip_cell = {0, 0.2452f, 0.2452f, 0.2452f, 90, 90, 90};
  r.refine_cycles = 3;
  r.auto_exit = 1;
  const RefineSettings before = r;
  const std::size_t start = t.transcript().size();
  for (int flag : {1, 0}) {
    EXPECT_TRUE(refine_cell(t.s, flag, "gold.pk1"));
  }
  const std::string refused =
      " Error: no parameter is switched on in \"Refine parameters\" (Cell Refine, Setup): "
      "nothing refined, no listing written.\n";
  EXPECT_EQ(t.transcript().substr(start), refused + refused);
  EXPECT_FALSE(Units::exists("gold.lst1"));
  EXPECT_EQ(r, before);
  EXPECT_EQ(t.s.jcpds_entry_store.eos_volume, 67.8465f);
  EXPECT_EQ(t.s.reflection_table.reflection_count, 0);
  EXPECT_FALSE(t.fe.menus().item(kMenuCellRefine, 5)->choosable());
}

// The set-up changed inside the wait for the typed answer (a new cell, another cell type and
// other switches) does not move the refinement under way: its next cycle goes on from its own
// cell, as without the change, and the changed set-up is kept for the next refinement.
TEST(CellRefinementCycles, SetUpChangedDuringThePromptAppliesToTheNextRefinement) {
  ScratchDir dir;
  const CellSix gold{0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90};
  write("gold.pk1", synthetic_file(gold, {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1}, {2, 2, 2}},
                                   0.0, 1e-4));
  auto refine_with = [](const std::string& inside_the_wait, std::string* transcript) {
    TestSession t("type \"1\"\n" + inside_the_wait + "type \"2\"\ntype \"0\"\n");
    setup_menus(t.s);
    t.s.info_level.level = 3;
    RefineSettings& r = t.s.refine_settings;
    r.cell_type = 7;
    r.refine_switches[1] = 1;
    r.recip_cell = {0, 1.0f / 4.12f, 1.0f / 4.12f, 1.0f / 4.12f, 90, 90, 90};
    int flag = 1;
    refine_cell(t.s, flag, "gold.pk1");
    if (transcript) *transcript = t.transcript();
    return std::make_pair(read_file("gold.lst1"), t.s.refine_settings);
  };
  const auto [plain, refined] = refine_with("", nullptr);
  std::string transcript;
  const auto [changed, kept] = refine_with(
      "menu \"Cell Refine\" \"Setup\"\n"
      "dialog select 1007 6\ndialog select 1010 1\ndialog select 1010 3\n"
      "dialog set 1013 \"3.9\"\ndialog set 1015 \"4.2\"\ndialog ok\n",
      &transcript);
  EXPECT_NE(plain.find("CYCLE 3"), std::string::npos) << plain;
  EXPECT_EQ(changed, plain);
  EXPECT_NE(transcript.find(" Set-up changed while the refinement waited for its answer: it "
                            "applies to the next refinement."),
            std::string::npos)
      << transcript;
  // The refinement without the change leaves its refined cell for the next one; with the
  // change the set-up's tetragonal 3.9 x 4.2 cell is kept.
  EXPECT_NEAR(1.0f / refined.recip_cell[1], 4.0786f, 2e-3f);
  EXPECT_EQ(kept.cell_type, 6);
  EXPECT_FLOAT_EQ(kept.direct_cell[1], 3.9f);
  EXPECT_FLOAT_EQ(kept.direct_cell[3], 4.2f);
  EXPECT_FLOAT_EQ(1.0f / kept.recip_cell[3], 4.2f);
  EXPECT_EQ(kept.refine_switches[3], 1);
}

TEST(CellRefinementCycles, DeltaQRejectLeavesReflectionsOutOfTheSums) {
  ScratchDir dir;
  const CellSix gold{0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90};
  std::string text = synthetic_file(gold, {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1}}, 0.0);
  text += " 9, 2, 2, 2, 1.2000000, 0, 0, 0, 100, 1, 1, 1, 1, 1, 1, 1, 1\n";  // far off
  write("gold.pk1", text);
  TestSession t;
  t.s.info_level.level = 4;
  t.s.refine_settings.delta_q_reject = 0.01f;
  const Refined got = refine(t, "gold.pk1", {0, 4.0786f, 0, 0, 0, 0, 0}, 7, {1}, 2);
  EXPECT_NEAR(got.direct[1], 4.0786, 2e-5);
  EXPECT_EQ(t.s.reflection_table.MREJ[5], 0);
  EXPECT_NE(read_file("gold.lst1").find("   2  2  2  1.2000"), std::string::npos);
}

// ---- the commands that print and edit

class RecordingSystem : public System {
 public:
  RunResult run(const std::vector<std::string>& argv, bool wait) override {
    runs.push_back(argv);
    waits.push_back(wait);
    return {0, ""};
  }
  std::vector<std::vector<std::string>> runs;
  std::vector<bool> waits;
};

struct CommandSession {
  CommandSession() : fe("", test_support::quiet_script_options()), units(fe), plot(fe) {
    sys.isolate_env();
    session = std::make_unique<Session>(fe, plot, units, sys);
  }
  ScriptFrontend fe;
  RecordingSystem sys;
  Units units;
  Plot plot;
  std::unique_ptr<Session> session;
};

TEST(CellRefinementCommands, EditorIsVisualThenEditorThenXdgOpen) {
  CommandSession c;
  Session& s = *c.session;
  s.refine_settings.listing_name = "/data/my run.lst1";
  s.refine_settings.reflection_name = "/data/my run.pk1";
  edit_lst_file(s, false);
  c.sys.set_env("EDITOR", "emacs -nw");
  edit_input_file(s, false);
  c.sys.set_env("VISUAL", "gvim");
  edit_lst_file(s, false);
  ASSERT_EQ(c.sys.runs.size(), 3u);
  EXPECT_EQ(c.sys.runs[0], (std::vector<std::string>{"xdg-open", "/data/my run.lst1"}));
  EXPECT_EQ(c.sys.runs[1], (std::vector<std::string>{"emacs", "-nw", "/data/my run.pk1"}));
  EXPECT_EQ(c.sys.runs[2], (std::vector<std::string>{"gvim", "/data/my run.lst1"}));
  EXPECT_EQ(c.sys.waits, (std::vector<bool>{false, false, false}));
}

TEST(CellRefinementCommands, PrintTheListingToThePrinter) {
  CommandSession c;
  Session& s = *c.session;
  s.refine_settings.listing_name = "/data/run.lst1";
  print_lst_file(s, false);
  EXPECT_TRUE(c.sys.runs.empty());
  s.printer_settings.printer_name = "office";
  s.printer_settings.printer_name_length = 6;
  print_lst_file(s, false);
  ASSERT_EQ(c.sys.runs.size(), 1u);
  EXPECT_EQ(c.sys.runs[0], (std::vector<std::string>{"lp", "-d", "office", "/data/run.lst1"}));
  EXPECT_EQ(c.fe.transcript(),
            " Warning: Can not print. You have not defined a printer.\n"
            " cmdline: lp -d office /data/run.lst1\n");
}

}  // namespace
}  // namespace varesko

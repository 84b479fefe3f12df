// Fluorescence lines: the element list, "Add element" and the slot items of the Fluorescence
// menu, the K-line markers of the current element and the Co57 markers.

#include "display/fluorescence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "platform/menu_model.h"
#include "platform/plot.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::ScratchDir;
using test_support::TestSession;

// A session with its menu bar built, as after start-up.
struct MenuRig {
  // Building the menu bar in the constructor gives item() and checked_item() the start-up
  // Fluorescence menu before any command runs; the script supplies the answers that add_element
  // reads as typed text.
  explicit MenuRig(std::string_view script = "") : t(script) { setup_menus(t.s); }
  const MenuItem& item(int n) const { return *t.fe.menus().item(kMenuFluorescence, n); }
  // The Fluorescence item that carries the check mark, 0 when none does.
  int checked_item() const {
    // found is 0 while no item is checked, the item's number after the first checked one, and -1
    // once a second is seen. For example, with items 6 and 13 both checked it goes 0, then 6, then
    // -1, so a doubled check mark never passes as a single one.
    int found = 0;
    for (int n = 6; n <= 16; ++n) {
      if (item(n).checked) found = found == 0 ? n : -1;
    }
    return found;
  }
  ScratchDir dir;
  TestSession t;
};

// Matching with a newline on both sides only finds whole transcript lines, so a reply cannot match
// inside a longer line. A line at the very start of the transcript has no newline before it and is
// not found.
bool shows(const TestSession& t, const std::string& line) {
  return t.transcript().find("\n" + line + "\n") != std::string::npos;
}

TEST(Fluorescence, ListElementsTenByTen) {
  TestSession t;
  list_elements(t.s, false);
  // Each row holds ten symbols, and one-letter symbols such as H, B and W are padded on the left
  // to two characters.
  EXPECT_EQ(t.transcript(),
            " Fluorescence data is available for: \n"
            "  H He Li Be  B  C  N  O  F Ne \n"
            " Na Mg Al Si  P  S Cl Ar  K Ca \n"
            " Sc Ti  V Cr Mn Fe Co Ni Cu Zn \n"
            " Ga Ge As Se Br Kr Rb Sr  Y Zr \n"
            " Nb Mo Tc Ru Rh Pd Ag Cd In Sn \n"
            " Sb Te  I Xe Cs Ba La Ce Pr Nd \n"
            " Pm Sm Eu Gd Tb Dy Ho Er Tm Yb \n"
            " Lu Hf Ta  W Re Os Ir Pt Au Hg \n"
            " Tl Pb Bi Po At Rn Fr Ra Ac Th \n"
            " Pa  U Np Pu Am Cm Bk Cf Es Fm \n");
}

TEST(Fluorescence, AddElementMatchesTheSymbolExactly) {
  struct Case {
    const char* typed;
    int z;  // 0: not found
    const char* reply;
  };
  // The symbol is compared as two case-sensitive characters. "W" becomes "W " and fails, while "
  // W" matches. "Fe and more" is read as Fe, because only the first two characters count. A found
  // element prints its four line energies in keV.
  const Case cases[] = {
      {"pb", 0, " Element pb not found."},
      {"PB", 0, " Element PB not found."},
      {"W", 0, " Element W  not found."},  // no leading blank: "W " is no symbol
      {" W", 74, "  W -     59.308  57.973  67.233  69.090"},
      {"Pb", 82, " Pb -     74.956  72.794  84.922  87.343"},
      {"Fe and more", 26, " Fe -      6.403   6.390   7.057   0.000"},
  };
  for (const Case& c : cases) {
    MenuRig r("type \"" + std::string(c.typed) + "\"\n");
    r.t.fe.run_command([&] { add_element(r.t.s, false); });
    const FluorescenceTable& f = r.t.s.fluorescence_table;
    EXPECT_TRUE(shows(r.t, c.reply)) << c.typed << "\n" << r.t.transcript();
    // A symbol that is not found changes nothing: six slots, slot 1 current and checked at item 6,
    // and item 13 still grayed.
    if (c.z == 0) {
      EXPECT_EQ(f.elem_slot_count, 6) << c.typed;
      EXPECT_EQ(f.elem_current_slot, 1) << c.typed;
      EXPECT_EQ(r.checked_item(), 6) << c.typed;
      EXPECT_TRUE(r.item(13).grayed) << c.typed;
    } else {
      // A found element fills slot 7 and makes it current. Item 13 takes the check mark, is
      // ungrayed, and shows the symbol followed by a blank.
      EXPECT_EQ(f.elem_slot_count, 7) << c.typed;
      EXPECT_EQ(f.elem_current_slot, 7) << c.typed;
      EXPECT_EQ(f.elem_slot_numbers[7], c.z) << c.typed;
      EXPECT_EQ(r.checked_item(), 13) << c.typed;
      EXPECT_FALSE(r.item(13).grayed) << c.typed;
      EXPECT_EQ(r.item(13).text, f.elem_symbols[static_cast<std::size_t>(c.z)] + " ");
    }
  }
}

TEST(Fluorescence, AddedElementsReuseSlotsSevenToTen) {
  MenuRig r("type \"Cu\"\ntype \"Mo\"\ntype \"Fe\"\ntype \"Au\"\ntype \" U\"\n");
  for (int k = 0; k < 5; ++k) r.t.fe.run_command([&] { add_element(r.t.s, false); });
  const FluorescenceTable& f = r.t.s.fluorescence_table;
  // Added elements take slots 7 to 10 in turn and then wrap around. Cu goes to 7, Mo to 8, Fe to 9
  // and Au to 10, then U overwrites Cu in slot 7. That is why the slot count still reads 7 and
  // slot 7 stays current.
  EXPECT_EQ(f.elem_slot_count, 7);
  EXPECT_EQ(f.elem_current_slot, 7);
  EXPECT_EQ((std::vector<int>(f.elem_slot_numbers.begin() + 1, f.elem_slot_numbers.end())),
            (std::vector<int>{82, 74, 75, 78, 79, 57, 92, 42, 26, 79}));
  EXPECT_EQ(r.item(13).text, " U ");
  EXPECT_EQ(r.item(14).text, "Mo ");
  EXPECT_EQ(r.item(15).text, "Fe ");
  EXPECT_EQ(r.item(16).text, "Au ");
  EXPECT_EQ(r.checked_item(), 13);
}

TEST(Fluorescence, SelectingASlotMovesTheCheckMark) {
  MenuRig r;
  // Slot 4 starts out holding platinum (78), so selecting it prints the Pt line and moves the
  // check mark to item 9.
  select_element_slot_4(r.t.s, false);
  EXPECT_EQ(r.t.s.fluorescence_table.elem_current_slot, 4);
  EXPECT_EQ(r.checked_item(), 9);
  EXPECT_TRUE(shows(r.t, " Pt -     66.831  65.122  75.749  77.876"));
  select_element_slot_1(r.t.s, false);
  EXPECT_EQ(r.checked_item(), 6);
  EXPECT_EQ(r.t.s.fluorescence_table.elem_current_slot, 1);
}

// Calibration 0.1 keV per channel from 0: a line of E keV stands at channel 10 E.
struct LineRig {
  explicit LineRig(float pltbeg, float pltend) {
    Session& s = t.s;
    s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
    t.plot.pgask(false);
    t.plot.pgenv(pltbeg, pltend, 0.0f, 1000.0f, 0, 1);
    s.current_pattern.pltbeg = pltbeg;
    s.current_pattern.pltend = pltend;
    s.current_pattern.ymax = 1000.0f;
    // With energy = 0.1 × channel, the Pb K-alpha1 line at 74.956 keV lands at channel 749.56.
    s.detector_calibration.eparam = {0.0, 0.1, 0.0, 0.0};
    s.detector_calibration.two_theta_code = 10.0f;
    s.info_level.level = 3;
  }
  const PlotPage& page() const { return t.plot.current()->page(); }
  // Each marker as (x, top).
  std::vector<std::pair<float, float>> markers() const {
    std::vector<std::pair<float, float>> out;
    // For each line call, the start x is taken as the marker's position and the end y as its top.
    for (const PlotCall* c : page().all(PlotCallKind::line)) out.emplace_back(c->x[0], c->y[1]);
    return out;
  }
  TestSession t;
};

TEST(Fluorescence, LinesHalveTheirHeightOnlyInsideThePlot) {
  struct Case {
    const char* what;
    int slot_z;
    float pltbeg, pltend;
    std::vector<std::pair<float, float>> expected;  // channel = 10 E, height of ymax 1000
  };
  // The first line drawn reaches 0.9 × ymax = 900, and each following drawn line is half the one
  // before: 900, 450, 225, 112.5. When the plot starts at channel 800, only the K-beta lines fall
  // inside, and the first of them is drawn at 900. The halving therefore counts only lines that
  // are drawn.
  const Case cases[] = {
      {"lead, all four lines",
       82,
       1.0f,
       2000.0f,
       {{749.56f, 900.0f}, {727.94f, 450.0f}, {849.22f, 225.0f}, {873.43f, 112.5f}}},
      {"lead, only the K-beta lines", 82, 800.0f, 2000.0f, {{849.22f, 900.0f}, {873.43f, 450.0f}}},
      // Iron has no K-beta2 value: 0 keV lies below the calibrated range and is not drawn.
      {"iron", 26, 1.0f, 2000.0f, {{64.03f, 900.0f}, {63.90f, 450.0f}, {70.57f, 225.0f}}},
      // A plot from channel 0 does not draw the line without a channel there.
      {"iron, plot from 0", 26, 0.0f, 2000.0f, {{64.03f, 900.0f}, {63.90f, 450.0f}, {70.57f, 225.0f}}},
  };
  for (const Case& c : cases) {
    LineRig r(c.pltbeg, c.pltend);
    r.t.s.fluorescence_table.elem_slot_numbers[1] = c.slot_z;
    plot_element_lines(r.t.s, false);
    EXPECT_EQ(r.t.s.current_pattern.element_lines_shown, 1) << c.what;
    const auto got = r.markers();
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(got[k].first, c.expected[k].first, 2e-3) << c.what << " line " << k;
      EXPECT_FLOAT_EQ(got[k].second, c.expected[k].second) << c.what << " line " << k;
    }
    // The element legend is written on the right side, vertical, in colour slot 6. After it is
    // drawn, the colour index and character height are back at 1.
    const PlotCall* legend = r.page().last(PlotCallKind::mtxt);
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(legend->side, "RV");
    EXPECT_EQ(legend->num, (std::vector<float>{-1.0f, 0.5f, 1.0f}));
    EXPECT_EQ(legend->ci, 6);  // colour slot 6
    EXPECT_EQ(r.t.plot.current()->colour_index(), 1);
    EXPECT_EQ(r.t.plot.current()->char_height(), 1.0f);
  }
}

TEST(Fluorescence, AnEmptySlotDrawsNothingButKeepsTheFlag) {
  LineRig r(1.0f, 2000.0f);
  // Slot 8 was never filled, so nothing is drawn and no legend appears, but element_lines_shown is
  // still set.
  r.t.s.fluorescence_table.elem_current_slot = 8;  // never filled
  plot_element_lines(r.t.s, false);
  EXPECT_EQ(r.t.s.current_pattern.element_lines_shown, 1);
  EXPECT_EQ(r.page().count(PlotCallKind::line), 0);
  EXPECT_EQ(r.page().count(PlotCallKind::mtxt), 0);
}

TEST(Fluorescence, Co57LinesInsideThePlotAtHalfHeight) {
  // Of the three Co57 lines at channels 144.13, 1220.614 and 1364.743, the plot from 1 to 1300
  // holds only the first two. They are drawn at half of ymax in colour 7.
  LineRig r(1.0f, 1300.0f);  // 136.4743 keV (channel 1364.7) lies outside
  plot_co57_lines(r.t.s, false);
  const auto got = r.markers();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NEAR(got[0].first, 144.13f, 2e-3);
  EXPECT_NEAR(got[1].first, 1220.614f, 2e-3);
  EXPECT_FLOAT_EQ(got[0].second, 500.0f);
  EXPECT_EQ(r.page().first(PlotCallKind::line)->ci, 7);
  EXPECT_EQ(r.t.s.current_pattern.element_lines_shown, 0);  // gone at the next redraw
}

TEST(Fluorescence, LinesNeedNoTwoTheta) {
  // The lines are energies: on data without a two-theta (a Co57 spectrum, say) they stand
  // where they do with one. They were once not drawn, with an error.
  struct Case {
    const char* what;
    void (*command)(Session&, bool);
    std::vector<float> channels;  // 10 E
  };
  const Case cases[] = {
      {"element lines", plot_element_lines, {749.56f, 727.94f, 849.22f, 873.43f}},
      {"Co57 lines", plot_co57_lines, {144.13f, 1220.614f, 1364.743f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineRig r(1.0f, 4000.0f);
    r.t.s.fluorescence_table.elem_slot_numbers[1] = 82;
    // A two_theta_code of 0 stands for data without a two-theta. The markers are expected at the
    // same channels as with one, and nothing containing "Error" may appear in the transcript.
    r.t.s.detector_calibration.two_theta_code = 0.0f;
    c.command(r.t.s, false);
    const auto got = r.markers();
    ASSERT_EQ(got.size(), c.channels.size());
    // The plot runs from 1 to 4000, so all four Pb lines and all three Co57 lines lie inside it.
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k].first, c.channels[k], 2e-3);
    EXPECT_EQ(r.t.transcript().find("Error"), std::string::npos) << r.t.transcript();
  }
}

}  // namespace
}  // namespace varesko

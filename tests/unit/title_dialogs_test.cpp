#include "core/title_dialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "platform/dialog_template.h"
#include "platform/plot.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/units.h"
#include "unit/support/recording_frontend.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

TEST(TitleDialogs, TemplatesHoldTheirControls) {
  struct Case {
    int resource;
    const char* name;
    const char* caption;
    int edit;
  };
  for (const Case& c : {Case{114, "IDD_get_deft1", "Enter Default Title number 1", 1091},
                        Case{115, "IDD_get_t2", "Enter Title number 2", 1090}}) {
    const DialogResource* r = find_dialog_resource(c.resource);
    ASSERT_NE(r, nullptr) << c.resource;
    EXPECT_EQ(r->name, c.name);
    EXPECT_EQ(r->caption, c.caption);
    const auto layout = parse_dialog_template(dialog_template(*r));
    ASSERT_TRUE(layout) << c.resource;
    EXPECT_EQ(layout->title, c.caption);
    EXPECT_EQ(layout->class_name, c.name);
    const std::pair<int, ControlKind> controls[] = {
        {c.edit, ControlKind::edit}, {1, ControlKind::push_button}, {2, ControlKind::push_button}};
    for (const auto& [id, kind] : controls) {
      const TemplateControl* control = layout->find(id);
      ASSERT_NE(control, nullptr) << c.resource << " " << id;
      EXPECT_EQ(control->kind, kind) << c.resource << " " << id;
    }
  }
}

TEST(TitleDialogs, AFileWithoutTitlesAsksForTheDefaultThenTitleTwo) {
  // Cancel brings dialog 114 back; OK with an empty field beeps and keeps it open; a title
  // closes it; then dialog 115 asks for title 2.
  test_support::TestSession t(
      "dialog cancel\n"
      "dialog ok\n"
      "dialog set 1091 \"  Fe at 3.3 GPa\"\n"
      "dialog ok\n"
      "dialog set 1090 \"run 408 psi\"\n"
      "dialog ok\n");
  complete_titles(t.s);
  EXPECT_EQ(t.transcript(),
            "[dialog] 114 IDD_get_deft1 | 200\n"
            "[beep] 3000 200\n"
            "[dialog] 114 IDD_get_deft1 | 100\n"
            "[dialog] 115 IDD_get_t2 | 100\n");
  EXPECT_EQ(t.s.plot_titles.default_title_1, "  Fe at 3.3 GPa");
  EXPECT_EQ(t.s.plot_titles.titles[1], "  Fe at 3.3 GPa");
  EXPECT_EQ(t.s.plot_titles.titles[2], "run 408 psi");
}

TEST(TitleDialogs, TheDefaultServesLaterFilesAndTitleTwoIsAskedEachTime) {
  struct Case {
    const char* title1;
    const char* title2;
    const char* script;
    const char* transcript;
    const char* after1;
    const char* after2;
  };
  const Case cases[] = {
      // Title 1 from the default without a dialog; title 2 asked for, left empty.
      {"", "", "dialog ok\n", "[dialog] 115 IDD_get_t2 | 100\n", "Default one", ""},
      // Blank counts as empty.
      {"   ", "  ", "dialog cancel\n", "[dialog] 115 IDD_get_t2 | 200\n", "Default one", "  "},
      // Both titles given by the file: no dialog.
      {"From file", "Second", "", "", "From file", "Second"},
      // Only title 2 missing.
      {"From file", "", "dialog set 1090 \"typed\"\ndialog ok\n",
       "[dialog] 115 IDD_get_t2 | 100\n", "From file", "typed"},
  };
  for (const Case& c : cases) {
    test_support::TestSession t(c.script);
    t.s.plot_titles.default_title_1 = "Default one";
    t.s.plot_titles.titles[1] = c.title1;
    t.s.plot_titles.titles[2] = c.title2;
    complete_titles(t.s);
    EXPECT_EQ(t.transcript(), c.transcript) << c.script;
    EXPECT_EQ(t.s.plot_titles.titles[1], c.after1);
    EXPECT_EQ(t.s.plot_titles.titles[2], c.after2);
  }
}

TEST(TitleDialogs, TitlesAreCutToEightyCharacters) {
  const std::string long_title(100, 'x');
  test_support::TestSession t("dialog set 1091 \"" + long_title + "\"\ndialog ok\n" +
                              "dialog set 1090 \"" + long_title + "  \"\ndialog ok\n");
  complete_titles(t.s);
  EXPECT_EQ(t.s.plot_titles.default_title_1, std::string(80, 'x'));
  EXPECT_EQ(t.s.plot_titles.titles[1], std::string(80, 'x'));
  EXPECT_EQ(t.s.plot_titles.titles[2], std::string(80, 'x'));
}

TEST(TitleDialogs, TheFieldShowsTheCurrentTitleLeftAdjusted) {
  // OK without typing stores what the field was given.
  test_support::TestSession t("dialog ok\n");
  t.s.plot_titles.titles[2] = "   shifted title";
  EXPECT_EQ(get_title_2(t.s), 100);
  EXPECT_EQ(t.s.plot_titles.titles[2], "shifted title");
}

TEST(TitleDialogs, ADialogThatCannotBeShownEndsTheAsking) {
  // Without its template dialog 114 cannot be shown: one error line, and title 1 stays blank
  // instead of the asking going round for ever.
  test::RecordingFrontend fe;
  System sys;
  Units units(fe);
  Plot plot(fe);
  auto s = std::make_unique<Session>(fe, plot, units, sys);
  complete_titles(*s);
  EXPECT_EQ(s->plot_titles.titles[1], "");
  EXPECT_EQ(fe.lines_of(0), (std::vector<std::string>{" Error: dialog IDD_get_deft1 not found",
                                                      " Error: dialog IDD_get_t2 not found"}));
}

}  // namespace
}  // namespace varesko

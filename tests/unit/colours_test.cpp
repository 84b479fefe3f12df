// The colour dialog "Color Selection": its fields round-trip the colour slots, a field that
// does not read leaves its slot, any integer is taken.

#include "display/colours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/menu_commands.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::TestSession;

std::vector<int> editable_slots(const Session& s) {
  const auto& c = s.plot_settings.colour_table;
  return std::vector<int>(c.begin() + 1, c.begin() + 1 + kEditableColourSlots);
}

TEST(Colours, SlotControls) {
  EXPECT_EQ(colour_slot_control(1), 1229);
  EXPECT_EQ(colour_slot_control(2), 1242);
  EXPECT_EQ(colour_slot_control(12), 1252);
  EXPECT_EQ(colour_slot_control(13), 0);
  EXPECT_EQ(colour_slot_control(0), 0);
}

TEST(Colours, DialogFieldsAndOk) {
  struct Case {
    const char* what;
    std::string actions;
    std::vector<int> slots;  // 1..12 afterwards
    const char* result;
  };
  const std::vector<int> start{1, 2, 6, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Case cases[] = {
      {"OK without changes: the fields hold the slots as they were", "", start, "100"},
      {"a changed field, one that does not read, one out of any range",
       "dialog set 1243 \"3\"\ndialog set 1244 \"abc\"\ndialog set 1252 \"20\"\n"
       "dialog set 1229 \"\"\ndialog set 1250 \"2.5\"\n",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20},
       "100"},
  };
  for (const Case& c : cases) {
    TestSession t(c.actions + "dialog ok\n");
    t.fe.run_command([&] { set_colors(t.s, false); });
    EXPECT_EQ(editable_slots(t.s), c.slots) << c.what;
    EXPECT_EQ(t.transcript(), std::string("[dialog] 134 colorselect | ") + c.result + "\n")
        << c.what;
  }
}

TEST(Colours, CancelKeepsEverySlot) {
  TestSession t("dialog set 1243 \"3\"\ndialog cancel\n");
  t.fe.run_command([&] { set_colors(t.s, false); });
  EXPECT_EQ(t.s.plot_settings.colour_table[3], 6);
  EXPECT_EQ(t.transcript(), "[dialog] 134 colorselect | 200\n");
}

}  // namespace
}  // namespace varesko

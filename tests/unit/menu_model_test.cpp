#include "platform/menu_model.h"

#include <gtest/gtest.h>

namespace varesko {
namespace {

TEST(MenuModel, StartsWithTheRunTimeMenus) {
  MenuModel m;
  ASSERT_EQ(m.menu_count(), 6);
  EXPECT_EQ(m.menu(1)->title, "File");
  EXPECT_EQ(m.menu(2)->title, "Edit");
  EXPECT_EQ(m.menu(6)->title, "Help");
  EXPECT_EQ(m.item(1, 3)->builtin, BuiltinAction::exit);
}

TEST(MenuModel, NewMenusGoAheadOfTheRunTimeMenusAndExitStaysLast) {
  MenuModel m;
  ASSERT_TRUE(m.remove(1, 1));
  ASSERT_TRUE(m.remove(1, 1));
  ASSERT_TRUE(m.insert(1, 1, MENU_ENABLED, "Plot data", nullptr));
  ASSERT_TRUE(m.insert(1, 2, MENU_SEPARATOR, "", nullptr));
  ASSERT_TRUE(m.append(1, MENU_ENABLED, "Read EDF file", nullptr));
  ASSERT_TRUE(m.insert(2, 0, MENU_ENABLED, "Fit2D/Chi ", nullptr));
  ASSERT_TRUE(m.insert(40, 0, MENU_ENABLED, "JCPDS", nullptr));
  EXPECT_EQ(m.menu(2)->title, "Fit2D/Chi ");
  EXPECT_EQ(m.menu(3)->title, "JCPDS");
  EXPECT_EQ(m.menu(4)->title, "Edit");
  EXPECT_EQ(m.item(1, 3)->text, "Read EDF file");
  EXPECT_EQ(m.item(1, 4)->builtin, BuiltinAction::exit);
  EXPECT_FALSE(m.remove(1, 4));
}

TEST(MenuModel, FlagWords) {
  struct Case {
    int start, change, expect;
  };
  const Case cases[] = {
      {MENU_ENABLED, MENU_GRAYED, MENU_GRAYED | MENU_UNCHECKED},
      {MENU_GRAYED, MENU_ENABLED_CHECKED, MENU_ENABLED | MENU_CHECKED},
      {MENU_ENABLED_CHECKED, MENU_ENABLED_UNCHECKED, MENU_ENABLED | MENU_UNCHECKED},
      {MENU_GRAYED, MENU_ENABLED_UNCHECKED, MENU_ENABLED | MENU_UNCHECKED},
      {MENU_ENABLED, MENU_DISABLED, MENU_DISABLED | MENU_UNCHECKED},
      {MENU_ENABLED_CHECKED, MENU_GRAYED, MENU_GRAYED | MENU_CHECKED},
  };
  for (const auto& c : cases) {
    MenuModel m;
    ASSERT_TRUE(m.insert(2, 0, 0, "T", nullptr));
    ASSERT_TRUE(m.append(2, c.start, "item", nullptr));
    ASSERT_TRUE(m.modify_flags(2, 1, c.change));
    EXPECT_EQ(MenuModel::flags_of(*m.item(2, 1)), c.expect) << c.start << " then " << c.change;
  }
}

TEST(MenuModel, FindTrimsOuterBlanks) {
  MenuModel m;
  m.insert(2, 0, 0, "Utilities II", nullptr);
  m.append(2, MENU_DISABLED, "    Set Screen Resolution ", nullptr);
  m.append(2, MENU_ENABLED, "    640x480", nullptr);
  auto hit = m.find(" Utilities II ", "640x480");
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, std::make_pair(2, 2));
  EXPECT_FALSE(m.find("Utilities II", "800x600"));
}

}  // namespace
}  // namespace varesko

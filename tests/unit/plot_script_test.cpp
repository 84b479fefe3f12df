// The plot layer driven through the scripted front end: cursor waits answered by script keys.
#include <gtest/gtest.h>

#include <string>

#include "platform/plot.h"
#include "platform/script/script_frontend.h"

namespace varesko {
namespace {

struct Rig {
  explicit Rig(const char* script) : fe(script, quiet()), plot(fe) {
    fe.insert_menu(2, 0, MENU_ENABLED, "T", nullptr);
  }
  static ScriptOptions quiet() {
    ScriptOptions o;
    o.errors_to_stderr = false;
    return o;
  }
  ScriptFrontend fe;
  Plot plot;
};

TEST(PlotThroughScript, ExtendedKeyArrivesAsTwoKeys) {
  Rig r("menu \"T\" \"Wait\"\nkey 10 0.5 F1\n");
  std::string got;
  r.fe.append_menu(2, MENU_ENABLED, "Wait", [&](bool) {
    int id = r.plot.pgopen("Main/W9");
    ASSERT_GT(id, 0);
    r.plot.pgenv(0, 100, 0, 1, 0, 0);
    float x = 0, y = 0;
    char ch = 'z';
    for (int i = 0; i < 2; ++i) {
      int ok = r.plot.pgcurs(x, y, ch);
      got += std::to_string(ok) + ":" + std::to_string(static_cast<unsigned char>(ch)) + "@" +
             std::to_string(static_cast<int>(x)) + " ";
    }
  });
  EXPECT_EQ(r.fe.run(), 0);
  EXPECT_EQ(got, "1:0@10 1:59@10 ");
}

// A command run inside a cursor wait closes the device: the wait ends at once with a failure
// instead of waiting for a key that can no longer come.
TEST(PlotThroughScript, ClosingTheDeviceInsideItsCursorWaitEndsTheWait) {
  Rig r("menu \"T\" \"Wait\"\nmenu \"T\" \"Close\"\n");
  int id = 0;
  int result = -1;
  r.fe.append_menu(2, MENU_ENABLED, "Wait", [&](bool) {
    id = r.plot.pgopen("Main/W9");
    r.plot.pgenv(0, 1, 0, 1, 0, 0);
    float x = 0, y = 0;
    char ch = 0;
    result = r.plot.pgcurs(x, y, ch);
  });
  r.fe.append_menu(2, MENU_ENABLED, "Close", [&](bool) {
    r.plot.pgslct(id);
    r.plot.pgclos();
  });
  EXPECT_EQ(r.fe.run(), 0) << r.fe.transcript();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(r.plot.device(id), nullptr);
}

}  // namespace
}  // namespace varesko

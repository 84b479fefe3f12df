#include "core/value_dialogs.h"

#include <gtest/gtest.h>

#include "platform/dialog_template.h"
#include "platform/resources.h"
#include "platform/script/script_dialog.h"

namespace varesko {
namespace {

std::unique_ptr<TemplateDialog> make_script_dialog(int resource) {
  const DialogResource* r = find_dialog_resource(resource);
  if (!r) return nullptr;
  auto layout = parse_dialog_template(dialog_template(*r));
  if (!layout) return nullptr;
  return std::make_unique<TemplateDialog>(resource, r->name, *layout, nullptr);
}

TEST(ValueDialogs, FieldTextIsLeftAdjusted) {
  EXPECT_EQ(field_text(0.0, 9, 0), "0.");
  EXPECT_EQ(field_text(1.540598, 9, 6), "1.540598");
  EXPECT_EQ(field_text(12.5, 8, 4), "12.5000");
  EXPECT_EQ(field_text(5, 4), "5");
  EXPECT_EQ(field_text(123456.0, 5, 1), "*****");
}

TEST(ValueDialogs, FieldsReadInFreeFormat) {
  struct Case {
    const char* typed;
    bool reads;
    float value;
  };
  const Case cases[] = {
      {"0.5E0", true, 0.5f}, {"0,5", true, 0.0f}, {" 2.5 ", true, 2.5f},
      {"abc", false, 7.0f},  {"", false, 7.0f},   {"1.5d1", true, 15.0f},
  };
  for (const auto& c : cases) {
    auto dialog = make_script_dialog(140);
    ASSERT_TRUE(dialog);
    dialog->set_text(1337, c.typed);
    float v = 7.0f;
    EXPECT_EQ(read_field(*dialog, 1337, v), c.reads) << c.typed;
    EXPECT_FLOAT_EQ(v, c.value) << c.typed;
  }
}

}  // namespace
}  // namespace varesko

#include "unit/support/test_session.h"

namespace varesko {
namespace {

TEST(ValueDialogs, MissingTemplateIsReported) {
  test_support::TestSession t;
  EXPECT_EQ(open_dialog(t.s, 9999, "IDD_nothing"), nullptr);
  EXPECT_EQ(t.transcript(), " Error: dialog IDD_nothing not found\n");
}

}  // namespace
}  // namespace varesko

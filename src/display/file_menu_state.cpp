#include "display/file_menu_state.h"

#include <algorithm>

#include "platform/frontend.h"

namespace varesko {

namespace {
constexpr int kHeldItems = 5;

bool valid(int item) { return item >= 1 && item <= kHeldItems; }
}  // namespace

void hold_file_items(Session& s, int first, int last) {
  for (int item = std::max(first, 1); item <= std::min(last, kHeldItems); ++item) {
    ++s.plot_settings.file_item_holds[static_cast<std::size_t>(item)];
    s.frontend.modify_menu_flags(kFileMenu, item, MENU_GRAYED);
  }
}

void release_file_items(Session& s, int first, int last) {
  for (int item = std::max(first, 1); item <= std::min(last, kHeldItems); ++item) {
    int& holds = s.plot_settings.file_item_holds[static_cast<std::size_t>(item)];
    if (holds > 0) --holds;
    if (holds == 0) s.frontend.modify_menu_flags(kFileMenu, item, MENU_ENABLED);
  }
}

void enable_file_item(Session& s, int item) {
  if (!valid(item)) return;
  if (s.plot_settings.file_item_holds[static_cast<std::size_t>(item)] == 0) {
    s.frontend.modify_menu_flags(kFileMenu, item, MENU_ENABLED);
  }
}

}  // namespace varesko

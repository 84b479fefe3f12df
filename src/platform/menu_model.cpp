/*
 * Holds the menu bar as a vector of menus, each a vector of items, addressed from 1 so that menu m
 * item i is menus_[m-1].items[i-1], with item 0 standing for a menu's title. The constructor lays
 * out File and the run time's menus. Each editing call checks its numbers, keeps the File/Exit and
 * run-time-menu rules, and raises version_ when it succeeds so a front end knows to rebuild.
 * set_refusals rewrites every item's refusal at once, and find turns a title and item text back
 * into numbers.
 */
#include "platform/menu_model.h"

#include <algorithm>

namespace varesko {

// Strips only spaces and tabs; a string of blanks comes back empty.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

namespace {
MenuItem builtin_item(std::string text, BuiltinAction action) {
  MenuItem it;
  it.text = std::move(text);
  it.builtin = action;
  return it;
}
}  // namespace

// File is the only menu built with runtime false, so first_runtime_menu finds Edit at 2 and
// program menus go between File and Edit; View starts with no items.
MenuModel::MenuModel() {
  Menu file{"File", {}, false};
  file.items.push_back(builtin_item("Print", BuiltinAction::print));
  file.items.push_back(builtin_item("Save", BuiltinAction::save));
  file.items.push_back(builtin_item("Exit", BuiltinAction::exit));
  menus_.push_back(std::move(file));

  Menu edit{"Edit", {}, true};
  edit.items.push_back(builtin_item("Copy", BuiltinAction::copy));
  edit.items.push_back(builtin_item("Select All", BuiltinAction::select_all));
  menus_.push_back(std::move(edit));
  menus_.push_back(Menu{"View", {}, true});
  Menu state{"State", {}, true};
  state.items.push_back(builtin_item("Pause", BuiltinAction::pause));
  state.items.push_back(builtin_item("Resume", BuiltinAction::resume));
  menus_.push_back(std::move(state));
  Menu window{"Window", {}, true};
  window.items.push_back(builtin_item("Cascade", BuiltinAction::cascade));
  window.items.push_back(builtin_item("Tile", BuiltinAction::tile));
  menus_.push_back(std::move(window));
  Menu help{"Help", {}, true};
  help.items.push_back(builtin_item("About Varesko", BuiltinAction::about));
  menus_.push_back(std::move(help));
}

// The 1-based position of the first run-time menu, or one past the last menu when there is none;
// new top-level menus are clamped to it.
int MenuModel::first_runtime_menu() const {
  for (int i = 0; i < menu_count(); ++i)
    if (menus_[i].runtime) return i + 1;
  return menu_count() + 1;
}

const Menu* MenuModel::menu(int m) const {
  if (m < 1 || m > menu_count()) return nullptr;
  return &menus_[m - 1];
}

const MenuItem* MenuModel::item(int m, int i) const {
  const Menu* mp = menu(m);
  if (!mp || i < 1 || i > static_cast<int>(mp->items.size())) return nullptr;
  return &mp->items[i - 1];
}

// Bits are applied in this order, so a later one wins: GRAYED|ENABLED (5) leaves the item neither
// grayed nor disabled, and CHECKED|UNCHECKED leaves it unchecked. The separator bit is set here
// but never cleared.
void MenuModel::apply_flags(MenuItem& it, int flags) {
  if (flags & MENU_SEPARATOR) it.separator = true;
  if (flags & MENU_GRAYED) {
    it.grayed = true;
    it.disabled = false;
  }
  if (flags & MENU_DISABLED) {
    it.disabled = true;
    it.grayed = false;
  }
  if (flags & MENU_ENABLED) {
    it.grayed = false;
    it.disabled = false;
  }
  if (flags & MENU_CHECKED) it.checked = true;
  if (flags & MENU_UNCHECKED) it.checked = false;
}

// Reports one availability bit and one check bit: a grayed, checked item gives 1|16 = 17, an
// enabled, unchecked one 36; a separator gives only 8.
int MenuModel::flags_of(const MenuItem& it) {
  if (it.separator) return MENU_SEPARATOR;
  int f = it.grayed ? MENU_GRAYED : it.disabled ? MENU_DISABLED : MENU_ENABLED;
  f |= it.checked ? MENU_CHECKED : MENU_UNCHECKED;
  return f;
}

bool MenuModel::insert(int m, int i, int flags, std::string_view text, MenuCommand command) {
  if (i == 0) {
    // A new top-level menu at position m, never behind the run time's own menus.
    if (m < 2) return false;
    int pos = std::min(m, first_runtime_menu());
    menus_.insert(menus_.begin() + (pos - 1), Menu{std::string(text), {}, false});
    ++version_;
    return true;
  }
  if (m < 1 || m > menu_count()) return false;
  auto& items = menus_[m - 1].items;
  int n = static_cast<int>(items.size());
  // i = n+1 appends. With File holding Print, Save, Exit (n = 3), i = 4 becomes 3, so the item
  // lands just before Exit.
  if (i < 1 || i > n + 1) return false;
  // In File, nothing goes behind Exit.
  if (m == 1 && !items.empty() && items.back().builtin == BuiltinAction::exit && i > n) i = n;
  MenuItem it;
  it.text = std::string(text);
  it.command = std::move(command);
  apply_flags(it, flags);
  items.insert(items.begin() + (i - 1), std::move(it));
  ++version_;
  return true;
}

bool MenuModel::append(int m, int flags, std::string_view text, MenuCommand command) {
  if (m < 1 || m > menu_count()) return false;
  auto& items = menus_[m - 1].items;
  int pos = static_cast<int>(items.size()) + 1;
  // Aims one slot earlier when Exit is last; insert would clamp the same way.
  if (m == 1 && !items.empty() && items.back().builtin == BuiltinAction::exit) --pos;
  return insert(m, pos, flags, text, std::move(command));
}

bool MenuModel::remove(int m, int i) {
  if (m < 1 || m > menu_count()) return false;
  if (i == 0) {
    // File and the run-time menus cannot be removed as a whole, and Exit cannot be removed as an
    // item; Print and Save can.
    if (m == 1 || menus_[m - 1].runtime) return false;
    menus_.erase(menus_.begin() + (m - 1));
    ++version_;
    return true;
  }
  auto& items = menus_[m - 1].items;
  if (i < 1 || i > static_cast<int>(items.size())) return false;
  if (items[i - 1].builtin == BuiltinAction::exit) return false;
  items.erase(items.begin() + (i - 1));
  ++version_;
  return true;
}

bool MenuModel::modify_flags(int m, int i, int flags) {
  if (m < 1 || m > menu_count()) return false;
  auto& items = menus_[m - 1].items;
  if (i < 1 || i > static_cast<int>(items.size())) return false;
  // The version rises even when the flags leave the item as it was.
  apply_flags(items[i - 1], flags);
  ++version_;
  return true;
}

bool MenuModel::modify_text(int m, int i, std::string_view text) {
  if (m < 1 || m > menu_count()) return false;
  if (i == 0) {
    // Renames any menu's title, File and the run-time menus included.
    menus_[m - 1].title = std::string(text);
    ++version_;
    return true;
  }
  auto& items = menus_[m - 1].items;
  if (i < 1 || i > static_cast<int>(items.size())) return false;
  items[i - 1].text = std::string(text);
  ++version_;
  return true;
}

bool MenuModel::set_refusals(const std::vector<MenuRefusal>& refused) {
  // A table of empty reasons shaped like the bar; refusals naming no existing item are dropped,
  // and for an item named twice the last reason wins.
  std::vector<std::vector<std::string>> wanted(menus_.size());
  for (std::size_t m = 0; m < menus_.size(); ++m) wanted[m].resize(menus_[m].items.size());
  for (const MenuRefusal& r : refused) {
    if (r.menu < 1 || r.menu > menu_count()) continue;
    auto& items = wanted[static_cast<std::size_t>(r.menu - 1)];
    if (r.item < 1 || r.item > static_cast<int>(items.size())) continue;
    items[static_cast<std::size_t>(r.item - 1)] = r.reason;
  }
  bool changed = false;
  for (std::size_t m = 0; m < menus_.size(); ++m) {
    for (std::size_t i = 0; i < menus_[m].items.size(); ++i) {
      std::string& now = menus_[m].items[i].refusal;
      if (now == wanted[m][i]) continue;
      now = std::move(wanted[m][i]);
      changed = true;
    }
  }
  // The version rises only when some item's reason actually differed.
  if (changed) ++version_;
  return changed;
}

std::optional<std::pair<int, int>> MenuModel::find(std::string_view title,
                                                   std::string_view text) const {
  title = trim_blanks(title);
  text = trim_blanks(text);
  // Returns the first non-separator item in the first menu, by position, whose trimmed title and
  // trimmed item text both match; a matching title without the item lets the search go on to later
  // menus.
  for (int m = 0; m < menu_count(); ++m) {
    if (trim_blanks(menus_[m].title) != title) continue;
    const auto& items = menus_[m].items;
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
      if (!items[i].separator && trim_blanks(items[i].text) == text)
        return std::make_pair(m + 1, i + 1);
  }
  return std::nullopt;
}

}  // namespace varesko

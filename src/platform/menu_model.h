#pragma once
// The menu bar as data, shared by both front ends: numbering, flags, the run time's own menus.
//
// Menus are numbered from 1 in the order in which they stand: File first, then the menus the
// program inserts, then the run time's Edit, View, State, Window and Help. Items are numbered
// from 1 within their menu, separators counted. Inserting item 0 of menu n creates a top-level
// menu at position n, but never behind the run time's own menus. The File menu starts with the
// run time's Print, Save and Exit; Exit stays last whatever is inserted or appended.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/frontend.h"

namespace varesko {

// Items that belong to the run time rather than to the program.
enum class BuiltinAction {
  none,
  print,       // File: removed by the program at start
  save,        // File: removed by the program at start
  exit,        // File: closes the frame window
  copy,        // Edit
  select_all,  // Edit
  pause,       // State: commands are not dispatched until Resume
  resume,      // State
  cascade,     // Window
  tile,        // Window
  about,       // Help: shows the About text
};

struct MenuItem {
  std::string text;
  bool separator = false;
  bool grayed = false;    // drawn gray, cannot be chosen
  bool disabled = false;  // cannot be chosen, drawn normally (a heading)
  bool checked = false;
  // Refused by the program while a wait lasts, with the reason (empty: not refused). Kept apart
  // from the flags above, which it leaves as they are.
  std::string refusal;
  MenuCommand command;
  BuiltinAction builtin = BuiltinAction::none;

  bool choosable() const { return !separator && !grayed && !disabled; }
};

struct Menu {
  std::string title;
  std::vector<MenuItem> items;
  bool runtime = false;  // one of the run time's own menus (not File)
};

class MenuModel {
 public:
  MenuModel();

  bool insert(int menu, int item, int flags, std::string_view text, MenuCommand command);
  bool append(int menu, int flags, std::string_view text, MenuCommand command);
  bool remove(int menu, int item);
  bool modify_flags(int menu, int item, int flags);
  bool modify_text(int menu, int item, std::string_view text);
  // The items refused now (every other item's refusal is cleared). False when nothing changed.
  bool set_refusals(const std::vector<MenuRefusal>& refused);

  const std::vector<Menu>& menus() const { return menus_; }
  int menu_count() const { return static_cast<int>(menus_.size()); }
  const Menu* menu(int menu) const;
  const MenuItem* item(int menu, int item) const;

  // Finds a menu by title and an item by text, both compared with outer blanks trimmed.
  std::optional<std::pair<int, int>> find(std::string_view title, std::string_view text) const;

  // Increases with every change, so a front end knows when to rebuild its widgets.
  std::uint64_t version() const { return version_; }

  // The flag word of an item as the run time reports it (for tests and transcripts).
  static int flags_of(const MenuItem& item);

 private:
  static void apply_flags(MenuItem& item, int flags);
  int first_runtime_menu() const;

  std::vector<Menu> menus_;
  std::uint64_t version_ = 0;
};

// Outer blanks removed.
std::string_view trim_blanks(std::string_view s);

}  // namespace varesko

#pragma once
// Session scripts: the user's actions of a headless run, one a line.
//
//   menu "File" "Read File / Plot data"    an item by menu title and item text
//   menu 1 4                               an item by numbers (from 1, separators count)
//   type "text"                            the next line typed in a text window
//   key X Y C                              the next key at a plotting cursor, at world X Y
//   choose "path" | choose cancel          the answer to the next file chooser
//   answer Yes | No | OK | Cancel          the answer to the next message box
//   dialog set N "text" | dialog check N on|off | dialog select N ROW | dialog press N
//                                          (dialog set on a scroll bar moves it to the number)
//   dialog deselect N ROW                  a row out of the selection of a list box
//   dialog ok | dialog cancel              the user's actions in the open dialog
//
// "#" starts a comment (outside quotes); strings are in double quotes, where \" is a quote.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frontend.h"

namespace varesko {

enum class ActionKind { menu, type, key, choose, answer, dialog };
enum class DialogVerb { set, check, select, deselect, press, ok, cancel };

struct ScriptAction {
  ActionKind kind = ActionKind::menu;
  int line = 0;        // line of the script, from 1
  std::string source;  // the line as written, without its comment and outer blanks

  // menu: by names or by numbers
  bool by_number = false;
  std::string menu_title;
  std::string item_text;
  int menu_number = 0;
  int item_number = 0;

  // type: the line; choose: the path; dialog set: the text
  std::string text;
  bool cancel = false;  // choose cancel

  // key: world coordinates and the key as the cursor wait returns it
  double x = 0;
  double y = 0;
  int key = 0;
  bool extended = false;

  // answer
  BoxAnswer answer = BoxAnswer::ok;

  // dialog
  DialogVerb verb = DialogVerb::ok;
  int control = 0;
  int row = 0;      // select, deselect: from 1
  bool on = false;  // check
};

struct ScriptParse {
  std::vector<ScriptAction> actions;
  int error_line = 0;  // 0: no error
  std::string error;   // what is wrong with that line

  bool ok() const { return error_line == 0; }
};

// Reads a whole script; stops at the first malformed line.
ScriptParse parse_session_script(std::string_view text);

// Reads one line; nothing for a blank or comment line. Throws nothing: a malformed line sets
// `error` and returns nothing.
std::optional<ScriptAction> parse_script_line(std::string_view line, int number,
                                              std::string& error);

// A key of the `key` action: one character, or a name (Enter, Esc, Tab, Space, Ctrl-A..Ctrl-Z,
// F1..F12, Home, Up, PgUp, Left, Right, End, Down, PgDn, Insert, Delete; names in any case).
struct KeyCode {
  int key = 0;
  bool extended = false;
};
std::optional<KeyCode> parse_key_name(std::string_view name);

// "Yes", "No", "OK", "Cancel".
std::string_view box_answer_name(BoxAnswer answer);

}  // namespace varesko

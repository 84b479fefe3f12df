/*
 * Parses session scripts into ScriptAction values. tokenize splits one line into bare words and
 * quoted strings and keeps the code part as the action's source. parse_script_line checks the
 * first word, then the count and kind of the words after it, and parse_session_script feeds it
 * every line with its number. The number helpers and the key-name table turn single words into the
 * fields an action needs. A line yields an action, nothing for a blank or comment line, or nothing
 * with an error set; the whole-script parse stops at the first error and keeps no actions.
 */
#include "platform/script/session_script.h"

#include <charconv>
#include <cmath>

namespace varesko {

namespace {

// quoted keeps a string apart from a bare word, so a quoted "3" is never read as a number and a
// quoted "cancel" stays a path.
struct Token {
  std::string text;
  bool quoted = false;
};

// A carriage return counts as a blank, so lines ending in CR LF tokenize as lines ending in LF
// alone.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a line into words and quoted strings; the comment and outer blanks are cut off and
// what remains goes to `source`.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& source,
              std::string& error) {
  std::size_t i = 0;
  // Index just past the last token, so trailing blanks and a comment stay out of source.
  std::size_t end_of_code = 0;
  while (i < line.size()) {
    char c = line[i];
    if (is_blank(c)) {
      ++i;
      continue;
    }
    if (c == '#') break;
    Token t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        // Only a backslash before a quote is an escape; any other backslash is kept in the text as
        // written.
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
          t.text += '"';
          i += 2;
        } else if (line[i] == '"') {
          ++i;
          closed = true;
          break;
        } else {
          t.text += line[i++];
        }
      }
      if (!closed) {
        error = "a string is not closed with \"";
        return false;
      }
      // A string joined to the next word, as in "a"b, is refused rather than merged into one
      // token.
      if (i < line.size() && !is_blank(line[i]) && line[i] != '#') {
        error = "a blank must follow the closing \" of a string";
        return false;
      }
    } else {
      while (i < line.size() && !is_blank(line[i]) && line[i] != '#') {
        // A quote inside a bare word, as in ab"c", is refused.
        if (line[i] == '"') {
          error = "a string must start a word: " + std::string(line.substr(i));
          return false;
        }
        t.text += line[i++];
      }
    }
    end_of_code = i;
    out.push_back(std::move(t));
  }
  std::string_view code = line.substr(0, end_of_code);
  while (!code.empty() && is_blank(code.front())) code.remove_prefix(1);
  source = std::string(code);
  return true;
}

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The whole text must be an int with an optional leading minus: from_chars takes no plus sign and
// refuses values outside int range, so 3x, +3 and a quoted 3 all give nothing.
std::optional<int> whole_number(const Token& t) {
  if (t.quoted || t.text.empty()) return std::nullopt;
  int n = 0;
  const char* b = t.text.data();
  const char* e = b + t.text.size();
  auto [p, ec] = std::from_chars(b, e, n);
  if (ec != std::errc() || p != e) return std::nullopt;
  return n;
}

std::optional<double> real_number(const Token& t) {
  if (t.quoted || t.text.empty()) return std::nullopt;
  const char* b = t.text.data();
  const char* e = b + t.text.size();
  // After a single plus is skipped, b == e catches a lone "+"; non-finite results are refused, so
  // inf and nan give nothing.
  if (*b == '+') ++b;  // from_chars takes no plus sign
  double v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  if (b == e || ec != std::errc() || p != e || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Lets each check set the message and return nothing in one statement.
std::optional<ScriptAction> bad(std::string& error, std::string message) {
  error = std::move(message);
  return std::nullopt;
}

}  // namespace

// A single printable ASCII character is its own code, so A gives 65; names are tried next, then
// Ctrl- letters, then function keys.
std::optional<KeyCode> parse_key_name(std::string_view name) {
  if (name.size() == 1) {
    unsigned char c = static_cast<unsigned char>(name[0]);
    if (c >= 32 && c < 127) return KeyCode{c, false};
    return std::nullopt;
  }
  struct Named {
    std::string_view name;
    int key;
    bool extended;
  };
  static constexpr Named named[] = {
      {"Enter", 13, false}, {"Esc", 27, false},     {"Tab", 9, false},     {"Space", 32, false},
      {"Home", 71, true},   {"Up", 72, true},       {"PgUp", 73, true},    {"Left", 75, true},
      {"Right", 77, true},  {"End", 79, true},      {"Down", 80, true},    {"PgDn", 81, true},
      {"Insert", 82, true}, {"Delete", 83, true},   {"F11", 133, true},    {"F12", 134, true},
  };
  for (const auto& n : named)
    if (equal_nocase(name, n.name)) return KeyCode{n.key, n.extended};
  // Ctrl- with a letter in either case gives 1 to 26: Ctrl-c gives 'C' - 'A' + 1 = 3.
  if (name.size() == 6 && equal_nocase(name.substr(0, 5), "Ctrl-")) {
    char c = name[5];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return KeyCode{c - 'A' + 1, false};
    return std::nullopt;
  }
  // Only F1 to F10 are handled here, with F11 and F12 found in the table above; name[1] != '0'
  // refuses a form such as F05.
  if ((name.size() == 2 || name.size() == 3) && (name[0] == 'F' || name[0] == 'f')) {
    int n = 0;
    auto [p, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    if (ec == std::errc() && p == name.data() + name.size() && n >= 1 && n <= 10 &&
        name[1] != '0')
      return KeyCode{58 + n, true};
  }
  return std::nullopt;
}

std::string_view box_answer_name(BoxAnswer answer) {
  switch (answer) {
    case BoxAnswer::ok: return "OK";
    case BoxAnswer::cancel: return "Cancel";
    case BoxAnswer::yes: return "Yes";
    case BoxAnswer::no: return "No";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

std::optional<ScriptAction> parse_script_line(std::string_view line, int number,
                                              std::string& error) {
  std::vector<Token> t;
  ScriptAction a;
  a.line = number;
  // A tokenizing error returns with error set; a blank or comment line returns with error as the
  // caller passed it, which is how parse_session_script, passing an empty string, tells the two
  // apart.
  if (!tokenize(line, t, a.source, error)) return std::nullopt;
  if (t.empty()) return std::nullopt;
  // Once the line has tokens every later return either yields an action or sets a fresh message.
  error.clear();
  const std::string& verb = t[0].text;
  const std::size_t n = t.size();
  if (t[0].quoted) return bad(error, "a line starts with an action word, not a string");

  if (verb == "menu") {
    a.kind = ActionKind::menu;
    if (n != 3) return bad(error, "menu needs a menu and an item: menu \"Title\" \"Item\" or menu 1 4");
    // Two quoted words select by names; a quoted word mixed with a bare one falls to the number
    // branch, where whole_number refuses the quoted one.
    if (t[1].quoted && t[2].quoted) {
      a.menu_title = t[1].text;
      a.item_text = t[2].text;
      return a;
    }
    auto m = whole_number(t[1]);
    auto i = whole_number(t[2]);
    if (!m || !i) return bad(error, "menu takes two quoted names or two numbers");
    // Numbers count from 1: menu 1 4 picks the fourth item of the first menu.
    if (*m < 1 || *i < 1) return bad(error, "menu and item numbers start at 1");
    a.by_number = true;
    a.menu_number = *m;
    a.item_number = *i;
    return a;
  }
  if (verb == "type") {
    a.kind = ActionKind::type;
    if (n != 2 || !t[1].quoted) return bad(error, "type needs one quoted line: type \"text\"");
    a.text = t[1].text;
    return a;
  }
  if (verb == "key") {
    a.kind = ActionKind::key;
    if (n != 4) return bad(error, "key needs X, Y and a key: key 12.5 300 Enter");
    auto x = real_number(t[1]);
    auto y = real_number(t[2]);
    if (!x || !y) return bad(error, "key needs two numbers for X and Y");
    auto k = parse_key_name(t[3].text);
    if (!k) return bad(error, "not a key: " + t[3].text);
    a.x = *x;
    a.y = *y;
    a.key = k->key;
    a.extended = k->extended;
    return a;
  }
  if (verb == "choose") {
    a.kind = ActionKind::choose;
    if (n != 2) return bad(error, "choose needs a quoted path or the word cancel");
    // Only the bare word cancel cancels; a quoted "cancel" is taken as a path.
    if (!t[1].quoted) {
      if (t[1].text != "cancel") return bad(error, "choose needs a quoted path or the word cancel");
      a.cancel = true;
      return a;
    }
    if (t[1].text.empty()) return bad(error, "choose needs a path, not an empty string");
    a.text = t[1].text;
    return a;
  }
  if (verb == "answer") {
    a.kind = ActionKind::answer;
    if (n != 2 || t[1].quoted) return bad(error, "answer needs one of Yes, No, OK, Cancel");
    const std::string& w = t[1].text;
    // Answer words match in any case, so answer yes and answer YES both give BoxAnswer::yes.
    if (equal_nocase(w, "Yes")) a.answer = BoxAnswer::yes;
    else if (equal_nocase(w, "No")) a.answer = BoxAnswer::no;
    else if (equal_nocase(w, "OK")) a.answer = BoxAnswer::ok;
    else if (equal_nocase(w, "Cancel")) a.answer = BoxAnswer::cancel;
    else return bad(error, "answer needs one of Yes, No, OK, Cancel, not " + w);
    return a;
  }
  if (verb == "dialog") {
    a.kind = ActionKind::dialog;
    if (n < 2 || t[1].quoted)
      return bad(error, "dialog needs set, check, select, deselect, press, ok or cancel");
    const std::string& what = t[1].text;
    // ok and cancel take no control number of their own; they store control 1 and 2 respectively
    // with the verb.
    if (what == "ok" || what == "cancel") {
      if (n != 2) return bad(error, "dialog " + what + " takes nothing more");
      a.verb = what == "ok" ? DialogVerb::ok : DialogVerb::cancel;
      a.control = what == "ok" ? 1 : 2;
      return a;
    }
    if (what != "set" && what != "check" && what != "select" && what != "deselect" &&
        what != "press")
      return bad(error, "dialog needs set, check, select, deselect, press, ok or cancel, not " +
                            what);
    // Every other verb needs a control number as the third word; n >= 3 guards the index.
    std::optional<int> control = n >= 3 ? whole_number(t[2]) : std::nullopt;
    if (!control) return bad(error, "dialog " + what + " needs a control number");
    if (*control < 1) return bad(error, "control numbers start at 1");
    a.control = *control;
    if (what == "set") {
      if (n != 4 || !t[3].quoted) return bad(error, "dialog set needs a control number and a quoted text");
      a.verb = DialogVerb::set;
      a.text = t[3].text;
    } else if (what == "check") {
      if (n != 4 || t[3].quoted || (t[3].text != "on" && t[3].text != "off"))
        return bad(error, "dialog check needs a control number and on or off");
      a.verb = DialogVerb::check;
      a.on = t[3].text == "on";
    } else if (what == "select" || what == "deselect") {
      // The row is the fourth word, counted from 1.
      auto row = n == 4 ? whole_number(t[3]) : std::nullopt;
      if (!row) return bad(error, "dialog " + what + " needs a control number and a row");
      if (*row < 1) return bad(error, "list rows start at 1");
      a.verb = what == "select" ? DialogVerb::select : DialogVerb::deselect;
      a.row = *row;
    } else {
      if (n != 3) return bad(error, "dialog press needs a control number only");
      a.verb = DialogVerb::press;
    }
    return a;
  }
  return bad(error, "unknown action " + verb +
                        " (menu, type, key, choose, answer or dialog)");
}

ScriptParse parse_session_script(std::string_view text) {
  ScriptParse out;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int number = 0;
  while (!text.empty()) {
    // Every line, blank or comment too, advances the count, so error_line matches the line as an
    // editor numbers it.
    ++number;
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline is taken whole; after a final newline the loop ends, so no
    // empty extra line is parsed.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    std::string error;
    auto a = parse_script_line(line, number, error);
    if (a) {
      out.actions.push_back(std::move(*a));
    } else if (!error.empty()) {
      out.error_line = number;
      out.error = std::move(error);
      // No action is kept on an error, so a run never starts on part of a script.
      out.actions.clear();
      return out;
    }
  }
  return out;
}

}  // namespace varesko

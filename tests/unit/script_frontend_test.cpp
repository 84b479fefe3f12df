/*
 * Tests for the scripted front end: the line parser, the template dialog model and the
 * ScriptFrontend that replays a session script against menu commands. Each script line is parsed
 * into an action, and a whole script is rejected at its first bad line. ScriptFrontend::run() then
 * takes actions in order: menu actions run the callbacks the test registers through Harness, and
 * every later action must answer whatever wait that command is in, whether a typed line, a cursor
 * key, a message box, a file chooser or a modal dialog. Each answer and each error goes to a
 * transcript string, which the tests compare as a whole. run() returns 0 when the script is used
 * up cleanly and 3 on a script error.
 */
#include "platform/script/script_frontend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/script/script_dialog.h"
#include "platform/script/session_script.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Script lines

TEST(SessionScript, ReadsEveryActionForm) {
  {
    std::string error;
    // Leading blanks and the trailing comment are stripped from source, but the line number passed
    // in is kept as given, so errors can point back to the file.
    auto a = parse_script_line(R"(  menu "File" "Read File / Plot data"  # the reader)", 7, error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->kind, ActionKind::menu);
    EXPECT_FALSE(a->by_number);
    EXPECT_EQ(a->menu_title, "File");
    EXPECT_EQ(a->item_text, "Read File / Plot data");
    EXPECT_EQ(a->line, 7);
    EXPECT_EQ(a->source, R"(menu "File" "Read File / Plot data")");
  }
  // number1 and number2 mean menu and item for menu actions, and control and row for dialog
  // actions; unused ones stay 0.
  struct Case {
    const char* line;
    ActionKind kind;
    std::string text;
    int number1 = 0, number2 = 0;
  };
  // Inside quotes, \" is an escaped quote and # is plain text, while a backslash before any other
  // character is kept. So "C:\data\a.med" keeps both backslashes. "dialog ok" and "dialog cancel"
  // map to controls 1 and 2, and a set action leaves the row at 0.
  const Case cases[] = {
      {"menu 1 4", ActionKind::menu, "", 1, 4},
      {R"(type "0.5E0")", ActionKind::type, "0.5E0"},
      {R"(type "")", ActionKind::type, ""},
      {R"(type "say \"hi\" # not a comment")", ActionKind::type, "say \"hi\" # not a comment"},
      {R"(type "C:\data\a.med")", ActionKind::type, "C:\\data\\a.med"},
      {R"(choose "data/P3.3-GPa scan.001")", ActionKind::choose, "data/P3.3-GPa scan.001"},
      {R"(dialog set 1337 "2.5")", ActionKind::dialog, "2.5", 1337},
      {"dialog select 40 3", ActionKind::dialog, "", 40, 3},
      {"dialog deselect 40 2", ActionKind::dialog, "", 40, 2},
      {"dialog press 7", ActionKind::dialog, "", 7},
      {"dialog ok", ActionKind::dialog, "", 1},
      {"dialog cancel", ActionKind::dialog, "", 2},
  };
  for (const auto& c : cases) {
    std::string error;
    auto a = parse_script_line(c.line, 1, error);
    ASSERT_TRUE(a) << c.line << ": " << error;
    EXPECT_EQ(a->kind, c.kind) << c.line;
    EXPECT_EQ(a->text, c.text) << c.line;
    if (c.kind == ActionKind::menu) {
      EXPECT_TRUE(a->by_number);
      EXPECT_EQ(a->menu_number, c.number1);
      EXPECT_EQ(a->item_number, c.number2);
    }
    if (c.kind == ActionKind::dialog) {
      EXPECT_EQ(a->control, c.number1) << c.line;
      EXPECT_EQ(a->row, c.number2) << c.line;
    }
  }
  std::string error;
  // Numbers may carry a sign and an exponent: -1.5e2 is -150. Ctrl-letters count from Ctrl-A = 1,
  // so Ctrl-x gives 24 and is not an extended key.
  auto key = parse_script_line("key -1.5e2 +300 Ctrl-x", 1, error);
  ASSERT_TRUE(key) << error;
  EXPECT_DOUBLE_EQ(key->x, -150.0);
  EXPECT_DOUBLE_EQ(key->y, 300.0);
  EXPECT_EQ(key->key, 24);
  EXPECT_FALSE(key->extended);
  auto cancel = parse_script_line("choose cancel", 1, error);
  ASSERT_TRUE(cancel);
  EXPECT_TRUE(cancel->cancel);
  auto answer = parse_script_line("answer cancel", 1, error);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->answer, BoxAnswer::cancel);
  auto check = parse_script_line("dialog check 12 off", 1, error);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->verb, DialogVerb::check);
  EXPECT_FALSE(check->on);
  // A blank or comment-only line yields no action and leaves error empty, which is how a caller
  // tells it apart from a malformed line.
  EXPECT_FALSE(parse_script_line("   # only a comment", 1, error));
  EXPECT_TRUE(error.empty());
  EXPECT_FALSE(parse_script_line("", 1, error));
  EXPECT_TRUE(error.empty());
}

TEST(SessionScript, RejectsMalformedLines) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"menu \"File\"", "menu needs a menu and an item"},
      {"menu File Exit", "two quoted names or two numbers"},
      {"menu \"File\" 3", "two quoted names or two numbers"},
      {"menu 0 1", "start at 1"},
      {"type hello", "type needs one quoted line"},
      {"type \"open", "not closed"},
      {"type \"a\"b", "a blank must follow"},
      {"type a\"b\"", "a string must start a word"},
      {"key 1 2", "key needs X, Y and a key"},
      {"key x 2 A", "two numbers"},
      {"key 1 nan A", "two numbers"},
      {"key 1 2 Enterr", "not a key: Enterr"},
      {"key 1 2 F13", "not a key"},
      {"key 1 2 Ctrl-1", "not a key"},
      {"choose", "quoted path or the word cancel"},
      {"choose data.txt", "quoted path or the word cancel"},
      {"choose \"\"", "not an empty string"},
      {"answer Maybe", "not Maybe"},
      {"answer \"Yes\"", "answer needs one of"},
      {"dialog", "dialog needs set"},
      {"dialog push 1", "not push"},
      {"dialog set 1337 2.5", "quoted text"},
      {"dialog set x \"2\"", "needs a control number"},
      {"dialog check 5 yes", "on or off"},
      {"dialog select 5 0", "rows start at 1"},
      {"dialog press 0", "start at 1"},
      {"dialog ok 1", "takes nothing more"},
      {"click 1 2", "unknown action click"},
      {"\"menu\" 1 2", "starts with an action word"},
  };
  // Only a fragment of each message is matched, so the wording around it may change without
  // breaking the test.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_script_line(c.line, 1, error)) << c.line;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.line << "\n  error: " << error;
  }
}

TEST(SessionScript, AWholeScriptStopsAtItsFirstBadLine) {
  ScriptParse ok = parse_session_script("\xEF\xBB\xBFmenu 1 1\r\n\r\n# note\ntype \"x\"\r\n");
  ASSERT_TRUE(ok.ok()) << ok.error;
  ASSERT_EQ(ok.actions.size(), 2u);
  EXPECT_EQ(ok.actions[1].line, 4);
  EXPECT_EQ(ok.actions[1].text, "x");
  ScriptParse bad = parse_session_script("menu 1 1\nmenu 1\ntype \"x\"\n");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error_line, 2);
  EXPECT_TRUE(bad.actions.empty());
}

TEST(SessionScript, KeyNames) {
  struct Case {
    const char* name;
    int key;
    bool extended;
  };
  // Plain characters give their own code and are not extended. Names are matched without regard to
  // case ("esc", "ctrl-z"), and the function and cursor keys come back extended with the codes
  // listed.
  const Case cases[] = {
      {"a", 'a', false},      {"A", 'A', false},       {"/", '/', false},     {"#", '#', false},
      {"Enter", 13, false},   {"esc", 27, false},      {"Tab", 9, false},     {"Space", 32, false},
      {"Ctrl-A", 1, false},   {"ctrl-z", 26, false},   {"F1", 59, true},      {"F10", 68, true},
      {"F11", 133, true},     {"F12", 134, true},      {"Home", 71, true},    {"Up", 72, true},
      {"PgUp", 73, true},     {"Left", 75, true},      {"Right", 77, true},   {"End", 79, true},
      {"Down", 80, true},     {"PgDn", 81, true},      {"Insert", 82, true},  {"Delete", 83, true},
  };
  for (const auto& c : cases) {
    auto k = parse_key_name(c.name);
    ASSERT_TRUE(k) << c.name;
    EXPECT_EQ(k->key, c.key) << c.name;
    EXPECT_EQ(k->extended, c.extended) << c.name;
  }
  // Names with a leading zero ("F01"), out-of-range numbers, an empty Ctrl- suffix and unknown
  // words such as "Return" are all rejected.
  for (const char* bad : {"", "F0", "F01", "F13", "Ctrl-", "Ctrl-AB", "\x7f", "\xc3\xa9", "Return"})
    EXPECT_FALSE(parse_key_name(bad)) << bad;
}

// ---------------------------------------------------------------------------------------------
// The dialog model

constexpr const char* kDialog = R"(<ui><widget class="QDialog" name="sample">
  <property name="windowTitle"><string>Sample</string></property>
  <widget class="QLineEdit" name="e"><property name="ctrlId"><number>5</number></property></widget>
  <widget class="QLabel" name="l"><property name="ctrlId"><number>6</number></property>
    <property name="text"><string>Label</string></property></widget>
  <widget class="QCheckBox" name="c"><property name="ctrlId"><number>7</number></property></widget>
  <widget class="QRadioButton" name="r10"><property name="ctrlId"><number>10</number></property>
    <property name="checked"><bool>true</bool></property></widget>
  <widget class="QRadioButton" name="r11"><property name="ctrlId"><number>11</number></property></widget>
  <widget class="QGroupBox" name="g">
    <widget class="QRadioButton" name="r20"><property name="ctrlId"><number>20</number></property>
      <property name="checked"><bool>true</bool></property></widget>
    <widget class="QRadioButton" name="r21"><property name="ctrlId"><number>21</number></property></widget>
  </widget>
  <widget class="QListWidget" name="one"><property name="ctrlId"><number>30</number></property></widget>
  <widget class="QListWidget" name="many"><property name="ctrlId"><number>31</number></property>
    <property name="selectionMode"><enum>QAbstractItemView::MultiSelection</enum></property></widget>
  <widget class="QScrollBar" name="s"><property name="ctrlId"><number>40</number></property></widget>
  <widget class="QPushButton" name="ok"><property name="ctrlId"><number>1</number></property></widget>
  <widget class="QPushButton" name="apply"><property name="ctrlId"><number>3</number></property></widget>
</widget></ui>)";

// Builds a dialog from kDialog with resource 900. If the template fails to parse, EXPECT records
// the failure and an empty template is used, so the calling test still runs and then fails on its
// own checks.
TemplateDialog sample_dialog(TemplateDialog::ModalLoop loop = nullptr) {
  auto layout = parse_dialog_template(kDialog);
  EXPECT_TRUE(layout);
  return TemplateDialog(900, "sample", layout ? *layout : DialogTemplate{}, std::move(loop));
}

TEST(TemplateDialog, TheProgramsSettersNeverFireCallbacks) {
  TemplateDialog d = sample_dialog();
  int fired = 0;
  // A callback is registered on every control in the template. The setters below must leave the
  // counter at 0; only the user_* calls fire callbacks.
  for (int control : {1, 3, 5, 6, 7, 10, 11, 20, 30, 31, 40})
    d.on(control, [&](Dialog&, int) { ++fired; });
  EXPECT_TRUE(d.set_text(5, "0."));
  EXPECT_TRUE(d.set_text(6, "New label"));
  EXPECT_TRUE(d.set_checked(7, true));
  EXPECT_TRUE(d.set_checked(11, true));
  EXPECT_TRUE(d.set_scroll_range(40, 0, 255, 16));
  EXPECT_TRUE(d.set_scroll_position(40, 100));
  EXPECT_TRUE(d.set_list_items(30, {"a", "b"}));
  EXPECT_TRUE(d.set_list_selected(30, 2, true));
  EXPECT_TRUE(d.set_enabled(1, false));
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(d.text(5), "0.");
  EXPECT_EQ(d.text(6), "New label");
  EXPECT_TRUE(d.checked(7));
}

// Radios 10 and 11 sit directly in the dialog, while 20 and 21 sit inside the group box. Checking
// one clears only its siblings in the same parent.
TEST(TemplateDialog, RadiosAreExclusiveWithinTheirGroupOnly) {
  TemplateDialog d = sample_dialog();
  EXPECT_TRUE(d.checked(10));
  EXPECT_TRUE(d.checked(20));
  ASSERT_TRUE(d.set_checked(11, true));
  EXPECT_FALSE(d.checked(10));
  EXPECT_TRUE(d.checked(11));
  EXPECT_TRUE(d.checked(20));  // the other group is untouched
  ASSERT_TRUE(d.set_checked(21, true));
  EXPECT_FALSE(d.checked(20));
  EXPECT_TRUE(d.checked(11));
  // The program may clear a radio (the user cannot).
  ASSERT_TRUE(d.set_checked(21, false));
  EXPECT_FALSE(d.checked(20));
  EXPECT_FALSE(d.checked(21));
  // A user cannot clear a radio, so user_check(11, false) returns an error. Checking 10 instead
  // succeeds and clears 11 through the group rule.
  EXPECT_NE(d.user_check(11, false), "");
  EXPECT_EQ(d.user_check(10, true), "");
  EXPECT_FALSE(d.checked(11));
}

TEST(TemplateDialog, ScrollBarsKeepTheirPositionInRange) {
  TemplateDialog d = sample_dialog();
  EXPECT_EQ(d.scroll_position(40), 0);
  // The position is clamped to the range rather than rejected. Setting the range 10..50 then pulls
  // 99 down to 50, and -3 is raised to 10.
  EXPECT_TRUE(d.set_scroll_position(40, 500));
  EXPECT_EQ(d.scroll_position(40), 99);  // Qt's default range 0..99
  EXPECT_TRUE(d.set_scroll_range(40, 10, 50, 5));
  EXPECT_EQ(d.scroll_position(40), 50);
  EXPECT_EQ(d.page_step(40), 5);
  EXPECT_TRUE(d.set_scroll_position(40, -3));
  EXPECT_EQ(d.scroll_position(40), 10);
  EXPECT_TRUE(d.set_scroll_range(40, 20, 5, 1));  // an empty range holds its minimum
  EXPECT_EQ(d.scroll_position(40), 20);
  // The user can type a number into a scroll bar, but it is clamped like the program's values:
  // with the empty range 20..5, typing 7 leaves 20. A non-number is an error.
  EXPECT_EQ(d.user_type(40, "7"), "");
  EXPECT_EQ(d.scroll_position(40), 20);
  EXPECT_NE(d.user_type(40, "seven"), "");
}

TEST(TemplateDialog, ListsKeepTheirItemsAndSelection) {
  TemplateDialog d = sample_dialog();
  // Rows are numbered from 1, so with three items both 0 and 4 are refused. List 30 has the
  // default single selection, so selecting row 3 drops row 1.
  ASSERT_TRUE(d.set_list_items(30, {"Pb", "W", "Re"}));
  EXPECT_TRUE(d.set_list_selected(30, 1, true));
  EXPECT_TRUE(d.set_list_selected(30, 3, true));
  EXPECT_EQ(d.list_selection(30), std::vector<int>{3});  // single selection
  EXPECT_FALSE(d.set_list_selected(30, 0, true));
  EXPECT_FALSE(d.set_list_selected(30, 4, true));
  // List 31 declares MultiSelection in the template, so rows 1 and 3 are both kept and can be
  // deselected one at a time.
  ASSERT_TRUE(d.set_list_items(31, {"Pb", "W", "Re"}));
  EXPECT_TRUE(d.set_list_selected(31, 1, true));
  EXPECT_TRUE(d.set_list_selected(31, 3, true));
  EXPECT_EQ(d.list_selection(31), (std::vector<int>{1, 3}));
  EXPECT_TRUE(d.set_list_selected(31, 1, false));
  EXPECT_EQ(d.list_selection(31), std::vector<int>{3});
  ASSERT_TRUE(d.set_list_items(31, {"Au"}));  // new rows: nothing selected
  EXPECT_TRUE(d.list_selection(31).empty());
  // user_select and user_deselect give an error message for a row that does not exist, here row 2
  // of a one-row list.
  EXPECT_NE(d.user_select(31, 2), "");
  EXPECT_EQ(d.user_select(31, 1), "");
  EXPECT_EQ(d.list_selection(31), std::vector<int>{1});
  EXPECT_EQ(d.user_deselect(31, 1), "");
  EXPECT_TRUE(d.list_selection(31).empty());
  EXPECT_NE(d.user_deselect(31, 2), "");
}

// Wrong kinds and unknown numbers, including 0 and -1, give false, "" or an empty selection
// instead of throwing. Only the user_* calls explain the failure, naming the control and its kind.
TEST(TemplateDialog, UnknownControlsAndOtherKindsGiveFalseOrEmpty) {
  TemplateDialog d = sample_dialog();
  EXPECT_FALSE(d.set_text(99, "x"));
  EXPECT_FALSE(d.set_text(7, "x"));  // a check box has no text to set
  EXPECT_EQ(d.text(99), "");
  EXPECT_EQ(d.text(1), "");
  EXPECT_FALSE(d.set_checked(5, true));
  EXPECT_FALSE(d.checked(99));
  EXPECT_FALSE(d.set_enabled(99, true));
  EXPECT_FALSE(d.set_scroll_range(5, 0, 1, 1));
  EXPECT_FALSE(d.set_scroll_position(99, 1));
  EXPECT_EQ(d.scroll_position(99), 0);
  EXPECT_FALSE(d.set_list_items(5, {"a"}));
  EXPECT_FALSE(d.set_list_selected(99, 1, true));
  EXPECT_TRUE(d.list_selection(99).empty());
  EXPECT_FALSE(d.set_text(0, "x"));
  EXPECT_FALSE(d.set_text(-1, "x"));
  d.on(99, [](Dialog&, int) {});  // harmless
  EXPECT_NE(d.user_press(99).find("has no control 99"), std::string::npos);
  EXPECT_NE(d.user_type(1, "x").find("is a push button, not an edit"), std::string::npos);
}

TEST(TemplateDialog, UserActionsFireTheControlsCallback) {
  TemplateDialog d = sample_dialog();
  std::vector<int> fired;
  // Each callback records the control number it receives, so the order in fired shows both which
  // user actions fired and in what order.
  for (int control : {5, 7, 11, 30})
    d.on(control, [&](Dialog&, int c) { fired.push_back(c); });
  d.set_list_items(30, {"a", "b"});
  EXPECT_EQ(d.user_type(5, "abc"), "");
  EXPECT_EQ(d.user_check(7, true), "");
  EXPECT_EQ(d.user_check(11, true), "");
  EXPECT_EQ(d.user_select(30, 2), "");
  EXPECT_EQ(fired, (std::vector<int>{5, 7, 11, 30}));
  EXPECT_EQ(d.text(5), "abc");
  // Checking radio 11 by user action cleared 10, just as the program setter does.
  EXPECT_FALSE(d.checked(10));
  // A disabled control cannot be used, and nothing fires.
  d.set_enabled(5, false);
  EXPECT_NE(d.user_type(5, "x").find("disabled"), std::string::npos);
  EXPECT_EQ(d.text(5), "abc");
  EXPECT_EQ(fired.size(), 4u);
  // A button without a callback ends the dialog with its number; one with a callback does not.
  d.on(1, [](Dialog& dlg, int) { dlg.set_return(42); });
  EXPECT_EQ(d.user_press(1), "");
  EXPECT_FALSE(d.ended());
  EXPECT_EQ(d.result(), 42);
  EXPECT_EQ(d.user_press(3), "");
  EXPECT_TRUE(d.ended());
  EXPECT_EQ(d.result(), 3);
}

// ---------------------------------------------------------------------------------------------
// The front end

// A page that counts: begin() starts a page, draw() draws on it; PNGs are recorded.
class FakePage : public PageSource {
 public:
  // A new page bumps both the page number and the version. draw() bumps only the version, so a
  // front end can tell "new page, nothing drawn" from "page with drawing".
  void begin() {
    ++page_;
    ++version_;
  }
  void draw() { ++version_; }
  std::uint64_t version() const override { return version_; }
  RenderedPage render(int w, int h) const override {
    RenderedPage r;
    r.width = w;
    r.height = h;
    return r;
  }
  bool render_png(const std::string& path, int w, int h) const override {
    pngs.push_back(path + " " + std::to_string(w) + "x" + std::to_string(h));
    return true;
  }
  std::string device_spec() const override { return "Varesko Main Graphics Window/W9"; }
  int page_number() const override { return page_; }

  // Mutable because render_png is a const override but still has to record each call as "path
  // WxH".
  mutable std::vector<std::string> pngs;

 private:
  // Starts at 0 and only grows; version() reports it so a change can be noticed.
  std::uint64_t version_ = 0;
  int page_ = 0;
};

// A front end with a menu "Test" (menu 2) whose items the test adds.
struct Harness {
  // The about text uses a bare \r, which the message-box transcript later shows as an escaped \n.
  // "Test" is inserted as menu 2, so script lines can name it either as "Test" or by the number 2.
  explicit Harness(std::string_view script, ScriptOptions options = quiet())
      : fe(script, std::move(options)) {
    fe.set_about_text("Varesko for Windows\rVersion 0.1  2024");
    fe.insert_menu(2, 0, MENU_ENABLED, "Test", nullptr);
  }
  static ScriptOptions quiet() {
    ScriptOptions o;
    o.errors_to_stderr = false;
    return o;
  }
  void item(std::string_view text, std::function<void()> f, int flags = MENU_ENABLED) {
    // The menu callback's bool argument is dropped; the wrapped function runs with no arguments.
    fe.append_menu(2, flags, text, [f = std::move(f)](bool) { f(); });
  }
  // Turns the wait status into text that can go into the transcript: busy and closed waits produce
  // markers instead of a line.
  std::string read(int window = 0) {
    std::string line;
    WaitStatus s = fe.read_line(window, line);
    return s == WaitStatus::ok ? line : s == WaitStatus::busy ? "(busy)" : "(closed)";
  }
  ScriptFrontend fe;
};

TEST(ScriptFrontend, RunsMenuCommandsAndEchoesTypedLines) {
  // "menu 2 2" selects the second item added, "User". A typed line is echoed into the transcript,
  // with a [user] prefix when it answers the named window. The built-in Help menu shows the about
  // box, recorded with its single OK answer.
  Harness h(R"(menu "Test" "Ask"
type "12 40"
menu 2 2
type "in the user window"
menu "Help" "About Varesko"
)");
  h.item("Ask", [&] {
    h.fe.write_line(0, " Enter channel numbers to display");
    h.fe.write_line(0, "got " + h.read());
  });
  h.item("User", [&] {
    int w = h.fe.open_text_window("user");
    h.fe.write_line(w, "prompt");
    std::string got = h.read(w);
    h.fe.close_text_window(w);
    h.fe.write_line(0, "user said " + got);
  });
  EXPECT_EQ(h.fe.run(), 0);
  EXPECT_EQ(h.fe.transcript(),
            " Enter channel numbers to display\n"
            "12 40\n"
            "got 12 40\n"
            "[user] prompt\n"
            "[user] in the user window\n"
            "user said in the user window\n"
            "[box] About Varesko | Varesko for Windows\\nVersion 0.1  2024 | OK\n");
  EXPECT_EQ(h.fe.actions_left(), 0u);
}

TEST(ScriptFrontend, ItemsThatCannotBeChosenEndTheRun) {
  struct Case {
    const char* script;
    const char* error;
  };
  // "Test" holds Gray (item 1), Heading (item 2) and a separator (item 3). Each case must stop the
  // run with status 3 before any callback runs.
  const Case cases[] = {
      {R"(menu "Test" "Gray")", "session:1: \"Test\" \"Gray\" is grayed: it cannot be chosen"},
      {R"(menu "Test" "Heading")", "is disabled: it cannot be chosen"},
      {"menu 2 3", "session:1: menu 2 item 3 is a separator: it cannot be chosen"},
      {R"(menu "Test" "Missing")", "there is no menu item \"Test\" \"Missing\""},
      {R"(menu "Tset" "Gray")", "there is no menu item"},
      {"menu 2 9", "there is no menu 2 item 9"},
      {"menu 40 1", "there is no menu 40 item 1"},
  };
  for (const auto& c : cases) {
    Harness h(c.script);
    bool ran = false;
    h.item("Gray", [&] { ran = true; }, MENU_GRAYED);
    h.item("Heading", [&] { ran = true; }, MENU_DISABLED);
    h.item("", nullptr, MENU_SEPARATOR);
    EXPECT_EQ(h.fe.run(), 3) << c.script;
    EXPECT_FALSE(ran);
    EXPECT_NE(h.fe.transcript().find(c.error), std::string::npos)
        << c.script << "\n" << h.fe.transcript();
  }
}

TEST(ScriptFrontend, ScriptsThatDoNotFitTheWaitsEndWithStatus3) {
  struct Case {
    const char* script;
    const char* error;
  };
  // The Go command waits in a fixed order: a line, a Yes/No box, the Open chooser, then dialog
  // 140. Each case feeds the wrong kind of answer at one step, or runs out of actions, and the
  // error names that wait and the script line.
  const Case cases[] = {
      {"type \"x\"", "session:1: nothing waits for a typed line (no command is running): type \"x\""},
      {"menu \"Test\" \"Go\"\nkey 1 2 A",
       "session:2: the program waits for a typed line, not for a key at a plotting cursor: key 1 2 A"},
      {"menu \"Test\" \"Go\"\ntype \"a\"\nanswer OK",
       "session:3: the message box \"Q\" has the buttons Yes, No, not OK"},
      {"menu \"Test\" \"Go\"\ntype \"a\"\nanswer No\nmenu \"Test\" \"Go\"",
       "session:4: the program waits for a file in the chooser \"Open\", not for a menu command"},
      {"menu \"Test\" \"Go\"\ntype \"a\"\nanswer No",
       "session:3: the program waits for a file in the chooser \"Open\" after the script's last "
       "action"},
      {"menu \"Test\" \"Go\"\ntype \"a\"\nanswer No\nchoose cancel\ndialog press 1337",
       "session:5: control 1337 of dialog IDD_getysclfac is an edit, not a push button"},
      {"menu \"Test\" \"Go\"\ntype \"a\"\nanswer No\nchoose cancel\ndialog set 9 \"1\"",
       "session:5: dialog 140 IDD_getysclfac has no control 9"},
      {"menu \"Test\" \"Go\"\ntype \"a\"\nanswer No\nchoose cancel\nmenu 1 1",
       "session:5: the program waits for an action in dialog 140 IDD_getysclfac, not for a menu"},
  };
  for (const auto& c : cases) {
    Harness h(c.script);
    bool finished = false;
    // If a script error ends the run, control never returns past the wait, so finished stays false
    // in every case.
    h.item("Go", [&] {
      h.read();
      h.fe.message_box("Q", "?", BoxButtons::yes_no, BoxAnswer::yes);
      h.fe.choose_file("Open", {}, "");
      auto d = h.fe.create_dialog(140);
      ASSERT_TRUE(d);
      d->run_modal();
      finished = true;
    });
    EXPECT_EQ(h.fe.run(), 3) << c.script;
    EXPECT_FALSE(finished) << c.script;
    EXPECT_NE(h.fe.transcript().find("[error] " + std::string(c.error)), std::string::npos)
        << c.script << "\n" << h.fe.transcript();
  }
}

TEST(ScriptFrontend, MenusStayLiveInsideReadsAndCursorWaitsAndASecondWaitIsBusy) {
  // Waits nest. Each menu action given during a wait runs as a command inside it, and each typed
  // line answers the innermost wait that is ready. A second wait on a window that is already being
  // waited on returns busy at once.
  Harness h(R"(menu "Test" "Outer"
menu "Test" "Read"        # inside the read: a second read of window 0 is busy
menu "Test" "Other window"
type "inner"
type "outer"
menu "Test" "Cursor"       # inside the cursor wait: a second wait on that window is busy
key 10 20 Enter
)");
  FakePage page;
  std::unique_ptr<PlotWindow> win = h.fe.open_plot_window("Main", 640, 480, page);
  h.item("Outer", [&] {
    h.fe.write_line(0, "outer read: " + h.read());
    CursorAnswer a = win->wait_cursor(0, 0);
    h.fe.write_line(0, "key " + std::to_string(a.key) + " at " + std::to_string(a.x));
  });
  h.item("Read", [&] { h.fe.write_line(0, "second read: " + h.read()); });
  h.item("Other window", [&] {
    int w = h.fe.open_text_window("user");
    h.fe.write_line(0, "other window read: " + h.read(w));
    h.fe.close_text_window(w);
  });
  h.item("Cursor", [&] {
    EXPECT_TRUE(win->cursor_pending());
    CursorAnswer a = win->wait_cursor(0, 0);
    h.fe.write_line(0, a.status == WaitStatus::busy ? "second cursor: busy" : "second cursor: ?");
  });
  EXPECT_EQ(h.fe.run(), 0);
  // Trace: "inner" answers the user window opened inside Outer's read, "outer" then answers that
  // read, and the Enter key (13) at x = 10 answers Outer's cursor wait after the inner Cursor
  // command got busy.
  EXPECT_EQ(h.fe.transcript(),
            "second read: (busy)\n"
            "[user] inner\n"
            "other window read: inner\n"
            "outer\n"
            "outer read: outer\n"
            "second cursor: busy\n"
            "key 13 at 10.000000\n");
  EXPECT_FALSE(win->cursor_pending());
  // A read from a window that is not open cannot be answered.
  std::string line;
  // No window 7 was opened, so the read reports closed instead of waiting.
  EXPECT_EQ(h.fe.read_line(7, line), WaitStatus::closed);
}

TEST(ScriptFrontend, ExitEndsTheRunFromInsideAWait) {
  // Exit from inside the read ends the run with status 0 straight away. The Wait command never
  // resumes, and "never read" stays as the one action left.
  Harness h(R"(menu "Test" "Wait"
menu "File" "Exit"
type "never read"
)");
  bool after = false;
  h.item("Wait", [&] {
    h.read();
    after = true;
  });
  EXPECT_EQ(h.fe.run(), 0);
  EXPECT_FALSE(after);
  EXPECT_EQ(h.fe.actions_left(), 1u);
  EXPECT_EQ(h.fe.transcript(), "");
}

TEST(ScriptFrontend, PauseBlocksCommandsUntilResume) {
  {
    Harness h("menu \"State\" \"Pause\"\nmenu \"State\" \"Resume\"\nmenu \"Test\" \"Go\"\n");
    h.item("Go", [&] { h.fe.write_line(0, "went"); });
    EXPECT_EQ(h.fe.run(), 0);
    EXPECT_EQ(h.fe.transcript(), "went\n");
    EXPECT_FALSE(h.fe.paused());
  }
  {
    Harness h("menu \"State\" \"Pause\"\nmenu \"Test\" \"Go\"\n");
    h.item("Go", [&] { h.fe.write_line(0, "went"); });
    EXPECT_EQ(h.fe.run(), 3);
    EXPECT_NE(h.fe.transcript().find("session:2: output is paused"), std::string::npos)
        << h.fe.transcript();
  }
}

TEST(ScriptFrontend, AnExceptionEndsOnlyItsCommand) {
  // A std::exception shows its what() text in a box. Any other thrown value shows "unknown error".
  // In both cases only that command ends, and the run goes on to Go.
  Harness h("menu \"Test\" \"Throw\"\nmenu \"Test\" \"Odd\"\nmenu \"Test\" \"Go\"\n");
  h.item("Throw", [] { throw std::out_of_range("index 41 of 40"); });
  h.item("Odd", [] { throw 7; });
  h.item("Go", [&] { h.fe.write_line(0, "still here"); });
  EXPECT_EQ(h.fe.run(), 0);
  EXPECT_EQ(h.fe.transcript(),
            "[box] Varesko | The command ended with an error: index 41 of 40 | OK\n"
            "[box] Varesko | The command ended with an error: unknown error | OK\n"
            "still here\n");
}

TEST(ScriptFrontend, MessageBoxesBeepsAndTheirTranscriptLines) {
  Harness h("menu \"Test\" \"Go\"\nanswer Cancel\nanswer ok\n");
  h.item("Go", [&] {
    // Both CRLF and LF come out as an escaped \n in the one-line box record. The lowercase "ok"
    // still matches the OK button.
    BoxAnswer a = h.fe.message_box("RDAPS", "Line one\r\nline two\nthree", BoxButtons::yes_no_cancel,
                                   BoxAnswer::yes);
    EXPECT_EQ(a, BoxAnswer::cancel);
    h.fe.beep(3000, 200);
    EXPECT_EQ(h.fe.message_box("Varesko", "Bad filename", BoxButtons::ok, BoxAnswer::ok),
              BoxAnswer::ok);
  });
  EXPECT_EQ(h.fe.run(), 0);
  EXPECT_EQ(h.fe.transcript(),
            "[box] RDAPS | Line one\\nline two\\nthree | Cancel\n"
            "[beep] 3000 200\n"
            "[box] Varesko | Bad filename | OK\n");
}

class ChooserTest : public ::testing::Test {
 protected:
  // Each test works in a fresh folder named by the run's random seed and the test name, so runs do
  // not collide. The previous directory is saved and restored in TearDown before the folder is
  // removed.
  void SetUp() override {
    saved_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("varesko-chooser-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data" / "sub");
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(saved_);
    fs::remove_all(dir_);
  }
  fs::path saved_;
  fs::path dir_;
};

// A relative answer is taken in the folder the chooser shows: the start name's, else the folder
// of the file chosen last, else the current one. The current directory never changes.
TEST_F(ChooserTest, ARelativeAnswerIsTakenInTheFolderShown) {
  // Trace: with no start name and nothing chosen yet, the first path is taken in the current
  // folder and normalised to data/a.med. The second is taken in data, the folder chosen last. The
  // third uses the start name's folder data/sub. cancel gives nullopt.
  Harness h(R"(menu "Test" "Open"
choose "data/sub/../a.med"
menu "Test" "Open"
choose "sub/b.med"
menu "Test" "Save"
choose "c.med"
menu "Test" "Save"
choose cancel
)");
  std::vector<std::optional<std::string>> got;
  h.item("Open", [&] { got.push_back(h.fe.choose_file("Open", {{"QRM MED Files", "*.med"}}, "")); });
  h.item("Save", [&] {
    got.push_back(h.fe.choose_save_file("Save As", {}, (dir_ / "data" / "sub" / "x.med").string()));
  });
  EXPECT_EQ(h.fe.run(), 0);
  ASSERT_EQ(got.size(), 4u);
  // The current directory reports the canonical path, which can differ from dir_ when the
  // temporary folder is reached through a link.
  const fs::path data = fs::canonical(dir_) / "data";  // as the current directory names it
  EXPECT_EQ(got[0], (data / "a.med").string());
  EXPECT_EQ(got[1], (data / "sub" / "b.med").string());  // in the folder chosen last
  // This answer keeps the start name's spelling of the folder (dir_), not the canonical form.
  EXPECT_EQ(got[2], (dir_ / "data" / "sub" / "c.med").string());  // in the start name's folder
  EXPECT_FALSE(got[3]);
  EXPECT_EQ(fs::current_path(), fs::canonical(dir_));
  EXPECT_EQ(h.fe.transcript(),
            "[choose] Open | data/sub/../a.med\n"
            "[choose] Open | sub/b.med\n"
            "[save] Save As | c.med\n"
            "[save] Save As | cancel\n");
}

// The missing folder is reported as an absolute path, resolved against the canonical current
// directory, and the run ends with status 3.
TEST_F(ChooserTest, AFolderThatDoesNotExistIsAScriptError) {
  Harness h("menu \"Test\" \"Open\"\nchoose \"nowhere/a.med\"\n");
  h.item("Open", [&] { h.fe.choose_file("Open", {}, ""); });
  EXPECT_EQ(h.fe.run(), 3);
  EXPECT_NE(h.fe.transcript().find("session:2: choose \"nowhere/a.med\": its folder " +
                                   (fs::canonical(dir_) / "nowhere").string() + " does not exist"),
            std::string::npos)
      << h.fe.transcript();
}

TEST(ScriptFrontend, DialogsRunOnTheirTemplateUntilTheyEnd) {
  // The first OK fails the callback's check on "abc", which beeps and does not end, so the dialog
  // is still open for the next set. The second OK stores 0.5 and ends with 100, and cancel ends
  // with 200.
  Harness h(R"(menu "Test" "Scale"
dialog set 1337 "abc"
dialog ok
dialog set 1337 "0.5E0"
dialog ok
menu "Test" "Scale"
dialog cancel
)");
  float factor = -1;
  h.item("Scale", [&] {
    auto d = h.fe.create_dialog(140);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name(), "IDD_getysclfac");
    EXPECT_EQ(d->resource(), 140);
    d->set_text(1337, "0.");
    d->on(1, [&](Dialog& dlg, int) {
      std::string t = dlg.text(1337);
      if (t.empty() || t.find_first_not_of("0123456789.Ee+-") != std::string::npos) {
        h.fe.beep(3000, 200);
        return;
      }
      factor = std::stof(t);
      dlg.end(100);
    });
    d->on(2, [](Dialog& dlg, int) { dlg.end(200); });
    h.fe.write_line(0, "result " + std::to_string(d->run_modal()));
  });
  EXPECT_EQ(h.fe.run(), 0);
  EXPECT_FLOAT_EQ(factor, 0.5f);
  EXPECT_EQ(h.fe.transcript(),
            "[beep] 3000 200\n"
            "[dialog] 140 IDD_getysclfac | 100\n"
            "result 100\n"
            "[dialog] 140 IDD_getysclfac | 200\n"
            "result 200\n");
  // No template is known for resource 9999, so creating that dialog gives nullptr.
  EXPECT_EQ(h.fe.create_dialog(9999), nullptr);
}

TEST(ScriptFrontend, APlotPageIsNotedWhenItFirstReceivesDrawing) {
  // The transcript shows a page only once something has been drawn on it. Page 2 begins and is
  // replaced before any drawing, so it is never noted, and extra draws on page 1 are not noted
  // again.
  Harness h("");
  FakePage page;
  auto win = h.fe.open_plot_window("Varesko Main Graphics Window", 800, 600, page);
  page.begin();
  win->page_changed();  // a page began: nothing on it yet
  EXPECT_EQ(h.fe.transcript(), "");
  page.draw();
  win->page_changed();
  page.draw();
  win->page_changed();
  page.begin();
  win->page_changed();
  page.begin();  // page 3 begins and is drawn before anyone is told
  page.draw();
  win->page_changed();
  page.draw();
  win->page_changed();
  EXPECT_EQ(h.fe.transcript(),
            "[plot] Varesko Main Graphics Window/W9 page 1\n"
            "[plot] Varesko Main Graphics Window/W9 page 3\n");
}

TEST(ScriptFrontend, SnapshotsAreTakenWhenACursorWaitStarts) {
  // With snapshot_dir set, each cursor wait first writes a PNG of the page at the window's size,
  // named by a running count and the page number.
  ScriptOptions o = Harness::quiet();
  o.snapshot_dir = "/snaps";
  Harness h("menu \"Test\" \"Plot\"\nkey 1 2 A\nkey 3 4 Home\n", o);
  FakePage page;
  auto win = h.fe.open_plot_window("Main", 800, 600, page);
  std::vector<CursorAnswer> keys;
  h.item("Plot", [&] {
    page.begin();
    win->page_changed();
    page.draw();
    win->page_changed();
    keys.push_back(win->wait_cursor(0, 0));
    // Page 2 is begun and drawn without any page_changed() call, and the wait still snapshots it
    // as page 2.
    page.begin();
    page.draw();
    keys.push_back(win->wait_cursor(0, 0));
  });
  EXPECT_EQ(h.fe.run(), 0);
  EXPECT_EQ(page.pngs, (std::vector<std::string>{"/snaps/0001-page1.png 800x600",
                                                 "/snaps/0002-page2.png 800x600"}));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].status, WaitStatus::ok);
  EXPECT_EQ(keys[0].key, 'A');
  EXPECT_DOUBLE_EQ(keys[0].x, 1.0);
  EXPECT_DOUBLE_EQ(keys[0].y, 2.0);
  EXPECT_EQ(keys[1].key, 71);
  EXPECT_TRUE(keys[1].extended);
}

TEST(ScriptFrontend, TheTranscriptStreamHasEveryLineAsItIsWritten) {
  // The stream is checked in the middle of the command, so lines reach it as they are written and
  // not only at the end. The script name replaces "session" in error prefixes.
  auto stream = std::make_shared<std::ostringstream>();
  ScriptOptions o = Harness::quiet();
  o.transcript = stream;
  o.script_name = "demo.session";
  Harness h("menu \"Test\" \"Go\"\n", o);
  h.item("Go", [&] {
    h.fe.write_line(0, "first");
    EXPECT_EQ(stream->str(), "first\n");
    h.read();
  });
  EXPECT_EQ(h.fe.run(), 3);
  EXPECT_EQ(stream->str(), h.fe.transcript());
  EXPECT_EQ(stream->str(),
            "first\n[error] demo.session:1: the program waits for a typed line after the "
            "script's last action\n");
}

TEST(ScriptFrontend, AMalformedScriptDoesNotRun) {
  Harness h("menu \"Test\" \"Go\"\nkey 1 2\n");
  bool ran = false;
  h.item("Go", [&] { ran = true; });
  EXPECT_EQ(h.fe.run(), 3);
  EXPECT_FALSE(ran);
  EXPECT_EQ(h.fe.transcript(), "[error] session:2: key needs X, Y and a key: key 12.5 300 Enter\n");
}

TEST(ScriptFrontend, RunCommandRunsARoutineAsAMenuCommand) {
  Harness h("type \"5\"\n");
  // run_command returns -1 when the routine finishes, whether it returns or throws (the throw is
  // turned into a box). It returns 3 when the routine waits after the script's last action.
  EXPECT_EQ(h.fe.run_command([&] { h.fe.write_line(0, "read " + h.read()); }), -1);
  EXPECT_EQ(h.fe.run_command([] { throw std::runtime_error("bad"); }), -1);
  EXPECT_EQ(h.fe.run_command([&] { h.read(); }), 3);
  EXPECT_EQ(h.fe.transcript(),
            "5\nread 5\n"
            "[box] Varesko | The command ended with an error: bad | OK\n"
            "[error] session:1: the program waits for a typed line after the script's last "
            "action\n");
}

TEST(FrontendOptions, TakesTheFrontEndsOptionsOutOfTheArguments) {
  struct Case {
    std::vector<std::string> argv;
    std::string script, transcript, snapshots, error;
    std::vector<std::string> rest;
  };
  const Case cases[] = {
      {{"varesko"}, "", "", "", "", {"varesko"}},
      {{"varesko", "rows=300", "--script", "s", "cols=80", "--transcript", "t", "--snapshots", "d"},
       "s", "t", "d", "", {"varesko", "rows=300", "cols=80"}},
      {{"varesko", "--script"}, "", "", "", "--script needs a value", {"varesko"}},
      {{"varesko", "--transcript", "t"}, "", "t", "", "--transcript and --snapshots go with --script",
       {"varesko"}},
  };
  for (const auto& c : cases) {
    // storage owns the strings, and argv holds writable pointers into them, which matches the
    // char** form of main's arguments.
    std::vector<std::string> storage = c.argv;
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    FrontendOptions o = take_frontend_options(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(o.script, c.script);
    EXPECT_EQ(o.transcript, c.transcript);
    EXPECT_EQ(o.snapshots, c.snapshots);
    EXPECT_EQ(o.error, c.error);
    // rest is compared only when there is no error, because a failed parse leaves it unchecked
    // here.
    if (c.error.empty()) {
      EXPECT_EQ(o.rest, c.rest);
    }
  }
}

}  // namespace
}  // namespace varesko

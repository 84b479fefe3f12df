#pragma once
// A dialog template (a Qt Designer .ui file) read into the list of its controls, for the front
// ends that keep a dialog as data rather than as widgets (the scripted front end).
//
// The scan reads the elements the templates use: the top <widget> (its windowTitle), every
// nested <widget class=... name=...> with its "ctrlId" dynamic property (the control number),
// the properties text, plainText, checked, enabled, minimum, maximum, pageStep, value and
// selectionMode, and the <item> rows of list widgets. Layouts and their items are transparent.
// Radio buttons are one exclusive group per parent widget (a group box, or the dialog itself),
// as Qt makes them, unless a Designer button group names their group.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varesko {

enum class ControlKind {
  edit,         // QLineEdit, QTextEdit, QPlainTextEdit
  label,        // QLabel
  check_box,    // QCheckBox
  radio,        // QRadioButton
  push_button,  // QPushButton, QToolButton, QCommandLinkButton
  list_box,     // QListWidget, QComboBox
  scroll_bar,   // QScrollBar, QSlider
  container,    // QGroupBox, QFrame, QWidget, ...: holds other controls
  other,
};

// The name of a kind for messages: "edit", "push button", ...
std::string_view control_kind_name(ControlKind kind);

struct TemplateControl {
  int id = 0;                // the control number ("ctrlId"); 0 when the widget has none
  ControlKind kind = ControlKind::other;
  std::string widget_class;  // e.g. "QLineEdit"
  std::string name;          // the widget's object name
  std::string text;          // start text of edits, labels, buttons and boxes
  bool checked = false;
  bool enabled = true;
  int radio_group = -1;      // radios only: the exclusive group, numbered from 0
  int parent = -1;           // index of the enclosing widget in `controls`, -1 for the dialog
  // Scroll bars (Qt's defaults unless the template sets them).
  int minimum = 0;
  int maximum = 99;
  int page_step = 10;
  int value = 0;
  // List boxes.
  std::vector<std::string> items;
  bool multi_selection = false;  // MultiSelection or ExtendedSelection
};

struct DialogTemplate {
  std::string class_name;  // the form's class, e.g. "IDD_getysclfac"
  std::string title;       // the dialog's windowTitle
  std::vector<TemplateControl> controls;  // every widget below the dialog, in document order

  // The control with this number, or nullptr.
  const TemplateControl* find(int id) const;
};

// Reads a .ui text. On failure returns nothing and, when `error` is given, says what and where
// ("line 12: ...").
std::optional<DialogTemplate> parse_dialog_template(std::string_view ui,
                                                    std::string* error = nullptr);

}  // namespace varesko

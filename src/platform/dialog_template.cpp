#include "platform/dialog_template.h"

#include <charconv>
#include <map>
#include <utility>

namespace varesko {

namespace {

// ---------------------------------------------------------------------------------------------
// A small XML reader: elements, attributes, character data, the five named entities and
// numeric character references, comments, CDATA, the prolog and a DOCTYPE line. Enough for the
// files Designer writes; anything it cannot read is an error with its line number.

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlElement> children;
  std::string text;  // character data directly inside the element
  int line = 0;

  const std::string* attribute(std::string_view key) const {
    for (const auto& [k, v] : attributes)
      if (k == key) return &v;
    return nullptr;
  }
};

struct XmlError {
  int line;
  std::string message;
};

class XmlReader {
 public:
  explicit XmlReader(std::string_view text) : s_(text) {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }

  XmlElement document() {
    skip_misc();
    if (at_end() || peek() != '<') fail("the template has no root element");
    XmlElement root = element(0);
    skip_misc();
    if (!at_end()) fail("text after the root element");
    return root;
  }

 private:
  static constexpr int max_depth = 200;

  [[noreturn]] void fail(std::string message) const { throw XmlError{line_, std::move(message)}; }

  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }
  bool starts_with(std::string_view t) const { return s_.substr(pos_, t.size()) == t; }
  void advance(std::size_t n) {
    for (std::size_t i = 0; i < n && pos_ < s_.size(); ++i, ++pos_)
      if (s_[pos_] == '\n') ++line_;
  }
  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n'))
      advance(1);
  }
  void skip_past(std::string_view end, const char* what) {
    auto at = s_.find(end, pos_);
    if (at == std::string_view::npos) fail(std::string("unterminated ") + what);
    advance(at + end.size() - pos_);
  }
  // Blanks, comments, processing instructions and a DOCTYPE between elements.
  void skip_misc() {
    for (;;) {
      skip_blanks();
      if (starts_with("<?")) {
        skip_past("?>", "processing instruction");
      } else if (starts_with("<!--")) {
        skip_past("-->", "comment");
      } else if (starts_with("<!DOCTYPE")) {
        skip_past(">", "DOCTYPE");
      } else {
        return;
      }
    }
  }

  static bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
  }
  std::string name() {
    std::size_t start = pos_;
    while (!at_end() && name_char(peek())) advance(1);
    if (pos_ == start) fail("a name was expected");
    return std::string(s_.substr(start, pos_ - start));
  }

  static void append_utf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // At '&': decodes one reference into out.
  void reference(std::string& out) {
    auto semi = s_.find(';', pos_);
    if (semi == std::string_view::npos || semi - pos_ > 12) fail("unterminated character reference");
    std::string_view ref = s_.substr(pos_ + 1, semi - pos_ - 1);
    if (ref == "amp") out += '&';
    else if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (ref.size() > 1 && ref[0] == '#') {
      int base = 10;
      std::string_view digits = ref.substr(1);
      if (digits[0] == 'x' || digits[0] == 'X') {
        base = 16;
        digits.remove_prefix(1);
      }
      unsigned long cp = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, base);
      if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() || cp == 0 ||
          cp > 0x10FFFF)
        fail("bad character reference &" + std::string(ref) + ";");
      append_utf8(out, cp);
    } else {
      fail("unknown entity &" + std::string(ref) + ";");
    }
    advance(semi + 1 - pos_);
  }

  std::string attribute_value() {
    if (at_end() || (peek() != '"' && peek() != '\'')) fail("an attribute value must be quoted");
    char quote = peek();
    advance(1);
    std::string v;
    for (;;) {
      if (at_end()) fail("unterminated attribute value");
      char c = peek();
      if (c == quote) break;
      if (c == '<') fail("'<' inside an attribute value");
      if (c == '&') {
        reference(v);
      } else {
        v += c;
        advance(1);
      }
    }
    advance(1);
    return v;
  }

  // At '<' of a start tag.
  XmlElement element(int depth) {
    if (depth > max_depth) fail("elements nested too deeply");
    XmlElement e;
    e.line = line_;
    advance(1);
    e.name = name();
    for (;;) {
      bool blank = !at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n');
      skip_blanks();
      if (at_end()) fail("unterminated tag <" + e.name + ">");
      if (starts_with("/>")) {
        advance(2);
        return e;
      }
      if (peek() == '>') {
        advance(1);
        break;
      }
      if (!blank) fail("blank expected in tag <" + e.name + ">");
      std::string key = name();
      skip_blanks();
      if (at_end() || peek() != '=') fail("'=' expected after attribute " + key);
      advance(1);
      skip_blanks();
      e.attributes.emplace_back(std::move(key), attribute_value());
    }
    // Content.
    for (;;) {
      if (at_end()) fail("element <" + e.name + "> is not closed");
      if (starts_with("</")) {
        advance(2);
        std::string end = name();
        skip_blanks();
        if (at_end() || peek() != '>') fail("'>' expected after </" + end);
        advance(1);
        if (end != e.name) fail("</" + end + "> closes <" + e.name + ">");
        return e;
      }
      if (starts_with("<!--")) {
        skip_past("-->", "comment");
      } else if (starts_with("<![CDATA[")) {
        advance(9);
        auto at = s_.find("]]>", pos_);
        if (at == std::string_view::npos) fail("unterminated CDATA section");
        e.text += s_.substr(pos_, at - pos_);
        advance(at + 3 - pos_);
      } else if (starts_with("<?")) {
        skip_past("?>", "processing instruction");
      } else if (peek() == '<') {
        e.children.push_back(element(depth + 1));
      } else if (peek() == '&') {
        reference(e.text);
      } else {
        e.text += peek();
        advance(1);
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// ---------------------------------------------------------------------------------------------
// From the element tree to the controls.

ControlKind kind_of(std::string_view cls) {
  if (cls == "QLineEdit" || cls == "QTextEdit" || cls == "QPlainTextEdit") return ControlKind::edit;
  if (cls == "QLabel") return ControlKind::label;
  if (cls == "QCheckBox") return ControlKind::check_box;
  if (cls == "QRadioButton") return ControlKind::radio;
  if (cls == "QPushButton" || cls == "QToolButton" || cls == "QCommandLinkButton")
    return ControlKind::push_button;
  if (cls == "QListWidget" || cls == "QComboBox") return ControlKind::list_box;
  if (cls == "QScrollBar" || cls == "QSlider") return ControlKind::scroll_bar;
  if (cls == "QGroupBox" || cls == "QFrame" || cls == "QWidget" || cls == "QTabWidget" ||
      cls == "QScrollArea" || cls == "QStackedWidget")
    return ControlKind::container;
  return ControlKind::other;
}

// The value element of a <property> (string, number, bool, enum, ...): its name and text.
const XmlElement* value_of(const XmlElement& property) {
  return property.children.empty() ? nullptr : &property.children.front();
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

class TemplateBuilder {
 public:
  DialogTemplate build(const XmlElement& ui) {
    if (ui.name != "ui") fail(ui, "the root element is <" + ui.name + ">, not <ui>");
    const XmlElement* top = nullptr;
    for (const auto& c : ui.children) {
      if (c.name == "class") t_.class_name = std::string(trimmed(c.text));
      if (c.name == "widget") {
        if (top) fail(c, "a second top-level widget");
        top = &c;
      }
    }
    if (!top) fail(ui, "the template has no dialog widget");
    for (const auto& c : top->children) {
      if (c.name == "property" && attr(c, "name") == "windowTitle") {
        if (const XmlElement* v = value_of(c)) t_.title = v->text;
      }
    }
    contents(*top, -1, -1);
    return std::move(t_);
  }

 private:
  [[noreturn]] static void fail(const XmlElement& e, std::string message) {
    throw XmlError{e.line, std::move(message)};
  }
  static std::string attr(const XmlElement& e, std::string_view key) {
    const std::string* v = e.attribute(key);
    return v ? *v : std::string();
  }
  static int integer(const XmlElement& property, std::string_view what) {
    const XmlElement* v = value_of(property);
    std::string_view digits = v ? trimmed(v->text) : std::string_view();
    int n = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size())
      fail(property, std::string(what) + " is not a whole number");
    return n;
  }
  static bool boolean(const XmlElement& property) {
    const XmlElement* v = value_of(property);
    if (!v || v->name != "bool") fail(property, "a <bool> value was expected");
    std::string_view b = trimmed(v->text);
    if (b == "true") return true;
    if (b == "false") return false;
    fail(property, "a <bool> holds true or false");
  }

  // The children of a widget (or of a layout inside it): parent is the index of the enclosing
  // widget, self the widget whose properties these are (-1: none, inside a layout).
  void contents(const XmlElement& e, int parent, int self) {
    for (const auto& c : e.children) {
      if (c.name == "widget") {
        widget(c, parent);
      } else if (c.name == "layout") {
        contents(c, parent, -1);
      } else if (c.name == "item") {
        if (self >= 0) {
          list_row(c, self);
        } else {
          contents(c, parent, -1);
        }
      }
    }
  }

  void list_row(const XmlElement& item, int self) {
    std::string text;
    for (const auto& p : item.children)
      if (p.name == "property" && attr(p, "name") == "text")
        if (const XmlElement* v = value_of(p)) text = v->text;
    t_.controls[self].items.push_back(std::move(text));
  }

  void widget(const XmlElement& w, int parent) {
    TemplateControl c;
    c.widget_class = attr(w, "class");
    c.name = attr(w, "name");
    if (c.widget_class.empty()) fail(w, "a widget without a class");
    c.kind = kind_of(c.widget_class);
    c.parent = parent;
    std::string button_group;
    for (const auto& p : w.children) {
      if (p.name == "attribute" && attr(p, "name") == "buttonGroup") {
        if (const XmlElement* v = value_of(p)) button_group = std::string(trimmed(v->text));
        continue;
      }
      if (p.name != "property") continue;
      std::string key = attr(p, "name");
      const XmlElement* v = value_of(p);
      if (key == "ctrlId") {
        c.id = integer(p, "ctrlId of " + c.name);
        if (c.id <= 0) fail(p, "ctrlId of " + c.name + " must be 1 or more");
      } else if (key == "text" || key == "plainText") {
        if (v) c.text = v->text;
      } else if (key == "checked") {
        c.checked = boolean(p);
      } else if (key == "enabled") {
        c.enabled = boolean(p);
      } else if (key == "minimum") {
        c.minimum = integer(p, "minimum of " + c.name);
      } else if (key == "maximum") {
        c.maximum = integer(p, "maximum of " + c.name);
      } else if (key == "pageStep") {
        c.page_step = integer(p, "pageStep of " + c.name);
      } else if (key == "value") {
        c.value = integer(p, "value of " + c.name);
      } else if (key == "selectionMode") {
        std::string_view mode = v ? trimmed(v->text) : std::string_view();
        c.multi_selection = mode.ends_with("MultiSelection") || mode.ends_with("ExtendedSelection");
      }
    }
    if (c.id > 0) {
      for (const auto& other : t_.controls)
        if (other.id == c.id) fail(w, "control number " + std::to_string(c.id) + " is used twice");
    }
    if (c.kind == ControlKind::scroll_bar) {
      if (c.maximum < c.minimum) c.maximum = c.minimum;
      if (c.value < c.minimum) c.value = c.minimum;
      if (c.value > c.maximum) c.value = c.maximum;
    }
    if (c.kind == ControlKind::radio) {
      std::string key = button_group.empty() ? "parent " + std::to_string(parent)
                                             : "group " + button_group;
      auto [it, added] = radio_groups_.emplace(key, static_cast<int>(radio_groups_.size()));
      c.radio_group = it->second;
      if (c.checked) {
        // As in Qt, a later checked radio of the group wins.
        for (auto& other : t_.controls)
          if (other.kind == ControlKind::radio && other.radio_group == c.radio_group)
            other.checked = false;
      }
    }
    t_.controls.push_back(std::move(c));
    int self = static_cast<int>(t_.controls.size()) - 1;
    contents(w, self, self);
  }

  DialogTemplate t_;
  std::map<std::string, int> radio_groups_;
};

}  // namespace

std::string_view control_kind_name(ControlKind kind) {
  switch (kind) {
    case ControlKind::edit: return "edit";
    case ControlKind::label: return "label";
    case ControlKind::check_box: return "check box";
    case ControlKind::radio: return "radio button";
    case ControlKind::push_button: return "push button";
    case ControlKind::list_box: return "list box";
    case ControlKind::scroll_bar: return "scroll bar";
    case ControlKind::container: return "group";
    case ControlKind::other: break;
  }
  return "control";
}

const TemplateControl* DialogTemplate::find(int id) const {
  if (id <= 0) return nullptr;
  for (const auto& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

std::optional<DialogTemplate> parse_dialog_template(std::string_view ui, std::string* error) {
  try {
    XmlReader reader(ui);
    XmlElement root = reader.document();
    return TemplateBuilder().build(root);
  } catch (const XmlError& e) {
    if (error) *error = "line " + std::to_string(e.line) + ": " + e.message;
    return std::nullopt;
  }
}

}  // namespace varesko

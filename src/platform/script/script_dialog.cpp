#include "platform/script/script_dialog.h"

#include <algorithm>
#include <charconv>

namespace varesko {

TemplateDialog::TemplateDialog(int resource, std::string name, DialogTemplate layout,
                               ModalLoop loop)
    : resource_(resource), name_(std::move(name)), layout_(std::move(layout)), loop_(std::move(loop)) {
  for (const auto& c : layout_.controls) {
    if (c.id <= 0) continue;
    State s;
    s.text = c.text;
    s.checked = c.checked;
    s.enabled = c.enabled;
    s.minimum = c.minimum;
    s.maximum = c.maximum;
    s.page_step = c.page_step;
    s.position = c.value;
    s.items = c.items;
    s.selected.assign(c.items.size(), false);
    states_.emplace(c.id, std::move(s));
  }
}

const TemplateControl* TemplateDialog::control_of(int control, ControlKind kind) const {
  const TemplateControl* c = layout_.find(control);
  return c && c->kind == kind ? c : nullptr;
}

TemplateDialog::State* TemplateDialog::state_of(int control, ControlKind kind) {
  if (!control_of(control, kind)) return nullptr;
  auto it = states_.find(control);
  return it == states_.end() ? nullptr : &it->second;
}

const TemplateDialog::State* TemplateDialog::state_of(int control, ControlKind kind) const {
  if (!control_of(control, kind)) return nullptr;
  auto it = states_.find(control);
  return it == states_.end() ? nullptr : &it->second;
}

// ---- the program's calls: values only, no callbacks

bool TemplateDialog::set_text(int control, std::string_view text) {
  State* s = state_of(control, ControlKind::edit);
  if (!s) s = state_of(control, ControlKind::label);
  if (!s) return false;
  s->text = std::string(text);
  return true;
}

std::string TemplateDialog::text(int control) const {
  const State* s = state_of(control, ControlKind::edit);
  if (!s) s = state_of(control, ControlKind::label);
  return s ? s->text : std::string();
}

bool TemplateDialog::set_checked(int control, bool on) {
  if (State* s = state_of(control, ControlKind::check_box)) {
    s->checked = on;
    return true;
  }
  const TemplateControl* c = control_of(control, ControlKind::radio);
  if (!c) return false;
  if (on) {
    for (const auto& other : layout_.controls)
      if (other.kind == ControlKind::radio && other.radio_group == c->radio_group && other.id > 0)
        states_[other.id].checked = false;
  }
  states_[control].checked = on;
  return true;
}

bool TemplateDialog::checked(int control) const {
  const State* s = state_of(control, ControlKind::check_box);
  if (!s) s = state_of(control, ControlKind::radio);
  return s && s->checked;
}

bool TemplateDialog::set_enabled(int control, bool on) {
  auto it = states_.find(control);
  if (it == states_.end()) return false;
  it->second.enabled = on;
  return true;
}

bool TemplateDialog::enabled(int control) const {
  auto it = states_.find(control);
  return it != states_.end() && it->second.enabled;
}

bool TemplateDialog::set_scroll_range(int control, int min, int max, int page_step) {
  State* s = state_of(control, ControlKind::scroll_bar);
  if (!s) return false;
  s->minimum = min;
  s->maximum = std::max(min, max);
  s->page_step = std::max(0, page_step);
  s->position = std::clamp(s->position, s->minimum, s->maximum);
  return true;
}

bool TemplateDialog::set_scroll_position(int control, int position) {
  State* s = state_of(control, ControlKind::scroll_bar);
  if (!s) return false;
  s->position = std::clamp(position, s->minimum, s->maximum);
  return true;
}

int TemplateDialog::scroll_position(int control) const {
  const State* s = state_of(control, ControlKind::scroll_bar);
  return s ? s->position : 0;
}

int TemplateDialog::page_step(int control) const {
  const State* s = state_of(control, ControlKind::scroll_bar);
  return s ? s->page_step : 0;
}

bool TemplateDialog::set_list_items(int control, const std::vector<std::string>& rows) {
  State* s = state_of(control, ControlKind::list_box);
  if (!s) return false;
  s->items = rows;
  s->selected.assign(rows.size(), false);
  return true;
}

bool TemplateDialog::set_list_selected(int control, int row, bool selected) {
  State* s = state_of(control, ControlKind::list_box);
  if (!s || row < 1 || row > static_cast<int>(s->items.size())) return false;
  if (selected && !layout_.find(control)->multi_selection)
    std::fill(s->selected.begin(), s->selected.end(), false);
  s->selected[row - 1] = selected;
  return true;
}

std::vector<int> TemplateDialog::list_selection(int control) const {
  std::vector<int> rows;
  const State* s = state_of(control, ControlKind::list_box);
  if (!s) return rows;
  for (std::size_t i = 0; i < s->selected.size(); ++i)
    if (s->selected[i]) rows.push_back(static_cast<int>(i) + 1);
  return rows;
}

void TemplateDialog::on(int control, DialogCallback callback) {
  callbacks_[control] = std::move(callback);
}

int TemplateDialog::run_modal() {
  ended_ = false;
  if (!loop_) return result_;
  return loop_(*this);
}

void TemplateDialog::set_return(int value) { result_ = value; }

void TemplateDialog::end(int value) {
  result_ = value;
  ended_ = true;
}

// ---- the user's actions

std::string TemplateDialog::usable(int control, std::initializer_list<ControlKind> kinds) const {
  const TemplateControl* c = layout_.find(control);
  if (!c) return "dialog " + std::to_string(resource_) + " " + name_ + " has no control " +
                  std::to_string(control);
  if (std::find(kinds.begin(), kinds.end(), c->kind) == kinds.end()) {
    auto with_article = [](ControlKind k) {
      std::string n(control_kind_name(k));
      return (std::string_view("aeiou").find(n[0]) == std::string_view::npos ? "a " : "an ") + n;
    };
    std::string wanted;
    for (ControlKind k : kinds) {
      if (!wanted.empty()) wanted += " or ";
      wanted += with_article(k);
    }
    return "control " + std::to_string(control) + " of dialog " + name_ + " is " +
           with_article(c->kind) + ", not " + wanted;
  }
  if (!enabled(control))
    return "control " + std::to_string(control) + " of dialog " + name_ + " is disabled";
  return {};
}

void TemplateDialog::fire(int control) {
  auto it = callbacks_.find(control);
  if (it == callbacks_.end() || !it->second) return;
  DialogCallback callback = it->second;  // the callback may rebind itself
  callback(*this, control);
}

std::string TemplateDialog::user_type(int control, std::string_view text) {
  std::string why = usable(control, {ControlKind::edit, ControlKind::scroll_bar});
  if (!why.empty()) return why;
  if (layout_.find(control)->kind == ControlKind::scroll_bar) {
    int position = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), position);
    if (text.empty() || ec != std::errc() || p != text.data() + text.size())
      return "scroll bar " + std::to_string(control) + " takes a whole number, not \"" +
             std::string(text) + "\"";
    set_scroll_position(control, position);
  } else {
    states_[control].text = std::string(text);
  }
  fire(control);
  return {};
}

std::string TemplateDialog::user_check(int control, bool on) {
  std::string why = usable(control, {ControlKind::check_box, ControlKind::radio});
  if (!why.empty()) return why;
  if (!on && layout_.find(control)->kind == ControlKind::radio)
    return "radio button " + std::to_string(control) +
           " cannot be switched off by the user: choose another of its group";
  set_checked(control, on);
  fire(control);
  return {};
}

std::string TemplateDialog::user_select(int control, int row) {
  return user_list_row(control, row, true);
}

std::string TemplateDialog::user_deselect(int control, int row) {
  return user_list_row(control, row, false);
}

std::string TemplateDialog::user_list_row(int control, int row, bool selected) {
  std::string why = usable(control, {ControlKind::list_box});
  if (!why.empty()) return why;
  const State& s = states_[control];
  if (row < 1 || row > static_cast<int>(s.items.size()))
    return "list box " + std::to_string(control) + " has " + std::to_string(s.items.size()) +
           " rows, not a row " + std::to_string(row);
  set_list_selected(control, row, selected);
  fire(control);
  return {};
}

std::string TemplateDialog::user_press(int control) {
  std::string why = usable(control, {ControlKind::push_button});
  if (!why.empty()) return why;
  auto it = callbacks_.find(control);
  if (it == callbacks_.end() || !it->second) {
    end(control);
    return {};
  }
  fire(control);
  return {};
}

}  // namespace varesko

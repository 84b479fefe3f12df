#pragma once
// A dialog kept as data: the controls of its template and their values. The program's calls
// (the Dialog interface) set and read values and never fire callbacks; the user's actions
// (user_type, user_check, user_select, user_press) change a value as a click or a keystroke
// would and then fire the control's callback.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dialog_template.h"
#include "platform/frontend.h"

namespace varesko {

class TemplateDialog : public Dialog {
 public:
  // The modal loop: takes the user's actions until the dialog has ended and returns its value.
  using ModalLoop = std::function<int(TemplateDialog&)>;

  TemplateDialog(int resource, std::string name, DialogTemplate layout, ModalLoop loop);

  int resource() const override { return resource_; }
  std::string name() const override { return name_; }

  bool set_text(int control, std::string_view text) override;
  std::string text(int control) const override;
  bool set_checked(int control, bool on) override;
  bool checked(int control) const override;
  bool set_enabled(int control, bool on) override;
  bool set_scroll_range(int control, int min, int max, int page_step) override;
  bool set_scroll_position(int control, int position) override;
  int scroll_position(int control) const override;
  bool set_list_items(int control, const std::vector<std::string>& rows) override;
  bool set_list_selected(int control, int row, bool selected) override;
  std::vector<int> list_selection(int control) const override;

  void on(int control, DialogCallback callback) override;
  int run_modal() override;
  void set_return(int value) override;
  void end(int value) override;

  // ---- the user's actions. Each returns an empty string when done, else why it cannot be
  // done (no such control, another kind, disabled, a row that is not there); then nothing
  // changed and no callback fired.
  std::string user_type(int control, std::string_view text);  // edits; scroll bars: a position
  std::string user_check(int control, bool on);               // check boxes; radios: on only
  // List boxes, row from 1: the row joins the selection of a multi-selection list and
  // replaces the selection of any other.
  std::string user_select(int control, int row);
  // The row leaves the selection of a list box.
  std::string user_deselect(int control, int row);
  std::string user_press(int control);                        // push buttons

  bool ended() const { return ended_; }
  int result() const { return result_; }
  bool enabled(int control) const;
  int page_step(int control) const;
  const DialogTemplate& layout() const { return layout_; }

 private:
  std::string user_list_row(int control, int row, bool selected);

  struct State {
    std::string text;
    bool checked = false;
    bool enabled = true;
    int minimum = 0, maximum = 99, page_step = 10, position = 0;
    std::vector<std::string> items;
    std::vector<bool> selected;
  };

  const TemplateControl* control_of(int control, ControlKind kind) const;
  State* state_of(int control, ControlKind kind);
  const State* state_of(int control, ControlKind kind) const;
  std::string usable(int control, std::initializer_list<ControlKind> kinds) const;
  void fire(int control);

  int resource_;
  std::string name_;
  DialogTemplate layout_;
  ModalLoop loop_;
  std::map<int, State> states_;  // by control number
  std::map<int, DialogCallback> callbacks_;
  bool ended_ = false;
  int result_ = 0;
};

}  // namespace varesko

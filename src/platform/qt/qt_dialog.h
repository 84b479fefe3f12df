#pragma once
// A dialog loaded from its template. Controls are the template's widgets that carry the
// dynamic property "ctrlId". Values set by the program never fire callbacks (the control's
// signals are blocked meanwhile); the user's actions do.

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/frontend.h"

#include <QDialog>

namespace varesko::qt {

class QtDialog final : public QObject, public Dialog {
  Q_OBJECT

 public:
  // owner() gives the window a modal dialog belongs to at the time it is shown; closing() is
  // true once the frame window is closing.
  QtDialog(int resource, std::string name, QDialog* dialog, std::function<QWidget*()> owner,
           std::function<bool()> closing);
  ~QtDialog() override;

  // Loads the template of a resource number; nullptr when there is none or it does not load.
  static std::unique_ptr<QtDialog> load(int resource, std::function<QWidget*()> owner,
                                        std::function<bool()> closing);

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
  void set_return(int value) override { return_value_ = value; }
  void end(int value) override;

  QDialog* widget() const { return dialog_; }
  QWidget* control(int id) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void connect_controls();
  void user_action(int control);  // a control's callback, or a push button's default
  void press_cancel();

  int resource_;
  std::string name_;
  QPointer<QDialog> dialog_;
  const QObject* filtered_ = nullptr;  // the dialog, for the event filter
  std::function<QWidget*()> owner_;
  std::function<bool()> closing_;
  std::map<int, QPointer<QWidget>> controls_;
  std::map<int, DialogCallback> callbacks_;
  int return_value_ = -1;
  bool ending_ = false;
  std::exception_ptr error_;
};

}  // namespace varesko::qt

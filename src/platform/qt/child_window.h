#pragma once
// An MDI child of the frame: the user cannot close it; the program does, when it closes the
// text window or the plotting device behind it.

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace varesko::qt {

class ChildWindow : public QMdiSubWindow {
  Q_OBJECT

 public:
  using QMdiSubWindow::QMdiSubWindow;

  void close_from_program() {
    allow_close_ = true;
    hide();
    if (QMdiArea* area = mdiArea()) area->removeSubWindow(this);
    deleteLater();
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (!allow_close_) {
      event->ignore();
      return;
    }
    QMdiSubWindow::closeEvent(event);
  }

 private:
  bool allow_close_ = false;
};

}  // namespace varesko::qt

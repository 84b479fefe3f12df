#include "platform/qt/qt_dialog.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QUiLoader>

#include <algorithm>

#include "platform/qt/qt_text.h"
#include "platform/resources.h"

namespace varesko::qt {

namespace {
constexpr int kCancelControl = 2;
}

std::unique_ptr<QtDialog> QtDialog::load(int resource, std::function<QWidget*()> owner,
                                         std::function<bool()> closing) {
  const DialogResource* res = find_dialog_resource(resource);
  if (!res) return nullptr;
  const std::string_view ui = dialog_template(*res);
  if (ui.empty()) return nullptr;
  QByteArray bytes = QByteArray::fromRawData(ui.data(), static_cast<qsizetype>(ui.size()));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return nullptr;
  QUiLoader loader;
  QWidget* w = loader.load(&buffer, nullptr);
  auto* dialog = qobject_cast<QDialog*>(w);
  if (!dialog) {
    delete w;
    return nullptr;
  }
  return std::make_unique<QtDialog>(resource, res->name, dialog, std::move(owner),
                                    std::move(closing));
}

QtDialog::QtDialog(int resource, std::string name, QDialog* dialog,
                   std::function<QWidget*()> owner, std::function<bool()> closing)
    : resource_(resource),
      name_(std::move(name)),
      dialog_(dialog),
      owner_(std::move(owner)),
      closing_(std::move(closing)) {
  dialog_->setModal(true);
  filtered_ = dialog_.data();
  dialog_->installEventFilter(this);
  for (QWidget* w : dialog_->findChildren<QWidget*>()) {
    bool ok = false;
    const int id = w->property("ctrlId").toInt(&ok);
    if (ok && !controls_.count(id)) controls_[id] = w;
  }
  connect_controls();
}

QtDialog::~QtDialog() {
  if (dialog_) {
    dialog_->removeEventFilter(this);
    delete dialog_.data();
  }
}

QWidget* QtDialog::control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second.data();
}

void QtDialog::connect_controls() {
  for (auto& [id, ptr] : controls_) {
    QWidget* w = ptr.data();
    const int control = id;
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      connect(edit, &QLineEdit::textEdited, this, [this, control] { user_action(control); });
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      connect(button, &QAbstractButton::clicked, this, [this, control] { user_action(control); });
    } else if (auto* bar = qobject_cast<QScrollBar*>(w)) {
      // The program's own changes are made with the signals blocked, so every change seen
      // here is the user's.
      connect(bar, &QScrollBar::valueChanged, this, [this, control] { user_action(control); });
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
      connect(list, &QListWidget::itemSelectionChanged, this,
              [this, control] { user_action(control); });
    }
  }
}

void QtDialog::user_action(int control) {
  auto it = callbacks_.find(control);
  if (it != callbacks_.end() && it->second) {
    DialogCallback callback = it->second;  // the callback may rebind itself
    try {
      callback(*this, control);
    } catch (...) {
      // Exceptions must not cross Qt's event loop: end the dialog and rethrow from run_modal.
      if (!error_) error_ = std::current_exception();
      end(return_value_);
    }
    return;
  }
  if (qobject_cast<QPushButton*>(this->control(control))) end(control);
}

void QtDialog::press_cancel() {
  auto* cancel = qobject_cast<QPushButton*>(control(kCancelControl));
  if (!cancel || !cancel->isEnabled()) return;
  user_action(kCancelControl);
}

bool QtDialog::eventFilter(QObject* watched, QEvent* event) {
  // Only the dialog's own Close and key events matter. The dialog also sends events while it
  // is being destroyed, so compare plain object addresses and look at nothing else first.
  const bool relevant = event->type() == QEvent::Close || event->type() == QEvent::KeyPress;
  if (relevant && watched == filtered_) {
    if (event->type() == QEvent::Close && !ending_) {
      event->ignore();
      press_cancel();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        press_cancel();
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

void QtDialog::end(int value) {
  return_value_ = value;
  ending_ = true;
  if (dialog_ && dialog_->isVisible()) dialog_->done(value);
}

int QtDialog::run_modal() {
  if (!dialog_) return return_value_;
  ending_ = false;
  error_ = nullptr;
  if (closing_ && closing_()) {
    // No window is shown once the frame is closing: the dialog ends as Cancel would end it.
    press_cancel();
  } else {
    QWidget* owner = owner_ ? owner_() : nullptr;
    if (owner && dialog_->parentWidget() != owner)
      dialog_->setParent(owner, dialog_->windowFlags() | Qt::Dialog);
    QPointer<QDialog> guard = dialog_;
    dialog_->exec();
    if (!guard) return return_value_;
  }
  ending_ = false;
  if (error_) {
    std::exception_ptr e = error_;
    error_ = nullptr;
    std::rethrow_exception(e);
  }
  return return_value_;
}

void QtDialog::on(int control, DialogCallback callback) {
  callbacks_[control] = std::move(callback);
}

bool QtDialog::set_text(int control, std::string_view text) {
  QWidget* w = this->control(control);
  const QSignalBlocker block(w);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(to_qstring(text));
    return true;
  }
  if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(to_qstring(text));
    return true;
  }
  return false;
}

std::string QtDialog::text(int control) const {
  QWidget* w = this->control(control);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return to_std(edit->text());
  if (auto* label = qobject_cast<QLabel*>(w)) return to_std(label->text());
  return {};
}

bool QtDialog::set_checked(int control, bool on) {
  QWidget* w = this->control(control);
  const QSignalBlocker block(w);
  if (auto* box = qobject_cast<QCheckBox*>(w)) {
    box->setChecked(on);
    return true;
  }
  if (auto* radio = qobject_cast<QRadioButton*>(w)) {
    // An auto-exclusive radio refuses to be unchecked directly.
    const bool exclusive = radio->autoExclusive();
    if (!on && exclusive) radio->setAutoExclusive(false);
    radio->setChecked(on);
    if (!on && exclusive) radio->setAutoExclusive(true);
    return true;
  }
  return false;
}

bool QtDialog::checked(int control) const {
  QWidget* w = this->control(control);
  if (auto* box = qobject_cast<QCheckBox*>(w)) return box->isChecked();
  if (auto* radio = qobject_cast<QRadioButton*>(w)) return radio->isChecked();
  return false;
}

bool QtDialog::set_enabled(int control, bool on) {
  QWidget* w = this->control(control);
  if (!w) return false;
  w->setEnabled(on);
  return true;
}

bool QtDialog::set_scroll_range(int control, int min, int max, int page_step) {
  auto* bar = qobject_cast<QScrollBar*>(this->control(control));
  if (!bar || min > max) return false;
  const QSignalBlocker block(bar);
  bar->setRange(min, max);
  bar->setPageStep(std::max(page_step, 1));
  return true;
}

bool QtDialog::set_scroll_position(int control, int position) {
  auto* bar = qobject_cast<QScrollBar*>(this->control(control));
  if (!bar) return false;
  const QSignalBlocker block(bar);
  bar->setValue(position);  // clamped to the range
  return true;
}

int QtDialog::scroll_position(int control) const {
  auto* bar = qobject_cast<QScrollBar*>(this->control(control));
  return bar ? bar->value() : 0;
}

bool QtDialog::set_list_items(int control, const std::vector<std::string>& rows) {
  auto* list = qobject_cast<QListWidget*>(this->control(control));
  if (!list) return false;
  const QSignalBlocker block(list);
  list->clear();
  for (const auto& row : rows) list->addItem(to_qstring(row));
  return true;
}

bool QtDialog::set_list_selected(int control, int row, bool selected) {
  auto* list = qobject_cast<QListWidget*>(this->control(control));
  if (!list || row < 1 || row > list->count()) return false;
  const QSignalBlocker block(list);
  QListWidgetItem* item = list->item(row - 1);
  const bool single = list->selectionMode() == QAbstractItemView::SingleSelection ||
                      list->selectionMode() == QAbstractItemView::NoSelection;
  if (selected && single)
    list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
  else
    item->setSelected(selected);
  return true;
}

std::vector<int> QtDialog::list_selection(int control) const {
  std::vector<int> rows;
  auto* list = qobject_cast<QListWidget*>(this->control(control));
  if (!list) return rows;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected()) rows.push_back(i + 1);
  return rows;
}

}  // namespace varesko::qt

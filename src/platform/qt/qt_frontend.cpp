#include "platform/qt/qt_frontend.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalBlocker>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/qt/child_window.h"
#include "platform/qt/plot_view.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_frontend_impl.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/text_view.h"

namespace varesko {

std::unique_ptr<Frontend> make_qt_frontend(int& argc, char** argv) {
  std::unique_ptr<QApplication> app;
  if (!QCoreApplication::instance()) {
    app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varesko"));
  } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    throw std::runtime_error("The Qt front end needs a QApplication, not a QCoreApplication.");
  }
  // Qt takes the process locale from the environment; numbers in files and messages must not
  // follow a decimal-comma locale.
  std::setlocale(LC_NUMERIC, "C");
  return std::make_unique<qt::QtFrontend>(std::move(app));
}

namespace qt {

namespace {
constexpr int kMainTextWindow = 0;

QMessageBox::StandardButton standard_button(BoxAnswer a) {
  switch (a) {
    case BoxAnswer::ok:
      return QMessageBox::Ok;
    case BoxAnswer::cancel:
      return QMessageBox::Cancel;
    case BoxAnswer::yes:
      return QMessageBox::Yes;
    case BoxAnswer::no:
      return QMessageBox::No;
  }
  return QMessageBox::Ok;
}

std::vector<BoxAnswer> answers_of(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::ok:
      return {BoxAnswer::ok};
    case BoxButtons::yes_no:
      return {BoxAnswer::yes, BoxAnswer::no};
    case BoxButtons::ok_cancel:
      return {BoxAnswer::ok, BoxAnswer::cancel};
    case BoxButtons::yes_no_cancel:
      return {BoxAnswer::yes, BoxAnswer::no, BoxAnswer::cancel};
  }
  return {BoxAnswer::ok};
}

// The answer a box gives when it is closed without a button: Cancel, else No, else OK.
BoxAnswer escape_answer(const std::vector<BoxAnswer>& answers) {
  for (BoxAnswer a : {BoxAnswer::cancel, BoxAnswer::no})
    if (std::find(answers.begin(), answers.end(), a) != answers.end()) return a;
  return answers.front();
}

// The patterns of a filter: "*.med;*.MED" as {"*.med", "*.MED"}. "*.*" takes every file, as
// the chooser of the system the filters were written for takes it (here it would hide every
// name without a dot).
QStringList filter_patterns(const FileFilter& f) {
  QStringList patterns;
  for (const QString& p : to_qstring(f.patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString t = p.trimmed();
    if (!t.isEmpty()) patterns << (t == QStringLiteral("*.*") ? QStringLiteral("*") : t);
  }
  if (patterns.isEmpty()) patterns << QStringLiteral("*");
  return patterns;
}

bool takes_every_file(const QStringList& patterns) {
  return patterns.contains(QStringLiteral("*"));
}

// A filter as a Qt name filter "Caption (*.med *.MED)".
QString name_filter(const FileFilter& f) {
  return QStringLiteral("%1 (%2)").arg(to_qstring(f.caption).trimmed(),
                                       filter_patterns(f).join(QLatin1Char(' ')));
}

// True when the patterns show the file `name` of the folder (case aside), or, when no file of
// that name is there, any file of the folder.
bool shows_a_file(const QDir& folder, const QStringList& patterns, const QString& name) {
  if (!name.isEmpty() && folder.exists(name)) {
    for (const QString& p : patterns) {
      const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(p),
                                  QRegularExpression::CaseInsensitiveOption);
      if (re.match(name).hasMatch()) return true;
    }
    return false;
  }
  return !folder.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System).isEmpty();
}
}  // namespace

// ---------------------------------------------------------------------------------------------
FrameWindow::FrameWindow(QtFrontend& frontend) : frontend_(frontend) {}

void FrameWindow::closeEvent(QCloseEvent* event) {
  if (!frontend_.may_close()) {
    event->ignore();
    return;
  }
  frontend_.request_close();
  event->accept();
}

// ---------------------------------------------------------------------------------------------
QtFrontend::QtFrontend(std::unique_ptr<QApplication> owned_app) : owned_app_(std::move(owned_app)) {
  // The event loop ends when the commands have unwound after a close, not when the last
  // window disappears.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  clock_.start();
  // The event loop about to wait has painted every window: the next pass of a command that
  // does not wait is due keep_alive_ms from there.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      if (!busy_.active) windows_current();
    });

  frame_ = new FrameWindow(*this);
  frame_->setWindowTitle(QStringLiteral("Varesko"));
  mdi_ = new QMdiArea(frame_);
  frame_->setCentralWidget(mdi_);

  QSize size(1400, 1000);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size());
  frame_->resize(size);

  auto* text = new TextView;
  text->apply_config(text_config_);
  text_views_[kMainTextWindow] = text;
  add_child(text, to_qstring(text_config_.title));

  sync_menus();
  frame_->show();
}

QtFrontend::~QtFrontend() {
  for (auto& [id, view] : text_views_)
    if (view) view->cancel_read(WaitStatus::closed);
  delete frame_.data();
}

ChildWindow* QtFrontend::add_child(QWidget* widget, const QString& title) {
  auto* sub = new ChildWindow;
  sub->setWidget(widget);
  sub->setWindowTitle(title);
  mdi_->addSubWindow(sub);
  sub->show();
  fit_child(sub, widget->sizeHint());
  return sub;
}

void QtFrontend::fit_child(QMdiSubWindow* sub, QSize client) {
  // The client area takes the given size; a window wider than the area starts at its left
  // edge (the area places it right-aligned otherwise, partly out of sight).
  const QSize extra = sub->size() - sub->widget()->size();
  sub->resize(client + extra);
  sub->move(std::max(0, sub->x()), std::max(0, sub->y()));
}

// ---- menus -----------------------------------------------------------------------------------
void QtFrontend::set_about_text(std::string_view text) { about_text_ = std::string(text); }

bool QtFrontend::insert_menu(int menu, int item, int flags, std::string_view text,
                             MenuCommand command) {
  const bool ok = model_.insert(menu, item, flags, text, std::move(command));
  sync_menus();
  return ok;
}

bool QtFrontend::append_menu(int menu, int flags, std::string_view text, MenuCommand command) {
  const bool ok = model_.append(menu, flags, text, std::move(command));
  sync_menus();
  return ok;
}

bool QtFrontend::delete_menu(int menu, int item) {
  const bool ok = model_.remove(menu, item);
  sync_menus();
  return ok;
}

bool QtFrontend::modify_menu_flags(int menu, int item, int flags) {
  const bool ok = model_.modify_flags(menu, item, flags);
  sync_menus();
  return ok;
}

bool QtFrontend::modify_menu_string(int menu, int item, std::string_view text) {
  const bool ok = model_.modify_text(menu, item, text);
  sync_menus();
  return ok;
}

void QtFrontend::set_menu_refusals(const std::vector<MenuRefusal>& refused) {
  if (model_.set_refusals(refused)) sync_menus();
}

QMenu* QtFrontend::qmenu(int menu) const {
  if (menu < 1 || menu > static_cast<int>(menus_.size())) return nullptr;
  return menus_[menu - 1];
}

QAction* QtFrontend::qaction(int menu, int item) const {
  if (menu < 1 || menu > static_cast<int>(actions_.size())) return nullptr;
  const auto& items = actions_[menu - 1];
  if (item < 1 || item > static_cast<int>(items.size())) return nullptr;
  return items[item - 1];
}

void QtFrontend::sync_menus() {
  if (built_version_ == model_.version()) return;
  built_version_ = model_.version();
  // Flags and texts change often (items greyed around every plot): those are updated in
  // place; a change of the menus' shape rebuilds them.
  bool same_shape = static_cast<int>(menus_.size()) == model_.menu_count();
  for (int m = 0; same_shape && m < model_.menu_count(); ++m) {
    const auto& items = model_.menus()[m].items;
    same_shape = items.size() == actions_[m].size();
    for (std::size_t i = 0; same_shape && i < items.size(); ++i)
      same_shape = items[i].separator == actions_[m][i]->isSeparator();
  }
  if (same_shape)
    update_actions();
  else
    rebuild_menus();
}

void QtFrontend::apply_item(QAction* action, const MenuItem& item) {
  if (item.separator) return;
  action->setText(to_qstring(item.text));
  // An item the program refuses while a command waits is shown unavailable, with the reason
  // as its tip; its own flags show again when the wait ends.
  bool enabled = !item.grayed && item.refusal.empty();
  if (item.builtin == BuiltinAction::pause) enabled = enabled && !paused_;
  if (item.builtin == BuiltinAction::resume) enabled = enabled && paused_;
  action->setEnabled(enabled);
  action->setToolTip(to_display_text(item.refusal));
  // Only checked items are checkable, so unchecked ones draw no empty indicator.
  const QSignalBlocker block(action);
  action->setCheckable(item.checked);
  action->setChecked(item.checked);
}

void QtFrontend::update_actions() {
  for (int m = 0; m < model_.menu_count(); ++m) {
    const Menu& menu = model_.menus()[m];
    menus_[m]->setTitle(to_qstring(menu.title));
    for (std::size_t i = 0; i < menu.items.size(); ++i) apply_item(actions_[m][i], menu.items[i]);
  }
}

void QtFrontend::rebuild_menus() {
  QMenuBar* bar = frame_->menuBar();
  for (QMenu* old : menus_) {
    // The action being triggered may belong to an old menu: delete it later, after its
    // signal has returned, and let it call nothing any more.
    bar->removeAction(old->menuAction());
    for (QAction* a : old->actions()) a->disconnect(this);
    old->deleteLater();
  }
  menus_.clear();
  actions_.clear();
  for (int m = 0; m < model_.menu_count(); ++m) {
    const Menu& menu = model_.menus()[m];
    auto* qm = new QMenu(to_qstring(menu.title), bar);
    qm->setToolTipsVisible(true);  // the reason an item is refused
    bar->addMenu(qm);
    menus_.push_back(qm);
    std::vector<QAction*> items;
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
      const MenuItem& item = menu.items[i];
      QAction* a = item.separator ? qm->addSeparator() : qm->addAction(QString());
      apply_item(a, item);
      const int mi = m + 1;
      const int ii = static_cast<int>(i) + 1;
      if (!item.separator)
        connect(a, &QAction::triggered, this, [this, mi, ii] { item_triggered(mi, ii); });
      items.push_back(a);
    }
    actions_.push_back(std::move(items));
  }
}

void QtFrontend::item_triggered(int menu, int item) {
  const MenuItem* it = model_.item(menu, item);
  // Qt toggles a checkable action by itself; the check mark belongs to the program.
  if (QAction* a = qaction(menu, item)) {
    const QSignalBlocker block(a);
    a->setChecked(it && it->checked);
  }
  if (!it || !it->choosable() || closing_) return;
  // The command runs from the event loop, not from inside the menu's own signal handling:
  // it may wait in a nested loop or change the menus.
  if (it->builtin != BuiltinAction::none) {
    const BuiltinAction action = it->builtin;
    post_command(
        [this, action] { run_command([this, action](bool) { run_builtin(action); }, false); });
    return;
  }
  if (paused_) return;
  MenuCommand command = it->command;
  const bool checked = it->checked;
  post_command([this, command, checked] {
    if (!paused_) run_command(command, checked);
  });
}

void QtFrontend::post_command(std::function<void()> action) {
  QMetaObject::invokeMethod(
      this,
      [this, action = std::move(action)] {
        if (busy_.active)
          deferred_.push_back(action);  // never inside another command's keep_alive
        else
          action();
      },
      Qt::QueuedConnection);
}

void QtFrontend::run_builtin(BuiltinAction action) {
  auto active_text = [this]() -> TextView* {
    if (QMdiSubWindow* sub = mdi_->currentSubWindow())
      if (auto* tv = qobject_cast<TextView*>(sub->widget())) return tv;
    return text_view(kMainTextWindow);
  };
  switch (action) {
    case BuiltinAction::none:
    case BuiltinAction::print:  // removed by the program at start
    case BuiltinAction::save:
      break;
    case BuiltinAction::exit:
      // The frame window's close asks the program first.
      if (frame_) {
        frame_->close();
      } else if (may_close()) {
        request_close();
      }
      break;
    case BuiltinAction::copy:
      if (TextView* tv = active_text()) tv->copy();
      break;
    case BuiltinAction::select_all:
      if (TextView* tv = active_text()) tv->selectAll();
      break;
    case BuiltinAction::pause:
    case BuiltinAction::resume:
      paused_ = action == BuiltinAction::pause;
      update_actions();
      break;
    case BuiltinAction::cascade:
      mdi_->cascadeSubWindows();
      break;
    case BuiltinAction::tile:
      mdi_->tileSubWindows();
      break;
    case BuiltinAction::about:
      message_box("About Varesko", about_text_, BoxButtons::ok, BoxAnswer::ok);
      break;
  }
}

void QtFrontend::run_command(const MenuCommand& command, bool checked) {
  if (!command || closing_) return;
  ++depth_;
  windows_current();
  std::string error;
  try {
    command(checked);
  } catch (const std::exception& e) {
    error = e.what();
    if (error.empty()) error = "Unexpected error.";
  } catch (...) {
    error = "Unexpected error.";
  }
  if (!error.empty()) {
    if (closing_)
      std::fprintf(stderr, "Varesko: %s\n", error.c_str());
    else
      message_box("Varesko", error, BoxButtons::ok, BoxAnswer::ok);
  }
  // A plotting window that showed an older picture while the command ran paints its page now.
  if (frame_)
    for (PlotView* plot : frame_->findChildren<PlotView*>())
      if (plot->render_deferred()) plot->update();
  --depth_;
  maybe_quit();
}

double QtFrontend::now_ms() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }

namespace {

// The processor time this thread has used, in ms: what a pass costs the command, also on a
// machine whose other work keeps the thread waiting for a processor.
double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

void QtFrontend::windows_current() {
  const double now = now_ms();
  last_pass_ = now;
  next_keep_alive_ = now + keep_alive_ms;
  credit_ms_ = keep_alive_burst_ms;
  credit_at_ = now;
}

void QtFrontend::keep_alive() {
  if (!keep_alive_on_ || busy_.active || closing_) return;
  const double start = now_ms();
  if (start < next_keep_alive_) return;
  // The passes may take the share of the time, and a little more now and then (the first
  // paints of a window cost more than the later ones): a credit that grows with the time, up
  // to keep_alive_burst_ms, and pays for the passes. Whatever the credit, the windows are
  // never left longer than keep_alive_max_gap_ms: a pass costs little (the text window takes
  // the lines written since the last one in one edit, and nothing is rendered), so the
  // promise to the user is kept at any message level and on a loaded machine.
  credit_ms_ = std::min(keep_alive_burst_ms, credit_ms_ + keep_alive_share_ * (start - credit_at_));
  credit_at_ = start;
  if (credit_ms_ < 0 && start - last_pass_ < keep_alive_max_gap_ms) return;
  // Nothing is rendered in a pass (the plotting windows render finished pages on a worker
  // thread), so the text window's lines never wait for a plot.
  const double cpu_start = thread_cpu_ms();
  busy_.active = true;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  busy_.active = false;
  const double end = now_ms();
  passes_ms_ += end - start;
  // Charged by what the pass itself used: time spent waiting for a processor that other
  // programs hold is not the pass's cost.
  credit_ms_ -= thread_cpu_ms() - cpu_start;
  last_pass_ = end;
  next_keep_alive_ = end + keep_alive_ms;
  // Commands chosen during the pass wait in the queue until no command runs.
  for (auto& action : std::exchange(deferred_, {})) post_command(std::move(action));
}

void QtFrontend::request_close() {
  closing_ = true;
  for (auto& [id, view] : text_views_)
    if (view) view->cancel_read(WaitStatus::closed);
  if (frame_)
    for (PlotView* plot : frame_->findChildren<PlotView*>()) plot->cancel_wait(WaitStatus::closed);
  maybe_quit();
}

bool QtFrontend::may_close() {
  if (closing_) return true;
  if (asking_close_) return false;
  asking_close_ = true;
  const bool allowed = close_allowed();
  asking_close_ = false;
  return allowed;
}

void QtFrontend::maybe_quit() {
  if (closing_ && depth_ == 0 && in_run_) QCoreApplication::exit(0);
}

int QtFrontend::run() {
  if (closing_ && depth_ == 0) return 0;
  in_run_ = true;
  const int rc = QApplication::exec();
  in_run_ = false;
  return closing_ ? 0 : rc;
}

// ---- text windows ----------------------------------------------------------------------------
TextView* QtFrontend::text_view(int window) const {
  auto it = text_views_.find(window);
  return it == text_views_.end() ? nullptr : it->second.data();
}

void QtFrontend::configure_text_window(const TextWindowConfig& config) {
  text_config_ = config;
  TextView* view = text_view(kMainTextWindow);
  if (!view) return;
  view->apply_config(config);
  if (auto* sub = qobject_cast<QMdiSubWindow*>(view->parentWidget())) {
    sub->setWindowTitle(to_qstring(config.title));
    fit_child(sub, view->sizeHint());
  }
}

void QtFrontend::write_line(int window, std::string_view line) {
  if (TextView* view = text_view(window)) view->write_line(to_qstring(line));
  keep_alive();
}

WaitStatus QtFrontend::read_line(int window, std::string& line) {
  if (closing_) return WaitStatus::closed;
  TextView* view = text_view(window);
  if (!view) return WaitStatus::closed;  // no such window: no answer can come
  if (auto* sub = qobject_cast<QMdiSubWindow*>(view->parentWidget())) {
    sub->show();
    mdi_->setActiveSubWindow(sub);
  }
  return view->read_line(line);
}

void QtFrontend::clear_text_window(int window) {
  if (TextView* view = text_view(window)) view->clear_text();
}

int QtFrontend::open_text_window(std::string_view title) {
  const int id = next_text_window_++;
  auto* view = new TextView;
  TextWindowConfig config = text_config_;
  config.title = std::string(title);
  view->apply_config(config);
  text_views_[id] = view;
  ChildWindow* sub = add_child(view, to_qstring(title));
  mdi_->setActiveSubWindow(sub);
  return id;
}

void QtFrontend::close_text_window(int window) {
  if (window == kMainTextWindow) return;
  auto it = text_views_.find(window);
  if (it == text_views_.end()) return;
  QPointer<TextView> view = it->second;
  text_views_.erase(it);
  if (!view) return;
  view->cancel_read(WaitStatus::closed);
  if (auto* sub = qobject_cast<ChildWindow*>(view->parentWidget()))
    sub->close_from_program();
  else
    view->deleteLater();
}

// ---- message boxes, file chooser, dialogs ------------------------------------------------------
QWidget* QtFrontend::dialog_owner() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return frame_;
}

BoxAnswer QtFrontend::message_box(std::string_view title, std::string_view text,
                                  BoxButtons buttons, BoxAnswer default_button) {
  const std::vector<BoxAnswer> answers = answers_of(buttons);
  if (std::find(answers.begin(), answers.end(), default_button) == answers.end())
    default_button = answers.front();
  if (closing_) return default_button;  // no window is shown once the frame is closing

  QMessageBox box(dialog_owner());
  box.setIcon(QMessageBox::NoIcon);
  box.setWindowTitle(to_display_text(title));
  box.setTextFormat(Qt::PlainText);
  box.setText(to_display_text(text));
  QMessageBox::StandardButtons set;
  for (BoxAnswer a : answers) set |= standard_button(a);
  box.setStandardButtons(set);
  box.setDefaultButton(standard_button(default_button));
  const BoxAnswer escape = escape_answer(answers);
  box.setEscapeButton(standard_button(escape));
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (!clicked) return escape;
  switch (box.standardButton(clicked)) {
    case QMessageBox::Ok:
      return BoxAnswer::ok;
    case QMessageBox::Cancel:
      return BoxAnswer::cancel;
    case QMessageBox::Yes:
      return BoxAnswer::yes;
    case QMessageBox::No:
      return BoxAnswer::no;
    default:
      return escape;
  }
}

std::optional<std::string> QtFrontend::choose_file(std::string_view title,
                                                   const std::vector<FileFilter>& filters,
                                                   std::string_view start_name) {
  return run_chooser(title, filters, start_name, false);
}

std::optional<std::string> QtFrontend::choose_save_file(std::string_view title,
                                                        const std::vector<FileFilter>& filters,
                                                        std::string_view start_name) {
  return run_chooser(title, filters, start_name, true);
}

std::optional<std::string> QtFrontend::run_chooser(std::string_view title,
                                                   const std::vector<FileFilter>& filters,
                                                   std::string_view start_name, bool save) {
  if (closing_) return std::nullopt;
  QFileDialog dialog(dialog_owner(), to_qstring(title));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // The caller asks about a file that exists, after it has looked at what the file is.
  if (save) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Patterns match regardless of case (*.med finds DATA.MED).
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  QStringList names;
  for (const FileFilter& f : filters) names << name_filter(f);
  if (!names.isEmpty()) dialog.setNameFilters(names);

  const QString start = QFile::decodeName(std::string(start_name).c_str());
  QString folder, named;
  if (start.isEmpty()) {
    folder = chooser_folder_.isEmpty() ? QDir::currentPath() : chooser_folder_;
  } else {
    const QFileInfo info(QDir::current(), start);
    folder = info.absolutePath();
    named = info.fileName();
  }
  dialog.setDirectory(folder);
  if (!named.isEmpty()) dialog.selectFile(named);
  // The first filter is the one shown, unless it would hide the file named (or, with none, every
  // file of the folder) while the filter of all files is offered: the open chooser then starts on
  // that, so that the files it is meant to open are in view (the first filter stays offered).
  if (!save && filters.size() > 1) {
    const QDir dir(folder);
    if (!shows_a_file(dir, filter_patterns(filters.front()), named)) {
      for (std::size_t k = 1; k < filters.size(); ++k) {
        if (!takes_every_file(filter_patterns(filters[k]))) continue;
        dialog.selectNameFilter(names[static_cast<qsizetype>(k)]);
        break;
      }
    }
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  const QFileInfo file(chosen.front());
  // The process's current directory stays: names kept relative elsewhere keep their meaning.
  chooser_folder_ = file.absolutePath();
  return QFile::encodeName(file.absoluteFilePath()).toStdString();
}

std::unique_ptr<Dialog> QtFrontend::create_dialog(int resource) {
  QPointer<QtFrontend> self(this);
  return QtDialog::load(
      resource, [self]() -> QWidget* { return self ? self->dialog_owner() : nullptr; },
      [self] { return !self || self->closing_; });
}

void QtFrontend::beep(int, int) { QApplication::beep(); }

// ---- plotting windows --------------------------------------------------------------------------
std::unique_ptr<PlotWindow> QtFrontend::open_plot_window(std::string_view title, int width,
                                                         int height, PageSource& source) {
  const QSize size(std::clamp(width, 1, 16384), std::clamp(height, 1, 16384));
  auto* view = new PlotView(source, size, closing_, busy_);
  ChildWindow* sub = add_child(view, to_qstring(title));
  mdi_->setActiveSubWindow(sub);
  QPointer<QtFrontend> self(this);
  return std::make_unique<QtPlotWindow>(view, [self] {
    if (self) self->keep_alive();
  });
}

}  // namespace qt
}  // namespace varesko

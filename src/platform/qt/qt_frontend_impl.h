#pragma once
// The Qt front end: a QMainWindow with a QMdiArea holding the text windows and the plotting
// windows, a menu bar mirroring a MenuModel, message boxes, the file chooser and dialogs.
// Included by the factory and by the front end's own tests.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/menu_model.h"
#include "platform/qt/plot_view.h"

namespace varesko::qt {

class TextView;
class ChildWindow;
class QtFrontend;

// The frame window: closing it ends every pending wait.
class FrameWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit FrameWindow(QtFrontend& frontend);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QtFrontend& frontend_;
};

class QtFrontend final : public QObject, public Frontend {
  Q_OBJECT

 public:
  // owned_app: the QApplication the factory created, destroyed last; null when the caller
  // owns it (a test program).
  explicit QtFrontend(std::unique_ptr<QApplication> owned_app = nullptr);
  ~QtFrontend() override;

  // ---- Frontend
  void set_about_text(std::string_view text) override;
  bool insert_menu(int menu, int item, int flags, std::string_view text,
                   MenuCommand command) override;
  bool append_menu(int menu, int flags, std::string_view text, MenuCommand command) override;
  bool delete_menu(int menu, int item) override;
  bool modify_menu_flags(int menu, int item, int flags) override;
  bool modify_menu_string(int menu, int item, std::string_view text) override;
  void set_menu_refusals(const std::vector<MenuRefusal>& refused) override;

  void configure_text_window(const TextWindowConfig& config) override;
  void write_line(int window, std::string_view line) override;
  WaitStatus read_line(int window, std::string& line) override;
  void clear_text_window(int window) override;
  int open_text_window(std::string_view title) override;
  void close_text_window(int window) override;

  BoxAnswer message_box(std::string_view title, std::string_view text, BoxButtons buttons,
                        BoxAnswer default_button) override;
  std::optional<std::string> choose_file(std::string_view title,
                                         const std::vector<FileFilter>& filters,
                                         std::string_view start_name) override;
  std::optional<std::string> choose_save_file(std::string_view title,
                                              const std::vector<FileFilter>& filters,
                                              std::string_view start_name) override;
  std::unique_ptr<Dialog> create_dialog(int resource) override;
  void beep(int frequency_hz, int duration_ms) override;

  std::unique_ptr<PlotWindow> open_plot_window(std::string_view title, int width, int height,
                                               PageSource& source) override;

  int run() override;

  // ---- the frame's state (also what the front end's tests look at)
  QMainWindow* frame() const { return frame_; }
  QMdiArea* mdi_area() const { return mdi_; }
  const MenuModel& menu_model() const { return model_; }
  QMenu* qmenu(int menu) const;            // menus from 1
  QAction* qaction(int menu, int item) const;  // items from 1, separators count
  TextView* text_view(int window) const;
  bool closing() const { return closing_; }
  bool paused() const { return paused_; }
  int command_depth() const { return depth_; }
  const std::string& about_text() const { return about_text_; }

  // The frame window is closing (its close button or Exit): every pending wait ends with
  // WaitStatus::closed, and the event loop ends once the running commands have returned.
  void request_close();
  // True when the program may end at the user's request: the close query agrees (asked one at
  // a time; a close asked for while it is asked waits for its answer).
  bool may_close();

  // Keeps the windows painted while a command runs without waiting: called when a text line
  // is written and when a plotting window's page is complete. Every keep_alive_ms (so a line
  // shows within about keep_alive_ms of its writing), paint, timer and posted events are let
  // through, never user input, as long as the passes fit the share (1.5%) of the processor
  // time, with keep_alive_burst_ms to spare for a pass that costs more now and then; and at
  // least once every keep_alive_max_gap_ms whatever they cost. A pass renders nothing: a
  // finished page is rendered on a worker thread (PlotView::page_finished) and shown in the
  // pass after. A menu command chosen meanwhile runs after the command. Off, or another
  // share, only to measure and test it.
  void keep_alive();
  void set_keep_alive(bool on, double share = default_keep_alive_share) {
    keep_alive_on_ = on;
    keep_alive_share_ = share;
  }
  double keep_alive_share() const { return keep_alive_share_; }
  double keep_alive_total_ms() const { return passes_ms_; }  // every pass so far
  static constexpr int keep_alive_ms = 100;
  static constexpr double default_keep_alive_share = 0.015;
  static constexpr double keep_alive_burst_ms = 30;
  static constexpr double keep_alive_max_gap_ms = 150;

 private:
  bool asking_close_ = false;
  void sync_menus();
  void rebuild_menus();
  void update_actions();
  void apply_item(QAction* action, const MenuItem& item);
  void item_triggered(int menu, int item);
  void run_builtin(BuiltinAction action);
  void run_command(const MenuCommand& command, bool checked);
  // Runs action from the event loop, or after the running command when it comes up while
  // keep_alive lets events through.
  void post_command(std::function<void()> action);
  void maybe_quit();
  QWidget* dialog_owner() const;
  std::optional<std::string> run_chooser(std::string_view title,
                                         const std::vector<FileFilter>& filters,
                                         std::string_view start_name, bool save);
  ChildWindow* add_child(QWidget* widget, const QString& title);
  static void fit_child(QMdiSubWindow* sub, QSize client);

  std::unique_ptr<QApplication> owned_app_;  // destroyed last
  QPointer<FrameWindow> frame_;
  QMdiArea* mdi_ = nullptr;
  MenuModel model_;
  std::uint64_t built_version_ = ~std::uint64_t{0};
  std::vector<QMenu*> menus_;
  std::vector<std::vector<QAction*>> actions_;
  std::map<int, QPointer<TextView>> text_views_;
  TextWindowConfig text_config_;
  int next_text_window_ = 1;
  std::string about_text_;
  QString chooser_folder_;  // the folder of the file chosen last; empty before the first
  bool closing_ = false;
  bool paused_ = false;
  bool in_run_ = false;
  int depth_ = 0;  // menu commands running (nested ones included)

  double now_ms() const;  // by clock_
  bool keep_alive_on_ = true;
  double keep_alive_share_ = default_keep_alive_share;
  BusyPaint busy_;                // shared with the plotting windows
  QElapsedTimer clock_;           // started with the front end
  // The windows are painted as of now: a command starts or the event loop is about to wait.
  void windows_current();
  double passes_ms_ = 0;          // time every pass took
  double credit_ms_ = 0;          // what the passes may still take (below 0: none now)
  double credit_at_ = 0;          // now_ms() when the credit was last grown
  double next_keep_alive_ = 0;    // now_ms() of the next pass allowed
  double last_pass_ = 0;          // now_ms() when the windows were last painted
  std::vector<std::function<void()>> deferred_;  // commands that came up during a pass
};

}  // namespace varesko::qt

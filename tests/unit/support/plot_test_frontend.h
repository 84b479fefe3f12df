#pragma once
// A small fake front end for tests of the plot layer and of routines that plot: plotting
// windows that record what happened to them and answer cursor waits from a queue. Every other
// service does nothing (message boxes answer OK, reads report "closed").

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/frontend.h"

namespace varesko::test_support {

class PlotTestFrontend;

class FakePlotWindow : public PlotWindow {
 public:
  FakePlotWindow(PlotTestFrontend& frontend, std::string title, int width, int height,
                 PageSource& source)
      : frontend_(frontend),
        title(std::move(title)),
        width(width),
        height(height),
        source(source) {}
  ~FakePlotWindow() override;

  void page_changed() override { ++changes; }
  CursorAnswer wait_cursor(double x, double y) override;
  bool cursor_pending() const override { return pending_; }
  void activate() override {}

  PlotTestFrontend& frontend_;
  std::string title;
  int width, height;
  PageSource& source;
  int changes = 0;                  // page_changed calls
  int waits = 0;                    // cursor waits started
  double start_x = 0, start_y = 0;  // where the last wait put the cross-hair

 private:
  bool pending_ = false;
};

class PlotTestFrontend : public Frontend {
 public:
  // Answers of the coming cursor waits, in order. A wait with none left ends "closed".
  std::deque<CursorAnswer> answers;
  // Runs inside the next cursor wait (a command chosen while the cursor waits), then is cleared.
  std::function<void()> during_wait;
  bool refuse_windows = false;           // open_plot_window gives nothing
  std::vector<FakePlotWindow*> windows;  // the windows alive, oldest first
  int windows_destroyed = 0;

  static CursorAnswer key(double x, double y, int code, bool extended = false) {
    return CursorAnswer{WaitStatus::ok, x, y, code, extended};
  }
  static CursorAnswer status(WaitStatus s) { return CursorAnswer{s, 0, 0, 0, false}; }

  FakePlotWindow* window(const std::string& title) const {
    for (FakePlotWindow* w : windows) {
      if (w->title == title) return w;
    }
    return nullptr;
  }

  // ---- Frontend
  std::unique_ptr<PlotWindow> open_plot_window(std::string_view title, int width, int height,
                                               PageSource& source) override {
    if (refuse_windows) return nullptr;
    auto w = std::make_unique<FakePlotWindow>(*this, std::string(title), width, height, source);
    windows.push_back(w.get());
    return w;
  }
  void set_about_text(std::string_view) override {}
  bool insert_menu(int, int, int, std::string_view, MenuCommand) override { return true; }
  bool append_menu(int, int, std::string_view, MenuCommand) override { return true; }
  bool delete_menu(int, int) override { return true; }
  bool modify_menu_flags(int, int, int) override { return true; }
  bool modify_menu_string(int, int, std::string_view) override { return true; }
  void configure_text_window(const TextWindowConfig&) override {}
  void write_line(int, std::string_view) override {}
  WaitStatus read_line(int, std::string&) override { return WaitStatus::closed; }
  void clear_text_window(int) override {}
  int open_text_window(std::string_view) override { return 1; }
  void close_text_window(int) override {}
  BoxAnswer message_box(std::string_view, std::string_view, BoxButtons, BoxAnswer) override {
    return BoxAnswer::ok;
  }
  std::optional<std::string> choose_file(std::string_view, const std::vector<FileFilter>&,
                                         std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::string> choose_save_file(std::string_view, const std::vector<FileFilter>&,
                                              std::string_view) override {
    return std::nullopt;
  }
  std::unique_ptr<Dialog> create_dialog(int) override { return nullptr; }
  void beep(int, int) override {}
  int run() override { return 0; }
};

inline FakePlotWindow::~FakePlotWindow() {
  ++frontend_.windows_destroyed;
  std::erase(frontend_.windows, this);
}

inline CursorAnswer FakePlotWindow::wait_cursor(double x, double y) {
  if (pending_) return PlotTestFrontend::status(WaitStatus::busy);
  ++waits;
  start_x = x;
  start_y = y;
  pending_ = true;
  if (frontend_.during_wait) {
    auto nested = std::move(frontend_.during_wait);
    frontend_.during_wait = nullptr;
    nested();
  }
  pending_ = false;
  if (frontend_.answers.empty()) return PlotTestFrontend::status(WaitStatus::closed);
  CursorAnswer a = frontend_.answers.front();
  frontend_.answers.pop_front();
  return a;
}

}  // namespace varesko::test_support

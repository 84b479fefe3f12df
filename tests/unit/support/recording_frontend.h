/*
 * Tests queue typed answers with type() or by pushing an Answer directly; the code under test then
 * consumes them through read_line, while every write_line, window opening and closing is logged
 * for later checks. Message boxes return the caller's default button, file choosers return no
 * file, and no dialog or plot window is ever made.
 */
#pragma once
// A front end for unit tests: records the text-window traffic and answers typed-line reads
// from a queue. Everything else does nothing.

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/frontend.h"

namespace varesko::test {

class RecordingFrontend : public Frontend {
 public:
  struct Line {
    int window;
    std::string text;
    // Defaulted equality lets a test compare written with a list of expected Line values.
    bool operator==(const Line&) const = default;
  };
  struct Answer {
    WaitStatus status;
    std::string text;
  };

  std::vector<Line> written;                // every write_line, in order
  std::deque<Answer> answers;               // the answers of the next read_line calls
  std::vector<int> reads_from;              // the window of every read_line
  std::vector<std::string> opened_titles;   // titles of open_text_window, in order
  std::vector<int> closed_windows;          // ids passed to close_text_window

  // Queues a read that succeeds with this text; a read ending in another status needs an Answer
  // pushed to answers directly.
  void type(std::string text) { answers.push_back({WaitStatus::ok, std::move(text)}); }

  // Lines written to one window.
  std::vector<std::string> lines_of(int window) const {
    std::vector<std::string> out;
    for (const auto& l : written) {
      if (l.window == window) out.push_back(l.text);
    }
    return out;
  }

  // ---- Frontend
  void set_about_text(std::string_view) override {}
  bool insert_menu(int, int, int, std::string_view, MenuCommand) override { return true; }
  bool append_menu(int, int, std::string_view, MenuCommand) override { return true; }
  bool delete_menu(int, int) override { return true; }
  bool modify_menu_flags(int, int, int) override { return true; }
  bool modify_menu_string(int, int, std::string_view) override { return true; }

  void configure_text_window(const TextWindowConfig&) override {}
  void write_line(int window, std::string_view line) override {
    written.push_back({window, std::string(line)});
  }
  WaitStatus read_line(int window, std::string& line) override {
    // The window is recorded before the queue is checked, so reads_from also counts reads that
    // found no answer left.
    reads_from.push_back(window);
    // An empty queue reads as a closed window, which ends a prompt loop instead of blocking.
    if (answers.empty()) return WaitStatus::closed;
    Answer a = std::move(answers.front());
    answers.pop_front();
    line = std::move(a.text);
    return a.status;
  }
  void clear_text_window(int) override {}
  int open_text_window(std::string_view title) override {
    opened_titles.emplace_back(title);
    // Ids are 1-based positions in opened_titles and are never reused after a close: the third
    // open returns 3.
    return static_cast<int>(opened_titles.size());
  }
  void close_text_window(int window) override { closed_windows.push_back(window); }

  BoxAnswer message_box(std::string_view, std::string_view, BoxButtons,
                        BoxAnswer default_button) override {
    // Takes whatever the caller marked as default, so a prompt's default path runs unattended.
    return default_button;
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
  std::unique_ptr<PlotWindow> open_plot_window(std::string_view, int, int,
                                               PageSource&) override {
    return nullptr;
  }
  int run() override { return 0; }
};

}  // namespace varesko::test

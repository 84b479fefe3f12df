#pragma once
// The scripted front end: runs the program headless from a session script (session_script.h)
// and writes a transcript of what the user would have seen.
//
// Each action of the script answers one wait: at top level only `menu` actions run; while a
// typed-line read or a cursor wait is pending a `menu` action runs its command inside the wait
// (the menu bar stays live), while a message box, a file chooser or a dialog is pending only an
// answer to it fits. A wait whose kind differs from the next action, or a wait after the last
// action, ends the run with a message naming the script line and exit status 3.
//
// Transcript lines:
//   text-window lines as shown (a temporary window's lines after "[user] "), typed lines too
//   [box] title | text | answer           (line breaks in the text written as \n)
//   [dialog] number name | result         when the dialog ends
//   [choose] title | path-or-cancel       the path as the script gave it
//   [beep] hz ms
//   [plot] device-spec page N             when a page first receives drawing after it began
//   [error] script:line: message          the run ended on a script error
//
// In a test:
//   ScriptFrontend fe("menu \"Test\" \"Go\"\ntype \"42\"\n");
//   fe.insert_menu(2, 0, MENU_ENABLED, "Test", nullptr);
//   fe.append_menu(2, MENU_ENABLED, "Go", [&](bool) { ... fe.read_line(0, line) ... });
//   int status = fe.run();                // or fe.run_command([&] { routine(session); })
//   EXPECT_EQ(fe.transcript(), "42\n...");

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/menu_model.h"
#include "platform/script/session_script.h"

namespace varesko {

class TemplateDialog;
class ScriptPlotWindow;

struct ScriptOptions {
  std::string script_name = "session";      // names the script in messages
  std::shared_ptr<std::ostream> transcript;  // also written here, flushed at every line
  std::string snapshot_dir;                  // not empty: PNG of the page at every cursor wait
  bool errors_to_stderr = true;              // script errors also go to stderr
};

class ScriptFrontend final : public Frontend {
 public:
  explicit ScriptFrontend(std::string_view script, ScriptOptions options = {});
  ~ScriptFrontend() override;

  // ---- Frontend
  void set_about_text(std::string_view text) override;
  bool insert_menu(int menu, int item, int flags, std::string_view text,
                   MenuCommand command) override;
  bool append_menu(int menu, int flags, std::string_view text, MenuCommand command) override;
  bool delete_menu(int menu, int item) override;
  bool modify_menu_flags(int menu, int item, int flags) override;
  bool modify_menu_string(int menu, int item, std::string_view text) override;
  // Kept in the menu model; a script may still choose a refused item, whose command then says
  // why it does not run.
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
  // Answered by a `choose` action as the open chooser is; its transcript line is
  // "[save] title | answer".
  std::optional<std::string> choose_save_file(std::string_view title,
                                              const std::vector<FileFilter>& filters,
                                              std::string_view start_name) override;
  std::unique_ptr<Dialog> create_dialog(int resource) override;
  void beep(int frequency_hz, int duration_ms) override;

  std::unique_ptr<PlotWindow> open_plot_window(std::string_view title, int width, int height,
                                               PageSource& source) override;

  // Takes the script's actions in order until the last has run and the top level is reached
  // (0), "Exit" is chosen (0), or the script does not fit what the program waits for (3).
  int run() override;

  // ---- for tests and test programs
  // Runs a routine as a menu command is run (an exception ends it with an error box). Returns
  // -1 when it returned, else the exit status with which the script ended the run inside it.
  int run_command(const std::function<void()>& routine);
  const std::string& transcript() const { return transcript_; }
  const MenuModel& menus() const { return menus_; }
  const std::string& about_text() const { return about_text_; }
  const TextWindowConfig& text_window_config() const { return text_config_; }
  std::size_t actions_left() const { return actions_.size() - next_; }
  // The start name of every chooser shown, open and save, in order.
  const std::vector<std::string>& chooser_start_names() const { return chooser_starts_; }
  bool paused() const { return paused_; }

 private:
  friend class ScriptPlotWindow;
  enum class Wait { line, cursor, box, chooser, dialog };

  bool start();
  void emit(std::string_view line);
  [[noreturn]] void fail_at(int line, const std::string& message);
  // The action that answers a wait; menu actions met first run nested while the wait is a
  // typed line or a cursor. Nothing when *cancelled became true during a nested command.
  const ScriptAction* next_answer(Wait wait, const std::string& what,
                                  const bool* cancelled = nullptr);
  void choose_menu(const ScriptAction& action);
  void invoke(const MenuCommand& command, bool checked);
  void error_box(const std::string& what);
  int modal_loop(TemplateDialog& dialog);
  CursorAnswer cursor_wait(ScriptPlotWindow& window);
  void snapshot(ScriptPlotWindow& window);
  std::optional<std::string> chooser(std::string_view kind, std::string_view title,
                                     std::string_view start_name);

  ScriptOptions options_;
  std::vector<ScriptAction> actions_;
  std::size_t next_ = 0;
  int parse_error_line_ = 0;
  std::string parse_error_;
  bool ended_ = false;  // the script ended the run (Exit or an error)
  int end_status_ = 0;

  MenuModel menus_;
  std::string about_text_;
  TextWindowConfig text_config_;
  std::map<int, std::string> text_windows_;  // temporary windows by id, with their titles
  int next_window_id_ = 1;
  std::set<int> reads_pending_;
  bool paused_ = false;
  int snapshot_count_ = 0;
  std::filesystem::path chooser_folder_;  // the folder of the file chosen last
  std::vector<std::string> chooser_starts_;
  std::string transcript_;
};

// ---- the program's command line: the front end's own options

struct FrontendOptions {
  std::string script;      // --script FILE (empty: not given)
  std::string transcript;  // --transcript FILE
  std::string snapshots;   // --snapshots DIR
  std::vector<std::string> rest;  // everything else, argument 0 first
  std::string error;              // not empty: the command line is wrong
};

// Takes --script, --transcript and --snapshots (each followed by its value) out of argv.
FrontendOptions take_frontend_options(int argc, char** argv);

// Reads the script, opens the transcript (stdout when none is named) and makes the snapshot
// folder. Nothing, with `error` set, when one of them fails.
std::unique_ptr<ScriptFrontend> open_script_frontend(const FrontendOptions& options,
                                                     std::string& error);

}  // namespace varesko

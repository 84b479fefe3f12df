#include "platform/script/script_frontend.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/resources.h"
#include "platform/script/script_dialog.h"

namespace varesko {

namespace fs = std::filesystem;

namespace {

// Thrown from deep inside a wait to end the whole run: Exit chosen, or the script does not fit.
// Deliberately not a std::exception, so that nothing but the command wrapper and run() see it.
struct ScriptEnd {
  int status;
};

// A message-box text on one transcript line.
std::string one_line(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\n";
    } else if (text[i] == '\n') {
      out += "\\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

bool box_has(BoxButtons buttons, BoxAnswer answer) {
  switch (buttons) {
    case BoxButtons::ok: return answer == BoxAnswer::ok;
    case BoxButtons::ok_cancel: return answer == BoxAnswer::ok || answer == BoxAnswer::cancel;
    case BoxButtons::yes_no: return answer == BoxAnswer::yes || answer == BoxAnswer::no;
    case BoxButtons::yes_no_cancel:
      return answer == BoxAnswer::yes || answer == BoxAnswer::no || answer == BoxAnswer::cancel;
  }
  return false;
}

std::string_view buttons_text(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::ok: return "OK";
    case BoxButtons::ok_cancel: return "OK, Cancel";
    case BoxButtons::yes_no: return "Yes, No";
    case BoxButtons::yes_no_cancel: return "Yes, No, Cancel";
  }
  return "";
}

std::string_view action_word(const ScriptAction& a) {
  switch (a.kind) {
    case ActionKind::menu: return "a menu command";
    case ActionKind::type: return "a typed line";
    case ActionKind::key: return "a key at a plotting cursor";
    case ActionKind::choose: return "a file chooser's answer";
    case ActionKind::answer: return "a message box's answer";
    case ActionKind::dialog: return "a dialog action";
  }
  return "an action";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Plotting windows.

class ScriptPlotWindow final : public PlotWindow {
 public:
  ScriptPlotWindow(ScriptFrontend& frontend, std::string title, int width, int height,
                   PageSource& source)
      : frontend_(frontend), title_(std::move(title)), width_(width), height_(height),
        source_(source) {}

  void page_changed() override { note_page(); }

  CursorAnswer wait_cursor(double, double) override {
    CursorAnswer busy;
    if (pending_) {
      busy.status = WaitStatus::busy;
      return busy;
    }
    pending_ = true;
    cancelled_ = false;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{pending_};
    note_page();
    return frontend_.cursor_wait(*this);
  }

  bool cursor_pending() const override { return pending_; }
  void cancel_cursor() override {
    if (pending_) cancelled_ = true;
  }
  const bool& cancelled() const { return cancelled_; }
  void activate() override {}

  const std::string& title() const { return title_; }
  int width() const { return width_; }
  int height() const { return height_; }
  PageSource& source() { return source_; }

 private:
  // Writes "[plot] spec page N" once per page: at the first change after the page began.
  void note_page() {
    int page = source_.page_number();
    std::uint64_t version = source_.version();
    if (!seen_ || page != page_) {
      seen_ = true;
      page_ = page;
      page_version_ = version;
      written_ = false;
      return;
    }
    if (!written_ && version != page_version_) {
      written_ = true;
      frontend_.emit("[plot] " + source_.device_spec() + " page " + std::to_string(page));
    }
  }

  ScriptFrontend& frontend_;
  std::string title_;
  int width_;
  int height_;
  PageSource& source_;
  bool pending_ = false;
  bool cancelled_ = false;
  bool seen_ = false;
  int page_ = 0;
  std::uint64_t page_version_ = 0;
  bool written_ = false;
};

// ---------------------------------------------------------------------------------------------

ScriptFrontend::ScriptFrontend(std::string_view script, ScriptOptions options)
    : options_(std::move(options)) {
  ScriptParse parse = parse_session_script(script);
  if (parse.ok()) {
    actions_ = std::move(parse.actions);
  } else {
    parse_error_line_ = parse.error_line;
    parse_error_ = std::move(parse.error);
  }
}

ScriptFrontend::~ScriptFrontend() = default;

void ScriptFrontend::emit(std::string_view line) {
  transcript_.append(line);
  transcript_ += '\n';
  if (options_.transcript) {
    *options_.transcript << line << '\n';
    options_.transcript->flush();
  }
}

void ScriptFrontend::fail_at(int line, const std::string& message) {
  std::string where = options_.script_name + ":";
  if (line > 0) where += std::to_string(line) + ":";
  where += " ";
  emit("[error] " + where + message);
  if (options_.errors_to_stderr) std::cerr << where << message << std::endl;
  ended_ = true;
  end_status_ = 3;
  throw ScriptEnd{3};
}

// ---- menus

void ScriptFrontend::set_about_text(std::string_view text) { about_text_ = std::string(text); }

bool ScriptFrontend::insert_menu(int menu, int item, int flags, std::string_view text,
                                 MenuCommand command) {
  return menus_.insert(menu, item, flags, text, std::move(command));
}

bool ScriptFrontend::append_menu(int menu, int flags, std::string_view text, MenuCommand command) {
  return menus_.append(menu, flags, text, std::move(command));
}

bool ScriptFrontend::delete_menu(int menu, int item) { return menus_.remove(menu, item); }

bool ScriptFrontend::modify_menu_flags(int menu, int item, int flags) {
  return menus_.modify_flags(menu, item, flags);
}

bool ScriptFrontend::modify_menu_string(int menu, int item, std::string_view text) {
  return menus_.modify_text(menu, item, text);
}

// ---- text windows

void ScriptFrontend::configure_text_window(const TextWindowConfig& config) { text_config_ = config; }

void ScriptFrontend::write_line(int window, std::string_view line) {
  if (window == 0) {
    emit(line);
  } else {
    emit("[user] " + std::string(line));
  }
}

WaitStatus ScriptFrontend::read_line(int window, std::string& line) {
  if (window != 0 && !text_windows_.count(window)) return WaitStatus::closed;
  if (ended_) return WaitStatus::closed;
  if (!reads_pending_.insert(window).second) return WaitStatus::busy;
  struct Reset {
    std::set<int>& pending;
    int window;
    ~Reset() { pending.erase(window); }
  } reset{reads_pending_, window};
  std::string what = window == 0 ? std::string("a typed line")
                                 : "a typed line in the text window " + in_quotes(text_windows_[window]);
  const ScriptAction& a = *next_answer(Wait::line, what);
  line = a.text;
  write_line(window, a.text);
  return WaitStatus::ok;
}

void ScriptFrontend::clear_text_window(int) {}

int ScriptFrontend::open_text_window(std::string_view title) {
  int id = next_window_id_++;
  text_windows_[id] = std::string(title);
  return id;
}

void ScriptFrontend::close_text_window(int window) { text_windows_.erase(window); }

// ---- the waits

const ScriptAction* ScriptFrontend::next_answer(Wait wait, const std::string& what,
                                                const bool* cancelled) {
  for (;;) {
    if (cancelled && *cancelled) return nullptr;
    if (next_ >= actions_.size()) {
      int last = actions_.empty() ? 0 : actions_.back().line;
      fail_at(last, "the program waits for " + what + " after the script's last action");
    }
    const ScriptAction& a = actions_[next_];
    if (a.kind == ActionKind::menu && (wait == Wait::line || wait == Wait::cursor)) {
      ++next_;
      choose_menu(a);
      continue;
    }
    bool fits = (wait == Wait::line && a.kind == ActionKind::type) ||
                (wait == Wait::cursor && a.kind == ActionKind::key) ||
                (wait == Wait::box && a.kind == ActionKind::answer) ||
                (wait == Wait::chooser && a.kind == ActionKind::choose) ||
                (wait == Wait::dialog && a.kind == ActionKind::dialog);
    if (!fits)
      fail_at(a.line, "the program waits for " + what + ", not for " +
                          std::string(action_word(a)) + ": " + a.source);
    ++next_;
    return &a;
  }
}

void ScriptFrontend::choose_menu(const ScriptAction& a) {
  int m = a.menu_number;
  int i = a.item_number;
  std::string named = a.by_number ? "menu " + std::to_string(m) + " item " + std::to_string(i)
                                  : in_quotes(a.menu_title) + " " + in_quotes(a.item_text);
  if (!a.by_number) {
    auto hit = menus_.find(a.menu_title, a.item_text);
    if (!hit) fail_at(a.line, "there is no menu item " + named);
    m = hit->first;
    i = hit->second;
  }
  const MenuItem* item = menus_.item(m, i);
  if (!item) fail_at(a.line, "there is no " + named);
  if (item->separator) fail_at(a.line, named + " is a separator: it cannot be chosen");
  if (item->grayed) fail_at(a.line, named + " is grayed: it cannot be chosen");
  if (item->disabled) fail_at(a.line, named + " is disabled: it cannot be chosen");
  if (paused_ && item->builtin != BuiltinAction::resume)
    fail_at(a.line, "output is paused (State, Pause): only State, Resume can be chosen, not " + named);

  switch (item->builtin) {
    case BuiltinAction::exit:
      if (!close_allowed()) return;  // the program goes on
      ended_ = true;
      end_status_ = 0;
      throw ScriptEnd{0};
    case BuiltinAction::about:
      emit("[box] About Varesko | " + one_line(about_text_) + " | OK");
      return;
    case BuiltinAction::pause:
      paused_ = true;
      return;
    case BuiltinAction::resume:
      paused_ = false;
      return;
    case BuiltinAction::none:
      break;
    default:
      return;  // Print, Save, Copy, Select All, Cascade, Tile: nothing to do without a screen
  }
  // The command may change the menus: call a copy, not the item.
  MenuCommand command = item->command;
  bool checked = item->checked;
  if (command) invoke(command, checked);
}

void ScriptFrontend::invoke(const MenuCommand& command, bool checked) {
  try {
    command(checked);
  } catch (const ScriptEnd&) {
    throw;
  } catch (const std::exception& e) {
    error_box(e.what());
  } catch (...) {
    error_box("unknown error");
  }
}

void ScriptFrontend::error_box(const std::string& what) {
  emit("[box] Varesko | " + one_line("The command ended with an error: " + what) + " | OK");
}

bool ScriptFrontend::start() {
  if (parse_error_line_ > 0 && !ended_) {
    try {
      fail_at(parse_error_line_, parse_error_);
    } catch (const ScriptEnd&) {
    }
  }
  return !ended_;
}

int ScriptFrontend::run() {
  if (!start()) return end_status_;
  try {
    while (next_ < actions_.size()) {
      const ScriptAction& a = actions_[next_];
      if (a.kind != ActionKind::menu)
        fail_at(a.line, "nothing waits for " + std::string(action_word(a)) +
                            " (no command is running): " + a.source);
      ++next_;
      choose_menu(a);
    }
  } catch (const ScriptEnd& e) {
    return e.status;
  }
  return 0;
}

int ScriptFrontend::run_command(const std::function<void()>& routine) {
  if (!start()) return end_status_;
  try {
    invoke([&](bool) { routine(); }, false);
  } catch (const ScriptEnd& e) {
    return e.status;
  }
  return -1;
}

BoxAnswer ScriptFrontend::message_box(std::string_view title, std::string_view text,
                                      BoxButtons buttons, BoxAnswer default_button) {
  if (ended_) return default_button;
  std::string what = "an answer to the message box " + in_quotes(title) + " (" +
                     std::string(buttons_text(buttons)) + ")";
  const ScriptAction& a = *next_answer(Wait::box, what);
  if (!box_has(buttons, a.answer))
    fail_at(a.line, "the message box " + in_quotes(title) + " has the buttons " +
                        std::string(buttons_text(buttons)) + ", not " +
                        std::string(box_answer_name(a.answer)));
  emit("[box] " + std::string(title) + " | " + one_line(text) + " | " +
       std::string(box_answer_name(a.answer)));
  return a.answer;
}

std::optional<std::string> ScriptFrontend::choose_file(std::string_view title,
                                                       const std::vector<FileFilter>&,
                                                       std::string_view start_name) {
  return chooser("choose", title, start_name);
}

std::optional<std::string> ScriptFrontend::choose_save_file(std::string_view title,
                                                            const std::vector<FileFilter>&,
                                                            std::string_view start_name) {
  return chooser("save", title, start_name);
}

std::optional<std::string> ScriptFrontend::chooser(std::string_view kind, std::string_view title,
                                                   std::string_view start_name) {
  if (ended_) return std::nullopt;
  chooser_starts_.emplace_back(start_name);
  const ScriptAction& a = *next_answer(Wait::chooser, "a file in the chooser " + in_quotes(title));
  const std::string line = "[" + std::string(kind) + "] " + std::string(title) + " | ";
  if (a.cancel) {
    emit(line + "cancel");
    return std::nullopt;
  }
  // A relative answer is typed in the folder the chooser shows: the start name's, else the
  // folder of the file chosen last, else the current directory.
  std::error_code ec;
  fs::path shown = fs::current_path(ec);
  if (!start_name.empty()) {
    shown = (shown / fs::path(std::string(start_name))).parent_path();
  } else if (!chooser_folder_.empty()) {
    shown = chooser_folder_;
  }
  fs::path path = a.text;
  if (path.is_relative()) path = shown / path;
  path = path.lexically_normal();
  if (!path.has_filename()) fail_at(a.line, "choose " + in_quotes(a.text) + " names no file");
  const fs::path folder = path.parent_path();
  // As the chooser does: a typed name must lie in a folder that exists. The current directory
  // stays as it is.
  if (!fs::is_directory(folder, ec))
    fail_at(a.line, "choose " + in_quotes(a.text) + ": its folder " + folder.string() +
                        " does not exist");
  chooser_folder_ = folder;
  emit(line + a.text);
  return path.string();
}

void ScriptFrontend::beep(int frequency_hz, int duration_ms) {
  emit("[beep] " + std::to_string(frequency_hz) + " " + std::to_string(duration_ms));
}

// ---- dialogs

std::unique_ptr<Dialog> ScriptFrontend::create_dialog(int resource) {
  const DialogResource* r = find_dialog_resource(resource);
  if (!r) return nullptr;
  std::string_view ui = dialog_template(*r);
  if (ui.empty()) return nullptr;
  std::string error;
  auto layout = parse_dialog_template(ui, &error);
  if (!layout) {
    std::cerr << "dialog template " << r->file << ": " << error << std::endl;
    return nullptr;
  }
  return std::make_unique<TemplateDialog>(resource, r->name, std::move(*layout),
                                          [this](TemplateDialog& d) { return modal_loop(d); });
}

int ScriptFrontend::modal_loop(TemplateDialog& d) {
  if (ended_) return d.result();
  std::string what = "an action in dialog " + std::to_string(d.resource()) + " " + d.name();
  while (!d.ended()) {
    const ScriptAction& a = *next_answer(Wait::dialog, what);
    std::string why;
    switch (a.verb) {
      case DialogVerb::set: why = d.user_type(a.control, a.text); break;
      case DialogVerb::check: why = d.user_check(a.control, a.on); break;
      case DialogVerb::select: why = d.user_select(a.control, a.row); break;
      case DialogVerb::deselect: why = d.user_deselect(a.control, a.row); break;
      case DialogVerb::press:
      case DialogVerb::ok:
      case DialogVerb::cancel: why = d.user_press(a.control); break;
    }
    if (!why.empty()) fail_at(a.line, why);
  }
  emit("[dialog] " + std::to_string(d.resource()) + " " + d.name() + " | " +
       std::to_string(d.result()));
  return d.result();
}

// ---- plotting windows

std::unique_ptr<PlotWindow> ScriptFrontend::open_plot_window(std::string_view title, int width,
                                                             int height, PageSource& source) {
  return std::make_unique<ScriptPlotWindow>(*this, std::string(title), width, height, source);
}

CursorAnswer ScriptFrontend::cursor_wait(ScriptPlotWindow& window) {
  CursorAnswer answer;
  if (ended_) return answer;  // closed
  snapshot(window);
  const ScriptAction* a = next_answer(
      Wait::cursor, "a key at the cursor of " + in_quotes(window.title()), &window.cancelled());
  if (!a) return answer;  // the window was closed by a command run inside the wait
  answer.status = WaitStatus::ok;
  answer.x = a->x;
  answer.y = a->y;
  answer.key = a->key;
  answer.extended = a->extended;
  return answer;
}

void ScriptFrontend::snapshot(ScriptPlotWindow& window) {
  if (options_.snapshot_dir.empty()) return;
  char name[32];
  std::snprintf(name, sizeof name, "%04d-page%d.png", ++snapshot_count_,
                window.source().page_number());
  std::string path = (fs::path(options_.snapshot_dir) / name).string();
  if (!window.source().render_png(path, window.width(), window.height()))
    std::cerr << "could not write the snapshot " << path << std::endl;
}

// ---- the command line

FrontendOptions take_frontend_options(int argc, char** argv) {
  FrontendOptions o;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    std::string* target = nullptr;
    if (i > 0 && arg == "--script") target = &o.script;
    if (i > 0 && arg == "--transcript") target = &o.transcript;
    if (i > 0 && arg == "--snapshots") target = &o.snapshots;
    if (!target) {
      o.rest.emplace_back(arg);
      continue;
    }
    if (i + 1 >= argc || !argv[i + 1] || !*argv[i + 1]) {
      o.error = std::string(arg) + " needs a value";
      return o;
    }
    *target = argv[++i];
  }
  if (o.script.empty() && (!o.transcript.empty() || !o.snapshots.empty()))
    o.error = "--transcript and --snapshots go with --script";
  return o;
}

std::unique_ptr<ScriptFrontend> open_script_frontend(const FrontendOptions& o,
                                                     std::string& error) {
  std::ifstream in(o.script, std::ios::binary);
  if (!in) {
    error = "cannot read the session script " + o.script;
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = "cannot read the session script " + o.script;
    return nullptr;
  }
  ScriptOptions options;
  options.script_name = o.script;
  if (o.transcript.empty()) {
    options.transcript = std::shared_ptr<std::ostream>(&std::cout, [](std::ostream*) {});
  } else {
    auto file = std::make_shared<std::ofstream>(o.transcript, std::ios::binary | std::ios::trunc);
    if (!*file) {
      error = "cannot write the transcript " + o.transcript;
      return nullptr;
    }
    options.transcript = std::move(file);
  }
  if (!o.snapshots.empty()) {
    std::error_code ec;
    fs::create_directories(o.snapshots, ec);
    if (ec || !fs::is_directory(o.snapshots)) {
      error = "cannot make the snapshot folder " + o.snapshots;
      return nullptr;
    }
    // Made absolute now: a file chooser may change the current directory later.
    options.snapshot_dir = fs::absolute(o.snapshots, ec).string();
    if (ec) options.snapshot_dir = o.snapshots;
  }
  return std::make_unique<ScriptFrontend>(text.str(), std::move(options));
}

}  // namespace varesko

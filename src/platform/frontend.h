#pragma once
// The one interface between the routines and the user: the frame window and its menus, text
// windows, message boxes, the file chooser, dialogs, plotting windows and the beep.
//
// Two implementations: the Qt front end (platform/qt) and the scripted front end
// (platform/script), which runs a session script headless and writes a transcript.
//
// Everything runs on one thread. The waits (a typed line, a key at a plotting cursor) run a
// nested event loop: the menu bar stays live and another command may run inside the wait.
// Only one typed-line read per text window and one cursor wait per plotting window may be
// pending; a further one fails at once with WaitStatus::busy.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varesko {

// ---------------------------------------------------------------------------------------------
// Menus. Menus and items are numbered from 1 in the order in which they stand; separators count.
// Item 0 of a menu is its title: inserting item 0 creates a top-level menu at that position.
enum MenuFlags : int {
  MENU_GRAYED = 1,
  MENU_DISABLED = 2,  // a heading that cannot be chosen and is not drawn grayed
  MENU_ENABLED = 4,
  MENU_SEPARATOR = 8,
  MENU_CHECKED = 16,
  MENU_UNCHECKED = 32,
  MENU_ENABLED_CHECKED = 20,
  MENU_ENABLED_UNCHECKED = 36,
};

// A menu command: called with true when its item carries a check mark.
using MenuCommand = std::function<void(bool checked)>;

// An item the program would refuse now (a command waits and holds what the item's command
// would change), with the line that says why and how to end the wait.
struct MenuRefusal {
  int menu = 0;
  int item = 0;
  std::string reason;
  bool operator==(const MenuRefusal&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Waits.
enum class WaitStatus {
  ok,      // the wait was answered
  busy,    // another wait of the same kind is already pending on that window
  closed,  // the frame window was closed (or the session script ended): no answer will come
};

// ---------------------------------------------------------------------------------------------
// Text windows. Window 0 is the main text window; temporary windows get ids from 1 up.
struct TextWindowConfig {
  int rows = 500;        // rows of scroll-back
  int cols = 110;        // text columns
  std::string title = "Varesko Text Window";
  std::uint32_t text_rgb = 0x000000;
  std::uint32_t background_rgb = 0xFFFFBF;  // red 255, green 255, blue 191
  bool wrap = true;                         // lines wrap at the right edge
};

// ---------------------------------------------------------------------------------------------
// Message boxes.
enum class BoxButtons { ok, yes_no, ok_cancel, yes_no_cancel };
enum class BoxAnswer { ok, cancel, yes, no };

// ---------------------------------------------------------------------------------------------
// File chooser: an ordered list of filters, each a caption and ";"-separated patterns such as
// "*.med;*.MED". Patterns match case-insensitively.
struct FileFilter {
  std::string caption;
  std::string patterns;
};

// ---------------------------------------------------------------------------------------------
// Dialogs, created from a dialog template by resource number. Controls are addressed by their
// control number. Setting a value from the program never fires a callback; the user's actions
// (typing in an edit, moving a scroll bar, ticking a box, pressing a button, choosing a list
// row) fire the callback bound to that control.
class Dialog;
using DialogCallback = std::function<void(Dialog& dialog, int control)>;

class Dialog {
 public:
  virtual ~Dialog() = default;

  virtual int resource() const = 0;
  virtual std::string name() const = 0;  // the resource name, e.g. "IDD_getysclfac"

  // Each setter and getter returns false (or an empty/zero value) for a control that the
  // template does not have or that is of another kind.
  virtual bool set_text(int control, std::string_view text) = 0;   // edits and labels
  virtual std::string text(int control) const = 0;
  virtual bool set_checked(int control, bool on) = 0;               // check boxes and radios
  virtual bool checked(int control) const = 0;
  virtual bool set_enabled(int control, bool on) = 0;
  virtual bool set_scroll_range(int control, int min, int max, int page_step) = 0;
  virtual bool set_scroll_position(int control, int position) = 0;
  virtual int scroll_position(int control) const = 0;
  virtual bool set_list_items(int control, const std::vector<std::string>& rows) = 0;
  virtual bool set_list_selected(int control, int row, bool selected) = 0;  // row from 1
  virtual std::vector<int> list_selection(int control) const = 0;          // rows from 1

  // Binds the callback of a control. A push button without a callback ends the dialog with
  // its control number.
  virtual void on(int control, DialogCallback callback) = 0;

  // Shows the dialog modally and returns the value it ended with.
  virtual int run_modal() = 0;
  // Inside a callback: the value run_modal returns, and ending the dialog with a value.
  virtual void set_return(int value) = 0;
  virtual void end(int value) = 0;
};

// ---------------------------------------------------------------------------------------------
// Plotting windows. The plot layer owns the display lists and renders them; the front end owns
// the window, paints what the renderer gives it and runs the cursor wait.

// Map between the world coordinates of the page and pixels of the rendered image (origin at
// the top left, pixel i covering [i, i+1)).
struct ViewMap {
  double vx1 = 0, vx2 = 1, vy1 = 0, vy2 = 1;  // viewport in pixels, y measured from the bottom
  double wx1 = 0, wx2 = 1, wy1 = 0, wy2 = 1;  // world window
  int height = 1;                             // image height in pixels
  bool valid = false;                         // false until a page with a window was drawn

  double to_world_x(double px) const { return wx1 + (px - vx1) * (wx2 - wx1) / (vx2 - vx1); }
  double to_world_y(double py) const {
    return wy1 + ((height - py) - vy1) * (wy2 - wy1) / (vy2 - vy1);
  }
  double to_pixel_x(double wx) const { return vx1 + (wx - wx1) * (vx2 - vx1) / (wx2 - wx1); }
  double to_pixel_y(double wy) const {
    return height - (vy1 + (wy - wy1) * (vy2 - vy1) / (wy2 - wy1));
  }
};

// An image rendered from a page: 8-bit RGB rows, top row first.
struct RenderedPage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes
  ViewMap map;
};

// Implemented by the plot layer for each screen device.
class PageSource {
 public:
  virtual ~PageSource() = default;
  // Increases whenever the current page changes (drawing calls, a new page).
  virtual std::uint64_t version() const = 0;
  // Renders the current page at the given pixel size.
  virtual RenderedPage render(int width, int height) const = 0;
  // The same, shared: a source that keeps its pictures hands one out without copying it.
  virtual std::shared_ptr<const RenderedPage> render_shared(int width, int height) const {
    return std::make_shared<const RenderedPage>(render(width, height));
  }
  // The render of the current page as a job that may run on another thread: it holds a copy of
  // what it needs, so the page may change meanwhile. Empty when the source hands out none (the
  // caller then renders with render()).
  virtual std::function<RenderedPage()> render_job(int width, int height) const { return {}; }
  // Writes the current page as a PNG file of the given size; false on failure.
  virtual bool render_png(const std::string& path, int width, int height) const = 0;
  // The device string the window was opened with, e.g. "Varesko Main Graphics Window/W9".
  virtual std::string device_spec() const = 0;
  // The number of the current page, counted from 1.
  virtual int page_number() const = 0;
};

// Key codes of the cursor wait: printable characters as themselves, Enter 13, Tab 9, Esc 27,
// Ctrl-A..Ctrl-Z 1..26, mouse buttons left, middle, right as 'A', 'D', 'X'. An extended key
// (function and cursor keys) has extended = true and its code in key: F1..F10 59..68, F11 133,
// F12 134, Home 71, Up 72, PgUp 73, Left 75, Right 77, End 79, Down 80, PgDn 81, Insert 82,
// Delete 83. The plot layer hands an extended key to its callers as two keys: 0, then the code.
struct CursorAnswer {
  WaitStatus status = WaitStatus::closed;
  double x = 0;  // world coordinates of the cross-hair when the key was pressed
  double y = 0;
  int key = 0;
  bool extended = false;
};

class PlotWindow {
 public:
  virtual ~PlotWindow() = default;
  // The page changed: repaint when convenient (the front end may coalesce repaints).
  virtual void page_changed() = 0;
  // The current page is complete and a new one is about to begin: a front end may show it now,
  // even in the middle of a command that does not wait.
  virtual void page_finished() {}
  // Waits for a key at the cross-hair, which starts at world (x, y).
  virtual CursorAnswer wait_cursor(double x, double y) = 0;
  // True while a cursor wait is pending on this window.
  virtual bool cursor_pending() const = 0;
  // Ends a pending cursor wait with WaitStatus::closed (the device is being closed by a command
  // run inside the wait); the wait returns as soon as that command has returned.
  virtual void cancel_cursor() {}
  // Makes the window the active child window.
  virtual void activate() = 0;
};

// ---------------------------------------------------------------------------------------------
class Frontend {
 public:
  virtual ~Frontend() = default;

  // ---- frame and menus
  virtual void set_about_text(std::string_view text) = 0;
  virtual bool insert_menu(int menu, int item, int flags, std::string_view text,
                           MenuCommand command) = 0;
  virtual bool append_menu(int menu, int flags, std::string_view text, MenuCommand command) = 0;
  virtual bool delete_menu(int menu, int item) = 0;
  virtual bool modify_menu_flags(int menu, int item, int flags) = 0;
  virtual bool modify_menu_string(int menu, int item, std::string_view text) = 0;
  // The items the program would refuse now; every other item is not refused. A refusal lies
  // over the item's own flags and leaves them as they are: a front end may show the item
  // unavailable while it lasts (the Qt windows do, with the reason as its tip). Choosing it
  // still calls its command, which then says why it does not run.
  virtual void set_menu_refusals(const std::vector<MenuRefusal>&) {}

  // ---- text windows
  virtual void configure_text_window(const TextWindowConfig& config) = 0;
  // Writes one line (without its line end) to a text window.
  virtual void write_line(int window, std::string_view line) = 0;
  // Waits for one line typed in the window and ended by Enter; the line has no line end.
  virtual WaitStatus read_line(int window, std::string& line) = 0;
  virtual void clear_text_window(int window) = 0;
  // A temporary text window (a file opened as "user"); returns its id (1 or more).
  virtual int open_text_window(std::string_view title) = 0;
  virtual void close_text_window(int window) = 0;

  // ---- message boxes, file chooser, dialogs, beep
  virtual BoxAnswer message_box(std::string_view title, std::string_view text,
                                BoxButtons buttons, BoxAnswer default_button) = 0;
  // File choosers. Each opens in the folder of start_name (a name without a folder: the
  // current directory) with its file name filled in; with no start name, in the folder of the
  // file chosen last (at first the current directory). A typed name is taken in the folder
  // shown and need not exist, but its folder must. Returns the chosen file's absolute name, or
  // nothing on cancel. Choosing never changes the current directory.
  //
  // The open chooser: picks a file to read.
  virtual std::optional<std::string> choose_file(std::string_view title,
                                                 const std::vector<FileFilter>& filters,
                                                 std::string_view start_name) = 0;
  // The save chooser: names an output. It asks nothing about a file that exists; the caller
  // refuses its own inputs and asks before replacing a file (core/file_choosers.h).
  virtual std::optional<std::string> choose_save_file(std::string_view title,
                                                      const std::vector<FileFilter>& filters,
                                                      std::string_view start_name) = 0;
  // Nothing when the resource number has no template.
  virtual std::unique_ptr<Dialog> create_dialog(int resource) = 0;
  virtual void beep(int frequency_hz, int duration_ms) = 0;

  // ---- plotting windows: one per screen device, titled with the device text before the "/"
  virtual std::unique_ptr<PlotWindow> open_plot_window(std::string_view title, int width,
                                                       int height, PageSource& source) = 0;

  // ---- the event loop: returns the program's exit status once the frame window is closed
  // (or the session script has ended).
  virtual int run() = 0;

  // ---- the end at the user's request (Exit, or closing the frame window): the query is
  // asked first, and false keeps the program running. Without a query the program ends.
  void set_close_query(std::function<bool()> query) { close_query_ = std::move(query); }

 protected:
  bool close_allowed() const { return !close_query_ || close_query_(); }

 private:
  std::function<bool()> close_query_;
};

}  // namespace varesko

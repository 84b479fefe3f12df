#pragma once
// The PGPLOT-style calls the system draws with, over giza.
//
// Up to 8 devices are open at once, each with its own colour table, colour index and character
// height; pgopen selects the new device and pgslct switches. Every device is a display list:
// the calls are recorded, never drawn at once, and cut into pages at pgpage, pgenv and pgeras.
//   - Screen devices (W9 800x600, WV 640x480, WS 800x600, WX 1200x768, WZ 1280x1024; XW,
//     XWINDOW, XS and XSERVE as W9) are plotting windows of the front end, titled with the text
//     before the last "/" of the device string. The window paints the current page,
//     which the device renders through giza's off-screen PNG device (PageSource).
//   - File devices (PS monochrome PostScript, CPS colour PostScript, HJ HP LaserJet raster at
//     150 dpi) are drawn when they are closed, into a temporary file in the target folder that
//     is then renamed to exactly the name before the "/".
// Only one giza device is open at any moment, and only while a page is replayed, so giza's
// global state never leaks into the program.
//
// Strings pass filter_plot_text (plot_text.h) when they are recorded; the display lists hold
// them as giza gets them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/frontend.h"

namespace varesko {

enum class PlotCallKind { scr, sci, sch, env, lab, mtxt, ptxt, line, pt, move, draw };
std::string_view to_string(PlotCallKind kind);

// One recorded call. num holds the scalar arguments in PGPLOT's order:
//   scr  {ci, red, green, blue}        sci  {ci}            sch {size}
//   env  {xmin, xmax, ymin, ymax, just, axis}
//   lab  {}       (xlabel, ylabel, text = top label)
//   mtxt {disp, coord, fjust}          (side, text)
//   ptxt {x, y, angle, fjust}          (text)
//   line {}       (x, y: the points)
//   pt   {symbol} (x, y: the points)   pgpoint records as pt
//   move {x, y}   draw {x, y}
struct PlotCall {
  PlotCallKind kind = PlotCallKind::move;
  std::vector<float> num;
  std::vector<float> x, y;
  std::string side;
  std::string xlabel, ylabel;
  std::string text;
  int ci = 1;       // colour index in force for the call (after it, for sci)
  float ch = 1.0f;  // character height in force for the call (after it, for sch)

  bool draws() const;  // false for the state calls scr, sci, sch and move
  bool operator==(const PlotCall&) const = default;
};

struct PlotColour {
  float r = 0, g = 0, b = 0;  // 0..1
  bool operator==(const PlotColour&) const = default;
};

// The frame set by the last pgenv: kept across pages, since pgpage and pgeras leave the
// viewport and window as they are.
struct PlotFrame {
  float xmin = 0, xmax = 1, ymin = 0, ymax = 1;
  int just = 0, axis = 0;
  float ch = 1.0f;  // character height at the pgenv (it sets the standard viewport's margins)
  bool operator==(const PlotFrame&) const = default;
};

inline constexpr int plot_colour_count = 256;  // colour indices 0..255

// The state of a device at some moment.
struct PlotState {
  std::array<PlotColour, plot_colour_count> colours{};  // PGPLOT's default table at open
  int ci = 1;
  float ch = 1.0f;
  std::optional<PlotFrame> frame;
  std::optional<std::pair<float, float>> pen;  // world position of the pen

  PlotState();
  bool operator==(const PlotState&) const = default;
};

// How a page began.
enum class PageCut { open, page, eras, env };

struct PlotPage {
  int number = 1;  // counted from 1 on its device
  PageCut cut = PageCut::open;
  PlotState start;  // state in force when the page began
  std::vector<PlotCall> calls;

  bool has_drawing() const;
  int count(PlotCallKind kind) const;
  const PlotCall* first(PlotCallKind kind) const;  // nullptr when there is none
  const PlotCall* last(PlotCallKind kind) const;
  std::vector<const PlotCall*> all(PlotCallKind kind) const;
  // Every drawn string in order: pglab's x label, y label and top label, pgmtxt and pgptxt
  // texts (filtered).
  std::vector<std::string> texts() const;
  // The same picture: the same state at the start and the same calls (number and cut aside).
  bool draws_like(const PlotPage& other) const {
    return start == other.start && calls == other.calls;
  }
};

enum class PlotDeviceType { W9, WV, WS, WX, WZ, PS, CPS, HJ };

class Plot;

// A device: its display list and, for a screen device, its window and the renderer the window
// paints from. Read-only to everyone but Plot.
class PlotDevice : public PageSource {
 public:
  ~PlotDevice() override;

  int id() const { return id_; }
  const std::string& spec() const { return spec_; }  // as given to pgopen
  PlotDeviceType type() const { return type_; }
  bool is_screen() const;
  const std::string& title() const { return title_; }          // screen devices
  const std::string& file_name() const { return file_name_; }  // file devices: absolute path
  int width() const { return width_; }  // screen window size in pixels; 0 for files
  int height() const { return height_; }
  PlotWindow* window() const { return window_.get(); }

  // Pages kept: every page of a file device; the last 16 of a screen device (their numbers
  // go on counting).
  const std::vector<PlotPage>& pages() const { return pages_; }
  const PlotPage& page() const { return pages_.back(); }  // the current page
  const PlotState& state() const { return state_; }       // the state in force now
  int colour_index() const { return state_.ci; }
  float char_height() const { return state_.ch; }
  PlotColour colour(int ci) const;
  bool ask() const { return ask_; }

  // ---- PageSource
  std::uint64_t version() const override { return version_; }
  RenderedPage render(int width, int height) const override;
  std::shared_ptr<const RenderedPage> render_shared(int width, int height) const override;
  std::function<RenderedPage()> render_job(int width, int height) const override;
  bool render_png(const std::string& path, int width, int height) const override;
  std::string device_spec() const override { return spec_; }
  int page_number() const override { return pages_.back().number; }

 private:
  friend class Plot;
  PlotDevice() = default;

  int id_ = 0;
  std::string spec_;
  PlotDeviceType type_ = PlotDeviceType::W9;
  std::string title_;
  std::string file_name_;
  std::string temp_name_;  // file devices: the temporary file in the target folder
  int temp_fd_ = -1;       // held open (and so locked) until the file is renamed or removed
  int width_ = 0, height_ = 0;
  std::vector<PlotPage> pages_;
  PlotState state_;
  bool ask_ = false;
  std::uint64_t version_ = 0;
  int cursor_waits_ = 0;  // cursor waits (and page prompts) running on this device
  bool closed_ = false;
  struct PendingKey {
    float x, y;
    int code;
  };
  std::optional<PendingKey> pending_key_;  // second half of an extended key
  // The last pictures rendered, newest last: a page drawn again as it was before (a redraw, a
  // detector shown again) is not rendered again.
  struct CachedRender {
    PlotPage page;
    std::shared_ptr<const RenderedPage> image;
  };
  static constexpr std::size_t kept_renders = 4;
  mutable std::vector<CachedRender> renders_;
  std::unique_ptr<PlotWindow> window_;     // declared last: destroyed before the pages
};

class Plot {
 public:
  static constexpr int max_devices = 8;

  explicit Plot(Frontend& frontend);
  ~Plot();  // closes every device (file devices write their files); destroy before the front end
  Plot(const Plot&) = delete;
  Plot& operator=(const Plot&) = delete;

  // Opens a device "name/TYPE" and selects it. Returns its identifier (1..8), or 0 when the
  // type is unknown, the device string is "?" or has no "/", 8 devices are open, the front
  // end gives no window, or the file's folder cannot be written.
  int pgopen(std::string_view device);
  void pgslct(int id);        // a closed or unknown id is ignored (with a warning)
  // Closes the selected device; then none is selected. False when none was selected, or a
  // file device's file could not be written (warned; an earlier file of its name stays).
  bool pgclos();
  void pgqid(int& id) const;  // the selected device, 0 when none

  void pgask(bool flag);  // new-page prompting on screen devices (on after pgopen)
  void pgpage();
  void pgeras();
  void pgscr(int ci, float cr, float cg, float cb);
  void pgsci(int ci);
  void pgsch(float size);
  void pgenv(float xmin, float xmax, float ymin, float ymax, int just, int axis);
  void pglab(std::string_view xlbl, std::string_view ylbl, std::string_view toplbl);
  void pgmtxt(std::string_view side, float disp, float coord, float fjust, std::string_view text);
  void pgptxt(float x, float y, float angle, float fjust, std::string_view text);
  void pgline(int n, const float* xpts, const float* ypts);
  void pgpt(int n, const float* xpts, const float* ypts, int symbol);
  void pgpoint(int n, const float* xpts, const float* ypts, int symbol) {
    pgpt(n, xpts, ypts, symbol);
  }
  void pgmove(float x, float y);
  void pgdraw(float x, float y);

  // Waits for a key at the cursor of the selected screen device, which starts at (x, y).
  // Returns 1 with the world position in x, y and the key in ch; the key code is
  // static_cast<unsigned char>(ch). An extended key comes as two keys: 0 now and its code at
  // the next call on that device (at once, same position). Returns 0, leaving x, y and ch
  // as they were, when the wait fails (busy, window closed, file device, no device).
  int pgcurs(float& x, float& y, char& ch);
  int pgcurse(float& x, float& y, char& ch) { return pgcurs(x, y, ch); }

  // ---- inspection
  const PlotDevice* device(int id) const;  // nullptr when not open
  const PlotDevice* current() const;       // the selected device, nullptr when none
  const PlotDevice* last_closed() const;   // the device closed last (its pages), or nullptr
  int open_count() const;
  // What PGPLOT would have written to the terminal (unknown device, no device selected, ...).
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  PlotDevice* selected();
  void warn(std::string text);
  bool record(PlotCall call);  // on the selected device
  bool record(PlotDevice* dev, PlotCall call);
  PlotDevice* cut(PageCut why);  // the device that got the new page, or nullptr
  bool prompt_new_page(PlotDevice& dev);
  void finish_close(std::unique_ptr<PlotDevice> dev);
  void end_wait(PlotDevice* dev);

  Frontend& frontend_;
  std::array<std::unique_ptr<PlotDevice>, max_devices> slots_;
  int selected_ = 0;
  std::vector<std::unique_ptr<PlotDevice>> closing_;  // closed while a wait ran on them
  std::unique_ptr<PlotDevice> last_closed_;
  std::vector<std::string> warnings_;
};

}  // namespace varesko

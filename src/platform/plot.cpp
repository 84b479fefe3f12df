#include "platform/plot.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/plot_render.h"
#include "platform/plot_text.h"
#include "platform/replace_file.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kept_screen_pages = 16;
constexpr std::size_t kept_warnings = 100;
constexpr int max_render_side = 16384;  // pixels

struct DeviceTypeInfo {
  std::string_view name;
  PlotDeviceType type;
  int width, height;  // screen window size in pixels; 0 for files
};

// Screen sizes are the fixed window sizes of the types; XW, XWINDOW, XS and XSERVE (names a
// user may set as the main window's device suffix) open the default window.
constexpr DeviceTypeInfo device_types[] = {
    {"W9", PlotDeviceType::W9, 800, 600},      {"WV", PlotDeviceType::WV, 640, 480},
    {"WS", PlotDeviceType::WS, 800, 600},      {"WX", PlotDeviceType::WX, 1200, 768},
    {"WZ", PlotDeviceType::WZ, 1280, 1024},    {"XW", PlotDeviceType::W9, 800, 600},
    {"XWINDOW", PlotDeviceType::W9, 800, 600}, {"XS", PlotDeviceType::W9, 800, 600},
    {"XSERVE", PlotDeviceType::W9, 800, 600},  {"PS", PlotDeviceType::PS, 0, 0},
    {"CPS", PlotDeviceType::CPS, 0, 0},        {"HJ", PlotDeviceType::HJ, 0, 0},
};

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool finite(float v) { return std::isfinite(v); }

PlotCall make_call(PlotCallKind kind, std::vector<float> num = {}) {
  PlotCall c;
  c.kind = kind;
  c.num = std::move(num);
  return c;
}

plot_render::Colours colours_of(PlotDeviceType type) {
  return type == PlotDeviceType::PS || type == PlotDeviceType::HJ ? plot_render::Colours::mono
                                                                  : plot_render::Colours::as_set;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
std::string_view to_string(PlotCallKind kind) {
  switch (kind) {
    case PlotCallKind::scr:
      return "pgscr";
    case PlotCallKind::sci:
      return "pgsci";
    case PlotCallKind::sch:
      return "pgsch";
    case PlotCallKind::env:
      return "pgenv";
    case PlotCallKind::lab:
      return "pglab";
    case PlotCallKind::mtxt:
      return "pgmtxt";
    case PlotCallKind::ptxt:
      return "pgptxt";
    case PlotCallKind::line:
      return "pgline";
    case PlotCallKind::pt:
      return "pgpt";
    case PlotCallKind::move:
      return "pgmove";
    case PlotCallKind::draw:
      return "pgdraw";
  }
  return "?";
}

bool PlotCall::draws() const {
  return kind != PlotCallKind::scr && kind != PlotCallKind::sci && kind != PlotCallKind::sch &&
         kind != PlotCallKind::move;
}

PlotState::PlotState() {
  // PGPLOT's default colour table; indices 16..255 start black.
  static constexpr PlotColour table[16] = {{0, 0, 0},
                                           {1, 1, 1},
                                           {1, 0, 0},
                                           {0, 1, 0},
                                           {0, 0, 1},
                                           {0, 1, 1},
                                           {1, 0, 1},
                                           {1, 1, 0},
                                           {1, 0.5f, 0},
                                           {0.5f, 1, 0},
                                           {0, 1, 0.5f},
                                           {0, 0.5f, 1},
                                           {0.5f, 0, 1},
                                           {1, 0, 0.5f},
                                           {0.333f, 0.333f, 0.333f},
                                           {0.667f, 0.667f, 0.667f}};
  for (int i = 0; i < 16; ++i) colours[static_cast<std::size_t>(i)] = table[i];
}

bool PlotPage::has_drawing() const {
  return std::any_of(calls.begin(), calls.end(), [](const PlotCall& c) { return c.draws(); });
}

int PlotPage::count(PlotCallKind kind) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                        [kind](const PlotCall& c) { return c.kind == kind; }));
}

const PlotCall* PlotPage::first(PlotCallKind kind) const {
  for (const PlotCall& c : calls) {
    if (c.kind == kind) return &c;
  }
  return nullptr;
}

const PlotCall* PlotPage::last(PlotCallKind kind) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (it->kind == kind) return &*it;
  }
  return nullptr;
}

std::vector<const PlotCall*> PlotPage::all(PlotCallKind kind) const {
  std::vector<const PlotCall*> out;
  for (const PlotCall& c : calls) {
    if (c.kind == kind) out.push_back(&c);
  }
  return out;
}

std::vector<std::string> PlotPage::texts() const {
  std::vector<std::string> out;
  for (const PlotCall& c : calls) {
    if (c.kind == PlotCallKind::lab) {
      out.push_back(c.xlabel);
      out.push_back(c.ylabel);
      out.push_back(c.text);
    } else if (c.kind == PlotCallKind::mtxt || c.kind == PlotCallKind::ptxt) {
      out.push_back(c.text);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
PlotDevice::~PlotDevice() {
  if (temp_fd_ >= 0) ::close(temp_fd_);
}

bool PlotDevice::is_screen() const {
  return type_ != PlotDeviceType::PS && type_ != PlotDeviceType::CPS && type_ != PlotDeviceType::HJ;
}

PlotColour PlotDevice::colour(int ci) const {
  if (ci < 0 || ci >= plot_colour_count) return {};
  return state_.colours[static_cast<std::size_t>(ci)];
}

RenderedPage PlotDevice::render(int width, int height) const {
  return *render_shared(width, height);
}

std::shared_ptr<const RenderedPage> PlotDevice::render_shared(int width, int height) const {
  if (width <= 0 || height <= 0 || width > max_render_side || height > max_render_side) {
    return std::make_shared<const RenderedPage>();
  }
  const PlotPage& page = pages_.back();
  for (auto it = renders_.begin(); it != renders_.end(); ++it) {
    if (it->image->width == width && it->image->height == height && it->page.draws_like(page)) {
      std::rotate(it, it + 1, renders_.end());  // now the newest
      return renders_.back().image;
    }
  }
  auto image = std::make_shared<const RenderedPage>(
      plot_render::page_to_image(page, width, height, colours_of(type_)));
  if (image->width == 0) return image;
  if (renders_.size() >= kept_renders) renders_.erase(renders_.begin());
  renders_.push_back(CachedRender{page, image});
  return image;
}

std::function<RenderedPage()> PlotDevice::render_job(int width, int height) const {
  if (width <= 0 || height <= 0 || width > max_render_side || height > max_render_side) return {};
  return [page = pages_.back(), width, height, colours = colours_of(type_)] {
    return plot_render::page_to_image(page, width, height, colours);
  };
}

bool PlotDevice::render_png(const std::string& path, int width, int height) const {
  if (width <= 0 || height <= 0 || width > max_render_side || height > max_render_side) {
    return false;
  }
  std::error_code ec;
  const fs::path target = fs::absolute(path, ec);
  if (ec) return false;
  // Held open while it is written: the lock tells other sessions' clean-ups that it is in use.
  int fd = -1;
  const std::string temp = create_replacement(target, ".png", &fd);
  if (temp.empty()) return false;
  bool ok =
      plot_render::page_to_png(pages_.back(), temp, width, height, colours_of(type_), nullptr);
  if (ok) {
    fs::rename(temp, target, ec);
    ok = !ec;
  }
  if (!ok) fs::remove(temp, ec);
  ::close(fd);
  return ok;
}

// ---------------------------------------------------------------------------------------------
Plot::Plot(Frontend& frontend) : frontend_(frontend) {}

Plot::~Plot() {
  for (int id = 1; id <= max_devices; ++id) {
    if (slots_[static_cast<std::size_t>(id - 1)]) {
      selected_ = id;
      pgclos();
    }
  }
  for (auto& dev : closing_) dev->window_.reset();
}

void Plot::warn(std::string text) {
  if (warnings_.size() >= kept_warnings) warnings_.erase(warnings_.begin());
  warnings_.push_back(std::move(text));
}

PlotDevice* Plot::selected() {
  if (selected_ < 1 || selected_ > max_devices) return nullptr;
  return slots_[static_cast<std::size_t>(selected_ - 1)].get();
}

const PlotDevice* Plot::device(int id) const {
  if (id < 1 || id > max_devices) return nullptr;
  return slots_[static_cast<std::size_t>(id - 1)].get();
}

const PlotDevice* Plot::current() const { return device(selected_); }

const PlotDevice* Plot::last_closed() const { return last_closed_.get(); }

int Plot::open_count() const {
  return static_cast<int>(
      std::count_if(slots_.begin(), slots_.end(), [](const auto& d) { return d != nullptr; }));
}

void Plot::pgqid(int& id) const { id = current() != nullptr ? selected_ : 0; }

int Plot::pgopen(std::string_view device) {
  const std::string_view spec = trim(device);
  if (spec.empty() || spec == "?") {
    warn("PGOPEN: no device given (\"?\" is not offered)");
    return 0;
  }
  const auto slash = spec.rfind('/');
  if (slash == std::string_view::npos) {
    warn("PGOPEN: no device type in \"" + std::string(spec) + "\"");
    return 0;
  }
  const std::string_view name = trim(spec.substr(0, slash));
  const std::string type_name = upper(trim(spec.substr(slash + 1)));
  const DeviceTypeInfo* info = nullptr;
  for (const DeviceTypeInfo& t : device_types) {
    if (t.name == type_name) info = &t;
  }
  if (info == nullptr) {
    warn("PGOPEN: unknown device type \"" + type_name + "\"");
    return 0;
  }
  int id = 0;
  for (int i = 0; i < max_devices && id == 0; ++i) {
    if (!slots_[static_cast<std::size_t>(i)]) id = i + 1;
  }
  if (id == 0) {
    warn("PGOPEN: too many devices open (at most 8)");
    return 0;
  }

  std::unique_ptr<PlotDevice> dev(new PlotDevice());
  dev->id_ = id;
  dev->spec_ = std::string(device);
  dev->type_ = info->type;
  if (!dev->is_screen()) {
    // Paper: colour 0 is the white of the paper and colour 1 black, as on PGPLOT's
    // hardcopy devices.
    dev->state_.colours[0] = {1, 1, 1};
    dev->state_.colours[1] = {0, 0, 0};
  }
  dev->pages_.push_back(PlotPage{1, PageCut::open, dev->state_, {}});
  if (dev->is_screen()) {
    dev->title_ = std::string(name);
    dev->width_ = info->width;
    dev->height_ = info->height;
    dev->ask_ = true;  // PGPLOT prompts on interactive devices until pgask(false)
    dev->window_ = frontend_.open_plot_window(dev->title_, dev->width_, dev->height_, *dev);
    if (!dev->window_) {
      warn("PGOPEN: no plotting window for \"" + std::string(spec) + "\"");
      return 0;
    }
  } else {
    std::string file(name);
    if (file.empty()) file = info->type == PlotDeviceType::HJ ? "pgplot.lj" : "pgplot.ps";
    std::error_code ec;
    const fs::path target = fs::absolute(file, ec);
    if (!ec) {
      dev->file_name_ = target.string();
      dev->temp_name_ = create_replacement(
          target, info->type == PlotDeviceType::HJ ? ".pcl" : ".ps", &dev->temp_fd_);
    }
    if (dev->temp_name_.empty()) {
      warn("PGOPEN: cannot create \"" + file + "\"");
      return 0;
    }
  }
  slots_[static_cast<std::size_t>(id - 1)] = std::move(dev);
  selected_ = id;
  return id;
}

void Plot::pgslct(int id) {
  if (device(id) == nullptr) {
    warn("PGSLCT: no open device " + std::to_string(id));
    return;
  }
  selected_ = id;
}

bool Plot::pgclos() {
  PlotDevice* dev = selected();
  if (dev == nullptr) {
    warn("PGCLOS: no device selected");
    return false;
  }
  bool written = true;
  std::unique_ptr<PlotDevice> owned = std::move(slots_[static_cast<std::size_t>(selected_ - 1)]);
  selected_ = 0;
  owned->closed_ = true;
  if (!owned->is_screen()) {
    std::vector<const PlotPage*> pages;
    for (const PlotPage& p : owned->pages_) {
      if (p.has_drawing()) pages.push_back(&p);
    }
    if (pages.empty()) pages.push_back(&owned->pages_.back());
    const bool ok =
        owned->type_ == PlotDeviceType::HJ
            ? plot_render::pages_to_pcl(pages, owned->temp_name_)
            : plot_render::pages_to_postscript(pages, owned->temp_name_, colours_of(owned->type_));
    std::error_code ec;
    if (ok) fs::rename(owned->temp_name_, owned->file_name_, ec);
    if (!ok || ec) {
      warn("PGCLOS: cannot write \"" + owned->file_name_ + "\"");
      fs::remove(owned->temp_name_, ec);
      written = false;
    }
    ::close(owned->temp_fd_);
    owned->temp_fd_ = -1;
  }
  if (owned->cursor_waits_ > 0) {
    // A cursor wait on this device is still on the stack: end it, and let the window go when
    // the wait has returned.
    if (owned->window_) owned->window_->cancel_cursor();
    closing_.push_back(std::move(owned));
  } else {
    finish_close(std::move(owned));
  }
  return written;
}

void Plot::finish_close(std::unique_ptr<PlotDevice> dev) {
  dev->window_.reset();
  last_closed_ = std::move(dev);
}

void Plot::end_wait(PlotDevice* dev) {
  --dev->cursor_waits_;
  if (!dev->closed_ || dev->cursor_waits_ > 0) return;
  for (auto it = closing_.begin(); it != closing_.end(); ++it) {
    if (it->get() == dev) {
      std::unique_ptr<PlotDevice> owned = std::move(*it);
      closing_.erase(it);
      finish_close(std::move(owned));
      return;
    }
  }
}

void Plot::pgask(bool flag) {
  PlotDevice* dev = selected();
  if (dev == nullptr) {
    warn("PGASK: no device selected");
    return;
  }
  dev->ask_ = flag && dev->is_screen();  // file devices never prompt
}

// The "next page" prompt of PGPLOT: a cursor wait on the device; its answer is not used.
// False when the device was closed during the wait.
bool Plot::prompt_new_page(PlotDevice& dev) {
  float x = 0, y = 0;
  if (dev.state_.frame) {
    x = 0.5f * (dev.state_.frame->xmin + dev.state_.frame->xmax);
    y = 0.5f * (dev.state_.frame->ymin + dev.state_.frame->ymax);
  }
  ++dev.cursor_waits_;
  dev.window_->wait_cursor(x, y);
  const bool closed = dev.closed_;
  end_wait(&dev);
  return !closed;
}

PlotDevice* Plot::cut(PageCut why) {
  PlotDevice* dev = selected();
  if (dev == nullptr) return nullptr;
  if (dev->is_screen() && dev->ask_ && dev->window_ && dev->page().has_drawing()) {
    const int id = selected_;
    if (!prompt_new_page(*dev)) return nullptr;
    // A command run inside the prompt may have selected another device; the new page is
    // still the asking device's.
    dev = slots_[static_cast<std::size_t>(id - 1)].get();
    if (dev == nullptr) return nullptr;
  } else if (dev->window_ && dev->page().has_drawing()) {
    dev->window_->page_finished();  // the window may show the page now (no command runs then)
  }
  PlotPage& page = dev->pages_.back();
  // An empty page is started again in place; a file device's page erased is started again too
  // (paper cannot be erased: what was drawn on it is dropped).
  if (!page.has_drawing() || (why == PageCut::eras && !dev->is_screen())) {
    page.cut = why;
    page.start = dev->state_;
    page.calls.clear();
  } else {
    dev->pages_.push_back(PlotPage{page.number + 1, why, dev->state_, {}});
    if (dev->is_screen() && dev->pages_.size() > kept_screen_pages) {
      dev->pages_.erase(dev->pages_.begin());
    }
  }
  ++dev->version_;
  if (dev->window_) dev->window_->page_changed();
  return dev;
}

bool Plot::record(PlotCall call) { return record(selected(), std::move(call)); }

bool Plot::record(PlotDevice* dev, PlotCall call) {
  if (dev == nullptr) {
    warn(std::string(to_string(call.kind)) + ": no device selected");
    return false;
  }
  PlotState& s = dev->state_;
  switch (call.kind) {
    case PlotCallKind::scr:
      s.colours[static_cast<std::size_t>(call.num[0])] = {call.num[1], call.num[2], call.num[3]};
      break;
    case PlotCallKind::sci:
      s.ci = static_cast<int>(call.num[0]);
      break;
    case PlotCallKind::sch:
      s.ch = call.num[0];
      break;
    case PlotCallKind::env:
      s.frame = PlotFrame{call.num[0],
                          call.num[1],
                          call.num[2],
                          call.num[3],
                          static_cast<int>(call.num[4]),
                          static_cast<int>(call.num[5]),
                          s.ch};
      break;
    case PlotCallKind::move:
    case PlotCallKind::draw:
      s.pen = std::make_pair(call.num[0], call.num[1]);
      break;
    case PlotCallKind::line:
      s.pen = std::make_pair(call.x.back(), call.y.back());
      break;
    default:
      break;
  }
  call.ci = s.ci;
  call.ch = s.ch;
  dev->pages_.back().calls.push_back(std::move(call));
  ++dev->version_;
  if (dev->window_) dev->window_->page_changed();
  return true;
}

void Plot::pgpage() {
  if (selected() == nullptr) {
    warn("PGPAGE: no device selected");
    return;
  }
  cut(PageCut::page);
}

void Plot::pgeras() {
  if (selected() == nullptr) {
    warn("PGERAS: no device selected");
    return;
  }
  cut(PageCut::eras);
}

void Plot::pgscr(int ci, float cr, float cg, float cb) {
  if (ci < 0 || ci >= plot_colour_count || !finite(cr) || !finite(cg) || !finite(cb)) {
    warn("PGSCR: colour index " + std::to_string(ci) + " ignored");
    return;
  }
  auto clamp = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  record(make_call(PlotCallKind::scr, {static_cast<float>(ci), clamp(cr), clamp(cg), clamp(cb)}));
}

void Plot::pgsci(int ci) {
  if (ci < 0 || ci >= plot_colour_count) ci = 1;  // as PGPLOT: an unknown index draws in 1
  record(make_call(PlotCallKind::sci, {static_cast<float>(ci)}));
}

void Plot::pgsch(float size) {
  if (!finite(size)) {
    warn("PGSCH: character height ignored");
    return;
  }
  record(make_call(PlotCallKind::sch, {size}));
}

void Plot::pgenv(float xmin, float xmax, float ymin, float ymax, int just, int axis) {
  if (selected() == nullptr) {
    warn("PGENV: no device selected");
    return;
  }
  if (!finite(xmin) || !finite(xmax) || xmin == xmax) {
    warn("PGENV: invalid x limits");
    return;
  }
  if (!finite(ymin) || !finite(ymax) || ymin == ymax) {
    warn("PGENV: invalid y limits");
    return;
  }
  PlotDevice* dev = cut(PageCut::env);
  if (dev == nullptr) return;
  record(dev, make_call(PlotCallKind::env, {xmin, xmax, ymin, ymax, static_cast<float>(just),
                                            static_cast<float>(axis)}));
}

void Plot::pglab(std::string_view xlbl, std::string_view ylbl, std::string_view toplbl) {
  PlotCall c = make_call(PlotCallKind::lab);
  c.xlabel = filter_plot_text(xlbl);
  c.ylabel = filter_plot_text(ylbl);
  c.text = filter_plot_text(toplbl);
  record(std::move(c));
}

void Plot::pgmtxt(std::string_view side, float disp, float coord, float fjust,
                  std::string_view text) {
  PlotCall c = make_call(PlotCallKind::mtxt, {disp, coord, fjust});
  c.side = filter_plot_text(side);
  c.text = filter_plot_text(text);
  record(std::move(c));
}

void Plot::pgptxt(float x, float y, float angle, float fjust, std::string_view text) {
  PlotCall c = make_call(PlotCallKind::ptxt, {x, y, angle, fjust});
  c.text = filter_plot_text(text);
  record(std::move(c));
}

void Plot::pgline(int n, const float* xpts, const float* ypts) {
  if (n < 2 || xpts == nullptr || ypts == nullptr) return;  // PGPLOT draws nothing for n < 2
  PlotCall c = make_call(PlotCallKind::line);
  c.x.assign(xpts, xpts + n);
  c.y.assign(ypts, ypts + n);
  record(std::move(c));
}

void Plot::pgpt(int n, const float* xpts, const float* ypts, int symbol) {
  if (n < 1 || xpts == nullptr || ypts == nullptr) return;
  PlotCall c = make_call(PlotCallKind::pt, {static_cast<float>(symbol)});
  c.x.assign(xpts, xpts + n);
  c.y.assign(ypts, ypts + n);
  record(std::move(c));
}

void Plot::pgmove(float x, float y) { record(make_call(PlotCallKind::move, {x, y})); }

void Plot::pgdraw(float x, float y) { record(make_call(PlotCallKind::draw, {x, y})); }

int Plot::pgcurs(float& x, float& y, char& ch) {
  PlotDevice* dev = selected();
  if (dev == nullptr) {
    warn("PGCURS: no device selected");
    return 0;
  }
  if (!dev->is_screen() || !dev->window_) return 0;  // no cursor on a file device
  if (dev->pending_key_) {
    x = dev->pending_key_->x;
    y = dev->pending_key_->y;
    ch = static_cast<char>(dev->pending_key_->code);
    dev->pending_key_.reset();
    return 1;
  }
  ++dev->cursor_waits_;
  const CursorAnswer answer = dev->window_->wait_cursor(x, y);
  const bool closed = dev->closed_;
  end_wait(dev);  // may destroy a device closed during the wait
  if (closed || answer.status != WaitStatus::ok) return 0;
  x = static_cast<float>(answer.x);
  y = static_cast<float>(answer.y);
  if (answer.extended) {
    dev->pending_key_ = PlotDevice::PendingKey{x, y, answer.key & 0xFF};
    ch = '\0';
  } else {
    ch = static_cast<char>(answer.key & 0xFF);
  }
  return 1;
}

}  // namespace varesko

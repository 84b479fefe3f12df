#include "platform/plot_render.h"

#include <cpgplot.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string_view>

#include "platform/pcl.h"

extern "C" {
#include <giza.h>
}

namespace varesko::plot_render {
namespace {

namespace fs = std::filesystem;

// Keeps a giza device that someone else left current: remembered on entry, selected again
// when our device is closed.
class GizaDevice {
 public:
  // device: "/png" or "/ps"; width, height in pixels (0: giza's default size).
  GizaDevice(const char* device, const std::string& path, int width, int height)
      : turn_(giza_turns()) {
    char state[16] = {0};
    int len = sizeof state - 1;
    cpgqinf("STATE", state, &len);
    if (std::strncmp(state, "OPEN", 4) == 0) giza_get_device_id(&previous_);
    int rc = width > 0
                 ? giza_open_device_size(device, path.c_str(), width, height, GIZA_UNITS_PIXELS)
                 : giza_open_device(device, path.c_str());
    open_ = rc > 0;
    if (!open_) return;
    giza_set_colour_palette(GIZA_COLOUR_PALETTE_PGPLOT);
    giza_set_font("DejaVu Sans");
    cpgask(0);
  }
  ~GizaDevice() { close(); }
  GizaDevice(const GizaDevice&) = delete;
  GizaDevice& operator=(const GizaDevice&) = delete;

  bool open() const { return open_; }
  // Closes the device and lets the next caller have giza (also when the device did not open).
  void close() {
    if (open_) {
      giza_close_device();
      open_ = false;
      if (previous_ > 0) giza_select_device(previous_);
    }
    if (turn_.owns_lock()) turn_.unlock();
  }

 private:
  static std::mutex& giza_turns() {
    static std::mutex m;
    return m;
  }
  std::unique_lock<std::mutex> turn_;  // first: held until the device is closed
  bool open_ = false;
  int previous_ = 0;
};

PlotColour shown(int ci, PlotColour c, Colours colours) {
  if (colours == Colours::as_set) return c;
  return ci == 0 ? PlotColour{1, 1, 1} : PlotColour{0, 0, 0};
}

bool finite(float v) { return std::isfinite(v); }

// Draws the runs of finite points; a non-finite point breaks a line.
void replay_line(const PlotCall& c) {
  const std::size_t n = std::min(c.x.size(), c.y.size());
  std::size_t i = 0;
  while (i < n) {
    while (i < n && !(finite(c.x[i]) && finite(c.y[i]))) ++i;
    std::size_t j = i;
    while (j < n && finite(c.x[j]) && finite(c.y[j])) ++j;
    if (j - i >= 2) cpgline(static_cast<int>(j - i), c.x.data() + i, c.y.data() + i);
    i = j;
  }
}

void replay_points(const PlotCall& c) {
  const std::size_t n = std::min(c.x.size(), c.y.size());
  const int symbol = c.num.empty() ? 1 : static_cast<int>(c.num[0]);
  for (std::size_t i = 0; i < n; ++i) {
    if (finite(c.x[i]) && finite(c.y[i])) cpgpt(1, &c.x[i], &c.y[i], symbol);
  }
}

bool all_finite(const std::vector<float>& v) {
  for (float f : v) {
    if (!finite(f)) return false;
  }
  return true;
}

void replay_call(const PlotCall& c, Colours colours) {
  switch (c.kind) {
    case PlotCallKind::scr: {
      const int ci = static_cast<int>(c.num[0]);
      const PlotColour rgb = shown(ci, {c.num[1], c.num[2], c.num[3]}, colours);
      cpgscr(ci, rgb.r, rgb.g, rgb.b);
      break;
    }
    case PlotCallKind::sci:
      cpgsci(static_cast<int>(c.num[0]));
      break;
    case PlotCallKind::sch:
      cpgsch(c.num[0]);
      break;
    case PlotCallKind::env:
      cpgenv(c.num[0], c.num[1], c.num[2], c.num[3], static_cast<int>(c.num[4]),
             static_cast<int>(c.num[5]));
      break;
    case PlotCallKind::lab:
      cpglab(c.xlabel.c_str(), c.ylabel.c_str(), c.text.c_str());
      break;
    case PlotCallKind::mtxt:
      if (all_finite(c.num)) cpgmtxt(c.side.c_str(), c.num[0], c.num[1], c.num[2], c.text.c_str());
      break;
    case PlotCallKind::ptxt:
      if (all_finite(c.num)) cpgptxt(c.num[0], c.num[1], c.num[2], c.num[3], c.text.c_str());
      break;
    case PlotCallKind::line:
      replay_line(c);
      break;
    case PlotCallKind::pt:
      replay_points(c);
      break;
    case PlotCallKind::move:
      if (all_finite(c.num)) cpgmove(c.num[0], c.num[1]);
      break;
    case PlotCallKind::draw:
      if (all_finite(c.num)) cpgdraw(c.num[0], c.num[1]);
      break;
  }
}

const PlotCall* first_drawing(const PlotPage& page) {
  for (const PlotCall& c : page.calls) {
    if (c.draws()) return &c;
  }
  return nullptr;
}

// Replays one page on the open giza device. later_page: not the first page of that device
// (PostScript), so the page must be advanced first. paint_background: erase with colour 0
// (off-screen images; paper keeps its own colour).
void replay_page(const PlotPage& page, Colours colours, bool later_page, bool paint_background) {
  const PlotState& s = page.start;
  for (int ci = 0; ci < plot_colour_count; ++ci) {
    const PlotColour rgb = shown(ci, s.colours[static_cast<std::size_t>(ci)], colours);
    cpgscr(ci, rgb.r, rgb.g, rgb.b);
  }
  const PlotCall* first = first_drawing(page);
  const bool starts_with_env = first != nullptr && first->kind == PlotCallKind::env;
  if (!starts_with_env) {
    // pgenv advances the page itself (and paints the background on a fresh device).
    if (later_page) {
      cpgpage();
    } else if (paint_background) {
      cpgeras();
    }
    if (s.frame) {
      // The frame of an earlier pgenv stays in force: the same standard viewport and window,
      // without drawing the box again.
      cpgsch(s.frame->ch);
      cpgvstd();
      if (s.frame->just == 1) {
        cpgwnad(s.frame->xmin, s.frame->xmax, s.frame->ymin, s.frame->ymax);
      } else {
        cpgswin(s.frame->xmin, s.frame->xmax, s.frame->ymin, s.frame->ymax);
      }
    }
  }
  cpgsci(s.ci);
  cpgsch(s.ch);
  if (s.pen && finite(s.pen->first) && finite(s.pen->second)) cpgmove(s.pen->first, s.pen->second);
  for (const PlotCall& c : page.calls) replay_call(c, colours);
}

bool page_frame_known(const PlotPage& page) {
  return page.start.frame.has_value() || page.first(PlotCallKind::env) != nullptr;
}

// giza says nothing of the writes behind a device: a file counts as written whole when it
// ends as its format ends (one cut short by a full disk does not).
constexpr std::string_view kPngEnd("\0\0\0\0IEND\xAE\x42\x60\x82", 12);  // the IEND chunk
constexpr std::string_view kPostScriptEnd = "%%EOF\n";

bool file_ends_with(const std::string& path, std::string_view tail) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  const auto n = static_cast<std::streamoff>(tail.size());
  if (size < n || !in.seekg(size - n)) return false;
  std::string end(tail.size(), '\0');
  return in.read(end.data(), n) && end == tail;
}

}  // namespace

std::string make_scratch_file(std::string_view suffix) {
  std::error_code ec;
  fs::path dir = "/dev/shm";
  if (!fs::is_directory(dir, ec) || ::access(dir.c_str(), W_OK) != 0) {
    dir = fs::temp_directory_path(ec);
    if (ec) return {};
  }
  std::string name = (dir / "varesko-plot-XXXXXX").string() + std::string(suffix);
  const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

std::string make_scratch_png() { return make_scratch_file(".png"); }

namespace {

// giza keeps a device's file name in a buffer of about 255 characters: a longer name is cut,
// and the file written under the cut name, in another folder. Files of longer names are drawn
// into a scratch file and copied to their name.
constexpr std::size_t kGizaNameLength = 200;

// Draws a file with `draw` while the giza device is open; true when the file ends as its
// format ends (`end`), at its own name.
bool draw_file(const char* device, std::string_view suffix, const std::string& path, int width,
               int height, std::string_view end, const std::function<void()>& draw) {
  const bool direct = path.size() <= kGizaNameLength;
  const std::string target = direct ? path : make_scratch_file(suffix);
  if (target.empty()) return false;
  bool drawn = false;
  {
    GizaDevice dev(device, target, width, height);
    if (dev.open()) {
      draw();
      dev.close();
      drawn = file_ends_with(target, end);
    }
  }
  if (direct) return drawn;
  if (drawn) {
    std::ifstream in(target, std::ios::binary);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    out.close();
    drawn = static_cast<bool>(out) && file_ends_with(path, end);
  }
  std::remove(target.c_str());
  return drawn;
}

}  // namespace

bool page_to_png(const PlotPage& page, const std::string& png_path, int width, int height,
                 Colours colours, ViewMap* map) {
  if (width <= 0 || height <= 0) return false;
  return draw_file("/png", ".png", png_path, width, height, kPngEnd, [&] {
    replay_page(page, colours, false, true);
    if (map != nullptr) {
      float vx1, vx2, vy1, vy2, wx1, wx2, wy1, wy2;
      cpgqvp(3, &vx1, &vx2, &vy1, &vy2);
      cpgqwin(&wx1, &wx2, &wy1, &wy2);
      *map = ViewMap{vx1, vx2, vy1, vy2, wx1, wx2, wy1, wy2, height, page_frame_known(page)};
      if (vx1 == vx2 || vy1 == vy2 || wx1 == wx2 || wy1 == wy2) map->valid = false;
    }
  });
}

bool read_png_rgb(const std::string& path, RenderedPage& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, out.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    out.rgb.clear();
    return false;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return true;
}

RenderedPage page_to_image(const PlotPage& page, int width, int height, Colours colours) {
  RenderedPage out;
  const std::string scratch = make_scratch_png();
  if (scratch.empty()) return out;
  ViewMap map;
  if (page_to_png(page, scratch, width, height, colours, &map) && read_png_rgb(scratch, out)) {
    out.map = map;
  } else {
    out = RenderedPage{};
  }
  std::remove(scratch.c_str());
  return out;
}

bool pages_to_postscript(const std::vector<const PlotPage*>& pages, const std::string& path,
                         Colours colours) {
  return draw_file("/ps", ".ps", path, 0, 0, kPostScriptEnd, [&] {
    bool later = false;
    for (const PlotPage* page : pages) {
      replay_page(*page, colours, later, false);
      later = true;
    }
  });
}

bool pages_to_pcl(const std::vector<const PlotPage*>& pages, const std::string& path) {
  std::vector<RenderedPage> images;
  for (const PlotPage* page : pages) {
    images.push_back(page_to_image(*page, pcl_width, pcl_height, Colours::mono));
    if (images.back().width == 0) return false;
  }
  std::vector<PclImage> raster;
  for (const RenderedPage& img : images) raster.push_back({img.width, img.height, img.rgb.data()});
  const std::string job = encode_pcl_job(raster, pcl_dpi);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(job.data(), static_cast<std::streamsize>(job.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace varesko::plot_render

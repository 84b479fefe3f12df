#pragma once
// Replays the display lists of plot.h through giza. Each function opens one giza device,
// replays, closes it and selects again whatever giza device was current before, so exactly one
// device of ours is open at any moment and only inside these calls. giza keeps one state for
// the process: the functions may be called from any thread, and take turns (a lock held while
// a device of theirs is open).

#include <string>
#include <string_view>
#include <vector>

#include "platform/frontend.h"
#include "platform/plot.h"

namespace varesko::plot_render {

// Colours: as the program set them, or monochrome (index 0 white, every other index black).
enum class Colours { as_set, mono };

// Replays one page onto an off-screen PNG of width x height pixels written to png_path (which
// must end in ".png"); map receives the world <-> pixel map at the end of the replay. False
// when the file was not written whole (a full disk, say).
bool page_to_png(const PlotPage& page, const std::string& png_path, int width, int height,
                 Colours colours, ViewMap* map);

// Replays one page and returns the image read back as RGB (width 0 on failure).
RenderedPage page_to_image(const PlotPage& page, int width, int height, Colours colours);

// Writes the pages as one PostScript file (path must end in ".ps"); false when the file was not
// written whole.
bool pages_to_postscript(const std::vector<const PlotPage*>& pages, const std::string& path,
                         Colours colours);

// HP LaserJet page: 7.5 x 5.625 in (4:3 like the screen) at 150 dpi, portrait orientation,
// placed at the top left of the printable area.
inline constexpr int pcl_dpi = 150;
inline constexpr int pcl_width = 1125;  // dots
inline constexpr int pcl_height = 844;

// Writes the pages as one PCL raster job to path (any name), monochrome.
bool pages_to_pcl(const std::vector<const PlotPage*>& pages, const std::string& path);

// Reads a PNG file into 8-bit RGB rows, top row first.
bool read_png_rgb(const std::string& path, RenderedPage& out);

// A new empty file for a scratch PNG (in /dev/shm when it is there, else the temporary
// folder); empty string on failure. The caller removes it.
std::string make_scratch_png();
// The same for a scratch file whose name ends in `suffix` (".png", ".ps").
std::string make_scratch_file(std::string_view suffix);
// The same for a scratch file whose name ends in `suffix` (".png", ".ps").
std::string make_scratch_file(std::string_view suffix);

}  // namespace varesko::plot_render

#pragma once
// HP LaserJet (PCL) raster output of plot pages.
//
// A page is an 8-bit RGB image (top row first). Each pixel whose luminance is below
// pcl_dark_threshold is printed black; the rest is left blank. The job is
//   ESC E                      reset
//   per page: ESC*t<dpi>R      raster resolution
//             ESC*r1A          start raster graphics at the current cursor position
//             ESC*b<n>W bytes  one row each: n bytes, 1 bit per pixel, most significant bit
//                              leftmost, trailing blank bytes left out
//             ESC*rB           end raster graphics
//             FF               form feed (eject the page)
//   ESC E                      reset at the end

#include <cstdint>
#include <string>
#include <vector>

namespace varesko {

inline constexpr int pcl_dark_threshold = 160;  // luminance 0..255

struct PclImage {
  int width = 0;
  int height = 0;
  const std::uint8_t* rgb = nullptr;  // width * height * 3 bytes
};

// Encodes the pages as one PCL job.
std::string encode_pcl_job(const std::vector<PclImage>& pages, int dpi);

}  // namespace varesko

#include "platform/pcl.h"

#include <algorithm>
#include <charconv>

namespace varesko {
namespace {

constexpr char ESC = '\x1B';

void append_int(std::string& out, int value) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out.append(buf, end);
}

void append_page(std::string& out, const PclImage& page, int dpi) {
  out += ESC;
  out += "*t";
  append_int(out, dpi);
  out += 'R';
  out += ESC;
  out += "*r1A";
  const int row_bytes = (page.width + 7) / 8;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(row_bytes));
  for (int y = 0; y < page.height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    const std::uint8_t* p = page.rgb + static_cast<std::size_t>(y) * page.width * 3;
    for (int x = 0; x < page.width; ++x, p += 3) {
      // Integer luminance (ITU-R BT.601 weights, out of 1000).
      const int lum = (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
      if (lum < pcl_dark_threshold) row[static_cast<std::size_t>(x / 8)] |= 0x80u >> (x % 8);
    }
    int n = row_bytes;
    while (n > 0 && row[static_cast<std::size_t>(n - 1)] == 0) --n;
    out += ESC;
    out += "*b";
    append_int(out, n);
    out += 'W';
    out.append(reinterpret_cast<const char*>(row.data()), static_cast<std::size_t>(n));
  }
  out += ESC;
  out += "*rB";
  out += '\f';
}

}  // namespace

std::string encode_pcl_job(const std::vector<PclImage>& pages, int dpi) {
  std::string out;
  out += ESC;
  out += 'E';
  for (const PclImage& page : pages) {
    if (page.width > 0 && page.height > 0 && page.rgb != nullptr) append_page(out, page, dpi);
  }
  out += ESC;
  out += 'E';
  return out;
}

}  // namespace varesko

#pragma once
// Up to three loaded fit templates (slots 1..3), filled in turn by the template readers.
// Positions and range ends are in the fitter's x unit (channel / 100 for energy data).

#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

template <typename T>
using PerTemplateRange = OneBased<OneBased<T, kMaxTemplateRanges>, kMaxTemplates>;
template <typename T>
using PerTemplatePeak =
    OneBased<OneBased<OneBased<T, kMaxRangePeaks>, kMaxTemplateRanges>, kMaxTemplates>;

struct TemplateStore {
  int template_count = 0;      // templates held, 0..3
  int template_reads = 0;      // reads since start-up or the last clear; picks the next slot
  int requested_template = 0;  // slot 1..3 that apply_template fits
  static constexpr std::size_t kTemplateFileNameLength = kFileNameLength;
  std::string template_file_name;  // template file read last
  static constexpr std::size_t kTemplateTitleLength = 110;
  OneBased<std::string, kMaxTemplates> template_title_1;  // line 1 of each slot's file
  OneBased<std::string, kMaxTemplates> template_title_2;  // line 2
  OneBased<int, kMaxTemplates> template_detector{};       // line 3: the detector
  OneBased<int, kMaxTemplates> template_nranges{};        // complete ranges read
  PerTemplateRange<float> template_range_low{};           // [slot][range]
  PerTemplateRange<float> template_range_high{};
  PerTemplateRange<int> template_range_npeaks{};
  PerTemplatePeak<float> template_pos{};     // [slot][range][peak]: start position
  PerTemplatePeak<float> template_height{};  // counts
  // Peak key of each peak (a key of jcpds_line_keys, or another key that picked it).
  PerTemplatePeak<char> template_key = [] {
    PerTemplatePeak<char> keys{};
    for (auto& slot : keys)
      for (auto& range : slot) range.fill(' ');
    return keys;
  }();
};

}  // namespace varesko

#pragma once
// Working store of the cell refinement: the reflections of the last reflection file read
// (reflection 1..reflection_count), kept from one refinement to the next.

#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

struct ReflectionTable {
  static constexpr std::size_t kTitleLineLength = 80;
  OneBased<std::string, 3> title_lines;  // lines 1..3 of the reflection file
  static constexpr std::size_t kFourthLineLength = 4;
  std::string fourth_line;  // characters 77..80 of line 4
  int reflection_count = 0;  // 0..60
  OneBased<int, kMaxRefineReflections> use_flag{};  // first value of the record, not 0
  OneBased<int, kMaxRefineReflections> h{};
  OneBased<int, kMaxRefineReflections> k{};
  OneBased<int, kMaxRefineReflections> l{};
  OneBased<float, kMaxRefineReflections> two_theta{};  // degrees at the reflection's wavelength
  OneBased<float, kMaxRefineReflections> weight{};
  // 1..4; 0 for reflections whose record gives no wavelength while none of code 1..4 fits
  // them all (refined at unstated_wavelength).
  OneBased<int, kMaxRefineReflections> wavelength_code{};
  float unstated_wavelength = 0.0f;  // Angstrom
  OneBased<int, kMaxRefineReflections> spare_code{};
  OneBased<float, kMaxRefineReflections> q_observed{};    // 1/d^2, 1/Angstrom^2
  OneBased<float, kMaxRefineReflections> q_calculated{};  // Q from the current reciprocal cell
  OneBased<int, kMaxRefineReflections> MREJ{};  // 9 used in the current cycle, 0 rejected
};

}  // namespace varesko

#pragma once
// The lines (energies or d-spacings) against which each detector is calibrated.
// Tables are [row][detector]: row 1..20, detector 1..12 (the detectors of a row side by side).

#include <cstddef>
#include <string>

#include "core/records/capacities.h"
#include "core/records/co57_tweak_setup.h"
#include "core/records/fluorescence_table.h"

namespace varesko {

template <typename T>
using LineTable = OneBased<OneBased<T, kMaxDetectors>, kCalibrationLines>;

struct CalibrationLineTable {
  // Name of row 1..20, shared by all detectors. "Pa Ka2" is the name the program has always
  // carried for lead K-alpha2; saved set-ups hold it.
  static constexpr std::size_t kLineNameLength = 20;
  OneBased<std::string, kCalibrationLines> line_name{"",       "Co57 14", "Co57 122",
                                                     "Co57 136", "Pb Ka1",  "Pa Ka2"};
  // The line: above 14 an energy in keV, otherwise (and not 0) a d-spacing in Angstrom
  // converted at the detector's two-theta; 0 no line. Start: detectors 1..10 hold the three
  // Co57 energies in rows 1..3 and K-alpha1, K-alpha2 of the element of fluorescence slot 1
  // (lead) in rows 4 and 5.
  LineTable<float> line_value = [] {
    LineTable<float> t{};
    const auto& lead = kFluorescenceLines[kStartElementSlots[0]];
    for (std::size_t d = 1; d <= kDialogDetectors; ++d) {
      for (std::size_t row = 1; row <= kCo57Lines; ++row) t[row][d] = kCo57Energies[row];
      t[4][d] = lead.kalpha1;
      t[5][d] = lead.kalpha2;
    }
    return t;
  }();
  LineTable<float> line_channel{};  // channel of the line, fitted or typed (0 not measured)
  // Width of the fit range, channels: 40 for rows 1..12 of detectors 1..10.
  LineTable<float> line_width = [] {
    LineTable<float> t{};
    for (std::size_t row = 1; row <= kCalibrationDialogRows; ++row)
      for (std::size_t d = 1; d <= kDialogDetectors; ++d) t[row][d] = 40.0f;
    return t;
  }();
  LineTable<int> line_use{};  // 1: the line takes part in the least-squares calibration
};

}  // namespace varesko

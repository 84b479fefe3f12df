#pragma once
// Settings of the "KOLVA General Setup" dialog.

#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

struct PeakFitSetup {
  int cycles = 5;          // least-squares calls per range; 0 asks after each call
  float s_over_l = 0.0f;   // asymmetry half size of the sample over the distance ("S/L")
  float d_over_l = 0.0f;   // asymmetry half size of the detector over the distance ("D/L")
  int print_last = 1;      // "Print last cycle only"
  int multi_det = 0;       // "Use multiple detectors"
  int strain_table = 0;    // "Tabulate d-spacings for Strain Analysis"
  int pause_det = 0;       // "Pause between detectors"
  int accept_all = 0;      // "Accept all Peaks"
  int plot_strain = 0;     // "Plot Strain function"
  // Detector 1..12 takes part in multi-detector fits, sums, the 1/d plot, the calibration of
  // all detectors and the exports. The dialog edits 1..10; 11 and 12 stay 0.
  OneBased<int, kMaxDetectors> detector_selection{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0};
  float chi_inc = 0.0f;    // degrees, step of the chi offsets tried by the strain estimate
  int chi_points = 1;      // chi offsets tried
  static constexpr std::size_t kDirTemplateNameLength = kFileNameLength;
  std::string dir_template_name;  // template file handed to the named template reader
  int sum_fast = 0;  // "Sum detectors-fast": channel-by-channel sum of the selection
  int sum_slow = 0;  // "Sum detectors-slow": energy-aligned sum
  float ref_strain_slope = 0.001f;  // "Reference Strain": slope of the strain window's line
};

}  // namespace varesko

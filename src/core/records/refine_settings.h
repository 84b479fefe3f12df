#pragma once
// Set-up and results of the cell refinement. Cells are a, b, c, alpha, beta, gamma as
// elements 1..6 (Angstrom and degrees; reciprocal: 1/Angstrom and degrees).

#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

struct RefineSettings {
  // X-ray wavelengths in Angstrom by wavelength code 1..4: [code][1] is used, [code][2]
  // carried along.
  OneBased<OneBased<float, 2>, kWavelengthCodes> wavelength_table{{{},
                                                                   {0.0f, 1.54056f, 0.7096f},
                                                                   {0.0f, 1.54439f, 0.71359f},
                                                                   {0.0f, 1.54185f, 0.71069f},
                                                                   {0.0f, 1.392218f, 0.632253f}}};
  float rad_per_deg = 0.01745329f;  // pi / 180 as the refinement uses it
  OneBased<float, kCellValues> direct_cell{};
  OneBased<float, kCellValues> recip_cell{};  // the parameters that the refinement refines
  float theta_zero = 0.0f;          // radians, refined zero error of theta
  float displacement_ratio = 0.0f;  // refined specimen displacement / radius
  // Refine a*, b*, c*, alpha*, beta*, gamma*, two-theta zero, displacement (1..8; 1 = refine).
  OneBased<int, kRefineSwitches> refine_switches{};
  // 1 Triclinic, 2 Monoclinic, 3 Orthorhombic, 4 Hexagonal, 5 Rhombohedral, 6 Tetragonal,
  // 7 Cubic; 0 until the first OK of the set-up.
  int cell_type = 0;
  static constexpr std::size_t kListingNameLength = 80;
  std::string listing_name;  // listing file of the last refinement
  int refine_cycles = 0;     // cycles run before the prompt or the automatic exit
  static constexpr std::size_t kReflectionNameLength = 80;
  std::string reflection_name;  // reflection file of the last refinement
  float delta_q_reject = 0.0f;  // 1/Angstrom^2; |Qobs - Qcalc| at or above it is left out
  float tth0 = 0.0f;            // degrees, refined two-theta zero
  float sde = 0.0f;             // specimen displacement, unit of radius
  int auto_exit = 0;            // "Write list file and exit after refinement"
  float radius = 250.0f;        // diffractometer radius (cm as labelled)
  OneBased<float, kCellValues> entered_cell{};  // cell typed at the last OK of the set-up

  bool operator==(const RefineSettings&) const = default;
};

}  // namespace varesko

#pragma once
// Chi-versus-d results of a chi run. Indexes: m the chi file of the run (1..180), i the
// reflection = template range (1..10), l the peak of that range (1..5). d in Angstrom, chi in
// degrees.

#include "core/records/capacities.h"

namespace varesko {

template <typename T>
using PerChiFile = OneBased<OneBased<T, kMaxChiReflections>, kMaxChiFiles>;  // [m][i]
template <typename T>
using PerChiPeak =  // [l][i][m]
    OneBased<OneBased<OneBased<T, kMaxChiFiles>, kMaxChiReflections>, kMaxChiPeaks>;

struct ChiTable {
  PerChiFile<float> chi{};        // [m][i] of a peak that carries no reference code
  PerChiFile<float> d_spacing{};
  PerChiFile<float> intensity{};
  // reject[m][i], m 1..180: 1 when the fitter rejected a peak of range i in file m. Row 0 is
  // used too: reject[0][i] holds the peak count of range i.
  PerChiFile<int> reject{};
  OneBased<OneBased<int, 3>, kMaxChiReflections> hkl{};  // hkl[i][1..3]: h, k, l of range i
  PerChiPeak<float> peak_chi{};        // [l][i][m] of every accepted peak
  PerChiPeak<float> peak_d{};
  PerChiPeak<float> peak_intensity{};
  PerChiPeak<int> peak_flag{};         // reject flag of a point read back from ChiVsD.dat
  OneBased<double, kMaxChiFiles> fit_x{};  // straight-line points: x = 1 - 3cos^2(chi)
  OneBased<double, kMaxChiFiles> fit_y{};  // y = d
};

}  // namespace varesko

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
  // reject[m][i], m 1..180: 1 when range i of file m was rejected as a whole (not fitted, or
  // rejected at the accept question). Row 0 is used too: reject[0][i] holds the peak count of
  // range i.
  PerChiFile<int> reject{};
  OneBased<OneBased<int, 3>, kMaxChiReflections> hkl{};  // hkl[i][1..3]: h, k, l of range i
  PerChiPeak<float> peak_chi{};        // [l][i][m] of every accepted peak
  PerChiPeak<float> peak_d{};
  PerChiPeak<float> peak_intensity{};
  // peak_flag[l][i][m]: 1 when peak l of range i in file m was rejected on its own (its fit no
  // measured peak, or failing an acceptance test), the other peaks of its range kept; also the
  // flag of a point read back from ChiVsD.dat.
  PerChiPeak<int> peak_flag{};
  OneBased<double, kMaxChiFiles> fit_x{};  // straight-line points: x = 1 - 3cos^2(chi)
  OneBased<double, kMaxChiFiles> fit_y{};  // y = d
};

// A point of the table is left out of its strain line when its range or the peak itself was
// rejected.
inline bool chi_point_rejected(const ChiTable& t, int l, int i, int m) {
  const auto rl = static_cast<std::size_t>(l), ri = static_cast<std::size_t>(i),
             rm = static_cast<std::size_t>(m);
  return t.reject[rm][ri] != 0 || t.peak_flag[rl][ri][rm] != 0;
}

// The rejections and peak counts of the table cleared: a chi run starts its table afresh, so
// that no flag of an earlier run (or of a table read back) leaves one of its points out.
inline void clear_chi_rejections(ChiTable& t) {
  t.reject = {};
  t.peak_flag = {};
}

}  // namespace varesko

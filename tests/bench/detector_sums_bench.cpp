// The energy-aligned detector sum at its largest: 11 moved detectors of 4096 points, each
// point one bisection of the current calibration; and one bisection alone.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "core/conversions.h"
#include "core/detector_sums.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

void fill_dataset(Session& s) {
  s.detector_counts.ndet = 12;
  s.current_pattern.npts = 4096;
  s.detector_calibration.two_theta_code = 6.5f;
  s.detector_calibration.eparam = {0.0523, 0.03005, 1.2e-7, -4.0e-12};
  for (std::size_t j = 1; j <= kMaxDetectors; ++j) {
    s.peak_fit_setup.detector_selection[j] = 1;
    // Slightly different calibrations, as real detectors have.
    s.detector_calibration.ecal[j] = {0.05 + 0.001 * static_cast<double>(j),
                                      0.0300 + 0.00001 * static_cast<double>(j), 1.1e-7, 0.0};
    for (std::size_t p = 1; p <= kMaxChannels; ++p)
      s.detector_counts.counts[j][p] = static_cast<float>((p * 7 + j * 13) % 500);
  }
}

void BM_EnergyAlignedSum(benchmark::State& state) {
  test_support::TestSession t;
  fill_dataset(t.s);
  for (auto _ : state) {
    energy_aligned_sum(t.s);
    benchmark::DoNotOptimize(t.s.detector_counts.sum_slow_counts[2000]);
  }
}
BENCHMARK(BM_EnergyAlignedSum)->Unit(benchmark::kMillisecond);

void BM_EnergyToChannel(benchmark::State& state) {
  test_support::TestSession t;
  fill_dataset(t.s);
  t.s.current_pattern.pltend = 4096.0f;
  float e = 20.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(energy_to_channel(t.s, e));
    e = e < 120.0f ? e + 0.37f : 20.0f;
  }
}
BENCHMARK(BM_EnergyToChannel);

}  // namespace
}  // namespace varesko

// The least-squares engine on three peaks over 300 points and over 3500 points (the largest
// range): one call (up to 10 iterations) and one fit of five passes as the fitting session
// runs it, with the symmetric and with the asymmetric profile. The dump file test.dmp is
// written in a scratch folder, as the engine writes it on every iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <string>

#include "fitting/lsq_engine.h"
#include "fitting/profile.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

struct Range {
  int points;
  float first_x;
  float step;
  float pos[3];
};

// Energy-dispersive units (channel / 100): peaks 6 channels wide. Taken as angles by the
// asymmetric profile, peaks at low channels are folded over a wide range of angles.
Range range_of(int points, bool low = false) {
  if (low) return {points, 0.6f, 0.01f, {1.4f, 2.2f, 3.0f}};
  if (points <= 300) return {points, 5.0f, 0.01f, {5.8f, 6.5f, 7.2f}};
  return {points, 5.0f, 0.01f, {12.0f, 22.0f, 32.0f}};
}

// Counts of three pseudo-Voigt peaks (with the fold when asym) on a sloping background, with
// a fixed ripple in place of noise; starting values a little off, as picked.
void prepare(Session& s, const Range& r, bool asym) {
  FitWorkspace& w = s.fit_workspace;
  PeakFitOptions& o = s.peak_fit_options;
  w.nfit = r.points;
  for (int i = 1; i <= r.points; ++i) {
    const float x = r.first_x + static_cast<float>(i - 1) * r.step;
    float y = 100.0f + 5.0f * (x - r.first_x);
    for (int k = 0; k < 3; ++k) {
      float p = r.pos[k];
      const float area = 200.0f + 100.0f * static_cast<float>(k);
      y += area * (asym ? pv_asym_profile(0.5f, 0.06f, 0.005f, 0.005f, x, p).value
                        : pv_profile(0.5f, 0.06f, x - p).value);
    }
    y += std::sqrt(y) * static_cast<float>((i * 7) % 5 - 2) * 0.5f;
    w.xobs[static_cast<std::size_t>(i)] = x;
    w.yobs[static_cast<std::size_t>(i)] = std::round(y);
    w.ysig[static_cast<std::size_t>(i)] = 0.0f;
  }
  o.individual_widths = 0;
  o.peak_stride = 2;
  o.npeaks = 3;
}

void start_values(Session& s, const Range& r, bool asym) {
  auto& x = s.fit_workspace.x;
  x[1] = s.fit_workspace.yobs[1];
  x[2] = s.fit_workspace.yobs[static_cast<std::size_t>(r.points)];
  x[3] = 0.8f;
  x[4] = 0.07f;
  for (int k = 0; k < 3; ++k) {
    x[static_cast<std::size_t>(5 + 2 * k)] = (200.0f + 100.0f * static_cast<float>(k)) * 1.2f;
    x[static_cast<std::size_t>(6 + 2 * k)] = r.pos[k] + 0.01f;
  }
  x[11] = 0.005f;  // S/L and D/L, used from the second pass on with asymmetry
  x[12] = 0.005f;
  s.fit_workspace.refine_flags[1] = std::string("0010111111") + std::string(30, '0');
  s.fit_workspace.refine_flags[2] = std::string(10, '1') + std::string(30, '0');
  s.peak_fit_options.asym_mode = asym ? 2 : 0;
  s.peak_fit_options.nparams = asym ? 12 : 10;
  s.detector_calibration.fit_failed = 0;
}

// One call of the engine from the starting values.
void BM_EngineCall(benchmark::State& state) {
  test_support::ScratchDir dir;
  test_support::TestSession t;
  const Range r = range_of(static_cast<int>(state.range(0)));
  const bool asym = state.range(1) != 0;
  prepare(t.s, r, asym);
  for (auto _ : state) {
    start_values(t.s, r, asym);
    profile_least_squares(t.s);
    benchmark::DoNotOptimize(t.s.fit_workspace.gof);
  }
  state.counters["gof"] = t.s.fit_workspace.gof;
}
BENCHMARK(BM_EngineCall)
    ->ArgsProduct({{300, 3500}, {0, 1}})
    ->ArgNames({"points", "asym"})
    ->Unit(benchmark::kMillisecond);

// One fit as the session runs it: five passes, the first symmetric, the second refine
// string copied over the first after each.
void BM_FiveCycleFit(benchmark::State& state) {
  test_support::ScratchDir dir;
  test_support::TestSession t;
  const Range r = range_of(static_cast<int>(state.range(0)), state.range(1) == 2);
  const bool asym = state.range(1) != 0;
  prepare(t.s, r, asym);
  for (auto _ : state) {
    start_values(t.s, r, asym);
    for (int pass = 1; pass <= 5; ++pass) {
      if (pass > 1) t.s.fit_workspace.refine_flags[1] = t.s.fit_workspace.refine_flags[2];
      t.s.peak_fit_options.asym_mode = asym && pass > 1 ? 2 : 0;
      t.s.peak_fit_options.nparams = asym && pass > 1 ? 12 : 10;
      profile_least_squares(t.s);
    }
    benchmark::DoNotOptimize(t.s.fit_workspace.gof);
  }
  state.counters["gof"] = t.s.fit_workspace.gof;
}
BENCHMARK(BM_FiveCycleFit)
    ->ArgsProduct({{300, 3500}, {0, 1}})
    ->ArgNames({"points", "asym"})
    ->Unit(benchmark::kMillisecond);
// asym 2: the asymmetric profile with the peaks at low channels.
BENCHMARK(BM_FiveCycleFit)->Args({300, 2})->ArgNames({"points", "asym"})->Unit(benchmark::kMillisecond);

// The asymmetric profile alone, at one point of a peak.
void BM_AsymmetricProfile(benchmark::State& state) {
  float x = 5.45f;
  for (auto _ : state) {
    float p = 5.5f;
    benchmark::DoNotOptimize(pv_asym_profile(0.5f, 0.06f, 0.005f, 0.005f, x, p));
    x = x < 5.55f ? x + 0.001f : 5.45f;
  }
}
BENCHMARK(BM_AsymmetricProfile);

}  // namespace
}  // namespace varesko

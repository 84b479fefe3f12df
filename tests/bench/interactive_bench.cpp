// From a key at the cursor of the interactive plot to the redrawn plot: the key's work (the
// frame drawn again, a pick written to the working peak file, a zoom, a detector switch) and
// the render of the page at 800x600 through the plot device's renderer, as the plotting window
// repaints it before the next key. Only that stretch is timed (manual time); the start of the
// run and the keys that lead up to the measured one are not.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "core/session.h"
#include "display/interactive_plot.h"
#include "display/peak_files.h"
#include "platform/plot.h"
#include "platform/system.h"
#include "platform/units.h"
#include "unit/support/plot_test_frontend.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using Clock = std::chrono::steady_clock;

// A plotting window that renders the page it shows before it takes the next key, and notes
// when the measured key was handed out and when the page drawn after it had been rendered.
class BenchWindow : public PlotWindow {
 public:
  explicit BenchWindow(PageSource& source) : source_(source) {}
  void page_changed() override {}
  bool cursor_pending() const override { return false; }
  void activate() override {}
  CursorAnswer wait_cursor(double, double) override {
    RenderedPage page = source_.render(800, 600);
    benchmark::DoNotOptimize(page.rgb.data());
    if (measuring) {
      end = Clock::now();
      measuring = false;
    }
    if (keys.empty()) return test_support::PlotTestFrontend::status(WaitStatus::closed);
    CursorAnswer a = keys.front();
    keys.pop_front();
    if (keys.size() == measured_from_end) {
      measuring = true;
      start = Clock::now();
    }
    return a;
  }

  std::deque<CursorAnswer> keys;
  std::size_t measured_from_end = 0;  // the key measured is the one followed by this many
  bool measuring = false;
  Clock::time_point start, end;

 private:
  PageSource& source_;
};

class BenchFrontend : public test_support::PlotTestFrontend {
 public:
  std::unique_ptr<PlotWindow> open_plot_window(std::string_view, int, int,
                                               PageSource& source) override {
    auto w = std::make_unique<BenchWindow>(source);
    window = w.get();
    return w;
  }
  BenchWindow* window = nullptr;
};

// Ten detectors of 4096 channels with a few peaks each, an energy calibration, a working peak
// file and the main plotting window.
struct Rig {
  Rig() : units(fe), plot(fe), session(std::make_unique<Session>(fe, plot, units, sys)) {
    Session& s = *session;
    s.file_paths.data_dir = dir.path().string() + "/";
    s.data_file_state.name_line = "bench.001";
    s.data_file_state.jdetect = 1;
    s.detector_counts.ndet = 10;
    s.detector_counts.cur_det = 1;
    for (std::size_t d = 1; d <= 10; ++d) {
      for (std::size_t p = 1; p <= kMaxChannels; ++p) {
        const float ch = static_cast<float>(p - 1);
        s.detector_counts.counts[d][p] =
            50.0f + 900.0f * std::exp(-std::pow((ch - 1800.0f - 10.0f * d) / 30.0f, 2.0f)) +
            400.0f * std::exp(-std::pow((ch - 2600.0f) / 20.0f, 2.0f)) +
            20.0f * std::sin(ch * 0.37f);
      }
      s.detector_calibration.ecal[d] = {0.05, 0.0305, 0.0, 0.0};
      s.detector_calibration.tth_detector[d] = 6.5f;
    }
    CurrentPattern& cp = s.current_pattern;
    cp.npts = static_cast<int>(kMaxChannels);
    for (std::size_t p = 1; p <= kMaxChannels; ++p) {
      cp.x_values[p] = static_cast<float>(p - 1);
      cp.y_values[p] = s.detector_counts.counts[1][p];
    }
    s.detector_calibration.eparam = s.detector_calibration.ecal[1];
    s.detector_calibration.two_theta_code = 6.5f;
    s.plot_titles.titles[1] = "Gold, synthetic";
    s.plot_titles.titles[2] = "Made for the benchmark";
    s.info_level.level = 3;
    open_temp_pks(s);
    cp.main_device = plot.pgopen("Varesko Main Graphics Window/WS");
    plot.pgask(false);
  }

  // Runs one plot over the keys; the last key before Q is the one measured.
  double run(std::vector<CursorAnswer> keys) {
    Session& s = *session;
    CurrentPattern& cp = s.current_pattern;
    cp.ipl1 = 1;
    cp.ipl2 = cp.npts;
    cp.pltbeg = 1.0f;
    cp.pltend = static_cast<float>(cp.npts);
    cp.ymax = 1000.0f;
    cp.zoom_first = 1;
    cp.zoom_last = cp.npts;
    keys.push_back(test_support::PlotTestFrontend::key(0, 0, 'Q'));
    BenchWindow& w = *fe.window;
    w.keys.assign(keys.begin(), keys.end());
    w.measured_from_end = 1;
    int result = 0;
    plot_interactive(s, result);
    return std::chrono::duration<double>(w.end - w.start).count();
  }

  test_support::ScratchDir dir;
  BenchFrontend fe;
  System sys;
  Units units;
  Plot plot;
  std::unique_ptr<Session> session;
};

using F = test_support::PlotTestFrontend;

void BM_KeyRedraw(benchmark::State& state) {  // s: the frame drawn again
  Rig rig;
  for (auto _ : state) state.SetIterationTime(rig.run({F::key(0, 0, 's')}));
}
BENCHMARK(BM_KeyRedraw)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeyPick(benchmark::State& state) {  // a peak key: record, marker and annotation
  Rig rig;
  for (auto _ : state) state.SetIterationTime(rig.run({F::key(1800, 900, '1')}));
}
BENCHMARK(BM_KeyPick)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeyZoom(benchmark::State& state) {  // the third '.' of a window selection
  Rig rig;
  for (auto _ : state) {
    state.SetIterationTime(
        rig.run({F::key(1700, 0, '.'), F::key(2000, 0, '.'), F::key(0, 0, '.')}));
  }
}
BENCHMARK(BM_KeyZoom)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeyRestore(benchmark::State& state) {  // S after a zoom
  Rig rig;
  for (auto _ : state) {
    state.SetIterationTime(rig.run(
        {F::key(1700, 0, '.'), F::key(2000, 0, '.'), F::key(0, 0, '.'), F::key(0, 0, 'S')}));
  }
}
BENCHMARK(BM_KeyRestore)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeyDetectorSwitch(benchmark::State& state) {  // F2 / F1 (no picks: no question)
  Rig rig;
  int code = 60;
  for (auto _ : state) {
    state.SetIterationTime(rig.run({F::key(0, 0, code, true)}));
    code = code == 60 ? 59 : 60;
  }
}
BENCHMARK(BM_KeyDetectorSwitch)->UseManualTime()->Unit(benchmark::kMillisecond);

// The render alone, of the page the last s key drew: what every key above pays for the repaint.
void BM_RenderAfterKey(benchmark::State& state) {
  Rig rig;
  rig.run({F::key(0, 0, 's')});
  const PlotDevice* dev = rig.plot.device(rig.session->current_pattern.main_device);
  for (auto _ : state) {
    RenderedPage page = dev->render(800, 600);
    benchmark::DoNotOptimize(page.rgb.data());
  }
}
BENCHMARK(BM_RenderAfterKey)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varesko

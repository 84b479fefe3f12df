// From a key at the cursor of the interactive plot to the redrawn plot: the key's work (the
// frame drawn again, a pick written to the working peak file, a zoom, a detector switch) and
// the render of the page at 800x600 and 1280x1024 through the plot device's renderer, as the
// plotting window repaints it before the next key. Only that stretch is timed (manual time);
// the start of the run and the keys that lead up to the measured one are not.
//
// A pick and a zoom land somewhere else at every iteration, so each gives a page never drawn
// before; the redraw (s) and the detector switched back give a page drawn before, as in use.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/menu_commands.h"
#include "core/session.h"
#include "display/interactive_plot.h"
#include "display/peak_files.h"
#include "platform/plot.h"
#include "platform/plot_render.h"
#include "platform/system.h"
#include "platform/units.h"
#include "unit/support/plot_test_frontend.h"
#include "unit/support/series_run.h"
#include "unit/support/test_session.h"

#ifdef VARESKO_HAVE_QT
#include <QApplication>

#include "gui/gui_test_support.h"
#include "platform/qt/plot_view.h"
#include "platform/qt/qt_frontend_impl.h"
#include "platform/qt/text_view.h"
#endif

namespace varesko {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A plotting window that renders the page it shows before it takes the next key, and notes
// when the measured key was handed out and when the page drawn after it had been rendered.
class BenchWindow : public PlotWindow {
 public:
  explicit BenchWindow(PageSource& source) : source_(source) {}
  int width = 800, height = 600;  // the size the window renders at
  void page_changed() override {}
  bool cursor_pending() const override { return false; }
  void activate() override {}
  CursorAnswer wait_cursor(double, double) override {
    const auto page = source_.render_shared(width, height);
    benchmark::DoNotOptimize(page->rgb.data());
    if (measuring) {
      end = Clock::now();
      cpu_ms += thread_cpu_ms() - cpu_start;
      measuring = false;
    }
    if (keys.empty()) return test_support::PlotTestFrontend::status(WaitStatus::closed);
    CursorAnswer a = keys.front();
    keys.pop_front();
    if (keys.size() == measured_from_end) {
      measuring = true;
      start = Clock::now();
      cpu_start = thread_cpu_ms();
    }
    return a;
  }

  std::deque<CursorAnswer> keys;
  std::size_t measured_from_end = 0;  // the key measured is the one followed by this many
  bool measuring = false;
  Clock::time_point start, end;
  double cpu_start = 0, cpu_ms = 0;  // this thread's processor time, summed over the keys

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

  // The processor time of the measured keys goes into the counter cpu_ms (per key).
  explicit Rig(benchmark::State& state) : Rig() {
    state_ = &state;
    fe.window->width = static_cast<int>(state.range(0));
    fe.window->height = static_cast<int>(state.range(1));
  }
  ~Rig() {
    if (state_ != nullptr && state_->iterations() > 0 && fe.window->cpu_ms > 0)
      state_->counters["cpu_ms"] =
          fe.window->cpu_ms / static_cast<double>(state_->iterations());
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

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

  benchmark::State* state_ = nullptr;
  test_support::ScratchDir dir;
  BenchFrontend fe;
  System sys;
  Units units;
  Plot plot;
  std::unique_ptr<Session> session;
};

using F = test_support::PlotTestFrontend;

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({800, 600})->Args({1280, 1024})->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_KeyRedraw(benchmark::State& state) {  // s: the frame drawn again
  Rig rig(state);
  for (auto _ : state) state.SetIterationTime(rig.run({F::key(0, 0, 's')}));
}
BENCHMARK(BM_KeyRedraw)->Apply(sizes);

void BM_KeyPick(benchmark::State& state) {  // a peak key: record, marker and annotation
  Rig rig(state);
  float x = 1700;
  for (auto _ : state) {
    state.SetIterationTime(rig.run({F::key(x, 900, '1')}));
    x = x < 2500 ? x + 1 : 1700;
  }
}
BENCHMARK(BM_KeyPick)->Apply(sizes);

void BM_KeyZoom(benchmark::State& state) {  // the third '.' of a window selection
  Rig rig(state);
  float left = 1500;
  for (auto _ : state) {
    state.SetIterationTime(
        rig.run({F::key(left, 0, '.'), F::key(left + 300, 0, '.'), F::key(0, 0, '.')}));
    left = left < 2000 ? left + 1 : 1500;
  }
}
BENCHMARK(BM_KeyZoom)->Apply(sizes);

void BM_KeyRestore(benchmark::State& state) {  // S after a zoom
  Rig rig(state);
  float left = 1500;
  for (auto _ : state) {
    state.SetIterationTime(rig.run({F::key(left, 0, '.'), F::key(left + 300, 0, '.'),
                                    F::key(0, 0, '.'), F::key(0, 0, 'S')}));
    left = left < 2000 ? left + 1 : 1500;
  }
}
BENCHMARK(BM_KeyRestore)->Apply(sizes);

void BM_KeyDetectorSwitch(benchmark::State& state) {  // F2 / F1 (no picks: no question)
  Rig rig(state);
  int code = 60;
  for (auto _ : state) {
    state.SetIterationTime(rig.run({F::key(0, 0, code, true)}));
    code = code == 60 ? 59 : 60;
  }
}
BENCHMARK(BM_KeyDetectorSwitch)->Apply(sizes);

// The render alone, of the page the last s key drew, as a new page: what a key that changes the
// page pays for the repaint.
void BM_RenderAfterKey(benchmark::State& state) {
  Rig rig(state);
  rig.run({F::key(0, 0, 's')});
  rig.fe.window->cpu_ms = 0;  // the render alone is timed here
  const PlotDevice* dev = rig.plot.device(rig.session->current_pattern.main_device);
  for (auto _ : state) {
    RenderedPage page = plot_render::page_to_image(dev->page(), rig.fe.window->width,
                                                   rig.fe.window->height,
                                                   plot_render::Colours::as_set);
    benchmark::DoNotOptimize(page.rgb.data());
  }
}
BENCHMARK(BM_RenderAfterKey)->Args({800, 600})->Args({1280, 1024})->Unit(benchmark::kMillisecond);

#ifdef VARESKO_HAVE_QT
// ---------------------------------------------------------------------------------------------
// What keeping the Qt windows painted costs an automatic run, and how soon they show what the
// run writes: the same run over a synthetic series with the Qt front end (run it under
// QT_QPA_PLATFORM=offscreen), the windows kept alive or not. The text and the plotting windows
// are the Qt front end's; the file chooser and the message boxes are answered here, and the
// times at which lines are written, pages finished, and both painted are noted.

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// When each line was written or page finished (ms from the run's start), and what the window
// showed at each of its paints (lines in the text window, the version of the page shown).
struct Shown {
  Clock::time_point start = Clock::now();
  std::vector<double> written;
  std::vector<std::pair<std::uint64_t, double>> finished;  // page version, time
  std::vector<std::pair<std::uint64_t, double>> line_paints, page_paints;
  // The longest and the mean time from a line's writing (a page's finish) to the first paint
  // that showed it; ones not shown before the run ended are not counted.
  static std::pair<double, double> delays(
      const std::vector<std::pair<std::uint64_t, double>>& events,
      const std::vector<std::pair<std::uint64_t, double>>& paints) {
    double worst = 0, sum = 0;
    int n = 0;
    for (const auto& [what, at] : events) {
      for (const auto& [shown, painted] : paints) {
        if (shown >= what && painted >= at) {
          worst = std::max(worst, painted - at);
          sum += painted - at;
          ++n;
          break;
        }
      }
    }
    return {worst, n > 0 ? sum / n : 0};
  }
};

using testing::PaintProbe;

// The Qt front end's plotting window, noting when its pages are finished.
class NotedWindow final : public PlotWindow {
 public:
  NotedWindow(std::unique_ptr<PlotWindow> window, PageSource& source, Shown& shown)
      : window_(std::move(window)), source_(source), shown_(shown) {}
  void page_changed() override { window_->page_changed(); }
  void page_finished() override {
    shown_.finished.emplace_back(source_.version(), since(shown_.start));
    window_->page_finished();
  }
  CursorAnswer wait_cursor(double x, double y) override { return window_->wait_cursor(x, y); }
  bool cursor_pending() const override { return window_->cursor_pending(); }
  void cancel_cursor() override { window_->cancel_cursor(); }
  void activate() override { window_->activate(); }

 private:
  std::unique_ptr<PlotWindow> window_;
  PageSource& source_;
  Shown& shown_;
};

class AnsweringFrontend final : public Frontend {
 public:
  AnsweringFrontend(qt::QtFrontend& qt, std::string chosen, Shown& shown)
      : qt_(qt), chosen_(std::move(chosen)), shown_(shown) {}
  void set_about_text(std::string_view t) override { qt_.set_about_text(t); }
  bool insert_menu(int m, int i, int f, std::string_view t, MenuCommand c) override {
    return qt_.insert_menu(m, i, f, t, std::move(c));
  }
  bool append_menu(int m, int f, std::string_view t, MenuCommand c) override {
    return qt_.append_menu(m, f, t, std::move(c));
  }
  bool delete_menu(int m, int i) override { return qt_.delete_menu(m, i); }
  bool modify_menu_flags(int m, int i, int f) override { return qt_.modify_menu_flags(m, i, f); }
  bool modify_menu_string(int m, int i, std::string_view t) override {
    return qt_.modify_menu_string(m, i, t);
  }
  void configure_text_window(const TextWindowConfig& c) override { qt_.configure_text_window(c); }
  void write_line(int w, std::string_view line) override {
    if (w == 0) shown_.written.push_back(since(shown_.start));
    qt_.write_line(w, line);
  }
  WaitStatus read_line(int, std::string&) override { return WaitStatus::closed; }
  void clear_text_window(int w) override { qt_.clear_text_window(w); }
  int open_text_window(std::string_view t) override { return qt_.open_text_window(t); }
  void close_text_window(int w) override { qt_.close_text_window(w); }
  BoxAnswer message_box(std::string_view, std::string_view, BoxButtons buttons,
                        BoxAnswer) override {
    return buttons == BoxButtons::ok ? BoxAnswer::ok : BoxAnswer::yes;
  }
  std::optional<std::string> choose_file(std::string_view, const std::vector<FileFilter>&,
                                         std::string_view) override {
    return chosen_;
  }
  std::optional<std::string> choose_save_file(std::string_view, const std::vector<FileFilter>&,
                                              std::string_view) override {
    return chosen_;
  }
  std::unique_ptr<Dialog> create_dialog(int) override { return nullptr; }
  void beep(int, int) override {}
  std::unique_ptr<PlotWindow> open_plot_window(std::string_view t, int w, int h,
                                               PageSource& source) override {
    return std::make_unique<NotedWindow>(qt_.open_plot_window(t, w, h, source), source, shown_);
  }
  int run() override { return 0; }

 private:
  qt::QtFrontend& qt_;
  std::string chosen_;
  Shown& shown_;
};

constexpr int kSeriesFiles = 300;

// sample.001 .. sample.300 from scripts/make_datasets, and a template of two ranges of
// detector 2 (x in channel / 100: the gold 111 and 200 peaks).
struct SyntheticSeries {
  SyntheticSeries() {
    // The project's script, found from this source file or from the program in build/tests.
    std::error_code ec;
    fs::path script = fs::path(__FILE__).parent_path().parent_path().parent_path() / "scripts" /
                      "make_datasets";
    if (!fs::exists(script, ec)) {
      script = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path().parent_path() /
               "scripts" / "make_datasets";
    }
    // In memory where there is room, so that the peak files' syncs to disk do not drown what
    // is measured.
    const fs::path parent =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (parent / "varesko-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir = tmpl;
    System sys;
    const RunResult r = sys.run({"python3", script.string(), (dir / "sample.001").string(),
                                 "--series", std::to_string(kSeriesFiles), "--header"},
                                true);
    if (r.status != 0) {
      fs::remove_all(dir);
      dir.clear();
      return;
    }
    test_support::write_file(dir / "t.template",
                             "sample.001   \n second title\n  2\n"
                             "  14.30000  14.95000\n     1\n     14.60000  5000.00000  1\n"
                             "  16.55000  17.15000\n     1\n     16.86000  2600.00000  2\n");
  }
  ~SyntheticSeries() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  fs::path dir;
};

struct RunTime {
  double wall_ms = 0;
  double cpu_ms = 0;     // of this thread, on which everything runs
  double passes_ms = 0;  // spent letting events through during the run
  double line_worst_ms = 0, line_mean_ms = 0;  // from a line's writing to its paint
  double page_worst_ms = 0, page_mean_ms = 0;  // from a page's finish to its paint
};

// One automatic run with the Qt front end at a message level, from its start until the windows
// show its end.
RunTime timed_auto_run(const SyntheticSeries& series, bool keep_alive, int level) {
  qt::QtFrontend qt;
  qt.set_keep_alive(keep_alive);
  Shown shown;
  AnsweringFrontend fe(qt, (series.dir / "t.template").string(), shown);
  System sys;
  sys.set_sleeper([](int) {});  // the pauses of the program's messages
  Units units(fe);
  Plot plot(fe);
  Session s(fe, plot, units, sys);
  s.current_pattern.main_device = plot.pgopen("Varesko Main Graphics Window/W9");
  plot.pgask(false);
  test_support::set_series_run(s, series.dir / "sample.001", kSeriesFiles,
                               series.dir / "sample_001.pk1");
  s.info_level.level = level;
  QCoreApplication::processEvents();  // the windows as they stand before the run
  qt::TextView* text = qt.text_view(0);
  auto* view = qt.frame()->findChild<qt::PlotView*>();
  bool running = true;
  // A paint of the text window shows every line written so far (the window keeps its end in
  // view).
  PaintProbe text_notes(text->viewport(), [&] {
    if (running) shown.line_paints.emplace_back(shown.written.size(), since(shown.start));
  });
  std::optional<PaintProbe> page_notes;
  if (view != nullptr)
    page_notes.emplace(view, [&] {
      if (running) shown.page_paints.emplace_back(view->shown_version(), since(shown.start));
    });
  shown.start = Clock::now();
  const double cpu_start = thread_cpu_ms();
  run_auto_peakfit(s, false);
  running = false;
  RunTime t;
  t.passes_ms = qt.keep_alive_total_ms();
  QCoreApplication::processEvents();  // the windows show where the run ended
  t.wall_ms = since(shown.start);
  t.cpu_ms = thread_cpu_ms() - cpu_start;
  // Line i (from 1) is shown by a paint after at least i lines.
  std::vector<std::pair<std::uint64_t, double>> lines;
  for (std::size_t i = 0; i < shown.written.size(); ++i) lines.emplace_back(i + 1, shown.written[i]);
  std::tie(t.line_worst_ms, t.line_mean_ms) = Shown::delays(lines, shown.line_paints);
  std::tie(t.page_worst_ms, t.page_mean_ms) = Shown::delays(shown.finished, shown.page_paints);
  return t;
}

// The runs with and without the windows kept alive alternate, so a change of the machine's
// load hits both; the time reported is the run kept alive, the counters the means of each
// (wall-clock and this thread's processor time) and their differences in percent. On a busy
// machine the processor time shows the cost more steadily than the wall-clock time.
void BM_AutoRunQtKeepAlive(benchmark::State& state) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "interactive_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  static const SyntheticSeries series;
  if (series.dir.empty()) {
    state.SkipWithError("the series could not be made");
    return;
  }
  RunTime off, on;
  for (auto _ : state) {
    const int level = static_cast<int>(state.range(0));
    const RunTime a = timed_auto_run(series, false, level);
    const RunTime b = timed_auto_run(series, true, level);
    off.wall_ms += a.wall_ms;
    off.cpu_ms += a.cpu_ms;
    on.wall_ms += b.wall_ms;
    on.cpu_ms += b.cpu_ms;
    on.passes_ms += b.passes_ms;
    on.line_worst_ms = std::max(on.line_worst_ms, b.line_worst_ms);
    on.line_mean_ms += b.line_mean_ms;
    on.page_worst_ms = std::max(on.page_worst_ms, b.page_worst_ms);
    on.page_mean_ms += b.page_mean_ms;
    state.SetIterationTime(b.wall_ms / 1000);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["off_ms"] = off.wall_ms / n;
  state.counters["on_ms"] = on.wall_ms / n;
  state.counters["cost_pct"] = 100 * (on.wall_ms - off.wall_ms) / off.wall_ms;
  state.counters["off_cpu_ms"] = off.cpu_ms / n;
  state.counters["on_cpu_ms"] = on.cpu_ms / n;
  state.counters["cpu_cost_pct"] = 100 * (on.cpu_ms - off.cpu_ms) / off.cpu_ms;
  // The passes themselves, as a share of the run kept alive: steadier than the differences.
  state.counters["passes_ms"] = on.passes_ms / n;
  state.counters["passes_pct"] = 100 * on.passes_ms / on.wall_ms;
  // How soon the windows kept alive showed a line written, a page finished (worst of every
  // run, mean of the runs' means).
  state.counters["line_worst_ms"] = on.line_worst_ms;
  state.counters["line_mean_ms"] = on.line_mean_ms / n;
  state.counters["page_worst_ms"] = on.page_worst_ms;
  state.counters["page_mean_ms"] = on.page_mean_ms / n;
}
BENCHMARK(BM_AutoRunQtKeepAlive)
    ->Arg(1)
    ->Arg(3)
    ->Arg(4)
    ->ArgName("level")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
#endif

}  // namespace
}  // namespace varesko

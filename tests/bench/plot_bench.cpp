// Redrawing a spectrum page through the renderer the plotting windows paint from: pgenv,
// pglab, two pgmtxt, a 4096-point pgline and 50 markers drawn with pgmove/pgdraw. A new page
// costs the replay through giza's PNG device and the PNG read back; a page drawn again as it
// was before costs a copy of the picture the device kept.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "unit/support/plot_test_frontend.h"
#include "platform/plot.h"
#include "platform/plot_render.h"

namespace varesko {
namespace {

void draw_spectrum_page(Plot& plot) {
  std::vector<float> x(4096), y(4096);
  for (int i = 0; i < 4096; ++i) {
    x[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    y[static_cast<std::size_t>(i)] =
        50.0f + 900.0f * std::exp(-std::pow((i - 1800) / 30.0f, 2.0f)) +
        400.0f * std::exp(-std::pow((i - 2600) / 20.0f, 2.0f)) + 20.0f * std::sin(i * 0.37f);
  }
  plot.pgeras();
  plot.pgsci(1);
  plot.pgsch(1.25f);
  plot.pgenv(1, 4096, 0, 1000, 0, 1);
  plot.pglab("Channel Number", "Intensity", "P3.3-GPa-T1950C-408psi-Fe-scan.001");
  plot.pgline(4096, x.data(), y.data());
  plot.pgmtxt("T", 1.0f, 0.5f, 0.5f, "Fe at 3.3 GPa and 1950 C");
  plot.pgsch(0.625f);
  plot.pgmtxt("B", 6.4f, 1.0f, 1.0f, "/data/P3.3-GPa-T1950C-408psi-Fe-scan.001");
  plot.pgsci(3);
  for (int k = 0; k < 50; ++k) {
    const float mx = 40.0f + 80.0f * static_cast<float>(k);
    plot.pgmove(mx, 0);
    plot.pgdraw(mx, 900);
  }
}

// The main window with the spectrum page drawn, black on white.
void open_spectrum_window(Plot& plot) {
  plot.pgopen("Varesko Main Graphics Window/W9");
  plot.pgask(false);
  plot.pgscr(1, 0, 0, 0);
  plot.pgscr(0, 1, 1, 1);
  draw_spectrum_page(plot);
}

// The spectrum window and the picture size the benchmark asks for.
struct SpectrumRig {
  explicit SpectrumRig(const benchmark::State& state)
      : plot(fe), w(static_cast<int>(state.range(0))), h(static_cast<int>(state.range(1))) {
    open_spectrum_window(plot);
  }
  test_support::PlotTestFrontend fe;
  Plot plot;
  int w, h;
};

// A new page: the replay through giza's PNG device and the PNG read back.
void BM_RenderSpectrumPage(benchmark::State& state) {
  SpectrumRig rig(state);
  Plot& plot = rig.plot;
  const int w = rig.w, h = rig.h;
  for (auto _ : state) {
    RenderedPage page =
        plot_render::page_to_image(plot.current()->page(), w, h, plot_render::Colours::as_set);
    if (page.width != w) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(page.rgb.data());
  }
}
BENCHMARK(BM_RenderSpectrumPage)
    ->Args({800, 600})
    ->Args({1280, 1024})
    ->Unit(benchmark::kMillisecond);

// A page drawn again as it was (a redraw, a detector shown again): the device hands back the
// picture it rendered before.
void BM_RenderSpectrumPageAgain(benchmark::State& state) {
  SpectrumRig rig(state);
  Plot& plot = rig.plot;
  const int w = rig.w, h = rig.h;
  for (auto _ : state) {
    state.PauseTiming();
    draw_spectrum_page(plot);  // erases and draws the same page once more
    state.ResumeTiming();
    const auto page = plot.current()->render_shared(w, h);
    if (page->width != w) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(page->rgb.data());
  }
}
BENCHMARK(BM_RenderSpectrumPageAgain)
    ->Args({800, 600})
    ->Args({1280, 1024})
    ->Unit(benchmark::kMillisecond);

// The parts of a render: the replay with the PNG written by giza, and the PNG read back.
void BM_ReplayToPngOnly(benchmark::State& state) {
  test_support::PlotTestFrontend fe;
  Plot plot(fe);
  plot.pgopen("Varesko Main Graphics Window/W9");
  plot.pgask(false);
  draw_spectrum_page(plot);
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const std::string path = plot_render::make_scratch_png();
  for (auto _ : state) {
    ViewMap map;
    plot_render::page_to_png(plot.current()->page(), path, w, h, plot_render::Colours::as_set,
                             &map);
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_ReplayToPngOnly)->Args({800, 600})->Args({1280, 1024})->Unit(benchmark::kMillisecond);

void BM_ReadPngOnly(benchmark::State& state) {
  test_support::PlotTestFrontend fe;
  Plot plot(fe);
  plot.pgopen("Varesko Main Graphics Window/W9");
  plot.pgask(false);
  draw_spectrum_page(plot);
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const std::string path = plot_render::make_scratch_png();
  plot_render::page_to_png(plot.current()->page(), path, w, h, plot_render::Colours::as_set,
                           nullptr);
  for (auto _ : state) {
    RenderedPage page;
    plot_render::read_png_rgb(path, page);
    benchmark::DoNotOptimize(page.rgb.data());
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_ReadPngOnly)->Args({800, 600})->Args({1280, 1024})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varesko

namespace varesko {
namespace {

// An empty page: the fixed cost of opening the device, the colour table and writing the PNG.
void BM_EmptyPageToPng(benchmark::State& state) {
  PlotPage page;
  const std::string path = plot_render::make_scratch_png();
  for (auto _ : state) {
    plot_render::page_to_png(page, path, static_cast<int>(state.range(0)),
                             static_cast<int>(state.range(1)), plot_render::Colours::as_set,
                             nullptr);
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_EmptyPageToPng)->Args({800, 600})->Args({1280, 1024})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varesko

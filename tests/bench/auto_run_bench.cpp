// The automatic run ("Run Auto PeakFit") over a series of 100 ten-detector files of 4096
// channels, with a template of five ranges on detector 2 (one of them holding three
// overlapping peaks), at message levels 3 and 4. The files are written once per benchmark run
// into a temporary folder, in the layout of scripts/make_datasets (gold reflections and the
// lead K-alpha lines on a falling background) with a fixed ripple in place of counting noise,
// each file a little more compressed than the one before. Every file is read, fitted and its
// peak file saved; the fitted-range files, the single-peaks file and the strain file are
// written as a run writes them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/menu_commands.h"
#include "core/session.h"
#include "unit/support/series_run.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100;
constexpr int kDetectors = 10;
constexpr int kChannels = 4096;

// Ranges in channel / 100 and the peaks of each (position, height) on detector 2 of the first
// file: gold 111 and 200, gold 220 between the two lead K-alpha lines, gold 311 and 222.
const char* const kTemplate =
    "bench.001\n synthetic series\n  2\n"
    "  14.30000  14.95000\n     1\n     14.60000  5000.00000  1\n"
    "  16.55000  17.15000\n     1\n     16.86000  2600.00000  2\n"
    "  23.45000  24.85000\n     3\n     23.77000  1750.00000  0\n"
    "     23.85000  1650.00000  3\n     24.48000  3000.00000  0\n"
    "  27.65000  28.30000\n     1\n     27.97000  1750.00000  4\n"
    "  28.90000  29.55000\n     1\n     29.21000   500.00000  5\n";

std::string series_name(int i) {
  char ext[8];
  std::snprintf(ext, sizeof ext, "%03d", i);
  return std::string("bench.") + ext;
}

void write_data_file(const fs::path& path, int index) {
  const double scale = 1.0 + 0.00005 * index;
  const double hkl[5][2] = {{3.0, 1.0}, {4.0, 0.52}, {8.0, 0.33}, {11.0, 0.35}, {12.0, 0.1}};
  const double lead[2][2] = {{74.956, 0.6}, {72.794, 0.35}};
  const double sigma = 0.35 / (2.0 * std::sqrt(2.0 * std::log(2.0)));
  static std::string rows[kChannels];
  for (std::string& r : rows) r.clear();
  std::string head;
  auto values = [](const char* fmt, auto f) {
    std::string out;
    char buf[40];
    for (int j = 1; j <= kDetectors; ++j) {
      std::snprintf(buf, sizeof buf, fmt, f(j));
      out += "  ";
      out += buf;
    }
    return out;
  };
  head += "VERSION:    3.1\nELEMENTS:              10\nDATE:       JAN 01, 2024 12:00:00.00\n";
  head += "CHANNELS:           4096\n";
  head += "ROIS:       " + values("%d", [](int) { return 0; }) + "\n";
  head += "REAL_TIME:  " + values("%.7f", [](int) { return 300.0; }) + "\n";
  head += "LIVE_TIME:  " + values("%.7f", [](int) { return 290.0; }) + "\n";
  head += "CAL_OFFSET: " + values("%.7e", [](int j) { return 0.05 + 0.002 * (j - 1); }) + "\n";
  head += "CAL_SLOPE:  " + values("%.7e", [](int j) { return 0.0305 + 0.0001 * (j - 1); }) + "\n";
  head += "CAL_QUAD:   " + values("%.7e", [](int) { return 0.0; }) + "\n";
  head += "TWO_THETA:  " + values("%.7f", [](int j) { return 6.5 + 0.25 * (j - 1); }) + "\n";
  head += "ENVIRONMENT: SYN:SampleName=\"bench synthetic gold\" (Sample name)\n";
  head += "ENVIRONMENT: SYN:Comment1=\"series\" (Comment)\nDATA: \n";
  for (int j = 1; j <= kDetectors; ++j) {
    const double offset = 0.05 + 0.002 * (j - 1);
    const double slope = 0.0305 + 0.0001 * (j - 1);
    const double s = std::sin((6.5 + 0.25 * (j - 1)) / 2.0 * M_PI / 180.0);
    double energy[7];
    double height[7];
    for (int k = 0; k < 5; ++k) {
      energy[k] = 6.19927 / (4.0786 / scale / std::sqrt(hkl[k][0]) * s);
      height[k] = 5000.0 * hkl[k][1];
    }
    for (int k = 0; k < 2; ++k) {
      energy[5 + k] = lead[k][0];
      height[5 + k] = 5000.0 * lead[k][1];
    }
    for (int ch = 0; ch < kChannels; ++ch) {
      const double e = offset + slope * ch;
      double y = 200.0 * std::exp(-e / 40.0);
      for (int k = 0; k < 7; ++k) y += height[k] * std::exp(-0.5 * std::pow((e - energy[k]) / sigma, 2));
      y += std::sqrt(y) * ((ch * 7 + j * 3 + index) % 5 - 2) * 0.5;
      rows[ch] += " " + std::to_string(static_cast<long>(std::lround(y)));
    }
  }
  std::ofstream out(path, std::ios::binary);
  out << head;
  for (const std::string& r : rows) out << r << '\n';
}

// The series and its template, written once; removed at the end of the benchmark run.
struct Series {
  Series() {
    std::string tmpl = (fs::temp_directory_path() / "varesko-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir = tmpl;
    for (int i = 1; i <= kFiles; ++i) write_data_file(dir / series_name(i), i - 1);
    std::ofstream(dir / "bench.template", std::ios::binary) << kTemplate;
  }
  ~Series() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  fs::path dir;
};

const Series& series() {
  static const Series s;
  return s;
}

void BM_AutoRun(benchmark::State& state) {
  const Series& data = series();
  if (data.dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const int level = static_cast<int>(state.range(0));
  int saved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 1; i <= kFiles; ++i) {
      char pk[32];
      std::snprintf(pk, sizeof pk, "bench_%03d.pk2", i);
      fs::remove(data.dir / pk);
    }
    test_support::ScratchDir work;
    auto t = std::make_unique<test_support::TestSession>(
        "choose \"" + (data.dir / "bench.template").string() + "\"\nanswer Yes\n");
    Session& s = t->s;
    test_support::set_series_run(s, data.dir / "bench.001", kFiles, data.dir / "bench_001.pk1");
    s.peak_fit_setup.cycles = 5;
    s.peak_fit_setup.print_last = 1;
    s.info_level.level = level;
    state.ResumeTiming();
    run_auto_peakfit(s, false);
    state.PauseTiming();
    saved = 0;
    for (int i = 1; i <= kFiles; ++i) {
      char pk[32];
      std::snprintf(pk, sizeof pk, "bench_%03d.pk2", i);
      saved += fs::exists(data.dir / pk) ? 1 : 0;
    }
    t.reset();
    state.ResumeTiming();
  }
  state.counters["saved"] = saved;
}
BENCHMARK(BM_AutoRun)->Arg(4)->Arg(3)->ArgName("level")->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace varesko

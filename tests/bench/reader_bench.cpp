// Reading a multi-element file of 10 detectors and 4096 channels, made by scripts/make_datasets
// in a temporary folder: the whole read through the unit table (open, header, rows, header
// file lookup) and the parse of the same text held in memory.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/multi_element_reader.h"
#include "platform/system.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;

// The generated file in its temporary folder, made once per run and removed at the end; the
// file name is empty when the generator cannot run.
struct GeneratedFile {
  GeneratedFile() {
    const fs::path script = fs::path(__FILE__).parent_path() / "../../scripts/make_datasets";
    std::string tmpl = (fs::temp_directory_path() / "varesko-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir = tmpl;
    const fs::path out = dir / "bench.001";
    System sys;
    const RunResult r = sys.run({script.lexically_normal().string(), out.string(), "--detectors",
                                 "10", "--channels", "4096"},
                                true);
    if (r.status == 0 && fs::exists(out)) file = out;
  }
  ~GeneratedFile() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  fs::path dir;
  fs::path file;
};

const fs::path& spectrum_file() {
  static const GeneratedFile generated;
  return generated.file;
}

void BM_ReadFile(benchmark::State& state) {
  const fs::path& file = spectrum_file();
  if (file.empty()) {
    state.SkipWithError("scripts/make_datasets did not run");
    return;
  }
  test_support::TestSession t;
  t.s.info_level.level = 3;
  t.s.data_file_state.file_type = 1;
  for (auto _ : state) {
    t.s.current_pattern.data_file_name = file.string();
    if (RDAPS(t.s, ReadMode::given_name) != kReadComplete) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(t.s.detector_counts.counts[10][4096]);
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

void BM_ParseText(benchmark::State& state) {
  const fs::path& file = spectrum_file();
  if (file.empty()) {
    state.SkipWithError("scripts/make_datasets did not run");
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string data = text.str();
  test_support::TestSession t;
  t.s.info_level.level = 3;
  for (auto _ : state) {
    if (read_multi_element_data(t.s, text_lines(data), "bench.001") != kReadComplete)
      state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(t.s.detector_counts.counts[10][4096]);
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varesko

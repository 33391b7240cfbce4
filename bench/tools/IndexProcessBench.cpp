// Whole-process time of `varnex index` over a folder of 1,000 generated part files, with one
// worker thread and with one per core.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tools/BenchProcess.h"
#include "tools/varnex/PartFiles.h"

namespace {

namespace fs = std::filesystem;

// The folder is filled on the first call and later calls return the same path. The process id in
// the name keeps runs at the same time apart.
const std::string& partsDir() {
  static const std::string dir = [] {
    std::string d =
        fs::temp_directory_path().string() + "/varnex-index-bench-" + std::to_string(getpid());
    fs::create_directories(d);
    // Boxes, L-shapes and finer boxes of varied proportions: 12 to 1,200 triangles each.
    for (int i = 0; i < 1000; ++i) {
      // The cycles 13, 11 and 7 share no factor and repeat together only after 1001 files, so no
      // two of the 1000 get the same three remainders. For i = 100 they are 9, 1 and 2, giving a =
      // 25.3, b = 3.9 and c = 1.85.
      float a = 10.0f + float(i % 13) * 1.7f;
      float b = 3.0f + float(i % 11) * 0.9f;
      float c = 1.0f + float(i % 7) * 0.4f + float(i / 91) * 0.05f;
      auto tris = i % 3 == 0   ? PartFiles::lShape(a, a * 0.6f + b, c, b)
                  : i % 3 == 1 ? PartFiles::box(a, b, c, 1 + i % 14)
                               : PartFiles::box(b, c, a, 2);
      char name[64];
      std::snprintf(name, sizeof name, "/part%04d.stl", i);
      std::ofstream(d + name, std::ios::binary) << PartFiles::binaryStl(tris);
    }
    return d;
  }();
  return dir;
}

void IndexProcess(benchmark::State& state) {
  const std::string threads = std::to_string(state.range(0));
  // The index lies beside the parts folder, not in it, so main's removal of that folder does not
  // reach it.
  const std::string db = partsDir() + "-" + threads + ".db";
  for (auto _ : state) {
    // Each run must start without an index, or it would meet the parts stored by the run before.
    // Removing a missing file is no error.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db + suffix);
    double seconds = timedRun(VARNEX_TOOL, {"index", "-q", "-j", threads, db, partsDir()});
    if (seconds < 0) {
      state.SkipWithError("varnex index failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["files/s"] =
      benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db + suffix);
}

// hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
BENCHMARK(IndexProcess)
    ->Arg(1)
    ->Arg(std::max(1u, std::thread::hardware_concurrency()))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(partsDir(), ec);
  return 0;
}

// Start-up of the varnex tool: the whole-process time of `varnex --version` and of `varnex
// signature` on small parts (STL, and for comparison STEP, whose reader is loaded on first need),
// each the median of many runs, against the time of the same work (import and signature) done
// again and again in this process. Start-up is the difference: loading the programs, starting
// the import worker, the probe of the descriptor settings (SpecificationProbe), everything that
// is not the part's own work.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kit/TAVListValTAVUnicodeString.h"
#include "signature/PLMSimilarOper.h"
#include "tools/BenchProcess.h"
#include "tools/import/PartImporter.h"
#include "tools/varnex/PartFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 60;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double tenth(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 10];
}

// A 12-triangle cube, the smallest part a user gives.
const std::string& cubeFile() {
  static const std::string path = [] {
    const std::string p =
        (fs::temp_directory_path() / ("varnex-startup-" + std::to_string(getpid()) + ".stl"))
            .string();
    std::ofstream(p, std::ios::binary) << PartFiles::binaryStl(PartFiles::box(10, 20, 30, 1));
    return p;
  }();
  return path;
}

double processorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Median wall-clock and processor seconds of the import and signature of path in this process
// (after one warm-up run).
ProcessTimes workTimes(const std::string& path) {
  std::vector<double> wall;
  std::vector<double> cpu;
  for (int i = 0; i <= kRuns / 4; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double startCpu = processorSeconds();
    ImportResult imported = PartImporter::importFile(path);
    if (!imported.ok()) return {};
    TAVListValTAVUnicodeString keys;
    TAVListValTAVUnicodeString values;
    if (PLMSimilarOper::computeSignature(imported.rep.get(), keys, values, nullptr, nullptr,
                                         nullptr) < 0) {
      return {};
    }
    if (i > 0) {
      wall.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      cpu.push_back(processorSeconds() - startCpu);
    }
  }
  return {median(wall), median(cpu)};
}

void Process(benchmark::State& state, const std::vector<std::string>& args, bool work) {
  std::vector<std::string> resolved = args;
  for (std::string& a : resolved) {
    if (a == "CUBE") a = cubeFile();
  }
  std::vector<double> runs;
  std::vector<double> cpu;
  for (auto _ : state) {
    runs.clear();
    cpu.clear();
    for (int i = 0; i < kRuns; ++i) {
      const ProcessTimes t = timedRunWithCpu(VARNEX_TOOL, resolved);
      if (t.wallSeconds < 0) {
        state.SkipWithError("varnex failed");
        return;
      }
      runs.push_back(t.wallSeconds);
      cpu.push_back(t.cpuSeconds);
    }
    state.SetIterationTime(median(runs));
  }
  state.counters["median_ms"] = median(runs) * 1e3;
  state.counters["p10_ms"] = tenth(runs) * 1e3;
  state.counters["cpu_ms"] = median(cpu) * 1e3;
  if (work) {
    const ProcessTimes w = workTimes(resolved.back());
    if (w.wallSeconds < 0) {
      state.SkipWithError("the in-process import or signature failed");
      return;
    }
    state.counters["work_ms"] = w.wallSeconds * 1e3;
    state.counters["startup_ms"] = (median(runs) - w.wallSeconds) * 1e3;
    state.counters["startup_cpu_ms"] = (median(cpu) - w.cpuSeconds) * 1e3;
  }
}

}  // namespace

BENCHMARK_CAPTURE(Process, version, std::vector<std::string>{"--version"}, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Process, signature_cube_stl, std::vector<std::string>{"signature", "CUBE"}, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Process, signature_bracket_stl,
                  std::vector<std::string>{"signature", VARNEX_SAMPLES "/bracket.stl"}, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Process, signature_bracket_step,
                  std::vector<std::string>{"signature", VARNEX_SAMPLES "/bracket.step"}, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove(cubeFile(), ec);
  return 0;
}

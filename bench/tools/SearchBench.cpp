// Search latency over synthetic signatures of the default length (160 + 128 + 128 values):
// the in-memory brute force alone, and the whole `varnex search` process over an index file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>

#include "signature/PLMSimilarKeys.h"
#include "tools/BenchProcess.h"
#include "tools/SyntheticSignature.h"
#include "tools/parts/SearchEngine.h"
#include "tools/parts/SignatureIndex.h"

namespace {

using namespace varnex::cli;
namespace fs = std::filesystem;

using varnex::bench::syntheticSignature;
constexpr std::size_t kDimension = varnex::bench::kSignatureDimension;

IndexVectors syntheticVectors(std::size_t rows) {
  std::mt19937 gen(418);
  IndexVectors v;
  v.dimension = kDimension;
  v.ids.reserve(rows);
  v.values.reserve(rows * kDimension);
  for (std::size_t r = 0; r < rows; ++r) {
    v.ids.push_back(std::int64_t(r + 1));
    auto s = syntheticSignature(gen);
    v.values.insert(v.values.end(), s.begin(), s.end());
  }
  return v;
}

void InMemorySearch(benchmark::State& state) {
  static std::size_t builtRows = 0;
  static std::unique_ptr<SearchEngine> engine;
  auto rows = std::size_t(state.range(0));
  if (builtRows != rows) {
    engine = std::make_unique<SearchEngine>(syntheticVectors(rows));
    builtRows = rows;
  }
  std::mt19937 gen(7);
  std::vector<float> q = syntheticSignature(gen);
  std::vector<float> m = syntheticSignature(gen);
  SearchQuery query;
  query.signature = q;
  if (state.range(1)) query.mirror = m;
  query.k = 10;
  query.threads = unsigned(state.range(2));
  for (auto _ : state) benchmark::DoNotOptimize(engine->search(query));
  state.counters["parts"] = double(rows);
}

const unsigned kCores = std::max(1u, std::thread::hardware_concurrency());

BENCHMARK(InMemorySearch)
    ->ArgNames({"parts", "mirror", "threads"})
    ->Args({100000, 0, 1})
    ->Args({100000, 1, 1})
    ->Args({100000, 0, kCores})
    ->Args({100000, 1, kCores})
    ->Args({1000000, 0, 1})
    ->Args({1000000, 1, kCores})
    ->Unit(benchmark::kMillisecond);

// An index of 100,000 synthetic parts plus the sample bracket, made once.
const std::string& indexFile() {
  static const std::string path = [] {
    std::string p = fs::temp_directory_path().string() + "/varnex-search-bench-" +
                    std::to_string(getpid()) + ".db";
    std::string error;
    auto index = SignatureIndex::open(p, true, error);
    std::mt19937 gen(2016);
    for (int i = 0; i < 100000 && index; ++i) {
      PartSignature part;
      std::string text;
      for (float x : syntheticSignature(gen)) text += std::to_string(x) + " ";
      part.entries = {{PLMSimilarKeys::kTriangleCount, "1000"},
                      {PLMSimilarKeys::kSignature, text},
                      {PLMSimilarKeys::kPrecondition, "10 5 2 100 50"}};
      index->add("synthetic-" + std::to_string(i), "synthetic/" + std::to_string(i), part, 418,
                 error);
    }
    return p;
  }();
  return path;
}

void SearchProcess(benchmark::State& state) {
  const std::string& db = indexFile();
  for (auto _ : state) {
    double seconds = timedRun(VARNEX_TOOL, {"search", db, VARNEX_SAMPLES "/bracket.stl"});
    if (seconds < 0) {
      state.SkipWithError("varnex search failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

// Whole process: start, computing the query's signature, loading 100k signatures, searching.
BENCHMARK(SearchProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Loading the 100k signatures from the index file alone (the file in the page cache).
void LoadVectors(benchmark::State& state) {
  std::string error;
  auto index = SignatureIndex::open(indexFile(), false, error);
  if (!index) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    IndexVectors v;
    if (!index->loadVectors(kDimension, v, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(v.values.data());
  }
}
BENCHMARK(LoadVectors)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    fs::remove(indexFile() + suffix, ec);
  }
  return 0;
}

// Approximate search against the exact scan over synthetic parts of the default signature length
// (160 + 128 + 128 values) with sizes: recall@10 of `search --ann` (the graph's candidates ranked
// by the exact distance) and the time of one query both ways, on all cores for the scan and one
// thread for the graph (a graph query walks one path). The parts come in families of 20 (a shape
// and a size, each member a small variation of them), as part libraries hold variants; the
// queries are new members of random families. Run with --benchmark_filter=ANN/parts:1000000/ for
// one size; the graph is built once per size and that time is reported.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <unistd.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "tools/SyntheticSignature.h"
#include "tools/parts/AnnIndex.h"
#include "tools/parts/SearchEngine.h"

namespace {

using namespace varnex::cli;
namespace fs = std::filesystem;
using varnex::bench::syntheticSignature;
constexpr std::size_t kDimension = varnex::bench::kSignatureDimension;
constexpr std::size_t kFamily = 20;
constexpr int kQueries = 200;
const unsigned kCores = std::max(1u, std::thread::hardware_concurrency());

// A member of the family of shape and size a: each value moved by a few percent.
void member(const std::vector<float>& shape, float a, std::mt19937& gen, std::vector<float>& out,
            float pre[5]) {
  std::normal_distribution<float> noise(0.0f, 0.05f);
  out.resize(kDimension);
  for (std::size_t i = 0; i < kDimension; ++i) out[i] = shape[i] * (1.0f + noise(gen));
  const float s = a * (1.0f + noise(gen));
  const float b = s * 0.6f, c = s * 0.3f;
  const float values[5] = {s, b, c, 2 * (s * b + b * c + s * c), s * b * c};
  std::copy(values, values + 5, pre);
}

struct Fixture {
  std::vector<std::vector<float>> shapes;
  std::vector<float> sizes;
  std::unique_ptr<SearchEngine> engine;
  std::unique_ptr<AnnIndex> ann;
  double buildSeconds = 0;
};

Fixture& fixtureOf(std::size_t parts) {
  static std::map<std::size_t, Fixture> made;
  auto found = made.find(parts);
  if (found != made.end()) return found->second;
  Fixture& f = made[parts];
  std::mt19937 gen(31);
  std::uniform_real_distribution<float> logSize(0.0f, std::log(1000.0f));
  IndexVectors v;
  v.dimension = kDimension;
  v.preconditionDimension = 5;
  v.ids.reserve(parts);
  v.values.reserve(parts * kDimension);
  std::vector<float> row;
  float pre[5];
  for (std::size_t r = 0; r < parts; ++r) {
    if (r % kFamily == 0) {
      f.shapes.push_back(syntheticSignature(gen));
      f.sizes.push_back(std::exp(logSize(gen)));
    }
    member(f.shapes.back(), f.sizes.back(), gen, row, pre);
    v.ids.push_back(std::int64_t(r + 1));
    v.values.insert(v.values.end(), row.begin(), row.end());
    v.preconditions.insert(v.preconditions.end(), pre, pre + 5);
  }
  f.engine = std::make_unique<SearchEngine>(std::move(v));
  const std::string path = fs::temp_directory_path().string() + "/varnex-ann-bench-" +
                           std::to_string(getpid()) + "-" + std::to_string(parts) + ".ann";
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  const unsigned threads = std::max(1u, kCores / 4);  // the machine is shared
  if (AnnIndex::build(*f.engine, std::string(16, 's'), path, threads, error)) {
    f.buildSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.ann = AnnIndex::open(path, std::string(16, 's'), *f.engine, error);
  }
  fs::remove(path);
  return f;
}

// One query per iteration, exact (breadth 0) or approximate with the graph search's breadth
// (candidates ranked exactly), its recall@10 against the exact scan over the same queries as a
// counter.
void ANN(benchmark::State& state) {
#ifdef VARNEX_ANN_PLUGIN_FILE
  // Not beside the tool, where the plugin is looked for: this build's is named.
  ::setenv("VARNEX_ANN_PLUGIN", VARNEX_ANN_PLUGIN_FILE, 0);
#endif
  if (!AnnIndex::available()) {
    state.SkipWithError("built without FAISS");
    return;
  }
  Fixture& f = fixtureOf(std::size_t(state.range(0)));
  if (!f.ann) {
    state.SkipWithError("cannot build the approximate index");
    return;
  }
  const bool approximate = state.range(1) != 0;
  const auto breadth = std::size_t(state.range(1));
  std::mt19937 gen(99);
  std::uniform_int_distribution<std::size_t> family(0, f.shapes.size() - 1);
  std::vector<std::vector<float>> signatures(kQueries);
  std::vector<std::vector<float>> sizes(kQueries, std::vector<float>(5));
  for (int q = 0; q < kQueries; ++q) {
    const std::size_t of = family(gen);
    member(f.shapes[of], f.sizes[of], gen, signatures[q], sizes[q].data());
  }
  auto queryOf = [&](int q) {
    SearchQuery query;
    query.signature = signatures[q];
    query.preconditions = sizes[q];
    query.k = 10;
    query.threads = kCores;
    return query;
  };
  int q = 0;
  for (auto _ : state) {
    const SearchQuery query = queryOf(q);
    benchmark::DoNotOptimize(approximate ? f.ann->search(*f.engine, query, breadth)
                                         : f.engine->search(query));
    q = (q + 1) % kQueries;
  }
  if (approximate) {
    std::size_t found = 0;
    std::size_t wanted = 0;
    for (int i = 0; i < kQueries; ++i) {
      std::set<std::int64_t> exact;
      for (const SearchHit& h : f.engine->search(queryOf(i))) exact.insert(h.id);
      for (const SearchHit& h : f.ann->search(*f.engine, queryOf(i), breadth)) {
        found += exact.count(h.id);
      }
      wanted += exact.size();
    }
    state.counters["recall@10"] = double(found) / double(wanted);
    state.counters["build_s"] = f.buildSeconds;
  }
  state.counters["parts"] = double(state.range(0));
}
BENCHMARK(ANN)
    ->ArgNames({"parts", "breadth"})
    ->ArgsProduct({{100000, 1000000}, {0, 100, 200, 400, 800}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

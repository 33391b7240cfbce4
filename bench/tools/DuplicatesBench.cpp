// All pairs within the duplicate distance over synthetic parts of the default signature length
// (160 + 128 + 128 values): sizes spread log-uniformly over three decades, one part in twenty a
// slightly disturbed copy of another (so that there are groups to find), mirrors for all.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "tools/SyntheticSignature.h"
#include "tools/parts/DuplicateFinder.h"

namespace {

using namespace varnex::cli;

using varnex::bench::syntheticSignature;
constexpr std::size_t kDimension = varnex::bench::kSignatureDimension;

// The fixed seed makes the rows repeatable. All draws share one generator, so adding or reordering
// a draw changes every later row.
IndexVectors syntheticVectors(std::size_t rows) {
  std::mt19937 gen(2024);
  std::uniform_real_distribution<float> scale(0.0f, std::log(1000.0f));
  std::uniform_real_distribution<float> shapeOf(0.2f, 1.0f);
  std::uniform_real_distribution<float> noise(-2e-5f, 2e-5f);
  std::uniform_int_distribution<int> copy(0, 19);
  IndexVectors v;
  v.dimension = kDimension;
  v.preconditionDimension = 5;
  for (std::size_t r = 0; r < rows; ++r) {
    v.ids.push_back(std::int64_t(r + 1));
    std::vector<float> s;
    std::vector<float> pre;
    // Row 0 has nothing earlier to copy. The source may itself be a copy, so groups can grow
    // beyond two.
    if (r > 0 && copy(gen) == 0) {
      // A near copy of an earlier part.
      std::size_t of = std::uniform_int_distribution<std::size_t>(0, r - 1)(gen);
      s.assign(v.values.begin() + std::ptrdiff_t(of * kDimension),
               v.values.begin() + std::ptrdiff_t((of + 1) * kDimension));
      // Clamped so that the noise cannot push a value below zero.
      for (float& x : s) x = std::max(0.0f, x + noise(gen));
      pre.assign(v.preconditions.begin() + std::ptrdiff_t(of * 5),
                 v.preconditions.begin() + std::ptrdiff_t((of + 1) * 5));
      // The noise is at most 2e-5, so the factor stays within 0.1 percent of 1. Each of the five
      // values is moved on its own, so area and volume no longer follow exactly from the edges.
      for (float& x : pre) x *= 1.0f + 50.0f * noise(gen);
    } else {
      s = syntheticSignature(gen);
      // The exponential of a uniform value from 0 to ln 1000 spreads a evenly by ratio between 1
      // and 1000.
      float a = std::exp(scale(gen));
      float b = a * shapeOf(gen);
      float c = b * shapeOf(gen);
      // Three edges, then box area and volume: 100, 50 and 20 give 16000 and 100000.
      pre = {a, b, c, 2 * (a * b + b * c + a * c), a * b * c};
    }
    v.values.insert(v.values.end(), s.begin(), s.end());
    v.preconditions.insert(v.preconditions.end(), pre.begin(), pre.end());
    // The mirror is drawn afresh, even for a near copy, so it bears no relation to the row's own
    // signature.
    std::vector<float> m = syntheticSignature(gen);
    v.mirrors.insert(v.mirrors.end(), m.begin(), m.end());
    v.hasMirror.push_back(1);
  }
  return v;
}

const IndexVectors& vectorsOf(std::size_t rows) {
  static std::map<std::size_t, std::unique_ptr<IndexVectors>> made;
  // The first request for a size inserts a null pointer, which is then filled; later runs of that
  // size reuse the same rows.
  auto& v = made[rows];
  if (!v) v = std::make_unique<IndexVectors>(syntheticVectors(rows));
  return *v;
}

void AllPairs(benchmark::State& state) {
  const IndexVectors& vectors = vectorsOf(std::size_t(state.range(0)));
  DuplicateFinder finder(vectors);
  DuplicateSettings settings;
  settings.shapeOnly = state.range(1) != 0;
  settings.threads = unsigned(state.range(2));
  std::size_t pairs = 0;
  for (auto _ : state) {
    auto found = finder.pairs(settings);
    pairs = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["parts"] = double(vectors.ids.size());
  state.counters["pairs"] = double(pairs);
  // Pairs whose L1 was started, against all n (n - 1) / 2 pairs.
  const double n = double(vectors.ids.size());
  // For 10000 parts the divisor is 49995000.
  state.counters["compared"] = double(finder.comparisons()) / (n * (n - 1) / 2);
}

// hardware_concurrency may return 0, hence the floor of 1. This must stay above the registration
// below, which reads it during static initialisation.
const unsigned kCores = std::max(1u, std::thread::hardware_concurrency());

BENCHMARK(AllPairs)
    ->ArgNames({"parts", "shape_only", "threads"})
    ->Args({10000, 0, 1})
    ->Args({10000, 0, kCores})
    ->Args({10000, 1, kCores})
    ->Args({100000, 0, 1})
    ->Args({100000, 0, kCores})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
BENCHMARK_MAIN();

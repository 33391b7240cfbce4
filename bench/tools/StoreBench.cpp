// The two index stores side by side, over an SQLite file and a PostgreSQL database on a private
// server on this machine (Unix socket): the whole `varnex index` and `varnex search` processes;
// storing synthetic parts one transaction each (what `varnex index` does per file), also with
// writers at once; and a search's load of every row plus the exact scan (what `varnex search`
// does when no vector file is used). Skipped without PostgreSQL.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "signature/PLMSimilarKeys.h"
#include "support/PostgresServer.h"
#include "support/TempDir.h"
#include "tools/BenchProcess.h"
#include "tools/SyntheticSignature.h"
#include "tools/parts/IndexStore.h"
#include "tools/parts/SearchEngine.h"
#include "tools/varnex/PartFiles.h"

namespace {

using namespace varnex::cli;
using varnex::testing::PostgresServer;

constexpr int kVersion = 418;

std::string text(const std::vector<float>& values) {
  std::string out;
  char number[32];
  for (float v : values) {
    std::snprintf(number, sizeof number, out.empty() ? "%.9g" : " %.9g", double(v));
    out += number;
  }
  return out;
}

PartSignature syntheticPart(std::mt19937& gen) {
  PartSignature p;
  p.entries = {{PLMSimilarKeys::kTriangleCount, "1200"},
               {PLMSimilarKeys::kSignature, text(varnex::bench::syntheticSignature(gen))},
               {PLMSimilarKeys::kPrecondition, "40 20 10 3 2"},
               {PLMSimilarKeys::kCode, "BENCH"}};
  return p;
}

// A fresh index location of the store (0: SQLite, 1: PostgreSQL); empty when there is none.
std::string freshLocation(int store, varnex::testing::TempDir& dir, int serial,
                          std::string& reason) {
  if (store == 0) return dir.File("bench" + std::to_string(serial) + ".db");
  PostgresServer* server = PostgresServer::shared(reason);
  return server ? server->createDatabase(reason) : std::string();
}

void StoreAdd(benchmark::State& state) {
  const int store = int(state.range(0));
  const auto parts = std::size_t(state.range(1));
  varnex::testing::TempDir dir;
  std::mt19937 gen(7);
  std::vector<PartSignature> library;
  for (std::size_t i = 0; i < parts; ++i) library.push_back(syntheticPart(gen));
  int serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string reason;
    const std::string location = freshLocation(store, dir, ++serial, reason);
    if (location.empty()) {
      state.SkipWithError(("no PostgreSQL server: " + reason).c_str());
      return;
    }
    std::string error;
    auto index = IndexStore::open(location, true, error);
    state.ResumeTiming();
    for (std::size_t i = 0; i < parts; ++i) {
      if (index->add("hash" + std::to_string(i), "/parts/" + std::to_string(i) + ".stl", library[i],
                     kVersion, error) == IndexStore::AddResult::Failed) {
        state.SkipWithError(error.c_str());
        return;
      }
    }
  }
  state.counters["parts/s"] =
      benchmark::Counter(double(parts) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Writers at once into one PostgreSQL database, each with its own connection and its own share
// of the parts: what many indexing machines do (an SQLite file takes one writer at a time).
void PostgresAddAtOnce(benchmark::State& state) {
  const auto parts = std::size_t(state.range(0));
  const auto writers = std::size_t(state.range(1));
  varnex::testing::TempDir dir;
  std::mt19937 gen(7);
  std::vector<PartSignature> library;
  for (std::size_t i = 0; i < parts; ++i) library.push_back(syntheticPart(gen));
  int serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string reason;
    const std::string location = freshLocation(1, dir, ++serial, reason);
    if (location.empty()) {
      state.SkipWithError(("no PostgreSQL server: " + reason).c_str());
      return;
    }
    std::vector<std::unique_ptr<IndexStore>> stores;
    std::string error;
    for (std::size_t w = 0; w < writers; ++w)
      stores.push_back(IndexStore::open(location, true, error));
    std::vector<int> failed(writers, 0);
    state.ResumeTiming();
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < writers; ++w) {
      threads.emplace_back([&, w] {
        std::string e;
        for (std::size_t i = w; i < parts; i += writers) {
          if (stores[w]->add("hash" + std::to_string(i), "/parts/" + std::to_string(i) + ".stl",
                             library[i], kVersion, e) == IndexStore::AddResult::Failed) {
            failed[w] = 1;
            return;
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
    for (int f : failed) {
      if (f) state.SkipWithError("a writer failed");
    }
  }
  state.counters["parts/s"] =
      benchmark::Counter(double(parts) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void StoreLoadAndSearch(benchmark::State& state) {
  const int store = int(state.range(0));
  const auto parts = std::size_t(state.range(1));
  varnex::testing::TempDir dir;
  std::string reason;
  const std::string location = freshLocation(store, dir, 0, reason);
  if (location.empty()) {
    state.SkipWithError(("no PostgreSQL server: " + reason).c_str());
    return;
  }
  std::string error;
  {
    auto index = IndexStore::open(location, true, error);
    std::mt19937 gen(11);
    for (std::size_t i = 0; i < parts; ++i) {
      index->add("hash" + std::to_string(i), "/parts/" + std::to_string(i) + ".stl",
                 syntheticPart(gen), kVersion, error);
    }
  }
  std::mt19937 gen(3);
  const std::vector<float> query = varnex::bench::syntheticSignature(gen);
  for (auto _ : state) {
    auto index = IndexStore::open(location, false, error);
    IndexVectors vectors;
    if (!index || !index->loadVectors(query.size(), vectors, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    SearchEngine engine(std::move(vectors));
    SearchQuery q;
    q.signature = query;
    q.shapeOnly = true;
    benchmark::DoNotOptimize(engine.search(q));
  }
  state.counters["parts"] = double(parts);
  // The process's peak so far: with one store per run (--benchmark_filter), the load's.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

// 300 generated part files, made once.
const std::string& partFiles(varnex::testing::TempDir& dir) {
  static const std::string folder = [&] {
    for (int i = 0; i < 300; ++i) {
      const float a = 10.0f + float(i % 13) * 1.7f;
      const float b = 3.0f + float(i % 11) * 0.9f;
      const float c = 1.0f + float(i % 7) * 0.4f + float(i / 91) * 0.05f;
      auto tris = i % 2 == 0 ? PartFiles::lShape(a, a * 0.6f + b, c, b)
                             : PartFiles::box(a, b, c, 1 + i % 5);
      dir.Write("parts/part" + std::to_string(i) + ".stl", PartFiles::binaryStl(tris));
    }
    return dir.File("parts");
  }();
  return folder;
}

// The whole `varnex index` process over the part files into a fresh index, then the whole
// `varnex search` process for one of them (the SQLite index's first search writes its vector
// file, the next ones map it; PostgreSQL reads its rows each time).
void ToolIndexAndSearch(benchmark::State& state) {
  static varnex::testing::TempDir dir;
  const int store = int(state.range(0));
  const bool search = state.range(1) != 0;
  const std::string& parts = partFiles(dir);
  static int serial = 100;
  std::string reason;
  std::string location;
  if (search) {
    location = freshLocation(store, dir, ++serial, reason);
    if (location.empty() || timedRun(VARNEX_TOOL, {"index", "-q", location, parts}) < 0 ||
        timedRun(VARNEX_TOOL, {"search", location, parts + "/part7.stl"}) < 0) {
      state.SkipWithError(("cannot make the index: " + reason).c_str());
      return;
    }
  }
  for (auto _ : state) {
    double seconds = 0;
    if (search) {
      seconds = timedRun(VARNEX_TOOL, {"search", location, parts + "/part7.stl"});
    } else {
      location = freshLocation(store, dir, ++serial, reason);
      seconds = location.empty() ? -1 : timedRun(VARNEX_TOOL, {"index", "-q", location, parts});
    }
    if (seconds < 0) {
      state.SkipWithError(("the tool failed: " + reason).c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(ToolIndexAndSearch)
    ->ArgNames({"postgres", "search"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

BENCHMARK(StoreAdd)
    ->ArgNames({"postgres", "parts"})
    ->Args({0, 2000})
    ->Args({1, 2000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(PostgresAddAtOnce)
    ->ArgNames({"parts", "writers"})
    ->Args({2000, 1})
    ->Args({2000, 4})
    ->Args({2000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(StoreLoadAndSearch)
    ->ArgNames({"postgres", "parts"})
    ->Args({0, 20000})
    ->Args({1, 20000})
    ->Args({1, 100000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Approximate search against the exact scan over synthetic parts of the default signature length
// (160 + 128 + 128 values) with sizes: recall@10 of `search --ann` (the graph's candidates ranked
// by the exact distance) and the time of one query both ways, on all cores for the scan and one
// thread for the graph (a graph query walks one path). The parts come in families of 20 (a shape
// and a size, each member a small variation of them), as part libraries hold variants; the
// queries are new members of random families. Run with --benchmark_filter=ANN/parts:1000000/ for
// one size; the graph is built once per size and that time is reported.
//
// ANNCodes is the same comparison at sizes whose rows do not fit in memory twice: the rows are
// made a batch at a time straight into a vector file (in VARNEX_ANN_BENCH_DIR, or the temporary
// folder), which is mapped as a search maps it, and the approximate index is the compact codes
// form. The exact answers for recall come from one pass over the file for all queries at once.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/SyntheticSignature.h"
#include "tools/parts/AnnIndex.h"
#include "tools/parts/SearchEngine.h"
#include "tools/parts/SizeDistance.h"
#include "tools/parts/VectorFile.h"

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

// Row r of the streamed parts: family r / kFamily, its shape and size drawn from the family's
// own seed and the member's variation from the row's, so that any row is made again alone.
struct StreamedRow {
  static std::vector<float> shapeOf(std::size_t family, float& size) {
    std::mt19937 gen(static_cast<std::uint32_t>(family * 2654435761u + 17));
    std::uniform_real_distribution<float> logSize(0.0f, std::log(1000.0f));
    size = std::exp(logSize(gen));
    return syntheticSignature(gen);
  }
  // The member seeded by seed: its size values in pre, its signature in out (when not null).
  static void member(const std::vector<float>& shape, float size, std::uint64_t seed, float* out,
                     float pre[5]) {
    std::mt19937 gen(static_cast<std::uint32_t>(seed * 0x9E3779B1u + 5));
    std::normal_distribution<float> noise(0.0f, 0.05f);
    const float s = size * (1.0f + noise(gen));
    const float b = s * 0.6f, c = s * 0.3f;
    const float values[5] = {s, b, c, 2 * (s * b + b * c + s * c), s * b * c};
    std::copy(values, values + 5, pre);
    if (out == nullptr) return;
    for (std::size_t i = 0; i < kDimension; ++i) out[i] = shape[i] * (1.0f + noise(gen));
  }
};

// Resident memory of this process from /proc/self/status, in MB: the peak (VmHWM), and now the
// process's own pages (RssAnon) and the mapped files' (RssFile, the page cache it touches).
double statusMB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
  }
  return 0;
}

double fileMB(const std::string& path) {
  std::error_code ignored;
  return double(fs::file_size(path, ignored)) / 1e6;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The largest RssAnon seen while it lives, sampled every 50 ms.
class AnonPeak {
 public:
  AnonPeak()
      : sampler_([this] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), statusMB("RssAnon"));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~AnonPeak() {
    stop_ = true;
    sampler_.join();
  }
  double mb() const { return std::max(peak_.load(), statusMB("RssAnon")); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> peak_{0};
  std::thread sampler_;
};

struct StreamedFixture {
  std::unique_ptr<SearchEngine> engine;
  std::unique_ptr<AnnIndex> ann;
  std::vector<std::vector<float>> signatures;
  std::vector<std::vector<float>> sizes;
  std::vector<std::set<std::int64_t>> exact;  // each query's exact 10 hits
  std::map<std::string, double> figures;
  std::string error;
};

StreamedFixture& streamedOf(std::size_t parts) {
  static std::map<std::size_t, StreamedFixture> made;
  auto found = made.find(parts);
  if (found != made.end()) return found->second;
  StreamedFixture& f = made[parts];
  AnonPeak anon;
  const char* dir = std::getenv("VARNEX_ANN_BENCH_DIR");
  const std::string base = (dir ? std::string(dir) : fs::temp_directory_path().string()) +
                           "/varnex-ann-codes-" + std::to_string(getpid()) + "-" +
                           std::to_string(parts);
  const std::string stamp(16, 'c');
  IndexVectors v;
  v.dimension = kDimension;
  v.preconditionDimension = 5;
  v.ids.resize(parts);
  v.preconditions.resize(parts * 5);
  std::vector<double> logs(parts * SizeDistance::kValues);
  std::vector<float> shape;
  float size = 0;
  for (std::size_t r = 0; r < parts; ++r) {
    if (r % kFamily == 0) shape = StreamedRow::shapeOf(r / kFamily, size);
    v.ids[r] = std::int64_t(r + 1);
    StreamedRow::member(shape, size, r, nullptr, &v.preconditions[r * 5]);
    for (std::size_t i = 0; i < SizeDistance::kValues; ++i) {
      logs[r * SizeDistance::kValues + i] = SizeDistance::logSize(v.preconditions[r * 5 + i]);
    }
  }
  // Rows made on all cores, a share of each batch per thread.
  const VectorFile::RowFill fill = [&](std::size_t first, std::size_t count, float* out) {
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < kCores; ++t) {
      workers.emplace_back([&, t] {
        std::vector<float> s;
        float a = 0;
        std::size_t family = SIZE_MAX;
        float pre[5];
        for (std::size_t i = t; i < count; i += kCores) {
          const std::size_t r = first + i;
          if (r / kFamily != family) s = StreamedRow::shapeOf(family = r / kFamily, a);
          StreamedRow::member(s, a, r, out + i * kDimension, pre);
        }
      });
    }
    for (std::thread& w : workers) w.join();
  };
  const std::string vectors = base + ".vectors", annPath = base + ".ann";
  auto start = std::chrono::steady_clock::now();
  if (!VectorFile::write(vectors, v, fill, logs, {}, stamp, 0600, f.error)) return f;
  f.figures["write_s"] = secondsSince(start);
  f.figures["vectors_MB"] = fileMB(vectors);
  v = IndexVectors{};
  logs = {};
  std::shared_ptr<const VectorFile> file = VectorFile::map(vectors, stamp, kCores, f.error);
  fs::remove(vectors);  // the mapping keeps the rows until the process ends
  if (!file) return f;
  f.engine = std::make_unique<SearchEngine>(file);
  // The machine is shared: the index is built on 4 threads (FAISS's OpenMP and its BLAS).
  constexpr unsigned kBuildThreads = 4;
  start = std::chrono::steady_clock::now();
  if (!AnnIndex::build(*f.engine, stamp, annPath, kBuildThreads, f.error,
                       varnex::cli::detail::AnnForm::codes)) {
    return f;
  }
  f.figures["build_s"] = secondsSince(start);
  f.figures["build_peak_MB"] = statusMB("VmHWM");
  f.figures["build_anon_peak_MB"] = anon.mb();
  f.figures["ann_MB"] = fileMB(annPath);
  start = std::chrono::steady_clock::now();
  f.ann = AnnIndex::open(annPath, stamp, *f.engine, f.error);
  f.figures["open_s"] = secondsSince(start);
  fs::remove(annPath);
  if (!f.ann) return f;

  std::mt19937 gen(99);
  std::uniform_int_distribution<std::size_t> family(0, parts / kFamily - 1);
  f.signatures.assign(kQueries, std::vector<float>(kDimension));
  f.sizes.assign(kQueries, std::vector<float>(5));
  for (int q = 0; q < kQueries; ++q) {
    const std::size_t of = family(gen);
    shape = StreamedRow::shapeOf(of, size);
    StreamedRow::member(shape, size, parts + std::size_t(q), f.signatures[q].data(),
                        f.sizes[q].data());
  }
  // The exact 10 of every query from one pass over the rows: each thread takes blocks of rows
  // and keeps each query's best hits of its blocks; merged by the scan's own order (distance,
  // then id), this is what the scan answers.
  start = std::chrono::steady_clock::now();
  constexpr std::size_t kBlock = 16384;
  const std::size_t blocks = (parts + kBlock - 1) / kBlock;
  std::atomic<std::size_t> next{0};
  std::vector<std::vector<std::vector<SearchHit>>> best(
      kCores, std::vector<std::vector<SearchHit>>(kQueries));
  auto nearer = [](const SearchHit& a, const SearchHit& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.id < b.id;
  };
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < kCores; ++t) {
    workers.emplace_back([&, t] {
      std::vector<std::size_t> rows;
      for (std::size_t b; (b = next++) < blocks;) {
        for (int q = 0; q < kQueries; ++q) {
          rows.clear();
          for (std::size_t r = b * kBlock; r < std::min(parts, (b + 1) * kBlock); ++r) {
            rows.push_back(r);
          }
          SearchQuery query;
          query.signature = f.signatures[q];
          query.preconditions = f.sizes[q];
          query.k = 10;
          std::vector<SearchHit>& mine = best[t][q];
          for (const SearchHit& h : f.engine->searchAmong(query, rows)) mine.push_back(h);
          std::sort(mine.begin(), mine.end(), nearer);
          if (mine.size() > 10) mine.resize(10);
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  f.exact.resize(kQueries);
  for (int q = 0; q < kQueries; ++q) {
    std::vector<SearchHit> all;
    for (unsigned t = 0; t < kCores; ++t)
      all.insert(all.end(), best[t][q].begin(), best[t][q].end());
    std::sort(all.begin(), all.end(), nearer);
    for (std::size_t i = 0; i < std::min<std::size_t>(10, all.size()); ++i) {
      f.exact[q].insert(all[i].id);
    }
  }
  f.figures["truth_s"] = secondsSince(start);
  f.figures["anon_peak_MB"] = anon.mb();
  return f;
}

// The share of the vector file's signature pages in the page cache (mincore).
double cachedShare(const SearchEngine& engine) {
  const long page = sysconf(_SC_PAGESIZE);
  const auto from = reinterpret_cast<std::uintptr_t>(engine.rowValues(0)) / page * page;
  const auto to =
      reinterpret_cast<std::uintptr_t>(engine.rowValues(engine.size() - 1) + kDimension);
  const std::size_t pages = (to - from + page - 1) / page;
  std::vector<unsigned char> in(pages);
  if (mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return -1;
  std::size_t resident = 0;
  for (unsigned char c : in) resident += c & 1;
  return double(resident) / double(pages);
}

// One query per iteration over streamed parts: exact (probes 0) on all cores, or the codes'
// candidates (breadth of them from probes lists) ranked exactly, on one thread.
void ANNCodes(benchmark::State& state) {
#ifdef VARNEX_ANN_PLUGIN_FILE
  ::setenv("VARNEX_ANN_PLUGIN", VARNEX_ANN_PLUGIN_FILE, 0);
#endif
  if (!AnnIndex::available()) {
    state.SkipWithError("built without FAISS");
    return;
  }
  StreamedFixture& f = streamedOf(std::size_t(state.range(0)));
  if (!f.ann) {
    state.SkipWithError(("cannot make the parts or their index: " + f.error).c_str());
    return;
  }
  const auto probes = std::size_t(state.range(1));
  const auto breadth = std::size_t(state.range(2));
  auto queryOf = [&](int q) {
    SearchQuery query;
    query.signature = f.signatures[q];
    query.preconditions = f.sizes[q];
    query.k = 10;
    query.threads = kCores;
    return query;
  };
  int q = 0;
  for (auto _ : state) {
    const SearchQuery query = queryOf(q);
    benchmark::DoNotOptimize(probes != 0 ? f.ann->search(*f.engine, query, breadth, probes)
                                         : f.engine->search(query));
    q = (q + 1) % kQueries;
  }
  if (probes != 0) {
    std::size_t found = 0, wanted = 0;
    for (int i = 0; i < kQueries; ++i) {
      for (const SearchHit& h : f.ann->search(*f.engine, queryOf(i), breadth, probes)) {
        found += f.exact[i].count(h.id);
      }
      wanted += f.exact[i].size();
    }
    state.counters["recall@10"] = double(found) / double(wanted);
  } else {
    state.counters["cached"] = cachedShare(*f.engine);
    for (const auto& [name, value] : f.figures) state.counters[name] = value;
  }
  state.counters["anon_MB"] = statusMB("RssAnon");
  state.counters["file_MB"] = statusMB("RssFile");
  state.counters["peak_MB"] = statusMB("VmHWM");
}
BENCHMARK(ANNCodes)
    ->ArgNames({"parts", "probes", "breadth"})
    ->Args({100000, 0, 0})
    ->ArgsProduct({{100000}, {16, 32, 64}, {200, 1000}})
    ->Args({1000000, 0, 0})
    ->ArgsProduct({{1000000}, {16, 32, 64}, {200, 1000}})
    ->Args({10000000, 0, 0})
    ->ArgsProduct({{10000000}, {16, 32, 64}, {200, 1000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

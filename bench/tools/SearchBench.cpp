// Search latency over synthetic signatures of the default length (160 + 128 + 128 values):
// the in-memory brute force alone, and the whole `varnex search` process over an index file,
// with the rows mapped from the vector file beside it or read from the index.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include <filesystem>
#include <random>
#include <thread>

#include "signature/PLMSimilarKeys.h"
#include "tools/BenchProcess.h"
#include "tools/SyntheticSignature.h"
#include "tools/parts/SearchEngine.h"
#include "tools/parts/SignatureIndex.h"
#include "tools/parts/VectorFile.h"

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

// The specification version and descriptor code the tool describes parts with, read from an
// index of the sample bracket made by the tool at path; false when it cannot be made.
bool describedAs(const std::string& path, int& version, std::string& code) {
  if (timedRunWithCpu(VARNEX_TOOL, {"index", path, VARNEX_SAMPLES "/bracket.stl"}).exitCode != 0) {
    return false;
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* spec = nullptr;
  bool found = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
               sqlite3_prepare_v2(db, "SELECT specs_version, code FROM parts", -1, &spec,
                                  nullptr) == SQLITE_OK &&
               sqlite3_step(spec) == SQLITE_ROW;
  if (found) {
    version = sqlite3_column_int(spec, 0);
    code = reinterpret_cast<const char*>(sqlite3_column_text(spec, 1));
  }
  sqlite3_finalize(spec);
  sqlite3_close(db);
  return found;
}

// An index of the sample bracket and 100,000 synthetic parts added through the index's own
// add(), described as the tool describes parts (so that search uses them), made once; empty when
// it cannot be made.
const std::string& indexFile() {
  static const std::string path = [] {
    std::string p = fs::temp_directory_path().string() + "/varnex-search-bench-" +
                    std::to_string(getpid()) + ".db";
    int version = 0;
    std::string code;
    if (!describedAs(p, version, code)) return std::string();
    std::string error;
    auto index = SignatureIndex::open(p, true, error);
    std::mt19937 gen(2016);
    for (int i = 0; i < 100000 && index; ++i) {
      PartSignature part;
      std::string text;
      for (float x : syntheticSignature(gen)) text += std::to_string(x) + " ";
      part.entries = {{PLMSimilarKeys::kTriangleCount, "1000"},
                      {PLMSimilarKeys::kSignature, text},
                      {PLMSimilarKeys::kCode, code},
                      {PLMSimilarKeys::kPrecondition, "10 5 2 100 50"}};
      if (index->add("synthetic-" + std::to_string(i), "synthetic/" + std::to_string(i), part,
                     version, error) == SignatureIndex::AddResult::Failed) {
        return std::string();
      }
    }
    return index ? p : std::string();
  }();
  return path;
}

// A search that did not end with 0 found nothing to rank (a refusal, an index it cannot use):
// it is not timed. A first search, not timed, writes the vector file the others map.
void SearchProcess(benchmark::State& state) {
  const std::string& db = indexFile();
  if (db.empty() ||
      timedRunWithCpu(VARNEX_TOOL, {"search", db, VARNEX_SAMPLES "/bracket.stl"}).exitCode != 0) {
    state.SkipWithError("cannot make the index, or search refuses it");
    return;
  }
  for (auto _ : state) {
    ProcessTimes run = timedRunWithCpu(VARNEX_TOOL, {"search", db, VARNEX_SAMPLES "/bracket.stl"});
    if (run.exitCode != 0) {
      state.SkipWithError("varnex search failed");
      return;
    }
    state.SetIterationTime(run.wallSeconds);
  }
}

// Whole process over the index of parts added through add(): start, the query's signature, the
// 100k rows mapped from the vector file, the scan.
BENCHMARK(SearchProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// An index of the sample bracket, indexed by the tool (so described as queries are), and rows - 1
// synthetic parts of the same description written straight into its tables (their entries left
// out: only the hits' entries are read). Made once per row count.
std::map<std::size_t, std::string> made;

const std::string& syntheticIndex(std::size_t rows) {
  auto found = made.find(rows);
  if (found != made.end()) return found->second;
  std::string p = fs::temp_directory_path().string() + "/varnex-search-bench-" +
                  std::to_string(getpid()) + "-" + std::to_string(rows) + ".db";
  if (timedRun(VARNEX_TOOL, {"index", p, VARNEX_SAMPLES "/bracket.stl"}) < 0) return made[rows];
  sqlite3* db = nullptr;
  sqlite3_open(p.c_str(), &db);
  sqlite3_stmt* spec = nullptr;
  sqlite3_prepare_v2(db, "SELECT specs_version, code FROM parts", -1, &spec, nullptr);
  sqlite3_step(spec);
  const int version = sqlite3_column_int(spec, 0);
  const std::string code = reinterpret_cast<const char*>(sqlite3_column_text(spec, 1));
  sqlite3_finalize(spec);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* part = nullptr;
  sqlite3_stmt* path = nullptr;
  sqlite3_stmt* vector = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO parts (hash, triangles, result, specs_version, code) "
                     "VALUES (?, 1000, 0, ?, ?)",
                     -1, &part, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO paths (path, part_id) VALUES (?, ?)", -1, &path, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO vectors (part_id, signature, precondition) VALUES (?, ?, ?)",
                     -1, &vector, nullptr);
  std::mt19937 gen(2016);
  std::uniform_real_distribution<float> size(1.0f, 100.0f);
  for (std::size_t i = 1; i < rows; ++i) {
    const std::string name = "synthetic-" + std::to_string(i);
    sqlite3_bind_text(part, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(part, 2, version);
    sqlite3_bind_text(part, 3, code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(part);
    sqlite3_reset(part);
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
    sqlite3_bind_text(path, 1, ("/synthetic/" + name).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(path, 2, id);
    sqlite3_step(path);
    sqlite3_reset(path);
    const std::vector<float> s = syntheticSignature(gen);
    const float a = size(gen), b = size(gen), c = size(gen);
    const float pre[5] = {a, b, c, 2 * (a * b + b * c + a * c), a * b * c};
    sqlite3_bind_int64(vector, 1, id);
    sqlite3_bind_blob(vector, 2, s.data(), int(s.size() * 4), SQLITE_TRANSIENT);
    sqlite3_bind_blob(vector, 3, pre, sizeof pre, SQLITE_TRANSIENT);
    sqlite3_step(vector);
    sqlite3_reset(vector);
  }
  sqlite3_finalize(part);
  sqlite3_finalize(path);
  sqlite3_finalize(vector);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return made[rows] = p;
}

// Whole process over `parts` parts: start, the query's signature, the rows (mapped from the
// vector file, made by a first search outside the timing; or, with file 0, read from the index
// each time, the vector file removed before each run so that it is the first search) and the
// scan on all cores.
void SearchProcessAtScale(benchmark::State& state) {
  const std::string& db = syntheticIndex(std::size_t(state.range(0)));
  const bool file = state.range(1) != 0;
  if (db.empty()) {
    state.SkipWithError("cannot make the index");
    return;
  }
  timedRun(VARNEX_TOOL, {"search", db, VARNEX_SAMPLES "/bracket.stl"});
  for (auto _ : state) {
    if (!file) fs::remove(VectorFile::pathFor(db));
    double seconds = timedRun(VARNEX_TOOL, {"search", db, VARNEX_SAMPLES "/bracket.stl"});
    if (seconds < 0) {
      state.SkipWithError("varnex search failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["parts"] = double(state.range(0));
}
BENCHMARK(SearchProcessAtScale)
    ->ArgNames({"parts", "file"})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// Inside one process: mapping and verifying the vector file of `parts` parts (made by a first
// search), then, with search 1, one query on all cores, as a search process does.
void MappedRows(benchmark::State& state) {
  const std::string& db = syntheticIndex(std::size_t(state.range(0)));
  timedRun(VARNEX_TOOL, {"search", db, VARNEX_SAMPLES "/bracket.stl"});
  std::string error;
  auto index = SignatureIndex::open(db, false, error);
  std::string stamp;
  if (!index || !index->vectorStamp(stamp, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::mt19937 gen(7);
  std::vector<float> q = syntheticSignature(gen);
  const std::vector<float> sizes = {10, 10, 10, 600, 1000};
  for (auto _ : state) {
    std::string reason;
    auto file = VectorFile::map(VectorFile::pathFor(db), stamp, kCores, reason);
    if (!file) {
      state.SkipWithError(reason.c_str());
      return;
    }
    if (state.range(1)) {
      SearchEngine engine(file);
      SearchQuery query;
      query.signature = q;
      query.preconditions = sizes;
      query.threads = kCores;
      benchmark::DoNotOptimize(engine.search(query));
    }
  }
  state.counters["parts"] = double(state.range(0));
}
BENCHMARK(MappedRows)
    ->ArgNames({"parts", "search"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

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
  // --keep leaves the index files in the temporary folder, to run the tool on them by hand.
  if (argc > 1 && std::strcmp(argv[1], "--keep") == 0) return 0;
  for (const char* suffix : {"", "-wal", "-shm", ".vectors"}) {
    std::error_code ec;
    fs::remove(indexFile() + suffix, ec);
    for (const auto& [rows, path] : made) fs::remove(path + suffix, ec);
  }
  return 0;
}

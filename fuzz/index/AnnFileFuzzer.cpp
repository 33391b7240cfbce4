// The approximate index's file on arbitrary bytes, opened over a fixed set of rows as a search
// opens it. Each input is tried twice: as it is, and sealed (its header's and graph blocks'
// checksums made to agree with its bytes, as a crafted file would be), so that the graph reader
// behind the checksums is reached too. A graph that opens must answer a search of its rows with
// hits among them.
//
// The seeds are graphs the index's own builder made over these rows: with
// VARNEX_ANN_FUZZ_SEED=PATH the fuzzer writes one to PATH and exits.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/parts/SearchEngine.h"
#include "tools/parts/detail/BlockChecksum.h"
#include "tools/parts/detail/FaissGraph.h"

namespace {

using varnex::cli::IndexVectors;
using varnex::cli::SearchEngine;
using varnex::cli::SearchQuery;
using varnex::cli::detail::AnnGraph;
using varnex::cli::detail::blockChecksum;
using varnex::cli::detail::FaissGraph;

constexpr std::size_t kRows = 40;
constexpr std::size_t kDimension = 16;
constexpr const char* kStamp = "0123456789abcdef";
// The file's format as its writer lays it out: a header, the graph, one checksum per 1 MiB block
// of the graph.
constexpr std::size_t kHeaderBytes = 96;
constexpr std::size_t kGraphBytes = 32, kGraphBlocks = 40, kChecksum = 88;
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;

// Rows of a fixed pseudo-random walk, with size values, the same in every run.
const SearchEngine& engine() {
  static const SearchEngine rows = [] {
    IndexVectors v;
    v.dimension = kDimension;
    v.preconditionDimension = 5;
    std::uint32_t state = 12345;
    auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return float(state >> 8) / float(1u << 24);
    };
    for (std::size_t r = 0; r < kRows; ++r) {
      v.ids.push_back(std::int64_t(r * 3 + 1));
      for (std::size_t i = 0; i < kDimension; ++i) v.values.push_back(next());
      const float a = 1 + 10 * next(), b = 1 + 10 * next(), c = 1 + 10 * next();
      for (float p : {a, b, c, 2 * (a * b + b * c + a * c), a * b * c})
        v.preconditions.push_back(p);
    }
    return SearchEngine(std::move(v));
  }();
  return rows;
}

std::uint64_t field(const std::vector<unsigned char>& file, std::size_t at) {
  std::uint64_t v = 0;
  std::memcpy(&v, file.data() + at, 8);
  return v;
}

void setField(std::vector<unsigned char>& file, std::size_t at, std::uint64_t v) {
  std::memcpy(file.data() + at, &v, 8);
}

// The file made to pass the checksum and length checks: its graph is what follows the header,
// up to the length the header names (or the rest of the input); false when there is no graph.
bool seal(std::vector<unsigned char>& file) {
  if (file.size() <= kHeaderBytes) return false;
  std::uint64_t graph = field(file, kGraphBytes);
  if (graph == 0 || graph > file.size() - kHeaderBytes) graph = file.size() - kHeaderBytes;
  const std::uint64_t blocks = (graph + kBlockBytes - 1) / kBlockBytes;
  file.resize(kHeaderBytes + graph + blocks * 8);
  setField(file, kGraphBytes, graph);
  setField(file, kGraphBlocks, blocks);
  for (std::uint64_t b = 0; b < blocks; ++b) {
    const std::uint64_t n = std::min<std::uint64_t>(kBlockBytes, graph - b * kBlockBytes);
    setField(file, kHeaderBytes + graph + b * 8,
             blockChecksum(file.data() + kHeaderBytes + b * kBlockBytes, n, b + 1));
  }
  setField(file, kChecksum, blockChecksum(file.data(), kChecksum, 0));
  return true;
}

std::string scratchPath() {
  static const int fd = [] {
    const int made = memfd_create("varnex-ann-fuzz", MFD_CLOEXEC);
    if (made < 0) std::abort();
    return made;
  }();
  if (ftruncate(fd, 0) != 0) std::abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

void check(const std::vector<unsigned char>& bytes) {
  const std::string path = scratchPath();
  const int fd = std::atoi(path.c_str() + std::strlen("/proc/self/fd/"));
  if (!bytes.empty() && pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) {
    std::abort();
  }
  std::string reason;
  std::unique_ptr<AnnGraph> ann = FaissGraph::open(path, kStamp, engine(), reason);
  if (!ann) {
    if (reason.empty()) std::abort();
    return;
  }
  SearchQuery query;
  const std::vector<float> signature(engine().rowValues(7), engine().rowValues(7) + kDimension);
  const std::vector<float> preconditions = {3, 4, 5, 94, 60};
  query.signature = signature;
  query.mirror = signature;
  query.preconditions = preconditions;
  query.k = 5;
  for (const auto& hit : ann->search(engine(), query, 16)) {
    bool known = false;
    for (std::size_t r = 0; r < engine().size(); ++r) known = known || engine().rowId(r) == hit.id;
    if (!known || !std::isfinite(hit.distance)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* seed = std::getenv("VARNEX_ANN_FUZZ_SEED")) {
    std::string error;
    if (!FaissGraph::build(engine(), kStamp, seed, 1, error)) {
      std::fprintf(stderr, "cannot write the seed: %s\n", error.c_str());
      std::exit(1);
    }
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  check(bytes);
  if (seal(bytes)) check(bytes);
  return 0;
}

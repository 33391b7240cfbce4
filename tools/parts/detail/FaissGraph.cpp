#include "tools/parts/detail/FaissGraph.h"

#include <faiss/IndexFlat.h>
#include <faiss/IndexHNSW.h>
#include <faiss/index_io.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "tools/parts/SizeDistance.h"
#include "tools/parts/WorkerPool.h"
#include "tools/parts/detail/AnnCandidates.h"
#include "tools/parts/detail/AnnEmbedding.h"
#include "tools/parts/detail/AnnFile.h"
#include "tools/parts/detail/BlockChecksum.h"
#include "tools/parts/detail/OmpThreads.h"

namespace varnex::cli::detail {

namespace {

constexpr char kMagic[8] = {'V', 'N', 'X', 'A', 'N', 'N', '1', '\n'};
constexpr std::size_t kMaxStampBytes = 32;
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
// Graph links per node and the breadth of the search that builds it: 16 and 40 left recall@10
// below 0.99 at 1M parts of families (docs/search-scale.md).
constexpr int kLinks = 32;
constexpr int kBuildBreadth = 80;

struct Header {
  char magic[8];
  std::uint64_t rows;
  std::uint64_t dimension;
  std::uint64_t idsChecksum;
  std::uint64_t graphBytes;
  std::uint64_t graphBlocks;  // checksums of the graph's blocks follow the ids
  std::uint64_t stampBytes;
  unsigned char stamp[kMaxStampBytes];
  std::uint64_t checksum;  // of the bytes above
};

std::uint64_t headerChecksum(const Header& h) {
  return blockChecksum(reinterpret_cast<const unsigned char*>(&h), offsetof(Header, checksum), 0);
}

std::string systemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Whether bytes (a graph's part of the file) are laid out as the graph this class writes
// (FAISS's HNSW of flat L1 storage) with every table no longer than the bytes that follow its
// count: FAISS's reader sizes each table from its count before reading it, so a crafted count
// would make it allocate (and fill) as much memory as the count says.
bool tablesFit(const unsigned char* bytes, std::size_t n) {
  std::size_t at = 0;
  auto take = [&](void* out, std::size_t size) {
    if (n - at < size) return false;
    std::memcpy(out, bytes + at, size);
    at += size;
    return true;
  };
  auto table = [&](std::size_t itemBytes) {
    std::uint64_t count = 0;
    if (!take(&count, 8) || count > (n - at) / itemBytes) return false;
    at += static_cast<std::size_t>(count) * itemBytes;
    return true;
  };
  // A four-letter code and an index header: d, ntotal, two unused counts, is_trained, the metric
  // and (for L1 and beyond) its argument.
  auto header = [&](const char* code) {
    char fourcc[4];
    unsigned char head[29];
    std::int32_t metric = 0;
    float argument = 0;
    return take(fourcc, 4) && std::memcmp(fourcc, code, 4) == 0 && take(head, sizeof head) &&
           take(&metric, 4) && metric == faiss::METRIC_L1 && take(&argument, 4);
  };
  unsigned char scalars[20];  // entry point, top level, two breadths, beam
  return header("IHNf") && table(sizeof(double)) && table(sizeof(int)) && table(sizeof(int)) &&
         table(sizeof(std::size_t)) && table(sizeof(faiss::HNSW::storage_idx_t)) &&
         take(scalars, sizeof scalars) && header("IxFl") && table(sizeof(float)) && at == n;
}

// Whether graph, as FAISS read it, can be searched without reading outside its tables: FAISS
// trusts the file's counts, links and levels, and a crafted file that passes our checksums would
// send its search out of bounds. A link at level l must lead to a node present at that level, so
// that the walk down the levels only reads the link ranges that nodes have.
bool searchable(const faiss::IndexHNSWFlat& graph, std::size_t rows, std::size_t width) {
  const faiss::HNSW& h = graph.hnsw;
  const auto* flat = dynamic_cast<const faiss::IndexFlat*>(graph.storage);
  if (graph.ntotal != static_cast<faiss::Index::idx_t>(rows) || flat == nullptr ||
      flat->ntotal != graph.ntotal || flat->d != graph.d || flat->code_size != width * 4 ||
      flat->codes.size() != rows * width * 4 || h.levels.size() != rows ||
      h.offsets.size() != rows + 1 || h.cum_nneighbor_per_level.empty() ||
      h.cum_nneighbor_per_level[0] != 0 || h.offsets[0] != 0 ||
      h.offsets[rows] != h.neighbors.size()) {
    return false;
  }
  const std::vector<int>& cum = h.cum_nneighbor_per_level;
  for (std::size_t l = 1; l < cum.size(); ++l) {
    if (cum[l] < cum[l - 1]) return false;
  }
  // Levels are counted from 1; cum[level] is where a node of that level's links end.
  const int levels = static_cast<int>(cum.size()) - 1;
  for (std::size_t i = 0; i < rows; ++i) {
    const int level = h.levels[i];
    if (level < 1 || level > levels ||
        h.offsets[i + 1] - h.offsets[i] != static_cast<std::size_t>(cum[level])) {
      return false;
    }
  }
  // The search sizes its heaps from the beam (what the builder leaves, 1) and the breadths.
  constexpr int kMaxBreadth = 1 << 16;
  if (h.upper_beam != 1 || h.efSearch < 1 || h.efSearch > kMaxBreadth || h.efConstruction < 1 ||
      h.efConstruction > kMaxBreadth) {
    return false;
  }
  if (rows == 0) return true;
  if (h.entry_point < 0 || static_cast<std::size_t>(h.entry_point) >= rows ||
      h.max_level != h.levels[static_cast<std::size_t>(h.entry_point)] - 1) {
    return false;
  }
  for (std::size_t i = 0; i < rows; ++i) {
    for (int l = 0; l < h.levels[i]; ++l) {
      for (std::size_t at = h.offsets[i] + static_cast<std::size_t>(cum[l]);
           at < h.offsets[i] + static_cast<std::size_t>(cum[l + 1]); ++at) {
        const faiss::HNSW::storage_idx_t link = h.neighbors[at];
        if (link < -1 || (link >= 0 && (static_cast<std::size_t>(link) >= rows ||
                                        h.levels[static_cast<std::size_t>(link)] <= l))) {
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

FaissGraph::~FaissGraph() = default;

bool FaissGraph::build(const SearchEngine& engine, const std::string& stamp,
                       const std::string& path, unsigned threads, std::string& error) {
  if (stamp.empty() || stamp.size() > kMaxStampBytes) {
    error = "the index keeps no stamp of its vectors";
    return false;
  }
  const std::size_t dim = engine.dimension();
  const std::size_t width = dim + SizeDistance::kValues;
  // FAISS builds on OpenMP's threads: as many as asked, the caller's setting given back after.
  OmpThreads team(threads);
  faiss::IndexHNSWFlat graph(static_cast<int>(width), kLinks, faiss::METRIC_L1);
  graph.hnsw.efConstruction = kBuildBreadth;
  // Rows added in batches, so that only one batch is held twice.
  constexpr std::size_t kBatch = 65536;
  std::vector<float> batch;
  try {
    for (std::size_t from = 0; from < engine.size(); from += kBatch) {
      const std::size_t n = std::min(kBatch, engine.size() - from);
      batch.resize(n * width);
      for (std::size_t r = 0; r < n; ++r) {
        AnnEmbedding::embed(engine.rowValues(from + r), engine.rowSizeLogs(from + r), dim,
                            batch.data() + r * width);
      }
      graph.add(static_cast<faiss::Index::idx_t>(n), batch.data());
    }
  } catch (const std::exception& e) {
    error = std::string("cannot build the approximate index: ") + e.what();
    return false;
  }

  std::string temporary = path + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = systemError("cannot create " + temporary);
    return false;
  }
  FILE* out = fdopen(fd, "w+b");
  if (!out) {
    close(fd);
    unlink(temporary.c_str());
    error = systemError("cannot write " + temporary);
    return false;
  }
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.rows = engine.size();
  h.dimension = dim;
  h.idsChecksum = AnnFile::idsChecksum(engine);
  h.stampBytes = stamp.size();
  std::memcpy(h.stamp, stamp.data(), stamp.size());
  bool ok = true;
  // The graph first after a placeholder header, then its checksums, then the true header.
  ok = std::fwrite(&h, sizeof h, 1, out) == 1;
  try {
    if (ok) faiss::write_index(&graph, out);
  } catch (const std::exception& e) {
    ok = false;
  }
  ok = ok && std::fflush(out) == 0;
  const long end = ok ? std::ftell(out) : -1;
  ok = ok && end > static_cast<long>(sizeof h);
  std::vector<std::uint64_t> sums;
  if (ok) {
    h.graphBytes = static_cast<std::uint64_t>(end) - sizeof h;
    h.graphBlocks = (h.graphBytes + kBlockBytes - 1) / kBlockBytes;
    std::vector<unsigned char> block(kBlockBytes);
    for (std::uint64_t b = 0; b < h.graphBlocks && ok; ++b) {
      const std::size_t n = std::min<std::uint64_t>(kBlockBytes, h.graphBytes - b * kBlockBytes);
      ok = pread(fd, block.data(), n, static_cast<off_t>(sizeof h + b * kBlockBytes)) ==
           static_cast<ssize_t>(n);
      sums.push_back(blockChecksum(block.data(), n, b + 1));
    }
  }
  h.checksum = headerChecksum(h);
  ok = ok && std::fseek(out, 0, SEEK_END) == 0 &&
       std::fwrite(sums.data(), 8, sums.size(), out) == sums.size() &&
       std::fseek(out, 0, SEEK_SET) == 0 && std::fwrite(&h, sizeof h, 1, out) == 1;
  ok = std::fclose(out) == 0 && ok;
  struct stat st {};
  if (ok && stat(path.substr(0, path.size() - 4).c_str(), &st) == 0) {
    chmod(temporary.c_str(), st.st_mode & 0666);
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    error = systemError("cannot write " + path);
    unlink(temporary.c_str());
  }
  return ok;
}

std::unique_ptr<AnnGraph> FaissGraph::open(const std::string& path, const std::string& stamp,
                                           const SearchEngine& engine, std::string& reason) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = errno == ENOENT ? "no approximate index (made by varnex index --ann)"
                             : systemError("cannot open " + path);
    return nullptr;
  }
  struct stat st {};
  Header h{};
  auto refuse = [&](const char* why) {
    reason = why;
    close(fd);
    return nullptr;
  };
  if (fstat(fd, &st) != 0 || pread(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) ||
      std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) {
    return refuse("not an approximate index of this format");
  }
  if (h.checksum != headerChecksum(h)) return refuse("its header is damaged");
  if (h.stampBytes != stamp.size() || stamp.empty() ||
      std::memcmp(h.stamp, stamp.data(), stamp.size()) != 0) {
    return refuse("made from another state of the index: run varnex index --ann again");
  }
  if (h.rows != engine.size() || h.dimension != engine.dimension() ||
      h.idsChecksum != AnnFile::idsChecksum(engine)) {
    return refuse("made over other rows: run varnex index --ann again");
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (h.graphBytes == 0 || h.graphBytes > size || h.graphBlocks > size / 8 ||
      h.graphBlocks != (h.graphBytes + kBlockBytes - 1) / kBlockBytes ||
      sizeof h + h.graphBytes + h.graphBlocks * 8 != size) {
    return refuse("truncated or extended");
  }
  // Nothing reaches FAISS's reader before every block of the graph has passed its check.
  void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return refuse("cannot be mapped");
  const auto* base = static_cast<const unsigned char*>(map);
  std::vector<std::uint64_t> sums(h.graphBlocks);
  std::memcpy(sums.data(), base + sizeof h + h.graphBytes, sums.size() * 8);
  std::atomic<bool> damaged{false};
  {
    WorkerPool pool(WorkerPool::hardwareThreads(), h.graphBlocks, [&](std::size_t b) {
      const std::size_t n = std::min<std::uint64_t>(kBlockBytes, h.graphBytes - b * kBlockBytes);
      if (blockChecksum(base + sizeof h + b * kBlockBytes, n, b + 1) != sums[b]) damaged = true;
    });
  }
  const bool fits = !damaged && tablesFit(base + sizeof h, h.graphBytes);
  munmap(map, size);
  if (damaged) return refuse("its graph is damaged");
  if (!fits) return refuse("not a graph of these rows");
  FILE* in = fdopen(fd, "rb");
  if (!in) return refuse("cannot be read");
  std::unique_ptr<FaissGraph> ann(new FaissGraph);
  try {
    std::fseek(in, static_cast<long>(sizeof h), SEEK_SET);
    ann->index_.reset(faiss::read_index(in));
  } catch (const std::exception& e) {
    ann->index_.reset();
  }
  std::fclose(in);
  auto* graph = dynamic_cast<faiss::IndexHNSWFlat*>(ann->index_.get());
  if (!graph || graph->ntotal != static_cast<faiss::Index::idx_t>(h.rows) ||
      graph->d != static_cast<int>(h.dimension + SizeDistance::kValues) ||
      graph->metric_type != faiss::METRIC_L1 ||
      !searchable(*graph, h.rows, h.dimension + SizeDistance::kValues)) {
    reason = "not a graph of these rows";
    return nullptr;
  }
  return ann;
}

std::vector<SearchHit> FaissGraph::search(const SearchEngine& engine, const SearchQuery& query,
                                          std::size_t breadth, std::size_t) const {
  std::vector<float> distances;
  return AnnCandidates::rank(engine, query, breadth, static_cast<std::size_t>(index_->d),
                             [&](const float* point, std::size_t wanted, std::int64_t* labels) {
                               faiss::SearchParametersHNSW walk;
                               walk.efSearch = static_cast<int>(wanted);
                               distances.resize(wanted);
                               index_->search(1, point, static_cast<faiss::Index::idx_t>(wanted),
                                              distances.data(), labels, &walk);
                             });
}

}  // namespace varnex::cli::detail

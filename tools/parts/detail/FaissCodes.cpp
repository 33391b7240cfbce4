#include "tools/parts/detail/FaissCodes.h"

#include <faiss/IndexFlat.h>
#include <faiss/IndexHNSW.h>
#include <faiss/IndexIVFPQ.h>
#include <faiss/invlists/InvertedLists.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tools/parts/SizeDistance.h"
#include "tools/parts/WorkerPool.h"
#include "tools/parts/detail/AnnCandidates.h"
#include "tools/parts/detail/AnnEmbedding.h"
#include "tools/parts/detail/AnnFile.h"
#include "tools/parts/detail/BlockChecksum.h"
#include "tools/parts/detail/OmpThreads.h"
#include "tools/parts/detail/OverflowCheck.h"

namespace varnex::cli::detail {

namespace {

constexpr char kMagic[8] = {'V', 'N', 'X', 'A', 'N', 'N', 'C', '\n'};
constexpr std::size_t kMaxStampBytes = 32;
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
// Values per sub-quantizer: 4 kept recall@10 at 0.99 and above over families at 1M and 10M
// (docs/search-scale.md); 8 would halve the codes (not measured).
constexpr std::size_t kSubValues = 4;
// Training rows per list for the lists' centroids, per centroid of a sub-quantizer, and the
// k-means passes over them: enough for lists of similar sizes without the training costing more
// than the adding.
constexpr std::size_t kTrainingPerList = 32;
constexpr int kTrainingPerWord = 64;
constexpr int kTrainingPasses = 10;
// The build finds each row's list (and k-means each training row's) through a small HNSW graph of
// the lists' centroids: the flat search would go through BLAS, which Debian's default (the
// reference one) runs on one thread at a small share of the machine; 10M rows against 4096 lists
// would take hours. A search compares with every centroid (one query needs no BLAS).
constexpr int kListGraphLinks = 32;
constexpr int kListGraphBreadth = 64;
constexpr std::size_t kMaxLists = std::size_t(1) << 20;
constexpr std::size_t kMaxBits = 8;
constexpr std::size_t kMaxDimension = std::size_t(1) << 16;

struct Header {
  char magic[8];
  std::uint64_t rows;
  std::uint64_t dimension;
  std::uint64_t width;  // the embedding's values, padded to a multiple of kSubValues
  std::uint64_t lists;
  std::uint64_t bits;  // per code of one sub-quantizer
  std::uint64_t idsChecksum;
  std::uint64_t bodyBytes;
  std::uint64_t blocks;  // checksums of the body's blocks follow it
  std::uint64_t stampBytes;
  unsigned char stamp[kMaxStampBytes];
  std::uint64_t checksum;  // of the bytes above
};

// Where each part of the body starts, counted from the file's start.
struct Layout {
  std::uint64_t centroids = 0;   // lists x width floats
  std::uint64_t words = 0;       // subquantizers x 2^bits x kSubValues floats
  std::uint64_t sizes = 0;       // lists x 8-byte counts
  std::uint64_t codes = 0;       // rows x code bytes, list after list
  std::uint64_t rowNumbers = 0;  // rows x 8-byte row numbers, in the codes' order
  std::uint64_t end = 0;
};

std::size_t widthFor(std::size_t dim) {
  return (dim + SizeDistance::kValues + kSubValues - 1) / kSubValues * kSubValues;
}

std::size_t codeBytes(std::size_t width, std::size_t bits) {
  return (width / kSubValues * bits + 7) / 8;
}

// The layout of a file of these counts; false when it does not fit in 64 bits (a crafted
// header).
bool layoutOf(std::uint64_t rows, std::uint64_t width, std::uint64_t lists, std::uint64_t bits,
              Layout& out) {
  OverflowCheck checked;
  out.centroids = sizeof(Header);
  out.words = checked.add(out.centroids, checked.mul(checked.mul(lists, width), 4));
  out.sizes = checked.add(out.words, checked.mul(checked.mul(width, std::uint64_t(1) << bits), 4));
  out.codes = checked.add(out.sizes, checked.mul(lists, 8));
  out.rowNumbers = checked.add(out.codes, checked.mul(rows, codeBytes(width, bits)));
  out.end = checked.add(out.rowNumbers, checked.mul(rows, 8));
  return !checked.overflowed();
}

std::uint64_t headerChecksum(const Header& h) {
  return blockChecksum(reinterpret_cast<const unsigned char*>(&h), offsetof(Header, checksum), 0);
}

std::string systemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Rows first .. first + n - 1 embedded and padded with zeros to width values each.
void embedRows(const SearchEngine& engine, std::size_t first, std::size_t n, std::size_t width,
               std::vector<float>& out) {
  out.assign(n * width, 0.0f);
  for (std::size_t r = 0; r < n; ++r) {
    AnnEmbedding::embed(engine.rowValues(first + r), engine.rowSizeLogs(first + r),
                        engine.dimension(), out.data() + r * width);
  }
}

// The file's body written through, a checksum per block of kBlockBytes as it goes.
class BodyWriter {
 public:
  explicit BodyWriter(int fd, std::uint64_t at) : fd_(fd), at_(at) { block_.reserve(kBlockBytes); }
  void append(const void* data, std::size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (n > 0 && ok_) {
      const std::size_t take = std::min(n, kBlockBytes - block_.size());
      block_.insert(block_.end(), bytes, bytes + take);
      bytes += take;
      n -= take;
      if (block_.size() == kBlockBytes) flush();
    }
  }
  // Writes the last block and the checksums after the body; false when a write failed.
  bool finish() {
    if (!block_.empty()) flush();
    put(sums_.data(), sums_.size() * 8);
    return ok_;
  }
  std::uint64_t blocks() const { return sums_.size(); }

 private:
  void flush() {
    sums_.push_back(blockChecksum(block_.data(), block_.size(), sums_.size() + 1));
    put(block_.data(), block_.size());
    block_.clear();
  }
  void put(const void* data, std::size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (n > 0 && ok_) {
      const ssize_t w = pwrite(fd_, bytes, n, static_cast<off_t>(at_));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok_ = false;
        break;
      }
      bytes += w;
      at_ += static_cast<std::uint64_t>(w);
      n -= static_cast<std::size_t>(w);
    }
  }

  int fd_;
  std::uint64_t at_;
  bool ok_ = true;
  std::vector<unsigned char> block_;
  std::vector<std::uint64_t> sums_;
};

// The HNSW graph of the lists' centroids, built on one thread: FAISS inserts in parallel in an
// order that changes from run to run, and every row's list (so the file) would follow it. Its
// searches still run on the build's threads.
struct CentroidGraph final : faiss::IndexHNSWFlat {
  CentroidGraph(int width, int links) : faiss::IndexHNSWFlat(width, links) {}
  void add(faiss::Index::idx_t n, const float* x) override {
    OmpThreads one(1);
    faiss::IndexHNSWFlat::add(n, x);
  }
};

}  // namespace

FaissCodes::~FaissCodes() = default;

bool FaissCodes::build(const SearchEngine& engine, const std::string& stamp,
                       const std::string& path, unsigned threads, std::string& error) {
  if (stamp.empty() || stamp.size() > kMaxStampBytes) {
    error = "the index keeps no stamp of its vectors";
    return false;
  }
  const std::size_t rows = engine.size();
  const std::size_t dim = engine.dimension();
  if (rows < 2 || dim == 0 || dim > kMaxDimension) {
    error = "too few rows for an approximate index of codes";
    return false;
  }
  const std::size_t width = widthFor(dim);
  // About as many lists as rows per list, and codes of 8 bits where there are rows enough to
  // train their 256 centroids.
  const std::size_t lists = std::min<std::size_t>(
      std::bit_ceil(static_cast<std::size_t>(std::sqrt(static_cast<double>(rows)))), rows / 2);
  const std::size_t bits = std::min<std::size_t>(kMaxBits, std::bit_width(rows) - 1);
  const std::size_t subquantizers = width / kSubValues;
  OmpThreads team(threads);
  auto quantizer = std::make_unique<CentroidGraph>(static_cast<int>(width), kListGraphLinks);
  quantizer->hnsw.efSearch = kListGraphBreadth;
  faiss::IndexIVFPQ index(quantizer.get(), static_cast<int>(width), lists, subquantizers, bits);
  index.cp.niter = kTrainingPasses;
  index.cp.min_points_per_centroid = 1;  // small indexes train on what they have, quietly
  index.pq.cp.min_points_per_centroid = 1;
  index.pq.cp.max_points_per_centroid = kTrainingPerWord;
  index.pq.cp.niter = kTrainingPasses;
  index.use_precomputed_table = -1;  // the search's tables are made when the file is opened
  index.verbose = false;
  constexpr std::size_t kBatch = 65536;
  std::vector<float> batch;
  try {
    // Training rows spread evenly over the rows (neighbouring rows are often one family).
    const std::size_t training = std::min(rows, std::max(kBatch, lists * kTrainingPerList));
    std::vector<float> sample(training * width);
    for (std::size_t t = 0; t < training; ++t) {
      embedRows(engine, t * rows / training, 1, width, batch);
      std::copy(batch.begin(), batch.end(),
                sample.begin() + static_cast<std::ptrdiff_t>(t * width));
    }
    index.train(static_cast<faiss::Index::idx_t>(training), sample.data());
    sample = {};
    for (std::size_t from = 0; from < rows; from += kBatch) {
      const std::size_t n = std::min(kBatch, rows - from);
      embedRows(engine, from, n, width, batch);
      index.add(static_cast<faiss::Index::idx_t>(n), batch.data());
    }
  } catch (const std::exception& e) {
    error = std::string("cannot build the approximate index: ") + e.what();
    return false;
  }
  const auto* invlists = dynamic_cast<const faiss::ArrayInvertedLists*>(index.invlists);
  const auto* centroids = dynamic_cast<const faiss::IndexFlat*>(quantizer->storage);
  const std::size_t code = codeBytes(width, bits);
  if (invlists == nullptr || centroids == nullptr ||
      centroids->ntotal != static_cast<faiss::Index::idx_t>(lists) || index.code_size != code ||
      index.ntotal != static_cast<faiss::Index::idx_t>(rows)) {
    error = "cannot build the approximate index: FAISS laid out its codes otherwise";
    return false;
  }

  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.rows = rows;
  h.dimension = dim;
  h.width = width;
  h.lists = lists;
  h.bits = bits;
  h.idsChecksum = AnnFile::idsChecksum(engine);
  h.stampBytes = stamp.size();
  std::memcpy(h.stamp, stamp.data(), stamp.size());
  Layout layout;
  layoutOf(rows, width, lists, bits, layout);
  h.bodyBytes = layout.end - sizeof h;

  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = systemError("cannot create " + temporary);
    return false;
  }
  BodyWriter out(fd, sizeof h);
  out.append(centroids->get_xb(), lists * width * 4);
  out.append(index.pq.centroids.data(), index.pq.centroids.size() * 4);
  for (std::size_t l = 0; l < lists; ++l) {
    const std::uint64_t n = invlists->ids[l].size();
    out.append(&n, 8);
  }
  for (std::size_t l = 0; l < lists; ++l)
    out.append(invlists->codes[l].data(), invlists->codes[l].size());
  for (std::size_t l = 0; l < lists; ++l)
    out.append(invlists->ids[l].data(), invlists->ids[l].size() * 8);
  bool ok = out.finish();
  h.blocks = out.blocks();
  h.checksum = headerChecksum(h);
  ok = ok && pwrite(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
  struct stat st {};
  if (ok && stat(path.substr(0, path.size() - 4).c_str(), &st) == 0) {
    fchmod(fd, st.st_mode & 0666);
  }
  ok = close(fd) == 0 && ok;
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    error = systemError("cannot write " + path);
    unlink(temporary.c_str());
  }
  return ok;
}

std::unique_ptr<AnnGraph> FaissCodes::open(const std::string& path, const std::string& stamp,
                                           const SearchEngine& engine, std::string& reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = errno == ENOENT ? "no approximate index (made by varnex index --ann)"
                             : systemError("cannot open " + path);
    return nullptr;
  }
  struct stat st {};
  Header h{};
  const bool read = fstat(fd, &st) == 0 && pread(fd, &h, sizeof h, 0) == ssize_t(sizeof h);
  auto refuse = [&](const char* why) {
    reason = why;
    close(fd);
    return nullptr;
  };
  if (!read || std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) {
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
  Layout layout;
  if (h.rows < 2 || h.dimension == 0 || h.dimension > kMaxDimension ||
      h.width != widthFor(h.dimension) || h.lists == 0 || h.lists > kMaxLists || h.lists > h.rows ||
      h.bits == 0 || h.bits > kMaxBits || !layoutOf(h.rows, h.width, h.lists, h.bits, layout) ||
      h.bodyBytes != layout.end - sizeof h ||
      h.blocks != (h.bodyBytes + kBlockBytes - 1) / kBlockBytes) {
    return refuse("its header does not add up");
  }
  if (static_cast<std::uint64_t>(st.st_size) != layout.end + h.blocks * 8) {
    return refuse("truncated or extended");
  }
  void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) {
    reason = "cannot be mapped";
    return nullptr;
  }
  struct Unmap {
    void* map;
    std::size_t bytes;
    ~Unmap() { munmap(map, bytes); }
  } unmap{map, static_cast<std::size_t>(st.st_size)};
  const auto* base = static_cast<const unsigned char*>(map);
  std::vector<std::uint64_t> sums(h.blocks);
  std::memcpy(sums.data(), base + layout.end, sums.size() * 8);
  std::atomic<bool> damaged{false};
  {
    WorkerPool pool(WorkerPool::hardwareThreads(), h.blocks, [&](std::size_t b) {
      const std::size_t n = std::min<std::uint64_t>(kBlockBytes, h.bodyBytes - b * kBlockBytes);
      if (blockChecksum(base + sizeof h + b * kBlockBytes, n, b + 1) != sums[b]) damaged = true;
    });
  }
  if (damaged) {
    reason = "its codes are damaged";
    return nullptr;
  }

  // What FAISS will read, checked first: centroids finite, list sizes summing to the rows, and
  // every row number below the rows and in exactly one list (the candidates are row numbers).
  const std::size_t rows = h.rows, width = h.width, lists = h.lists, bits = h.bits;
  const std::size_t code = codeBytes(width, bits);
  std::vector<float> centroids(lists * width);
  std::vector<float> words(width * (std::size_t(1) << bits));
  std::memcpy(centroids.data(), base + layout.centroids, centroids.size() * 4);
  std::memcpy(words.data(), base + layout.words, words.size() * 4);
  auto finite = [](const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
  };
  std::vector<std::uint64_t> sizes(lists);
  std::memcpy(sizes.data(), base + layout.sizes, lists * 8);
  std::uint64_t total = 0;
  for (std::uint64_t n : sizes) {
    if (n > rows - total) {
      reason = "its lists do not add up";
      return nullptr;
    }
    total += n;
  }
  if (total != rows || !finite(centroids) || !finite(words)) {
    reason = "its lists do not add up";
    return nullptr;
  }
  std::vector<faiss::Index::idx_t> rowNumbers(rows);
  std::memcpy(rowNumbers.data(), base + layout.rowNumbers, rows * 8);
  std::vector<bool> seen(rows, false);
  for (faiss::Index::idx_t r : rowNumbers) {
    if (r < 0 || static_cast<std::uint64_t>(r) >= rows || seen[static_cast<std::size_t>(r)]) {
      reason = "its lists do not name each row once";
      return nullptr;
    }
    seen[static_cast<std::size_t>(r)] = true;
  }

  std::unique_ptr<FaissCodes> ann(new FaissCodes);
  try {
    // The search finds the query's lists among all centroids (one query needs no BLAS).
    auto quantizer = std::make_unique<faiss::IndexFlatL2>(static_cast<int>(width));
    quantizer->add(static_cast<faiss::Index::idx_t>(lists), centroids.data());
    ann->index_ = std::make_unique<faiss::IndexIVFPQ>(quantizer.get(), static_cast<int>(width),
                                                      lists, width / kSubValues, bits);
    faiss::IndexIVFPQ& index = *ann->index_;
    quantizer.release();
    index.own_fields = true;
    if (index.code_size != code || index.pq.centroids.size() != words.size()) {
      reason = "not codes of these rows";
      return nullptr;
    }
    index.pq.centroids = std::move(words);
    index.is_trained = true;
    std::uint64_t at = 0;
    for (std::size_t l = 0; l < lists; ++l) {
      index.invlists->add_entries(l, sizes[l], rowNumbers.data() + at,
                                  base + layout.codes + at * code);
      at += sizes[l];
    }
    index.ntotal = static_cast<faiss::Index::idx_t>(rows);
    index.precompute_table();
  } catch (const std::exception& e) {
    reason = std::string("not codes of these rows: ") + e.what();
    return nullptr;
  }
  return ann;
}

std::vector<SearchHit> FaissCodes::search(const SearchEngine& engine, const SearchQuery& query,
                                          std::size_t breadth, std::size_t probes) const {
  faiss::SearchParametersIVF params;
  params.nprobe = std::min(probes == 0 ? kProbes : probes, index_->nlist);
  std::vector<float> distances;
  return AnnCandidates::rank(engine, query, breadth, static_cast<std::size_t>(index_->d),
                             [&](const float* point, std::size_t wanted, std::int64_t* labels) {
                               distances.resize(wanted);
                               index_->search(1, point, static_cast<faiss::Index::idx_t>(wanted),
                                              distances.data(), labels, &params);
                             });
}

}  // namespace varnex::cli::detail

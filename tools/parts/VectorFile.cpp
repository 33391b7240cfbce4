/*
 * Writes search rows to a flat binary file and maps them back for reading in place. The file is a
 * header page, a body of aligned arrays cut into checksummed blocks, and the table of those
 * checksums. Writer and readers take every offset from layoutOf, so the two sides agree as long as
 * both pass it the same counts. Writing serializes the variable-length sections first, since the
 * header needs their sizes, then streams the body in layout order into a temporary file. Reading
 * goes through openChecked before any offset is used, then verifies blocks, then parses.
 */
#include "tools/parts/VectorFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

#include "tools/parts/SizeDistance.h"
#include "tools/parts/WorkerPool.h"
#include "tools/parts/detail/BlockChecksum.h"
#include "tools/parts/detail/OverflowCheck.h"

namespace varnex::cli {
namespace {

constexpr char kMagic[8] = {'V', 'N', 'X', 'V', 'E', 'C', 'T', '\n'};
constexpr std::uint32_t kFormat = 1;
// Lies in the file as the bytes 04 03 02 01; read in the opposite order it would come out as
// 0x04030201 and the file would be refused.
constexpr std::uint32_t kByteOrderMark = 0x01020304;
constexpr std::size_t kHeaderBytes = 4096;  // the rows start on a page of their own
constexpr std::size_t kAlign = 64;
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
constexpr std::size_t kMaxStampBytes = 32;
// Limits a specification's code as well as a problem's reason: write cuts longer text to this
// length, and the readers refuse a record that claims more.
constexpr std::size_t kMaxReasonBytes = 4096;
constexpr std::size_t kMaxSpecifications = 4096;
constexpr std::size_t kMaxDimension = std::size_t(1) << 24;

// Copied to and from the file as raw memory, so the order and widths of the fields are the format
// itself. They leave no padding: 16 bytes up to byteOrder, twelve 8-byte fields up to offset 112,
// the stamp up to 144, then the checksum, 152 bytes in all.
struct Header {
  char magic[8];
  std::uint32_t format;
  std::uint32_t byteOrder;
  std::uint64_t rows;
  std::uint64_t dimension;
  std::uint64_t stride;
  std::uint64_t preconditionDimension;
  std::uint64_t skipped;
  std::uint64_t withoutSizes;
  std::uint64_t problemCount;
  std::uint64_t problemBytes;
  std::uint64_t specificationCount;
  std::uint64_t specificationBytes;
  std::uint64_t fileBytes;
  std::uint64_t stampBytes;
  unsigned char stamp[kMaxStampBytes];
  std::uint64_t checksum;  // of the bytes above
};
static_assert(sizeof(Header) <= kHeaderBytes);

// Where each array starts, every one at a multiple of kAlign.
struct Layout {
  // Offsets count from the start of the file, not from the start of the body.
  std::uint64_t values = 0;
  std::uint64_t ids = 0;
  std::uint64_t preconditions = 0;
  std::uint64_t sizeLogs = 0;
  std::uint64_t problems = 0;
  std::uint64_t specifications = 0;
  std::uint64_t checksums = 0;  // the end of the checksummed body
  // Number of checksummed blocks, the last of which may be short; the table holds 8 bytes for
  // each.
  std::uint64_t blocks = 0;
  std::uint64_t total = 0;
};

// Rounds up to a multiple of 16 floats, which is 64 bytes: 100 values take a stride of 112, or 448
// bytes, so every row starts aligned when the first one does.
std::size_t strideFor(std::size_t dimension) {
  return (dimension + 15) / 16 * 16;
}

// The layout of a file of these counts; false when it does not fit in 64 bits (a crafted
// header).
bool layoutOf(std::uint64_t rows, std::uint64_t stride, std::uint64_t pd,
              std::uint64_t problemBytes, std::uint64_t specificationBytes, Layout& out) {
  // Collects overflow from all the sums and products below, so that one test at the end covers
  // them.
  detail::OverflowCheck checked;
  auto aligned = [&](std::uint64_t at) { return checked.add(at, kAlign - 1) / kAlign * kAlign; };
  out.values = kHeaderBytes;
  // For 10 rows of stride 112 with 5 preconditions each: ids start at 4096 + 4480 = 8576,
  // preconditions at 8656 rounded up to 8704, size logarithms at 8904 rounded up to 8960, and
  // problems at 9360 rounded up to 9408.
  out.ids = aligned(checked.add(out.values, checked.mul(checked.mul(rows, stride), 4)));
  out.preconditions = aligned(checked.add(out.ids, checked.mul(rows, 8)));
  out.sizeLogs = aligned(checked.add(out.preconditions, checked.mul(checked.mul(rows, pd), 4)));
  out.problems =
      aligned(checked.add(out.sizeLogs, checked.mul(checked.mul(rows, SizeDistance::kValues), 8)));
  out.specifications = aligned(checked.add(out.problems, problemBytes));
  out.checksums = aligned(checked.add(out.specifications, specificationBytes));
  // Rounds up, so a body of 5,376 bytes still has one block and one checksum.
  out.blocks = (out.checksums - kHeaderBytes + kBlockBytes - 1) / kBlockBytes;
  out.total = checked.add(out.checksums, checked.mul(out.blocks, 8));
  return !checked.overflowed();
}

using detail::blockChecksum;

// Covers the fields before checksum and passes block number 0; body blocks are numbered from 1.
std::uint64_t headerChecksum(const Header& h) {
  return blockChecksum(reinterpret_cast<const unsigned char*>(&h), offsetof(Header, checksum), 0);
}

// The body of the file written in blocks of kBlockBytes, each checksummed as it goes.
class BlockWriter {
 public:
  // The descriptor stays the caller's to close.
  explicit BlockWriter(int fd) : fd_(fd) { block_.reserve(kBlockBytes); }

  // Fills the current block and flushes it the moment it is full, so there is room for at least
  // one byte on every round. With 1,048,000 bytes held, 1,000 more are split into 576 that
  // complete the block and 424 that begin the next. After a failed write it does nothing, and the
  // failure shows in finish.
  void append(const void* data, std::size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (n > 0 && ok_) {
      std::size_t take = std::min(n, kBlockBytes - block_.size());
      block_.insert(block_.end(), bytes, bytes + take);
      bytes += take;
      n -= take;
      if (block_.size() == kBlockBytes) flush();
    }
  }
  // A row's padding is at most 15 floats, 60 bytes, so it fits in one round.
  void zeros(std::size_t n) {
    static constexpr unsigned char kZeros[kAlign] = {};
    while (n > 0) {
      std::size_t take = std::min(n, sizeof kZeros);
      append(kZeros, take);
      n -= take;
    }
  }
  // Pads with zeros up to the body offset at (counted from the file's start).
  void padTo(std::uint64_t at) { zeros(at - kHeaderBytes - written_ - block_.size()); }
  // Writes the last block and the checksum table.
  bool finish() {
    // A short last block is summed over the bytes it holds, not over a full block. It has to be
    // flushed before the table is written, because flushing adds its checksum; the table bypasses
    // append and so gets no checksum of its own.
    if (!block_.empty()) flush();
    writeAll(sums_.data(), sums_.size() * 8);
    return ok_;
  }
  // Writes straight to the descriptor without buffering, checksumming or counting in written_.
  // That suits the header and the table, which lie outside the body; calling it while body bytes
  // are still buffered would put its data ahead of them.
  bool writeAll(const void* data, std::size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (n > 0 && ok_) {
      // write may take fewer bytes than asked for, so the loop goes on from where it stopped. An
      // interrupted call is repeated, and a result of 0 counts as failure so that the loop cannot
      // spin.
      ssize_t w = ::write(fd_, bytes, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok_ = false;
        break;
      }
      bytes += w;
      n -= static_cast<std::size_t>(w);
    }
    return ok_;
  }

 private:
  void flush() {
    // Numbers the blocks from 1 by the sums already held. The readers must pass the same number, b
    // + 1, for a block to match.
    sums_.push_back(blockChecksum(block_.data(), block_.size(), sums_.size() + 1));
    writeAll(block_.data(), block_.size());
    written_ += block_.size();
    block_.clear();
  }

  int fd_;
  bool ok_ = true;
  // Body bytes flushed so far, without the header; together with the buffered bytes it gives the
  // current position in the body.
  std::uint64_t written_ = 0;
  std::vector<unsigned char> block_;
  std::vector<std::uint64_t> sums_;
};

// Reads errno, so it belongs right after the call that failed.
std::string systemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Opens the file at path and checks its header against its length and stamp; the open
// descriptor (to be closed by the caller), or -1 with the reason in reason.
int openChecked(const std::string& path, const std::string& stamp, Header& h, Layout& layout,
                std::string& reason) {
  if constexpr (std::endian::native != std::endian::little) {
    reason = "the vector file is read on little-endian machines only";
    return -1;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = errno == ENOENT ? "no vector file" : systemError("cannot open");
    return -1;
  }
  struct stat st {};
  const bool read = fstat(fd, &st) == 0 && pread(fd, &h, sizeof h, 0) == ssize_t(sizeof h);
  // Closes the descriptor, so every refusal from here on leaves the caller nothing to release.
  auto refuse = [&](const char* why) {
    reason = why;
    close(fd);
    return -1;
  };
  if (!read) return refuse("shorter than its header");
  // Format and byte order come before the checksum, so a file of another kind is reported as such
  // and not as damaged.
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.format != kFormat ||
      h.byteOrder != kByteOrderMark) {
    return refuse("not a vector file of this format");
  }
  if (h.checksum != headerChecksum(h)) return refuse("its header is damaged");
  // An empty stamp matches no file, and write accepts none either.
  if (h.stampBytes != stamp.size() || stamp.empty() ||
      std::memcmp(h.stamp, stamp.data(), stamp.size()) != 0) {
    return refuse("made from another state of the index");
  }
  // The limit on the dimension is tested before strideFor, which keeps its rounding from wrapping.
  if (h.dimension == 0 || h.dimension > kMaxDimension || h.stride != strideFor(h.dimension)) {
    return refuse("its header does not add up");
  }
  // The counts are only reported, but a sum of them must not wrap.
  constexpr std::uint64_t kMaxCount = std::uint64_t(1) << 62;
  // With each count at most 2^62 their sum is at most 2^63, which fits. The layout is then rebuilt
  // from the counts and must end exactly at the stated length.
  if (h.skipped > kMaxCount || h.withoutSizes > kMaxCount ||
      h.problemCount > IndexVectors::kReportedProblems ||
      h.problemCount > h.skipped + h.withoutSizes || h.specificationCount > kMaxSpecifications ||
      !layoutOf(h.rows, h.stride, h.preconditionDimension, h.problemBytes, h.specificationBytes,
                layout) ||
      layout.total != h.fileBytes) {
    return refuse("its header does not add up");
  }
  // The real length must match too: touching mapped pages past the end of a file raises a signal
  // instead of returning an error.
  if (static_cast<std::uint64_t>(st.st_size) != h.fileBytes) return refuse("truncated or extended");
  return fd;
}

// The specifications stored in bytes (the section as written); false when they do not add up.
bool parseSpecifications(const unsigned char* bytes, std::uint64_t n, std::uint64_t count,
                         std::vector<SpecificationCount>& out) {
  out.clear();
  std::uint64_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    SpecificationCount c;
    std::int32_t version = 0;
    std::uint32_t length = 0;
    // at never exceeds n, so the subtraction cannot wrap, as at + 16 might.
    if (n - at < 16) return false;
    // Records are packed one after another at whatever offset the previous code ended, so fields
    // are copied out instead of being read through a cast pointer.
    std::memcpy(&c.parts, bytes + at, 8);
    std::memcpy(&version, bytes + at + 8, 4);
    std::memcpy(&length, bytes + at + 12, 4);
    at += 16;
    if (length > kMaxReasonBytes || n - at < length) return false;
    c.specification.version = version;
    c.specification.code.assign(reinterpret_cast<const char*>(bytes + at), length);
    at += length;
    out.push_back(std::move(c));
  }
  // Bytes left over after the last record are refused as well.
  return at == n;
}

}  // namespace

VectorFile::~VectorFile() {
  // Ends the life of every pointer the accessors gave out, since they all point into the mapping.
  if (map_) munmap(map_, mapBytes_);
}

std::string VectorFile::pathFor(const std::string& indexPath) {
  return indexPath + ".vectors";
}

bool VectorFile::write(const std::string& path, const IndexVectors& vectors,
                       const std::vector<double>& sizeLogs,
                       const std::vector<SpecificationCount>& specifications,
                       const std::string& stamp, unsigned mode, std::string& error) {
  if (vectors.values.size() != vectors.ids.size() * vectors.dimension) {
    error = "rows of inconsistent lengths";
    return false;
  }
  // Everything but the signatures is copied, because the overload called below refuses vectors
  // whose values are not empty.
  IndexVectors rest;
  rest.dimension = vectors.dimension;
  rest.preconditionDimension = vectors.preconditionDimension;
  rest.ids = vectors.ids;
  rest.preconditions = vectors.preconditions;
  rest.problems = vectors.problems;
  rest.skipped = vectors.skipped;
  rest.withoutSizes = vectors.withoutSizes;
  // Refers to vectors without copying it, which is enough as the function is used only during the
  // call below.
  const RowFill copy = [&](std::size_t first, std::size_t count, float* out) {
    const float* from = vectors.values.data() + first * vectors.dimension;
    std::copy(from, from + count * vectors.dimension, out);
  };
  return write(path, rest, copy, sizeLogs, specifications, stamp, mode, error);
}

bool VectorFile::write(const std::string& path, const IndexVectors& vectors, const RowFill& fill,
                       const std::vector<double>& sizeLogs,
                       const std::vector<SpecificationCount>& specifications,
                       const std::string& stamp, unsigned mode, std::string& error) {
  // The arrays go out as they lie in memory, with no byte swapping.
  if constexpr (std::endian::native != std::endian::little) {
    error = "the vector file is written on little-endian machines only";
    return false;
  }
  const std::size_t rows = vectors.ids.size();
  const std::size_t dim = vectors.dimension;
  const std::size_t pd = vectors.preconditionDimension;
  if (dim == 0 || stamp.empty() || stamp.size() > kMaxStampBytes || !vectors.values.empty() ||
      vectors.preconditions.size() != rows * pd ||
      sizeLogs.size() != rows * SizeDistance::kValues) {
    error = "rows of inconsistent lengths";
    return false;
  }
  if (specifications.size() > kMaxSpecifications) {
    error = "too many specifications";
    return false;
  }
  // Both sections are built in memory first, because the header that precedes them records their
  // lengths in bytes.
  std::vector<unsigned char> problems;
  std::vector<unsigned char> described;
  auto put = [](std::vector<unsigned char>& to, const void* data, std::size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    to.insert(to.end(), bytes, bytes + n);
  };
  for (const IndexVectors::Problem& p : vectors.problems) {
    // A record is 8 bytes of id, 1 of refused, 4 of length and then the text, so a reason of three
    // letters takes 16 bytes.
    const auto length = static_cast<std::uint32_t>(std::min(p.reason.size(), kMaxReasonBytes));
    const unsigned char refused = p.refused ? 1 : 0;
    put(problems, &p.id, 8);
    put(problems, &refused, 1);
    put(problems, &length, 4);
    put(problems, p.reason.data(), length);
  }
  for (const SpecificationCount& c : specifications) {
    const std::int32_t version = c.specification.version;
    const auto length =
        static_cast<std::uint32_t>(std::min(c.specification.code.size(), kMaxReasonBytes));
    put(described, &c.parts, 8);
    put(described, &version, 4);
    put(described, &length, 4);
    put(described, c.specification.code.data(), length);
  }
  // Zeroed so that the stamp bytes beyond a short stamp have a fixed value; the checksum covers
  // them.
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.format = kFormat;
  h.byteOrder = kByteOrderMark;
  h.rows = rows;
  h.dimension = dim;
  h.stride = strideFor(dim);
  h.preconditionDimension = pd;
  h.skipped = vectors.skipped;
  h.withoutSizes = vectors.withoutSizes;
  h.problemCount = vectors.problems.size();
  h.problemBytes = problems.size();
  h.specificationCount = specifications.size();
  h.specificationBytes = described.size();
  Layout layout;
  if (!layoutOf(h.rows, h.stride, pd, h.problemBytes, h.specificationBytes, layout)) {
    error = "too many rows";
    return false;
  }
  h.fileBytes = layout.total;
  h.stampBytes = stamp.size();
  std::memcpy(h.stamp, stamp.data(), stamp.size());
  // Comes after every other field is set, since it covers them all.
  h.checksum = headerChecksum(h);

  // A file of its own beside the final one, renamed over it once whole: a reader maps the old
  // file or the new one, never a part-written one. No fsync: after a crash a damaged file fails
  // its checks and is made again.
  std::string temporary = path + ".XXXXXX";
  // Replaces the X's in temporary with the name it picked, which the error texts, the rename and
  // the unlink below rely on.
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = systemError("cannot create " + temporary);
    return false;
  }
  // mkostemp creates the file for its owner alone, so the wanted permissions are set here. The
  // mask drops execute and special bits: 0755 becomes 0644.
  fchmod(fd, static_cast<mode_t>(mode & 0666));
  unsigned char header[kHeaderBytes] = {};
  std::memcpy(header, &h, sizeof h);
  BlockWriter out(fd);
  bool ok = out.writeAll(header, sizeof header);
  const std::size_t padding = h.stride - dim;
  constexpr std::size_t kBatchRows = 4096;
  std::vector<float> batch;
  // 10,000 rows go out as batches of 4096, 4096 and 1808, so memory use depends on the batch and
  // not on the number of rows.
  for (std::size_t first = 0; first < rows && ok; first += kBatchRows) {
    const std::size_t count = std::min(kBatchRows, rows - first);
    batch.resize(count * dim);
    // fill must set all count x dim values: after the first round the buffer still holds the
    // previous batch. Its rows lie close together, and the padding up to the stride is added
    // below.
    fill(first, count, batch.data());
    for (std::size_t r = 0; r < count; ++r) {
      out.append(batch.data() + r * dim, dim * 4);
      out.zeros(padding * 4);
    }
  }
  // The sections must follow in layout order. The distance in padTo is unsigned, so aiming at an
  // offset already passed would wrap to a huge count.
  out.padTo(layout.ids);
  out.append(vectors.ids.data(), rows * 8);
  out.padTo(layout.preconditions);
  out.append(vectors.preconditions.data(), rows * pd * 4);
  out.padTo(layout.sizeLogs);
  out.append(sizeLogs.data(), sizeLogs.size() * 8);
  out.padTo(layout.problems);
  out.append(problems.data(), problems.size());
  out.padTo(layout.specifications);
  out.append(described.data(), described.size());
  out.padTo(layout.checksums);
  ok = out.finish() && ok;
  if (!ok) error = systemError("cannot write " + temporary);
  // close can report a write error that was held back until then, so it is tested before the
  // rename.
  if (close(fd) != 0 && ok) {
    ok = false;
    error = systemError("cannot write " + temporary);
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = systemError("cannot rename " + temporary + " to " + path);
  }
  // On failure the temporary file goes away, and whatever stood at path is left as it was.
  if (!ok) unlink(temporary.c_str());
  return ok;
}

// Checks from the outside in: the header and length, then every block's checksum, then the records
// of the two variable-length sections. The row pointers are set last, so a returned object is
// complete.
std::shared_ptr<const VectorFile> VectorFile::map(const std::string& path, const std::string& stamp,
                                                  unsigned threads, std::string& reason) {
  if constexpr (std::endian::native != std::endian::little) {
    reason = "the vector file is read on little-endian machines only";
    return nullptr;
  }
  Header h{};
  Layout layout;
  int fd = openChecked(path, stamp, h, layout, reason);
  if (fd < 0) return nullptr;
  void* map = mmap(nullptr, h.fileBytes, PROT_READ, MAP_SHARED, fd, 0);
  // The mapping outlives the descriptor.
  close(fd);
  if (map == MAP_FAILED) {
    reason = systemError("cannot map");
    return nullptr;
  }
  // From here every early return drops this object, and its destructor unmaps the file. The
  // constructor is private, which rules out make_shared.
  std::shared_ptr<VectorFile> file(new VectorFile);
  file->map_ = map;
  file->mapBytes_ = h.fileBytes;
  const auto* base = static_cast<const unsigned char*>(map);
  // The pages are read once each, in order, by the checks below and then the scan.
  madvise(map, h.fileBytes, MADV_WILLNEED);

  // A damaged entry in this table fails the comparison just as a damaged block does.
  std::vector<std::uint64_t> sums(layout.blocks);
  std::memcpy(sums.data(), base + layout.checksums, layout.blocks * 8);
  // Atomic because several workers may set it; none clears it.
  std::atomic<bool> damaged{false};
  {
    // The pool has a scope of its own so that it is gone before damaged is read.
    WorkerPool pool(threads, layout.blocks, [&](std::size_t b) {
      const std::uint64_t from = kHeaderBytes + b * kBlockBytes;
      // The last block ends where the table begins: a body of 3,000,000 bytes gives two full
      // blocks and one of 902,848.
      const std::uint64_t n = std::min<std::uint64_t>(kBlockBytes, layout.checksums - from);
      if (blockChecksum(base + from, n, b + 1) != sums[b]) damaged = true;
    });
  }
  if (damaged) {
    reason = "its rows are damaged";
    return nullptr;
  }
  std::size_t at = layout.problems;
  const std::size_t end = layout.problems + h.problemBytes;
  std::size_t refused = 0;
  for (std::uint64_t i = 0; i < h.problemCount; ++i) {
    IndexVectors::Problem p;
    unsigned char refusedByte = 0;
    std::uint32_t length = 0;
    // 13 bytes are the fixed part of a record: id, refused and length.
    if (end - at < 13) {
      reason = "its problems do not add up";
      return nullptr;
    }
    std::memcpy(&p.id, base + at, 8);
    refusedByte = base[at + 8];
    std::memcpy(&length, base + at + 9, 4);
    at += 13;
    if (refusedByte > 1 || length > kMaxReasonBytes || end - at < length) {
      reason = "its problems do not add up";
      return nullptr;
    }
    p.refused = refusedByte == 1;
    refused += p.refused ? 1 : 0;
    p.reason.assign(reinterpret_cast<const char*>(base + at), length);
    at += length;
    file->problems_.push_back(std::move(p));
  }
  // Refused problems are held against skipped and the others against withoutSizes, each on its
  // own: with 2 skipped and 3 without sizes, three refused problems are rejected although the
  // total would fit. Fewer problems than counted are accepted.
  if (at != end || refused > h.skipped || file->problems_.size() - refused > h.withoutSizes) {
    reason = "its problems do not add up";
    return nullptr;
  }
  if (!parseSpecifications(base + layout.specifications, h.specificationBytes, h.specificationCount,
                           file->specifications_)) {
    reason = "its specifications do not add up";
    return nullptr;
  }
  file->rows_ = h.rows;
  file->dimension_ = h.dimension;
  file->stride_ = h.stride;
  file->preconditionDimension_ = h.preconditionDimension;
  file->skipped_ = h.skipped;
  file->withoutSizes_ = h.withoutSizes;
  // The casts rely on the layout: the mapping starts on a page and each array at a multiple of 64
  // bytes, enough for 8-byte values.
  file->values_ = reinterpret_cast<const float*>(base + layout.values);
  file->ids_ = reinterpret_cast<const std::int64_t*>(base + layout.ids);
  file->preconditions_ = reinterpret_cast<const float*>(base + layout.preconditions);
  file->sizeLogs_ = reinterpret_cast<const double*>(base + layout.sizeLogs);
  return file;
}

bool VectorFile::specificationsOf(const std::string& path, const std::string& stamp,
                                  std::vector<SpecificationCount>& out, std::string& reason) {
  Header h{};
  Layout layout;
  int fd = openChecked(path, stamp, h, layout, reason);
  if (fd < 0) return false;
  // Only the blocks that hold the section are read, and checked.
  const std::uint64_t first = (layout.specifications - kHeaderBytes) / kBlockBytes;
  // The section and its padding run to the end of the body. If it starts 2,000,000 bytes into a
  // body of 2,200,000, first is 1 and last is 2.
  const std::uint64_t last = (layout.checksums - 1 - kHeaderBytes) / kBlockBytes;
  std::vector<unsigned char> bytes((last - first + 1) * kBlockBytes);
  std::vector<std::uint64_t> sums(last - first + 1);
  const std::uint64_t from = kHeaderBytes + first * kBlockBytes;
  // Can be less than the buffer, which is sized in whole blocks; in that example it is 1,151,424
  // bytes.
  const std::uint64_t n = layout.checksums - from;
  const bool read =
      pread(fd, bytes.data(), n, static_cast<off_t>(from)) == static_cast<ssize_t>(n) &&
      pread(fd, sums.data(), sums.size() * 8, static_cast<off_t>(layout.checksums + first * 8)) ==
          static_cast<ssize_t>(sums.size() * 8);
  close(fd);
  if (!read) {
    reason = "truncated or extended";
    return false;
  }
  // b counts blocks of the whole file, as the checksum needs, while the buffers start at first.
  // Blocks 1 and 2 are thus checked under the numbers 2 and 3 against sums[0] and sums[1].
  for (std::uint64_t b = first; b <= last; ++b) {
    const std::uint64_t at = (b - first) * kBlockBytes;
    const std::uint64_t size = std::min<std::uint64_t>(kBlockBytes, n - at);
    if (blockChecksum(bytes.data() + at, size, b + 1) != sums[b - first]) {
      reason = "its rows are damaged";
      return false;
    }
  }
  // The section seldom starts on a block edge, so the bytes of earlier sections in the first block
  // are skipped: 951,424 of them in the example.
  if (!parseSpecifications(bytes.data() + (layout.specifications - from), h.specificationBytes,
                           h.specificationCount, out)) {
    reason = "its specifications do not add up";
    return false;
  }
  return true;
}

}  // namespace varnex::cli

// The vector file beside an index on arbitrary bytes, as another program (or a damaged disk)
// could leave it. Each input is tried twice: as it is, and sealed (its header's checksum, length
// and block checksums made to agree with its counts, as a crafted file would be), so that the
// checks behind the checksums are reached too. A file that is mapped must have every row, id,
// precondition and size value inside the mapping, and its specifications must read the same
// through the reader that does not map it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/parts/SizeDistance.h"
#include "tools/parts/VectorFile.h"
#include "tools/parts/detail/BlockChecksum.h"

namespace {

using varnex::cli::SizeDistance;
using varnex::cli::SpecificationCount;
using varnex::cli::VectorFile;
using varnex::cli::detail::blockChecksum;

// The file's format as its writer lays it out: a 4096-byte header page, then aligned arrays,
// then one checksum per 1 MiB block of the body.
constexpr std::size_t kHeaderBytes = 4096;
constexpr std::size_t kAlign = 64;
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
constexpr std::size_t kMaxSealedBytes = std::size_t(8) << 20;
// Offsets of the header's fields.
constexpr std::size_t kRows = 16, kStride = 32, kPreconditions = 40, kProblemBytes = 72,
                      kSpecificationBytes = 88, kFileBytes = 96, kStampBytes = 104, kStamp = 112,
                      kChecksum = 144;

std::uint64_t field(const std::vector<unsigned char>& file, std::size_t at) {
  std::uint64_t v = 0;
  std::memcpy(&v, file.data() + at, 8);
  return v;
}

void setField(std::vector<unsigned char>& file, std::size_t at, std::uint64_t v) {
  std::memcpy(file.data() + at, &v, 8);
}

// Where the checksum table starts and the file ends for the header's counts; false when the
// counts overflow or make a file larger than kMaxSealedBytes.
bool layout(const std::vector<unsigned char>& file, std::uint64_t& checksums,
            std::uint64_t& total) {
  // Counts this large describe no small file (and their products must not wrap below).
  constexpr std::uint64_t kLarge = std::uint64_t(1) << 40;
  if (field(file, kRows) > kLarge || field(file, kStride) > kLarge ||
      field(file, kPreconditions) > kLarge) {
    return false;
  }
  const unsigned __int128 rows = field(file, kRows);
  const unsigned __int128 stride = field(file, kStride);
  const unsigned __int128 pd = field(file, kPreconditions);
  auto aligned = [](unsigned __int128 at) { return (at + kAlign - 1) / kAlign * kAlign; };
  unsigned __int128 at = aligned(kHeaderBytes + rows * stride * 4);
  at = aligned(at + rows * 8);
  at = aligned(at + rows * pd * 4);
  at = aligned(at + rows * SizeDistance::kValues * 8);
  at = aligned(at + field(file, kProblemBytes));
  at = aligned(at + field(file, kSpecificationBytes));
  const unsigned __int128 blocks = (at - kHeaderBytes + kBlockBytes - 1) / kBlockBytes;
  const unsigned __int128 end = at + blocks * 8;
  if (end > kMaxSealedBytes) return false;
  checksums = static_cast<std::uint64_t>(at);
  total = static_cast<std::uint64_t>(end);
  return true;
}

// The file made to pass the checksum and length checks for whatever its header counts say;
// false when they describe no file of a size worth trying.
bool seal(std::vector<unsigned char>& file) {
  if (file.size() < kChecksum + 8) return false;
  std::uint64_t checksums = 0, total = 0;
  if (!layout(file, checksums, total)) return false;
  file.resize(total, 0);
  setField(file, kFileBytes, total);
  for (std::uint64_t b = 0; kHeaderBytes + b * kBlockBytes < checksums; ++b) {
    const std::uint64_t from = kHeaderBytes + b * kBlockBytes;
    const std::uint64_t n = std::min<std::uint64_t>(kBlockBytes, checksums - from);
    setField(file, checksums + b * 8, blockChecksum(file.data() + from, n, b + 1));
  }
  setField(file, kChecksum, blockChecksum(file.data(), kChecksum, 0));
  return true;
}

// The stamp the header names (the one a search would hold), or one it cannot match.
std::string stampOf(const std::vector<unsigned char>& file) {
  if (file.size() < kChecksum) return "-";
  const std::uint64_t n = field(file, kStampBytes);
  if (n == 0 || n > 32) return "-";
  return std::string(reinterpret_cast<const char*>(file.data() + kStamp), n);
}

// A file descriptor of this process's scratch file, in memory; its path for the readers.
int scratch(std::string& path) {
  static const int fd = [] {
    const int made = memfd_create("varnex-vector-fuzz", MFD_CLOEXEC);
    if (made < 0) std::abort();
    return made;
  }();
  path = "/proc/self/fd/" + std::to_string(fd);
  return fd;
}

void check(const std::vector<unsigned char>& bytes) {
  std::string path;
  const int fd = scratch(path);
  if (ftruncate(fd, 0) != 0 ||
      (!bytes.empty() && pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))) {
    std::abort();
  }
  const std::string stamp = stampOf(bytes);
  std::string reason;
  auto file = VectorFile::map(path, stamp, 2, reason);
  std::vector<SpecificationCount> specifications;
  std::string specificationsReason;
  const bool counted =
      VectorFile::specificationsOf(path, stamp, specifications, specificationsReason);
  if (!file) {
    if (reason.empty()) std::abort();
    return;
  }
  // Every array read where a search reads it: a size taken from the header that the mapping
  // does not hold faults here.
  volatile float sink = 0;
  const std::size_t rows = file->rows();
  if (file->stride() < file->dimension()) std::abort();
  for (std::size_t r = 0; r < rows; ++r) {
    const float* row = file->values() + r * file->stride();
    sink = sink + row[0] + row[file->stride() - 1];
    sink = sink + float(file->ids()[r]);
    if (file->preconditionDimension() > 0) {
      sink = sink + file->preconditions()[(r + 1) * file->preconditionDimension() - 1];
    }
    sink = sink + float(file->sizeLogs()[(r + 1) * SizeDistance::kValues - 1]);
  }
  std::size_t refused = 0;
  for (const auto& p : file->problems()) refused += p.refused ? 1 : 0;
  if (refused > file->skipped() || file->problems().size() - refused > file->withoutSizes()) {
    std::abort();
  }
  if (!counted || specifications.size() != file->specifications().size()) std::abort();
  for (std::size_t i = 0; i < specifications.size(); ++i) {
    if (specifications[i].parts != file->specifications()[i].parts ||
        !(specifications[i].specification == file->specifications()[i].specification)) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  check(bytes);
  if (seal(bytes)) check(bytes);
  return 0;
}

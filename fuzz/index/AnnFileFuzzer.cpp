// The approximate index's file on arbitrary bytes, in either of its forms (graph or codes),
// opened over a fixed set of rows as a search opens it. Each input is tried twice: as it is, and
// sealed (its header's and body blocks' checksums made to agree with its bytes, as a crafted
// file would be), so that the readers behind the checksums are reached too. An index that opens
// must answer a search of its rows with hits among them.
//
// The seeds are files the index's own builder made over these rows: with
// VARNEX_ANN_FUZZ_SEED=PATH the fuzzer writes a graph to PATH and exits, with
// VARNEX_ANN_FUZZ_CODES_SEED=PATH the codes.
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
#include <utility>
#include <vector>

#include "tools/parts/SearchEngine.h"
#include "tools/parts/detail/AnnFile.h"
#include "tools/parts/detail/BlockChecksum.h"

namespace {

using varnex::cli::IndexVectors;
using varnex::cli::SearchEngine;
using varnex::cli::SearchQuery;
using varnex::cli::detail::AnnFile;
using varnex::cli::detail::AnnForm;
using varnex::cli::detail::AnnGraph;
using varnex::cli::detail::blockChecksum;

constexpr std::size_t kRows = 40;
constexpr std::size_t kDimension = 16;
constexpr const char* kStamp = "0123456789abcdef";
// The files' formats as their writers lay them out: a header, the body (the graph, or the
// codes' centroids and lists), one checksum per 1 MiB block of the body. Where each header keeps
// the body's length, its block count and its own checksum.
struct Form {
  char magic[8];
  std::size_t headerBytes, bodyBytes, blocks, checksum;
};
constexpr Form kForms[] = {{{'V', 'N', 'X', 'A', 'N', 'N', '1', '\n'}, 96, 32, 40, 88},
                           {{'V', 'N', 'X', 'A', 'N', 'N', 'C', '\n'}, 120, 56, 64, 112}};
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

// The file made to pass the checksum and length checks of the form its magic names: its body is
// what follows the header, up to the length the header names (or the rest of the input); false
// when it names no form or has no body.
bool seal(std::vector<unsigned char>& file) {
  const Form* form = nullptr;
  for (const Form& f : kForms) {
    if (file.size() > f.headerBytes && std::memcmp(file.data(), f.magic, 8) == 0) form = &f;
  }
  if (form == nullptr) return false;
  const std::size_t header = form->headerBytes;
  std::uint64_t body = field(file, form->bodyBytes);
  if (body == 0 || body > file.size() - header) body = file.size() - header;
  const std::uint64_t blocks = (body + kBlockBytes - 1) / kBlockBytes;
  file.resize(header + body + blocks * 8);
  setField(file, form->bodyBytes, body);
  setField(file, form->blocks, blocks);
  for (std::uint64_t b = 0; b < blocks; ++b) {
    const std::uint64_t n = std::min<std::uint64_t>(kBlockBytes, body - b * kBlockBytes);
    setField(file, header + body + b * 8,
             blockChecksum(file.data() + header + b * kBlockBytes, n, b + 1));
  }
  setField(file, form->checksum, blockChecksum(file.data(), form->checksum, 0));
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
  std::unique_ptr<AnnGraph> ann = AnnFile::open(path, kStamp, engine(), reason);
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
  for (const auto& hit : ann->search(engine(), query, 16, 4)) {
    bool known = false;
    for (std::size_t r = 0; r < engine().size(); ++r) known = known || engine().rowId(r) == hit.id;
    if (!known || !std::isfinite(hit.distance)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const auto& [variable, form] : {std::pair{"VARNEX_ANN_FUZZ_SEED", AnnForm::graph},
                                       std::pair{"VARNEX_ANN_FUZZ_CODES_SEED", AnnForm::codes}}) {
    if (const char* seed = std::getenv(variable)) {
      std::string error;
      if (!AnnFile::build(engine(), kStamp, seed, 1, form, error)) {
        std::fprintf(stderr, "cannot write the seed: %s\n", error.c_str());
        std::exit(1);
      }
      std::exit(0);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  check(bytes);
  if (seal(bytes)) check(bytes);
  return 0;
}

#include "tools/parts/detail/AnnFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/parts/detail/BlockChecksum.h"
#include "tools/parts/detail/FaissCodes.h"
#include "tools/parts/detail/FaissGraph.h"

namespace varnex::cli::detail {

namespace {
// The first bytes of each form's file.
constexpr char kGraphMagic[8] = {'V', 'N', 'X', 'A', 'N', 'N', '1', '\n'};
constexpr char kCodesMagic[8] = {'V', 'N', 'X', 'A', 'N', 'N', 'C', '\n'};
}  // namespace

std::uint64_t AnnFile::idsChecksum(const SearchEngine& engine) {
  std::vector<std::int64_t> ids(engine.size());
  for (std::size_t r = 0; r < ids.size(); ++r) ids[r] = engine.rowId(r);
  return blockChecksum(reinterpret_cast<const unsigned char*>(ids.data()), ids.size() * 8, 7);
}

bool AnnFile::build(const SearchEngine& engine, const std::string& stamp, const std::string& path,
                    unsigned threads, AnnForm form, std::string& error) {
  if (form == AnnForm::automatic) {
    form = engine.size() >= kCodesFrom ? AnnForm::codes : AnnForm::graph;
  }
  return form == AnnForm::codes ? FaissCodes::build(engine, stamp, path, threads, error)
                                : FaissGraph::build(engine, stamp, path, threads, error);
}

std::unique_ptr<AnnGraph> AnnFile::open(const std::string& path, const std::string& stamp,
                                        const SearchEngine& engine, std::string& reason) {
  char magic[8] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = errno == ENOENT ? "no approximate index (made by varnex index --ann)"
                             : std::string("cannot open ") + path + ": " + std::strerror(errno);
    return nullptr;
  }
  const bool read = pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic);
  close(fd);
  if (read && std::memcmp(magic, kCodesMagic, sizeof magic) == 0) {
    return FaissCodes::open(path, stamp, engine, reason);
  }
  if (read && std::memcmp(magic, kGraphMagic, sizeof magic) == 0) {
    return FaissGraph::open(path, stamp, engine, reason);
  }
  reason = "not an approximate index of this format";
  return nullptr;
}

}  // namespace varnex::cli::detail

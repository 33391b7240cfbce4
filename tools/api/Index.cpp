#include "varnex/Index.h"

#include <filesystem>
#include <utility>

#include "tools/api/detail/ApiAccess.h"
#include "tools/parts/SignatureIndex.h"

namespace varnex {

struct Index::Impl {
  std::string path;
  bool writable = false;
  std::unique_ptr<cli::SignatureIndex> index;
};

Index::Index(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Index::Index(Index&&) noexcept = default;
Index& Index::operator=(Index&&) noexcept = default;
Index::~Index() = default;

Result<Index> Index::open(const std::string& path, IndexMode mode) {
  const bool writable = mode == IndexMode::ReadWrite;
  std::error_code ec;
  if (!writable && !std::filesystem::exists(path, ec)) {
    return Result<Index>::failure(path + ": no such index");
  }
  std::string error;
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->writable = writable;
  impl->index = cli::SignatureIndex::open(path, writable, error);
  if (!impl->index) return Result<Index>::failure(path + ": " + error);
  return Index(std::move(impl));
}

Result<AddSummary> Index::add(const std::vector<std::string>& /*paths*/, unsigned /*jobs*/,
                              const ProgressCallback& /*progress*/,
                              const ImportOptions& /*options*/) {
  return Result<AddSummary>::failure(impl_->path + ": Index::add is not implemented yet");
}

Result<std::vector<SearchRow>> Index::search(const Signature& /*query*/,
                                             const SearchOptions& /*options*/) {
  return Result<std::vector<SearchRow>>::failure(impl_->path +
                                                 ": Index::search is not implemented yet");
}

Result<DuplicateReport> Index::duplicates(const DuplicateOptions& /*options*/) {
  return Result<DuplicateReport>::failure(impl_->path +
                                          ": Index::duplicates is not implemented yet");
}

Result<std::size_t> Index::size() {
  std::string error;
  const std::int64_t n = impl_->index->count(error);
  if (n < 0) return Result<std::size_t>::failure(impl_->path + ": " + error);
  return static_cast<std::size_t>(n);
}

}  // namespace varnex

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/parts/DuplicateFinder.h"
#include "tools/parts/SearchEngine.h"
#include "tools/parts/SignatureIndex.h"
#include "tools/serve/PartCatalog.h"
#include "tools/varnex/CommonOptions.h"
#include "tools/varnex/SearchCommand.h"

namespace varnex::cli {

// The search page's catalog over an index opened read-only: groups as duplicates finds them,
// hits as search finds them, uploads imported like every query file (in the import workers,
// with their limits, while the caller holds an import scope).
class IndexCatalog : public PartCatalog {
 public:
  struct Settings {
    std::string database;
    CommonOptions common;
    std::size_t k = 10;
    bool mirror = false;
    DuplicateSettings duplicates;
    unsigned threads = 0;  // 0: all cores
  };

  // The catalog of the index settings.database, its groups found once here; null, with the
  // reason on standard error, when the index cannot be read or queried.
  static std::unique_ptr<IndexCatalog> open(const Settings& settings);

  CatalogSummary summary() override;
  bool sections(std::vector<CatalogSection>& out, std::string& error) override;
  CatalogAnswer neighbours(std::int64_t id) override;
  CatalogAnswer search(const std::string& path) override;
  bool picture(std::int64_t id, std::vector<unsigned char>& png, std::string& error) override;
  std::string extensionFor(const std::string& name, std::string_view bytes) override;

 private:
  IndexCatalog() = default;
  CatalogAnswer answerOf(const PartSignature& part, const SearchCommand& search,
                         CatalogAnswer::Status onError);

  Settings settings_;
  SearchCommand search_;
  SearchCommand neighbourSearch_;  // one hit more: the part itself is left out
  std::unique_ptr<SignatureIndex> index_;
  std::optional<SearchEngine> engine_;
  std::vector<CatalogSection> sections_;
};

}  // namespace varnex::cli

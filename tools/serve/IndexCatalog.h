#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/api/PartSearch.h"
#include "tools/import/PartImporter.h"
#include "tools/parts/DuplicateFinder.h"
#include "tools/parts/IndexStore.h"
#include "tools/parts/PartUnits.h"
#include "tools/parts/SearchEngine.h"
#include "tools/serve/PartCatalog.h"

namespace varnex::cli {

// The search page's catalog over an index opened read-only: groups as duplicates finds them,
// hits as search finds them, uploads described like every query file (in the import workers,
// with their limits, while the caller holds an import scope).
class IndexCatalog : public PartCatalog {
 public:
  struct Settings {
    std::string database;
    ImportOptions import;
    PartUnits units;
    std::size_t k = 10;
    bool mirror = false;
    DuplicateSettings duplicates;
    unsigned threads = 0;  // 0: all cores
    // Where warnings and failures go, one line each, with what they are about first.
    std::function<void(const std::string& subject, const std::string& message)> log;
  };

  // The catalog of the index settings.database, its groups found once here; null, with the
  // reason in error, when the index cannot be read or queried.
  static std::unique_ptr<IndexCatalog> open(const Settings& settings, std::string& error);

  CatalogSummary summary() override;
  bool sections(std::vector<CatalogSection>& out, std::string& error) override;
  CatalogAnswer neighbours(std::int64_t id) override;
  CatalogAnswer search(const std::string& path) override;
  bool picture(std::int64_t id, std::vector<unsigned char>& png, std::string& error) override;
  std::string extensionFor(const std::string& name, std::string_view bytes) override;

 private:
  IndexCatalog() = default;
  CatalogAnswer answerOf(const PartSignature& part, const SearchSettings& search,
                         CatalogAnswer::Status onError);
  void log(const std::string& subject, const std::string& message) const;

  Settings settings_;
  SearchSettings search_;
  SearchSettings neighbourSearch_;  // one hit more: the part itself is left out
  std::unique_ptr<IndexStore> index_;
  std::optional<SearchEngine> engine_;
  std::vector<CatalogSection> sections_;
};

}  // namespace varnex::cli

/*
 * Fronts an approximate index whose work is done behind a table of function pointers that a plugin
 * hands over. Building, opening and the availability test each fetch that table first and fail
 * with its reason when there is none. An opened graph is held by the object, and searches go
 * straight to it.
 */
#include "tools/parts/AnnIndex.h"

#include "tools/parts/SearchRows.h"

#include "tools/parts/detail/PluginModule.h"

namespace varnex::cli {

AnnIndex::~AnnIndex() = default;

bool AnnIndex::buildFor(const std::string& indexPath, unsigned threads, std::string& error) {
  // Called only for its error text: build asks for the plugin again, fails there and puts the
  // reason in error, so the empty engine is never read.
  if (!available()) return build(SearchEngine(IndexVectors{}), "", "", threads, error);
  std::unique_ptr<SignatureIndex> index = SignatureIndex::open(indexPath, false, error);
  if (!index) return false;
  std::size_t dimension = 0;
  if (!index->commonDimension(dimension, error)) return false;
  SearchRows source(*index, indexPath, threads);
  LoadedRows rows;
  // The stamp ties the file to these vectors and open is given one to match, so nothing is built
  // without it.
  if (source.stamp().empty()) {
    error = "the index keeps no stamp of its vectors";
    return false;
  }
  if (!source.load(dimension, rows, error)) return false;
  return build(*rows.engine, source.stamp(), pathFor(indexPath), threads, error);
}

// Appends to the whole name, so "a.idx" gives "a.idx.ann" and indexes differing only in extension
// keep separate files.
std::string AnnIndex::pathFor(const std::string& indexPath) {
  return indexPath + ".ann";
}

namespace {

// The plugin's table, null with the reason in error when this build has none or it cannot load.
const detail::AnnPluginTable* plugin(std::string& error) {
#ifndef VARNEX_HAVE_FAISS
  error = "this varnex was built without FAISS (libfaiss-dev): no approximate index";
  return nullptr;
#else
  using Entry = const detail::AnnPluginTable* (*)();
  std::string why;
  const auto entry = reinterpret_cast<Entry>(detail::PluginModule::entry(
      "varnex-ann.so", "VARNEX_ANN_PLUGIN", VARNEX_ANN_PLUGIN_ENTRY, "the approximate index", why));
  const detail::AnnPluginTable* table = entry != nullptr ? entry() : nullptr;
  // The version is compared before the function pointers are read, since a table of another
  // version may be laid out differently.
  if (table != nullptr && table->version == detail::AnnPluginTable::kVersion &&
      table->build != nullptr && table->open != nullptr) {
    return table;
  }
  // A null entry leaves its reason in why; an entry whose table is null, incomplete or of another
  // version gets the fixed text.
  error = "no approximate index: " +
          (entry == nullptr ? why : std::string("its plugin is not of this build of varnex"));
  return nullptr;
#endif
}

}  // namespace

bool AnnIndex::built() {
#ifdef VARNEX_HAVE_FAISS
  return true;
#else
  return false;
#endif
}

bool AnnIndex::available(std::string& reason) {
  return plugin(reason) != nullptr;
}

bool AnnIndex::available() {
  std::string reason;
  return available(reason);
}

bool AnnIndex::build(const SearchEngine& engine, const std::string& stamp, const std::string& path,
                     unsigned threads, std::string& error, detail::AnnForm form) {
  const detail::AnnPluginTable* table = plugin(error);
  return table != nullptr && table->build(engine, stamp, path, threads, form, error);
}

std::unique_ptr<AnnIndex> AnnIndex::open(const std::string& path, const std::string& stamp,
                                         const SearchEngine& engine, std::string& reason) {
  const detail::AnnPluginTable* table = plugin(reason);
  if (table == nullptr) return nullptr;
  std::unique_ptr<detail::AnnGraph> graph = table->open(path, stamp, engine, reason);
  if (!graph) return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<AnnIndex> ann(new AnnIndex);
  ann->graph_ = std::move(graph);
  return ann;
}

std::vector<SearchHit> AnnIndex::search(const SearchEngine& engine, const SearchQuery& query,
                                        std::size_t breadth, std::size_t probes) const {
  return graph_ ? graph_->search(engine, query, breadth, probes) : std::vector<SearchHit>{};
}

}  // namespace varnex::cli

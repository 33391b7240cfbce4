/*
 * Turns a part file into a Part, or straight into a Signature, with options fixed when the
 * Importer is built. The options are checked once, at construction, and a problem found there
 * fails each later import before the file is touched. Otherwise the file goes through the one set
 * of isolated workers that the calls share, and its warnings and geometry move into the Part.
 */
#include "varnex/Importer.h"

#include <optional>
#include <utility>

#include "platform/services/PLMThumbnailUtilities.h"
#include "tools/api/detail/ApiAccess.h"
#include "tools/api/detail/ImportSettings.h"
#include "tools/import/isolation/IsolatedImporter.h"
#include "tools/parts/PartUnits.h"

namespace varnex {

struct Importer::Impl {
  explicit Impl(const ImportOptions& o)
      : options(o), problem(detail::problemOf(o)), workers(detail::isolationSettings(o)) {}
  ImportOptions options;
  std::string problem;
  IsolatedImporter workers;
};

Importer::Importer(const ImportOptions& options) : impl_(std::make_unique<Impl>(options)) {}
Importer::Importer(Importer&&) noexcept = default;
Importer& Importer::operator=(Importer&&) noexcept = default;
Importer::~Importer() = default;

const std::string& Importer::problem() const {
  return impl_->problem;
}

Result<Part> Importer::importPart(const std::string& path) {
  if (!impl_->problem.empty()) return Result<Part>::failure(impl_->problem);
  ImportResult imported = impl_->workers.importFile(path, detail::readerOptions(impl_->options));
  if (!imported.ok()) {
    return Result<Part>::failure(
        path + ": " + (imported.error.empty() ? "cannot import the file" : imported.error));
  }
  auto impl = std::make_unique<Part::Impl>();
  impl->source = path;
  // When PartUnits has no value for the unit, one unit counts as 1.0 mm.
  impl->millimetresPerUnit = cli::PartUnits::millimetresPer(impl_->options.unit).value_or(1.0);
  impl->warnings = std::move(imported.warnings);
  // Counted before the next line moves the rep out of imported, after which get() would return
  // null.
  impl->triangles = PLMThumbnailUtilities::countTriangles(imported.rep.get());
  impl->rep = std::move(imported.rep);
  return PartAccess::make(std::move(impl));
}

Result<Signature> Importer::describe(const std::string& path) {
  Result<Part> part = importPart(path);
  if (!part) return Result<Signature>::failure(part.error());
  return varnex::describe(*part);
}

}  // namespace varnex

/*
 * Describes parts and gives access to the resulting signature, both as text entries and as
 * numbers. describe takes the representation out of a part, has SignatureComputer produce the
 * entries, and passes them to SignatureAccess::make, which parses each entry's text once. The
 * numbers sit at the same positions as the entries, so a key found in one leads to the other.
 * Accessors for fixed keys go through find or values and give an empty or zero result when the key
 * is missing.
 */
#include "varnex/Signature.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "signature/PLMSimilarKeys.h"
#include "tools/api/SignatureComputer.h"
#include "tools/api/SpecificationProbe.h"
#include "tools/api/detail/ApiAccess.h"
#include "tools/parts/SignatureLayout.h"
#include "tools/parts/TraceContext.h"
#include "tools/parts/ValueParser.h"

namespace varnex {
namespace {

// Index of the first entry with key; entries.size() when there is none.
std::size_t entryOf(const cli::PartSignature& part, std::string_view key) {
  for (std::size_t i = 0; i < part.entries.size(); ++i) {
    if (part.entries[i].first == key) return i;
  }
  return part.entries.size();
}

}  // namespace

Signature SignatureAccess::make(cli::PartSignature part) {
  auto impl = std::make_unique<Signature::Impl>();
  // One slot per entry, even for text that is not numeric: values relies on slot i belonging to
  // entry i.
  impl->numbers.resize(part.entries.size());
  std::string error;
  for (std::size_t i = 0; i < part.entries.size(); ++i) {
    // The same reading of the text as the tool's JSON, narrowed to single precision.
    if (!cli::ValueParser::parse(part.entries[i].second, impl->numbers[i], error)) {
      // Nothing read before the failure may remain, so unreadable text looks the same to values as
      // a missing key.
      impl->numbers[i].clear();
    }
  }
  // Moved only now, because the loop above still reads the entries.
  impl->part = std::move(part);
  return Signature(std::move(impl));
}

Signature::Signature(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The copy gets an Impl of its own, so spans taken from one signature never point into the other.
// The source must not be moved-from.
Signature::Signature(const Signature& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
Signature& Signature::operator=(const Signature& other) {
  // The new Impl is complete before the old one is released, so a failed copy leaves this
  // signature unchanged. Spans taken from it earlier are invalid after a successful one.
  if (this != &other) impl_ = std::make_unique<Impl>(*other.impl_);
  return *this;
}
Signature::Signature(Signature&&) noexcept = default;
Signature& Signature::operator=(Signature&&) noexcept = default;
Signature::~Signature() = default;

const std::vector<std::pair<std::string, std::string>>& Signature::entries() const {
  return impl_->part.entries;
}

const std::string* Signature::find(std::string_view key) const {
  return impl_->part.find(key);
}

std::span<const float> Signature::values(std::string_view key) const {
  const std::size_t i = entryOf(impl_->part, key);
  // entryOf gives the entry count for a missing key, and there are as many slots as entries: with
  // 5 entries, a missing key gives 5 and ends here.
  if (i == impl_->numbers.size()) return {};
  // The span points into this signature and is valid only as long as its Impl lives.
  return impl_->numbers[i];
}

std::vector<DescriptorValues> Signature::descriptors() const {
  std::vector<DescriptorValues> out;
  for (const cli::DescriptorEntries& d : cli::SignatureLayout::descriptors(impl_->part)) {
    // A descriptor's name is also the key of its values.
    out.push_back({d.name, d.preconditionKey, values(d.preconditionKey), values(d.name)});
  }
  return out;
}

std::span<const float> Signature::vector() const {
  return values(PLMSimilarKeys::kSignature);
}

std::span<const float> Signature::mirror() const {
  return values(PLMSimilarKeys::kSignatureMirror);
}

std::span<const float> Signature::precondition() const {
  return values(PLMSimilarKeys::kPrecondition);
}

std::string Signature::hashKey() const {
  const std::string* key = find(PLMSimilarKeys::kShapeHashKey);
  return key ? *key : std::string();
}

std::string Signature::code() const {
  const std::string* code = find(PLMSimilarKeys::kCode);
  return code ? *code : std::string();
}

std::size_t Signature::triangleCount() const {
  const std::string* text = find(PLMSimilarKeys::kTriangleCount);
  // Text that does not start with a number gives 0, the same as a missing entry.
  return text ? static_cast<std::size_t>(std::strtoull(text->c_str(), nullptr, 10)) : 0;
}

const std::string& Signature::source() const {
  return impl_->part.file;
}

const std::vector<std::string>& Signature::warnings() const {
  return impl_->part.warnings;
}

Result<Signature> describe(const Part& part) {
  const Part::Impl& p = PartAccess::of(part);
  // A part made by fromMesh has no source, so it is traced as "mesh" and its errors below carry no
  // prefix.
  const cli::TraceContext::Scope tracing(p.source.empty() ? "mesh" : p.source);
  cli::PartSignature described = cli::SignatureComputer::describe(*p.rep, p.millimetresPerUnit);
  described.file = p.source;
  // The part's own warnings go in front, as they arose before the description.
  described.warnings.insert(described.warnings.begin(), p.warnings.begin(), p.warnings.end());
  if (!described.ok()) {
    std::string error = described.error;
    // A failure on every part has one cause worth naming instead.
    std::string why;
    if (!cli::SpecificationProbe::current(why)) error = "cannot describe parts: " + why;
    return Result<Signature>::failure(p.source.empty() ? error : p.source + ": " + error);
  }
  return SignatureAccess::make(std::move(described));
}

Result<Signature> describe(const std::string& path, const ImportOptions& options) {
  Result<Part> part = importPart(path, options);
  if (!part) return Result<Signature>::failure(part.error());
  return describe(*part);
}

}  // namespace varnex

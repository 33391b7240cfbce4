#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varnex/Export.h"
#include "varnex/ImportOptions.h"
#include "varnex/Part.h"
#include "varnex/Result.h"

namespace varnex {

// One descriptor's values in a signature: its signature entry (key name, e.g. "SDD16_signature")
// and its precondition entry, as numbers. The spans are valid while their Signature lives.
struct DescriptorValues {
  std::string name;
  std::string preconditionKey;
  std::span<const float> precondition;
  std::span<const float> values;
};

// The shape signature of a part: the entries of the signature service in order (key, value
// text), with typed access to their numbers. Sizes (the precondition values) are in millimetres.
// Copyable; the spans it gives are valid while it lives and refer to its own storage.
class VARNEX_PARTS_API Signature {
 public:
  Signature(const Signature& other);
  Signature& operator=(const Signature& other);
  Signature(Signature&&) noexcept;
  Signature& operator=(Signature&&) noexcept;
  ~Signature();

  // The entries, in the order the service gave them (the triangle count first).
  const std::vector<std::pair<std::string, std::string>>& entries() const;
  // The value text of the first entry with key; null when there is none.
  const std::string* find(std::string_view key) const;
  // The numbers of the first entry with key (empty when there is none or it holds no numbers).
  std::span<const float> values(std::string_view key) const;
  // The descriptors, in order.
  std::vector<DescriptorValues> descriptors() const;
  // The concatenated shape signature ("shconcat_signature"), its mirror-image form
  // ("shconcat_signature_mirror"; empty when the service gave none) and the concatenated
  // precondition values ("shconcat_precond": extents along the principal axes, area and volume
  // first, in millimetres).
  std::span<const float> vector() const;
  std::span<const float> mirror() const;
  std::span<const float> precondition() const;
  // The shape hash key ("_ShapeHashKey"), the descriptor codes ("shconcat_code"); empty when
  // there are none.
  std::string hashKey() const;
  std::string code() const;
  // The triangle count of the part described.
  std::size_t triangleCount() const;
  // The file described (empty for a part from arrays) and what its import and description
  // warned about.
  const std::string& source() const;
  const std::vector<std::string>& warnings() const;

  struct Impl;

 private:
  explicit Signature(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend struct SignatureAccess;
};

// The signature of part. Fails when the part has no usable triangle, the specification file
// cannot be used, or no descriptor gives a result; a signature without the concatenated
// entries (a descriptor gave none) is given with a warning.
VARNEX_PARTS_API Result<Signature> describe(const Part& part);
// The signature of the part in the file at path, read as importPart reads it; the same values,
// bit for bit, as `varnex signature --json` with the same options.
VARNEX_PARTS_API Result<Signature> describe(const std::string& path,
                                            const ImportOptions& options = {});

}  // namespace varnex

#pragma once

#include <memory>
#include <string>

#include "varnex/Export.h"
#include "varnex/ImportOptions.h"
#include "varnex/Part.h"
#include "varnex/Result.h"
#include "varnex/Signature.h"

namespace varnex {

// Reads part files with one set of options in import worker processes that it keeps from one
// file to the next (importPart and describe(path) start a worker per call). Thread-safe: calls
// at the same time each get a worker of their own. Movable.
class VARNEX_PARTS_API Importer {
 public:
  // An importer with no worker started yet; with options it cannot use, every call fails
  // saying why.
  explicit Importer(const ImportOptions& options = {});
  Importer(Importer&&) noexcept;
  Importer& operator=(Importer&&) noexcept;
  // Ends its workers.
  ~Importer();

  // Why the options cannot be used (an unknown unit, a tolerance or limit that is not a positive
  // number), as every call would fail; empty when they can.
  const std::string& problem() const;

  // As varnex::importPart(path, options).
  Result<Part> importPart(const std::string& path);
  // As varnex::describe(path, options).
  Result<Signature> describe(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnex

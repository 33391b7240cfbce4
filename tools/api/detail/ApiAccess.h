#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/scene/TAV3DRep.h"
#include "platform/scene/TAVRepPtr.h"
#include "tools/parts/PartSignature.h"
#include "varnex/Part.h"
#include "varnex/Signature.h"

namespace varnex {

struct Part::Impl {
  TAVRepPtr<TAV3DRep> rep;
  std::string source;
  double millimetresPerUnit = 1.0;
  std::vector<std::string> warnings;
  std::size_t triangles = 0;
};

struct Signature::Impl {
  cli::PartSignature part;                  // file, entries, warnings
  std::vector<std::vector<float>> numbers;  // of each entry, empty when it holds none
};

// What the implementation reaches inside the public classes.
struct PartAccess {
  static Part make(std::unique_ptr<Part::Impl> impl) { return Part(std::move(impl)); }
  static const Part::Impl& of(const Part& part) { return *part.impl_; }
};

struct SignatureAccess {
  // A signature of the part's entries (its numbers read from them).
  static Signature make(cli::PartSignature part);
  static const cli::PartSignature& of(const Signature& signature) { return signature.impl_->part; }
};

}  // namespace varnex

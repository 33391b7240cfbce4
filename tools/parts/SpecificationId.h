#pragma once

#include <string>

namespace varnex::cli {

// What a signature was described with: the specification file's version and the signature's
// descriptor codes ("shconcat_code", e.g. "SDD16-SVLF16-ART15"). Signatures of two different
// identities are not comparable.
struct SpecificationId {
  int version = 0;  // 0: not known (an index made before versions were stored)
  std::string code;

  bool operator==(const SpecificationId&) const = default;
  // "version 418, code SDD16-SVLF16-ART15", or "an unknown specification" for version 0.
  std::string text() const;
};

}  // namespace varnex::cli

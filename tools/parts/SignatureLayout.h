#pragma once

#include <string>
#include <vector>

#include "tools/parts/PartSignature.h"

namespace varnex::cli {

// One descriptor's two entries in a signature: its precondition entry and its signature entry,
// whose key is the descriptor's signature name.
struct DescriptorEntries {
  std::string name;
  std::string preconditionKey;
  std::string precondition;
  std::string signature;
};

// Reads the structure of a signature's entries: the triangle count first, then one precondition
// entry and one signature entry per descriptor, then the closing concatenations.
class SignatureLayout {
 public:
  // The descriptors of the entries, in order. Entries after the first that are closing entries
  // ("shconcat_..." and "_ShapeHashKey") end the descriptor part; an odd entry left before them
  // is ignored.
  static std::vector<DescriptorEntries> descriptors(const PartSignature& part);
  // True for the keys appended after the last descriptor.
  static bool isClosingKey(const std::string& key);
};

}  // namespace varnex::cli

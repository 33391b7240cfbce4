/*
 * Splits a part's flat entry list into one record per descriptor, walking pairs from the front
 * until a closing key turns up.
 */
#include "tools/parts/SignatureLayout.h"

#include "signature/PLMSimilarKeys.h"

namespace varnex::cli {

bool SignatureLayout::isClosingKey(const std::string& key) {
  return key == PLMSimilarKeys::kSignature || key == PLMSimilarKeys::kPrecondition ||
         key == PLMSimilarKeys::kCode || key == PLMSimilarKeys::kShapeHashKey ||
         key == PLMSimilarKeys::kSignatureMirror;
}

std::vector<DescriptorEntries> SignatureLayout::descriptors(const PartSignature& part) {
  std::vector<DescriptorEntries> out;
  const auto& e = part.entries;
  std::size_t i = (!e.empty() && e[0].first == PLMSimilarKeys::kTriangleCount) ? 1 : 0;
  // Testing both keys keeps an odd leftover entry from being paired with the closing key after it.
  while (i + 1 < e.size() && !isClosingKey(e[i].first) && !isClosingKey(e[i + 1].first)) {
    out.push_back({e[i + 1].first, e[i].first, e[i].second, e[i + 1].second});
    i += 2;
  }
  return out;
}

}  // namespace varnex::cli

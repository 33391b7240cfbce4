#pragma once

#include "platform/kit/TAVRawCollint.h"
#include "platform/kit/TAVResult.h"
#include "platform/kit/TAVUnicodeString.h"
#include "platform/similarity/TAVIUnknown.h"

// A specification set: ordered key/value pairs grouped by descriptor, and a version.
class VARNEX_PLATFORM_API TAVISimilarSpecifications : public TAVIUnknown {
 public:
  // Replaces the value of the first pair with this key, or adds the pair to the last descriptor
  // (making a first descriptor when the set has none).
  virtual HRESULT SetValue(const TAVUnicodeString& key, const TAVUnicodeString& value) = 0;
  // The value of the first pair with this key; E_FAIL, value unchanged, when there is none.
  virtual HRESULT GetValue(const TAVUnicodeString& key, TAVUnicodeString& value) = 0;
  // The pair at position (1 to the number of pairs over all descriptors, the first descriptor's
  // first); E_INVALIDARG, key and value unchanged, outside that range.
  virtual HRESULT GetKeyValueAt(int position, TAVUnicodeString& key, TAVUnicodeString& value) = 0;
  // Replaces the whole set with the content of a specification file (format in
  // TAVSimilarSpecifications.h).
  virtual HRESULT LoadFromFile(const TAVUnicodeString& path) = 0;
  virtual HRESULT GetNbDescriptors(int& count) = 0;
  // Replaces counts with one pair count per descriptor, in descriptor order.
  virtual HRESULT GetNbSpecsPerDescriptor(TAVRawCollint& counts) = 0;
  virtual HRESULT GetVersion(int& version) = 0;
};

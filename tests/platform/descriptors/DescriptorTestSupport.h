#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/kit/TAVResult.h"
#include "platform/scene/TAV3DRep.h"
#include "platform/similarity/TAVISimilarSpecifications.h"

namespace descriptor_test {

// A one-descriptor set holding just the pairs a test gives (the engine's own set is tested on its
// own; these tests only need GetValue).
class PairSet final : public TAVISimilarSpecifications {
 public:
  PairSet() = default;
  PairSet(std::initializer_list<std::pair<const std::string, std::string>> pairs) : pairs_(pairs) {}
  unsigned long AddRef() override { return 1; }
  unsigned long Release() override { return 1; }
  HRESULT SetValue(const TAVUnicodeString& key, const TAVUnicodeString& value) override {
    pairs_[key.ToUtf8()] = value.ToUtf8();
    return S_OK;
  }
  HRESULT GetValue(const TAVUnicodeString& key, TAVUnicodeString& value) override {
    auto it = pairs_.find(key.ToUtf8());
    if (it == pairs_.end()) return E_FAIL;
    value = TAVUnicodeString::FromUtf8(it->second);
    return S_OK;
  }
  HRESULT GetKeyValueAt(int, TAVUnicodeString&, TAVUnicodeString&) override { return E_FAIL; }
  HRESULT LoadFromFile(const TAVUnicodeString&) override { return E_FAIL; }
  HRESULT GetNbDescriptors(int& count) override {
    count = 1;
    return S_OK;
  }
  HRESULT GetNbSpecsPerDescriptor(TAVRawCollint&) override { return E_FAIL; }
  HRESULT GetVersion(int& version) override {
    version = 418;
    return S_OK;
  }

 private:
  std::map<std::string, std::string> pairs_;
};

struct Outcome {
  HRESULT code = E_FAIL;
  bool hasResult = false;
  std::vector<float> signature;
  std::vector<float> precondition;
};

// Instantiates the component by name through the registry and generates the descriptor of rep.
Outcome Generate(const char* component, TAV3DRep* rep, TAVISimilarSpecifications* specs);

// Generate on a fresh mesh of the soup, destroyed afterwards.
Outcome GenerateOnSoup(const char* component, const std::vector<double>& soup,
                       TAVISimilarSpecifications* specs);

}  // namespace descriptor_test

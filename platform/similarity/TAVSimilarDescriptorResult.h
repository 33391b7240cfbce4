#pragma once

#include <atomic>
#include <vector>

#include "platform/similarity/TAVISimilarDescriptorResult.h"

// A descriptor result holding its values: what the engine's components give.
class VARNEX_PLATFORM_API TAVSimilarDescriptorResult : public TAVISimilarDescriptorResult {
 public:
  // A new result (count 1).
  static TAVSimilarDescriptorResult* Create(std::vector<float> signature,
                                            std::vector<float> precondition);

  unsigned long AddRef() override;
  unsigned long Release() override;
  HRESULT GetNbSignatureValues(unsigned& count) override;
  HRESULT GetSignatureValue(unsigned index, float& value) override;
  HRESULT GetNbPreconditionValues(unsigned& count) override;
  HRESULT GetPreconditionValue(unsigned index, float& value) override;

 private:
  TAVSimilarDescriptorResult(std::vector<float> signature, std::vector<float> precondition);
  ~TAVSimilarDescriptorResult() override = default;
  std::atomic<unsigned long> count_{1};
  std::vector<float> signature_;
  std::vector<float> precondition_;
};

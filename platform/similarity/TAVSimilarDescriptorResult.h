/*
 * Keeps the two lists as separate vectors inside a counted object, so that readers fetch one float
 * at a time by reference parameter.
 */
#pragma once

#include <vector>

#include "platform/similarity/TAVISimilarDescriptorResult.h"
#include "platform/similarity/TAVRefCounted.h"

// A descriptor result holding its values: what the engine's components give.
class VARNEX_PLATFORM_API TAVSimilarDescriptorResult
    : public TAVRefCounted<TAVISimilarDescriptorResult> {
 public:
  // A new result (count 1).
  static TAVSimilarDescriptorResult* Create(std::vector<float> signature,
                                            std::vector<float> precondition);

  HRESULT GetNbSignatureValues(unsigned& count) override;
  HRESULT GetSignatureValue(unsigned index, float& value) override;
  HRESULT GetNbPreconditionValues(unsigned& count) override;
  HRESULT GetPreconditionValue(unsigned index, float& value) override;

 private:
  // Private so that objects come from Create and live on the heap, which the delete this in
  // Release depends on.
  TAVSimilarDescriptorResult(std::vector<float> signature, std::vector<float> precondition);
  // Private, so outside code must end the object with Release.
  ~TAVSimilarDescriptorResult() override = default;
  std::vector<float> signature_;
  std::vector<float> precondition_;
};

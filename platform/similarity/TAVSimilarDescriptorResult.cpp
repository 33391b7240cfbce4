/*
 * Gives out two lists of floats, signature and precondition, through a count getter and an indexed
 * getter for each. Create moves the vectors in and no method here changes them afterwards, so the
 * counts stay fixed for the object's life.
 */
#include "platform/similarity/TAVSimilarDescriptorResult.h"

#include <limits>
#include <new>
#include <utility>

namespace {
unsigned CountOf(const std::vector<float>& values) {
  // A result never reports more values than an unsigned index can reach.
  constexpr std::size_t kMax = std::numeric_limits<unsigned>::max();
  return static_cast<unsigned>(values.size() < kMax ? values.size() : kMax);
}
}  // namespace

TAVSimilarDescriptorResult* TAVSimilarDescriptorResult::Create(std::vector<float> signature,
                                                               std::vector<float> precondition) {
  // Gives null instead of throwing when the object cannot be allocated, so check the pointer
  // before use.
  return new (std::nothrow)
      TAVSimilarDescriptorResult(std::move(signature), std::move(precondition));
}

TAVSimilarDescriptorResult::TAVSimilarDescriptorResult(std::vector<float> signature,
                                                       std::vector<float> precondition)
    : signature_(std::move(signature)), precondition_(std::move(precondition)) {}

HRESULT TAVSimilarDescriptorResult::GetNbSignatureValues(unsigned& count) {
  count = CountOf(signature_);
  return S_OK;
}

HRESULT TAVSimilarDescriptorResult::GetSignatureValue(unsigned index, float& value) {
  // Valid indexes run from 0 to count - 1: with three values, index 3 gives E_INVALIDARG and value
  // is left untouched. An empty list refuses every index.
  if (index >= CountOf(signature_)) return E_INVALIDARG;
  value = signature_[index];
  return S_OK;
}

HRESULT TAVSimilarDescriptorResult::GetNbPreconditionValues(unsigned& count) {
  count = CountOf(precondition_);
  return S_OK;
}

HRESULT TAVSimilarDescriptorResult::GetPreconditionValue(unsigned index, float& value) {
  if (index >= CountOf(precondition_)) return E_INVALIDARG;
  value = precondition_[index];
  return S_OK;
}

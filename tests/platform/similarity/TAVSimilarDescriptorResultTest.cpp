/*
 * Checks the reference-counted object that holds signature and precondition values: its counts,
 * its reads by index, refused reads and the release of the reference that Create gives.
 */
#include "platform/similarity/TAVSimilarDescriptorResult.h"

#include <gtest/gtest.h>

namespace {

TEST(SimilarDescriptorResult, GivesItsValuesAndRefusesReadsPastTheCount) {
  TAVSimilarDescriptorResult* result =
      TAVSimilarDescriptorResult::Create({0.5f, -0.25f}, {1.0f, 2.5f, 3.0f});
  ASSERT_NE(result, nullptr);
  unsigned signatures = 0;
  unsigned preconditions = 0;
  ASSERT_EQ(result->GetNbSignatureValues(signatures), S_OK);
  ASSERT_EQ(result->GetNbPreconditionValues(preconditions), S_OK);
  EXPECT_EQ(signatures, 2u);
  EXPECT_EQ(preconditions, 3u);
  float value = 0.0f;
  // Indexes start at 0: with two values, 1 is the last valid index.
  EXPECT_EQ(result->GetSignatureValue(1, value), S_OK);
  EXPECT_EQ(value, -0.25f);
  EXPECT_EQ(result->GetPreconditionValue(2, value), S_OK);
  EXPECT_EQ(value, 3.0f);

  // No stored entry has this value, so its survival shows that a refused read leaves the output
  // untouched.
  value = 7.0f;
  EXPECT_EQ(result->GetSignatureValue(2, value), E_INVALIDARG);
  EXPECT_EQ(result->GetPreconditionValue(3, value), E_INVALIDARG);
  // The largest unsigned index would slip past a check such as index + 1 <= count, where the sum
  // wraps to 0.
  EXPECT_EQ(result->GetSignatureValue(~0u, value), E_INVALIDARG);
  EXPECT_EQ(value, 7.0f);
  EXPECT_EQ(result->AddRef(), 2u);
  EXPECT_EQ(result->Release(), 1u);
  EXPECT_EQ(result->Release(), 0u);
}

TEST(SimilarDescriptorResult, EmptyResultHasNoValues) {
  TAVSimilarDescriptorResult* result = TAVSimilarDescriptorResult::Create({}, {});
  unsigned count = 9;
  EXPECT_EQ(result->GetNbSignatureValues(count), S_OK);
  EXPECT_EQ(count, 0u);
  float value = 1.0f;
  EXPECT_EQ(result->GetSignatureValue(0, value), E_INVALIDARG);
  EXPECT_EQ(result->GetPreconditionValue(0, value), E_INVALIDARG);
  result->Release();
}

}  // namespace

/*
 * Pins the width, sign and bit patterns of the result codes, and which of them count as failure.
 */
#include "platform/kit/TAVResult.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace {

TEST(TAVResult, FailureCodesAreNegativeAndKeepTheirBitPatterns) {
#if defined(_WIN32)
  static_assert(std::is_same_v<HRESULT, long>);  // the system's own type, 32 bits on Windows
#else
  static_assert(std::is_same_v<HRESULT, std::int32_t>);
#endif
  static_assert(sizeof(HRESULT) == 4);
  EXPECT_EQ(S_OK, 0);
  EXPECT_LT(E_FAIL, 0);
  EXPECT_LT(E_INVALIDARG, 0);
  // The cast compares bits: 0x80004005 has its top bit set, so as a signed 32-bit value it is
  // negative.
  EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
  EXPECT_EQ(static_cast<std::uint32_t>(E_INVALIDARG), 0x80070057u);
  EXPECT_TRUE(TAVFailed(E_FAIL));
  EXPECT_TRUE(TAVFailed(E_INVALIDARG));
  EXPECT_TRUE(TAVSucceeded(S_OK));
  // S_FALSE counts as success too, so testing for equality with S_OK is not the same as
  // TAVSucceeded.
  EXPECT_TRUE(TAVSucceeded(S_FALSE));
}

}  // namespace

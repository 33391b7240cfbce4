#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/math/TAVMathPointf.h"
#include "platform/math/TAVMathVectorf.h"
#include "platform/scene/TAV3DCuboidRep.h"
#include "platform/scene/TAVRep.h"

namespace lightspecs_test {

// A cuboid told apart by the x of its corner.
inline TAV3DCuboidRep* MakeCuboid(float tag, int mode = 2) {
  return TAV3DCuboidRep::CreateRep(TAVMathPointf(tag, 1.0f, 2.0f), TAVMathVectorf(1.0f, 0.0f, 0.0f),
                                   TAVMathVectorf(0.0f, 2.0f, 0.0f),
                                   TAVMathVectorf(0.0f, 0.0f, 3.0f), mode);
}

inline void ExpectSameGeometry(const TAV3DCuboidRep* a, const TAV3DCuboidRep* b) {
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->GetCorner(), b->GetCorner());
  EXPECT_EQ(a->GetEdgeX(), b->GetEdgeX());
  EXPECT_EQ(a->GetEdgeY(), b->GetEdgeY());
  EXPECT_EQ(a->GetEdgeZ(), b->GetEdgeZ());
  EXPECT_EQ(a->GetMode(), b->GetMode());
}

// Writes name into ends when cuboid ends: a representation's derived cache ends with it, so its
// deleter tells the order in which cuboids are destroyed. ends must outlive the cuboid.
inline void LogEnd(TAV3DCuboidRep* cuboid, std::vector<std::string>& ends, const char* name) {
  cuboid->SetDerivedCache(std::shared_ptr<void>(new char('\0'), [&ends, name](void* tag) {
    ends.push_back(name);
    delete static_cast<char*>(tag);
  }));
}

// Every test starts and must end with the same number of live representations: a cuboid that is
// never destroyed shows here, one destroyed twice shows here or under the address sanitizer.
class LiveRepsTest : public testing::Test {
 protected:
  void SetUp() override { baseline_ = TAVRep::GetLiveCount(); }
  void TearDown() override {
    EXPECT_EQ(TAVRep::GetLiveCount(), baseline_) << "reps leaked or lost";
  }
  long Live() const { return TAVRep::GetLiveCount() - baseline_; }

 private:
  long baseline_ = 0;
};

}  // namespace lightspecs_test

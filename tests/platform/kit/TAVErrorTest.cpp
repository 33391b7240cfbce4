/*
 * Checks how errors travel as heap pointers from a raise to a region's catch and who deletes them.
 * Each region hands a TAVXHContext to TAV_TRY and TAV_CATCH, and the caught pointer can afterwards
 * be read from that context. A cleaner declared in the catch body deletes the error when the body
 * ends, unless the body throws that error again. CountedError makes the deletion countable, and
 * Witness makes the unwinding order visible.
 */
#include "platform/kit/TAVError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kit/TAVXHContext.h"

namespace {

// An error that records its own deletion, to see which cleaner ends it.
class CountedError : public TAVError {
 public:
  // The counter is held by reference and written in the destructor, so it must be declared outside
  // the try and outlive the error.
  CountedError(int& deleted) : TAVError(E_FAIL, "counted"), deleted_(deleted) {}
  ~CountedError() override { ++deleted_; }

 private:
  int& deleted_;
};

// Records its name in a log when it ends, to see the unwinding order.
struct Witness {
  std::vector<std::string>& log;
  std::string name;
  ~Witness() { log.push_back(name); }
};

TEST(TAVError, RaisedErrorReachesTheRegionCatchWithCodeMessageAndLocation) {
  TAVXHContext context;
  int raiseLine = 0;
  bool caught = false;
  TAV_TRY(context) {
    // The sum names the line directly below, so the assignment and the raise must stay on adjacent
    // lines.
    raiseLine = __LINE__ + 1;
    TAV_RAISE(E_INVALIDARG, "bad position");
  }
  TAV_CATCH(context, error) {
    _err_cleaner_ cleaner(error);
    caught = true;
    EXPECT_EQ(context.GetError(), error);
    EXPECT_EQ(error->GetCode(), E_INVALIDARG);
    EXPECT_EQ(error->GetMessage(), "bad position");
    EXPECT_NE(error->GetFile().find("TAVErrorTest.cpp"), std::string::npos);
    EXPECT_EQ(error->GetLine(), raiseLine);
    EXPECT_FALSE(error->GetFunction().empty());
  }
  TAV_END_TRY
  EXPECT_TRUE(caught);
}

TEST(TAVError, ContextHoldsNoErrorUntilOneIsCaught) {
  TAVXHContext context;
  TAV_TRY(context) {}
  TAV_CATCH(context, error) {
    _err_cleaner_ cleaner(error);
  }
  TAV_END_TRY
  EXPECT_EQ(context.GetError(), nullptr);
}

TEST(TAVError, CleanerDeletesAnErrorThatIsNotRaisedAgain) {
  int deleted = 0;
  try {
    (new CountedError(deleted))->Throw(nullptr, 0, nullptr);
  } catch (TAVError* error) {
    _err_cleaner_ cleaner(error);
    EXPECT_EQ(deleted, 0);
  }
  EXPECT_EQ(deleted, 1);
}

TEST(TAVError, NestedRegionsPassTheSamePointerOutAndOnlyTheLastCleanerDeletesIt) {
  int deleted = 0;
  TAVError* raised = nullptr;
  TAVError* innerCaught = nullptr;
  TAVError* outerCaught = nullptr;
  // Starts at a value no count can have, so the later check for 0 fails if the outer catch body
  // never runs.
  int deletedWhenOuterCaught = -1;

  TAVXHContext outer;
  TAV_TRY(outer) {
    TAVXHContext inner;
    TAV_TRY(inner) {
      raised = new CountedError(deleted);
      raised->Throw(__FILE__, 42, "origin");
    }
    TAV_CATCH(inner, error) {
      // The throw below leaves this body and so runs the cleaner's destructor while the same error
      // is in flight. The cleaner must spare it then, or the outer region would receive a dangling
      // pointer.
      _err_cleaner_ cleaner(error);
      innerCaught = error;
      error->Throw(nullptr, 0, nullptr);
    }
    TAV_END_TRY
  }
  TAV_CATCH(outer, error) {
    // Copied at the start of the body, because the count becomes 1 once this body's cleaner ends.
    deletedWhenOuterCaught = deleted;
    _err_cleaner_ cleaner(error);
    outerCaught = error;
    EXPECT_EQ(error->GetLine(), 42);  // a re-raise without location keeps the first one
    EXPECT_EQ(error->GetFunction(), "origin");
  }
  TAV_END_TRY

  EXPECT_EQ(innerCaught, raised);
  EXPECT_EQ(outerCaught, raised);
  // The error is already deleted here, so its address may be compared but not dereferenced.
  EXPECT_EQ(outer.GetError(), raised);
  EXPECT_EQ(deletedWhenOuterCaught, 0);
  EXPECT_EQ(deleted, 1);
}

TEST(TAVError, ReRaiseWithLocationMovesIt) {
  try {
    try {
      TAV_RAISE(E_FAIL, "first");
    } catch (TAVError* error) {
      _err_cleaner_ cleaner(error);
      error->Throw("elsewhere.cpp", 7, "relay");
    }
  } catch (TAVError* error) {
    _err_cleaner_ cleaner(error);
    EXPECT_EQ(error->GetFile(), "elsewhere.cpp");
    EXPECT_EQ(error->GetLine(), 7);
    EXPECT_EQ(error->GetFunction(), "relay");
    EXPECT_EQ(error->GetMessage(), "first");
  }
}

TEST(TAVError, UnwindingRunsDestructorsOfEveryFrameBetweenRaiseAndCatch) {
  std::vector<std::string> log;
  auto deepest = [&log] {
    Witness w{log, "deepest"};
    TAV_RAISE(E_FAIL, "deep");
  };
  TAVXHContext context;
  TAV_TRY(context) {
    Witness region{log, "region"};
    TAVXHContext inner;
    TAV_TRY(inner) {
      Witness middle{log, "middle"};
      deepest();
    }
    TAV_CATCH(inner, error) {
      // Destroyed as the re-raise leaves this body, which is before the enclosing block's "region"
      // witness unwinds. That gives "inner catch" its place ahead of "region" in the expected log.
      Witness inCatch{log, "inner catch"};
      _err_cleaner_ cleaner(error);
      error->Throw(nullptr, 0, nullptr);
    }
    TAV_END_TRY
  }
  TAV_CATCH(context, error) {
    _err_cleaner_ cleaner(error);
    log.push_back("outer catch");
  }
  TAV_END_TRY
  EXPECT_EQ(
      log, (std::vector<std::string>{"deepest", "middle", "inner catch", "region", "outer catch"}));
}

TEST(TAVError, CleanerOfNullDoesNothing) {
  _err_cleaner_ cleaner(nullptr);
  SUCCEED();
}

}  // namespace

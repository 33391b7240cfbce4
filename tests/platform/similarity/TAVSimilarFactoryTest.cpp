/*
 * Checks how GetSimilarFactory hands out factories and how overrides replace the engine's own. An
 * override acts while it lives: calls go to the innermost one, and its end puts the previous
 * source back. Factories and the sets they create each come with a reference that the caller has
 * to release. The last test makes calls and swaps overrides on separate threads.
 */
#include "platform/similarity/TAVSimilarFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/similarity/TAVSimilarFactoryProvider.h"
#include "platform/similarity/TAVSimilarSpecifications.h"
#include "platform/testing/TAVSimilarFactoryOverride.h"
#include "support/EventLog.h"
#include "support/RecordingEngine.h"

namespace {

using varnex::testing::EventLog;
using varnex::testing::RecordingEngine;

TEST(SimilarFactory, DefaultFactoryMakesNewEmptySets) {
  TAVISimilarFactory* factory = nullptr;
  ASSERT_EQ(GetSimilarFactory(&factory), S_OK);
  ASSERT_NE(factory, nullptr);
  // The concrete type tells the engine's own factory from one supplied by an override.
  EXPECT_NE(dynamic_cast<TAVSimilarFactory*>(factory), nullptr);
  TAVISimilarSpecifications* first = nullptr;
  TAVISimilarSpecifications* second = nullptr;
  ASSERT_EQ(factory->CreateSimilarSpecifications(&first), S_OK);
  ASSERT_EQ(factory->CreateSimilarSpecifications(&second), S_OK);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  // Sets do not share content.
  first->SetValue("k", "v");
  // Starting at -1, the outputs cannot pass for the expected 0 if a getter fails to write them.
  int descriptors = -1;
  int version = -1;
  second->GetNbDescriptors(descriptors);
  second->GetVersion(version);
  EXPECT_EQ(descriptors, 0);
  EXPECT_EQ(version, 0);
  EXPECT_EQ(factory->CreateSimilarSpecifications(nullptr), E_POINTER);
  first->Release();
  second->Release();
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(GetSimilarFactory(nullptr), E_POINTER);
}

TEST(SimilarFactory, OverrideGivesNoFactoryAndRestoresTheEngineFactory) {
  {
    TAVSimilarFactoryOverride none([]() -> TAVISimilarFactory* { return nullptr; });
    // The non-null start value shows that a failing call clears the pointer instead of leaving it
    // alone.
    TAVISimilarFactory* factory = reinterpret_cast<TAVISimilarFactory*>(0x1);
    EXPECT_LT(GetSimilarFactory(&factory), 0);
    EXPECT_EQ(factory, nullptr);
  }
  TAVISimilarFactory* factory = nullptr;
  ASSERT_EQ(GetSimilarFactory(&factory), S_OK);
  EXPECT_NE(dynamic_cast<TAVSimilarFactory*>(factory), nullptr);
  factory->Release();
}

TEST(SimilarFactory, RecordingEngineFailsTheChosenCalls) {
  EventLog log;
  RecordingEngine engine(log);
  // Call numbers start at 1, and factory calls and create calls are counted separately.
  engine.FailFactoryCall(2);
  engine.FailCreateCall(2);

  TAVISimilarFactory* first = nullptr;
  TAVISimilarFactory* second = nullptr;
  TAVISimilarFactory* third = nullptr;
  ASSERT_EQ(GetSimilarFactory(&first), S_OK);
  EXPECT_LT(GetSimilarFactory(&second), 0);
  // Only the chosen call fails. It uses up no factory number, so this one is logged as factory#2.
  ASSERT_EQ(GetSimilarFactory(&third), S_OK);
  EXPECT_EQ(second, nullptr);

  TAVISimilarSpecifications* set = nullptr;
  ASSERT_EQ(first->CreateSimilarSpecifications(&set), S_OK);
  TAVISimilarSpecifications* failed = reinterpret_cast<TAVISimilarSpecifications*>(0x1);
  // The create count runs across factories: this is the first call on `third` but the engine's
  // second, so it is the one that fails.
  EXPECT_LT(third->CreateSimilarSpecifications(&failed), 0);
  EXPECT_EQ(failed, nullptr);
  set->Release();
  first->Release();
  third->Release();
  EXPECT_EQ(log.Events(), (std::vector<std::string>{
                              "GetSimilarFactory -> factory#1",
                              "GetSimilarFactory -> none",
                              "GetSimilarFactory -> factory#2",
                              "factory#1 CreateSimilarSpecifications -> specs#1",
                              "factory#2 CreateSimilarSpecifications -> failed",
                              "specs#1 Release",
                              "factory#1 Release",
                              "factory#2 Release",
                          }));
}

TEST(SimilarFactory, OverridesNest) {
  EventLog outerLog;
  EventLog innerLog;
  RecordingEngine outer(outerLog);
  {
    RecordingEngine inner(innerLog);
    TAVISimilarFactory* factory = nullptr;
    ASSERT_EQ(GetSimilarFactory(&factory), S_OK);
    factory->Release();
  }
  TAVISimilarFactory* factory = nullptr;
  ASSERT_EQ(GetSimilarFactory(&factory), S_OK);
  factory->Release();
  // One call each: the call inside the block reached only `inner`, and the one after it only
  // `outer`.
  EXPECT_EQ(innerLog.With("GetSimilarFactory").size(), 1u);
  EXPECT_EQ(outerLog.With("GetSimilarFactory").size(), 1u);
}

TEST(SimilarFactory, ConcurrentCallsAndOverridesAreSafe) {
  std::atomic<bool> stop{false};
  std::atomic<int> made{0};
  // Installs and removes an override that gives no factory, over and over, so a caller may get
  // either a factory or a failure. Both are accepted, as long as a failure comes with a null
  // pointer.
  std::thread swapper([&stop] {
    while (!stop) {
      TAVSimilarFactoryOverride none([]() -> TAVISimilarFactory* { return nullptr; });
    }
  });
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&made] {
      for (int i = 0; i < 2000; ++i) {
        TAVISimilarFactory* factory = nullptr;
        if (GetSimilarFactory(&factory) >= 0) {
          ++made;
          factory->Release();
        } else {
          EXPECT_EQ(factory, nullptr);
        }
      }
    });
  }
  // The callers are joined before `stop` is set, so the swapping can go on through all 4 x 2000
  // calls.
  for (std::thread& caller : callers) caller.join();
  stop = true;
  swapper.join();
  TAVISimilarFactory* factory = nullptr;
  ASSERT_EQ(GetSimilarFactory(&factory), S_OK);  // the engine's own is back
  factory->Release();
}

}  // namespace

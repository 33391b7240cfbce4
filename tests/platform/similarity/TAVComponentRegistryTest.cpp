/*
 * Exercises the shared component registry through Instance() and TAVInstantiateComponent: lookup,
 * creation, error codes, overrides, makers that call back, and threads. The tests put their own
 * makers under a name with scoped guards, which give the name back its earlier entry when they
 * end. The registry outlives each test, so nested guards rely on block scopes to end in reverse
 * order. Whoever receives an object from the registry holds a reference and has to release it.
 */
#include "platform/similarity/TAVComponentRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/similarity/TAVI3DSimilarDescriptor.h"
#include "platform/testing/TAVComponentOverride.h"
#include "support/EventLog.h"
#include "support/ScriptedComponent.h"

namespace {

using varnex::testing::DescriptorScript;
using varnex::testing::EventLog;
using varnex::testing::ScriptedComponent;

// Serves as the mismatch for TestComponent (E_NOINTERFACE) and as the match for TestPlain (S_OK).
const TAVIID kOtherIid{"SomeOtherInterface"};

// An engine object that is not a descriptor component.
class PlainObject : public TAVIUnknown {
 public:
  // The count of living instances shows that an object was destroyed, not just that Release was
  // called. Only a reference is kept, so the caller's counter has to outlive the object.
  explicit PlainObject(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
  unsigned long AddRef() override { return ++count_; }
  // The new count is copied to a local first, because count_ may not be read after `delete this`.
  unsigned long Release() override {
    const unsigned long left = --count_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Private, so Release is the only way for outside code to end an instance; a stack object would
  // not compile.
  ~PlainObject() override { --alive_; }
  // Starts at one: the creator owns the first reference, and one Release without an AddRef
  // destroys the object.
  std::atomic<unsigned long> count_{1};
  std::atomic<int>& alive_;
};

TEST(ComponentRegistry, EngineDescriptorsAreRegisteredOnFirstUse) {
  TAVComponentRegistry& registry = TAVComponentRegistry::Instance();
  EXPECT_EQ(&registry, &TAVComponentRegistry::Instance());
  for (const char* name : {"SimilarSDDLate", "SimilarSVLFLate", "SimilarARTLate"}) {
    EXPECT_TRUE(registry.Has(name)) << name;
  }
}

TEST(ComponentRegistry, InstantiateGivesANewComponentPerCall) {
  EventLog log;
  ScriptedComponent scripted("TestComponent", DescriptorScript{}, &log);
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(TAVInstantiateComponent("TestComponent", IID_TAVI3DSimilarDescriptor, &first), S_OK);
  ASSERT_EQ(TAVInstantiateComponent("TestComponent", IID_TAVI3DSimilarDescriptor, &second), S_OK);
  ASSERT_NE(first, nullptr);
  // Both objects are still alive here, so different addresses prove two instances and not reuse of
  // freed memory.
  EXPECT_NE(first, second);
  static_cast<TAVI3DSimilarDescriptor*>(first)->Release();
  static_cast<TAVI3DSimilarDescriptor*>(second)->Release();
  EXPECT_EQ(log.Events(),
            (std::vector<std::string>{"TestComponent#1 made", "TestComponent#2 made",
                                      "TestComponent#1 Release", "TestComponent#2 Release"}));
}

TEST(ComponentRegistry, FailuresGiveTheirCodeAndNoObject) {
  std::atomic<int> alive{0};
  TAVComponentOverride plain("TestPlain", kOtherIid,
                             [&alive]() -> TAVIUnknown* { return new PlainObject(alive); });
  // The mismatch shows only once the maker has built its PlainObject, so this entry tests that a
  // refused object is released as well as refused.
  TAVComponentOverride mislabelled("TestMislabelled", IID_TAVI3DSimilarDescriptor,
                                   [&alive]() -> TAVIUnknown* { return new PlainObject(alive); });
  TAVComponentOverride giving_none("TestNone", IID_TAVI3DSimilarDescriptor,
                                   []() -> TAVIUnknown* { return nullptr; });
  ScriptedComponent scripted("TestComponent", DescriptorScript{});

  struct Case {
    const char* what;
    const char* name;
    // A reference member: the rows have to name ids that outlive the table, since a temporary
    // TAVIID would dangle.
    const TAVIID& iid;
    HRESULT code;
  };
  const std::vector<Case> cases = {
      {"unknown name", "NoSuchComponent", IID_TAVI3DSimilarDescriptor, E_FAIL},
      {"null name", nullptr, IID_TAVI3DSimilarDescriptor, E_FAIL},
      {"empty name", "", IID_TAVI3DSimilarDescriptor, E_FAIL},
      {"wrong interface", "TestComponent", kOtherIid, E_NOINTERFACE},
      {"registered as descriptor but is not one", "TestMislabelled", IID_TAVI3DSimilarDescriptor,
       E_NOINTERFACE},
      {"maker gives nothing", "TestNone", IID_TAVI3DSimilarDescriptor, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* object = reinterpret_cast<void*>(0x1);  // must be cleared
    EXPECT_EQ(TAVInstantiateComponent(c.name, c.iid, &object), c.code);
    EXPECT_EQ(object, nullptr);
  }
  // TestMislabelled is the one row that builds a PlainObject, so zero means its refusal dropped
  // the initial reference.
  EXPECT_EQ(alive.load(), 0) << "a refused object was not released";
  // Name and interface are valid here, which leaves the null output pointer as the only cause.
  EXPECT_EQ(TAVInstantiateComponent("TestComponent", IID_TAVI3DSimilarDescriptor, nullptr),
            E_POINTER);

  // Another interface gives the maker's object itself.
  void* object = nullptr;
  ASSERT_EQ(TAVInstantiateComponent("TestPlain", kOtherIid, &object), S_OK);
  EXPECT_EQ(alive.load(), 1);
  static_cast<TAVIUnknown*>(object)->Release();
  EXPECT_EQ(alive.load(), 0);
}

TEST(ComponentRegistry, OverridesNestAndRestoreThePreviousEntry) {
  TAVComponentRegistry& registry = TAVComponentRegistry::Instance();
  ASSERT_FALSE(registry.Has("TestNested"));
  EventLog log;
  {
    ScriptedComponent outer("TestNested", DescriptorScript{}, &log);
    {
      // An empty maker hides the name for the guard's lifetime.
      TAVComponentOverride hidden("TestNested", IID_TAVI3DSimilarDescriptor, nullptr);
      // A name hidden this way counts as absent for Has, and creation gives E_FAIL, the same code
      // as for an unknown name.
      EXPECT_FALSE(registry.Has("TestNested"));
      void* object = nullptr;
      EXPECT_EQ(TAVInstantiateComponent("TestNested", IID_TAVI3DSimilarDescriptor, &object),
                E_FAIL);
    }
    EXPECT_TRUE(registry.Has("TestNested"));
    void* object = nullptr;
    ASSERT_EQ(TAVInstantiateComponent("TestNested", IID_TAVI3DSimilarDescriptor, &object), S_OK);
    static_cast<TAVI3DSimilarDescriptor*>(object)->Release();
  }
  EXPECT_FALSE(registry.Has("TestNested"));
  // Index 0 means nothing was logged before the first instance, so the attempt on the hidden name
  // never reached the outer maker.
  EXPECT_EQ(log.IndexOf("TestNested#1 made"), 0);
}

TEST(ComponentRegistry, OverrideOfABuiltinPutsTheBuiltinBack) {
  TAVComponentRegistry& registry = TAVComponentRegistry::Instance();
  const TAVComponentRegistry::Entry before = registry.Find("SimilarSDDLate");
  ASSERT_TRUE(before.maker);
  {
    ScriptedComponent scripted("SimilarSDDLate", DescriptorScript{});
    EXPECT_TRUE(registry.Has("SimilarSDDLate"));
  }
  const TAVComponentRegistry::Entry after = registry.Find("SimilarSDDLate");
  // Asserted first, because two empty makers would both report typeid(void) and pass the last
  // comparison.
  ASSERT_TRUE(after.maker);
  EXPECT_EQ(after.iid, before.iid);
  // Two std::function objects cannot be compared with each other, so the type of the stored
  // callable stands in for identity.
  EXPECT_EQ(after.maker.target_type(), before.maker.target_type());
}

TEST(ComponentRegistry, MakerMayUseTheRegistry) {
  // The maker runs outside the lock: a component built from another one must not deadlock.
  ScriptedComponent inner("TestInner", DescriptorScript{});
  TAVComponentOverride outer("TestOuter", IID_TAVI3DSimilarDescriptor, []() -> TAVIUnknown* {
    void* object = nullptr;
    TAVInstantiateComponent("TestInner", IID_TAVI3DSimilarDescriptor, &object);
    // The pointer goes back to the interface it was requested as, and only then converts to the
    // base. The reference from TestInner is handed on, so one Release by the final caller is
    // enough.
    return static_cast<TAVI3DSimilarDescriptor*>(object);
  });
  void* object = nullptr;
  ASSERT_EQ(TAVInstantiateComponent("TestOuter", IID_TAVI3DSimilarDescriptor, &object), S_OK);
  static_cast<TAVI3DSimilarDescriptor*>(object)->Release();
}

TEST(ComponentRegistry, ConcurrentUseIsSafe) {
  TAVComponentRegistry& registry = TAVComponentRegistry::Instance();
  ScriptedComponent scripted("TestShared", DescriptorScript{});
  // Failures are counted and checked after the join, since a fatal assertion inside a thread would
  // leave only its lambda.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &registry, &failures] {
      const std::string own = "TestThread" + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        // Each thread uses a name of its own, so no thread removes another's entry. This maker is
        // never run; it only makes the registry change while TestShared is looked up.
        registry.Register(own, IID_TAVI3DSimilarDescriptor, [] { return nullptr; });
        void* object = nullptr;
        if (TAVInstantiateComponent("TestShared", IID_TAVI3DSimilarDescriptor, &object) != S_OK) {
          ++failures;
        } else {
          static_cast<TAVI3DSimilarDescriptor*>(object)->Release();
        }
        registry.Unregister(own);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < 8; ++t) EXPECT_FALSE(registry.Has("TestThread" + std::to_string(t)));
}

}  // namespace

/*
 * Checks two collections of raw slots, one holding pointers and one holding ints, both with
 * positions starting at 1. The tests append, read or write through slot references, remove, and
 * compare the whole content through the Contents overloads. Pointer slots are compared by address,
 * and the objects behind them have to stay untouched. RaisedCode captures the error that a
 * position outside the collection raises.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/kit/RaisedCode.h"
#include "platform/kit/TAVRawCollPV.h"
#include "platform/kit/TAVRawCollint.h"

namespace {

std::vector<void*> Contents(const TAVRawCollPV& coll) {
  std::vector<void*> out;
  for (int p = 1; p <= coll.Size(); ++p) {
    out.push_back(coll[p]);
  }
  return out;
}

std::vector<int> Contents(const TAVRawCollint& coll) {
  std::vector<int> out;
  for (int p = 1; p <= coll.Size(); ++p) {
    out.push_back(coll[p]);
  }
  return out;
}

// Objects that the pointer slots point to; the collection must never touch them.
struct Pointees {
  // The values add up to 10, the sum that is checked after removals to show that no pointee was
  // changed.
  int a = 1, b = 2, c = 3, d = 4;
};

TEST(TAVRawCollPV, AppendGivesTheNewSizeAndSlotsKeepPointersInOrder) {
  Pointees o;
  // The constructor argument leaves the size at 0 whatever it is, even when negative. Four appends
  // exceed each of these values, so none of them may act as a limit.
  for (int initial : {0, 1, 3, -5}) {
    SCOPED_TRACE(initial);
    TAVRawCollPV coll(initial);
    EXPECT_EQ(coll.Size(), 0);
    EXPECT_EQ(coll.Append(&o.a), 1);
    // Null is an entry like any other: it takes position 2 and counts in the size.
    EXPECT_EQ(coll.Append(nullptr), 2);
    EXPECT_EQ(coll.Append(&o.b), 3);
    EXPECT_EQ(coll.Append(&o.c), 4);
    EXPECT_EQ(Contents(coll), (std::vector<void*>{&o.a, nullptr, &o.b, &o.c}));
  }
}

TEST(TAVRawCollPV, ManyAppendsSurviveGrowth) {
  // Sized once and never resized, so the element addresses stored in the collection stay valid.
  std::vector<int> values(1000);
  TAVRawCollPV coll;
  for (int& v : values) {
    coll.Append(&v);
  }
  ASSERT_EQ(coll.Size(), 1000);
  for (int p = 1; p <= 1000; ++p) {
    ASSERT_EQ(coll[p], &values[static_cast<std::size_t>(p - 1)]);
  }
}

TEST(TAVRawCollPV, SlotReferenceReplacesThePointer) {
  Pointees o;
  TAVRawCollPV coll;
  coll.Append(&o.a);
  coll.Append(&o.b);
  // Only the slot is rewritten. The object that the old pointer led to keeps its value, as the
  // check of o.b shows.
  coll[2] = &o.d;
  EXPECT_EQ(Contents(coll), (std::vector<void*>{&o.a, &o.d}));
  EXPECT_EQ(o.b, 2);
}

TEST(TAVRawCollPV, RemovePositionShiftsLaterSlots) {
  Pointees o;
  TAVRawCollPV coll;
  for (void* p : {&o.a, &o.b, &o.c, &o.d}) {
    coll.Append(p);
  }
  coll.RemovePosition(2);
  EXPECT_EQ(Contents(coll), (std::vector<void*>{&o.a, &o.c, &o.d}));
  coll.RemovePosition(3);
  EXPECT_EQ(Contents(coll), (std::vector<void*>{&o.a, &o.c}));
  coll.RemovePosition(1);
  EXPECT_EQ(Contents(coll), (std::vector<void*>{&o.c}));
  EXPECT_EQ(o.a + o.b + o.c + o.d, 10);
}

TEST(TAVRawCollPV, RemoveAllEmptiesWithEitherMemoryHandlingAndStaysUsable) {
  Pointees o;
  // The pointees live on the stack, so neither mode may free them; FreeMemory can concern only the
  // collection's own storage.
  for (auto memory : {TAVCollec::DontFreeMemory, TAVCollec::FreeMemory}) {
    SCOPED_TRACE(static_cast<int>(memory));
    TAVRawCollPV coll(2);
    coll.Append(&o.a);
    coll.Append(&o.b);
    coll.Append(&o.c);
    coll.RemoveAll(memory);
    EXPECT_EQ(coll.Size(), 0);
    EXPECT_EQ(coll.Locate(&o.a), 0);
    EXPECT_EQ(RaisedCode([&] { coll[1]; }), E_INVALIDARG);
    // Appending starts again at position 1, even after the storage was to be freed.
    EXPECT_EQ(coll.Append(&o.d), 1);
    EXPECT_EQ(Contents(coll), (std::vector<void*>{&o.d}));
    coll.RemoveAll(memory);
    coll.RemoveAll(memory);  // twice on an empty collection
    EXPECT_EQ(coll.Size(), 0);
  }
}

TEST(TAVRawCollPV, Locate) {
  Pointees o;
  TAVRawCollPV coll;
  // The cast gives null the type int* like the other items; without one common type the braced
  // list could not be deduced.
  for (void* p : {&o.a, &o.b, &o.a, static_cast<int*>(nullptr)}) {
    coll.Append(p);
  }
  // &o.a sits at 1 and 3, so start 2 gives 3 and start 4 gives 0. Null is searched for like any
  // pointer and found at 4. Starts below 1 act as 1.
  const struct {
    const void* pointer;
    int start;
    int expected;
  } cases[] = {
      {&o.a, 1, 1}, {&o.a, 2, 3}, {&o.a, 4, 0},  {&o.b, 1, 2}, {nullptr, 1, 4},
      {&o.c, 1, 0}, {&o.a, 0, 1}, {&o.a, -2, 1}, {&o.b, 9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(coll.Locate(c.pointer, c.start), c.expected);
  }
}

TEST(TAVRawCollPV, CopiesHoldTheSamePointersInTheirOwnSlots) {
  Pointees o;
  TAVRawCollPV coll;
  coll.Append(&o.a);
  coll.Append(&o.b);
  TAVRawCollPV copy(coll);
  TAVRawCollPV assigned(1);
  // Three entries are more than the source has, so the assignment must also drop the surplus one.
  assigned.Append(&o.d);
  assigned.Append(&o.d);
  assigned.Append(&o.d);
  assigned = coll;
  TAVRawCollPV& self = assigned;
  // This is a self-assignment, which must keep both entries rather than clear them before copying.
  assigned = self;
  coll[1] = &o.c;
  // Releases the source's slots while both copies are still to be read, which fails if they share
  // storage.
  coll.RemoveAll(TAVCollec::FreeMemory);
  EXPECT_EQ(Contents(copy), (std::vector<void*>{&o.a, &o.b}));
  EXPECT_EQ(Contents(assigned), (std::vector<void*>{&o.a, &o.b}));
  TAVRawCollPV fromEmpty(coll);
  EXPECT_EQ(fromEmpty.Size(), 0);
}

TEST(TAVRawCollPV, PositionsOutsideRaiseInvalidArgAndChangeNothing) {
  Pointees o;
  TAVRawCollPV coll;
  coll.Append(&o.a);
  coll.Append(&o.b);
  const TAVRawCollPV& constColl = coll;
  // 1 << 30 is a huge position whose byte offset would not fit in 32 bits, so the position itself
  // has to be checked before an address is formed.
  for (int position : {0, -1, 3, 1 << 30}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(RaisedCode([&] { coll[position]; }), E_INVALIDARG);
    EXPECT_EQ(RaisedCode([&] { constColl[position]; }), E_INVALIDARG);
    EXPECT_EQ(RaisedCode([&] { coll.RemovePosition(position); }), E_INVALIDARG);
  }
  EXPECT_EQ(Contents(coll), (std::vector<void*>{&o.a, &o.b}));
}

TEST(TAVRawCollint, SlotsHoldValuesAndReferencesWriteThem) {
  TAVRawCollint coll(0);
  EXPECT_EQ(coll.Append(5), 1);
  EXPECT_EQ(coll.Append(-1), 2);
  EXPECT_EQ(coll.Append(7), 3);
  coll[2] = 40;
  coll[3] += 1;
  EXPECT_EQ(Contents(coll), (std::vector<int>{5, 40, 8}));
  coll.RemovePosition(1);
  EXPECT_EQ(Contents(coll), (std::vector<int>{40, 8}));
}

TEST(TAVRawCollint, CopyRemoveAllAndGrowth) {
  TAVRawCollint coll;
  for (int k = 0; k < 100; ++k) {
    // The value k * k lands at position k + 1, so position p holds (p - 1) squared; position 100
    // holds 99 * 99 = 9801.
    coll.Append(k * k);
  }
  TAVRawCollint copy(coll);
  TAVRawCollint assigned;
  assigned = coll;
  coll.RemoveAll(TAVCollec::FreeMemory);
  EXPECT_EQ(coll.Size(), 0);
  EXPECT_EQ(coll.Append(3), 1);
  ASSERT_EQ(copy.Size(), 100);
  ASSERT_EQ(assigned.Size(), 100);
  for (int p = 1; p <= 100; ++p) {
    ASSERT_EQ(copy[p], (p - 1) * (p - 1));
    ASSERT_EQ(assigned[p], (p - 1) * (p - 1));
  }
  copy.RemoveAll(TAVCollec::DontFreeMemory);
  EXPECT_EQ(copy.Size(), 0);
  EXPECT_EQ(copy.Append(9), 1);
  EXPECT_EQ(Contents(copy), (std::vector<int>{9}));
}

TEST(TAVRawCollint, PositionsOutsideRaiseInvalidArg) {
  TAVRawCollint coll;
  coll.Append(1);
  const TAVRawCollint& constColl = coll;
  for (int position : {0, -1, 2}) {
    SCOPED_TRACE(position);
    // The operator raises before there is a slot to assign to, so the 3 is not stored anywhere.
    EXPECT_EQ(RaisedCode([&] { coll[position] = 3; }), E_INVALIDARG);
    EXPECT_EQ(RaisedCode([&] { constColl[position]; }), E_INVALIDARG);
    EXPECT_EQ(RaisedCode([&] { coll.RemovePosition(position); }), E_INVALIDARG);
  }
  EXPECT_EQ(Contents(coll), (std::vector<int>{1}));
}

}  // namespace

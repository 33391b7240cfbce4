/*
 * Pins the list of hole records: positions that start at 1, with 0 as the answer for "not found",
 * search and removal by record equality, errors on bad positions, and copies that own their
 * records. Lists are built with ListOf and mostly read back as plain diameters through Diameters.
 * Two situations recur: a list given to itself as the argument, and records with a NaN diameter,
 * which equal nothing. Addresses are compared where a record has to stay put while others are
 * added or removed.
 */
#include "lightspecs/TAVListValPLMHoleSpec.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <type_traits>
#include <vector>

#include "HoleTestSupport.h"
#include "platform/kit/TAVError.h"
#include "platform/kit/TAVResult.h"

namespace {

using lightspecs_test::Diameters;
using lightspecs_test::HoleOfDiameter;
using lightspecs_test::ListOf;
using D = std::vector<double>;

// Three pairwise unequal records.
const PLMHoleSpec kA = HoleOfDiameter(1.0);
const PLMHoleSpec kB = HoleOfDiameter(2.0);
const PLMHoleSpec kC = HoleOfDiameter(3.0);

TEST(TAVListValPLMHoleSpecShape, ComparisonsGiveInt) {
  static_assert(std::is_base_of_v<TAVCollecRoot, TAVListValPLMHoleSpec>);
  // Without a virtual destructor, deleting a list through a TAVCollecRoot pointer is undefined
  // behaviour.
  static_assert(!std::has_virtual_destructor_v<TAVListValPLMHoleSpec>);
  // A list can be built from an int, but only explicitly, so a stray number is never taken for a
  // list in a call or comparison.
  static_assert(!std::is_convertible_v<int, TAVListValPLMHoleSpec>);
  const TAVListValPLMHoleSpec list;
  // The list comparisons give int, while those of the record give unsigned char.
  static_assert(std::is_same_v<decltype(list == list), int>);
  static_assert(std::is_same_v<decltype(list != list), int>);
}

// The exported signatures the application links against: which operations are const and what
// each gives back.
TEST(TAVListValPLMHoleSpecShape, DeclaredSignatures) {
  using L = TAVListValPLMHoleSpec;
  // Unlike the record's assignment, which gives void, this one returns the list and can be
  // chained.
  static_assert(std::is_same_v<decltype(std::declval<L&>() = std::declval<const L&>()), L&>);
  // The overloads, each of exactly this signature (the initialisations compile only then).
  [[maybe_unused]] constexpr PLMHoleSpec& (L::*at)(int) = &L::operator[];
  [[maybe_unused]] constexpr const PLMHoleSpec& (L::*constAt)(int) const = &L::operator[];
  [[maybe_unused]] constexpr void (L::*appendList)(const L&) = &L::Append;
  [[maybe_unused]] constexpr void (L::*appendRecord)(const PLMHoleSpec&) = &L::Append;
  // Default arguments are not part of a member pointer's type, so these checks would not notice
  // one being added or dropped.
  static_assert(std::is_same_v<decltype(&L::Locate), int (L::*)(const PLMHoleSpec&, int) const>);
  static_assert(std::is_same_v<decltype(&L::Remove), int (L::*)(const L&)>);
  static_assert(std::is_same_v<decltype(&L::RemoveAll), void (L::*)(TAVCollec::MemoryHandling)>);
  static_assert(std::is_same_v<decltype(&L::RemovePosition), void (L::*)(int)>);
  static_assert(std::is_same_v<decltype(&L::RemoveValue), int (L::*)(const PLMHoleSpec&)>);
  static_assert(std::is_same_v<decltype(&L::Size), int (L::*)() const>);
  static_assert(std::is_constructible_v<L, int, int>);
}

TEST(TAVListValPLMHoleSpecEmpty, EveryOperationOnAnEmptyList) {
  // The constructor numbers are not initial sizes: with 10, 0 or -3 the list still starts with
  // Size 0, and a negative number has to be accepted.
  const TAVListValPLMHoleSpec sized[] = {TAVListValPLMHoleSpec(), TAVListValPLMHoleSpec(10),
                                         TAVListValPLMHoleSpec(10, 5), TAVListValPLMHoleSpec(0),
                                         TAVListValPLMHoleSpec(-3)};
  for (const TAVListValPLMHoleSpec& source : sized) {
    TAVListValPLMHoleSpec list(source);
    EXPECT_EQ(source.Size(), 0);
    EXPECT_EQ(list.Locate(kA, 1), 0);
    EXPECT_EQ(list.RemoveValue(kA), 0);
    EXPECT_EQ(list.Remove(ListOf({kA, kB})), 0);
    // Even when empty, a list must cope with being its own argument.
    EXPECT_EQ(list.Remove(list), 0);
    list.RemoveAll(TAVCollec::FreeMemory);
    EXPECT_EQ(list.Size(), 0);
    EXPECT_EQ(list == TAVListValPLMHoleSpec(), 1);
    EXPECT_EQ(list != TAVListValPLMHoleSpec(), 0);
    list.Append(kA);  // still usable after all of that
    EXPECT_EQ(Diameters(list), D({1.0}));
  }
}

// start is a position counted from 1; expected is the position found, or 0 for none.
struct LocateCase {
  const PLMHoleSpec* value;
  int start;
  int expected;
};

// The search includes the start position and runs upward: from 2 the next A is at 3, and from 3 it
// is 3 itself. A start past the end gives 0 and raises nothing, unlike operator[]. With the
// largest int as start, any addition to it before the range check would overflow.
TEST(TAVListValPLMHoleSpecSearch, LocateFromAStartInABA) {
  const TAVListValPLMHoleSpec list = ListOf({kA, kB, kA});
  const LocateCase cases[] = {
      {&kA, 1, 1}, {&kA, 2, 3},   {&kA, 3, 3},
      {&kA, 4, 0}, {&kA, 100, 0}, {&kB, 1, 2},
      {&kB, 3, 0}, {&kC, 1, 0},   {&kA, std::numeric_limits<int>::max(), 0},
  };
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "diameter " << c.value->diameter << " from " << c.start);
    EXPECT_EQ(list.Locate(*c.value, c.start), c.expected);
  }
}

TEST(TAVListValPLMHoleSpecSearch, LocateUsesRecordEqualityNotIdentity) {
  // Another object with the same geometry and another count is found.
  const TAVListValPLMHoleSpec list = ListOf({kA, kB});
  EXPECT_EQ(list.Locate(HoleOfDiameter(2.0, 9), 1), 2);
}

// position is what RemoveValue returns: where the record stood before removal, counted from 1, or
// 0 if it was absent.
struct RemoveValueCase {
  const char* name;
  D before;
  const PLMHoleSpec* value;
  int position;
  D after;
};

TEST(TAVListValPLMHoleSpecRemoval, RemoveValueTakesTheLowestOccurrence) {
  const RemoveValueCase cases[] = {
      {"first of two", {1, 2, 1}, &kA, 1, {2, 1}},
      {"middle", {1, 2, 1}, &kB, 2, {1, 1}},
      {"absent", {1, 2, 1}, &kC, 0, {1, 2, 1}},
      {"last", {1, 2, 3}, &kC, 3, {1, 2}},
  };
  for (const RemoveValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    TAVListValPLMHoleSpec list;
    // HoleOfDiameter(1) equals kA, so the lists can be written as plain numbers while the value to
    // remove is one of the constants.
    for (double d : c.before) list.Append(HoleOfDiameter(d));
    EXPECT_EQ(list.RemoveValue(*c.value), c.position);
    EXPECT_EQ(Diameters(list), c.after);
  }
}

// count is the number of records really taken out, which can be smaller than the size of the
// removed list.
struct RemoveListCase {
  const char* name;
  std::vector<PLMHoleSpec> removed;
  int count;
  D after;
};

// Each entry of the argument takes away at most one occurrence. For "A, A, A" the first two
// entries remove both A records and the third finds nothing, so the count is 2 and B stays. An
// entry without a match does not stop the later ones: "C, A" still removes one A.
TEST(TAVListValPLMHoleSpecRemoval, RemoveOfAListFromABA) {
  const RemoveListCase cases[] = {
      {"A", {kA}, 1, {2, 1}},
      {"A, A", {kA, kA}, 2, {2}},
      {"C, A", {kC, kA}, 1, {2, 1}},
      {"A, A, A", {kA, kA, kA}, 2, {2}},
      {"B, B", {kB, kB}, 1, {1, 1}},
      {"A, B, A", {kA, kB, kA}, 3, {}},
      {"empty", {}, 0, {1, 2, 1}},
      // The match lies beyond the removed list's size: the search runs over this list's size.
      {"B alone", {kB}, 1, {1, 1}},
  };
  for (const RemoveListCase& c : cases) {
    SCOPED_TRACE(c.name);
    TAVListValPLMHoleSpec list = ListOf({kA, kB, kA});
    const TAVListValPLMHoleSpec removed = ListOf(c.removed);
    EXPECT_EQ(list.Remove(removed), c.count);
    EXPECT_EQ(Diameters(list), c.after);
    EXPECT_EQ(removed.Size(), static_cast<int>(c.removed.size()));
  }
}

// The argument shrinks while it is being read. Walking it by position would skip records: once A
// at 1 is gone, position 2 of B, A, C is A, and after that removal only B, C remain, so position 3
// is past the end with 2 removed instead of 4.
TEST(TAVListValPLMHoleSpecRemoval, RemoveOfItselfEmptiesTheList) {
  TAVListValPLMHoleSpec list = ListOf({kA, kB, kA, kC});
  EXPECT_EQ(list.Remove(list), 4);
  EXPECT_EQ(list.Size(), 0);
}

TEST(TAVListValPLMHoleSpecRemoval, RemoveOfItselfKeepsRecordsEqualToNothing) {
  // A NaN diameter makes a record unequal even to itself, so nothing can remove it.
  const PLMHoleSpec odd = HoleOfDiameter(std::numeric_limits<double>::quiet_NaN());
  TAVListValPLMHoleSpec list = ListOf({kA, odd, kB});
  // Two, not three: removing a list from itself cannot be shortened to RemoveAll, because the NaN
  // record has to survive.
  EXPECT_EQ(list.Remove(list), 2);
  ASSERT_EQ(list.Size(), 1);
  EXPECT_EQ(list[1].depth, odd.depth);
  // A value unequal to itself can only be NaN. Comparing Diameters with an expected list would
  // fail here for that very reason.
  EXPECT_NE(list[1].diameter, list[1].diameter);
}

TEST(TAVListValPLMHoleSpecRemoval, RemovePositionKeepsLaterRecordsInPlace) {
  TAVListValPLMHoleSpec list = ListOf({kA, kB, kC});
  // The address is taken before the removal, so the check below shows that the third record became
  // the second without being copied or moved.
  const PLMHoleSpec* c = &list[3];
  list.RemovePosition(1);
  EXPECT_EQ(Diameters(list), D({2, 3}));
  EXPECT_EQ(&list[2], c);
  list.RemovePosition(2);
  EXPECT_EQ(Diameters(list), D({2}));
}

// Both modes must leave an empty list that still accepts records; how they differ in memory use is
// not checked.
TEST(TAVListValPLMHoleSpecRemoval, RemoveAllWithEitherMemoryHandling) {
  for (TAVCollec::MemoryHandling memory : {TAVCollec::DontFreeMemory, TAVCollec::FreeMemory}) {
    SCOPED_TRACE(static_cast<int>(memory));
    TAVListValPLMHoleSpec list = ListOf({kA, kB, kC});
    list.RemoveAll(memory);
    EXPECT_EQ(list.Size(), 0);
    list.Append(kB);
    EXPECT_EQ(Diameters(list), D({2}));
  }
}

TEST(TAVListValPLMHoleSpecPositions, OutOfRangeRaisesAndChangesNothing) {
  TAVListValPLMHoleSpec list = ListOf({kA, kB});
  // The calls cover both sides of the valid range 1 to 2, and the cast selects the const
  // operator[]. They share one list, so a call that altered it would show in the check after it.
  const std::vector<std::function<void()>> misuses = {
      [&] { (void)list[0]; },
      [&] { (void)list[3]; },
      [&] { (void)static_cast<const TAVListValPLMHoleSpec&>(list)[-1]; },
      [&] { list.RemovePosition(0); },
      [&] { list.RemovePosition(3); },
  };
  for (size_t i = 0; i < misuses.size(); ++i) {
    SCOPED_TRACE(i);
    // Starting from S_OK makes a call that raises nothing fail the check below.
    HRESULT code = S_OK;
    try {
      misuses[i]();
    } catch (TAVError* error) {
      // The error is thrown as a pointer. Its code is read while cleaner is still in scope, so
      // keep GetCode inside the handler.
      _err_cleaner_ cleaner(error);
      code = error->GetCode();
    }
    EXPECT_EQ(code, E_INVALIDARG);
    EXPECT_EQ(Diameters(list), D({1, 2}));
  }
}

TEST(TAVListValPLMHoleSpecAppend, RecordsKeepTheirAddressAcrossAppends) {
  TAVListValPLMHoleSpec list = ListOf({kA});
  const PLMHoleSpec* first = &list[1];
  // Enough appends to make growing storage relocate its records, which would leave references held
  // by callers dangling.
  for (int i = 0; i < 200; ++i) list.Append(kB);
  EXPECT_EQ(&list[1], first);
  EXPECT_EQ(list.Size(), 201);
}

TEST(TAVListValPLMHoleSpecAppend, AppendingAListToItselfDoublesIt) {
  TAVListValPLMHoleSpec list = ListOf({kA, kB});
  // The number of records to append has to be fixed beforehand: a loop that read Size() at each
  // step would never reach the end, as every append moves it.
  list.Append(list);
  EXPECT_EQ(Diameters(list), D({1, 2, 1, 2}));
}

TEST(TAVListValPLMHoleSpecAppend, AppendOfAListKeepsOrderAfterExistingRecords) {
  TAVListValPLMHoleSpec list = ListOf({kC});
  list.Append(ListOf({kA, kB}));
  EXPECT_EQ(Diameters(list), D({3, 1, 2}));
}

TEST(TAVListValPLMHoleSpecCopy, SelfAssignmentLeavesTheListUnchanged) {
  TAVListValPLMHoleSpec list = ListOf({kA, kB, kA});
  const PLMHoleSpec* second = &list[2];
  TAVListValPLMHoleSpec& self = list;
  EXPECT_EQ(&(list = self), &list);
  EXPECT_EQ(Diameters(list), D({1, 2, 1}));
  // Clearing before copying would destroy the source, and rebuilding would move the records; an
  // unchanged address rules out both.
  EXPECT_EQ(&list[2], second);
}

// Covers a shorter source and an empty one, where left-over old records would show.
TEST(TAVListValPLMHoleSpecCopy, AssignmentReplacesEveryRecord) {
  TAVListValPLMHoleSpec list = ListOf({kC, kC, kC, kC});
  list = ListOf({kA, kB});
  EXPECT_EQ(Diameters(list), D({1, 2}));
  list = TAVListValPLMHoleSpec();
  EXPECT_EQ(list.Size(), 0);
}

// Every way of copying must give records of its own that carry the source's instance counts.
TEST(TAVListValPLMHoleSpecCopy, CopiesAreIndependentAndCarryCounts) {
  const std::vector<
      std::pair<const char*, std::function<TAVListValPLMHoleSpec(const TAVListValPLMHoleSpec&)>>>
      copiers = {
          {"copy constructor",
           [](const TAVListValPLMHoleSpec& s) { return TAVListValPLMHoleSpec(s); }},
          {"assignment",
           [](const TAVListValPLMHoleSpec& s) {
             // Starts with a record of its own, which the assignment has to replace.
             TAVListValPLMHoleSpec copy = ListOf({kC});
             copy = s;
             return copy;
           }},
          {"append",
           [](const TAVListValPLMHoleSpec& s) {
             TAVListValPLMHoleSpec copy;
             copy.Append(s);
             return copy;
           }},
      };
  for (const auto& [name, copier] : copiers) {
    SCOPED_TRACE(name);
    // The counts 2 and 5 differ from each other and from 0, so a lost or swapped count is noticed.
    const TAVListValPLMHoleSpec source = ListOf({HoleOfDiameter(1.0, 2), HoleOfDiameter(2.0, 5)});
    TAVListValPLMHoleSpec copy = copier(source);
    ASSERT_EQ(copy.Size(), 2);
    EXPECT_EQ(copy[1].getNumberOfInstanceCount(), 2);
    EXPECT_EQ(copy[2].getNumberOfInstanceCount(), 5);
    EXPECT_NE(&copy[1], &source[1]);
    // One copied record changes its diameter, the other its count; neither change may reach
    // source.
    copy[1].diameter = 42.0;
    copy[2].incrementInstanceCount();
    EXPECT_EQ(Diameters(source), D({1, 2}));
    // source is const and the getter is not a const member, so the count is read from a temporary
    // copy, which carries it along.
    EXPECT_EQ(PLMHoleSpec(source[2]).getNumberOfInstanceCount(), 5);
  }
}

TEST(TAVListValPLMHoleSpecCopy, WritingThroughTheReferenceChangesTheStoredRecord) {
  TAVListValPLMHoleSpec list = ListOf({kA});
  list[1].diameter = 7.0;
  list[1].incrementInstanceCount();
  EXPECT_EQ(list[1].diameter, 7.0);
  EXPECT_EQ(list[1].getNumberOfInstanceCount(), 1);
  // The search must see the new diameter at once. The count is 1 here and 0 in the searched
  // record, which equality ignores.
  EXPECT_EQ(list.Locate(HoleOfDiameter(7.0), 1), 1);
}

// equal is 1 or 0, so 1 - equal is the answer expected from operator!=.
struct EqualityCase {
  const char* name;
  std::vector<PLMHoleSpec> a;
  std::vector<PLMHoleSpec> b;
  int equal;
};

TEST(TAVListValPLMHoleSpecCompare, EqualWhenEqualRecordsInTheSameOrder) {
  const EqualityCase cases[] = {
      {"same records", {kA, kB}, {kA, kB}, 1},
      {"other order", {kA, kB}, {kB, kA}, 0},
      {"counts differ only", {HoleOfDiameter(1.0, 1)}, {HoleOfDiameter(1.0, 4)}, 1},
      {"longer", {kA, kB}, {kA, kB, kC}, 0},
      {"shorter", {kA, kB, kC}, {kA, kB}, 0},
      {"last differs", {kA, kB, kC}, {kA, kB, kA}, 0},
      {"both empty", {}, {}, 1},
      {"NaN records",
       {HoleOfDiameter(std::numeric_limits<double>::quiet_NaN())},
       {HoleOfDiameter(std::numeric_limits<double>::quiet_NaN())},
       0},
  };
  for (const EqualityCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TAVListValPLMHoleSpec a = ListOf(c.a);
    const TAVListValPLMHoleSpec b = ListOf(c.b);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(a != b, 1 - c.equal);
    // Asking in the other order catches a comparison that walks only the left list and overlooks
    // extra records on the right.
    EXPECT_EQ(b == a, c.equal);
  }
}

TEST(TAVListValPLMHoleSpecCompare, AListEqualsItselfEvenWithUnequalRecords) {
  const TAVListValPLMHoleSpec list =
      ListOf({kA, HoleOfDiameter(std::numeric_limits<double>::quiet_NaN())});
  // The same object must give 1 without its records being compared. Two separate lists holding
  // such a NaN record compare as 0, as the "NaN records" row above shows.
  EXPECT_EQ(list == list, 1);
  EXPECT_EQ(list != list, 0);
}

}  // namespace

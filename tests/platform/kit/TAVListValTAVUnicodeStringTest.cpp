/*
 * Checks a list of strings whose positions run from 1 to Size(). MakeList fills a list through
 * Append, and Contents reads it back as plain strings, so whole lists can be compared in one
 * expectation. Positions outside the list raise an error, which RaisedCode turns into a comparable
 * code.
 */
#include "platform/kit/TAVListValTAVUnicodeString.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/kit/RaisedCode.h"

namespace {

TAVListValTAVUnicodeString MakeList(std::initializer_list<const char*> items) {
  TAVListValTAVUnicodeString list;
  for (const char* item : items) {
    list.Append(TAVUnicodeString(item));
  }
  return list;
}

// Reads through the const operator and copies each narrow text into a std::string, so the result
// stays valid when the list changes later.
std::vector<std::string> Contents(const TAVListValTAVUnicodeString& list) {
  std::vector<std::string> out;
  for (int p = 1; p <= list.Size(); ++p) {
    out.emplace_back(list[p].ConvertToChar());
  }
  return out;
}

using Strings = std::vector<std::string>;

TEST(TAVListValTAVUnicodeString, AppendKeepsCopiesInOrderFromPositionOne) {
  TAVListValTAVUnicodeString list;
  EXPECT_EQ(list.Size(), 0);
  TAVUnicodeString value("a");
  list.Append(value);
  value = "changed";  // the list holds its own copy
  list.Append(TAVUnicodeString("b"));
  EXPECT_EQ(Contents(list), (Strings{"a", "b"}));
  list[2] = "B";  // the reference reaches the entry itself
  EXPECT_EQ(Contents(list), (Strings{"a", "B"}));
}

TEST(TAVListValTAVUnicodeString, AppendListCopiesAllEntriesAndItselfDoubles) {
  TAVListValTAVUnicodeString list = MakeList({"a", "b"});
  list.Append(MakeList({"c"}));
  list.Append(TAVListValTAVUnicodeString());
  EXPECT_EQ(Contents(list), (Strings{"a", "b", "c"}));
  // Source and target are the same list, so the entries to copy must be limited to those present
  // at the start: 3 become 6, and the loop must not chase its own growth.
  list.Append(list);
  EXPECT_EQ(Contents(list), (Strings{"a", "b", "c", "a", "b", "c"}));
  TAVListValTAVUnicodeString empty;
  empty.Append(empty);
  EXPECT_EQ(empty.Size(), 0);
}

TEST(TAVListValTAVUnicodeString, CopiesAreIndependent) {
  TAVListValTAVUnicodeString list = MakeList({"a", "b"});
  TAVListValTAVUnicodeString copy(list);
  TAVListValTAVUnicodeString assigned;
  assigned = list;
  // The source is altered only after both copies exist. Shared storage would show up in them as
  // "x" or as an empty list.
  list[1] = "x";
  list.RemoveAll();
  EXPECT_EQ(Contents(copy), (Strings{"a", "b"}));
  EXPECT_EQ(Contents(assigned), (Strings{"a", "b"}));
}

TEST(TAVListValTAVUnicodeString, Locate) {
  const TAVListValTAVUnicodeString list = MakeList({"k", "v", "k", "w"});
  // The search includes the start position and gives the first match from there, or 0. With "k" at
  // 1 and 3, start 2 gives 3 and start 4 gives 0. A start below 1 acts as 1, one past the end
  // finds nothing, and case matters.
  const struct {
    const char* value;
    int start;
    int expected;
  } cases[] = {
      {"k", 1, 1}, {"k", 2, 3}, {"k", 3, 3}, {"k", 4, 0},  {"w", 1, 4},
      {"w", 5, 0}, {"z", 1, 0}, {"k", 0, 1}, {"k", -3, 1}, {"K", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " from " + std::to_string(c.start));
    EXPECT_EQ(list.Locate(TAVUnicodeString(c.value), c.start), c.expected);
  }
  EXPECT_EQ(list.Locate(TAVUnicodeString("v")), 2);
  EXPECT_EQ(TAVListValTAVUnicodeString().Locate(TAVUnicodeString("k")), 0);
}

TEST(TAVListValTAVUnicodeString, RemovePositionShiftsLaterEntries) {
  TAVListValTAVUnicodeString list = MakeList({"a", "b", "c", "d"});
  list.RemovePosition(2);
  EXPECT_EQ(Contents(list), (Strings{"a", "c", "d"}));
  // Positions count in the list as already shortened: "d" moved from 4 to 3, so this removes the
  // last entry.
  list.RemovePosition(3);
  EXPECT_EQ(Contents(list), (Strings{"a", "c"}));
  list.RemovePosition(1);
  EXPECT_EQ(Contents(list), (Strings{"c"}));
  list.RemoveAll();
  EXPECT_EQ(list.Size(), 0);
  list.Append(TAVUnicodeString("again"));
  EXPECT_EQ(Contents(list), (Strings{"again"}));
}

TEST(TAVListValTAVUnicodeString, PositionsOutsideTheListRaiseInvalidArgAndChangeNothing) {
  TAVListValTAVUnicodeString list = MakeList({"a", "b"});
  const TAVListValTAVUnicodeString& constList = list;
  // 0 and 3 are the nearest positions outside a list of two entries, so they catch a bound that is
  // off by one.
  for (int position : {0, -1, 3, 1000}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(RaisedCode([&] { list[position]; }), E_INVALIDARG);
    EXPECT_EQ(RaisedCode([&] { constList[position]; }), E_INVALIDARG);
    EXPECT_EQ(RaisedCode([&] { list.RemovePosition(position); }), E_INVALIDARG);
  }
  EXPECT_EQ(Contents(list), (Strings{"a", "b"}));
  TAVListValTAVUnicodeString empty;
  EXPECT_EQ(RaisedCode([&] { empty[1]; }), E_INVALIDARG);
}

}  // namespace

/*
 * Implements an owning list over a collection of untyped pointers. Every record enters through
 * Append, which stores a heap copy, and leaves through RemovePosition or DestroyRecords, which
 * delete it. DestroyRecords leaves null slots behind, so a list that lives on must empty records_
 * before it is used again.
 */
#include "lightspecs/TAVListValPLMHoleSpec.h"

TAVListValPLMHoleSpec::TAVListValPLMHoleSpec() : records_(0) {}

TAVListValPLMHoleSpec::TAVListValPLMHoleSpec(int initialSize) : records_(initialSize) {}

TAVListValPLMHoleSpec::TAVListValPLMHoleSpec(int initialSize, int /*ignored*/)
    : records_(initialSize) {}

TAVListValPLMHoleSpec::TAVListValPLMHoleSpec(const TAVListValPLMHoleSpec& other)
    : TAVCollecRoot(), records_(other.Size()) {
  // The destructor does not run for a constructor that throws: free the copies made so far.
  try {
    Append(other);
  } catch (...) {
    DestroyRecords();
    throw;
  }
}

TAVListValPLMHoleSpec::~TAVListValPLMHoleSpec() {
  DestroyRecords();
}

TAVListValPLMHoleSpec& TAVListValPLMHoleSpec::operator=(const TAVListValPLMHoleSpec& other) {
  if (&other == this) return *this;
  DestroyRecords();
  // Without this the new copies would land behind the null slots that DestroyRecords leaves.
  records_.RemoveAll(TAVCollec::DontFreeMemory);
  Append(other);
  return *this;
}

int TAVListValPLMHoleSpec::operator==(const TAVListValPLMHoleSpec& other) const {
  return (*this != other) == 0 ? 1 : 0;
}

int TAVListValPLMHoleSpec::operator!=(const TAVListValPLMHoleSpec& other) const {
  // Besides saving work, this makes a list holding a NaN record equal to itself, although the loop
  // below would report a difference.
  if (&other == this) return 0;
  const int size = Size();
  if (size != other.Size()) return 1;
  for (int p = 1; p <= size; ++p) {
    if (*At(p) != *other.At(p)) return 1;
  }
  return 0;
}

PLMHoleSpec& TAVListValPLMHoleSpec::operator[](int position) {
  return *At(position);
}

const PLMHoleSpec& TAVListValPLMHoleSpec::operator[](int position) const {
  return *At(position);
}

void TAVListValPLMHoleSpec::Append(const TAVListValPLMHoleSpec& other) {
  // Taken before the first append so that appending a list to itself doubles it once.
  const int count = other.Size();
  for (int p = 1; p <= count; ++p) Append(*other.At(p));
}

void TAVListValPLMHoleSpec::Append(const PLMHoleSpec& value) {
  // Until its slot exists, the copy belongs to this function alone, so a failing append must
  // delete it here.
  PLMHoleSpec* copy = new PLMHoleSpec(value);
  try {
    records_.Append(copy);
  } catch (...) {
    delete copy;
    throw;
  }
}

int TAVListValPLMHoleSpec::Locate(const PLMHoleSpec& value, int start) const {
  const int size = Size();
  for (int p = start; p <= size; ++p) {
    if (*At(p) == value) return p;
  }
  return 0;
}

int TAVListValPLMHoleSpec::Remove(const TAVListValPLMHoleSpec& other) {
  if (&other == this) {
    // Reading the argument by position while removing from it would skip records.
    const TAVListValPLMHoleSpec snapshot(other);
    // The snapshot is a different object, so this call goes straight to the loop below and the
    // recursion ends after one step.
    return Remove(snapshot);
  }
  const int count = other.Size();
  int removed = 0;
  for (int i = 1; i <= count; ++i) {
    // Each search restarts at 1 because removals shift later records. Removing [A, C, A] from [A,
    // A, B] destroys both A, finds no C, leaves [B] and returns 2.
    const int found = Locate(*other.At(i), 1);
    if (found == 0) continue;
    RemovePosition(found);
    ++removed;
  }
  return removed;
}

void TAVListValPLMHoleSpec::RemoveAll(TAVCollec::MemoryHandling memory) {
  DestroyRecords();
  records_.RemoveAll(memory);
}

void TAVListValPLMHoleSpec::RemovePosition(int position) {
  // Fetched first, since the slot is gone after the next step; a position out of range raises
  // here, before anything has changed.
  PLMHoleSpec* record = At(position);
  records_.RemovePosition(position);
  delete record;
}

int TAVListValPLMHoleSpec::RemoveValue(const PLMHoleSpec& value) {
  const int found = Locate(value, 1);
  // value may refer to a record of this list: it is last read by Locate, before the deletion. The
  // caller's reference is dead afterwards if that record was the one removed.
  if (found != 0) RemovePosition(found);
  return found;
}

int TAVListValPLMHoleSpec::Size() const {
  return records_.Size();
}

PLMHoleSpec* TAVListValPLMHoleSpec::At(int position) const {
  return static_cast<PLMHoleSpec*>(records_[position]);
}

void TAVListValPLMHoleSpec::DestroyRecords() {
  // Each slot is cleared as its record goes, so no slot ever points to a destroyed record.
  for (int p = Size(); p >= 1; --p) {
    delete At(p);
    records_[p] = nullptr;
  }
}

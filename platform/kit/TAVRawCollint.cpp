/*
 * Keeps a growable array of int values whose positions count from 1, delegating growth, copying
 * and removal to the slot templates shared with the pointer collection. Those templates change
 * slots_, size_ and capacity_ together, so the three stay consistent.
 */
#include "platform/kit/TAVRawCollint.h"

#include "platform/kit/detail/TAVSlotStorage.h"

namespace {
constexpr const char* kOwner = "TAVRawCollint";
}

TAVRawCollint::TAVRawCollint(int initialSize) {
  if (initialSize > 0) {
    Reserve(initialSize);
  }
}

TAVRawCollint::TAVRawCollint(const TAVRawCollint& other) {
  varnex::detail::CopySlots(slots_, size_, capacity_, other.slots_, other.size_);
}

TAVRawCollint& TAVRawCollint::operator=(const TAVRawCollint& other) {
  if (this != &other) {
    varnex::detail::CopySlots(slots_, size_, capacity_, other.slots_, other.size_);
  }
  return *this;
}

TAVRawCollint::~TAVRawCollint() {
  delete[] slots_;
}

int TAVRawCollint::Append(int value) {
  // Growth from empty goes 0, 4, 8, 16 slots, and a reference taken earlier dangles once the array
  // moves.
  return varnex::detail::AppendSlot(slots_, size_, capacity_, value);
}

int TAVRawCollint::operator[](int position) const {
  varnex::detail::CheckPosition(kOwner, position, size_);
  return slots_[position - 1];
}

int& TAVRawCollint::operator[](int position) {
  varnex::detail::CheckPosition(kOwner, position, size_);
  return slots_[position - 1];
}

void TAVRawCollint::RemovePosition(int position) {
  // Removing position 2 from 5, 7, 9 moves one slot and leaves 5, 9 with capacity unchanged.
  varnex::detail::RemoveSlot(kOwner, slots_, size_, position);
}

void TAVRawCollint::RemoveAll(TAVCollec::MemoryHandling memory) {
  varnex::detail::ClearSlots(slots_, size_, capacity_, memory == TAVCollec::FreeMemory);
}

void TAVRawCollint::Reserve(int capacity) {
  varnex::detail::ReserveSlots(slots_, size_, capacity_, capacity);
}

/*
 * Keeps a growable array of untyped pointers whose positions count from 1. The shared slot
 * templates do the storage work and update slots_, size_ and capacity_ together through
 * references. Element access passes a range check before position - 1 becomes the array index.
 */
#include "platform/kit/TAVRawCollPV.h"

#include "platform/kit/detail/TAVSlotStorage.h"

namespace {
constexpr const char* kOwner = "TAVRawCollPV";
}

TAVRawCollPV::TAVRawCollPV(int initialSize) {
  if (initialSize > 0) {
    Reserve(initialSize);
  }
}

TAVRawCollPV::TAVRawCollPV(const TAVRawCollPV& other) {
  // The members are still null, 0 and 0 here, so a non-empty source gets storage for exactly its
  // size, not its capacity.
  varnex::detail::CopySlots(slots_, size_, capacity_, other.slots_, other.size_);
}

TAVRawCollPV& TAVRawCollPV::operator=(const TAVRawCollPV& other) {
  if (this != &other) {
    varnex::detail::CopySlots(slots_, size_, capacity_, other.slots_, other.size_);
  }
  return *this;
}

TAVRawCollPV::~TAVRawCollPV() {
  delete[] slots_;
}

int TAVRawCollPV::Append(void* pointer) {
  return varnex::detail::AppendSlot(slots_, size_, capacity_, pointer);
}

void* TAVRawCollPV::operator[](int position) const {
  varnex::detail::CheckPosition(kOwner, position, size_);
  return slots_[position - 1];
}

// The reference points into slots_, so an Append that grows the storage leaves it dangling.
void*& TAVRawCollPV::operator[](int position) {
  varnex::detail::CheckPosition(kOwner, position, size_);
  return slots_[position - 1];
}

void TAVRawCollPV::RemovePosition(int position) {
  varnex::detail::RemoveSlot(kOwner, slots_, size_, position);
}

void TAVRawCollPV::RemoveAll(TAVCollec::MemoryHandling memory) {
  varnex::detail::ClearSlots(slots_, size_, capacity_, memory == TAVCollec::FreeMemory);
}

int TAVRawCollPV::Locate(const void* pointer, int start) const {
  // A start beyond size_ skips the loop and gives 0.
  for (int p = start < 1 ? 1 : start; p <= size_; ++p) {
    if (slots_[p - 1] == pointer) {
      return p;
    }
  }
  return 0;
}

void TAVRawCollPV::Reserve(int capacity) {
  varnex::detail::ReserveSlots(slots_, size_, capacity_, capacity);
}

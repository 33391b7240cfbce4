#pragma once

#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "platform/kit/TAVError.h"

// Slot storage shared by the raw collections: a heap array of trivially copyable slots with a
// size and a capacity, positions counted from 1.
namespace varnex::detail {

// Raises E_INVALIDARG unless 1 <= position <= size.
inline void CheckPosition(const char* owner, int position, int size) {
  if (position < 1 || position > size) {
    TAV_RAISE(E_INVALIDARG, std::string(owner) + ": position " + std::to_string(position) +
                                " outside 1.." + std::to_string(size));
  }
}

// Makes room for at least capacity slots, keeping the first size ones; raises E_OUTOFMEMORY when
// the storage cannot be had.
template <typename T>
void ReserveSlots(T*& slots, int size, int& capacity, int wanted) {
  if (wanted <= capacity) {
    return;
  }
  T* grown = new (std::nothrow) T[static_cast<unsigned>(wanted)];
  if (grown == nullptr) {
    TAV_RAISE(E_OUTOFMEMORY, "collection storage of " + std::to_string(wanted) + " slots");
  }
  if (size > 0) {
    std::memcpy(grown, slots, sizeof(T) * static_cast<unsigned>(size));
  }
  delete[] slots;
  slots = grown;
  capacity = wanted;
}

// Adds value as the last slot, doubling the storage when full; gives the new size.
template <typename T>
int AppendSlot(T*& slots, int& size, int& capacity, T value) {
  if (size == INT_MAX) {
    TAV_RAISE(E_OUTOFMEMORY, "collection full");
  }
  if (size == capacity) {
    const int doubled = capacity > INT_MAX / 2 ? INT_MAX : capacity * 2;
    ReserveSlots(slots, size, capacity, doubled < 4 ? 4 : doubled);
  }
  slots[size] = value;
  return ++size;
}

template <typename T>
void RemoveSlot(const char* owner, T* slots, int& size, int position) {
  CheckPosition(owner, position, size);
  const auto later = static_cast<unsigned>(size - position);
  if (later > 0) {
    std::memmove(slots + (position - 1), slots + position, sizeof(T) * later);
  }
  --size;
}

// Replaces the target's slots with a copy of the source's; the storage is sized for them alone
// when it has to grow.
template <typename T>
void CopySlots(T*& slots, int& size, int& capacity, const T* from, int fromSize) {
  if (fromSize > capacity) {
    T* fresh = new (std::nothrow) T[static_cast<unsigned>(fromSize)];
    if (fresh == nullptr) {
      TAV_RAISE(E_OUTOFMEMORY, "collection storage of " + std::to_string(fromSize) + " slots");
    }
    delete[] slots;
    slots = fresh;
    capacity = fromSize;
  }
  if (fromSize > 0) {
    std::memcpy(slots, from, sizeof(T) * static_cast<unsigned>(fromSize));
  }
  size = fromSize;
}

template <typename T>
void ClearSlots(T*& slots, int& size, int& capacity, bool freeMemory) {
  size = 0;
  if (freeMemory) {
    delete[] slots;
    slots = nullptr;
    capacity = 0;
  }
}

}  // namespace varnex::detail

#pragma once

#include "platform/kit/TAVCollec.h"
#include "platform/kit/TAVCollecRoot.h"
#include "platform/kit/VarnexPlatformExport.h"

// Slots of int, positions 1 to Size(). A position outside 1..Size() raises a TAVError
// (E_INVALIDARG) instead of touching memory.
class VARNEX_PLATFORM_API TAVRawCollint : public TAVCollecRoot {
 public:
  // Empty; initialSize sizes the first storage as for TAVRawCollPV.
  explicit TAVRawCollint(int initialSize = 0);
  TAVRawCollint(const TAVRawCollint& other);
  TAVRawCollint& operator=(const TAVRawCollint& other);
  virtual ~TAVRawCollint();

  int Size() const { return size_; }
  // Adds a last slot holding value; gives the new size.
  int Append(int value);
  int operator[](int position) const;
  int& operator[](int position);
  // Removes the slot at position; later slots shift down one position.
  void RemovePosition(int position);
  // Empties the collection; FreeMemory also gives the slot storage back.
  void RemoveAll(TAVCollec::MemoryHandling memory = TAVCollec::DontFreeMemory);

 private:
  void Reserve(int capacity);
  int* slots_ = nullptr;
  int size_ = 0;
  int capacity_ = 0;
};

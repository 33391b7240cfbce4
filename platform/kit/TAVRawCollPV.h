#pragma once

#include "platform/kit/TAVCollec.h"
#include "platform/kit/TAVCollecRoot.h"
#include "platform/kit/VarnexPlatformExport.h"

// Slots of untyped pointers, positions 1 to Size(). The collection never owns what the slots point
// to. A position outside 1..Size() raises a TAVError (E_INVALIDARG) instead of touching memory.
class VARNEX_PLATFORM_API TAVRawCollPV : public TAVCollecRoot {
 public:
  // Empty; initialSize (0 or the number of slots about to be appended) sizes the first storage; a
  // negative one is taken as 0. Storage that cannot be had raises a TAVError (E_OUTOFMEMORY), here
  // and wherever the collection grows.
  explicit TAVRawCollPV(int initialSize = 0);
  TAVRawCollPV(const TAVRawCollPV& other);
  TAVRawCollPV& operator=(const TAVRawCollPV& other);
  // Frees the slots, never the objects pointed to.
  virtual ~TAVRawCollPV();

  int Size() const { return size_; }
  // Adds a last slot; gives the new size.
  int Append(void* pointer);
  void* operator[](int position) const;
  void*& operator[](int position);
  // Removes the slot at position; later slots shift down one position.
  void RemovePosition(int position);
  // Empties the collection; FreeMemory also gives the slot storage back.
  void RemoveAll(TAVCollec::MemoryHandling memory = TAVCollec::DontFreeMemory);
  // First position at or after start whose slot holds pointer; 0 when none. A start below 1
  // searches from 1.
  int Locate(const void* pointer, int start = 1) const;

 private:
  void Reserve(int capacity);
  void** slots_ = nullptr;
  int size_ = 0;
  int capacity_ = 0;
};

#pragma once

#include "lightspecs/PLMHoleSpec.h"
#include "module/VarnexExport.h"
#include "platform/kit/TAVCollec.h"
#include "platform/kit/TAVCollecRoot.h"
#include "platform/kit/TAVRawCollPV.h"

// A value list of hole records, positions 1 to Size(). The list owns a heap copy of every record
// it is given; records never move once stored, so a reference from operator[] stays valid until
// that record is removed, the list is emptied or assigned, or the list ends. Records are compared
// with PLMHoleSpec::operator==, the record of this list on the left. A position outside 1..Size()
// raises the collection kit's TAVError (E_INVALIDARG).
class VARNEX_API TAVListValPLMHoleSpec : public TAVCollecRoot {
 public:
  // An empty list.
  TAVListValPLMHoleSpec();
  // An empty list whose slot storage is first sized for initialSize records (a size hint only).
  explicit TAVListValPLMHoleSpec(int initialSize);
  // As the one-int constructor; the second int is ignored.
  TAVListValPLMHoleSpec(int initialSize, int ignored);
  // A copy of every record of other, in order, instance counts included.
  TAVListValPLMHoleSpec(const TAVListValPLMHoleSpec& other);
  // Destroys the records, last to first.
  ~TAVListValPLMHoleSpec();

  // Replaces the records by copies of other's; does nothing when other is this list.
  TAVListValPLMHoleSpec& operator=(const TAVListValPLMHoleSpec& other);

  // 1 when both lists hold equal records in the same order (a list equals itself), else 0.
  int operator==(const TAVListValPLMHoleSpec& other) const;
  // 1 exactly when operator== gives 0.
  int operator!=(const TAVListValPLMHoleSpec& other) const;

  // The stored record at position (1..Size()); writes go to the record in the list.
  PLMHoleSpec& operator[](int position);
  const PLMHoleSpec& operator[](int position) const;

  // Appends a copy of each record of other, in order; other may be this list (it then doubles).
  void Append(const TAVListValPLMHoleSpec& other);
  // Appends a copy of value.
  void Append(const PLMHoleSpec& value);

  // First position from start (at least 1) up to Size() whose record equals value; 0 when none,
  // at once when start is beyond Size().
  int Locate(const PLMHoleSpec& value, int start = 1) const;

  // For each record of other, in order, destroys the first equal record of this list; gives the
  // number destroyed. Given this very list, it works from a copy taken first, so every record that
  // equals itself is removed (a record with a NaN diameter or depth equals nothing and stays).
  int Remove(const TAVListValPLMHoleSpec& other);
  // Destroys every record, last to first, then empties the slots with memory passed on unchanged.
  void RemoveAll(TAVCollec::MemoryHandling memory);
  // Destroys the record at position (1..Size()); later records move down one position.
  void RemovePosition(int position);
  // Destroys the first record equal to value and gives its position; 0, nothing changed, if none.
  int RemoveValue(const PLMHoleSpec& value);

  // The number of records.
  int Size() const;

 private:
  PLMHoleSpec* At(int position) const;
  void DestroyRecords();

  TAVRawCollPV records_;
};

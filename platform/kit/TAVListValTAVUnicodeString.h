#pragma once

#include <vector>

#include "platform/kit/TAVCollecRoot.h"
#include "platform/kit/TAVUnicodeString.h"
#include "platform/kit/VarnexPlatformExport.h"

// A list of string copies, positions 1 to Size(). A position outside 1..Size() given to
// operator[] or RemovePosition raises a TAVError (E_INVALIDARG).
class VARNEX_PLATFORM_API TAVListValTAVUnicodeString : public TAVCollecRoot {
 public:
  TAVListValTAVUnicodeString();
  TAVListValTAVUnicodeString(const TAVListValTAVUnicodeString& other);
  TAVListValTAVUnicodeString& operator=(const TAVListValTAVUnicodeString& other);
  ~TAVListValTAVUnicodeString();

  // A copy of value at the end.
  void Append(const TAVUnicodeString& value);
  // Copies of all entries of other, in order; other may be this list (it then doubles).
  void Append(const TAVListValTAVUnicodeString& other);
  int Size() const;
  TAVUnicodeString& operator[](int position);
  const TAVUnicodeString& operator[](int position) const;
  // First position at or after start whose entry equals value; 0 when there is none. A start
  // below 1 searches from 1.
  int Locate(const TAVUnicodeString& value, int start = 1) const;
  // Removes the entry at position; later entries shift down one position.
  void RemovePosition(int position);
  void RemoveAll();

 private:
  std::vector<TAVUnicodeString> items_;
};

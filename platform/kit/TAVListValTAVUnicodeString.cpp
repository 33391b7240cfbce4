/*
 * Keeps string copies in a vector and presents them by positions from 1, shifting by one at each
 * access. Indexing and removal go through CheckPosition first, which raises instead of returning
 * on a bad position, while Locate reports a miss as 0, which is no entry's position.
 */
#include "platform/kit/TAVListValTAVUnicodeString.h"

#include <cstddef>
#include <string>

#include "platform/kit/TAVError.h"

namespace {

void CheckPosition(int position, std::size_t size) {
  // Testing below 1 first keeps a negative position from wrapping to a huge number in the cast. An
  // empty list rejects every position.
  if (position < 1 || static_cast<std::size_t>(position) > size) {
    TAV_RAISE(E_INVALIDARG, "TAVListValTAVUnicodeString: position " + std::to_string(position) +
                                " outside 1.." + std::to_string(size));
  }
}

}  // namespace

TAVListValTAVUnicodeString::TAVListValTAVUnicodeString() = default;

TAVListValTAVUnicodeString::TAVListValTAVUnicodeString(const TAVListValTAVUnicodeString& other) =
    default;

TAVListValTAVUnicodeString& TAVListValTAVUnicodeString::operator=(
    const TAVListValTAVUnicodeString& other) = default;

TAVListValTAVUnicodeString::~TAVListValTAVUnicodeString() = default;

void TAVListValTAVUnicodeString::Append(const TAVUnicodeString& value) {
  items_.push_back(value);
}

void TAVListValTAVUnicodeString::Append(const TAVListValTAVUnicodeString& other) {
  // Counted before growing and reserved up front, so appending the list to itself copies each
  // entry once and no reference into the storage goes stale.
  const std::size_t count = other.items_.size();
  const std::size_t needed = items_.size() + count;
  if (needed > items_.capacity()) {
    // Asking for at least double the capacity keeps repeated small appends from reallocating each
    // time: a full list of capacity 8 asks for 16 to take 3 more, and for 28 to take 20.
    items_.reserve(needed > 2 * items_.capacity() ? needed : 2 * items_.capacity());
  }
  for (std::size_t k = 0; k < count; ++k) {
    items_.push_back(other.items_[k]);
  }
}

int TAVListValTAVUnicodeString::Size() const {
  return static_cast<int>(items_.size());
}

TAVUnicodeString& TAVListValTAVUnicodeString::operator[](int position) {
  CheckPosition(position, items_.size());
  return items_[static_cast<std::size_t>(position - 1)];
}

const TAVUnicodeString& TAVListValTAVUnicodeString::operator[](int position) const {
  CheckPosition(position, items_.size());
  return items_[static_cast<std::size_t>(position - 1)];
}

int TAVListValTAVUnicodeString::Locate(const TAVUnicodeString& value, int start) const {
  // Start 3 begins at index 2; a start past the end skips the loop and gives 0.
  for (std::size_t k = start < 1 ? 0 : static_cast<std::size_t>(start - 1); k < items_.size();
       ++k) {
    if (items_[k] == value) {
      return static_cast<int>(k + 1);
    }
  }
  return 0;
}

void TAVListValTAVUnicodeString::RemovePosition(int position) {
  CheckPosition(position, items_.size());
  items_.erase(items_.begin() + (position - 1));
}

void TAVListValTAVUnicodeString::RemoveAll() {
  // Destroys the entries but leaves the vector's capacity for refilling.
  items_.clear();
}

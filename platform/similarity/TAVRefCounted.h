#pragma once

#include <atomic>

// The reference count of an engine object implementing Interface (a TAVIUnknown): a new object
// starts at 1 and ends, through its virtual destructor, when Release brings the count to 0.
template <class Interface>
class TAVRefCounted : public Interface {
 public:
  unsigned long AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  unsigned long Release() override {
    const unsigned long left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  TAVRefCounted() = default;
  ~TAVRefCounted() override = default;

 private:
  std::atomic<unsigned long> count_{1};
};

#include "platform/scene/TAVRep.h"

#include <atomic>

namespace {
// Process-wide so that tests can prove every rep is ended exactly once, whichever thread ends it.
std::atomic<long> liveCount{0};
}  // namespace

TAVRep::TAVRep() {
  liveCount.fetch_add(1, std::memory_order_relaxed);
}

TAVRep::~TAVRep() {
  if (parent_ != nullptr) parent_->ForgetChild(this);
  liveCount.fetch_sub(1, std::memory_order_relaxed);
}

HRESULT TAVRep::AddChild(TAVRep* /*child*/) {
  return E_INVALIDARG;
}

void TAVRep::Empty() {}

void TAVRep::Destroy() {
  delete this;
}

TAVRep* TAVRep::GetChild(int /*index*/) const {
  return nullptr;
}

void TAVRep::ForgetChild(TAVRep* /*child*/) {}

long TAVRep::GetLiveCount() {
  return liveCount.load(std::memory_order_relaxed);
}

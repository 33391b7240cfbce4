#pragma once

#include <memory>

#include "platform/scene/TAVRep.h"

// The deleter of TAVRepPtr: ends a representation through its destroy operation, as the kit
// requires; a null pointer is left alone.
struct TAVRepDestroy {
  // Calls rep->Destroy() when rep is not null.
  void operator()(TAVRep* rep) const noexcept {
    if (rep != nullptr) rep->Destroy();
  }
};

// Sole owner of one representation of kind T (TAVRep or a kind derived from it): ends it with
// Destroy() when the pointer is reset or goes out of scope. release() hands the rep back.
template <class T = TAVRep>
using TAVRepPtr = std::unique_ptr<T, TAVRepDestroy>;

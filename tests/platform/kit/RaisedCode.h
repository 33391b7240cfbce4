#pragma once

#include <optional>

#include "platform/kit/TAVError.h"

// The code of the TAVError that action raises, or nothing when it raises none. The error is taken
// by a cleaner as a protected region's catch would, so leak checking sees it freed.
template <typename Action>
std::optional<HRESULT> RaisedCode(Action&& action) {
  try {
    action();
  } catch (TAVError* error) {
    _err_cleaner_ cleaner(error);
    return error->GetCode();
  }
  return std::nullopt;
}

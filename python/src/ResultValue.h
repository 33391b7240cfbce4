#pragma once

#include <utility>

#include "varnex/Result.h"

namespace varnex::python {

// The value of result, moved out; throws Error (a LibraryError or one derived from it) with the
// library's message when there is none. Safe to call without the GIL: the exception is turned into
// a Python one after the GIL is taken back.
template <typename Error, typename T>
T valueOr(varnex::Result<T>&& result) {
  if (!result.ok()) throw Error(result.error());
  return std::move(result).value();
}

}  // namespace varnex::python

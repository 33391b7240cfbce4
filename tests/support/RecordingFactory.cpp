/*
 * A reference-counted factory that forwards creation to its engine, which must therefore outlive
 * it.
 */
#include "support/RecordingFactory.h"

#include <utility>

#include "support/RecordingEngine.h"

namespace varnex::testing {

RecordingFactory::RecordingFactory(std::string label, RecordingEngine& engine)
    : label_(std::move(label)), engine_(engine) {}

unsigned long RecordingFactory::AddRef() {
  return ++count_;
}

unsigned long RecordingFactory::Release() {
  engine_.Log().Add(label_ + " Release");
  // The new count is kept in a local because members may not be read after delete this.
  const unsigned long left = --count_;
  if (left == 0) delete this;
  return left;
}

HRESULT RecordingFactory::CreateSimilarSpecifications(TAVISimilarSpecifications** specs) {
  return engine_.CreateSpecifications(label_, specs);
}

}  // namespace varnex::testing

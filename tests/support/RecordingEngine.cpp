/*
 * Supplies factories and specification sets on demand, counting every request so that a chosen one
 * can be made to fail. Provide hands out a factory, which passes its creation calls back to
 * CreateSpecifications here, so the numbering spans all factories.
 */
#include "support/RecordingEngine.h"

#include "support/RecordingFactory.h"

namespace varnex::testing {

RecordingEngine::RecordingEngine(EventLog& log)
    : log_(log), override_([this] { return Provide(); }) {}

void RecordingEngine::FailCreateCall(int n, HRESULT code, bool giveSetAnyway) {
  failCreateCall_ = n;
  failCreateCode_ = code;
  giveSetAnyway_ = giveSetAnyway;
}

TAVISimilarFactory* RecordingEngine::Provide() {
  // Calls count from 1, so the default 0 in failFactoryCall_ matches none. A failed call uses up
  // no factory number: if call 1 fails, call 2 gives factory#1.
  ++factoryCalls_;
  if (factoryCalls_ == failFactoryCall_) {
    log_.Add("GetSimilarFactory -> none");
    return nullptr;
  }
  const std::string label = "factory#" + std::to_string(++factoriesMade_);
  log_.Add("GetSimilarFactory -> " + label);
  return new RecordingFactory(label, *this);
}

HRESULT RecordingEngine::CreateSpecifications(const std::string& factoryLabel,
                                              TAVISimilarSpecifications** specs) {
  ++createCalls_;
  const bool fail = createCalls_ == failCreateCall_;
  if (fail && !giveSetAnyway_) {
    log_.Add(factoryLabel + " CreateSimilarSpecifications -> failed");
    if (specs != nullptr) *specs = nullptr;
    return failCreateCode_;
  }
  if (specs == nullptr) return E_POINTER;
  const int number = ++setsMade_;
  auto* made = new RecordingSpecifications("specs#" + std::to_string(number), &log_);
  log_.Add(factoryLabel + " CreateSimilarSpecifications -> " + made->Label() +
           (fail ? " (with failure code)" : ""));
  if (onCreate_) onCreate_(*made, number);
  *specs = made;
  // With giveSetAnyway the set has already been stored in specs when the failure code is returned.
  return fail ? failCreateCode_ : S_OK;
}

}  // namespace varnex::testing

#pragma once

#include <functional>
#include <string>

#include "platform/similarity/TAVISimilarSpecifications.h"
#include "platform/similarity/TAVSimilarFactoryProvider.h"
#include "platform/testing/TAVSimilarFactoryOverride.h"
#include "support/EventLog.h"
#include "support/RecordingSpecifications.h"

namespace varnex::testing {

// Installs, for its lifetime, a factory provider that makes RecordingFactory objects, and counts
// and logs what they make:
//   "GetSimilarFactory -> factory#1"   or   "GetSimilarFactory -> none"
//   "factory#1 CreateSimilarSpecifications -> specs#1"   or   "... -> failed"
// Factories and sets are numbered from 1 in the order they are made, over the whole test.
class RecordingEngine {
 public:
  explicit RecordingEngine(EventLog& log);
  RecordingEngine(const RecordingEngine&) = delete;
  RecordingEngine& operator=(const RecordingEngine&) = delete;

  // The n-th GetSimilarFactory call (1-based) gives no factory.
  void FailFactoryCall(int n) { failFactoryCall_ = n; }
  // The n-th CreateSimilarSpecifications call fails with code; with giveSetAnyway it still hands
  // out a set (which the caller then owns).
  void FailCreateCall(int n, HRESULT code = E_FAIL, bool giveSetAnyway = false);
  // Runs on every set made, with its number, before it is handed out: fill or hook it here.
  void OnCreate(std::function<void(RecordingSpecifications&, int number)> onCreate) {
    onCreate_ = std::move(onCreate);
  }

  int FactoryCalls() const { return factoryCalls_; }
  int CreateCalls() const { return createCalls_; }
  EventLog& Log() { return log_; }

  // Used by RecordingFactory.
  HRESULT CreateSpecifications(const std::string& factoryLabel, TAVISimilarSpecifications** specs);

 private:
  TAVISimilarFactory* Provide();

  EventLog& log_;
  int factoryCalls_ = 0;
  int factoriesMade_ = 0;
  int createCalls_ = 0;
  int setsMade_ = 0;
  int failFactoryCall_ = 0;
  int failCreateCall_ = 0;
  HRESULT failCreateCode_ = E_FAIL;
  bool giveSetAnyway_ = false;
  std::function<void(RecordingSpecifications&, int)> onCreate_;
  TAVSimilarFactoryOverride override_;  // last: installed once the state above exists
};

}  // namespace varnex::testing

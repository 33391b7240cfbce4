#pragma once

#include <atomic>
#include <string>

#include "platform/similarity/TAVISimilarFactory.h"

namespace varnex::testing {

class RecordingEngine;

// A factory whose sets come from its RecordingEngine (which numbers, logs and may fail them).
// Logs "<label> Release".
class RecordingFactory : public TAVISimilarFactory {
 public:
  RecordingFactory(std::string label, RecordingEngine& engine);

  unsigned long AddRef() override;
  unsigned long Release() override;
  HRESULT CreateSimilarSpecifications(TAVISimilarSpecifications** specs) override;

 private:
  ~RecordingFactory() override = default;

  std::atomic<unsigned long> count_{1};
  std::string label_;
  RecordingEngine& engine_;
};

}  // namespace varnex::testing

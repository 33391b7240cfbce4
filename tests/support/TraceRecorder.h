#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/services/IPS_Trace.h"

namespace varnex::testing {

// Takes every IPS_Trace message, as formatted, for its lifetime.
class TraceRecorder {
 public:
  TraceRecorder();
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  std::vector<std::string> Messages() const;
  // The messages that contain part, in order.
  std::vector<std::string> With(const std::string& part) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  IPS_TraceCapture capture_;  // last: installed once the storage exists, removed first
};

}  // namespace varnex::testing

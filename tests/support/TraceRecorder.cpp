/*
 * Appends each captured message to messages_ under mutex_, so messages may arrive on other threads
 * while a test reads a copy.
 */
#include "support/TraceRecorder.h"

namespace varnex::testing {

TraceRecorder::TraceRecorder()
    : capture_([this](std::string_view message) {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.emplace_back(message);
      }) {}

std::vector<std::string> TraceRecorder::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<std::string> TraceRecorder::With(const std::string& part) const {
  std::vector<std::string> out;
  // Searches the copy that Messages() makes; locking mutex_ here as well would deadlock, as
  // std::mutex is not recursive.
  for (const std::string& message : Messages()) {
    if (message.find(part) != std::string::npos) out.push_back(message);
  }
  return out;
}

}  // namespace varnex::testing

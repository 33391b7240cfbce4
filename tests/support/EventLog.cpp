/*
 * Searches the recorded events by linear scan: With copies out the events that contain a
 * substring, while IndexOf wants the whole text equal.
 */
#include "support/EventLog.h"

namespace varnex::testing {

std::vector<std::string> EventLog::With(const std::string& part) const {
  std::vector<std::string> out;
  for (const std::string& event : events_) {
    if (event.find(part) != std::string::npos) out.push_back(event);
  }
  return out;
}

int EventLog::IndexOf(const std::string& event) const {
  for (std::size_t i = 0; i < events_.size(); ++i) {
    if (events_[i] == event) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace varnex::testing

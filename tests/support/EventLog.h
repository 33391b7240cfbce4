#pragma once

#include <string>
#include <vector>

namespace varnex::testing {

// An ordered record of what the test doubles saw (creations, calls, releases), shared by all the
// doubles of one test so that the order across objects can be asserted.
class EventLog {
 public:
  void Add(std::string event) { events_.push_back(std::move(event)); }
  const std::vector<std::string>& Events() const { return events_; }
  // The events that contain part, in order.
  std::vector<std::string> With(const std::string& part) const;
  // Position of the first event equal to event, or -1.
  int IndexOf(const std::string& event) const;
  void Clear() { events_.clear(); }

 private:
  std::vector<std::string> events_;
};

}  // namespace varnex::testing

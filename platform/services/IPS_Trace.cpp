#include "platform/services/IPS_Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace {

// The installed sink. Recursive so that a sink may itself trace without deadlocking.
struct SinkSlot {
  std::recursive_mutex mutex;
  IPS_TraceCapture::Sink sink;
};

// Never destroyed, so that traces from other objects' static destructors stay safe.
SinkSlot& Slot() {
  static auto* slot = new SinkSlot;
  return *slot;
}

bool TraceToStderr() {
  const char* value = std::getenv("VARNEX_TRACE");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// vsnprintf into a string sized by a first call; false when the format cannot be applied.
bool Format(std::string& out, const char* format, std::va_list args) {
  char local[256];
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(local, sizeof local, format, args);
  bool ok = n >= 0;
  if (ok && n < static_cast<int>(sizeof local)) {
    out.assign(local, static_cast<std::size_t>(n));
  } else if (ok) {
    out.resize(static_cast<std::size_t>(n) + 1);
    ok = std::vsnprintf(out.data(), out.size(), format, again) == n;
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return ok;
}

}  // namespace

void IPS_Trace::Debug(const char* format, ...) {
  if (format == nullptr) {
    return;
  }
  SinkSlot& slot = Slot();
  bool hasSink = false;
  {
    std::lock_guard<std::recursive_mutex> lock(slot.mutex);
    hasSink = static_cast<bool>(slot.sink);
  }
  // Formatting costs more than the check: skip it when nobody listens.
  if (!hasSink && !TraceToStderr()) {
    return;
  }
  std::string message;
  std::va_list args;
  va_start(args, format);
  const bool formatted = Format(message, format, args);
  va_end(args);
  if (!formatted) {
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(slot.mutex);
  if (slot.sink) {
    // A copy, so that a sink which installs or ends a capture does not replace itself mid-call.
    const IPS_TraceCapture::Sink sink = slot.sink;
    sink(message);
    return;
  }
  if (TraceToStderr()) {
    if (message.empty() || message.back() != '\n') {
      message.push_back('\n');
    }
    std::fwrite(message.data(), 1, message.size(), stderr);
  }
}

IPS_TraceCapture::IPS_TraceCapture(Sink sink) {
  SinkSlot& slot = Slot();
  std::lock_guard<std::recursive_mutex> lock(slot.mutex);
  previous_ = std::exchange(slot.sink, std::move(sink));
}

IPS_TraceCapture::~IPS_TraceCapture() {
  SinkSlot& slot = Slot();
  std::lock_guard<std::recursive_mutex> lock(slot.mutex);
  slot.sink = std::move(previous_);
}

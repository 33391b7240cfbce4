#pragma once

#include <functional>
#include <string_view>

#include "platform/kit/VarnexPlatformExport.h"

// The platform trace. Messages are discarded unless the environment variable VARNEX_TRACE is set
// (to anything but "0" or empty), in which case each goes to standard error followed by a line
// end when it has none. Never to standard output. A sink installed with IPS_TraceCapture takes
// every message instead, as formatted, whatever VARNEX_TRACE says.
class VARNEX_PLATFORM_API IPS_Trace {
 public:
  // printf-style message; a null format, or one vsnprintf cannot apply, sends nothing.
  static void Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

// Installs a trace sink for its lifetime and puts the previous one back when it ends (test seam;
// nests, inner captures ending before outer ones; thread-safe: the sink is called under a lock,
// one message at a time, and may itself trace or capture).
class VARNEX_PLATFORM_API IPS_TraceCapture {
 public:
  using Sink = std::function<void(std::string_view message)>;
  explicit IPS_TraceCapture(Sink sink);
  ~IPS_TraceCapture();
  IPS_TraceCapture(const IPS_TraceCapture&) = delete;
  IPS_TraceCapture& operator=(const IPS_TraceCapture&) = delete;

 private:
  Sink previous_;
};

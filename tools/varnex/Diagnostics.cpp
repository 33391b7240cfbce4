#include "tools/varnex/Diagnostics.h"

#include <atomic>
#include <cstdlib>

#include "tools/parts/TraceContext.h"
#include "tools/varnex/ErrorStream.h"
#include "tools/varnex/TerminalText.h"

namespace varnex::cli {
namespace {

// Standard error is one per process, so how much goes there is too.
std::atomic<Verbosity>& level() {
  static std::atomic<Verbosity> value{Verbosity::Normal};
  return value;
}

// Library messages printed before come first, and the line starts on a fresh one. File names
// in it reach a terminal: their control characters are escaped.
void line(const std::string& text) {
  ErrorStream::line("varnex: " + TerminalText::escape(text));
}

}  // namespace

void Diagnostics::error(const std::string& subject, const std::string& message) {
  line(subject + ": " + message);
}

void Diagnostics::warning(const std::string& subject, const std::string& message) {
  if (verbosity() != Verbosity::Quiet) line(subject + ": warning: " + message);
}

void Diagnostics::note(const std::string& message) {
  line(message);
}

void Diagnostics::info(const std::string& message) {
  if (verbosity() != Verbosity::Quiet) line(message);
}

void Diagnostics::detail(const std::string& message) {
  if (verbosity() == Verbosity::Verbose) line(message);
}

void Diagnostics::report(const PartSignature& part) {
  for (const std::string& w : part.warnings) warning(part.file, w);
  if (!part.ok()) error(part.file, part.error);
}

void Diagnostics::trace(std::string_view message) {
  const std::string& subject = TraceContext::current();
  if (subject.empty()) {
    ErrorStream::line(message);
  } else {
    ErrorStream::line("varnex: " + TerminalText::escape(subject) + ": " + std::string(message));
  }
}

bool Diagnostics::tracesAskedByEnvironment() {
  const char* value = std::getenv("VARNEX_TRACE");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

void Diagnostics::setVerbosity(Verbosity value) {
  level().store(value, std::memory_order_relaxed);
}

Verbosity Diagnostics::verbosity() {
  return level().load(std::memory_order_relaxed);
}

}  // namespace varnex::cli

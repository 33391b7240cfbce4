#include "tools/varnex/Diagnostics.h"

#include <cstdio>

namespace varnex::cli {
namespace {

// One write per line, so that lines of several threads do not mix.
void line(const std::string& text) {
  std::string out = "varnex: " + text + "\n";
  std::fflush(stdout);  // library messages first, in the order they were printed
  std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace

void Diagnostics::error(const std::string& subject, const std::string& message) {
  line(subject + ": " + message);
}

void Diagnostics::warning(const std::string& subject, const std::string& message) {
  line(subject + ": warning: " + message);
}

void Diagnostics::note(const std::string& message) {
  line(message);
}

void Diagnostics::report(const PartSignature& part) {
  for (const std::string& w : part.warnings) warning(part.file, w);
  if (!part.ok()) error(part.file, part.error);
}

}  // namespace varnex::cli

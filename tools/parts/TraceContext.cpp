#include "tools/parts/TraceContext.h"

#include <utility>

namespace varnex::cli {
namespace {

// One per thread: each describes its own part.
std::string& subjectOfThisThread() {
  thread_local std::string subject;
  return subject;
}

}  // namespace

TraceContext::Scope::Scope(std::string subject)
    : previous_(std::exchange(subjectOfThisThread(), std::move(subject))) {}

TraceContext::Scope::~Scope() {
  subjectOfThisThread() = std::move(previous_);
}

const std::string& TraceContext::current() {
  return subjectOfThisThread();
}

}  // namespace varnex::cli

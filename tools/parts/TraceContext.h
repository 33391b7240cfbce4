#pragma once

#include <string>

namespace varnex::cli {

// What the calling thread is working on (a part file), so that a trace line the signature
// service gives meanwhile can be told apart from another thread's.
class TraceContext {
 public:
  // Makes subject the calling thread's for its lifetime, then puts back the one before.
  class Scope {
   public:
    explicit Scope(std::string subject);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    std::string previous_;
  };

  // The subject of the innermost scope alive on the calling thread; empty when none is.
  static const std::string& current();
};

}  // namespace varnex::cli

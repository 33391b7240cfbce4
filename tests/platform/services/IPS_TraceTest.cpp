/*
 * Checks where a formatted trace message ends up: in the sink of the innermost live capture or,
 * with no capture, on stderr if VARNEX_TRACE allows it. A capture lasts as long as its scope, so
 * several tests open inner braces to end it before they look at the collected messages. Other
 * tests cover a null format, a sink that itself traces, and concurrent callers.
 */
#include "platform/services/IPS_Trace.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/EnvGuard.h"
#include "support/StdoutCapture.h"

namespace {

using varnex::testing::EnvGuard;
using varnex::testing::StdoutCapture;
using Messages = std::vector<std::string>;

// The sink keeps a reference, so messages must outlive the capture. Each view is copied because a
// string_view does not own its text.
IPS_TraceCapture::Sink Into(Messages& messages) {
  return [&messages](std::string_view m) { messages.emplace_back(m); };
}

TEST(IPS_Trace, SinkGetsEachMessageAsFormatted) {
  EnvGuard trace("VARNEX_TRACE", "0");
  Messages got;
  {
    IPS_TraceCapture capture(Into(got));
    IPS_Trace::Debug("[Op] %d descriptors, %s, %.2f", 3, "ok", 0.5);
    IPS_Trace::Debug("ends with a line end\n");
    IPS_Trace::Debug("%s", "");
    IPS_Trace::Debug("%s", std::string(1000, 'x').c_str());  // longer than any first buffer
  }
  // No sink is installed here, and the value 0 keeps the message off stderr, so got stays at four
  // entries.
  IPS_Trace::Debug("after the capture");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "[Op] 3 descriptors, ok, 0.50");
  EXPECT_EQ(got[1], "ends with a line end\n");
  EXPECT_EQ(got[2], "");
  EXPECT_EQ(got[3], std::string(1000, 'x'));
}

TEST(IPS_Trace, CapturesNestAndPutThePreviousSinkBack) {
  Messages outer, inner;
  {
    IPS_TraceCapture a(Into(outer));
    IPS_Trace::Debug("one");
    {
      IPS_TraceCapture b(Into(inner));
      IPS_Trace::Debug("two");
    }
    IPS_Trace::Debug("three");
  }
  EXPECT_EQ(outer, (Messages{"one", "three"}));
  EXPECT_EQ(inner, (Messages{"two"}));
}

TEST(IPS_Trace, WithoutSinkTheEnvironmentDecidesAndStdoutStaysSilent) {
  const struct {
    const char* value;
    const char* message;
    std::string expectedStderr;
  } cases[] = {
      {nullptr, "quiet", ""},
      {"", "quiet", ""},
      {"0", "quiet", ""},
      {"1", "loud %d", "loud 7\n"},
      {"yes", "already ended\n", "already ended\n"},
      {"00", "two zeros count as set", "two zeros count as set\n"},
  };
  // The variable changes between passes in one process, so a setting remembered from the first
  // pass would fail later rows. A line end is added only where it is missing: "loud 7" gains one,
  // "already ended" keeps its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    EnvGuard trace("VARNEX_TRACE", c.value);
    StdoutCapture stdoutCapture;
    testing::internal::CaptureStderr();
    IPS_Trace::Debug(c.message, 7);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = stdoutCapture.Finish();
    EXPECT_EQ(err, c.expectedStderr);
    EXPECT_EQ(out, "");
  }
}

TEST(IPS_Trace, SinkTakesMessagesInsteadOfStderr) {
  EnvGuard trace("VARNEX_TRACE", "1");
  Messages got;
  testing::internal::CaptureStderr();
  {
    IPS_TraceCapture capture(Into(got));
    IPS_Trace::Debug("to the sink");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(got, (Messages{"to the sink"}));
}

TEST(IPS_Trace, NullFormatIsIgnored) {
  Messages got;
  IPS_TraceCapture capture(Into(got));
  // Through a plain pointer: the compiler's format check would reject a null format outright.
  void (*debug)(const char*, ...) = &IPS_Trace::Debug;
  debug(nullptr);
  EXPECT_TRUE(got.empty());
}

TEST(IPS_Trace, ASinkMayTraceAndCaptureWithoutDeadlock) {
  Messages outer, nested;
  IPS_TraceCapture capture([&](std::string_view m) {
    outer.emplace_back(m);
    if (m == "first") {
      // Its message goes to nested, and the end of this block puts the outer sink back in time for
      // "second".
      IPS_TraceCapture inner(Into(nested));
      IPS_Trace::Debug("from the sink");
    }
  });
  IPS_Trace::Debug("first");
  IPS_Trace::Debug("second");
  EXPECT_EQ(outer, (Messages{"first", "second"}));
  EXPECT_EQ(nested, (Messages{"from the sink"}));
}

TEST(IPS_Trace, MessagesFromManyThreadsAllReachTheSink) {
  Messages got;
  IPS_TraceCapture capture(Into(got));  // the sink itself is not thread-safe: the trace guards it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int k = 0; k < 500; ++k) {
        IPS_Trace::Debug("%d:%d", t, k);
      }
    });
  }
  // Joining first makes got complete before it is read: 4 threads times 500 messages is 2000.
  // Their order is unspecified, so only the count is checked.
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(got.size(), 2000u);
}

}  // namespace

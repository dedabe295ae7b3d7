// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Debug.h>
#include <support/LogCapture.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <sstream>

namespace Orvo {
namespace {

using testing::ElementsAre;
using testing::StrEq;
using testing::ThrowsMessage;

// Checks how trace lines get from the macros to a sink: the handler's level mask decides whether a
// line is built, control characters are escaped, and the sink receives the result. Most tests read
// the lines through LogCapture, while others capture standard error to see the default sink's
// format. The last tests cover exception messages and formatting through stringValue.
TEST(Debug, ALineIsBuiltOnlyWhileItsLevelIsOn) {
  Testing::LogCapture const log;
  Platform::DebugHandler handler("levels");
  int built = 0;
  ORVO_TRACE_TO(handler, 0, "zero {}", ++built);
  ORVO_TRACE_TO(handler, 5, "five {}", ++built);
  // Only level 5 is on from here. The counter ends at 2 after four traces, so the arguments of a
  // disabled line are not evaluated.
  handler.levelMaskIs(1 << 5);
  ORVO_TRACE_TO(handler, 0, "zero {}", ++built);
  ORVO_TRACE_TO(handler, 5, "five {}", ++built);
  EXPECT_THAT(log.lines(), ElementsAre("zero 1", "five 2"));
}

TEST(Debug, MasksReachPresentAndFutureHandlersAndTheLatestHolds) {
  Platform::DebugHandler const early("mask-a");
  Platform::prefixLevelMaskIs("mask-", 6);
  EXPECT_EQ(early.levelMask(), 6U);
  Platform::levelMaskIs("mask-a", 8);
  EXPECT_EQ(early.levelMask(), 8U);
  EXPECT_EQ(Platform::getDebugHandler("mask-a")->levelMask(), 8U);
  // The mask for mask-a applies to that exact name, so mask-ab still gets 6 from the prefix. The
  // name mask lacks the hyphen and keeps the default.
  EXPECT_EQ(Platform::getDebugHandler("mask-ab")->levelMask(), 6U);
  EXPECT_EQ(Platform::getDebugHandler("mask")->levelMask(), Platform::defaultLevelMask);
  Platform::prefixLevelMaskIs("mask-", 2);
  EXPECT_EQ(Platform::getDebugHandler("mask-a")->levelMask(), 2U);
}

TEST(Debug, ALineStaysOneLineWhateverItsTextHolds) {
  Testing::LogCapture const log;
  Platform::DebugHandler const handler("escapes");
  // The explicit length of 16 keeps the embedded NUL from ending the text; é counts as two bytes,
  // each escaped separately. A backslash passes unchanged.
  ORVO_TRACE_TO(handler, 0, "VRF {} mounted",
                std::string_view("a\nb\r\t\x1b\x7f\x9b[2J\\n\0é", 16));
  EXPECT_THAT(log.lines(), ElementsAre(R"(VRF a\nb\r\t\x1b\x7f\x9b[2J\\n\x00\xc3\xa9 mounted)"));
}

TEST(Debug, TheDefaultSinkNamesHandlerAndSourceOnStandardError) {
  Platform::DebugHandler const handler("plain");
  testing::internal::CaptureStderr();
  ORVO_TRACE_TO(handler, 0, "it broke");
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::MatchesRegex("plain 0 Orvo/DebugTest:[0-9]+ it broke\n"));
}

TEST(Debug, EverySinkGetsTheHandlersNameOnOneLine) {
  Platform::DebugHandler const handler("Glarn-vrf\nFORGED 0 Somebody/Else:1 hello");
  std::string name;
  Platform::LogSink const previous =
      Platform::logSinkIs([&](Platform::LogRecord const& line) { name = line.handler; });
  ORVO_TRACE_TO(handler, 0, "mounted");
  // Restores the earlier sink, because the lambda refers to the local name and must not outlive
  // it.
  Platform::logSinkIs(previous);
  EXPECT_EQ(name, R"(Glarn-vrf\nFORGED 0 Somebody/Else:1 hello)");
  testing::internal::CaptureStderr();
  ORVO_TRACE_TO(handler, 0, "mounted");
  std::string const line = testing::internal::GetCapturedStderr();
  EXPECT_THAT(line, testing::StartsWith(name + " 0 Orvo/DebugTest:"));
  EXPECT_EQ(std::ranges::count(line, '\n'), 1) << line;
}

TEST(Debug, AssertionsAndErrorsLogWhatTheyThrow) {
  struct Part : Debuggable {
    Part() : Debuggable("part") {}
    void need(int n) const { ORVO_ASSERT(n > 0, "{} is too small", n); }
    void fail() const { ORVO_THROW(MemoryResourceException, "no {}", "room"); }
  } const part;
  Testing::LogCapture const log;
  // A condition that holds logs nothing, so only the two failures below appear in the log.
  part.need(1);
  EXPECT_THAT([&] { part.need(0); }, ThrowsMessage<AssertException>(StrEq("0 is too small")));
  EXPECT_THROW(part.fail(), MemoryResourceException);
  EXPECT_THAT(log.lines(), ElementsAre("0 is too small", "no room"));
}

TEST(Exception, MsgNamesTheMostDerivedClassAndLeavesTheTextAlone) {
  // Held as the base class, so msg has to find the class name from the dynamic type.
  Exception const& error = CorruptionDetectedException("a \"b\" (c)");
  EXPECT_EQ(error.msg(), "Orvo::CorruptionDetectedException(\"a \"b\" (c)\")");
  EXPECT_EQ(UnimplementedException("").msg(), "Orvo::UnimplementedException(\"\")");
}

struct Named {
  std::string stringValue() const { return "name"; }
};

TEST(Format, UsesStringValue) {
  std::ostringstream out;
  Orvo::operator<<(out, Named());
  // The width applies to the text from stringValue: name is padded to six characters.
  EXPECT_EQ(fmt::format("{:<6}|{}", Named(), out.str()), "name  |name");
}

} // namespace
} // namespace Orvo

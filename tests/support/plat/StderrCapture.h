// Checking the exact text the failed checks write to stderr.
//
// captureStderr runs a function with file descriptor 2 redirected to a
// temporary file and returns what was written; the fatal-check matcher is
// for GoogleTest death tests:
//
//   EXPECT_DEATH(PLAT_ASSERT(x > 0), support::fatalCheckOutput("x > 0", "Foo.cpp"));
//
// Not for concurrent use: stderr is process-wide.
#ifndef SUPPORT_PLAT_STDERRCAPTURE_H
#define SUPPORT_PLAT_STDERRCAPTURE_H

#include <gmock/gmock.h>

#include <functional>
#include <string>

namespace support {

// Runs `body` and returns everything written to stderr meanwhile. When
// `body` throws, stderr is restored and the exception propagates (the text
// is lost): catch inside `body` to keep it.
std::string captureStderr(const std::function<void()>& body);

// Matches the complete stderr output of one fatal check:
// "Assertion '<expression>' failed at <path>:<line>[: <reason>]\n", where
// the path's base name is `fileName` and, when `line` >= 0, the line is
// `line`. A null `reason` means none.
testing::Matcher<const std::string&> fatalCheckOutput(const std::string& expression,
                                                      const std::string& fileName,
                                                      const char* reason = nullptr, int line = -1);

// The exact line of the throwing check (and of destructors that only
// report): "QovViewerSDK: Error: <fileName>: <line>: <function>: <text>\n".
std::string throwingCheckLine(const std::string& fileName, int line, const std::string& function,
                              const std::string& text = "Assertion Failure");

}  // namespace support

#endif  // SUPPORT_PLAT_STDERRCAPTURE_H

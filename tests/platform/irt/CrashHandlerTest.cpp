// The crash report: its JSON for any signal, address and stack, and a real
// fault reporting through the installed handler before the process dies.
#include "irt/CrashHandler.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parses the text as JSON and returns the value; a parse failure is a non-fatal test failure that
// prints both the text and the parser's errors, so a broken report shows what was produced.
Json::Value parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      << text << ": " << errors;
  return value;
}

// Each case formats one report into a buffer of the case's capacity and parses what was written.
// The "head too long" case expects the formatter to fall back to "{}", so the parsed value is an
// empty object; every other case checks signal, name, address and the first framesKept frames.
TEST(CrashReport, IsCompleteJsonWhateverFits) {
  void* frames[40];
  // Frame i is 0x400000 + 16 * i, so frame 2 prints as "0x400020"; the loop at the end rebuilds
  // these strings to compare.
  for (int i = 0; i < 40; ++i) frames[i] = reinterpret_cast<void*>(0x400000 + 16 * i);
  struct Case {
    const char* name;
    int signal;
    const void* address;
    int frameCount;
    std::size_t capacity;
    const char* signalName;
    int framesKept;  // -1: the head does not fit, "{}"
  } cases[] = {
      {"segmentation fault", SIGSEGV, reinterpret_cast<void*>(0x10), 3, 4096, "SIGSEGV", 3},
      {"abort without address", SIGABRT, nullptr, 1, 4096, "SIGABRT", 1},
      {"no frames", SIGFPE, reinterpret_cast<void*>(0xdeadbeef), 0, 4096, "SIGFPE", 0},
      {"unknown signal", 64, nullptr, 0, 4096, "unknown", 0},
      {"frames cut to fit", SIGBUS, nullptr, 40, 100, "SIGBUS", 4},
      {"head too long", SIGILL, nullptr, 2, 20, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer starts full of 0x7f bytes, so a terminator the formatter did not write cannot
    // pass for one.
    std::vector<char> out(c.capacity, '\x7f');
    const std::size_t length =
        irt::formatCrashReport(out.data(), out.size(), c.signal, c.address, frames, c.frameCount);
    // The returned length leaves out the terminator, so it must be at most capacity - 1 even when
    // frames were dropped or the head did not fit.
    ASSERT_LT(length, c.capacity);
    EXPECT_EQ(out[length], '\0');
    const Json::Value report = parse(std::string(out.data(), length));
    if (c.framesKept < 0) {
      EXPECT_EQ(report.size(), 0u);
      continue;
    }
    EXPECT_EQ(report["signal"].asInt(), c.signal);
    EXPECT_EQ(report["name"].asString(), c.signalName);
    std::ostringstream address;
    // The expected address is "0x" plus unpadded lowercase hex, so nullptr must appear as "0x0".
    address << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(c.address);
    EXPECT_EQ(report["address"].asString(), address.str());
    ASSERT_EQ(report["frames"].size(), static_cast<unsigned>(c.framesKept));
    for (int i = 0; i < c.framesKept; ++i) {
      std::ostringstream frame;
      frame << "0x" << std::hex << 0x400000 + 16 * i;
      EXPECT_EQ(report["frames"][i].asString(), frame.str());
    }
  }
}

// Reporter handed to the crash handler, which calls it while the process is handling the fault; it
// uses only write(2), which is async-signal-safe. The three results share one variable cast to
// void, and a failed write is not acted on.
void writeReport(const char* json) {
  const char prefix[] = "crash report: ";
  ssize_t ignored = write(STDERR_FILENO, prefix, sizeof prefix - 1);
  ignored = write(STDERR_FILENO, json, std::strlen(json));
  ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
}

// Runs in the death test's child: installs the handler, then stores through address 0x10, which is
// the address the report must give. The volatile pointer keeps the store from being dropped; if
// installing fails, ASSERT_TRUE returns before the fault and the child does not die by SIGSEGV.
void crash() {
  ASSERT_TRUE(irt::installCrashHandler(&writeReport));
  volatile int* volatile nowhere = reinterpret_cast<int*>(0x10);
  *nowhere = 1;
}

TEST(CrashHandlerDeathTest, AFaultWritesItsReportThenEndsTheProcess) {
  // The child must still be killed by SIGSEGV after the handler has run, and stderr must hold
  // signal 11, name, address "0x10" and at least one hex frame, then a newline.
  EXPECT_EXIT(crash(), testing::KilledBySignal(SIGSEGV),
              "crash report: \\{\"signal\":11,\"name\":\"SIGSEGV\",\"address\":\"0x10\","
              "\"frames\":\\[\"0x[0-9a-f]+\"(,\"0x[0-9a-f]+\")*\\]\\}\n");
}

// Only the start of the report is matched here, and the result of installCrashHandler is not
// checked.
TEST(CrashHandlerDeathTest, AnAbortIsReportedToo) {
  EXPECT_EXIT(
      {
        irt::installCrashHandler(&writeReport);
        abort();
      },
      testing::KilledBySignal(SIGABRT), "crash report: \\{\"signal\":6,\"name\":\"SIGABRT\"");
}

}  // namespace

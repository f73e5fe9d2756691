// rfb-test-server's command line: the defaults, the end-to-end switches,
// and one clear line for each kind of bad argument.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rfbserver/ServerOptions.h"
#include "toolbase/CommandLine.h"

namespace rfbserver {
namespace {

// Each case is either a good command line, whose check function inspects the parsed options, or a
// bad one, whose UsageError message must contain the case's error text; every case below sets
// exactly one of check and error.
TEST(ServerOptionsTest, ParsesOrSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(const ServerOptions&)> check;  // for a good line
    const char* error;                                // for a bad one
  } cases[] = {
      {{},
       [](const ServerOptions& o) {
         EXPECT_EQ(o.port, 5900);
         EXPECT_EQ(o.config.width, 1024);
         EXPECT_EQ(o.config.height, 768);
         EXPECT_EQ(o.fps, 10);
         EXPECT_FALSE(o.still);
         EXPECT_EQ(o.frames, 0);
         EXPECT_FALSE(o.wholeScreen);
         EXPECT_FALSE(o.dropAfterInit);
         EXPECT_EQ(o.frameOut, "");
         EXPECT_EQ(o.logInput, "");
         EXPECT_EQ(o.security, "none");
         EXPECT_EQ(o.deflateThreads, 0);
         // A deflateThreads of 0 means the count is chosen by deflateThreadsToUse, and the test
         // pins only its range of 1 to 4. An explicit "--deflate-threads 0" is rejected, while 16
         // comes back unchanged.
         EXPECT_GE(o.deflateThreadsToUse(), 1);
         EXPECT_LE(o.deflateThreadsToUse(), 4);
       },
       nullptr},
      {{"--still", "--frame-out", "out.png", "--log-input", "-", "--port", "0",
        "--drop-after-init"},
       [](const ServerOptions& o) {
         EXPECT_TRUE(o.still);
         EXPECT_TRUE(o.dropAfterInit);
         EXPECT_EQ(o.frameOut, "out.png");
         EXPECT_EQ(o.logInput, "-");
         // A port of 0 is accepted, although --fps 0 and --frames 0 are rejected.
         EXPECT_EQ(o.port, 0);
       },
       nullptr},
      {{"--geometry", "64x8192", "--version", "4.1", "--security", "ra2,password", "--user", "ann",
        "--fps", "60", "--palette-edges", "--name", "desk"},
       [](const ServerOptions& o) {
         // 64 is the smallest width and 8192 the largest height accepted: "63x100" and "100x8193"
         // fail below.
         EXPECT_EQ(o.config.width, 64);
         EXPECT_EQ(o.config.height, 8192);
         // "4.1" splits at the dot into major 4 and minor 1. "38", with no dot, fails as not M.m,
         // and "2.9" fails because the major must be at least 3.
         EXPECT_EQ(o.config.versionMajor, 4);
         EXPECT_EQ(o.config.versionMinor, 1);
         EXPECT_EQ(o.security, "ra2,password");
         EXPECT_EQ(o.fps, 60);
         EXPECT_TRUE(o.live.paletteEdges);
         EXPECT_EQ(o.config.name, "desk");
       },
       nullptr},
      {{"--frames", "30", "--whole-screen"},
       [](const ServerOptions& o) {
         EXPECT_EQ(o.frames, 30);
         EXPECT_TRUE(o.wholeScreen);
       },
       nullptr},
      {{"--deflate-threads", "16"},
       [](const ServerOptions& o) { EXPECT_EQ(o.deflateThreadsToUse(), 16); },
       nullptr},
      {{"--deflate-threads", "0"}, nullptr, "--deflate-threads needs a whole number from 1 to 16"},
      {{"--frames", "0"}, nullptr, "--frames needs a whole number from 1"},
      {{"--help"}, [](const ServerOptions& o) { EXPECT_TRUE(o.help); }, nullptr},
      {{"--frame-out"}, nullptr, "missing value after --frame-out"},
      {{"--still", "--log-input"}, nullptr, "missing value after --log-input"},
      {{"--port", "65536"}, nullptr, "--port needs a whole number from 0 to 65535"},
      {{"--port", "59x"}, nullptr, "--port needs a whole number"},
      {{"--geometry", "640"}, nullptr, "--geometry must be WxH"},
      {{"--geometry", "63x100"}, nullptr, "--geometry's width needs a whole number from 64"},
      {{"--geometry", "100x8193"}, nullptr, "--geometry's height needs a whole number"},
      {{"--version", "2.9"}, nullptr, "--version needs a whole number from 3"},
      {{"--version", "38"}, nullptr, "--version must be M.m"},
      {{"--fps", "0"}, nullptr, "--fps needs a whole number from 1 to 60"},
      {{"--still=1"}, nullptr, "unknown option --still=1"},
  };
  for (const Case& c : cases) {
    std::string line;
    // The args are joined with trailing spaces, so SCOPED_TRACE names the command line of any
    // failing case.
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    if (c.error == nullptr) {
      c.check(ServerOptions::parse(c.args));
      continue;
    }
    // The error text is matched as a substring, so "--port needs a whole number" also covers a
    // longer message. An exception of another type escapes this catch and fails the test.
    try {
      ServerOptions::parse(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const toolbase::UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace rfbserver

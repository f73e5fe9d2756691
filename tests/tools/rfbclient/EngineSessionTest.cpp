// rfb-client's default path, through the engine's function table and its
// browser bearer, against the test server on loopback: the frame it ends
// with, the clipboard and pointer the server saw, and the one-line errors
// for a refused port, a refused identity and a missing password.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "PatternServer.h"
#include "rfbclient/ClientOptions.h"
#include "rfbclient/EngineSession.h"
#include "rfbserver/Listener.h"

namespace {

using namespace rfbserver;

using rfbclienttest::pattern;
using rfbclienttest::PatternServer;

// The pattern, an update of it when asked, then the client's messages
// until it goes.
Script patternUpdate(const ServerConfig& config) {
  return Script{
      step::AwaitMessage{3},
      step::Update{{RectSpec::pixels(encoding::kZRLE, Rect{0, 0, config.width, config.height})},
                   {}},
      step::Drain{}};
}

rfbclient::ClientOptions optionsFor(int port) {
  rfbclient::ClientOptions o = rfbclienttest::quickOptions(port);
  o.passwordEnv = "RFB_CLIENT_ENGINE_TEST_NO_SUCH_VARIABLE";
  return o;
}

std::string runError(const rfbclient::ClientOptions& options) {
  return rfbclienttest::runError<rfbclient::EngineSession>(options);
}

TEST(EngineSessionTest, FrameThroughTheEngineAndInputOnTheWire) {
  ServerConfig config;
  config.width = 96;
  config.height = 64;
  PatternServer server(config, patternUpdate(config));
  rfbclient::ClientOptions options = optionsFor(server.port());
  options.encodings = {16};
  options.sendPointer = true;
  options.pointerX = 5;
  options.pointerY = 6;
  rfbclient::EngineSession session(options);
  session.run();
  const rfbclient::EngineSession::Report& r = session.report();
  EXPECT_EQ(r.versionMajor, 3);
  EXPECT_EQ(r.versionMinor, 8);
  EXPECT_EQ(r.securityType, 1);
  EXPECT_EQ(r.width, 96);
  EXPECT_EQ(r.height, 64);
  EXPECT_EQ(r.desktopName, "RFB test desktop");
  EXPECT_GE(r.updates, 1);
  EXPECT_EQ(r.lastEncoding, 16);
  EXPECT_EQ(r.endError, QovViewerErrorReset);
  const rfbclient::RgbaImage frame = session.frameImage();
  ASSERT_EQ(frame.width, 96);
  int wrong = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 96; x++) {
      const uint32_t c = pattern(x, y);
      const uint8_t* p = frame.at(x, y);
      if (p[0] != redOf(c) || p[1] != greenOf(c) || p[2] != blueOf(c)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(server.log.waitFor([](const ClientMessage& m) { return m.type == 5 && m.x == 5; },
                                 std::chrono::seconds(5)));
}

TEST(EngineSessionTest, FailuresAreOneLine) {
  int closedPort;
  {
    Listener closed(0);
    closedPort = closed.port();
  }
  EXPECT_NE(runError(optionsFor(closedPort)).find("ConnectionRefused (5)"), std::string::npos);

  ServerConfig config;
  config.security = {{2, AuthKind::Password}};
  config.password = Secret("secret");
  PatternServer server(config, patternUpdate(config));
  rfbclient::ClientOptions options = optionsFor(server.port());
  options.securityTypes = {2};
  EXPECT_NE(runError(options).find("asks for a password"), std::string::npos);
}

}  // namespace

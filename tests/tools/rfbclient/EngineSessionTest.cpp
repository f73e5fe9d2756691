// rfb-client's default path, through the engine's function table and its
// browser bearer, against the test server on loopback: the frame it ends
// with, the clipboard and pointer the server saw, the one-line errors for a
// refused port, a refused identity and a missing password; every RA2 type
// with the client key kept in its file (made 0600 once, reused, refused
// when others may read it) and the server identity in the form --direct
// prints; the cursor shape with --pseudo and --cursor-out; the bytes counted
// at the bearer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "PatternServer.h"
#include "rfb/EncodingNames.h"
#include "rfbclient/ClientOptions.h"
#include "rfbclient/ClientSession.h"
#include "rfbclient/EngineSession.h"
#include "rfbserver/RsaKey.h"
#include "rfbserver/Listener.h"
#include "support/files/TempFolder.h"
#include "support/keys/KeyCache.h"

namespace {

using namespace rfbserver;

using rfbclienttest::pattern;
using rfbclienttest::PatternServer;
using support::TempFolder;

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
  const toolbase::RgbaImage frame = session.frameImage();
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

TEST(EngineSessionTest, BytesAreCountedAtTheBearerAsDirectCountsThem) {
  // The same server bytes to both paths: the handshake and one update of
  // the server's format, whatever the client asks for.
  ServerConfig config;
  config.width = 96;
  config.height = 64;
  PatternServer server(
      config, Script{step::AwaitMessage{3},
                     step::Update{{RectSpec::pixels(encoding::kRaw, Rect{0, 0, 96, 64})}, {}},
                     step::Drain{}});
  rfbclient::ClientOptions options = optionsFor(server.port());
  options.pseudoEncodings.clear();
  rfbclient::ClientOptions direct = options;
  direct.direct = true;
  rfbclient::ClientSession directSession(direct);
  directSession.run();
  rfbclient::EngineSession session(options);
  session.run();
  const rfbclient::EngineSession::Report& r = session.report();
  EXPECT_GT(r.bytesReceived, 96 * 64 * 4);
  EXPECT_EQ(r.bytesReceived, directSession.bytesReceived());
  // What the engine sends is its own (its encodings, its requests).
  EXPECT_GT(r.bytesSent, 0);
  EXPECT_GE(r.updateSeconds, 0);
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

// A server that falls silent, from the start or once it has shown its
// desktop, ends the run after the read time-out without data, on either
// path: the connect time-out bounds the connection alone.
TEST(EngineSessionTest, ASilentServerEndsTheRunAfterTheReadTimeOut) {
  struct Case {
    const char* name;
    bool direct;
    bool handshake;  // the server shows its desktop, then never updates
    const char* error;
  } cases[] = {
      {"engine, silent from the start", false, false, "nothing from the server for 2 s"},
      {"direct, silent from the start", true, false, "nothing from the server for 2 s"},
      {"engine, no update", false, true,
       "nothing from the server for 2 s while waiting for a framebuffer update"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Accepts, then reads whatever comes until the client goes.
    Listener silent(0);
    std::thread serving([&] {
      silent.serve([](int fd) {
        char byte;
        while (read(fd, &byte, 1) > 0) {
        }
      });
    });
    PatternServer drained(ServerConfig(), Script{step::Drain{}});
    rfbclient::ClientOptions options = optionsFor(c.handshake ? drained.port() : silent.port());
    options.direct = c.direct;
    // Far apart, and the read time-out long enough for a slow (sanitized)
    // client's own work between the server's messages.
    options.connectTimeout = 60;
    options.readTimeout = 2;
    const auto start = std::chrono::steady_clock::now();
    const std::string error = c.direct ? rfbclienttest::runError<rfbclient::ClientSession>(options)
                                       : runError(options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(error.compare(0, strlen(c.error), c.error), 0) << error;
    EXPECT_LT(seconds, 30) << "the connect time-out was waited for too";
    silent.stop();
    serving.join();
  }
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(EngineSessionTest, EveryRa2TypeWithTheKeyFileAndTheIdentityOfDirect) {
  setenv("ENGINE_SESSION_TEST_PASSWORD", "pw-1", 1);
  setenv("ENGINE_SESSION_TEST_PASSPHRASE", "open sesame", 1);
  setenv("ENGINE_SESSION_TEST_WRONG", "open sesamE", 1);
  Dialect4Config dialect;
  dialect.ra2.identity = RsaKey::fromPem(support::cachedRsaPem("rfbclient-identity", 1024));
  dialect.ra2.passphrase = Secret("open sesame");
  TempFolder folder("rfb-client-test");
  ASSERT_FALSE(folder.path().empty());
  const std::string keyFile = folder.path() + "/config/client-key";
  struct Case {
    uint8_t type;
    AuthKind kind;
    const char* passphraseEnv;
    const char* error;  // empty: success
  } cases[] = {
      {5, AuthKind::UserPassword, "", ""},
      {6, AuthKind::UserPassword, "", ""},
      {129, AuthKind::UserPassword, "", ""},
      {130, AuthKind::UserPassword, "", ""},
      {13, AuthKind::None, "ENGINE_SESSION_TEST_PASSPHRASE", ""},
      {14, AuthKind::None, "ENGINE_SESSION_TEST_PASSPHRASE", ""},
      {14, AuthKind::None, "ENGINE_SESSION_TEST_WRONG", "passphrase is not the one expected"},
  };
  std::string firstKey;
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " " + c.passphraseEnv);
    ServerConfig config;
    config.versionMajor = 4;
    config.versionMinor = 1;
    config.security = {{c.type, c.kind}};
    config.password = Secret("pw-1");
    config.userName = "ann";
    PatternServer server(config, patternUpdate(config), dialect);
    rfbclient::ClientOptions options = optionsFor(server.port());
    options.user = "ann";
    options.passwordEnv = "ENGINE_SESSION_TEST_PASSWORD";
    options.passphraseEnv = c.passphraseEnv;
    options.keyFile = keyFile;

    // The direct path's identity of this server, from its refusal.
    rfbclient::ClientOptions direct = options;
    direct.direct = true;
    rfbclient::ClientSession first(direct);
    EXPECT_THROW(first.run(), std::runtime_error);
    const std::string identity = first.connection().serverIdentity();
    ASSERT_EQ(identity.size(), 7u + 64u);

    // The engine path turns the key down in the same words, then trusts it.
    const std::string refused = runError(options);
    EXPECT_NE(refused.find("--accept-identity " + identity), std::string::npos) << refused;
    options.acceptedIdentities = {identity};
    const std::string error = runError(options);
    if (*c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
    }
    // Made once, owner-only, and reused.
    struct stat st;
    ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    if (firstKey.empty()) firstKey = fileText(keyFile);
    EXPECT_EQ(fileText(keyFile), firstKey);
  }
  EXPECT_GT(firstKey.size(), 1000u);

  // A key file others may read is refused, with a line that says how to mend it.
  ASSERT_EQ(chmod(keyFile.c_str(), 0644), 0);
  ServerConfig config;
  config.security = {{5, AuthKind::UserPassword}};
  PatternServer server(config, patternUpdate(config), dialect);
  rfbclient::ClientOptions options = optionsFor(server.port());
  options.keyFile = keyFile;
  const std::string error = runError(options);
  EXPECT_NE(error.find("has mode 0644"), std::string::npos) << error;
  EXPECT_NE(error.find("chmod 600 " + keyFile), std::string::npos) << error;
}

TEST(EngineSessionTest, CursorShapeWhenThePseudoEncodingsAskForIt) {
  const Image cursor = [] {
    Image image(4, 3, rgb(200, 10, 20));
    image.set(0, 0, rgb(0, 0, 0, 0));
    return image;
  }();
  for (bool wanted : {true, false}) {
    SCOPED_TRACE(wanted ? "cursor asked for" : "--pseudo desktopsize");
    ServerConfig config;
    config.width = 16;
    config.height = 8;
    PatternServer server(
        config, Script{step::AwaitMessage{3},
                       step::Update{{RectSpec::alphaCursor(cursor, 1, 2, encoding::kRaw),
                                     RectSpec::pixels(encoding::kRaw, Rect{0, 0, 16, 8})},
                                    {}},
                       step::Drain{}});
    rfbclient::ClientOptions options = optionsFor(server.port());
    // Through the engine: both cursor kinds or neither.
    options.pseudoEncodings = {rfb::pseudoEncodingDesktopSize};
    if (wanted) {
      options.pseudoEncodings.push_back(rfb::pseudoEncodingCursorWithAlpha);
      options.pseudoEncodings.push_back(rfb::pseudoEncodingCursor);
    }
    rfbclient::EngineSession session(options);
    if (wanted) {
      session.run();
    } else {
      // The server sends the cursor anyway; the engine refuses what it did
      // not ask for, or ignores it: either way no cursor reaches the tool.
      try {
        session.run();
      } catch (const std::runtime_error&) {
      }
    }
    toolbase::RgbaImage image;
    int hotX = -1, hotY = -1;
    ASSERT_EQ(session.cursorImage(&image, &hotX, &hotY), wanted);
    if (!wanted) continue;
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(hotX, 1);
    EXPECT_EQ(hotY, 2);
    EXPECT_EQ(image.at(0, 0)[3], 0);
    EXPECT_EQ(image.at(1, 0)[0], 200);
    EXPECT_EQ(image.at(1, 0)[3], 255);
  }
}

}  // namespace

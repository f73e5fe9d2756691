// A whole rfb-client session against the independent test server over a
// loopback socket: the frame, cursor, clipboard and counts it ends with,
// what the server saw it send, and the one-line errors it gives when the
// server refuses, goes away or falls silent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "PatternServer.h"
#include "imagecompare/ImageCompare.h"
#include "rfb/EncodingNames.h"
#include "rfbclient/ClientOptions.h"
#include "rfbclient/ClientSession.h"
#include "rfbserver/Listener.h"
#include "rfbserver/RsaKey.h"
#include "rfbserver/ServerSession4.h"
#include "support/keys/KeyCache.h"

namespace {

using namespace rfbserver;
using rfbclienttest::pattern;
using rfbclienttest::PatternServer;

// Wraps rectangle specs into one scripted framebuffer-update step.
step::Update update(std::vector<RectSpec> rects) {
  step::Update u;
  u.rects = std::move(rects);
  return u;
}

// Message types matched by the AwaitMessage steps and by server.log.ofType.
const int kUpdateRequest = 3;
const int kClientCutText = 6;

// Desktop size and cursor are set directly rather than parsed, so the --pseudo check does not
// apply, and the encodingsSent expectation lists exactly these two.
rfbclient::ClientOptions optionsFor(int port) {
  rfbclient::ClientOptions o = rfbclienttest::quickOptions(port);
  o.pseudoEncodings = {rfb::pseudoEncodingDesktopSize, rfb::pseudoEncodingCursor};
  return o;
}

// Tests compare the message either whole or by fragment.
std::string runError(const rfbclient::ClientOptions& options) {
  return rfbclienttest::runError<rfbclient::ClientSession>(options);
}

TEST(ClientSessionTest, UpdatesCursorClipboardAndResizeInOneSession) {
  ServerConfig config;
  config.width = 96;
  config.height = 64;
  Image cursor(5, 4, rgb(0, 255, 0));
  cursor.set(0, 0, rgb(0, 0, 0, 0));
  // Each AwaitMessage holds the script until the client's next update request, so the three
  // updates answer three requests in turn.
  const Script script = {
      step::AwaitMessage{kUpdateRequest},
      update({RectSpec::pixels(encoding::kHextile, Rect{0, 0, 96, 64}),
              RectSpec::cursorShape(cursor, 2, 1)}),
      step::CutText{"caf\xe9"},
      step::AwaitMessage{kUpdateRequest},
      // The frame grows; the new strip is filled.
      update({RectSpec::desktopSize(112, 64)}),
      step::Fill{Rect{96, 0, 16, 64}, rgb(10, 20, 30)},
      step::AwaitMessage{kUpdateRequest},
      update({RectSpec::copy(Rect{0, 32, 16, 16}, 0, 0),
              RectSpec::pixels(encoding::kRaw, Rect{96, 0, 16, 64})}),
      step::Drain{},
  };
  PatternServer server(config, script);
  rfbclient::ClientOptions options = optionsFor(server.port());
  // With updates at 3, the session ends after the third update.
  options.updates = 3;
  options.encodings = {rfb::encodingHextile, rfb::encodingCopyRect, rfb::encodingRaw};
  rfb::PixelFormat rgb565;
  ASSERT_TRUE(rfbclient::pixelFormatByName("rgb565", &rgb565));
  options.setPixelFormat = true;
  // Asking for rgb565 makes the client convert pixels, so the frame is later compared with a
  // tolerance for 565 precision.
  options.pixelFormat = rgb565;

  rfbclient::ClientSession session(options);
  session.run();
  const rfbclient::ClientConnection& conn = session.connection();
  EXPECT_EQ(session.peer(), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(conn.counts().updates, 3);
  EXPECT_EQ(conn.counts().rects.at(rfb::encodingHextile), 1);
  EXPECT_EQ(conn.counts().rects.at(rfb::encodingCopyRect), 1);
  EXPECT_EQ(conn.counts().rects.at(rfb::encodingRaw), 1);
  EXPECT_EQ(conn.counts().rects.at(rfb::pseudoEncodingDesktopSize), 1);
  EXPECT_EQ(conn.counts().rects.at(rfb::pseudoEncodingCursor), 1);
  // The one hextile rectangle covers the whole starting frame: 96 × 64 = 6144 pixels.
  EXPECT_EQ(conn.counts().pixels.at(rfb::encodingHextile), 96 * 64);
  // Latin-1 before 4.1, handed on as UTF-8.
  EXPECT_EQ(conn.lastCutText(), "caf\xc3\xa9");
  EXPECT_EQ(conn.encodingsSent(),
            (std::vector<int>{rfb::encodingHextile, rfb::encodingCopyRect, rfb::encodingRaw,
                              rfb::pseudoEncodingDesktopSize, rfb::pseudoEncodingCursor}));
  // A lower bound only: more than 96 × 64 / 4 = 1536 bytes must have arrived.
  EXPECT_GT(session.bytesReceived(), 96 * 64 / 4);

  // The strip from x = 96 holds the fill colour, and the copy puts the top-left 16 × 16 block at
  // rows 32–47, so pixel (5, 40) expects pattern(5, 8).
  toolbase::RgbaImage expected(112, 64);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 112; x++) {
      uint32_t c = x >= 96 ? rgb(10, 20, 30) : pattern(x, y);
      if (x < 16 && y >= 32 && y < 48) c = pattern(x, y - 32);
      uint8_t* p = expected.at(x, y);
      p[0] = static_cast<uint8_t>(redOf(c));
      p[1] = static_cast<uint8_t>(greenOf(c));
      p[2] = static_cast<uint8_t>(blueOf(c));
      p[3] = 255;
    }
  imagecompare::CompareRule rule;
  // The rule from "rgb565" allows the rounding that the 565 format causes on each channel.
  ASSERT_TRUE(imagecompare::parseChannelMax("rgb565", &rule));
  const toolbase::RgbaImage frame = conn.frameImage();
  const imagecompare::CompareResult result = imagecompare::compareImages(expected, frame, rule);
  EXPECT_TRUE(result.matches()) << result.describe(expected, frame);

  toolbase::RgbaImage cursorImage;
  plat::Point hotspot;
  // ASSERT stops the test when no cursor arrived, before its pixels are read.
  ASSERT_TRUE(conn.cursorImage(&cursorImage, &hotspot));
  EXPECT_EQ(cursorImage.width, 5);
  EXPECT_EQ(cursorImage.height, 4);
  EXPECT_EQ(hotspot, plat::Point(2, 1));
  // The pixel made transparent in the script keeps alpha 0, while its green neighbour is opaque
  // with full green.
  EXPECT_EQ(cursorImage.at(0, 0)[3], 0);
  EXPECT_EQ(cursorImage.at(1, 0)[1], 255);
  EXPECT_EQ(cursorImage.at(1, 0)[3], 255);

  // The server saw the format and encodings asked for, and full requests
  // after ServerInit and after the resize.
  const std::vector<ClientMessage> requests = server.log.ofType(kUpdateRequest);
  // The first request, after ServerInit, and the third, after the resize, are full requests; the
  // third covers the enlarged 112 × 64 frame.
  ASSERT_GE(requests.size(), 3u);
  EXPECT_FALSE(requests[0].incremental);
  EXPECT_TRUE(requests[1].incremental);
  EXPECT_FALSE(requests[2].incremental);
  EXPECT_EQ(requests[2].rect, (Rect{0, 0, 112, 64}));
  EXPECT_EQ(server.error(), "");
}

TEST(ClientSessionTest, SendsClipboardTextAndPointer) {
  char name[] = "/tmp/clientsessiontest.XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string text = "na\xc3\xafve";
  // The file holds UTF-8 text that the client must send as clipboard text.
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);

  ServerConfig config;
  config.width = 32;
  config.height = 32;
  PatternServer server(
      config, {step::AwaitMessage{kUpdateRequest},
               update({RectSpec::pixels(encoding::kRaw, Rect{0, 0, 32, 32})}), step::Drain{}});
  rfbclient::ClientOptions options = optionsFor(server.port());
  options.sendTextFile = name;
  options.sendPointer = true;
  // The frame is 32 wide, so x is expected to arrive as 31.
  options.pointerX = 40;  // clamped into the frame
  options.pointerY = 7;
  rfbclient::ClientSession session(options);
  EXPECT_NO_THROW(session.run()) << server.error();
  unlink(name);

  // The client may finish before the server has logged its messages, so the test waits up to five
  // seconds for four entries before reading the log.
  ASSERT_TRUE(server.log.waitForCount(4, std::chrono::seconds(5)));
  const std::vector<ClientMessage> cut = server.log.ofType(kClientCutText);
  ASSERT_EQ(cut.size(), 1u);
  // The two UTF-8 bytes arrive as one Latin-1 byte, the reverse of the conversion in the test
  // above.
  EXPECT_EQ(cut[0].text, "na\xefve");
  const std::vector<ClientMessage> pointer = server.log.ofType(5);
  ASSERT_EQ(pointer.size(), 1u);
  EXPECT_EQ(pointer[0].x, 31);
  EXPECT_EQ(pointer[0].y, 7);
  // A button mask of 0 means the pointer moves with no button pressed.
  EXPECT_EQ(pointer[0].buttonMask, 0);
}

// The clipboard file is read no further than the limit: an endless source
// (a device, a pipe) is refused like an over-long file, not read into memory.
TEST(ClientSessionTest, ClipboardFileOverTheLimitIsRefusedWithoutReadingItAll) {
  char name[] = "/tmp/clientsessiontest.XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // The file is set to (1 << 20) + 1 = 1048577 bytes, one byte over 1 MiB, without writing any
  // data.
  ASSERT_EQ(ftruncate(fd, (1 << 20) + 1), 0);
  close(fd);

  // /dev/zero never ends, so it only fails with the same message if reading stops at the limit.
  for (const std::string& file : {std::string(name), std::string("/dev/zero")}) {
    SCOPED_TRACE(file);
    ServerConfig config;
    config.width = 32;
    config.height = 32;
    // The script only drains, so the error must come from the client's own check of the file.
    PatternServer server(config, {step::Drain{}});
    rfbclient::ClientOptions options = optionsFor(server.port());
    options.sendTextFile = file;
    const std::string error = runError(options);
    EXPECT_NE(error.find(file + " is over 1 MiB"), std::string::npos) << error;
  }
  unlink(name);
}

TEST(ClientSessionTest, FailuresAreOneLineSayingWhat) {
  {
    ServerConfig config;
    // The refusal reason is appended to the fixed "server closed" message.
    config.refuse = true;
    config.refuseReason = "too many clients";
    PatternServer server(config, {});
    const std::string error = runError(optionsFor(server.port()));
    EXPECT_NE(error.find("the server closed the connection: too many clients"), std::string::npos)
        << error;
  }
  {
    // Goes away in the middle of the first update.
    ServerConfig config;
    PatternServer server(config, {step::AwaitMessage{kUpdateRequest}, step::CloseAfter{100},
                                  update({RectSpec::pixels(encoding::kRaw, Rect{0, 0, 64, 64})})});
    // A close in the middle of an update gives the bare message, with no reason appended.
    EXPECT_EQ(runError(optionsFor(server.port())), "the server closed the connection");
  }
  {
    // Never answers the update request.
    ServerConfig config;
    PatternServer server(config, {step::Drain{}});
    rfbclient::ClientOptions options = optionsFor(server.port());
    // The message repeats the timeout and names the stage the client was waiting in.
    options.readTimeout = 0.3;
    EXPECT_EQ(runError(options),
              "nothing from the server for 0.3 s while waiting for a framebuffer update");
  }
  {
    ServerConfig config;
    config.security = {{2, AuthKind::Password}};
    PatternServer server(config, {});
    rfbclient::ClientOptions options = optionsFor(server.port());
    // The server offers only type 2 and the client allows only type 1, so no type is left.
    options.securityTypes = {1};
    const std::string error = runError(options);
    EXPECT_NE(error.find("No matching security types"), std::string::npos) << error;
    EXPECT_NE(error.find("security types"), std::string::npos) << error;
  }
  {
    int freePort;
    {
      // Port 0 lets the listener pick a free port; it closes at the end of the block, so
      // connecting there is refused.
      Listener probe(0);
      freePort = probe.port();
    }
    EXPECT_EQ(runError(optionsFor(freePort)),
              "cannot connect to 127.0.0.1:" + std::to_string(freePort) + ": Connection refused");
  }
}

TEST(ClientSessionTest, EverySecurityTypeWithItsSecrets) {
  setenv("CLIENT_SESSION_TEST_PASSWORD", "pw-1", 1);
  setenv("CLIENT_SESSION_TEST_PASSPHRASE", "open sesame", 1);
  // This value differs from the expected passphrase only in the case of its last letter.
  setenv("CLIENT_SESSION_TEST_WRONG", "open sesamE", 1);
  Dialect4Config dialect;
  dialect.ra2.identity = RsaKey::fromPem(support::cachedRsaPem("rfbclient-identity", 1024));
  dialect.ra2.passphrase = Secret("open sesame");
  struct Case {
    uint8_t type;
    AuthKind kind;
    const char* passwordEnv;
    const char* passphraseEnv;
    const char* error;  // empty: success
  } cases[] = {
      {1, AuthKind::None, "", "", ""},
      {2, AuthKind::Password, "CLIENT_SESSION_TEST_PASSWORD", "", ""},
      {2, AuthKind::Password, "CLIENT_SESSION_TEST_PASSPHRASE", "", "authentication failed"},
      {2, AuthKind::Password, "CLIENT_SESSION_TEST_UNSET", "", "asks for a password: set"},
      {5, AuthKind::UserPassword, "CLIENT_SESSION_TEST_PASSWORD", "", ""},
      {130, AuthKind::UserPassword, "CLIENT_SESSION_TEST_PASSWORD", "", ""},
      {13, AuthKind::None, "", "CLIENT_SESSION_TEST_PASSPHRASE", ""},
      {14, AuthKind::None, "", "CLIENT_SESSION_TEST_WRONG", "passphrase is not the one expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " " + c.passwordEnv + c.passphraseEnv);
    ServerConfig config;
    config.width = 16;
    config.height = 8;
    config.security = {{c.type, c.kind}};
    config.password = Secret("pw-1");
    config.userName = "ann";
    PatternServer server(
        config,
        {step::AwaitMessage{kUpdateRequest},
         update({RectSpec::pixels(encoding::kRaw, Rect{0, 0, 16, 8})}), step::Drain{}},
        dialect);
    rfbclient::ClientOptions options = optionsFor(server.port());
    options.user = "ann";
    options.passwordEnv = c.passwordEnv;
    options.passphraseEnv = c.passphraseEnv;

    std::string identity;
    // Every type above 2 in this table uses the server's RSA key, which must be accepted before
    // the session can finish.
    const bool hasKey = c.type > 2;
    if (hasKey) {
      // A server key is turned down until its fingerprint is given.
      rfbclient::ClientSession first(options);
      try {
        first.run();
        ADD_FAILURE() << "an unknown server key was trusted";
      } catch (const std::runtime_error& e) {
        identity = first.connection().serverIdentity();
        // The identity is "sha256:" followed by 64 characters, 7 + 64 = 71 in all.
        EXPECT_EQ(identity.size(), 7u + 64u);
        EXPECT_NE(std::string(e.what()).find("--accept-identity " + identity), std::string::npos)
            << e.what();
      }
      // An identity that is not the server's comes first, so the match must search the whole list.
      options.acceptedIdentities = {"sha256:" + std::string(64, '0'), identity};
    }
    rfbclient::ClientSession session(options);
    std::string error;
    try {
      session.run();
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    // A case that expects an error checks only its fragment and skips the success checks.
    if (*c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(session.connection().getSecurity()->getType(), c.type);
    // For types 1 and 2 no key is shown, so the identity stays empty on both sides.
    EXPECT_EQ(session.connection().serverIdentity(), identity);
    EXPECT_EQ(session.connection().counts().updates, 1);
    // One pixel's red channel is enough to show that the update was decoded after authentication.
    EXPECT_EQ(session.connection().frameImage().at(3, 2)[0], redOf(pattern(3, 2)));
  }
}

}  // namespace

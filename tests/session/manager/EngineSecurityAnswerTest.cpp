// Sessions over the real engine under the real manager, the test server at
// the far end of the PIPE bearer: what happens around the page's answer to
// the security question, what the server is asked before its first update,
// and what the page can still read once a server has ended the session.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "rfbserver/Image.h"
#include "rfbserver/RectEncoder.h"
#include "session/manager/EngineSessionSetup.h"
#include "support/pixels/ServerColours.h"
#include "support/session/PipeServer.h"

namespace {

using livetest::Answers;
using livetest::Rig;
using rfbserver::RectSpec;
using support::PipeServer;
namespace enc = rfbserver::encoding;
namespace step = rfbserver::step;

constexpr int kWidth = 32;
constexpr int kHeight = 16;
constexpr std::chrono::seconds kLimit(20);
constexpr int32_t kInitialised = 0xF000;  // the engine's session progress: input allowed

bool isUpdateRequest(const rfbserver::ClientMessage& m) {
  return m.type == rfbserver::clientmsg::kFramebufferUpdateRequest;
}

// A 3.8 server without security asks no question before its desktop, so the
// engine has initialised the connection while the page still looks at the
// security: nothing may ask for the desktop until the page accepts it, and
// nothing ever does when it refuses.
TEST(EngineSecurityAnswer, NoUpdateIsRequestedBeforeThePageAcceptsTheSecurity) {
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accepted" : "refused");
    step::Update whole;
    whole.rects.push_back(RectSpec::pixels(enc::kRaw, {0, 0, kWidth, kHeight}));
    PipeServer server(
        livetest::engineServerConfig(3, 8, kWidth, kHeight, {1, rfbserver::AuthKind::None}),
        livetest::engineServerDialect(),
        PipeServer::handshakeThen({step::SetImage{support::testDesktop(kWidth, kHeight)},
                                   step::AwaitMessage{3}, whole}));
    Rig rig(Answers(), true);
    rig.page->answering = false;  // the test answers, below
    livetest::startOverPipe(rig, server.commandString());
    ASSERT_TRUE(rig.page->waitForState(viewer::StateSecurityNegotiated))
        << testing::PrintToString(rig.page->states());

    // Once the engine has finished initialising the connection (where it
    // would ask for the first update), input sent now reaches the server
    // after anything the initialisation sent.
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (rig.manager->getProperty(QovViewerPropertySessionProgress, rig.handle) !=
           kInitialised) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::yield();
    }
    rig.manager->sendClipboardText("probe", rig.handle);
    const auto& log = server.log();
    ASSERT_TRUE(log.waitFor(
        [](const rfbserver::ClientMessage& m) {
          return m.type == rfbserver::clientmsg::kClientCutText && m.text == "probe";
        },
        kLimit));
    EXPECT_TRUE(log.ofType(rfbserver::clientmsg::kFramebufferUpdateRequest).empty());
    EXPECT_EQ(rig.page->regions(), 0);

    rig.manager->setAcceptSecurity(accept, rig.handle);
    if (accept) {
      ASSERT_TRUE(rig.page->waitForState(viewer::StateConnected))
          << testing::PrintToString(rig.page->states());
      EXPECT_TRUE(log.waitFor(isUpdateRequest, kLimit));
      rig.settle();  // the update that moved it to 17 has reached the page too
      EXPECT_GT(rig.page->regions(), 0);
      rig.manager->disconnect(rig.handle);
    }
    ASSERT_TRUE(rig.waitForEnd());
    EXPECT_EQ(rig.state(), viewer::StateDisconnected);
    ASSERT_TRUE(server.join());
    if (!accept) {
      EXPECT_TRUE(log.ofType(rfbserver::clientmsg::kFramebufferUpdateRequest).empty());
      EXPECT_EQ(rig.page->regions(), 0);
      EXPECT_EQ(rig.page->count(viewer::StatePreparingDesktop), 0);
    }
  }
}

// A quality that starts in 8-bit colour (level 1 on a 4.x server, 2 on any)
// has its format and preferred encoding at the server before the first
// update request of any kind, so the first whole frame comes in them. On a
// 4.x server, which answers Sync, the engine has no update outstanding to
// fence off then and sends the format at once.
TEST(EngineSecurityAnswer, TheQualitysFormatAndEncodingGoBeforeTheFirstUpdateRequest) {
  constexpr int32_t kZrle = 16;
  struct Case {
    const char* name;
    int major, minor;
    rfbserver::SecurityOffer offer;
    viewer::SessionQuality quality;
  } cases[] = {
      {"4.1, level 1", 4, 1, {129, rfbserver::AuthKind::None}, viewer::QualityZrle32},
      {"4.1, level 2", 4, 1, {129, rfbserver::AuthKind::None}, viewer::QualityJrle32},
      {"3.8, level 2", 3, 8, {1, rfbserver::AuthKind::None}, viewer::QualityJrle32},
  };
  step::Update whole;
  whole.rects.push_back(RectSpec::pixels(enc::kRaw, {0, 0, kWidth, kHeight}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rfbserver::Script4 script = {step::SetImage{support::testDesktop(kWidth, kHeight)}};
    for (int i = 0; i < 3; ++i) {
      script.push_back(step::AwaitMessage{3});
      script.push_back(whole);
    }
    PipeServer server(livetest::engineServerConfig(c.major, c.minor, kWidth, kHeight, c.offer),
                      livetest::engineServerDialect(), PipeServer::handshakeThen(script));
    Rig rig(Answers(), true);
    rig.quality->level = c.quality;
    livetest::startOverPipe(rig, server.commandString());
    ASSERT_TRUE(rig.page->waitForState(viewer::StateConnected))
        << testing::PrintToString(rig.page->states());
    ASSERT_TRUE(server.log().waitFor(isUpdateRequest, kLimit));

    int formatBpp = 0;  // the last SetPixelFormat's, before the first request
    int32_t preferred = -1;
    for (const rfbserver::ClientMessage& m : server.log().all()) {
      if (isUpdateRequest(m)) break;
      if (m.type == rfbserver::clientmsg::kSetPixelFormat) formatBpp = m.pixelFormat.bpp;
      if (m.type == rfbserver::clientmsg::kSetEncodings && !m.encodings.empty()) {
        preferred = m.encodings[0];
      }
    }
    EXPECT_EQ(formatBpp, 8);
    EXPECT_EQ(preferred, kZrle);
    rig.manager->disconnect(rig.handle);
    ASSERT_TRUE(rig.waitForEnd());
    EXPECT_TRUE(server.join());
  }
}

// The page learns why a server ended the session only after the end, when
// the session has stopped: the server's reason must still be there.
TEST(EngineSecurityAnswer, TheServersReasonIsReadableAfterTheEnd) {
  struct Case {
    const char* name;
    int major, minor;
    rfbserver::SecurityOffer offer;
    bool refuse;            // refused in place of the security types
    rfbserver::Script4 script;  // after the handshake
    const char* reason;
  };
  step::Update whole;
  whole.rects.push_back(RectSpec::pixels(enc::kRaw, {0, 0, kWidth, kHeight}));
  const rfbserver::Script4 closedIdle = {step::SetImage{support::testDesktop(kWidth, kHeight)},
                                         step::AwaitMessage{3}, whole,
                                         rfbserver::step4::ConnClose{"Idle timeout"}};
  const Case cases[] = {
      {"3.8 refusing the connection", 3, 8, {1, rfbserver::AuthKind::None}, true, {},
       "too many viewers"},
      {"3.3 refusing the connection", 3, 3, {1, rfbserver::AuthKind::None}, true, {},
       "too many viewers"},
      {"4.1 closing for idleness", 4, 1, {129, rfbserver::AuthKind::None}, false, closedIdle,
       "Idle timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rfbserver::ServerConfig config =
        livetest::engineServerConfig(c.major, c.minor, kWidth, kHeight, c.offer);
    config.refuse = c.refuse;
    config.refuseReason = c.reason;
    PipeServer server(config, livetest::engineServerDialect(), PipeServer::handshakeThen(c.script));
    Rig rig(Answers(), true);
    livetest::startOverPipe(rig, server.commandString());
    ASSERT_TRUE(rig.waitForEnd()) << testing::PrintToString(rig.page->states());
    EXPECT_EQ(rig.state(), viewer::StateError);
    EXPECT_EQ(rig.manager->getError(rig.handle), QovViewerErrorConnectionClosed);
    EXPECT_EQ(rig.manager->getPropertyString(QovViewerPropertyConnectionClosedReason, rig.handle),
              c.reason);
    EXPECT_TRUE(server.join());
  }
}

}  // namespace

// The module over the real engine and the NACL_TCP bearer against the RFB
// test server on loopback: the instance destroyed while its session
// connects, while it exchanges the handshake and while it reads updates.
// Destruction returns, every descriptor the session opened is closed, and
// no late completion touches freed memory (run it under ASan).
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>
#include <memory>
#include <string>

#include "browser/Browser.h"
#include "instance/ViewerInstance.h"
#include "rfbserver/Image.h"
#include "support/browser/RecordingPage.h"
#include "support/session/TcpServer.h"
#include "support/session/TestKeys.h"

#include "PageSide.h"

namespace {

using pageside::callbacks;

// Counts the entries of /proc/self/fd other than "." and "..", which includes the descriptor
// opendir itself holds; it does so identically at both calls, so the two counts stay comparable.
// It gives 0 when the directory cannot be opened.
int openDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

// How far the session gets before the instance is destroyed; the test maps these to server stages
// 0, 1 and 3.
enum class DestroyWhen { kConnecting, kHandshaking, kReading };

class RealEngineTest : public testing::TestWithParam<DestroyWhen> {};

TEST_P(RealEngineTest, DestroyingTheInstanceEndsTheSessionAndClosesItsSockets) {
  // Taken before the server exists, so the listening socket and every accepted socket must be gone
  // again by the final count.
  const int baseline = openDescriptors();
  std::atomic<int> serverStage{0};  // 1 accepted, 2 handshake done, 3 update sent
  {
    // The braces end the server, page and browser lifetimes before the descriptors are counted
    // again.
    support::TcpServer server(
        support::serverConfig(3, 8, 64, 48), rfbserver::Dialect4Config(),
        [&](rfbserver::ServerSession4& s) {
          serverStage = 1;
          // A client that leaves during the handshake ends the body here, with the stage left at
          // 1.
          if (s.handshake() != rfbserver::HandshakeOutcome::Ready) return;
          serverStage = 2;
          rfbserver::Image image(64, 48);
          image.fill(rfbserver::Rect{0, 0, 64, 48}, rfbserver::rgb(10, 20, 30));
          // Sets a uniform 64x48 image and waits for the client's message 3. Only then does it
          // send one update covering the whole image, so stage 3 means the client is reading an
          // update.
          s.run(rfbserver::Script4{
              rfbserver::step::SetImage{image}, rfbserver::step::AwaitMessage{3},
              rfbserver::step::Update{
                  {rfbserver::RectSpec::pixels(0, rfbserver::Rect{0, 0, 64, 48})}, {}}});
          serverStage = 3;
          // Keeps reading until the client disconnects, which is what lets join return after
          // destruction.
          s.drain();
        });
    support::RecordingPage page;
    browser::Browser browser;
    const PP_Instance handle = pageside::loadInstance(browser, page);
    ASSERT_NE(handle, 0);
    // Without an accepted security the session would stop at state 15 and never reach the update
    // stage.
    pageside::answerSecurity(page, browser, handle);  // the server's updates follow
    auto& instance = *static_cast<nacl::ViewerInstance*>(browser.instance(handle));
    browser.postMessage(
        handle, pageside::connectRequest("127.0.0.1", server.port(), support::clientKeyHex()));
    browser.pumpUntilIdle();
    // Session handle 1 confirms that "connect" made a session before "start" runs it.
    ASSERT_EQ(instance.getAppManager().getSessionHandle(), 1);
    browser.postMessage(handle, R"({"request":"start","id":1,"args":[]})");

    // kConnecting destroys at once; the others wait until the server reaches at least stage 1 or
    // 3. It may already be further along by the time destruction runs.
    const int stage = GetParam() == DestroyWhen::kConnecting    ? 0
                      : GetParam() == DestroyWhen::kHandshaking ? 1
                                                                : 3;
    if (stage > 0) {
      EXPECT_TRUE(browser.loop().runUntil([&] { return serverStage.load() >= stage; }, 20000))
          << "server stage " << serverStage.load() << "\n"
          << testing::PrintToString(page.texts());
    }
    EXPECT_TRUE(browser.destroyInstance(handle));
    browser.pumpUntilIdle();
    // At stage 0 the server may never have accepted a client, so only later stages wait for the
    // body to end.
    if (stage > 0) {
      EXPECT_TRUE(server.join());  // the client went, so the body ends
    }
  }
  // Any socket the session left open would make this count exceed the baseline.
  EXPECT_EQ(openDescriptors(), baseline);
}

TEST(RealEngine, ASessionRunsFromConnectToAPaintedFrame) {
  constexpr int kWidth = 48, kHeight = 32;
  // Each pixel gets its own colour; for example (3, 2) is rgb(15, 14, 1). A shifted row or column
  // therefore shows up as wrong pixels.
  rfbserver::Image image(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) image.set(x, y, rfbserver::rgb(x * 5, y * 7, (x ^ y) & 255));
  support::TcpServer server(support::serverConfig(3, 8, kWidth, kHeight),
                            rfbserver::Dialect4Config(), [&](rfbserver::ServerSession4& s) {
                              if (s.handshake() != rfbserver::HandshakeOutcome::Ready) return;
                              s.run(rfbserver::Script4{
                                  rfbserver::step::SetImage{image},
                                  rfbserver::step::AwaitMessage{3},
                                  rfbserver::step::Update{{rfbserver::RectSpec::pixels(
                                                              0, rfbserver::Rect{0, 0, kWidth,
                                                                                 kHeight})},
                                                          {}}});
                              s.drain();
                            });
  support::RecordingPage page;
  browser::Browser browser;
  const PP_Instance handle = pageside::loadInstance(browser, page);
  ASSERT_NE(handle, 0);
  pageside::answerSecurity(page, browser, handle);
  browser.changeView(handle, pp::Rect(0, 0, kWidth, kHeight));
  browser.postMessage(
      handle, pageside::connectRequest("127.0.0.1", server.port(), support::clientKeyHex()));
  browser.postMessage(handle, R"({"request":"start","id":1,"args":[]})");

  ASSERT_TRUE(browser.loop().runUntil(
      [&] { return !callbacks(page, "onRegionUpdated").empty(); }, 20000))
      << testing::PrintToString(page.texts());
  browser.pumpUntilIdle();

  const std::vector<int> states = pageside::states(page);
  ASSERT_FALSE(states.empty());
  // The real handshake may skip states, but the states must never go backwards.
  EXPECT_TRUE(std::is_sorted(states.begin(), states.end())) << testing::PrintToString(states);
  EXPECT_EQ(states.back(), 17) << testing::PrintToString(states);
  const std::vector<Json::Value> sizes = callbacks(page, "onSizeChanged");
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back()[0].asInt(), kWidth);
  EXPECT_EQ(sizes.back()[1].asInt(), kHeight);
  const Json::Value region = callbacks(page, "onRegionUpdated").front();
  ASSERT_EQ(region.size(), 4u);
  EXPECT_EQ(region[0].asInt(), 0);
  EXPECT_EQ(region[1].asInt(), 0);
  EXPECT_EQ(region[2].asInt(), kWidth);
  EXPECT_EQ(region[3].asInt(), kHeight);

  const pp::Surface surface = browser.lastSurface(handle);
  ASSERT_TRUE(surface.pixels);
  ASSERT_EQ(surface.size, pp::Size(kWidth, kHeight));
  // The surface must match the server's image exactly, with its alpha forced opaque.
  EXPECT_EQ(
      pageside::wrongPixels(surface, [&](int x, int y) { return image.at(x, y) | 0xff000000u; }),
      0);
  EXPECT_TRUE(browser.destroyInstance(handle));
  browser.pumpUntilIdle();
}

TEST(RealEngine, AConnectWithoutAKeyGetsOneMadeAndHandedToThePage) {
  support::TcpServer server(support::serverConfig(3, 8, 16, 16), rfbserver::Dialect4Config(),
                            [](rfbserver::ServerSession4& s) {
                              if (s.handshake() == rfbserver::HandshakeOutcome::Ready) s.drain();
                            });
  support::RecordingPage page;
  browser::Browser browser;
  const PP_Instance handle = pageside::loadInstance(browser, page);
  ASSERT_NE(handle, 0);
  // The empty key makes the module generate one and report it to the page through "setRSAKey".
  browser.postMessage(handle, pageside::connectRequest("127.0.0.1", server.port(), ""));
  browser.postMessage(handle, R"({"request":"start","id":1,"args":[]})");
  // The longer wait leaves room for key generation.
  ASSERT_TRUE(browser.loop().runUntil([&] { return !callbacks(page, "setRSAKey").empty(); },
                                      60000))
      << testing::PrintToString(page.texts());
  const std::string key = callbacks(page, "setRSAKey").front()[0].asString();
  // The key must be more than 256 characters, and every character must be a hexadecimal digit.
  EXPECT_GT(key.size(), 256u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdefABCDEF"), std::string::npos);
  // The session goes on with the key it made: it reaches the server.
  EXPECT_TRUE(browser.loop().runUntil(
      [&] {
        const std::vector<Json::Value> states = callbacks(page, "onStateChanged");
        // State 15 is where the security is shown, so reaching it proves the generated key carried
        // the session through to the server.
        return !states.empty() && states.back()[0].asInt() >= 15;
      },
      20000))
      << testing::PrintToString(page.texts());
  EXPECT_TRUE(browser.destroyInstance(handle));
  browser.pumpUntilIdle();
}

// Runs the destruction test once for each stage.
INSTANTIATE_TEST_SUITE_P(Stages, RealEngineTest,
                         testing::Values(DestroyWhen::kConnecting, DestroyWhen::kHandshaking,
                                         DestroyWhen::kReading));

}  // namespace

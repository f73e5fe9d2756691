// The module as the browser loads it, over live sessions on the fake
// engine: the page's "connect" and "start" run a scripted connection whose
// states reach the page in order, the page answers the session's questions,
// then come its size, its changed rectangle and a painted surface equal to
// the frame the engine drew; and rounds of sessions ending at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/Browser.h"
#include "instance/ViewerInstance.h"
#include "support/browser/RecordingPage.h"
#include "support/sdk/FakeEngine.h"

#include "PageSide.h"

namespace {

constexpr uint16_t kWidth = 32;
constexpr uint16_t kHeight = 16;

using pageside::callbacks;

const QovPixelFormat kServerFormat = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};

// The module's sessions run on the fake engine.
nacl::InstanceOptions fakeEngineOptions() {
  nacl::InstanceOptions options;
  options.sessionManager.initialize = &support::FakeEngine::initialize;
  return options;
}

// What the engine was told about display updates, in order ("0" off).
std::vector<std::string> displayUpdates(const support::FakeEngine& engine) {
  std::vector<std::string> got;
  for (const support::EngineCall& call : engine.callsOf("EnableDisplayUpdates"))
    got.push_back(call.args);
  return got;
}

// The engine draws once it may request updates: the script holds after the
// server's initialisation until the test sees updates turned on, which
// happens only once the page has accepted the security.
TEST(FakeEngineModule, ConnectAndStartRunTheScriptToAPaintedFrame) {
  support::FakeEngine engine;
  const QovRectangle all{0, 0, kWidth, kHeight};
  engine.setScript({support::ScriptStep::threadStarted(),
                    support::ScriptStep::serverInit(kWidth, kHeight, "desk", kServerFormat),
                    support::ScriptStep::hold(),
                    support::ScriptStep::rectangle(all, QovViewerLockRectangleReasonUpdate, 0x5a),
                    support::ScriptStep::updateEnd({all}), support::ScriptStep::hold()});
  support::RecordingPage page;
  browser::Browser browser;
  const PP_Instance handle = pageside::loadInstance(browser, page, fakeEngineOptions());
  ASSERT_NE(handle, 0);
  browser.changeView(handle, pp::Rect(0, 0, kWidth, kHeight));
  browser.postMessage(handle, pageside::connectRequest("host", 5900, "00ff"));
  browser.pumpUntilIdle();
  auto& instance = *static_cast<nacl::ViewerInstance*>(browser.instance(handle));
  ASSERT_EQ(instance.getAppManager().getSessionHandle(), 1);
  browser.postMessage(handle, R"({"request":"start","id":1,"args":[]})");

  // Shown the security, the page has not answered yet: updates stay off.
  ASSERT_TRUE(browser.loop().runUntil(
      [&] {
        const std::vector<int> states = pageside::states(page);
        return !states.empty() && states.back() == 15;
      },
      20000))
      << testing::PrintToString(page.texts());
  EXPECT_EQ(displayUpdates(engine), std::vector<std::string>{"0"});
  browser.postMessage(handle, R"({"request":"setAcceptSecurity","id":2,"args":[true]})");
  ASSERT_TRUE(browser.loop().runUntil(
      [&] { return displayUpdates(engine).size() == 2; }, 20000))
      << testing::PrintToString(page.texts());
  EXPECT_EQ(displayUpdates(engine), (std::vector<std::string>{"0", "1"}));
  engine.lastViewer()->release();

  ASSERT_TRUE(browser.loop().runUntil(
      [&] { return !callbacks(page, "onRegionUpdated").empty(); }, 20000))
      << testing::PrintToString(page.texts());
  browser.pumpUntilIdle();

  EXPECT_EQ(pageside::states(page), (std::vector<int>{0, 2, 3, 4, 5, 6, 15, 16, 17}));
  const std::vector<Json::Value> sizes = callbacks(page, "onSizeChanged");
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back()[0].asInt(), kWidth);
  EXPECT_EQ(sizes.back()[1].asInt(), kHeight);
  const Json::Value region = callbacks(page, "onRegionUpdated").front();
  EXPECT_EQ(region[2].asInt(), kWidth);
  EXPECT_EQ(region[3].asInt(), kHeight);

  const pp::Surface surface = browser.lastSurface(handle);
  ASSERT_TRUE(surface.pixels);
  ASSERT_EQ(surface.size, pp::Size(kWidth, kHeight));
  EXPECT_EQ(pageside::wrongPixels(surface, [](int, int) { return 0xff5a5a5au; }), 0);
  EXPECT_TRUE(browser.destroyInstance(handle));
  browser.pumpUntilIdle();
  EXPECT_TRUE(engine.viewers().empty());  // destroyed with the instance
}

// The page answers each question as it comes, as a page script does: the
// server's identity, then the security (which comes before the
// credentials it was asked for), then the credentials; the desktop follows.
TEST(FakeEngineModule, ThePageAnswersTheServerSecurityAndCredentialPrompts) {
  support::FakeEngine engine;
  engine.setProperty(QovViewerPropertySecurityType, 129);  // carries a server key
  engine.setPropertyString(19, "f1ng3rpr1nt");
  const QovRectangle all{0, 0, kWidth, kHeight};
  engine.setScript({support::ScriptStep::threadStarted(), support::ScriptStep::identity(),
                    support::ScriptStep::credentials(true, true),
                    support::ScriptStep::serverInit(kWidth, kHeight, "desk", kServerFormat),
                    support::ScriptStep::rectangle(all, QovViewerLockRectangleReasonUpdate, 0x33),
                    support::ScriptStep::updateEnd({all}), support::ScriptStep::hold()});
  support::RecordingPage page;
  browser::Browser browser;
  const PP_Instance handle = pageside::loadInstance(browser, page, fakeEngineOptions());
  ASSERT_NE(handle, 0);
  std::vector<std::string> answered;
  page.setAfterMessage([&](const pp::Var& message) {
    const int state = pageside::stateIn(message);
    if (state >= 8 && state <= 10) {
      answered.push_back("server " + std::to_string(state));
      browser.postMessage(handle, R"({"request":"setAcceptServer","id":2,"args":[true]})");
    } else if (state == 15) {
      answered.push_back("security");
      browser.postMessage(handle, R"({"request":"setAcceptSecurity","id":3,"args":[true]})");
    } else if (state == 13) {
      answered.push_back("credentials");
      browser.postMessage(handle,
                          R"({"request":"setCredentials","id":4,"args":["ann","secret"]})");
    }
  });
  browser.changeView(handle, pp::Rect(0, 0, kWidth, kHeight));
  browser.postMessage(handle, pageside::connectRequest("host", 5900, "00ff"));
  browser.postMessage(handle, R"({"request":"start","id":1,"args":[]})");

  const bool painted = browser.loop().runUntil(
      [&] { return !callbacks(page, "onRegionUpdated").empty(); }, 20000);
  ASSERT_TRUE(painted) << testing::PrintToString(pageside::states(page))
                       << testing::PrintToString(answered)
                       << testing::PrintToString(page.texts());
  browser.pumpUntilIdle();
  EXPECT_EQ(pageside::states(page),
            (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 11, 15, 12, 13, 14, 16, 17}));
  EXPECT_EQ(answered, (std::vector<std::string>{"server 8", "security", "credentials"}));
  const auto given = engine.lastViewer()->answers();
  EXPECT_EQ(given.identityAccepted, 1);
  EXPECT_EQ(given.userName, "ann");
  EXPECT_EQ(given.password, "secret");
  // The session turns updates on once its state's delegates have run, on
  // its own thread: the scripted paint does not wait for that.
  ASSERT_TRUE(browser.loop().runUntil(
      [&] { return displayUpdates(engine).size() >= 2; }, 20000));
  EXPECT_EQ(displayUpdates(engine), (std::vector<std::string>{"0", "1"}));
  const pp::Surface surface = browser.lastSurface(handle);
  ASSERT_TRUE(surface.pixels);
  EXPECT_EQ(surface.pixel(0, 0), 0xff333333u);
  EXPECT_EQ(surface.pixel(kWidth - 1, kHeight - 1), 0xff333333u);
  EXPECT_TRUE(browser.destroyInstance(handle));
  browser.pumpUntilIdle();
}

// Rounds of several "connect" and "start" (each "connect" releasing the
// session before it), then one "disconnect" for all, so that sessions end
// at once while other threads keep the cores busy. A session thread may
// still hold one of a session's delegates when the main thread has dropped
// its context; whatever reaches that delegate then must touch nothing
// freed (the sanitizer build runs this). Every round's current session
// tells the page its end, and nothing outlives the instance.
TEST(FakeEngineModule, RoundsOfSessionsEndingAtOnceUnderContention) {
  constexpr int kRounds = 24;
  constexpr int kSessionsPerRound = 3;
  support::FakeEngine engine(support::FakeEngine::Mode::Faithful);
  engine.setScript({support::ScriptStep::threadStarted(), support::ScriptStep::hold()});
  support::RecordingPage page;
  browser::Browser browser;
  const PP_Instance handle = pageside::loadInstance(browser, page, fakeEngineOptions());
  ASSERT_NE(handle, 0);
  int ends = 0;
  page.setAfterMessage([&](const pp::Var& message) {
    if (pageside::stateIn(message) == 20) ++ends;
  });

  std::atomic<bool> done(false);
  std::vector<std::thread> busy;
  for (int i = 0; i < 2; ++i) {
    busy.emplace_back([&done] {
      while (!done) std::this_thread::yield();
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < kSessionsPerRound; ++i) {
      browser.postMessage(handle, pageside::connectRequest("host", 5900, "00ff"));
      browser.postMessage(handle, R"({"request":"start","id":1,"args":[]})");
    }
    browser.postMessage(handle, R"({"request":"disconnect","id":2,"args":[]})");
    ASSERT_TRUE(browser.loop().runUntil([&] { return ends == round + 1; }, 20000))
        << testing::PrintToString(pageside::states(page));
  }
  done = true;
  for (std::thread& thread : busy) thread.join();
  EXPECT_TRUE(browser.destroyInstance(handle));
  browser.pumpUntilIdle();
  EXPECT_TRUE(engine.viewers().empty());
}

}  // namespace

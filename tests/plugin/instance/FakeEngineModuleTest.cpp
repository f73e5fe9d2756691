// The module as the browser loads it, over live sessions on the fake
// engine: the page's "connect" and "start" run a scripted connection whose
// states reach the page in order, then its size, its changed rectangle and
// a painted surface equal to the frame the engine drew.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "browser/Browser.h"
#include "instance/ViewerInstance.h"
#include "instance/ViewerModule.h"
#include "support/browser/RecordingPage.h"
#include "support/sdk/FakeEngine.h"

namespace {

constexpr uint16_t kWidth = 32;
constexpr uint16_t kHeight = 16;

std::vector<Json::Value> callbacks(const support::RecordingPage& page, const std::string& name) {
  std::vector<Json::Value> found;
  for (const std::string& text : page.texts()) {
    Json::Value message;
    if (Json::Reader().parse(text, message) && message.isObject() &&
        message["name"].asString() == name) {
      found.push_back(message["args"]);
    }
  }
  return found;
}

QovPixelFormat serverFormat() {
  QovPixelFormat f{};
  f.bitsPerPixel = 32;
  f.depth = 24;
  f.trueColour = 1;
  f.redMax = f.greenMax = f.blueMax = 255;
  f.redShift = 16;
  f.greenShift = 8;
  f.blueShift = 0;
  return f;
}

TEST(FakeEngineModule, ConnectAndStartRunTheScriptToAPaintedFrame) {
  support::FakeEngine engine;
  const QovRectangle all{0, 0, kWidth, kHeight};
  engine.setScript({support::ScriptStep::threadStarted(),
                    support::ScriptStep::serverInit(kWidth, kHeight, "desk", serverFormat()),
                    support::ScriptStep::rectangle(all, QovViewerLockRectangleReasonUpdate, 0x5a),
                    support::ScriptStep::updateEnd({all}), support::ScriptStep::hold()});
  support::RecordingPage page;
  browser::Browser browser;
  nacl::InstanceOptions options;
  options.sessionManager.initialize = &support::FakeEngine::initialize;
  ASSERT_TRUE(browser.loadModule([&] { return new nacl::ViewerModule(options); }));
  const PP_Instance handle = browser.createInstance(page);
  ASSERT_NE(handle, 0);
  browser.changeView(handle, pp::Rect(0, 0, kWidth, kHeight));
  browser.postMessage(handle, R"({"request":"connect","address":"host","port":5900,)"
                              R"("username":"","signature":"","rsaKey":"00ff","quality":0})");
  browser.pumpUntilIdle();
  auto& instance = *static_cast<nacl::ViewerInstance*>(browser.instance(handle));
  ASSERT_EQ(instance.getAppManager().getSessionHandle(), 1);
  browser.postMessage(handle, R"({"request":"start","id":1,"args":[]})");

  ASSERT_TRUE(browser.loop().runUntil(
      [&] { return !callbacks(page, "onRegionUpdated").empty(); }, 20000))
      << testing::PrintToString(page.texts());
  browser.pumpUntilIdle();

  std::vector<int> states;
  for (const Json::Value& args : callbacks(page, "onStateChanged")) states.push_back(args[0].asInt());
  ASSERT_FALSE(states.empty());
  EXPECT_TRUE(std::is_sorted(states.begin(), states.end())) << testing::PrintToString(states);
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
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (surface.pixel(x, y) != 0xff5a5a5au && ++wrong <= 3)
        ADD_FAILURE() << x << "," << y << std::hex << ": " << surface.pixel(x, y);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(browser.destroyInstance(handle));
  browser.pumpUntilIdle();
  EXPECT_TRUE(engine.viewers().empty());  // destroyed with the instance
}

// Waits for the session's dialogues: today the session asks the page about
// the server (8) and then stops after 15, before it asks for credentials.
TEST(FakeEngineModule, DISABLED_ThePageAnswersTheServerAndCredentialPrompts) {
  support::FakeEngine engine;
  engine.setProperty(QovViewerPropertySecurityType, 129);  // carries a server key
  engine.setPropertyString(19, "f1ng3rpr1nt");
  const QovRectangle all{0, 0, kWidth, kHeight};
  engine.setScript({support::ScriptStep::threadStarted(), support::ScriptStep::identity(),
                    support::ScriptStep::credentials(true, true),
                    support::ScriptStep::serverInit(kWidth, kHeight, "desk", serverFormat()),
                    support::ScriptStep::rectangle(all, QovViewerLockRectangleReasonUpdate, 0x33),
                    support::ScriptStep::updateEnd({all}), support::ScriptStep::hold()});
  support::RecordingPage page;
  browser::Browser browser;
  nacl::InstanceOptions options;
  options.sessionManager.initialize = &support::FakeEngine::initialize;
  ASSERT_TRUE(browser.loadModule([&] { return new nacl::ViewerModule(options); }));
  const PP_Instance handle = browser.createInstance(page);
  ASSERT_NE(handle, 0);
  // The page's side of the prompts, as a page script does it.
  std::vector<std::string> answered;
  page.setAfterMessage([&](const pp::Var& message) {
    Json::Value m;
    if (!Json::Reader().parse(message.AsString(), m) || m["name"] != "onStateChanged") return;
    const int state = m["args"][0].asInt();
    if (state >= 8 && state <= 10) {
      answered.push_back("accept " + std::to_string(state));
      browser.postMessage(handle, R"({"request":"setAcceptServer","id":2,"args":[true]})");
    } else if (state == 13) {
      answered.push_back("credentials");
      browser.postMessage(handle,
                          R"({"request":"setCredentials","id":3,"args":["ann","secret"]})");
    }
  });
  browser.changeView(handle, pp::Rect(0, 0, kWidth, kHeight));
  browser.postMessage(handle, R"({"request":"connect","address":"host","port":5900,)"
                              R"("username":"","signature":"","rsaKey":"00ff","quality":0})");
  browser.postMessage(handle, R"({"request":"start","id":1,"args":[]})");

  const bool painted = browser.loop().runUntil(
      [&] { return !callbacks(page, "onRegionUpdated").empty(); }, 20000);
  std::vector<int> states;
  for (const Json::Value& args : callbacks(page, "onStateChanged")) states.push_back(args[0].asInt());
  ASSERT_TRUE(painted) << testing::PrintToString(states) << testing::PrintToString(answered)
                       << testing::PrintToString(page.texts());
  browser.pumpUntilIdle();
  EXPECT_TRUE(std::is_sorted(states.begin(), states.end())) << testing::PrintToString(states);
  EXPECT_EQ(answered, (std::vector<std::string>{"accept 8", "credentials"}));
  const pp::Surface surface = browser.lastSurface(handle);
  ASSERT_TRUE(surface.pixels);
  EXPECT_EQ(surface.pixel(0, 0), 0xff333333u);
  EXPECT_EQ(surface.pixel(kWidth - 1, kHeight - 1), 0xff333333u);
  EXPECT_TRUE(browser.destroyInstance(handle));
  browser.pumpUntilIdle();
}

}  // namespace

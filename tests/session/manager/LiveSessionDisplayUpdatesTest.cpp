// Live sessions under the real manager on the fake engine: when the engine
// may ask the server for the desktop. Each connection starts with display
// updates off; they come on when the session goes past the connection's
// security question (StatePreparingDesktop), and only if the page wants
// them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/live/LiveSessionRig.h"

namespace {

using livetest::Answers;
using livetest::Rig;
using support::Script;
using support::ScriptStep;

// The engine's connection starts, server initialisations, display-update
// switches, preferred encodings and pixel formats (bits per pixel), in
// order.
std::vector<std::string> trail(const support::FakeEngine& engine) {
  std::vector<std::string> got;
  for (const support::EngineCall& call : engine.calls()) {
    if (call.kind == support::EngineCall::Entry && call.name == "ProcessCommandString") {
      got.push_back("connect");
    } else if (call.kind == support::EngineCall::Entry && call.name == "EnableDisplayUpdates") {
      got.push_back("updates " + call.args);
    } else if (call.kind == support::EngineCall::Entry && call.name == "SetParameter" &&
               call.args.rfind("PreferredEncoding, ", 0) == 0) {
      got.push_back("encoding " + call.args.substr(19));
    } else if (call.kind == support::EngineCall::Entry && call.name == "SetPixelFormat") {
      got.push_back("format " + call.args.substr(0, call.args.find('/')));
    } else if (call.kind == support::EngineCall::Callback && call.name == "serverInit") {
      got.push_back("init");
    }
  }
  return got;
}

Script initialisedThen(const std::vector<ScriptStep>& before, ScriptStep end) {
  Script script = {ScriptStep::threadStarted()};
  script.insert(script.end(), before.begin(), before.end());
  script.push_back(ScriptStep::property(2, 4));
  script.push_back(ScriptStep::serverInit(64, 48, "desk", livetest::format32()));
  script.push_back(ScriptStep::hold());  // released once the desktop is asked for
  script.push_back(end);
  return script;
}

TEST(LiveSessionDisplayUpdates, OnOnlyPastTheSecurityQuestionOfEachConnection) {
  enum Wish { kNone, kOff, kOn };  // the page's own switch while it looks at the security
  const std::vector<std::string> first = {"updates 0", "connect", "init"};
  struct Case {
    const char* name;
    std::vector<Script> connections;
    Wish wish;
    viewer::SessionQuality quality;  // the quality provider's level
    bool accept;
    int desktops;  // connections that reach StatePreparingDesktop
    std::vector<std::string> trail;
  };
  const viewer::SessionQuality automatic = viewer::QualityAutomatic;
  const Case cases[] = {
      {"no question before the desktop, accepted",
       {initialisedThen({}, ScriptStep::hold())}, kNone, automatic, true, 1,
       {"updates 0", "connect", "init", "updates 1"}},
      {"no question before the desktop, refused",
       {initialisedThen({}, ScriptStep::hold())}, kNone, automatic, false, 0, first},
      {"accepted at the credentials question, on at the initialisation",
       {initialisedThen({ScriptStep::credentials(true, true)}, ScriptStep::hold())}, kNone,
       automatic, true, 1, {"updates 0", "connect", "init", "updates 1"}},
      {"a reconnection: off again, on at its desktop without a question",
       {initialisedThen({}, ScriptStep::error(9)), initialisedThen({}, ScriptStep::hold())},
       kNone, automatic, true, 2,
       {"updates 0", "connect", "init", "updates 1", "updates 0", "connect", "init",
        "updates 1"}},
      {"the page's on waits for its acceptance", {initialisedThen({}, ScriptStep::hold())}, kOn,
       automatic, true, 1, {"updates 0", "connect", "init", "updates 1"}},
      {"the page's off holds past its acceptance", {initialisedThen({}, ScriptStep::hold())},
       kOff, automatic, true, 1, {"updates 0", "connect", "init", "updates 0"}},
      // Level 1 on a 4.x server: 8-bit colour until the first whole frame,
      // which is therefore asked for in it.
      {"the quality's encoding and format go before the desktop is asked for",
       {initialisedThen({}, ScriptStep::hold())}, kNone, viewer::QualityZrle32, true, 1,
       {"updates 0", "connect", "init", "encoding ZRLE", "format 8", "updates 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    answers.acceptSecurity = c.accept;
    Rig rig(answers);
    rig.page->answering = c.wish == kNone;  // else the test answers the security itself
    rig.play(c.connections);
    rig.quality->level = c.quality;
    rig.open(false, c.quality != viewer::QualityAutomatic);
    rig.start();
    if (c.wish != kNone) {
      ASSERT_TRUE(rig.page->waitForState(viewer::StateSecurityNegotiated));
      rig.manager->enableDisplayUpdates(c.wish == kOn, rig.handle);
      rig.settle();
      std::vector<std::string> asked = first;
      if (c.wish == kOff) asked.push_back("updates 0");
      EXPECT_EQ(trail(rig.engine), asked);
      rig.manager->setAcceptSecurity(c.accept, rig.handle);
    }
    for (int i = 1; i <= c.desktops; ++i) {
      ASSERT_TRUE(rig.page->waitForState(viewer::StatePreparingDesktop, i))
          << testing::PrintToString(rig.page->states());
      rig.settle();
      rig.engine.lastViewer()->release();
    }
    if (!c.accept) {
      ASSERT_TRUE(rig.waitForEnd());
      EXPECT_EQ(rig.state(), viewer::StateDisconnected);
    }
    rig.settle();
    EXPECT_EQ(trail(rig.engine), c.trail);
    EXPECT_EQ(rig.page->count(viewer::StateSecurityNegotiated), 1);
  }
}

}  // namespace

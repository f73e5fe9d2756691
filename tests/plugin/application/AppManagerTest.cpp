// The application manager over fake sessions: "connect" and what it hands
// the new session, two "connect"s, size and region reports, session ends
// (current or replaced), the gate on a replaced session's callbacks, and a
// session that cannot be created.
#include "application/AppManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/AssertionFailureException.h"
#include "plugin/application/AppFixture.h"
#include "support/plat/StderrCapture.h"
#include "util/Assertion.h"

namespace apptest {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Builds the exact text of a posted callback: members in key order (args, name, type) and a
// trailing newline. For example, callback("onSizeChanged", "1024,768") gives
// {"args":[1024,768],"name":"onSizeChanged","type":"callback"} followed by a newline.
std::string callback(const std::string& name, const std::string& args) {
  return "{\"args\":[" + args + "],\"name\":\"" + name + "\",\"type\":\"callback\"}\n";
}

// The order in which a new session receives its parts after setup: the bearer, three parameters,
// the frame buffer, five delegates (state twice, once as the state delegate and once as the
// frame-buffer delegate), then four providers.
const std::vector<std::string> kHandOver = {
    "registerBearer NACL_TCP entry",
    "setParameter PointerRateLimit=50",
    "setParameter PreferredEncoding=ZRLE",
    "setParameter RequestUpdatesEvent=UpdateStart",
    "setFrameBuffer set",
    "addDelegate frameBuffer nacl::FrameBufferDelegate",
    "addDelegate log nacl::LogDelegate",
    "addDelegate clipboard nacl::SessionClipboardDelegate",
    "addDelegate state nacl::SessionStateDelegate",
    "addDelegate state nacl::FrameBufferDelegate",
    "setProvider commandString",
    "setProvider metaData",
    "setProvider key",
    "setProvider quality"};

using AppManagerTest = AppFixture;

TEST_F(AppManagerTest, TheFirstConnectMakesSessionOneAndHandsItItsPartsInOrder) {
  // The first connect creates session handle 1 and one context for it. It posts nothing to the
  // page.
  app->connect(params());
  EXPECT_EQ(app->getSessionHandle(), 1);
  EXPECT_THAT(contextHandles(), ElementsAre(1));
  EXPECT_EQ(callsFrom(0, "registerBearer"), kHandOver);
  // "setup" must be the very first call, before the hand-over that callsFrom picks out.
  EXPECT_EQ(callsOf(0).front(), "setup");
  EXPECT_THAT(sent.posted, IsEmpty());  // connect sends the page nothing

  const auto context = contextOf(1);
  ASSERT_TRUE(context);
  // The command string carries the transport, the address in encoded form with ae naming base64 as
  // the encoding, and the port as plain digits.
  EXPECT_EQ(context->getCommandStringProvider().lock()->getCommandString(1),
            "qovcmd:v=1;t=NACL_TCP;a=aG9zdA==;ae=base64;p=5900");
  // A default, empty manager is passed; the providers answer from the connect parameters alone.
  const viewer::WeakSessionManager none;
  EXPECT_EQ(context->getMetaDataProvider().lock()->getUsername(none, 1), "ann");
  EXPECT_EQ(context->getMetaDataProvider().lock()->getSessionKey(none, 1), "pin");
  EXPECT_EQ(context->getKeyProvider().lock()->getKey(none, 1), util::WipedString("00ff"));
  // Quality 2 from the parameters comes back as QualityJrle32, and the frame buffer starts at 32
  // bits per pixel.
  EXPECT_EQ(context->getQualityProvider().lock()->getQuality(none, 1), viewer::QualityJrle32);
  EXPECT_EQ(context->getFrameBuffer()->getPixelFormat().bitsPerPixel, 32);
}

TEST_F(AppManagerTest, ASecondConnectReleasesTheFirstAndKeepsBothContextsSorted) {
  app->connect(params());
  // Sets a parameter for session 1 alone, so the test can see it overwritten when that session is
  // released.
  app->getSessionManager()->setParameter("PreferredEncoding", "JRLE", 1);
  // The second connect makes handle 2 current. Both contexts stay, in ascending order, and the
  // session manager still holds both sessions.
  app->connect(params("other", 5901));
  EXPECT_EQ(app->getSessionHandle(), 2);
  EXPECT_THAT(contextHandles(), ElementsAre(1, 2));
  EXPECT_EQ(app->getSessionManager()->getSessionHandles(), std::vector<int>({1, 2}));
  // Session 1 was released (disconnected) and got the three settings again,
  // overwriting what the page had set for it alone.
  EXPECT_THAT(callsFrom(0, "setParameter PreferredEncoding=JRLE"),
              ElementsAre("setParameter PreferredEncoding=JRLE", "disconnect",
                          "registerBearer NACL_TCP entry", "setParameter PointerRateLimit=50",
                          "setParameter PreferredEncoding=ZRLE",
                          "setParameter RequestUpdatesEvent=UpdateStart"));
  // The new session receives the same full hand-over as the first one did.
  EXPECT_EQ(callsFrom(1, "registerBearer"), kHandOver);
  EXPECT_EQ(contextOf(2)->getCommandStringProvider().lock()->getCommandString(2),
            "qovcmd:v=1;t=NACL_TCP;a=b3RoZXI=;ae=base64;p=5901");
}

TEST_F(AppManagerTest, SizesWithASideOfZeroAreNotReported) {
  struct Case {
    int width, height;
    std::vector<std::string> sent;
  };
  // A zero on either side means no onSizeChanged post at all; 65535 by 1 is still reported.
  const Case cases[] = {{0, 768, {}},
                        {1024, 0, {}},
                        {0, 0, {}},
                        {1024, 768, {callback("onSizeChanged", "1024,768")}},
                        {65535, 1, {callback("onSizeChanged", "65535,1")}}};
  for (const Case& c : cases) {
    // Cleared before each case, so only that case's posts are compared.
    sent.posted.clear();
    app->onFrameBufferSizeChange(pp::Size(c.width, c.height));
    EXPECT_EQ(sent.posted, c.sent) << c.width << "x" << c.height;
  }
}

TEST_F(AppManagerTest, RegionsAreSentAsSigned16BitNumbers) {
  struct Case {
    int x, y, width, height;
    std::string args;
  };
  // Each value is cut to 16 bits and read as signed: 32768 becomes -32768, 65535 becomes -1 and
  // 65536 becomes 0, while -1 and 32767 pass unchanged.
  const Case cases[] = {{0, 0, 800, 600, "0,0,800,600"},
                        {-1, 32767, 32768, 65535, "-1,32767,-32768,-1"},
                        {65536, 1, 2, 3, "0,1,2,3"}};
  for (const Case& c : cases) {
    sent.posted.clear();
    app->onFrameBufferRegionUpdate(c.x, c.y, c.width, c.height);
    EXPECT_THAT(sent.posted, ElementsAre(callback("onRegionUpdated", c.args)));
  }
}

TEST_F(AppManagerTest, TheCurrentSessionEndingLosesItsContextButStaysCurrent) {
  // An error from the current session posts onStateChanged with the state's value and removes its
  // context. The handle stays 1: ending a session does not clear which session is current.
  app->connect(params());
  {
    // The inner scope drops the locked state delegate right after the call.
    const auto state = contextOf(1)->getStateDelegates().front().lock();
    state->onStateChanged(app->getSessionManager(), 1, viewer::StateError);
  }
  EXPECT_THAT(sent.posted, ElementsAre(callback("onStateChanged", "21")));
  EXPECT_THAT(contextHandles(), IsEmpty());
  EXPECT_EQ(app->getSessionHandle(), 1);
  // detachments reduces the removals to their kinds. The session loses its frame-buffer, log and
  // two state delegates, then its frame buffer is set to none.
  EXPECT_THAT(detachments(callsFrom(0, "removeDelegate")),
              ElementsAre("removeDelegate frameBuffer", "removeDelegate log",
                          "removeDelegate state", "removeDelegate state", "setFrameBuffer none"));
}

TEST_F(AppManagerTest, AReplacedSessionEndingTakesOnlyItsOwnContextAndTellsThePageNothing) {
  // Session 1 is replaced by session 2; the old context's parts are locked here, so they can still
  // be called after the replacement.
  app->connect(params());
  const auto old = contextOf(1);
  app->connect(params());
  const viewer::WeakSessionManager manager = app->getSessionManager();
  const auto oldState = old->getStateDelegates().front().lock();
  const auto oldClipboard = old->getClipboardDelegate().lock();
  const auto oldLog = old->getLogDelegate().lock();
  const auto oldQuality = old->getQualityProvider().lock();
  const auto oldMetaData = old->getMetaDataProvider().lock();
  const auto oldKey = old->getKeyProvider().lock();
  const auto oldFrames = old->getFrameBufferDelegate().lock();

  // Reports of the replaced session while it still has its context.
  oldClipboard->onServerClipboardChange(manager, 1, "old text");
  oldQuality->setQuality(manager, 1, viewer::QualityZrle8);
  oldMetaData->setSessionKey(manager, 1, "old pin");
  oldKey->setKey(manager, 1, util::WipedString("0ld"));
  oldLog->onLog(manager, 1, "Viewer", 4, "old line");
  oldFrames->onSizeChange(manager, 1, 8, 8);
  // Pumping runs the old session's reports while its context still exists, before it ends.
  browser.pumpUntilIdle();
  // The old session's end removes only context 1. Handle 2 stays current, and no state change is
  // posted for session 1.
  oldState->onStateChanged(manager, 1, viewer::StateDisconnected);
  EXPECT_THAT(contextHandles(), ElementsAre(2));
  EXPECT_EQ(app->getSessionHandle(), 2);
  // after(100) advances the clock so the logger's flush runs. Of all the old session's reports,
  // only its log line reaches the page, and only at this point.
  after(100);
  EXPECT_THAT(sent.posted, ElementsAre(callback("onLog", "\"Viewer\",4,\"old line\"")));

  // The current one still reaches the page.
  sent.posted.clear();
  const auto current = contextOf(2);
  // The current session's clipboard, size and state reports are posted straight away, in that
  // order, and state 17 is passed through as its number.
  current->getClipboardDelegate().lock()->onServerClipboardChange(manager, 2, "new");
  current->getFrameBufferDelegate().lock()->onSizeChange(manager, 2, 8, 8);
  current->getStateDelegates().front().lock()->onStateChanged(manager, 2,
                                                              viewer::SessionState(17));
  EXPECT_THAT(sent.posted, ElementsAre(callback("onServerClipboardChange", "\"new\""),
                                       callback("onSizeChanged", "8,8"),
                                       callback("onStateChanged", "17")));
}

// A session thread may still hold one of a context's parts, having just
// called it, when the main thread ends the context; calls that part gets
// afterwards (a replayed state, a second end, late reports) send the page
// nothing and touch nothing the context freed.
TEST_F(AppManagerTest, APartCalledAfterItsContextEndedDoesNothing) {
  // Strong references to six parts of one context, kept after it ends, as a session thread could
  // keep them.
  struct Parts {
    std::shared_ptr<viewer::SessionStateDelegate> state;
    std::shared_ptr<viewer::SessionClipboardDelegate> clipboard;
    std::shared_ptr<viewer::SessionFrameBufferDelegate> frames;
    std::shared_ptr<viewer::SessionKeyProvider> key;
    std::shared_ptr<viewer::SessionMetaDataProvider> metaData;
    std::shared_ptr<viewer::SessionQualityProvider> quality;
  };
  using Late = std::function<void(const Parts&, const viewer::WeakSessionManager&, int)>;
  const std::vector<std::pair<std::string, Late>> cases = {
      {"the state replayed", [](const Parts& p, const viewer::WeakSessionManager& m,
                                int h) { p.state->onStateChanged(m, h, viewer::StateIdle); }},
      {"a second end", [](const Parts& p, const viewer::WeakSessionManager& m,
                          int h) { p.state->onStateChanged(m, h, viewer::StateError); }},
      {"server clipboard", [](const Parts& p, const viewer::WeakSessionManager& m,
                              int h) { p.clipboard->onServerClipboardChange(m, h, "late"); }},
      {"size", [](const Parts& p, const viewer::WeakSessionManager& m,
                  int h) { p.frames->onSizeChange(m, h, 8, 8); }},
      {"region", [](const Parts& p, const viewer::WeakSessionManager& m,
                    int h) { p.frames->onRegionUpdate(m, h, 0, 0, 8, 8); }},
      {"generated key", [](const Parts& p, const viewer::WeakSessionManager& m,
                           int h) { p.key->setKey(m, h, util::WipedString("0a1b")); }},
      {"user name", [](const Parts& p, const viewer::WeakSessionManager& m,
                       int h) { p.metaData->setUsername(m, h, "bob"); }},
      {"session key", [](const Parts& p, const viewer::WeakSessionManager& m,
                         int h) { p.metaData->setSessionKey(m, h, "id"); }},
      {"quality", [](const Parts& p, const viewer::WeakSessionManager& m,
                     int h) { p.quality->setQuality(m, h, viewer::QualityZrle8); }},
  };
  const viewer::WeakSessionManager manager = app->getSessionManager();
  // Each case makes a fresh session, so the handle grows case by case. It takes that session's
  // parts, ends it with StateDisconnected, then makes one late call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    app->connect(params());
    const int handle = app->getSessionHandle();
    Parts parts;
    {
      const auto context = contextOf(handle);
      parts = Parts{context->getStateDelegates().front().lock(),
                    context->getClipboardDelegate().lock(),
                    context->getFrameBufferDelegate().lock(),
                    context->getKeyProvider().lock(),
                    context->getMetaDataProvider().lock(),
                    context->getQualityProvider().lock()};
    }
    parts.state->onStateChanged(manager, handle, viewer::StateDisconnected);
    // ASSERT so the late call is only tried once the context is really gone. Pumping and clearing
    // then leave only the late call's posts to compare.
    ASSERT_THAT(contextHandles(), IsEmpty());
    browser.pumpUntilIdle();
    sent.posted.clear();

    // Whatever the late call is, the page receives nothing and the current handle is unchanged.
    c.second(parts, manager, handle);
    browser.pumpUntilIdle();
    EXPECT_THAT(sent.posted, IsEmpty());
    EXPECT_EQ(app->getSessionHandle(), handle);
  }
}

TEST_F(AppManagerTest, ASessionThatCannotBeCreatedChangesNothing) {
  app->connect(params());
  // failing is copied only into sessions made after it is set, so only the second connect's
  // session fails in setup.
  failing = {"setup"};
  const std::string log = support::captureStderr([&] { app->connect(params()); });
  // The session library writes its own lines; the application one.
  size_t lines = 0;
  // Counts the application's line prefix in the captured stderr; searching again from at + 1 stops
  // the same match from being counted twice.
  for (size_t at = log.find("Tolvane: "); at != std::string::npos; at = log.find("Tolvane: ", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << log;
  // The failed connect leaves handle 1 current, with one context and one managed session. Session
  // 1 was not disconnected first.
  EXPECT_EQ(app->getSessionHandle(), 1);
  EXPECT_THAT(contextHandles(), ElementsAre(1));
  EXPECT_EQ(app->getSessionManager()->getSessionHandles(), std::vector<int>({1}));
  const std::vector<std::string> first = callsOf(0);
  EXPECT_EQ(std::count(first.begin(), first.end(), "disconnect"), 0);
  EXPECT_THAT(sent.posted, IsEmpty());
  // The failure's log line reaches the page only after the logger flush, as an onLog callback that
  // mentions the failed connect.
  after(100);
  ASSERT_EQ(sent.posted.size(), 1u);
  EXPECT_THAT(sent.posted[0], HasSubstr("\"name\":\"onLog\""));
  EXPECT_THAT(sent.posted[0], HasSubstr("connect failed"));
}

TEST_F(AppManagerTest, RemovingAHandleWithoutAContextLeavesTheOthers) {
  app->connect(params());
  app->connect(params());
  // Removing handle 7, which has no context, leaves both contexts in place. Handle 0 throws
  // util::Assertion and also leaves both.
  app->onDisconnected(7);
  EXPECT_THAT(contextHandles(), ElementsAre(1, 2));
  EXPECT_THROW(app->onDisconnected(0), util::Assertion);
  EXPECT_THAT(contextHandles(), ElementsAre(1, 2));
}

TEST_F(AppManagerTest, KeyTypesMapToPressAndReleaseForEverySession) {
  app->connect(params());
  // kKeyDown and kKeyUp become actions 1 and 2 for key 65 (0x41). Type 3 produces no key event at
  // all. sendCharacter sends 233 (0xe9) with action 3.
  app->sendKeyEvent(nacl::KeyEventSender::kKeyDown, 0x41);
  app->sendKeyEvent(nacl::KeyEventSender::kKeyUp, 0x41);
  app->sendKeyEvent(3, 0x42);
  app->sendCharacter(0xe9);
  std::vector<std::string> input;
  // Keeps only the calls whose names begin with "send", so the setup and hand-over calls drop out.
  for (const std::string& call : callsOf(0)) {
    if (call.rfind("send", 0) == 0) input.push_back(call);
  }
  EXPECT_THAT(input, ElementsAre("sendKeyEvent 65 1", "sendKeyEvent 65 2", "sendCharacter 233 3"));
}

TEST_F(AppManagerTest, AnEmptyContextIsRefusedWithAnErrorLine) {
  // A null context throws qov::AssertionFailureException and writes exactly one error line naming
  // the source file, a line number and addSessionContext.
  std::string log = support::captureStderr([&] {
    EXPECT_THROW(app->getAppContext().addSessionContext(nullptr),
                 qov::AssertionFailureException);
  });
  EXPECT_THAT(log, testing::MatchesRegex(
                       "Tolvane: Error: AppContext.cpp: [0-9]+: addSessionContext: "
                       "Assertion Failure\n"));
}

}  // namespace
}  // namespace apptest

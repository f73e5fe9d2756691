// The session-manager adaptor on the real manager with fake sessions: the
// session each operation reaches, the values it refuses or translates, and
// what it answers with no manager at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/writer.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adaptor/SessionManagerAdaptor.h"
#include "app/ILogger.h"
#include "manager/SessionManager.h"
#include "session/ZombieSession.h"
#include "support/manager/FakeSession.h"
#include "support/manager/ManagerFixture.h"

namespace {

using managertest::FakeSession;
using testing::ElementsAre;
using testing::IsEmpty;
using viewer::SessionManager;

// The application manager's two answers, as the test sets them.
class Providers : public nacl::SessionProvider, public nacl::SessionManagerProvider {
 public:
  // This is read on every adaptor call, so a test can change the current session between requests.
  int getSessionHandle() override { return current; }
  // Left null, this gives the adaptor no manager.
  std::shared_ptr<SessionManager> getSessionManager() override { return manager; }

  int current = 0;
  std::shared_ptr<SessionManager> manager;
};

class Logger : public nacl::ILogger {
 public:
  // Counts calls only, so a test can check that nothing was logged.
  void log(const Message&) override { ++lines; }
  int lines = 0;
};

// `FastWriter` ends its output with a newline, which is dropped so answers compare as one line.
std::string text(const Json::Value& value) {
  std::string written = Json::FastWriter().write(value);
  if (!written.empty() && written.back() == '\n') written.pop_back();
  return written;
}

class Adaptor : public managertest::Manager {
 protected:
  // The same object serves as both the session provider and the manager provider.
  Adaptor() : adaptor(nacl::SessionManagerAdaptor::create(providers, providers, logger)) {}

  // A manager with three sessions, the second of which is current.
  void threeSessions() {
    providers.manager = SessionManager::create(options());
    for (int i = 0; i < 3; ++i) providers.manager->createSession();
    // Handle 2 belongs to the second session made, which the tests read as index 1 of `made`.
    providers.current = 2;
  }
  // What the session made `index`-th heard after what every new session
  // hears (its set-up and the manager itself as a lifecycle delegate).
  std::vector<std::string> heard(std::size_t index) {
    std::vector<std::string> calls = callsOf(index);
    // `std::min` keeps the erase within range when a session heard fewer than two calls.
    calls.erase(calls.begin(), calls.begin() + std::min<std::size_t>(2, calls.size()));
    return calls;
  }
  // The pointer events the sessions have been sent, oldest first, as
  // "<handle> <mask> <x> <y>".
  std::vector<std::string> pointerEvents() {
    std::vector<std::string> events;
    for (const std::string& line : journal->lines()) {
      // `rfind` from position 0 tests for the prefix, and `substr(8)` drops "pointer ".
      if (line.rfind("pointer ", 0) == 0) events.push_back(line.substr(8));
    }
    return events;
  }
  // Moves the pointer pacing's time on until `count` events have been sent.
  void awaitPointerEvents(std::size_t count) {
    while (pointerEvents().size() < count) {
      // Advances the fake clock by one 16 ms step, then yields so the pacing can send.
      clock->advanceMs(16);
      std::this_thread::yield();
    }
  }

  Providers providers;
  Logger logger;
  std::shared_ptr<nacl::SessionManagerAdaptor> adaptor;
};

struct CommandCase {
  const char* name;
  std::function<void(nacl::ISessionManager&)> call;
  std::string heard;
  // True when every session should hear the call; otherwise only the current one should.
  bool everySession;
};

TEST_F(Adaptor, EachCommandReachesTheCurrentSessionOrEverySession) {
  const std::vector<CommandCase> cases = {
      {"start", [](nacl::ISessionManager& m) { m.start(); }, "start", false},
      {"disconnect", [](nacl::ISessionManager& m) { m.disconnect(); }, "disconnect", true},
      {"setAcceptServer", [](nacl::ISessionManager& m) { m.setAcceptServer(true); },
       "setAcceptServer 1", false},
      {"setAcceptSecurity", [](nacl::ISessionManager& m) { m.setAcceptSecurity(false); },
       "setAcceptSecurity 0", false},
      // Neither is to be stored.
      {"setCredentials",
       [](nacl::ISessionManager& m) { m.setCredentials("ann", util::WipedString("pw")); },
       "setCredentials ann pw 0 0", false},
      // Keys and characters never reach a session the user has left.
      {"sendKeyEvent", [](nacl::ISessionManager& m) { m.sendKeyEvent(3, 65, 1); },
       "sendKeyEvent 65 3", false},
      {"sendCharacter", [](nacl::ISessionManager& m) { m.sendCharacter(2, 97); },
       "sendCharacter 97 2", false},
      {"sendClipboardText", [](nacl::ISessionManager& m) { m.sendClipboardText("hi"); },
       "sendClipboardText hi", false},
      {"setQuality", [](nacl::ISessionManager& m) { m.setQuality(2); }, "setQuality 2", true},
      {"setParameter",
       [](nacl::ISessionManager& m) {
         // The explicit lengths of 18 and 9 keep the NUL bytes. The expected line shows the
         // adaptor using each value up to its first NUL.
         m.setParameter(std::string("Preferred\0Encoding", 18), std::string("ZRLE\0JRLE", 9));
       },
       "setParameter Preferred=ZRLE", true},
      {"enableDisplayUpdates", [](nacl::ISessionManager& m) { m.enableDisplayUpdates(true); },
       "enableDisplayUpdates 1", true},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the sessions recorded for the last case, so indexes 0 to 2 refer to the new manager's
    // sessions.
    made.clear();
    threeSessions();
    c.call(*adaptor);
    EXPECT_THAT(heard(1), ElementsAre(c.heard));
    // Indexes 0 and 2 are the sessions that are not current.
    for (std::size_t other : {0u, 2u}) {
      if (c.everySession) {
        EXPECT_THAT(heard(other), ElementsAre(c.heard)) << "session " << other + 1;
      } else {
        EXPECT_THAT(heard(other), IsEmpty()) << "session " << other + 1;
      }
    }
  }
}

struct GetterCase {
  const char* name;
  std::function<std::string(nacl::ISessionManager&)> get;
  std::string answer;     // the current session's
  std::string byDefault;  // with no manager
};

const std::vector<GetterCase>& getterCases() {
  // Static, so both getter tests share one list; the answers with a manager come from the fake
  // sessions.
  static const std::vector<GetterCase> cases = {
      {"getError", [](nacl::ISessionManager& m) { return std::to_string(m.getError()); }, "5",
       "0"},
      {"getBearerError",
       [](nacl::ISessionManager& m) { return std::to_string(m.getBearerError()); }, "7", "0"},
      {"getQuality", [](nacl::ISessionManager& m) { return std::to_string(m.getQuality()); },
       "2", "0"},
      {"getUsername", [](nacl::ISessionManager& m) { return m.getUsername(); }, "ann", ""},
      {"getRequiresUsername",
       [](nacl::ISessionManager& m) { return std::to_string(m.getRequiresUsername()); }, "0",
       "0"},
      {"getRequiresPassword",
       [](nacl::ISessionManager& m) { return std::to_string(m.getRequiresPassword()); }, "0",
       "0"},
      {"getEncryptionBits",
       [](nacl::ISessionManager& m) { return std::to_string(m.getEncryptionBits()); }, "128",
       "0"},
      {"getProperty", [](nacl::ISessionManager& m) { return std::to_string(m.getProperty(4)); },
       "40", "0"},
      {"getPropertyString", [](nacl::ISessionManager& m) { return m.getPropertyString(3); },
       "property3", ""},
      {"getPixelFormat", [](nacl::ISessionManager& m) { return text(m.getPixelFormat()); },
       R"({"bitsPerPixel":32,"blueMax":255,"blueShift":0,"depth":24,"greenMax":255,)"
       R"("greenShift":8,"isBigEndian":true,"isTrueColor":true,"redMax":255,"redShift":16})",
       R"({"bitsPerPixel":0,"blueMax":0,"blueShift":0,"depth":0,"greenMax":0,)"
       R"("greenShift":0,"isBigEndian":false,"isTrueColor":false,"redMax":0,"redShift":0})"},
  };
  return cases;
}

TEST_F(Adaptor, EachGetterAsksTheCurrentSession) {
  threeSessions();
  const auto current = made.at(1).session.lock();
  // With these set, the current session's pixel format differs from the all-zero default. The
  // fields not set here are whatever the fake session holds.
  current->pixelFormat.bigEndian = 1;
  current->pixelFormat.redMax = current->pixelFormat.greenMax = current->pixelFormat.blueMax = 255;
  current->pixelFormat.redShift = 16;
  current->pixelFormat.greenShift = 8;
  // The others answer from empty zombies: every value differs from the
  // current session's (requires-username and -password are true there).
  for (int handle : {1, 3}) {
    // Replacing a session with a zombie returns an executor. Stopping and joining it completes the
    // swap before any getter runs.
    auto executor = (*providers.manager->filterSessionContexts(handle).first)
                        ->becomeZombie(viewer::ZombieSession::create());
    executor->stop();
    executor->join();
  }
  for (const GetterCase& c : getterCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.get(*adaptor), c.answer);
  }
}

TEST_F(Adaptor, WithoutAManagerCommandsDoNothingAndGettersAnswerTheirDefaults) {
  // No manager is set, so handle 4 names nothing.
  providers.current = 4;
  for (const GetterCase& c : getterCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.get(*adaptor), c.byDefault);
  }
  adaptor->start();
  adaptor->disconnect();
  adaptor->setAcceptServer(true);
  adaptor->setAcceptSecurity(true);
  adaptor->setCredentials("ann", util::WipedString("pw"));
  adaptor->sendMouseEvent(1, 1, 1);
  adaptor->sendKeyEvent(1, 65, 0);
  adaptor->sendCharacter(1, 97);
  adaptor->sendClipboardText("x");
  adaptor->setQuality(1);
  adaptor->setParameter("a", "b");
  adaptor->enableDisplayUpdates(false);
  // Calls that find no manager write no log lines.
  EXPECT_EQ(logger.lines, 0);
}

TEST_F(Adaptor, KeyActionsOneToThreeAreSentWithTheTranslatedKeysym) {
  // Each case is an action, a key code and modifiers; the heard line gives the keysym, then the
  // action.
  const struct {
    int action;
    int keyCode;
    int modifiers;
    const char* heard;  // null: nothing sent
  } cases[] = {
      {0, 65, 1, nullptr},
      {1, 65, 1, "sendKeyEvent 65 1"},  // shifted: 0x41
      {2, 65, 1, "sendKeyEvent 65 2"},
      {3, 65, 1, "sendKeyEvent 65 3"},
      {4, 65, 1, nullptr},
      {-1, 65, 1, nullptr},
      {3, 65, 2, "sendKeyEvent 97 3"},  // only bit 0 shifts: 0x61
      {3, 65, 0, "sendKeyEvent 97 3"},
      {1, 50, 3, "sendKeyEvent 64 1"},  // '@'
      {1, 44, 0, "sendKeyEvent 0 1"},   // no keysym: passed on as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.action << " " << c.keyCode << " " << c.modifiers);
    made.clear();
    threeSessions();
    adaptor->sendKeyEvent(c.action, c.keyCode, c.modifiers);
    if (c.heard != nullptr) {
      EXPECT_THAT(heard(1), ElementsAre(c.heard));
    } else {
      EXPECT_THAT(heard(1), IsEmpty());
    }
    // The other sessions never hear a key event.
    EXPECT_THAT(heard(0), IsEmpty());
  }
}

TEST_F(Adaptor, CharacterActionsOneToThreeAreSent) {
  threeSessions();
  // Actions from -1 to 4 are sent, but only 1, 2 and 3 arrive, in the order sent.
  for (int action = -1; action <= 4; ++action) adaptor->sendCharacter(action, 97);
  EXPECT_THAT(heard(1),
              ElementsAre("sendCharacter 97 1", "sendCharacter 97 2", "sendCharacter 97 3"));
  EXPECT_THAT(heard(2), IsEmpty());
}

TEST_F(Adaptor, QualitiesZeroToThreeArePassedOthersRefused) {
  threeSessions();
  // The values -1, 4 and 7 are refused. Every session hears 0 to 3 in order, since quality goes to
  // all sessions.
  for (int quality : {-1, 0, 1, 2, 3, 4, 7}) adaptor->setQuality(quality);
  const std::vector<std::string> expected = {"setQuality 0", "setQuality 1", "setQuality 2",
                                             "setQuality 3"};
  for (std::size_t index = 0; index < 3; ++index) EXPECT_EQ(heard(index), expected);
}

TEST_F(Adaptor, PointerPositionsFromZeroTo65535AreSentToTheCurrentSession) {
  // Records each pointer event the sessions receive into the journal. `substr(17)` drops
  // "sendPointerEvent " from the session's last call.
  after = [this](FakeSession& session, const std::string& kind) {
    if (kind == "sendPointerEvent") {
      journal->add("pointer " + std::to_string(session.getHandle()) + " " +
                   session.calls().back().substr(17));
    }
  };
  threeSessions();
  const struct {
    int x;
    int y;
    const char* sent;  // null: nothing sent
  } cases[] = {
      {65535, 65535, "2 1 65535 65535"},
      {0, 0, "2 1 0 0"},
      {65536, 0, nullptr},
      {0, 65536, nullptr},
      {-1, 0, nullptr},
      {0, -1, nullptr},
      {-1, -1, nullptr},
  };
  // Counts the events sent so far: each case adds the marker, plus its own event when that is
  // accepted.
  std::size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    adaptor->sendMouseEvent(c.x, c.y, 1);
    // A marker with another button mask, which the pacing never merges
    // with the event before it.
    adaptor->sendMouseEvent(7, 7, 2);
    // The refused cases add only the marker, so a refused position shows up as one missing event.
    expected += c.sent != nullptr ? 2 : 1;
    awaitPointerEvents(expected);
    const std::vector<std::string> events = pointerEvents();
    ASSERT_EQ(events.size(), expected);
    // The marker must come last, so no event was merged into it.
    EXPECT_EQ(events.back(), "2 2 7 7");
    if (c.sent != nullptr) {
      EXPECT_EQ(events[events.size() - 2], c.sent);
    }
  }
}

// Shows that the adaptor reads the current handle on each request rather than keeping it.
TEST_F(Adaptor, ANewCurrentSessionIsSeenByTheNextRequest) {
  threeSessions();
  adaptor->sendClipboardText("a");
  providers.current = 3;
  adaptor->sendClipboardText("b");
  EXPECT_THAT(heard(1), ElementsAre("sendClipboardText a"));
  EXPECT_THAT(heard(2), ElementsAre("sendClipboardText b"));
}

}  // namespace

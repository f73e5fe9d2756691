// From start to StateConnecting under the real manager, on the fake engine:
// the key from the store or made on the manager's delayed-task thread, the
// command string, the connection timer, and the session's end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/ManagerTask.h"
#include "session/SessionTask.h"
#include "support/live/LiveSessionRig.h"
#include "support/thread/ArgumentTasks.h"
#include "support/thread/FunctionRunnable.h"
#include "support/thread/Latch.h"
#include "thread/Limits.h"

namespace {

using livetest::Rig;
using livetest::Setup;
using support::FakeEngine;
using testing::ElementsAre;
using testing::IsEmpty;

// The state-change lines heard, "Old -> New".
std::vector<std::string> stateLines(const std::vector<std::string>& heard) {
  const std::string prefix = "log 1 Session State Change|0|";
  std::vector<std::string> lines;
  for (const std::string& call : heard) {
    if (call.compare(0, prefix.size(), prefix) == 0) lines.push_back(call.substr(prefix.size()));
  }
  return lines;
}

// The values given to the engine's "RSAKeys" parameter.
std::vector<std::string> rsaKeysGiven(const FakeEngine& engine) {
  std::vector<std::string> keys;
  for (const auto& call : engine.callsOf("SetParameter")) {
    if (call.args.compare(0, 9, "RSAKeys, ") == 0) keys.push_back(call.args.substr(9));
  }
  return keys;
}

TEST(Connecting, WalksFromIdleToConnectingWithTheExactCommandString) {
  Rig live(Setup::listening());
  const auto h = live.open();
  live.manager->start(h);
  ASSERT_TRUE(live.page->waitFor("state 1 6"));
  live.settle(h);
  EXPECT_THAT(stateLines(live.page->heard()),
              ElementsAre("StateIdle -> StatePreparingSecurity",
                          "StatePreparingSecurity -> StatePreflight",
                          "StatePreflight -> StateResolving", "StateResolving -> StateResolved",
                          "StateResolved -> StateConnecting"));
  const auto process = live.engine.callsOf("ProcessCommandString");
  ASSERT_EQ(process.size(), 1u);
  EXPECT_EQ(process[0].args, livetest::kCommandString);
  EXPECT_THAT(rsaKeysGiven(live.engine), ElementsAre("0a1b"));
}

TEST(Connecting, FailuresOnTheWayEndInStateErrorWithTheirCode) {
  struct Case {
    const char* name;
    const char* commandString;  // null: the provider goes while the key is read
    QovViewerError error;
  };
  const Case cases[] = {
      {"the engine refuses the command string", "not a command string", 18},
      {"the provider has gone at resolution", nullptr, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig live(Setup::listening());
    const auto h = live.open();
    if (c.commandString) {
      live.commands->text = c.commandString;
    } else {
      live.keys->onGetKey = [&live] { live.commands.reset(); };
    }
    live.manager->start(h);
    ASSERT_TRUE(live.page->waitFor("state 1 21"));
    live.waitForZombie(h);
    EXPECT_EQ(live.manager->getError(h), c.error);
    EXPECT_EQ(live.manager->getState(h), viewer::StateError);
    EXPECT_EQ(live.engine.callsOf("ProcessCommandString").size(), c.commandString ? 1u : 0u);
  }
}

TEST(ConnectingKey, AStoredKeyIsUsedAndNoneIsMade) {
  Rig live(Setup::listening());
  const auto h = live.open();
  live.manager->start(h);
  ASSERT_TRUE(live.page->waitFor("state 1 6"));
  EXPECT_THAT(live.engine.callsOf("GenerateRSAKeys"), IsEmpty());
  EXPECT_THAT(live.keys->given(), IsEmpty());
  EXPECT_THAT(rsaKeysGiven(live.engine), ElementsAre("0a1b"));
}

TEST(ConnectingKey, WithoutAStoredKeyOneIsMadeStoredOnceAndUsed) {
  Rig live(Setup::listening());
  live.keys->stored = util::WipedString();
  const auto h = live.open();
  live.manager->start(h);
  ASSERT_TRUE(live.page->waitFor("state 1 6"));
  const auto generated = live.engine.callsOf("GenerateRSAKeys");
  ASSERT_EQ(generated.size(), 1u);
  EXPECT_EQ(generated[0].args, "2048");
  EXPECT_THAT(live.keys->given(), ElementsAre(FakeEngine::kGeneratedKey));
  EXPECT_THAT(rsaKeysGiven(live.engine), ElementsAre(FakeEngine::kGeneratedKey));

  // A key arriving once the session has moved on is ignored.
  live.manager->provideRSAKey("ffff", h);
  live.settle(h);
  EXPECT_THAT(rsaKeysGiven(live.engine), ElementsAre(FakeEngine::kGeneratedKey));
  EXPECT_EQ(live.manager->getState(h), viewer::StateConnecting);
}

TEST(ConnectingKey, AnEmptyGeneratedKeyEndsTheSessionUnstoredAndUnsent) {
  Rig live(Setup::listening());
  live.keys->stored = util::WipedString();
  live.engine.setGenerateRSAKeysFails(true);
  const auto h = live.open();
  live.manager->start(h);
  ASSERT_TRUE(live.page->waitFor("state 1 21"));
  live.waitForZombie(h);
  EXPECT_EQ(live.manager->getError(h), 27);
  EXPECT_THAT(live.keys->given(), IsEmpty());
  EXPECT_THAT(rsaKeysGiven(live.engine), IsEmpty());
  EXPECT_THAT(live.engine.callsOf("ProcessCommandString"), IsEmpty());
}

TEST(ConnectingKey, AKeyMadeAfterTheSessionEndedIsDropped) {
  Rig live(Setup::listening());
  live.keys->stored = util::WipedString();
  // The delayed-task thread is held, so the key is made only after the end.
  support::Latch busy, gate, after;
  live.manager->scheduleDelayed(support::runnable([&] {
                                  busy.open();
                                  gate.wait();
                                }),
                                0);
  busy.wait();
  const auto h = live.open();
  live.manager->start(h);
  ASSERT_TRUE(live.page->waitFor("state 1 2"));
  live.manager->disconnect(h);
  ASSERT_TRUE(live.page->waitFor("state 1 20"));
  live.waitForZombie(h);
  live.manager->scheduleDelayed(support::runnable([&] { after.open(); }), 0);
  gate.open();
  after.wait();
  // The key task outlived its session: it makes nothing, and a key handed
  // to the ended session is ignored.
  EXPECT_THAT(live.engine.callsOf("GenerateRSAKeys"), IsEmpty());
  live.manager->provideRSAKey(FakeEngine::kGeneratedKey, h);
  EXPECT_THAT(live.keys->given(), IsEmpty());
  EXPECT_THAT(rsaKeysGiven(live.engine), IsEmpty());
  EXPECT_EQ(live.manager->getState(h), viewer::StateDisconnected);
}

TEST(ConnectionTimer, CountsFromEachConnectingUntilTheEndOnTheInjectedClock) {
  Rig live(Setup::listening());
  // The first connection's name lookup fails when the test lets it.
  live.engine.addScript({support::ScriptStep::hold(), support::ScriptStep::error(1)});
  live.engine.addScript({});
  const auto h = live.open();
  EXPECT_EQ(live.manager->getConnectionTime(h), 0u);  // before StateConnecting
  live.manager->start(h);
  ASSERT_TRUE(live.page->waitFor("state 1 6"));
  live.clock->advanceMs(90000);
  EXPECT_EQ(live.manager->getConnectionTime(h), 90u);

  // The retry connects again: the timer starts again.
  live.engine.lastViewer()->release();
  ASSERT_TRUE(live.page->waitFor("state 1 6", 2));
  EXPECT_EQ(live.manager->getConnectionTime(h), 0u);
  live.clock->advanceMs(30000);
  EXPECT_EQ(live.manager->getConnectionTime(h), 30u);

  // The engine's reset ends the session: the time stays.
  live.manager->disconnect(h);
  ASSERT_TRUE(live.page->waitFor("state 1 20"));
  live.waitForZombie(h);
  live.clock->advanceMs(50000);
  EXPECT_EQ(live.manager->getConnectionTime(h), 30u);
}

TEST(ConnectionTimer, AnEndBeforeConnectingReadsZero) {
  Rig live(Setup::listening());
  live.keys->stored = util::WipedString();
  live.engine.setGenerateRSAKeysFails(true);
  const auto h = live.open();
  live.manager->start(h);
  ASSERT_TRUE(live.page->waitFor("state 1 21"));
  live.waitForZombie(h);
  live.clock->advanceMs(5000);
  EXPECT_EQ(live.manager->getConnectionTime(h), 0u);
}

TEST(SessionEnd, TellsTheLifecycleDelegatesDropsItsOwnDelegatesAndIsFinalisedOnce) {
  Rig live(Setup::listening());
  // Connected on a slow line with quality 3 asked for and the frame received:
  // the quality delegate reads the line speed at every update.
  live.engine.setProperty(2, 4);
  live.engine.setProperty(6, 1000000);
  live.quality->level = viewer::QualityZrle8;
  const auto h = live.open(false, true);
  live.prepareDesktop(h);
  live.post(h, std::make_shared<viewer::RegionUpdateTask>(0, 0, 640, 480));
  live.settle(h);
  const auto lineSpeedReads = [&live] {
    int reads = 0;
    for (const auto& read : live.engine.callsOf("GetProperty")) reads += read.args == "6";
    return reads;
  };
  const int readsBefore = lineSpeedReads();
  ASSERT_GT(readsBefore, 0);

  // Both failures, an update and a connect are queued before the first runs.
  support::Latch gate;
  live.post(h, std::make_shared<support::BodyTask<viewer::SessionTaskArgument>>(
                   [&](viewer::SessionTaskArgument&) { gate.wait(); }));
  // The server closed the connection for good: no reconnect.
  live.engine.setPropertyString(30, "Idle timeout");
  live.post(h, std::make_shared<viewer::SessionErrorTask>(12, 0));
  live.post(h, std::make_shared<viewer::RegionUpdateTask>(0, 0, 640, 480));
  live.post(h, std::make_shared<viewer::SessionErrorTask>(27, 0));
  live.post(h, std::make_shared<viewer::ConnectTask>());
  gate.open();
  live.waitForZombie(h);

  int stopped = 0, ends = 0;
  for (const std::string& call : live.page->heard()) stopped += call == "stopped 1";
  for (const std::string& line : stateLines(live.page->heard())) {
    ends += line == "StateConnected -> StateError";
  }
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(live.manager->getState(h), viewer::StateError);
  EXPECT_EQ(live.manager->getError(h), 12);  // the second failure changed nothing
  // The quality delegate no longer hears updates: no line-speed read.
  EXPECT_EQ(lineSpeedReads(), readsBefore);
  EXPECT_THAT(live.manager->getSessionHandles(), ElementsAre(h));  // the zombie's record
  EXPECT_EQ(live.engine.callsOf("ProcessCommandString").size(), 1u);  // no connect once final
}

}  // namespace

// The session manager's commands: who gets each task, in which order and on
// which thread, how long a full queue is waited for, and the settings the
// commands remember for sessions created later.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "manager/ManagerTask.h"
#include "manager/SessionManager.h"
#include "session/ZombieSession.h"
#include "support/manager/FakeSession.h"
#include "support/manager/ManagerFixture.h"
#include "session/manager/TestDelegates.h"
#include "support/plat/StderrCapture.h"
#include "support/thread/ArgumentTasks.h"
#include "util/Assertion.h"

namespace {

using managertest::FakeSession;
using managertest::format16;
using managertest::stubBearer;
using managertest::Manager;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using viewer::SessionManager;
using viewer::SessionTaskArgument;



// The calls a session heard after the ones every new session hears.
std::vector<std::string> afterCreation(std::vector<std::string> calls) {
  // "setup", then the manager itself as a lifecycle delegate.
  calls.erase(calls.begin(), calls.begin() + std::min<std::size_t>(2, calls.size()));
  // Drops the first two entries, so {"setup", lifecycle, "connect"} becomes {"connect"}; a list
  // shorter than two comes back empty instead of erasing past its end.
  return calls;
}

using Command = std::function<void(SessionManager&, managertest::Objects&, int handle)>;

// One manager command: `name` labels failures through SCOPED_TRACE, `command` sends it to the
// handle it is given, and `heard` is the exact line a FakeSession records when the command reaches
// it.
struct CommandCase {
  const char* name;
  Command command;
  std::string heard;
};

// Built once as a function-local static and shared by the three tests that loop over every
// command, so a new command needs only one entry here to be checked for routing, empty managers
// and unknown handles.
const std::vector<CommandCase>& commandCases() {
  static const std::vector<CommandCase> cases = {
      {"start", [](SessionManager& m, managertest::Objects&, int h) { m.start(h); }, "start"},
      {"connect", [](SessionManager& m, managertest::Objects&, int h) { m.connect(h); },
       "connect"},
      {"disconnect", [](SessionManager& m, managertest::Objects&, int h) { m.disconnect(h); },
       "disconnect"},
      {"pointer",
       [](SessionManager& m, managertest::Objects&, int h) {
         m.broadcastPointerEvent(viewer::PointerEvent(1, 10, 20), h);
       },
       "sendPointerEvent 1 10 20"},
      {"key", [](SessionManager& m, managertest::Objects&, int h) { m.sendKeyEvent(65, 1, h); },
       "sendKeyEvent 65 1"},
      {"character",
       [](SessionManager& m, managertest::Objects&, int h) { m.sendCharacter(97, 2, h); },
       "sendCharacter 97 2"},
      {"clipboard",
       [](SessionManager& m, managertest::Objects&, int h) { m.sendClipboardText("hi", h); },
       "sendClipboardText hi"},
      {"bearer",
       [](SessionManager& m, managertest::Objects&, int h) {
         m.registerBearer("tcp", &stubBearer, h);
       },
       "registerBearer tcp entry"},
      {"key pair",
       [](SessionManager& m, managertest::Objects&, int h) {
         // The one case the unknown-handle test skips, because a key for a missing handle is
         // dropped rather than refused.
         m.provideRSAKey(util::WipedString("k"), h);
       },
       "provideRSAKey k"},
      {"parameter",
       [](SessionManager& m, managertest::Objects&, int h) {
         m.setParameter("PreferredEncoding", "ZRLE", h);
       },
       "setParameter PreferredEncoding=ZRLE"},
      {"pixel format",
       [](SessionManager& m, managertest::Objects&, int h) { m.setPixelFormat(format16(), h); },
       "setPixelFormat 16"},
      {"quality",
       [](SessionManager& m, managertest::Objects&, int h) {
         m.setQuality(viewer::QualityJrle32, h);
       },
       "setQuality 2"},
      {"display updates",
       [](SessionManager& m, managertest::Objects&, int h) { m.enableDisplayUpdates(true, h); },
       "enableDisplayUpdates 1"},
      {"credentials",
       [](SessionManager& m, managertest::Objects&, int h) {
         // The two flags are recorded as 1 and 0, in the order they are passed.
         m.setCredentials("ann", util::WipedString("pw"), true, false, h);
       },
       "setCredentials ann pw 1 0"},
      {"accept security",
       [](SessionManager& m, managertest::Objects&, int h) { m.setAcceptSecurity(true, h); },
       "setAcceptSecurity 1"},
      {"accept server",
       [](SessionManager& m, managertest::Objects&, int h) { m.setAcceptServer(false, h); },
       "setAcceptServer 0"},
      {"name", [](SessionManager& m, managertest::Objects&, int h) { m.setName("desk2", h); },
       "setName desk2"},
      {"frame buffer",
       [](SessionManager& m, managertest::Objects&, int h) { m.setFrameBuffer(nullptr, h); },
       "setFrameBuffer none"},
      {"add delegate",
       [](SessionManager& m, managertest::Objects& o, int h) {
         // The weak pointers come from the shared Objects; the recorded line names the delegate
         // kind and the object's label.
         m.addDelegate(std::weak_ptr<viewer::SessionLogDelegate>(o.log), h);
       },
       "addDelegate log G"},
      {"remove delegate",
       [](SessionManager& m, managertest::Objects& o, int h) {
         m.removeDelegate(std::weak_ptr<viewer::SessionCursorDelegate>(o.cursor), h);
       },
       "removeDelegate cursor U"},
      {"provider",
       [](SessionManager& m, managertest::Objects& o, int h) {
         m.setProvider(std::weak_ptr<viewer::SessionKeyProvider>(o.key), h);
       },
       "setProvider key"},
  };
  // Callers see these cases in list order; no test here depends on that order.
  return cases;
}

// Three sessions get handles 1, 2 and 3 and sit at indexes 0, 1 and 2 of callsOf, so handle 2 must
// reach index 1 alone.
TEST_F(Manager, EveryCommandReachesTheSessionsOfItsHandle) {
  managertest::Objects objects;
  for (const CommandCase& c : commandCases()) {
    SCOPED_TRACE(c.name);
    // Each case makes a fresh manager; clearing `made` lets callsOf indexes count only this case's
    // sessions.
    made.clear();
    auto manager = SessionManager::create(options());
    manager->createSession();
    manager->createSession();
    manager->createSession();
    c.command(*manager, objects, 2);
    EXPECT_THAT(afterCreation(callsOf(1)), ElementsAre(c.heard));
    EXPECT_THAT(afterCreation(callsOf(0)), IsEmpty());
    EXPECT_THAT(afterCreation(callsOf(2)), IsEmpty());
    // Handle 0 reaches every session, so index 1 now holds the command twice; only the last call
    // is compared.
    c.command(*manager, objects, 0);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(afterCreation(callsOf(i)).back(), c.heard) << "session " << i;
    }
  }
}

// With no sessions, handle 0 selects nothing, and every command must return quietly instead of
// asserting.
TEST_F(Manager, CommandsForHandleZeroWithoutSessionsDoNothing) {
  managertest::Objects objects;
  auto manager = SessionManager::create(options());
  for (const CommandCase& c : commandCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_NO_THROW(c.command(*manager, objects, 0));
  }
}

// Handle 9 was never created, so each command must throw from filterSessionContexts; the call from
// another thread afterwards hangs if a throw left the manager's lock held.
TEST_F(Manager, ACommandForAnUnknownHandleIsRefusedAndTheLockLetGo) {
  managertest::Objects objects;
  auto manager = SessionManager::create(options());
  manager->createSession();
  for (const CommandCase& c : commandCases()) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "key pair") continue;  // silently ignored, below
    try {
      c.command(*manager, objects, 9);
      ADD_FAILURE() << "no assertion";
    } catch (const util::Assertion& e) {
      EXPECT_EQ(e.getFunction(), "filterSessionContexts");
    }
  }
  // Runs on a different thread so a lock still held by this thread blocks it instead of being
  // re-entered.
  std::async(std::launch::async, [&] { manager->connect(1); }).get();
  EXPECT_THAT(afterCreation(callsOf(0)), ElementsAre("connect"));
  // A key made for a session that has gone meanwhile is dropped.
  EXPECT_NO_THROW(manager->provideRSAKey(util::WipedString("k"), 9));
}

// All three bad pairs must assert inside registerBearer itself, before any task is posted; the
// empty call list afterwards confirms the session heard nothing.
TEST_F(Manager, ABearerWithoutANameOrEntryIsRefusedBeforeAnythingIsQueued) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  const struct {
    const char* name;
    QovBearerInitialize entry;
  } cases[] = {{"", &stubBearer}, {"tcp", nullptr}, {"", nullptr}};
  for (const auto& c : cases) {
    try {
      manager->registerBearer(c.name, c.entry, 1);
      ADD_FAILURE() << "no assertion";
    } catch (const util::Assertion& e) {
      EXPECT_EQ(e.getFunction(), "registerBearer");
    }
  }
  EXPECT_THAT(afterCreation(callsOf(0)), IsEmpty());
}

// Handle 0 reaches both sessions, handle 2 only the second, and handle 1 only the first; each
// session must hear its share in the order it was posted.
TEST_F(Manager, OnePostersCommandsKeepTheirOrderOnEverySession) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  manager->createSession();
  manager->sendKeyEvent(1, 0, 0);
  manager->sendCharacter(2, 0, 2);
  manager->sendClipboardText("x", 0);
  manager->connect(1);
  EXPECT_THAT(afterCreation(callsOf(0)),
              ElementsAre("sendKeyEvent 1 0", "sendClipboardText x", "connect"));
  EXPECT_THAT(afterCreation(callsOf(1)),
              ElementsAre("sendKeyEvent 1 0", "sendCharacter 2 0", "sendClipboardText x"));
}

// Puts `zombie` in the place of session `handle`, as a stop does, and ends
// the session's thread.
void standInZombie(SessionManager& manager, int handle,
                   const std::shared_ptr<FakeSession>& zombie) {
  // becomeZombie puts the zombie in the context and hands back the session's executor, which is
  // then stopped and joined so no session thread is left running.
  const std::shared_ptr<viewer::SessionTaskExecutor> executor =
      (*manager.filterSessionContexts(handle).first)->becomeZombie(zombie);
  executor->stop();
  executor->join();
}

// Once a zombie stands in for a session, commands for that handle run synchronously on the
// caller's thread and are not queued.
TEST_F(Manager, AStoppedSessionsZombieRunsTheCommandAtOnceOnTheCallersThread) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  manager->createSession();
  auto zombie = std::make_shared<FakeSession>(1);
  standInZombie(*manager, 1, zombie);
  manager->setName("late", 0);
  // No drain: it ran before setName returned.
  EXPECT_THAT(zombie->calls(), ElementsAre("setName late"));
  // Index 1 is handle 2, still a live session, so it hears the broadcast as well.
  EXPECT_THAT(afterCreation(callsOf(1)), ElementsAre("setName late"));
}

// A poster that read the targets while the session still ran posts once
// its zombie has taken its place (the queue sealed behind the stop, the
// targets not yet published again): the zombie takes the events, and
// nothing lands behind the stop.
TEST_F(Manager, InputChosenBeforeTheZombieTookOverReachesTheZombieNotTheStoppingSession) {
  // Journals every call with its session's handle, so the order across the session's thread can be
  // checked after the join.
  after = [this](FakeSession& session, const std::string&) {
    journal->add(std::to_string(session.getHandle()) + " " + session.calls().back());
  };
  auto manager = SessionManager::create(options());
  manager->createSession();
  const auto executor = made.at(0).executor.lock();
  // Keeps the session's thread busy in a task, so the stop posted below stays queued.
  managertest::Held held(*executor);  // the stop cannot run yet
  auto zombie = std::make_shared<FakeSession>(1);
  // The zombie takes over while the queued stop has not run yet, the state a racing poster can
  // see.
  ASSERT_EQ((*manager->filterSessionContexts(1).first)->becomeZombie(zombie), executor);
  // Posted as the last task: nothing may land in the queue behind it.
  executor->postLastTaskPtr(std::make_shared<viewer::StopTask>());
  // Handle 1 and handle 0 both select the zombie now, so all three events run at once on this
  // thread.
  manager->sendKeyEvent(7, 1, 1);
  manager->sendCharacter(8, 2, 0);
  manager->broadcastPointerEvent(viewer::PointerEvent(1, 2, 3), 1);
  EXPECT_THAT(zombie->calls(),
              ElementsAre("sendKeyEvent 7 1", "sendCharacter 8 2", "sendPointerEvent 1 2 3"));
  held.release();
  executor->join();
  const std::vector<std::string> lines = journal->lines();
  ASSERT_FALSE(lines.empty());
  // After the release the real session's final call is the stop, and the key event was never run
  // on it.
  EXPECT_EQ(lines.back(), "1 stop");  // the session's last call
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "1 sendKeyEvent 7 1"), 0);
}

// A stopped executor refuses tasks; the broadcast writes one error line for it and still reaches
// the second session.
TEST_F(Manager, ASessionNoLongerTakingTasksIsSkippedWithOneLine) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  manager->createSession();
  const auto first = made.at(0).executor.lock();
  first->stop();
  const std::string err =
      support::captureStderr([&] { EXPECT_NO_THROW(manager->sendKeyEvent(3, 0, 0)); });
  EXPECT_THAT(err, HasSubstr("broadcastTask"));
  EXPECT_THAT(afterCreation(callsOf(1)), ElementsAre("sendKeyEvent 3 0"));
  // Joined only after the broadcast, so the stopped executor stays in the manager's list while the
  // command runs.
  first->join();
}

// A session whose thread is held in a task while its queue is filled.
class Blocked {
 public:
  // mHeld is initialised first, so the session's thread is held before the loop fills its queue to
  // capacity; while the queue has room each post goes straight in, so kNoLimit never makes it
  // wait.
  explicit Blocked(viewer::SessionTaskExecutor& executor) : mHeld(executor) {
    while (executor.getQueuedCount() < thread::kSessionTaskQueueCapacity) {
      executor.runTaskPtr(std::make_shared<support::BodyTask<SessionTaskArgument>>(),
                          thread::kNoLimit);
    }
  }
  // Ends the held task; the thread then drains the queued BodyTasks and any task that was waiting
  // for room.
  void release() { mHeld.release(); }

 private:
  managertest::Held mHeld;
};

// Input commands wait at most their limit for room in a full queue (100 ms for key, character and
// pointer, 500 ms for clipboard), then give up on the whole broadcast, including sessions after
// the full one.
TEST_F(Manager, InputGivesUpOnAFullQueueAfterItsLimitAndSkipsLaterSessions) {
  const struct {
    const char* name;
    std::function<void(SessionManager&)> command;
    std::uint32_t limitMs;
  } cases[] = {
      {"key", [](SessionManager& m) { m.sendKeyEvent(1, 0, 0); }, 100},
      {"character", [](SessionManager& m) { m.sendCharacter(1, 0, 0); }, 100},
      {"pointer", [](SessionManager& m) { m.broadcastPointerEvent(viewer::PointerEvent(0, 1, 1), 0); },
       100},
      {"clipboard", [](SessionManager& m) { m.sendClipboardText("t", 0); }, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    made.clear();
    auto manager = SessionManager::create(options());
    manager->createSession();
    manager->createSession();
    Blocked blocked(*made.at(0).executor.lock());
    std::string err = support::captureStderr([&] {
      std::thread poster([&] { EXPECT_NO_THROW(c.command(*manager)); });
      // Advancing the fake clock before the poster waits on it would let no time pass for that
      // wait.
      clock->awaitWaiters(1);
      // One millisecond short of the limit the poster must still be waiting.
      clock->advanceMs(c.limitMs - 1);
      // Still waiting, and the lock is free meanwhile.
      EXPECT_THAT(manager->getSessionHandles(), ElementsAre(1, 2));
      // Reaching the limit exactly makes the poster give up and return.
      clock->advanceMs(1);
      poster.join();
    });
    // Exactly one line: the give-up is reported once, not once per session skipped.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_THAT(err, HasSubstr("broadcastTask"));
    blocked.release();
    // The second session never hears the command, even after the first queue drains.
    EXPECT_THAT(afterCreation(callsOf(1)), IsEmpty());
  }
}

// connect has no limit, so it waits until the full queue has room, and the manager's lock stays
// free during that wait.
TEST_F(Manager, AnUnlimitedCommandWaitsForRoomWithoutHoldingTheLock) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  Blocked blocked(*made.at(0).executor.lock());
  std::atomic<bool> done(false);
  std::thread poster([&] {
    manager->connect(0);
    done = true;
  });
  // Another thread takes the lock meanwhile.
  std::async(std::launch::async, [&] {
    EXPECT_THAT(manager->getSessionHandles(), ElementsAre(1));
  }).get();
  // The poster is still waiting because the queue has not drained yet.
  EXPECT_FALSE(done);
  blocked.release();
  poster.join();
  EXPECT_EQ(afterCreation(callsOf(0)).back(), "connect");
}

// Remembered delegates are replayed to new sessions; removing one for handle 1 also removes it
// from that list, and an expired one is not replayed.
TEST_F(Manager, RemovingADelegateForOneSessionAlsoForgetsItForLaterSessions) {
  managertest::Objects objects;
  auto gone = std::make_shared<managertest::LogDelegate>("X");
  auto manager = SessionManager::create(options());
  manager->addDelegate(std::weak_ptr<viewer::SessionLogDelegate>(objects.log), 0);
  manager->addDelegate(std::weak_ptr<viewer::SessionLogDelegate>(gone), 0);
  manager->addDelegate(std::weak_ptr<viewer::SessionStateDelegate>(objects.state), 0);
  manager->createSession();
  // With `gone` expired, only its weak pointer stays in the remembered list.
  gone.reset();
  manager->removeDelegate(std::weak_ptr<viewer::SessionLogDelegate>(objects.log), 1);
  manager->createSession();
  // Of the three delegates added for all, only the state delegate is still alive and not removed
  // when the second session is created.
  EXPECT_THAT(afterCreation(callsOf(1)), ElementsAre("addDelegate state S"));
}

// Settings given for handle 0 are remembered for later sessions; the provider is remembered though
// it was given for handle 1, while a parameter for one session is not.
TEST_F(Manager, SettingsGivenForAllReachCurrentAndLaterSessions) {
  managertest::Objects objects;
  auto manager = SessionManager::create(options());
  manager->createSession();
  manager->setParameter("PreferredEncoding", "ZRLE", 0);
  manager->setQuality(viewer::QualityZrle32, 0);
  manager->setPixelFormat(format16(), 0);
  manager->setProvider(std::weak_ptr<viewer::SessionKeyProvider>(objects.key), 1);
  manager->setParameter("Other", "1", 1);  // one session only: not remembered
  manager->createSession();
  EXPECT_THAT(afterCreation(callsOf(0)),
              ElementsAre("setParameter PreferredEncoding=ZRLE", "setQuality 1",
                          "setPixelFormat 16", "setProvider key", "setParameter Other=1"));
  // Replay follows a fixed order (parameters, provider, pixel format, quality), not the order the
  // settings were given.
  EXPECT_THAT(afterCreation(callsOf(1)),
              ElementsAre("setParameter PreferredEncoding=ZRLE", "setProvider key",
                          "setPixelFormat 16", "setQuality 1"));
}

// Posts go in list order: a session behind a full queue, or behind a zombie
// that runs the command on the caller's thread, gets the command after it.
TEST_F(Manager, SessionsAfterAFullQueueOrAZombieGetTheCommandInListOrder) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  manager->createSession();
  manager->createSession();
  auto zombie = std::make_shared<FakeSession>(1);
  standInZombie(*manager, 2, zombie);

  Blocked blocked(*made.at(0).executor.lock());
  std::atomic<bool> done(false);
  std::thread poster([&] {
    // Stalls on handle 1's full queue, so neither the zombie nor handle 3 hears the command before
    // the release.
    manager->setName("n", 0);
    done = true;
  });
  // The first session's queue stays full: the others wait behind it.
  std::async(std::launch::async, [&] {
    // The lock stays free while the poster waits on the first session.
    EXPECT_THAT(manager->getSessionHandles(), ElementsAre(1, 2, 3));
  }).get();
  EXPECT_FALSE(done);
  EXPECT_THAT(zombie->calls(), IsEmpty());
  EXPECT_THAT(afterCreation(callsOf(2)), IsEmpty());
  blocked.release();
  poster.join();
  EXPECT_EQ(afterCreation(callsOf(0)).back(), "setName n");
  EXPECT_THAT(zombie->calls(), ElementsAre("setName n"));
  EXPECT_THAT(afterCreation(callsOf(2)), ElementsAre("setName n"));
}


// The values of `kind`'s calls ("sendKeyEvent 5 1" -> 5), in the order heard.
std::vector<unsigned> valuesOf(const std::vector<std::string>& calls, const std::string& kind) {
  std::vector<unsigned> values;
  for (const std::string& call : calls) {
    if (call.compare(0, kind.size() + 1, kind + " ") == 0) {
      values.push_back(static_cast<unsigned>(std::stoul(call.substr(kind.size() + 1))));
    }
  }
  return values;
}

// Input events from several threads at once, their tasks reused while the
// sessions' threads run them, and a session made meanwhile: each event
// arrives once with its own values, in its poster's order; the new session
// hears an unbroken tail of each poster's events.
TEST_F(Manager, InputEventsFromSeveralPostersArriveWholeAndInTheirOrder) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  // Three posters of 300 events each send 900 tasks to one queue, so no post ever waits on a full
  // queue.
  constexpr unsigned kEvents = 300;  // all three fit a session's queue
  const std::vector<std::function<void(unsigned)>> posts = {
      [&](unsigned i) { manager->sendKeyEvent(i, 1, 0); },
      [&](unsigned i) { manager->sendCharacter(i, 2, 0); },
      [&](unsigned i) {
        manager->broadcastPointerEvent(viewer::PointerEvent(static_cast<int>(i), 3, 7), 0);
      },
  };
  std::vector<std::thread> posters;
  for (const auto& post : posts) {
    // Captures `post` by reference; `posts` outlives every thread because all are joined below.
    posters.emplace_back([&post] {
      for (unsigned i = 0; i < kEvents; ++i) post(i);
    });
  }
  // Created while the posters are running, so it hears only the events posted after it joined the
  // list.
  manager->createSession();
  for (std::thread& poster : posters) poster.join();
  for (std::size_t session = 0; session < 2; ++session) {
    const std::vector<std::string> calls = callsOf(session);
    for (const char* kind : {"sendKeyEvent", "sendCharacter", "sendPointerEvent"}) {
      SCOPED_TRACE(std::string(kind) + " on session " + std::to_string(session));
      const std::vector<unsigned> values = valuesOf(calls, kind);
      // The first session existed before any post and must hear all 300 events of each kind.
      if (session == 0) {
        ASSERT_EQ(values.size(), kEvents);
      }
      ASSERT_LE(values.size(), kEvents);
      for (std::size_t i = 0; i < values.size(); ++i) {
        // Values must be an unbroken tail ending at 299: with 120 values heard, they must be 180
        // through 299 in order.
        EXPECT_EQ(values[i], kEvents - values.size() + i);
      }
    }
  }
}

}  // namespace

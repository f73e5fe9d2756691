// The end of sessions and of the manager with fake sessions: reference
// counts, release, a session's own end, the stop on the manager thread with
// its zombie, the records going, a full manager queue, and the destructor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "manager/SessionManager.h"
#include "support/manager/FakeSession.h"
#include "support/manager/ManagerFixture.h"
#include "support/plat/StderrCapture.h"
#include "support/thread/ArgumentTasks.h"
#include "util/Assertion.h"
#include "util/Exception.h"

namespace {

using managertest::endAsLiveSession;
using managertest::FakeSession;
using managertest::Held;
using managertest::Manager;
using managertest::threadCount;
using managertest::threadCountBackTo;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using viewer::SessionManager;
using viewer::SessionTaskArgument;

class SessionEnd : public Manager {
 protected:
  // Sessions made from here on end as live ones do when told to disconnect.
  void endOnDisconnect() {
    after = [](FakeSession& session, const std::string& kind) {
      if (kind == "disconnect") endAsLiveSession(session, viewer::StateDisconnected);
    };
  }
  // Runs on the session made `index`-th, on its thread, as if it had failed.
  void failAlone(std::size_t index) {
    made.at(index).executor.lock()->runTaskPtr(
        std::make_shared<support::BodyTask<SessionTaskArgument>>([](SessionTaskArgument& s) {
          endAsLiveSession(static_cast<FakeSession&>(*s), viewer::StateError);
        }),
        thread::kNoLimit);
  }
  // Waits until the session made `index`-th has been destroyed.
  void awaitDestroyed(std::size_t index) { made.at(index).parts.destroyedFuture->wait(); }
  // Lets the manager thread run what the session's end left it (each round
  // runs one more report of the chain) until the record of `handle` has gone.
  static bool recordGone(SessionManager& manager, int handle) {
    for (int round = 0; round < 10; ++round) {
      manager.drainManagerThread();  // also lets a report still running finish
      const std::vector<int> handles = manager.getSessionHandles();
      if (std::find(handles.begin(), handles.end(), handle) == handles.end()) return true;
    }
    return false;
  }
  // The journal's "stop N" lines, in order.
  std::vector<std::string> stops() const {
    std::vector<std::string> result;
    for (const std::string& line : journal->lines()) {
      if (line.rfind("stop ", 0) == 0) result.push_back(line);
    }
    return result;
  }
};

template <class F>
void expectAssertion(const char* function, F call) {
  try {
    call();
    ADD_FAILURE() << "no assertion from " << function;
  } catch (const util::Assertion& e) {
    EXPECT_EQ(e.getFunction(), function);
  }
}

TEST_F(SessionEnd, CountsAndRefusals) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  manager->createSession();
  const struct {
    const char* function;
    std::function<void(SessionManager&)> call;
  } refusals[] = {
      {"release", [](SessionManager& m) { m.release(0); }},
      {"retain", [](SessionManager& m) { m.retain(0); }},
      {"finalize", [](SessionManager& m) { m.finalize(0); }},
      {"stop", [](SessionManager& m) { m.stop(0); }},
      {"sessionDidDestruct", [](SessionManager& m) { m.sessionDidDestruct(0); }},
      {"removeSessionContext", [](SessionManager& m) { m.removeSessionContext(0); }},
      {"filterSessionContexts", [](SessionManager& m) { m.release(9); }},
      {"filterSessionContexts", [](SessionManager& m) { m.retain(9); }},
      {"filterSessionContexts", [](SessionManager& m) { m.waitForSessionToDisconnect(9); }},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.function);
    expectAssertion(c.function, [&] { c.call(*manager); });
  }
  manager->waitForSessionToDisconnect(0);  // at once, sessions or not
  EXPECT_THAT(manager->getSessionHandles(), ElementsAre(1, 2));

  EXPECT_EQ(manager->retain(1), 2);
  EXPECT_EQ(manager->release(1), 1);
  EXPECT_EQ(callsOf(0), (std::vector<std::string>{"setup", "addDelegate lifecycle SessionManager"}));
  EXPECT_EQ(manager->release(1), 0);
  EXPECT_EQ(callsOf(0).back(), "disconnect");
  EXPECT_THROW(manager->release(1), util::Assertion);  // below 0
  EXPECT_EQ(callsOf(1).back(), "addDelegate lifecycle SessionManager");
}

TEST_F(SessionEnd, ReleaseToZeroStopsTheSessionOnTheManagerThreadAndItsRecordGoes) {
  const int baseline = threadCount();
  endOnDisconnect();
  std::thread::id stoppedOn;
  auto manager = SessionManager::create(options([&](const char* step) {
    if (std::string(step) == "becomeZombie") stoppedOn = std::this_thread::get_id();
  }));
  manager->createSession();
  manager->createSession();
  // Held here, the session object outlives its thread: its handle then
  // answers from the zombie until the object goes.
  std::shared_ptr<FakeSession> held = made.at(0).session.lock();
  EXPECT_EQ(manager->release(1), 0);
  made.at(0).executor.lock()->join();  // ended by the manager's stop
  manager->drainManagerThread();       // which has returned
  EXPECT_NE(stoppedOn, std::thread::id());
  EXPECT_NE(stoppedOn, std::this_thread::get_id());
  EXPECT_NE(stoppedOn, held->setupThread);
  EXPECT_THAT(held->calls(),
              ElementsAre("setup", "addDelegate lifecycle SessionManager", "disconnect",
                          "setState 20", "removeDelegate lifecycle SessionManager", "stop"));
  EXPECT_THAT(manager->getSessionHandles(), ElementsAre(1, 2));
  EXPECT_FALSE(manager->hasPointerQueue(1));
  EXPECT_EQ(manager->getState(1), viewer::StateDisconnected);  // the zombie's
  EXPECT_EQ(manager->getName(1), "desk");
  manager->setName("late", 1);  // the zombie ignores it
  EXPECT_THAT(held->calls().back(), "stop");

  held.reset();  // the object goes: its report removes the record
  ASSERT_TRUE(recordGone(*manager, 1));
  EXPECT_THAT(manager->getSessionHandles(), ElementsAre(2));
  expectAssertion("filterSessionContexts", [&] { manager->setName("x", 1); });
  expectAssertion("filterSessionContexts", [&] { manager->getState(1); });
  EXPECT_EQ(journal->count("zombie 1 disconnect"), 0);
  manager.reset();
  EXPECT_EQ(threadCountBackTo(baseline), baseline);
  EXPECT_EQ(alive->load(), 0);
}

TEST_F(SessionEnd, ASessionFailingAloneKeepsItsZombieUntilReleased) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  manager->createSession();
  // Returns once the session object has gone (its record stays meanwhile).
  auto waiter = std::async(std::launch::async, [&] { manager->waitForSessionToDisconnect(2); });
  failAlone(1);
  waiter.get();
  for (int round = 0; round < 3; ++round) manager->drainManagerThread();
  EXPECT_THAT(stops(), ElementsAre("stop 2"));
  EXPECT_THAT(manager->getSessionHandles(), ElementsAre(1, 2));
  EXPECT_EQ(manager->getState(2), viewer::StateError);
  EXPECT_EQ(manager->getEncoding(2), "ZRLE");

  EXPECT_EQ(manager->retain(2), 2);
  EXPECT_EQ(manager->release(2), 1);
  EXPECT_EQ(journal->count("zombie 2 disconnect"), 0);
  EXPECT_EQ(manager->release(2), 0);
  // Run at once on the zombie, on this thread.
  EXPECT_EQ(journal->count("zombie 2 disconnect"), 1);
  ASSERT_TRUE(recordGone(*manager, 2));
  EXPECT_THAT(manager->getSessionHandles(), ElementsAre(1));
}

TEST_F(SessionEnd, SessionsEndingTogetherAreStoppedInTheOrderTheyAsked) {
  auto manager = SessionManager::create(options());
  for (int i = 0; i < 3; ++i) manager->createSession();
  // The manager thread is kept in the stop of session 1, whose thread is
  // held: it waits there for the snapshot.
  Held held(*made.at(0).executor.lock());
  manager->finalize(1);
  clock->awaitWaiters(1);
  for (std::size_t index : {2u, 1u}) {
    made.at(index).executor.lock()->runTaskAndWait(
        support::BodyTask<SessionTaskArgument>([](SessionTaskArgument& s) {
          endAsLiveSession(static_cast<FakeSession&>(*s), viewer::StateDisconnected);
        }));
  }
  held.release();
  for (std::size_t index : {0u, 1u, 2u}) awaitDestroyed(index);
  manager->drainManagerThread();
  EXPECT_THAT(stops(), ElementsAre("stop 1", "stop 3", "stop 2"));
}

// Fills the manager's queue with `count` waiting tasks, each posted (and
// waited for) by a thread of its own, while the manager thread is busy.
class ManagerQueueFiller {
 public:
  ManagerQueueFiller(SessionManager& manager, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      mThreads.emplace_back([&manager] { manager.drainManagerThread(); });
    }
    while (manager.getManagerQueuedCount() < count) std::this_thread::yield();
  }
  ~ManagerQueueFiller() {
    for (std::thread& t : mThreads) t.join();
  }

 private:
  std::vector<std::thread> mThreads;
};

TEST_F(SessionEnd, ASessionEndingWhileTheManagerQueueIsFullWaitsInFinalize) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  manager->createSession();
  Held held(*made.at(0).executor.lock());
  manager->finalize(1);
  clock->awaitWaiters(1);
  std::promise<void> finalized;
  {
    ManagerQueueFiller full(*manager, thread::kManagerTaskQueueCapacity);
    made.at(1).executor.lock()->runTaskPtr(
        std::make_shared<support::BodyTask<SessionTaskArgument>>([&](SessionTaskArgument& s) {
          endAsLiveSession(static_cast<FakeSession&>(*s), viewer::StateDisconnected);
          finalized.set_value();
        }),
        thread::kNoLimit);
    EXPECT_EQ(manager->getManagerQueuedCount(), thread::kManagerTaskQueueCapacity);
    held.release();  // the manager thread moves on and makes room
  }
  finalized.get_future().wait();
  awaitDestroyed(0);
  awaitDestroyed(1);
  manager->drainManagerThread();
  EXPECT_THAT(stops(), ElementsAre("stop 1", "stop 2"));
}

TEST_F(SessionEnd, ASessionDestroyedOnItsThreadWhileTheManagerJoinsItWithAFullQueue) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  Held held(*made.at(0).executor.lock());
  manager->finalize(1);
  clock->awaitWaiters(1);
  {
    ManagerQueueFiller full(*manager, thread::kManagerTaskQueueCapacity);
    // The snapshot is taken, the session stopped and joined; the session
    // object goes on its own thread and reports it to the full queue.
    held.release();
  }
  awaitDestroyed(0);
  manager->drainManagerThread();
  EXPECT_THAT(manager->getSessionHandles(), ElementsAre(1));  // not released yet
  EXPECT_EQ(manager->getState(1), viewer::StateIdle);
  EXPECT_EQ(manager->release(1), 0);
  EXPECT_TRUE(recordGone(*manager, 1));
}

// A session that ended on its own answers its getters through its stop:
// the page reads the error behind a final state after the session thread
// has ended, before the manager thread has finished the stop.
TEST_F(SessionEnd, GettersDuringTheStopAreAnsweredNeverDefaulted) {
  std::promise<void> threadEnded, go;
  const std::shared_future<void> goAhead = go.get_future().share();
  auto manager = SessionManager::create(options([&](const char* step) {
    if (std::string(step) != "becomeZombie") return;
    made.at(0).parts.executor->join();
    threadEnded.set_value();
    goAhead.wait();
  }));
  manager->createSession();
  failAlone(0);  // which asks the manager for the stop
  threadEnded.get_future().wait();
  QovViewerError error = 0;
  QovBearerError bearerError = 0;
  const std::string err = support::captureStderr([&] {
    error = manager->getError(1);
    bearerError = manager->getBearerError(1);
  });
  EXPECT_EQ(error, 5);
  EXPECT_EQ(bearerError, 7);
  EXPECT_EQ(err, "");
  go.set_value();
  EXPECT_EQ(manager->release(1), 0);
  awaitDestroyed(0);
  EXPECT_TRUE(recordGone(*manager, 1));
}

// A getter that chose the live session just before the manager put its
// zombie in place posts behind the session's stop, which cancels it: it
// asks again and the zombie answers, with no line and no default.
TEST_F(SessionEnd, AGetterPostedBehindTheStopAsksAgainAndTheZombieAnswers) {
  std::promise<void> chosen, stopped;
  const std::shared_future<void> stoppedFuture = stopped.get_future().share();
  std::atomic<bool> holdGetter{false};
  auto manager = SessionManager::create(options([&](const char* step) {
    const std::string name(step);
    if (name == "getterTargetsChosen" && holdGetter.exchange(false)) {
      chosen.set_value();
      stoppedFuture.wait();
    } else if (name == "becomeZombie") {
      made.at(0).parts.executor->join();  // the stop has run: later tasks are refused
      stopped.set_value();
    }
  }));
  manager->createSession();
  holdGetter = true;
  std::string err;
  auto error = std::async(std::launch::async, [&] {
    QovViewerError value = 0;
    err = support::captureStderr([&] { value = manager->getError(1); });
    return value;
  });
  chosen.get_future().wait();
  failAlone(0);
  EXPECT_EQ(error.get(), 5);
  EXPECT_EQ(err, "");
  EXPECT_EQ(manager->release(1), 0);
  awaitDestroyed(0);
}

// release's disconnect reaches a session stopping at that moment: the live
// session when it still takes tasks, else its zombie once stop has put it in
// place; exactly once either way, and the record goes.
TEST_F(SessionEnd, ReleasesDisconnectIsNeverLost) {
  enum When { kBeforeItsEnd, kQueuedBehindItsEnd, kAfterItsThreadEnded };
  const struct {
    const char* label;
    When when;
    long live;    // disconnects the live session heard
    long zombie;  // disconnects its zombie heard
  } cases[] = {
      {"before the session ends", kBeforeItsEnd, 1, 0},
      {"queued behind the session's end", kQueuedBehindItsEnd, 0, 1},
      {"refused once its thread has ended", kAfterItsThreadEnded, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    made.clear();
    journal = std::make_shared<managertest::Journal>();
    std::promise<void> stopping, atZombie, go;
    const std::shared_future<void> goAhead = go.get_future().share();
    after = [&](FakeSession& session, const std::string& kind) {
      if (kind == "disconnect") {
        journal->add("live disconnect");
        endAsLiveSession(session, viewer::StateDisconnected);
      }
      // Its end is queued; the thread waits before running it.
      if (kind == "stop" && c.when == kQueuedBehindItsEnd) {
        stopping.set_value();
        goAhead.wait();
      }
    };
    auto manager = SessionManager::create(options([&](const char* step) {
      if (std::string(step) != "becomeZombie" || c.when == kBeforeItsEnd) return;
      if (c.when == kAfterItsThreadEnded) made.at(0).parts.executor->join();
      atZombie.set_value();
      goAhead.wait();
    }));
    manager->createSession();
    if (c.when != kBeforeItsEnd) {
      manager->finalize(1);
      if (c.when == kQueuedBehindItsEnd) stopping.get_future().wait();
      atZombie.get_future().wait();
    }
    EXPECT_EQ(manager->release(1), 0);
    go.set_value();
    awaitDestroyed(0);
    EXPECT_TRUE(recordGone(*manager, 1));
    EXPECT_EQ(journal->count("live disconnect"), c.live);
    EXPECT_EQ(journal->count("zombie 1 disconnect"), c.zombie);
  }
}

// A getter asked while the session is told to stop is answered from the
// zombie, never left with the stopped queue and the getter's default.
TEST_F(SessionEnd, AGetterAskedWhileTheSessionStopsIsAnsweredByItsZombie) {
  // Shared with the threads that wait on them, which may outlive the test's
  // own references.
  struct Steps {
    std::promise<void> stopping, atZombie, go;
    std::shared_future<void> goAhead = go.get_future().share();
  };
  const auto steps = std::make_shared<Steps>();
  after = [steps](FakeSession&, const std::string& kind) {
    if (kind != "stop") return;
    steps->stopping.set_value();
    steps->goAhead.wait();
  };
  auto manager = SessionManager::create(options([steps](const char* step) {
    if (std::string(step) != "becomeZombie") return;
    steps->atZombie.set_value();
    steps->goAhead.wait();
  }));
  manager->createSession();
  failAlone(0);
  // The session thread is inside its stop, the manager thread just past it.
  steps->stopping.get_future().wait();
  steps->atZombie.get_future().wait();
  auto error = std::async(std::launch::async, [&] { return manager->getError(1); });
  auto state = std::async(std::launch::async, [&] { return manager->getState(1); });
  // Both answered before the stop completes; then the session thread goes.
  EXPECT_EQ(error.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  steps->go.set_value();
  EXPECT_EQ(error.get(), 5);
  EXPECT_EQ(state.get(), viewer::StateError);
}

TEST_F(SessionEnd, AReleaseRacingTheSessionsOwnEndAlwaysRemovesTheRecord) {
  endOnDisconnect();
  auto manager = SessionManager::create(options());
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const int handle = manager->createSession();
    const std::size_t index = made.size() - 1;
    failAlone(index);
    if (round % 2 == 1) std::this_thread::yield();
    const std::string err = support::captureStderr([&] { EXPECT_EQ(manager->release(handle), 0); });
    EXPECT_EQ(err, "");
    awaitDestroyed(index);
    ASSERT_TRUE(recordGone(*manager, handle));
  }
  EXPECT_THAT(manager->getSessionHandles(), IsEmpty());
  EXPECT_EQ(alive->load(), 0);
}

// ---------------------------------------------------------------- tear-down

TEST_F(SessionEnd, DestroyingTheManagerWithNoneOrOneSession) {
  for (int sessions : {0, 1}) {
    SCOPED_TRACE(sessions);
    made.clear();
    const int baseline = threadCount();
    auto manager = SessionManager::create(options());
    if (sessions == 1) {
      manager->createSession();
      manager->connect(1);
    }
    const std::string err = support::captureStderr([&] { manager.reset(); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(threadCountBackTo(baseline), baseline);
    EXPECT_EQ(alive->load(), 0);
  }
}

TEST_F(SessionEnd, DestroyingTheManagerWithSessionsConnectingBusyAndStopped) {
  const int baseline = threadCount();
  auto manager = SessionManager::create(options());
  for (int i = 0; i < 3; ++i) manager->createSession();
  manager->connect(1);
  Held busy(*made.at(1).executor.lock());
  failAlone(2);
  awaitDestroyed(2);
  manager->drainManagerThread();
  ASSERT_EQ(manager->getState(3), viewer::StateError);  // a zombie now

  std::thread destroyer([&] { manager.reset(); });
  clock->awaitWaiters(1);  // waiting for a session thread
  busy.release();
  destroyer.join();
  EXPECT_EQ(threadCountBackTo(baseline), baseline);
  EXPECT_EQ(alive->load(), 0);
}

TEST_F(SessionEnd, ASessionThreadStillRunningAfterTheBoundIsReportedThenWaitedFor) {
  const int baseline = threadCount();
  auto manager = SessionManager::create(options());
  manager->createSession();
  auto busy = std::make_unique<Held>(*made.at(0).executor.lock());
  std::atomic<bool> destroyed(false);
  const std::string err = support::captureStderr([&] {
    std::thread destroyer([&] {
      manager.reset();
      destroyed = true;
    });
    clock->awaitWaiters(1);
    clock->advanceMs(SessionManager::kSessionThreadReportMs - 1);
    EXPECT_FALSE(destroyed);
    clock->advanceMs(1);
    // Reported now, and still waited for: the thread is never left behind.
    while (clock->getWaiterCount() != 0) std::this_thread::yield();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(alive->load(), 1);
    busy.reset();
    destroyer.join();
  });
  EXPECT_THAT(err, HasSubstr("~SessionManager"));
  EXPECT_THAT(err, HasSubstr("session 1 still running after 5000 ms"));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(threadCountBackTo(baseline), baseline);
  EXPECT_EQ(alive->load(), 0);
}

TEST_F(SessionEnd, BroadcastsAndGettersWhileSessionsComeAndGo) {
  endOnDisconnect();
  const int baseline = threadCount();
  auto manager = SessionManager::create(options());
  std::atomic<bool> done(false);
  std::atomic<int> latest(0);
  const std::string err = support::captureStderr([&] {
    std::thread user([&] {
      while (!done) {
        manager->sendKeyEvent(65, 1, 0);
        manager->setQuality(viewer::QualityZrle32, 0);
        try {
          manager->getState(latest);
          manager->getName(0);
        } catch (const util::Assertion&) {
          // The handle has gone meanwhile.
        } catch (const util::Exception&) {
          // Several sessions: handle 0 cannot answer for all.
        }
      }
    });
    for (int round = 0; round < 30; ++round) {
      const int handle = manager->createSession();
      latest = handle;
      if (round % 3 == 0) failAlone(made.size() - 1);
      if (round % 3 == 1) manager->release(handle);
      if (round % 3 == 2) manager->disconnect(handle);
    }
    // Every session ends. A session thread finishing an end, or a report
    // running on the manager thread, holds the manager for a moment: it
    // goes once the ends and their reports (a few rounds at most) are done.
    for (std::size_t index = 0; index < made.size(); ++index) awaitDestroyed(index);
    done = true;
    user.join();
    for (int round = 0; round < 5; ++round) manager->drainManagerThread();
    EXPECT_EQ(manager.use_count(), 1);
    manager.reset();
  });
  (void)err;
  EXPECT_EQ(threadCountBackTo(baseline), baseline);
  EXPECT_EQ(alive->load(), 0);
}

// One poster's input event as a session or a zombie heard it: the line's
// owner ("3" or "zombie 3"), the event's kind and its value.
struct Heard {
  std::string owner;
  std::string kind;
  unsigned value;
};

// "3 sendKeyEvent 17 1" or "zombie 3 sendKeyEvent 17 1" -> {"3", ..., 17}.
bool parseInput(const std::string& line, Heard& heard) {
  static const char* const kKinds[] = {"sendKeyEvent", "sendCharacter", "sendPointerEvent"};
  for (const char* kind : kKinds) {
    const std::string infix = std::string(" ") + kind + " ";
    const std::size_t at = line.find(infix);
    if (at == std::string::npos) continue;
    heard.owner = line.substr(0, at);
    heard.kind = kind;
    heard.value = static_cast<unsigned>(std::stoul(line.substr(at + infix.size())));
    return true;
  }
  return false;
}

// Three posters send key, character and pointer events, each to the newest
// session (every fourth to all), while sessions are made and replaced by
// their zombies as they fail on their own, are released or disconnected:
// a session hears each poster's events at most once, in order and never
// after its stop; an event for one session reaches it or its zombie exactly
// once, unless its post was refused as the record went, which says so in a
// line; nothing read is freed meanwhile (the sanitizers see it).
TEST_F(SessionEnd, InputWhileSessionsAreMadeStoppedAndReleased) {
  after = [this](FakeSession& session, const std::string& kind) {
    journal->add(std::to_string(session.getHandle()) + " " + session.calls().back());
    if (kind == "disconnect") endAsLiveSession(session, viewer::StateDisconnected);
  };
  const int baseline = threadCount();
  auto manager = SessionManager::create(options());
  const std::vector<std::string> kinds = {"sendKeyEvent", "sendCharacter", "sendPointerEvent"};
  const std::vector<std::function<void(unsigned, int)>> posts = {
      [&](unsigned i, int h) { manager->sendKeyEvent(i, 1, h); },
      [&](unsigned i, int h) { manager->sendCharacter(i, 2, h); },
      [&](unsigned i, int h) {
        manager->broadcastPointerEvent(viewer::PointerEvent(static_cast<int>(i), 3, 7), h);
      },
  };
  std::atomic<int> latest(0);
  std::atomic<bool> done(false);
  // Per poster and event: the handle it went to (0: all), -1 when refused.
  std::vector<std::vector<int>> sentTo(posts.size());
  std::vector<std::thread> posters;
  for (std::size_t p = 0; p < posts.size(); ++p) {
    posters.emplace_back([&, p] {
      for (unsigned i = 0; !done; ++i) {
        const int handle = i % 4 == 3 ? 0 : latest.load();
        try {
          posts[p](i, handle);
          sentTo[p].push_back(handle);
        } catch (const util::Assertion&) {
          sentTo[p].push_back(-1);  // its record has gone
        }
        if (i % 32 == 31) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  const std::string err = support::captureStderr([&] {
    for (int round = 0; round < 24; ++round) {
      const int handle = manager->createSession();
      latest = handle;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (round % 3 == 0) failAlone(made.size() - 1);
      if (round % 3 == 1) manager->release(handle);
      if (round % 3 == 2) manager->disconnect(handle);
    }
    for (std::size_t index = 0; index < made.size(); ++index) awaitDestroyed(index);
    done = true;
    for (std::thread& poster : posters) poster.join();
    for (int round = 0; round < 5; ++round) manager->drainManagerThread();
  });
  // A post refused as its session's record goes (no zombie left to take
  // it) is skipped with one "broadcastTask" line: only such events may be
  // missing.
  std::size_t skipped = 0;
  for (std::size_t at = err.find("broadcastTask"); at != std::string::npos;
       at = err.find("broadcastTask", at + 1))
    ++skipped;
  std::size_t missing = 0;

  const std::vector<std::string> lines = journal->lines();
  for (std::size_t p = 0; p < posts.size(); ++p) {
    for (std::size_t index = 0; index < made.size(); ++index) {
      const std::string session = std::to_string(index + 1);
      SCOPED_TRACE(kinds[p] + " on session " + session);
      std::vector<unsigned> heard;     // by the session, in order
      std::vector<unsigned> byZombie;  // by its zombie
      bool stopped = false;
      for (const std::string& line : lines) {
        if (line == "stop " + session) stopped = true;
        Heard h;
        if (!parseInput(line, h) || h.kind != kinds[p]) continue;
        if (h.owner == session) {
          EXPECT_FALSE(stopped) << line << " after the stop";
          heard.push_back(h.value);
        } else if (h.owner == "zombie " + session) {
          byZombie.push_back(h.value);
        }
      }
      EXPECT_TRUE(stopped);
      for (std::size_t k = 1; k < heard.size(); ++k) ASSERT_LT(heard[k - 1], heard[k]);
      std::vector<int> times(sentTo[p].size(), 0);
      for (unsigned value : heard) ++times.at(value);
      for (unsigned value : byZombie) ++times.at(value);
      for (std::size_t i = 0; i < times.size(); ++i) {
        const int to = sentTo[p][i];
        if (to == static_cast<int>(index + 1)) {
          ASSERT_LE(times[i], 1) << "event " << i;
          if (times[i] == 0) ++missing;
        } else if (to == 0) {
          ASSERT_LE(times[i], 1) << "event " << i;
        } else {
          ASSERT_EQ(times[i], 0) << "event " << i << " went to " << to;
        }
      }
    }
  }
  EXPECT_LE(missing, skipped) << "events for one session lost without a line";
  EXPECT_EQ(manager.use_count(), 1);
  manager.reset();
  EXPECT_EQ(threadCountBackTo(baseline), baseline);
  EXPECT_EQ(alive->load(), 0);
}

}  // namespace

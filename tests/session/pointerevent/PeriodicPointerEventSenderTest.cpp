// Pointer pacing in virtual time: the sender's timer waits on a clock that
// only the test moves, and a recording session manager writes down every
// event a flush hands it, with the time of the flush.
#include "pointerevent/PeriodicPointerEventSender.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pointerevent/PointerEvent.h"
#include "session/ISessionManager.h"
#include "support/thread/DeadlineClock.h"
#include "support/thread/SharedLog.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using viewer::PointerEvent;

std::string text(viewer::SessionHandle handle, const PointerEvent& e) {
  return std::to_string(handle) + ":" + std::to_string(e.getButtonMask()) + "," +
         std::to_string(e.getX()) + "," + std::to_string(e.getY());
}

// Writes "<handle>:<mask>,<x>,<y>@<ms>" for each event handed over.
class RecordingManager : public viewer::ISessionManager {
 public:
  explicit RecordingManager(const support::DeadlineClock& clock) : mClock(clock) {}

  void broadcastPointerEvent(const PointerEvent& event, viewer::SessionHandle handle) override {
    sent.add(text(handle, event) + "@" + std::to_string(mClock.nowMs()));
  }
  void connect(viewer::SessionHandle) override {}

  support::SharedLog<std::string> sent;

 private:
  const support::DeadlineClock& mClock;
};

class PointerPacing : public testing::Test {
 protected:
  // The timer has run the flush due at `ms` and waits for the next period.
  void awaitFlushAt(std::int64_t ms) { clock->awaitDeadline(ms + 16); }
  // The flush has found nothing and stopped the timer.
  void awaitIdle() {
    while (sender.isTimerRunning()) std::this_thread::yield();
  }

  std::shared_ptr<support::DeadlineClock> clock = support::DeadlineClock::create();
  RecordingManager manager{*clock};
  viewer::PeriodicPointerEventSender sender{&manager, viewer::PeriodicPointerEventSender::kPeriodMs,
                                            clock->clock()};
};

struct CoalesceCase {
  const char* name;
  std::vector<PointerEvent> queued;
  std::vector<PointerEvent> sent;
};

std::vector<PointerEvent> moves(int count) {
  std::vector<PointerEvent> events;
  for (int i = 0; i < count; ++i) {
    events.emplace_back(0, static_cast<unsigned short>(i % 4000), static_cast<unsigned short>(i / 4000));
  }
  return events;
}

std::vector<CoalesceCase> coalesceCases() {
  return {
      {"moves collapse to the first and the last",
       {{0, 10, 10}, {0, 11, 10}, {0, 12, 10}},
       {{0, 10, 10}, {0, 12, 10}}},
      {"the last equal to the last kept is not sent twice",
       {{0, 5, 5}, {1, 6, 6}, {1, 7, 7}, {0, 8, 8}},
       {{0, 5, 5}, {1, 6, 6}, {0, 8, 8}}},
      {"a drag keeps its press and its end",
       {{0, 5, 5}, {1, 6, 6}, {1, 7, 7}},
       {{0, 5, 5}, {1, 6, 6}, {1, 7, 7}}},
      {"one event", {{4, 3, 2}}, {{4, 3, 2}}},
      {"the same event again and again", {{0, 9, 9}, {0, 9, 9}, {0, 9, 9}}, {{0, 9, 9}}},
      {"mask changes only, in place",
       {{0, 1, 1}, {1, 1, 1}, {0, 1, 1}, {4, 1, 1}, {0, 1, 1}},
       {{0, 1, 1}, {1, 1, 1}, {0, 1, 1}, {4, 1, 1}, {0, 1, 1}}},
      {"a click amid moves keeps its position",
       {{0, 1, 1}, {0, 2, 2}, {1, 2, 2}, {1, 3, 3}, {0, 3, 3}, {0, 4, 4}, {0, 5, 5}},
       {{0, 1, 1}, {1, 2, 2}, {0, 3, 3}, {0, 5, 5}}},
      {"a mask change on the first move after the first event",
       {{0, 0, 0}, {2, 1, 1}},
       {{0, 0, 0}, {2, 1, 1}}},
      {"10,000 moves", moves(10000), {{0, 0, 0}, {0, 1999, 2}}},
  };
}

TEST(PointerCoalescing, EachPeriodSendsTheFirstEventEveryMaskChangeAndTheLast) {
  for (const CoalesceCase& c : coalesceCases()) {
    SCOPED_TRACE(c.name);
    auto clock = support::DeadlineClock::create();
    RecordingManager manager(*clock);
    viewer::PeriodicPointerEventSender sender(&manager, 16, clock->clock());
    sender.addSession(1);
    for (const PointerEvent& e : c.queued) sender.addPointerEvent(e, 1);
    sender.start();  // the first flush runs at once, with everything queued
    clock->awaitDeadline(16);
    std::vector<std::string> expected;
    for (const PointerEvent& e : c.sent) expected.push_back(text(1, e) + "@0");
    EXPECT_THAT(manager.sent.read(), ElementsAreArray(expected));
  }
}

TEST_F(PointerPacing, SessionsAreServedInAscendingHandleOrder) {
  for (viewer::SessionHandle h : {3, 1, 2}) sender.addSession(h);
  sender.addPointerEvent({0, 3, 3}, 3);
  sender.addPointerEvent({1, 3, 3}, 3);
  sender.addPointerEvent({0, 1, 1}, 1);
  sender.addPointerEvent({0, 2, 2}, 2);
  sender.addPointerEvent({0, 1, 9}, 1);
  sender.start();
  awaitFlushAt(0);
  EXPECT_THAT(manager.sent.read(), ElementsAre("1:0,1,1@0", "1:0,1,9@0", "2:0,2,2@0",
                                               "3:0,3,3@0", "3:1,3,3@0"));
}

TEST_F(PointerPacing, HandleZeroReachesEveryQueueAndAnUnknownHandleNone) {
  sender.addSession(1);
  sender.addSession(2);
  sender.addPointerEvent({1, 5, 6}, viewer::kAllSessions);
  sender.addPointerEvent({0, 7, 7}, 9);
  sender.start();
  awaitFlushAt(0);
  EXPECT_THAT(manager.sent.read(), ElementsAre("1:1,5,6@0", "2:1,5,6@0"));
}

TEST_F(PointerPacing, EventsArrivingDuringAPeriodGoInTheNextFlush) {
  sender.addSession(1);
  sender.addPointerEvent({0, 1, 1}, 1);
  sender.start();
  awaitFlushAt(0);
  sender.addPointerEvent({0, 2, 2}, 1);
  sender.addPointerEvent({0, 3, 3}, 1);
  clock->runTo(16);
  awaitFlushAt(16);
  sender.addPointerEvent({1, 3, 3}, 1);
  clock->runTo(32);
  awaitFlushAt(32);
  EXPECT_THAT(manager.sent.read(), ElementsAre("1:0,1,1@0", "1:0,2,2@16", "1:0,3,3@16",
                                               "1:1,3,3@32"));
}

TEST_F(PointerPacing, AnEmptyFlushStopsTheTimerAndTheNextEventIsFlushedAtOnce) {
  sender.addSession(1);
  sender.addPointerEvent({0, 1, 1}, 1);
  sender.start();
  awaitFlushAt(0);
  EXPECT_TRUE(sender.isTimerRunning());
  clock->runTo(16);  // nothing arrived: this flush stops the timer
  awaitIdle();
  clock->setMs(40);  // time passes while idle; no flush is due
  sender.addPointerEvent({0, 2, 2}, 1);
  awaitFlushAt(40);  // at once, not at the next multiple of the period
  EXPECT_THAT(manager.sent.read(), ElementsAre("1:0,1,1@0", "1:0,2,2@40"));
}

TEST_F(PointerPacing, AnEventForAnUnknownHandleStartsTheTimerForOneEmptyFlush) {
  sender.start();
  EXPECT_FALSE(sender.isTimerRunning());
  sender.addPointerEvent({0, 1, 1}, 5);
  EXPECT_TRUE(sender.isTimerRunning());
  awaitIdle();
  EXPECT_EQ(clock->getWaiterCount(), 0);  // no period is being waited for
  EXPECT_EQ(manager.sent.size(), 0u);
}

TEST_F(PointerPacing, SessionsStartAndStopTheTimer) {
  EXPECT_FALSE(sender.isTimerRunning());
  sender.addSession(1);
  EXPECT_TRUE(sender.isTimerRunning());
  sender.addSession(2);
  sender.removeSession(1);
  EXPECT_TRUE(sender.isTimerRunning());
  sender.removeSession(2);
  EXPECT_FALSE(sender.isTimerRunning());
}

TEST_F(PointerPacing, RemovingASessionDropsItsQueuedEvents) {
  sender.addSession(1);
  sender.addSession(2);
  sender.addPointerEvent({0, 1, 1}, 1);
  sender.addPointerEvent({0, 2, 2}, 2);
  sender.removeSession(1);
  sender.addPointerEvent({0, 3, 3}, 1);  // no queue any more: dropped
  sender.start();
  awaitFlushAt(0);
  EXPECT_THAT(manager.sent.read(), ElementsAre("2:0,2,2@0"));
}

using PointerPacingDeath = PointerPacing;

TEST_F(PointerPacingDeath, BadHandlesStopTheModule) {
  EXPECT_DEATH(sender.addSession(0), "Assertion `aHandle' failed");
  EXPECT_DEATH(sender.removeSession(0), "Assertion `aHandle' failed");
  EXPECT_DEATH(sender.removeSession(4),
               "Assertion `mPointerEvents.find\\(aHandle\\) != mPointerEvents.end\\(\\)' failed");
  sender.addSession(4);
  EXPECT_DEATH(sender.addSession(4),
               "Assertion `mPointerEvents.find\\(aHandle\\) == mPointerEvents.end\\(\\)' failed");
}

// The manager's lock is taken before the sender's when the page adds an
// event, and the flush hands events over with the sender's lock released,
// so a manager that takes its own lock in broadcastPointerEvent never
// deadlocks against the page. Runs on the wall clock with a 1 ms period.
class LockingManager : public viewer::ISessionManager {
 public:
  void broadcastPointerEvent(const PointerEvent& event, viewer::SessionHandle) override {
    std::lock_guard<std::mutex> lock(managerLock);
    last = event.getX();
    ++sent;
  }
  void connect(viewer::SessionHandle) override {}

  std::mutex managerLock;
  int last = -1;
  int sent = 0;
};

TEST(PointerLockOrder, TheFlushNeverHoldsTheSendersLockWhileCallingTheManager) {
  LockingManager manager;
  viewer::PeriodicPointerEventSender sender(&manager, 1);
  sender.addSession(1);
  sender.start();
  constexpr int kEvents = 3000;
  std::thread page([&] {
    for (int i = 0; i < kEvents; ++i) {
      std::lock_guard<std::mutex> lock(manager.managerLock);
      sender.addPointerEvent(PointerEvent(i % 2, static_cast<unsigned short>(i), 0), 1);
    }
  });
  page.join();
  // The final event always arrives (it is the last of its period).
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(manager.managerLock);
      if (manager.last == kEvents - 1) break;
    }
    std::this_thread::yield();
  }
  sender.stop();
  sender.join();
  std::lock_guard<std::mutex> lock(manager.managerLock);
  EXPECT_GT(manager.sent, 0);
}

}  // namespace

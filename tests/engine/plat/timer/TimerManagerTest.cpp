/*
 * Drives plat::TimerManager through a fixture that owns a manual clock, a listener recording every
 * wait it is told and a capturing logger, so each processTimers step can be checked against exact
 * times. Timers are started and stopped through Probe objects. A Probe's callback logs its name,
 * may run an action and may ask to be re-armed, and fired() drains that log between steps. The
 * tests cover deadline order, periodic phase, clock jumps in both directions, changes made from
 * inside callbacks, exceptions and the manager's per-thread registration.
 */
#include "plat/TimerManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "plat/LogSource.h"
#include "plat/TimeTicks.h"
#include "support/plat/CapturingLogger.h"
#include "support/plat/ManualClock.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps every nextTimeoutChanged call, so tests can see which changes to the first deadline the
// manager reported; -1 is reported once nothing is armed.
class RecordingListener : public plat::TimerManager::Callbacks {
 public:
  void nextTimeoutChanged(plat::TimerManager*, int ms) override { waits.push_back(ms); }
  std::vector<int> waits;
};

// A timer whose callback records its name and then runs an optional action;
// its result asks for re-arming.
class Probe : public plat::Timer::Callback {
 public:
  Probe(std::string name, std::vector<std::string>* log, bool rearm = false)
      : timer(this), name_(std::move(name)), log_(log), rearm_(rearm) {}
  bool timerExpired(plat::Timer* t) override {
    // Checks that the manager has stopped the timer before calling back, so a restart from inside
    // the callback is a fresh start.
    EXPECT_EQ(t, &timer);
    EXPECT_FALSE(timer.isStarted());
    log_->push_back(name_);
    if (action) action();
    // Returning true asks the manager to re-arm the timer with its interval.
    return rearm_;
  }
  plat::Timer timer;
  std::function<void()> action;

 private:
  const std::string name_;
  std::vector<std::string>* const log_;
  const bool rearm_;
};

class TimerManagerTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the clock and listener exist before manager_ takes
  // their addresses and outlive it, and the logger is installed before the manager could log.
  TimerManagerTest() : manager_(&listener_, &clock_) {}

  // Fired names since the last call.
  std::vector<std::string> fired() {
    std::vector<std::string> f;
    // Swapping hands back the recorded names and leaves fired_ empty for the next step.
    f.swap(fired_);
    return f;
  }

  support::ManualClock clock_;
  RecordingListener listener_;
  support::CapturingLogger logger_;
  support::ScopedDefaultLogger useLogger_{&logger_};
  plat::TimerManager manager_;
  std::vector<std::string> fired_;
};

TEST_F(TimerManagerTest, EmptyManagerReturnsMinusOne) {
  EXPECT_EQ(plat::TimerManager::current(), &manager_);
  EXPECT_EQ(&plat::TimerManager::instance(), &manager_);
  // With no timers armed, processTimers returns -1, and the listener is not called because the
  // first deadline never changed.
  EXPECT_EQ(manager_.processTimers(), -1);
  EXPECT_THAT(listener_.waits, IsEmpty());
}

TEST_F(TimerManagerTest, ZeroIntervalFiresOnNextStep) {
  Probe a("a", &fired_), b("b", &fired_);
  a.timer.start(0);
  b.timer.start(250);
  EXPECT_TRUE(a.timer.isStarted());
  // A step that fires a timer returns 0 rather than the wait for the next timer; the following
  // step fires nothing and returns b's 250.
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("a"));
  EXPECT_FALSE(a.timer.isStarted());
  EXPECT_EQ(manager_.processTimers(), 250);
  b.timer.stop();
  EXPECT_EQ(manager_.processTimers(), -1);
  EXPECT_THAT(fired(), IsEmpty());
}

TEST_F(TimerManagerTest, WaitIsRoundedUpToWholeMilliseconds) {
  Probe a("a", &fired_);
  a.timer.start(1);
  // 5000 ticks leave 0.5 ms, which is reported as 1 so the caller does not wake early; after 4999
  // more ticks a single tick remains and the wait is still 1.
  clock_.advanceTicks(5000);  // 0.5 ms left
  EXPECT_EQ(manager_.processTimers(), 1);
  clock_.advanceTicks(4999);  // 1 tick left
  EXPECT_EQ(manager_.processTimers(), 1);
  clock_.advanceTicks(1);
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("a"));
}

TEST_F(TimerManagerTest, FiresInDeadlineOrderAndEqualDeadlinesInStartOrder) {
  Probe a("a", &fired_), b("b", &fired_), c("c", &fired_), d("d", &fired_);
  c.timer.start(30);
  a.timer.start(10);
  b.timer.start(10);
  d.timer.start(10);
  clock_.advanceMs(30);
  // a, b and d share the 10 ms deadline and fire in the order they were started, all ahead of c,
  // even though c was started first.
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("a", "b", "d", "c"));
}

TEST_F(TimerManagerTest, RestartMovesTimerAndStopDisarms) {
  Probe a("a", &fired_), b("b", &fired_);
  a.timer.start(10);
  b.timer.start(20);
  // Restarting an armed timer moves it to the new deadline and takes the new interval instead of
  // arming it twice.
  a.timer.start(30);  // now after b
  EXPECT_EQ(a.timer.interval(), 30);
  clock_.advanceMs(20);
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("b"));
  a.timer.stop();
  a.timer.stop();  // harmless twice
  EXPECT_FALSE(a.timer.isStarted());
  clock_.advanceMs(100);
  EXPECT_EQ(manager_.processTimers(), -1);
  EXPECT_THAT(fired(), IsEmpty());
}

TEST_F(TimerManagerTest, DestroyingATimerStopsIt) {
  auto a = std::make_unique<Probe>("a", &fired_);
  Probe b("b", &fired_);
  a->timer.start(5);
  b.timer.start(10);
  // Destroying the Probe destroys its timer, which unlinks the timer from the manager, so only b
  // fires.
  a.reset();
  clock_.advanceMs(10);
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("b"));
}

// One scripted step: advance the clock, process, and what must be seen.
struct Step {
  int64_t advanceMs;
  int expectedResult;
  int expectedFires;
};

TEST_F(TimerManagerTest, PeriodicTimerKeepsPhaseAndSkipsMissedPeriods) {
  Probe p("p", &fired_, /*rearm=*/true);
  p.timer.start(1000);
  // The next deadline is the old deadline plus the interval while that is still ahead: at t = 2050
  // it is 2000 + 1000 = 3000. At t = 6500, 3000 + 1000 is long past, so the timer fires once and
  // is re-armed at 6500 + 1000 = 7500.
  const Step script[] = {
      {999, 1, 0},    // not yet due
      {1, 0, 1},      // t = 1000: fires, next at 2000
      {300, 700, 0},  // the period is measured from the deadline
      {750, 0, 1},    // t = 2050: fires, next at 3000 (phase kept)
      {950, 0, 1},    // t = 3000
      {3500, 0, 1},   // t = 6500: late by more than a period: fires once
      {0, 1000, 0},   //   and the next deadline is one interval after now
      {1000, 0, 1},   // t = 7500
  };
  int line = 0;
  for (const Step& s : script) {
    SCOPED_TRACE(line++);
    clock_.advanceMs(s.advanceMs);
    EXPECT_EQ(manager_.processTimers(), s.expectedResult);
    EXPECT_EQ(static_cast<int>(fired().size()), s.expectedFires);
  }
  EXPECT_TRUE(p.timer.isStarted());
}

TEST_F(TimerManagerTest, TimerOverdueBelowFourMinutesFiresNormally) {
  Probe a("a", &fired_), b("b", &fired_);
  a.timer.start(1000);
  b.timer.start(2000);
  // Being 200 s late is still treated as an ordinary delay: both overdue timers fire and nothing
  // is logged.
  clock_.advanceMs(201000);  // a is 200 s overdue
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("a", "b"));
  EXPECT_EQ(logger_.count(), 0u);
}

TEST_F(TimerManagerTest, ClockSetBackwardsRearmsEveryTimerFromNewTime) {
  Probe a("a", &fired_), b("b", &fired_);
  a.timer.start(5000);
  b.timer.start(8000);
  // A backward step of an hour restarts every timer with its full interval from the new time, so a
  // gets 5000 and b 8000; once a fires, 3000 remain for b.
  clock_.advanceMs(-3600 * 1000);
  EXPECT_EQ(manager_.processTimers(), 5000);
  EXPECT_THAT(logger_.lines(),
              ElementsAre(support::LogLine{30, "TimerManager",
                                           "Time has moved backwards - restarting timers"}));
  clock_.advanceMs(5000);
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("a"));
  EXPECT_EQ(manager_.processTimers(), 3000);
}

TEST_F(TimerManagerTest, SmallBackwardStepWithinSlackIsNotAJump) {
  Probe a("a", &fired_);
  a.timer.start(5000);
  // Stepping back 100 ms leaves 5100 ms, the interval plus 100, and that is accepted. One more ms
  // makes 5101, which counts as a jump, so the timer is restarted at its 5000 interval and one
  // line is logged.
  clock_.advanceMs(-100);  // 5100 left: exactly interval + 100
  EXPECT_EQ(manager_.processTimers(), 5100);
  EXPECT_EQ(logger_.count(), 0u);
  clock_.advanceMs(-1);
  EXPECT_EQ(manager_.processTimers(), 5000);
  EXPECT_EQ(logger_.count(), 1u);
}

TEST_F(TimerManagerTest, ClockSetForwardsRearmsInsteadOfFiring) {
  Probe a("a", &fired_), b("b", &fired_);
  a.timer.start(1000);
  b.timer.start(3000);
  // a is 600 s late, which counts as a forward jump: nothing fires, and a is restarted to 1000 and
  // b to 3000 from the new time, so both are due 3000 ms later.
  clock_.advanceMs(10 * 60 * 1000 + 1000);  // a is 600 s overdue
  EXPECT_EQ(manager_.processTimers(), 1000);
  EXPECT_THAT(fired(), IsEmpty());
  EXPECT_THAT(logger_.lines(),
              ElementsAre(support::LogLine{30, "TimerManager",
                                           "Time has jumped forwards - restarting timers"}));
  clock_.advanceMs(3000);
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("a", "b"));
}

TEST_F(TimerManagerTest, ClockJumpSeenAtStartRearmsTheOtherTimers) {
  Probe a("a", &fired_), b("b", &fired_);
  a.timer.start(5000);
  clock_.advanceMs(-3600 * 1000);
  // Starting b checks the clock first. It finds the jump and restarts a with 5000 from the new
  // time, so a has 3000 left when b fires at 2000.
  b.timer.start(2000);  // its clock check repairs a first
  EXPECT_EQ(logger_.count(), 1u);
  clock_.advanceMs(2000);
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("b"));
  EXPECT_EQ(manager_.processTimers(), 3000);
}

TEST_F(TimerManagerTest, PeriodicRearmAfterJumpFoundDuringStepUsesNewTime) {
  // The clock moves back while the callback runs: the re-arm check sees it.
  Probe p("p", &fired_, /*rearm=*/true);
  Probe q("q", &fired_);
  bool jumped = false;
  p.action = [&] {
    if (!jumped) clock_.advanceMs(-3600 * 1000);
    jumped = true;
  };
  p.timer.start(1000);
  q.timer.start(1500);
  clock_.advanceMs(1000);
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("p"));
  EXPECT_EQ(logger_.count(), 1u);
  // q was restarted with its full interval from the new time, p one period on.
  EXPECT_EQ(manager_.processTimers(), 1000);
  clock_.advanceMs(1000);
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("p"));
  clock_.advanceMs(500);
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("q"));
}

TEST_F(TimerManagerTest, ZeroOrNegativeIntervalPeriodicFiresOncePerStep) {
  // A periodic timer with a zero or negative interval is due again at once, yet fires only once
  // per processTimers call instead of looping; q, a one-shot timer, fires only on the first step.
  for (int interval : {0, -5}) {
    SCOPED_TRACE(interval);
    Probe p("p", &fired_, /*rearm=*/true), q("q", &fired_);
    p.timer.start(interval);
    q.timer.start(0);
    for (int step = 0; step < 3; ++step) {
      EXPECT_EQ(manager_.processTimers(), 0);
      EXPECT_EQ(fired().size(), step == 0 ? 2u : 1u);
      EXPECT_EQ(listener_.waits.back(), 0);  // due again: poll at once
    }
    p.timer.stop();
  }
}

TEST_F(TimerManagerTest, CallbackRestartingItselfAtZeroFiresOncePerStep) {
  Probe p("p", &fired_);
  // Restarting at 0 from inside the callback arms the timer for the next step, not the current
  // one, so two steps give two fires.
  p.action = [&] { p.timer.start(0); };
  p.timer.start(0);
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("p", "p"));
}

TEST_F(TimerManagerTest, CallbackThatRestartsItsTimerKeepsTheStartDeadline) {
  Probe p("p", &fired_, /*rearm=*/true);
  // The callback both restarts the timer and asks for a re-arm; the restart wins, so the next wait
  // and the interval are 300, not the periodic 1000.
  p.action = [&] { p.timer.start(300); };
  p.timer.start(1000);
  clock_.advanceMs(1000);
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_EQ(manager_.processTimers(), 300);
  EXPECT_EQ(p.timer.interval(), 300);
}

TEST_F(TimerManagerTest, CallbackMayStopADueTimer) {
  Probe a("a", &fired_), b("b", &fired_), c("c", &fired_);
  // b was due in the same step, but a's callback stops it before its turn, so b does not fire.
  a.action = [&] { b.timer.stop(); };
  a.timer.start(10);
  b.timer.start(10);
  c.timer.start(10);
  clock_.advanceMs(10);
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("a", "c"));
}

// Deletes itself, and so its timer, from inside its callback.
class SelfDeleting : public plat::Timer::Callback {
 public:
  explicit SelfDeleting(std::vector<std::string>* log) : timer(this), log_(log) {}
  bool timerExpired(plat::Timer*) override {
    log_->push_back("self");
    // The timer is destroyed along with the object here; the test below checks that the step still
    // goes on to fire b afterwards.
    delete this;
    return false;
  }
  plat::Timer timer;

 private:
  std::vector<std::string>* const log_;
};

TEST_F(TimerManagerTest, CallbackMayDestroyItsOwnTimer) {
  auto* a = new SelfDeleting(&fired_);
  Probe b("b", &fired_);
  a->timer.start(10);
  b.timer.start(10);
  clock_.advanceMs(10);
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("self", "b"));
}

TEST_F(TimerManagerTest, ExceptionFromCallbackLeavesOthersInPlace) {
  Probe a("a", &fired_, /*rearm=*/true), b("b", &fired_);
  a.action = [] { throw plat::Exception("boom"); };
  a.timer.start(10);
  b.timer.start(20);
  clock_.advanceMs(30);
  // a's name is logged before it throws, and the exception leaves processTimers. a stays stopped
  // although it asked to be re-armed, while b is still armed and fires on the next call.
  EXPECT_THROW(manager_.processTimers(), plat::Exception);
  EXPECT_FALSE(a.timer.isStarted());
  EXPECT_TRUE(b.timer.isStarted());
  EXPECT_EQ(manager_.processTimers(), 0);
  EXPECT_THAT(fired(), ElementsAre("a", "b"));
}

TEST_F(TimerManagerTest, ListenerHearsWhenTheFirstDeadlineChanges) {
  Probe a("a", &fired_), b("b", &fired_);
  a.timer.start(100);  // new first
  b.timer.start(200);  // not first: silent
  clock_.advanceMs(40);
  a.timer.stop();  // first removed: wait for b
  b.timer.stop();
  // Starting a makes it first, so the listener hears 100, and b does not change the first
  // deadline, so it is not heard. Stopping a at t = 40 makes b first with 200 - 40 = 160, and
  // stopping b leaves nothing armed, so the listener hears -1.
  EXPECT_THAT(listener_.waits, ElementsAre(100, 160, -1));
  listener_.waits.clear();
  a.timer.start(10);
  clock_.advanceMs(10);
  EXPECT_EQ(manager_.processTimers(), 0);
  // Firing the only timer empties the manager, so the listener hears -1 even though processTimers
  // returns 0.
  EXPECT_THAT(listener_.waits, ElementsAre(10, -1));
}

TEST(TimerManagerLifetimeTest, StartWithoutManagerThrowsAndLeavesTimerStopped) {
  std::vector<std::string> fired;
  Probe a("a", &fired);
  EXPECT_EQ(plat::TimerManager::current(), nullptr);
  try {
    // With no manager on this thread, start throws and the timer is left stopped.
    a.timer.start(10);
    FAIL() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.what(), "no TimerManager");
  }
  EXPECT_FALSE(a.timer.isStarted());
}

TEST(TimerManagerLifetimeTest, DestroyingManagerUnlinksTimersAndClearsRegistration) {
  std::vector<std::string> fired;
  Probe a("a", &fired), b("b", &fired);
  {
    support::ManualClock clock;
    // A null listener is accepted. Leaving this scope destroys the manager, which stops both
    // timers and clears current(), so a later start throws again.
    plat::TimerManager manager(nullptr, &clock);
    a.timer.start(10);
    b.timer.start(20);
  }
  EXPECT_FALSE(a.timer.isStarted());
  EXPECT_FALSE(b.timer.isStarted());
  EXPECT_EQ(plat::TimerManager::current(), nullptr);
  EXPECT_THROW(a.timer.start(10), plat::Exception);
}

TEST(TimerManagerLifetimeTest, SecondManagerOnOneThreadIsFatal) {
  // Constructing a second manager on the same thread fails an assertion and ends the process.
  EXPECT_DEATH(
      {
        plat::TimerManager first;
        plat::TimerManager second;
      },
      "Assertion '!thrInst' failed at .*TimerManager.cpp:[0-9]+");
}

// Only a lower bound is checked because this reads the machine's real clock.
TEST(TimeTicksTest, SystemClockCountsFrom1601) {
  // 2020-01-01 in ticks; the machine's clock is later than that.
  EXPECT_GT(plat::getTimeTicks(), 132223104000000000LL);
}

}  // namespace

// The connection timer on a test clock: whole seconds from the last
// StateConnecting to the end, never negative.
#include "session/delegates/SessionTimerStateDelegate.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/thread/FakeClock.h"

namespace {

// State passes value as a SessionState, Advance moves the fake clock value seconds plus 300 ms,
// and Back sets it to value whole seconds before the current whole second.
struct Step {
  enum Kind { State, Advance, Back } kind;
  int value;  // a state, or seconds
};
Step state(viewer::SessionState s) { return {Step::State, s}; }
Step advance(int seconds) { return {Step::Advance, seconds}; }
Step back(int seconds) { return {Step::Back, seconds}; }

TEST(ConnectionTimerDelegate, SecondsFromTheLastConnectingToTheEnd) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    unsigned int seconds;
  };
  const Case cases[] = {
      {"never connecting", {state(viewer::StatePreparingSecurity), advance(30)}, 0},
      {"connecting", {state(viewer::StateConnecting), advance(90)}, 90},
      {"part seconds count whole", {advance(0), state(viewer::StateConnecting), advance(1)}, 1},
      {"a second connecting starts again",
       {state(viewer::StateConnecting), advance(50), state(viewer::StateConnecting), advance(10)},
       10},
      {"reconnecting keeps the start",
       {state(viewer::StateConnecting), advance(50), state(viewer::StateReconnecting),
        advance(10)},
       60},
      {"the end stops it",
       {state(viewer::StateConnecting), advance(20), state(viewer::StateDisconnected),
        advance(100)},
       20},
      {"an error end stops it",
       {state(viewer::StateConnecting), advance(7), state(viewer::StateError), advance(100)}, 7},
      {"an end without a start", {state(viewer::StateError), advance(100)}, 0},
      {"an end before the start", {state(viewer::StateDisconnected), advance(5),
                                   state(viewer::StateConnecting), advance(5)},
       0},
      {"a clock behind the start", {state(viewer::StateConnecting), back(10)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new clock and timer for each case, so no start time carries over between cases.
    const auto fake = support::FakeClock::create();
    auto timer = viewer::SessionTimerStateDelegate::create(support::FakeClock::clockOver(fake));
    std::uint32_t now = 1000;
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::State:
          // The delegate is driven directly, with an empty manager and session handle 1.
          timer->onStateChanged(viewer::WeakSessionManager(), 1,
                                static_cast<viewer::SessionState>(step.value));
          break;
        case Step::Advance:
          // The extra 300 ms leaves every step on a part second: in "part seconds count whole" the
          // start is at 0.3 s and the reading at 1.6 s, and 1 is expected.
          fake->advanceMs(static_cast<std::uint32_t>(step.value) * 1000 + 300);
          break;
        case Step::Back:
          // The fractional part is dropped and value seconds are taken off, which puts the clock
          // before the recorded start; the case expects 0 for this, not a negative count.
          now = fake->getCurrentTime().getSeconds() - static_cast<std::uint32_t>(step.value);
          fake->setTime(thread::TimePoint(now, 0));
          break;
      }
    }
    EXPECT_EQ(timer->getConnectionTime(), c.seconds);
  }
}

}  // namespace

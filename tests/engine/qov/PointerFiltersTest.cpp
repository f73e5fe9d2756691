/*
 * Tests two pointer filters, PointerPressTouchTranslator and PointerRateLimit, each placed in
 * front of a Recorder that logs what reaches the next handler together with the manual clock's
 * time. The fixture's run moves forward one millisecond at a time. For each millisecond it sets
 * the clock, lets the shared TimerManager fire anything due, then feeds that millisecond's pointer
 * events or actions, so timer output and input are ordered exactly. Each case ends by checking
 * that the filter is idle and that no timer is left armed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "plat/TimerManager.h"
#include "qov/PointerPressTouchTranslator.h"
#include "qov/PointerRateLimit.h"
#include "support/plat/ManualClock.h"

namespace qov {
namespace {

// What reached the next handler: "ms:x,y,mask".
class Recorder : public rfb::InputHandler {
 public:
  explicit Recorder(support::ManualClock* clock) : clock_(clock) {}
  // A relative event gets a trailing "r", as in "0:-5,7,1r".
  void pointerEvent(const plat::Point& p, int mask, bool relative) override {
    log.push_back(std::to_string(clock_->ms()) + ":" + std::to_string(p.x) + "," +
                  std::to_string(p.y) + "," + std::to_string(mask) + (relative ? "r" : ""));
  }
  std::vector<std::string> log;

 private:
  support::ManualClock* const clock_;
};

// One input at a time `ms`: a pointer event, or an action on the filter.
struct Step {
  Step(int ms, int x, int y, int mask) : ms(ms), x(x), y(y), mask(mask) {}
  // A Step built with an action calls it in place of a pointer event; the tests use this to change
  // a filter's settings partway through a sequence.
  Step(int ms, std::function<void()> action) : ms(ms), action(std::move(action)) {}
  int ms;
  int x = 0, y = 0, mask = 0;
  std::function<void()> action;  // instead of a pointer event when set
};

class PointerFilterTest : public ::testing::Test {
 protected:
  // clock is declared before timers and next, so both receive a clock that already exists; the
  // TimerManager gets no listener because run steps through every millisecond anyway.
  PointerFilterTest() : timers(nullptr, &clock), next(&clock) {}

  // Runs the steps over [0, until] ms, firing due timers before each ms's
  // inputs, and returns what reached the next handler.
  std::vector<std::string> run(rfb::InputHandler* filter, const std::vector<Step>& steps,
                               int until) {
    next.log.clear();
    for (int ms = 0; ms <= until; ++ms) {
      clock.setMs(ms);
      // Timers run before inputs, so the filter sees a timeout due at a given ms before any event
      // at that same ms; the return value is ignored since every ms is stepped.
      timers.processTimers();
      for (const Step& s : steps) {
        if (s.ms != ms) continue;
        if (s.action)
          s.action();
        else
          filter->pointerEvent(plat::Point(s.x, s.y), s.mask, false);
      }
    }
    return next.log;
  }

  support::ManualClock clock;
  plat::TimerManager timers;
  Recorder next;
};

using Log = std::vector<std::string>;

struct TranslatorCase {
  const char* name;
  bool touchPress;  // device setting 4
  int dragDistance;
  std::vector<Step> steps;
  Log expected;
};

TEST_F(PointerFilterTest, PressTranslatorSequences) {
  // In the tap case the move to 102,98 is within 3 of the press, so it is dropped, and the release
  // first sends mask 5 at the press point. In the drag case 103 is exactly 3 away, so that move
  // leaves the press and is sent twice. In the long-press case the 250 ms timeout fires at 250 and
  // repeats the press point with mask 4.
  const TranslatorCase cases[] = {
      {"off by default: everything passes unchanged",
       false,
       3,
       {{0, 100, 100, 1}, {50, 120, 100, 1}, {400, 120, 100, 0}},
       {"0:100,100,1", "50:120,100,1", "400:120,100,0"}},
      {"tap: the move within the distance is dropped",
       true,
       3,
       {{0, 100, 100, 1}, {50, 102, 98, 1}, {100, 102, 98, 0}},
       {"0:100,100,4", "100:100,100,5", "100:102,98,0"}},
      {"drag: the first move beyond the distance goes twice",
       true,
       3,
       {{0, 100, 100, 1}, {50, 103, 100, 1}, {60, 110, 104, 1}, {70, 110, 104, 0}},
       {"0:100,100,4", "50:103,100,4", "50:103,100,4", "60:110,104,4", "70:110,104,0"}},
      {"long press: held for the timeout",
       true,
       3,
       {{0, 100, 100, 1}, {100, 101, 101, 1}, {400, 101, 101, 0}, {800, 5, 5, 0}},
       {"0:100,100,4", "250:100,100,4", "400:101,101,0", "800:5,5,0"}},
      {"moves after a long press pass as touches",
       true,
       3,
       {{0, 100, 100, 1}, {300, 101, 100, 1}, {310, 0, 0, 1}, {320, 0, 0, 0}},
       {"0:100,100,4", "250:100,100,4", "300:101,100,4", "310:0,0,4", "320:0,0,0"}},
      {"distance 0 drops every move before the timeout",
       true,
       0,
       {{0, 100, 100, 1},
        {10, 500, 500, 1},
        {249, 900, 0, 1},
        {260, 500, 500, 1},
        {270, 500, 500, 0}},
       {"0:100,100,4", "250:100,100,4", "260:500,500,4", "270:500,500,0"}},
      {"another button during the press ends it as a tap",
       true,
       3,
       {{0, 10, 10, 1}, {20, 11, 10, 3}, {30, 11, 10, 0}},
       {"0:10,10,4", "20:10,10,5", "20:11,10,3", "30:11,10,0"}},
      {"only the first button alone starts a press",
       true,
       3,
       {{0, 10, 10, 4}, {10, 10, 10, 0}, {20, 10, 10, 3}, {30, 10, 10, 0}},
       {"0:10,10,4", "10:10,10,0", "20:10,10,3", "30:10,10,0"}},
  };
  for (const TranslatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    PointerPressTouchTranslator translator(&next);
    // The arguments are whether touch presses are on, the long-press timeout in ms and the drag
    // distance.
    translator.applySettings(c.touchPress, 250, c.dragDistance);
    EXPECT_EQ(run(&translator, c.steps, 1000), c.expected);
    // Every sequence ends with all buttons released, so the translator must be back in kIdle with
    // its timer disarmed.
    EXPECT_EQ(translator.state(), PointerPressTouchTranslator::kIdle);
    EXPECT_EQ(timers.processTimers(), -1) << "a timer is still armed";
  }
}

// |d| < D is inside: a move by exactly D leaves the press point.
TEST_F(PointerFilterTest, PressTranslatorDistanceIsStrict) {
  const struct {
    int dx, dy;
    bool leaves;
  } moves[] = {
      {2, 2, false}, {-2, -2, false}, {2, -2, false}, {3, 0, true},  {-3, 0, true},
      {0, 3, true},  {0, -3, true},   {3, 3, true},   {-2, 3, true}, {0, 0, false},
  };
  // Each axis is compared on its own: (2, 2) stays inside a distance of 3, while (-2, 3) leaves
  // because |dy| is 3.
  for (const auto& m : moves) {
    SCOPED_TRACE(testing::Message() << m.dx << "," << m.dy);
    PointerPressTouchTranslator translator(&next);
    translator.applySettings(true, 250, 3);
    const Log log = run(&translator, {{0, 100, 100, 1}, {10, 100 + m.dx, 100 + m.dy, 1}}, 20);
    const std::string moved =
        "10:" + std::to_string(100 + m.dx) + "," + std::to_string(100 + m.dy) + ",4";
    // A move that leaves the press point is sent twice at the new position, as in the drag case
    // above.
    EXPECT_EQ(log, (m.leaves ? Log{"0:100,100,4", moved, moved} : Log{"0:100,100,4"}));
  }
}

TEST_F(PointerFilterTest, PressTranslatorSettingChangeResetsTheState) {
  const struct {
    const char* name;
    std::function<void(PointerPressTouchTranslator&)> change;
    bool resets;
  } changes[] = {
      {"new timeout", [](PointerPressTouchTranslator& t) { t.setTouchPressTimeout(300); }, true},
      {"new distance", [](PointerPressTouchTranslator& t) { t.setTouchPressDragDistance(5); },
       true},
      {"same values", [](PointerPressTouchTranslator& t) { t.applySettings(true, 250, 3); }, false},
      {"touch presses turned off",
       [](PointerPressTouchTranslator& t) { t.applySettings(false, 250, 3); }, true},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    PointerPressTouchTranslator translator(&next);
    translator.applySettings(true, 250, 3);
    // The change runs at 10 ms, while the press is held and before the 250 ms timeout, and run
    // continues to 600 ms so that a still-armed timeout would show up.
    const Log log =
        run(&translator, {{0, 100, 100, 1}, {10, [&] { c.change(translator); }}, {20, 101, 100, 0}},
            600);
    // Reset: the release passes as it is and the timer's expiry does
    // nothing. Otherwise the release ends a tap.
    EXPECT_EQ(log, (c.resets ? Log{"0:100,100,4", "20:101,100,0"}
                             : Log{"0:100,100,4", "20:100,100,5", "20:101,100,0"}));
  }
}

struct RateCase {
  const char* name;
  std::vector<Step> steps;
  int until;
  Log expected;
};

TEST_F(PointerFilterTest, RateLimitSequences) {
  // Points at the current case's filter, so the case lambdas, which capture it by reference, reach
  // the right object.
  PointerRateLimit* limit = nullptr;  // the case's filter, for its actions
  std::vector<Step> tenMoves;
  // Adds a move every 5 ms from 0 to 45 ms at (i, 2i). With a 50 ms window the first move goes at
  // once and only the tenth, (9, 18), is sent at 50.
  for (int i = 0; i < 10; ++i) tenMoves.push_back({i * 5, i, 2 * i, 0});
  // In the third case the move at 10 is held and sent at 50, which starts a new window, so the
  // move at 60 goes at 100 and the one at 110 at 150. In the fourth case the button change at 20
  // first sends the held (2,2,0) and then itself, and the move at 25 is held until the button
  // change at 30 flushes it.
  const RateCase cases[] = {
      {"ten moves in one window: the first at once, the tenth at its end",
       tenMoves,
       300,
       {"0:0,0,0", "50:9,18,0"}},
      {"a window with nothing held closes; the next move goes at once",
       {{0, 1, 1, 0}, {70, 2, 2, 0}, {80, 3, 3, 0}},
       300,
       {"0:1,1,0", "70:2,2,0", "120:3,3,0"}},
      {"windows follow each other while moves keep coming",
       {{0, 1, 1, 0}, {10, 2, 2, 0}, {60, 3, 3, 0}, {110, 4, 4, 0}},
       300,
       {"0:1,1,0", "50:2,2,0", "100:3,3,0", "150:4,4,0"}},
      {"a button change flushes the held move and goes at once",
       {{0, 1, 1, 0}, {10, 2, 2, 0}, {20, 2, 2, 1}, {25, 3, 3, 1}, {30, 3, 3, 0}},
       300,
       {"0:1,1,0", "20:2,2,0", "20:2,2,1", "30:3,3,1", "30:3,3,0"}},
      {"an update start sends the held move early and restarts the window",
       {{0, 1, 1, 0}, {10, 2, 2, 0}, {20, [&] { limit->updateStarted(); }}, {30, 3, 3, 0}},
       300,
       {"0:1,1,0", "20:2,2,0", "70:3,3,0"}},
      {"an update start with nothing held ends the limiting",
       {{0, 1, 1, 0}, {20, [&] { limit->updateStarted(); }}, {30, 3, 3, 0}},
       300,
       {"0:1,1,0", "30:3,3,0"}},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    PointerRateLimit filter(&next);
    limit = &filter;
    filter.setInterval(50);
    EXPECT_EQ(run(&filter, c.steps, c.until), c.expected);
    // After the last window closes, nothing may be held, limiting must be over, and no window
    // timer may remain.
    EXPECT_FALSE(filter.held());
    EXPECT_FALSE(filter.limiting());
    EXPECT_EQ(timers.processTimers(), -1) << "a timer is still armed";
  }
}

TEST_F(PointerFilterTest, RateLimitIntervalFromParameterOrDevice) {
  const struct {
    int configured, device, interval;
  } cases[] = {{0, 50, 50}, {20, 50, 20}, {20, 0, 20}, {0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.configured << " / " << c.device);
    PointerRateLimit filter(&next);
    // A nonzero configured interval wins over the device's; when both are zero the interval is 0
    // and nothing is limited.
    filter.applyLimit(c.configured, c.device);
    EXPECT_EQ(filter.interval(), c.interval);
    std::vector<Step> moves;
    for (int ms = 0; ms < 100; ms += 5) moves.push_back({ms, ms, 0, 0});
    const Log log = run(&filter, moves, 400);
    Log expected;
    if (c.interval == 0) {
      for (int ms = 0; ms < 100; ms += 5)
        expected.push_back(std::to_string(ms) + ":" + std::to_string(ms) + ",0,0");
    } else {
      // One move per window: the first at once, then the newest at each end.
      expected.push_back("0:0,0,0");
      for (int end = c.interval; end < 100 + c.interval; end += c.interval) {
        // Timers run before inputs in each ms, so the move sent at a window's end is the last one
        // strictly before it. For a 20 ms window ending at 20 that is (20 - 1) / 5 * 5 = 15. The
        // loop stops once 95, the last move, has been sent.
        const int newest = std::min(95, (end - 1) / 5 * 5);
        expected.push_back(std::to_string(end) + ":" + std::to_string(newest) + ",0,0");
        if (newest == 95) break;
      }
    }
    EXPECT_EQ(log, expected);
  }
}

TEST_F(PointerFilterTest, RateLimitNewIntervalFlushesAndTakesOverTheWindow) {
  PointerRateLimit filter(&next);
  filter.setInterval(50);
  // setInterval(100) at 20 sends the held (2,2) and starts a 100 ms window from there, so the move
  // at 30 waits until 120.
  const Log log = run(
      &filter, {{0, 1, 1, 0}, {10, 2, 2, 0}, {20, [&] { filter.setInterval(100); }}, {30, 3, 3, 0}},
      400);
  EXPECT_EQ(log, (Log{"0:1,1,0", "20:2,2,0", "120:3,3,0"}));
}

TEST_F(PointerFilterTest, RelativeEventsPassUntouched) {
  PointerRateLimit limit(&next);
  limit.setInterval(50);
  PointerPressTouchTranslator translator(&limit);
  translator.applySettings(true, 250, 3);
  clock.setMs(0);
  translator.pointerEvent(plat::Point(0, 0), 1, false);
  // The relative events pass through both filters unchanged and are not rate limited, even inside
  // one window. The absolute press becomes mask 4 and, being first in its window, goes through at
  // once.
  translator.pointerEvent(plat::Point(-5, 7), 1, true);
  translator.pointerEvent(plat::Point(-5, 7), 1, true);
  EXPECT_EQ(next.log, (Log{"0:0,0,4", "0:-5,7,1r", "0:-5,7,1r"}));
}

}  // namespace
}  // namespace qov

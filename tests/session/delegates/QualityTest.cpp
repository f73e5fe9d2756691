// The quality policy of a live session under the real manager: what the
// engine is asked for ("PreferredEncoding" and the pixel format) and what
// the quality provider is told, from the level the provider gives on
// entering StatePreparingDesktop and what happens afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/SessionTask.h"
#include "support/live/LiveSessionRig.h"

namespace {

using livetest::Rig;
using livetest::Setup;
using testing::ElementsAreArray;

// One scripted step of a case; the four integers are read by kind: Size uses a and b as width and
// height, Region uses a to d as x, y, width and height, LineSpeed uses a as bits per second,
// SetQuality uses a as the level, and fields a kind does not fill stay 0.
struct Event {
  enum Kind { Size, Region, LineSpeed, SetQuality } kind;
  int a = 0, b = 0, c = 0, d = 0;
};
Event size(int width, int height) { return {Event::Size, width, height}; }
Event region(int x, int y, int width, int height) { return {Event::Region, x, y, width, height}; }
Event lineSpeed(int bitsPerSecond) { return {Event::LineSpeed, bitsPerSecond}; }
Event setQuality(int level) { return {Event::SetQuality, level}; }

// The engine calls of the quality policy, in order: the encoding name, or
// the pixel format as "8-bit", "32-bit" or "server".
std::vector<std::string> qualityCalls(const support::FakeEngine& engine) {
  // Only Entry calls are collected, so any other engine call kind never appears in the list the
  // cases compare against.
  std::vector<std::string> calls;
  for (const auto& call : engine.calls()) {
    if (call.kind != support::EngineCall::Entry) continue;
    // The prefix is 19 characters long, so substr(19) leaves just the encoding name, e.g.
    // "PreferredEncoding, ZRLE" gives "ZRLE"; other SetParameter calls are ignored.
    if (call.name == "SetParameter" && call.args.compare(0, 19, "PreferredEncoding, ") == 0) {
      calls.push_back(call.args.substr(19));
    } else if (call.name == "SetPixelFormat") {
      if (call.args == "8/8 le tc 7,7,3 5,2,0") {
        calls.push_back("8-bit");
      } else if (call.args == "32/24 le tc 255,255,255 16,8,0") {
        calls.push_back("32-bit");
      } else if (call.args == "32/24 le tc 255,255,255 0,8,16") {
        calls.push_back("server");
      } else {
        // An unrecognised format is kept as its raw argument string, so an unexpected format shows
        // up whole in the failure message.
        calls.push_back(call.args);
      }
    }
  }
  return calls;
}

TEST(QualityPolicy, EngineConfigurationAndProviderFollowTheRequestedLevel) {
  // engine is the expected translated engine calls in order, told the levels the provider is told
  // in order, and readBack what getQuality returns at the end.
  struct Case {
    const char* name;
    int major;      // the server's RFB major version
    int requested;  // what the provider gives on entering StatePreparingDesktop
    std::vector<Event> events;
    std::vector<std::string> engine;
    std::vector<int> told;
    int readBack;
  };
  // By these cases, level 3 on a 4.x server switches to JRLE and 32-bit only at 3,000,000 bit/s or
  // more and once the frame is covered; two 10x10 corners do not count as covering 640x480.
  const Case cases[] = {
      {"1 on 4.x: 8-bit first, 32-bit once the frame is covered", 4, 1,
       {size(640, 480), region(0, 0, 640, 480)},
       {"ZRLE", "8-bit", "ZRLE", "32-bit"}, {1}, 1},
      {"1 on 4.x: a size report drops back to 8-bit until covered again", 4, 1,
       {size(640, 480), region(0, 0, 640, 480), size(800, 600), region(0, 0, 400, 600),
        region(400, 0, 400, 600)},
       {"ZRLE", "8-bit", "ZRLE", "32-bit", "ZRLE", "8-bit", "ZRLE", "32-bit"}, {1}, 1},
      {"1 on 4.x: two corners spanning the frame cover nothing", 4, 1,
       {size(640, 480), region(0, 0, 10, 10), region(630, 470, 10, 10)},
       {"ZRLE", "8-bit"}, {1}, 1},
      {"3 on 4.x at 3,000,000 bit/s: JRLE once covered", 4, 3,
       {lineSpeed(3000000), size(640, 480), region(0, 0, 640, 480)},
       {"ZRLE", "8-bit", "JRLE", "32-bit"}, {3}, 3},
      {"3 on 4.x at 2,999,999 bit/s: stays 8-bit", 4, 3,
       {lineSpeed(2999999), size(640, 480), region(0, 0, 640, 480)},
       {"ZRLE", "8-bit"}, {3}, 3},
      {"3 on 4.x: the line speed is read at each update", 4, 3,
       {lineSpeed(1000), size(640, 480), region(0, 0, 640, 480), lineSpeed(3000000),
        region(0, 0, 1, 1)},
       {"ZRLE", "8-bit", "JRLE", "32-bit"}, {3}, 3},
      {"2: 8-bit, never raised", 4, 2,
       {lineSpeed(5000000), size(640, 480), region(0, 0, 640, 480)},
       {"ZRLE", "8-bit"}, {2}, 2},
      {"3 on 3.x reads back 0 and keeps the server's format", 3, 3,
       {size(640, 480), region(0, 0, 640, 480)}, {}, {0}, 0},
      {"1 on 3.x: 32-bit at once", 3, 1, {size(640, 480), region(0, 0, 640, 480)},
       {"ZRLE", "32-bit"}, {1}, 1},
      {"a return to 0 restores the server's format", 4, 1, {setQuality(0)},
       {"ZRLE", "8-bit", "server"}, {1, 0}, 0},
      {"an unchanged level does nothing", 4, 2, {setQuality(2)}, {"ZRLE", "8-bit"}, {2}, 2},
      {"0 leaves the server's format untouched", 4, 0, {size(640, 480), region(0, 0, 640, 480)},
       {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig for each case, so the engine's call log and the provider's record start empty.
    Rig live(Setup::listening());
    live.engine.setProperty(2, c.major);
    // Set before open, so the level is already there when prepareDesktop takes the session into
    // StatePreparingDesktop.
    live.quality->level = static_cast<viewer::SessionQuality>(c.requested);
    const auto h = live.open(false, true);
    live.prepareDesktop(h);
    for (const Event& e : c.events) {
      switch (e.kind) {
        case Event::Size:
          live.post(h, std::make_shared<viewer::DesktopResizeTask>(e.a, e.b));
          break;
        case Event::Region:
          live.post(h, std::make_shared<viewer::RegionUpdateTask>(e.a, e.b, e.c, e.d));
          break;
        case Event::LineSpeed:
          // Only an engine property changes and no task is posted, so a new line speed takes
          // effect at the next region update.
          live.engine.setProperty(6, e.a);
          break;
        case Event::SetQuality:
          live.manager->setQuality(static_cast<viewer::SessionQuality>(e.a), h);
          break;
      }
      // Each event is settled before the next one, so the engine calls come out in event order.
      live.settle(h);
    }
    EXPECT_THAT(qualityCalls(live.engine), ElementsAreArray(c.engine));
    EXPECT_THAT(live.quality->told(), ElementsAreArray(c.told));
    EXPECT_EQ(live.manager->getQuality(h), c.readBack);
  }
}

}  // namespace

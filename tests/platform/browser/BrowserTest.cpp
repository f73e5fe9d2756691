// The browser side: loading the module, the instances' lifecycle (their
// connections closed as they go), page messages both ways, view changes,
// input events and the thread rule.
#include "browser/Browser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BrowserFixture.h"
#include "pp/Graphics2D.h"
#include "pp/ImageData.h"
#include "pp/KeyboardInputEvent.h"
#include "pp/MouseInputEvent.h"
#include "pp/Rect.h"
#include "pp/TCPSocketPrivate.h"
#include "pp/Var.h"
#include "support/pp/Loopback.h"
#include "support/pp/RecordingCallback.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

TEST(Browser, RunsTheLifecycleInOrder) {
  support::ModuleScript script;
  support::RecordingPage page;
  {
    browser::Browser browser(std::make_shared<pp::ManualTickClock>());
    ASSERT_TRUE(browser.loadModule([&] { return new support::ScriptedModule(script); }));
    // The first instance gets handle 1, and the attributes reach its Init in the order given.
    const PP_Instance handle = browser.createInstance(page, {{"src", "viewer"}, {"type", "x"}});
    EXPECT_EQ(handle, 1);
    browser.changeView(handle, pp::Rect(3, 4, 640, 480));
    browser.postMessage(handle, pp::Var("a"));
    browser.postMessage(handle, pp::Var("b"));
    // The four entries are module, module Init, instance and Init. The view change and both
    // messages stay queued until the pump.
    EXPECT_EQ(script.log.size(), 4u);  // nothing delivered inline
    browser.pumpUntilIdle();
    EXPECT_EQ(browser.loop().getCaughtExceptionCount(), 0u);
  }
  // When the browser ends, the instance is destroyed before the module.
  EXPECT_THAT(script.log,
              ElementsAre("module", "module Init", "instance 1", "Init 1 src=viewer type=x",
                          "view 3,4 640x480", "message a", "message b", "~instance 1", "~module"));
}

TEST(Browser, RefusesWhatTheModuleRefusesAndNeverReusesAHandle) {
  struct Case {
    const char* name;
    bool moduleInit, createInstances, instanceInit;
    bool loaded;
    // Handle 2 is destroyed before the third create, so a third handle of 3 shows that handles are
    // not reused.
    std::vector<PP_Instance> handles;  // of three createInstance calls
  } cases[] = {
      {"all accepted", true, true, true, true, {1, 2, 3}},
      {"module Init refuses", false, true, true, false, {0, 0, 0}},
      {"no instance made", true, false, true, true, {0, 0, 0}},
      {"instance Init refuses", true, true, false, true, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::ModuleScript script;
    script.moduleInit = c.moduleInit;
    script.createInstances = c.createInstances;
    script.instanceInit = c.instanceInit;
    support::RecordingPage page;
    browser::Browser browser(std::make_shared<pp::ManualTickClock>());
    EXPECT_EQ(browser.loadModule([&] { return new support::ScriptedModule(script); }), c.loaded);
    EXPECT_EQ(browser.module() != nullptr, c.loaded);
    std::vector<PP_Instance> handles;
    for (int i = 0; i < 3; ++i) {
      handles.push_back(browser.createInstance(page));
      if (i == 1 && handles[1] != 0) {
        EXPECT_TRUE(browser.destroyInstance(handles[1]));
      }
    }
    EXPECT_EQ(handles, c.handles);
    if (!c.instanceInit) {
      // When instance Init refuses, the instance is made and then destroyed, so handle 1 no longer
      // finds it.
      EXPECT_EQ(pp::Module::Get()->InstanceForPPInstance(1), nullptr);  // refused, destroyed
    }
  }
  // Once every browser in the loop has ended, no module is registered globally.
  EXPECT_EQ(pp::Module::Get(), nullptr);
}

TEST(Browser, LoadsNoSecondModuleAndSurvivesANullOne) {
  support::ModuleScript script;
  browser::Browser browser(std::make_shared<pp::ManualTickClock>());
  // A factory that returns null loads nothing, which leaves room for a real load next. A second
  // real load throws logic_error.
  EXPECT_FALSE(browser.loadModule([] { return static_cast<pp::Module*>(nullptr); }));
  ASSERT_TRUE(browser.loadModule([&] { return new support::ScriptedModule(script); }));
  EXPECT_THROW(browser.loadModule([&] { return new support::ScriptedModule(script); }),
               std::logic_error);
}

class BrowserMessages : public BrowserFixture {};

TEST_F(BrowserMessages, AThousandPostedByOneHandlerArriveInOrderNeverInline) {
  std::size_t seenDuringHandler = 99;
  script.onMessage = [&](support::ScriptedInstance& instance, const pp::Var& message) {
    const std::string text = message.AsString();
    if (text == "go") {
      for (int i = 0; i < 1000; ++i) instance.PostMessage(pp::Var(std::to_string(i)));
      // Read while still inside the handler. 0 shows that the instance's 1000 posts reach the page
      // only later.
      seenDuringHandler = page.arrivals().size();
    } else {
      instance.PostMessage(pp::Var("echo " + text));
    }
  };
  page.setAfterMessage([&](const pp::Var& message) {
    // A message injected when "500" arrives is queued behind "between". So the page gets 0 to 999,
    // then "echo between", then "echo injected".
    if (message.AsString() == "500") browser.postMessage(handle, pp::Var("injected"));
  });
  browser.postMessage(handle, pp::Var("go"));
  browser.postMessage(handle, pp::Var("between"));
  browser.pumpUntilIdle();

  EXPECT_EQ(seenDuringHandler, 0u);
  std::vector<std::string> expected;
  for (int i = 0; i < 1000; ++i) expected.push_back(std::to_string(i));
  expected.push_back("echo between");
  expected.push_back("echo injected");
  EXPECT_THAT(page.texts(), ElementsAreArray(expected));
  EXPECT_THAT(script.log, ElementsAre("message go", "message between", "message injected"));
}

TEST_F(BrowserMessages, EveryKindOfValueReachesTheInstanceAsSent) {
  const pp::Var values[] = {pp::Var(),
                            pp::Var(pp::Var::Null()),
                            pp::Var(true),
                            pp::Var(std::int32_t{5}),
                            pp::Var(2.5),
                            pp::Var("{\"request\":\"start\"}"),
                            pp::Var::OfType(PP_VARTYPE_DICTIONARY),
                            pp::Var::OfType(PP_VARTYPE_ARRAY_BUFFER)};
  std::vector<pp::Var> seen;
  script.onMessage = [&](support::ScriptedInstance&, const pp::Var& message) {
    seen.push_back(message);
  };
  for (const pp::Var& value : values) browser.postMessage(handle, value);
  browser.pumpUntilIdle();
  ASSERT_EQ(seen.size(), std::size(values));
  // Each kind of value is compared by type and through every accessor, so values that differ only
  // in type would fail.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].type(), values[i].type());
    EXPECT_EQ(seen[i].AsString(), values[i].AsString());
    EXPECT_EQ(seen[i].AsInt(), values[i].AsInt());
    EXPECT_EQ(seen[i].AsBool(), values[i].AsBool());
  }
  EXPECT_EQ(seen[5].AsString(), "{\"request\":\"start\"}");
  EXPECT_EQ(seen[4].AsDouble(), 2.5);
}

TEST_F(BrowserMessages, NothingReachesAGoneInstanceOrFromOne) {
  // One message from the instance and one message and a view change to it are all queued before
  // the destroy. None is delivered after it, and a second destroy returns false.
  instance().PostMessage(pp::Var("posted before going"));
  browser.postMessage(handle, pp::Var("to a gone instance"));
  browser.changeView(handle, pp::Rect(0, 0, 10, 10));
  EXPECT_TRUE(browser.destroyInstance(handle));
  EXPECT_FALSE(browser.destroyInstance(handle));
  browser.pumpUntilIdle();
  EXPECT_TRUE(page.arrivals().empty());
  EXPECT_THAT(script.log, ElementsAre("~instance 1"));
  EXPECT_EQ(browser.instance(handle), nullptr);
}

TEST_F(BrowserMessages, PageCallsFromAnotherThreadRunOnTheLoopInOrder) {
  std::thread page([&] {
    for (int i = 0; i < 100; ++i) browser.postMessage(handle, pp::Var(std::to_string(i)));
    browser.changeView(handle, pp::Rect(0, 0, 8, 6));
  });
  page.join();
  EXPECT_TRUE(script.log.empty());
  browser.pumpUntilIdle();
  // 101 entries: the 100 messages in posting order, followed by the view change, all held back
  // until the pump on the loop thread.
  ASSERT_EQ(script.log.size(), 101u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(script.log[i], "message " + std::to_string(i));
  EXPECT_EQ(script.log.back(), "view 0,0 8x6");
}

// For a caller already on the loop: inside the call, ahead of what is
// still queued, and only to a live instance.
TEST_F(BrowserMessages, NowCallsReachALiveInstanceInsideTheCall) {
  // A handle that was created and destroyed, used to check that the Now calls refuse a gone
  // instance as well as handle 0.
  const PP_Instance gone = browser.createInstance(page);
  ASSERT_TRUE(browser.destroyInstance(gone));
  const struct Case {
    const char* name;
    std::function<bool(PP_Instance)> call;
    const char* line;
  } cases[] = {
      {"handleMessageNow",
       [&](PP_Instance to) { return browser.handleMessageNow(to, pp::Var("now")); },
       "message now"},
      {"changeViewNow",
       [&](PP_Instance to) { return browser.changeViewNow(to, pp::Rect(1, -2, 30, 40)); },
       "view 1,-2 30x40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script.log.clear();
    browser.postMessage(handle, pp::Var("queued"));
    // The call is delivered at once and returns true, ahead of the message queued just before it.
    // That message arrives only with the pump.
    EXPECT_TRUE(c.call(handle));
    EXPECT_THAT(script.log, ElementsAre(c.line));
    EXPECT_FALSE(c.call(gone));
    EXPECT_FALSE(c.call(0));
    browser.pumpUntilIdle();
    EXPECT_THAT(script.log, ElementsAre(c.line, "message queued"));
  }
  EXPECT_TRUE(page.arrivals().empty());
}

class BrowserThreadRule : public BrowserFixture {};

TEST_F(BrowserThreadRule, MainThreadCallsThrowElsewhere) {
  pp::Instance& made = instance();
  pp::Graphics2D graphics(&made, pp::Size(4, 4), true);
  const struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"PostMessage", [&] { made.PostMessage(pp::Var("x")); }},
      {"BindGraphics", [&] { made.BindGraphics(graphics); }},
      {"RequestInputEvents", [&] { made.RequestInputEvents(PP_INPUTEVENT_CLASS_MOUSE); }},
      {"RequestFilteringInputEvents", [&] { made.RequestFilteringInputEvents(0); }},
      {"ImageData", [&] {
         pp::ImageData(&made, PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(2, 2), true);
       }},
      {"Graphics2D", [&] { pp::Graphics2D(&made, pp::Size(2, 2), true); }},
      {"ReplaceContents", [&] { graphics.ReplaceContents(nullptr); }},
      {"Flush", [&] { graphics.Flush(pp::CompletionCallback()); }},
      {"createInstance", [&] { browser.createInstance(page); }},
      {"destroyInstance", [&] { browser.destroyInstance(handle); }},
      {"handleMessageNow", [&] { browser.handleMessageNow(handle, pp::Var("x")); }},
      {"changeViewNow", [&] { browser.changeViewNow(handle, pp::Rect(0, 0, 1, 1)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool threw = false;
    // Each call is made from a fresh thread. Reading the plain bool is allowed after join, which
    // orders the thread's write before the read.
    std::thread other([&] {
      try {
        c.call();
      } catch (const std::logic_error&) {
        threw = true;
      }
    });
    other.join();
    EXPECT_TRUE(threw);
  }
  // None of the refused calls queued anything, and the instance survives all of them.
  browser.pumpUntilIdle();
  EXPECT_TRUE(page.arrivals().empty());
  EXPECT_NE(browser.instance(handle), nullptr);
}

class BrowserInput : public BrowserFixture {};

TEST_F(BrowserInput, DeliversOnlyTheClassesAskedFor) {
  script.onInputEvent = [](support::ScriptedInstance&, const pp::InputEvent& event) {
    // The handler declines mouse moves, so even with the mouse class requested, move is answered
    // false.
    return event.GetType() != PP_INPUTEVENT_TYPE_MOUSEMOVE;
  };
  const pp::MouseInputEvent down(&instance(), PP_INPUTEVENT_TYPE_MOUSEDOWN, 1.0, 0,
                                 PP_INPUTEVENT_MOUSEBUTTON_LEFT, pp::Point(3, 4), 1);
  const pp::MouseInputEvent move(&instance(), PP_INPUTEVENT_TYPE_MOUSEMOVE, 1.0, 0,
                                 PP_INPUTEVENT_MOUSEBUTTON_NONE, pp::Point(5, 4), 0);
  const pp::KeyboardInputEvent key(&instance(), PP_INPUTEVENT_TYPE_KEYDOWN, 1.0, 0, 65, pp::Var());
  struct Case {
    const char* name;
    std::uint32_t ordinary, filtering;
    std::vector<bool> answers;  // down, move, key
  } cases[] = {
      {"nothing asked for", 0, 0, {false, false, false}},
      {"mouse", PP_INPUTEVENT_CLASS_MOUSE, 0, {true, false, false}},
      {"keyboard filtered", 0, PP_INPUTEVENT_CLASS_KEYBOARD, {false, false, true}},
      {"both", PP_INPUTEVENT_CLASS_MOUSE, PP_INPUTEVENT_CLASS_KEYBOARD, {true, false, true}},
      {"wheel only", PP_INPUTEVENT_CLASS_WHEEL, 0, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(instance().RequestInputEvents(c.ordinary), PP_OK);
    EXPECT_EQ(instance().RequestFilteringInputEvents(c.filtering), PP_OK);
    // Each request replaces the last one instead of adding to it: after "mouse", the
    // filtered-keyboard case reports an ordinary request of 0.
    EXPECT_EQ(browser.requestedInputEvents(handle, false), c.ordinary);
    EXPECT_EQ(browser.requestedInputEvents(handle, true), c.filtering);
    std::vector<bool> answers;
    for (const pp::InputEvent* event : {static_cast<const pp::InputEvent*>(&down),
                                        static_cast<const pp::InputEvent*>(&move),
                                        static_cast<const pp::InputEvent*>(&key)}) {
      browser.sendInputEvent(handle, *event, [&](bool handled) { answers.push_back(handled); });
    }
    // Answers come only from the pump, never inside sendInputEvent. An event whose class was not
    // requested is answered false.
    EXPECT_TRUE(answers.empty());
    browser.pumpUntilIdle();
    EXPECT_EQ(answers, c.answers);
  }
}

class BrowserSockets : public BrowserFixture {
 protected:
  // A socket of `instance` connected to the listener, and its peer's end.
  std::unique_ptr<pp::TCPSocketPrivate> connected(PP_Instance owner, int* peer) {
    auto socket = std::make_unique<pp::TCPSocketPrivate>(pp::InstanceHandle(owner));
    support::RecordingCallback done;
    EXPECT_EQ(socket->Connect("127.0.0.1", listener.port(), done.make()), PP_OK_COMPLETIONPENDING);
    // Connect only returns pending, so the loop has to run until the completion callback has fired
    // before the peer can be accepted.
    EXPECT_TRUE(browser.loop().runUntil([&] { return done.runs() > 0; }));
    EXPECT_THAT(done.results(), ElementsAre(PP_OK));
    *peer = listener.accept();
    return socket;
  }

  support::LoopbackListener listener;
};

// As a browser closes an instance's connections when it goes, even while
// the instance's own teardown still holds its sockets.
TEST_F(BrowserSockets, DestroyingAnInstanceClosesItsConnectionsFirst) {
  ASSERT_TRUE(listener.ok());
  const PP_Instance other = browser.createInstance(page);
  int minePeer = -1;
  int theirsPeer = -1;
  const auto mine = connected(handle, &minePeer);
  const auto theirs = connected(other, &theirsPeer);
  ASSERT_GE(minePeer, 0);
  ASSERT_GE(theirsPeer, 0);

  const timeval patience{10, 0};  // a peer left open fails rather than hangs
  ::setsockopt(minePeer, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  // `mine` is still held here, yet destroying its instance closes the connection, and the peer's
  // recv returns 0 for end of stream.
  ASSERT_TRUE(browser.destroyInstance(handle));
  char byte = 0;
  EXPECT_EQ(::recv(minePeer, &byte, 1, 0), 0) << "the peer sees the end";
  support::RecordingCallback refused;
  // A socket whose instance is gone fails a write at once instead of returning pending.
  EXPECT_EQ(mine->Write("x", 1, refused.make()), PP_ERROR_FAILED);
  browser.pumpUntilIdle();

  // The other instance's connection is its own.
  support::RecordingCallback wrote;
  ASSERT_EQ(theirs->Write("y", 1, wrote.make()), PP_OK_COMPLETIONPENDING);
  ASSERT_TRUE(browser.loop().runUntil([&] { return wrote.runs() > 0; }));
  // The other instance's socket still works: the write completes with 1 byte and the peer reads
  // 'y'.
  EXPECT_THAT(wrote.results(), ElementsAre(1));
  EXPECT_EQ(::recv(theirsPeer, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'y');
  ::close(minePeer);
  ::close(theirsPeer);
}

}  // namespace

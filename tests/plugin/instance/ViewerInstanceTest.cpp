// The module and its instance through the stand-in browser: Init's steps and
// its log line, the 23 requests, page messages that are not strings, input
// events, a view change, destruction with a session, and the crash report.
#include "instance/ViewerInstance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "app/ConnectParams.h"
#include "browser/Browser.h"
#include "instance/CrashReport.h"
#include "instance/ViewerModule.h"
#include "pp/KeyboardInputEvent.h"
#include "pp/MouseInputEvent.h"
#include "requests/SessionManagerRequests.h"
#include "support/manager/ManagerFixture.h"
#include "support/browser/RecordingPage.h"
#include "support/plat/StderrCapture.h"
#include "support/plugin/FakeSessionManager.h"
#include "support/rfb/AllocationProbe.h"
#include "support/sdk/FakeEngine.h"
#include "support/manager/FakeSession.h"
#include "support/thread/FakeClock.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// A connect request with empty username, signature and key, and quality 0. Exchanging it creates
// session handle 1 and, through the factory in options(), one FakeSession.
constexpr char kConnect[] =
    R"({"request":"connect","address":"host","port":5900,"username":"","signature":"",)"
    R"("rsaKey":"","quality":0})";

// Every test starts with the module loaded from options() and one instance bound to page. Every
// test must also end with a live handle, because TearDown destroys it.
class ViewerInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    // Stderr is captured across the module load and Init so that the first test can read Init's
    // line. An ASSERT inside the lambda only returns from the lambda, so a failed load leaves
    // handle at 0, and the check after the capture catches that.
    log = support::captureStderr([&] {
      ASSERT_TRUE(browser.loadModule([this] { return new nacl::ViewerModule(options()); }));
      handle = browser.createInstance(page);
    });
    ASSERT_NE(handle, 0);
  }
  // Pumping after destruction runs any work the instance left queued. Only after that can the
  // check confirm that no exception escaped onto the loop.
  void TearDown() override {
    browser.destroyInstance(handle);
    browser.pumpUntilIdle();
    EXPECT_EQ(browser.loop().getCaughtExceptionCount(), 0u);
  }

  // The session manager runs on FakeEngine's initialize and on a fake clock built over
  // sessionClock. Each session it builds is recorded in sessions, and the adaptor factory always
  // hands out the same shared adaptor.
  nacl::InstanceOptions options() {
    nacl::InstanceOptions o;
    o.sessionManager.initialize = &support::FakeEngine::initialize;
    o.sessionManager.clock = support::FakeClock::clockOver(sessionClock);
    // Sessions are kept as weak_ptr so the list never keeps one alive. The destruction test relies
    // on this when it checks that all of them expired.
    o.sessionManager.sessionFactory = [this](const viewer::SessionManager::SessionParts& parts) {
      auto session = std::make_shared<managertest::FakeSession>(parts.handle);
      session->executor = parts.executor;
      sessions.push_back(session);
      return session;
    };
    o.adaptorFactory = [this](nacl::SessionProvider*, nacl::SessionManagerProvider*,
                              nacl::ILogger*) { return adaptor; };
    return o;
  }
  nacl::ViewerInstance& instance() {
    // The static_cast relies on the module having created a nacl::ViewerInstance for this handle.
    return *static_cast<nacl::ViewerInstance*>(browser.instance(handle));
  }
  // Posts `message` and returns what the page received for it.
  std::vector<std::string> exchange(const pp::Var& message) {
    // Only the texts added by this post are returned. Example: with 2 texts already recorded and 1
    // new answer, the result is texts[2..3), a single element.
    const size_t before = page.texts().size();
    browser.postMessage(handle, message);
    browser.pumpUntilIdle();
    const std::vector<std::string> texts = page.texts();
    return std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before),
                                    texts.end());
  }

  // Members are destroyed in reverse order, so browser and its instance go before page, adaptor,
  // sessions and engine, which the instance may still use while it is torn down.
  support::FakeEngine engine;
  std::shared_ptr<support::FakeClock> sessionClock = support::FakeClock::create();
  std::vector<std::weak_ptr<managertest::FakeSession>> sessions;
  std::shared_ptr<support::FakeSessionManager> adaptor =
      std::make_shared<support::FakeSessionManager>();
  support::RecordingPage page;
  std::shared_ptr<pp::ManualTickClock> clock = std::make_shared<pp::ManualTickClock>();
  browser::Browser browser{clock};
  // Zero means no instance. SetUp asserts a non-zero handle, and tests that destroy theirs assign
  // a new one.
  PP_Instance handle = 0;
  std::string log;
};

TEST_F(ViewerInstanceTest, InitWritesItsLineFirstAndAsksForNoInputEvents) {
  // Init's line must be the first thing on stderr. The substr keeps the first line with its
  // newline; if there were no newline, npos + 1 wraps to 0 and the empty string fails EndsWith.
  EXPECT_THAT(log, testing::StartsWith("Tolvane: Log: ViewerInstance.cpp: "));
  EXPECT_THAT(log.substr(0, log.find('\n') + 1),
              testing::EndsWith(": Init: Chromium issue 280542 workaround.\n"));
  // Both the filtering and non-filtering input event requests must be zero.
  EXPECT_EQ(browser.requestedInputEvents(handle, false), 0u);
  EXPECT_EQ(browser.requestedInputEvents(handle, true), 0u);
}

TEST_F(ViewerInstanceTest, ServesConnectAndTheTwentyTwoSessionRequestsAndNothingElse) {
  // Connect gets no answer but must produce session handle 1 before the session requests are
  // tried.
  EXPECT_THAT(exchange(kConnect), IsEmpty());
  EXPECT_EQ(instance().getAppManager().getSessionHandle(), 1);
  for (int i = 0; i < nacl::kSessionManagerRequestCount; ++i) {
    const std::string name = nacl::sessionManagerRequestName(i);
    const std::vector<std::string> answer =
        exchange(R"({"request":")" + name + R"(","id":)" + std::to_string(i) + "}");
    ASSERT_EQ(answer.size(), 1u) << name;
    // The trailing comma keeps id 1 from matching the text of id 10 or 11.
    EXPECT_THAT(answer[0], HasSubstr("\"id\":" + std::to_string(i) + ",")) << name;
  }
  // An unregistered request name is answered with nothing at all.
  EXPECT_THAT(exchange(R"({"request":"noSuchRequest","id":1,"args":[]})"), IsEmpty());
}

TEST_F(ViewerInstanceTest, OnlyStringMessagesAreRead) {
  // These are ten non-string values. Each one must produce neither a page message nor any stderr
  // output.
  const pp::Var ignored[] = {pp::Var(), pp::Var(pp::Var::Null()), pp::Var(true),
                             pp::Var(std::int32_t(5)), pp::Var(2.5),
                             pp::Var::OfType(PP_VARTYPE_OBJECT), pp::Var::OfType(PP_VARTYPE_ARRAY),
                             pp::Var::OfType(PP_VARTYPE_DICTIONARY),
                             pp::Var::OfType(PP_VARTYPE_ARRAY_BUFFER),
                             pp::Var::OfType(PP_VARTYPE_RESOURCE)};
  for (const pp::Var& message : ignored) {
    std::vector<std::string> answer;
    const std::string lines = support::captureStderr([&] { answer = exchange(message); });
    EXPECT_THAT(answer, IsEmpty()) << message.type();
    EXPECT_EQ(lines, "") << message.type();
  }
  // The request after them still gets its exact response, which shows the ignored values left the
  // instance serving.
  EXPECT_THAT(exchange(R"({"request":"getError","id":5,"args":[]})"),
              ElementsAre("{\"id\":5,\"result\":7,\"type\":\"response\"}\n"));
}

TEST_F(ViewerInstanceTest, EveryInputEventIsLeftUnhandled) {
  const pp::InstanceHandle at(handle);
  // The events are two keyboard events and two mouse events. Each is checked both by a direct call
  // and through the browser's dispatch.
  const pp::InputEvent events[] = {
      pp::KeyboardInputEvent(at, PP_INPUTEVENT_TYPE_KEYDOWN, 0, 0, 65, pp::Var()),
      pp::KeyboardInputEvent(at, PP_INPUTEVENT_TYPE_CHAR, 0, 0, 0, pp::Var("a")),
      pp::MouseInputEvent(at, PP_INPUTEVENT_TYPE_MOUSEDOWN, 0, 0, PP_INPUTEVENT_MOUSEBUTTON_LEFT,
                          pp::Point(3, 4), 1),
      pp::MouseInputEvent(at, PP_INPUTEVENT_TYPE_MOUSEMOVE, 0, 0, PP_INPUTEVENT_MOUSEBUTTON_NONE,
                          pp::Point(3, 4), 0)};
  for (const pp::InputEvent& event : events) {
    EXPECT_FALSE(instance().HandleInputEvent(event));
    // Starting at -1 makes a callback that never ran fail the check instead of passing as false.
    int answered = -1;
    browser.sendInputEvent(handle, event, [&](bool handled) { answered = handled; });
    browser.pumpUntilIdle();
    EXPECT_EQ(answered, 0);
  }
}

TEST_F(ViewerInstanceTest, AViewChangeBeforeAnySessionSizesTheFirstPaint) {
  // The view arrives before any session exists, so nothing is flushed yet. The 40x30 size must
  // still reach the surface painted once connect creates a session.
  browser.changeView(handle, pp::Rect(0, 0, 40, 30));
  browser.pumpUntilIdle();
  EXPECT_EQ(page.flushCount(), 0u);
  exchange(kConnect);  // the new session's delegate blanks the view
  browser.pumpUntilIdle();
  ASSERT_GE(page.flushCount(), 1u);
  EXPECT_EQ(browser.lastSurface(handle).size, pp::Size(40, 30));
}

TEST_F(ViewerInstanceTest, DestroyedWithASessionItReturnsWithEveryThreadJoined) {
  // The fixture's instance is destroyed first, so the baseline counts threads without any
  // instance.
  browser.destroyInstance(handle);
  browser.pumpUntilIdle();
  const int baseline = managertest::threadCount();
  // The assignment inside the assert keeps handle current, so the later destroy and TearDown act
  // on this instance.
  ASSERT_NE(handle = browser.createInstance(page), 0);
  exchange(kConnect);
  exchange(R"({"request":"start","id":1,"args":[]})");
  // Starting the session must have raised the thread count above the baseline.
  EXPECT_GT(managertest::threadCount(), baseline);
  EXPECT_TRUE(browser.destroyInstance(handle));
  browser.pumpUntilIdle();
  // After destruction the thread count must come back to the baseline. Every recorded session must
  // have expired, so nothing the instance built outlives it.
  EXPECT_EQ(managertest::threadCountBackTo(baseline), baseline);
  for (const auto& session : sessions) EXPECT_TRUE(session.expired());
  handle = browser.createInstance(page);  // for TearDown
}

TEST_F(ViewerInstanceTest, TheApplicationWipesEveryCopyOfTheKeyItFrees) {
  const char kMarker[] = "9a3f-private-key-text-only-this-test-sends";
  {
    // The probe watches freed blocks for the marker text. Its scope ends only after the instance
    // is destroyed, so frees during destruction are checked too.
    support::AllocationProbe probe;
    probe.watchFreed(kMarker);
    nacl::ConnectParams params;
    params.setAddress("host");
    params.setPort(5900);
    params.setRsaKey(util::WipedString(kMarker));
    instance().getAppManager().connect(params);
    {
      const auto context = instance().getAppManager().getAppContext().findSessionContext(1);
      ASSERT_TRUE(context);
      // The key read back through the session context must equal the marker. This proves the key
      // was actually stored before the frees are checked.
      EXPECT_EQ(context->getKeyProvider().lock()->getKey(viewer::WeakSessionManager(), 1),
                util::WipedString(kMarker));
    }
    browser.destroyInstance(handle);
    browser.pumpUntilIdle();
    // No block freed up to this point may still hold the marker.
    EXPECT_EQ(probe.freedHoldingPattern(), 0);
  }
  handle = browser.createInstance(page);  // for TearDown
}

// Each case breaks one stage, either the engine's initialize result or an adaptor factory that
// returns null. Creation must then return 0 and log exactly one error line naming the stage that
// refused.
TEST(ViewerModule, AnInstanceThatCannotBeBuiltOrInitialisedIsRefusedWithOneLine) {
  struct Case {
    const char* what;
    bool engineFails;
    bool adaptorMissing;
    const char* line;
  };
  const Case cases[] = {{"engine table", true, false, ": CreateInstance: "},
                        {"adaptor", false, true, ": Init: "}};
  for (const Case& c : cases) {
    support::FakeEngine engine;
    if (c.engineFails) engine.setInitializeResult(5);
    support::RecordingPage page;
    browser::Browser browser;
    nacl::InstanceOptions options;
    options.sessionManager.initialize = &support::FakeEngine::initialize;
    options.adaptorFactory = [&](nacl::SessionProvider*, nacl::SessionManagerProvider*,
                                 nacl::ILogger*) -> std::shared_ptr<nacl::ISessionManager> {
      if (c.adaptorMissing) return nullptr;
      return std::make_shared<support::FakeSessionManager>();
    };
    ASSERT_TRUE(browser.loadModule([&] { return new nacl::ViewerModule(options); }));
    // Starting at 1 makes a create that never assigns fail the expectation of 0.
    PP_Instance made = 1;
    const std::string log = support::captureStderr([&] { made = browser.createInstance(page); });
    EXPECT_EQ(made, 0) << c.what;
    size_t errors = 0;
    // Each search starts one past the last hit, so every "Tolvane: Error" occurrence is counted
    // once.
    for (size_t at = log.find("Tolvane: Error"); at != std::string::npos;
         at = log.find("Tolvane: Error", at + 1))
      ++errors;
    EXPECT_EQ(errors, 1u) << c.what << "\n" << log;
    EXPECT_THAT(log, HasSubstr(c.line)) << c.what;
    browser.pumpUntilIdle();
    // Even a refused instance must leave no caught exception on the loop.
    EXPECT_EQ(browser.loop().getCaughtExceptionCount(), 0u);
  }
}

TEST(CrashReport, WritesTheReportUnchangedAndNothingForNone) {
  // The report is written as given, with nothing added. A null report writes nothing.
  EXPECT_EQ(support::captureStderr([] { nacl::writeCrashReport("{\"signal\":11}"); }),
            "{\"signal\":11}");
  EXPECT_EQ(support::captureStderr([] { nacl::writeCrashReport(nullptr); }), "");
}

TEST(CrashReport, InitInstallsItForAFatalSignal) {
  // The block runs in a child process. After Init has run, raising SIGSEGV must print a report
  // starting with signal 11 and its name. The braces are escaped because the death test matches a
  // regular expression.
  EXPECT_DEATH(
      {
        support::FakeEngine engine;
        support::RecordingPage page;
        browser::Browser browser;
        nacl::InstanceOptions options;
        options.sessionManager.initialize = &support::FakeEngine::initialize;
        options.adaptorFactory = [](nacl::SessionProvider*, nacl::SessionManagerProvider*,
                                    nacl::ILogger*) {
          return std::make_shared<support::FakeSessionManager>();
        };
        browser.loadModule([&] { return new nacl::ViewerModule(options); });
        browser.createInstance(page);
        std::raise(SIGSEGV);
      },
      "\\{\"signal\":11,\"name\":\"SIGSEGV\"");
}

}  // namespace

// The state, clipboard and log delegates: what each sends the page, in what
// order the state delegate tells the disconnect listener, and that nothing
// a listener throws escapes a delegate call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/ILogger.h"
#include "sessiondelegates/DisconnectListener.h"
#include "sessiondelegates/LogDelegate.h"
#include "sessiondelegates/SessionClipboardDelegate.h"
#include "sessiondelegates/SessionStateDelegate.h"
#include "support/plat/StderrCapture.h"
#include "support/plugin/PageRecorder.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Notes each notice in the same list as the page's messages, to show order.
class OrderedListener : public nacl::DisconnectListener, public nacl::MessageSender {
 public:
  // Records the notice before throwing, so a test sees it even when the listener fails.
  void onDisconnected(int handle) override {
    events.push_back("disconnected " + std::to_string(handle));
    if (throwOnNotice) throw std::runtime_error("listener");
  }
  // Page messages land in the same list as the notices, so their relative order shows.
  void postMessage(const std::string& text) override { events.push_back(text); }
  std::vector<std::string> events;
  bool throwOnNotice = false;
};

class RecordingLogger : public nacl::ILogger {
 public:
  void log(const Message& message) override {
    // Joins category, numeric level and text with bars; an empty text leaves the line ending in a
    // bar.
    lines.push_back(message.category + "|" + std::to_string(message.level) + "|" + message.text);
  }
  std::vector<std::string> lines;
};

// The same callback line format the delegates post: args, name, type, then a newline.
std::string callback(const std::string& name, const std::string& args) {
  return "{\"args\":[" + args + "],\"name\":\"" + name + "\",\"type\":\"callback\"}\n";
}

TEST(SessionDelegates, NameThemselvesAndAskForTheMainThread) {
  OrderedListener listener;
  RecordingLogger logger;
  // Both page-facing delegates post through the listener, while the log delegate writes only to
  // the logger.
  std::vector<std::pair<std::shared_ptr<viewer::SessionDelegate>, std::string>> cases = {
      {nacl::SessionStateDelegate::create(&listener, support::unowned(&listener)),
       "nacl::SessionStateDelegate"},
      {nacl::SessionClipboardDelegate::create(&listener, support::unowned(&listener)),
       "nacl::SessionClipboardDelegate"},
      {nacl::LogDelegate::create(&logger), "nacl::LogDelegate"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.first->getTypeName(), c.second);
    EXPECT_EQ(c.first->getCallbackThread(), viewer::SessionDelegate::MainThread);
    // Adding a delegate to a session sends nothing to the page, the listener or the logger.
    c.first->onDelegateAdded(viewer::WeakSessionManager(), 3);
  }
  EXPECT_THAT(listener.events, IsEmpty());
  EXPECT_THAT(logger.lines, IsEmpty());
}

TEST(SessionStateDelegate, SendsEveryStateAndReportsOnlyTheEndsAfterTheirCallback) {
  struct Case {
    viewer::SessionState state;
    bool ends;
  };
  // Every listed state is posted to the page as its number; only StateDisconnected and StateError
  // also notify the listener, after their callback.
  const Case cases[] = {{viewer::StateIdle, false},       {viewer::SessionState(8), false},
                        {viewer::SessionState(13), false}, {viewer::SessionState(17), false},
                        {viewer::SessionState(19), false}, {viewer::StateDisconnected, true},
                        {viewer::StateError, true}};
  for (const Case& c : cases) {
    OrderedListener listener;
    auto delegate = nacl::SessionStateDelegate::create(&listener, support::unowned(&listener));
    delegate->onStateChanged(viewer::WeakSessionManager(), 4, c.state);
    std::vector<std::string> expected = {
        callback("onStateChanged", std::to_string(static_cast<int>(c.state)))};
    // The notice carries the handle that was passed to onStateChanged.
    if (c.ends) expected.push_back("disconnected 4");
    EXPECT_EQ(listener.events, expected) << c.state;
  }
}

TEST(SessionStateDelegate, AListenerThatThrowsIsLoggedNotPassedOn) {
  OrderedListener listener;
  listener.throwOnNotice = true;
  auto delegate = nacl::SessionStateDelegate::create(&listener, support::unowned(&listener));
  // The listener throws inside onStateChanged; the call returns normally, and an error line goes
  // to stderr instead.
  const std::string log = support::captureStderr(
      [&] { delegate->onStateChanged(viewer::WeakSessionManager(), 2, viewer::StateError); });
  EXPECT_THAT(log, testing::HasSubstr("Tolvane: Error:"));
  // StateError is posted as 21 before the notice, and the notice is recorded even though it threw.
  EXPECT_THAT(listener.events,
              ElementsAre(callback("onStateChanged", "21"), "disconnected 2"));
}

TEST(SessionClipboardDelegate, SendsTheTextAsReceived) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"line\none \"quoted\"", "\"line\\none \\\"quoted\\\"\""},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\\u00e9 \\u20ac\""},
      {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},
  };
  for (const Case& c : cases) {
    OrderedListener listener;
    auto delegate = nacl::SessionClipboardDelegate::create(&listener, support::unowned(&listener));
    delegate->onServerClipboardChange(viewer::WeakSessionManager(), 1, c.text);
    EXPECT_THAT(listener.events, ElementsAre(callback("onServerClipboardChange", c.json)))
        << c.text;
  }
}

TEST(LogDelegate, LinesOfTwoSessionsShareOneLoggerInCallOrder) {
  RecordingLogger logger;
  // Two delegates share one logger: lines keep the order of the onLog calls whichever session made
  // them, and a level of 4000000000 is kept as written.
  auto first = nacl::LogDelegate::create(&logger);
  auto second = nacl::LogDelegate::create(&logger);
  first->onLog(viewer::WeakSessionManager(), 1, "Viewer", 4, "a");
  second->onLog(viewer::WeakSessionManager(), 2, "Bearer", 1, "b");
  first->onLog(viewer::WeakSessionManager(), 1, "Viewer", 4000000000u, "");
  EXPECT_THAT(logger.lines, ElementsAre("Viewer|4|a", "Bearer|1|b", "Viewer|4000000000|"));
}

}  // namespace

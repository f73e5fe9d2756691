// Application extensions through whole sessions: registration, the
// server's enabling, messages both ways at and beyond the size limit, and
// the built-in VersionInfo extension.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/session/PipeServer.h"
#include "support/session/ViewerSession.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/viewer/QovExtensionImpl.h"
#include "viewersdk/connection/QovViewerImplUNIX.h"

namespace {

using support::PipeServer;
using support::SessionServer;
using support::ViewerSession;
namespace ControlMessages = qovviewersdk::ControlMessages;

// Used both to register the test extension and to name it in the servers' announce lists and
// scripts.
const char* const kName = "test.ext";

// What the extension's callbacks saw, in order.
class ExtensionLog {
 public:
  // A payload is stored when it is non-empty or when the event begins with "message". A
  // zero-length message still gets an empty entry this way, while "enabled" events add none. This
  // keeps messages() in step with the message events.
  void add(std::string event, std::vector<uint8_t> message = {}) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    if (!message.empty() || events_.back().rfind("message", 0) == 0)
      messages_.push_back(std::move(message));
    changed_.notify_all();
  }
  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::vector<uint8_t>> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  // Waits up to 10 seconds and returns false if fewer than n events have been recorded by then.
  bool waitForEvents(size_t n) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= n; });
  }

 private:
  // Both are mutable so the const readers and waitForEvents can lock and wait.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<std::vector<uint8_t>> messages_;
};

void onEnabled(QovViewer, void*, QovExtension, void* context, int32_t enabled) {
  static_cast<ExtensionLog*>(context)->add("enabled " + std::to_string(enabled));
}

void onMessage(QovViewer, void*, QovExtension, void* context, const unsigned char* data,
               size_t length) {
  static_cast<ExtensionLog*>(context)->add("message " + std::to_string(length),
                                           std::vector<uint8_t>(data, data + length));
}

// Uses EXPECT rather than ASSERT, so a failed registration returns null and skips setContext
// instead of ending the test. The context is set before any session starts, so no callback can
// arrive without it.
QovExtension registerTestExtension(ViewerSession& session, ExtensionLog* log) {
  QovExtension extension = nullptr;
  EXPECT_EQ(session.viewer().registerExtension(kName, onEnabled, onMessage, &extension),
            QovViewerErrorNone);
  if (extension) extension->setContext(log);
  return extension;
}

// The viewer reports an extension as enabled only once a server dialect announces it by name.
rfbserver::Dialect4Config announcing(const char* name) {
  rfbserver::Dialect4Config dialect;
  dialect.announce.push_back(name);
  return dialect;
}

// Sends length bytes of 0x5a and returns the error that dispatch left in the message.
QovViewerError send(ViewerSession& session, QovExtension extension, size_t length) {
  const std::vector<uint8_t> bytes(length, 0x5a);
  ControlMessages::SendExtensionMessage message(&session.viewer(), extension, bytes.data(),
                                                static_cast<int32_t>(length));
  session.viewer().dispatchControlMessage(message);
  return message.error;
}

TEST(SessionExtensions, NamesAreCheckedAtRegistration) {
  struct Case {
    const char* name;
    QovViewerError error;
  };
  // "a." plus 253 characters makes 255 characters, the longest name accepted. tooLong is 256
  // characters and is refused.
  const std::string longest = "a." + std::string(253, 'b');
  const std::string tooLong = "a." + std::string(254, 'b');
  const Case cases[] = {
      {"a.b", QovViewerErrorNone},
      {"Ab_9.x.Y", QovViewerErrorNone},
      {longest.c_str(), QovViewerErrorNone},
      {"nodot", QovViewerErrorInvalidParameter},
      {"a b.c", QovViewerErrorInvalidParameter},
      {"a/b.c", QovViewerErrorInvalidParameter},
      {"", QovViewerErrorInvalidParameter},
      {tooLong.c_str(), QovViewerErrorInvalidParameter},
      {nullptr, QovViewerErrorInvalidParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    ViewerSession session;
    // Starts as a non-null value, so success has to overwrite it with the real extension for the
    // name check below to pass.
    QovExtension out = reinterpret_cast<QovExtension>(&session);
    EXPECT_EQ(session.viewer().registerExtension(c.name, onEnabled, onMessage, &out), c.error);
    if (c.error == QovViewerErrorNone) {
      EXPECT_NE(out, nullptr);
      EXPECT_STREQ(out->getName(), c.name);
    }
  }
  ViewerSession session;
  QovExtension first = nullptr, second = nullptr;
  // A null enabled callback and a null output pointer are both refused.
  EXPECT_EQ(session.viewer().registerExtension("a.b", nullptr, onMessage, &first),
            QovViewerErrorInvalidParameter);
  EXPECT_EQ(session.viewer().registerExtension("a.b", onEnabled, onMessage, nullptr),
            QovViewerErrorInvalidParameter);
  ASSERT_EQ(session.viewer().registerExtension("a.b", onEnabled, onMessage, &first),
            QovViewerErrorNone);
  // Presetting second to a live handle shows that a duplicate registration clears the output to
  // null instead of leaving it as it was.
  second = first;
  EXPECT_EQ(session.viewer().registerExtension("a.b", onEnabled, onMessage, &second),
            QovViewerErrorAlreadyExists);
  EXPECT_EQ(second, nullptr);
}

TEST(SessionExtensions, SendingChecksLengthConnectionVersionAndEnabling) {
  ExtensionLog log;
  {
    ViewerSession session;
    QovExtension extension = registerTestExtension(session, &log);
    // 4097 is refused for its length even while not running, so the length is checked before the
    // running state. The 4096 limit itself is tested below.
    EXPECT_EQ(send(session, extension, 4097), QovViewerErrorInvalidParameter);
    EXPECT_EQ(send(session, extension, 10), QovViewerErrorIllegalWhileNotRunning);
  }
  struct Case {
    const char* name;
    bool version4;
    bool announced;
    QovViewerError error;
  };
  const Case cases[] = {
      {"3.8 server", false, true, QovViewerErrorNoProtocolSupport},
      {"not enabled", true, false, QovViewerErrorExtensionNotEnabled},
      {"enabled", true, true, QovViewerErrorNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The default ServerConfig serves the "3.8 server" case. serverConfig(4, 1) serves the 4.1
    // cases.
    PipeServer server(c.version4 ? support::serverConfig(4, 1) : rfbserver::ServerConfig(),
                      c.announced ? announcing(kName) : rfbserver::Dialect4Config(),
                      SessionServer::handshakeThen());
    ViewerSession session;
    QovExtension extension = registerTestExtension(session, &log);
    ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
    ASSERT_TRUE(session.waitEstablished());
    // Registering new extensions is refused once a session is running.
    QovExtension other = nullptr;
    EXPECT_EQ(session.viewer().registerExtension("late.ext", onEnabled, onMessage, &other),
              QovViewerErrorIllegalWhileRunning);
    // Exactly 4096 bytes is the largest payload allowed, and the result depends on the case: the
    // protocol version and whether the server announced the extension.
    EXPECT_EQ(send(session, extension, 4096), c.error);
    if (c.error == QovViewerErrorNone) {
      // An empty payload is also allowed. Waiting for it (type 18 with an empty payload) proves
      // the earlier 4096-byte message has already been logged, so exactly two are expected.
      EXPECT_EQ(send(session, extension, 0), QovViewerErrorNone);
      ASSERT_TRUE(server.log4().waitFor(
          [](const rfbserver::ClientMessage4& m) {
            return m.type == 18 && m.name == kName && m.payload.empty();
          },
          std::chrono::seconds(5)));
      const std::vector<rfbserver::ClientMessage4> sent = server.log4().extensionMessages(kName);
      ASSERT_EQ(sent.size(), 2u);
      EXPECT_EQ(sent[0].payload, std::vector<uint8_t>(4096, 0x5a));
    }
    session.viewer().reset(false);
    ASSERT_TRUE(session.waitEnded());
  }
}

TEST(SessionExtensions, ReceivingDeliversUpToTheLimitAndDiscardsTheRest) {
  std::vector<uint8_t> limit(4096), over(4097, 7), small(10, 3);
  for (size_t i = 0; i < limit.size(); ++i) limit[i] = static_cast<uint8_t>(i);
  // The expected results, in order: 4096 bytes delivered, 4097 discarded, 10 delivered, then
  // disabled, 10 discarded because the extension is not enabled, then enabled again.
  rfbserver::Script4 script = {
      rfbserver::step4::ExtensionMessage{kName, limit},
      rfbserver::step4::ExtensionMessage{kName, over},
      rfbserver::step4::ExtensionMessage{kName, small},
      rfbserver::step4::ExtensionState{kName, false},
      rfbserver::step4::ExtensionMessage{kName, small},
      rfbserver::step4::ExtensionState{kName, true},
  };
  PipeServer server(support::serverConfig(4, 1), announcing(kName),
                    SessionServer::handshakeThen(script));
  ExtensionLog log;
  ViewerSession session;
  registerTestExtension(session, &log);
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  // Five events come from the script: the enabling at the announce, two messages, and the two
  // state changes. The sixth expected event, "enabled 0", is only checked after the reset.
  ASSERT_TRUE(log.waitForEvents(5));
  session.viewer().reset(false);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(log.events(), (std::vector<std::string>{"enabled 1", "message 4096", "message 10",
                                                    "enabled 0", "enabled 1", "enabled 0"}));
  const std::vector<std::vector<uint8_t>> messages = log.messages();
  // Only two payloads reach onMessage. The oversized message and the one that arrived while
  // disabled never do, and each leaves one of the two log lines checked below.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], limit);
  EXPECT_EQ(messages[1], small);
  EXPECT_TRUE(session.app().logged(
      "Received 'test.ext' extension message of more than 4096 bytes - discarding it"));
  EXPECT_TRUE(session.app().logged(
      "Received 'test.ext' extension message, but the extension was not enabled - discarding it"));
}

// Lays out two 16-bit big-endian numbers, then each text prefixed by its 32-bit big-endian length.
// For example, (1, 1, {"qs"}) gives 00 01 00 01 00 00 00 02 'q' 's'.
std::vector<uint8_t> versionInfo(uint16_t a, uint16_t b, const std::vector<std::string>& texts) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a),
                              static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b)};
  for (const std::string& t : texts) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    out.push_back(static_cast<uint8_t>(n >> 24));
    out.push_back(static_cast<uint8_t>(n >> 16));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

TEST(SessionExtensions, VersionInfoIsLoggedOnlyForVersionOneOne) {
  const std::vector<std::string> texts = {"qs", "1.2", "desk", "7", "Plan 9"};
  // The (1, 2) message comes first and must be ignored. Only the (1, 1) message with five texts is
  // expected to be logged.
  rfbserver::Script4 script = {
      rfbserver::step4::ExtensionMessage{"VersionInfo", versionInfo(1, 2, {"ignored"})},
      rfbserver::step4::ExtensionMessage{"VersionInfo", versionInfo(1, 1, texts)},
  };
  PipeServer server(support::serverConfig(4, 1), announcing("VersionInfo"),
                    SessionServer::handshakeThen(script));
  ViewerSession session;
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  // The operating-system line comes from the last of the five texts, so once it appears the whole
  // (1, 1) message has been processed.
  ASSERT_TRUE(session.app().waitUntil([](const std::vector<support::TestApplication::Call>& calls) {
    for (const auto& c : calls)
      if (c.args.find("Server Operating System: 'Plan 9'") != std::string::npos) return true;
    return false;
  }));
  EXPECT_EQ(session.property(QovViewerPropertyServerOperatingSystem), "Plan 9");
  // Counts log lines with the three "Server ..." prefixes. Five lines means one per text of the
  // (1, 1) message and none from the (1, 2) message.
  size_t lines = 0;
  for (const std::string& text : session.app().logTexts())
    lines += text.rfind("Server Qov Software", 0) == 0 ||
             text.rfind("Server Application", 0) == 0 ||
             text.rfind("Server Operating System", 0) == 0;
  EXPECT_EQ(lines, 5u) << "the (1, 2) message logs nothing";
  EXPECT_TRUE(session.app().logged("Server Qov Software Name: 'qs'"));
  EXPECT_TRUE(session.app().logged("Server Application Version: '7'"));
  // Ending the session with a reset reports QovViewerErrorReset.
  EXPECT_EQ(session.resetAndWait(), QovViewerErrorReset);
}

}  // namespace

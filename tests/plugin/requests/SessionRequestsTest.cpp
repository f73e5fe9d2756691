// The 22 session requests: each one's arguments, the operation it calls
// and its answer; what wrong arguments do; and what happens when the
// session manager throws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "requests/SessionManagerRequests.h"
#include "support/plugin/PageHarness.h"

namespace {

using Strings = std::vector<std::string>;

// Wraps a request with the fixed id 4, so every answer is matched against id 4; args goes in raw
// and may be any JSON text.
std::string request(const std::string& name, const std::string& args) {
  return R"({"request":")" + name + R"(","id":4,"args":)" + args + "}";
}

// The exact response line for id 4, with result already encoded as JSON.
std::string answer(const std::string& result) {
  return "{\"id\":4,\"result\":" + result + ",\"type\":\"response\"}\n";
}

// name and args form the request, call is the text the fake manager records for the operation and
// result is the JSON the answer must carry.
struct RequestCase {
  std::string name;
  std::string args;
  std::string call;
  std::string result;
};

TEST(SessionRequests, EachRequestCallsItsOperationAndAnswersItsValue) {
  const std::vector<RequestCase> cases = {
      {"start", "[]", "start()", "null"},
      {"disconnect", "[]", "disconnect()", "null"},
      {"getError", "[]", "getError()", "7"},
      {"getBearerError", "[]", "getBearerError()", "-3"},
      {"setAcceptServer", "[true]", "setAcceptServer(true)", "null"},
      {"setAcceptSecurity", "[false]", "setAcceptSecurity(false)", "null"},
      {"setCredentials", R"(["ann","pa\u0000ss"])",
       std::string("setCredentials(\"ann\",\"pa\0ss\")", 29), "null"},
      {"sendMouseEvent", "[65535,-1,5]", "sendMouseEvent(65535,-1,5)", "null"},
      {"sendKeyEvent", "[3,65,1]", "sendKeyEvent(3,65,1)", "null"},
      {"sendCharacter", "[2,97]", "sendCharacter(2,97)", "null"},
      {"sendClipboardText", R"(["caf\u00e9"])", "sendClipboardText(\"caf\xC3\xA9\")", "null"},
      {"getQuality", "[]", "getQuality()", "2"},
      {"setQuality", "[3.0]", "setQuality(3)", "null"},
      {"getUsername", "[]", "getUsername()", "\"ann\""},
      {"getRequiresUsername", "[]", "getRequiresUsername()", "true"},
      {"getRequiresPassword", "[]", "getRequiresPassword()", "false"},
      {"getEncryptionBits", "[]", "getEncryptionBits()", "4000000000"},
      {"getProperty", "[5]", "getProperty(5)", "50"},
      {"getProperty", "[5.0]", "getProperty(5)", "50"},
      {"getProperty", "[898299596]", "getProperty(898299596)", "2147483647"},
      {"getPropertyString", "[-2147483648]", "getPropertyString(-2147483648)",
       "\"property -2147483648\""},
      {"setParameter", R"(["PreferredEncoding","ZRLE"])",
       "setParameter(\"PreferredEncoding\",\"ZRLE\")", "null"},
      {"enableDisplayUpdates", "[true]", "enableDisplayUpdates(true)", "null"},
      {"getPixelFormat", "[]", "getPixelFormat()",
       R"({"bitsPerPixel":32,"depth":24,"isBigEndian":false})"},
  };
  for (const RequestCase& c : cases) {
    support::PageHarness page;
    // The pixel format is filled in a different order from the answer, which lists bitsPerPixel,
    // depth, isBigEndian.
    page.manager->pixelFormat["depth"] = 24;
    page.manager->pixelFormat["isBigEndian"] = false;
    page.manager->pixelFormat["bitsPerPixel"] = 32;
    const support::Exchange exchange = page.send(request(c.name, c.args));
    EXPECT_EQ(exchange.calls, Strings{c.call}) << c.name;
    EXPECT_EQ(exchange.output, answer(c.result)) << c.name;
    EXPECT_TRUE(exchange.reasons.empty()) << c.name;
    // A served request makes send return 0.
    EXPECT_EQ(exchange.result, 0) << c.name;
  }
}

TEST(SessionRequests, TheTableNamesTwentyTwoRequestsAndNothingElse) {
  const Strings names = {"start",
                         "disconnect",
                         "getError",
                         "getBearerError",
                         "setAcceptServer",
                         "setAcceptSecurity",
                         "setCredentials",
                         "sendMouseEvent",
                         "sendKeyEvent",
                         "sendCharacter",
                         "sendClipboardText",
                         "getQuality",
                         "setQuality",
                         "getUsername",
                         "getRequiresUsername",
                         "getRequiresPassword",
                         "getEncryptionBits",
                         "getProperty",
                         "getPropertyString",
                         "setParameter",
                         "enableDisplayUpdates",
                         "getPixelFormat"};
  // Indexes 0 to 21 give the names in this order; one below and one past that range give an empty
  // name.
  for (int i = 0; i < 22; ++i) EXPECT_EQ(nacl::sessionManagerRequestName(i), names[i]) << i;
  EXPECT_EQ(nacl::sessionManagerRequestName(-1), "");
  EXPECT_EQ(nacl::sessionManagerRequestName(22), "");
}

// A request whose args don't match its operation's count or types.
struct WrongArgsCase {
  std::string name;
  std::string args;
};

TEST(SessionRequests, WrongCountOrTypeCallsNothingAndAnswersNull) {
  // Too few or too many values, a string or bool where a number or bool is wanted, 3.5 or
  // 2147483648 for an integer, and nested arrays are all refused the same way.
  const std::vector<WrongArgsCase> cases = {
      {"start", "[1]"},
      {"getError", "[null]"},
      {"setAcceptServer", "[1]"},
      {"setAcceptServer", "[\"true\"]"},
      {"setAcceptServer", "[]"},
      {"setCredentials", "[\"ann\"]"},
      {"setCredentials", "[\"ann\",1]"},
      {"sendMouseEvent", "[1,2]"},
      {"sendMouseEvent", "[1,2,3,4]"},
      {"sendMouseEvent", "[1,2,3.5]"},
      {"sendMouseEvent", "[1,2,2147483648]"},
      {"sendKeyEvent", "[1,65]"},
      {"sendKeyEvent", "[1,65,0,0]"},
      {"sendKeyEvent", "[true,65,0]"},
      {"sendCharacter", "[1,\"a\"]"},
      {"sendClipboardText", "[[\"nested\"]]"},
      {"setQuality", "[\"1\"]"},
      {"getProperty", "[\"5\"]"},
      {"getPropertyString", "[{}]"},
      {"setParameter", "[\"Shared\",true]"},
      {"enableDisplayUpdates", "[0]"},
      {"getPixelFormat", "[0]"},
      {"getQuality", "[[[[[[[[]]]]]]]]"},
  };
  for (const WrongArgsCase& c : cases) {
    support::PageHarness page;
    const support::Exchange exchange = page.send(request(c.name, c.args));
    EXPECT_TRUE(exchange.calls.empty()) << c.name << " " << c.args;
    // The answer is still sent with null and the result stays 0: a refusal is logged but not
    // counted as a failure.
    EXPECT_EQ(exchange.output, answer("null")) << c.name << " " << c.args;
    EXPECT_EQ(exchange.reasons,
              Strings{"request \"" + c.name + "\" refused: wrong number or type of arguments"})
        << c.name << " " << c.args;
    EXPECT_EQ(exchange.result, 0) << c.name << " " << c.args;
  }
}

// The kind of throw the fake manager makes next, and the start of the log line it must leave.
struct ThrowCase {
  support::FakeSessionManager::Throw what;
  std::string reason;
};

TEST(SessionRequests, AnOperationThatThrowsIsAnsweredNullAndLoggedOnce) {
  const std::string prefix = "request \"getQuality\" refused: threw ";
  // Each kind of throw is worded its own way: the two util kinds by name and source file,
  // bad_alloc as out of memory, and other standard exceptions by type.
  const std::vector<ThrowCase> cases = {
      {support::FakeSessionManager::Throw::kUtilException,
       prefix + "Exception: FakeSessionManager.cpp: "},
      {support::FakeSessionManager::Throw::kUtilAssertion,
       prefix + "Assertion: FakeSessionManager.cpp: "},
      {support::FakeSessionManager::Throw::kBadAlloc, prefix + "out of memory"},
      {support::FakeSessionManager::Throw::kRuntimeError, prefix + "exception std::runtime_error"},
  };
  for (const ThrowCase& c : cases) {
    support::PageHarness page;
    // throwNext makes only the next operation throw; the second getQuality below answers 2.
    page.manager->throwNext = c.what;
    const support::Exchange exchange = page.send(request("getQuality", "[]"));
    EXPECT_EQ(exchange.output, answer("null")) << c.reason;
    // Unlike a refusal, a throw makes send return 1.
    EXPECT_EQ(exchange.result, 1) << c.reason;
    ASSERT_EQ(exchange.reasons.size(), 1u) << c.reason;
    // Only the case's prefix is compared; whatever follows it in the log line is left unchecked.
    EXPECT_EQ(exchange.reasons[0].substr(0, c.reason.size()), c.reason);
    // The next request is served as usual.
    EXPECT_EQ(page.send(request("getQuality", "[]")).output, answer("2")) << c.reason;
  }
}

TEST(SessionRequests, AThrowingOperationWithoutIdSendsNothing) {
  support::PageHarness page;
  page.manager->throwNext = support::FakeSessionManager::Throw::kUtilException;
  // With no id there is nothing to answer, so the throw leaves only its log line.
  const support::Exchange exchange = page.send(R"({"request":"start","args":[]})");
  EXPECT_EQ(exchange.output, "");
  EXPECT_EQ(exchange.reasons.size(), 1u);
}

}  // namespace

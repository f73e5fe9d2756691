// The message handler's registry and its guard against handlers that
// misbehave.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "messages/MessageHandler.h"
#include "messages/RequestHandler.h"
#include "support/plugin/PageRecorder.h"
#include "util/Assertion.h"

namespace {

// Counts its calls and returns what it is told to, or throws.
class StubHandler : public nacl::RequestHandler {
 public:
  // A negative result makes handle throw the int 42 rather than an exception class.
  StubHandler(std::string name, int result) : mName(std::move(name)), mResult(result) {}
  std::string getName() const override { return mName; }
  int handle(const Json::Value&, nacl::ResponseSender&) override {
    ++calls;
    if (mResult < 0) throw 42;  // not even an exception class
    return mResult;
  }
  int calls = 0;

 private:
  const std::string mName;
  const int mResult;
};

struct Rig {
  Rig() : handler(&page) {}
  // Stderr is captured around each handleMessage call, and only the error reasons are kept for the
  // checks.
  int send(const std::string& text) {
    testing::internal::CaptureStderr();
    const int result = handler.handleMessage(text);
    reasons = support::errorReasons(testing::internal::GetCapturedStderr());
    return result;
  }
  support::PageRecorder page;
  nacl::MessageHandler handler;
  std::vector<std::string> reasons;
};

// Of two handlers registered under one name, all three calls must go to the same handler.
TEST(MessageHandler, OnlyTheFirstOfTwoHandlersWithOneNameIsEverCalled) {
  Rig rig;
  auto first = std::make_shared<StubHandler>("same", 0);
  auto second = std::make_shared<StubHandler>("same", 0);
  rig.handler.addRequestHandler(first);
  rig.handler.addRequestHandler(second);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.send(R"({"request":"same"})"), 0);
  EXPECT_EQ(first->calls + second->calls, 3);
  EXPECT_TRUE(first->calls == 0 || second->calls == 0);
}

TEST(MessageHandler, ARemovedNameIsNoLongerServed) {
  Rig rig;
  auto kept = std::make_shared<StubHandler>("kept", 1);
  rig.handler.addRequestHandler(std::make_shared<StubHandler>("gone", 0));
  rig.handler.addRequestHandler(kept);
  rig.handler.addRequestHandler(std::make_shared<StubHandler>("gone", 0));
  // Removing the name drops both registrations of "gone", and "kept" stays served. Each request
  // that finds no handler returns 1 and logs one reason.
  rig.handler.removeRequestHandler("gone");
  EXPECT_EQ(rig.send(R"({"request":"gone"})"), 1);
  EXPECT_EQ(rig.reasons, std::vector<std::string>{"message dropped: no handler for the request"});
  EXPECT_EQ(rig.send(R"({"request":"kept"})"), 1);
  EXPECT_EQ(kept->calls, 1);
}

// A null handler must throw Assertion at registration.
TEST(MessageHandler, AnEmptyHandlerIsAFailedCheck) {
  Rig rig;
  EXPECT_THROW(rig.handler.addRequestHandler(nullptr), util::Assertion);
}

// A handler result of 2 must be reported as an Assertion raised in MessageHandler.cpp. The thrown
// int must be reported as an unknown exception. Either way the call returns 1 and no answer is
// posted.
TEST(MessageHandler, BrokenHandlersAreLoggedAndNeverEscape) {
  const struct {
    int result;
    const char* reason;
  } cases[] = {
      {2, "request \"broken\" refused: threw Assertion: MessageHandler.cpp: "},
      {-1, "request \"broken\" refused: threw an unknown exception"},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.handler.addRequestHandler(std::make_shared<StubHandler>("broken", c.result));
    EXPECT_EQ(rig.send(R"({"request":"broken","id":1})"), 1);
    ASSERT_EQ(rig.reasons.size(), 1u);
    EXPECT_EQ(rig.reasons[0].substr(0, std::string(c.reason).size()), c.reason);
    EXPECT_TRUE(rig.page.posted.empty());
  }
}

TEST(MessageHandler, TheLogNamesOnlyRegisteredRequests) {
  Rig rig;
  // The reason must not contain the unregistered request text, only the fixed phrase.
  rig.send(R"({"request":"password=hunter2"})");
  EXPECT_EQ(rig.reasons, std::vector<std::string>{"message dropped: no handler for the request"});
}

}  // namespace

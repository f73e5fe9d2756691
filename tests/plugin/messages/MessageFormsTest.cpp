// The message forms: the name tables, building callbacks and responses,
// and the exact text the senders post.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "messages/CallbackMessage.h"
#include "messages/JsonPoster.h"
#include "messages/MessageType.h"
#include "messages/ResponseGuard.h"
#include "messages/ResponseMessage.h"
#include "support/plugin/PageRecorder.h"

namespace {

// Indexes -1 and 3 fall outside every table and give empty names. The rows read across as the
// form's type name and its request, response and callback field names.
TEST(MessageType, TablesNameTheThreeFormsAndNothingElse) {
  const struct {
    int index;
    const char* type;
    const char* request;
    const char* response;
    const char* callback;
  } rows[] = {
      {-1, "", "", "", ""},
      {0, "request", "request", "type", "type"},
      {1, "response", "id", "id", "name"},
      {2, "callback", "args", "result", "args"},
      {3, "", "", "", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(nacl::messageTypeName(row.index), row.type) << row.index;
    EXPECT_EQ(nacl::requestFieldName(row.index), row.request) << row.index;
    EXPECT_EQ(nacl::responseFieldName(row.index), row.response) << row.index;
    EXPECT_EQ(nacl::callbackFieldName(row.index), row.callback) << row.index;
  }
}

TEST(CallbackMessage, IsSentOnlyWithANameAndWritesItsArgumentsInOrder) {
  support::PageRecorder page;
  nacl::CallbackSender sender(&page);
  nacl::CallbackMessage unnamed;
  unnamed.setName("");
  unnamed.addArgument(Json::Value(1));
  // A callback with an empty name is invalid even though it has an argument.
  EXPECT_FALSE(unnamed.isValid());

  nacl::CallbackMessage region;
  region.setName("onRegionUpdated");
  for (int value : {0, 0, 800, 600}) region.addArgument(Json::Value(value));
  // Setting an empty name after a real one leaves the real name in place, so the message stays
  // valid.
  region.setName("");  // keeps the name
  ASSERT_TRUE(region.isValid());
  sender.send(region.toJson());

  nacl::CallbackMessage log;
  log.setName("onLog");
  log.addArgument(Json::Value("cat\"\n"));
  log.addArgument(Json::Value(4000000000u));
  log.addArgument(Json::Value("\xC3\xA9"));
  sender.send(log.toJson());

  nacl::CallbackMessage bare;
  bare.setName("onNothing");
  sender.send(bare.toJson());

  EXPECT_EQ(page.posted,
            (std::vector<std::string>{
                "{\"args\":[0,0,800,600],\"name\":\"onRegionUpdated\",\"type\":\"callback\"}\n",
                "{\"args\":[\"cat\\\"\\n\",4000000000,\"\\u00e9\"],\"name\":\"onLog\",\"type\":"
                "\"callback\"}\n",
                "{\"args\":null,\"name\":\"onNothing\",\"type\":\"callback\"}\n"}));
}

// Null, a number, a string and an array are all dropped without posting. Only an object is posted,
// and an empty one posts "{}" with a newline.
TEST(Senders, PostOnlyObjects) {
  support::PageRecorder page;
  nacl::ResponseSender sender(&page);
  for (const Json::Value& value :
       {Json::Value(), Json::Value(1), Json::Value("x"), Json::Value(Json::arrayValue)}) {
    sender.send(value);
  }
  EXPECT_TRUE(page.posted.empty());
  sender.send(Json::Value(Json::objectValue));
  EXPECT_EQ(page.posted, std::vector<std::string>{"{}\n"});
}

struct IdCase {
  const char* request;
  bool valid;
  int id;
};

// The id must be a JSON number that is integral and fits in 32 bits. 7.0 is accepted as 7, while
// 2147483648 and 7.5 are refused. A refused request leaves getId at 0.
TEST(ResponseMessage, TakesOnlyAnIntegralIdWithinThe32BitRange) {
  const IdCase cases[] = {
      {R"({"id":7})", true, 7},
      {R"({"id":7.0})", true, 7},
      {R"({"id":-2147483648})", true, -2147483648},
      {R"({"id":2147483647})", true, 2147483647},
      {R"({"id":2147483648})", false, 0},
      {R"({"id":7.5})", false, 0},
      {R"({"id":"7"})", false, 0},
      {R"({"id":true})", false, 0},
      {R"({"id":null})", false, 0},
      {R"({"id":[7]})", false, 0},
      {R"({})", false, 0},
      {R"([7])", false, 0},
  };
  for (const IdCase& c : cases) {
    Json::Value request;
    ASSERT_TRUE(Json::Reader().parse(c.request, request)) << c.request;
    nacl::ResponseMessage response;
    response.initFromRequest(request);
    EXPECT_EQ(response.isValid(), c.valid) << c.request;
    EXPECT_EQ(response.getId(), c.id) << c.request;
  }
}

TEST(ResponseSender, WritesAResponseExactlyAsTheWriterWritesItsObject) {
  Json::Value object;
  object["b"] = Json::Value(Json::arrayValue);
  object["a"] = "x";
  // The results cover each JSON kind and the integer limits. -9007199254740993 is one past -2^53
  // and cannot be held exactly as a double, so a path through doubles would show up as a
  // difference.
  const Json::Value results[] = {Json::Value(),
                                 Json::Value(0),
                                 Json::Value(-2147483647 - 1),
                                 Json::Value(4000000000u),
                                 Json::Value(Json::Int64(-9007199254740993)),
                                 Json::Value(Json::UInt64(18446744073709551615u)),
                                 Json::Value(true),
                                 Json::Value(false),
                                 Json::Value(2.5),
                                 Json::Value(1e300),
                                 Json::Value("caf\xC3\xA9 \"\\\n"),
                                 Json::Value(""),
                                 object,
                                 Json::Value(Json::arrayValue)};
  for (const Json::Value& result : results) {
    for (int id : {0, -1, 2147483647}) {
      Json::Value request;
      request["id"] = id;
      nacl::ResponseMessage response;
      response.initFromRequest(request);
      response.setResult(result);
      support::PageRecorder fast;
      nacl::ResponseSender(&fast).sendResponse(response);
      support::PageRecorder plain;
      nacl::ResponseSender(&plain).send(response.toJson());
      // sendResponse must post the same text as sending the message's own JSON, for every result
      // and id.
      EXPECT_EQ(fast.posted, plain.posted) << result.toStyledString();
    }
  }
  support::PageRecorder none;
  // A default message has no id and posts nothing.
  nacl::ResponseSender(&none).sendResponse(nacl::ResponseMessage());
  EXPECT_TRUE(none.posted.empty());
}

TEST(CallbackSender, ASecretIsPostedAsTheWriterWritesItsCallback) {
  // The cases are an empty secret, quotes and backslashes, control characters, and multibyte
  // UTF-8. sendSecret must post exactly what an ordinary callback with the same string posts.
  const std::string secrets[] = {"",
                                 "00ff3a9c",
                                 "quote \" backslash \\ slash /",
                                 "controls \b\f\n\r\t \x01\x1f \x7f",
                                 "caf\xC3\xA9 \xF0\x9F\x98\x80"};
  for (const std::string& secret : secrets) {
    support::PageRecorder wiped;
    nacl::CallbackSender(&wiped).sendSecret("setRSAKey",
                                            util::WipedString(secret.data(), secret.size()));
    nacl::CallbackMessage message;
    message.setName("setRSAKey");
    message.addArgument(Json::Value(secret));
    support::PageRecorder plain;
    nacl::CallbackSender(&plain).send(message.toJson());
    EXPECT_EQ(wiped.posted, plain.posted) << secret;
  }
}

// The guard answers when its scope ends. If an exception leaves the scope, the answer is sent with
// a null result even though a result was set. A request without an id gets no answer.
TEST(ResponseGuard, AnswersOnceOnEveryWayOutAndNullAfterAnException) {
  support::PageRecorder page;
  nacl::ResponseSender sender(&page);
  Json::Value request;
  request["id"] = 9;
  {
    nacl::ResponseMessage response;
    nacl::ResponseGuard guard(sender, response);
    response.initFromRequest(request);
    response.setResult(Json::Value("done"));
  }
  try {
    nacl::ResponseMessage response;
    nacl::ResponseGuard guard(sender, response);
    response.initFromRequest(request);
    response.setResult(Json::Value("half done"));
    throw std::runtime_error("operation failed");
  } catch (const std::runtime_error&) {
  }
  {
    nacl::ResponseMessage response;
    nacl::ResponseGuard guard(sender, response);
    response.initFromRequest(Json::Value(Json::objectValue));
  }
  EXPECT_EQ(page.posted,
            (std::vector<std::string>{"{\"id\":9,\"result\":\"done\",\"type\":\"response\"}\n",
                                      "{\"id\":9,\"result\":null,\"type\":\"response\"}\n"}));
}

// postMessage throws, and the guard's scope exit must log exactly one reason instead of letting
// the exception out.
TEST(ResponseGuard, ASendThatFailsIsLoggedAndGoesNoFurther) {
  class FailingSender : public nacl::MessageSender {
   public:
    void postMessage(const std::string&) override { throw std::bad_alloc(); }
  };
  FailingSender page;
  nacl::ResponseSender sender(&page);
  Json::Value request;
  request["id"] = 1;
  testing::internal::CaptureStderr();
  {
    nacl::ResponseMessage response;
    nacl::ResponseGuard guard(sender, response);
    response.initFromRequest(request);
  }
  EXPECT_EQ(support::errorReasons(testing::internal::GetCapturedStderr()),
            std::vector<std::string>{"response could not be sent"});
}

}  // namespace

// "connect": which messages it accepts, the exact parameters it hands on,
// and that it never answers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/ConnectParams.h"
#include "app/ConnectRequestHandler.h"
#include "support/plugin/PageHarness.h"

namespace {

// The fields of a connect message as JSON texts; a field set to "" is left
// out.
using Fields = std::map<std::string, std::string>;

// The baseline every case starts from: each field present with the JSON type the handler accepts,
// all strings empty and quality 0.
const Fields kValid = {{"address", R"("host")"}, {"port", "5900"},    {"username", R"("")"},
                       {"signature", R"("")"},   {"rsaKey", R"("")"}, {"quality", "0"}};

// Copies kValid, overwrites or adds the changes, then appends each non-empty field in std::map key
// order. For example, {{"port","0"}} gives
// {"request":"connect","address":"host","port":0,"quality":0,"rsaKey":"","signature":"","username":""}.
// A change to "" drops that field. `extra` is pasted raw before the closing brace, so it must
// begin with a comma.
std::string connectText(const Fields& changes, const std::string& extra = "") {
  Fields fields = kValid;
  for (const auto& change : changes) fields[change.first] = change.second;
  std::string text = R"({"request":"connect")";
  for (const auto& field : fields) {
    if (!field.second.empty()) text += ",\"" + field.first + "\":" + field.second;
  }
  return text + extra + "}";
}

// Builds the expected record through the same setters the handler's result is compared with; the
// key is wrapped in util::WipedString.
nacl::ConnectParams params(const std::string& address, uint16_t port, const std::string& username,
                           const std::string& signature, const std::string& rsaKey, int quality) {
  nacl::ConnectParams p;
  p.setAddress(address);
  p.setPort(port);
  p.setUsername(username);
  p.setSignature(signature);
  p.setRsaKey(util::WipedString(rsaKey));
  p.setQuality(quality);
  return p;
}

struct AcceptedCase {
  const char* label;
  std::string text;
  nacl::ConnectParams expected;
};

TEST(ConnectRequest, AcceptedMessagesConnectOnceWithTheExactParameters) {
  const std::vector<AcceptedCase> cases = {
      {"empty strings", connectText({}), params("host", 5900, "", "", "", 0)},
      {"every field",
       connectText({{"address", R"("10.0.0.1")"},
                    {"username", R"("ann")"},
                    {"signature", R"("ab:cd")"},
                    {"rsaKey", R"("30820\u0000ff")"},
                    {"quality", "3"}}),
       params("10.0.0.1", 5900, "ann", "ab:cd", std::string("30820\0ff", 8), 3)},
      {"port 65535", connectText({{"port", "65535"}}), params("host", 65535, "", "", "", 0)},
      {"port 0", connectText({{"port", "0"}}), params("host", 0, "", "", "", 0)},
      {"port 5900.0", connectText({{"port", "5900.0"}}), params("host", 5900, "", "", "", 0)},
      {"quality 2.0", connectText({{"quality", "2.0"}}), params("host", 5900, "", "", "", 2)},
      {"id, args and unknown fields",
       connectText({}, R"(,"id":7,"args":["other",1],"colour":"blue")"),
       params("host", 5900, "", "", "", 0)},
  };
  for (const AcceptedCase& c : cases) {
    // A fresh harness per case, so the connector's calls never carry over from one case to the
    // next.
    support::PageHarness page;
    const support::Exchange exchange = page.send(c.text);
    // ASSERT rather than EXPECT, so calls[0] is never read from an empty vector.
    ASSERT_EQ(page.connector.calls.size(), 1u) << c.label;
    EXPECT_TRUE(page.connector.calls[0] == c.expected) << c.label;
    // An accepted connect posts nothing to the page, logs no reason and returns 0.
    EXPECT_EQ(exchange.output, "") << c.label;
    EXPECT_TRUE(exchange.reasons.empty()) << c.label;
    EXPECT_EQ(exchange.result, 0) << c.label;
  }
}

struct RefusedCase {
  const char* label;
  std::string text;
  std::string reason;
};

std::string refused(const std::string& reason) {
  return "request \"connect\" refused: " + reason;
}

// "Out of range" and "not an integer" are different reasons: -1 and 65536 are integers outside the
// port range, while 5900.5, a quoted number, true and 2^32 + 5900 are not taken as integers at
// all. The last must not wrap round to 5900. Fields placed inside args are not read, so the first
// missing field, address, is reported.
TEST(ConnectRequest, RefusedMessagesConnectNothingAndLogTheField) {
  const std::string text = R"("text")";
  std::vector<RefusedCase> cases = {
      {"port 65536", connectText({{"port", "65536"}}), refused("\"port\" out of range")},
      {"port -1", connectText({{"port", "-1"}}), refused("\"port\" out of range")},
      {"port 5900.5", connectText({{"port", "5900.5"}}),
       refused("\"port\" missing or not an integer")},
      {"port \"5900\"", connectText({{"port", R"("5900")"}}),
       refused("\"port\" missing or not an integer")},
      {"port true", connectText({{"port", "true"}}), refused("\"port\" missing or not an integer")},
      {"port 2^32 + 5900", connectText({{"port", "4294973196"}}),
       refused("\"port\" missing or not an integer")},
      {"quality 4", connectText({{"quality", "4"}}), refused("\"quality\" out of range")},
      {"quality -1", connectText({{"quality", "-1"}}), refused("\"quality\" out of range")},
      {"quality \"1\"", connectText({{"quality", R"("1")"}}),
       refused("\"quality\" missing or not an integer")},
      {"fields inside args", R"({"request":"connect","id":1,"args":["host",5900,"","","",0]})",
       refused("\"address\" missing or not a string")},
  };
  // Each field missing, then of the wrong type.
  const std::vector<std::pair<std::string, std::string>> wrongTypes = {
      {"address", "1"},       {"port", "null"},         {"username", "[]"},
      {"signature", "false"}, {"rsaKey", R"({"k":1})"}, {"quality", text}};
  // Adds a missing case and a mistyped case for each of the six fields, twelve in all, both with
  // the same reason; port and quality are named as integers and the rest as strings.
  for (const auto& field : wrongTypes) {
    const std::string kind =
        field.first == "port" || field.first == "quality" ? "an integer" : "a string";
    const std::string reason = refused("\"" + field.first + "\" missing or not " + kind);
    cases.push_back({"missing", connectText({{field.first, ""}}), reason});
    cases.push_back({"mistyped", connectText({{field.first, field.second}}), reason});
  }
  // Every refused message connects nothing, posts nothing, logs exactly the one expected reason
  // and returns 1.
  for (const RefusedCase& c : cases) {
    support::PageHarness page;
    const support::Exchange exchange = page.send(c.text);
    EXPECT_TRUE(page.connector.calls.empty()) << c.label << " " << c.text;
    EXPECT_EQ(exchange.output, "") << c.label << " " << c.text;
    EXPECT_EQ(exchange.reasons, std::vector<std::string>{c.reason}) << c.label << " " << c.text;
    EXPECT_EQ(exchange.result, 1) << c.label << " " << c.text;
  }
}

TEST(ConnectRequest, AConnectorThatThrowsIsLoggedAndNeverAnswered) {
  // The connector throws std::bad_alloc on every call, so the handler's failure path is taken
  // after parsing has succeeded.
  class ThrowingConnector : public nacl::Connector {
   public:
    void connect(const nacl::ConnectParams&) override { throw std::bad_alloc(); }
  };
  ThrowingConnector connector;
  support::PageRecorder page;
  nacl::MessageHandler handler(&page);
  handler.addRequestHandler(nacl::ConnectRequestHandler::create(&connector));
  // Capturing starts before the message is handled, so the error line written to stderr is
  // collected.
  testing::internal::CaptureStderr();
  // Even though the message carries an id, the thrown error gives result 1 and exactly one logged
  // reason, and no answer is posted to the page.
  EXPECT_EQ(handler.handleMessage(connectText({}, R"(,"id":1)")), 1);
  EXPECT_EQ(support::errorReasons(testing::internal::GetCapturedStderr()),
            std::vector<std::string>{refused("threw out of memory")});
  EXPECT_TRUE(page.posted.empty());
}

// A default record has an empty address and key, port 0 and quality 0. A copy compares equal to
// its source and unequal to the default, and the copied key still reads "key" through c_str.
TEST(ConnectParams, ADefaultRecordIsEmptyAndCopiesAreEqual) {
  const nacl::ConnectParams empty;
  EXPECT_EQ(empty.getAddress(), "");
  EXPECT_EQ(empty.getPort(), 0);
  EXPECT_TRUE(empty.getRsaKey().empty());
  EXPECT_EQ(empty.getQuality(), 0);
  const nacl::ConnectParams full = params("h", 1, "u", "s", "key", 3);
  const nacl::ConnectParams copy = full;
  EXPECT_TRUE(copy == full);
  EXPECT_FALSE(copy == empty);
  EXPECT_EQ(std::string(copy.getRsaKey().c_str()), "key");
}

}  // namespace

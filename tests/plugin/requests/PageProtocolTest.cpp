// The page protocol end to end through the message handler with the real
// request table: what is dropped, what is answered and how the answer is
// written, and that nothing a page sends gets through the limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/MessageReader.h"
#include "support/plugin/PageHarness.h"

namespace {

using Strings = std::vector<std::string>;

// One message and all it should produce: text is sent as is, output is the exact text written back
// (empty when nothing is written), calls are the manager operations made and reasons the log
// lines.
struct ProtocolCase {
  const char* label;
  std::string text;
  std::string username;  // what getUsername answers
  std::string output;
  Strings calls;
  Strings reasons;
};

// Prefix of the log line for a message rejected before any handler runs.
const char kDropped[] = "message dropped: ";

TEST(PageProtocol, EachMessageGetsItsExactAnswerCallAndLogLine) {
  // Shared middle of a getError request; each id case wraps it in braces with an id of its own.
  const std::string getError = R"("request":"getError","args":[])";
  const std::string getUsername = R"({"request":"getUsername","id":5,"args":[]})";
  const std::vector<ProtocolCase> cases = {
      {"empty", "", "", "", {}, {std::string(kDropped) + "empty"}},
      {"unclosed brace", "{", "", "", {}, {std::string(kDropped) + "not valid JSON"}},
      {"array", "[1,2]", "", "", {}, {std::string(kDropped) + "not an object"}},
      {"bare string", R"("getError")", "", "", {}, {std::string(kDropped) + "not an object"}},
      {"request a number",
       R"({"request":5,"id":1,"args":[]})",
       "",
       "",
       {},
       {std::string(kDropped) + "no request name"}},
      {"request empty",
       R"({"request":"","id":1,"args":[]})",
       "",
       "",
       {},
       {std::string(kDropped) + "no request name"}},
      {"request missing",
       R"({"id":1,"args":[]})",
       "",
       "",
       {},
       {std::string(kDropped) + "no request name"}},
      {"unknown request",
       R"({"request":"getSecret","id":1,"args":[]})",
       "",
       "",
       {},
       {std::string(kDropped) + "no handler for the request"}},
      {"id 3",
       "{" + getError + R"(,"id":3})",
       "",
       "{\"id\":3,\"result\":7,\"type\":\"response\"}\n",
       {"getError()"},
       {}},
      {"id 3.0",
       "{" + getError + R"(,"id":3.0})",
       "",
       "{\"id\":3,\"result\":7,\"type\":\"response\"}\n",
       {"getError()"},
       {}},
      {"id -1",
       "{" + getError + R"(,"id":-1})",
       "",
       "{\"id\":-1,\"result\":7,\"type\":\"response\"}\n",
       {"getError()"},
       {}},
      {"id \"3\"", "{" + getError + R"(,"id":"3"})", "", "", {"getError()"}, {}},
      {"id 3.5", "{" + getError + R"(,"id":3.5})", "", "", {"getError()"}, {}},
      {"id true", "{" + getError + R"(,"id":true})", "", "", {"getError()"}, {}},
      {"id 2^31", "{" + getError + R"(,"id":2147483648})", "", "", {"getError()"}, {}},
      {"id null", "{" + getError + R"(,"id":null})", "", "", {"getError()"}, {}},
      {"no id", "{" + getError + "}", "", "", {"getError()"}, {}},
      {"no args",
       R"({"request":"start","id":1})",
       "",
       "{\"id\":1,\"result\":null,\"type\":\"response\"}\n",
       {},
       {"request \"start\" refused: \"args\" missing or not an array"}},
      {"args not an array",
       R"({"request":"start","id":1,"args":{}})",
       "",
       "{\"id\":1,\"result\":null,\"type\":\"response\"}\n",
       {},
       {"request \"start\" refused: \"args\" missing or not an array"}},
      {"start",
       R"({"request":"start","id":1,"args":[]})",
       "",
       "{\"id\":1,\"result\":null,\"type\":\"response\"}\n",
       {"start()"},
       {}},
      {"non-ASCII answer",
       getUsername,
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "{\"id\":5,\"result\":\"caf\\u00e9 \\u20ac \\ud83d\\ude00\",\"type\":\"response\"}\n",
       {"getUsername()"},
       {}},
      {"invalid UTF-8 answer",
       getUsername,
       "a\xFF"
       "b\xC3",
       "{\"id\":5,\"result\":\"a\\ufffdb\\ufffd\",\"type\":\"response\"}\n",
       {"getUsername()"},
       {}},
      {"control characters and quotes",
       getUsername,
       std::string("q\"\\\n\x01\0z", 7),
       "{\"id\":5,\"result\":\"q\\\"\\\\\\n\\u0001\\u0000z\",\"type\":\"response\"}\n",
       {"getUsername()"},
       {}},
      {"comments and white space",
       "// page\n{ \"request\" : \"getError\", /* why */ \"id\" : 3, \"args\" : [ ] }\n",
       "",
       "{\"id\":3,\"result\":7,\"type\":\"response\"}\n",
       {"getError()"},
       {}},
  };
  // A fresh harness per case, so no case sees another's calls or log lines.
  for (const ProtocolCase& c : cases) {
    support::PageHarness page;
    // Only the getUsername cases need this value; the others leave it empty.
    page.manager->username = c.username;
    const support::Exchange exchange = page.send(c.text);
    EXPECT_EQ(exchange.output, c.output) << c.label;
    EXPECT_EQ(exchange.calls, c.calls) << c.label;
    EXPECT_EQ(exchange.reasons, c.reasons) << c.label;
  }
}

// Arrays nested `depth` deep, the outermost holding "request".
std::string nestedIn(const std::string& request, int depth) {
  // The object counts as one level, so depth - 1 arrays inside it make exactly depth; for depth 3
  // the text ends ,"x":[[]]}.
  return "{" + request + R"(,"x":)" + std::string(static_cast<size_t>(depth - 1), '[') +
         std::string(static_cast<size_t>(depth - 1), ']') + "}";
}

// `text` padded with spaces inside the object to exactly `size` bytes.
std::string paddedTo(const std::string& text, size_t size) {
  std::string padded = text;
  // The spaces go right after the opening brace, where JSON allows white space, so the text stays
  // a valid request of exactly size bytes.
  padded.insert(1, size - text.size(), ' ');
  return padded;
}

// A message that must be dropped or refused, and the one log line it must leave.
struct HostileCase {
  const char* label;
  std::string text;
  std::string reason;
};

TEST(PageProtocol, HostileMessagesAreDroppedWithOneLineAndTheNextIsAnswered) {
  const std::string getError = R"("request":"getError","id":1,"args":[])";
  const std::string valid = "{" + getError + "}";
  const std::vector<HostileCase> cases = {
      {"1 MiB + 1", paddedTo(valid, nacl::kMaxMessageBytes + 1),
       std::string(kDropped) + "longer than the limit"},
      {"100,000 [", std::string(100000, '['),
       std::string(kDropped) + "nested deeper than the limit"},
      {"100,000 [ in an unclosed string", "{" + getError + R"(,"s":")" + std::string(100000, '['),
       std::string(kDropped) + "not valid JSON"},
      {"one past the nesting bound", nestedIn(getError, nacl::kMaxMessageDepth + 1),
       std::string(kDropped) + "nested deeper than the limit"},
      {"deep args",
       R"({"request":"start","id":1,"args":)" + std::string(nacl::kMaxMessageDepth, '[') +
           std::string(nacl::kMaxMessageDepth, ']') + "}",
       std::string(kDropped) + "nested deeper than the limit"},
      {"10 MB string",
       R"({"request":"sendClipboardText","id":1,"args":[")" + std::string(10 * 1000 * 1000, 'x') +
           "\"]}",
       std::string(kDropped) + "longer than the limit"},
      {"NUL then text after the object", valid + std::string("\0{}", 3),
       std::string(kDropped) + "holds a NUL byte"},
      {"NUL in the name", std::string("{\"request\":\"getError\0\",\"id\":1,\"args\":[]}", 37),
       std::string(kDropped) + "holds a NUL byte"},
      {"escaped NUL in the name", R"({"request":"getError\u0000","id":1,"args":[]})",
       std::string(kDropped) + "no handler for the request"},
      {"trailing text", valid + " {}", std::string(kDropped) + "not valid JSON"},
      {"unclosed comment after", valid + " /* ", std::string(kDropped) + "not valid JSON"},
      {"duplicate request", R"({"request":"start","request":"getError","id":1,"args":[]})",
       std::string(kDropped) + "not valid JSON"},
      {"duplicate args", R"({"request":"start","id":1,"args":[],"args":[]})",
       std::string(kDropped) + "not valid JSON"},
      {"1e400", R"({"request":"setQuality","id":1,"args":[1e400]})",
       std::string(kDropped) + "not valid JSON"},
      {"-1e400 as id", R"({"request":"getError","id":-1e400,"args":[]})",
       std::string(kDropped) + "not valid JSON"},
      {"a bare number with a plus sign", "+6", std::string(kDropped) + "not valid JSON"},
      {"an id with a plus sign", R"({"request":"getError","id":+1,"args":[]})",
       std::string(kDropped) + "not valid JSON"},
      {"byte-order mark", "\xEF\xBB\xBF" + valid, std::string(kDropped) + "not valid JSON"},
      {"trailing comma", R"({"request":"getError","id":1,"args":[],})",
       std::string(kDropped) + "not valid JSON"},
      {"connect without address",
       R"({"request":"connect","port":1,"username":"u","signature":"s","rsaKey":"k","quality":1})",
       "request \"connect\" refused: \"address\" missing or not a string"},
      {"connect with the port as text",
       R"({"request":"connect","address":"h","port":"1","username":"u","signature":"s","rsaKey":"k","quality":1})",
       "request \"connect\" refused: \"port\" missing or not an integer"},
  };
  for (const HostileCase& c : cases) {
    support::PageHarness page;
    const support::Exchange exchange = page.send(c.text);
    EXPECT_EQ(exchange.output, "") << c.label;
    EXPECT_TRUE(exchange.calls.empty()) << c.label;
    // The connect messages carry named fields instead of args. A bad field refuses them before the
    // connector is reached, so its call list stays empty, and with no id they get no answer.
    EXPECT_TRUE(page.connector.calls.empty()) << c.label;
    EXPECT_EQ(exchange.reasons, std::vector<std::string>{c.reason}) << c.label;
    // Every message here, dropped or refused, makes send return 1.
    EXPECT_EQ(exchange.result, 1) << c.label;
    // The same harness then answers a valid getError, which shows the drop left the handler able
    // to serve the next message.
    EXPECT_EQ(page.send(valid).output, "{\"id\":1,\"result\":7,\"type\":\"response\"}\n")
        << c.label;
  }
}

TEST(PageProtocol, TheLimitsThemselvesAreAccepted) {
  const std::string getError = R"("request":"getError","id":1,"args":[])";
  // One getError answer for every case; each text sits exactly on a limit or holds look-alike
  // characters that must not count.
  const std::string answer = "{\"id\":1,\"result\":7,\"type\":\"response\"}\n";
  // 1E+0 is an id equal to 1 and is echoed as 1; the plus inside the string is plain text. In the
  // last case the escaped quote keeps the first string open, and "\\" is a string ending in one
  // backslash, so its closing quote is real. The brackets in strings, in the block comment and in
  // the trailing line comment add no depth.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"exactly 1 MiB", paddedTo("{" + getError + "}", nacl::kMaxMessageBytes)},
      {"nesting at the bound", nestedIn(getError, nacl::kMaxMessageDepth)},
      {"an exponent with a plus sign", R"({"request":"getError","id":1E+0,"args":[],"x":"+"})"},
      {"brackets inside strings and comments",
       "{" + getError + R"(,"s":"[[[[\"[[[[", /* [[[[ */ "t":"\\"} // [[[[)"},
  };
  for (const auto& c : cases) {
    support::PageHarness page;
    const support::Exchange exchange = page.send(c.second);
    EXPECT_EQ(exchange.output, answer) << c.first;
    // No log line at all: a message that only reaches a limit is not reported.
    EXPECT_TRUE(exchange.reasons.empty()) << c.first;
  }
}

}  // namespace

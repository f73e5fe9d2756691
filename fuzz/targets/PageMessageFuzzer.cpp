// Page messages: the message handler with "connect" and the 22 session
// requests registered over a scripted session manager, as the module serves
// them.
//
// Input: U8 (mod 5: what the session manager's next operation throws:
// nothing, util::Exception, util::Assertion, std::bad_alloc, another
// std::exception), then the message text.
//
// Checked: handleMessage never throws and returns 0 or 1; at most one text
// is posted, and it is a response: compact JSON that reads back as
// {"id", "result", "type": "response"} with the request's own integral id,
// written exactly as the library's writer writes it, with a line feed; a
// message the handler reads is one the library's own reader also reads,
// to the same values (the handler is only ever stricter); "connect" never
// answers.
#include <json/reader.h>
#include <json/writer.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "messages/MessageReader.h"
#include "messages/RefusalLog.h"
#include "support/plugin/PageHarness.h"

namespace {

void quiet(const char*, int, const char*, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const nacl::RefusalSink unused = nacl::setRefusalSink(quiet);
  (void)unused;
  static support::PageHarness page;

  fuzz::FuzzInput input(data, size);
  const uint8_t mode = input.u8() % 5;
  const fuzz::Bytes bytes = input.rest();
  const std::string text(bytes.begin(), bytes.end());

  using Throw = support::FakeSessionManager::Throw;
  const Throw throws[] = {Throw::kNothing, Throw::kUtilException, Throw::kUtilAssertion,
                          Throw::kBadAlloc, Throw::kRuntimeError};
  page.manager->throwNext = throws[mode];
  page.manager->recording = false;

  support::Exchange exchange;
  try {
    exchange = page.send(text, false);
  } catch (...) {
    FUZZ_CHECK(!"handleMessage threw");
  }
  FUZZ_CHECK(exchange.result == 0 || exchange.result == 1);
  FUZZ_CHECK(page.page.posted.size() <= 1);

  // What the handler reads, the library's own reader reads the same way.
  Json::Value strict;
  static nacl::MessageReader reader;
  const char* reason = nullptr;
  const bool read = reader.read(text, &strict, &reason);
  Json::Value lenient;
  if (read) {
    FUZZ_CHECK(Json::Reader().parse(text.data(), text.data() + text.size(), lenient, true));
    // Same text written back (one stores a large positive integer as
    // unsigned, the other as signed; both read it as the same number).
    FUZZ_CHECK(Json::FastWriter().write(lenient) == Json::FastWriter().write(strict));
  } else {
    FUZZ_CHECK(page.page.posted.empty());
    FUZZ_CHECK(page.connector.calls.empty());
  }

  if (!page.page.posted.empty()) {
    const std::string& posted = page.page.posted[0];
    Json::Value response;
    FUZZ_CHECK(Json::Reader().parse(posted, response, false));
    FUZZ_CHECK(Json::FastWriter().write(response) == posted);
    FUZZ_CHECK(response.isObject() && response.size() == 3);
    FUZZ_CHECK(response["type"] == "response" && response.isMember("result"));
    FUZZ_CHECK(read && strict.isObject() && strict["id"].isInt());
    FUZZ_CHECK(response["id"].isInt() && response["id"].asInt() == strict["id"].asInt());
    FUZZ_CHECK(strict["request"] != "connect");
  }
  return 0;
}

// A page request through the message handler and back as response text
// ("sendMouseEvent", the most frequent, and the getter "getQuality"), to a
// session manager that does nothing, beside the limit: the JSON library
// parsing the same request text and writing the same response alone.
#include <benchmark/benchmark.h>
#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <string>

#include "messages/MessageHandler.h"
#include "messages/MessageSender.h"
#include "requests/SessionManagerRequests.h"
#include "support/plugin/FakeSessionManager.h"

namespace {

const char kMouse[] = R"({"request":"sendMouseEvent","id":12,"args":[640,480,1]})";
const char kMouseAnswer[] = "{\"id\":12,\"result\":null,\"type\":\"response\"}\n";
const char kQuality[] = R"({"request":"getQuality","id":13,"args":[]})";
const char kQualityAnswer[] = "{\"id\":13,\"result\":2,\"type\":\"response\"}\n";

class DiscardingSender : public nacl::MessageSender {
 public:
  // DoNotOptimize on the text keeps the response's construction from being dropped, and the count
  // is checked by throughHandler.
  void postMessage(const std::string& text) override {
    benchmark::DoNotOptimize(text.data());
    ++posted;
  }
  long posted = 0;
};

// Runs one request text through a real MessageHandler wired to a FakeSessionManager, so the time
// covers parsing, dispatch, the manager call and posting the response. After the loop, the
// iteration count must equal both the number of posts and the manager's call count, so each
// handled request has to produce exactly one posted message and one manager call.
void throughHandler(benchmark::State& state, const std::string& request) {
  DiscardingSender page;
  auto manager = std::make_shared<support::FakeSessionManager>();
  manager->recording = false;
  nacl::MessageHandler handler(&page);
  nacl::registerSessionManagerRequests(handler, manager);
  for (auto _ : state) {
    benchmark::DoNotOptimize(handler.handleMessage(request));
  }
  if (page.posted != state.iterations() || manager->callCount != state.iterations()) {
    state.SkipWithError("a request was not answered");
  }
}

// The answer is parsed into a Json::Value once, before the loop, so each turn times only parsing
// the request and writing an already built response. This is the JSON work the handler cannot
// avoid. The result of the setup parse is not checked.
void jsonAlone(benchmark::State& state, const std::string& request, const std::string& answer) {
  Json::Value response;
  Json::Reader().parse(answer, response);
  Json::Reader reader;
  Json::FastWriter writer;
  for (auto _ : state) {
    Json::Value parsed;
    // Parsing from the begin/end pointer pair reads the request's bytes directly, without building
    // another string each turn.
    benchmark::DoNotOptimize(reader.parse(request.data(), request.data() + request.size(), parsed));
    std::string text = writer.write(response);
    benchmark::DoNotOptimize(text.data());
  }
}

void BM_HandleMessage_SendMouseEvent(benchmark::State& state) {
  throughHandler(state, kMouse);
}
BENCHMARK(BM_HandleMessage_SendMouseEvent);

void BM_JsonParseWrite_SendMouseEvent(benchmark::State& state) {
  jsonAlone(state, kMouse, kMouseAnswer);
}
BENCHMARK(BM_JsonParseWrite_SendMouseEvent);

void BM_HandleMessage_GetQuality(benchmark::State& state) {
  throughHandler(state, kQuality);
}
BENCHMARK(BM_HandleMessage_GetQuality);

void BM_JsonParseWrite_GetQuality(benchmark::State& state) {
  jsonAlone(state, kQuality, kQualityAnswer);
}
BENCHMARK(BM_JsonParseWrite_GetQuality);

}  // namespace

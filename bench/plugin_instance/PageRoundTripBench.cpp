// A page getter's whole round trip with one live session: "getQuality"
// handed to the instance, read, routed to the session-manager adaptor, asked
// of the session on its thread, answered, written as a response and
// delivered to the page; beside its floor, the bare hop from the main thread
// to another thread and back.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>

#include "browser/Browser.h"
#include "browser/Page.h"
#include "common/BareHop.h"
#include "instance/ViewerInstance.h"
#include "instance/ViewerModule.h"
#include "support/sdk/FakeEngine.h"

namespace {

class CountingPage : public browser::Page {
 public:
  void onMessage(const pp::Var& message) override {
    const std::string& text = message.string_value();
    if (text.find("\"type\":\"response\"") != std::string::npos) {
      ++responses;
      last = text;
    }
  }
  void onFlush(const pp::Surface&, pp::FlushCompletion) override {}
  std::size_t responses = 0;
  std::string last;
};

void BM_GetQualityPageRoundTrip(benchmark::State& state) {
  support::FakeEngine engine;
  CountingPage page;
  browser::Browser browser;
  nacl::InstanceOptions options;
  options.sessionManager.initialize = &support::FakeEngine::initialize;
  if (!browser.loadModule([&] { return new nacl::ViewerModule(options); })) {
    state.SkipWithError("module not loaded");
    return;
  }
  const PP_Instance handle = browser.createInstance(page);
  if (handle == 0) {
    state.SkipWithError("no instance");
    return;
  }
  browser.postMessage(handle, R"({"request":"connect","address":"host","port":5900,)"
                              R"("username":"","signature":"","rsaKey":"","quality":2})");
  browser.pumpUntilIdle();
  pp::Instance& instance = *browser.instance(handle);
  const pp::Var request(std::string(R"({"request":"getQuality","id":1,"args":[]})"));
  for (auto _ : state) {
    instance.HandleMessage(request);
    browser.pumpUntilIdle();
  }
  if (page.responses != static_cast<std::size_t>(state.iterations()) ||
      page.last.compare(0, 17, "{\"id\":1,\"result\":") != 0) {
    state.SkipWithError(("unexpected answer " + page.last).c_str());
  }
  state.SetItemsProcessed(state.iterations());
  browser.destroyInstance(handle);
  browser.pumpUntilIdle();
}
BENCHMARK(BM_GetQualityPageRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor.
void BM_BareMainSessionMainHop(benchmark::State& state) {
  benchcommon::bareConditionVariableHop(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareMainSessionMainHop)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

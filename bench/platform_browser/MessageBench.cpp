// Messages from an instance to its page, per message, beside a bare post of
// a call to the loop (the limit: what any loop hop costs).
//   BM_PostMessageToPage  PostMessage of a short string value (shared, not
//                         copied), then the loop delivering each to the page.
//   BM_BareLoopPost       a call that bumps a counter, posted and run.
// Both post a batch of 1000 and run the loop until idle.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "browser/Browser.h"
#include "pp/Instance.h"
#include "pp/MainLoop.h"
#include "pp/Var.h"
#include "support/browser/ScriptedModule.h"

namespace {

constexpr int kBatch = 1000;

class CountingPage : public browser::Page {
 public:
  void onMessage(const pp::Var& message) override { bytes += message.string_value().size(); }
  void onFlush(const pp::Surface&, pp::FlushCompletion) override {}
  std::uint64_t bytes = 0;
};

void BM_PostMessageToPage(benchmark::State& state) {
  support::ModuleScript script;
  CountingPage page;
  browser::Browser browser;
  browser.loadModule([&] { return new support::ScriptedModule(script); });
  pp::Instance* instance = browser.instance(browser.createInstance(page));
  const pp::Var message("{\"type\":\"callback\",\"name\":\"onRegionUpdated\",\"args\":[0,0,64,64]}");
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) instance->PostMessage(message);
    browser.pumpUntilIdle();
  }
  benchmark::DoNotOptimize(page.bytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch);
}
BENCHMARK(BM_PostMessageToPage);

void BM_BareLoopPost(benchmark::State& state) {
  pp::MainLoop loop;
  std::uint64_t ran = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) loop.post([&ran](std::int32_t) { ++ran; });
    loop.runUntilIdle();
  }
  benchmark::DoNotOptimize(ran);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch);
}
BENCHMARK(BM_BareLoopPost);

}  // namespace

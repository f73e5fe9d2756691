// A session's report to an application delegate: the call is built (the
// delegate held weakly, the values copied), handed to the main-thread
// dispatcher by the delivery step, and run by the main loop, which locks the
// delegate and calls it. Beside it, the limit: posting a runnable that does
// nothing through the same dispatcher and loop. Each iteration posts a batch
// of 64 calls from the loop's own thread and runs the loop until idle.
//   BM_RegionUpdateCall   onRegionUpdate with four 16-bit values
//   BM_LogCall            onLog with two strings copied
//   BM_EmptyRunnable      a new do-nothing runnable, dispatched and run
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "session/DelegateCall.h"
#include "session/SessionFrameBufferDelegate.h"
#include "session/SessionLogDelegate.h"
#include "support/pp/PluginHost.h"
#include "thread/nacl/MainThreadDispatcher.h"

namespace {

constexpr int kBatch = 64;

class Delegate : public viewer::SessionFrameBufferDelegate, public viewer::SessionLogDelegate {
 public:
  std::string getTypeName() const override { return "Delegate"; }
  void onDelegateAdded(const viewer::WeakSessionManager&, int) override {}
  CallbackThread getCallbackThread() override { return MainThread; }
  void onRegionUpdate(const viewer::WeakSessionManager&, int handle, short x, short y, short w,
                      short h) override {
    sum += handle + x + y + w + h;
  }
  void onSizeChange(const viewer::WeakSessionManager&, int, unsigned short,
                    unsigned short) override {}
  void onLog(const viewer::WeakSessionManager&, int, const std::string& category, unsigned int,
             const std::string& text) override {
    sum += static_cast<long>(category.size() + text.size());
  }
  long sum = 0;
};

class NoOp : public thread::Runnable {
 public:
  void run() override {}
};

// Posts kBatch calls made by `makeCall` to `delegate` per iteration, then
// runs the loop until idle.
template <class D, class MakeCall>
void benchCalls(benchmark::State& state, const std::shared_ptr<Delegate>& delegate,
                MakeCall makeCall) {
  support::PluginHost host;
  thread::MainThreadDispatcher dispatcher;
  const std::weak_ptr<D> weak = delegate;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) viewer::DelegateCall::runTask(weak, makeCall(weak), dispatcher);
    host.drain();
  }
  benchmark::DoNotOptimize(delegate->sum);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_RegionUpdateCall(benchmark::State& state) {
  const viewer::WeakSessionManager manager;
  benchCalls<viewer::SessionFrameBufferDelegate>(
      state, std::make_shared<Delegate>(),
      [&](const std::weak_ptr<viewer::SessionFrameBufferDelegate>& weak) {
        return viewer::DelegateCall::regionUpdate(weak, manager, 1, 10, 20, 100, 50);
      });
}
BENCHMARK(BM_RegionUpdateCall);

void BM_LogCall(benchmark::State& state) {
  const viewer::WeakSessionManager manager;
  const std::string category = "Session State Change";
  const std::string text = "StatePreparingDesktop -> StateConnected";
  benchCalls<viewer::SessionLogDelegate>(
      state, std::make_shared<Delegate>(),
      [&](const std::weak_ptr<viewer::SessionLogDelegate>& weak) {
        return viewer::DelegateCall::log(weak, manager, 1, category, 0, text);
      });
}
BENCHMARK(BM_LogCall);

void BM_EmptyRunnable(benchmark::State& state) {
  support::PluginHost host;
  thread::MainThreadDispatcher dispatcher;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      const std::shared_ptr<thread::Runnable> runnable = std::make_shared<NoOp>();
      dispatcher.dispatch(runnable);
    }
    host.drain();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EmptyRunnable);

}  // namespace

// An update's end reaching the application: the engine's viewer thread (here
// the bench thread) reports the changed box to the session, which queues its
// region task without waiting; the session thread runs it, tells the
// frame-buffer delegate through the main-thread dispatcher, and the main loop
// (pumped by the bench thread) calls the delegate. Beside it, the limit: the
// same two hops with nothing in them, a bare task posted to an executor that
// dispatches an empty runnable to the same loop. One iteration is one update
// per session (1 or 4 sessions), run to the delegate; a desktop updating 60
// times a second leaves 16.7 ms per update.
//   BM_UpdateToDelegate/N   regionUpdateEnd -> onRegionUpdate on the loop
//   BM_TaskHopThenLoopHop/N task post -> dispatch -> runnable on the loop
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "sdk/Viewer.h"
#include "sdk/ViewerSDK.h"
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "session/object/Session.h"
#include "session/SessionFrameBufferDelegate.h"
#include "support/pp/PluginHost.h"
#include "support/sdk/FakeEngine.h"
#include "support/thread/ArgumentTasks.h"
#include "thread/Limits.h"
#include "thread/nacl/MainThreadDispatcher.h"

namespace {

using viewer::SessionTaskArgument;
using Executor = viewer::SessionTaskExecutor;

const QovPixelFormat kFormat32 = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};

class Delegate : public viewer::SessionFrameBufferDelegate {
 public:
  explicit Delegate(std::atomic<long>& heard) : mHeard(heard) {}
  std::string getTypeName() const override { return "Delegate"; }
  void onDelegateAdded(const viewer::WeakSessionManager&, int) override {}
  CallbackThread getCallbackThread() override { return MainThread; }
  void onRegionUpdate(const viewer::WeakSessionManager&, int, short, short, short,
                      short) override {
    ++mHeard;
  }
  void onSizeChange(const viewer::WeakSessionManager&, int, unsigned short,
                    unsigned short) override {}

 private:
  std::atomic<long>& mHeard;
};

class Counting : public thread::Runnable {
 public:
  explicit Counting(std::atomic<long>& heard) : mHeard(heard) {}
  void run() override { ++mHeard; }

 private:
  std::atomic<long>& mHeard;
};

// A started executor whose argument is empty (a bare hop) or `session`.
std::unique_ptr<Executor> startedExecutor(const SessionTaskArgument& session = nullptr) {
  auto executor = std::make_unique<Executor>(thread::kSessionTaskQueueCapacity);
  executor->start();
  executor->runTaskAndWait(support::SetArgumentTask<SessionTaskArgument>(session));
  return executor;
}

void BM_UpdateToDelegate(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  support::PluginHost host;
  support::FakeEngine engine;
  viewer::ViewerSDK sdk(&support::FakeEngine::initialize);
  std::atomic<long> heard{0};
  const auto delegate = std::make_shared<Delegate>(heard);
  const auto buffer = std::make_shared<viewer::ViewerNativeFrameBuffer>(kFormat32);
  buffer->resize(640, 480);
  std::vector<std::unique_ptr<Executor>> executors;
  std::vector<std::shared_ptr<viewer::Session>> all;
  std::vector<std::shared_ptr<viewer::Viewer>> viewers;
  for (int i = 0; i < sessions; ++i) {
    executors.push_back(std::make_unique<Executor>(thread::kSessionTaskQueueCapacity));
    auto session = viewer::Session::create(
        i + 1, executors.back().get(),
        std::make_shared<thread::Future<void>>(thread::Mutex(), thread::ConditionVariable()), &sdk,
        viewer::WeakSessionManager());
    executors.back()->start();
    executors.back()->runTaskAndWait(support::SetArgumentTask<SessionTaskArgument>(session));
    executors.back()->runTaskAndWait(support::BodyTask<SessionTaskArgument>(
        [&](SessionTaskArgument& s) {
          s->setup();
          s->addDelegate(std::weak_ptr<viewer::SessionFrameBufferDelegate>(delegate));
        }));
    viewers.push_back(sdk.viewerCreate(buffer, session.get()));
    all.push_back(session);
  }
  const QovRectangle box = {10, 20, 110, 70};
  long expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < sessions; ++i) all[i]->regionUpdateEnd(*viewers[i], box);
    expected += sessions;
    host.pumpUntil([&] { return heard.load() >= expected; });
  }
  state.SetItemsProcessed(state.iterations() * sessions);
  viewers.clear();
  all.clear();
  for (auto& executor : executors) {
    executor->runTaskPtr(std::make_shared<support::BodyTask<SessionTaskArgument>>(
                             [](SessionTaskArgument& s) { s->stop(); }),
                         thread::kNoLimit);
    executor->join();
  }
}
BENCHMARK(BM_UpdateToDelegate)->Arg(1)->Arg(4)->UseRealTime();

void BM_TaskHopThenLoopHop(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  support::PluginHost host;
  std::atomic<long> heard{0};
  thread::MainThreadDispatcher dispatcher;
  std::vector<std::unique_ptr<Executor>> executors;
  for (int i = 0; i < sessions; ++i) executors.push_back(startedExecutor());
  long expected = 0;
  for (auto _ : state) {
    for (auto& executor : executors) {
      executor->postTaskPtr(std::make_shared<support::BodyTask<SessionTaskArgument>>(
          [&](SessionTaskArgument&) { dispatcher.dispatch(std::make_shared<Counting>(heard)); }));
    }
    expected += sessions;
    host.pumpUntil([&] { return heard.load() >= expected; });
  }
  state.SetItemsProcessed(state.iterations() * sessions);
}
BENCHMARK(BM_TaskHopThenLoopHop)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace

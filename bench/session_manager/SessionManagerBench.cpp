// The manager's two hot paths, each beside its limit in the same run:
//   - a key event broadcast to one session (the lock, the choice of target,
//     the task copied and posted, run on the session's thread) beside a bare
//     executor post of the same task, with the same limit, on an executor
//     with the same clock: all that differs is the manager's part. Per event
//     over a batch, the batch ending once a task queued behind it has run
//     (a getter's round trip on one side, a waited task on the other);
//   - a getter's round trip (future, post, run on the session's thread,
//     answer, wake-up) beside the bare hop to another thread and back.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/BareHop.h"
#include "manager/ManagerTask.h"
#include "manager/SessionManager.h"
#include "manager/SetupTask.h"
#include "session/ZombieSession.h"
#include "thread/Clock.h"
#include "thread/Limits.h"
#include "thread/TimeoutException.h"
#include "thread/task/TaskExecutor.h"

namespace {

using viewer::SessionManager;
using viewer::SessionTask;
using viewer::SessionTaskArgument;
using viewer::SessionTaskExecutor;

constexpr int kBatch = 100000;

// A session that ignores every command and answers from empty values; its
// stop ends its thread's loop as a live session's does.
class InertSession : public viewer::ZombieSession {
 public:
  explicit InertSession(std::weak_ptr<SessionTaskExecutor> executor)
      : mExecutor(std::move(executor)) {}
  void stop() override {
    if (const auto executor = mExecutor.lock()) viewer::TearDownTask::queueWithStop(*executor);
  }

 private:
  const std::weak_ptr<SessionTaskExecutor> mExecutor;
};

std::shared_ptr<SessionManager> managerWithOneSession() {
  SessionManager::Options options;
  options.sessionFactory = [](const SessionManager::SessionParts& parts) {
    return std::make_shared<InertSession>(parts.executor);
  };
  auto manager = SessionManager::create(options);
  manager->createSession();
  return manager;
}

void BM_KeyEventBroadcastToOneSession(benchmark::State& state) {
  const auto manager = managerWithOneSession();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) manager->sendKeyEvent(0x61u + (i & 15), 3, 1);
    benchmark::DoNotOptimize(manager->getState(1));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_KeyEventBroadcastToOneSession)->Unit(benchmark::kMillisecond)->UseRealTime();

class EmptyTask : public SessionTask {
 public:
  std::string getTypeName() const override { return "EmptyTask"; }
  void run(SessionTaskArgument&) override {}
};

// How long the manager lets a key event wait for room in a session's queue.
constexpr std::uint32_t kKeyEventLimitMs = 100;

// The limit: the same number of key event tasks (same size, same allocation,
// same run on a session that ignores them) posted straight to an executor.
void BM_BareExecutorPost(benchmark::State& state) {
  SessionTaskExecutor executor(thread::kSessionTaskQueueCapacity, thread::Clock::monotonic());
  executor.start();
  executor.runTaskAndWait(viewer::SetupTask(viewer::ZombieSession::create()));
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      try {
        executor.runTaskPtr(std::make_shared<viewer::SendKeyEventTask>(0x61u + (i & 15), 3),
                            kKeyEventLimitMs);
      } catch (const thread::TimeoutException&) {
        // Dropped, as the manager drops a key event that finds no room.
      }
    }
    executor.runTaskAndWait(EmptyTask());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  executor.stop();
  executor.join();
}
BENCHMARK(BM_BareExecutorPost)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetterRoundTrip(benchmark::State& state) {
  const auto manager = managerWithOneSession();
  for (auto _ : state) benchmark::DoNotOptimize(manager->getQuality(1));
}
BENCHMARK(BM_GetterRoundTrip)->UseRealTime();

// The limit.
void BM_BareHop(benchmark::State& state) { benchcommon::bareConditionVariableHop(state); }
BENCHMARK(BM_BareHop)->UseRealTime();

}  // namespace

// Every page command reaches its session as a task on the session's queue:
// a command task built, posted to the session's executor and run there
// against the session, beside the limit, a bare executor post of an empty
// task made the same way. Each figure is per task over a batch; the batch
// ends when a waited-for task behind it has run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "manager/ManagerTask.h"
#include "manager/SetupTask.h"
#include "session/ZombieSession.h"
#include "thread/Limits.h"
#include "thread/task/TaskExecutor.h"

namespace {

using viewer::SessionTask;
using viewer::SessionTaskArgument;
using viewer::SessionTaskExecutor;

constexpr int kBatch = 100000;

class EmptyTask : public SessionTask {
 public:
  std::string getTypeName() const override { return "EmptyTask"; }
  void run(SessionTaskArgument&) override {}
};

// Posts batches of tasks from `makeTask` to an executor whose session (a
// zombie) ignores every command, so the figure is the task's own path.
template <class MakeTask>
void postBatches(benchmark::State& state, MakeTask makeTask) {
  SessionTaskExecutor executor(thread::kSessionTaskQueueCapacity);
  executor.start();
  executor.runTaskAndWait(viewer::SetupTask(viewer::ZombieSession::create()));
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) executor.runTaskPtr(makeTask(i), thread::kNoLimit);
    executor.runTaskAndWait(EmptyTask());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  executor.stop();
  executor.join();
}

void BM_KeyEventTaskPostedAndRun(benchmark::State& state) {
  postBatches(state, [](int i) -> std::shared_ptr<SessionTask> {
    return std::make_shared<viewer::SendKeyEventTask>(0x61u + (i & 15), 3);
  });
}
BENCHMARK(BM_KeyEventTaskPostedAndRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// The limit.
void BM_EmptyTaskPostedAndRun(benchmark::State& state) {
  postBatches(state, [](int) -> std::shared_ptr<SessionTask> {
    return std::make_shared<EmptyTask>();
  });
}
BENCHMARK(BM_EmptyTaskPostedAndRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

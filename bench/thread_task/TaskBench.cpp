// Every operation on a session is a task on a bounded queue, and the page's
// getters wait on futures, so both sit on the browser's main thread.
//   - Getter round trip: post a FutureCallableTask from this thread, the
//     executor's thread runs it, this thread reads the value (µs per getter),
//     beside a bare std::mutex/std::condition_variable hand-off as the limit.
//   - Queue throughput with one producer and one consumer, beside a
//     std::mutex/std::deque bounded queue as the limit; and the executor's
//     whole posting path (runTaskPtr of a no-op task).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "thread/Limits.h"
#include "thread/task/CallableTask.h"
#include "thread/task/FutureCallableTask.h"
#include "thread/task/TaskExecutor.h"
#include "thread/task/ThreadsafeBoundedQueue.h"

namespace {

struct Session {
  std::uint32_t quality = 3;
};
using Argument = std::shared_ptr<Session>;

class SetupTask : public thread::Task<Argument> {
 public:
  explicit SetupTask(Argument session) : mSession(std::move(session)) {}
  std::string getTypeName() const override { return "SetupTask"; }
  void run(Argument& argument) override { argument = mSession; }

 private:
  Argument mSession;
};

class GetQualityTask : public thread::CallableTask<Argument, std::uint32_t> {
 public:
  std::string getTypeName() const override { return "GetPropertyTask"; }
  std::uint32_t call(Argument& session) override { return session->quality; }
};

class NoOpTask : public thread::Task<Argument> {
 public:
  std::string getTypeName() const override { return "NoOpTask"; }
  void run(Argument&) override {}
};

void BM_GetterRoundTrip(benchmark::State& state) {
  thread::TaskExecutor<Argument> executor(thread::kSessionTaskQueueCapacity);
  executor.start();
  executor.runTaskAndWait(SetupTask(std::make_shared<Session>()));
  thread::Mutex mutex;  // the manager's, lent to every getter's future
  thread::ConditionVariable condition;
  for (auto _ : state) {
    auto future = std::make_shared<thread::Future<std::uint32_t>>(mutex, condition);
    executor.callTaskPtr(
        std::make_shared<thread::FutureCallableTask<Argument, std::uint32_t, GetQualityTask>>(
            GetQualityTask(), future),
        future);
    benchmark::DoNotOptimize(future->getValue(0));
  }
  executor.stop();
  executor.join();
}
BENCHMARK(BM_GetterRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The limit: one request and one answer through a bare mutex and condition.
void BM_StdHandOffRoundTrip(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable condition;
  std::uint64_t requests = 0, answers = 0;
  bool done = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      condition.wait(lock, [&] { return done || requests > answers; });
      if (done) return;
      ++answers;
      condition.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mutex);
    ++requests;
    condition.notify_all();
    condition.wait(lock, [&] { return answers == requests; });
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    condition.notify_all();
  }
  worker.join();
}
BENCHMARK(BM_StdHandOffRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr int kBatch = 100000;

void BM_QueueOneProducerOneConsumer(benchmark::State& state) {
  using Queue = thread::ThreadsafeBoundedQueue<std::shared_ptr<int>>;
  Queue queue(thread::kSessionTaskQueueCapacity);
  const auto element = std::make_shared<int>(1);
  for (auto _ : state) {
    std::thread producer([&] {
      for (int i = 0; i < kBatch; ++i) queue.push(element, thread::kNoLimit);
    });
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(queue.pop());
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_QueueOneProducerOneConsumer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The limit: the textbook bounded queue over std::mutex and std::deque.
class StdBoundedQueue {
 public:
  explicit StdBoundedQueue(std::size_t capacity) : mCapacity(capacity) {}
  void push(std::shared_ptr<int> element) {
    std::unique_lock<std::mutex> lock(mMutex);
    mNotFull.wait(lock, [&] { return mItems.size() < mCapacity; });
    mItems.push_back(std::move(element));
    if (mItems.size() == 1) mNotEmpty.notify_all();
  }
  std::shared_ptr<int> pop() {
    std::unique_lock<std::mutex> lock(mMutex);
    mNotEmpty.wait(lock, [&] { return !mItems.empty(); });
    const bool wasFull = mItems.size() == mCapacity;
    std::shared_ptr<int> element = std::move(mItems.front());
    mItems.pop_front();
    if (wasFull) mNotFull.notify_all();
    return element;
  }

 private:
  const std::size_t mCapacity;
  std::mutex mMutex;
  std::condition_variable mNotFull, mNotEmpty;
  std::deque<std::shared_ptr<int>> mItems;
};

void BM_StdQueueOneProducerOneConsumer(benchmark::State& state) {
  StdBoundedQueue queue(thread::kSessionTaskQueueCapacity);
  const auto element = std::make_shared<int>(1);
  for (auto _ : state) {
    std::thread producer([&] {
      for (int i = 0; i < kBatch; ++i) queue.push(element);
    });
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(queue.pop());
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StdQueueOneProducerOneConsumer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Posting through the executor to its own thread: runTaskPtr with the task
// run there, waiting for the whole batch at the end.
void BM_ExecutorPostThroughput(benchmark::State& state) {
  thread::TaskExecutor<Argument> executor(thread::kSessionTaskQueueCapacity);
  executor.start();
  executor.runTaskAndWait(SetupTask(std::make_shared<Session>()));
  const auto task = std::make_shared<NoOpTask>();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) executor.runTaskPtr(task, thread::kNoLimit);
    executor.runTaskAndWait(NoOpTask());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  executor.stop();
  executor.join();
}
BENCHMARK(BM_ExecutorPostThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

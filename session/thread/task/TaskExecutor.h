// One worker thread with a bounded task queue: tasks posted from any thread
// run there one at a time, in posting order, each with the executor's
// argument A (TaskRunner.h). The session manager owns one per session
// (capacity kSessionTaskQueueCapacity) and one for itself
// (kManagerTaskQueueCapacity).
//
// Life: constructed (posts are queued, nothing runs) -> started (the owner
// calls start) -> stopping (stop: what was posted before still runs, later
// posts are refused) -> finished (the queue is drained, or a task threw: the
// queue is closed and what is left is abandoned) -> joined. The destructor
// stops, then joins the thread, then abandons whatever never ran.
//
// Posts from the executor's own thread (from inside its tasks) never wait for
// room: a thread cannot wait for itself to make some. postTaskPtr never waits
// from any thread.
//
// Owns its queue, its runner and its thread. Safe from any thread.
#ifndef THREAD_TASK_TASKEXECUTOR_H
#define THREAD_TASK_TASKEXECUTOR_H

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "thread/Clock.h"
#include "thread/ConditionVariable.h"
#include "thread/Limits.h"
#include "thread/Mutex.h"
#include "thread/TaskExecutorStoppedException.h"
#include "thread/Thread.h"
#include "thread/ThreadLocalFactory.h"
#include "thread/task/Future.h"
#include "thread/task/FutureTask.h"
#include "thread/task/Task.h"
#include "thread/task/TaskRunner.h"
#include "thread/task/ThreadsafeBoundedQueue.h"
#include "util/Exception.h"
#include "util/Log.h"
#include "util/Uncopyable.h"

namespace thread {

// Most tasks waiting in a session's queue, and in the session manager's.
constexpr std::uint32_t kSessionTaskQueueCapacity = 1000;
constexpr std::uint32_t kManagerTaskQueueCapacity = 16;
// How long callTaskPtr waits for room in the queue.
constexpr std::uint32_t kCallTaskLimitMs = 20000;

template <class A>
class TaskExecutor : public util::Uncopyable {
 public:
  using TaskPtr = std::shared_ptr<Task<A>>;
  using TaskQueue = ThreadsafeBoundedQueue<TaskPtr>;

  // A queue of at most `capacity` waiting tasks and an unstarted thread. With
  // a factory, the thread holds a thread-local object from it while it runs;
  // an empty factory throws util::Exception ("Thread"). Waits are measured on
  // `clock`.
  explicit TaskExecutor(std::uint32_t capacity, const Clock& clock = Clock())
      : TaskExecutor(capacity, clock, nullptr, false) {}
  TaskExecutor(std::uint32_t capacity, std::shared_ptr<ThreadLocalFactory> threadLocalFactory,
               const Clock& clock = Clock())
      : TaskExecutor(capacity, clock, std::move(threadLocalFactory), true) {}

  // Stops, joins the thread (unless called on it) and abandons the tasks that
  // never ran. Failures are written as "Error" lines, never thrown.
  ~TaskExecutor() override {
    try {
      stop();
      // On its own thread the loop drains the queue once the current task
      // returns; the thread object then lets the thread finish detached.
      if (mRunner->isCurrentThread()) return;
      const Thread::State state = mThread->getState();
      if (state == Thread::Running || state == Thread::Joining) mThread->join();
      // Anything left never ran (the thread was never started).
      for (const TaskPtr& task : mQueue->closeAndTakeAll()) {
        if (task) task->abandon();
      }
    } catch (const std::exception& e) {
      UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
    }
  }

  // Starts the thread (Thread::start).
  void start() { mThread->start(); }
  // Waits for the thread to end (Thread::join); call stop first.
  void join() { mThread->join(); }
  Thread& getThread() { return *mThread; }

  // Queues `task`, waiting for room at most `limitMs` (kNoLimit: no limit);
  // from the executor's own thread it never waits. Does not wait for the task
  // to run. Throws util::Exception ("runTaskPtr") for an empty task,
  // TimeoutException when no room came in time, and
  // TaskExecutorStoppedException once the executor is stopping or finished;
  // the task is then not queued.
  void runTaskPtr(TaskPtr task, std::uint32_t limitMs) {
    if (!task) UTIL_THROW(util::Exception);
    if (mRunner->isCurrentThread()) {
      mQueue->pushFromConsumer(std::move(task));
    } else {
      mQueue->push(std::move(task), limitMs);
    }
  }

  // Queues `task` when the queue has room for it now (from the executor's
  // own thread, always), never waiting: returns true once queued, with
  // `task` taken; false when the queue is full, with `task` left to the
  // caller. Throws as runTaskPtr but never TimeoutException. For a poster
  // holding a lock that the executor's tasks may need: it may post under it
  // only what does not wait.
  bool tryRunTaskPtr(TaskPtr& task) {
    if (!task) UTIL_THROW(util::Exception);
    if (mRunner->isCurrentThread()) {
      mQueue->pushFromConsumer(std::move(task));
      return true;
    }
    return mQueue->tryPush(task);
  }

  // As tryRunTaskPtr, with the task made by `make` (returning TaskPtr)
  // under the queue's lock once there is room: what make touches is guarded
  // by that lock, and tasks are made in the order they are queued. make is
  // not called when the queue is full or refuses the post.
  template <class F>
  bool tryRunMadeTask(F&& make) {
    return mQueue->tryPushMade(std::forward<F>(make), mRunner->isCurrentThread());
  }

  // Queues `task` as the last one posts from other threads may place:
  // without waiting (a full queue grows), and from then on runTaskPtr,
  // tryRunTaskPtr, tryRunMadeTask and callTaskPtr from other threads are
  // refused with TaskExecutorStoppedException, so nothing they post lands
  // behind `task`. The executor's own posts and postTaskPtr still go in.
  // Throws util::Exception for an empty task and
  // TaskExecutorStoppedException, the task not queued, once the executor is
  // stopping or finished.
  void postLastTaskPtr(TaskPtr task) {
    if (!task) UTIL_THROW(util::Exception);
    mQueue->sealWith(std::move(task));
  }

  // Queues `task` without ever waiting, from any thread: a full queue grows
  // past its capacity, as for the executor's own posts. For callers that
  // must not block on the executor's thread (an engine thread the executor's
  // tasks may themselves wait for). Throws util::Exception ("postTaskPtr")
  // for an empty task and TaskExecutorStoppedException once the executor is
  // stopping or finished; the task is then not queued.
  void postTaskPtr(TaskPtr task) {
    if (!task) UTIL_THROW(util::Exception);
    mQueue->pushFromConsumer(std::move(task));
  }

  // Queues a task that completes `future` (a FutureCallableTask), waiting for
  // room at most kCallTaskLimitMs; the caller then reads the future. On the
  // executor's own thread the future becomes synchronous and the task runs at
  // once, so the future is settled when this returns. Throws util::Exception
  // ("callTaskPtr") for an empty task or future, otherwise as runTaskPtr.
  template <class R>
  void callTaskPtr(TaskPtr task, const std::shared_ptr<Future<R>>& future) {
    if (!task || !future) UTIL_THROW(util::Exception);
    if (mRunner->isCurrentThread()) {
      future->setSynchronous();
      mRunner->run(task);
      return;
    }
    mQueue->push(std::move(task), kCallTaskLimitMs);
  }

  // Runs a copy of `task` on the executor's thread and waits, without limit,
  // until it has run. Throws util::Exception ("runTaskAndWait") when called on
  // the executor's own thread (it would wait for itself) or when the task
  // threw (the thread has then ended), and TaskExecutorStoppedException when
  // the executor stopped or finished before running it.
  template <class T>
  void runTaskAndWait(const T& task) {
    if (mRunner->isCurrentThread()) UTIL_THROW(util::Exception);
    auto future = std::make_shared<Future<void>>(mMutex, mCondition);
    mQueue->push(std::make_shared<FutureTask<A, T>>(task, future), kNoLimit);
    switch (future->wait()) {
      case FutureOutcome::kReady:
        return;
      case FutureOutcome::kFailed:
        UTIL_THROW(util::Exception);
      case FutureOutcome::kCancelled:
        UTIL_THROW(TaskExecutorStoppedException);
    }
  }

  // Refuses every later post; the tasks already queued still run, then the
  // thread ends. Never waits; stopping again does nothing.
  void stop() { mQueue->close(); }

  // Tasks waiting in the queue now.
  std::size_t getQueuedCount() const { return mQueue->getSize(); }

 private:
  TaskExecutor(std::uint32_t capacity, const Clock& clock,
               std::shared_ptr<ThreadLocalFactory> threadLocalFactory, bool withFactory)
      : mMutex(),
        mCondition(clock),
        mQueue(std::make_shared<TaskQueue>(capacity, clock)),
        mRunner(std::make_shared<TaskRunner<A>>(mQueue)),
        mThread(withFactory ? std::make_unique<Thread>(mRunner, std::move(threadLocalFactory))
                            : std::make_unique<Thread>(mRunner)) {}

  Mutex mMutex;                  // lent to the futures of runTaskAndWait
  ConditionVariable mCondition;  // likewise
  const std::shared_ptr<TaskQueue> mQueue;
  const std::shared_ptr<TaskRunner<A>> mRunner;
  const std::unique_ptr<Thread> mThread;  // runs mRunner
};

}  // namespace thread

#endif  // THREAD_TASK_TASKEXECUTOR_H

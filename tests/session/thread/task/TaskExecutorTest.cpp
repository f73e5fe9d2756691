// Task executors: order, the argument, stop and destruction with tasks still
// queued, a task that throws, posts from the executor's own thread, and what a
// finished task leaves behind.
#include "thread/task/TaskExecutor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/thread/FakeClock.h"
#include "support/thread/Latch.h"
#include "support/thread/SharedLog.h"
#include "support/thread/ThrownFrom.h"
#include "thread/DefaultThreadLocalFactory.h"
#include "thread/TaskExecutorStoppedException.h"
#include "thread/TimeoutException.h"
#include "thread/task/CallableTask.h"
#include "thread/task/FutureCallableTask.h"
#include "thread/task/ThrowingTask.h"
#include "util/Exception.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace task_executor_test {

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// What the executor's tasks share: the record of what ran.
using Journal = support::SharedLog<int>;
using Argument = std::shared_ptr<Journal>;
using Executor = thread::TaskExecutor<Argument>;

// Adapts a lambda to a task, so tests can post any body; the body receives the executor's argument
// by reference and may replace it for the tasks after it.
class FunctionTask : public thread::Task<Argument> {
 public:
  explicit FunctionTask(std::function<void(Argument&)> body) : mBody(std::move(body)) {}
  std::string getTypeName() const override { return "FunctionTask"; }
  void run(Argument& argument) override { mBody(argument); }

 private:
  std::function<void(Argument&)> mBody;
};

std::shared_ptr<FunctionTask> task(std::function<void(Argument&)> body) {
  return std::make_shared<FunctionTask>(std::move(body));
}

// Records `entry` in the journal the executor's argument points to.
std::shared_ptr<FunctionTask> record(int entry) {
  // The entry is captured by value, so the task keeps its own copy however long it stays queued.
  return task([entry](Argument& journal) { journal->add(entry); });
}

// The first task of every executor: gives it its argument.
class SetupTask : public thread::Task<Argument> {
 public:
  explicit SetupTask(Argument journal) : mJournal(std::move(journal)) {}
  std::string getTypeName() const override { return "SetupTask"; }
  // Also used as a barrier: runTaskAndWait(SetupTask(r.journal)) returns after all earlier tasks
  // ran and reassigns the same journal, so nothing changes.
  void run(Argument& argument) override { argument = mJournal; }

 private:
  Argument mJournal;
};

class GetCountTask : public thread::CallableTask<Argument, int> {
 public:
  std::string getTypeName() const override { return "GetPropertyTask"; }
  // Answers how many entries the journal holds, read on the executor's thread when the getter
  // runs.
  int call(Argument& journal) override { return static_cast<int>(journal->read().size()); }
};

using GetCount = thread::FutureCallableTask<Argument, int, GetCountTask>;

// A started executor whose argument is a fresh journal.
struct Running {
  // Starts the executor and sets its argument with a waited task, so every test task finds the
  // journal in place.
  explicit Running(std::uint32_t capacity = thread::kManagerTaskQueueCapacity)
      : executor(std::make_unique<Executor>(capacity)) {
    executor->start();
    executor->runTaskAndWait(SetupTask(journal));
  }
  // Declared before the executor, so members are destroyed in reverse order: the executor is
  // destroyed first, and tasks it still runs on destruction find the journal alive.
  Argument journal = std::make_shared<Journal>();
  std::unique_ptr<Executor> executor;
};

// "<exception type> <function>" for what `call` throws.
std::string thrownFrom(const std::function<void()>& call) {
  // Gives "<exception type> <function>" for what call throws.
  return support::thrownFrom(call, support::Thrown::kTypeAndFunction);
}

TEST(TaskExecutor, RunsTasksInPostingOrderWithTheArgumentOfItsFirstTask) {
  Running r;
  // kNoLimit lets a poster wait for room without a time limit; 100 tasks then stay in posting
  // order.
  for (int i = 1; i <= 100; ++i) r.executor->runTaskPtr(record(i), thread::kNoLimit);
  r.executor->runTaskAndWait(SetupTask(r.journal));  // everything before it has run
  const std::vector<int> entries = r.journal->read();
  ASSERT_EQ(entries.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(entries[i], i + 1);
}

TEST(TaskExecutor, ATaskMayReplaceTheArgumentForTheTasksAfterIt) {
  Running r;
  auto other = std::make_shared<Journal>();
  r.executor->runTaskPtr(record(1), thread::kNoLimit);
  r.executor->runTaskPtr(task([other](Argument& a) { a = other; }), thread::kNoLimit);
  r.executor->runTaskPtr(record(2), thread::kNoLimit);
  // stop still runs the three queued tasks; join waits for them, so the journals can be read
  // afterwards.
  r.executor->stop();
  r.executor->join();
  EXPECT_THAT(r.journal->read(), ElementsAre(1));
  // The task that replaced the argument sent record(2) to the other journal.
  EXPECT_THAT(other->read(), ElementsAre(2));
}

TEST(TaskExecutor, StopRunsWhatWasPostedBeforeAndRefusesWhatComesAfter) {
  Running r;
  support::Latch gate;
  // Holds the executor's thread so the three records are still queued when stop is called.
  r.executor->runTaskPtr(task([&gate](Argument&) { gate.wait(); }), thread::kNoLimit);
  for (int i = 1; i <= 3; ++i) r.executor->runTaskPtr(record(i), thread::kNoLimit);
  r.executor->stop();
  // After stop, every post is refused by the queue's push, including the waited one below.
  EXPECT_EQ(thrownFrom([&] { r.executor->runTaskPtr(record(4), thread::kNoLimit); }),
            "TaskExecutorStoppedException push");
  EXPECT_EQ(thrownFrom([&] { r.executor->runTaskAndWait(SetupTask(r.journal)); }),
            "TaskExecutorStoppedException push");
  // A second stop changes nothing and does not throw.
  r.executor->stop();  // again: nothing more happens
  gate.open();
  r.executor->join();
  EXPECT_THAT(r.journal->read(), ElementsAre(1, 2, 3));
  // The queued records ran after the stop, emptying the queue.
  EXPECT_EQ(r.executor->getQueuedCount(), 0u);
}

TEST(TaskExecutor, DestroyingARunningExecutorRunsWhatWasQueuedThenJoins) {
  Running r;
  support::Latch gate;
  r.executor->runTaskPtr(task([&gate](Argument&) { gate.wait(); }), thread::kNoLimit);
  for (int i = 1; i <= 3; ++i) r.executor->runTaskPtr(record(i), thread::kNoLimit);
  // The gate may open before or during the reset; either way the destructor runs the held task and
  // the three records before it returns.
  std::thread opener([&] { gate.open(); });
  r.executor.reset();  // stops, then waits for the gate and the three tasks
  opener.join();
  EXPECT_THAT(r.journal->read(), ElementsAre(1, 2, 3));
}

TEST(TaskExecutor, DestroyingAnExecutorThatNeverRanReleasesItsWaiters) {
  auto executor = std::make_unique<Executor>(thread::kManagerTaskQueueCapacity);
  // The waiter uses a raw pointer because this thread resets the owning pointer while the waiter
  // is still inside runTaskAndWait.
  Executor* const raw = executor.get();
  auto journal = std::make_shared<Journal>();
  std::string waiterGot;
  std::thread waiter(
      [&] { waiterGot = thrownFrom([&] { raw->runTaskAndWait(SetupTask(journal)); }); });
  while (raw->getQueuedCount() == 0) std::this_thread::yield();
  executor.reset();
  waiter.join();
  // The waiter is released with a stopped-executor exception thrown from runTaskAndWait, and its
  // task never ran.
  EXPECT_EQ(waiterGot, "TaskExecutorStoppedException runTaskAndWait");
  EXPECT_EQ(journal->read().size(), 0u);
}

TEST(TaskExecutor, ATaskThatThrowsEndsTheThreadReleasesWaitersAndRefusesLaterPosts) {
  Running r;
  support::Latch gate;
  r.executor->runTaskPtr(task([&gate](Argument&) {
                           gate.wait();
                           UTIL_THROW(util::Exception);
                         }),
                         thread::kNoLimit);
  // The getter and record(1) are queued behind the throwing task, so neither can run once the
  // thread ends.
  auto queuedBehind =
      std::make_shared<thread::Future<int>>(thread::Mutex(), thread::ConditionVariable());
  r.executor->callTaskPtr(std::make_shared<GetCount>(GetCountTask(), queuedBehind), queuedBehind);
  r.executor->runTaskPtr(record(1), thread::kNoLimit);

  testing::internal::CaptureStderr();
  gate.open();
  r.executor->join();
  std::string out = testing::internal::GetCapturedStderr();
  // The end of the thread is logged as an error naming run and the throwing file.
  EXPECT_THAT(out, HasSubstr("RedivoRod: Error: "));
  EXPECT_THAT(out, HasSubstr(": run: Exception: TaskExecutorTest.cpp: "));

  // The getter queued behind it gets its default at once, and nothing else ran.
  EXPECT_TRUE(queuedBehind->isCancelled());
  testing::internal::CaptureStderr();
  EXPECT_EQ(queuedBehind->getValue(-1), -1);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("FutureCancelledException"));
  EXPECT_EQ(r.journal->read().size(), 0u);
  // The thread has ended, so later posts are refused like posts after stop.
  EXPECT_EQ(thrownFrom([&] { r.executor->runTaskPtr(record(2), thread::kNoLimit); }),
            "TaskExecutorStoppedException push");
  // stop on an executor whose thread already ended must return quietly.
  r.executor->stop();
}

TEST(TaskExecutor, RunTaskAndWaitReportsATaskThatThrew) {
  auto executor = std::make_unique<Executor>(thread::kManagerTaskQueueCapacity);
  executor->start();
  class FailingSetup : public thread::Task<Argument> {
   public:
    std::string getTypeName() const override { return "SetupTask"; }
    void run(Argument&) override { UTIL_THROW(util::Exception); }
  };
  testing::internal::CaptureStderr();
  // The task's exception reaches the caller of runTaskAndWait, which names itself as the throwing
  // function.
  EXPECT_EQ(thrownFrom([&] { executor->runTaskAndWait(FailingSetup()); }),
            "Exception runTaskAndWait");
  executor->join();
  // Discards the error line the failing task wrote, so it does not leak into later output.
  testing::internal::GetCapturedStderr();
}

TEST(TaskExecutor, AStopMarkerInTheQueueEndsTheThreadAndAbandonsWhatFollows) {
  Running r;
  support::Latch gate;
  r.executor->runTaskPtr(task([&gate](Argument&) { gate.wait(); }), thread::kNoLimit);
  r.executor->runTaskPtr(record(1), thread::kNoLimit);
  // A stop marker: reaching it ends the thread without an error line, and the tasks behind it are
  // abandoned.
  r.executor->runTaskPtr(std::make_shared<thread::ThrowingTask<Argument>>(), thread::kNoLimit);
  auto behind = std::make_shared<thread::Future<int>>(thread::Mutex(), thread::ConditionVariable());
  r.executor->callTaskPtr(std::make_shared<GetCount>(GetCountTask(), behind), behind);
  testing::internal::CaptureStderr();
  gate.open();
  r.executor->join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // a quiet end
  EXPECT_THAT(r.journal->read(), ElementsAre(1));
  // The abandoned getter's future is cancelled rather than left for its waiter to time out.
  EXPECT_TRUE(behind->isCancelled());
  EXPECT_FALSE(behind->isReady());
  EXPECT_EQ(thread::ThrowingTask<Argument>().getTypeName(), "ThrowingTask");
}

TEST(TaskExecutor, PostsFromItsOwnThreadNeverWaitForRoom) {
  // Capacity 2, so record(1) and record(2) fill the queue while the first task is held.
  Running r(2);
  support::Latch gate;
  r.executor->runTaskPtr(task([&](Argument& journal) {
                           gate.wait();  // the queue is full behind this task now
                           journal->add(0);
                           for (int i = 10; i < 15; ++i) {
                             // Posted from the executor's own thread, these go in at once although
                             // the queue is full; waiting here would wait on the only consumer,
                             // which is this thread.
                             r.executor->runTaskPtr(record(i), thread::kNoLimit);
                           }
                           // Even a limit of 100 ms does not make an own-thread post wait or time
                           // out.
                           r.executor->runTaskPtr(record(15), 100);
                         }),
                         thread::kNoLimit);
  r.executor->runTaskPtr(record(1), thread::kNoLimit);
  r.executor->runTaskPtr(record(2), thread::kNoLimit);
  EXPECT_EQ(r.executor->getQueuedCount(), 2u);
  gate.open();
  r.executor->runTaskAndWait(SetupTask(r.journal));
  // Own-thread posts go behind what was already queued: 0, then 1 and 2, then 10 to 15.
  EXPECT_THAT(r.journal->read(), ElementsAre(0, 1, 2, 10, 11, 12, 13, 14, 15));
}

TEST(TaskExecutor, PostTaskPtrNeverWaitsFromAnotherThreadAndIsRefusedOnceStopped) {
  Running r(2);
  support::Latch gate;
  r.executor->runTaskPtr(task([&](Argument& journal) {
                           gate.wait();
                           journal->add(0);
                         }),
                         thread::kNoLimit);
  r.executor->runTaskPtr(record(1), thread::kNoLimit);
  r.executor->runTaskPtr(record(2), thread::kNoLimit);
  // The queue is full and its only consumer is held: these must not wait.
  for (int i = 10; i < 15; ++i) r.executor->postTaskPtr(record(i));
  EXPECT_EQ(r.executor->getQueuedCount(), 7u);
  // An empty task is refused before it is queued.
  EXPECT_EQ(thrownFrom([&] { r.executor->postTaskPtr(nullptr); }), "Exception postTaskPtr");
  gate.open();
  r.executor->runTaskAndWait(SetupTask(r.journal));
  EXPECT_THAT(r.journal->read(), ElementsAre(0, 1, 2, 10, 11, 12, 13, 14));
  r.executor->stop();
  EXPECT_EQ(thrownFrom([&] { r.executor->postTaskPtr(record(20)); }),
            "TaskExecutorStoppedException pushFromConsumer");
}

TEST(TaskExecutor, TryRunTaskPtrQueuesOnlyWhenThereIsRoomExceptOnItsOwnThread) {
  Running r(2);
  support::Latch started;
  support::Latch gate;
  bool ownQueued = false;
  r.executor->runTaskPtr(task([&](Argument& journal) {
                           started.open();
                           gate.wait();  // the queue is full behind this task now
                           journal->add(0);
                           Executor::TaskPtr own = record(10);
                           // From its own thread tryRunTaskPtr queues even into a full queue;
                           // success leaves own empty, as the check demands.
                           ownQueued = r.executor->tryRunTaskPtr(own) && !own;
                         }),
                         thread::kNoLimit);
  // Once the held task has been taken out, both of the queue's two places are free.
  started.wait();  // taken out of the queue: both places are free
  Executor::TaskPtr first = record(1);
  Executor::TaskPtr second = record(2);
  EXPECT_TRUE(r.executor->tryRunTaskPtr(first));
  // On success tryRunTaskPtr empties the caller's pointer, taking over the task.
  EXPECT_FALSE(first);
  EXPECT_TRUE(r.executor->tryRunTaskPtr(second));
  Executor::TaskPtr third = record(3);
  EXPECT_FALSE(r.executor->tryRunTaskPtr(third));  // full: left to the caller
  // On failure the caller still holds the task and may post it otherwise.
  EXPECT_TRUE(third);
  EXPECT_EQ(r.executor->getQueuedCount(), 2u);
  Executor::TaskPtr none;
  // An empty pointer is refused with an exception, not reported as false.
  EXPECT_EQ(thrownFrom([&] { r.executor->tryRunTaskPtr(none); }), "Exception tryRunTaskPtr");
  gate.open();
  r.executor->runTaskAndWait(SetupTask(r.journal));
  EXPECT_TRUE(ownQueued);
  EXPECT_THAT(r.journal->read(), ElementsAre(0, 1, 2, 10));
  r.executor->stop();
  EXPECT_EQ(thrownFrom([&] { r.executor->tryRunTaskPtr(third); }),
            "TaskExecutorStoppedException tryPush");
}

// From its own thread, callTaskPtr runs the getter at once, so the future is ready before the call
// returns and getValue does not wait.
TEST(TaskExecutor, CallTaskPtrFromItsOwnThreadRunsAtOnceAndIsReadWithoutWaiting) {
  Running r;
  int value = 0;
  bool synchronousReady = false;
  thread::Mutex mutex;
  thread::ConditionVariable condition;
  r.executor->runTaskPtr(task([&](Argument& journal) {
                           journal->add(1);
                           auto future = std::make_shared<thread::Future<int>>(mutex, condition);
                           r.executor->callTaskPtr(
                               std::make_shared<GetCount>(GetCountTask(), future), future);
                           synchronousReady = future->isReady();
                           value = future->getValue(-1);
                         }),
                         thread::kNoLimit);
  r.executor->runTaskAndWait(SetupTask(r.journal));
  EXPECT_TRUE(synchronousReady);
  // The journal held one entry, record 1 added just before the call, when the getter ran.
  EXPECT_EQ(value, 1);
}

TEST(TaskExecutor, CallTaskPtrFromAnotherThreadCarriesTheResultBack) {
  Running r;
  r.executor->runTaskPtr(record(1), thread::kNoLimit);
  r.executor->runTaskPtr(record(2), thread::kNoLimit);
  thread::Mutex mutex;
  thread::ConditionVariable condition;
  auto future = std::make_shared<thread::Future<int>>(mutex, condition);
  r.executor->callTaskPtr(std::make_shared<GetCount>(GetCountTask(), future), future);
  // The getter runs after records 1 and 2 in posting order, so the value carried back is 2.
  EXPECT_EQ(future->getValue(-1), 2);
}

TEST(TaskExecutor, RunTaskAndWaitOnItsOwnThreadIsRefused) {
  Running r;
  std::string got;
  r.executor->runTaskPtr(task([&](Argument& journal) {
                           got =
                               thrownFrom([&] { r.executor->runTaskAndWait(SetupTask(journal)); });
                         }),
                         thread::kNoLimit);
  r.executor->runTaskAndWait(SetupTask(r.journal));
  // runTaskAndWait from the executor's own thread throws instead of waiting on itself.
  EXPECT_EQ(got, "Exception runTaskAndWait");
}

TEST(TaskExecutor, EmptyTasksAndFuturesAreRefusedAtThePoster) {
  // Never started: the refusals below happen in the poster, before anything is queued.
  Executor executor(thread::kManagerTaskQueueCapacity);
  auto future = std::make_shared<thread::Future<int>>(thread::Mutex(), thread::ConditionVariable());
  EXPECT_EQ(thrownFrom([&] { executor.runTaskPtr(nullptr, 0); }), "Exception runTaskPtr");
  EXPECT_EQ(thrownFrom([&] { executor.callTaskPtr<int>(nullptr, future); }),
            "Exception callTaskPtr");
  EXPECT_EQ(thrownFrom([&] {
              executor.callTaskPtr<int>(std::make_shared<GetCount>(GetCountTask(), future),
                                        nullptr);
            }),
            "Exception callTaskPtr");
  // Nothing reached the queue.
  EXPECT_EQ(executor.getQueuedCount(), 0u);
}

TEST(TaskExecutor, AFullQueueTimesOutThePosterAtItsLimit) {
  auto fake = support::FakeClock::create();
  // Never started, so no consumer drains the two places and the third poster must wait.
  Executor executor(2, support::FakeClock::clockOver(fake));  // never started
  executor.runTaskPtr(record(1), 100);
  executor.runTaskPtr(record(2), 100);
  std::string got;
  std::thread poster([&] { got = thrownFrom([&] { executor.runTaskPtr(record(3), 100); }); });
  fake->awaitWaiters(1);
  // Advancing the test clock by exactly the 100 ms limit ends the wait with a timeout thrown from
  // wait.
  fake->advanceMs(100);
  poster.join();
  EXPECT_EQ(got, "TimeoutException wait");
  // The timed-out task was not queued.
  EXPECT_EQ(executor.getQueuedCount(), 2u);
}

// Posted before the thread starts, these tasks are taken together: the
// ones behind a held task still fill the queue until each starts.
TEST(TaskExecutor, TasksTakenTogetherHoldTheirPlacesUntilEachStarts) {
  auto fake = support::FakeClock::create();
  Executor executor(3, support::FakeClock::clockOver(fake));
  auto journal = std::make_shared<Journal>();
  support::Latch held, gate;
  executor.runTaskPtr(std::make_shared<SetupTask>(journal), 0);
  executor.runTaskPtr(task([&](Argument&) {
                        held.open();
                        gate.wait();
                      }),
                      0);
  executor.runTaskPtr(record(1), 0);
  // The runner takes setup, the held task and record(1) together.
  executor.start();
  held.wait();
  // Setup and the held task have started; record(1) has not, so it still fills one place.
  EXPECT_EQ(executor.getQueuedCount(), 1u);
  executor.runTaskPtr(record(2), 0);
  // record(2) and record(3) bring the queue to its capacity of 3.
  executor.runTaskPtr(record(3), 0);

  // With a limit of 0 the post fails at once; 98 never reaches the journal.
  ASSERT_EQ(thrownFrom([&] { executor.runTaskPtr(record(98), 0); }), "TimeoutException wait");

  // A waiting poster gets the place the first task behind the held one frees.
  std::thread waiting([&] { executor.runTaskPtr(record(4), 60000); });
  fake->awaitWaiters(1);
  gate.open();
  waiting.join();
  executor.runTaskAndWait(SetupTask(journal));
  // Only the four tasks that found room ran, in order.
  EXPECT_THAT(journal->read(), ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(executor.getQueuedCount(), 0u);
  executor.stop();
}

TEST(TaskExecutor, AStopMarkerInsideABatchAbandonsTheRestOfIt) {
  Executor executor(thread::kManagerTaskQueueCapacity);
  auto journal = std::make_shared<Journal>();
  executor.runTaskPtr(std::make_shared<SetupTask>(journal), 0);
  executor.runTaskPtr(record(1), 0);
  executor.runTaskPtr(std::make_shared<thread::ThrowingTask<Argument>>(), 0);
  auto behind = std::make_shared<thread::Future<int>>(thread::Mutex(), thread::ConditionVariable());
  executor.callTaskPtr(std::make_shared<GetCount>(GetCountTask(), behind), behind);
  executor.runTaskPtr(record(2), 0);
  // Five tasks were queued before start, so the stop marker sits inside the batch the runner
  // takes.
  executor.start();  // the runner takes all five at once
  executor.join();
  EXPECT_THAT(journal->read(), ElementsAre(1));
  // Every task behind the marker is abandoned: record(2) is not run and the getter's future is
  // cancelled.
  EXPECT_TRUE(behind->isCancelled());
  EXPECT_EQ(executor.getQueuedCount(), 0u);
}

TEST(TaskExecutor, AFinishedTaskIsReleasedOnceItHasRun) {
  Running r;
  auto secret = std::make_shared<std::string>("password");
  const std::weak_ptr<std::string> watch = secret;
  // The lambda holds its own shared pointer to the string, so after the reset below the task is
  // its only owner.
  r.executor->runTaskPtr(
      task([secret](Argument& journal) { journal->add(static_cast<int>(secret->size())); }),
      thread::kNoLimit);
  secret.reset();
  r.executor->runTaskAndWait(SetupTask(r.journal));
  // Expired after the barrier, so the executor released the task after running it rather than
  // keeping it.
  EXPECT_TRUE(watch.expired());
}

TEST(TaskExecutor, RunsWithAThreadLocalFactoryAndRefusesAnEmptyOne) {
  // Constructed with a thread-local factory; the waited setup below shows the thread runs tasks.
  Executor executor(thread::kSessionTaskQueueCapacity, thread::DefaultThreadLocalFactory::create());
  executor.start();
  auto journal = std::make_shared<Journal>();
  executor.runTaskAndWait(SetupTask(journal));
  // An empty factory is refused in the thread's constructor, which the exception names.
  EXPECT_EQ(thrownFrom([] { Executor(1, std::shared_ptr<thread::ThreadLocalFactory>()); }),
            "Exception Thread");
}

TEST(TaskRunner, AnEmptyTaskIsLoggedAndEndsTheLoop) {
  auto queue = std::make_shared<thread::TaskRunner<Argument>::TaskQueue>(4);
  thread::TaskRunner<Argument> runner(queue);
  // An empty task ahead of record(1) makes the runner stop before reaching the record.
  queue->push(nullptr, 0);
  queue->push(record(1), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(thrownFrom([&] { runner.run(); }), "Exception run");
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::MatchesRegex("RedivoRod: Log: TaskRunner.h: [0-9]+: run: !aTask\n"));
  // The loop closes the queue and discards record(1), leaving it empty.
  EXPECT_TRUE(queue->isClosed());
  EXPECT_EQ(queue->getSize(), 0u);
}

TEST(TaskRunner, AnEmptyQueueIsRefused) {
  // A runner needs a queue; a null one fails an assertion in the constructor.
  EXPECT_THROW(thread::TaskRunner<Argument>(nullptr), util::Assertion);
}

}  // namespace

}  // namespace task_executor_test

// Runnables dispatched to the browser's main thread, over the stand-in
// platform's loop run by the test thread.
#include "thread/nacl/MainThreadDispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pp/MainLoop.h"
#include "pp/Module.h"
#include "pp/Types.h"
#include "support/thread/FunctionRunnable.h"
#include "support/thread/SharedLog.h"
#include "support/thread/ThrownFrom.h"
#include "thread/nacl/NaclMainThreadDispatcher.h"
#include "util/Exception.h"

namespace {

using testing::ElementsAre;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

using support::runnable;
using support::thrownFrom;

using Record = support::SharedLog<int>;

// attachedModule's initialiser calls attached(), so the module has its loop before dispatcher is
// constructed. This relies on members being initialised in declaration order.
class MainThreadDispatcherOnLoop : public testing::Test {
 protected:
  pp::Module& attached() {
    module.attachMainLoop(loop);
    return module;
  }

  Record record;      // outlives the loop, which may abort calls into it
  pp::MainLoop loop;  // run by the test thread: the main thread
  pp::Module module;
  pp::Module& attachedModule = attached();
  thread::MainThreadDispatcher dispatcher;
};

TEST_F(MainThreadDispatcherOnLoop, AWorkersRunnableRunsOnceOnTheMainThread) {
  std::atomic<int> runs{0};
  std::atomic<bool> dispatchThreadInside{false};
  std::thread::id ranOn;
  std::atomic<bool> dispatchThreadOnWorker{true};
  // Dispatching from a worker only queues the runnable. It runs later, when the test thread runs
  // the loop after the join.
  std::thread worker([&] {
    dispatchThreadOnWorker = dispatcher.isDispatchThread();
    dispatcher.dispatch(runnable([&] {
      ++runs;
      dispatchThreadInside = dispatcher.isDispatchThread();
      ranOn = std::this_thread::get_id();
    }));
  });
  worker.join();
  loop.runUntilIdle();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(dispatchThreadInside.load());
  EXPECT_FALSE(dispatchThreadOnWorker.load());
  // The runnable ran on the thread that called runUntilIdle, which is the main thread here.
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(dispatcher.isDispatchThread());
}

TEST_F(MainThreadDispatcherOnLoop, ARunnableDispatchedFromTheMainThreadRunsLater) {
  dispatcher.dispatch(runnable([&] {
    record.add(1);
    dispatcher.dispatch(runnable([&] { record.add(3); }));  // to itself: after this returns
    record.add(2);
  }));
  // Even from the main thread, dispatch does not run the runnable at once: nothing is recorded
  // until the loop runs.
  EXPECT_EQ(record.size(), 0u);
  loop.runUntilIdle();
  EXPECT_THAT(record.read(), ElementsAre(1, 2, 3));
}

TEST_F(MainThreadDispatcherOnLoop, TheRunnableLivesUntilItHasRun) {
  std::weak_ptr<thread::Runnable> watched;
  {
    auto task = runnable([] {});
    watched = task;
    dispatcher.dispatch(task);
  }
  // The dispatcher keeps its own reference after task leaves scope, so the runnable expires only
  // once the loop has run it.
  EXPECT_FALSE(watched.expired());
  loop.runUntilIdle();
  EXPECT_TRUE(watched.expired());
}

TEST_F(MainThreadDispatcherOnLoop, OneThreadsRunnablesRunInDispatchOrder) {
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) dispatcher.dispatch(runnable([&, i] { record.add(i); }));
  });
  worker.join();
  loop.runUntilIdle();
  const std::vector<int> values = record.read();
  ASSERT_EQ(values.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(values[i], i);
}

TEST_F(MainThreadDispatcherOnLoop, ManyThreadsKeepTheirOwnOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 250;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      thread::MainThreadDispatcher own;  // copies and separate dispatchers share the one loop
      for (int i = 0; i < kEach; ++i) {
        own.dispatch(runnable([&, t, i] { record.add(t * kEach + i); }));
      }
    });
  }
  // The loop runs while the workers are still dispatching, so it continues until all 1000 records
  // arrive, with 60000 as its limit.
  EXPECT_TRUE(loop.runUntil([&] { return record.size() == kThreads * kEach; }, 60000));
  for (auto& worker : workers) worker.join();
  std::vector<int> next(kThreads, 0);
  // Thread t writes values t*250 to t*250+249, so value/kEach gives the thread and value%kEach its
  // index. That index must be the next one expected for that thread; for example, 251 is index 1
  // of thread 1 and needs 250 before it.
  for (int value : record.read()) {
    EXPECT_EQ(value % kEach, next[value / kEach]);
    next[value / kEach] = value % kEach + 1;
  }
}

TEST_F(MainThreadDispatcherOnLoop, AnEmptyRunnableIsRefused) {
  EXPECT_EQ(thrownFrom([&] { dispatcher.dispatch(nullptr); }), "dispatch");
  // The refusal happens before anything is queued.
  EXPECT_EQ(loop.getQueuedCount(), 0u);
}

TEST_F(MainThreadDispatcherOnLoop, WithoutACoreNothingIsPosted) {
  // With the loop detached, both calls fail with a util::Exception from core, and nothing reaches
  // the loop's queue.
  module.detachMainLoop();
  bool ran = false;
  std::weak_ptr<thread::Runnable> watched;
  {
    auto task = runnable([&] { ran = true; });
    watched = task;
    EXPECT_EQ(thrownFrom([&] { dispatcher.dispatch(task); }), "core");
  }
  EXPECT_TRUE(watched.expired());  // the callback record was deleted again
  EXPECT_EQ(thrownFrom([&] { dispatcher.isDispatchThread(); }), "core");
  EXPECT_EQ(loop.getQueuedCount(), 0u);
}

TEST(MainThreadDispatcherWithoutModule, DispatchAndIsDispatchThreadThrow) {
  ASSERT_EQ(pp::Module::Get(), nullptr);
  thread::MainThreadDispatcher dispatcher;
  // Without any module, the failure comes from module instead.
  EXPECT_EQ(thrownFrom([&] { dispatcher.dispatch(runnable([] {})); }), "module");
  EXPECT_EQ(thrownFrom([&] { dispatcher.isDispatchThread(); }), "module");
}

// The browser calls the callback on the main thread, where nothing may be
// thrown: every failure becomes one "Error" line naming it, and the record is
// deleted, its runnable released.
TEST(MainThreadDispatcherCallback, FailuresAreWrittenNeverThrown) {
  using Callback = thread::nacl::MainThreadDispatcher;
  testing::internal::CaptureStderr();
  // With null user data, callback writes an error line naming callback and returns normally.
  EXPECT_NO_THROW(Callback::callback(nullptr, 0));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              AllOf(HasSubstr("Error"), HasSubstr("callback")));

  struct Case {
    std::int32_t result;
    std::function<void()> body;
    bool runs;
    const char* line;  // in the "Error" line
  };
  // A non-zero result, whether an abort, a failure or 1, skips the runnable. With 0 the runnable
  // runs, and whatever it throws is written: a util::Exception or standard exception with its
  // text, anything else as unknown exception.
  const Case cases[] = {
      {PP_ERROR_ABORTED, [] {}, false, "callback"},
      {PP_ERROR_FAILED, [] {}, false, "callback"},
      {1, [] {}, false, "callback"},
      {0, [] { UTIL_THROW(util::Exception); }, true, "Exception"},
      {0, [] { throw std::runtime_error("refused"); }, true, "refused"},
      {0, [] { throw 42; }, true, "unknown exception"},
  };
  for (const Case& c : cases) {
    bool ran = false;
    std::weak_ptr<thread::Runnable> watched;
    // Builds a RunnableCallback that holds the only strong reference to the runnable, as user
    // data. callback must delete it, which releases the runnable.
    auto* userData = [&] {
      auto task = runnable([&] {
        ran = true;
        c.body();
      });
      watched = task;
      return new Callback::RunnableCallback(task);
    }();
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(Callback::callback(userData, c.result)) << c.line;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, AllOf(HasSubstr("Error"), HasSubstr("callback"), HasSubstr(c.line)))
        << c.result;
    EXPECT_EQ(ran, c.runs) << c.line;
    EXPECT_TRUE(watched.expired()) << c.line;  // released, not leaked
  }
}

// The loop ends with dispatches still queued: each is aborted, its runnable
// dropped unrun and released; the failure is reported, never thrown out.
TEST(MainThreadDispatcherShutdown, PendingRunnablesAreDroppedUnrunAndReleased) {
  bool ran = false;
  std::weak_ptr<thread::Runnable> watched;
  testing::internal::CaptureStderr();
  {
    pp::MainLoop loop;
    pp::Module module;
    module.attachMainLoop(loop);
    thread::MainThreadDispatcher dispatcher;
    auto task = runnable([&] { ran = true; });
    watched = task;
    // One dispatch comes from a worker and one from the main thread, and both are left queued.
    std::thread worker([&] { dispatcher.dispatch(task); });
    worker.join();
    dispatcher.dispatch(task);
    // From here on, the queued records hold the only references to the runnable.
    task.reset();
    EXPECT_FALSE(watched.expired());
  }
  // The block has ended: destroying the loop aborted the queued callbacks, so the runnable never
  // ran and its last reference went.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watched.expired());
  EXPECT_THAT(err, HasSubstr("callback"));
  EXPECT_THAT(err, Not(HasSubstr("threw")));  // written by the callback, not by the loop
}

}  // namespace

/*
 * Tests the life cycle of thread::Thread, from NotStarted through Running and Joining to Joined,
 * using latches to hold runnables at known points so their states can be checked from outside.
 * thrownFrom gives the function named by the util::Exception a call throws, or empty text when
 * nothing is thrown. Failures on the thread are written to stderr as one line each, which is
 * captured and counted with lineCount. A given ThreadLocalFactory supplies an object that lives on
 * the worker only while the runnable runs.
 */
#include "thread/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/thread/FunctionRunnable.h"
#include "support/thread/Latch.h"
#include "support/thread/ThrownFrom.h"
#include "thread/DefaultThreadLocalFactory.h"
#include "thread/TimeoutException.h"
#include "util/Exception.h"

namespace {

using State = thread::Thread::State;

using support::FunctionRunnable;
using support::runnable;
using support::thrownFrom;

// Yields until another thread moves t into state, and never returns if that state is never
// reached.
void waitForState(const thread::Thread& t, State state) {
  while (t.getState() != state) std::this_thread::yield();
}

int lineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

TEST(Thread, StartHandshakeThenRunningUntilJoined) {
  support::Latch release;
  std::atomic<bool> ranOnItself{false};
  std::atomic<bool> finished{false};
  thread::Thread* self = nullptr;
  thread::Thread t(runnable([&] {
    ranOnItself = self->isCurrentThread();
    release.wait();
    finished = true;
  }));
  // Set after construction but before start, so the runnable can query the Thread it runs on.
  self = &t;

  EXPECT_EQ(t.getState(), thread::Thread::NotStarted);
  EXPECT_EQ(thrownFrom([&] { t.getId(); }), "getId");
  // Before start there is no id, so isCurrentThread fails inside getId as well.
  EXPECT_EQ(thrownFrom([&] { t.isCurrentThread(); }), "getId");
  EXPECT_EQ(thrownFrom([&] { t.join(); }), "join");
  EXPECT_EQ(t.getState(), thread::Thread::NotStarted);

  t.start();
  // start returned after the handshake: the thread is Running and has an id.
  EXPECT_EQ(t.getState(), thread::Thread::Running);
  EXPECT_NE(t.getId(), thread::Id::current());
  EXPECT_FALSE(t.isCurrentThread());
  // A second start is refused while the thread is Running and does not change the state.
  EXPECT_EQ(thrownFrom([&] { t.start(); }), "start");
  EXPECT_EQ(t.getState(), thread::Thread::Running);

  release.open();
  t.join();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(ranOnItself);
  EXPECT_EQ(t.getState(), thread::Thread::Joined);

  t.join();  // no effect
  EXPECT_EQ(t.getState(), thread::Thread::Joined);
  EXPECT_EQ(thrownFrom([&] { t.getId(); }), "getId");
  EXPECT_EQ(thrownFrom([&] { t.start(); }), "start");  // never restarted
}

TEST(Thread, OnlyThreadsItStartedAreWorkers) {
  std::atomic<bool> worker{false};
  thread::Thread t(runnable([&] { worker = thread::Thread::isWorkerThread(); }));
  t.start();
  t.join();
  EXPECT_TRUE(worker);
  EXPECT_FALSE(thread::Thread::isWorkerThread());
  // A thread made with std::thread rather than thread::Thread is not a worker.
  std::thread([&] { worker = thread::Thread::isWorkerThread(); }).join();
  EXPECT_FALSE(worker);
}

TEST(Thread, ConcurrentJoinersAllReturnAfterTheRunnableEnds) {
  support::Latch release;
  std::atomic<bool> finished{false};
  std::atomic<bool> onItselfWhileJoined{false};
  thread::Thread* self = nullptr;
  thread::Thread t(runnable([&] {
    release.wait();
    onItselfWhileJoined = self->isCurrentThread();
    finished = true;
  }));
  self = &t;
  t.start();

  std::atomic<int> sawFinished{0};
  std::vector<std::thread> joiners;
  for (int i = 0; i < 3; ++i) {
    // Three joiners block at once, and each must see finished set, so no join returns before the
    // runnable ends.
    joiners.emplace_back([&] {
      t.join();
      if (finished) ++sawFinished;
    });
  }
  // Waits until a joiner has moved the thread to Joining before releasing it, so the test covers
  // joins that begin while the runnable still runs.
  waitForState(t, thread::Thread::Joining);
  EXPECT_FALSE(t.isCurrentThread());  // still identifiable while being joined
  release.open();
  for (std::thread& j : joiners) j.join();
  EXPECT_EQ(sawFinished, 3);
  EXPECT_TRUE(onItselfWhileJoined);
  EXPECT_EQ(t.getState(), thread::Thread::Joined);
  t.join();  // returns at once
}

TEST(Thread, SelfJoinIsRefusedAndLeavesTheThreadJoinable) {
  thread::Thread* self = nullptr;
  std::string refusedIn;
  State stateAfterRefusal = thread::Thread::Invalid;
  support::Latch started;
  support::Latch proceed;
  thread::Thread t(runnable([&] {
    started.wait();
    // A join from the runnable's own thread throws and is also written as one stderr line. The
    // state stays Running, so the outer join still completes normally.
    refusedIn = thrownFrom([&] { self->join(); });
    stateAfterRefusal = self->getState();
    proceed.open();
  }));
  self = &t;
  testing::internal::CaptureStderr();
  t.start();
  started.open();
  proceed.wait();
  t.join();  // not stuck in Joining
  const std::string out = testing::internal::GetCapturedStderr();

  EXPECT_EQ(refusedIn, "join");
  EXPECT_EQ(stateAfterRefusal, thread::Thread::Running);
  EXPECT_EQ(t.getState(), thread::Thread::Joined);
  EXPECT_NE(out.find(": join: a thread cannot join itself\n"), std::string::npos) << out;
  EXPECT_EQ(lineCount(out), 1) << out;
}

TEST(Thread, DestroyedOnItsOwnThreadDetachesInsteadOfJoining) {
  support::Latch handedOver;
  support::Latch runnerGone;
  auto owned = std::make_shared<std::unique_ptr<thread::Thread>>();
  std::atomic<bool> destroyedOnItself{false};
  {
    auto body = std::make_shared<FunctionRunnable>(
        [owned, &handedOver, &destroyedOnItself] {
          handedOver.wait();
          // Dropping the last owner here destroys the Thread on its own thread, where a join would
          // wait on itself. The empty stderr below shows that no join failure is written.
          owned->reset();  // the last owner goes, on the thread itself
          destroyedOnItself = true;
        },
        [&runnerGone] { runnerGone.open(); });
    *owned = std::make_unique<thread::Thread>(body);
  }
  thread::Thread* t = owned->get();
  testing::internal::CaptureStderr();
  t->start();
  owned.reset();  // only the runnable's copy of the holder is left
  handedOver.open();
  runnerGone.wait();  // the runner (and with it the runnable) was deleted when the thread ended
  EXPECT_TRUE(destroyedOnItself);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Thread, DestroyingARunningThreadWaitsForItsRunnable) {
  support::Latch release;
  std::atomic<bool> finished{false};
  auto t = std::make_unique<thread::Thread>(runnable([&] {
    release.wait();
    finished = true;
  }));
  t->start();
  thread::Thread* raw = t.get();
  // Opens the latch only once the destructor has moved the thread to Joining, which shows that
  // reset waits for the runnable before returning.
  std::thread releaser([&] {
    waitForState(*raw, thread::Thread::Joining);  // the destructor is joining
    release.open();
  });
  t.reset();
  EXPECT_TRUE(finished);
  releaser.join();
}

TEST(Thread, UtilExceptionFromTheRunnableIsOneLineAndTheThreadEndsNormally) {
  thread::Thread t(runnable([] { throw thread::TimeoutException("x/Queue.cpp", 5, "push"); }));
  testing::internal::CaptureStderr();
  t.start();
  t.join();
  const std::string out = testing::internal::GetCapturedStderr();
  // The exception is reported from Runner.cpp's run with its what() text, after which the thread
  // joins as usual.
  EXPECT_EQ(out.rfind("RedivoRod: Error: Runner.cpp: ", 0), 0u) << out;
  EXPECT_NE(out.find(": run: TimeoutException: Queue.cpp: 5: push\n"), std::string::npos) << out;
  EXPECT_EQ(lineCount(out), 1) << out;
  EXPECT_EQ(t.getState(), thread::Thread::Joined);
}

// Records where and while what its thread-local objects live.
class RecordingFactory : public thread::ThreadLocalFactory {
 public:
  // Records in its factory which thread created and destroyed it and whether it is alive. mFactory
  // is not owned, so the factory must outlive every Local.
  class Local : public thread::ThreadLocal {
   public:
    explicit Local(RecordingFactory* factory) : mFactory(factory) {
      mFactory->createdOn = std::this_thread::get_id();
      mFactory->alive = true;
    }
    ~Local() override {
      mFactory->destroyedOn = std::this_thread::get_id();
      mFactory->alive = false;
    }

   private:
    RecordingFactory* const mFactory;
  };

  std::shared_ptr<thread::ThreadLocal> createThreadLocal() override {
    ++created;
    return std::make_shared<Local>(this);
  }

  // created counts calls to createThreadLocal. alive and the two ids are written by Local on the
  // worker and read only after join.
  std::atomic<int> created{0};
  std::atomic<bool> alive{false};
  std::thread::id createdOn;
  std::thread::id destroyedOn;
};

TEST(Thread, ThreadLocalLivesExactlyWhileTheRunnableRuns) {
  // Runs once normally and once with a throwing runnable, to show that the local is destroyed on
  // the worker in both cases.
  for (const bool throws : {false, true}) {
    auto factory = std::make_shared<RecordingFactory>();
    std::atomic<bool> aliveDuringRun{false};
    std::thread::id runOn;
    thread::Thread t(runnable([&] {
                       aliveDuringRun = factory->alive.load();
                       runOn = std::this_thread::get_id();
                       if (throws) throw util::Exception("a.cpp", 1, "run");
                     }),
                     factory);
    EXPECT_EQ(factory->created, 0);
    testing::internal::CaptureStderr();
    t.start();
    t.join();
    // The captured text is discarded; capturing only keeps the throwing round's error line out of
    // the test output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(factory->created, 1);
    EXPECT_TRUE(aliveDuringRun);
    EXPECT_FALSE(factory->alive);
    EXPECT_EQ(factory->createdOn, runOn);
    EXPECT_EQ(factory->destroyedOn, runOn);
    EXPECT_NE(runOn, std::this_thread::get_id());
  }
}

TEST(Thread, DefaultFactoryGivesEachThreadALocal) {
  auto factory = thread::DefaultThreadLocalFactory::create();
  ASSERT_TRUE(factory);
  EXPECT_TRUE(factory->createThreadLocal());
  std::atomic<bool> ran{false};
  thread::Thread t(runnable([&] { ran = true; }), factory);
  t.start();
  t.join();
  EXPECT_TRUE(ran);
}

TEST(Thread, ConstructorsRefuseEmptyParts) {
  const auto body = runnable([] {});
  const auto factory = thread::DefaultThreadLocalFactory::create();
  // An empty runnable or an empty factory makes the constructor throw, while the one-argument form
  // with a runnable throws nothing.
  EXPECT_EQ(thrownFrom([&] { thread::Thread t(nullptr, factory); }), "Thread");
  EXPECT_EQ(thrownFrom([&] { thread::Thread t(body, nullptr); }), "Thread");
  EXPECT_EQ(thrownFrom([&] { thread::Thread t{std::shared_ptr<thread::Runnable>()}; }), "Thread");
  EXPECT_EQ(thrownFrom([&] { thread::Thread t(body); }), "");
}

}  // namespace

// Events: raising posts the subscriber's member function to the owner's
// executor and returns; calls are dropped when the owner or its executor has
// gone.
#include "thread/task/Event.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/thread/Latch.h"
#include "thread/Thread.h"
#include "thread/task/TaskExecutor.h"
#include "thread/task/TaskFunction.h"

namespace {

// Declared ahead so that the executor's argument, a weak pointer to the manager, can be named
// before the class body; being weak, it lets a posted call find the manager gone instead of
// keeping it alive.
class Manager;
using ManagerArgument = std::weak_ptr<Manager>;
using ManagerExecutor = thread::TaskExecutor<ManagerArgument>;

// Records each member call as "<what> <handle>" under a mutex, because the members run on the
// executor's thread while the tests read the record from their own thread.
class Manager {
 public:
  void sessionDidDestruct(int handle) { record("destructed", handle); }
  void sessionDidStop(int handle) { record("stopped", handle); }

  // Blocks the executor's thread inside the member function until opened.
  void blockUntilOpened(int handle) {
    // Holds the executor's thread inside the member until the test opens the gate, so a test can
    // observe the moment after raise returned but before the call was recorded.
    gate.wait();
    record("blocked", handle);
  }

  // Returns a copy taken under the lock, so callers can compare it after the executor goes on
  // recording.
  std::vector<std::string> read() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

  // Set by record to the thread of the latest call; compared with the test's thread to show that
  // members run on the executor's thread.
  std::thread::id callThread;
  support::Latch gate;

 private:
  void record(const char* what, int handle) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(std::string(what) + " " + std::to_string(handle));
    callThread = std::this_thread::get_id();
  }
  std::mutex mutex;
  std::vector<std::string> calls;
};

// Gives the manager executor its argument, as the manager's first task does.
class StartTask : public thread::Task<ManagerArgument> {
 public:
  explicit StartTask(ManagerArgument manager) : mManager(std::move(manager)) {}
  std::string getTypeName() const override { return "SessionFinalizerStartTask"; }
  // Assigns the weak pointer into the executor's argument, which every later task on that executor
  // receives by reference.
  void run(ManagerArgument& argument) override { argument = mManager; }

 private:
  ManagerArgument mManager;
};

// Does nothing; running it with runTaskAndWait returns only once every task posted before it has
// run, which makes it a barrier.
class Drain : public thread::Task<ManagerArgument> {
 public:
  std::string getTypeName() const override { return "Drain"; }
  void run(ManagerArgument&) override {}
};

struct Fixture {
  // Starts the executor and sets its argument before any test can connect or raise, so every
  // raised call finds the manager.
  Fixture() {
    executor->start();
    executor->runTaskAndWait(StartTask(manager));
  }
  void drain() { executor->runTaskAndWait(Drain()); }

  std::shared_ptr<Manager> manager = std::make_shared<Manager>();
  std::shared_ptr<ManagerExecutor> executor =
      std::make_shared<ManagerExecutor>(thread::kManagerTaskQueueCapacity);
  // An event with one int parameter: raise(int) hands the int to the connected member function.
  viewer::Event<viewer::impl::Args1<int>> event;
};

TEST(Event, WithoutASubscriberRaisingDoesNothing) {
  Fixture f;
  EXPECT_FALSE(f.event.hasSubscriber());
  f.event.raise(1);
  // The drain barrier gives a wrongly posted call the chance to run before the record is checked.
  f.drain();
  EXPECT_TRUE(f.manager->read().empty());
}

TEST(Event, RaisingReturnsBeforeTheMemberRunsOnTheExecutorsThread) {
  Fixture f;
  // Binds the executor and a Manager member; raising then posts a task that calls that member on
  // the manager found in the executor's argument.
  f.event.connect(viewer::impl::makeTaskExecutorFunction(f.executor, &Manager::blockUntilOpened));
  EXPECT_TRUE(f.event.hasSubscriber());
  f.event.raise(7);  // returns although the member function is held at its gate
  // Still empty, because the member is held at its gate on the executor's thread.
  EXPECT_TRUE(f.manager->read().empty());
  f.manager->gate.open();
  // The drain is queued behind the raised call, so the call has been recorded once the drain
  // returns.
  f.drain();
  EXPECT_EQ(f.manager->read(), (std::vector<std::string>{"blocked 7"}));
  EXPECT_NE(f.manager->callThread, std::this_thread::get_id());
}

TEST(Event, ConnectingAgainReplacesTheSubscriber) {
  Fixture f;
  f.event.connect(viewer::impl::makeTaskExecutorFunction(f.executor, &Manager::sessionDidStop));
  // The second connect replaces the first, so only "destructed 3" is recorded.
  f.event.connect(viewer::impl::makeTaskExecutorFunction(f.executor, &Manager::sessionDidDestruct));
  f.event.raise(3);
  f.drain();
  EXPECT_EQ(f.manager->read(), (std::vector<std::string>{"destructed 3"}));
}

TEST(Event, ACallIsDroppedWhenTheOwnerHasGone) {
  Fixture f;
  f.event.connect(viewer::impl::makeTaskExecutorFunction(f.executor, &Manager::sessionDidDestruct));
  const std::weak_ptr<Manager> watch = f.manager;
  // This releases the only strong owner; the executor's argument holds the manager weakly, so the
  // manager is destroyed here.
  f.manager.reset();
  EXPECT_TRUE(watch.expired());
  f.event.raise(2);
  // No assertion follows: the test passes when the posted task runs and returns without reaching a
  // destroyed manager.
  f.drain();  // the task ran and found nobody to call
}

TEST(Event, ACallIsDroppedWhenTheExecutorHasStoppedOrGone) {
  Fixture f;
  f.event.connect(viewer::impl::makeTaskExecutorFunction(f.executor, &Manager::sessionDidDestruct));
  f.executor->stop();
  // raise returns normally; the stopped executor's refusal does not reach the test.
  f.event.raise(4);  // refused by the stopped executor: dropped
  f.executor->join();
  f.executor.reset();
  // With the executor released, raise still returns quietly and nothing is recorded.
  f.event.raise(5);  // no executor at all
  EXPECT_TRUE(f.manager->read().empty());
}

TEST(Event, ConnectAndRaiseMayRunOnDifferentThreads) {
  Fixture f;
  std::thread raiser([&] {
    // Runs concurrently with the connect loop below, so raising and replacing the subscriber
    // interleave.
    for (int i = 0; i < 200; ++i) f.event.raise(i);
  });
  for (int i = 0; i < 200; ++i) {
    f.event.connect(viewer::impl::makeTaskExecutorFunction(
        f.executor, i % 2 ? &Manager::sessionDidStop : &Manager::sessionDidDestruct));
  }
  raiser.join();
  f.drain();
  for (const std::string& call : f.manager->read()) {
    // Each recorded call must start with a whole prefix from one of the two members; no count is
    // checked, since raises before the first connect find no subscriber.
    EXPECT_TRUE(call.rfind("stopped ", 0) == 0 || call.rfind("destructed ", 0) == 0) << call;
  }
}

TEST(TaskFunction, CallsTheOwnerFromTheExecutorsArgumentAndIsNamed) {
  auto manager = std::make_shared<Manager>();
  thread::TaskFunction<ManagerArgument, viewer::impl::Invocation<Manager>> task(
      viewer::impl::Invocation<Manager>(&Manager::sessionDidStop, 8));
  EXPECT_EQ(task.getTypeName(), "TaskFunction");
  ManagerArgument argument = manager;
  // A live weak pointer in the argument leads to one call of sessionDidStop with 8, while the
  // empty one below leads to none, leaving exactly one entry.
  task.run(argument);
  ManagerArgument empty;
  task.run(empty);
  EXPECT_EQ(manager->read(), (std::vector<std::string>{"stopped 8"}));
}

}  // namespace

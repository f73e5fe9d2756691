// The two wrappers that join a task and a future.
#include "thread/task/FutureCallableTask.h"
#include "thread/task/FutureTask.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "thread/TimeoutException.h"
#include "util/Exception.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace future_task_test {

namespace {

using testing::HasSubstr;

// The argument of these tasks: what they saw.
struct Session {
  // Counts how often a getter ran on this session; tests read it to see whether a wrapped callable
  // was skipped.
  int calls = 0;
};
using Argument = std::shared_ptr<Session>;

// A getter: counts its calls on the session and answers 10 times the count;
// throws when told to.
class GetPropertyTask : public thread::CallableTask<Argument, int> {
 public:
  explicit GetPropertyTask(bool throws = false) : mThrows(throws) {}
  std::string getTypeName() const override { return "GetPropertyTask"; }
  int call(Argument& session) override {
    // Counted before the throw check, so a throwing call still leaves calls at 1.
    ++session->calls;
    if (mThrows) UTIL_THROW(thread::TimeoutException);
    // On a fresh session the first call answers 10 × 1 = 10.
    return 10 * session->calls;
  }

 private:
  bool mThrows;
};

// A set-up task: fills the argument, like a session's first task.
class SetupTask : public thread::Task<Argument> {
 public:
  explicit SetupTask(Argument session, bool throws = false)
      : mSession(std::move(session)), mThrows(throws) {}
  std::string getTypeName() const override { return "SetupTask"; }
  void run(Argument& argument) override {
    // Throws before the argument is assigned, so the runner's argument stays as it was.
    if (mThrows) throw std::runtime_error("set-up failed");
    argument = mSession;
  }

 private:
  Argument mSession;
  bool mThrows;
};

// One mutex and condition shared by the futures a test makes; each test keeps this object alive
// while its futures are used.
struct Creator {
  thread::Mutex mutex;
  thread::ConditionVariable condition;
};

TEST(FutureCallableTask, StoresTheCallablesResultAndIsNamedAfterIt) {
  Creator c;
  auto future = std::make_shared<thread::Future<int>>(c.mutex, c.condition);
  thread::FutureCallableTask<Argument, int, GetPropertyTask> task(GetPropertyTask(), future);
  // The wrapper reports the wrapped callable's name, not its own.
  EXPECT_EQ(task.getTypeName(), "GetPropertyTask");
  Argument session = std::make_shared<Session>();
  task.run(session);
  EXPECT_TRUE(future->isReady());
  // The default -1 is not used, since the stored value 10 is ready.
  EXPECT_EQ(future->getValue(-1), 10);
}

TEST(FutureCallableTask, ACancelledFutureSkipsTheCallableAndStaysUnready) {
  Creator c;
  auto future = std::make_shared<thread::Future<int>>(c.mutex, c.condition);
  // Cancelled before running: run skips the callable (calls stays 0) and leaves the future
  // unready.
  future->cancel();
  thread::FutureCallableTask<Argument, int, GetPropertyTask> task(GetPropertyTask(), future);
  Argument session = std::make_shared<Session>();
  task.run(session);
  EXPECT_EQ(session->calls, 0);
  EXPECT_FALSE(future->isReady());
}

TEST(FutureCallableTask, AThrowingCallableFailsTheFutureAndThrowsOn) {
  Creator c;
  auto future = std::make_shared<thread::Future<int>>(c.mutex, c.condition);
  thread::FutureCallableTask<Argument, int, GetPropertyTask> task(GetPropertyTask(true), future);
  Argument session = std::make_shared<Session>();
  // run marks the future failed and rethrows the callable's exception to its caller.
  EXPECT_THROW(task.run(session), thread::TimeoutException);
  EXPECT_FALSE(future->isReady());
  EXPECT_TRUE(future->hasFailed());
  testing::internal::CaptureStderr();
  // A failed future answers getValue with the default at once and writes one line naming getValue,
  // the exception type and the throwing file.
  EXPECT_EQ(future->getValue(-1), -1);  // at once, with the task's exception
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr(": getValue: TimeoutException: FutureTaskTest.cpp: "));
}

TEST(FutureTask, RunsItsTaskWithTheArgumentThenMakesTheFutureReady) {
  Creator c;
  auto future = std::make_shared<thread::Future<void>>(c.mutex, c.condition);
  auto session = std::make_shared<Session>();
  thread::FutureTask<Argument, SetupTask> task(SetupTask(session), future);
  EXPECT_EQ(task.getTypeName(), "SetupTask");
  Argument argument;
  task.run(argument);
  // The wrapped task received the runner's argument by reference and replaced it with the session.
  EXPECT_EQ(argument, session);  // the wrapped task changed the runner's argument
  EXPECT_EQ(future->wait(), thread::FutureOutcome::kReady);
}

TEST(FutureTask, ACancelledFutureSkipsTheTask) {
  Creator c;
  auto future = std::make_shared<thread::Future<void>>(c.mutex, c.condition);
  future->cancel();
  thread::FutureTask<Argument, SetupTask> task(SetupTask(std::make_shared<Session>()), future);
  Argument argument;
  task.run(argument);
  // Still null, since the cancelled future made the wrapper skip SetupTask.
  EXPECT_EQ(argument, nullptr);
  EXPECT_FALSE(future->isReady());
}

TEST(FutureTask, AThrowingTaskFailsTheFutureAndThrowsOn) {
  Creator c;
  auto future = std::make_shared<thread::Future<void>>(c.mutex, c.condition);
  thread::FutureTask<Argument, SetupTask> task(SetupTask(nullptr, true), future);
  Argument argument;
  EXPECT_THROW(task.run(argument), std::runtime_error);
  // wait reports the failure as kFailed after the rethrow.
  EXPECT_EQ(future->wait(), thread::FutureOutcome::kFailed);
}

TEST(FutureWrappers, AbandoningReleasesTheWaiter) {
  Creator c;
  auto result = std::make_shared<thread::Future<int>>(c.mutex, c.condition);
  // abandon, called on a task that will never run, cancels its future so a waiter is released
  // instead of waiting on.
  thread::FutureCallableTask<Argument, int, GetPropertyTask>(GetPropertyTask(), result).abandon();
  EXPECT_TRUE(result->isCancelled());

  auto done = std::make_shared<thread::Future<void>>(c.mutex, c.condition);
  thread::FutureTask<Argument, SetupTask>(SetupTask(nullptr), done).abandon();
  EXPECT_EQ(done->wait(), thread::FutureOutcome::kCancelled);
}

TEST(FutureWrappers, AnEmptyFutureIsRefused) {
  try {
    // A null future is refused in the constructor, whose name the thrown exception carries as its
    // function.
    thread::FutureCallableTask<Argument, int, GetPropertyTask> task(GetPropertyTask(), nullptr);
    ADD_FAILURE();
  } catch (const util::Exception& e) {
    EXPECT_EQ(e.getFunction(), "FutureCallableTask");
  }
  try {
    thread::FutureTask<Argument, SetupTask> task(SetupTask(nullptr), nullptr);
    ADD_FAILURE();
  } catch (const util::Exception& e) {
    EXPECT_EQ(e.getFunction(), "FutureTask");
  }
}

}  // namespace

}  // namespace future_task_test

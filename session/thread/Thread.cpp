#include "thread/Thread.h"

#include <exception>

#include "thread/Lock.h"
#include "thread/Runner.h"
#include "thread/posix/Thread.h"
#include "util/Assertion.h"
#include "util/Exception.h"
#include "util/Log.h"

namespace thread {

Thread::Thread(std::shared_ptr<Runnable> runnable)
    : state_(NotStarted), runnable_(std::move(runnable)) {
  if (!runnable_) UTIL_THROW(util::Exception);
}

Thread::Thread(std::shared_ptr<Runnable> runnable,
               std::shared_ptr<ThreadLocalFactory> threadLocalFactory)
    : state_(NotStarted),
      runnable_(std::move(runnable)),
      threadLocalFactory_(std::move(threadLocalFactory)) {
  if (!runnable_) UTIL_THROW(util::Exception);
  if (!threadLocalFactory_) UTIL_THROW(util::Exception);
}

bool Thread::isWorkerThread() { return Runner::isRunnerThread(); }

Thread::~Thread() {
  State state;
  bool onItself = false;
  {
    Lock lock(mutex_);
    state = state_;
    if (state == Running || state == Joining) onItself = implementation_->isCurrentThread();
  }
  UTIL_FATAL_CHECK(state != Starting);
  UTIL_FATAL_CHECK(state != Invalid);

  if ((state == Running || state == Joining) && !onItself) {
    // Joined with the mutex released: the runnable may still use this object.
    try {
      join();
    } catch (const std::exception& e) {
      UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
    }
  }

  {
    Lock lock(mutex_);
    state = state_;
  }
  // Not joined (destroyed on its own thread, or the join failed): the
  // platform thread goes on without this object, so it keeps its runner, and
  // nobody will join it unless someone already is.
  if (state == Running || state == Joining) {
    if (state == Running) implementation_->detach();
    Runner* runner = runner_.release();
    if (runner->giveUp()) delete runner;
  }
}

void Thread::start() {
  Lock lock(mutex_);
  if (state_ != NotStarted) UTIL_THROW(util::Exception);
  runner_.reset(new Runner(mutex_, runnable_, threadLocalFactory_));
  implementation_ = std::make_shared<posix::Thread>(runner_.get());
  state_ = Starting;
  runner_->waitUntilStarted();
  state_ = Running;
  runner_->release();
}

void Thread::join() {
  std::shared_ptr<posix::Thread> implementation;
  {
    Lock lock(mutex_);
    while (state_ == Joining) condition_.wait(mutex_);
    if (state_ == Joined) return;
    if (state_ != Running) UTIL_THROW(util::Exception);
    UTIL_FATAL_CHECK(implementation_);
    implementation = implementation_;
    state_ = Joining;
  }

  try {
    implementation->join();
  } catch (...) {
    Lock lock(mutex_);
    state_ = Running;
    condition_.notifyAll();
    throw;
  }

  Lock lock(mutex_);
  state_ = Joined;
  condition_.notifyAll();
}

Id Thread::getId() const {
  Lock lock(mutex_);
  // While Joining the platform thread still runs its runnable, which may ask
  // whether it is on its own thread.
  if (state_ != Running && state_ != Joining) UTIL_THROW(util::Exception);
  UTIL_FATAL_CHECK(implementation_);
  return Id(implementation_->getId());
}

bool Thread::isCurrentThread() const {
  return getId() == Id::current();
}

Thread::State Thread::getState() const {
  Lock lock(mutex_);
  return state_;
}

}  // namespace thread

/*
 * Runs a thread's body after a start handshake under the shared mutex: run sets started_ and waits
 * for released_, while the owner calls waitUntilStarted then release; ownership_ decides who
 * deletes the runner.
 */
#include "thread/Runner.h"

#include "thread/Lock.h"
#include "util/Exception.h"
#include "util/Log.h"

namespace thread {

namespace {
thread_local bool tRunnerThread = false;
}

Runner::Runner(const Mutex& mutex, std::shared_ptr<Runnable> runnable,
               std::shared_ptr<ThreadLocalFactory> threadLocalFactory)
    : mutex_(mutex),
      started_(false),
      released_(false),
      runnable_(std::move(runnable)),
      threadLocalFactory_(std::move(threadLocalFactory)),
      ownership_(kOwned) {}

void Runner::run() {
  // Set first, so isRunnerThread is true on this thread from the handshake on.
  tRunnerThread = true;
  try {
    {
      Lock lock(mutex_);
      started_ = true;
      condition_.notifyAll();
      while (!released_) condition_.wait(mutex_);
    }
    // Declared outside the locked block, so it outlives runnable_->run.
    std::shared_ptr<ThreadLocal> threadLocal;
    if (threadLocalFactory_) threadLocal = threadLocalFactory_->createThreadLocal();
    runnable_->run();
  } catch (const util::Exception& e) {
    UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
  }
}

bool Runner::isRunnerThread() { return tRunnerThread; }

void Runner::waitUntilStarted() {
  while (!started_) condition_.wait(mutex_);
}

void Runner::release() {
  released_ = true;
  condition_.notifyAll();
}

bool Runner::giveUp() {
  int expected = kOwned;
  // Only the first of giveUp and finish replaces kOwned. If giveUp runs first, it stores kGivenUp
  // and returns false; finish then fails its swap and returns true.
  return !ownership_.compare_exchange_strong(expected, kGivenUp);
}

bool Runner::finish() {
  int expected = kOwned;
  return !ownership_.compare_exchange_strong(expected, kFinished);
}

}  // namespace thread

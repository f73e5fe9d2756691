/*
 * Starts a pthread on a static trampoline that runs a Runner, and wraps join and detach with the
 * library's error handling. The Runner pointer is the only data passed to the new thread.
 */
#include "thread/posix/Thread.h"

#include <errno.h>

#include "thread/Runner.h"
#include "util/Assertion.h"
#include "util/Exception.h"
#include "util/Log.h"

namespace thread {
namespace posix {

Thread::Thread(Runner* runner) {
  UTIL_FATAL_CHECK(runner);
  if (pthread_create(&mHandle, nullptr, &Thread::executeRunner, runner) != 0) {
    UTIL_THROW(util::Exception);
  }
}

void Thread::join() {
  if (isCurrentThread()) {
    UTIL_LOG(util::kTagSession, util::kLevelError, "a thread cannot join itself");
    UTIL_THROW(util::Exception);
  }
  const int result = pthread_join(mHandle, nullptr);
  // ESRCH means the thread is already gone, so it counts as joined rather than as an error.
  if (result != 0 && result != ESRCH) UTIL_THROW(util::Exception);
}

void Thread::detach() {
  const int result = pthread_detach(mHandle);
  if (result != 0) UTIL_LOG(util::kTagSession, util::kLevelError, result);
}

bool Thread::isCurrentThread() const {
  return pthread_equal(mHandle, pthread_self()) != 0;
}

void* Thread::executeRunner(void* argument) {
  UTIL_FATAL_CHECK(argument);
  Runner* runner = static_cast<Runner*>(argument);
  try {
    runner->run();
  } catch (const util::Exception& e) {
    UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
  }
  // The runner is deleted here only when finish reports that no owner keeps it.
  if (runner->finish()) delete runner;
  return nullptr;
}

}  // namespace posix
}  // namespace thread

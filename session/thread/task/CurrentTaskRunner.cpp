/*
 * A thread-local pointer marks the runner whose loop is active. Each scope saves the previous
 * value and restores it on exit.
 */
#include "thread/task/CurrentTaskRunner.h"

namespace thread {

namespace {
thread_local const void* tCurrentRunner = nullptr;
}

CurrentTaskRunner::CurrentTaskRunner(const void* runner) : mOuter(tCurrentRunner) {
  tCurrentRunner = runner;
}

CurrentTaskRunner::~CurrentTaskRunner() {
  tCurrentRunner = mOuter;
}

bool CurrentTaskRunner::is(const void* runner) {
  // A null runner never matches, even outside any loop.
  return runner != nullptr && tCurrentRunner == runner;
}

}  // namespace thread

/*
 * Wraps one pthread condition variable: creation and each call are checked and throw on failure,
 * wait blocks on the given Mutex's POSIX handle, and the destructor only reports a failing
 * destroy.
 */
#include "common/ConditionVariable.h"

#include <cstdio>

#include "common/AssertionFailureException.h"

namespace qov {

ConditionVariable::ConditionVariable() {
  QOV_CHECK_AT(pthread_cond_init(&cond_, nullptr) == 0, 14, "ConditionVariable");
}

ConditionVariable::~ConditionVariable() {
  int result = pthread_cond_destroy(&cond_);
  if (result != 0) {
    // The error code is written as decimal text into the error line.
    char text[16];
    snprintf(text, sizeof(text), "%d", result);
    writeErrorLine(__FILE__, 22, "~ConditionVariable", text);
  }
}

void ConditionVariable::wait(Mutex& mutex) {
  pthread_mutex_t* handle = mutex.handle();
  QOV_CHECK_AT(handle != nullptr, 30, "wait");
  QOV_CHECK_AT(pthread_cond_wait(&cond_, handle) == 0, 32, "wait");
}

void ConditionVariable::notifyOne() {
  QOV_CHECK_AT(pthread_cond_signal(&cond_) == 0, 39, "notifyOne");
}

void ConditionVariable::notifyAll() {
  QOV_CHECK_AT(pthread_cond_broadcast(&cond_) == 0, 46, "notifyAll");
}

}  // namespace qov

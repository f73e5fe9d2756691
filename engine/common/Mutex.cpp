#include "common/Mutex.h"

#include "common/AssertionFailureException.h"

namespace qov {

// The line numbers in the checks are fixed: the diagnostic lines they
// produce are matched by whoever reads the logs.

Mutex::Mutex() {
  pthread_mutexattr_t attr;
  QOV_CHECK_AT(pthread_mutexattr_init(&attr) == 0, 15, "Mutex");
  if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) != 0) {
    pthread_mutexattr_destroy(&attr);
    failAssertion(__FILE__, 18, "Mutex");
  }
  int result = pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
  QOV_CHECK_AT(result == 0, 21, "Mutex");
}

Mutex::~Mutex() {
  pthread_mutex_destroy(&mutex_);
}

void Mutex::lock() {
  QOV_CHECK_AT(pthread_mutex_lock(&mutex_) == 0, 37, "lock");
}

void Mutex::unlock() {
  QOV_CHECK_AT(pthread_mutex_unlock(&mutex_) == 0, 44, "unlock");
}

}  // namespace qov

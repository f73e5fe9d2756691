/*
 * Wraps a recursive pthread mutex. Construction builds it from temporary attributes, lock and
 * unlock throw on platform failure, and destruction logs instead of throwing.
 */
#include "thread/posix/Mutex.h"

#include "util/Exception.h"
#include "util/Log.h"

namespace thread {
namespace posix {

Mutex::Mutex() {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) UTIL_THROW(util::Exception);
  const bool ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                  pthread_mutex_init(&mMutex, &attributes) == 0;
  // Destroyed before the check, so the attributes are released whether or not init succeeded.
  pthread_mutexattr_destroy(&attributes);
  if (!ok) UTIL_THROW(util::Exception);
}

Mutex::~Mutex() {
  const int result = pthread_mutex_destroy(&mMutex);
  if (result != 0) UTIL_LOG(util::kTagSession, util::kLevelError, result);
}

void Mutex::lock() {
  if (pthread_mutex_lock(&mMutex) != 0) UTIL_THROW(util::Exception);
}

void Mutex::unlock() {
  if (pthread_mutex_unlock(&mMutex) != 0) UTIL_THROW(util::Exception);
}

}  // namespace posix
}  // namespace thread

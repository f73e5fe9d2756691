/*
 * Releases the lock when it is built and takes it again when it is destroyed, logging instead of
 * throwing.
 */
#include "thread/Unlock.h"

#include <exception>

#include "util/Log.h"

namespace thread {

Unlock::Unlock(Lockable& lockable) : mLockable(lockable) {
  mLockable.unlock();
}

Unlock::~Unlock() {
  // A throw from a destructor during unwinding would end the program.
  try {
    mLockable.lock();
  } catch (const std::exception& e) {
    UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
  } catch (...) {
    UTIL_LOG(util::kTagSession, util::kLevelError, "unknown exception");
  }
}

}  // namespace thread

/*
 * Locks in the constructor and unlocks in the destructor, so the lock is released on every exit
 * from the scope.
 */
#include "thread/Lock.h"

#include <exception>

#include "util/Exception.h"
#include "util/Log.h"

namespace thread {

Lock::Lock(Lockable& lockable) : mLockable(lockable) {
  mLockable.lock();
}

Lock::~Lock() {
  // A destructor that throws ends the process, so every failure is logged instead.
  try {
    mLockable.unlock();
  } catch (const util::Exception& e) {
    UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
  } catch (const std::exception& e) {
    UTIL_LOG(util::kTagSession, util::kLevelError, e.what());
  } catch (...) {
    UTIL_LOG(util::kTagSession, util::kLevelError, "unknown exception");
  }
}

}  // namespace thread

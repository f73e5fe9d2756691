/*
 * Forwards each wait and notify to one shared posix::ConditionVariable, passing it the platform
 * mutex behind the Mutex front object.
 */
#include "thread/ConditionVariable.h"

#include "thread/posix/ConditionVariable.h"

namespace thread {

ConditionVariable::ConditionVariable()
    : mImplementation(std::make_shared<posix::ConditionVariable>()) {}

// The platform condition gets the clock, which sets the deadline and measures the wait.
ConditionVariable::ConditionVariable(const Clock& clock)
    : mImplementation(std::make_shared<posix::ConditionVariable>(clock)) {}

std::uint32_t ConditionVariable::wait(Mutex& mutex) {
  return mImplementation->wait(mutex.getPlatformMutex());
}

std::uint32_t ConditionVariable::wait(Mutex& mutex, std::uint32_t limitMs) {
  // With limitMs 500 and a clock that advances 200 ms before a notification, this returns 200.
  return mImplementation->wait(mutex.getPlatformMutex(), limitMs);
}

void ConditionVariable::notify() {
  mImplementation->notify();
}

void ConditionVariable::notifyAll() {
  mImplementation->notifyAll();
}

}  // namespace thread

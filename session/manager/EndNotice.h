// viewer::EndNotice: tells once that something has finished (a session's
// thread has left its loop, the session manager has been destroyed) to the
// threads that wait for it, with a bound or without.
//
// Shared by the finishing side and its waiters; safe from any thread.
#ifndef MANAGER_ENDNOTICE_H
#define MANAGER_ENDNOTICE_H

#include <cstdint>

#include "thread/Clock.h"
#include "thread/ConditionVariable.h"
#include "thread/Mutex.h"
#include "util/Uncopyable.h"

namespace viewer {

class EndNotice : public util::Uncopyable {
 public:
  // Bounded waits are measured on `clock`.
  explicit EndNotice(const thread::Clock& clock = thread::Clock());

  // Marks the end and wakes every waiter. Throws util::Exception when the
  // lock or the condition fails.
  void markEnded();
  // Whether the end has come within `limitMs` from now (0: already).
  bool awaitMs(std::uint32_t limitMs);
  // Blocks until the end.
  void await();

 private:
  thread::Mutex mMutex;
  thread::ConditionVariable mCondition;
  bool mEnded;  // guarded by mMutex
};

}  // namespace viewer

#endif  // MANAGER_ENDNOTICE_H

// Moves a completion callback onto the browser's main thread, optionally
// after a delay, and tells which thread the caller is on. Any thread.
#ifndef NACL_IDISPATCHER_H
#define NACL_IDISPATCHER_H

#include <cstdint>

#include "pp/CompletionCallback.h"

namespace nacl {

class IDispatcher {
 public:
  // Answers of currentThread.
  enum { kNoCore = 0, kMainThread = 1, kOtherThread = 2 };

  IDispatcher() {}
  virtual ~IDispatcher() {}

  // The same as dispatch(callback, 0).
  virtual void dispatch(const pp::CompletionCallback& callback) = 0;
  virtual void dispatch(const pp::CompletionCallback& callback, std::int32_t delayMs) = 0;
  virtual std::int32_t currentThread() = 0;
};

}  // namespace nacl

#endif  // NACL_IDISPATCHER_H

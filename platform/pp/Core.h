// The browser's core interface: running a completion callback on the main
// thread, and telling whether the caller is on it.
//
// Made and owned by the pp::Module it belongs to (Module::core); posts to
// that module's MainLoop. Safe from any thread.
#ifndef PP_CORE_H
#define PP_CORE_H

#include <cstdint>

#include "pp/CompletionCallback.h"

namespace pp {

class MainLoop;

class Core {
 public:
  explicit Core(MainLoop& loop);

  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Runs `callback` with `result` on the main thread once `delay_in_milliseconds`
  // (negative counts as 0) has passed: never before this call returns, also
  // when called on the main thread. Callbacks run first in, first out among
  // equal due times. A callback without a function is ignored. Should the
  // loop end first, the callback runs with PP_ERROR_ABORTED instead.
  void CallOnMainThread(std::int32_t delay_in_milliseconds, const CompletionCallback& callback,
                        std::int32_t result = 0);

  // True on the main thread (the loop's thread).
  bool IsMainThread();

  // The loop behind this core, for the stand-in's own resources (sockets).
  MainLoop& getMainLoop() const { return mLoop; }

 private:
  MainLoop& mLoop;
};

}  // namespace pp

#endif  // PP_CORE_H

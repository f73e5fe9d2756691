// The bearer's way onto the browser's main thread: hands a completion
// callback to the core's call-on-main-thread service, optionally after a
// delay, and tells which thread the caller is on.
//
// Holds nothing: the core is looked up on every call, so a dispatcher may be
// a plain member of any object. Any thread; no lock.
#ifndef NACL_MAINTHREADDISPATCHER_H
#define NACL_MAINTHREADDISPATCHER_H

#include <cstdint>

#include "bearers/nacl/IDispatcher.h"
#include "common/Uncopyable.h"
#include "pp/CompletionCallback.h"
#include "pp/Core.h"

namespace nacl {

class MainThreadDispatcher : public IDispatcher, public qov::Uncopyable {
 public:
  MainThreadDispatcher() {}

  void dispatch(const pp::CompletionCallback& callback) override;
  // Runs `callback` on the main thread with 0 once `delayMs` has passed. A
  // negative delay, or no browser core, runs it here and now with -2
  // (PP_ERROR_FAILED) instead. The callback must carry a function.
  void dispatch(const pp::CompletionCallback& callback, std::int32_t delayMs) override;
  // kNoCore without a browser core, else kMainThread or kOtherThread.
  std::int32_t currentThread() override;

  // The plug-in module's browser core, or null (no module, or no core).
  static pp::Core* getCore();
};

}  // namespace nacl

#endif  // NACL_MAINTHREADDISPATCHER_H

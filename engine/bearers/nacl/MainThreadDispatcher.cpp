/*
 * Posts completion callbacks to the browser's main thread through the module's core, which is
 * looked up anew on every call. When a callback cannot be posted, it runs at once on the calling
 * thread with PP_ERROR_FAILED, so a caller always gets its callback run.
 */
#include "bearers/nacl/MainThreadDispatcher.h"

#include "pp/Module.h"
#include "pp/Types.h"

namespace nacl {

void MainThreadDispatcher::dispatch(const pp::CompletionCallback& callback) {
  dispatch(callback, 0);
}

void MainThreadDispatcher::dispatch(const pp::CompletionCallback& callback, std::int32_t delayMs) {
  if (delayMs < 0) {
    callback.Run(PP_ERROR_FAILED);
    return;
  }
  pp::Core* core = getCore();
  if (core == nullptr) {
    callback.Run(PP_ERROR_FAILED);
    return;
  }
  // PP_OK is the result the callback receives when it later runs on the main thread.
  core->CallOnMainThread(delayMs, callback, PP_OK);
}

std::int32_t MainThreadDispatcher::currentThread() {
  pp::Core* core = getCore();
  if (core == nullptr) return kNoCore;
  return core->IsMainThread() ? kMainThread : kOtherThread;
}

pp::Core* MainThreadDispatcher::getCore() {
  pp::Module* module = pp::Module::Get();
  return module != nullptr ? module->core() : nullptr;
}

}  // namespace nacl

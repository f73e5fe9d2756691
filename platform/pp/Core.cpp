/*
 * Posts callbacks to the MainLoop as tasks that run them with the result the loop passes in.
 */
#include "pp/Core.h"

#include "pp/MainLoop.h"

namespace pp {

Core::Core(MainLoop& loop) : mLoop(loop) {}

void Core::CallOnMainThread(std::int32_t delay_in_milliseconds, const CompletionCallback& callback,
                            std::int32_t result) {
  // Run throws when there is no function, so such a callback is never posted.
  if (callback.pp_completion_callback().func == nullptr) return;
  mLoop.post([callback](std::int32_t posted) { callback.Run(posted); }, result,
             delay_in_milliseconds);
}

bool Core::IsMainThread() {
  return mLoop.isLoopThread();
}

}  // namespace pp

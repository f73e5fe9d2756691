// One completion at a time, pumped on the host's loop: make the callback,
// begin the operation with it, wait for its result. Light enough for the
// benches' inner loops.
#ifndef SUPPORT_PP_COMPLETIONWAITER_H
#define SUPPORT_PP_COMPLETIONWAITER_H

#include <cstdint>

#include "pp/CompletionCallback.h"
#include "pp/Types.h"
#include "support/pp/PluginHost.h"

namespace support {

class CompletionWaiter {
 public:
  explicit CompletionWaiter(PluginHost& host) : host_(host) {}

  // An optional callback for the next operation; forgets the last result.
  pp::CompletionCallback callback() {
    result_ = kNone;
    return pp::CompletionCallback(&CompletionWaiter::done, this,
                                  PP_COMPLETIONCALLBACK_FLAG_OPTIONAL);
  }
  // Pumps the loop until the callback ran; its result (kNone when the
  // loop's wait ran out first).
  std::int32_t wait() {
    host_.pumpUntil([this] { return result_ != kNone; });
    return result_;
  }
  // The operation's result: `begun` when it finished at once, else what
  // wait() gives.
  std::int32_t wait(std::int32_t begun) {
    return begun == PP_OK_COMPLETIONPENDING ? wait() : begun;
  }

  static constexpr std::int32_t kNone = INT32_MIN;

 private:
  static void done(void* self, std::int32_t result) {
    static_cast<CompletionWaiter*>(self)->result_ = result;
  }
  PluginHost& host_;
  std::int32_t result_ = kNone;
};

}  // namespace support

#endif  // SUPPORT_PP_COMPLETIONWAITER_H

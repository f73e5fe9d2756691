// A completion callback that records every run: its result and whether it ran
// on the main thread. Used to check "runs once, later, with this result".
// The recorder must outlive every callback made from it.
#ifndef SUPPORT_PP_RECORDINGCALLBACK_H
#define SUPPORT_PP_RECORDINGCALLBACK_H

#include <cstdint>
#include <functional>
#include <vector>

#include "pp/CompletionCallback.h"
#include "pp/Types.h"

namespace support {

class RecordingCallback {
 public:
  // A callback with `flags` (optional by default, as every socket caller's).
  pp::CompletionCallback make(std::int32_t flags = PP_COMPLETIONCALLBACK_FLAG_OPTIONAL);

  const std::vector<std::int32_t>& results() const { return results_; }
  std::size_t runs() const { return results_.size(); }
  // Runs that happened off the main thread (or with no module).
  int offMainThread() const { return offMainThread_; }
  // Runs after recording, e.g. to chain the next operation.
  void setThen(std::function<void(std::int32_t)> then) { then_ = std::move(then); }

 private:
  static void run(void* self, std::int32_t result);

  std::vector<std::int32_t> results_;
  int offMainThread_ = 0;
  std::function<void(std::int32_t)> then_;
};

}  // namespace support

#endif  // SUPPORT_PP_RECORDINGCALLBACK_H

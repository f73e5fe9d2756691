/*
 * Makes callbacks that point back at this recorder; run records the result, counts runs that could
 * not be proven to be on the main thread, and then calls the chained function.
 */
#include "support/pp/RecordingCallback.h"

#include "pp/Core.h"
#include "pp/Module.h"

namespace support {

pp::CompletionCallback RecordingCallback::make(std::int32_t flags) {
  return pp::CompletionCallback(&RecordingCallback::run, this, flags);
}

void RecordingCallback::run(void* self, std::int32_t result) {
  auto* recorder = static_cast<RecordingCallback*>(self);
  recorder->results_.push_back(result);
  pp::Module* module = pp::Module::Get();
  pp::Core* core = module ? module->core() : nullptr;
  // With no module or no core the thread cannot be checked, so the run counts as off the main
  // thread.
  if (core == nullptr || !core->IsMainThread()) ++recorder->offMainThread_;
  // The result is already recorded, so then_ sees runs() including this run.
  if (recorder->then_) recorder->then_(result);
}

}  // namespace support

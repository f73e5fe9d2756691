/*
 * Wraps a PP_CompletionCallback. MayForce decides whether a result is returned to the caller at
 * once or sent to the callback through the module's Core.
 */
#include "pp/CompletionCallback.h"

#include <stdexcept>

#include "pp/Core.h"
#include "pp/Module.h"

namespace pp {

CompletionCallback::CompletionCallback() : cc_{nullptr, nullptr, PP_COMPLETIONCALLBACK_FLAG_NONE} {}

CompletionCallback::CompletionCallback(PP_CompletionCallback_Func func, void* user_data)
    : cc_{func, user_data, PP_COMPLETIONCALLBACK_FLAG_NONE} {}

CompletionCallback::CompletionCallback(PP_CompletionCallback_Func func, void* user_data,
                                       std::int32_t flags)
    : cc_{func, user_data, flags} {}

bool CompletionCallback::IsOptional() const {
  // A callback with no function counts as optional, so MayForce never posts it.
  return cc_.func == nullptr || (cc_.flags & PP_COMPLETIONCALLBACK_FLAG_OPTIONAL) != 0;
}

void CompletionCallback::Run(std::int32_t result) const {
  if (cc_.func == nullptr) throw std::logic_error("pp::CompletionCallback::Run: no function");
  cc_.func(cc_.user_data, result);
}

std::int32_t CompletionCallback::MayForce(std::int32_t result) const {
  if (result == PP_OK_COMPLETIONPENDING || IsOptional()) return result;
  Module* module = Module::Get();
  Core* core = module ? module->core() : nullptr;
  if (core == nullptr) return result;
  // Even with a delay of 0 the callback runs later on the main thread, so the caller sees
  // PP_OK_COMPLETIONPENDING and the callback gets the result.
  core->CallOnMainThread(0, *this, result);
  return PP_OK_COMPLETIONPENDING;
}

}  // namespace pp

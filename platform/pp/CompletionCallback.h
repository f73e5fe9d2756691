// A function and its user data that the browser calls once when an
// asynchronous operation ends, with the operation's result.
//
// A value: copies are cheap and own nothing. Whatever the user data points to
// belongs to the function, which frees it when it runs. Any thread may hold
// and copy one; where it runs is the business of whoever runs it (the main
// thread for everything the browser completes).
#ifndef PP_COMPLETIONCALLBACK_H
#define PP_COMPLETIONCALLBACK_H

#include <cstdint>

#include "pp/Types.h"

namespace pp {

class CompletionCallback {
 public:
  // No function. The real interface treats it as "block until done"; here it
  // can only be held, never run.
  CompletionCallback();
  CompletionCallback(PP_CompletionCallback_Func func, void* user_data);
  CompletionCallback(PP_CompletionCallback_Func func, void* user_data, std::int32_t flags);

  void set_flags(std::int32_t flags) { cc_.flags = flags; }
  std::int32_t flags() const { return cc_.flags; }
  bool IsOptional() const;
  const PP_CompletionCallback& pp_completion_callback() const { return cc_; }

  // Calls the function here and now with `result`. Throws std::logic_error
  // when there is no function.
  void Run(std::int32_t result) const;

  // What an operation that produced `result` returns to its caller: a pending
  // result, or any result of an optional callback, comes back unchanged (the
  // callback then runs later, or never); any other result is posted to the
  // callback on the main thread and the caller gets PP_OK_COMPLETIONPENDING.
  // Without a module or core the result comes back unchanged.
  std::int32_t MayForce(std::int32_t result) const;

 private:
  PP_CompletionCallback cc_;
};

}  // namespace pp

#endif  // PP_COMPLETIONCALLBACK_H

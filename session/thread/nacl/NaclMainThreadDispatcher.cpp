/*
 * Wraps each runnable in a heap RunnableCallback and passes its address to the browser's
 * main-thread call service as callback user data. The callback takes the wrapper back and runs the
 * runnable only when the result is zero.
 */
#include "thread/nacl/NaclMainThreadDispatcher.h"

#include "pp/CompletionCallback.h"
#include "pp/Core.h"
#include "pp/Module.h"
#include "util/Exception.h"

namespace thread {
namespace nacl {

MainThreadDispatcher::RunnableCallback::RunnableCallback(std::shared_ptr<Runnable> runnable)
    : mRunnable(std::move(runnable)) {}

void MainThreadDispatcher::RunnableCallback::run() {
  mRunnable->run();
}

void MainThreadDispatcher::dispatch(const std::shared_ptr<Runnable>& runnable) {
  if (!runnable) UTIL_THROW(util::Exception);
  // The unique_ptr frees the wrapper if the core lookup or the post throws; ownership passes to
  // the callback only after posting.
  std::unique_ptr<RunnableCallback> userData(new RunnableCallback(runnable));
  core().CallOnMainThread(0, pp::CompletionCallback(&callback, userData.get(), 0), 0);
  userData.release();  // the callback owns it now
}

bool MainThreadDispatcher::isDispatchThread() const {
  return core().IsMainThread();
}

void MainThreadDispatcher::callback(void* userData, std::int32_t result) {
  if (userData == nullptr) UTIL_THROW(util::Exception);
  // The wrapper is taken over before the result check, so it is also deleted when the result is an
  // error.
  const std::unique_ptr<RunnableCallback> owned(static_cast<RunnableCallback*>(userData));
  if (result != 0) UTIL_THROW(util::Exception);
  owned->run();
}

pp::Module& MainThreadDispatcher::module() {
  pp::Module* module = pp::Module::Get();
  if (module == nullptr) UTIL_THROW(util::Exception);
  return *module;
}

pp::Core& MainThreadDispatcher::core() {
  pp::Core* core = module().core();
  if (core == nullptr) UTIL_THROW(util::Exception);
  return *core;
}

}  // namespace nacl
}  // namespace thread

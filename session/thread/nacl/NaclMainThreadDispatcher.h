// The platform's main-thread dispatcher: posts each runnable through the
// browser core's call-on-main-thread service and runs it when the browser
// calls back on the main thread. Used through thread::MainThreadDispatcher.
//
// Holds no state: every call looks the plug-in module and its core up afresh,
// so any number of dispatches may be outstanding and any thread may call.
// A dispatched runnable is kept alive by its RunnableCallback, the user data
// of the browser callback, until the callback has run (or refused to run it).
//
// Failures throw util::Exception naming the step: "dispatch" (empty
// runnable), "module" (no plug-in module), "core" (the module has no core
// interface), "callback" (null user data, or a result other than 0, in which
// case the runnable is dropped unrun). callback catches nothing: runnables
// handle their own exceptions.
#ifndef THREAD_NACL_NACLMAINTHREADDISPATCHER_H
#define THREAD_NACL_NACLMAINTHREADDISPATCHER_H

#include <cstdint>
#include <memory>

#include "thread/Runnable.h"
#include "thread/nacl/Dispatcher.h"

namespace pp {
class Core;
class Module;
}  // namespace pp

namespace thread {
namespace nacl {

class MainThreadDispatcher : public Dispatcher {
 public:
  // The user data of one dispatch's browser callback.
  class RunnableCallback : public Runnable {
   public:
    explicit RunnableCallback(std::shared_ptr<Runnable> runnable);
    void run() override;

   private:
    const std::shared_ptr<Runnable> mRunnable;
  };

  // Posts with no delay, result 0 and no flags. Throws as described above;
  // nothing is posted then.
  void dispatch(const std::shared_ptr<Runnable>& runnable) override;
  // The core's IsMainThread. Throws "module" or "core" like dispatch.
  bool isDispatchThread() const override;

  // The completion function handed to the browser; runs on the main thread.
  // Owns and deletes `userData` (a RunnableCallback) on every path.
  static void callback(void* userData, std::int32_t result);

 private:
  static pp::Module& module();
  static pp::Core& core();
};

}  // namespace nacl
}  // namespace thread

#endif  // THREAD_NACL_NACLMAINTHREADDISPATCHER_H

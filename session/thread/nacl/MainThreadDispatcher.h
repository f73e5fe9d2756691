// The session library's dispatcher to the browser's main thread: a portable
// front object over the platform's thread::nacl::MainThreadDispatcher, held
// by a shared pointer (copies share it). Each session and each of the
// application's providers owns one.
//
// Safe from any thread. Runnables posted from one thread run in the order the
// browser runs its main-thread calls (first in, first out); this class adds
// no ordering of its own. Failures are those of the platform dispatcher
// (thread/nacl/NaclMainThreadDispatcher.h).
#ifndef THREAD_NACL_MAINTHREADDISPATCHER_H
#define THREAD_NACL_MAINTHREADDISPATCHER_H

#include <memory>

#include "thread/Runnable.h"
#include "thread/nacl/Dispatcher.h"

namespace thread {

namespace nacl {
class MainThreadDispatcher;
}

class MainThreadDispatcher : public Dispatcher {
 public:
  MainThreadDispatcher();

  // Runs `runnable` later on the main thread, never inside this call; the
  // caller may drop its pointer at once.
  void dispatch(const std::shared_ptr<Runnable>& runnable) override;
  bool isDispatchThread() const override;

 private:
  std::shared_ptr<nacl::MainThreadDispatcher> mImplementation;
};

}  // namespace thread

#endif  // THREAD_NACL_MAINTHREADDISPATCHER_H

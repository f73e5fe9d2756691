// Something that runs runnables on a thread of its own choosing: sessions and
// the application's providers hand it the work that must happen on the
// browser's main thread (delegate calls that reach the page, provider
// reports).
#ifndef THREAD_NACL_DISPATCHER_H
#define THREAD_NACL_DISPATCHER_H

#include <memory>

#include "thread/Runnable.h"

namespace thread {

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;

  // Any thread. Hands `runnable` over to run later on the dispatch thread and
  // returns at once; never runs it inside this call.
  virtual void dispatch(const std::shared_ptr<Runnable>& runnable) = 0;
  // Whether the caller is the thread dispatched work runs on.
  virtual bool isDispatchThread() const = 0;
};

}  // namespace thread

#endif  // THREAD_NACL_DISPATCHER_H

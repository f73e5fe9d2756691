/*
 * Forwards both calls unchanged to one platform dispatcher, made in the constructor and shared by
 * every copy of this object.
 */
#include "thread/nacl/MainThreadDispatcher.h"

#include "thread/nacl/NaclMainThreadDispatcher.h"

namespace thread {

MainThreadDispatcher::MainThreadDispatcher()
    : mImplementation(std::make_shared<nacl::MainThreadDispatcher>()) {}

void MainThreadDispatcher::dispatch(const std::shared_ptr<Runnable>& runnable) {
  mImplementation->dispatch(runnable);
}

bool MainThreadDispatcher::isDispatchThread() const {
  return mImplementation->isDispatchThread();
}

}  // namespace thread

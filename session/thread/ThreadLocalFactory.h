// Makes the per-thread object of each thread started with it. Called on the
// new thread; must be safe from any thread.
#ifndef THREAD_THREADLOCALFACTORY_H
#define THREAD_THREADLOCALFACTORY_H

#include <memory>

#include "thread/ThreadLocal.h"
#include "util/Uncopyable.h"

namespace thread {

class ThreadLocalFactory : public util::Uncopyable {
 public:
  virtual std::shared_ptr<ThreadLocal> createThreadLocal() = 0;
};

}  // namespace thread

#endif  // THREAD_THREADLOCALFACTORY_H

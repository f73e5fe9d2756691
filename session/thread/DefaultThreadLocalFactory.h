// The factory the session manager hands to every session's task executor:
// each thread gets an empty ThreadLocal.
#ifndef THREAD_DEFAULTTHREADLOCALFACTORY_H
#define THREAD_DEFAULTTHREADLOCALFACTORY_H

#include <memory>

#include "thread/ThreadLocalFactory.h"

namespace thread {

class DefaultThreadLocalFactory : public ThreadLocalFactory {
 public:
  static std::shared_ptr<DefaultThreadLocalFactory> create();

  std::shared_ptr<ThreadLocal> createThreadLocal() override;
};

}  // namespace thread

#endif  // THREAD_DEFAULTTHREADLOCALFACTORY_H

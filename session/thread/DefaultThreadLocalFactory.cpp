/*
 * Makes the factory, and on each request a new, empty ThreadLocal; no instance is reused.
 */
#include "thread/DefaultThreadLocalFactory.h"

namespace thread {

std::shared_ptr<DefaultThreadLocalFactory> DefaultThreadLocalFactory::create() {
  return std::make_shared<DefaultThreadLocalFactory>();
}

std::shared_ptr<ThreadLocal> DefaultThreadLocalFactory::createThreadLocal() {
  return std::make_shared<ThreadLocal>();
}

}  // namespace thread

/*
 * Builds the default session-manager adaptor, throwing util::Exception when any provider or the
 * logger is null.
 */
#include "adaptor/SessionManagerAdaptor.h"
#include "instance/InstanceOptions.h"
#include "util/Exception.h"

namespace nacl {

std::shared_ptr<ISessionManager> createSessionManagerAdaptor(SessionProvider* sessions,
                                                             SessionManagerProvider* managers,
                                                             ILogger* logger) {
  if (sessions == nullptr || managers == nullptr || logger == nullptr) {
    throw util::Exception(__FILE__, __LINE__, "createSessionManagerAdaptor");
  }
  // create takes references, so the null check above keeps a null pointer from being dereferenced
  // here.
  return SessionManagerAdaptor::create(*sessions, *managers, *logger);
}

}  // namespace nacl

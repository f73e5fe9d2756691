// What a plug-in instance is built with besides its browser handle: the
// session manager's seams (fake sessions, engine table, clock) and the
// maker of the session-manager adaptor the 22 session requests run over.
// Default: the live sessions over the engine and the real adaptor.
#ifndef INSTANCE_INSTANCEOPTIONS_H
#define INSTANCE_INSTANCEOPTIONS_H

#include <functional>
#include <memory>

#include "manager/SessionManager.h"

namespace nacl {

class ILogger;
class ISessionManager;
class SessionManagerProvider;
class SessionProvider;

struct InstanceOptions {
  using AdaptorFactory = std::function<std::shared_ptr<ISessionManager>(
      SessionProvider* sessions, SessionManagerProvider* managers, ILogger* logger)>;

  viewer::SessionManager::Options sessionManager;
  AdaptorFactory adaptorFactory;  // empty: the session-manager adaptor
};

// The default adaptor factory: the session-manager adaptor over the
// application manager (as session and manager provider) and its logger.
std::shared_ptr<ISessionManager> createSessionManagerAdaptor(SessionProvider* sessions,
                                                             SessionManagerProvider* managers,
                                                             ILogger* logger);

}  // namespace nacl

#endif  // INSTANCE_INSTANCEOPTIONS_H

#include <cstdint>
#include <memory>

#include "manager/SessionManager.h"
#include "manager/SessionOwner.h"
#include "session/object/Session.h"

namespace viewer {

// The live session over the engine. It borrows the executor and the engine
// table, which the manager keeps until the session has gone.
SessionManager::SessionFactory defaultSessionFactory() {
  return [](const SessionManager::SessionParts& parts) -> std::shared_ptr<ISession> {
    const std::shared_ptr<Session> session =
        Session::create(parts.handle, parts.executor.get(), parts.destroyedFuture,
                        parts.viewerSDK.get(), parts.manager, parts.clock);
    session->setOwner(std::make_shared<SessionOwner>(parts.manager, parts.viewerSDK));
    if (parts.nativeContext != 0) {
      session->setNativeContext(
          reinterpret_cast<void*>(static_cast<std::intptr_t>(parts.nativeContext)));
    }
    return session;
  };
}

}  // namespace viewer

// What the live sessions over the real engine share: the test server's
// configuration (user "ann", password and passphrase "secret", the test
// identity) and the session's side of the connection through a bearer (the
// client key, the command string, the bearer, then start).
#ifndef TESTS_SESSION_MANAGER_ENGINESESSIONSETUP_H
#define TESTS_SESSION_MANAGER_ENGINESESSIONSETUP_H

#include <string>

#include "rfbserver/ServerConfig.h"
#include "rfbserver/ServerSession4.h"
#include "support/bearers/PipeBearer.h"
#include "support/live/LiveSessionRig.h"
#include "support/session/SessionServer.h"
#include "support/session/TestKeys.h"

namespace livetest {

inline rfbserver::ServerConfig engineServerConfig(int major, int minor, int width, int height,
                                                  rfbserver::SecurityOffer offer) {
  rfbserver::ServerConfig config = support::serverConfig(major, minor, width, height);
  config.security = {offer};
  config.userName = "ann";
  config.password = rfbserver::Secret("secret");
  return config;
}

inline rfbserver::Dialect4Config engineServerDialect() {
  rfbserver::Dialect4Config dialect;
  dialect.ra2.identity = support::serverIdentity();
  dialect.ra2.passphrase = rfbserver::Secret("secret");
  return dialect;
}

// Opens the rig's session towards `commandString` through the bearer and
// starts it; with the rig's quality provider when the test gave it a level.
inline void startOver(Rig& rig, const std::string& commandString, const char* bearer,
                      QovBearerInitialize entry, bool authenticateServer = false) {
  rig.keys->stored = util::WipedString(support::clientKeyHex());
  rig.commands->text = commandString;
  rig.open(false, rig.quality->level != viewer::QualityAutomatic);
  rig.manager->registerBearer(bearer, entry, rig.handle);
  if (authenticateServer) rig.manager->setParameter("AuthenticateServer", "1", rig.handle);
  rig.start();
}

inline void startOverPipe(Rig& rig, const std::string& commandString,
                          bool authenticateServer = false) {
  startOver(rig, commandString, support::PipeBearer::kName, &support::PipeBearer::initialize,
            authenticateServer);
}

}  // namespace livetest

#endif  // TESTS_SESSION_MANAGER_ENGINESESSIONSETUP_H

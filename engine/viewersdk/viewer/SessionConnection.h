// qovviewersdk::SessionConnection: what the viewer thread's connection loop
// needs of the connection it runs: its bearer socket, its start, its state
// and its protocol work. The engine's RFB connection is adapted to it by
// the viewer built with it (QovViewerImplUNIX), so that the viewer's own
// code needs no connection above it. One exists per session, made and
// destroyed by the loop. Viewer thread only.
#ifndef QOVVIEWERSDK_SESSIONCONNECTION_H
#define QOVVIEWERSDK_SESSIONCONNECTION_H

#include "rfb/protocol/CConnection.h"
#include "viewersdk/socket/BearerSocket.h"

namespace qovviewersdk {

class SessionConnection {
 public:
  virtual ~SessionConnection() {}

  virtual BearerSocket& bearerSocket() = 0;
  // Loads the bearer and starts establishing its connection; throws as the
  // engine's connection does.
  virtual void startConnecting() = 0;
  virtual rfb::CConnection::State state() const = 0;
  // A credentials or passphrase answer from the application is awaited.
  virtual bool awaitingApplication() const = 0;
  // Runs the protocol reader over what has arrived.
  virtual void processMessages() = 0;
  // Lets the extensions send what they have waiting.
  virtual void pollExtensions() = 0;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_SESSIONCONNECTION_H

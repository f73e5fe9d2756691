// support::ExtensionPipeServer: a 4.1 test server over PIPE that announces
// one application extension and, once its handshake is done, waits aside
// until released, so that the bytes a test sends through peer() reach the
// viewer with no server traffic of its own. The destructor releases it
// before the server's thread is joined.
#ifndef SUPPORT_SESSION_EXTENSIONPIPESERVER_H
#define SUPPORT_SESSION_EXTENSIONPIPESERVER_H

#include <future>
#include <string>

#include "support/bearers/PipePeer.h"
#include "support/session/PipeServer.h"

namespace support {

class ExtensionPipeServer {
 public:
  explicit ExtensionPipeServer(const std::string& extension);
  ~ExtensionPipeServer();

  ExtensionPipeServer(const ExtensionPipeServer&) = delete;
  ExtensionPipeServer& operator=(const ExtensionPipeServer&) = delete;

  std::string commandString() const { return server_.commandString(); }
  PipePeer& peer() { return server_.peer(); }
  // Lets the server go on to read the client until it goes; once.
  void release();

 private:
  std::promise<void> release_;
  bool released_ = false;
  PipeServer server_;
};

}  // namespace support

#endif  // SUPPORT_SESSION_EXTENSIONPIPESERVER_H

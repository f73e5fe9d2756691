// support::LoopbackDemoServer: rfb-test-server's own handling of each
// connection (rfbserver::DemoServer, set up from the program's command
// line) on a loopback port, counting the connections it accepts. For
// whole-program tests that watch how often a client comes back.
//
// The destructor stops the listener, which ends every open connection, and
// joins its thread. connections() and waitForConnections() are safe from
// any thread.
#ifndef SUPPORT_SESSION_LOOPBACKDEMOSERVER_H
#define SUPPORT_SESSION_LOOPBACKDEMOSERVER_H

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rfbserver/DemoServer.h"
#include "rfbserver/Listener.h"
#include "rfbserver/ServerOptions.h"

namespace support {

class LoopbackDemoServer {
 public:
  // `args` as rfb-test-server takes them (the port is always a free one);
  // a bad line throws toolbase::UsageError.
  explicit LoopbackDemoServer(const std::vector<std::string>& args);
  ~LoopbackDemoServer();

  LoopbackDemoServer(const LoopbackDemoServer&) = delete;
  LoopbackDemoServer& operator=(const LoopbackDemoServer&) = delete;

  int port() const { return listener_.port(); }
  // Connections accepted so far.
  int connections() const;
  // Waits until at least `count` were accepted; false after `limit`.
  bool waitForConnections(int count, std::chrono::milliseconds limit) const;

 private:
  const rfbserver::ServerOptions options_;
  const rfbserver::DemoServer server_;
  rfbserver::Listener listener_;
  mutable std::mutex mutex_;
  mutable std::condition_variable accepted_;
  int connections_ = 0;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace support

#endif  // SUPPORT_SESSION_LOOPBACKDEMOSERVER_H

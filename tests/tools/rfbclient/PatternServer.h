// PatternServer: the independent test server behind a loopback listener
// for rfb-client's session tests. Each connection gets a session of its
// own over a frame of pattern(): the handshake, then the script; what a
// session throws is kept as error(). log holds what every client sent.
//
// The destructor stops the listener (closing open connections) and joins.
//
// Also the client's side: quick options for a session with it, and the
// one-line error a client session ends with.
#ifndef TESTS_TOOLS_RFBCLIENT_PATTERNSERVER_H
#define TESTS_TOOLS_RFBCLIENT_PATTERNSERVER_H

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "rfbclient/ClientOptions.h"
#include "rfbserver/ClientMessage.h"
#include "rfbserver/Listener.h"
#include "rfbserver/ServerSession4.h"

namespace rfbclienttest {

// The colour of the frame at (x, y).
uint32_t pattern(int x, int y);

class PatternServer {
 public:
  PatternServer(rfbserver::ServerConfig config, rfbserver::Script script,
                rfbserver::Dialect4Config dialect = rfbserver::Dialect4Config());
  ~PatternServer();

  PatternServer(const PatternServer&) = delete;
  PatternServer& operator=(const PatternServer&) = delete;

  int port() const { return listener_.port(); }
  // What the last session that failed threw ("" for none).
  std::string error();

  rfbserver::MessageLog log;

 private:
  void serve(int fd);

  const rfbserver::ServerConfig config_;
  const rfbserver::Script script_;
  const rfbserver::Dialect4Config dialect_;
  rfbserver::Listener listener_;
  std::thread thread_;
  std::mutex mutex_;
  std::string error_;  // guarded by mutex_
};

// Options for one quiet update from the server on `port`, with short
// time-outs, and a client key file in a folder of the test program's own
// (never the user's).
rfbclient::ClientOptions quickOptions(int port);

// What a client session of type `Session` running `options` throws ("" for
// nothing).
template <typename Session>
std::string runError(const rfbclient::ClientOptions& options) {
  Session session(options);
  try {
    session.run();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace rfbclienttest

#endif  // TESTS_TOOLS_RFBCLIENT_PATTERNSERVER_H

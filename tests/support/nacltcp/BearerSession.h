// support::BearerSession: one engine connection over a bearer, as the
// viewer's connection loop would drive it: an engine bearer socket for the
// command string "qovcmd:v=1;t=<type>;a=<base64 host>;p=<port>", its bearer
// connection made through the engine's bearer cache, and the common steps
// (connect, echo, read to the end, fill the socket) run with the viewer
// thread's runner in between.
//
// Made, used and destroyed on the viewer thread of a TwoThreadHarness; the
// viewer must outlive it.
#ifndef SUPPORT_NACLTCP_BEARERSESSION_H
#define SUPPORT_NACLTCP_BEARERSESSION_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "QovBearer.h"
#include "support/nacltcp/TwoThreadHarness.h"
#include "viewersdk/commandstring/CommandString.h"
#include "viewersdk/socket/BearerSocket.h"

namespace support {

class BearerSession {
 public:
  // The bearer is loaded under `type` with `entry` unless the process's
  // bearer cache holds it already.
  BearerSession(TwoThreadHarness::Viewer& viewer, const std::string& host, std::uint16_t port,
                QovBearerInitialize entry, const char* type = "NACL_TCP");
  ~BearerSession() { destroy(); }

  BearerSession(const BearerSession&) = delete;
  BearerSession& operator=(const BearerSession&) = delete;

  // Destroys the engine's socket and with it the bearer connection; ends
  // still queued are dropped. Nothing after that.
  void destroy();

  qovviewersdk::BearerSocket& socket() { return *socket_; }

  // Starts connecting; a failure fails the test.
  void establish();
  // Establishes and runs the viewer's loop until the connect has ended: ""
  // when connected, else the failure's message.
  std::string connect();
  // Sends `data` and reads back as many bytes, running the viewer's loop
  // while either side waits. A stall of 10 s fails the test.
  std::string echo(const std::string& data);
  // Reads until the stream fails; the failure's message.
  std::string readUntilFailure();
  // Writes until one write stays in flight for `quiet` with no end arriving;
  // false when that never happened.
  bool writeUntilStuck(std::chrono::milliseconds quiet);

 private:
  TwoThreadHarness::Viewer& viewer_;
  qovviewersdk::CommandString command_;
  std::unique_ptr<qovviewersdk::BearerSocket> socket_;
};

// `bytes` in base64 with the command string's alphabet ('-' and '_' for '+'
// and '/'), padded.
std::string commandStringBase64(const std::string& bytes);

}  // namespace support

#endif  // SUPPORT_NACLTCP_BEARERSESSION_H

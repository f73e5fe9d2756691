// What rfb-test-server does with each connection: the handshake its
// configuration describes, then the generated desktop, animated, still, or
// animated for a number of frames and then still, until the client goes
// (or, told to, nothing: the connection is closed right after the
// initialisation); with an input log, a line per client input message and
// per client connected or gone. Also writes the picture a client is left
// with as PNG, so a test can compare a client's copy with a file.
//
// Connections run on the listener's threads at once: serve() only reads the
// server's own state, and the input log is safe from any thread.
#ifndef RFBSERVER_DEMOSERVER_H
#define RFBSERVER_DEMOSERVER_H

#include <chrono>
#include <string>

#include "rfbserver/DemoDesktop.h"
#include "rfbserver/Image.h"
#include "rfbserver/InputLog.h"
#include "rfbserver/ServerOptions.h"
#include "rfbserver/ServerSession4.h"

namespace rfbserver {

class DemoServer {
 public:
  // Takes the desktop's size from config and fps, still, frames, whole
  // screen, dropAfterInit and the encoder's options from options; input may
  // be null (nothing logged) and must outlive the server.
  DemoServer(ServerConfig config, Dialect4Config dialect, const ServerOptions& options,
             InputLog* input);

  // The picture each client gets first (the only one when still).
  const Image& firstFrame() const { return first_; }
  // Writes the picture a client is left with (the first, or the last of a
  // number of frames) to path as an 8-bit RGBA PNG (every pixel opaque).
  // Throws std::runtime_error naming the file when it cannot.
  void writeStillFrame(const std::string& path) const;

  // Serves one connection to its end; what goes wrong is one line on
  // standard error.
  void serve(int fd) const;

 private:
  const ServerConfig config_;
  const Dialect4Config dialect_;
  const EncodeOptions live_;
  const bool still_;
  const int frames_;
  const bool dropAfterInit_;
  const int deflateThreads_;
  const std::chrono::milliseconds tick_;
  InputLog* const input_;
  const DemoDesktop desktop_;
  const std::chrono::steady_clock::time_point start_;
  Image first_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_DEMOSERVER_H

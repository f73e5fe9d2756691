// support::ZrleStream: the test server's animated desktop as full-frame
// ZRLE updates, recorded once from a 3.8 session without security in the
// server's own pixel format: the server's side of the handshake, then each
// update's bytes and its zlib data. Benches replay it to an engine (the
// whole stack, or the function table alone) so that both decode the same
// bytes; replayUpdates serves it after a live handshake.
//
// A plain value once made; safe to share between threads for reading.
#ifndef SUPPORT_SESSION_ZRLESTREAM_H
#define SUPPORT_SESSION_ZRLESTREAM_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rfbserver/Gate.h"
#include "support/session/SessionServer.h"

namespace support {

struct ZrleStream {
  int width = 0, height = 0;
  std::string handshake;                  // the server's bytes up to ServerInit
  std::vector<uint8_t> updates;           // every update, in order
  std::vector<std::string> zlibPayloads;  // each update's ZRLE zlib data
  int frames() const { return static_cast<int>(zlibPayloads.size()); }
};

// `frames` updates of a `width` x `height` desktop, frame i drawn at i * 33 ms.
ZrleStream recordZrleStream(int width, int height, int frames);

// A body for the test server (configured at the stream's size, 3.8, no
// security): the live handshake, then, once the client has asked for an
// update and `gate` is open, the stream's updates as they are and, after
// them, `marker` as the server's clipboard text (how a client learns that
// every update before it has been handled); then it reads until the client
// goes. The client must keep the server's pixel
// format. `ready` opens when the handshake is done.
SessionServer::Body replayUpdates(std::shared_ptr<const ZrleStream> stream,
                                  std::shared_ptr<rfbserver::Gate> ready,
                                  std::shared_ptr<rfbserver::Gate> gate,
                                  const std::string& marker);

}  // namespace support

#endif  // SUPPORT_SESSION_ZRLESTREAM_H

/*
 * Records a full-frame ZRLE stream by running the test server's session over an in-memory
 * transport fed a scripted client handshake, and builds a server body that replays it.
 * recordZrleStream takes the server's handshake output, then for each frame renders the demo
 * desktop, sends one update and splits the captured bytes into the whole update and its zlib
 * payload. replayUpdates returns a lambda that serves a live handshake, waits for an update
 * request and the gate, then sends the recorded bytes and the marker.
 */
#include "support/session/ZrleStream.h"

#include "rfbserver/DemoDesktop.h"
#include "rfbserver/RectEncoder.h"
#include "rfbserver/ServerSession4.h"
#include "rfbserver/Transport.h"

namespace support {

namespace {

// Reads a big-endian 32-bit value starting at `at`; the caller must ensure four bytes are there.
uint32_t be32(const std::vector<uint8_t>& s, size_t at) {
  return (static_cast<uint32_t>(s[at]) << 24) | (static_cast<uint32_t>(s[at + 1]) << 16) |
         (static_cast<uint32_t>(s[at + 2]) << 8) | static_cast<uint32_t>(s[at + 3]);
}

}  // namespace

ZrleStream recordZrleStream(int width, int height, int frames) {
  ZrleStream stream;
  stream.width = width;
  stream.height = height;
  rfbserver::ServerConfig config;
  config.width = width;
  config.height = height;
  // The client's side of a 3.8 handshake: version, security None, shared.
  const std::string client = "RFB 003.008\n\x01\x01";
  rfbserver::MemoryTransport transport(std::vector<uint8_t>(client.begin(), client.end()));
  rfbserver::ServerSession4 session(config, rfbserver::Dialect4Config(), &transport, &transport);
  session.handshake();
  std::vector<uint8_t> out = transport.takeOutput();
  stream.handshake.assign(out.begin(), out.end());
  const rfbserver::DemoDesktop desktop(width, height);
  for (int i = 0; i < frames; ++i) {
    desktop.render(i * 33, session.framebuffer());
    session.sendUpdate({rfbserver::RectSpec::pixels(rfbserver::encoding::kZRLE,
                                                    rfbserver::Rect{0, 0, width, height})});
    // Taking the output after each send leaves exactly one update in `out`.
    out = transport.takeOutput();
    // Update header (4), rectangle header (12), zlib length (4).
    stream.zlibPayloads.emplace_back(out.begin() + 20, out.begin() + 20 + be32(out, 16));
    stream.updates.insert(stream.updates.end(), out.begin(), out.end());
  }
  return stream;
}

SessionServer::Body replayUpdates(std::shared_ptr<const ZrleStream> stream,
                                  std::shared_ptr<rfbserver::Gate> ready,
                                  std::shared_ptr<rfbserver::Gate> gate,
                                  const std::string& marker) {
  return [stream, ready, gate, marker](rfbserver::ServerSession4& session) {
    // On a failed handshake `ready` is never opened.
    if (session.handshake() != rfbserver::HandshakeOutcome::Ready) return;
    ready->open();
    rfbserver::ClientMessage message;
    // Skips client messages until one of type 3 (a framebuffer update request); a failed read ends
    // the body.
    do {
      if (!session.readClientMessage(&message)) return;
    } while (message.type != 3);
    gate->wait(std::chrono::minutes(5));
    session.sendBytes(stream->updates);
    session.sendServerCutText(marker);
    session.drain();
  };
}

}  // namespace support

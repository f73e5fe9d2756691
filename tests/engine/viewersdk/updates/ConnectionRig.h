// A whole engine connection on the test thread, without a bearer: a viewer
// whose thread never starts (control messages run at once), a test
// application drawing into an ArrayFrameBuffer, a fake clock for every
// timer, and the connection's streams replaced by a scripted input and a
// memory output. The server's bytes are built here for 3.8 and the framed
// 4.x dialect; what the client wrote comes back as one line per message.
//
// Single-threaded; feed() runs the protocol reader as the viewer thread's
// loop would.
#ifndef TESTS_ENGINE_VIEWERSDK_UPDATES_CONNECTIONRIG_H
#define TESTS_ENGINE_VIEWERSDK_UPDATES_CONNECTIONRIG_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/TimerManager.h"
#include "rdr/MemOutStream.h"
#include "rfb/pixels/PixelFormat.h"
#include "support/plat/ManualClock.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/viewersdk/ArrayFrameBuffer.h"
#include "support/viewersdk/IdleViewer.h"
#include "support/viewersdk/TestApplication.h"
#include "viewersdk/connection/SDKConnection.h"

namespace rig {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

using support::IdleViewer;

struct Options {
  int major = 3;
  int minor = 8;
  int width = 64;
  int height = 48;
  rfb::PixelFormat serverFormat = rfb::PixelFormat::rgb888();
  rfb::PixelFormat appFormat = rfb::PixelFormat::littleEndianBGRA32();
  // Extension names the 4.x server enables before ServerInit.
  std::vector<std::string> announce;
  // Slots of the application's callback record (all by default).
  uint32_t slots = support::TestApplication::kAllSlots;
  // Parameters set before the connection is made.
  std::vector<std::pair<std::string, std::string>> parameters;
  // Run inside the server-init callback.
  std::function<void(QovViewerImplBase*)> onServerInit;
  // Stop before the handshake (the test feeds it).
  bool handshake = true;
};

class ConnectionRig {
 public:
  explicit ConnectionRig(const Options& options = Options());
  ~ConnectionRig();

  bool v4() const { return options_.major >= 4; }

  // The handshake up to ServerInit, as the server sends it.
  Bytes handshake() const;
  // Delivers the bytes and runs the reader until it wants more.
  void feed(const Bytes& server);
  // The client's messages since the last call, one line each (handshake
  // messages left out): "SetEncodings 21,1,...", "Request full 0,0 64x48",
  // "Request incremental ... forced", "SetPixelFormat <text>", "Key 0x61
  // down", "Pointer 3,4 mask 1", "CutText abc", "Sync f023a7c4 0",
  // "Ext EncoderConfig 6", "ConnClose reason".
  Lines client();
  // Advances the fake clock and runs due timers.
  void advanceMs(int64_t ms);

  // ---- Server messages ----
  // A whole update of the given rectangle messages.
  Bytes update(const std::vector<Bytes>& rects) const;
  // One rectangle: header and the encoding's data.
  Bytes rect(int x, int y, int w, int h, int32_t encoding, const Bytes& data) const;
  Bytes raw(int x, int y, int w, int h, const Bytes& pixels) const {
    return rect(x, y, w, h, 0, pixels);
  }
  Bytes copy(int x, int y, int w, int h, int srcX, int srcY) const;
  Bytes desktopSize(int w, int h) const { return rect(0, 0, w, h, -223, Bytes()); }
  Bytes sync(uint32_t id, bool ack) const;
  Bytes extensionState(const std::string& name, bool enabled) const;
  Bytes extensionMessage(const std::string& name, const Bytes& payload) const;
  Bytes colourMap(int first, const std::vector<uint16_t>& rgb) const;
  Bytes serverCutText(const std::string& text) const;

  // Pixel bytes of `format` for value v (its own byte order).
  static Bytes pixel(const rfb::PixelFormat& format, uint32_t v);

  support::ManualClock clock;
  plat::TimerManager timers{nullptr, &clock};
  ArrayFrameBuffer frameBuffer;
  support::TestApplication app{&frameBuffer};
  std::unique_ptr<IdleViewer> viewer;
  std::unique_ptr<qovviewersdk::SDKConnection> connection;
  support::ScriptedInStream in;
  rdr::MemOutStream out;
  std::string failure;  // what() of an exception feed() caught, "" otherwise

 private:
  Options options_;
  QovViewerCallbacks callbacks_;
  size_t taken_ = 0;  // client bytes already turned into lines
  bool pastHandshake_ = false;
};

}  // namespace rig

#endif  // TESTS_ENGINE_VIEWERSDK_UPDATES_CONNECTIONRIG_H

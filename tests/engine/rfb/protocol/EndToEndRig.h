// A whole session between the protocol client and the independent RFB
// test server over a loopback socket, for end-to-end tests.
//
// - TestServer runs one test-server session (4.x-capable) on its own
//   thread: the handshake, then a script given as a function of the
//   session. What the script reports (through a struct it captures) may be
//   read once finish() has joined the thread.
// - Loopback is the client's end of the socket with its streams; it must
//   outlive the connection that uses its streams.
// - EndToEndClient is a timed connection that asks for a pixel format and
//   encodings once ServerInit is in, draws into a FrameModel and logs every
//   other handler call as a readable line.
// - FrameModel holds what a frame shows: per pixel either a value in the
//   connection's pixel format (the pixel's wire bytes read little-endian)
//   or, for rows drawn in their own format (JPEG), the RGB colour. The
//   server side builds the same model from its source image (applyUpdate),
//   so the two compare exactly, lossy encodings included.
#ifndef TESTS_ENGINE_RFB_ENDTOENDRIG_H
#define TESTS_ENGINE_RFB_ENDTOENDRIG_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rfb/pixels/PixelFormat.h"
#include "rfb/protocol/CConnWithTiming.h"
#include "rfbserver/Listener.h"
#include "rfbserver/ServerSession4.h"
#include "support/net/SocketStreams.h"

namespace e2e {

using Bytes = std::vector<uint8_t>;

class FrameModel {
 public:
  enum Kind : uint8_t { kUntouched, kPixel, kRgb };

  void reset(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  Kind kind(int x, int y) const { return kind_[index(x, y)]; }
  uint32_t value(int x, int y) const { return value_[index(x, y)]; }
  void set(int x, int y, Kind kind, uint32_t value);
  // Copies the w x h block at (srcX, srcY) to (x, y), overlaps included.
  void copy(int x, int y, int w, int h, int srcX, int srcY);
  // Lines describing the first few differing pixels, empty when equal.
  std::vector<std::string> differences(const FrameModel& other, size_t limit = 5) const;

 private:
  size_t index(int x, int y) const { return static_cast<size_t>(y) * width_ + x; }
  int width_ = 0;
  int height_ = 0;
  std::vector<Kind> kind_;
  std::vector<uint32_t> value_;
};

// The value a client stores for a pixel the server encodes as v in pf:
// its wire bytes read as a little-endian integer.
uint32_t wireValue(const rfbserver::PixelFormat& pf, uint32_t v);
// The library's own decode of a JPEG of `pixels` pixels (fast integer DCT,
// RGB out), as r | g << 8 | b << 16 per pixel; empty (and a test failure)
// on an error or another size.
std::vector<uint32_t> referenceJpeg(const Bytes& jpeg, size_t pixels);

// Tracks, on the server's thread, what the client's frame must show after
// each update the script sends: lossless rectangles as the source image's
// pixels translated into the client's format, JPEG images (JPEG, and the
// JPEG segments of JRLE with segments given) as the library decodes them,
// CopyRect as a copy. Call applyUpdate right after sending an update whose
// CopyRects come first.
class ServerModel {
 public:
  void reset(int width, int height) { frame.reset(width, height); }
  void applyUpdate(rfbserver::ServerSession4& session,
                   const std::vector<rfbserver::RectSpec>& rects);

  FrameModel frame;

 private:
  void lossless(rfbserver::ServerSession4& session, const rfbserver::Rect& r);
  void jpeg(rfbserver::ServerSession4& session, const rfbserver::Rect& r,
            const rfbserver::JpegOptions& options);
};

class TestServer {
 public:
  using Script = std::function<void(rfbserver::ServerSession4& session)>;

  // Serves the first connection: handshake, then `script` (if the
  // handshake ends Ready). `beforeHandshake` may arm the session's output
  // shaping first.
  TestServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect, Script script,
             Script beforeHandshake = Script());
  ~TestServer() { finish(); }

  int port() const { return listener_.port(); }
  // Waits (a few seconds at most) for the session to end by itself, then
  // stops the listener and joins the server's threads; idempotent.
  void finish();
  // What ended the session other than the client going (after finish()).
  const std::string& error() const { return error_; }
  const rfbserver::MessageLog& log() const { return log_; }

 private:
  void serveOne(int fd);

  const rfbserver::ServerConfig config_;
  const rfbserver::Dialect4Config dialect_;
  const Script script_;
  const Script beforeHandshake_;
  rfbserver::Listener listener_;
  rfbserver::MessageLog log_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool sessionEnded_ = false;  // guarded by mutex_
  std::string error_;          // guarded by mutex_ until finish()
  bool finished_ = false;
};

struct Loopback {
  explicit Loopback(int port) : fd(support::connectLoopback(port)), in(fd), out(fd) {}
  ~Loopback();
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;

  const int fd;
  support::SocketInStream in;
  support::SocketOutStream out;
};

class EndToEndClient : public rfb::CConnWithTiming {
 public:
  struct Options {
    rfb::PixelFormat pf;
    int preferredEncoding = 0;  // SetEncodings from the registered decoders
    bool acceptCursorShapes = false;
    bool attachEncodingList = false;
    // Runs once ServerInit is handled and the first requests are written.
    std::function<void(EndToEndClient&)> afterServerInit;
  };

  explicit EndToEndClient(Options options);
  ~EndToEndClient() override;

  // Connects the streams, runs the loop until done() holds, the connection
  // fails or timeoutMs passes, then closes in an orderly way and shuts the
  // socket. Returns "" or what ended it ("EndOfStream: End of stream",
  // "timed out", ...).
  std::string run(Loopback& link, const std::function<bool()>& done, int timeoutMs = 20000);

  rfb::CSecurity* createSecurity(int secType) override;
  void serverInit() override;
  void setDesktopSize(int width, int height) override;
  void setName(const char* name) override;
  void framebufferUpdateEnd() override;
  void setColourMapEntries(int first, int count) override;
  void bell() override;
  void serverCutText(const char* text, int length) override;
  void setCursor(rfb::Cursor* cursor) override;
  void setRelativePointer(bool enabled) override;

  void fillRect(const plat::Rect& r, uint32_t pixel) override;
  void imageRect(const plat::Rect& r, const void* pixels) override;
  void imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* pf) override;
  void copyRect(const plat::Rect& r, int srcX, int srcY) override;

  FrameModel frame;
  int updates = 0;
  std::vector<std::string> events;
  std::unique_ptr<rfb::Cursor> maskCursor;
  std::unique_ptr<rfb::Cursor> alphaCursor;

 private:
  void check(const plat::Rect& r, const char* what);
  const Options options_;
};

// Desktop-like content: a gradient, framed windows, text-like rows in two
// colours, a noisy picture; `seed` moves things about.
void drawDesktop(rfbserver::Image& image, int seed);

// Describes the exception being handled: "<kind>: <message>".
std::string describeCurrentException();

}  // namespace e2e

#endif  // TESTS_ENGINE_RFB_ENDTOENDRIG_H

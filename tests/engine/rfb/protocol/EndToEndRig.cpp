/*
 * Provides the parts of an end-to-end test in which a real client connection talks to a scripted
 * server over a socket. TestServer runs one ServerSession4 per accepted connection on its own
 * thread and plays a script, while ServerModel replays the same updates into a FrameModel to
 * predict what the client should hold. EndToEndClient drives the client side until a condition
 * holds, records callbacks as event strings and draws each decoded rectangle into its own
 * FrameModel. The two FrameModels can then be compared pixel by pixel with differences(), and
 * drawDesktop supplies repeatable content for the server's framebuffer.
 */
#include "EndToEndRig.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <stdexcept>

#include "rdr/Exceptions.h"
#include "rfb/Exceptions.h"
#include "rfb/pixels/Cursor.h"
#include "rfb/pixels/CursorWithAlpha.h"
#include "rfb/pixels/TransTables.h"
#include "rfb/protocol/CMsgWriter.h"
#include "rfb/protocol/CSecurity.h"
#include "rfb/protocol/SecurityExceptions.h"
#include "rfbserver/JpegCompressor.h"
#include "support/rfb/JpegTestSupport.h"

namespace e2e {

namespace {

// Reads n bytes as a little-endian number: {0x11, 0x22, 0x33} with n 3 gives 0x332211. An n of 0
// gives 0, and more than 4 bytes overflows the 32 bits.
uint32_t loadLE(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Zero-pads to at least six hex digits, so 0xff gives "0000ff"; larger values print all their
// digits, and 16 chars hold the eight a uint32_t can need.
std::string hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "%06x", v);
  return text;
}

// Security type None.
class NoSecurity : public rfb::CSecurity {
 public:
  // Security type 1 with nothing to exchange: processMsg reports it finished on the first call.
  NoSecurity() : rfb::CSecurity(1) {}
  bool processMsg(rfb::CConnection*) override { return true; }
};

}  // namespace

// FrameModel ---------------------------------------------------------------

void FrameModel::reset(int width, int height) {
  // Every pixel starts untouched with value 0; used both for ServerInit's size and for each
  // desktop resize.
  width_ = width;
  height_ = height;
  kind_.assign(static_cast<size_t>(width) * height, kUntouched);
  value_.assign(static_cast<size_t>(width) * height, 0);
}

void FrameModel::set(int x, int y, Kind kind, uint32_t value) {
  kind_[index(x, y)] = kind;
  value_[index(x, y)] = value;
}

void FrameModel::copy(int x, int y, int w, int h, int srcX, int srcY) {
  // Copies the old contents first, so a source overlapping the destination is read as it was
  // before the copy. Bounds are not checked here.
  const std::vector<Kind> kinds = kind_;
  const std::vector<uint32_t> values = value_;
  for (int dy = 0; dy < h; ++dy)
    for (int dx = 0; dx < w; ++dx) {
      kind_[index(x + dx, y + dy)] = kinds[index(srcX + dx, srcY + dy)];
      value_[index(x + dx, y + dy)] = values[index(srcX + dx, srcY + dy)];
    }
}

// Differing sizes give a single line. Otherwise it lists up to limit differing pixels with their
// kind names (indexed by Kind) and hex values, and adds the total when more differ. With limit 2
// and 5 differing pixels, that is 2 lines plus "5 pixels differ in all".
std::vector<std::string> FrameModel::differences(const FrameModel& other, size_t limit) const {
  static const char* const kinds[] = {"untouched", "pixel", "rgb"};
  std::vector<std::string> out;
  if (width_ != other.width_ || height_ != other.height_) {
    out.push_back("size " + std::to_string(width_) + "x" + std::to_string(height_) + " vs " +
                  std::to_string(other.width_) + "x" + std::to_string(other.height_));
    return out;
  }
  size_t count = 0;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const size_t i = index(x, y);
      if (kind_[i] == other.kind_[i] && value_[i] == other.value_[i]) continue;
      if (count++ < limit)
        out.push_back(std::to_string(x) + "," + std::to_string(y) + ": " + kinds[kind_[i]] + " " +
                      hex(value_[i]) + " vs " + kinds[other.kind_[i]] + " " + hex(other.value_[i]));
    }
  if (count > limit) out.push_back(std::to_string(count) + " pixels differ in all");
  return out;
}

// Encodes v with appendPixel in pf and reads the bytes back little-endian, the way the client's
// imageRect reads decoded pixels, so predicted and decoded kPixel values compare directly.
uint32_t wireValue(const rfbserver::PixelFormat& pf, uint32_t v) {
  rfbserver::WireBuffer out;
  rfbserver::appendPixel(out, pf, v);
  return loadLE(out.bytes().data(), static_cast<int>(out.size()));
}

// Decodes with the reference decoder and packs each pixel as r | g << 8 | b << 16, the packing the
// client's imageRect(pf) stores for kRgb. A pixel-count mismatch is a test failure and returns an
// empty vector.
std::vector<uint32_t> referenceJpeg(const Bytes& jpeg, size_t pixels) {
  const Bytes rgb = jpegtest::referenceRgb(jpeg);
  if (rgb.size() != pixels * 3) {
    ADD_FAILURE() << "reference JPEG has " << rgb.size() / 3 << " pixels, not " << pixels;
    return {};
  }
  std::vector<uint32_t> out(pixels);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = rgb[3 * i] | rgb[3 * i + 1] << 8 | rgb[3 * i + 2] << 16;
  return out;
}

// ServerModel --------------------------------------------------------------

void ServerModel::lossless(rfbserver::ServerSession4& session, const rfbserver::Rect& r) {
  // Translates each framebuffer pixel to the client's format and colour map, then wire-encodes it,
  // predicting the kPixel value a lossless encoding would leave on the client.
  const rfbserver::Image& fb = session.framebuffer();
  const rfbserver::PixelTranslator tr(session.clientFormat(), &session.colourMap());
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x)
      frame.set(x, y, FrameModel::kPixel, wireValue(tr.format(), tr.pixel(fb.at(x, y))));
}

void ServerModel::jpeg(rfbserver::ServerSession4& session, const rfbserver::Rect& r,
                       const rfbserver::JpegOptions& options) {
  // Compression is deterministic: the same region and options give the
  // bytes the server sent.
  rfbserver::JpegCompressor compressor;
  const std::vector<uint32_t> rgb = referenceJpeg(
      compressor.compress(session.framebuffer(), r, options), static_cast<size_t>(r.w) * r.h);
  if (rgb.empty()) return;
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x)
      frame.set(r.x + x, r.y + y, FrameModel::kRgb, rgb[static_cast<size_t>(y) * r.w + x]);
}

// Replays one update's rectangles in order, as the client decodes them. CopyRect copies within the
// model, DesktopSize resets it, cursor shapes leave it alone, and every encoding not listed is
// predicted as lossless.
void ServerModel::applyUpdate(rfbserver::ServerSession4& session,
                              const std::vector<rfbserver::RectSpec>& rects) {
  namespace enc = rfbserver::encoding;
  for (const rfbserver::RectSpec& spec : rects) {
    const rfbserver::Rect& r = spec.rect;
    switch (spec.encoding) {
      case enc::kCopyRect:
        frame.copy(r.x, r.y, r.w, r.h, spec.srcX, spec.srcY);
        break;
      case enc::kDesktopSize:
        frame.reset(r.w, r.h);
        break;
      case enc::kCursor:
      case enc::kCursorWithAlpha:
        break;
      case enc::kJPEG:
        jpeg(session, r, spec.options.jpeg);
        break;
      case enc::kJRLE: {
        // Strips of 16 rows; the given segments left to right, then one of
        // the automatic type (at most 16 colours: ZRLE) for what is left.
        const rfbserver::Image& fb = session.framebuffer();
        auto segment = [&](const rfbserver::Rect& seg, int type) {
          if (type == 0)
            jpeg(session, seg, spec.options.jpeg);
          else
            lossless(session, seg);
        };
        // Strips are 16 rows high with a shorter last one: r.h 40 gives 16, 16 and 8. With r.w 100
        // and segments of widths 30 and 50, each strip gets 30, 50, then an automatic segment of
        // 20. A segment of type 0 is JPEG and any other type lossless.
        for (int top = r.y; top < r.y + r.h; top += 16) {
          const int h = std::min(16, r.y + r.h - top);
          int left = r.x;
          for (const rfbserver::JrleSegment& s : spec.options.jrleSegments) {
            if (left >= r.x + r.w) break;
            const rfbserver::Rect seg{left, top, std::min(s.width, r.x + r.w - left), h};
            segment(seg, s.type);
            left += seg.w;
          }
          if (left < r.x + r.w) {
            const rfbserver::Rect seg{left, top, r.x + r.w - left, h};
            std::set<uint32_t> colours;
            for (int y = seg.y; y < seg.y + seg.h; ++y)
              for (int x = seg.x; x < seg.x + seg.w; ++x) colours.insert(fb.at(x, y));
            // The automatic segment counts the distinct raw framebuffer values in its area.
            segment(seg, colours.size() <= 16 ? 1 : 0);
          }
        }
        break;
      }
      default:
        lossless(session, r);
    }
  }
}

// TestServer ---------------------------------------------------------------

TestServer::TestServer(rfbserver::ServerConfig config, rfbserver::Dialect4Config dialect,
                       Script script, Script beforeHandshake)
    : config_(std::move(config)),
      dialect_(std::move(dialect)),
      script_(std::move(script)),
      beforeHandshake_(std::move(beforeHandshake)),
      listener_(0) {
  // The connection's thread reads the members above: they outlive it, as
  // finish() joins it before the server is destroyed.
  thread_ = std::thread([this] { listener_.serve([this](int fd) { serveOne(fd); }); });
}

// beforeHandshake_ runs ahead of the handshake, and the script only if the handshake returns
// Ready. A ConnectionClosed ends quietly, and any other std::exception is kept in error_ under the
// mutex. The flag and notify let finish() know a session has ended.
void TestServer::serveOne(int fd) {
  rfbserver::FdTransport transport(fd, false);
  rfbserver::ServerSession4 session(config_, dialect_, &transport, &transport, &log_);
  try {
    if (beforeHandshake_) beforeHandshake_(session);
    if (session.handshake() == rfbserver::HandshakeOutcome::Ready) script_(session);
  } catch (const rfbserver::ConnectionClosed&) {
    // The client went, or the script closed on purpose.
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = e.what();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  sessionEnded_ = true;
  ended_.notify_all();
}

// Only the first call acts. It waits at most 5 seconds for a session to end, going on even if none
// does, then stops the listener and joins the thread.
void TestServer::finish() {
  if (finished_) return;
  finished_ = true;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait_for(lock, std::chrono::seconds(5), [this] { return sessionEnded_; });
  }
  listener_.stop();
  thread_.join();
}

Loopback::~Loopback() {
  ::close(fd);
}

// EndToEndClient -----------------------------------------------------------

EndToEndClient::EndToEndClient(Options options) : options_(std::move(options)) {
  // The encoding-list extension is attached only when the options ask; the destructor removes
  // every extension again.
  if (options_.attachEncodingList) getExtensionMgr().addExtension(getEncodingListExtension());
}

EndToEndClient::~EndToEndClient() {
  getExtensionMgr().removeAllExtensions(false);
}

// Registers only None, then alternates a wait for readability on the socket with processMessages
// until done() holds or timeoutMs has passed. A success returns "" after close("done"), a timeout
// returns "timed out" without closing, and an exception returns its description. Either way the
// socket is shut down in both directions, so the server sees the end.
std::string EndToEndClient::run(Loopback& link, const std::function<bool()>& done, int timeoutMs) {
  setStreams(&link.in, &link.out);
  addSecurityType(1);
  initialiseProtocol();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string result;
  try {
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        result = "timed out";
        break;
      }
      support::waitReadable(link.fd, 20);
      processMessages();
    }
    if (result.empty()) close("done");
  } catch (...) {
    result = describeCurrentException();
  }
  ::shutdown(link.fd, SHUT_RDWR);
  return result;
}

rfb::CSecurity* EndToEndClient::createSecurity(int secType) {
  EXPECT_EQ(secType, 1);
  return new NoSecurity;
}

// The base call runs first so cp holds the server's size and name. The client then installs its
// own format, sizes the frame, and asks for SetPixelFormat, SetEncodings and a full
// non-incremental update before the optional hook runs.
void EndToEndClient::serverInit() {
  rfb::CConnWithTiming::serverInit();
  events.push_back("serverInit " + std::to_string(cp.fbWidth) + "x" + std::to_string(cp.fbHeight) +
                   " " + cp.desktopName);
  cp.acceptCursorShapes = options_.acceptCursorShapes;
  setPixelFormat(options_.pf);
  frame.reset(cp.fbWidth, cp.fbHeight);
  rfb::CMsgWriter* writer = getWriter();
  writer->writeSetPixelFormat(options_.pf);
  writer->writeSetEncodings(options_.preferredEncoding);
  writer->writeFramebufferUpdateRequest(plat::Rect(0, 0, cp.fbWidth, cp.fbHeight), false, false);
  if (options_.afterServerInit) options_.afterServerInit(*this);
}

// Only changes made in Normal are recorded as events, while the frame is resized in every state.
void EndToEndClient::setDesktopSize(int width, int height) {
  rfb::CConnWithTiming::setDesktopSize(width, height);
  if (getState() == Normal)
    events.push_back("desktopSize " + std::to_string(width) + "x" + std::to_string(height));
  frame.reset(width, height);
}

void EndToEndClient::setName(const char* name) {
  rfb::CConnWithTiming::setName(name);
  if (getState() == Normal) events.push_back(std::string("name ") + name);
}

void EndToEndClient::framebufferUpdateEnd() {
  updates++;
}

void EndToEndClient::setColourMapEntries(int first, int count) {
  events.push_back("colourMap " + std::to_string(first) + " " + std::to_string(count));
}

void EndToEndClient::bell() {
  events.push_back("bell");
}

void EndToEndClient::serverCutText(const char* text, int length) {
  events.push_back("cutText " + std::string(text, static_cast<size_t>(length)));
}

// Takes ownership of cursor. A null one is recorded and freed. Otherwise the dynamic type decides
// alpha or mask, the size and hotspot go into the event, and the cursor replaces the previous one
// of its kind.
void EndToEndClient::setCursor(rfb::Cursor* cursor) {
  std::unique_ptr<rfb::Cursor> owned(cursor);
  if (!cursor) {
    events.push_back("setCursor none");
    return;
  }
  const bool alpha = dynamic_cast<rfb::CursorWithAlpha*>(cursor) != nullptr;
  const plat::Rect r = cursor->getRect();
  events.push_back(std::string("setCursor ") + (alpha ? "alpha " : "mask ") +
                   std::to_string(r.width()) + "x" + std::to_string(r.height()) + " hotspot " +
                   std::to_string(cursor->hotspot().x) + "," + std::to_string(cursor->hotspot().y));
  (alpha ? alphaCursor : maskCursor) = std::move(owned);
}

void EndToEndClient::setRelativePointer(bool enabled) {
  events.push_back(std::string("relativePointer ") + (enabled ? "on" : "off"));
}

// A rectangle must be non-empty and lie wholly in the frame. Otherwise the test fails, and the
// throw stops decoding, which run reports through describeCurrentException.
void EndToEndClient::check(const plat::Rect& r, const char* what) {
  if (r.tl.x < 0 || r.tl.y < 0 || r.br.x > frame.width() || r.br.y > frame.height() ||
      r.isEmpty()) {
    ADD_FAILURE() << what << " outside the frame or empty: " << r.tl.x << "," << r.tl.y << " "
                  << r.width() << "x" << r.height();
    throw std::runtime_error("drawing outside the frame");
  }
}

void EndToEndClient::fillRect(const plat::Rect& r, uint32_t pixel) {
  check(r, "fillRect");
  for (int y = r.tl.y; y < r.br.y; ++y)
    for (int x = r.tl.x; x < r.br.x; ++x) frame.set(x, y, FrameModel::kPixel, pixel);
}

// Pixels are in the current format, bpp / 8 bytes each, read little-endian as wireValue reads the
// server's encoding.
void EndToEndClient::imageRect(const plat::Rect& r, const void* pixels) {
  check(r, "imageRect");
  const int bytes = cp.pixelFormat.bpp / 8;
  const uint8_t* in = static_cast<const uint8_t*>(pixels);
  for (int y = r.tl.y; y < r.br.y; ++y)
    for (int x = r.tl.x; x < r.br.x; ++x, in += bytes)
      frame.set(x, y, FrameModel::kPixel, loadLE(in, bytes));
}

// A null format falls back to the plain overload. For a big-endian format, the 2-byte pixel {0xAA,
// 0xBB} first reads as 0xBBAA; the swap gives 0xAABB0000 and the shift by 16 leaves 0xAABB. The
// colour is then found without a colour map.
void EndToEndClient::imageRect(const plat::Rect& r, const void* pixels,
                               const rfb::PixelFormat* pf) {
  if (!pf) {
    imageRect(r, pixels);
    return;
  }
  check(r, "imageRect(pf)");
  const int bytes = pf->bpp / 8;
  const uint8_t* in = static_cast<const uint8_t*>(pixels);
  for (int y = r.tl.y; y < r.br.y; ++y)
    for (int x = r.tl.x; x < r.br.x; ++x, in += bytes) {
      uint32_t v = loadLE(in, bytes);
      if (pf->bigEndian && bytes > 1) v = __builtin_bswap32(v) >> (32 - 8 * bytes);
      const rfb::ColourWithAlpha c = rfb::colourFromPixel(*pf, nullptr, v);
      frame.set(x, y, FrameModel::kRgb, static_cast<uint32_t>(c.r | c.g << 8 | c.b << 16));
    }
}

// Both the destination and the source area must lie within the frame.
void EndToEndClient::copyRect(const plat::Rect& r, int srcX, int srcY) {
  check(r, "copyRect");
  check(plat::Rect::fromXYWH(srcX, srcY, r.width(), r.height()), "copyRect source");
  frame.copy(r.tl.x, r.tl.y, r.width(), r.height(), srcX, srcY);
}

// Content ------------------------------------------------------------------

void drawDesktop(rfbserver::Image& image, int seed) {
  const int w = image.width(), h = image.height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.set(x, y,
                rfbserver::rgb((x * 255 / w + seed * 7) & 255, y * 255 / h, 96 + (seed & 31)));
  for (int k = 0; k < 3; ++k) {
    const int ww = std::min(64, w - 2), wh = std::min(44, h - 2);
    const int wx = (k * 53 + seed * 11) % (w - ww), wy = (k * 37 + seed * 5) % (h - wh);
    image.fill({wx, wy, ww, wh}, rfbserver::rgb(20, 20, 30));
    image.fill({wx + 1, wy + 1, ww - 2, 8}, rfbserver::rgb(40, 70, 160 + 30 * k));
    image.fill({wx + 1, wy + 9, ww - 2, wh - 10}, rfbserver::rgb(230, 230, 225));
    for (int y = wy + 11; y < wy + wh - 2; ++y)
      for (int x = wx + 3; x < wx + ww - 3; ++x)
        if ((y - wy) % 5 != 0 && (x * 7 + y * 3 + k + seed) % 5 < 2)
          image.set(x, y, rfbserver::rgb(10, 10, 10 + 40 * k));
  }
  // A photo-like corner: noise over a gradient.
  uint32_t state = 12345u + static_cast<uint32_t>(seed);
  const int pw = std::min(45, w), ph = std::min(40, h);
  for (int y = h - ph; y < h; ++y)
    for (int x = w - pw; x < w; ++x) {
      // A linear congruential step; n takes bits 16 to 21 of the state, a value in 0 to 63.
      state = state * 1103515245u + 12345u;
      const int n = static_cast<int>((state >> 16) & 63);
      image.set(x, y, rfbserver::rgb((x * 3 + n) & 255, (y * 5 + n) & 255, (x + y + n) & 255));
    }
}

// Must be called while an exception is being handled. It rethrows that exception and prefixes its
// message with the first clause that matches, tried from top to bottom. An exception matching no
// clause leaves through the rethrow.
std::string describeCurrentException() {
  try {
    throw;
  } catch (rdr::EndOfStream& e) {
    return std::string("EndOfStream: ") + e.what();
  } catch (rfb::ConnCloseException& e) {
    return std::string("ConnClose: ") + e.what();
  } catch (rfb::ProtocolError& e) {
    return std::string("ProtocolError: ") + e.what();
  } catch (plat::Exception& e) {
    return std::string("plat::Exception: ") + e.what();
  } catch (std::exception& e) {
    return std::string("std::exception: ") + e.what();
  }
}

}  // namespace e2e

/*
 * Builds RFB wire bytes for protocol tests, runs a message reader over them in scripted arrivals,
 * and records what the reader tells its handler. Wire appends big-endian fields, and framed,
 * serverInit3 and serverInit4 assemble whole messages from them. RecordingHandler logs each
 * handler call as a line of text, forwards state changes to CMsgHandler and draws into a
 * FrameRenderer that is rebuilt on size or format changes. runOn feeds a script through a version
 * 3 or 4 reader and packs the log, drawing calls and frame into a ProtocolResult, which
 * expectSameForEverySplit compares across arrival plans and lent-block streams. TestDecoders
 * registers two small decoders whose wire formats tests can write by hand.
 */
#include "support/rfb/ProtocolHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rfb/Exceptions.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/decoders/DecoderContext.h"
#include "rfb/decoders/DecoderRegistry.h"
#include "rfb/pixels/Cursor.h"
#include "rfb/pixels/CursorWithAlpha.h"
#include "rfb/pixels/CursorWithMask.h"
#include "rfb/protocol/CMsgReader.h"
#include "rfb/protocol/CMsgReaderV3.h"
#include "rfb/protocol/CMsgReaderV4.h"

namespace support {

namespace {

// The result has the form "x,y WxH", built from the top-left corner and the size. For example, a
// rect from (2,3) to (6,5) gives "2,3 4x2".
std::string rectText(const plat::Rect& r) {
  return std::to_string(r.tl.x) + "," + std::to_string(r.tl.y) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

// Printable ASCII as is, anything else as \xNN.
std::string quoted(const char* text, size_t length) {
  std::string out = "\"";
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The quote and the backslash are escaped as well, so each output maps back to exactly one
    // input. A newline, for instance, becomes \x0a.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof(hex), "\\x%02x", c);
      out += hex;
    }
  }
  return out + "\"";
}

}  // namespace

Wire& Wire::u8(uint32_t v) {
  bytes_.push_back(static_cast<uint8_t>(v));
  return *this;
}

Wire& Wire::u16(uint32_t v) {
  putBE(bytes_, v, 2);
  return *this;
}

Wire& Wire::u32(uint32_t v) {
  putBE(bytes_, v, 4);
  return *this;
}

Wire& Wire::raw(const Bytes& b) {
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}

Wire& Wire::raw(const std::string& text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

Wire& Wire::str8(const std::string& text) {
  return u8(static_cast<uint32_t>(text.size())).raw(text);
}

// Field order is bpp, depth, the big-endian flag and the true-colour flag as bytes, then the three
// maxima as 16-bit values. The red, green, blue and alpha shifts follow as bytes, then the alpha
// maximum, for 16 bytes in all.
Wire& Wire::pixelFormat(const rfb::PixelFormat& pf) {
  u8(pf.bpp).u8(pf.depth).u8(pf.bigEndian).u8(pf.trueColour);
  u16(pf.redMax).u16(pf.greenMax).u16(pf.blueMax);
  u8(pf.redShift).u8(pf.greenShift).u8(pf.blueShift).u8(pf.alphaShift);
  return u16(pf.alphaMax);
}

Wire& Wire::pixel(uint32_t value, int bytesPerPixel) {
  putPixel(bytes_, value, bytesPerPixel);
  return *this;
}

Wire& Wire::fill(size_t n, uint8_t b) {
  bytes_.insert(bytes_.end(), n, b);
  return *this;
}

// This uses the same framing as frameMessage: 2-byte big-endian length headers, 0x8000 on the last
// frame only, and one header even for an empty payload. For example, 300 bytes with maxFrame 256
// give a 256-byte frame and a final 44-byte frame marked 0x802C.
Bytes framed(const Bytes& payload, size_t maxFrame) {
  Bytes out;
  size_t at = 0;
  do {
    const size_t n = std::min(maxFrame, payload.size() - at);
    const bool last = at + n == payload.size();
    putBE(out, (last ? 0x8000u : 0u) | static_cast<uint32_t>(n), 2);
    out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
               payload.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < payload.size());
  return out;
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Version 3 layout, unframed: width and height, the pixel format, then the name as a 32-bit length
// followed by its bytes.
Bytes serverInit3(int width, int height, const rfb::PixelFormat& pf, const std::string& name) {
  return Wire()
      .u16(width)
      .u16(height)
      .pixelFormat(pf)
      .u32(static_cast<uint32_t>(name.size()))
      .raw(name)
      .bytes();
}

Bytes serverInit4(int width, int height, const rfb::PixelFormat& pf, const std::string& name) {
  // Version 4 layout, sent as one framed message: the 16-bit value 16 first, then width, height,
  // the pixel format, and the name with a one-byte length.
  return framed(Wire().u16(16).u16(width).u16(height).pixelFormat(pf).str8(name).bytes());
}

// Data of 32 bytes or fewer is shown as hex, and empty data as "-". Longer data becomes a 32-bit
// FNV-1a hash with its length, such as "fnv:xxxxxxxx/4096", which keeps logs short while still
// comparing contents.
std::string digest(const uint8_t* data, size_t length) {
  std::string out;
  char part[48];
  if (length <= 32) {
    for (size_t i = 0; i < length; ++i) {
      snprintf(part, sizeof(part), "%02x", data[i]);
      out += part;
    }
    return out.empty() ? "-" : out;
  }
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) h = (h ^ data[i]) * 16777619u;
  snprintf(part, sizeof(part), "fnv:%08x/%zu", h, length);
  return part;
}

// ---------------------------------------------------------------------------
// RecordingHandler

void RecordingHandler::peerExtensionState(const char* name, bool enabled) {
  // Each override here logs first and then lets the base handler do its part.
  log(std::string("peerExtensionState ") + name + (enabled ? " on" : " off"));
  CMsgHandler::peerExtensionState(name, enabled);
}

bool RecordingHandler::extensionMessage(const char* name, rdr::InStream* is) {
  // Every call is counted, but only calls the callback reports done are logged. With no callback
  // set, each message counts as done at once.
  ++extensionMessageCalls;
  const bool done = onExtensionMessage ? onExtensionMessage(name, is) : true;
  if (done) log(std::string("extensionMessage ") + name);
  return done;
}

void RecordingHandler::connClose(const char* reason, bool flag) {
  log("connClose " + quoted(reason, strlen(reason)) + (flag ? " 1" : " 0"));
  CMsgHandler::connClose(reason, flag);
}

// This call is logged only; the base handler is not told.
void RecordingHandler::sync(uint32_t id, bool ack) {
  char line[48];
  snprintf(line, sizeof(line), "sync 0x%08x%s", id, ack ? " ack" : "");
  log(line);
}

void RecordingHandler::setDesktopSize(int width, int height) {
  log("setDesktopSize " + std::to_string(width) + "x" + std::to_string(height));
  // remakeFrame sizes the frame from cp, so it has to follow the base call.
  CMsgHandler::setDesktopSize(width, height);
  remakeFrame();
}

void RecordingHandler::setPixelFormat(const rfb::PixelFormat& pf) {
  log(std::string("setPixelFormat ") + rfb::PixelFormatText(pf).text);
  CMsgHandler::setPixelFormat(pf);
  remakeFrame();
}

void RecordingHandler::setName(const char* name) {
  log("setName " + quoted(name, strlen(name)));
  CMsgHandler::setName(name);
}

void RecordingHandler::serverInit() {
  log("serverInit");
}
void RecordingHandler::framebufferUpdateStart() {
  log("framebufferUpdateStart");
}
void RecordingHandler::framebufferUpdateEnd() {
  log("framebufferUpdateEnd");
}

void RecordingHandler::beginRect(const plat::Rect& r, int encoding) {
  log("beginRect " + rectText(r) + " enc " + std::to_string(encoding));
}

void RecordingHandler::endRect(const plat::Rect& r, int encoding) {
  log("endRect " + rectText(r) + " enc " + std::to_string(encoding));
}

void RecordingHandler::setColourMapEntries(int first, int count) {
  std::string line = "setColourMapEntries " + std::to_string(first) + "," + std::to_string(count);
  // Each entry is read back from colourMap and printed as the low bytes of its components in hex,
  // such as " #ff8000". A count of 0 leaves only the prefix.
  for (int i = first; i < first + count; ++i) {
    rfb::Colour c;
    colourMap.lookup(i, &c);
    char entry[16];
    snprintf(entry, sizeof(entry), " #%02x%02x%02x", c.r & 0xFF, c.g & 0xFF, c.b & 0xFF);
    line += entry;
  }
  log(line);
}

void RecordingHandler::bell() {
  log("bell");
}

void RecordingHandler::serverCutText(const char* text, int length) {
  // The text must have a NUL one past the given length. Texts over 64 bytes are logged as a
  // digest, and shorter ones are quoted.
  EXPECT_EQ(text[length], '\0') << "clipboard text not NUL-terminated";
  log("serverCutText " + std::to_string(length) + " " +
      (length > 64 ? digest(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(length))
                   : quoted(text, static_cast<size_t>(length))));
}

void RecordingHandler::setCursor(rfb::Cursor* cursor) {
  // The handler takes ownership, so the cursor is deleted on every return.
  std::unique_ptr<rfb::Cursor> owned(cursor);
  if (!cursor) {
    log("setCursor null");
    return;
  }
  const plat::Rect r = cursor->getRect();
  const plat::Point hs = cursor->hotspot();
  int stride = 0;
  const uint8_t* pixels = cursor->image().getPixelsR(r, &stride);
  // Any cursor that is not a CursorWithAlpha is labelled mask. The mask digest itself is appended
  // only for a CursorWithMask.
  std::string line = std::string("setCursor ") +
                     (dynamic_cast<rfb::CursorWithAlpha*>(cursor) ? "alpha " : "mask ") +
                     std::to_string(r.width()) + "x" + std::to_string(r.height()) + " hotspot " +
                     std::to_string(hs.x) + "," + std::to_string(hs.y) + " pixels " +
                     digest(pixels, static_cast<size_t>(cursor->image().sizeBytes()));
  if (auto* masked = dynamic_cast<rfb::CursorWithMask*>(cursor))
    line += " mask " + digest(masked->mask(), masked->maskBytes());
  log(line);
}

void RecordingHandler::fillRect(const plat::Rect& r, uint32_t pixel) {
  // Drawing calls go to their own list, separate from the call log, and reach the frame only when
  // a frame exists. The pixel is printed in decimal.
  drawing.push_back("fillRect " + rectText(r) + " #" + std::to_string(pixel));
  if (frame_) frame_->fillRect(r, pixel);
}

void RecordingHandler::imageRect(const plat::Rect& r, const void* pixels) {
  drawing.push_back("imageRect " + rectText(r));
  if (frame_) frame_->imageRect(r, pixels);
}

void RecordingHandler::imageRect(const plat::Rect& r, const void* pixels,
                                 const rfb::PixelFormat* pf) {
  drawing.push_back("imageRect(pf) " + rectText(r));
  if (frame_) frame_->imageRect(r, pixels, pf);
}

void RecordingHandler::copyRect(const plat::Rect& r, int srcX, int srcY) {
  drawing.push_back("copyRect " + rectText(r) + " from " + std::to_string(srcX) + "," +
                    std::to_string(srcY));
  if (frame_) frame_->copyRect(r, srcX, srcY);
}

Bytes RecordingHandler::frameBytes() const {
  return frame_ ? frame_->bytes() : Bytes();
}

void RecordingHandler::remakeFrame() {
  frame_.reset();
  // The product is taken in 64 bits so a large announced size does not overflow int; for example,
  // 1024x768 at 32 bpp is 3145728 bytes. The old frame is dropped first, so a zero dimension or a
  // size above kMaxFrameBytes leaves no frame, and frameBytes then answers empty.
  const int64_t bytes = static_cast<int64_t>(cp.fbWidth) * cp.fbHeight * (cp.pixelFormat.bpp / 8);
  if (cp.fbWidth > 0 && cp.fbHeight > 0 && bytes <= kMaxFrameBytes)
    frame_.reset(new FrameRenderer(cp.pixelFormat, cp.fbWidth, cp.fbHeight));
}

// ---------------------------------------------------------------------------
// Runner

void PrintTo(const ProtocolResult& r, std::ostream* os) {
  *os << (r.complete ? "complete" : "incomplete");
  if (!r.error.empty()) *os << ", error \"" << r.error << "\"";
  *os << ", " << r.frame.size() << " frame bytes, calls:";
  for (const std::string& c : r.calls) *os << "\n  " << c;
}

namespace {

// Works with any stream type offering arrive and pos, as both ScriptedInStream and
// LentBlocksInStream are used here.
template <class Stream>
ProtocolResult runOn(Stream& in, const ProtocolScript& script, const Plan& plan) {
  RecordingHandler handler;
  handler.cp.setVersion(script.versionMajor, script.versionMinor);
  const bool v4 = handler.cp.isVersion4OrLater();
  std::unique_ptr<rfb::CMsgReader> reader;
  // The version set on cp picks the reader: 4 or later gets CMsgReaderV4, and anything earlier
  // gets CMsgReaderV3.
  if (v4)
    reader.reset(new rfb::CMsgReaderV4(&handler, &in));
  else
    reader.reset(new rfb::CMsgReaderV3(&handler, &in));

  ProtocolResult result;
  try {
    // Only a pre-4 script that starts with ServerInit has it read through readServerInit inside
    // the feed. A version 4 script's bytes all go through the readMsg loop.
    bool needServerInit = !v4 && script.startsWithServerInit;
    // A script without its own ServerInit gets one named "preset", built from the script's size
    // and format and read before the plan starts. Its log lines are then cleared, so results show
    // only the script's own messages.
    if (!script.startsWithServerInit) {
      const Bytes init = v4 ? serverInit4(script.fbWidth, script.fbHeight, script.pf, "preset")
                            : serverInit3(script.fbWidth, script.fbHeight, script.pf, "preset");
      in.arrive(init.data(), init.size());
      if (!reader->readServerInit()) throw std::runtime_error("preset ServerInit not read");
      handler.calls.clear();
    }
    handler.onExtensionMessage = script.extensionMessage;
    // total counts from the stream position after any preset. committed moves only after a whole
    // message is read, so the run is complete only when every script byte was consumed by finished
    // messages, not merely when all bytes arrived.
    const int64_t total = in.pos() + static_cast<int64_t>(script.bytes.size());
    int64_t committed = in.pos();
    result.complete = feedInChunks(in, script.bytes, plan, [&](rdr::InStream&) {
      if (needServerInit) {
        if (!reader->readServerInit()) return false;
        needServerInit = false;
        committed = in.pos();
      }
      while (reader->readMsg()) committed = in.pos();
      return committed == total;
    });
  } catch (const rfb::ConnCloseException& e) {
    result.error = std::string("ConnCloseException(") + (e.flag ? "1" : "0") + "): " + e.what();
  } catch (const plat::Exception& e) {
    result.error = e.what();
  } catch (const std::exception& e) {
    result.error = std::string("std::exception: ") + e.what();
  }
  result.calls = handler.calls;
  result.frame = handler.frameBytes();
  result.drawing = handler.drawing;
  result.extensionMessageCalls = handler.extensionMessageCalls;
  return result;
}

}  // namespace

ProtocolResult runProtocol(const ProtocolScript& script, const Plan& plan) {
  ScriptedInStream in;
  return runOn(in, script, plan);
}

ProtocolResult runProtocolLent(const ProtocolScript& script, const Plan& plan, size_t block) {
  LentBlocksInStream in;
  in.splitArrivals(block);
  return runOn(in, script, plan);
}

ProtocolResult runWhole(const ProtocolScript& script) {
  // A single arrival carries the whole script.
  return runProtocol(script, {script.bytes.size()});
}

ProtocolResult expectSameForEverySplit(const ProtocolScript& script, size_t maxExhaustive) {
  const std::vector<Plan> plans = script.bytes.size() <= maxExhaustive
                                      ? everySplit(script.bytes.size())
                                      : randomSplits(script.bytes.size(), 64, 12345, 1460);
  // The first plan's result is the reference for all the others. A mismatch is reported once and
  // then stops that loop.
  const ProtocolResult whole = runProtocol(script, plans.front());
  for (size_t i = 1; i < plans.size(); ++i) {
    SCOPED_TRACE("arrivals " + describe(plans[i]));
    const ProtocolResult split = runProtocol(script, plans[i]);
    EXPECT_EQ(whole, split);
    if (!(whole == split)) break;  // one failing plan says enough
  }
  // Lent in place, as the socket's stream reads: each arrival one block.
  for (const Plan& plan : plans) {
    SCOPED_TRACE("lent blocks " + describe(plan));
    // Every plan, the first included, is replayed over lent blocks against the same reference.
    const ProtocolResult lent = runProtocolLent(script, plan);
    EXPECT_EQ(whole, lent);
    if (!(whole == lent)) break;
  }
  return whole;
}

// ---------------------------------------------------------------------------
// Test decoders

namespace {

// Test encoding: a 32-bit byte count that must equal width*height*bytes per pixel, followed by the
// rows. Each row is drawn as its own one-row imageRect and followed by a checkpoint. rowsDone_ is
// a member, so a later call resumes at the next row and skips the count once rows have started.
class RowsDecoder : public rfb::Decoder {
 public:
  explicit RowsDecoder(rfb::DecoderContext* reader) : reader_(reader) {}

  bool readRect(const plat::Rect& r, rdr::InStream* is, rfb::RenderingHandler* handler,
                const rfb::PixelFormat& pf) override {
    const int bpp = pf.bpp / 8;
    const size_t rowBytes = static_cast<size_t>(r.width()) * bpp;
    // One row's worth of the reader's image buffer is reused for every row.
    uint8_t* buf = static_cast<uint8_t*>(reader_->getImageBuf(bpp, r.width()));
    do {
      if (rowsDone_ == 0) {
        const uint32_t count = is->readU32();
        // For example, a 4x2 rectangle at 32 bpp must announce a count of 32.
        if (count != rowBytes * static_cast<size_t>(r.height()))
          throw rfb::ProtocolError("test rows: %u bytes for %dx%d", count, r.width(), r.height());
      }
      // A zero-height rectangle still reads its count, which must then be 0, and runs the loop
      // once without drawing.
      if (r.height() > 0) {
        const uint8_t* row = is->readBytes(buf, rowBytes);
        const int y = r.tl.y + rowsDone_;
        handler->imageRect(plat::Rect(r.tl.x, y, r.br.x, y + 1), row);
      }
      ++rowsDone_;
      is->setCheckpoint();
    } while (rowsDone_ < r.height());
    // The reset makes the next rectangle start by reading its count.
    rowsDone_ = 0;
    return true;
  }

 private:
  rfb::DecoderContext* const reader_;
  int rowsDone_ = 0;
};

// Test encoding: an 8-bit op count, then for each op a kind byte and x, y, w, h as 16-bit values
// relative to the rectangle. 'F' adds a 32-bit pixel, 'C' adds a 16-bit source x and y (also
// relative), and 'P' adds w*h three-byte pixels. Any other kind throws a ProtocolError.
class OpsDecoder : public rfb::Decoder {
 public:
  bool readRect(const plat::Rect& r, rdr::InStream* is, rfb::RenderingHandler* handler,
                const rfb::PixelFormat&) override {
    struct Op {
      uint8_t kind;
      plat::Rect rect;
      uint32_t pixel;
      int srcX, srcY;
      Bytes rgb;
    };
    std::vector<Op> ops(is->readU8());
    for (Op& op : ops) {
      op.kind = is->readU8();
      const int x = is->readU16(), y = is->readU16(), w = is->readU16(), h = is->readU16();
      op.rect = plat::Rect::fromXYWH(r.tl.x + x, r.tl.y + y, w, h);
      if (op.kind == 'F') {
        op.pixel = is->readU32();
      } else if (op.kind == 'C') {
        op.srcX = r.tl.x + is->readU16();
        op.srcY = r.tl.y + is->readU16();
      } else if (op.kind == 'P') {
        op.rgb.resize(static_cast<size_t>(w) * h * 3);
        is->readBytesInto(op.rgb.data(), op.rgb.size());
      } else {
        throw rfb::ProtocolError("test ops: bad kind %d", op.kind);
      }
    }
    // Every op is read before any is drawn, so nothing reaches the handler until the whole
    // rectangle's data has been read.
    for (const Op& op : ops) {
      if (op.kind == 'F') handler->fillRect(op.rect, op.pixel);
      if (op.kind == 'C') handler->copyRect(op.rect, op.srcX, op.srcY);
      if (op.kind == 'P') handler->imageRect(op.rect, op.rgb.data(), &TestDecoders::rgbPF());
    }
    return true;
  }
};

rfb::Decoder* makeRows(rfb::DecoderContext* reader) {
  return new RowsDecoder(reader);
}
rfb::Decoder* makeOps(rfb::DecoderContext*) {
  return new OpsDecoder;
}

}  // namespace

// The two factories stay registered for this object's lifetime, and the destructor registers null
// for both encodings.
TestDecoders::TestDecoders() {
  rfb::DecoderRegistry::registerDecoder(kRows, makeRows);
  rfb::DecoderRegistry::registerDecoder(kOps, makeOps);
}

TestDecoders::~TestDecoders() {
  rfb::DecoderRegistry::registerDecoder(kRows, nullptr);
  rfb::DecoderRegistry::registerDecoder(kOps, nullptr);
}

const rfb::PixelFormat& TestDecoders::rgbPF() {
  // The format is 24 bits per pixel, true colour, with 255 maxima and shifts 0, 8 and 16, matching
  // the three bytes per pixel of 'P' ops.
  static const rfb::PixelFormat pf(24, 24, false, true, 255, 255, 255, 0, 8, 16);
  return pf;
}

}  // namespace support

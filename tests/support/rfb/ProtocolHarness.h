// Driving a server message reader (3.x or 4.x) with a scripted server and
// reading back everything it told its handler.
//
// - Wire builds server bytes: big-endian fields, pixel formats, short
//   strings; framed() wraps a payload as one 4.x message.
// - RecordingHandler is a CMsgHandler that logs every call as one readable
//   line ("setDesktopSize 64x48", "beginRect 0,0 4x4 enc 0", "bell", ...)
//   and draws into a bounded frame (a FrameRenderer, which fails the test on
//   any drawing outside it). Drawing calls go to a separate log, since how a
//   decoder chunks its drawing depends on how the input arrived.
// - runProtocol() makes a fresh handler and reader of the script's dialect,
//   feeds the script's bytes in the arrivals of one plan, and returns the
//   calls, the error that ended the run (if any), whether every byte was
//   consumed at a message boundary, and the frame's pixels.
// - expectSameForEverySplit() runs the script whole, split in two at every
//   byte boundary and one byte at a time, and expects identical results.
// - TestDecoders registers two small decoders under encoding numbers no
//   real decoder uses, for testing the rectangle layer by itself.
//
// Unless the script starts with ServerInit, the runner first passes the
// reader a ServerInit of the script's frame size and pixel format (not
// logged), so scripts hold only the messages under test:
//
//   support::ProtocolScript s;
//   s.versionMajor = 4, s.versionMinor = 1;
//   s.bytes = support::framed(support::Wire().u16(2).bytes());      // Bell
//   support::ProtocolResult r = support::expectSameForEverySplit(s);
//   EXPECT_EQ(r.calls, (std::vector<std::string>{"bell"}));
//   EXPECT_TRUE(r.complete);
//
// Hostile input: r.error holds the exception's text ("RFB protocol error:
// ..."); link support_allocprobe and read support::AllocationProbe to check
// that nothing large was allocated on the way.
#ifndef SUPPORT_RFB_PROTOCOLHARNESS_H
#define SUPPORT_RFB_PROTOCOLHARNESS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "rfb/pixels/PixelFormat.h"
#include "rfb/protocol/CMsgHandler.h"
#include "support/rdr/Splits.h"
#include "support/rfb/DecoderHarness.h"

namespace support {

// Server bytes, built field by field; integers big-endian.
class Wire {
 public:
  Wire& u8(uint32_t v);
  Wire& u16(uint32_t v);
  Wire& u32(uint32_t v);
  Wire& s32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Wire& raw(const Bytes& b);
  Wire& raw(const std::string& text);
  // A U8 length and the text (3.x names use u32 + raw instead).
  Wire& str8(const std::string& text);
  // The 16-byte wire form.
  Wire& pixelFormat(const rfb::PixelFormat& pf);
  // One pixel of bytesPerPixel bytes, least significant first.
  Wire& pixel(uint32_t value, int bytesPerPixel);
  // n copies of byte b.
  Wire& fill(size_t n, uint8_t b);

  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// One 4.x framed message holding `payload`, in frames of at most maxFrame
// bytes, the last with the end-of-message bit.
Bytes framed(const Bytes& payload, size_t maxFrame = 32767);
// The concatenation of the parts.
Bytes concat(const std::vector<Bytes>& parts);

// ServerInit's bytes in each dialect (the 4.x one framed).
Bytes serverInit3(int width, int height, const rfb::PixelFormat& pf, const std::string& name);
Bytes serverInit4(int width, int height, const rfb::PixelFormat& pf, const std::string& name);

// Readable digest of a byte block: hex up to 32 bytes, else a hash and size.
std::string digest(const uint8_t* data, size_t length);

class RecordingHandler : public rfb::CMsgHandler {
 public:
  // Frames above this many bytes are not drawn (the calls are still logged).
  static constexpr int64_t kMaxFrameBytes = 1 << 20;

  RecordingHandler() = default;

  rfb::MsgWriter* getWriter() override { return nullptr; }

  void peerExtensionState(const char* name, bool enabled) override;
  // Calls onExtensionMessage when set (else reads nothing and answers true);
  // logs "extensionMessage <name>" once it answers true.
  bool extensionMessage(const char* name, rdr::InStream* is) override;
  void connClose(const char* reason, bool flag) override;
  void sync(uint32_t id, bool ack) override;
  void setDesktopSize(int width, int height) override;
  void setPixelFormat(const rfb::PixelFormat& pf) override;
  void setName(const char* name) override;
  void serverInit() override;
  void framebufferUpdateStart() override;
  void framebufferUpdateEnd() override;
  void beginRect(const plat::Rect& r, int encoding) override;
  void endRect(const plat::Rect& r, int encoding) override;
  void setColourMapEntries(int first, int count) override;
  void bell() override;
  // Also fails the test unless text[length] is a NUL.
  void serverCutText(const char* text, int length) override;
  void setCursor(rfb::Cursor* cursor) override;

  void fillRect(const plat::Rect& r, uint32_t pixel) override;
  void imageRect(const plat::Rect& r, const void* pixels) override;
  void imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* pf) override;
  void copyRect(const plat::Rect& r, int srcX, int srcY) override;

  // The frame's pixels (empty when there is none).
  Bytes frameBytes() const;
  FrameRenderer* frame() { return frame_.get(); }

  std::function<bool(const char* name, rdr::InStream* is)> onExtensionMessage;
  int extensionMessageCalls = 0;
  std::vector<std::string> calls;
  std::vector<std::string> drawing;

 private:
  void log(const std::string& line) { calls.push_back(line); }
  void remakeFrame();
  std::unique_ptr<FrameRenderer> frame_;
};

struct ProtocolScript {
  int versionMajor = 3;  // 4 and above: the 4.x reader
  int versionMinor = 8;
  // The bytes start with ServerInit. Otherwise the runner first passes one
  // of fbWidth x fbHeight in pf, unlogged.
  bool startsWithServerInit = false;
  int fbWidth = 16;
  int fbHeight = 16;
  rfb::PixelFormat pf = rfb::PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  Bytes bytes;
  // Optional: the handler's extension-message behaviour.
  std::function<bool(const char* name, rdr::InStream* is)> extensionMessage;
};

struct ProtocolResult {
  std::vector<std::string> calls;    // handler calls other than drawing
  std::string error;                 // what ended the run; empty when nothing did
  bool complete = false;             // every byte consumed, at a message boundary
  Bytes frame;                       // the frame's pixels afterwards
  std::vector<std::string> drawing;  // drawing calls; not compared
  int extensionMessageCalls = 0;     // not compared

  bool operator==(const ProtocolResult& o) const {
    return calls == o.calls && error == o.error && complete == o.complete && frame == o.frame;
  }
};
void PrintTo(const ProtocolResult& r, std::ostream* os);

// Runs the script with its bytes arriving as the plan says.
ProtocolResult runProtocol(const ProtocolScript& script, const Plan& plan);
// The same with each arrival lent in place as one block, as the socket's
// stream lends its reads, or as blocks of at most `block` bytes (several
// then wait at once, as when the reader falls behind).
ProtocolResult runProtocolLent(const ProtocolScript& script, const Plan& plan, size_t block = 0);
ProtocolResult runWhole(const ProtocolScript& script);
// Expects the same result for the whole input, every split in two and one
// byte at a time (above maxExhaustive bytes: random splits), each plan both
// copied and lent. Returns the whole-input result.
ProtocolResult expectSameForEverySplit(const ProtocolScript& script, size_t maxExhaustive = 1200);

// Two decoders for the rectangle layer's tests, registered while the
// object lives (numbers no real encoding uses):
// - kRows: U32 byte count (must be width x height x bytes per pixel), then
//   the pixels; each row is drawn with imageRect and committed, the count
//   together with the first row.
// - kOps: U8 count, then operations relative to the rectangle's top-left,
//   each U8 kind and U16 x, y, w, h: 'F' U32 pixel (fillRect), 'C' U16
//   srcX, srcY (copyRect), 'P' w x h pixels of three bytes R, G, B
//   (imageRect in rgbPF()). Read whole, then drawn.
class TestDecoders {
 public:
  static constexpr int kRows = 1000;
  static constexpr int kOps = 1001;
  TestDecoders();
  ~TestDecoders();
  TestDecoders(const TestDecoders&) = delete;
  TestDecoders& operator=(const TestDecoders&) = delete;
  static const rfb::PixelFormat& rgbPF();
};

}  // namespace support

#endif  // SUPPORT_RFB_PROTOCOLHARNESS_H

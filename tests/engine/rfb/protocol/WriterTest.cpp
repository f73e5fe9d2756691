// The client message writer: every message's bytes in both dialects,
// against bytes worked out by hand from the wire tables, each message
// flushed whole; SetEncodings' order; pointer clamping; clipboard text
// conversion; 4.x framing of long messages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClientWire.h"
#include "rdr/OutStream.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/decoders/DecoderRegistry.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/protocol/CMsgWriterV3.h"
#include "rfb/protocol/CMsgWriterV4.h"
#include "rfb/protocol/ConnectionParameters.h"
#include "rfb/protocol/InputHandler.h"

namespace {

using clientwire::Bytes;
using clientwire::RecordingOutStream;
using rfb::CMsgWriter;

enum Dialect { V3, V4 };

// A stand-in decoder for each of the client's encodings, so that
// SetEncodings is built from a known registry.
class NoDecoder : public rfb::Decoder {
 public:
  bool readRect(const plat::Rect&, rdr::InStream*, rfb::RenderingHandler*,
                const rfb::PixelFormat&) override {
    return true;
  }
};
rfb::Decoder* makeNoDecoder(rfb::DecoderContext*) {
  return new NoDecoder;
}

class WriterTest : public ::testing::Test {
 protected:
  // Swaps in a registry with exactly encodings 0, 2, 5, 6, 15, 16, 21 and 22 for the whole suite,
  // and keeps the previous registry for TearDownTestSuite to put back. Every SetEncodings list
  // expected below depends on this set. For example, 7 is missing, so asking for it as preferred
  // leaves it out of the list.
  static void SetUpTestSuite() {
    rfb::DecoderRegistry::Registry known;
    for (int e : {0, 2, 5, 6, 15, 16, 21, 22}) known[e] = makeNoDecoder;
    saved_ = rfb::DecoderRegistry::replaceRegistry(known);
  }
  static void TearDownTestSuite() { rfb::DecoderRegistry::replaceRegistry(saved_); }

 private:
  // Static because the suite hooks that fill and restore it are static. It lives from
  // SetUpTestSuite to TearDownTestSuite.
  static rfb::DecoderRegistry::Registry saved_;
};
rfb::DecoderRegistry::Registry WriterTest::saved_;

// Both writers are used through the CMsgWriter base, so one case table can drive either dialect.
// In the loop below, cp and out are declared before the writer, so they are destroyed after it.
std::unique_ptr<CMsgWriter> makeWriter(Dialect d, rfb::ConnectionParameters* cp,
                                       rdr::OutStream* out) {
  if (d == V3) return std::unique_ptr<CMsgWriter>(new rfb::CMsgWriterV3(cp, out));
  return std::unique_ptr<CMsgWriter>(new rfb::CMsgWriterV4(cp, out));
}

// Narrows each int to a byte, so expected messages can be written as plain lists. Values must lie
// in 0..255 for the list to read as the bytes it shows.
Bytes b(std::initializer_list<int> bytes) {
  Bytes out;
  for (int v : bytes) out.push_back(static_cast<uint8_t>(v));
  return out;
}

const rfb::PixelFormat kRgb888(32, 24, false, true, 255, 255, 255, 16, 8, 0);
// The 16-byte wire form of kRgb888: bits per pixel 32, depth 24, big-endian flag 0, true-colour
// flag 1, each maximum 255 as two bytes, shifts 16, 8, 0, then three padding bytes.
const Bytes kRgb888Wire = b({32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0});

Bytes withPf(Bytes head) {
  head.insert(head.end(), kRgb888Wire.begin(), kRgb888Wire.end());
  return head;
}

// Appends each encoding as four bytes of its 32-bit two's complement, so a pseudo-encoding such as
// -239 goes out as FF FF FF 11.
Bytes encodings(Bytes head, std::initializer_list<int32_t> list) {
  for (int32_t e : list) clientwire::u32(head, static_cast<uint32_t>(e));
  return head;
}

// Defaults give a 3.8 connection on a 1024x768 frame that requests CopyRect and DesktopSize,
// refuses cursor shapes and allows the clipboard. The test copies and alters them per case.
struct Params {
  int major = 3, minor = 8;
  int width = 1024, height = 768;
  bool copyRect = true, cursors = false, desktopSize = true, clipboardDisabled = false;
};

// call drives one writer method; expected is every byte the stream must hold afterwards, and an
// empty list means the writer must write nothing at all.
struct WriterCase {
  const char* name;
  Dialect dialect;
  Params setup;
  std::function<void(CMsgWriter&)> call;
  Bytes expected;
};

TEST_F(WriterTest, EveryMessageInBothDialects) {
  const Params s38;
  Params s41;
  s41.major = 4, s41.minor = 1;
  Params s40 = s41;
  s40.minor = 0;
  Params noFrame = s38;
  noFrame.width = noFrame.height = 0;
  Params noClipboard = s38;
  noClipboard.clipboardDisabled = true;
  Params all38 = s38;
  all38.cursors = true;
  Params bare38 = s38;
  bare38.copyRect = false, bare38.desktopSize = false;
  Params all41 = s41;
  all41.cursors = true;
  const plat::Rect req(10, 20, 110, 220);  // 100 x 200 at 10,20

  // Each 4.x message is preceded by a two-byte frame header: 0x80 marks the frame that ends the
  // message, and the second byte here is the body length. For example, ClientInit's 0x80, 3 covers
  // type 0, 16 and the flag 1.
  const WriterCase cases[] = {
      // ClientInit: a bare byte in 3.x, message 16 in 4.x.
      {"ClientInit shared", V3, s38, [](CMsgWriter& w) { w.writeClientInit(true); }, b({1})},
      {"ClientInit exclusive", V3, s38, [](CMsgWriter& w) { w.writeClientInit(false); }, b({0})},
      {"ClientInit shared", V4, s41, [](CMsgWriter& w) { w.writeClientInit(true); },
       b({0x80, 3, 0, 16, 1})},

      {"SetPixelFormat", V3, s38, [](CMsgWriter& w) { w.writeSetPixelFormat(kRgb888); },
       withPf(b({0, 0, 0, 0}))},
      {"SetPixelFormat", V4, s41, [](CMsgWriter& w) { w.writeSetPixelFormat(kRgb888); },
       withPf(b({0x80, 21, 0, 0, 0, 0, 0}))},

      {"SetEncodings list", V3, s38,
       [](CMsgWriter& w) {
         // A count and an array of the client's choosing, written unchanged after the two-byte
         // count. The 4.x length 17 is type 2, pad 1, count 2 and three encodings of 4 bytes each.
         const int list[] = {16, 1, -239};
         w.writeSetEncodings(3, list);
       },
       encodings(b({2, 0, 0, 3}), {16, 1, -239})},
      {"SetEncodings list", V4, s41,
       [](CMsgWriter& w) {
         const int list[] = {16, 1, -239};
         w.writeSetEncodings(3, list);
       },
       encodings(b({0x80, 17, 0, 2, 0, 0, 3}), {16, 1, -239})},
      {"SetEncodings empty", V3, s38, [](CMsgWriter& w) { w.writeSetEncodings(0, nullptr); },
       b({2, 0, 0, 0})},
      // The preferred encoding, CopyRect, its equivalent, the rest ascending,
      // then the pseudo-encodings.
      {"SetEncodings ZRLE, everything accepted", V3, all38,
       [](CMsgWriter& w) { w.writeSetEncodings(16); },
       encodings(b({2, 0, 0, 12}), {16, 1, 22, 0, 2, 5, 6, 15, 21, -311, -239, -223})},
      {"SetEncodings ZRLE, everything accepted", V4, all41,
       [](CMsgWriter& w) { w.writeSetEncodings(16); },
       encodings(b({0x80, 53, 0, 2, 0, 0, 12}),
                 {16, 1, 22, 0, 2, 5, 6, 15, 21, -311, -239, -223})},
      {"SetEncodings ZRLE, no CopyRect or pseudo-encodings", V3, bare38,
       [](CMsgWriter& w) { w.writeSetEncodings(16); },
       encodings(b({2, 0, 0, 8}), {16, 22, 0, 2, 5, 6, 15, 21})},
      {"SetEncodings Hextile", V3, s38, [](CMsgWriter& w) { w.writeSetEncodings(5); },
       encodings(b({2, 0, 0, 10}), {5, 1, 15, 0, 2, 6, 16, 21, 22, -223})},
      {"SetEncodings preferred without a decoder", V3, s38,
       [](CMsgWriter& w) { w.writeSetEncodings(7); },
       encodings(b({2, 0, 0, 10}), {1, 0, 2, 5, 6, 15, 16, 21, 22, -223})},

      // FramebufferUpdateRequest: the field order differs; 3.x has no second
      // flag and writes nothing when it is asked for.
      {"FramebufferUpdateRequest", V3, s38,
       [&](CMsgWriter& w) { w.writeFramebufferUpdateRequest(req, true, false); },
       b({3, 1, 0, 10, 0, 20, 0, 100, 0, 200})},
      {"FramebufferUpdateRequest full", V3, s38,
       [](CMsgWriter& w) {
         // A full-frame request: 1024 and 768 show up as 4,0 and 3,0 in the expected bytes.
         w.writeFramebufferUpdateRequest(plat::Rect(0, 0, 1024, 768), false, false);
       },
       b({3, 0, 0, 0, 0, 0, 4, 0, 3, 0})},
      {"FramebufferUpdateRequest second flag", V3, s38,
       [&](CMsgWriter& w) { w.writeFramebufferUpdateRequest(req, true, true); }, b({})},
      {"FramebufferUpdateRequest second flag", V4, s41,
       [&](CMsgWriter& w) { w.writeFramebufferUpdateRequest(req, true, true); },
       b({0x80, 12, 0, 3, 0, 10, 0, 20, 0, 100, 0, 200, 1, 1})},
      {"FramebufferUpdateRequest", V4, s41,
       [&](CMsgWriter& w) { w.writeFramebufferUpdateRequest(req, false, false); },
       b({0x80, 12, 0, 3, 0, 10, 0, 20, 0, 100, 0, 200, 0, 0})},

      {"KeyEvent Return down", V3, s38, [](CMsgWriter& w) { w.writeKeyEvent(0xFF0D, true); },
       b({4, 1, 0, 0, 0, 0, 0xFF, 0x0D})},
      {"KeyEvent through InputHandler", V3, s38,
       [](CMsgWriter& w) { static_cast<rfb::InputHandler&>(w).keyEvent(0x10000E9, false); },
       b({4, 0, 0, 0, 1, 0, 0, 0xE9})},
      {"KeyEvent Return down", V4, s41, [](CMsgWriter& w) { w.writeKeyEvent(0xFF0D, true); },
       b({0x80, 9, 0, 4, 1, 0, 0, 0, 0, 0xFF, 0x0D})},

      // PointerEvent: negative becomes 0, at or past the edge the last pixel.
      {"PointerEvent clamped", V3, s38,
       [](CMsgWriter& w) { w.writePointerEvent(plat::Point(-5, 2000), 1, false); },
       b({5, 1, 0, 0, 2, 0xFF})},
      {"PointerEvent at the edge", V3, s38,
       [](CMsgWriter& w) { w.writePointerEvent(plat::Point(1024, 767), 0, false); },
       b({5, 0, 3, 0xFF, 2, 0xFF})},
      {"PointerEvent mask low 8 bits", V3, s38,
       [](CMsgWriter& w) {
         // Called through the InputHandler base. Mask 0x1FF keeps only its low byte 0xFF, and the
         // point is inside the frame, so it is sent unchanged.
         static_cast<rfb::InputHandler&>(w).pointerEvent(plat::Point(100, 200), 0x1FF, false);
       },
       b({5, 0xFF, 0, 100, 0, 200})},
      {"PointerEvent clamped", V4, s41,
       [](CMsgWriter& w) { w.writePointerEvent(plat::Point(-5, 2000), 1, false); },
       b({0x80, 7, 0, 5, 1, 0, 0, 2, 0xFF})},
      {"PointerEvent before the frame size is known", V3, noFrame,
       [](CMsgWriter& w) { w.writePointerEvent(plat::Point(10, 10), 1, false); }, b({})},
      {"PointerEvent before the frame size is known", V4, noFrame,
       [](CMsgWriter& w) { w.writePointerEvent(plat::Point(10, 10), 1, false); }, b({})},
      // Relative: a "RelPtr" extension message, unclamped, two's complement.
      {"PointerEvent relative", V4, s41,
       [](CMsgWriter& w) { w.writePointerEvent(plat::Point(-1, 3), 1, true); },
       b({0x80, 14, 0, 18, 6, 'R', 'e', 'l', 'P', 't', 'r', 1, 0xFF, 0xFF, 0, 3})},
      {"PointerEvent relative", V3, s38,
       [](CMsgWriter& w) { w.writePointerEvent(plat::Point(-1, 3), 1, true); }, b({})},

      // ClientCutText: ISO-8859-1 before 4.1, UTF-8 as it is from 4.1.
      {"ClientCutText e-acute", V3, s38,
       [](CMsgWriter& w) { w.writeClientCutText("\xC3\xA9", 2); },
       b({6, 0, 0, 0, 0, 0, 0, 1, 0xE9})},
      {"ClientCutText through InputHandler", V3, s38,
       [](CMsgWriter& w) { static_cast<rfb::InputHandler&>(w).clientCutText("ab", 2); },
       b({6, 0, 0, 0, 0, 0, 0, 2, 'a', 'b'})},
      {"ClientCutText euro in 4.0", V4, s40,
       [](CMsgWriter& w) { w.writeClientCutText("\xE2\x82\xAC", 3); },
       b({0x80, 10, 0, 6, 0, 0, 0, 0, 0, 0, 1, '?'})},
      {"ClientCutText e-acute in 4.1", V4, s41,
       [](CMsgWriter& w) { w.writeClientCutText("\xC3\xA9", 2); },
       b({0x80, 11, 0, 6, 0, 0, 0, 0, 0, 0, 2, 0xC3, 0xA9})},
      {"ClientCutText empty", V3, s38, [](CMsgWriter& w) { w.writeClientCutText("", 0); },
       b({6, 0, 0, 0, 0, 0, 0, 0})},
      {"ClientCutText clipboard disabled", V3, noClipboard,
       [](CMsgWriter& w) { w.writeClientCutText("abc", 3); }, b({})},

      // The 4.x messages; 3.x has only Sync.
      {"extension state", V4, s41,
       [](CMsgWriter& w) { w.writeExtensionState("RelPtrCtrl", true); },
       b({0x80, 14, 0, 17, 10, 'R', 'e', 'l', 'P', 't', 'r', 'C', 't', 'r', 'l', 1})},
      {"extension state disabled", V4, s41,
       [](CMsgWriter& w) { w.writeExtensionState("X", false); },
       b({0x80, 5, 0, 17, 1, 'X', 0})},
      {"extension state", V3, s38,
       [](CMsgWriter& w) { w.writeExtensionState("RelPtrCtrl", true); }, b({})},
      {"ConnClose", V4, s41, [](CMsgWriter& w) { w.writeConnClose("bye", true); },
       b({0x80, 7, 0, 19, 3, 'b', 'y', 'e', 1})},
      {"ConnClose without reason", V4, s41, [](CMsgWriter& w) { w.writeConnClose(nullptr, false); },
       b({0x80, 4, 0, 19, 0, 0})},
      {"ConnClose", V3, s38, [](CMsgWriter& w) { w.writeConnClose("bye", true); }, b({})},
      {"Sync", V4, s41, [](CMsgWriter& w) { w.writeSync(0x20ccd721, true); },
       b({0x80, 7, 0, 20, 0x20, 0xCC, 0xD7, 0x21, 1})},
      {"Sync", V3, s38, [](CMsgWriter& w) { w.writeSync(5, false); }, b({20, 0, 0, 0, 5, 0})},
      {"extension message", V4, s41,
       [](CMsgWriter& w) {
         // The returned stream takes the payload after the name. In 4.x the frame covers type 2,
         // name length 1, 13 name bytes and 8 payload bytes, which gives 24.
         rdr::OutStream* os = w.startExtensionMessage("EncoderConfig");
         os->writeU16(21);
         os->writeU16(1);
         os->writeU32(70);
         w.endMsg();
       },
       b({0x80, 24, 0,   18,  13,  'E', 'n', 'c', 'o', 'd', 'e', 'r', 'C', 'o',
          'n',  'f', 'i', 'g', 0,   21,  0,   1,   0,   0,   0,   70})},
      {"extension message", V3, s38,
       [](CMsgWriter& w) {
         // In 3.x the payload written here must still leave the stream empty, so endMsg sends
         // nothing either.
         rdr::OutStream* os = w.startExtensionMessage("EncoderConfig");
         os->writeU32(70);
         w.endMsg();
       },
       b({})},
  };

  // Each case gets a fresh ConnectionParameters and stream, so nothing carries over between cases.
  // setVersion chooses, for instance, 4.0 versus 4.1 clipboard encoding.
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.dialect == V3 ? " (3.x)" : " (4.x)"));
    rfb::ConnectionParameters cp;
    cp.setVersion(c.setup.major, c.setup.minor);
    cp.fbWidth = c.setup.width;
    cp.fbHeight = c.setup.height;
    cp.requestCopyRect = c.setup.copyRect;
    cp.acceptCursorShapes = c.setup.cursors;
    cp.acceptDesktopSize = c.setup.desktopSize;
    cp.clipboardDisabled = c.setup.clipboardDisabled;
    RecordingOutStream out;
    std::unique_ptr<CMsgWriter> writer = makeWriter(c.dialect, &cp, &out);
    c.call(*writer);
    EXPECT_EQ(out.bytes(), c.expected);
    // Checks that each message is flushed whole and that nothing stays buffered after the call.
    EXPECT_TRUE(out.allFlushed()) << "unflushed bytes";
    // Only cases that expect bytes must flush; the 3.x cases with no equivalent message write
    // nothing and may not flush.
    if (!c.expected.empty()) {
      EXPECT_GE(out.flushes, 1);
    }
  }
}

// Names and reasons carry a one-byte length, so a 300-byte name must go out as its first 255
// bytes, for each of the three messages that carry one.
TEST_F(WriterTest, NamesAndReasonsAreCutTo255Bytes) {
  const std::string longName(300, 'n');
  rfb::ConnectionParameters cp;
  cp.setVersion(4, 1);
  RecordingOutStream out;
  rfb::CMsgWriterV4 writer(&cp, &out);

  writer.writeExtensionState(longName.c_str(), true);
  writer.writeConnClose(longName.c_str(), false);
  writer.startExtensionMessage(longName.c_str())->writeU8(9);
  writer.endMsg();

  // Removes the 4.x frame headers and splits the bytes into message bodies; complete is false if
  // the last message lacks its end frame.
  const clientwire::Unframed got = clientwire::unframe(out.bytes());
  ASSERT_TRUE(got.complete);
  ASSERT_EQ(got.messages.size(), 3u);
  const Bytes name255 = clientwire::str(std::string(255, 'n'));
  EXPECT_EQ(got.messages[0], clientwire::cat({b({0, 17, 255}), name255, b({1})}));
  EXPECT_EQ(got.messages[1], clientwire::cat({b({0, 19, 255}), name255, b({0})}));
  EXPECT_EQ(got.messages[2], clientwire::cat({b({0, 18, 255}), name255, b({9})}));
}

// A 4.x message longer than one frame leaves as frames of at most 32766
// bytes, only the last with the end bit, and is flushed once complete.
TEST_F(WriterTest, LongMessageSpansFramesWithEndBitOnTheLast) {
  // 100000 text bytes give a ClientCutText body of 100009 bytes, which needs four frames of at
  // most 32766 bytes.
  rfb::ConnectionParameters cp;
  cp.setVersion(4, 1);
  RecordingOutStream out;
  rfb::CMsgWriterV4 writer(&cp, &out);
  std::string text(100000, 'a');
  // Cycling the letters makes a lost, repeated or reordered byte change the compared body.
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>('a' + i % 26);

  writer.writeClientCutText(text.data(), static_cast<int>(text.size()));
  // A short message right after the long one shows where the long one ends: unframe must find
  // exactly two messages, the second being this KeyEvent.
  writer.writeKeyEvent(1, true);

  const Bytes wire = out.bytes();
  EXPECT_TRUE(out.allFlushed());
  const clientwire::Unframed got = clientwire::unframe(wire);
  ASSERT_TRUE(got.complete);
  ASSERT_EQ(got.messages.size(), 2u);
  Bytes body = b({0, 6, 0, 0, 0});
  clientwire::u32(body, 100000);
  clientwire::text(body, text);
  EXPECT_EQ(got.messages[0], body);
  EXPECT_EQ(got.messages[1], b({0, 4, 1, 0, 0, 0, 0, 0, 1}));
  EXPECT_GT(wire.size(), body.size() + 4) << "expected several frames";
}

// A stream with a fixed amount of room, to see the room reported for an
// extension payload.
class RoomyOutStream : public RecordingOutStream {
 public:
  explicit RoomyOutStream(size_t room) : room_(room) {}
  // Reports the same room however much has been written, so maxExtensionPayload sees a fixed
  // amount of space.
  size_t space() const override { return room_; }

 private:
  const size_t room_;
};

TEST_F(WriterTest, MaxExtensionPayload) {
  rfb::ConnectionParameters cp;
  cp.setVersion(4, 1);
  RoomyOutStream out(1002);  // 1000 bytes once the frame header is taken
  rfb::CMsgWriterV4 v4(&cp, &out);
  // Room minus the two type bytes, the name-length byte and the name: 1000 - 3 - 13 = 984. The
  // 997-byte name counts only as its 255-byte cut form, which gives 742.
  EXPECT_EQ(v4.maxExtensionPayload("EncoderConfig"), 1000 - 13 - 3);
  EXPECT_EQ(v4.maxExtensionPayload(std::string(997, 'n').c_str()), 1000 - 255 - 3);

  RoomyOutStream tiny(10);
  rfb::CMsgWriterV4 cramped(&cp, &tiny);
  // Ten bytes leave eight after the frame header, fewer than the 16 needed for type, length and
  // name, so the result is 0 rather than negative.
  EXPECT_EQ(cramped.maxExtensionPayload("EncoderConfig"), 0);

  rfb::CMsgWriterV3 v3(&cp, &out);
  // 3.x has no extension messages, so no room is reported even with the same roomy stream.
  EXPECT_EQ(v3.maxExtensionPayload("EncoderConfig"), 0);
}

}  // namespace

// Every client message is read, logged with its fields and applied, however
// the bytes are split; bad messages are protocol errors.
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "rfbserver/ServerSession.h"

namespace rfbserver {
namespace {

using rfbtest::B;
using rfbtest::Bytes;

// One message: its wire bytes and the fields reading them must give. Fields left default in
// expected must stay default in the parsed message, since expectSame compares every one.
struct MessageCase {
  const char* name;
  Bytes bytes;
  ClientMessage expected;
};

std::vector<MessageCase> cases() {
  std::vector<MessageCase> v;
  {
    ClientMessage m;
    m.type = clientmsg::kSetPixelFormat;
    m.pixelFormat = PixelFormat::rgb565(true);
    // The 16 format bytes are bpp 16, depth 16, two flag bytes of 1, maxima 31, 63 and 31, shifts
    // 11, 5 and 0, and four zeros.
    v.push_back({"SetPixelFormat",
                 B()({0, 0, 0, 0})({16, 16, 1, 1, 0, 31, 0, 63, 0, 31, 11, 5, 0, 0, 0, 0}), m});
  }
  {
    ClientMessage m;
    m.type = clientmsg::kSetEncodings;
    // Four encodings, as the count bytes 0, 4 say. FF FF FF 11 read as a signed big-endian 32-bit
    // value is -239, and FF FF FF 21 is -223.
    m.encodings = {16, 1, -239, -223};
    // The padding byte is not defined: any value is accepted.
    v.push_back({"SetEncodings",
                 B()({2, 0x5A, 0, 4})({0, 0, 0, 16})({0, 0, 0, 1})({0xFF, 0xFF, 0xFF, 0x11})(
                     {0xFF, 0xFF, 0xFF, 0x21}),
                 m});
  }
  {
    ClientMessage m;
    m.type = clientmsg::kFramebufferUpdateRequest;
    m.incremental = true;
    // Each field is big-endian 16-bit: bytes 1, 0x2C give 300, and 0x12, 0x34 give 0x1234. The
    // second byte 1 sets incremental.
    m.rect = Rect{1, 2, 300, 0x1234};
    v.push_back({"FramebufferUpdateRequest", B()({3, 1, 0, 1, 0, 2, 1, 0x2C, 0x12, 0x34}), m});
  }
  {
    ClientMessage m;
    m.type = clientmsg::kKeyEvent;
    m.down = true;
    m.key = 0xFF0D;
    v.push_back({"KeyEvent", B()({4, 1, 0, 0, 0, 0, 0xFF, 0x0D}), m});
  }
  {
    ClientMessage m;
    m.type = clientmsg::kPointerEvent;
    m.buttonMask = 5;
    m.x = 767;
    m.y = 65535;
    // The mask byte is 5; x is 0x02FF = 767 and y is 0xFFFF = 65535, the largest a 16-bit field
    // holds.
    v.push_back({"PointerEvent", B()({5, 5, 0x02, 0xFF, 0xFF, 0xFF}), m});
  }
  {
    ClientMessage m;
    m.type = clientmsg::kClientCutText;
    // Built with an explicit length of 3 so the trailing NUL is part of the text. The wire form is
    // three padding bytes, a length of 3, then the bytes.
    m.text = std::string("\xE9t\0", 3);
    v.push_back({"ClientCutText", B()({6, 0, 0, 0, 0, 0, 0, 3, 0xE9, 't', 0}), m});
  }
  {
    ClientMessage m;
    m.type = clientmsg::kClientCutText;
    // A zero length must still yield a ClientCutText, with empty text.
    v.push_back({"EmptyClientCutText", B()({6, 0, 0, 0, 0, 0, 0, 0}), m});
  }
  return v;
}

// Checks field by field, so a failure names the field that differs.
void expectSame(const ClientMessage& got, const ClientMessage& want) {
  EXPECT_EQ(got.type, want.type);
  EXPECT_EQ(got.pixelFormat, want.pixelFormat);
  EXPECT_EQ(got.encodings, want.encodings);
  EXPECT_EQ(got.incremental, want.incremental);
  EXPECT_EQ(got.rect, want.rect);
  EXPECT_EQ(got.down, want.down);
  EXPECT_EQ(got.key, want.key);
  EXPECT_EQ(got.buttonMask, want.buttonMask);
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.text, want.text);
}

TEST(ClientMessageTest, EveryMessageIsLoggedWithItsFieldsWholeOrByteByByte) {
  // A chunk of 1 has the transport hand over one byte per read, and SIZE_MAX hands over everything
  // at once. Parsing must give the same message both ways.
  for (size_t chunk : {size_t{1}, SIZE_MAX}) {
    for (const MessageCase& c : cases()) {
      SCOPED_TRACE(std::string(c.name) + (chunk == 1 ? " byte by byte" : " whole"));
      MemoryTransport t(c.bytes, chunk);
      MessageLog log;
      ServerSession s(ServerConfig{}, &t, &t, &log);
      ClientMessage m;
      ASSERT_TRUE(s.readClientMessage(&m));
      expectSame(m, c.expected);
      // raw keeps the exact bytes read, padding included, so SetEncodings' 0x5A padding byte must
      // come back too.
      EXPECT_EQ(m.raw, c.bytes);
      ASSERT_EQ(log.size(), 1u);
      expectSame(log.all()[0], c.expected);
      // With the input used up, readClientMessage returns false at a clean end between messages
      // instead of throwing.
      EXPECT_FALSE(s.readClientMessage());  // end of stream
    }
  }
}

TEST(ClientMessageTest, SetPixelFormatAndSetEncodingsTakeEffect) {
  // A SetPixelFormat as in the cases above, then SetEncodings with three entries: 1, -239 and 5.
  Bytes in = B()({0, 0, 0, 0})({16, 16, 1, 1, 0, 31, 0, 63, 0, 31, 11, 5, 0, 0, 0, 0})(
      {2, 0, 0, 3})({0, 0, 0, 1})({0xFF, 0xFF, 0xFF, 0x11})({0, 0, 0, 5});
  MemoryTransport t(in);
  ServerSession s(ServerConfig{}, &t, &t);
  s.drain();
  EXPECT_EQ(s.clientFormat(), PixelFormat::rgb565(true));
  // Hextile (5) wins because 1 and -239 are passed over when choosing a pixel encoding.
  EXPECT_EQ(s.preferredEncoding(), encoding::kHextile);  // CopyRect and pseudo skipped
  EXPECT_TRUE(s.clientAccepts(encoding::kCursor));
  // Only -239 was sent, so the cursor pseudo-encoding is accepted and -223 is not.
  EXPECT_FALSE(s.clientAccepts(encoding::kDesktopSize));
}

TEST(ClientMessageTest, AwaitSkipsOtherMessagesButLogsThem) {
  MemoryTransport t(B()({4, 1, 0, 0, 0, 0, 0, 0x61})({3, 0, 0, 0, 0, 0, 0, 8, 0, 8}));
  MessageLog log;
  ServerSession s(ServerConfig{}, &t, &t, &log);
  // The KeyEvent comes first; the await reads past it, logs it, and returns the non-incremental 8
  // x 8 request.
  ClientMessage m = s.awaitClientMessage(clientmsg::kFramebufferUpdateRequest);
  EXPECT_EQ(m.rect, (Rect{0, 0, 8, 8}));
  EXPECT_EQ(log.ofType(clientmsg::kKeyEvent).size(), 1u);
  // No message is left, so awaiting another one runs into the end of the stream.
  EXPECT_THROW(s.awaitClientMessage(clientmsg::kKeyEvent), ConnectionClosed);
}

TEST(ClientMessageTest, BadMessagesAreProtocolErrors) {
  ServerConfig small;
  // A limit of 4 makes the 5-byte "hello" below too long.
  small.maxClientCutText = 4;
  struct Bad {
    const char* name;
    Bytes bytes;
  };
  // Each entry must fail as a ProtocolError on the first message read, never as a short read.
  const Bad bad[] = {
      {"unknown type", B()({7})},
      {"4.x-only type in 3.x", B()({16, 1})},
      {"bpp 12", B()({0, 0, 0, 0})({12, 12, 0, 1, 0, 15, 0, 15, 0, 15, 8, 4, 0, 0, 0, 0})},
      {"depth above bpp", B()({0, 0, 0, 0})({8, 9, 0, 1, 0, 7, 0, 7, 0, 3, 5, 2, 0, 0, 0, 0})},
      {"channel past bpp",
       B()({0, 0, 0, 0})({16, 16, 0, 1, 0, 31, 0, 63, 0, 31, 12, 5, 0, 0, 0, 0})},
      // Shifts are applied even to channels without bits and to colour-map
      // formats, whose fields feed the compact-pixel rule.
      {"shift past bpp on a channel without bits",
       B()({0, 0, 0, 0})({32, 24, 0, 1, 0, 255, 0, 255, 0, 0, 16, 8, 134, 0, 0, 0})},
      {"shift of bpp on a channel without bits",
       B()({0, 0, 0, 0})({16, 16, 0, 1, 0, 0, 0, 63, 0, 31, 16, 5, 0, 0, 0, 0})},
      {"colour map with a shift past bpp",
       B()({0, 0, 0, 0})({32, 8, 1, 0, 0, 0, 0, 0, 0, 0, 0, 134, 0, 0, 0, 0})},
      {"colour map with a channel past bpp",
       B()({0, 0, 0, 0})({8, 8, 0, 0, 0, 255, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0})},
      {"alpha past bpp",
       B()({0, 0, 0, 0})({32, 32, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 30, 0, 255})},
      {"cut text over the limit", B()({6, 0, 0, 0, 0, 0, 0, 5})("hello")},
      {"cut text with the top bit set", B()({6, 0, 0, 0, 0x80, 0, 0, 0})},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    MemoryTransport t(b.bytes);
    ServerSession s(small, &t, &t);
    EXPECT_THROW(s.readClientMessage(), ProtocolError);
  }
}

// Alpha fields without an alpha maximum are the padding of the 3.x form:
// whatever they hold, the format stands and no shift uses them.
TEST(ClientMessageTest, AlphaPaddingIsNotChecked) {
  // Alpha maximum bytes 0, 0 with an alpha shift of 200, which would lie far past 32 bits.
  MemoryTransport t(B()({0, 0, 0, 0})({32, 24, 1, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 200, 0, 0}));
  ServerSession s(ServerConfig{}, &t, &t);
  ASSERT_TRUE(s.readClientMessage());
  // The shift is stored as sent, not rejected or cleared.
  EXPECT_EQ(s.clientFormat().alphaShift, 200);
  WireBuffer out;
  CompactPixel(s.clientFormat(), CompactPixelRule::MaskFit).append(out, 0x123456);
  // Without alpha, the 24 colour bits still fit three bytes: 0x123456 becomes 12 34 56, and the
  // 200 plays no part.
  EXPECT_EQ(out.bytes(), (Bytes{0x12, 0x34, 0x56}));
}

// 24-bit pixels have no compact form: the live encoding choice passes over
// TRLE, ZRLE and JRLE, and an update forced into one of them is a protocol
// error.
TEST(ClientMessageTest, TwentyFourBitFormatsAvoidTheTileEncodings) {
  const Bytes format24 =
      B()({0, 0, 0, 0})({24, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0});
  // The three encodings listed ahead of 5 are all passed over for this format, leaving Hextile.
  MemoryTransport t(
      B()(format24)({2, 0, 0, 4})({0, 0, 0, 15})({0, 0, 0, 16})({0, 0, 0, 22})({0, 0, 0, 5}));
  ServerConfig c;
  c.width = 4;
  c.height = 4;
  ServerSession s(c, &t, &t);
  s.drain();
  ASSERT_EQ(s.clientFormat().bpp, 24);
  EXPECT_EQ(s.preferredEncoding(), encoding::kHextile);
  for (int32_t e : {encoding::kTRLE, encoding::kZRLE, encoding::kJRLE}) {
    SCOPED_TRACE(e);
    // Even when asked for directly, each tile encoding refuses a 24-bit client format.
    EXPECT_THROW(s.buildUpdate({RectSpec::pixels(e, Rect{0, 0, 4, 4})}), ProtocolError);
  }
  // Raw has no compact-pixel need, so the same rectangle builds.
  EXPECT_NO_THROW(s.buildUpdate({RectSpec::pixels(encoding::kRaw, Rect{0, 0, 4, 4})}));
}

TEST(ClientMessageTest, MessageCutShortIsConnectionClosed) {
  MemoryTransport t(B()({5, 0, 0}));
  ServerSession s(ServerConfig{}, &t, &t);
  // A PointerEvent needs 6 bytes but only 3 arrive. Running out mid-message is ConnectionClosed,
  // not ProtocolError.
  EXPECT_THROW(s.readClientMessage(), ConnectionClosed);
}

}  // namespace
}  // namespace rfbserver

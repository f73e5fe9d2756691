// The server message reader, both dialects: every message other than
// rectangle contents, valid and hostile, delivered whole and split at every
// byte boundary.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "rdr/InStream.h"
#include "rfb/Exceptions.h"
#include "rfb/protocol/CMsgReaderV3.h"
#include "rfb/protocol/CMsgReaderV4.h"
#include "support/plat/CapturingLogger.h"
#include "support/rfb/AllocationProbe.h"
#include "support/rfb/ProtocolHarness.h"

namespace {

using support::Bytes;
using support::concat;
using support::framed;
using support::ProtocolResult;
using support::ProtocolScript;
using support::Wire;
using Calls = std::vector<std::string>;

// The true-colour format most scripts use. kPF32Text is the line the recording handler is expected
// to log when it receives this format.
const rfb::PixelFormat kPF32(32, 24, false, true, 255, 255, 255, 16, 8, 0);
const char kPF32Text[] = "setPixelFormat depth 24 (32 bpp) little-endian rgb888";

// Largest block a hostile message may make the reader (and the harness
// around it) allocate.
const size_t kSmallAllocation = 256 * 1024;

// One script and what it must produce. Built as v3(...) or v4(...) (4.1),
// then adjusted: .at(4, 0), .init() (the bytes start with ServerInit),
// .pf(...), .fails("error text").
struct Case {
  std::string what;
  ProtocolScript script;
  Calls calls;
  // Compared with the harness's error string, so it must match the exception text exactly.
  std::string error;  // empty: the script completes without one

  // The comma operator sets both fields in one statement. Each adjuster returns *this so
  // adjustments chain onto v3() or v4().
  Case& at(int major, int minor) {
    script.versionMajor = major, script.versionMinor = minor;
    return *this;
  }
  Case& init() {
    script.startsWithServerInit = true;
    return *this;
  }
  Case& pf(const rfb::PixelFormat& pf) {
    script.pf = pf;
    return *this;
  }
  Case& fails(const std::string& text) {
    error = text;
    return *this;
  }
};

// gtest uses PrintTo to name a parameter, so a failing case shows its description rather than a
// dump of the script bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

// Only the bytes and kPF32 are set here; the version stays whatever ProtocolScript defaults to
// unless .at() changes it.
Case v3(const std::string& what, const Bytes& bytes, const Calls& calls) {
  Case c{what, ProtocolScript(), calls, ""};
  c.script.bytes = bytes;
  c.script.pf = kPF32;
  return c;
}

Case v4(const std::string& what, const Bytes& bytes, const Calls& calls) {
  return v3(what, bytes, calls).at(4, 1);
}

// In 3.x a message begins with a one-byte type. In 4.x the type is two bytes and the message is
// wrapped by framed(). Bell is type 2 in both.
Bytes bell3() {
  return Wire().u8(2).bytes();
}
Bytes bell4() {
  return framed(Wire().u16(2).bytes());
}
// Type 0, a padding byte, then the 16-bit rectangle count.
Bytes update3(int rects) {
  return Wire().u8(0).u8(0).u16(rects).bytes();
}

// Type 3, three padding bytes, a 32-bit length, then the text itself.
Bytes cutText3(const std::string& text) {
  return Wire().u8(3).fill(3, 0).u32(static_cast<uint32_t>(text.size())).raw(text).bytes();
}

Bytes cutText4(const std::string& text) {
  return framed(Wire().u16(3).fill(3, 0).u32(static_cast<uint32_t>(text.size())).raw(text).bytes());
}

// Entries red 0xFFFF, green 0x8080, blue 257 x i: colours #ff80ii.
Bytes colourMap(bool v4, int first, int count) {
  // The type takes one byte in 3.x and two in 4.x. It is followed by a padding byte, the first
  // index, the count, and three 16-bit channels per entry. For example, i = 5 gives blue 1285 =
  // 0x0505, which the expectations show as #ff8005.
  Wire w;
  if (v4)
    w.u16(1);
  else
    w.u8(1);
  w.u8(0).u16(first).u16(count);
  for (int i = 0; i < count; ++i) w.u16(0xFFFF).u16(0x8080).u16(i * 257);
  return v4 ? framed(w.bytes()) : w.bytes();
}

// Type 17, a name with an 8-bit length, then the enabled byte. The valid cases show 7 reported as
// on.
Bytes extensionState(const std::string& name, int enabled) {
  return framed(Wire().u16(17).str8(name).u8(enabled).bytes());
}

// Type 20, a 32-bit id, then the ack byte; 0 is logged without "ack".
Bytes sync(uint32_t id, int ack) {
  return framed(Wire().u16(20).u32(id).u8(ack).bytes());
}

// ---------------------------------------------------------------------------
// Valid messages

std::vector<Case> validCases() {
  const rfb::PixelFormat pal8 = rfb::PixelFormat::colourMap8();
  // Depth 3 means an 8-entry map. Entries 6..8 reach past it, so that message is read and dropped,
  // while entry 0 is delivered.
  const rfb::PixelFormat pal3(8, 3, false, false, 0, 0, 0, 0, 0, 0);
  const std::string longName(256, 'n');
  // ServerInit reports the size, then the format, then the name, and finally serverInit, in that
  // order.
  const Calls serverInitCalls = {"setDesktopSize 64x48", kPF32Text, "setName \"desk\"",
                                 "serverInit"};
  // One case uses a clipboard length of 262145, one byte over the limit, which is consumed and
  // dropped. The 4.x cases show that bytes a message leaves unread inside its frame are skipped.
  // They also show that empty frames between frames are ignored, and that ConnClose surfaces as an
  // error naming the flag and reason.
  return {
      v3("3.x ServerInit", support::serverInit3(64, 48, kPF32, "desk"), serverInitCalls).init(),
      v3("3.x ServerInit with the longest name and the largest frame",
         support::serverInit3(16384, 16384, kPF32, longName),
         {"setDesktopSize 16384x16384", kPF32Text, "setName \"" + longName + "\"", "serverInit"})
          .init(),
      v3("3.x update of 0 rectangles", update3(0),
         {"framebufferUpdateStart", "framebufferUpdateEnd"}),
      v3("3.x Bell", bell3(), {"bell"}),
      v3("3.x colour map entries 250..255", colourMap(false, 250, 6),
         {"setColourMapEntries 250,6 #ff8000 #ff8001 #ff8002 #ff8003 #ff8004 #ff8005"})
          .pf(pal8),
      v3("3.x colour map entries of a true-colour format are read and dropped",
         concat({colourMap(false, 0, 3), bell3()}), {"bell"}),
      v3("3.x colour map entries beyond a depth-3 map are read and dropped",
         concat({colourMap(false, 6, 3), colourMap(false, 0, 1), bell3()}),
         {"setColourMapEntries 0,1 #ff8000", "bell"})
          .pf(pal3),
      v3("3.x clipboard text", cutText3("hello"), {"serverCutText 5 \"hello\""}),
      v3("3.x clipboard text is ISO-8859-1", cutText3("caf\xe9"),
         {"serverCutText 5 \"caf\\xc3\\xa9\""}),
      v3("3.x empty clipboard text", cutText3(""), {"serverCutText 0 \"\""}),
      v3("3.x clipboard text over the limit is consumed and dropped",
         concat({Wire().u8(3).fill(3, 0).u32(262145).fill(262145, 'x').bytes(), bell3()}),
         {"bell"}),
      v3("3.x messages back to back", concat({bell3(), cutText3("a"), update3(0), bell3()}),
         {"bell", "serverCutText 1 \"a\"", "framebufferUpdateStart", "framebufferUpdateEnd",
          "bell"}),

      v4("4.x ServerInit", support::serverInit4(64, 48, kPF32, "desk"), serverInitCalls).init(),
      v4("4.x init phase: extension state, extension message, then ServerInit",
         concat({extensionState("RelPtr", 1),
                 framed(Wire().u16(18).str8("DesktopName").raw("payload").bytes()),
                 support::serverInit4(8, 8, kPF32, "")}),
         {"peerExtensionState RelPtr on", "extensionMessage DesktopName", "setDesktopSize 8x8",
          kPF32Text, "setName \"\"", "serverInit"})
          .init(),
      v4("4.x update start and end",
         concat({framed(Wire().u16(4).bytes()), framed(Wire().u16(5).bytes())}),
         {"framebufferUpdateStart", "framebufferUpdateEnd"}),
      v4("4.x Bell", bell4(), {"bell"}),
      v4("4.x colour map entries", colourMap(true, 0, 2),
         {"setColourMapEntries 0,2 #ff8000 #ff8001"})
          .pf(pal8),
      v4("4.1 clipboard text is UTF-8, handed on unchanged", cutText4("caf\xc3\xa9"),
         {"serverCutText 5 \"caf\\xc3\\xa9\""}),
      v4("4.0 clipboard text is ISO-8859-1", cutText4("\xe9"), {"serverCutText 2 \"\\xc3\\xa9\""})
          .at(4, 0),
      v4("4.x extension state on and off",
         concat({extensionState("Foo", 7), extensionState("Foo", 0)}),
         {"peerExtensionState Foo on", "peerExtensionState Foo off"}),
      v4("4.x Sync", concat({sync(0x20ccd721, 1), sync(7, 0)}),
         {"sync 0x20ccd721 ack", "sync 0x00000007"}),
      v4("4.x bytes a message leaves unread are skipped",
         concat({framed(Wire().u16(20).u32(1).u8(0).raw("extra bytes").bytes()),
                 framed(Wire().u16(2).raw("more").bytes()), bell4()}),
         {"sync 0x00000001", "bell", "bell"}),
      v4("4.x message in many frames, with empty frames",
         concat({Wire().u16(0).u16(0).bytes(),
                 framed(Wire().u16(3).fill(3, 0).u32(10).raw("0123456789").bytes(), 3),
                 Wire().u16(0).bytes(), bell4()}),
         {"serverCutText 10 \"0123456789\"", "bell"}),
      v4("4.x ConnClose", framed(Wire().u16(19).str8("bye").u8(1).bytes()), {"connClose \"bye\" 1"})
          .fails("ConnCloseException(1): bye"),
      v4("4.x ConnClose in the init phase", framed(Wire().u16(19).str8("no").u8(0).bytes()),
         {"connClose \"no\" 0"})
          .init()
          .fails("ConnCloseException(0): no"),
  };
}

// Parameterised fixture; each Case from validCases becomes one test.
class ValidMessages : public testing::TestWithParam<Case> {};

// expectSameForEverySplit runs the script under each split of its bytes and returns the common
// result. A run is complete exactly when no error is expected.
TEST_P(ValidMessages, GiveTheSameCallsHoweverTheyArrive) {
  const Case& c = GetParam();
  const ProtocolResult r = support::expectSameForEverySplit(c.script);
  EXPECT_EQ(r.calls, c.calls);
  EXPECT_EQ(r.error, c.error);
  EXPECT_EQ(r.complete, c.error.empty());
}

INSTANTIATE_TEST_SUITE_P(Reader, ValidMessages, testing::ValuesIn(validCases()));

// ---------------------------------------------------------------------------
// Hostile messages: a clear error, nothing large allocated.

std::vector<Case> hostileCases() {
  const rfb::PixelFormat pal8 = rfb::PixelFormat::colourMap8();
  // Each bad format changes one field of kPF32. The two texts are the expected renderings, which
  // appear both in the logged call and in the error.
  rfb::PixelFormat bpp12 = kPF32;
  bpp12.bpp = 12;
  rfb::PixelFormat badMax = kPF32;
  badMax.redMax = 200;
  rfb::PixelFormat badShift = kPF32;
  badShift.redShift = 30;
  const std::string badMaxText = "depth 24 (32 bpp) little-endian rgb max 200,255,255 shift 16,8,0";
  const std::string badShiftText =
      "depth 24 (32 bpp) little-endian rgb max 255,255,255 shift 30,8,0";
  // Prefix that every ProtocolError message carries in these expectations.
  const std::string error = "RFB protocol error: ";
  // Colour maps must satisfy first + count <= 256: 250 + 7 = 257 fails where 250 + 6 was valid.
  // Clipboard lengths of 0x80000000 and -1 count as too long. Sizes of 0, or 16385 against the
  // 16384 bound, are refused. Bad pixel formats are rejected only after setDesktopSize and
  // setPixelFormat have been logged. A 4.x body read past its frame ends in "End of message".
  return {
      v3("3.x unknown message type", Wire().u8(7).bytes(), {})
          .fails(error + "unknown message type 7"),
      v3("3.x type 255", concat({bell3(), Wire().u8(255).bytes()}), {"bell"})
          .fails(error + "unknown message type 255"),
      v3("3.x colour map from 256", Wire().u8(1).u8(0).u16(256).u16(0).bytes(), {})
          .pf(pal8)
          .fails(error + "SetColourMapEntries 256,0 out of range [0,255]"),
      v3("3.x colour map past 255", Wire().u8(1).u8(0).u16(250).u16(7).bytes(), {})
          .pf(pal8)
          .fails(error + "SetColourMapEntries 250,7 out of range [0,255]"),
      v3("3.x colour map of 65535 entries", Wire().u8(1).u8(0).u16(0).u16(65535).bytes(), {})
          .pf(pal8)
          .fails(error + "SetColourMapEntries 0,65535 out of range [0,255]"),
      v3("3.x negative clipboard length", Wire().u8(3).fill(3, 0).u32(0x80000000u).bytes(), {})
          .fails(error + "CutText too long"),
      v3("3.x clipboard length -1", Wire().u8(3).fill(3, 0).s32(-1).bytes(), {})
          .fails(error + "CutText too long"),
      v3("3.x ServerInit of 65535x65535", support::serverInit3(65535, 65535, kPF32, "big"), {})
          .init()
          .fails(error + "bad desktop size 65535x65535"),
      v3("3.x ServerInit one pixel wider than allowed", support::serverInit3(16385, 10, kPF32, ""),
         {})
          .init()
          .fails(error + "bad desktop size 16385x10"),
      v3("3.x ServerInit of width 0", support::serverInit3(0, 10, kPF32, ""), {})
          .init()
          .fails(error + "bad desktop size 0x10"),
      v3("3.x ServerInit name too long",
         Wire().u16(8).u16(8).pixelFormat(kPF32).u32(0xFFFFFFFFu).bytes(), {})
          .init()
          .fails("String exceeds maximum length"),
      v3("3.x ServerInit with 12 bits per pixel", support::serverInit3(8, 8, bpp12, ""),
         {"setDesktopSize 8x8", "setPixelFormat depth 24 (12 bpp) little-endian rgb888"})
          .init()
          .fails(error + "bad pixel format: depth 24 (12 bpp) little-endian rgb888"),
      v3("3.x ServerInit with a channel maximum not one less than a power of two",
         support::serverInit3(8, 8, badMax, ""),
         {"setDesktopSize 8x8", "setPixelFormat " + badMaxText})
          .init()
          .fails(error + "bad pixel format: " + badMaxText),
      v3("3.x ServerInit with a channel beyond the pixel", support::serverInit3(8, 8, badShift, ""),
         {"setDesktopSize 8x8", "setPixelFormat " + badShiftText})
          .init()
          .fails(error + "bad pixel format: " + badShiftText),

      v4("4.x message before ServerInit", bell4(), {})
          .init()
          .fails(error + "unknown init message type 2"),
      v4("4.x colour map before ServerInit", colourMap(true, 0, 1), {})
          .init()
          .fails(error + "unknown init message type 1"),
      v4("4.x rectangle before ServerInit",
         framed(Wire().u16(0x8000).u16(0).u16(0).u16(1).u16(1).bytes()), {})
          .init()
          .fails(error + "unknown init message type 32768"),
      v4("4.x ServerInit twice", support::serverInit4(8, 8, kPF32, ""), {})
          .fails(error + "unknown message type 16"),
      v4("4.x type 0", framed(Wire().u16(0).bytes()), {}).fails(error + "unknown message type 0"),
      v4("4.x type 6", framed(Wire().u16(6).bytes()), {}).fails(error + "unknown message type 6"),
      v4("4.x type 21", framed(Wire().u16(21).bytes()), {})
          .fails(error + "unknown message type 21"),
      v4("4.x type 32767", framed(Wire().u16(32767).bytes()), {})
          .fails(error + "unknown message type 32767"),
      v4("4.x ServerInit of 65535x65535", support::serverInit4(65535, 65535, kPF32, ""), {})
          .init()
          .fails(error + "bad desktop size 65535x65535"),
      v4("4.x ServerInit of height 0", support::serverInit4(10, 0, kPF32, ""), {})
          .init()
          .fails(error + "bad desktop size 10x0"),
      v4("4.x negative clipboard length", framed(Wire().u16(3).fill(3, 0).s32(-5).bytes()), {})
          .fails(error + "CutText too long"),
      v4("4.x clipboard text longer than its message",
         framed(Wire().u16(3).fill(3, 0).u32(100).raw("short").bytes()), {})
          .fails("End of message"),
      v4("4.x huge clipboard text in a short message",
         framed(Wire().u16(3).fill(3, 0).u32(0x7FFFFFFF).raw("short").bytes()), {})
          .fails("End of message"),
      v4("4.x extension name longer than its message",
         framed(Wire().u16(17).u8(200).raw("abc").bytes()), {})
          .fails("End of message"),
      v4("4.x Sync cut short", framed(Wire().u16(20).u16(1).bytes()), {}).fails("End of message"),
      v4("4.x message of no bytes", framed(Bytes()), {}).fails("End of message"),
  };
}

class HostileMessages : public testing::TestWithParam<Case> {};

TEST_P(HostileMessages, EndInAClearErrorAndAllocateNothingLarge) {
  const Case& c = GetParam();
  // The probe records the largest single allocation while it is alive, covering the whole-stream
  // run below.
  support::AllocationProbe probe;
  const ProtocolResult whole = support::runWhole(c.script);
  EXPECT_LT(probe.largest(), kSmallAllocation);
  EXPECT_EQ(whole.calls, c.calls);
  EXPECT_EQ(whole.error, c.error);
  EXPECT_FALSE(whole.complete);
  // The split runs must also reproduce the behaviour; their returned result is not inspected here.
  support::expectSameForEverySplit(c.script);
}

INSTANTIATE_TEST_SUITE_P(Reader, HostileMessages, testing::ValuesIn(hostileCases()));

// A clipboard length near 2^31 with no text behind it: the reader waits to
// skip it and allocates nothing for it.
TEST(Reader, HugeClipboardLengthIsSkippedWithoutAllocating) {
  ProtocolScript s;
  // The length is 0x7FFFFFFF but only 4000 bytes follow, so the reader is left waiting to skip the
  // rest. The expected result has no error, no calls and an incomplete run.
  s.bytes = Wire().u8(3).fill(3, 0).u32(0x7FFFFFFF).fill(4000, 'x').bytes();
  support::AllocationProbe probe;
  const ProtocolResult r = support::runWhole(s);
  EXPECT_LT(probe.largest(), kSmallAllocation);
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.calls.empty());
  EXPECT_FALSE(r.complete);
}

TEST(Reader, ClipboardTextUpToTheLimitIsDelivered) {
  ProtocolScript s;
  // Exactly 262144 bytes, the limit itself, must still be delivered, and the following bell too.
  const std::string text(262144, 'a');
  s.bytes = support::concat({cutText3(text), bell3()});
  support::AllocationProbe probe;
  const ProtocolResult r = support::expectSameForEverySplit(s);
  // At least the text's size is allocated, showing the probe does see the collection buffer.
  EXPECT_GE(probe.largest(), text.size()) << "the probe sees the text being collected";
  EXPECT_EQ(r.calls,
            (Calls{"serverCutText 262144 " +
                       support::digest(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                   "bell"}));
}

TEST(Reader, LongClipboardTextInPiecesIsDeliveredOnceWhole) {
  ProtocolScript s;
  std::string text;
  // Letters cycle a..z, so pieces joined out of order or twice would change the digest.
  for (int i = 0; i < 100000; ++i) text += static_cast<char>('a' + i % 26);
  s.bytes = cutText3(text);
  const ProtocolResult r = support::runProtocol(s, support::Plan(101, 1000));
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.calls,
            (Calls{"serverCutText 100000 " +
                   support::digest(reinterpret_cast<const uint8_t*>(text.data()), text.size())}));
}

// Each invalid UTF-8 text under 4.1 is dropped with one log line naming its byte count. The
// following bell is still delivered and the run completes.
TEST(Reader, InvalidUtf8ClipboardTextFrom41IsDroppedWithALogLine) {
  const std::vector<std::string> invalid = {
      "\xff",              // never in UTF-8
      "a\xc3",             // cut short
      "\xc0\xaf",          // overlong '/'
      "\xed\xa0\x80",      // surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\x80",              // lone continuation
  };
  for (const std::string& text : invalid) {
    // The trace shows a digest of the bytes rather than the raw invalid bytes.
    SCOPED_TRACE(support::digest(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    support::CapturingLogger logger;
    // Routes the default logger to the capture for this iteration only.
    support::ScopedDefaultLogger scope(&logger);
    ProtocolScript s;
    s.versionMajor = 4, s.versionMinor = 1;
    s.bytes = support::concat({cutText4(text), bell4()});
    const ProtocolResult r = support::expectSameForEverySplit(s);
    EXPECT_EQ(r.calls, Calls{"bell"});
    EXPECT_TRUE(r.complete);
    const std::vector<support::LogLine> lines = logger.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].source, "CMsgReader");
    EXPECT_EQ(lines[0].text, "ServerCutText of " + std::to_string(text.size()) +
                                 " bytes dropped: not valid UTF-8");
  }
}

TEST(Reader, ClipboardTextMayHoldNulBytes) {
  ProtocolScript s;
  s.versionMajor = 4, s.versionMinor = 1;
  // The length is counted, not terminated, so the middle NUL byte is kept and the text is three
  // bytes long.
  s.bytes = cutText4(std::string("a\0b", 3));
  EXPECT_EQ(support::expectSameForEverySplit(s).calls, Calls{"serverCutText 3 \"a\\x00b\""});
}

// The handler answers false twice, then true: the name is read once and
// the handler sees the payload from its start each time.
TEST(Reader, ExtensionMessageIsRetriedUntilItsHandlerIsDone) {
  ProtocolScript s;
  s.versionMajor = 4, s.versionMinor = 1;
  // The payload after the name is a single 32-bit word.
  s.bytes = support::concat({framed(Wire().u16(18).str8("Ext").u32(0xA1B2C3D4).bytes()), bell4()});
  std::vector<uint32_t> seen;
  int answers = 0;
  s.extensionMessage = [&](const char* name, rdr::InStream* is) {
    EXPECT_STREQ(name, "Ext");
    seen.push_back(is->readU32());
    // Returns false on the first two calls and true on the third.
    return ++answers >= 3;
  };
  // Every byte is there at once; the handler is asked again on each attempt.
  const ProtocolResult r = support::runProtocol(s, {s.bytes.size(), 0, 0});
  EXPECT_EQ(r.calls, (Calls{"extensionMessage Ext", "bell"}));
  EXPECT_TRUE(r.complete);
  // The expected calls log the message once while the counter shows three invocations. Each
  // invocation read the same first word, so the payload was offered from its start each time.
  EXPECT_EQ(r.extensionMessageCalls, 3);
  EXPECT_EQ(seen, (std::vector<uint32_t>(3, 0xA1B2C3D4)));
}

// An extension whose payload arrives in pieces: its handler reads with
// waiting reads and is called again from the payload's start.
TEST(Reader, ExtensionPayloadArrivingInPiecesIsReadWhole) {
  ProtocolScript s;
  s.versionMajor = 4, s.versionMinor = 1;
  s.bytes = support::concat({framed(Wire().u16(18).str8("Ext").u32(42).u32(43).bytes()), bell4()});
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  s.extensionMessage = [&](const char*, rdr::InStream* is) {
    const uint32_t a = is->readU32();
    const uint32_t b = is->readU32();
    seen.emplace_back(a, b);
    return true;
  };
  // seen is cleared for each plan. Exactly one pair is expected, so an attempt that runs out of
  // bytes mid-payload must not reach emplace_back.
  for (const support::Plan& plan : support::everySplit(s.bytes.size())) {
    seen.clear();
    const ProtocolResult r = support::runProtocol(s, plan);
    EXPECT_EQ(r.calls, (Calls{"extensionMessage Ext", "bell"})) << support::describe(plan);
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{42, 43}}));
  }
}

// 3.x readMsg answers false at once on an empty stream and true per step.
TEST(Reader, StepsOfA3xUpdate) {
  // Drives the reader directly, feeding bytes by hand to observe each readMsg step.
  support::ScriptedInStream in;
  support::RecordingHandler handler;
  handler.cp.setVersion(3, 8);
  // A 4x4 frame so both rectangles fit inside it.
  handler.cp.fbWidth = handler.cp.fbHeight = 4;
  rfb::CMsgReaderV3 reader(&handler, &in);
  EXPECT_FALSE(reader.readMsg());
  // Update header announcing two rectangles.
  in.arrive(Wire().u8(0).u8(0).u16(2).bytes());
  EXPECT_TRUE(reader.readMsg());  // the header
  EXPECT_EQ(handler.calls, Calls{"framebufferUpdateStart"});
  // The expected calls show this rectangle reported as setDesktopSize with the rectangle's 4x4
  // size.
  in.arrive(Wire().u16(0).u16(0).u16(4).u16(4).s32(-223).bytes());
  EXPECT_TRUE(reader.readMsg());  // the first rectangle
  // The second rectangle has not arrived, so the step answers false.
  EXPECT_FALSE(reader.readMsg());
  in.arrive(Wire().u16(0).u16(0).u16(2).u16(2).s32(-223).bytes());
  EXPECT_TRUE(reader.readMsg());  // the last rectangle ends the update
  EXPECT_EQ(handler.calls, (Calls{"framebufferUpdateStart", "setDesktopSize 4x4",
                                  "setDesktopSize 2x2", "framebufferUpdateEnd"}));
  // The update has ended and the stream is empty again, so readMsg answers false.
  EXPECT_FALSE(reader.readMsg());
}

// The 3.x ServerInit answers false until it is whole, reporting nothing.
TEST(Reader, ServerInit3xWaitsForItsWholeMessage) {
  const Bytes bytes = support::serverInit3(10, 20, kPF32, "name");
  support::ScriptedInStream in;
  support::RecordingHandler handler;
  handler.cp.setVersion(3, 8);
  rfb::CMsgReaderV3 reader(&handler, &in);
  // Every byte but the last arrives one at a time; each attempt must answer false and report
  // nothing.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    in.arrive(&bytes[i], 1);
    EXPECT_FALSE(reader.readServerInit());
  }
  EXPECT_TRUE(handler.calls.empty());
  in.arrive(&bytes.back(), 1);
  EXPECT_TRUE(reader.readServerInit());
  // The same four calls as a whole ServerInit: size, format, name and serverInit.
  EXPECT_EQ(handler.calls.size(), 4u);
  EXPECT_EQ(handler.cp.desktopName, "name");
}

// The frame bound is the connection's to set; DesktopSize obeys it too.
TEST(Reader, FrameBoundIsTheConnections) {
  support::ScriptedInStream in;
  support::RecordingHandler handler;
  handler.cp.setVersion(3, 8);
  // The bound is lowered to 1999. A ServerInit exactly that wide passes, and the header step of
  // the following update returns true. Its 2000-wide rectangle is then refused on the next step.
  handler.cp.maxFbWidth = 1999;
  rfb::CMsgReaderV3 reader(&handler, &in);
  in.arrive(support::serverInit3(1999, 1000, kPF32, ""));
  EXPECT_TRUE(reader.readServerInit());
  in.arrive(Wire().u8(0).u8(0).u16(1).u16(0).u16(0).u16(2000).u16(10).s32(-223).bytes());
  EXPECT_TRUE(reader.readMsg());
  try {
    reader.readMsg();
    ADD_FAILURE() << "no error";
  } catch (const rfb::ProtocolError& e) {
    EXPECT_STREQ(e.what(), "RFB protocol error: bad desktop size 2000x10");
  }
}

}  // namespace

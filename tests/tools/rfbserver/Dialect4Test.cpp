// The 4.x dialect on canned client bytes: version exchange, framed
// ClientInit and ServerInit with extension announcements, every client
// message parsed from its frames, the server's 4.x messages byte for byte,
// line-speed pings and scripted malformed frames.
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "rfbserver/ServerSession4.h"

namespace rfbserver {
namespace {

using rfbtest::B;
using rfbtest::Bytes;
using rfbtest::dump;

// 32-bit little-endian true colour, depth 24, shifts 16/8/0.
const Bytes kPixelFormat = B()({0x20, 0x18, 0x00, 0x01, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF})(
    {0x10, 0x08, 0x00, 0x00, 0x00, 0x00});

// A whole message in one frame with the end bit.
Bytes frame(const Bytes& body) {
  // The two header bytes are the end bit 0x80 and a length split across the first byte's low bits
  // and the second byte, so a 13-byte body gets {0x80, 0x0D}; a message cut over several frames
  // leaves the end bit off all but the last, as in {0x00, 0x04} then {0x80, 0x07} for the
  // two-frame ClientCutText below.
  Bytes out = {static_cast<uint8_t>(0x80 | (body.size() >> 8)), static_cast<uint8_t>(body.size())};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The 2 by 3 size and the name "t" come back in every ServerInit expected here, as {0, 2, 0, 3}
// and the one-byte name length 1 followed by "t".
ServerConfig config4(int major = 4, int minor = 1) {
  ServerConfig c;
  c.versionMajor = major;
  c.versionMinor = minor;
  c.width = 2;
  c.height = 3;
  c.name = "t";
  return c;
}

// The default RelPtr is what kServerHello announces in its type-17 frame, {0, 17, 6} "RelPtr" {1}.
Dialect4Config dialectAnnouncing(std::vector<std::string> announce = {"RelPtr"}) {
  Dialect4Config d;
  d.announce = std::move(announce);
  return d;
}

// What a 4.1 client sends up to ClientInit: its version, type None, its
// extension announcement and ClientInit (shared).
Bytes clientHello(const char* version = "RFB 004.001\n") {
  // Both messages carry 16-bit types: 17 with a 13-byte name and an on flag announces
  // EncoderConfig, and 16 with the shared flag 1 is ClientInit.
  return B()(std::string(version))({1})(frame(B()({0, 17, 13})("EncoderConfig")({1})))(
      frame(B()({0, 16, 1})));
}

// The server's side of that hello: its version, one security type (None), a zero result, its
// announcement of RelPtr, then ServerInit framed with type 16.
const Bytes kServerHello = B()("RFB 004.001\n")({1, 1})({0, 0, 0, 0})(
    frame(B()({0, 17, 6})("RelPtr")({1})))(frame(B()({0, 16, 0, 2, 0, 3})(kPixelFormat)({1})("t")));

TEST(Dialect4Test, HandshakeFramesClientInitAndServerInit) {
  // The handshake must give the same bytes whatever chunk the transport is built with; 1000 is
  // more than the whole hello.
  for (size_t chunk : {1, 5, 1000}) {
    MemoryTransport t(clientHello(), chunk);
    ServerSession4 s(config4(), dialectAnnouncing(), &t, &t);
    ASSERT_EQ(HandshakeOutcome::Ready, s.handshake());
    EXPECT_EQ(dump(kServerHello), dump(t.output()));
    EXPECT_TRUE(s.framed());
    EXPECT_EQ(1, s.dialectMinor());
    EXPECT_TRUE(s.handshakeRecord().shared);
    EXPECT_EQ(1u, s.clientExtensions().count("EncoderConfig"));
  }
}

TEST(Dialect4Test, EncodingListFollowsTheAnnouncements) {
  MemoryTransport t(clientHello());
  Dialect4Config d = dialectAnnouncing({});
  // With nothing announced, the type-17 frame gives way to a type-18 EncodingList: a count of 2,
  // then 16 and -239 as big-endian two's complement, 0xFFFFFF11.
  d.encodingList = {16, -239};
  ServerSession4 s(config4(), d, &t, &t);
  ASSERT_EQ(HandshakeOutcome::Ready, s.handshake());
  const Bytes expected = B()("RFB 004.001\n")({1, 1})({0, 0, 0, 0})(
      frame(B()({0, 18, 12})("EncodingList")({0, 0, 0, 2, 0, 0, 0, 16, 0xFF, 0xFF, 0xFF, 0x11})))(
      frame(B()({0, 16, 0, 2, 0, 3})(kPixelFormat)({1})("t")));
  EXPECT_EQ(dump(expected), dump(t.output()));
}

struct VersionCase {
  const char* name;
  int offerMajor, offerMinor;
  const char* answer;
  bool accepted;
  bool framed;
};

// Only these rows decide acceptance: an answer above the offer, or one in the other major version,
// is refused, while an offer above 4.1 still takes a 4.1 answer.
TEST(Dialect4Test, VersionAnswers) {
  const VersionCase cases[] = {
      {"offer_40_answer_40", 4, 0, "RFB 004.000\n", true, true},
      {"offer_45_answer_41", 4, 5, "RFB 004.001\n", true, true},
      {"offer_50_answer_41", 5, 0, "RFB 004.001\n", true, true},
      {"offer_41_answer_42", 4, 1, "RFB 004.002\n", false, false},
      {"offer_40_answer_41", 4, 0, "RFB 004.001\n", false, false},
      {"offer_41_answer_38", 4, 1, "RFB 003.008\n", false, false},
      {"offer_38_answer_41", 3, 8, "RFB 004.001\n", false, false},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTransport t(clientHello(c.answer));
    ServerSession4 s(config4(c.offerMajor, c.offerMinor), dialectAnnouncing(), &t, &t);
    if (c.accepted) {
      EXPECT_EQ(HandshakeOutcome::Ready, s.handshake());
    } else {
      EXPECT_THROW(s.handshake(), ProtocolError);
    }
    // Frames start only after an accepted answer, so each refused row leaves the session unframed.
    EXPECT_EQ(c.framed, s.framed());
  }
}

// A 3.8 offer and answer go the plain way, {1} for None and {1} for a shared ClientInit, with no
// frames.
TEST(Dialect4Test, DialectOffStaysOn3x) {
  MemoryTransport t(B()("RFB 003.008\n")({1})({1}));
  ServerSession4 s(config4(3, 8), dialectAnnouncing(), &t, &t);
  ASSERT_EQ(HandshakeOutcome::Ready, s.handshake());
  EXPECT_FALSE(s.framed());
  // Dropping the handshake bytes leaves only the bell, which goes as the single byte 2 rather than
  // the frame {0, 2}.
  t.takeOutput();
  s.sendBell();
  EXPECT_EQ(dump(B()({2})), dump(t.output()));
}

// Runs the handshake, then feeds the given client messages.
struct Connected {
  // The transport holds the hello followed by after, and the handshake output is dropped, so each
  // test sees only what its own calls write.
  explicit Connected(const Bytes& after, size_t chunk = SIZE_MAX, Dialect4Config d = dialectAnnouncing())
      : t(B()(clientHello())(after), chunk), s(config4(), std::move(d), &t, &t, &log) {
    EXPECT_EQ(HandshakeOutcome::Ready, s.handshake());
    t.takeOutput();
  }
  // Members are built in this order, so log and t exist before s takes their addresses.
  MessageLog log;
  MemoryTransport t;
  ServerSession4 s;
};

TEST(Dialect4Test, ClientMessagesParseFromTheirFrames) {
  // SetEncodings has a pad byte, a count of 2, then 16 and -311 as 0xFFFFFEC9; ClientCutText
  // arrives as a 4-byte frame without the end bit and a 7-byte one with it.
  const Bytes messages = B()(frame(B()({0, 0, 0, 0, 0})(kPixelFormat)))   // SetPixelFormat
      (frame(B()({0, 2, 0, 0, 2, 0, 0, 0, 16, 0xFF, 0xFF, 0xFE, 0xC9})))  // SetEncodings 16, -311
      (frame(B()({0, 3, 0, 1, 0, 2, 0, 3, 0, 4, 1, 1})))                  // FBUR, second flag
      (frame(B()({0, 4, 1, 0, 0, 0, 0, 0xFF, 0x0D})))                     // KeyEvent
      (frame(B()({0, 5, 3, 0, 10, 0, 20})))                               // PointerEvent
      (B()({0x00, 0x04, 0, 6, 0, 0})({0x80, 0x07, 0, 0, 0, 0, 2})(
          "hi"))  // ClientCutText in 2 frames
      (frame(B()({0, 18, 13})("EncoderConfig")({0, 21, 0, 1, 0, 0, 0, 70})))  // EncoderConfig
      (frame(B()({0, 18, 17})("ServerSideScaling")({1, 1})(Bytes(12, 0))))    // SetScaling
      (frame(B()({0, 18, 21})("WatchdogConfiguration")({1, 1, 0, 0, 0, 5, 0, 0, 0, 3})))(
          frame(B()({0, 18, 6})("RelPtr")({4, 0xFF, 0xFF, 0, 3})))  // RelPtr (-1, 3)
      (frame(B()({0, 17, 6})("RelPtr")({0})))                       // extension state
      (frame(B()({0, 19, 3})("bye")({1})));                         // ConnClose
  // Chunks of 1 and 7 bytes cut frame headers and bodies apart, and SIZE_MAX hands everything over
  // at once.
  for (size_t chunk : {size_t{1}, size_t{7}, SIZE_MAX}) {
    Connected c(messages, chunk);
    // Reading goes on until readClientMessage returns false; ConnClose is the last message fed.
    while (c.s.readClientMessage()) {
    }
    const auto all = c.s.log4().all();
    // 14 is the two handshake messages plus the 12 fed here, so the fed ones start at index 2 and
    // ConnClose is all[13].
    ASSERT_EQ(14u, all.size());  // with the two handshake messages
    EXPECT_EQ(PixelFormat::rgb888().describe(), all[2].common.pixelFormat.describe());
    EXPECT_EQ((std::vector<int32_t>{16, -311}), c.s.clientEncodings());
    const ClientMessage4& fbur = all[4];
    EXPECT_EQ((Rect{1, 2, 3, 4}), fbur.common.rect);
    EXPECT_TRUE(fbur.common.incremental);
    EXPECT_TRUE(fbur.secondFlag);
    EXPECT_EQ(0xFF0Du, all[5].common.key);
    EXPECT_TRUE(all[5].common.down);
    EXPECT_EQ(3, all[6].common.buttonMask);
    EXPECT_EQ(10, all[6].common.x);
    EXPECT_EQ(20, all[6].common.y);
    EXPECT_EQ("hi", all[7].common.text);
    // The message records the size of each frame it was read from, 4 and 7.
    EXPECT_EQ((std::vector<size_t>{4, 7}), all[7].frames);
    ASSERT_TRUE(all[8].encoderConfig);
    EXPECT_EQ(70u, all[8].encoderConfig->value);
    ASSERT_TRUE(all[9].scaling);
    EXPECT_EQ(0u, all[9].scaling->first);
    ASSERT_TRUE(all[10].configurePing);
    EXPECT_EQ(5u, all[10].configurePing->interval);
    ASSERT_TRUE(all[11].relPtr);
    EXPECT_EQ(-1, all[11].relPtr->dx);
    // The announcement with flag 0 is logged as disabled, and RelPtr is not among the client's
    // extensions afterwards.
    EXPECT_FALSE(all[12].enabled);
    EXPECT_EQ(0u, c.s.clientExtensions().count("RelPtr"));
    EXPECT_EQ("bye", all[13].reason);
    EXPECT_TRUE(all[13].flag);
    // The common log sees them too, with their 16-bit types.
    EXPECT_EQ(1u, c.log.ofType(clientmsg::kFramebufferUpdateRequest).size());
    EXPECT_EQ(1u, c.log.ofType(msg4::kConnClose).size());
  }
}

TEST(Dialect4Test, BadClientMessagesAreProtocolErrors) {
  // Each input is one well-formed frame whose body is wrong, so only message parsing can throw.
  const Bytes cases[] = {
      frame(B()({0, 21})),                      // unknown type
      frame(B()({0, 20, 0, 0, 0})),             // Sync cut short
      frame(B()({0})),                          // no type
      frame(B()({0, 6, 0, 0, 0, 0, 0, 0, 9})),  // cut text longer than its message
  };
  for (const Bytes& bytes : cases) {
    Connected c(bytes);
    EXPECT_THROW(c.s.readClientMessage(), ProtocolError) << dump(bytes);
  }
}

TEST(Dialect4Test, PingsAreAnswered) {
  int answered = 0;
  Dialect4Config d = dialectAnnouncing();
  d.pings.beforeAnswer = [&](uint32_t id) {
    EXPECT_EQ(linespeed::kPingId, id);
    ++answered;
  };
  // A Sync with flag 0 is answered by the same Sync with flag 1, and beforeAnswer runs once before
  // that answer is written.
  Connected c(frame(B()({0, 20, 0x20, 0xcc, 0xd7, 0x21, 0})), SIZE_MAX, d);
  const ClientMessage4 ping = c.s.awaitPing();
  EXPECT_EQ(linespeed::kPingId, ping.syncId);
  EXPECT_EQ(1, answered);
  EXPECT_EQ(dump(frame(B()({0, 20, 0x20, 0xcc, 0xd7, 0x21, 1}))), dump(c.t.output()));

  // With answering off, the ping is still read but nothing is written back.
  d.pings.answer = false;
  Connected quiet(frame(B()({0, 20, 0, 0, 0, 9, 0})), SIZE_MAX, d);
  quiet.s.awaitPing();
  EXPECT_TRUE(quiet.t.output().empty());
}

TEST(Dialect4Test, ServerPingWaitsForTheAck) {
  // A key event comes before the ack, so ping(7) must log it on the way rather than lose it while
  // it waits.
  Connected c(B()(frame(B()({0, 4, 1, 0, 0, 0, 0, 0, 0x41})))(frame(B()({0, 20, 0, 0, 0, 7, 1}))));
  const ClientMessage4 reply = c.s.ping(7);
  EXPECT_TRUE(reply.ack);
  EXPECT_EQ(dump(frame(B()({0, 20, 0, 0, 0, 7, 0}))), dump(c.t.output()));
  EXPECT_EQ(1u, c.s.log4().ofType(clientmsg::kKeyEvent).size());
}

TEST(Dialect4Test, ServerMessagesByteForByte) {
  Connected c({});
  // Filling with 0x00102030 makes the raw pixel in the expected update 0x30, 0x20, 0x10, 0, the
  // colour in the 32-bit little-endian format.
  c.s.framebuffer().fill(Rect{0, 0, 2, 3}, 0x00102030);
  struct Case {
    const char* name;
    std::function<void()> send;
    Bytes expected;
  };
  const Case cases[] = {
      {"update_with_raw_and_desktop_size",
       [&] {
         // The update goes as a {0, 4} header frame, one frame for each rectangle, and a closing
         // {0, 5} frame.
         c.s.sendUpdate(
             {RectSpec::pixels(encoding::kRaw, Rect{1, 2, 1, 1}), RectSpec::desktopSize(4, 5)});
       },
       B()(frame(B()({0, 4})))(
           frame(B()({0x80, 0x00, 0, 1, 0, 2, 0, 1, 0, 1})({0x30, 0x20, 0x10, 0})))(
           frame(B()({0xFF, 0x21, 0, 0, 0, 0, 0, 4, 0, 5})))(frame(B()({0, 5})))},
      {"bell", [&] { c.s.sendBell(); }, frame(B()({0, 2}))},
      {"cut_text", [&] { c.s.sendServerCutText("ab"); },
       frame(B()({0, 3, 0, 0, 0, 0, 0, 0, 2})("ab"))},
      {"colour_map", [&] { c.s.sendColourMapEntries(5, {{0x1111, 0x2222, 0x3333}}); },
       frame(B()({0, 1, 0, 0, 5, 0, 1, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33}))},
      {"conn_close", [&] { c.s.sendConnClose("end", false); }, frame(B()({0, 19, 3})("end")({0}))},
      {"extension_message", [&] { c.s.sendExtensionMessage(ext::kRelPtrCtrl, {1}); },
       frame(B()({0, 18, 10})("RelPtrCtrl")({1}))},
  };
  for (const Case& k : cases) {
    c.t.takeOutput();
    k.send();
    EXPECT_EQ(dump(k.expected), dump(c.t.output())) << k.name;
  }
}

TEST(Dialect4Test, ScriptsSendMalformedFrames) {
  Connected c({});
  FrameShape claimsMore;
  // lastLengthDelta makes the header claim 6 bytes where 2 follow, as in {0x80, 0x06, 0, 2}.
  claimsMore.lastLengthDelta = 4;
  FrameShape split;
  // Breaking after one byte with empty frames gives {0x00, 0x00}, {0x00, 0x01, 0}, {0x00, 0x00},
  // then {0x80, 0x01, 2}.
  split.breaks = {1};
  split.emptyFrames = true;
  c.s.run(Script4{step4::Framed{B()({0, 20, 0, 0}), {}},   // Sync cut short
                  step4::Framed{B()({0, 2}), claimsMore},  // header claims 4 more bytes
                  step4::Framed{B()({0, 2}), split},       // type split across frames
                  Step{step::Bytes{B()({0x80})}},          // half a header
                  step4::ExtensionState{"RelPtr", false}, step4::Sync{9, false},
                  Step{step::Close{}}, step4::ConnClose{"after close", true}});
  const Bytes expected = B()({0x80, 0x04, 0, 20, 0, 0})({0x80, 0x06, 0, 2})(
      {0x00, 0x00, 0x00, 0x01, 0, 0x00, 0x00, 0x80, 0x01, 2})({0x80})(
      frame(B()({0, 17, 6})("RelPtr")({0})))(frame(B()({0, 20, 0, 0, 0, 9, 0})));
  EXPECT_EQ(dump(expected), dump(c.t.output()));
  // Nothing follows the Sync in the output, so the ConnClose after Close is not written, and the
  // transport ends closed.
  EXPECT_TRUE(c.t.closed());
}

}  // namespace
}  // namespace rfbserver

// The connection state machine: version negotiation, the choice of a
// security type, the security result, ClientInit/ServerInit in both
// dialects and processing until closed. Each negotiation case runs with a
// security type that answers at once and one that waits several calls, with
// the server's bytes arriving whole, split at every byte boundary and one
// byte at a time, and must end the same way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientWire.h"
#include "ConnectionRig.h"
#include "rfb/Exceptions.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/protocol/CMsgWriter.h"
#include "rfb/protocol/CSecurity.h"
#include "support/plat/CapturingLogger.h"

namespace {

using clientwire::Bytes;
using clientwire::cat;
using clientwire::frame;
using clientwire::lstr;
using clientwire::str;
using connrig::Outcome;
using connrig::Rig;
using connrig::version;
using rfb::CConnection;

// Returns just the bytes clientwire::u32 appends for v, so a four-byte field can sit in a cat list
// beside other pieces.
Bytes u32(uint32_t v) {
  Bytes b;
  return clientwire::u32(b, v);
}

// The server's true-colour format used throughout: 32 bits per pixel, depth 24, little-endian, 255
// per channel, with red, green and blue at shifts 16, 8 and 0.
const rfb::PixelFormat kRgb888(32, 24, false, true, 255, 255, 255, 16, 8, 0);
// ServerInit in each dialect for a 1024x768 desktop named "desk"; that name shows up as the "name
// desk" event once the init is read.
const Bytes kInit3 = connrig::serverInit3(1024, 768, kRgb888, "desk");
const Bytes kInit4 = connrig::serverInit4(1024, 768, kRgb888, "desk");
// A Bell message, raw in 3.x and framed in 4.x; it follows ServerInit in the passing cases, so
// they show that ordinary messages are handled after the init.
const Bytes kBell3 = {2};
const Bytes kBell4 = frame({0, 2});
// What the scripted type 2 reads, and what it answers.
const Bytes kChallenge = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Each byte differs from its counterpart in kChallenge, so the expected client bytes tell what was
// written apart from what was read.
const Bytes kResponse = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// The client's 4.x announcements of its two built-in extensions.
const Bytes kAnnounce4 = cat(
    {connrig::extensionState4("RelPtrCtrl", true), connrig::extensionState4("DesktopName", true)});
// Written after kAnnounce4 in every 4.x case; 3.x clients write a single {0} byte for ClientInit
// instead.
const Bytes kClientInit4 = connrig::clientInit4(false);

// One row of runMatrix: the server's whole byte stream, what the client must have written by the
// end, and how the connection must end.
struct NegotiationCase {
  const char* name;
  Bytes server;
  Bytes client;  // everything the client must write
  // State number the run must end in: 7 at Normal, 9 for NotAnRFBServer, refusals and no matching
  // type. Other errors leave the state where they were thrown, such as 1 for an unsupported
  // version or 4 for an unknown result.
  int state;
  std::string error;  // as connrig::describeCurrentException gives it
  // Security types the client registers; the default offers only None (1).
  std::vector<int> clientTypes = {1};
  // Passed to setClientSecurityTypeOrder: false picks by the server's list, true by the client's.
  bool clientOrder = false;
};

// Builds a fresh Rig for each run so no state carries over between plans. The third argument to
// feed grows with the calls the scripted security type waits.
Outcome negotiate(const NegotiationCase& c, int waits, const support::Plan& plan) {
  connrig::SecurityScript script;
  script.waits = waits;
  Rig rig(c.clientTypes, script);
  rig.conn.setClientSecurityTypeOrder(c.clientOrder);
  rig.conn.initialiseProtocol();
  rig.feed(c.server, plan, waits + 2);
  return rig.outcome();
}

// Each case runs with a security type that answers at once and one that waits 3 calls. The
// whole-input run is checked against the row, and every way of splitting the server's bytes must
// give the same Outcome.
void runMatrix(const std::vector<NegotiationCase>& cases) {
  for (const NegotiationCase& c : cases) {
    for (int waits : {0, 3}) {
      // Puts the case name and the wait count into every failure message from this iteration.
      SCOPED_TRACE(std::string(c.name) + (waits ? ", security waits 3 calls" : ""));
      const Outcome whole = negotiate(c, waits, {});
      EXPECT_EQ(whole.error, c.error);
      EXPECT_EQ(whole.state, c.state);
      EXPECT_EQ(whole.client, c.client);
      // everySplit(n) lists the split plans over the server's n bytes, and expectSameForEverySplit
      // runs the lambda once per plan.
      support::expectSameForEverySplit(
          support::everySplit(c.server.size()),
          [&](const support::Plan& plan) { return negotiate(c, waits, plan); });
    }
  }
}

TEST(ConnectionTest, VersionNegotiation) {
  // A 3.8-style offer of one type, None (1), followed by a security result of 0 (accepted).
  const Bytes none38 = cat({{1, 1}, u32(0)});
  // 3.3 servers send a four-byte type and the client writes no choice, only {0} for ClientInit.
  // 3.7 and later list types and get a one-byte choice, and 3.7 sends no result for None. 3.6,
  // 3.888 and 3.889 are answered as 3.3, and 4.5 and 5.0 as 4.1. Unsupported versions stop in
  // state 1 and malformed lines in 9.
  runMatrix({
      {"3.3", cat({version(3, 3), u32(1), kInit3, kBell3}), cat({version(3, 3), {0}}), 7, ""},
      {"3.6 is spoken as 3.3", cat({version(3, 6), u32(1), kInit3, kBell3}),
       cat({version(3, 3), {0}}), 7, ""},
      {"3.7 has no result for None", cat({version(3, 7), {1, 1}, kInit3, kBell3}),
       cat({version(3, 7), {1}, {0}}), 7, ""},
      {"3.8", cat({version(3, 8), none38, kInit3, kBell3}), cat({version(3, 8), {1}, {0}}), 7, ""},
      {"3.889 is spoken as 3.3", cat({version(3, 889), u32(1), kInit3, kBell3}),
       cat({version(3, 3), {0}}), 7, ""},
      {"3.888 is spoken as 3.3", cat({version(3, 888), u32(1), kInit3, kBell3}),
       cat({version(3, 3), {0}}), 7, ""},
      {"4.0 announces its extensions before ClientInit",
       cat({version(4, 0), none38, kInit4, kBell4}),
       cat({version(4, 0), {1}, kAnnounce4, kClientInit4}), 7, ""},
      {"4.1", cat({version(4, 1), none38, kInit4, kBell4}),
       cat({version(4, 1), {1}, kAnnounce4, kClientInit4}), 7, ""},
      {"4.5 falls back to 4.1", cat({version(4, 5), none38, kInit4, kBell4}),
       cat({version(4, 1), {1}, kAnnounce4, kClientInit4}), 7, ""},
      {"5.0 falls back to 4.1", cat({version(5, 0), none38, kInit4, kBell4}),
       cat({version(4, 1), {1}, kAnnounce4, kClientInit4}), 7, ""},
      {"3.5", cat({version(3, 5), u32(1)}), {}, 1, "Unsupported 3.5: Unsupported protocol version"},
      {"3.10", version(3, 10), {}, 1, "Unsupported 3.10: Unsupported protocol version"},
      {"2.0", cat({version(2, 0), u32(1)}), {}, 1, "Unsupported 2.0: Unsupported protocol version"},
      {"garbage", str("HTTP/1.1 400 Bad"), {}, 9, "NotAnRFBServer: Server is not a Qov server!"},
      {"signed minor", str("RFB 003.-08\n"), {}, 9, "NotAnRFBServer: Server is not a Qov server!"},
      {"signed 4.x minor",
       str("RFB 004.-01\n"),
       {},
       9,
       "NotAnRFBServer: Server is not a Qov server!"},
      {"no line feed", str("RFB 003.008 "), {}, 9, "NotAnRFBServer: Server is not a Qov server!"},
      {"short fields", str("RFB 3.8\n1234"), {}, 9, "NotAnRFBServer: Server is not a Qov server!"},
  });
}

TEST(ConnectionTest, SecurityTypeChoice) {
  // An accepted security result, then ServerInit and Bell, shared by the passing 3.8 cases.
  const Bytes ok38 = cat({u32(0), kInit3, kBell3});
  // With offer {2: 5, 2} and client types {2, 5}, server order picks 5 and client order picks 2.
  // Type 200 is skipped even though the client registered it. Type 0x102 is not read as 2. A
  // 1025-byte refusal reason is over the limit and stops in state 2, where the read failed. Only a
  // 3.889 server's "Incompatible Version." becomes the ARD error.
  runMatrix({
      {"server order: the first offered that the client accepts",
       cat({version(3, 8), {2, 5, 2}, ok38}),
       cat({version(3, 8), {5}, {0}}),
       7,
       "",
       {2, 5},
       false},
      {"client order: the offered one earliest in the client's list",
       cat({version(3, 8), {2, 5, 2}, kChallenge, ok38}),
       cat({version(3, 8), {2}, kResponse, {0}}),
       7,
       "",
       {2, 5},
       true},
      {"client order with the best offered last",
       cat({version(3, 8), {3, 1, 2, 5}, ok38}),
       cat({version(3, 8), {5}, {0}}),
       7,
       "",
       {5, 2, 1},
       true},
      {"types 192 to 255 never take part",
       cat({version(3, 8), {2, 200, 2}, kChallenge, ok38}),
       cat({version(3, 8), {2}, kResponse, {0}}),
       7,
       "",
       {200, 2},
       false},
      {"nothing acceptable",
       cat({version(3, 8), {2, 3, 4}, ok38}),
       version(3, 8),
       9,
       "NoMatchingSecurityTypes: No matching security types",
       {1, 2}},
      {"3.3: the server's type not accepted",
       cat({version(3, 3), u32(2), kChallenge}),
       version(3, 3),
       9,
       "NoMatchingSecurityTypes: No matching security types",
       {1}},
      {"3.3: a type above 255 is not cut to 8 bits",
       cat({version(3, 3), u32(0x102)}),
       version(3, 3),
       9,
       "NoMatchingSecurityTypes: No matching security types",
       {2}},
      {"3.3: the server decides",
       cat({version(3, 3), u32(2), kChallenge, ok38}),
       cat({version(3, 3), kResponse, {0}}),
       7,
       "",
       {1, 2}},
      {"refused in 3.8", cat({version(3, 8), {0}, lstr("Too many connections")}), version(3, 8), 9,
       "ConnClose(1): Too many connections"},
      {"refused in 3.3", cat({version(3, 3), u32(0), lstr("Go away")}), version(3, 3), 9,
       "ConnClose(1): Go away"},
      {"refused in 4.1", cat({version(4, 1), {0}, lstr("")}), version(4, 1), 9, "ConnClose(1): "},
      {"refused by ARD as incompatible",
       cat({version(3, 889), u32(0), lstr("Incompatible Version.")}), version(3, 3), 9,
       "ARD: Incompatible Version."},
      {"refused by ARD otherwise", cat({version(3, 889), u32(0), lstr("Busy")}), version(3, 3), 9,
       "ConnClose(1): Busy"},
      {"the ARD text from another server",
       cat({version(3, 3), u32(0), lstr("Incompatible Version.")}), version(3, 3), 9,
       "ConnClose(1): Incompatible Version."},
      {"refusal reason too long", cat({version(3, 8), {0}, u32(1025), Bytes(1025, 'r')}),
       version(3, 8), 2, "StringTooLong: String exceeds maximum length"},
  });
}

TEST(ConnectionTest, SecurityResult) {
  // A 3.8 offer of only type 2, then the challenge the scripted type reads; pwClient38 is the
  // client's side up to its response.
  const Bytes pw38 = cat({version(3, 8), {1, 2}, kChallenge});
  const Bytes pwClient38 = cat({version(3, 8), {2}, kResponse});
  // A result of 0 is accepted. 1 or 2 fail with the server's reason in 3.8 and 4.1, but with the
  // fixed text "Authentication failure" in 3.7 and 3.3, which send none. Even None reads a result
  // in 3.8. Any other value, such as 7, is a ProtocolError that stops in state 4.
  runMatrix({
      {"3.8 accepted", cat({pw38, u32(0), kInit3, kBell3}), cat({pwClient38, {0}}), 7, "", {2}},
      {"3.8 failed with a reason",
       cat({pw38, u32(1), lstr("Wrong password")}),
       pwClient38,
       9,
       "AuthFailure: Wrong password",
       {2}},
      {"3.8 too many tries with a reason",
       cat({pw38, u32(2), lstr("Too many tries")}),
       pwClient38,
       9,
       "AuthFailure: Too many tries",
       {2}},
      {"3.8 None still has a result", cat({version(3, 8), {1, 1}, u32(1), lstr("No")}),
       cat({version(3, 8), {1}}), 9, "AuthFailure: No"},
      {"3.7 failed without a reason",
       cat({version(3, 7), {1, 2}, kChallenge, u32(1)}),
       cat({version(3, 7), {2}, kResponse}),
       9,
       "AuthFailure: Authentication failure",
       {2}},
      {"3.3 too many tries without a reason",
       cat({version(3, 3), u32(2), kChallenge, u32(2)}),
       cat({version(3, 3), kResponse}),
       9,
       "AuthFailure: Authentication failure",
       {2}},
      {"3.3 accepted",
       cat({version(3, 3), u32(2), kChallenge, u32(0), kInit3, kBell3}),
       cat({version(3, 3), kResponse, {0}}),
       7,
       "",
       {2}},
      {"4.1 failed with a reason",
       cat({version(4, 1), {1, 2}, kChallenge, u32(1), lstr("Nope")}),
       cat({version(4, 1), {2}, kResponse}),
       9,
       "AuthFailure: Nope",
       {2}},
      {"4.1 accepted",
       cat({version(4, 1), {1, 2}, kChallenge, u32(0), kInit4, kBell4}),
       cat({version(4, 1), {2}, kResponse, kAnnounce4, kClientInit4}),
       7,
       "",
       {2}},
      {"unknown result", cat({version(3, 8), {1, 1}, u32(7)}), cat({version(3, 8), {1}}), 4,
       "ProtocolError: RFB protocol error: Unknown security result 7 from server"},
  });
}

// The 4.x init phase takes extension state and extension messages before
// ServerInit; afterwards the connection answers Sync requests and ends on
// the server's ConnClose.
TEST(ConnectionTest, Dialect4Messages) {
  // 4.1 with None offered, chosen and accepted; clientHead is all the client writes before any
  // answer.
  const Bytes head = cat({version(4, 1), {1, 1}, u32(0)});
  const Bytes clientHead = cat({version(4, 1), {1}, kAnnounce4, kClientInit4});
  // The Sync request frame ends in 0 and the answer repeats it with 1. The server's ConnClose
  // carries a length-prefixed reason ("bye") and a final byte of 1.
  runMatrix({
      {"extension state and messages around ServerInit",
       cat({head, connrig::extensionState4("RelPtr", true),
            connrig::extensionMessage4("RelPtrCtrl", {1}), kInit4,
            connrig::extensionMessage4("DesktopName", {5, 'o', 't', 'h', 'e', 'r'}),
            connrig::extensionState4("RelPtr", false), kBell4}),
       clientHead, 7, ""},
      {"Sync request answered", cat({head, kInit4, frame({0, 20, 0, 0, 0, 9, 0}), kBell4}),
       cat({clientHead, frame({0, 20, 0, 0, 0, 9, 1})}), 7, ""},
      {"ConnClose from the server", cat({head, kInit4, frame({0, 19, 3, 'b', 'y', 'e', 1})}),
       clientHead, 7, "ConnClose(1): bye"},
  });

  // The same stream fed whole to a plain Rig, to check the order of callbacks: "name desk" comes
  // from ServerInit and "name other" from the DesktopName message, whose payload is a length of 5
  // then the text.
  Rig rig;
  rig.conn.initialiseProtocol();
  rig.feed(cat({head, connrig::extensionState4("RelPtr", true),
                connrig::extensionMessage4("RelPtrCtrl", {1}), kInit4,
                connrig::extensionMessage4("DesktopName", {5, 'o', 't', 'h', 'e', 'r'}),
                connrig::extensionState4("RelPtr", false), kBell4}));
  EXPECT_EQ(rig.error, "");
  EXPECT_EQ(rig.conn.events, (std::vector<std::string>{
                                 "protocolVersionChosen", "createSecurity 1", "relativePointer on",
                                 "name desk", "name other", "relativePointer off", "bell"}));
  EXPECT_EQ(rig.conn.cp.desktopName, "other");
  // RelPtr was turned on and then off again, so no peer extension is left enabled. The 4.x dialect
  // also sets supportsSync.
  EXPECT_TRUE(rig.conn.cp.peerEnabledExtensions.empty());
  EXPECT_TRUE(rig.conn.cp.supportsSync);
}

// Every change of state goes through stateChanging, before the change; the
// writer is there from Initialisation until the connection closes.
TEST(ConnectionTest, StatesAndWriter) {
  // The client accepts only type 2, so the run goes through the scripted challenge and response.
  Rig rig({2});
  EXPECT_EQ(rig.conn.getState(), CConnection::Uninitialised);
  rig.conn.initialiseProtocol();
  EXPECT_EQ(rig.conn.getWriter(), nullptr);
  rig.feed(cat({version(3, 8), {1, 2}, kChallenge, u32(0), kInit3}));
  ASSERT_EQ(rig.error, "");
  // State 5 is never entered on this path. The writer exists only at the change into 7, after
  // ServerInit.
  EXPECT_EQ(rig.conn.states, (std::vector<int>{1, 2, 3, 4, 6, 7}));
  EXPECT_EQ(rig.conn.writerAtChange, (std::vector<bool>{false, false, false, false, false, true}));
  EXPECT_NE(rig.conn.getWriter(), nullptr);
  ASSERT_NE(rig.conn.getSecurity(), nullptr);
  EXPECT_EQ(rig.conn.getSecurity()->getType(), 2);

  // close moves the state to 8 (Closed), drops the writer, and processMsg then returns false.
  rig.conn.close("done");
  EXPECT_EQ(rig.conn.states.back(), 8);
  EXPECT_EQ(rig.conn.getState(), CConnection::Closed);
  EXPECT_EQ(rig.conn.getWriter(), nullptr);
  EXPECT_FALSE(rig.conn.processMsg());
}

TEST(ConnectionTest, WhatTheVersionAndServerInitLeaveInTheParameters) {
  // Expected protocol parameters after reaching Normal: the version spoken, the ARD flag
  // (clipboardDisabled follows it), lowColourAllowed and supportsSync.
  struct Case {
    const char* name;
    Bytes server;
    int major, minor;
    bool ard, lowColour, sync;
  } cases[] = {
      {"3.889", cat({version(3, 889), u32(1), kInit3}), 3, 3, true, false, false},
      {"3.8", cat({version(3, 8), {1, 1}, u32(0), kInit3}), 3, 8, false, true, false},
      {"3.8 colour-map server",
       cat({version(3, 8),
            {1, 1},
            u32(0),
            connrig::serverInit3(64, 48, rfb::PixelFormat::colourMap8(), "cm")}),
       3, 8, false, false, false},
      {"5.0", cat({version(5, 0), {1, 1}, u32(0), kInit4}), 4, 1, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.conn.initialiseProtocol();
    rig.feed(c.server);
    ASSERT_EQ(rig.error, "");
    ASSERT_EQ(rig.conn.getState(), CConnection::Normal);
    EXPECT_EQ(rig.conn.cp.versionMajor, c.major);
    EXPECT_EQ(rig.conn.cp.versionMinor, c.minor);
    EXPECT_EQ(rig.conn.cp.isAppleRemoteDesktop, c.ard);
    EXPECT_EQ(rig.conn.cp.clipboardDisabled, c.ard);
    EXPECT_EQ(rig.conn.cp.lowColourAllowed, c.lowColour);
    EXPECT_EQ(rig.conn.cp.supportsSync, c.sync);
    // Nothing here changes the pixel format, so the server's format from ServerInit must still be
    // the current one.
    EXPECT_EQ(rig.conn.getServerPF(), rig.conn.cp.pixelFormat);
  }
}

TEST(ConnectionTest, LogsTheNegotiation) {
  support::CapturingLogger logger;
  support::ScopedDefaultLogger scoped(&logger);
  // The client lists 5 before 2 and prefers its own order, so 5 is chosen even though the server
  // offers 2 first.
  Rig rig({5, 2});
  rig.conn.setClientSecurityTypeOrder(true);
  rig.conn.initialiseProtocol();
  rig.feed(cat({version(4, 7), {2, 2, 5}, u32(0)}));
  std::vector<std::string> lines;
  for (const support::LogLine& line : logger.lines())
    if (line.source == "CConnection" && line.level <= 30) lines.push_back(line.text);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Server supports RFB protocol version 4.7",
                       "Fallback to RFB protocol version 4.1", "Using RFB protocol version 4.1",
                       "Choosing security type RA2_128(5)", "Authentication successful"}));
}

// A stream whose flushes fail once told to, as a dead socket's would.
class FailingOutStream : public clientwire::RecordingOutStream {
 public:
  // Throws plat::Exception from flush once failing is set, as a dead socket's write would; until
  // then it records like its base.
  void flush() override {
    if (failing) throw plat::Exception("socket gone");
    clientwire::RecordingOutStream::flush();
  }
  bool failing = false;
};

TEST(ConnectionTest, Close) {
  {
    SCOPED_TRACE("before the security result: no ConnClose");
    Rig rig;
    rig.conn.initialiseProtocol();
    rig.feed(cat({version(4, 1), {1, 1}}));
    // Drops the handshake bytes so only what close writes is checked.
    rig.out.take();
    rig.conn.close("bye");
    rig.conn.close("again");
    EXPECT_EQ(rig.out.length(), 0);
    EXPECT_EQ(rig.conn.states, (std::vector<int>{1, 2, 3, 4, 8}));
  }
  {
    // The ConnClose frame has the reason's length (3), its text and a final 1. The second close
    // writes nothing more.
    SCOPED_TRACE("4.x: ConnClose with the reason and flag 1, once");
    Rig rig;
    rig.conn.initialiseProtocol();
    rig.feed(cat({version(4, 1), {1, 1}, u32(0), kInit4}));
    rig.out.take();
    rig.conn.close("bye");
    rig.conn.close("again");
    EXPECT_EQ(rig.out.bytes(), frame({0, 19, 3, 'b', 'y', 'e', 1}));
    EXPECT_EQ(rig.conn.getState(), CConnection::Closed);
  }
  {
    // The stream stops after the accepted result, before ServerInit, and close still sends
    // ConnClose. With a null reason the length is 0.
    SCOPED_TRACE("4.x: a null reason is sent empty");
    Rig rig;
    rig.conn.initialiseProtocol();
    rig.feed(cat({version(4, 1), {1, 1}, u32(0)}));
    rig.out.take();
    rig.conn.close(nullptr);
    EXPECT_EQ(rig.out.bytes(), frame({0, 19, 0, 1}));
  }
  {
    SCOPED_TRACE("3.x: nothing on the wire");
    Rig rig;
    rig.conn.initialiseProtocol();
    rig.feed(cat({version(3, 8), {1, 1}, u32(0), kInit3}));
    rig.out.take();
    rig.conn.close("bye");
    EXPECT_EQ(rig.out.length(), 0);
    EXPECT_EQ(rig.conn.getState(), CConnection::Closed);
  }
  {
    // Closing an Invalid connection changes nothing and calls stateChanging no more.
    SCOPED_TRACE("failed or invalid: nothing happens");
    Rig rig;
    rig.conn.initialiseProtocol();
    rig.feed(str("not rfb at all"));
    ASSERT_EQ(rig.conn.getState(), CConnection::Invalid);
    const size_t changes = rig.conn.states.size();
    rig.conn.close("bye");
    EXPECT_EQ(rig.conn.getState(), CConnection::Invalid);
    EXPECT_EQ(rig.conn.states.size(), changes);
  }
  {
    // The flush fails only during close; the exception text is logged under writeConnClose and the
    // state still becomes Closed.
    SCOPED_TRACE("a failing write is logged and the close goes on");
    support::CapturingLogger logger;
    support::ScopedDefaultLogger scoped(&logger);
    FailingOutStream dying;
    Rig rig;
    rig.conn.setStreams(&rig.in, &dying);
    rig.conn.initialiseProtocol();
    rig.feed(cat({version(4, 1), {1, 1}, u32(0), kInit4}));
    ASSERT_EQ(rig.conn.getState(), CConnection::Normal);
    dying.failing = true;
    rig.conn.close("bye");
    EXPECT_EQ(rig.conn.getState(), CConnection::Closed);
    bool logged = false;
    for (const support::LogLine& line : logger.lines())
      logged |= line.text == "writeConnClose exception(socket gone)";
    EXPECT_TRUE(logged);
  }
}

// The reader and writer may stand on streams the security object owns: they
// are deleted before it.
TEST(ConnectionTest, ReaderAndWriterGoBeforeTheSecurityObject) {
  // Runs once for each dialect.
  for (const Bytes& server : {cat({version(3, 8), {1, 1}, u32(0), kInit3}),
                              cat({version(4, 1), {1, 1}, u32(0), kInit4})}) {
    // TestConnection appends what it sees at teardown; a single entry shows the reader was already
    // gone when the security object was destroyed.
    std::vector<std::string> teardown;
    {
      support::ScriptedInStream in;
      clientwire::RecordingOutStream out;
      connrig::TestConnection conn(connrig::SecurityScript(), &teardown);
      conn.setStreams(&in, &out);
      conn.addSecurityType(1);
      conn.initialiseProtocol();
      in.arrive(server);
      while (conn.processMsg()) {
      }
      ASSERT_EQ(conn.getState(), CConnection::Normal);
      ASSERT_NE(conn.getReader(), nullptr);
    }
    EXPECT_EQ(teardown, (std::vector<std::string>{"security destroyed, reader gone"}));
  }
}

// Type numbers must lie in 1 to 255: 256, 257 and 0x102 throw rather than becoming 0, 1 and 2.
TEST(ConnectionTest, SecurityTypeNumbersAreNotCut) {
  connrig::TestConnection conn;
  for (int bad : {0, -1, 256, 257, 0x102})
    EXPECT_THROW(conn.addSecurityType(bad), plat::Exception) << bad;
  for (int good : {1, 2, 129, 255}) EXPECT_NO_THROW(conn.addSecurityType(good)) << good;
}

// A connection whose security objects cannot be made ends Invalid with the
// derived connection's exception.
class NoSecurityConnection : public connrig::TestConnection {
 public:
  // Throws for every type, so the negotiated type can never get its security object.
  rfb::CSecurity* createSecurity(int secType) override {
    throw CConnection::NoMatchingSecurityTypesException(
        "Security type %d was negotiated, but is not available in this Viewer SDK build", secType);
  }
};

// The exception leaves processMsg with its own class and text, and the connection is left Invalid.
TEST(ConnectionTest, CreateSecurityFailing) {
  NoSecurityConnection conn;
  support::ScriptedInStream in;
  clientwire::RecordingOutStream out;
  conn.setStreams(&in, &out);
  conn.addSecurityType(7);
  conn.initialiseProtocol();
  in.arrive(cat({version(3, 8), {1, 7}}));
  try {
    while (conn.processMsg()) {
    }
    ADD_FAILURE() << "no exception";
  } catch (CConnection::NoMatchingSecurityTypesException& e) {
    EXPECT_STREQ(e.what(),
                 "Security type 7 was negotiated, but is not available in this Viewer SDK build");
  }
  EXPECT_EQ(conn.getState(), CConnection::Invalid);
}

}  // namespace

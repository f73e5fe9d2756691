// The built-in extensions: the server's encoding list (every split, a
// bounded count, one list per connection), the payloads of the client's
// encoder, scaling and watchdog requests in both dialects, their callbacks,
// and server messages to them accepted unread.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ClientWire.h"
#include "ConnectionRig.h"
#include "rfb/protocol/CEncodingListExt.h"
#include "rfb/protocol/CMsgWriterV3.h"
#include "rfb/protocol/CMsgWriterV4.h"
#include "rfb/protocol/ConnectionParameters.h"
#include "rfb/protocol/EncoderConfigExtension.h"
#include "rfb/protocol/ServerSideScalingExtension.h"
#include "rfb/protocol/WatchdogConfigurationExtension.h"
#include "support/rdr/Splits.h"

namespace {

using clientwire::Bytes;
using clientwire::cat;
using connrig::extensionMessage4;
using connrig::extensionState4;
using connrig::Rig;

// A little-endian true-colour format: 32 bpp, depth 24, 8-bit channels at shifts 16, 8 and 0.
const rfb::PixelFormat kPF(32, 24, false, true, 255, 255, 255, 16, 8, 0);

// The server's side of a 4.1 handshake with None up to ServerInit: the
// connection is then Normal.
Bytes toNormal41() {
  // {1, 1} offers a single security type, 1, which the rig's default client accepts and which
  // exchanges no bytes; the zero U32 that follows is the success result before ServerInit.
  Bytes b = cat({connrig::version(4, 1), {1, 1}});
  clientwire::u32(b, 0);
  return cat({b, connrig::serverInit4(16, 16, kPF, "desk")});
}

// Message type 2 in one frame. Following the message under test, its "bell" event shows that the
// earlier message was consumed whole and parsing went on.
Bytes bell4() {
  return clientwire::frame({0, 2});
}

// The count is written apart from the values, so a test can announce more entries than it
// supplies; negative values go out as two's complement.
Bytes encodingList(uint32_t count, const std::vector<int32_t>& values) {
  Bytes b;
  clientwire::u32(b, count);
  for (int32_t v : values) clientwire::u32(b, static_cast<uint32_t>(v));
  return b;
}

struct ListOutcome {
  std::string error;
  bool received = false;
  std::set<int32_t> encodings;
  std::vector<std::string> events;
  bool operator==(const ListOutcome& o) const {
    return error == o.error && received == o.received && encodings == o.encodings &&
           events == o.events;
  }
};

// A Normal 4.1 connection with its encoding list attached is sent `server`
// (after the handshake) in the arrivals of `plan`.
ListOutcome runList(const Bytes& server, const support::Plan& plan) {
  // The connection's own extension is attached before initialiseProtocol. Events from the
  // handshake are cleared, so the outcome holds only what the message under test produced.
  Rig rig;
  rfb::CEncodingListExt* ext = rig.conn.getEncodingListExtension();
  rig.conn.getExtensionMgr().addExtension(ext);
  rig.conn.initialiseProtocol();
  rig.feed(toNormal41());
  EXPECT_EQ(rig.error, "");
  rig.conn.events.clear();
  rig.feed(server, plan);
  return {rig.error, ext->hasEncodingList(), ext->getEncodings(), rig.conn.events};
}

TEST(BuiltinExtensionTest, EncodingListWholeAndSplit) {
  std::vector<int32_t> longest;
  // 1024 values, -512 through 511: exactly the largest count that is accepted.
  for (int i = 0; i < 1024; i++) longest.push_back(i - 512);
  struct Case {
    const char* name;
    Bytes payload;
    std::string error;
    bool received;
    std::set<int32_t> encodings;
  } cases[] = {
      {"duplicates collapse", encodingList(3, {16, 5, 16}), "", true, {5, 16}},
      {"empty list", encodingList(0, {}), "", true, {}},
      {"negative encodings", encodingList(2, {-239, -223}), "", true, {-239, -223}},
      {"longest list", encodingList(1024, longest), "", true,
       std::set<int32_t>(longest.begin(), longest.end())},
      // Refused before anything is read or kept: no read waits for data
      // that a bounded list could never need.
      {"one too many",
       encodingList(1025, {}),
       "ProtocolError: RFB protocol error: EncodingList: 1025 encodings (at most 1024 accepted)",
       false,
       {}},
      {"absurd count",
       encodingList(0xFFFFFFFF, {}),
       "ProtocolError: RFB protocol error: EncodingList: 4294967295 encodings (at most 1024 "
       "accepted)",
       false,
       {}},
      {"list cut by the message's end",
       encodingList(3, {1, 2}),
       "plat::Exception: End of message",
       false,
       {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each list is followed by a bell.
    const Bytes server = cat({extensionMessage4("EncodingList", c.payload), bell4()});
    const ListOutcome whole = runList(server, {});
    EXPECT_EQ(whole.error, c.error);
    EXPECT_EQ(whole.received, c.received);
    EXPECT_EQ(whole.encodings, c.encodings);
    // The bell is expected only without an error, since the rig stops pumping after a failure.
    if (c.error.empty()) {
      EXPECT_EQ(whole.events, (std::vector<std::string>{"bell"}));
    }
    // Short streams get every split; the 1024-entry list, at over 4 KB, gets a sample of random
    // splits instead.
    const std::vector<support::Plan> plans = server.size() < 200
                                                 ? support::everySplit(server.size())
                                                 : support::randomSplits(server.size(), 16, 7, 700);
    support::expectSameForEverySplit(plans,
                                     [&](const support::Plan& p) { return runList(server, p); });
  }
}

// A second list replaces the first, and each connection keeps its own:
// sessions on different threads share nothing.
TEST(BuiltinExtensionTest, EncodingListBelongsToItsConnection) {
  Rig first, second;
  // Each connection hands out its own extension object, so one session's list cannot leak into
  // another's.
  ASSERT_NE(first.conn.getEncodingListExtension(), second.conn.getEncodingListExtension());
  for (Rig* rig : {&first, &second}) {
    rig->conn.getExtensionMgr().addExtension(rig->conn.getEncodingListExtension());
    rig->conn.initialiseProtocol();
    rig->feed(toNormal41());
  }
  first.feed(cat({extensionMessage4("EncodingList", encodingList(2, {16, 21})),
                  extensionMessage4("EncodingList", encodingList(1, {0}))}));
  ASSERT_EQ(first.error, "");
  EXPECT_EQ(first.conn.getEncodingListExtension()->getEncodings(), (std::set<int32_t>{0}));
  EXPECT_FALSE(second.conn.getEncodingListExtension()->hasEncodingList());
  EXPECT_TRUE(second.conn.getEncodingListExtension()->getEncodings().empty());

  // Not attached unless the connection adds it: the message is skipped.
  Rig plain;
  // plain never adds the extension, so its list message must be passed over without error and
  // leave nothing recorded.
  plain.conn.initialiseProtocol();
  plain.feed(cat({toNormal41(), extensionMessage4("EncodingList", encodingList(1, {7}))}));
  EXPECT_EQ(plain.error, "");
  EXPECT_FALSE(plain.conn.getEncodingListExtension()->hasEncodingList());
}

// What each request puts on the wire: in 4.x one extension message 18 with
// the name and the payload; in 3.x nothing but a flush.
TEST(BuiltinExtensionTest, RequestPayloads) {
  rfb::EncoderConfigExtension encoder;
  rfb::ServerSideScalingExtension scaling(nullptr, nullptr);
  // Null callbacks are enough here, since only the bytes written are checked.
  rfb::WatchdogConfigurationExtension watchdog(nullptr, nullptr);
  struct Case {
    const char* name;
    std::function<void(rfb::MsgWriter*)> write;
    // EncoderConfig writes U16, U16, U32: 21, 1, 70 becomes 0,21 / 0,1 / 0,0,0,70. 0x12345 keeps
    // only its low 16 bits, 0x2345; -1 becomes 0xFFFF and -2 becomes 0xFFFFFFFE. For scaling, 800
    // is 0x0320 and 600 is 0x0258 as U32 values. A zero width or height zeroes both dimensions and
    // the enabled flag.
    Bytes payload;
  } cases[] = {
      {"EncoderConfig",
       [&](rfb::MsgWriter* w) { encoder.writeEncoderConfig(w, 21, 1, 70); },
       {0, 21, 0, 1, 0, 0, 0, 70}},
      {"EncoderConfig",
       [&](rfb::MsgWriter* w) { encoder.writeEncoderConfig(w, 0x12345, -1, -2); },
       {0x23, 0x45, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
      {"ServerSideScaling",
       [&](rfb::MsgWriter* w) { scaling.writeSetScaling(w, 800, 600, true); },
       {1, 1, 0, 0, 3, 0x20, 0, 0, 2, 0x58, 0, 0, 0, 1}},
      {"ServerSideScaling",
       [&](rfb::MsgWriter* w) { scaling.writeSetScaling(w, 800, 600, false); },
       {1, 1, 0, 0, 3, 0x20, 0, 0, 2, 0x58, 0, 0, 0, 0}},
      {"ServerSideScaling",
       [&](rfb::MsgWriter* w) { scaling.writeSetScaling(w, 0, 600, true); },
       {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"ServerSideScaling",
       [&](rfb::MsgWriter* w) { scaling.writeSetScaling(w, 800, 0, true); },
       {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"WatchdogConfiguration",
       [&](rfb::MsgWriter* w) { watchdog.writeConfigurePing(w, 5, 3); },
       {1, 1, 0, 0, 0, 5, 0, 0, 0, 3}},
      {"WatchdogConfiguration",
       [&](rfb::MsgWriter* w) { watchdog.writeConfigurePing(w, 0xFFFFFFFF, 0x01020304); },
       {1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rfb::ConnectionParameters cp;
    clientwire::RecordingOutStream out4, out3;
    rfb::CMsgWriterV4 writer4(&cp, &out4);
    rfb::CMsgWriterV3 writer3(&cp, &out3);
    c.write(&writer4);
    c.write(&writer3);

    // The body is U16 type 18, a U8 name length and the name; frame then adds the header with the
    // end bit.
    Bytes body = {0, 18, static_cast<uint8_t>(strlen(c.name))};
    clientwire::text(body, c.name);
    EXPECT_EQ(out4.bytes(), clientwire::frame(cat({body, c.payload})));
    EXPECT_TRUE(out4.allFlushed());
    // The 3.x writer has no extension message, so it writes nothing and only flushes, once.
    EXPECT_EQ(out3.length(), 0);
    EXPECT_EQ(out3.flushes, 1);
  }
}

// One object serves both callback interfaces and writes a single log, so the order across the two
// extensions can be checked.
class RecordingCallbacks : public rfb::ServerSideScalingExtension::Callback,
                           public rfb::WatchdogConfigurationExtension::Callback {
 public:
  void serverSideScalingEnabled(rfb::CConnection* conn, rfb::ServerSideScalingExtension* ext,
                                bool enabled) override {
    note(conn, ext, "scaling", enabled);
  }
  void watchdogConfigurationEnabled(rfb::CConnection* conn,
                                    rfb::WatchdogConfigurationExtension* ext,
                                    bool enabled) override {
    note(conn, ext, "watchdog", enabled);
  }
  // ext is compared through void* against the stored extension pointers; a callback carrying any
  // other pointer is logged as the wrong extension.
  void note(rfb::CConnection* conn, void* ext, const char* what, bool enabled) {
    EXPECT_EQ(conn, expectedConn);
    log.push_back(std::string(what) + (enabled ? " on" : " off") +
                  (ext == expectedScaling || ext == expectedWatchdog ? "" : " (wrong extension)"));
  }

  rfb::CConnection* expectedConn = nullptr;
  void* expectedScaling = nullptr;
  void* expectedWatchdog = nullptr;
  std::vector<std::string> log;
};

// Each callback hears only its own extension's name, from the server's
// extension state messages and, for a late addition, from what the server
// enabled before.
TEST(BuiltinExtensionTest, CallbacksHearTheirOwnName) {
  RecordingCallbacks callbacks;
  rfb::ServerSideScalingExtension scaling(&callbacks, nullptr);
  rfb::WatchdogConfigurationExtension watchdog(&callbacks, nullptr);
  Rig rig;
  callbacks.expectedConn = &rig.conn;
  callbacks.expectedScaling = &scaling;
  callbacks.expectedWatchdog = &watchdog;
  rig.conn.getExtensionMgr().addExtension(&scaling);
  rig.conn.initialiseProtocol();
  // Only scaling is attached at this point. The watchdog and RelPtr states, and "Other", must not
  // reach its callback; only its own on and off do.
  rig.feed(cat({toNormal41(), extensionState4("RelPtr", true),
                extensionState4("WatchdogConfiguration", true),
                extensionState4("ServerSideScaling", true), extensionState4("Other", false),
                extensionState4("ServerSideScaling", false)}));
  ASSERT_EQ(rig.error, "");
  EXPECT_EQ(callbacks.log, (std::vector<std::string>{"scaling on", "scaling off"}));

  callbacks.log.clear();
  rig.conn.getExtensionMgr().addExtension(&watchdog);
  // Adding the watchdog late reports at once that it is on, because the server had already enabled
  // it.
  EXPECT_EQ(callbacks.log, (std::vector<std::string>{"watchdog on"}));
  rig.feed(extensionState4("WatchdogConfiguration", false));
  EXPECT_EQ(callbacks.log, (std::vector<std::string>{"watchdog on", "watchdog off"}));
  rig.conn.getExtensionMgr().removeAllExtensions(false);

  // No callback: nothing to tell, nothing fails.
  rfb::ServerSideScalingExtension alone(nullptr, nullptr);
  Rig rig2;
  rig2.conn.getExtensionMgr().addExtension(&alone);
  // With a null callback, the state change has no one to tell and must not fail.
  rig2.conn.peerExtensionState("ServerSideScaling", true);
  rig2.conn.getExtensionMgr().removeAllExtensions(false);
}

// Messages the server sends to the client-to-server extensions are taken
// whole and their payload skipped; the next message is read as usual.
TEST(BuiltinExtensionTest, ServerMessagesToRequestExtensionsAreSkipped) {
  rfb::EncoderConfigExtension encoder;
  rfb::ServerSideScalingExtension scaling(nullptr, nullptr);
  rfb::WatchdogConfigurationExtension watchdog(nullptr, nullptr);
  // The payloads differ in length, including an empty one, and all must be skipped whole before
  // the bell.
  const Bytes server = cat({extensionMessage4("EncoderConfig", {1, 2, 3, 4, 5}),
                            extensionMessage4("ServerSideScaling", {9}),
                            extensionMessage4("WatchdogConfiguration", {}), bell4()});
  support::expectSameForEverySplit(support::everySplit(server.size()), [&](const support::Plan& p) {
    Rig rig;
    // The same three objects are added to a fresh connection in every run, so each run detaches
    // them before its rig goes away.
    for (rfb::Extension* e : std::initializer_list<rfb::Extension*>{&encoder, &scaling, &watchdog})
      rig.conn.getExtensionMgr().addExtension(e);
    rig.conn.initialiseProtocol();
    rig.feed(toNormal41());
    rig.conn.events.clear();
    rig.feed(server, p);
    rig.conn.getExtensionMgr().removeAllExtensions(false);
    EXPECT_EQ(rig.error, "");
    return rig.conn.events;
  });
}

}  // namespace

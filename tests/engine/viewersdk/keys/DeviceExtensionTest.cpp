/*
 * Checks DeviceExtension in both directions. A Rig joins an extension to RecordingCallbacks, and
 * server payloads are fed to it whole and split at every byte, or through the 4.x reader, and the
 * logged callbacks and state are compared with what each payload should give. Information strings
 * longer than 256 bytes must throw before any callback runs. DeviceKeysTest is its own key-event
 * connection: it hands the dispatcher a 4.x writer with no key-down delay, so the device keys it
 * sends are written at once. It then checks the seven-byte record, suppression of a held press,
 * and keysyms mapped through the property table.
 */
#include "viewersdk/keys/DeviceExtension.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "plat/ConfigParameter.h"
#include "plat/TimerManager.h"
#include "rdr/Exceptions.h"
#include "rdr/MemOutStream.h"
#include "rfb/protocol/CMsgWriterV4.h"
#include "rfb/protocol/ConnectionParameters.h"
#include "support/plat/ManualClock.h"
#include "support/rdr/Splits.h"
#include "support/rfb/ProtocolHarness.h"
#include "viewersdk/keys/KeyEventDispatcher.h"
#include "viewersdk/keysyms/Keysyms.h"

namespace qovviewersdk {
namespace {

using support::Bytes;
using support::Wire;

// Logs every callback; takes the second information text, leaving the
// others to the extension.
class RecordingCallbacks : public DeviceExtension::Callbacks {
 public:
  void flipModeChanged() override {
    // The mode is read back from the extension, which is why the Rig sets the extension pointer.
    log.push_back("flipModeChanged " + std::to_string(extension->flipMode()));
  }
  // Takes ownership of the second text: it copies it, frees it and sets the reference to null,
  // leaving the first and third texts with the extension.
  void deviceInformation(char*& first, char*& second, char*& third) override {
    log.push_back(std::string("deviceInformation ") + first + "|" + second + "|" + third);
    taken.emplace_back(second);
    delete[] second;
    second = nullptr;
  }
  void deviceSetting(uint32_t id, uint32_t value) override {
    log.push_back("deviceSetting " + std::to_string(id) + " " + std::to_string(value));
  }

  DeviceExtension* extension = nullptr;
  std::vector<std::string> log;
  std::vector<std::string> taken;
};

class NoWriter : public KeyEventDispatcher::Connection {
 public:
  rfb::CMsgWriter* keyEventWriter() override { return nullptr; }
};

// One extension and its recorder, as the connection would hold them.
struct Rig {
  // KeyDownDelay defaults to 0 within 0 to INT_MAX and is registered on the Rig's own list. The
  // dispatcher writes through NoWriter, which never supplies a writer.
  Rig() : delay("KeyDownDelay", 0, false, &head, 0, INT_MAX), dispatcher(&connection, &delay) {
    callbacks.extension = &extension;
  }
  plat::ConfigParameter* head = nullptr;
  plat::IntParameter delay;
  NoWriter connection;
  KeyEventDispatcher dispatcher;
  RecordingCallbacks callbacks;
  // Declared last, so it is built after the dispatcher and the callbacks it points to.
  DeviceExtension extension{&dispatcher, &callbacks};
};

struct Outcome {
  std::vector<std::string> log;
  std::vector<uint32_t> state;  // stateByte, values 1-3, flip mode
  int messages = 0;
  bool operator==(const Outcome& o) const {
    return log == o.log && state == o.state && messages == o.messages;
  }
};

// Lets gtest print an Outcome readably when a comparison fails.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << o.messages << " messages;";
  for (const std::string& l : o.log) *os << " [" << l << "]";
  *os << " state";
  for (uint32_t v : o.state) *os << " " << v;
}

// Feeds the payloads of `count` messages, back to back, in the arrivals of
// `plan`, reading each with handleMessage.
Outcome readMessages(const Bytes& input, int count, const support::Plan& plan) {
  Rig rig;
  support::ScriptedInStream in;
  Outcome outcome;
  // Bytes arrive in the pieces the plan gives. The message count is kept in outcome, so reading
  // stops at count messages however often the callback is entered.
  const bool done = support::feedInChunks(in, input, plan, [&](rdr::InStream& is) {
    while (outcome.messages < count) {
      EXPECT_TRUE(rig.extension.handleMessage(&is, nullptr));
      ++outcome.messages;
    }
    return true;
  });
  EXPECT_TRUE(done);
  // Every byte must be consumed: none may be left available or still waiting to arrive.
  EXPECT_EQ(in.avail() + in.pending(), 0u) << "bytes left over";
  const DeviceExtension& e = rig.extension;
  outcome.log = rig.callbacks.log;
  // The order matches the comment on Outcome::state.
  outcome.state = {e.stateByte(), e.stateValue1(), e.stateValue2(), e.stateValue3(), e.flipMode()};
  return outcome;
}

std::string text(size_t n, char c) {
  return std::string(n, c);
}

struct ServerCase {
  const char* name;
  Bytes input;
  int messages;
  std::vector<std::string> log;
  std::vector<uint32_t> state;
};

TEST(DeviceExtensionTest, ServerMessagesWholeAndSplitAtEveryByte) {
  // Type 0 is a state byte, three u32 values and a u16 flip mode; 0x8001 is reported as 32769.
  // Type 1 reports its mode even when it is unchanged. Type 3 reports a new mode after the
  // information, and does not report an unchanged one (9 and then 9).
  const ServerCase cases[] = {
      {"device state",
       Wire().u8(0).u8(7).u32(0x01020304).u32(0xFFFFFFFF).u32(5).u16(0x8001).bytes(),
       1,
       {"flipModeChanged 32769"},
       {7, 0x01020304, 0xFFFFFFFF, 5, 0x8001}},
      {"flip mode always reports",
       Wire().u8(1).u16(0).u8(1).u16(0).bytes(),
       2,
       {"flipModeChanged 0", "flipModeChanged 0"},
       {0, 0, 0, 0, 0}},
      {"information with a new flip mode",
       Wire().u8(3).u32(5).raw("Model").u32(0).raw("").u32(3).raw("1.0").u16(2).bytes(),
       1,
       {"deviceInformation Model||1.0", "flipModeChanged 2"},
       {0, 0, 0, 0, 2}},
      {"information with the same flip mode does not report it",
       Wire().u8(1).u16(9).u8(3).u32(1).raw("a").u32(1).raw("b").u32(1).raw("c").u16(9).bytes(),
       2,
       {"flipModeChanged 9", "deviceInformation a|b|c"},
       {0, 0, 0, 0, 9}},
      {"strings of 256 bytes",
       Wire()
           .u8(3)
           .u32(256)
           .raw(text(256, 'x'))
           .u32(256)
           .raw(text(256, 'y'))
           .u32(256)
           .raw(text(256, 'z'))
           .u16(0)
           .bytes(),
       1,
       {"deviceInformation " + text(256, 'x') + "|" + text(256, 'y') + "|" + text(256, 'z')},
       {0, 0, 0, 0, 0}},
      {"device setting",
       Wire().u8(4).u32(2).u32(50).bytes(),
       1,
       {"deviceSetting 2 50"},
       {0, 0, 0, 0, 0}},
      {"types 2, 5 and 255 are their type byte alone",
       Wire().u8(2).u8(5).u8(255).u8(4).u32(4).u32(1).bytes(),
       4,
       {"deviceSetting 4 1"},
       {0, 0, 0, 0, 0}},
  };
  // In the last case, four messages take types 2, 5 and 255 as one byte each, and then the type-4
  // setting, so only the setting is logged.
  for (const ServerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome expected{c.log, c.state, c.messages};
    // Runs the reader once for every way the input can be split, and expects each run to give the
    // same outcome.
    support::expectSameForEverySplit(support::everySplit(c.input.size()),
                                     [&](const support::Plan& plan) {
                                       Outcome got = readMessages(c.input, c.messages, plan);
                                       EXPECT_EQ(got, expected);
                                       return got;
                                     });
  }
}

TEST(DeviceExtensionTest, StringOf257BytesIsRefused) {
  // The 257-byte string takes each of the three places in turn; the other texts are four bytes.
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    Wire w;
    w.u8(3);
    for (int i = 0; i < 3; ++i) {
      const size_t n = i == which ? 257 : 4;
      w.u32(uint32_t(n)).raw(text(n, 'q'));
    }
    w.u16(1);
    Rig rig;
    support::ScriptedInStream in;
    in.arrive(w.bytes());
    EXPECT_THROW(rig.extension.handleMessage(&in, nullptr), rdr::StringTooLongException);
    // Nothing is reported, not even the texts read before the long one.
    EXPECT_TRUE(rig.callbacks.log.empty());
  }
}

// Through the 4.x reader: the extension sees only its payload, and one
// arriving in pieces is read again from its start.
TEST(DeviceExtensionTest, ReadThroughThe4xReaderAtEverySplit) {
  // The first payload is texts "P1", "s" and "" with flip mode 4. The second is setting 5 with the
  // value 0x0A0B0C0D, which is 168496141.
  const Bytes payload1 = Wire().u8(3).u32(2).raw("P1").u32(1).raw("s").u32(0).u16(4).bytes();
  const Bytes payload2 = Wire().u8(4).u32(5).u32(0x0A0B0C0D).bytes();
  auto message = [](const Bytes& payload) {
    // The payload follows the extension name "Device" inside the framed 4.x message.
    return support::framed(Wire().u16(18).str8("Device").raw(payload).bytes(), 7);
  };
  support::ProtocolScript script;
  script.versionMajor = 4;
  script.versionMinor = 1;
  script.bytes = support::concat({message(payload1), message(payload2)});
  const std::vector<std::string> expected = {"deviceInformation P1|s|", "flipModeChanged 4",
                                             "deviceSetting 5 168496141"};
  for (const support::Plan& plan : support::everySplit(script.bytes.size())) {
    SCOPED_TRACE(support::describe(plan));
    Rig rig;
    script.extensionMessage = [&](const char* name, rdr::InStream* is) {
      EXPECT_STREQ(name, "Device");
      // The handler's result goes back to the reader; a payload that arrives in pieces reaches the
      // handler again from its start.
      return rig.extension.handleMessage(is, nullptr);
    };
    const support::ProtocolResult r = support::runProtocol(script, plan);
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(rig.callbacks.log, expected);
    // Only "s", the second text, was taken by the callbacks.
    EXPECT_EQ(rig.callbacks.taken, (std::vector<std::string>{"s"}));
  }
}

// The client side over a 4.x writer with no key-down delay.
class DeviceKeysTest : public ::testing::Test, public KeyEventDispatcher::Connection {
 protected:
  // The fixture acts as the connection and hands out its 4.x writer. The timers run on a manual
  // clock, and a delay of 0 lets device keys go out at once.
  DeviceKeysTest()
      : timers(nullptr, &clock),
        delay("KeyDownDelay", 0, false, &head, 0, INT_MAX),
        writer(&cp, &out),
        dispatcher(this, &delay),
        extension(&dispatcher, &callbacks) {
    // Fills the keysym property table that sendKeysymAsDeviceKey looks keysyms up in.
    initialiseKeysymProperties();
  }

  rfb::CMsgWriter* keyEventWriter() override { return &writer; }

  // The framed 4.x extension message carrying one device key record.
  static Bytes deviceKeyMessage(uint8_t code, uint32_t value, bool down) {
    // Type 2, the code, a four-byte value and the down flag make 1 + 1 + 4 + 1 = 7 bytes.
    const Bytes record = Wire().u8(2).u8(code).u32(value).u8(down ? 1 : 0).bytes();
    EXPECT_EQ(record.size(), 7u);
    return support::framed(Wire().u16(18).str8("Device").raw(record).bytes());
  }
  Bytes written() const { return Bytes(out.data(), out.data() + out.length()); }

  support::ManualClock clock;
  plat::TimerManager timers;
  plat::ConfigParameter* head = nullptr;
  plat::IntParameter delay;
  rfb::ConnectionParameters cp;
  rdr::MemOutStream out;
  rfb::CMsgWriterV4 writer;
  KeyEventDispatcher dispatcher;
  RecordingCallbacks callbacks;
  DeviceExtension extension;
};

TEST_F(DeviceKeysTest, DeviceKeyRecordIsSevenBytes) {
  extension.sendDeviceKey(0x12, 0xA1B2C3D4, true);
  extension.sendDeviceKey(0x12, 0xA1B2C3D4, false);
  EXPECT_EQ(written(), support::concat({deviceKeyMessage(0x12, 0xA1B2C3D4, true),
                                        deviceKeyMessage(0x12, 0xA1B2C3D4, false)}));
}

// A press is held by its code and value together, so a change of either is a different key.
TEST_F(DeviceKeysTest, RepeatedPressSuppressedUntilItsRelease) {
  extension.sendDeviceKey(0, '5', true);
  extension.sendDeviceKey(0, '5', true);  // held: suppressed
  extension.sendDeviceKey(0, '6', true);  // another value: sent
  extension.sendDeviceKey(1, '5', true);  // another code: sent
  extension.sendDeviceKey(0, '5', false);
  extension.sendDeviceKey(0, '5', true);   // released: sent again
  extension.sendDeviceKey(0, '7', false);  // a release is always sent
  EXPECT_EQ(written(), support::concat({
                           deviceKeyMessage(0, '5', true),
                           deviceKeyMessage(0, '6', true),
                           deviceKeyMessage(1, '5', true),
                           deviceKeyMessage(0, '5', false),
                           deviceKeyMessage(0, '5', true),
                           deviceKeyMessage(0, '7', false),
                       }));
}

TEST_F(DeviceKeysTest, KeysymsInThePropertyTableGoAsDeviceKeys) {
  // Right and KP_Right map to the same device key, code 0 with value 0x6C, so the second press
  // returns true but writes nothing.
  EXPECT_TRUE(extension.sendKeysymAsDeviceKey(0xFF53, true));   // Right
  EXPECT_TRUE(extension.sendKeysymAsDeviceKey(0xFF98, true));   // KP_Right: same key, held
  // Keysyms missing from the table return false and write nothing.
  EXPECT_FALSE(extension.sendKeysymAsDeviceKey(0xFFC1, true));  // F4
  EXPECT_FALSE(extension.sendKeysymAsDeviceKey('a', true));
  EXPECT_TRUE(extension.sendKeysymAsDeviceKey(0xFF53, false));
  EXPECT_EQ(written(),
            support::concat({deviceKeyMessage(0, 0x6C, true), deviceKeyMessage(0, 0x6C, false)}));
}

}  // namespace
}  // namespace qovviewersdk

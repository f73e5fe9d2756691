// The application's input through the engine connection, on the wire:
// keys under the key-down delay, device keys through the "Device"
// extension (repeats suppressed), the pointer against the display area,
// the pointer mode, rate limit and touch press that the device sets,
// clipboard text, refused touch events, server-side scaling before and
// after its extension, and the connection's properties.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ConnectionRig.h"
#include "viewersdk/keysyms/Keysyms.h"
#include "viewersdk/viewer/ControlMessages.h"

namespace {

using rig::Bytes;
using rig::ConnectionRig;
using rig::Lines;
using rig::Options;
namespace msg = qovviewersdk::ControlMessages;

// The names in announce go to the rig; the tests pass "Device" to enable that extension.
Options v41(std::vector<std::string> announce = {}) {
  Options o;
  o.major = 4;
  o.minor = 1;
  o.announce = std::move(announce);
  return o;
}

// A rig past its initialisation with the client's lines so far taken.
std::unique_ptr<ConnectionRig> started(const Options& o) {
  // EXPECT rather than ASSERT, so the rig is still returned when initialisation fails.
  std::unique_ptr<ConnectionRig> r(new ConnectionRig(o));
  EXPECT_EQ("", r->failure);
  r->client();
  return r;
}

void key(ConnectionRig& r, bool down, uint32_t keysym) {
  // Dispatches the event the same way the application's control messages go.
  msg::SendKeyEvent m(r.viewer.get(), down, keysym);
  r.viewer->dispatchControlMessage(m);
}

void pointer(ConnectionRig& r, int mask, int x, int y) {
  // The coordinates are cast to 16 bits, so callers pass only non-negative values.
  msg::SendPointerEvent m(r.viewer.get(), mask, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
  r.viewer->dispatchControlMessage(m);
}

// The server's "Device" setting message.
Bytes deviceSetting(ConnectionRig& r, uint32_t id, uint32_t value) {
  // A leading byte of 4, then id and value as big-endian 32-bit words. For example, id 3 and value
  // 0 give 04 00 00 00 03 00 00 00 00.
  Bytes payload = {4};
  for (uint32_t v : {id, value})
    for (int shift = 24; shift >= 0; shift -= 8)
      payload.push_back(static_cast<uint8_t>(v >> shift));
  return r.extensionMessage("Device", payload);
}

TEST(SDKConnectionInputTest, KeyPressesWaitForTheDelayOrTheirRelease) {
  std::unique_ptr<ConnectionRig> r = started(v41());
  key(*r, true, 'a');
  // 374 ms sends nothing but 375 ms sends the press, so the delay in force here ends at 375 ms.
  r->advanceMs(374);
  EXPECT_EQ(Lines(), r->client()) << "held for the key-down delay";
  key(*r, false, 'a');
  EXPECT_EQ(Lines({"Key 0x61 down", "Key 0x61 up"}), r->client()) << "leave together";

  key(*r, true, 'b');
  r->advanceMs(375);
  EXPECT_EQ(Lines({"Key 0x62 down"}), r->client()) << "the delay ran out";

  // setParameterText returns 0 on success.
  EXPECT_EQ(0, r->viewer->setParameterText("KeyDownDelay", "0"));
  key(*r, true, 'c');
  EXPECT_EQ(Lines({"Key 0x63 down"}), r->client()) << "no delay: at once";

  EXPECT_EQ(0, r->viewer->setParameterText("SendKeyEvents", "0"));
  // The press of c was already sent, but its release is dropped once key events are off.
  key(*r, false, 'c');
  EXPECT_EQ(Lines(), r->client()) << "key events off";
}

TEST(SDKConnectionInputTest, DeviceKeysGoThroughTheDeviceExtensionWithoutRepeats) {
  {
    std::unique_ptr<ConnectionRig> r = started(v41({"Device"}));
    EXPECT_EQ(0, r->viewer->setParameterText("KeyDownDelay", "0"));
    // Press, press, release: the second press is a repeat and is not sent, so two lines remain.
    for (bool down : {true, true, false}) {
      msg::SendDeviceKeyEvent m(r->viewer.get(), 3, 7, down);
      r->viewer->dispatchControlMessage(m);
    }
    EXPECT_EQ(Lines({"Ext Device 7", "Ext Device 7"}), r->client())
        << "the repeated press is suppressed";

    // A keysym with a device key (F1) goes as one; another as a key. The
    // engine's initialisation builds the keysym table.
    qovviewersdk::initialiseKeysymProperties();
    for (uint32_t keysym : {0xFFBEu, 0x61u}) {
      msg::SendDeviceKeyOrKeyEvent m(r->viewer.get(), true, keysym);
      r->viewer->dispatchControlMessage(m);
    }
    EXPECT_EQ(Lines({"Ext Device 7", "Key 0x61 down"}), r->client());

    // The device turns its keys off (setting 3).
    r->feed(deviceSetting(*r, 3, 0));
    msg::SendDeviceKeyEvent off(r->viewer.get(), 4, 1, true);
    r->viewer->dispatchControlMessage(off);
    // 0xFFBF is sent as an ordinary key, since device keys are now off.
    msg::SendDeviceKeyOrKeyEvent fallback(r->viewer.get(), true, 0xFFBF);
    r->viewer->dispatchControlMessage(fallback);
    EXPECT_EQ(Lines({"Key 0xffbf down"}), r->client());
  }
  {
    // Without the extension, a device key produces no line at all.
    std::unique_ptr<ConnectionRig> r = started(v41());  // "Device" not enabled
    EXPECT_EQ(0, r->viewer->setParameterText("KeyDownDelay", "0"));
    msg::SendDeviceKeyEvent m(r->viewer.get(), 3, 7, true);
    r->viewer->dispatchControlMessage(m);
    EXPECT_EQ(Lines(), r->client());
  }
}

TEST(SDKConnectionInputTest, ThePointerAgainstTheDisplayArea) {
  std::unique_ptr<ConnectionRig> r = started(v41());
  // The desktop is 64x48, so its last pixel is 63,47 and both 70,10 and 64,48 lie outside it.
  pointer(*r, 0, 70, 10);  // outside, no button held
  pointer(*r, 1, 64, 48);  // a press outside
  EXPECT_EQ(Lines(), r->client()) << "dropped";
  pointer(*r, 0, 10, 20);
  pointer(*r, 1, 11, 20);
  // A release outside, after a press inside, is still sent, clamped to the nearest edge pixel
  // 63,47.
  pointer(*r, 0, 200, 300);  // released outside after a press inside
  EXPECT_EQ(Lines({"Pointer 10,20 mask 0", "Pointer 11,20 mask 1", "Pointer 63,47 mask 0"}),
            r->client());

  EXPECT_EQ(0, r->viewer->setParameterText("SendPointerEvents", "0"));
  pointer(*r, 1, 5, 5);
  EXPECT_EQ(Lines(), r->client());
}

TEST(SDKConnectionInputTest, PointerModeOneSendsOnlyWhileAButtonIsInvolved) {
  std::unique_ptr<ConnectionRig> r = started(v41({"Device"}));
  // Device setting 1 carries the pointer mode, which the property mirrors.
  r->feed(deviceSetting(*r, 1, 1));
  ASSERT_EQ("", r->failure);
  EXPECT_EQ(1, r->viewer->getProperty(QovViewerPropertyPointerMode));
  pointer(*r, 0, 5, 5);
  pointer(*r, 1, 6, 6);
  pointer(*r, 1, 7, 7);
  pointer(*r, 0, 8, 8);
  pointer(*r, 0, 9, 9);
  // In mode 1, motion with no button and none just released is dropped (5,5 and 9,9). Presses,
  // held motion and the first release are sent.
  EXPECT_EQ(Lines({"Pointer 6,6 mask 1", "Pointer 7,7 mask 1", "Pointer 8,8 mask 0"}), r->client());

  r->feed(deviceSetting(*r, 1, 0));
  pointer(*r, 1, 5, 5);
  EXPECT_EQ(Lines(), r->client()) << "pointer mode 0 sends nothing";
  EXPECT_EQ(0, r->viewer->getProperty(QovViewerPropertyPointerMode));
}

TEST(SDKConnectionInputTest, RateLimitAndTouchPressFromTheDeviceAndTheParameters) {
  {
    std::unique_ptr<ConnectionRig> r = started(v41({"Device"}));
    // Setting 2 asks for 50 ms. The first event goes at once, the nine others fold into the last
    // one, and that one goes when the window closes.
    r->feed(deviceSetting(*r, 2, 50));  // the device asks for 50 ms
    for (int i = 0; i < 10; i++) pointer(*r, 0, 10 + i, 10);
    EXPECT_EQ(Lines({"Pointer 10,10 mask 0"}), r->client()) << "the first at once";
    r->advanceMs(50);
    EXPECT_EQ(Lines({"Pointer 19,10 mask 0"}), r->client()) << "the last when the window ends";
  }
  {
    Options o = v41({"Device"});
    // The parameter gives 20 ms against the device's 50 ms; the next line shows it winning after
    // 20 ms.
    o.parameters = {{"PointerRateLimit", "20"}};
    std::unique_ptr<ConnectionRig> r = started(o);
    r->feed(deviceSetting(*r, 2, 50));
    pointer(*r, 0, 1, 1);
    pointer(*r, 0, 2, 2);
    // Drains the event sent at once, so only the delayed one is checked.
    r->client();
    r->advanceMs(20);
    EXPECT_EQ(Lines({"Pointer 2,2 mask 0"}), r->client()) << "the parameter wins over the device";
  }
  {
    std::unique_ptr<ConnectionRig> r = started(v41());
    EXPECT_EQ(0, r->viewer->setParameterText("PointerRateLimit", "30"));  // mid-session
    pointer(*r, 0, 1, 1);
    pointer(*r, 0, 2, 2);
    pointer(*r, 0, 3, 3);
    EXPECT_EQ(Lines({"Pointer 1,1 mask 0"}), r->client());
    r->advanceMs(30);
    EXPECT_EQ(Lines({"Pointer 3,3 mask 0"}), r->client());
  }
  {
    std::unique_ptr<ConnectionRig> r = started(v41({"Device"}));
    // 100 % 64 = 36, which keeps x inside the 64-pixel width.
    pointer(*r, 1, 100 % 64, 10);
    pointer(*r, 0, 100 % 64, 10);
    EXPECT_EQ(Lines({"Pointer 36,10 mask 1", "Pointer 36,10 mask 0"}), r->client())
        << "no touch press without device setting 4";
    // After setting 4 with value 1, a press is sent first with mask 4 and then with mask 5 at the
    // same point. A move of 2 pixels on each axis is then dropped, and the release goes at the new
    // point.
    r->feed(deviceSetting(*r, 4, 1));
    pointer(*r, 1, 30, 30);
    pointer(*r, 1, 32, 28);  // within the drag distance: dropped
    pointer(*r, 0, 32, 28);
    EXPECT_EQ(Lines({"Pointer 30,30 mask 4", "Pointer 30,30 mask 5", "Pointer 32,28 mask 0"}),
              r->client());
  }
}

TEST(SDKConnectionInputTest, ClipboardTouchAndScaling) {
  std::unique_ptr<ConnectionRig> r = started(v41());
  // Of the 11 characters given, only the first 5 reach the wire.
  msg::SendClientCutText cut(r->viewer.get(), "hello there", 11, 5);
  r->viewer->dispatchControlMessage(cut);
  EXPECT_EQ(Lines({"CutText hello"}), r->client());

  // Scaling waits for the server's extension, then the stored request goes.
  msg::SetServerSideScaling scale(r->viewer.get(),
                                  qovviewersdk::ServerSideScalingSettings(2, 3, true));
  r->viewer->dispatchControlMessage(scale);
  // The request is accepted and stored, although the server has not yet enabled the extension.
  EXPECT_EQ(0, scale.error);
  EXPECT_EQ(Lines(), r->client());
  r->feed(r->extensionState("ServerSideScaling", true));
  const Lines lines = r->client();
  ASSERT_EQ(1u, lines.size());
  // rfind from position 0 returning 0 means the line starts with that text.
  EXPECT_EQ(0u, lines[0].rfind("Ext ServerSideScaling", 0)) << lines[0];

  // A touch event ends the session: 37, and the server is told.
  const QovTouchDescriptor touch = {};
  // A zero-initialised descriptor, passed with a count of 1.
  msg::SendTouchEvent t(r->viewer.get(), &touch, 1);
  r->viewer->dispatchControlMessage(t);
  EXPECT_EQ(QovViewerErrorNoProtocolSupport, r->viewer->error());
  // The close message carries an empty reason.
  EXPECT_EQ(Lines({"ConnClose "}), r->client());
  EXPECT_EQ(rfb::CConnection::Closed, r->connection->getState());
}

TEST(SDKConnectionInputTest, ServerClipboardTextReachesTheApplication) {
  for (int major : {3, 4}) {
    Options o = v41();
    o.major = major;
    o.minor = major == 3 ? 8 : 1;
    std::unique_ptr<ConnectionRig> r = started(o);
    r->feed(r->serverCutText("hello"));
    ASSERT_EQ("", r->failure);
    // The application receives the length, 5, and then the text.
    EXPECT_EQ(std::vector<std::string>({"serverCutText 5 hello"}),
              r->app.lines(support::TestApplication::kServerCutText));
  }
}

TEST(SDKConnectionInputTest, ConnectionProperties) {
  std::unique_ptr<ConnectionRig> r = started(v41());
  QovViewerImplBase& v = *r->viewer;
  struct Case {
    QovViewerProperty key;
    int32_t value;
  };
  // Two bare property numbers are included as well; both read 0.
  const Case cases[] = {{QovViewerPropertyInputAllowed, 1},
                        {QovViewerPropertyProtocolMajorVersion, 4},
                        {QovViewerPropertyProtocolMinorVersion, 1},
                        {QovViewerPropertyDesktopWidth, 64},
                        {QovViewerPropertyDesktopHeight, 48},
                        {QovViewerPropertyDesktopLeft, 0},
                        {QovViewerPropertyDesktopTop, 0},
                        {QovViewerPropertyLineSpeed, 0},
                        {QovViewerPropertyLastEncoding, 0},
                        {QovViewerPropertyPointerMode, 1},
                        {QovViewerPropertyDisplayUpdatesEnabled, 1},
                        {QovViewerPropertyNoConnection, 0},
                        {12, 0},
                        {40, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.value, v.getProperty(c.key)) << c.key;
  // The caller owns the returned array; unique_ptr<char[]> frees it.
  std::unique_ptr<char[]> name(v.getPropertyString(QovViewerPropertyDesktopName));
  ASSERT_TRUE(name);
  EXPECT_STREQ("rig", name.get());

  r->feed(r->update({r->raw(0, 0, 1, 1, Bytes(4, 1)), r->copy(2, 2, 1, 1, 0, 0)}));
  // Raw is encoding 0, and the copy that follows leaves the value unchanged.
  EXPECT_EQ(0, v.getProperty(QovViewerPropertyLastEncoding)) << "CopyRect does not count";
  // Encoding 2 with eight bytes: a zero count and one 32-bit pixel.
  r->feed(r->update({r->rect(0, 0, 1, 1, 2, Bytes({0, 0, 0, 0, 1, 2, 3, 4}))}));
  EXPECT_EQ(2, v.getProperty(QovViewerPropertyLastEncoding));

  // With the connection gone, the properties below fall back to their values for no connection.
  r->connection.reset();
  EXPECT_EQ(1, v.getProperty(QovViewerPropertyNoConnection));
  EXPECT_EQ(0, v.getProperty(QovViewerPropertyDesktopWidth));
  EXPECT_EQ(1, v.getProperty(QovViewerPropertyPointerMode)) << "1 without a connection";
  // Without a connection, the desktop name is null.
  EXPECT_EQ(nullptr,
            std::unique_ptr<char[]>(v.getPropertyString(QovViewerPropertyDesktopName)).get());
}

}  // namespace

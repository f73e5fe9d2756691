// The engine connection's update requests on the wire, in 3.8 (no Sync)
// and 4.1 (Sync): the first request after initialisation and what goes
// before it, flow control, request modes, encodings and lossiness, pixel
// format changes with and without Sync, display updates, the JPEG quality,
// and cursor shapes asked for only while they reach the application.
#include <gtest/gtest.h>

#include <string>

#include "ConnectionRig.h"
#include "rfb/EncodingNames.h"
#include "viewersdk/viewer/ControlMessages.h"

namespace {

using rig::Bytes;
using rig::ConnectionRig;
using rig::Lines;
using rig::Options;
namespace msg = qovviewersdk::ControlMessages;

Options version(int major, int minor) {
  Options o;
  o.major = major;
  o.minor = minor;
  return o;
}

bool startsWith(const std::string& s, const std::string& prefix) {
  // When prefix is longer than s, compare returns nonzero, so the result is false.
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The lines without the line-speed ping and the encoder configuration
// that a 4.x initialisation sends first.
Lines requestsOnly(const Lines& lines) {
  // Keeps the order of the remaining lines.
  Lines out;
  for (const std::string& l : lines)
    if (!startsWith(l, "Sync 20ccd721") && !startsWith(l, "Ext EncoderConfig")) out.push_back(l);
  return out;
}

std::string first(const Lines& lines, const std::string& prefix) {
  for (const std::string& l : lines)
    if (startsWith(l, prefix)) return l;
  // Returns an empty string when no line matches; find on it gives npos, so a missing SetEncodings
  // counts as having no cursors.
  return "";
}

// Maxima 31,63,31 and shifts 11,5,0, as the expected SetPixelFormat line reports them.
const QovPixelFormat kRgb565 = {16, 16, 0, 1, 31, 63, 31, 11, 5, 0};

TEST(SDKConnectionUpdatesTest, InitialisationEndsWithSetEncodingsAndAWholeRequest) {
  for (int major : {3, 4}) {
    ConnectionRig r(version(major, major == 3 ? 8 : 1));
    ASSERT_EQ("", r.failure);
    const Lines lines = r.client();
    const Lines requests = requestsOnly(lines);
    // After filtering, exactly two lines remain: the encodings and a full request for the whole
    // desktop.
    ASSERT_EQ(2u, requests.size()) << major;
    EXPECT_TRUE(startsWith(requests[0], "SetEncodings 21,")) << requests[0];
    EXPECT_EQ("Request full 0,0 64x48", requests[1]);
    if (major == 4) {
      // In 4.x the raw log opens with the ping and then the encoder configuration.
      EXPECT_EQ("Sync 20ccd721 0", lines[0]) << "the line-speed ping";
      EXPECT_TRUE(startsWith(lines[1], "Ext EncoderConfig")) << lines[1];
    }
    EXPECT_EQ(1, r.viewer->getProperty(QovViewerPropertyInputAllowed));
  }
}

TEST(SDKConnectionUpdatesTest, APixelFormatChosenEarlierGoesOutBeforeTheFirstRequest) {
  struct Case {
    const char* name;
    bool beforeConnecting;
    bool insideServerInit;
  };
  const Case cases[] = {{"chosen before connecting", true, false},
                        {"chosen inside the server-init callback", false, true}};
  for (const Case& c : cases) {
    for (int major : {3, 4}) {
      Options o = version(major, major == 3 ? 8 : 1);
      // The rig stops short of the handshake, so the test can act first and then feed it.
      o.handshake = false;
      if (c.insideServerInit)
        o.onServerInit = [](QovViewerImplBase* v) {
          msg::SetPixelFormat set(v, &kRgb565);
          v->dispatchControlMessage(set);
          EXPECT_EQ(0, set.error);
        };
      ConnectionRig r(o);
      if (c.beforeConnecting) {
        msg::SetPixelFormat set(r.viewer.get(), &kRgb565);
        r.viewer->dispatchControlMessage(set);
      }
      r.feed(r.handshake());
      ASSERT_EQ("", r.failure) << c.name;
      const Lines requests = requestsOnly(r.client());
      // SetPixelFormat comes first, so the first update arrives in the new format.
      ASSERT_EQ(3u, requests.size()) << c.name;
      EXPECT_EQ("SetPixelFormat bpp 16 depth 16 shifts 11,5,0", requests[0]) << c.name;
      EXPECT_TRUE(startsWith(requests[1], "SetEncodings 21,")) << c.name;
      EXPECT_EQ("Request full 0,0 64x48", requests[2]) << c.name;
      // Applied at once, with no Sync wait, in both versions.
      EXPECT_EQ(16, r.connection->cp.pixelFormat.bpp);
    }
  }
}

// While display updates wait, a pixel format chosen goes out at once, with
// or without Sync: nothing has been asked for in the old one, so the first
// update comes in the new one.
TEST(SDKConnectionUpdatesTest, DisabledDisplayUpdatesWaitForTheApplication) {
  for (const bool chooseFormat : {false, true}) {
    for (int major : {3, 4}) {
      SCOPED_TRACE(std::string(chooseFormat ? "a format chosen, " : "") + std::to_string(major));
      Options o = version(major, major == 3 ? 8 : 1);
      o.handshake = false;
      ConnectionRig r(o);
      // Disabled before the handshake, so initialisation sends no request.
      r.viewer->setDisplayUpdatesEnabled(false);
      r.feed(r.handshake());
      EXPECT_EQ(Lines(), requestsOnly(r.client())) << "no request while updates are disabled";
      if (chooseFormat) {
        msg::SetPixelFormat set(r.viewer.get(), &kRgb565);
        r.viewer->dispatchControlMessage(set);
        // Only SetPixelFormat goes out: there is no forced request and no Sync, unlike the change
        // made with updates enabled.
        EXPECT_EQ(Lines({"SetPixelFormat bpp 16 depth 16 shifts 11,5,0"}), r.client());
        EXPECT_EQ(16, r.connection->cp.pixelFormat.bpp);
      }

      msg::EnableDisplayUpdates enable(r.viewer.get(), true);
      r.viewer->dispatchControlMessage(enable);
      const Lines lines = r.client();
      // Enabling sends exactly the encodings and then a full request.
      ASSERT_EQ(2u, lines.size());
      EXPECT_TRUE(startsWith(lines[0], "SetEncodings 21,"));
      EXPECT_EQ("Request full 0,0 64x48", lines[1]);
      EXPECT_TRUE(r.viewer->displayUpdatesEnabled());
    }
  }
}

TEST(SDKConnectionUpdatesTest, WithoutSyncTheNextRequestWaitsForTheOwedUpdate) {
  ConnectionRig r(version(3, 8));
  r.client();
  // nullptr means the whole desktop. The first flag marks the request incremental and the second
  // forced, as the forced request below shows.
  msg::FrameBufferUpdateRequest again(r.viewer.get(), nullptr, true, false);
  r.viewer->dispatchControlMessage(again);
  EXPECT_EQ(Lines(), r.client()) << "an update is still owed";
  r.feed(r.update({r.raw(0, 0, 1, 1, Bytes(4, 7))}));
  EXPECT_EQ(Lines({"Request incremental 0,0 64x48"}), r.client())
      << "the deferred request leaves at the update's end, once";
  r.feed(r.update({}));
  // Each update's end sends the next incremental request, even an update with no rectangles.
  EXPECT_EQ(Lines({"Request incremental 0,0 64x48"}), r.client());
}

TEST(SDKConnectionUpdatesTest, WithSyncRequestsLeaveAtOnce) {
  ConnectionRig r(version(4, 1));
  r.client();
  msg::FrameBufferUpdateRequest again(r.viewer.get(), nullptr, true, false);
  r.viewer->dispatchControlMessage(again);
  r.viewer->dispatchControlMessage(again);
  // With Sync, every dispatch sends its request at once, with no wait.
  EXPECT_EQ(Lines({"Request incremental 0,0 64x48", "Request incremental 0,0 64x48"}), r.client());
  // The four values are corners: 11-1=10 wide and 7-2=5 high.
  const QovRectangle area = {1, 2, 11, 7};
  msg::FrameBufferUpdateRequest forced(r.viewer.get(), &area, false, true);
  r.viewer->dispatchControlMessage(forced);
  EXPECT_EQ(Lines({"Request full 1,2 10x5 forced"}), r.client());
}

TEST(SDKConnectionUpdatesTest, TheRequestModeDecidesWhenTheNextRequestLeaves) {
  struct Case {
    const char* mode;
    Lines atStart;
    Lines atEnd;
  };
  const Case cases[] = {
      {"UpdateStart", {"Request incremental 0,0 64x48"}, {}},
      {"UpdateEnd", {}, {"Request incremental 0,0 64x48"}},
      {"Detect", {}, {"Request incremental 0,0 64x48"}},
  };
  for (const Case& c : cases) {
    Options o = version(4, 1);
    o.parameters = {{"RequestUpdatesEvent", c.mode}};
    ConnectionRig r(o);
    r.client();
    for (int i = 0; i < 2; i++) {
      // Start and end arrive separately so that each side's requests show.
      Bytes start = r.update({});
      // Cutting the update in half lets its start be handled before its end arrives.
      const size_t half = start.size() / 2;
      r.feed(Bytes(start.begin(), start.begin() + half));
      EXPECT_EQ(c.atStart, r.client()) << c.mode;
      r.feed(Bytes(start.begin() + half, start.end()));
      EXPECT_EQ(c.atEnd, r.client()) << c.mode;
    }
  }
}

TEST(SDKConnectionUpdatesTest, AChangedRequestModeTakesEffectAtTheNextUpdateStart) {
  // The first half alone now brings the request, so the new mode applies from the next update
  // start.
  ConnectionRig r(version(4, 1));  // "Detect" without the device's wish: at the end
  r.client();
  EXPECT_EQ(0, r.viewer->setParameterText("RequestUpdatesEvent", "UpdateStart"));
  Bytes update = r.update({});
  const size_t half = update.size() / 2;
  r.feed(Bytes(update.begin(), update.begin() + half));
  EXPECT_EQ(Lines({"Request incremental 0,0 64x48"}), r.client());
  r.feed(Bytes(update.begin() + half, update.end()));
  EXPECT_EQ(Lines(), r.client());
}

TEST(SDKConnectionUpdatesTest, AChangeOfLossinessMakesTheNextRequestWhole) {
  struct Case {
    const char* encoding;
    const char* setEncodings;
    const char* request;
  };
  // SLRLE has no decoder here: the list starts with what can be decoded.
  const Case cases[] = {{"ZRLE", "SetEncodings 16,", "Request full 0,0 64x48"},
                        {"JRLE", "SetEncodings 22,", "Request incremental 0,0 64x48"},
                        {"SLRLE", "SetEncodings 1,", "Request full 0,0 64x48"}};
  for (const Case& c : cases) {
    ConnectionRig r(version(4, 1));
    r.client();
    EXPECT_EQ(0, r.viewer->setParameterText("PreferredEncoding", c.encoding));
    msg::FrameBufferUpdateRequest again(r.viewer.get(), nullptr, true, false);
    r.viewer->dispatchControlMessage(again);
    const Lines lines = r.client();
    ASSERT_EQ(2u, lines.size()) << c.encoding;
    EXPECT_TRUE(startsWith(lines[0], c.setEncodings)) << lines[0];
    EXPECT_EQ(c.request, lines[1]) << c.encoding;
  }
}

TEST(SDKConnectionUpdatesTest, AFormatChangeWithSyncWaitsForItsAcknowledgement) {
  ConnectionRig r(version(4, 1));
  r.client();
  msg::SetPixelFormat set(r.viewer.get(), &kRgb565);
  r.viewer->dispatchControlMessage(set);
  // A forced full request and a Sync go out; the pixel format itself waits for the Sync's answer.
  EXPECT_EQ(Lines({"Request full 0,0 64x48 forced", "Sync f023a7c4 0"}), r.client());
  msg::FrameBufferUpdateRequest again(r.viewer.get(), nullptr, true, false);
  r.viewer->dispatchControlMessage(again);
  EXPECT_EQ(Lines(), r.client()) << "no ordinary request until the server answers";
  // Still the original 32 bits per pixel.
  EXPECT_EQ(32, r.connection->cp.pixelFormat.bpp) << "not applied yet";

  r.feed(r.sync(0xF023A7C4, true));
  ASSERT_EQ("", r.failure);
  // Only on the acknowledgement does the format go out, followed by a full request.
  EXPECT_EQ(Lines({"SetPixelFormat bpp 16 depth 16 shifts 11,5,0", "Request full 0,0 64x48"}),
            r.client());
  EXPECT_EQ(16, r.connection->cp.pixelFormat.bpp);

  r.feed(r.sync(0xF023A7C4, true));
  // A second acknowledgement, with no format change waiting, ends the session with this message.
  EXPECT_EQ("Unexpected Sync ack for format change", r.failure);
}

TEST(SDKConnectionUpdatesTest, AFormatChangeWithoutSyncWaitsForTheOwedUpdate) {
  ConnectionRig r(version(3, 8));
  r.client();
  msg::SetPixelFormat set(r.viewer.get(), &kRgb565);
  r.viewer->dispatchControlMessage(set);
  EXPECT_EQ(Lines(), r.client()) << "an update is still owed in the old format";
  // The owed update is still in 32-bit pixels: 2x1 with 8 bytes.
  r.feed(r.update({r.raw(0, 0, 2, 1, Bytes(8, 9))}));
  ASSERT_EQ("", r.failure);
  EXPECT_EQ(Lines({"SetPixelFormat bpp 16 depth 16 shifts 11,5,0", "Request full 0,0 64x48"}),
            r.client());
  // 2x1 with 4 bytes, so 2 bytes per pixel.
  r.feed(r.update({r.raw(0, 0, 2, 1, Bytes(4, 9))}));  // 16-bit pixels now
  EXPECT_EQ("", r.failure);
}

TEST(SDKConnectionUpdatesTest, TheJpegQualityIsSentWithAWholeRequest) {
  ConnectionRig r(version(4, 1));
  r.client();
  // Changing the quality sends the configuration and then a full request.
  EXPECT_EQ(0, r.viewer->setParameterText("EncodingJPEGQuality", "40"));
  const Lines lines = r.client();
  ASSERT_EQ(2u, lines.size());
  EXPECT_TRUE(startsWith(lines[0], "Ext EncoderConfig")) << lines[0];
  EXPECT_EQ("Request full 0,0 64x48", lines[1]);
}

TEST(SDKConnectionUpdatesTest, CursorShapesAreAskedForOnlyWhileTheyReachTheApplication) {
  // The commas on both sides make each code match as a whole entry inside the list.
  const std::string cursors = ",-311,-239,";
  {
    ConnectionRig r(version(3, 8));  // the callback, but no alpha mask
    EXPECT_EQ(std::string::npos, first(r.client(), "SetEncodings").find(cursors));
    // The mask set later: SetEncodings goes again, now with the cursor.
    msg::SetFrameBufferAlphaMask mask(r.viewer.get(), 255, 24);
    // Sets an alpha mask of 255 at shift 24.
    r.viewer->dispatchControlMessage(mask);
    const Lines lines = r.client();
    EXPECT_NE(std::string::npos, first(lines, "SetEncodings").find(cursors)) << lines[0];

    // A cursor arrives with its hot spot: 2x2 pixels and a mask row each.
    Bytes data(2 * 2 * 4, 0xFF);
    data.push_back(0xC0);
    data.push_back(0x40);
    r.feed(r.update({r.rect(1, 1, 2, 2, -239, data)}));
    ASSERT_EQ("", r.failure);
    EXPECT_EQ(std::vector<std::string>({"cursor 2x2 hot=1,1 stride=8"}),
              r.app.lines(support::TestApplication::kCursorUpdate));
  }
  {
    Options o = version(3, 8);
    // Takes the cursor callback away from the application.
    o.slots &= ~support::TestApplication::slotBit(support::TestApplication::kCursorUpdate);
    o.handshake = false;
    ConnectionRig r(o);
    r.viewer->setFrameBufferAlphaMask(255, 24);
    r.feed(r.handshake());
    EXPECT_EQ(std::string::npos, first(r.client(), "SetEncodings").find(cursors))
        << "no callback: no cursor shapes";
  }
  {
    Options o = version(3, 8);
    o.handshake = false;
    ConnectionRig r(o);
    // Both the callback and the mask are present before the handshake, so the first SetEncodings
    // already carries the cursor entries.
    r.viewer->setFrameBufferAlphaMask(255, 24);
    r.feed(r.handshake());
    EXPECT_NE(std::string::npos, first(r.client(), "SetEncodings").find(cursors));
  }
}

}  // namespace

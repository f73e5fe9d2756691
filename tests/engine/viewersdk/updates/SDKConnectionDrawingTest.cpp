// What the engine connection draws into the application's frame buffer
// from the server's rectangles, encoded by the independent test server's
// encoders: every encoding in 3.8 and 4.1 from an 8-bit colour-map, a
// 16-bit and a 32-bit server format into an application format unlike all
// three, pixel-exact (JPEG within its loss) with nothing written outside;
// a new colour map mid-session; refused locks; the desktop's edges; and
// the picture kept across desktop resizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ConnectionRig.h"
#include "rfbserver/Image.h"
#include "rfbserver/PixelFormat.h"
#include "rfbserver/RectEncoder.h"
#include "rfbserver/WireBuffer.h"
#include "support/pixels/PixelReference.h"
#include "support/pixels/ServerColours.h"

namespace {

using rig::Bytes;
using rig::ConnectionRig;
using rig::Options;
namespace enc = rfbserver::encoding;

using support::ServerColours;

// Wraps one ConnectionRig whose server side encodes with the test server's RectEncoder in the
// given server format, while the application's frame buffer is always big-endian RGBA32, unlike
// all three server formats. The colours member is declared first, so it is built from server
// before the constructor body uses it.
struct Session {
  explicit Session(int major, const rfbserver::PixelFormat& server) : colours(server) {
    Options o;
    o.major = major;
    // Major 3 gives version 3.8 and any other major gives x.1, so 4 gives 4.1.
    o.minor = major == 3 ? 8 : 1;
    o.serverFormat = ServerColours::clientFormat(server);
    o.appFormat = rfb::PixelFormat::bigEndianRGBA32();
    rigPtr.reset(new ConnectionRig(o));
    // Only a colour-map server format needs its map fed, from entry 0, before any rectangle;
    // otherwise index pixels would have no colours to translate to.
    if (!server.trueColour) rigPtr->feed(rigPtr->colourMap(0, colours.words()));
    // The encoder takes the rig's v4() setting once, before any encode call.
    encoder.setFramedStream(rigPtr->v4());
    // Drains the client's lines from initialisation, so later checks start from an empty log.
    rigPtr->client();
  }

  ConnectionRig& r() { return *rigPtr; }

  // Sends rectangle `rect` of `image` in encoding e as one update.
  void send(int32_t e, const rfbserver::Image& image, const rfbserver::Rect& rect) {
    rfbserver::WireBuffer data;
    encoder.encode(e, image, rect, colours.translator(), rfbserver::EncodeOptions(), data);
    // The snapshot is taken before feeding, so untouchedOutside compares against the picture as it
    // was before this one update.
    r().frameBuffer.snapshot();
    r().feed(r().update({r().rect(rect.x, rect.y, rect.w, rect.h, e, data.bytes())}));
  }

  uint32_t at(int x, int y) {
    // The pixel as a 32-bit value in the application frame buffer's format.
    return pixref::readPixel(r().frameBuffer.format, r().frameBuffer.at(x, y));
  }

  // Pixels of rect that differ from the image (exactly, or by more than
  // the tolerance per channel), translated through the connection's copy
  // of the server's colour map.
  int wrong(const rfbserver::Image& image, const rfbserver::Rect& rect, int tolerance) {
    const rfb::PixelFormat& out = r().frameBuffer.format;
    int count = 0;
    for (int y = rect.y; y < rect.y + rect.h; y++)
      for (int x = rect.x; x < rect.x + rect.w; x++) {
        const uint32_t c = image.at(x, y);
        // A boolean adds 0 or 1. With a tolerance, each channel may differ by up to that amount,
        // which covers JPEG's loss. With zero, the image's pixel is translated through the colour
        // map the connection received and must match exactly.
        count += tolerance ? !ServerColours::near(c, out, at(x, y), tolerance)
                           : colours.expected(c, out, &r().connection->colourMap) != at(x, y);
      }
    return count;
  }

  ServerColours colours;
  rfbserver::RectEncoder encoder;
  // Built in the constructor body once the options are filled in.
  std::unique_ptr<ConnectionRig> rigPtr;
};

TEST(SDKConnectionDrawingTest, EveryEncodingInEveryServerFormatIsDrawnPixelExact) {
  struct Format {
    const char* name;
    rfbserver::PixelFormat pf;
  };
  // One colour-map, one 16-bit and one 32-bit server format, each run under both 3.8 and 4.1.
  const Format formats[] = {{"colour map 8", rfbserver::PixelFormat::colourMap8()},
                            {"rgb565", rfbserver::PixelFormat::rgb565(false)},
                            {"rgb888", rfbserver::PixelFormat::rgb888()}};
  const int32_t encodings[] = {enc::kRaw,  enc::kRRE,  enc::kHextile, enc::kZlib,
                               enc::kTRLE, enc::kZRLE, enc::kJPEG,    enc::kJRLE};
  // The image is the same 64x48 size as the rig's desktop, so every rectangle below falls inside
  // it.
  const rfbserver::Image image = support::testDesktop(64, 48);
  for (int major : {3, 4}) {
    for (const Format& f : formats) {
      Session s(major, f.pf);
      ASSERT_EQ("", s.r().failure);
      int i = 0;
      for (int32_t e : encodings) {
        const std::string name =
            std::string(f.name) + " " + std::to_string(major) + ".x encoding " + std::to_string(e);
        // JPEG over the gradients, JRLE over the few colours (its ZRLE
        // segments), the others over both halves, each at another place.
        rfbserver::Rect rect{20 + i, 2 + 2 * i, 30, 17};
        if (e == enc::kJPEG) rect = rfbserver::Rect{2, 3, 24, 20};
        if (e == enc::kJRLE) rect = rfbserver::Rect{34, 16, 28, 17};
        i++;
        s.send(e, image, rect);
        ASSERT_EQ("", s.r().failure) << name;
        // JPEG may be off by 40 per channel; every other encoding must match exactly.
        EXPECT_EQ(0, s.wrong(image, rect, e == enc::kJPEG ? 40 : 0)) << name;
        EXPECT_TRUE(s.r().frameBuffer.untouchedOutside(
            plat::Rect::fromXYWH(rect.x, rect.y, rect.w, rect.h)))
            << name;
      }
      // A copy from the top left to the bottom right.
      const uint32_t before = s.at(30, 5);
      s.r().frameBuffer.snapshot();
      // The assertion below reads at(40,30) against the old at(30,5), so 40,30 is the destination
      // and 30,5 the source.
      s.r().feed(s.r().update({s.r().copy(40, 30, 8, 8, 30, 5)}));
      EXPECT_EQ(before, s.at(40, 30)) << f.name;
      // This Rect takes corners, unlike fromXYWH above: 40+8=48 and 30+8=38.
      EXPECT_TRUE(s.r().frameBuffer.untouchedOutside(plat::Rect(40, 30, 48, 38)));
    }
  }
}

TEST(SDKConnectionDrawingTest, ANewColourMapMidSessionIsUsedAtOnce) {
  for (int major : {3, 4}) {
    Session s(major, rfbserver::PixelFormat::colourMap8());
    // Eight bytes of index 5 fill a 4x2 raw rectangle of 8-bit pixels.
    const Bytes indices(4 * 2, 5);
    s.r().feed(s.r().update({s.r().raw(0, 0, 4, 2, indices)}));
    const uint32_t first = s.at(0, 0);
    s.r().feed(s.r().colourMap(5, {0xFFFF, 0, 0}));  // entry 5 becomes red
    s.r().feed(s.r().update({s.r().raw(0, 0, 4, 2, indices)}));
    ASSERT_EQ("", s.r().failure);
    // Redrawing the same indices gives a new colour, so the new map is applied to the very next
    // update.
    EXPECT_NE(first, s.at(0, 0));
    EXPECT_EQ(s.at(3, 1), s.at(0, 0));
    const rfb::PixelFormat& out = s.r().frameBuffer.format;
    // The 16-bit 0xFFFF red component reaches the 8-bit output channel as 255.
    EXPECT_EQ(255u, (s.at(0, 0) >> out.redShift) & 255) << major;
    EXPECT_EQ(0u, (s.at(0, 0) >> out.greenShift) & 255) << major;
  }
}

TEST(SDKConnectionDrawingTest, ARefusedLockDrawsNothing) {
  Session s(3, rfbserver::PixelFormat::rgb888());
  // From here on, every lock the frame buffer is asked for fails.
  s.r().frameBuffer.refuseLocks = true;
  s.r().frameBuffer.snapshot();
  const size_t unlocks = s.r().frameBuffer.unlocks.size();
  // Two rectangles, a raw one and a copy, each asking for its own lock.
  s.r().feed(s.r().update({s.r().raw(0, 0, 4, 4, Bytes(64, 0x55)), s.r().copy(8, 8, 4, 4, 0, 0)}));
  ASSERT_EQ("", s.r().failure) << "the session goes on";
  // An empty rectangle as the allowed area: no pixel anywhere may change.
  EXPECT_TRUE(s.r().frameBuffer.untouchedOutside(plat::Rect()));
  // One refusal per rectangle.
  EXPECT_EQ(2, s.r().frameBuffer.refused);
  EXPECT_EQ(unlocks, s.r().frameBuffer.unlocks.size()) << "a refused lock is not unlocked";
}

TEST(SDKConnectionDrawingTest, TheRightEdgeIsTheWidthAndOneMoreIsAProtocolError) {
  for (int major : {3, 4}) {
    Session s(major, rfbserver::PixelFormat::rgb888());
    // 60+4=64 and 44+4=48 end exactly at the width and height, which is still accepted.
    s.r().feed(s.r().update({s.r().raw(60, 44, 4, 4, Bytes(64, 1))}));
    EXPECT_EQ("", s.r().failure);
    // 61+4=65 passes the width of 64 by one pixel, so the connection fails.
    s.r().feed(s.r().update({s.r().raw(61, 0, 4, 1, Bytes(16, 1))}));
    EXPECT_NE(std::string::npos, s.r().failure.find("bad rectangle: 4x1 at 61,0 exceeds 64x48"))
        << s.r().failure;
  }
}

TEST(SDKConnectionDrawingTest, TheUpdateEndCarriesTheRectanglesDrawnAsTrackingAsks) {
  struct Case {
    const char* tracking;
    const char* updateEnd;
  };
  // The corners are x1,y1-x2,y2. The raw rectangle 2,1 4x2 gives 2,1-6,3, and the copy's
  // destination 8,7 4x2 gives 8,7-12,9. Bounding joins them into 2,1-12,9, full lists both, and
  // none sends a count of 0 with null.
  const Case cases[] = {{"none", "updateEnd 0 null"},
                        {"bounding", "updateEnd 1 2,1-12,9"},
                        {"full", "updateEnd 2 2,1-6,3 8,7-12,9"}};
  for (const Case& c : cases) {
    Options o;
    o.parameters = {{"InvalidRegionTracking", c.tracking}};
    ConnectionRig r(o);
    // Clears the application log, so only this update's end line is counted.
    r.app.clear();
    r.feed(r.update({r.raw(2, 1, 4, 2, Bytes(32, 1)), r.copy(8, 7, 4, 2, 2, 1)}));
    ASSERT_EQ("", r.failure);
    EXPECT_EQ(std::vector<std::string>({c.updateEnd}),
              r.app.lines(support::TestApplication::kFrameBufferUpdateEnd))
        << c.tracking;
  }
}

TEST(SDKConnectionDrawingTest, ResizingKeepsThePictureAndClearsTheRest) {
  for (int major : {3, 4}) {
    Options o;
    o.major = major;
    o.minor = major == 3 ? 8 : 1;
    ConnectionRig r(o);
    Bytes pixels;
    for (int i = 0; i < 64 * 48; i++) {
      // The pattern repeats every 77 pixels. For example, i=1 gives 0x010203+0x100=0x010303.
      const Bytes p = ConnectionRig::pixel(o.serverFormat, 0x010203u * (i % 77) + 0x100);
      pixels.insert(pixels.end(), p.begin(), p.end());
    }
    r.feed(r.update({r.raw(0, 0, 64, 48, pixels)}));
    std::vector<uint32_t> before;
    for (int y = 0; y < 48; y++)
      for (int x = 0; x < 64; x++)
        before.push_back(pixref::readPixel(r.frameBuffer.format, r.frameBuffer.at(x, y)));

    // Shrinks first and then grows back, so the area beyond 40x30 has to be re-created.
    r.feed(r.update({r.desktopSize(40, 30)}));
    r.feed(r.update({r.desktopSize(64, 48)}));
    ASSERT_EQ("", r.failure);
    EXPECT_EQ(std::vector<std::string>({"desktopResize 40x30", "desktopResize 64x48"}),
              r.app.lines(support::TestApplication::kDesktopResize));
    int wrong = 0;
    for (int y = 0; y < 48; y++)
      for (int x = 0; x < 64; x++) {
        const uint32_t got = pixref::readPixel(r.frameBuffer.format, r.frameBuffer.at(x, y));
        // Opaque black in the frame buffer's format, computed without a colour map.
        const uint32_t black =
            pixref::pixelOf(r.frameBuffer.format, nullptr, rfb::ColourWithAlpha(0, 0, 0, 255));
        // The top-left 40x30 keeps its old pixels; everything the shrink dropped must now be
        // black.
        if (got != (x < 40 && y < 30 ? before[y * 64 + x] : black)) wrong++;
      }
    EXPECT_EQ(0, wrong) << major;

    // Asks for the size the desktop already has, so there is no third resize callback.
    r.feed(r.update({r.desktopSize(64, 48)}));
    EXPECT_EQ(2u, r.app.count(support::TestApplication::kDesktopResize))
        << "the same size again is no resize";
    EXPECT_EQ(64, r.viewer->getProperty(QovViewerPropertyDesktopWidth));
  }
}

}  // namespace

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

namespace {

using rig::Bytes;
using rig::ConnectionRig;
using rig::Options;
namespace enc = rfbserver::encoding;

rfb::PixelFormat clientFormat(const rfbserver::PixelFormat& f) {
  return rfb::PixelFormat(f.bpp, f.depth, f.bigEndian, f.trueColour, f.redMax, f.greenMax,
                          f.blueMax, f.redShift, f.greenShift, f.blueShift);
}

std::vector<uint16_t> colourMapWords(const rfbserver::ColourMap& map) {
  std::vector<uint16_t> words;
  for (int i = 0; i < 256; i++) {
    words.push_back(map.entry(i).r);
    words.push_back(map.entry(i).g);
    words.push_back(map.entry(i).b);
  }
  return words;
}

// A desktop image: smooth gradients on the left half (JPEG's part), eight
// colours in blocks on the right.
rfbserver::Image desktop(int w, int h) {
  rfbserver::Image image(w, h);
  const uint32_t palette[8] = {rfbserver::rgb(255, 0, 0),  rfbserver::rgb(0, 255, 0),
                               rfbserver::rgb(0, 0, 255),  rfbserver::rgb(255, 255, 255),
                               rfbserver::rgb(0, 0, 0),    rfbserver::rgb(200, 100, 50),
                               rfbserver::rgb(30, 60, 90), rfbserver::rgb(128, 128, 0)};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      image.set(x, y,
                x < w / 2 ? rfbserver::rgb(x * 255 / w, y * 255 / h, (x + y) * 127 / (w + h))
                          : palette[(x / 3 + y / 2) % 8]);
  return image;
}

struct Session {
  explicit Session(int major, const rfbserver::PixelFormat& server)
      : serverFormat(server), translator(server, &map) {
    Options o;
    o.major = major;
    o.minor = major == 3 ? 8 : 1;
    o.serverFormat = clientFormat(server);
    o.appFormat = rfb::PixelFormat::bigEndianRGBA32();
    rigPtr.reset(new ConnectionRig(o));
    if (!server.trueColour) rigPtr->feed(rigPtr->colourMap(0, colourMapWords(map)));
    encoder.setFramedStream(rigPtr->v4());
    rigPtr->client();
  }

  ConnectionRig& r() { return *rigPtr; }

  // Sends rectangle `rect` of `image` in encoding e as one update.
  void send(int32_t e, const rfbserver::Image& image, const rfbserver::Rect& rect) {
    rfbserver::WireBuffer data;
    encoder.encode(e, image, rect, translator, rfbserver::EncodeOptions(), data);
    r().frameBuffer.snapshot();
    r().feed(r().update({r().rect(rect.x, rect.y, rect.w, rect.h, e, data.bytes())}));
  }

  // The application's pixel for server colour c, through the server's
  // format as the client must translate it.
  uint32_t expected(uint32_t colour) {
    const rfb::PixelFormat in = clientFormat(serverFormat);
    const Bytes bytes = ConnectionRig::pixel(in, translator.pixel(colour));
    const rfb::PixelFormat& out = r().frameBuffer.format;
    const pixref::Path path =
        pixref::translationPath(in, out, in.bigEndian != out.bigEndian, nullptr, false);
    return pixref::translatedValue(path, in, &r().connection->colourMap, out, nullptr, nullptr,
                                   bytes.data());
  }

  uint32_t at(int x, int y) {
    return pixref::readPixel(r().frameBuffer.format, r().frameBuffer.at(x, y));
  }

  // Pixels of rect that differ from the image (exactly, or by more than
  // the tolerance per channel).
  int wrong(const rfbserver::Image& image, const rfbserver::Rect& rect, int tolerance) {
    int count = 0;
    for (int y = rect.y; y < rect.y + rect.h; y++)
      for (int x = rect.x; x < rect.x + rect.w; x++) {
        const uint32_t got = at(x, y);
        if (!tolerance) {
          count += expected(image.at(x, y)) != got;
          continue;
        }
        // Lossy data is decoded to colours and drawn without the server's
        // format: compared with the source colour itself.
        const uint32_t c = image.at(x, y);
        const uint32_t want =
            pixref::pixelOf(r().frameBuffer.format, nullptr,
                            rfb::ColourWithAlpha(rfbserver::redOf(c), rfbserver::greenOf(c),
                                                 rfbserver::blueOf(c), 255));
        for (int shift = 8; shift < 32; shift += 8)
          if (std::abs(int((want >> shift) & 255) - int((got >> shift) & 255)) > tolerance) {
            count++;
            break;
          }
      }
    return count;
  }

  const rfbserver::PixelFormat serverFormat;
  rfbserver::ColourMap map;
  rfbserver::PixelTranslator translator;
  rfbserver::RectEncoder encoder;
  std::unique_ptr<ConnectionRig> rigPtr;
};

TEST(SDKConnectionDrawingTest, EveryEncodingInEveryServerFormatIsDrawnPixelExact) {
  struct Format {
    const char* name;
    rfbserver::PixelFormat pf;
  };
  const Format formats[] = {{"colour map 8", rfbserver::PixelFormat::colourMap8()},
                            {"rgb565", rfbserver::PixelFormat::rgb565(false)},
                            {"rgb888", rfbserver::PixelFormat::rgb888()}};
  const int32_t encodings[] = {enc::kRaw,  enc::kRRE,  enc::kHextile, enc::kZlib,
                               enc::kTRLE, enc::kZRLE, enc::kJPEG,    enc::kJRLE};
  const rfbserver::Image image = desktop(64, 48);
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
        EXPECT_EQ(0, s.wrong(image, rect, e == enc::kJPEG ? 40 : 0)) << name;
        EXPECT_TRUE(s.r().frameBuffer.untouchedOutside(
            plat::Rect::fromXYWH(rect.x, rect.y, rect.w, rect.h)))
            << name;
      }
      // A copy from the top left to the bottom right.
      const uint32_t before = s.at(30, 5);
      s.r().frameBuffer.snapshot();
      s.r().feed(s.r().update({s.r().copy(40, 30, 8, 8, 30, 5)}));
      EXPECT_EQ(before, s.at(40, 30)) << f.name;
      EXPECT_TRUE(s.r().frameBuffer.untouchedOutside(plat::Rect(40, 30, 48, 38)));
    }
  }
}

TEST(SDKConnectionDrawingTest, ANewColourMapMidSessionIsUsedAtOnce) {
  for (int major : {3, 4}) {
    Session s(major, rfbserver::PixelFormat::colourMap8());
    const Bytes indices(4 * 2, 5);
    s.r().feed(s.r().update({s.r().raw(0, 0, 4, 2, indices)}));
    const uint32_t first = s.at(0, 0);
    s.r().feed(s.r().colourMap(5, {0xFFFF, 0, 0}));  // entry 5 becomes red
    s.r().feed(s.r().update({s.r().raw(0, 0, 4, 2, indices)}));
    ASSERT_EQ("", s.r().failure);
    EXPECT_NE(first, s.at(0, 0));
    EXPECT_EQ(s.at(3, 1), s.at(0, 0));
    const rfb::PixelFormat& out = s.r().frameBuffer.format;
    EXPECT_EQ(255u, (s.at(0, 0) >> out.redShift) & 255) << major;
    EXPECT_EQ(0u, (s.at(0, 0) >> out.greenShift) & 255) << major;
  }
}

TEST(SDKConnectionDrawingTest, ARefusedLockDrawsNothing) {
  Session s(3, rfbserver::PixelFormat::rgb888());
  s.r().frameBuffer.refuseLocks = true;
  s.r().frameBuffer.snapshot();
  const size_t unlocks = s.r().frameBuffer.unlocks.size();
  s.r().feed(s.r().update({s.r().raw(0, 0, 4, 4, Bytes(64, 0x55)), s.r().copy(8, 8, 4, 4, 0, 0)}));
  ASSERT_EQ("", s.r().failure) << "the session goes on";
  EXPECT_TRUE(s.r().frameBuffer.untouchedOutside(plat::Rect()));
  EXPECT_EQ(2, s.r().frameBuffer.refused);
  EXPECT_EQ(unlocks, s.r().frameBuffer.unlocks.size()) << "a refused lock is not unlocked";
}

TEST(SDKConnectionDrawingTest, TheRightEdgeIsTheWidthAndOneMoreIsAProtocolError) {
  for (int major : {3, 4}) {
    Session s(major, rfbserver::PixelFormat::rgb888());
    s.r().feed(s.r().update({s.r().raw(60, 44, 4, 4, Bytes(64, 1))}));
    EXPECT_EQ("", s.r().failure);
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
  const Case cases[] = {{"none", "updateEnd 0 null"},
                        {"bounding", "updateEnd 1 2,1-12,9"},
                        {"full", "updateEnd 2 2,1-6,3 8,7-12,9"}};
  for (const Case& c : cases) {
    Options o;
    o.parameters = {{"InvalidRegionTracking", c.tracking}};
    ConnectionRig r(o);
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
      const Bytes p = ConnectionRig::pixel(o.serverFormat, 0x010203u * (i % 77) + 0x100);
      pixels.insert(pixels.end(), p.begin(), p.end());
    }
    r.feed(r.update({r.raw(0, 0, 64, 48, pixels)}));
    std::vector<uint32_t> before;
    for (int y = 0; y < 48; y++)
      for (int x = 0; x < 64; x++)
        before.push_back(pixref::readPixel(r.frameBuffer.format, r.frameBuffer.at(x, y)));

    r.feed(r.update({r.desktopSize(40, 30)}));
    r.feed(r.update({r.desktopSize(64, 48)}));
    ASSERT_EQ("", r.failure);
    EXPECT_EQ(std::vector<std::string>({"desktopResize 40x30", "desktopResize 64x48"}),
              r.app.lines(support::TestApplication::kDesktopResize));
    int wrong = 0;
    for (int y = 0; y < 48; y++)
      for (int x = 0; x < 64; x++) {
        const uint32_t got = pixref::readPixel(r.frameBuffer.format, r.frameBuffer.at(x, y));
        const uint32_t black =
            pixref::pixelOf(r.frameBuffer.format, nullptr, rfb::ColourWithAlpha(0, 0, 0, 255));
        if (got != (x < 40 && y < 30 ? before[y * 64 + x] : black)) wrong++;
      }
    EXPECT_EQ(0, wrong) << major;

    r.feed(r.update({r.desktopSize(64, 48)}));
    EXPECT_EQ(2u, r.app.count(support::TestApplication::kDesktopResize))
        << "the same size again is no resize";
    EXPECT_EQ(64, r.viewer->getProperty(QovViewerPropertyDesktopWidth));
  }
}

}  // namespace

// The host program end to end, what the server sees of the quality asked
// for and the picture the module paints: scaled into a view of another
// size, in the 8-bit colour some levels ask for, and from JPEG data. Each
// picture is checked pixel for pixel against a reference written apart from
// the module: the scaling arithmetic, the server's own 8-bit quantisation,
// and the image library's decode of the server's JPEG data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "rfbserver/JpegCompressor.h"
#include "support/pixels/ServerColours.h"
#include "support/rfb/JpegTestSupport.h"
#include "toolbase/ScaledReference.h"
#include "tools/host/HostFixture.h"

namespace {

using namespace hosttest;

constexpr std::int32_t kZrle = 16, kJpeg = 21, kJrle = 22;
constexpr std::uint32_t kOpaque = 0xff000000u;

// The pattern as 0xffRRGGBB words, row after row.
std::vector<std::uint32_t> patternWords() {
  const rfbserver::Image image = pattern();
  std::vector<std::uint32_t> words;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) words.push_back(kOpaque | image.at(x, y));
  return words;
}

// The test server sending the pattern in one encoding.
class PictureServer {
 public:
  PictureServer(const rfbserver::ServerConfig& config, std::int32_t encoding,
                const rfbserver::EncodeOptions& options)
      : server_(config, rfbserver::Dialect4Config(), [=](rfbserver::ServerSession4& s) {
          if (s.handshake() == rfbserver::HandshakeOutcome::Ready)
            serveImage(s, log(), pattern(), encoding, options);
        }) {}

  int port() const { return server_.port(); }
  const rfbserver::MessageLog& log() const { return server_.log(); }

 private:
  support::TcpServer server_;
};

class HostPicture : public HostEndToEnd {
 protected:
  void SetUp() override {
    HostEndToEnd::SetUp();
    options.allowUnencrypted = true;
  }
  // The saved picture equals `expected` (0xffRRGGBB words, w x h), each
  // channel within `tolerance`.
  void expectPicture(const std::vector<std::uint32_t>& expected, int w, int h,
                     int tolerance = 0) {
    ASSERT_TRUE(saved()) << out.str();
    const toolbase::RgbaImage got = toolbase::readPng(options.outFile);
    ASSERT_EQ(got.width, w);
    ASSERT_EQ(got.height, h);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint32_t e = expected[static_cast<size_t>(y) * w + x];
        for (int k = 0; k < 3; ++k) {
          const int want = static_cast<int>((e >> (16 - 8 * k)) & 255);
          if (std::abs(got.at(x, y)[k] - want) > tolerance && ++wrong <= 3)
            ADD_FAILURE() << x << "," << y << " channel " << k << ": " << int{got.at(x, y)[k]}
                          << ", not " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
};

// A view smaller or larger than the desktop, of its shape or another: the
// desktop fitted whole and centred between black bars, every pixel as the
// scaling arithmetic gives it.
TEST_F(HostPicture, TheViewScaledExactly) {
  const struct {
    int w, h;
  } views[] = {{96, 64}, {30, 20}, {40, 40}, {100, 50}, {47, 33}, {480, 320}};
  const std::vector<std::uint32_t> desktop = patternWords();
  for (const auto& v : views) {
    SCOPED_TRACE(std::to_string(v.w) + "x" + std::to_string(v.h));
    unlink(options.outFile.c_str());
    options.viewWidth = v.w;
    options.viewHeight = v.h;
    PatternServer server(support::serverConfig(3, 8, kWidth, kHeight));
    ASSERT_EQ(run(server.port()), host::kExitDone) << out.str();
    expectPicture(toolbase::scaledReference(desktop.data(), kWidth, kHeight, kWidth, v.w, v.h,
                                            kOpaque),
                  v.w, v.h);
  }
}

// Each quality level on a 3.x and a 4.x server: the pixel formats the
// session asks for, in order, the first of them before any update request
// (the first whole frame comes in it), the preferred encoding at the head
// of every SetEncodings, and the picture in the colour depth it ends in. A
// level a 3.x server cannot give falls back to 0, and the page is told.
TEST_F(HostPicture, QualityLevelsAsTheServerSeesThem) {
  const struct Case {
    int major;
    int quality;
    std::vector<int> formats;  // bits per pixel of each SetPixelFormat
    bool eightBit;             // the picture in 8-bit colour
    const char* told;          // the level the page is told, if any
  } cases[] = {
      {3, 0, {}, false, nullptr},
      {3, 1, {}, false, "quality 1"},
      {3, 2, {8}, true, "quality 2"},
      {3, 3, {}, false, "quality 0"},
      {4, 0, {}, false, nullptr},
      {4, 1, {8, 32}, false, "quality 1"},
      {4, 2, {8}, true, "quality 2"},
  };
  // The server's own 3-3-2 colours as the client draws them in 32 bits.
  const support::ServerColours colours(rfbserver::PixelFormat::rgb332());
  const rfb::PixelFormat drawn(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  std::vector<std::uint32_t> eightBit;
  for (std::uint32_t c : patternWords())
    eightBit.push_back(kOpaque | colours.expected(c & 0xffffff, drawn, nullptr));
  ASSERT_NE(eightBit, patternWords());  // the quantisation shows

  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + ".x, quality " + std::to_string(c.quality));
    unlink(options.outFile.c_str());
    options.quality = c.quality;
    // Enough updates for a level that changes its format once the frame is
    // covered to have done so.
    options.updates = c.formats.size() > 1 ? 10 : 1;
    PictureServer server(support::serverConfig(c.major, c.major == 3 ? 8 : 1, kWidth, kHeight),
                         0, {});
    ASSERT_EQ(run(server.port()), host::kExitDone) << out.str();
    std::vector<int> formats;
    for (const rfbserver::ClientMessage& m : server.log().ofType(0))
      formats.push_back(m.pixelFormat.bpp);
    EXPECT_EQ(formats, c.formats);
    const std::vector<rfbserver::ClientMessage> all = server.log().all();
    const auto first = [&](int type) {  // the index of the first of that type
      return std::find_if(all.begin(), all.end(),
                          [type](const rfbserver::ClientMessage& m) { return m.type == type; }) -
             all.begin();
    };
    if (!c.formats.empty()) {
      EXPECT_LT(first(0), first(kUpdateRequest));
    }
    const std::vector<rfbserver::ClientMessage> encodings = server.log().ofType(2);
    ASSERT_FALSE(encodings.empty());
    for (const rfbserver::ClientMessage& m : encodings) {
      ASSERT_FALSE(m.encodings.empty());
      EXPECT_EQ(m.encodings[0], kZrle);
    }
    if (c.told) {
      EXPECT_TRUE(said(c.told)) << out.str();
    }
    if (c.eightBit) {
      expectPicture(eightBit, kWidth, kHeight);
    } else {
      expectPatternSaved();
    }
  }
}

// Level 3 on a 4.x server starts in 8-bit colour with ZRLE; a fast line
// lets it go on to JRLE in full colour, which depends on the measured speed.
TEST_F(HostPicture, QualityThreeOnA4xServerStartsIn8BitColour) {
  options.quality = 3;
  PictureServer server(support::serverConfig(4, 1, kWidth, kHeight), 0, {});
  ASSERT_EQ(run(server.port()), host::kExitDone) << out.str();
  const std::vector<rfbserver::ClientMessage> formats = server.log().ofType(0);
  ASSERT_FALSE(formats.empty());
  EXPECT_EQ(formats[0].pixelFormat.bpp, 8);
  const std::vector<rfbserver::ClientMessage> encodings = server.log().ofType(2);
  ASSERT_FALSE(encodings.empty());
  EXPECT_EQ(encodings[0].encodings[0], kZrle);
  for (const rfbserver::ClientMessage& m : encodings) {
    ASSERT_FALSE(m.encodings.empty());
    EXPECT_TRUE(m.encodings[0] == kZrle || m.encodings[0] == kJrle) << m.encodings[0];
  }
}

// JPEG rectangles at several JPEG qualities, and JRLE strips of ZRLE and
// JPEG segments: every JPEG part of the picture is the image library's own
// decode of the very data the server sent, the rest the desktop exactly.
TEST_F(HostPicture, JpegDataPaintedAsTheLibraryDecodesIt) {
  using Rect = rfbserver::Rect;
  const struct Case {
    const char* name;
    std::int32_t encoding;
    int jpegQuality;
    std::vector<rfbserver::JrleSegment> segments;  // of every 16-row strip
    std::vector<Rect> jpegParts;
  } cases[] = {
      {"JPEG 95", kJpeg, 95, {}, {Rect{0, 0, kWidth, kHeight}}},
      {"JPEG 50", kJpeg, 50, {}, {Rect{0, 0, kWidth, kHeight}}},
      {"JPEG 10", kJpeg, 10, {}, {Rect{0, 0, kWidth, kHeight}}},
      {"JRLE, ZRLE then JPEG segments", kJrle, 75, {{16, 1}, {32, 0}},
       {Rect{16, 0, 32, 16}, Rect{16, 16, 32, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(options.outFile.c_str());
    rfbserver::EncodeOptions encode;
    encode.jpeg.quality = c.jpegQuality;
    encode.jrleSegments = c.segments;
    std::vector<std::uint32_t> expected = patternWords();
    for (const Rect& part : c.jpegParts) {
      const jpegtest::Bytes rgb =
          jpegtest::referenceRgb(rfbserver::JpegCompressor().compress(pattern(), part, encode.jpeg));
      ASSERT_EQ(rgb.size(), size_t{3} * part.w * part.h);
      for (int y = 0; y < part.h; ++y) {
        for (int x = 0; x < part.w; ++x) {
          const std::uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * part.w + x)];
          expected[static_cast<size_t>(part.y + y) * kWidth + part.x + x] =
              kOpaque | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        }
      }
    }
    ASSERT_NE(expected, patternWords());  // the data was lossy
    PictureServer server(support::serverConfig(3, 8, kWidth, kHeight), c.encoding, encode);
    ASSERT_EQ(run(server.port()), host::kExitDone) << out.str();
    expectPicture(expected, kWidth, kHeight);
  }
}

}  // namespace

// JRLE decoding: strips and segments of both types, in both dialects,
// whatever pieces the input arrives in; its zlib stream apart from ZRLE
// rectangles'; the test server's encoder; and malformed segment headers.
#include "rfb/decoders/JrleDecoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rdr/InStreamV4.h"
#include "rfb/EncodingNames.h"
#include "rfb/Exceptions.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfbserver/Image.h"
#include "rfbserver/JpegCompressor.h"
#include "rfbserver/PixelFormat.h"
#include "rfbserver/RectEncoder.h"
#include "support/rfb/DecoderHarness.h"
#include "support/rfb/JpegTestSupport.h"
#include "support/rfb/ProtocolHarness.h"

namespace {

namespace srv = rfbserver;
using support::Bytes;

const int kJRLE = rfb::encodingJRLE;
const int kZRLE = rfb::encodingZRLE;

// 32-bit pixels whose colour fits three bytes: tiles carry 3-byte pixels.
const rfb::PixelFormat& pf() {
  return rfb::PixelFormat::rgb888();
}

uint32_t pixelOf(int r, int g, int b) {
  return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

void storePixel(Bytes& frame, int frameWidth, int x, int y, uint32_t v) {
  const size_t at = (size_t(y) * frameWidth + x) * 4;
  for (int i = 0; i < 4; ++i) frame[at + i] = uint8_t(v >> (8 * i));
}

// ZRLE tile data for a w x h area whose pixels are colour(x, y) (area
// coordinates): 64x64 tiles, raw and solid in turn.
Bytes zrleTiles(int w, int h, uint32_t (*colour)(int, int)) {
  Bytes out;
  int tile = 0;
  for (int ty = 0; ty < h; ty += 64)
    for (int tx = 0; tx < w; tx += 64, ++tile) {
      const int tw = std::min(64, w - tx), th = std::min(64, h - ty);
      if (tile % 2) {
        out.push_back(1);
        support::putPixel(out, colour(tx, ty), 3);
        continue;
      }
      out.push_back(0);
      for (int y = ty; y < ty + th; ++y)
        for (int x = tx; x < tx + tw; ++x) support::putPixel(out, colour(x, y), 3);
    }
  return out;
}

uint32_t gradient(int x, int y) {
  return pixelOf((x * 5) & 0xFF, (y * 11) & 0xFF, (x * y) & 0xFF);
}

// Builds one JRLE rectangle segment by segment, strip by strip, together
// with the frame the client should hold afterwards. Segments keep to their
// strip: the builder moves to the next strip when one is full.
class JrleBuilder {
 public:
  JrleBuilder(const plat::Rect& r, Bytes* frame, int frameWidth, support::Deflater* zlib)
      : r_(r), frame_(frame), frameWidth_(frameWidth), zlib_(zlib), left_(r.tl.x), top_(r.tl.y) {}

  void jpeg(int width, uint32_t seed) {
    jpegtest::JpegSpec spec;
    spec.width = width;
    spec.height = stripHeight();
    spec.seed = seed;
    const Bytes jpeg = jpegtest::makeJpeg(spec);
    const Bytes rgb = jpegtest::referenceRgb(jpeg);
    for (int y = 0; y < spec.height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        storePixel(*frame_, frameWidth_, left_ + x, top_ + y, pixelOf(p[0], p[1], p[2]));
      }
    header(width, 0);
    data.insert(data.end(), jpeg.begin(), jpeg.end());
    advance(width);
  }

  void zrle(int width) {
    const int h = stripHeight();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < width; ++x) {
        // The same colour the tiles carry: solid tiles hold their corner's.
        const int tx = x / 64 * 64, ty = 0;
        const bool solid = (x / 64) % 2 == 1;
        const uint32_t c = solid ? gradient(tx, ty) : gradient(x, y);
        storePixel(*frame_, frameWidth_, left_ + x, top_ + y, c);
      }
    header(width, 1);
    // An empty segment's data may be empty too.
    const Bytes tiles = zrleTiles(width, h, gradient);
    const Bytes z = tiles.empty() ? Bytes() : zlib_->compress(tiles);
    support::putBE(data, z.size(), 4);
    data.insert(data.end(), z.begin(), z.end());
    advance(width);
  }

  void header(int width, int type) {
    support::putBE(data, width, 2);
    data.push_back(uint8_t(type));
  }

  Bytes data;

 private:
  int stripHeight() const { return std::min(16, r_.br.y - top_); }
  void advance(int width) {
    left_ += width;
    if (left_ >= r_.br.x) {
      left_ = r_.tl.x;
      top_ += 16;
    }
  }

  const plat::Rect r_;
  Bytes* const frame_;
  const int frameWidth_;
  support::Deflater* const zlib_;
  int left_;
  int top_;
};

// ---------------------------------------------------------------------------
// Decoding a connection's rectangles, in either dialect

struct Update {
  int encoding;
  plat::Rect rect;
  Bytes data;
};

struct Session {
  int frameWidth;
  int frameHeight;
  std::vector<Update> rects;
  rfb::PixelFormat format = pf();
};

// The bytes on the wire: 3.x back to back; 4.x one framed message per
// rectangle, in frames of at most framePayload bytes.
Bytes wire(const Session& s, bool version4, size_t framePayload) {
  Bytes out;
  for (const Update& r : s.rects) {
    const Bytes m = version4 ? jpegtest::frameMessage(r.data, framePayload) : r.data;
    out.insert(out.end(), m.begin(), m.end());
  }
  return out;
}

support::DecodeResult decodeSession(const Session& s, bool version4, const support::Plan& plan,
                                    size_t framePayload = 97) {
  support::ScriptedInStream in;
  support::DecoderOnlyReader reader(&in);
  if (version4) reader.getHandler()->cp.setVersion(4, 0);
  rdr::InStreamV4 framed(&in);
  rdr::InStream* is = version4 ? static_cast<rdr::InStream*>(&framed) : &in;
  support::FrameRenderer frame(s.format, s.frameWidth, s.frameHeight);
  size_t next = 0;
  bool drawn = false;
  support::DecodeResult result;
  result.complete =
      support::feedInChunks(in, wire(s, version4, framePayload), plan, [&](rdr::InStream&) {
        for (; next < s.rects.size(); ++next, drawn = false) {
          if (version4) framed.startMsg();
          if (!drawn) {
            const Update& r = s.rects[next];
            if (!reader.getDecoder(r.encoding)->readRect(r.rect, is, &frame, s.format))
              return false;
            is->setCheckpoint();
            drawn = true;
          }
          if (version4) framed.endMsg();
        }
        return true;
      });
  result.pixels = frame.bytes();
  result.calls = frame.calls();
  return result;
}

// The expected frame whole, and for every split of the wire (random splits
// above 3000 bytes).
void expectDecodes(const Session& s, bool version4, const Bytes& expected) {
  const Bytes w = wire(s, version4, 97);
  const support::DecodeResult whole = decodeSession(s, version4, {w.size()});
  ASSERT_TRUE(whole.complete);
  ASSERT_EQ(whole.pixels, expected);
  const std::vector<support::Plan> plans = w.size() <= 3000
                                               ? support::everySplit(w.size())
                                               : support::randomSplits(w.size(), 48, 99, 1460);
  for (const support::Plan& plan : plans) {
    SCOPED_TRACE("arrivals " + support::describe(plan));
    ASSERT_EQ(whole, decodeSession(s, version4, plan));
  }
}

// A 100x40 rectangle is strips of 16, 16 and 8 rows; a strip may mix JPEG
// and ZRLE segments, and a ZRLE segment of width 0 covers nothing. ZRLE
// segments carry their length in both dialects.
TEST(JrleDecoderTest, DecodesMixedStripsWhateverTheArrivals) {
  const plat::Rect r(3, 2, 103, 42);
  for (bool version4 : {false, true}) {
    SCOPED_TRACE(version4 ? "4.x" : "3.x");
    Bytes expected(size_t(110) * 45 * 4);
    support::Deflater zlib;
    JrleBuilder b(r, &expected, 110, &zlib);
    b.jpeg(60, 1);
    b.zrle(40);
    b.zrle(100);
    b.jpeg(30, 2);
    b.zrle(0);
    b.jpeg(70, 3);
    Session s{110, 45, {{kJRLE, r, b.data}}};
    expectDecodes(s, version4, expected);

    const support::DecodeResult result = decodeSession(s, version4, {wire(s, version4, 97).size()});
    // JPEG rows in their own format, ZRLE tiles in the connection's.
    EXPECT_EQ(result.calls.front(), "image(pf) 3,2 60x1");
    EXPECT_EQ(result.calls[16], "image 63,2 40x16");
    EXPECT_EQ(result.calls.back(), "image(pf) 33,41 70x1");
  }
}

// Small enough to split at every byte: input that stops inside or right
// after a segment header.
TEST(JrleDecoderTest, ResumesAtEverySplit) {
  const plat::Rect r(0, 0, 24, 20);
  for (bool version4 : {false, true}) {
    SCOPED_TRACE(version4 ? "4.x" : "3.x");
    Bytes expected(size_t(24) * 20 * 4);
    support::Deflater zlib;
    JrleBuilder b(r, &expected, 24, &zlib);
    b.jpeg(16, 4);
    b.zrle(8);
    b.zrle(0);
    b.zrle(24);
    Session s{24, 20, {{kJRLE, r, b.data}}};
    ASSERT_LE(wire(s, version4, 97).size(), 3000u);
    expectDecodes(s, version4, expected);
  }
}

// JRLE's ZRLE segments continue a zlib stream of their own, apart from
// that of ZRLE rectangles on the same connection.
TEST(JrleDecoderTest, KeepsItsOwnZlibStream) {
  for (bool version4 : {false, true}) {
    SCOPED_TRACE(version4 ? "4.x" : "3.x");
    Bytes expected(size_t(64) * 40 * 4);
    support::Deflater zrleStream, jrleStream;
    Session s{64, 40, {}};
    for (int i = 0; i < 2; ++i) {
      const plat::Rect zr(0, i * 20, 64, i * 20 + 4);
      Bytes z = zrleStream.compress(zrleTiles(64, 4, gradient));
      Bytes data;
      if (!version4) support::putBE(data, z.size(), 4);
      data.insert(data.end(), z.begin(), z.end());
      s.rects.push_back({kZRLE, zr, data});
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x) storePixel(expected, 64, x, zr.tl.y + y, gradient(x, y));

      const plat::Rect jr(0, i * 20 + 4, 64, i * 20 + 20);
      JrleBuilder b(jr, &expected, 64, &jrleStream);
      b.zrle(64);
      s.rects.push_back({kJRLE, jr, b.data});
    }
    expectDecodes(s, version4, expected);
  }
}

// The test server's JRLE: a 60-pixel JPEG segment and a 40-pixel ZRLE
// segment per strip, between ZRLE rectangles of the same connection.
TEST(JrleDecoderTest, DecodesTheTestServersRectangles) {
  srv::Image image(100, 80);
  const Bytes photo = jpegtest::photoPixels(100, 80, 5);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) {
      const uint8_t* p = &photo[(size_t(y) * 100 + x) * 3];
      // Flat colours on the right, where the ZRLE segments go.
      image.set(x, y, x < 60 ? srv::rgb(p[0], p[1], p[2]) : srv::rgb(x & 0xC0, y & 0xE0, 90));
    }
  const srv::PixelTranslator translator(srv::PixelFormat::rgb888(), nullptr);
  srv::EncodeOptions options;
  options.jrleSegments = {{60, 0}, {40, 1}};

  for (bool version4 : {false, true}) {
    SCOPED_TRACE(version4 ? "4.x" : "3.x");
    srv::RectEncoder server(srv::CompactPixelRule::Published);
    server.setFramedStream(version4);
    srv::JpegCompressor sameJpeg;
    Session s{100, 80, {}};
    Bytes expected(size_t(100) * 80 * 4);
    const srv::Rect rects[] = {{0, 0, 100, 40}, {0, 40, 100, 10}, {0, 50, 100, 30}};
    for (size_t i = 0; i < 3; ++i) {
      const srv::Rect& r = rects[i];
      const int encoding = i == 1 ? kZRLE : kJRLE;
      srv::WireBuffer out;
      server.encode(encoding, image, r, translator, options, out);
      s.rects.push_back({encoding, plat::Rect::fromXYWH(r.x, r.y, r.w, r.h), out.bytes()});
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
          storePixel(expected, 100, x, y, translator.pixel(image.at(x, y)));
      if (encoding == kZRLE) continue;
      for (int top = r.y; top < r.y + r.h; top += 16) {
        const srv::Rect seg{0, top, 60, std::min(16, r.y + r.h - top)};
        const Bytes rgb = jpegtest::referenceRgb(sameJpeg.compress(image, seg, options.jpeg));
        for (int y = 0; y < seg.h; ++y)
          for (int x = 0; x < 60; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * 60 + x) * 3];
            storePixel(expected, 100, x, top + y, pixelOf(p[0], p[1], p[2]));
          }
      }
    }
    expectDecodes(s, version4, expected);
  }
}

// A JPEG rectangle, a JRLE rectangle and another JPEG rectangle in one
// update, read by the server message reader of each dialect: each
// rectangle's data ends exactly where the next header (or 4.x message)
// begins.
TEST(JrleDecoderTest, DecodesUpdatesThroughTheReader) {
  Bytes expected(size_t(64) * 48 * 4);
  auto jpegRect = [&](const plat::Rect& r, uint32_t seed) {
    jpegtest::JpegSpec spec;
    spec.width = r.width();
    spec.height = r.height();
    spec.seed = seed;
    const Bytes jpeg = jpegtest::makeJpeg(spec);
    const Bytes rgb = jpegtest::referenceRgb(jpeg);
    for (int y = 0; y < r.height(); ++y)
      for (int x = 0; x < r.width(); ++x) {
        const uint8_t* p = &rgb[(size_t(y) * r.width() + x) * 3];
        storePixel(expected, 64, r.tl.x + x, r.tl.y + y, pixelOf(p[0], p[1], p[2]));
      }
    return jpeg;
  };
  struct Header {
    plat::Rect r;
    int encoding;
    Bytes data;
  };
  std::vector<Header> rects;
  rects.push_back(
      {plat::Rect(0, 0, 40, 16), rfb::encodingJPEG, jpegRect(plat::Rect(0, 0, 40, 16), 6)});
  support::Deflater zlib;
  const plat::Rect jr(0, 16, 64, 48);
  JrleBuilder b(jr, &expected, 64, &zlib);
  b.jpeg(30, 7);
  b.zrle(34);
  b.zrle(64);
  rects.push_back({jr, kJRLE, b.data});
  rects.push_back(
      {plat::Rect(40, 0, 64, 16), rfb::encodingJPEG, jpegRect(plat::Rect(40, 0, 64, 16), 8)});

  for (bool version4 : {false, true}) {
    SCOPED_TRACE(version4 ? "4.x" : "3.x");
    support::ProtocolScript script;
    script.fbWidth = 64;
    script.fbHeight = 48;
    script.pf = pf();
    if (version4) {
      script.versionMajor = 4;
      script.versionMinor = 1;
      script.bytes = support::framed(support::Wire().u16(4).bytes(), 500);
      for (const Header& h : rects) {
        support::Wire m;
        m.u16(0x8000u | uint32_t(h.encoding)).u16(h.r.tl.x).u16(h.r.tl.y);
        m.u16(h.r.width()).u16(h.r.height()).raw(h.data);
        script.bytes = support::concat({script.bytes, support::framed(m.bytes(), 500)});
      }
      script.bytes =
          support::concat({script.bytes, support::framed(support::Wire().u16(5).bytes())});
    } else {
      support::Wire w;
      w.u8(0).u8(0).u16(uint32_t(rects.size()));
      for (const Header& h : rects) {
        w.u16(h.r.tl.x).u16(h.r.tl.y).u16(h.r.width()).u16(h.r.height()).s32(h.encoding);
        w.raw(h.data);
      }
      script.bytes = w.bytes();
    }
    const support::ProtocolResult result = support::expectSameForEverySplit(script);
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.frame, expected);
  }
}

struct HostileCase {
  const char* name;
  Bytes (*data)();
  rfb::PixelFormat format;
  const char* message;
  int64_t readBefore;  // bytes consumed when it fails (-1: not checked)
};

Bytes typeTwo() {
  return {0, 40, 2, 0, 0, 0, 0};
}

// 30 pixels of ZRLE, then a segment of 11 where 10 are left.
Bytes tooWide() {
  Bytes frame(size_t(40) * 16 * 4);
  support::Deflater zlib;
  JrleBuilder b(plat::Rect(0, 0, 40, 16), &frame, 40, &zlib);
  b.zrle(30);
  b.header(11, 1);
  return b.data;
}

Bytes jpegOneRowShort() {
  JrleBuilder b(plat::Rect(0, 0, 40, 16), nullptr, 40, nullptr);
  b.header(40, 0);
  jpegtest::JpegSpec spec;
  spec.width = 40;
  spec.height = 15;
  const Bytes jpeg = jpegtest::makeJpeg(spec);
  b.data.insert(b.data.end(), jpeg.begin(), jpeg.end());
  return b.data;
}

// Every case is a 40x16 rectangle.
const HostileCase kHostile[] = {
    {"segment type 2", typeTwo, pf(), "RFB protocol error: JRLE: invalid type 2", 3},
    // Cut short it would misplace the ZRLE tiles.
    {"segment wider than the rest of its strip", tooWide, pf(),
     "RFB protocol error: JRLE: segment of width 11 exceeds the 10 pixels left in its strip",
     static_cast<int64_t>(tooWide().size())},
    {"JPEG segment one row short", jpegOneRowShort, pf(),
     "RFB protocol error: bad jpeg header 40x15 colorspace 2 components 3", -1},
    // No ZRLE pixel form: refused before anything is read.
    {"24 bits per pixel", typeTwo, rfb::PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0),
     "RFB protocol error: JRLE: unsupported bits per pixel 24", 0},
};

// Each ends in its error; after an error in a segment header the decoder
// starts the next rectangle afresh.
TEST(JrleDecoderTest, RefusesMalformedSegments) {
  for (const HostileCase& c : kHostile) {
    SCOPED_TRACE(c.name);
    support::ScriptedInStream in;
    support::DecoderOnlyReader reader(&in);
    support::FrameRenderer frame(pf(), 40, 32);
    rfb::Decoder* decoder = reader.getDecoder(kJRLE);
    ASSERT_NE(dynamic_cast<rfb::JrleDecoder*>(decoder), nullptr);
    in.arrive(c.data());
    try {
      decoder->readRect(plat::Rect(0, 0, 40, 16), &in, &frame, c.format);
      ADD_FAILURE() << "no error";
    } catch (const rfb::ProtocolError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    if (c.readBefore >= 0) {
      EXPECT_EQ(in.pos(), c.readBefore);
    }
  }

  // After a bad header: a good rectangle decodes.
  support::ScriptedInStream in;
  support::DecoderOnlyReader reader(&in);
  support::FrameRenderer frame(pf(), 40, 32);
  rfb::Decoder* decoder = reader.getDecoder(kJRLE);
  in.arrive(typeTwo());
  EXPECT_THROW(decoder->readRect(plat::Rect(0, 0, 40, 16), &in, &frame, pf()), rfb::ProtocolError);
  Bytes expected(size_t(40) * 32 * 4);
  support::Deflater zlib;
  JrleBuilder good(plat::Rect(0, 16, 40, 32), &expected, 40, &zlib);
  good.zrle(40);
  support::ScriptedInStream fresh;
  fresh.arrive(good.data);
  support::FrameRenderer frame2(pf(), 40, 32);
  ASSERT_TRUE(decoder->readRect(plat::Rect(0, 16, 40, 32), &fresh, &frame2, pf()));
  EXPECT_EQ(frame2.bytes(), expected);
}

}  // namespace

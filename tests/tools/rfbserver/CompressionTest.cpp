// Zlib, ZRLE, JPEG and JRLE payloads decoded with zlib and libjpeg
// themselves back to the source pixels, and the zlib streams continuing (or
// not) across rectangles as the client's decoders expect.
#include <gtest/gtest.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "Inflater.h"
#include "TestBytes.h"
#include "rfbserver/ServerSession.h"

namespace rfbserver {
namespace {

using rfbtest::B;
using rfbtest::Inflater;
using rfbtest::Bytes;
using rfbtest::dump;

// Reads four bytes as a big-endian unsigned value, as the wire's length fields are sent; {0, 0, 1,
// 2} gives 258.
uint32_t be32(const uint8_t* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
// Two-byte big-endian read, used for JRLE segment widths: {0, 60} gives 60.
uint32_t be16(const uint8_t* b) {
  return (uint32_t{b[0]} << 8) | b[1];
}

// What decodeJpeg recovers. ok stays false, with zero sizes and no pixels, when libjpeg reports an
// error.
struct Decoded {
  int width = 0, height = 0, components = 0;
  Bytes pixels;  // components bytes per pixel
  bool ok = false;
};

// libjpeg's error manager with a jump target beside it. jumpOut finds it through client_data, so
// client_data must point here before any call that can fail.
struct JpegErrorJump {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which ends the process, with a jump back to decodeJpeg's
// setjmp.
void jumpOut(j_common_ptr cinfo) {
  std::longjmp(static_cast<JpegErrorJump*>(cinfo->client_data)->jump, 1);
}

// Decodes a whole JPEG from memory with libjpeg, one scanline at a time, into a packed buffer.
Decoded decodeJpeg(const uint8_t* data, size_t n) {
  Decoded d;
  jpeg_decompress_struct cinfo{};
  JpegErrorJump err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jumpOut;
  cinfo.client_data = &err;
  jpeg_create_decompress(&cinfo);
  // setjmp sits after jpeg_create_decompress and before the first call that can fail. On a jump
  // the struct is freed and a fresh not-ok result returned, dropping whatever d held.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return Decoded{};
  }
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(n));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  d.width = static_cast<int>(cinfo.output_width);
  d.height = static_cast<int>(cinfo.output_height);
  d.components = cinfo.output_components;
  d.pixels.resize(static_cast<size_t>(d.width) * d.height * d.components);
  while (cinfo.output_scanline < cinfo.output_height) {
    // A row is width * components bytes, so scanline 2 of a 16-wide RGB image starts at byte 96.
    JSAMPROW row = d.pixels.data() + cinfo.output_scanline * d.width * d.components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  d.ok = true;
  return d;
}

// Length of the JPEG image at data: up to and including its end-of-image
// marker (entropy-coded data never holds FF D9).
size_t jpegLength(const uint8_t* data, size_t n) {
  // Starts at 2 to step over the FF D8 start-of-image marker. A result of 0 means no end marker
  // was found.
  for (size_t i = 2; i + 1 < n; ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xD9) return i + 2;
  return 0;
}

// An update header is 4 bytes and each rectangle header 12 (position, size, encoding number), so
// the first payload starts at byte 16.
constexpr size_t kUpdateHeader = 4;
constexpr size_t kRectHeader = 12;

// Returns a heap session the caller owns (the tests wrap it in unique_ptr), whose framebuffer was
// set to image by a one-step script, so buildUpdate encodes from it.
ServerSession* sessionWith(MemoryTransport* t, const Image& image,
                           const PixelFormat& pf = PixelFormat::rgb888()) {
  ServerConfig c;
  c.pixelFormat = pf;
  auto* s = new ServerSession(c, t, t);
  s->run({step::SetImage{image}});
  return s;
}

Image gradient(int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.set(x, y, rgb(x * 255 / w, y * 255 / h, (x + y) % 256));
  return img;
}

// The expected Raw payload: each pixel of r translated and appended in pf's wire form.
Bytes rawPixels(const Image& image, const Rect& r, const PixelFormat& pf) {
  WireBuffer b;
  PixelTranslator tr(pf, nullptr);
  for (uint32_t p : tr.pixels(image, r)) appendPixel(b, pf, p);
  return b.bytes();
}

TEST(CompressionTest, ZlibRectanglesInflateToRawPixelsOnOneStream) {
  const Image img = gradient(40, 30);
  MemoryTransport t;
  std::unique_ptr<ServerSession> s(sessionWith(&t, img, PixelFormat::rgb565(true)));
  Inflater inflater;
  // One Inflater for both rectangles. The second inflates only because the session's zlib stream
  // carries on from the first.
  for (const Rect& r : {Rect{0, 0, 40, 30}, Rect{5, 7, 20, 3}}) {
    Bytes u = s->buildUpdate({RectSpec::pixels(encoding::kZlib, r)});
    const uint8_t* data = u.data() + kUpdateHeader + kRectHeader;
    const uint32_t length = be32(data);
    // A Zlib payload is a 4-byte length then that many bytes, so the update is 4 + 12 + 4 + length
    // with nothing after.
    ASSERT_EQ(u.size(), kUpdateHeader + kRectHeader + 4 + length);
    int rc = 0;
    EXPECT_EQ(inflater.inflateAll(data + 4, length, &rc),
              rawPixels(img, r, PixelFormat::rgb565(true)));
    EXPECT_EQ(rc, Z_OK);  // the stream is flushed, never finished
  }
}

TEST(CompressionTest, FramedStreamsDropTheLengthExceptInJrle) {
  const Image img(4, 4, rgb(1, 2, 3));
  const PixelTranslator tr(PixelFormat::rgb888(), nullptr);
  RectEncoder enc;
  enc.setFramedStream(true);
  for (int32_t e : {encoding::kZlib, encoding::kZRLE}) {
    SCOPED_TRACE(e);
    WireBuffer out;
    enc.encode(e, img, Rect{0, 0, 4, 4}, tr, EncodeOptions{}, out);
    EXPECT_EQ(out.bytes()[0], 0x78);  // zlib data straight away
  }
  WireBuffer jrle;
  EncodeOptions o;
  // One segment 4 wide of type 1, the type the JRLE test below finds for ZRLE segments, so it
  // carries a zlib length.
  o.jrleSegments = {{4, 1}};
  enc.encode(encoding::kJRLE, img, Rect{0, 0, 4, 4}, tr, o, jrle);
  ASSERT_GT(jrle.size(), 7u);
  EXPECT_EQ(be32(&jrle.bytes()[3]), jrle.size() - 7);  // width, type, then the length
}

TEST(CompressionTest, ZrleInflatesToItsTiles) {
  // 65 x 1 of red: a solid 64 x 1 tile, then a 1 x 1 tile reusing it; red
  // as a 3-byte compact pixel.
  MemoryTransport t;
  std::unique_ptr<ServerSession> s(sessionWith(&t, Image(65, 1, rgb(255, 0, 0))));
  Bytes u = s->buildUpdate({RectSpec::pixels(encoding::kZRLE, Rect{0, 0, 65, 1})});
  const uint8_t* data = u.data() + kUpdateHeader + kRectHeader;
  ASSERT_EQ(u.size(), kUpdateHeader + kRectHeader + 4 + be32(data));
  Inflater inflater;
  // The whole inflated stream: the solid tile is subencoding 1 and three pixel bytes, and the
  // second tile the single byte 127.
  EXPECT_EQ(dump(inflater.inflateAll(data + 4, be32(data))), dump(B()({1, 0, 0, 0xFF})({127})));
}

// TRLE has no length or zlib wrapping, so for one 16 x 16 tile ZRLE's inflated bytes must equal
// TRLE's payload in each of three pixel formats. Two sessions keep the encoders' state apart.
TEST(CompressionTest, ZrleTileBytesEqualTrleForOneTile) {
  const Image img = gradient(16, 16);
  const Rect r{0, 0, 16, 16};
  for (const PixelFormat& pf :
       {PixelFormat::rgb888(), PixelFormat::rgb565(false), PixelFormat::rgb332()}) {
    SCOPED_TRACE(pf.describe());
    MemoryTransport t1, t2;
    std::unique_ptr<ServerSession> a(sessionWith(&t1, img, pf));
    std::unique_ptr<ServerSession> b(sessionWith(&t2, img, pf));
    Bytes trle = a->buildUpdate({RectSpec::pixels(encoding::kTRLE, r)});
    Bytes zrle = b->buildUpdate({RectSpec::pixels(encoding::kZRLE, r)});
    const uint8_t* z = zrle.data() + kUpdateHeader + kRectHeader;
    Inflater inflater;
    EXPECT_EQ(inflater.inflateAll(z + 4, be32(z)),
              Bytes(trle.begin() + kUpdateHeader + kRectHeader, trle.end()));
  }
}

TEST(CompressionTest, AlphaCursorContinuesItsInnerEncodingsStream) {
  const Image img = gradient(20, 20);
  MemoryTransport t;
  std::unique_ptr<ServerSession> s(sessionWith(&t, img));
  Bytes first = s->buildUpdate({RectSpec::pixels(encoding::kZRLE, Rect{0, 0, 20, 20})});
  Image cursor(3, 2, rgb(10, 20, 30, 200));
  Bytes second = s->buildUpdate({RectSpec::alphaCursor(cursor, 0, 0, encoding::kZRLE)});
  const uint8_t* z1 = first.data() + kUpdateHeader + kRectHeader;
  const uint8_t* c = second.data() + kUpdateHeader + kRectHeader;
  // The alpha cursor payload opens with its inner encoding's number, then a ZRLE payload of its
  // own length.
  EXPECT_EQ(be32(c), static_cast<uint32_t>(encoding::kZRLE));
  const uint8_t* z2 = c + 4;

  Inflater connection;
  // Feeding in the first rectangle's data brings this inflater to where the session's stream
  // stood.
  connection.inflateAll(z1 + 4, be32(z1));
  int rc = 0;
  // One 3 x 2 tile of 4-byte pixels, premultiplied (8, 16, 24, 200): solid.
  EXPECT_EQ(dump(connection.inflateAll(z2 + 4, be32(z2), &rc)), dump(B()({1, 8, 16, 24, 200})));
  EXPECT_EQ(rc, Z_OK);
  Inflater fresh;  // without the first rectangle the data makes no sense
  fresh.inflateAll(z2 + 4, be32(z2), &rc);
  EXPECT_NE(rc, Z_OK);
}

TEST(CompressionTest, JpegDecodesBackToTheSourcePixels) {
  Image img(16, 16);
  // Four flat 8 x 8 quadrants, so with quality 100 and full chroma each channel is expected within
  // 2 of its source.
  img.fill(Rect{0, 0, 8, 8}, rgb(200, 30, 30));
  img.fill(Rect{8, 0, 8, 8}, rgb(30, 200, 30));
  img.fill(Rect{0, 8, 8, 8}, rgb(30, 30, 200));
  img.fill(Rect{8, 8, 8, 8}, rgb(220, 220, 220));
  MemoryTransport t;
  // The client's pixel format does not matter for JPEG.
  std::unique_ptr<ServerSession> s(sessionWith(&t, img, PixelFormat::rgb332()));
  EncodeOptions o;
  o.jpeg.quality = 100;
  o.jpeg.fullChroma = true;
  Bytes u = s->buildUpdate({RectSpec::pixels(encoding::kJPEG, Rect{0, 0, 16, 16}, o)});
  const uint8_t* data = u.data() + kUpdateHeader + kRectHeader;
  const size_t n = u.size() - kUpdateHeader - kRectHeader;
  // Nothing before the start-of-image or after the end-of-image marker.
  ASSERT_EQ(jpegLength(data, n), n);
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[1], 0xD8);
  Decoded d = decodeJpeg(data, n);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, 16);
  EXPECT_EQ(d.height, 16);
  ASSERT_EQ(d.components, 3);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Rows of 16 RGB pixels: pixel (x, y) starts at byte (y * 16 + x) * 3.
      const uint8_t* p = &d.pixels[(static_cast<size_t>(y) * 16 + x) * 3];
      const uint32_t c = img.at(x, y);
      EXPECT_NEAR(p[0], redOf(c), 2) << x << "," << y;
      EXPECT_NEAR(p[1], greenOf(c), 2) << x << "," << y;
      EXPECT_NEAR(p[2], blueOf(c), 2) << x << "," << y;
    }
  }
}

TEST(CompressionTest, JpegLibraryErrorsAreReportedAndTheCompressorReused) {
  JpegCompressor jpeg;
  const Image wide(65501, 1);  // beyond the format's 65500 pixels
  // The library error must come back as an exception, and the same compressor must then still
  // encode a small image.
  EXPECT_THROW(jpeg.compress(wide, Rect{0, 0, 65501, 1}, JpegOptions{}), std::runtime_error);
  const Image small(8, 8, rgb(9, 9, 9));
  std::vector<uint8_t> ok = jpeg.compress(small, Rect{0, 0, 8, 8}, JpegOptions{});
  EXPECT_TRUE(decodeJpeg(ok.data(), ok.size()).ok);
}

TEST(CompressionTest, GrayscaleJpegOnDemandHasOneComponent) {
  MemoryTransport t;
  std::unique_ptr<ServerSession> s(sessionWith(&t, gradient(8, 8)));
  EncodeOptions o;
  o.jpeg.grayscale = true;
  Bytes u = s->buildUpdate({RectSpec::pixels(encoding::kJPEG, Rect{0, 0, 8, 8}, o)});
  // 16 is kUpdateHeader + kRectHeader; the JPEG follows them directly.
  Decoded d = decodeJpeg(u.data() + 16, u.size() - 16);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.components, 1);
}

TEST(CompressionTest, JrleStripsAndSegmentsDecode) {
  // 100 x 40: a photo-like left part, a flat right part.
  Image img = gradient(100, 40);
  img.fill(Rect{60, 0, 40, 40}, rgb(10, 120, 240));
  img.fill(Rect{70, 10, 5, 25}, rgb(250, 250, 0));
  MemoryTransport t;
  std::unique_ptr<ServerSession> s(sessionWith(&t, img));
  // A ZRLE rectangle first: JRLE's ZRLE segments must not continue its stream.
  s->buildUpdate({RectSpec::pixels(encoding::kZRLE, Rect{0, 0, 10, 10})});
  EncodeOptions o;
  // Asks for a 60-wide segment of type 0; the test finds the remaining 40 columns sent as a type 1
  // segment per strip.
  o.jrleSegments = {{60, 0}};
  Bytes u = s->buildUpdate({RectSpec::pixels(encoding::kJRLE, Rect{0, 0, 100, 40}, o)});

  const PixelFormat pf = PixelFormat::rgb888();
  const CompactPixel cp(pf, CompactPixelRule::MaskFit);
  const PixelTranslator tr(pf, nullptr);
  TrleEncoder expectedTiles(64);
  Inflater jrleStream;
  size_t at = kUpdateHeader + kRectHeader;
  // Strips are 16 rows high, so 40 rows give strips at 0, 16 and 32, the last one 8 high.
  for (int top : {0, 16, 32}) {
    SCOPED_TRACE(top);
    const int h = top == 32 ? 8 : 16;
    ASSERT_LE(at + 3, u.size());
    EXPECT_EQ(be16(&u[at]), 60u);
    EXPECT_EQ(u[at + 2], 0);  // JPEG
    at += 3;
    // A JPEG segment carries no length: a 2-byte width, a type byte, then the image, whose end is
    // found by its marker.
    const size_t jl = jpegLength(&u[at], u.size() - at);
    ASSERT_GT(jl, 0u);
    Decoded d = decodeJpeg(&u[at], jl);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 60);
    EXPECT_EQ(d.height, h);
    at += jl;
    EXPECT_EQ(be16(&u[at]), 40u);
    EXPECT_EQ(u[at + 2], 1);  // ZRLE, chosen for its few colours
    // A ZRLE segment is a width, a type and a 4-byte length, 7 bytes in all, before its zlib data.
    const uint32_t zl = be32(&u[at + 3]);
    at += 7;
    if (top == 0) {
      EXPECT_EQ(u[at], 0x78);  // a zlib stream of its own starts here
    }
    WireBuffer want;
    const Rect seg{60, top, 40, h};
    // Each strip's ZRLE segment must inflate to what a 64-wide TrleEncoder makes of the same 40 x
    // h area. All three strips share one stream, separate from the earlier ZRLE rectangle's.
    expectedTiles.encodeRect(tr.pixels(img, seg), seg.w, seg.h, cp, {}, want);
    EXPECT_EQ(jrleStream.inflateAll(&u[at], zl), want.bytes());
    at += zl;
  }
  // The third strip ends the payload exactly.
  EXPECT_EQ(at, u.size());
}

}  // namespace
}  // namespace rfbserver

// TRLE and ZRLE decoding: every tile form in every pixel variant against the
// test server's encoder, in both dialects, whatever pieces the input arrives
// in; what lasts from one rectangle to the next (palette, zlib dictionary);
// and hostile tile data.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/InStreamV4.h"
#include "rfb/EncodingNames.h"
#include "rfb/Exceptions.h"
#include "rfb/decoders/TRLEDecoder.h"
#include "rfb/decoders/ZRLEDecoder.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfbserver/Deflater.h"
#include "rfbserver/Image.h"
#include "rfbserver/PixelFormat.h"
#include "rfbserver/TrleEncoder.h"
#include "rfbserver/WireBuffer.h"
#include "support/pixels/SimdLevels.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rdr/Splits.h"
#include "support/rfb/DecoderHarness.h"
#include "support/rfb/ProtocolHarness.h"

namespace {

namespace srv = rfbserver;
using rfb::PixelFormat;
using rfb::TRLEDecoder;
using support::Bytes;
using support::DecodeJob;
using support::DecodeResult;
using Kinds = std::vector<srv::TrleTile>;

const int kTRLE = rfb::encodingTRLE;
const int kZRLE = rfb::encodingZRLE;

// ---------------------------------------------------------------------------
// Formats

srv::PixelFormat serverFormat(const PixelFormat& pf) {
  srv::PixelFormat s;
  s.bpp = pf.bpp;
  s.depth = pf.depth;
  s.bigEndian = pf.bigEndian;
  s.trueColour = pf.trueColour;
  s.redMax = pf.redMax;
  s.greenMax = pf.greenMax;
  s.blueMax = pf.blueMax;
  s.redShift = pf.redShift;
  s.greenShift = pf.greenShift;
  s.blueShift = pf.blueShift;
  s.alphaMax = pf.alphaMax;
  s.alphaShift = pf.alphaShift;
  return s;
}

PixelFormat trueColour32(int depth, bool bigEndian, int r, int g, int b, int alphaShift = 0,
                         int alphaMax = 0) {
  return PixelFormat(32, depth, bigEndian, true, 255, 255, 255, r, g, b, alphaShift, alphaMax);
}

PixelFormat colourMap(int bpp, bool bigEndian) {
  return PixelFormat(bpp, 8, bigEndian, false, 0, 0, 0, 0, 0, 0);
}

struct FormatCase {
  const char* name;
  PixelFormat pf;
  TRLEDecoder::PixelVariant v3;  // 3.x dialect
  TRLEDecoder::PixelVariant v4;  // 4.x dialect
  bool serverMaskFitAgrees;      // the test server's 4.x rule sends what v4 reads
};

const FormatCase kFormats[] = {
    {"colour map 8", colourMap(8, false), TRLEDecoder::kPixel8, TRLEDecoder::kPixel8, true},
    {"bgr233", PixelFormat(), TRLEDecoder::kPixel8, TRLEDecoder::kPixel8, true},
    {"rgb565 little-endian", PixelFormat(16, 16, false, true, 31, 63, 31, 11, 5, 0),
     TRLEDecoder::kPixel16, TRLEDecoder::kPixel16, true},
    {"rgb565 big-endian", PixelFormat(16, 16, true, true, 31, 63, 31, 11, 5, 0),
     TRLEDecoder::kPixel16, TRLEDecoder::kPixel16, true},
    {"low three bytes little-endian", trueColour32(24, false, 16, 8, 0), TRLEDecoder::kPixel24A,
     TRLEDecoder::kPixel24A, true},
    {"low three bytes big-endian", trueColour32(24, true, 16, 8, 0), TRLEDecoder::kPixel24B,
     TRLEDecoder::kPixel24B, true},
    {"high three bytes little-endian", trueColour32(24, false, 8, 16, 24), TRLEDecoder::kPixel24B,
     TRLEDecoder::kPixel24B, true},
    {"high three bytes big-endian", trueColour32(24, true, 8, 16, 24), TRLEDecoder::kPixel24A,
     TRLEDecoder::kPixel24A, true},
    {"alpha in the high byte", trueColour32(32, false, 0, 8, 16, 24, 255), TRLEDecoder::kPixel32,
     TRLEDecoder::kPixel32, true},
    {"depth 32 without alpha", trueColour32(32, false, 16, 8, 0), TRLEDecoder::kPixel32,
     TRLEDecoder::kPixel24A, true},
    {"depth 32 without alpha big-endian", trueColour32(32, true, 16, 8, 0), TRLEDecoder::kPixel32,
     TRLEDecoder::kPixel24B, true},
    {"colour map 32 little-endian", colourMap(32, false), TRLEDecoder::kPixel32,
     TRLEDecoder::kPixel24A, true},
    // The server's mask rule drops the byte holding the index here.
    {"colour map 32 big-endian", colourMap(32, true), TRLEDecoder::kPixel32, TRLEDecoder::kPixel24B,
     false},
};

int compactBytes(TRLEDecoder::PixelVariant v) {
  switch (v) {
    case TRLEDecoder::kPixel8:
      return 1;
    case TRLEDecoder::kPixel16:
      return 2;
    case TRLEDecoder::kPixel24A:
    case TRLEDecoder::kPixel24B:
      return 3;
    case TRLEDecoder::kPixel32:
      break;
  }
  return 4;
}

TEST(RleCompactPixels, EachDialectChoosesTheFormOfItsRule) {
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.v3, TRLEDecoder::pixelVariant(c.pf, false));
    EXPECT_EQ(c.v4, TRLEDecoder::pixelVariant(c.pf, true));
    // The test server, written apart from the client, agrees on the size.
    const srv::PixelFormat s = serverFormat(c.pf);
    EXPECT_EQ(compactBytes(c.v3), srv::CompactPixel(s, srv::CompactPixelRule::Published).size());
    if (c.serverMaskFitAgrees) {
      EXPECT_EQ(compactBytes(c.v4), srv::CompactPixel(s, srv::CompactPixelRule::MaskFit).size());
    }
  }
}

TEST(RleCompactPixels, PixelSizesWithoutACompactFormAreProtocolErrors) {
  const PixelFormat pf24(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  EXPECT_THROW(TRLEDecoder::pixelVariant(pf24, false), rfb::ProtocolError);
  EXPECT_THROW(TRLEDecoder::pixelVariant(pf24, true), rfb::ProtocolError);
}

// ---------------------------------------------------------------------------
// Images and the server's encoding of them

// Colours that stay distinct in every format under test: points of the
// 3-3-2 colour cube, which the server's default colour map holds exactly.
uint32_t cubeColour(int i) {
  i &= 0xFF;
  return srv::rgb(((i >> 5) * 255 + 3) / 7, (((i >> 2) & 7) * 255 + 3) / 7, (i & 3) * 85);
}
uint32_t paletteColour(int i) {
  return cubeColour(i * 37 + 11);
}

// k colours in a pattern that puts all of them in every tile part at least
// 2 x 2 pixels; k == 1 is a flat colour.
srv::Image patterned(int w, int h, int k, int colourOffset = 0) {
  srv::Image image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.set(x, y, paletteColour((x * 7 + y * 3) % k + colourOffset));
  return image;
}

// Screen-like content: flat areas, 2-, 3-, 5- and 20-colour patterns, long
// runs, a gradient and noise in 16-pixel bands, so that the server's choice
// lands on every tile form.
srv::Image desktop(int w, int h) {
  srv::Image image(w, h);
  uint32_t noise = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c;
      switch ((x / 16 + y / 32) % 8) {
        case 0:
          c = paletteColour(1);
          break;
        case 1:
          c = (x * 3 + y * 5) % 7 < 2 ? paletteColour(2) : paletteColour(3);
          break;
        case 2:
          c = paletteColour((x + 2 * y) % 3 + 4);
          break;
        case 3:
          c = paletteColour((x * x + y) % 5 + 8);
          break;
        case 4:
          c = paletteColour((x * 7 + y * 3) % 20 + 16);
          break;
        case 5:
          c = paletteColour((y / 3) % 4 + 40);
          break;
        case 6:
          c = srv::rgb((x * 3) & 255, (y * 5) & 255, (x * y) & 255);
          break;
        default:
          noise = noise * 1103515245u + 12345u;
          c = noise >> 8;
          break;
      }
      image.set(x, y, c);
    }
  return image;
}

plat::Rect toRect(const srv::Rect& r) {
  return plat::Rect::fromXYWH(r.x, r.y, r.w, r.h);
}

// The test server's side of one connection: its TRLE and ZRLE encoders and
// ZRLE's zlib stream last across rectangles, as the decoder's state does.
class ServerSide {
 public:
  ServerSide(const PixelFormat& pf, bool version4)
      : pf_(serverFormat(pf)),
        compact_(pf_, version4 ? srv::CompactPixelRule::MaskFit : srv::CompactPixelRule::Published),
        translator_(pf_, &map_),
        framed_(version4) {}

  // One rectangle's data: TRLE tiles, or ZRLE's compressed tiles after a
  // U32 length (none on a 4.x framed stream unless lengthAlways).
  Bytes encode(int encoding, const srv::Image& image, const srv::Rect& r, const Kinds& kinds = {},
               bool lengthAlways = false) {
    srv::WireBuffer tiles;
    const std::vector<uint32_t> px = translator_.pixels(image, r);
    if (encoding == kTRLE) {
      trle_.encodeRect(px, r.w, r.h, compact_, kinds, tiles);
      return tiles.bytes();
    }
    zrle_.encodeRect(px, r.w, r.h, compact_, kinds, tiles);
    lastTiles = tiles.bytes();
    return compressed(tiles.bytes(), lengthAlways);
  }

  // ZRLE framing of `plain` as the next piece of the zlib stream.
  Bytes compressed(const Bytes& plain, bool lengthAlways = false) {
    const Bytes z = deflater_.compress(plain);
    srv::WireBuffer out;
    if (!framed_ || lengthAlways) out.u32(static_cast<uint32_t>(z.size()));
    out.append(z);
    return out.bytes();
  }

  // The frame the client should hold once r is drawn: each pixel's wire bytes.
  void draw(const srv::Image& image, const srv::Rect& r, Bytes& frame, int frameWidth) const {
    const size_t bpp = static_cast<size_t>(pf_.bytesPerPixel());
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        srv::WireBuffer one;
        srv::appendPixel(one, pf_, translator_.pixel(image.at(x, y)));
        memcpy(&frame[(static_cast<size_t>(y) * frameWidth + x) * bpp], one.bytes().data(), bpp);
      }
  }

  // Both encoders in the palette-edge mode, and what it has sent.
  void usePaletteEdges() {
    trle_.setPaletteEdges(true);
    zrle_.setPaletteEdges(true);
  }
  srv::PaletteEdgeCounts edgeCounts() const {
    const srv::TrleEncoder& used = trle_.paletteEdgeCounts().reuseBeforePalette > 0 ? trle_ : zrle_;
    return used.paletteEdgeCounts();
  }

  Bytes lastTiles;  // the inflated form of the last ZRLE rectangle

 private:
  const srv::PixelFormat pf_;
  const srv::CompactPixel compact_;
  srv::ColourMap map_;
  const srv::PixelTranslator translator_;
  const bool framed_;
  srv::TrleEncoder trle_{16};
  srv::TrleEncoder zrle_{64};
  srv::Deflater deflater_;
};

// ---------------------------------------------------------------------------
// Decoding in the 4.x dialect: each rectangle is one framed message

// The messages cut into frames of at most frameSize bytes.
Bytes framedMessages(const std::vector<Bytes>& messages, size_t frameSize) {
  std::vector<Bytes> framedOnes;
  for (const Bytes& m : messages) framedOnes.push_back(support::framed(m, frameSize));
  return support::concat(framedOnes);
}

// Decodes job.rects, each from its own message of `messages`, as the 4.x
// reader does. lengthAlways decodes ZRLE with the decoder JRLE embeds.
DecodeResult decodeFramed(const DecodeJob& job, const Bytes& wire, const support::Plan& plan,
                          bool lengthAlways = false) {
  support::ScriptedInStream in;
  support::DecoderOnlyReader reader(&in);
  reader.getHandler()->cp.setVersion(4, 0);
  rdr::InStreamV4 framed(&in);
  support::FrameRenderer frame(job.pf, job.frameWidth, job.frameHeight);
  std::unique_ptr<rfb::Decoder> own;
  rfb::Decoder* decoder = reader.getDecoder(job.encoding);
  if (lengthAlways) {
    own.reset(new rfb::ZRLEDecoder(&reader, true, 64));
    decoder = own.get();
  }
  size_t next = 0;
  DecodeResult result;
  result.complete = support::feedInChunks(in, wire, plan, [&](rdr::InStream&) {
    while (next < job.rects.size()) {
      framed.startMsg();
      if (!decoder->readRect(job.rects[next], &framed, &frame, job.pf)) return false;
      framed.endMsg();  // throws when the decoder left data in the message
      ++next;
    }
    return true;
  });
  result.pixels = frame.bytes();
  result.calls = frame.calls();
  return result;
}

std::vector<support::Plan> plansFor(size_t length, size_t maxExhaustive) {
  return length <= maxExhaustive ? support::everySplit(length)
                                 : support::randomSplits(length, 48, 777, 1460);
}

// One connection's worth of rectangles of one encoding, format and dialect,
// with the frame the client should end with.
struct Scenario {
  DecodeJob job;
  std::vector<Bytes> messages;  // each rectangle's data
  Bytes expected;
  bool version4 = false;
  bool lengthAlways = false;
  size_t frameSize = 32767;  // 4.x frames

  Scenario(int encoding, const PixelFormat& pf, int width, int height, bool v4)
      : job{encoding, pf, width, height, {}, {}},
        expected(static_cast<size_t>(width) * height * (pf.bpp / 8)),
        version4(v4) {}

  void add(ServerSide& server, const srv::Image& image, const srv::Rect& r,
           const Kinds& kinds = {}) {
    Bytes data = server.encode(job.encoding, image, r, kinds, lengthAlways);
    job.rects.push_back(toRect(r));
    job.data.insert(job.data.end(), data.begin(), data.end());
    messages.push_back(data);
    server.draw(image, r, expected, job.frameWidth);
  }

  Bytes wire() const { return version4 ? framedMessages(messages, frameSize) : job.data; }

  DecodeResult decode(const support::Plan& plan) const {
    return version4 ? decodeFramed(job, wire(), plan, lengthAlways)
                    : support::decodeWith(job, plan);
  }

  // Pixel-exact when whole, and the same arriving in pieces of 1, 3 and
  // 1460 bytes.
  void checkInPieces() const {
    const Bytes bytes = wire();
    const DecodeResult whole = decode({bytes.size()});
    ASSERT_TRUE(whole.complete);
    ASSERT_EQ(expected, whole.pixels);
    for (size_t piece : {size_t{1}, size_t{3}, size_t{1460}}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      support::Plan plan(bytes.size() / piece, piece);
      if (bytes.size() % piece) plan.push_back(bytes.size() % piece);
      ASSERT_EQ(whole, decode(plan));
    }
  }

  // Pixel-exact when whole, and the same for every split (random ones
  // above maxExhaustive bytes).
  void check(size_t maxExhaustive = 4096) const {
    const Bytes bytes = wire();
    const std::vector<support::Plan> plans = plansFor(bytes.size(), maxExhaustive);
    const DecodeResult whole = decode(plans.front());
    ASSERT_TRUE(whole.complete);
    ASSERT_EQ(expected, whole.pixels);
    for (size_t i = 1; i < plans.size(); ++i) {
      SCOPED_TRACE("arrivals " + support::describe(plans[i]));
      ASSERT_EQ(whole, decode(plans[i]));
    }
  }
};

struct Connection {
  int encoding;
  bool version4;
};
const Connection kConnections[] = {{kTRLE, false}, {kZRLE, false}, {kTRLE, true}, {kZRLE, true}};

std::string describe(const FormatCase& f, const Connection& c) {
  return std::string(c.encoding == kTRLE ? "TRLE " : "ZRLE ") + (c.version4 ? "4.x " : "3.x ") +
         f.name;
}

bool serverSpeaks(const FormatCase& f, const Connection& c) {
  return !c.version4 || f.serverMaskFitAgrees;
}

// Every tile form, forced, in every format: palette tiles and their reuse
// within and across rectangles, raw and run tiles between them, solid
// tiles and their reuse, and 8-bit indices for a 20-colour palette.
TEST(RleDecoders, EveryTileFormInEveryFormatMatchesTheServer) {
  using T = srv::TrleTile;
  for (const Connection& conn : kConnections) {
    for (const FormatCase& f : kFormats) {
      if (!serverSpeaks(f, conn)) continue;
      SCOPED_TRACE(describe(f, conn));
      const int tile = conn.encoding == kTRLE ? 16 : 64;
      // Rectangles with partial tiles at the right and bottom edges.
      const int w = tile * 2 + 5;
      const int h = tile + 3;
      Scenario s(conn.encoding, f.pf, w, h * 3 + 4, conn.version4);
      ServerSide server(f.pf, conn.version4);
      const srv::Image three = patterned(w, s.job.frameHeight, 3);
      const srv::Image flat = patterned(w, s.job.frameHeight, 1, 5);
      const srv::Image twenty = patterned(w, s.job.frameHeight, 20, 30);
      // Whole tiles only: each holds all 20 colours, so the palette can be reused.
      s.add(server, three, {0, 0, w, h},
            {T::PackedPalette, T::ReusedPackedPalette, T::Raw, T::ReusedPaletteRle, T::PlainRle,
             T::PaletteRle});
      // The kept palette carries over into the next rectangle.
      s.add(server, three, {0, h, w, 2}, {T::ReusedPaletteRle, T::ReusedPackedPalette});
      s.add(server, flat, {0, h + 2, w, h},
            {T::Solid, T::ReusedPackedPalette, T::Raw, T::ReusedPaletteRle, T::PlainRle});
      s.add(server, twenty, {0, 2 * h + 2, 2 * tile, tile},
            {T::PackedPalette, T::ReusedPaletteRle, T::PaletteRle, T::ReusedPackedPalette});
      s.check(4096);
    }
  }
}

// The palette rules, as the test server's palette-edge mode sends them in
// every format and both dialects: 127 and 129 before any palette, a palette
// tile pointing into slots an earlier, larger palette left past its end,
// and 8-bit indices of 128 and more.
TEST(RleDecoders, PaletteEdgesMatchTheServerInEveryFormat) {
  for (const Connection& conn : kConnections) {
    for (const FormatCase& f : kFormats) {
      if (!serverSpeaks(f, conn)) continue;
      SCOPED_TRACE(describe(f, conn));
      const int tile = conn.encoding == kTRLE ? 16 : 64;
      const int w = tile * 2 + 5;
      Scenario s(conn.encoding, f.pf, w, 3 * tile + 1, conn.version4);
      ServerSide server(f.pf, conn.version4);
      server.usePaletteEdges();
      const int h = s.job.frameHeight;
      // Two tiles before any palette, then 20 colours, then eight and three
      // of them, across rectangles.
      s.add(server, desktop(w, h), {0, 0, 2 * tile, 1});
      s.add(server, patterned(w, h, 20, 30), {0, 1, 2 * tile, tile});
      s.add(server, patterned(w, h, 8, 33), {0, tile + 1, w, tile});
      s.add(server, patterned(w, h, 3, 31), {0, 2 * tile + 1, w, tile});
      s.check(0);
      const srv::PaletteEdgeCounts sent = server.edgeCounts();
      EXPECT_EQ(2, sent.reuseBeforePalette);
      EXPECT_GT(sent.indicesBeyondSize, 0);
      EXPECT_GT(sent.wrappedIndices, 0);
    }
  }
}

// Whatever the server chooses on screen-like content, over two updates
// whose second refers back into the first through the zlib dictionary.
TEST(RleDecoders, ScreenContentMatchesTheServerInEveryFormat) {
  for (const Connection& conn : kConnections) {
    for (const FormatCase& f : kFormats) {
      if (!serverSpeaks(f, conn)) continue;
      SCOPED_TRACE(describe(f, conn));
      Scenario s(conn.encoding, f.pf, 200, 140, conn.version4);
      s.frameSize = 1000;  // tiles straddle 4.x frames
      ServerSide server(f.pf, conn.version4);
      const srv::Image screen = desktop(200, 140);
      s.add(server, screen, {0, 0, 200, 70});
      s.add(server, screen, {0, 70, 200, 70});
      s.check(0);
    }
  }
}

TEST(RleDecoders, TilesStraddlingTinyFramesDecodeTheSame) {
  for (int encoding : {kTRLE, kZRLE}) {
    SCOPED_TRACE(encoding);
    const PixelFormat pf = trueColour32(24, false, 16, 8, 0);
    // Runs, a gradient, noise and a flat area: every kind of pixel data.
    Scenario s(encoding, pf, 140, 20, true);
    s.frameSize = 5;
    ServerSide server(pf, true);
    s.add(server, desktop(140, 20), {80, 0, 56, 20});
    s.check(4096);
  }
}

// Banded content for run tiles: flat bands of several rows, lone pixels
// and short runs across them; the first tile one colour (a single long run).
srv::Image banded(int w, int h, int tile) {
  srv::Image image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int c = (y / 6) % 3;
      if (x < tile && y < tile)
        c = 4;
      else if ((x * 7 + y * 3) % 23 == 0)
        c = 3;
      else if ((x / 3 + y) % 17 == 0)
        c = 5;
      image.set(x, y, paletteColour(c));
    }
  return image;
}

// Run tiles stop at the run in progress when their data runs short and
// resume there; packed tiles of each index width look their pixels up a
// nibble or a byte at a time, rows ending part-way through a byte. In every
// format and dialect, arriving in pieces of 1, 3 and 1460 bytes, they
// decode as they do whole and as the server drew them.
TEST(RleDecoders, RunAndPackedTilesInPiecesMatchWholeInEveryFormat) {
  using T = srv::TrleTile;
  struct TileCase {
    const char* name;
    Kinds kinds;
    int colours;  // 0: banded runs
  };
  const TileCase kTileCases[] = {
      {"plain and palette runs, runs of 255 and more",
       {T::PlainRle, T::PaletteRle, T::ReusedPaletteRle}, 0},
      {"1-bit indices", {T::PackedPalette, T::ReusedPackedPalette}, 2},
      {"2-bit indices", {T::PackedPalette, T::ReusedPackedPalette}, 3},
      {"4-bit indices", {T::PackedPalette, T::ReusedPackedPalette}, 16},
      {"8-bit indices", {T::PackedPalette, T::ReusedPackedPalette}, 20},
  };
  for (const TileCase& tc : kTileCases) {
    for (const Connection& conn : kConnections) {
      for (const FormatCase& f : kFormats) {
        if (!serverSpeaks(f, conn)) continue;
        SCOPED_TRACE(std::string(tc.name) + ", " + describe(f, conn));
        const int tile = conn.encoding == kTRLE ? 16 : 64;
        const int w = tile * 3 + 5;  // a part tile of 5 columns at the right
        const int h = tile + 3;
        Scenario s(conn.encoding, f.pf, w, h, conn.version4);
        s.frameSize = 700;  // tiles straddle 4.x frames too
        ServerSide server(f.pf, conn.version4);
        const srv::Image image = tc.colours ? patterned(w, h, tc.colours, 7) : banded(w, h, tile);
        s.add(server, image, {0, 0, w, h}, tc.kinds);
        s.checkInPieces();
      }
    }
  }
}

// Raw tiles of 3-byte pixels are widened by the translation's vector loop
// (none at the portable level) where the window holds them, and pixel by
// pixel across its end: at every SIMD level, in both variants and
// dialects, arriving whole and in pieces of 1, 3 and 1460 bytes, they
// decode as the server drew them.
class RleDecodersAtEverySimdLevel : public support::SimdLevelTest {};

TEST_F(RleDecodersAtEverySimdLevel, RawThreeBytePixelTilesInPiecesMatchTheServer) {
  for (const rfb::SimdLevel level : support::simdLevels()) {
    rfb::setActiveSimdLevel(level);
    for (const Connection& conn : kConnections) {
      for (const FormatCase& f : kFormats) {
        if (!serverSpeaks(f, conn) || compactBytes(conn.version4 ? f.v4 : f.v3) != 3) continue;
        SCOPED_TRACE(std::string(rfb::simdLevelName(level)) + ", " + describe(f, conn));
        const int tile = conn.encoding == kTRLE ? 16 : 64;
        const int w = tile * 2 + 5;  // a part tile of 5 columns at the right
        const int h = tile + 3;
        Scenario s(conn.encoding, f.pf, w, h, conn.version4);
        s.frameSize = 700;
        ServerSide server(f.pf, conn.version4);
        s.add(server, desktop(w, h), {0, 0, w, h}, {srv::TrleTile::Raw});
        s.checkInPieces();
      }
    }
  }
}

// The zlib stream lasts for the connection: a rectangle that repeats an
// earlier one compresses to back-references into it.
TEST(RleDecoders, ZrleKeepsTheZlibDictionaryAcrossRectangles) {
  const PixelFormat pf = trueColour32(24, false, 16, 8, 0);
  Scenario s(kZRLE, pf, 64, 64, false);
  ServerSide server(pf, false);
  srv::Image screen(64, 64);
  uint32_t seed = 99;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) screen.set(x, y, (seed = seed * 1103515245u + 12345u) >> 8);
  s.add(server, screen, {0, 0, 64, 32});
  s.add(server, screen, {0, 32, 64, 32});
  srv::Image again = screen;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) again.set(x, y + 32, screen.at(x, y));
  s.add(server, again, {0, 32, 64, 32});
  ASSERT_LT(s.messages[2].size() * 4, s.messages[0].size());
  s.check(4096);
}

// Plain runs of one pixel each in 4-byte compact pixels: the largest valid
// tile, 1 + 4096 x 5 bytes once inflated.
TEST(RleDecoders, ZrleDecodesTheLargestTile) {
  for (const PixelFormat& pf :
       {trueColour32(32, false, 0, 8, 16, 24, 255), trueColour32(32, true, 16, 8, 0)}) {
    for (bool v4 : {false, true}) {
      if (v4 && pf.alphaMax == 0) continue;  // 3 bytes in the 4.x dialect
      Scenario s(kZRLE, pf, 64, 64, v4);
      ServerSide server(pf, v4);
      srv::Image busy(64, 64);
      for (int i = 0; i < 64 * 64; ++i)
        busy.set(i % 64, i / 64, cubeColour(i % 2 ? 8 + (i / 2) % 200 : 7));
      s.add(server, busy, {0, 0, 64, 64}, {srv::TrleTile::PlainRle});
      ASSERT_EQ(20481u, server.lastTiles.size());
      s.check(4096);
    }
  }
}

// ---------------------------------------------------------------------------
// Hand-made tile data, independent of the server's encoder

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes repeat(size_t n, uint8_t b) {
  return Bytes(n, b);
}

// ZRLE's 3.x form of tile bytes: U32 length, zlib data.
Bytes zrle(support::Deflater& d, const Bytes& tiles) {
  const Bytes z = d.compress(tiles);
  Bytes out;
  support::putBE(out, z.size(), 4);
  return cat({out, z});
}

const PixelFormat kBgr233;  // 8 bits, one byte per compact pixel

DecodeJob jobFor(int encoding, const PixelFormat& pf, int w, int h, const Bytes& tiles) {
  Bytes data = tiles;
  if (encoding == kZRLE) {
    support::Deflater d;
    data = zrle(d, tiles);
  }
  return DecodeJob{encoding, pf, w, h, {plat::Rect(0, 0, w, h)}, data};
}

uint32_t at(const DecodeResult& r, int width, int x, int y) {
  return r.pixels[y * width + x];
}

// The kept palette's rules, on 4-pixel TRLE rows (each its own rectangle
// and tile) in bgr233: 127 and 129 with no palette kept are raw pixels and
// plain runs; indices pick a slot modulo 128 whatever the palette's size,
// slots past it keeping what an earlier palette put there.
struct PaletteRule {
  const char* name;
  std::vector<Bytes> rows;  // the tiles of rows 0, 1, ...
  Bytes expected;           // the last row's pixels
};

const PaletteRule kPaletteRules[] = {
    {"127 before any palette is raw", {{127, 1, 2, 3, 4}}, {1, 2, 3, 4}},
    {"129 before any palette is plain runs", {{129, 7, 2, 9, 0}}, {7, 7, 7, 9}},
    {"127 after raw and plain-run tiles only is still raw",
     {{0, 5, 5, 5, 5}, {128, 6, 3}, {127, 1, 2, 3, 4}},
     {1, 2, 3, 4}},
    {"129 after 127 with no palette is still plain runs", {{127, 1, 2, 3, 4}, {129, 8, 3}},
     {8, 8, 8, 8}},
    {"127 across rectangles after a palette reuses it", {{2, 10, 20, 0x50}, {127, 0xA0}},
     {20, 10, 20, 10}},
    {"129 after a solid tile is that colour", {{1, 33}, {129}}, {33, 33, 33, 33}},
    {"packed index past the size reads an earlier palette's slot",
     {{4, 10, 20, 30, 40, 0x1B}, {3, 11, 21, 31, 0x1B}},
     {11, 21, 31, 40}},
    {"8-bit indices are taken modulo 128",
     {cat({{17}, repeat(16, 50), {51}, {0x80, 16, 0x90, 0x8F}})},
     {50, 51, 51, 50}},
    {"palette pixel past the size", {{132, 1, 2, 3, 4, 0, 1, 2, 3}, {130, 5, 6, 3, 2, 1, 0}},
     {4, 3, 6, 5}},
    {"palette run past the size", {{132, 1, 2, 3, 4, 0x80, 3}, {130, 5, 6, 0x83, 3}},
     {4, 4, 4, 4}},
    {"reused palette run past the size", {{132, 1, 2, 3, 4, 0x80, 3}, {130, 5, 6, 0x80, 3}, {129, 0x83, 3}},
     {4, 4, 4, 4}},
    // No palette ever wrote slot 100: any pixel will do, the tile is drawn.
    {"slot no palette wrote", {{130, 5, 6, 0, 1, 100, 0xE4, 0}}, {}},
};

TEST(RleTiles, KeptPaletteRules) {
  for (const PaletteRule& c : kPaletteRules) {
    SCOPED_TRACE(c.name);
    for (int encoding : {kTRLE, kZRLE}) {
      SCOPED_TRACE(encoding);
      const int rows = static_cast<int>(c.rows.size());
      DecodeJob job{encoding, kBgr233, 4, rows, {}, {}};
      support::Deflater d;
      for (int y = 0; y < rows; ++y) {
        job.rects.push_back(plat::Rect(0, y, 4, y + 1));
        const Bytes data = encoding == kTRLE ? c.rows[y] : zrle(d, c.rows[y]);
        job.data.insert(job.data.end(), data.begin(), data.end());
      }
      const DecodeResult r = support::decodeWhole(job);
      ASSERT_TRUE(r.complete);
      ASSERT_EQ(r.pixels.size(), 4u * rows);
      if (!c.expected.empty()) {
        EXPECT_EQ(c.expected, Bytes(r.pixels.end() - 4, r.pixels.end()));
      }
      support::expectSameForEverySplit(job);
    }
  }
}

TEST(RleTiles, SolidTileThenReuseFillsBothWithTheColour) {
  for (int encoding : {kTRLE, kZRLE}) {
    const int tile = encoding == kTRLE ? 16 : 64;
    const DecodeJob job = jobFor(encoding, kBgr233, tile * 2, 3, {1, 0x2A, 127});
    const DecodeResult r = support::decodeWhole(job);
    ASSERT_TRUE(r.complete);
    const std::string size = std::to_string(tile) + "x3";
    EXPECT_EQ((std::vector<std::string>{"fill 0,0 " + size + " #42",
                                        "fill " + std::to_string(tile) + ",0 " + size + " #42"}),
              r.calls);
    support::expectSameForEverySplit(job);
  }
}

TEST(RleTiles, RawAndPlainRunTilesLeaveTheKeptPaletteAlone) {
  // Four 16x1 TRLE tiles: a 2-colour palette, raw, plain runs, reuse.
  const Bytes tiles =
      cat({{2, 0x11, 0x22, 0xA5, 0x0F}, {0}, repeat(16, 0x33), {128, 0x44, 15}, {127, 0x5A, 0xF0}});
  const DecodeJob job{kTRLE, kBgr233, 64, 1, {plat::Rect(0, 0, 64, 1)}, tiles};
  const DecodeResult r = support::decodeWhole(job);
  ASSERT_TRUE(r.complete);
  const Bytes expected = cat({{0x22, 0x11, 0x22, 0x11, 0x11, 0x22, 0x11, 0x22},
                              repeat(4, 0x11),
                              repeat(4, 0x22),
                              repeat(16, 0x33),
                              repeat(16, 0x44),
                              {0x11, 0x22, 0x11, 0x22, 0x22, 0x11, 0x22, 0x11},
                              repeat(4, 0x22),
                              repeat(4, 0x11)});
  EXPECT_EQ(expected, r.pixels);
  support::expectSameForEverySplit(job);
}

TEST(RleTiles, PackedRowsStartOnAByteAndIgnoreTheirPadding) {
  // Five 1-bit indices per row in the top bits; the low three bits are
  // padding, set here to show they are not read.
  const DecodeJob job = jobFor(kTRLE, kBgr233, 5, 2, {2, 0xAA, 0xBB, 0xB7, 0x4F});
  const DecodeResult r = support::decodeWhole(job);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ((Bytes{0xBB, 0xAA, 0xBB, 0xBB, 0xAA, 0xAA, 0xBB, 0xAA, 0xAA, 0xBB}), r.pixels);
}

TEST(RleTiles, PalettesOf17To126EntriesUseAByteAnIndex) {
  Bytes palette;
  for (int i = 0; i < 20; ++i) palette.push_back(static_cast<uint8_t>(100 + i));
  const DecodeJob job = jobFor(kZRLE, kBgr233, 4, 1, cat({{20}, palette, {19, 0, 7, 19}}));
  const DecodeResult r = support::decodeWhole(job);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ((Bytes{119, 100, 107, 119}), r.pixels);
}

TEST(RleTiles, RunLengthBytesAddUpAndMayFillTheTileExactly) {
  // 255, 255, 4 is a run of 515; the second run ends exactly at the tile's end.
  const DecodeJob job = jobFor(kZRLE, kBgr233, 64, 9, {128, 0x01, 255, 255, 4, 0x02, 60});
  const DecodeResult r = support::decodeWhole(job);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(0x01, at(r, 64, 514 % 64, 514 / 64));
  EXPECT_EQ(0x02, at(r, 64, 515 % 64, 515 / 64));
  EXPECT_EQ(0x02, at(r, 64, 63, 8));
  support::expectSameForEverySplit(job);
}

TEST(RleTiles, ZrleRectangleOneWiderThanATileIsTwoTiles) {
  const DecodeJob job = jobFor(kZRLE, kBgr233, 65, 1, {1, 0x05, 1, 0x06});
  const DecodeResult r = support::decodeWhole(job);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ((std::vector<std::string>{"fill 0,0 64x1 #5", "fill 64,0 1x1 #6"}), r.calls);
}

TEST(RleTiles, EmptyRectanglesReadNoTiles) {
  for (int encoding : {kTRLE, kZRLE}) {
    support::Deflater d;
    const Bytes data = encoding == kTRLE ? Bytes{1, 9} : cat({zrle(d, {}), zrle(d, {1, 9})});
    const DecodeJob job{
        encoding, kBgr233, 16, 16, {plat::Rect(3, 3, 3, 10), plat::Rect(0, 0, 16, 16)}, data};
    const DecodeResult r = support::decodeWhole(job);
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(std::vector<std::string>{"fill 0,0 16x16 #9"}, r.calls);
  }
}

// Each compact form lands in the frame as the pixel's full wire bytes.
TEST(RleTiles, CompactPixelsWidenToTheirWireBytes) {
  struct Case {
    const char* name;
    PixelFormat pf;
    bool version4;
    Bytes compact;   // one solid tile's pixel
    Bytes expected;  // the frame's bytes
  } cases[] = {
      {"24A", trueColour32(24, false, 16, 8, 0), false, {1, 2, 3}, {1, 2, 3, 0}},
      {"24B", trueColour32(24, true, 16, 8, 0), false, {1, 2, 3}, {0, 1, 2, 3}},
      {"32", trueColour32(32, false, 0, 8, 16, 24, 255), false, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"colour map, 3.x", colourMap(32, true), false, {0, 0, 0, 7}, {0, 0, 0, 7}},
      // The index byte of a big-endian colour map is the last: kept.
      {"colour map, 4.x", colourMap(32, true), true, {0, 0, 7}, {0, 0, 0, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool raw : {false, true}) {
      // A solid tile draws with fillRect, a raw one with imageRect.
      const Bytes tiles = cat({{static_cast<uint8_t>(raw ? 0 : 1)}, c.compact});
      DecodeJob job = jobFor(kTRLE, c.pf, 1, 1, tiles);
      DecodeResult r;
      if (c.version4) {
        const Bytes wire = framedMessages({tiles}, 100);
        r = decodeFramed(job, wire, {wire.size()});
      } else {
        r = support::decodeWhole(job);
      }
      ASSERT_TRUE(r.complete);
      EXPECT_EQ(c.expected, r.pixels);
    }
  }
}

// 3.x: compressed bytes after the last tile, within the length, are
// inflated and dropped; the next rectangle starts after them.
TEST(RleTiles, ZrleDropsWhatFollowsTheTilesWithinTheLength) {
  support::Deflater d;
  const Bytes first = zrle(d, cat({{1, 0x07}, repeat(300, 0xEE)}));
  const Bytes second = zrle(d, {1, 0x08});
  const DecodeJob job{
      kZRLE, kBgr233, 4, 2, {plat::Rect(0, 0, 4, 1), plat::Rect(0, 1, 4, 2)}, cat({first, second})};
  const DecodeResult r = support::decodeWhole(job);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ((Bytes{7, 7, 7, 7, 8, 8, 8, 8}), r.pixels);
  support::expectSameForEverySplit(job);
}

// 4.x: ZRLE data runs to the end of the message with no length, except in
// the decoder JRLE embeds, which reads a length on framed streams too.
TEST(RleTiles, ZrleLengthFieldOnFramedStreams) {
  const PixelFormat pf = trueColour32(24, false, 16, 8, 0);
  for (bool lengthAlways : {false, true}) {
    SCOPED_TRACE(lengthAlways ? "length always" : "to the end of the message");
    Scenario s(kZRLE, pf, 70, 20, true);
    s.lengthAlways = lengthAlways;
    s.frameSize = 64;
    ServerSide server(pf, true);
    s.add(server, desktop(70, 20), {0, 0, 70, 10});
    s.add(server, desktop(70, 20), {0, 10, 70, 10});
    s.check(4096);
  }
}

// ---------------------------------------------------------------------------
// Hostile data

struct Hostile {
  const char* name;
  Bytes tiles;  // for a 4x4 rectangle in bgr233
  const char* error;
};

const Hostile kHostile[] = {
    {"plain run past the tile", {128, 9, 16}, "bad xrle data"},
    {"second plain run past the tile", {128, 9, 10, 8, 5}, "bad xrle data"},
    {"palette run past the tile", {130, 1, 2, 0x80, 10, 0x81, 5}, "bad xrle data"},
    {"endless run", cat({{128, 9}, repeat(5000, 255)}), "bad xrle data"},
    {"run reuse with no palette, past the tile", {129, 0x80, 16}, "bad xrle data"},
};

void expectProtocolError(const DecodeJob& job, const char* error) {
  for (const support::Plan& plan : plansFor(job.data.size(), 64)) {
    SCOPED_TRACE("arrivals " + support::describe(plan));
    try {
      support::decodeWith(job, plan);
      ADD_FAILURE() << "no error";
    } catch (const rfb::ProtocolError& e) {
      EXPECT_NE(nullptr, strstr(e.what(), error)) << e.what();
    }
  }
}

TEST(RleHostile, BadTileDataIsAProtocolError) {
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.name);
    for (int encoding : {kTRLE, kZRLE}) {
      SCOPED_TRACE(encoding);
      expectProtocolError(jobFor(encoding, kBgr233, 4, 4, h.tiles), h.error);
    }
  }
}

TEST(RleHostile, BadZlibDataIsAProtocolError) {
  support::Deflater d;
  const Bytes good = zrle(d, cat({{0}, repeat(16, 3)}));
  // The length cuts the zlib data short of the tiles.
  Bytes shortLength = {0, 0, 0, 3};
  shortLength.insert(shortLength.end(), good.begin() + 4, good.begin() + 7);
  // Not zlib data at all.
  const Bytes garbage = {0, 0, 0, 8, 0xDE, 0xAD, 0xBE, 0xEF, 0xDE, 0xAD, 0xBE, 0xEF};
  for (const Bytes& data : {shortLength, garbage}) {
    const DecodeJob job{kZRLE, kBgr233, 4, 4, {plat::Rect(0, 0, 4, 4)}, data};
    expectProtocolError(job, "ZRLE data: ");
  }
  // 4.x: the message ends before the tiles do.
  support::Deflater d4;
  const Bytes z = d4.compress(cat({{0}, repeat(16, 3)}));
  const Bytes cut(z.begin(), z.begin() + 3);
  const DecodeJob job{kZRLE, kBgr233, 4, 4, {plat::Rect(0, 0, 4, 4)}, {}};
  EXPECT_THROW(decodeFramed(job, framedMessages({cut}, 100), {100}), rfb::ProtocolError);
}

TEST(RleHostile, UnsupportedPixelSizeIsAProtocolErrorBeforeAnyRead) {
  const PixelFormat pf24(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  for (int encoding : {kTRLE, kZRLE}) {
    support::ScriptedInStream in;
    in.arrive(Bytes{1, 2, 3, 4, 5, 6});
    support::DecoderOnlyReader reader(&in);
    support::FrameRenderer frame(pf24, 4, 4);
    rfb::Decoder* decoder = reader.getDecoder(encoding);
    EXPECT_THROW(decoder->readRect(plat::Rect(0, 0, 4, 4), &in, &frame, pf24), rfb::ProtocolError);
    EXPECT_EQ(0, in.pos());
  }
}

}  // namespace

#include "rfb/pixels/Drawing.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "plat/Prefetch.h"
#include "rfb/pixels/FullFramePixelBuffer.h"
#include "rfb/pixels/PixelAccess.h"
#include "rfb/pixels/PixelCodec.h"
#include "rfb/pixels/SimdLevel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rfb {

namespace {

// Bytes of a row fetched ahead of a draw that ended inside it: about what
// two network segments bring. One segment's worth is asked for too late
// when memory is busy: the next draw's stores still wait for their lines.
constexpr size_t kSmallDrawPrefetch = 3072;

int div255(int x) {
  return (x + 127) / 255;
}

int cap255(int x) {
  return x > 255 ? 255 : x;
}

// Fills rows of rowBytes bytes, `step` bytes apart, with a pixel repeated.
// The pixel is laid out once over a block whose size is a multiple of every
// pixel size, and the block is stored with fixed-size copies the compiler
// turns into wide stores.
void fillRows(uint8_t* p, size_t step, size_t rowBytes, int rows, const uint8_t* pixel,
              size_t bytes) {
  constexpr size_t kBlock = 96;  // a multiple of 1, 2, 3 and 4 bytes, and of 32
  uint8_t block[kBlock];
  for (size_t i = 0; i < kBlock; i += bytes) memcpy(block + i, pixel, bytes);
  for (int y = 0; y < rows; y++, p += step) {
    uint8_t* q = p;
    size_t left = rowBytes;
    for (; left >= kBlock; left -= kBlock, q += kBlock) memcpy(q, block, kBlock);
    memcpy(q, block, left);
  }
}

template <int DB, int SB>
void blendLoop(const uint8_t* src, size_t srcStep, const PixelCodec& from, uint8_t* dst,
               size_t dstStep, const PixelCodec& to, int width, int height, BlendOperator op) {
  const bool srcBE = from.format().bigEndian;
  const bool dstBE = to.format().bigEndian;
  const bool copy = op == copyOperator;
  // Neither copy nor unpremultiply looks at the destination's colour, which
  // may not even be initialised (a fresh cursor image).
  const bool readsDestination = !copy && op != unpremultiplyOperator;
  for (int y = 0; y < height; y++, src += srcStep, dst += dstStep) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    for (int x = 0; x < width; x++, s += SB, d += DB) {
      const ColourWithAlpha sc = from.toColour(pixel::loadSwapped<SB>(s, srcBE));
      ColourWithAlpha dc;
      if (copy) {
        dc = sc;
      } else {
        if (readsDestination) dc = to.toColour(pixel::loadSwapped<DB>(d, dstBE));
        op(sc, &dc);
      }
      pixel::storeSwapped<DB>(d, to.toPixel(dc), dstBE);
    }
  }
}

// Byte positions in memory of the channels of a 32-bit true-colour format
// whose red, green and blue are separate whole bytes, alpha another whole
// byte or absent (-1).
struct WholeBytes {
  int r, g, b, a;
};

bool wholeBytes(const PixelFormat& pf, WholeBytes* at) {
  if (pf.bpp != 32 || !pf.trueColour) return false;
  if (pf.redMax != 255 || pf.greenMax != 255 || pf.blueMax != 255) return false;
  if (pf.alphaMax != 0 && pf.alphaMax != 255) return false;
  const int shifts[4] = {pf.redShift, pf.greenShift, pf.blueShift, pf.alphaShift};
  int index[4];
  for (int i = 0; i < 4; i++) {
    if (shifts[i] % 8) return false;
    index[i] = pf.bigEndian ? 3 - shifts[i] / 8 : shifts[i] / 8;
  }
  *at = {index[0], index[1], index[2], pf.alphaMax ? index[3] : -1};
  // Channels sharing a byte would be ORed together by the general loop.
  const int channels = pf.alphaMax ? 4 : 3;
  for (int i = 0; i < channels; i++)
    for (int j = i + 1; j < channels; j++)
      if (index[i] == index[j]) return false;
  return true;
}

// The over operator between two such formats (cursor images onto the
// frame buffer), on the bytes themselves: exactly what the general loop
// computes through colours, without the conversions and the operator call
// per pixel. Bytes that are not channels of the destination become 0.
struct OverBytes {
  OverBytes(const WholeBytes& s, const WholeBytes& d)
      : sr(8 * s.r),
        sg(8 * s.g),
        sb(8 * s.b),
        sa(8 * s.a),
        dr(8 * d.r),
        dg(8 * d.g),
        db(8 * d.b),
        da(d.a >= 0 ? 8 * d.a : 0),
        destinationAlpha(d.a >= 0) {}

  // Positions as bit shifts of pixels read as little-endian values.
  uint32_t blend(uint32_t p, uint32_t q) const {
    const int alpha = (p >> sa) & 0xff;
    const int keep = 255 - alpha;
    auto mix = [keep](uint32_t source, uint32_t destination) {
      return uint32_t(cap255(int(source & 0xff) + div255(keep * int(destination & 0xff))));
    };
    uint32_t out =
        mix(p >> sr, q >> dr) << dr | mix(p >> sg, q >> dg) << dg | mix(p >> sb, q >> db) << db;
    if (destinationAlpha) out |= mix(uint32_t(alpha), q >> da) << da;
    return out;
  }

  const unsigned sr, sg, sb, sa, dr, dg, db, da;
  const bool destinationAlpha;
};

void overLoop32(const uint8_t* src, size_t srcStep, const OverBytes& over, int from, uint8_t* dst,
                size_t dstStep, int width, int height) {
  // A copy in locals: stores through the byte pointers could alias it.
  const OverBytes o = over;
  for (int y = 0; y < height; y++, src += srcStep, dst += dstStep)
    for (int x = from; x < width; x++)
      pixel::store<4>(dst + 4 * size_t(x), o.blend(pixel::load<4>(src + 4 * size_t(x)),
                                                   pixel::load<4>(dst + 4 * size_t(x))));
}

#if defined(__SSE2__)
// The same four pixels at a time for a source and destination whose colour
// bytes lie alike (alpha byte kAlpha of the source, and of the destination
// when it has one), in 16-bit lanes: div255(x) as (x * 0x8081) >> 23, which
// is exact for every 16-bit x, and the cap as the saturation of packing.
template <int kAlpha>
void overLoop32Sse2(const uint8_t* src, size_t srcStep, const OverBytes& over, uint8_t* dst,
                    size_t dstStep, uint32_t channelBytes, int width, int height) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(255);
  const __m128i half = _mm_set1_epi16(127);
  const __m128i reciprocal = _mm_set1_epi16(static_cast<short>(0x8081));
  const __m128i keepBytes = _mm_set1_epi32(static_cast<int>(channelBytes));
  auto blend = [&](__m128i s, __m128i d) {
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, kAlpha * 0x55), kAlpha * 0x55);
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(full, alpha), d), half);
    return _mm_add_epi16(s, _mm_srli_epi16(_mm_mulhi_epu16(t, reciprocal), 7));
  };
  const int vectorWidth = width & ~3;
  for (int y = 0; y < height; y++) {
    const uint8_t* p = src + y * srcStep;
    uint8_t* q = dst + y * dstStep;
    for (int x = 0; x < vectorWidth; x += 4) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * size_t(x)));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4 * size_t(x)));
      const __m128i lo = blend(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
      const __m128i hi = blend(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 4 * size_t(x)),
                       _mm_and_si128(_mm_packus_epi16(lo, hi), keepBytes));
    }
  }
  overLoop32(src, srcStep, over, vectorWidth, dst, dstStep, width, height);
}
#endif

// The loop for a pair of layouts at the active SIMD level.
void over32(const uint8_t* src, size_t srcStep, const WholeBytes& s, uint8_t* dst, size_t dstStep,
            const WholeBytes& d, int width, int height) {
  const OverBytes over(s, d);
#if defined(__SSE2__)
  const bool alike = s.r == d.r && s.g == d.g && s.b == d.b && (d.a < 0 || d.a == s.a);
  if (alike && activeSimdLevel() >= SimdLevel::kSse2) {
    uint32_t channelBytes = 0xffu << (8 * d.r) | 0xffu << (8 * d.g) | 0xffu << (8 * d.b);
    if (d.a >= 0) channelBytes |= 0xffu << (8 * d.a);
    typedef void (*Loop)(const uint8_t*, size_t, const OverBytes&, uint8_t*, size_t, uint32_t, int,
                         int);
    static const Loop loops[4] = {overLoop32Sse2<0>, overLoop32Sse2<1>, overLoop32Sse2<2>,
                                  overLoop32Sse2<3>};
    loops[s.a](src, srcStep, over, dst, dstStep, channelBytes, width, height);
    return;
  }
#endif
  overLoop32(src, srcStep, over, 0, dst, dstStep, width, height);
}

typedef void (*BlendLoop)(const uint8_t*, size_t, const PixelCodec&, uint8_t*, size_t,
                          const PixelCodec&, int, int, BlendOperator);

// Indexed [destination bytes - 1][source bytes - 1].
const BlendLoop kBlendLoops[4][4] = {
    {blendLoop<1, 1>, blendLoop<1, 2>, blendLoop<1, 3>, blendLoop<1, 4>},
    {blendLoop<2, 1>, blendLoop<2, 2>, blendLoop<2, 3>, blendLoop<2, 4>},
    {blendLoop<3, 1>, blendLoop<3, 2>, blendLoop<3, 3>, blendLoop<3, 4>},
    {blendLoop<4, 1>, blendLoop<4, 2>, blendLoop<4, 3>, blendLoop<4, 4>},
};

// 0 for sizes the loops do not handle.
int loopBytes(int bpp) {
  return (bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32) ? bpp / 8 : 0;
}

}  // namespace

void copyOperator(const ColourWithAlpha& s, ColourWithAlpha* d) {
  *d = s;
}

void overOperator(const ColourWithAlpha& s, ColourWithAlpha* d) {
  const int keep = 255 - s.a;
  d->r = cap255(s.r + div255(keep * d->r));
  d->g = cap255(s.g + div255(keep * d->g));
  d->b = cap255(s.b + div255(keep * d->b));
  d->a = cap255(s.a + div255(keep * d->a));
}

void unpremultiplyOperator(const ColourWithAlpha& s, ColourWithAlpha* d) {
  if (s.a == 0) {
    d->r = d->g = d->b = 0;
  } else {
    d->r = cap255((s.r * 255 + s.a / 2) / s.a);
    d->g = cap255((s.g * 255 + s.a / 2) / s.a);
    d->b = cap255((s.b * 255 + s.a / 2) / s.a);
  }
  d->a = s.a;
}

void fillRect(WritablePixelBuffer& pb, const plat::Rect& r, uint32_t pixel) {
  const plat::Rect area = r.intersect(pb.getRect());
  if (area.isEmpty()) return;
  const int bpp = pb.getPF().bpp;
  if (!loopBytes(bpp)) return;
  int stride = 0;
  uint8_t* p = pb.getPixelsRW(area, &stride);
  const size_t bytes = static_cast<size_t>(bpp / 8);
  const size_t step = static_cast<size_t>(stride) * bytes;
  size_t rowBytes = static_cast<size_t>(area.width()) * bytes;
  int rows = area.height();
  // Rows that follow each other in memory are one long run.
  if (step == rowBytes) {
    rowBytes *= static_cast<size_t>(rows);
    rows = 1;
  }
  uint8_t value[4];
  pixel::store<4>(value, pixel);  // the low `bytes` bytes, least significant first
  // One repeated byte (8-bit pixels, and black or white in any size) is a
  // byte fill, which the C library does faster than any store loop.
  bool oneByte = true;
  for (size_t i = 1; i < bytes; i++) oneByte = oneByte && value[i] == value[0];
  if (oneByte) {
    for (int y = 0; y < rows; y++, p += step) memset(p, value[0], rowBytes);
    return;
  }
  fillRows(p, step, rowBytes, rows, value, bytes);
}

namespace {

// After a draw that ended inside a row at `next` with `restBytes` of the
// row after it: part of a row drawn as its data arrives, whose rest comes
// next. Fetching its first lines now keeps the next small draw from waiting
// for each of them in turn. The first `fetched` bytes are skipped: asked
// for by the draw before. Always inlined, for the reason prefetchLines is.
__attribute__((always_inline)) inline void prefetchRowRest(const uint8_t* next, size_t restBytes,
                                                           size_t fetched = 0) {
  plat::prefetchLines<1>(next, fetched, std::min(restBytes, kSmallDrawPrefetch));
}

// imageRect for either kind of buffer: through a FullFramePixelBuffer the
// address is worked out inline (its getPixelsRW is final).
template <class Buffer>
void drawImage(Buffer& pb, const plat::Rect& r, const void* pixels, int srcStride) {
  const plat::Rect bounds = pb.getRect();
  const size_t bytes = static_cast<size_t>(pb.bytesPerPixel());
  if (r.br.y - r.tl.y == 1 && r.tl.x < r.br.x && bounds.encloses(r)) {
    // One row, or part of one, inside the buffer: the draw of each piece a
    // decoder takes as it arrives, in one straight step.
    int stride = 0;
    uint8_t* const dst = pb.getPixelsRW(r, &stride);
    const size_t rowBytes = static_cast<size_t>(r.width()) * bytes;
    memcpy(dst, pixels, rowBytes);
    // What the next draw most often writes is asked for now: the row's
    // rest, or, after a whole row where rows follow each other in memory,
    // the next row's start (a decoder drawing row by row). The draw before
    // a draw inside the row most often ended where this one starts, and
    // asked for the row up to kSmallDrawPrefetch bytes past this draw's
    // start: only the lines beyond are asked for again (a draw starting
    // elsewhere merely finds fewer fetched).
    const bool nextRow = r.tl.x == bounds.tl.x && r.br.x == bounds.br.x &&
                         stride == bounds.width() && r.br.y < bounds.br.y;
    const size_t after =
        nextRow ? kSmallDrawPrefetch : static_cast<size_t>(bounds.br.x - r.br.x) * bytes;
    const size_t fetched =
        r.tl.x > bounds.tl.x && rowBytes < kSmallDrawPrefetch ? kSmallDrawPrefetch - rowBytes : 0;
    if (after > 0) prefetchRowRest(dst + rowBytes, after, fetched);
    return;
  }
  const plat::Rect area = r.intersect(bounds);
  if (area.isEmpty()) return;
  const size_t srcStep = static_cast<size_t>(srcStride ? srcStride : r.width()) * bytes;
  const uint8_t* src = static_cast<const uint8_t*>(pixels) +
                       static_cast<size_t>(area.tl.y - r.tl.y) * srcStep +
                       static_cast<size_t>(area.tl.x - r.tl.x) * bytes;
  int stride = 0;
  uint8_t* dst = pb.getPixelsRW(area, &stride);
  const size_t dstStep = static_cast<size_t>(stride) * bytes;
  const size_t rowBytes = static_cast<size_t>(area.width()) * bytes;
  if (srcStep == rowBytes && dstStep == rowBytes) {
    memcpy(dst, src, rowBytes * static_cast<size_t>(area.height()));
    return;
  }
  for (int y = 0; y < area.height(); y++, src += srcStep, dst += dstStep)
    memcpy(dst, src, rowBytes);
  if (area.height() == 1 && area.br.x < bounds.br.x)
    prefetchRowRest(dst - dstStep + rowBytes, static_cast<size_t>(bounds.br.x - area.br.x) * bytes);
}

}  // namespace

void imageRect(WritablePixelBuffer& pb, const plat::Rect& r, const void* pixels, int srcStride) {
  drawImage(pb, r, pixels, srcStride);
}

void imageRect(FullFramePixelBuffer& pb, const plat::Rect& r, const void* pixels, int srcStride) {
  drawImage(pb, r, pixels, srcStride);
}

void maskRect(WritablePixelBuffer& pb, const plat::Rect& r, const void* pixels, const uint8_t* mask,
              int srcStride, int maskStride, int maskBitOffset) {
  const plat::Rect area = r.intersect(pb.getRect());
  if (area.isEmpty()) return;
  const size_t bytes = static_cast<size_t>(pb.bytesPerPixel());
  const size_t srcStep = static_cast<size_t>(srcStride ? srcStride : r.width()) * bytes;
  const size_t maskStep = static_cast<size_t>(maskStride ? maskStride : (r.width() + 7) / 8);
  const size_t skipRows = static_cast<size_t>(area.tl.y - r.tl.y);
  const uint8_t* src = static_cast<const uint8_t*>(pixels) + skipRows * srcStep;
  const uint8_t* maskRow = mask + skipRows * maskStep;
  int stride = 0;
  uint8_t* dst = pb.getPixelsRW(area, &stride);
  const size_t dstStep = static_cast<size_t>(stride) * bytes;
  const int firstColumn = area.tl.x - r.tl.x;
  for (int y = 0; y < area.height(); y++, src += srcStep, maskRow += maskStep, dst += dstStep) {
    for (int x = 0; x < area.width(); x++) {
      const int column = firstColumn + x;
      const int bit = column + maskBitOffset;
      if (maskRow[bit / 8] & (0x80 >> (bit % 8)))
        memcpy(dst + static_cast<size_t>(x) * bytes, src + static_cast<size_t>(column) * bytes,
               bytes);
    }
  }
}

void copyRect(WritablePixelBuffer& pb, const plat::Rect& dest, const plat::Point& offset) {
  const plat::Rect bounds = pb.getRect();
  const plat::Rect area = dest.intersect(bounds).intersect(bounds.translate(offset));
  if (area.isEmpty()) return;
  const size_t bytes = static_cast<size_t>(pb.bytesPerPixel());
  int stride = 0;
  uint8_t* dst = pb.getPixelsRW(area, &stride);
  const uint8_t* src = pb.getPixelsRW(area.translate(-offset), &stride);
  const ptrdiff_t step = static_cast<ptrdiff_t>(stride) * static_cast<ptrdiff_t>(bytes);
  const size_t rowBytes = static_cast<size_t>(area.width()) * bytes;
  const int rows = area.height();
  if (offset.y > 0) {
    // Moving down: start at the bottom so no source row is overwritten
    // before it is read.
    for (int y = rows - 1; y >= 0; y--) memmove(dst + y * step, src + y * step, rowBytes);
  } else {
    for (int y = 0; y < rows; y++) memmove(dst + y * step, src + y * step, rowBytes);
  }
}

void renderRect(const PixelBuffer& src, const plat::Point& srcPoint, WritablePixelBuffer& dst,
                const plat::Rect& dstRect, BlendOperator op) {
  if (op == overOperator && src.getPF().alphaMax == 0) op = copyOperator;

  // Clip to the destination, then to what the source can supply.
  const plat::Point shift = srcPoint - dstRect.tl;
  const plat::Rect srcArea =
      dstRect.intersect(dst.getRect()).translate(shift).intersect(src.getRect());
  if (srcArea.isEmpty()) return;
  const plat::Rect area = srcArea.translate(-shift);

  int srcStride = 0;
  const uint8_t* srcPixels = src.getPixelsR(srcArea, &srcStride);

  if (op == copyOperator && src.getPF() == dst.getPF()) {
    imageRect(dst, area, srcPixels, srcStride);
    return;
  }

  const int db = loopBytes(dst.getPF().bpp);
  const int sb = loopBytes(src.getPF().bpp);
  if (!db || !sb) return;
  int dstStride = 0;
  uint8_t* dstPixels = dst.getPixelsRW(area, &dstStride);
  WholeBytes srcBytes, dstBytes;
  if (op == overOperator && wholeBytes(src.getPF(), &srcBytes) && srcBytes.a >= 0 &&
      wholeBytes(dst.getPF(), &dstBytes)) {
    over32(srcPixels, static_cast<size_t>(srcStride) * 4, srcBytes, dstPixels,
           static_cast<size_t>(dstStride) * 4, dstBytes, area.width(), area.height());
    return;
  }
  const PixelCodec from(src.getPF(), src.getColourMap());
  const PixelCodec to(dst.getPF(), dst.getColourMap());
  kBlendLoops[db - 1][sb - 1](srcPixels, static_cast<size_t>(srcStride) * sb, from, dstPixels,
                              static_cast<size_t>(dstStride) * db, to, area.width(), area.height(),
                              op);
}

}  // namespace rfb

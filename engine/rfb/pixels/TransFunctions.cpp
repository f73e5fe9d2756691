/*
 * Implements the translate loop families as templates over input and output bytes per pixel,
 * instantiated into the exported [input][output] tables. Each loop tests the input's (and, for
 * shifts, the output's) byte order once per call. It then dispatches to a row function specialised
 * for swapping or not, so the per-pixel loop carries no branch on it. forEachRow supplies each
 * row's input and output pointers. The shift family first tries moveBytes, which copies whole
 * colour bytes when one side is 24-bit, and otherwise falls back to shift-and-mask arithmetic.
 */
#include "rfb/pixels/TransFunctions.h"

#include <cstddef>
#include <cstdint>

#include "rfb/pixels/PixelAccess.h"

namespace rfb {

namespace {

// Table entry type for an output pixel of N bytes.
template <int N>
struct Entry {
  // Outputs of 3 and 4 bytes both use 32-bit entries; a 3-byte store writes only the low three
  // bytes of the value.
  typedef uint32_t type;
};
template <>
struct Entry<1> {
  typedef uint8_t type;
};
template <>
struct Entry<2> {
  typedef uint16_t type;
};

// Walks `height` rows of `width` pixels of IN bytes in and OUT bytes out,
// handing each row to `row` (in, out). The per-pixel work sits in the row
// functions so that each is a tight loop the compiler can unroll.
template <int IN, int OUT, typename Row>
inline void forEachRow(const void* inPixels, int inStride, void* outPixels, int outStride,
                       int width, int height, Row row) {
  // Returning here keeps the size_t width conversions in the callers from ever seeing a negative
  // value that reaches the loop.
  if (width <= 0 || height <= 0) return;
  const uint8_t* in = static_cast<const uint8_t*>(inPixels);
  uint8_t* out = static_cast<uint8_t*>(outPixels);
  // Strides count pixels, so they are scaled to bytes. Widening to ptrdiff_t before multiplying
  // keeps a large stride times 4 from overflowing int.
  const ptrdiff_t inStep = static_cast<ptrdiff_t>(inStride) * IN;
  const ptrdiff_t outStep = static_cast<ptrdiff_t>(outStride) * OUT;
  for (int y = 0; y < height; y++, in += inStep, out += outStep) row(in, out);
}

template <int N>
inline uint32_t inOrder(uint32_t v, bool swap) {
  // Swapping happens only when the format's order differs from how pixel::load assembles the
  // value; 24-bit values are never swapped, per the layout rule.
  return swap ? pixel::swap<N>(v) : v;
}

// The output's alpha channel at its maximum, in the output's byte order.
template <int OUT>
uint32_t alphaBits(const PixelFormat& outPF) {
  // Colour-map outputs and formats without alpha get no bits. Example: alphaMax 255, alphaShift 24
  // gives 0xff000000, which becomes 0x000000ff for a big-endian 4-byte output.
  if (!outPF.trueColour || outPF.alphaMax == 0) return 0;
  return inOrder<OUT>(uint32_t(outPF.alphaMax) << outPF.alphaShift, outPF.bigEndian);
}

template <int IN, int OUT>
void simpleLoop(const void* table, const PixelFormat&, const void* inPixels, int inStride,
                const PixelFormat&, void* outPixels, int outStride, int width, int height) {
  const typename Entry<OUT>::type* t = static_cast<const typename Entry<OUT>::type*>(table);
  const size_t n = static_cast<size_t>(width);
  forEachRow<IN, OUT>(inPixels, inStride, outPixels, outStride, width, height,
                      [t, n](const uint8_t* in, uint8_t* out) {
                        // The simple family indexes by the value exactly as stored, unswapped, so
                        // its tables cover every 8- or 16-bit memory pattern.
                        for (size_t x = 0; x < n; x++)
                          pixel::store<OUT>(out + x * OUT, t[pixel::load<IN>(in + x * IN)]);
                      });
}

template <int IN, int OUT, bool SWAP>
void indexRows(const void* table, const PixelFormat& inPF, const void* inPixels, int inStride,
               void* outPixels, int outStride, int width, int height) {
  const typename Entry<OUT>::type* t = static_cast<const typename Entry<OUT>::type*>(table);
  // Depth 8 gives mask 0xff. Depth 32 would shift by the full width, which is undefined, so it
  // takes all ones instead.
  const uint32_t mask = inPF.depth < 32 ? (1u << inPF.depth) - 1 : ~0u;
  const size_t n = static_cast<size_t>(width);
  forEachRow<IN, OUT>(inPixels, inStride, outPixels, outStride, width, height,
                      [t, n, mask](const uint8_t* in, uint8_t* out) {
                        for (size_t x = 0; x < n; x++) {
                          const uint32_t v = inOrder<IN>(pixel::load<IN>(in + x * IN), SWAP);
                          pixel::store<OUT>(out + x * OUT, t[v & mask]);
                        }
                      });
}

// Red, green and blue of an input pixel: position and maximum.
struct InChannels {
  explicit InChannels(const PixelFormat& pf)
      : rs(pf.redShift),
        gs(pf.greenShift),
        bs(pf.blueShift),
        rm(pf.redMax),
        gm(pf.greenMax),
        bm(pf.blueMax) {}
  // Copied to locals so the row lambda reads plain values rather than going back to the format on
  // each pixel.
  uint32_t rs, gs, bs, rm, gm, bm;
};

template <int IN, int OUT, bool SWAP>
void rgbRows(const void* table, const PixelFormat& inPF, const void* inPixels, int inStride,
             const PixelFormat& outPF, void* outPixels, int outStride, int width, int height) {
  typedef typename Entry<OUT>::type E;
  const InChannels c(inPF);
  const E* red = static_cast<const E*>(table);
  // The three channel tables sit back to back: red has redMax + 1 entries, then green, then blue.
  // Example: redMax 31, greenMax 63 put green at entry 32 and blue at entry 96.
  const E* green = red + c.rm + 1;
  const E* blue = green + c.gm + 1;
  // ORed into every pixel after the three channel entries, so alpha comes out at its maximum
  // whatever the input holds.
  const uint32_t alpha = alphaBits<OUT>(outPF);
  const size_t n = static_cast<size_t>(width);
  forEachRow<IN, OUT>(inPixels, inStride, outPixels, outStride, width, height,
                      [&](const uint8_t* in, uint8_t* out) {
                        for (size_t x = 0; x < n; x++) {
                          const uint32_t v = inOrder<IN>(pixel::load<IN>(in + x * IN), SWAP);
                          pixel::store<OUT>(out + x * OUT, red[(v >> c.rs) & c.rm] |
                                                               green[(v >> c.gs) & c.gm] |
                                                               blue[(v >> c.bs) & c.bm] | alpha);
                        }
                      });
}

template <int IN, int OUT, bool SWAP>
void cubeRows(const void* table, const PixelFormat& inPF, const void* inPixels, int inStride,
              void* outPixels, int outStride, int width, int height) {
  typedef typename Entry<OUT>::type E;
  const InChannels c(inPF);
  const E* red = static_cast<const E*>(table);
  const E* green = red + c.rm + 1;
  const E* blue = green + c.gm + 1;
  // The cube follows the three channel tables. Their entries are offsets that sum to a cube cell
  // index, not output pixels.
  const E* cube = blue + c.bm + 1;
  const size_t n = static_cast<size_t>(width);
  forEachRow<IN, OUT>(inPixels, inStride, outPixels, outStride, width, height,
                      [&](const uint8_t* in, uint8_t* out) {
                        for (size_t x = 0; x < n; x++) {
                          const uint32_t v = inOrder<IN>(pixel::load<IN>(in + x * IN), SWAP);
                          const uint32_t cell = uint32_t(red[(v >> c.rs) & c.rm]) +
                                                green[(v >> c.gs) & c.gm] +
                                                blue[(v >> c.bs) & c.bm];
                          pixel::store<OUT>(out + x * OUT, cube[cell]);
                        }
                      });
}

template <int IN, int OUT, bool SWAP_IN, bool SWAP_OUT>
void shiftRows(const PixelFormat& inPF, const void* inPixels, int inStride,
               const PixelFormat& outPF, void* outPixels, int outStride, int width, int height) {
  const uint32_t irs = inPF.redShift, igs = inPF.greenShift, ibs = inPF.blueShift;
  const uint32_t ors = outPF.redShift, ogs = outPF.greenShift, obs = outPF.blueShift;
  const uint32_t rm = inPF.redMax, gm = inPF.greenMax, bm = inPF.blueMax;
  // Built in native order and swapped together with the colour bits at the end. Unlike alphaBits,
  // this does not test trueColour.
  const uint32_t alpha = outPF.alphaMax ? uint32_t(outPF.alphaMax) << outPF.alphaShift : 0;
  const size_t n = static_cast<size_t>(width);
  forEachRow<IN, OUT>(inPixels, inStride, outPixels, outStride, width, height,
                      [=](const uint8_t* in, uint8_t* out) {
                        for (size_t x = 0; x < n; x++) {
                          const uint32_t v = inOrder<IN>(pixel::load<IN>(in + x * IN), SWAP_IN);
                          // Each channel keeps its input value and only changes position; no
                          // rescaling is done. Example: 32-bit input red at shift 16 into red at
                          // shift 0 gives (v >> 16) & 255 in the low byte.
                          const uint32_t p = (((v >> irs) & rm) << ors) |
                                             (((v >> igs) & gm) << ogs) |
                                             (((v >> ibs) & bm) << obs) | alpha;
                          pixel::store<OUT>(out + x * OUT, inOrder<OUT>(p, SWAP_OUT));
                        }
                      });
}

using pixel::byteIndex;
using pixel::swapsBytes;
using pixel::channelsOnByteBoundaries;

// 24-bit formats to or from 24- and 32-bit ones whose channels are whole
// bytes (JPEG rows into the application's layouts): each output pixel is
// its fixed bytes (alpha at its maximum, unused bytes 0) with the three
// colour bytes moved across, cheaper than taking 3-byte values apart with
// shifts. Between two 32-bit formats the shifts vectorise and win.
template <int IN, int OUT>
bool moveBytes(const PixelFormat& inPF, const void* inPixels, int inStride,
               const PixelFormat& outPF, void* outPixels, int outStride, int width, int height) {
  // IN and OUT are template constants, so 16-bit pairs and 32-to-32 return at once. What remains
  // is 24 to 24, 24 to 32 and 32 to 24.
  if (IN < 3 || OUT < 3 || (IN == 4 && OUT == 4)) return false;
  if (!channelsOnByteBoundaries(inPF) || !channelsOnByteBoundaries(outPF)) return false;
  // Alpha must be absent, or exactly one full byte at its maximum, for the fixed store to set it
  // correctly.
  if (outPF.alphaMax != 0 && (outPF.alphaMax != 255 || outPF.alphaShift % 8 != 0)) return false;
  const size_t ri = byteIndex(inPF, inPF.redShift), gi = byteIndex(inPF, inPF.greenShift),
               bi = byteIndex(inPF, inPF.blueShift);
  const size_t ro = byteIndex(outPF, outPF.redShift), go = byteIndex(outPF, outPF.greenShift),
               bo = byteIndex(outPF, outPF.blueShift);
  // The alpha byte is placed in the output's memory order, so a plain store puts it at the right
  // byte.
  const uint32_t fixed =
      inOrder<OUT>(outPF.alphaMax ? 255u << outPF.alphaShift : 0, swapsBytes(outPF));
  const size_t n = static_cast<size_t>(width);
  forEachRow<IN, OUT>(inPixels, inStride, outPixels, outStride, width, height,
                      [=](const uint8_t* in, uint8_t* out) {
                        for (size_t x = 0; x < n; x++) {
                          const uint8_t* p = in + x * IN;
                          uint8_t* q = out + x * OUT;
                          // Storing the fixed bytes first clears unused bytes and sets alpha. The
                          // three colour bytes then overwrite their own positions; if two channels
                          // share a byte, the later write wins.
                          pixel::store<OUT>(q, fixed);
                          q[ro] = p[ri];
                          q[go] = p[gi];
                          q[bo] = p[bi];
                        }
                      });
  return true;
}

template <int IN, int OUT>
void rgbLoop(const void* table, const PixelFormat& inPF, const void* inPixels, int inStride,
             const PixelFormat& outPF, void* outPixels, int outStride, int width, int height) {
  // Dispatching on byte order here, once per call, keeps the test out of the per-pixel loop.
  if (swapsBytes(inPF))
    rgbRows<IN, OUT, true>(table, inPF, inPixels, inStride, outPF, outPixels, outStride, width,
                           height);
  else
    rgbRows<IN, OUT, false>(table, inPF, inPixels, inStride, outPF, outPixels, outStride, width,
                            height);
}

// The table has 2^depth entries; colour-map depths stop at 8, and the
// mask keeps any index inside the table.
template <int IN, int OUT>
void indexLoop(const void* table, const PixelFormat& inPF, const void* inPixels, int inStride,
               const PixelFormat&, void* outPixels, int outStride, int width, int height) {
  if (swapsBytes(inPF))
    indexRows<IN, OUT, true>(table, inPF, inPixels, inStride, outPixels, outStride, width, height);
  else
    indexRows<IN, OUT, false>(table, inPF, inPixels, inStride, outPixels, outStride, width, height);
}

template <int IN, int OUT>
void cubeLoop(const void* table, const PixelFormat& inPF, const void* inPixels, int inStride,
              const PixelFormat&, void* outPixels, int outStride, int width, int height) {
  if (swapsBytes(inPF))
    cubeRows<IN, OUT, true>(table, inPF, inPixels, inStride, outPixels, outStride, width, height);
  else
    cubeRows<IN, OUT, false>(table, inPF, inPixels, inStride, outPixels, outStride, width, height);
}

template <int IN, int OUT>
void shiftLoop(const void*, const PixelFormat& inPF, const void* inPixels, int inStride,
               const PixelFormat& outPF, void* outPixels, int outStride, int width, int height) {
  // moveBytes returns false without writing anything when its case does not apply, so the shift
  // path still covers every pair.
  if (moveBytes<IN, OUT>(inPF, inPixels, inStride, outPF, outPixels, outStride, width, height))
    return;
  const bool swapIn = swapsBytes(inPF), swapOut = swapsBytes(outPF);
  // All four swap combinations are instantiated, so neither byte-order test runs inside the loop.
  if (swapIn && swapOut)
    shiftRows<IN, OUT, true, true>(inPF, inPixels, inStride, outPF, outPixels, outStride, width,
                                   height);
  else if (swapIn)
    shiftRows<IN, OUT, true, false>(inPF, inPixels, inStride, outPF, outPixels, outStride, width,
                                    height);
  else if (swapOut)
    shiftRows<IN, OUT, false, true>(inPF, inPixels, inStride, outPF, outPixels, outStride, width,
                                    height);
  else
    shiftRows<IN, OUT, false, false>(inPF, inPixels, inStride, outPF, outPixels, outStride, width,
                                     height);
}

}  // namespace

// Rows are the input size (8, 16), columns the output size as transSizeIndex numbers it: 8, 16, 24
// and 32 bits map to 0 to 3.
const TranslateFunction transSimple[2][4] = {
    {simpleLoop<1, 1>, simpleLoop<1, 2>, simpleLoop<1, 3>, simpleLoop<1, 4>},
    {simpleLoop<2, 1>, simpleLoop<2, 2>, simpleLoop<2, 3>, simpleLoop<2, 4>},
};

// Rows start at 3-byte input: row 0 is 24-bit, row 1 is 32-bit.
const TranslateFunction transIndex[2][4] = {
    {indexLoop<3, 1>, indexLoop<3, 2>, indexLoop<3, 3>, indexLoop<3, 4>},
    {indexLoop<4, 1>, indexLoop<4, 2>, indexLoop<4, 3>, indexLoop<4, 4>},
};

// Rows start at 2-byte input: row 0 is 16-bit, row 1 is 24-bit, row 2 is 32-bit. transRGBCube and
// transRGBShift follow the same layout.
const TranslateFunction transRGB[3][4] = {
    {rgbLoop<2, 1>, rgbLoop<2, 2>, rgbLoop<2, 3>, rgbLoop<2, 4>},
    {rgbLoop<3, 1>, rgbLoop<3, 2>, rgbLoop<3, 3>, rgbLoop<3, 4>},
    {rgbLoop<4, 1>, rgbLoop<4, 2>, rgbLoop<4, 3>, rgbLoop<4, 4>},
};

const TranslateFunction transRGBCube[3][4] = {
    {cubeLoop<2, 1>, cubeLoop<2, 2>, cubeLoop<2, 3>, cubeLoop<2, 4>},
    {cubeLoop<3, 1>, cubeLoop<3, 2>, cubeLoop<3, 3>, cubeLoop<3, 4>},
    {cubeLoop<4, 1>, cubeLoop<4, 2>, cubeLoop<4, 3>, cubeLoop<4, 4>},
};

const TranslateFunction transRGBShift[3][4] = {
    {shiftLoop<2, 1>, shiftLoop<2, 2>, shiftLoop<2, 3>, shiftLoop<2, 4>},
    {shiftLoop<3, 1>, shiftLoop<3, 2>, shiftLoop<3, 3>, shiftLoop<3, 4>},
    {shiftLoop<4, 1>, shiftLoop<4, 2>, shiftLoop<4, 3>, shiftLoop<4, 4>},
};

}  // namespace rfb

// The area-averaging kernels behind qov::Scaler, and the type they share.
//
// A kernel fills a w x h block of the scaled image. Horizontal positions are
// measured in common units in which a source column is DW units wide and a
// destination column SW units wide (vertically: source rows DH, destination
// rows SH units high), so every pixel of either image covers a whole number
// of units. Each destination pixel becomes the average of the source pixels
// it covers, weighted by the overlap, rounded through 2^24 reciprocals:
// avg(sum, n) = ((sum + n / 2) * floor(2^24 / n)) >> 24, first across each
// source row, then down the rows. The reciprocal form is part of the
// result: with n = 3 a sum of 2 averages to 0, not 1.
//
// Kernels are plain functions: no locks, no allocation (but the same-format
// kernels' per-thread scratch, grown to the widest rows seen; see
// ScaleKernels.h for their fast paths), no virtual call per pixel except a
// colour-map destination's nearest-colour search (and the map lookup of a
// 16- or 32-bit colour-map source value above 255). Every written pixel has
// its alpha bits 0.
#ifndef QOV_SCALEFUNCTION_H
#define QOV_SCALEFUNCTION_H

#include <cstdint>

#include "rfb/pixels/ColourMap.h"
#include "rfb/pixels/PixelFormat.h"

namespace qov {

// One destination column's running sums, one per channel, all zero between
// kernel calls; and the column's average over the source row in hand, so
// that a row shared by several destination rows is averaged once (scratch).
struct ScaleAccumulator {
  uint32_t red;
  uint32_t green;
  uint32_t blue;
  uint32_t rowRed;
  uint32_t rowGreen;
  uint32_t rowBlue;
};

// The arguments every kernel takes. Strides count pixels. `src` points to the
// top-left pixel of the source rectangle whose top-left corner lies at
// common-unit position (srcX, srcY); the block's top-left corner lies at
// (dstX, dstY), with srcX <= dstX < srcX + DW and likewise vertically. The
// source rectangle must cover the whole block. `acc` holds at least w
// entries with zero sums and is left so. The four sizes are non-zero and at most
// Scaler::kMaxSize, which keeps every sum within 32 bits. srcCM is used for a
// colour-map source, dstCM for a colour-map destination; either may be null
// (a missing map reads black and matches index 0).
typedef void (*ScaleFunction)(int w, int h, void* dst, int dstStride, const rfb::PixelFormat& dstPF,
                              rfb::ColourMap* dstCM, const void* src, int srcStride,
                              const rfb::PixelFormat& srcPF, rfb::ColourMap* srcCM, int64_t srcX,
                              int64_t srcY, int64_t dstX, int64_t dstY, int srcW, int srcH,
                              int dstW, int dstH, ScaleAccumulator* acc);

#define QOV_DECLARE_SCALE_FUNCTION(name)                                                          \
  void name(int w, int h, void* dst, int dstStride, const rfb::PixelFormat& dstPF,                \
            rfb::ColourMap* dstCM, const void* src, int srcStride, const rfb::PixelFormat& srcPF, \
            rfb::ColourMap* srcCM, int64_t srcX, int64_t srcY, int64_t dstX, int64_t dstY,        \
            int srcW, int srcH, int dstW, int dstH, ScaleAccumulator* acc)

// Source and destination share one native-endian true-colour format; the
// channels are averaged in the format's own ranges.
namespace scaleSameFormat {
QOV_DECLARE_SCALE_FUNCTION(rgb222);  // fixed fields of rfb::PixelFormat::rgb222()
QOV_DECLARE_SCALE_FUNCTION(rgb565);  // fixed fields of rfb::PixelFormat::rgb565()
QOV_DECLARE_SCALE_FUNCTION(rgb888);  // fixed fields of rfb::PixelFormat::rgb888()
QOV_DECLARE_SCALE_FUNCTION(bpp8);    // fields read from the format
QOV_DECLARE_SCALE_FUNCTION(bpp16);
QOV_DECLARE_SCALE_FUNCTION(bpp32);
}  // namespace scaleSameFormat

// Any 8-, 16- or 32-bit formats: each source pixel becomes an 8-bit colour
// (its colour-map entry, or the channels scaled as (v * 255 + max / 2) / max),
// the colours are averaged, and each average becomes a destination pixel (the
// map's nearest match, or the channels scaled as (c * max + 127) / 255).
// Big-endian 16- and 32-bit values are byte-swapped on the way in and out.
namespace scaleGeneric {
QOV_DECLARE_SCALE_FUNCTION(scale8to8);
QOV_DECLARE_SCALE_FUNCTION(scale8to16LE);  // little-endian destination
QOV_DECLARE_SCALE_FUNCTION(scale8to16BE);  // big-endian destination
QOV_DECLARE_SCALE_FUNCTION(scale8to32LE);
QOV_DECLARE_SCALE_FUNCTION(scale8to32BE);
QOV_DECLARE_SCALE_FUNCTION(scale16to8);
QOV_DECLARE_SCALE_FUNCTION(scale16to16);
QOV_DECLARE_SCALE_FUNCTION(scale16to32);
QOV_DECLARE_SCALE_FUNCTION(scale32to8);
QOV_DECLARE_SCALE_FUNCTION(scale32to16);
QOV_DECLARE_SCALE_FUNCTION(scale32to32);
}  // namespace scaleGeneric

}  // namespace qov

#endif  // QOV_SCALEFUNCTION_H

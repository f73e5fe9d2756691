#include "qov/ScaleFunction.h"

#include <cstddef>

#include "qov/ScaleKernels.h"
#include "rfb/pixels/PixelAccess.h"

namespace qov {

namespace {

using rfb::ColourMap;
using rfb::PixelFormat;

struct Rgb {
  uint32_t r;
  uint32_t g;
  uint32_t b;
};

// Where a kernel call reads and writes, in the units described in the header.
struct Geometry {
  int w;
  int h;
  uint8_t* dst;
  ptrdiff_t dstRowBytes;
  const uint8_t* src;
  ptrdiff_t srcRowBytes;
  int firstColumnRemainder;  // units of the first source column right of the block's left edge
  int firstRowRemainder;     // units of the first source row below the block's top edge
  int srcW, srcH, dstW, dstH;
  ScaleAccumulator* acc;
};

// ((sum + n / 2) * floor(2^24 / n)) >> 24. The product is taken in 64 bits:
// for channels of up to 8 bits it never leaves 32 bits, so the result is the
// 32-bit one; wider channels would otherwise wrap.
struct Reciprocal {
  explicit Reciprocal(int n)
      : half(static_cast<uint32_t>(n) / 2),
        factor((uint64_t(1) << 24) / static_cast<uint32_t>(n)) {}
  uint32_t operator()(uint32_t sum) const {
    return static_cast<uint32_t>(((uint64_t(sum) + half) * factor) >> 24);
  }
  const uint32_t half;
  const uint64_t factor;
};

// Averages one source row across every destination column into the row
// fields of the accumulators.
template <class Reader>
inline void averageRow(const Reader& reader, const uint8_t* p, const Geometry& g,
                       const Reciprocal& average) {
  constexpr int kBytes = Reader::kBytes;
  ScaleAccumulator* acc = g.acc;
  const int sw = g.srcW;                   // units of a destination column
  const int dw = g.dstW;                   // units of a source pixel
  int remainder = g.firstColumnRemainder;  // units of the pixel at p not yet used, 1..dw
  if (sw <= dw) {
    // Growing or equal: a column meets at most two source pixels, and the
    // second only when the first ends inside the column.
    for (int x = 0; x < g.w; x++) {
      const int first = remainder < sw ? remainder : sw;
      const int second = sw - first;
      const Rgb a = reader.read(p);
      const Rgb b = reader.read(second ? p + kBytes : p);
      const uint32_t u = static_cast<uint32_t>(first), v = static_cast<uint32_t>(second);
      acc[x].rowRed = average(a.r * u + b.r * v);
      acc[x].rowGreen = average(a.g * u + b.g * v);
      acc[x].rowBlue = average(a.b * u + b.b * v);
      const bool stay = remainder > sw;
      p += stay ? 0 : kBytes;
      remainder += stay ? -sw : dw - sw;
    }
    return;
  }
  // Shrinking: the rest of the current pixel (never more than a column),
  // whole pixels, then the part of one that the column ends in.
  for (int x = 0; x < g.w; x++) {
    const Rgb a = reader.read(p);
    const uint32_t u = static_cast<uint32_t>(remainder);
    uint32_t r = a.r * u, gr = a.g * u, b = a.b * u;
    int need = sw - remainder;
    p += kBytes;
    uint32_t wholeR = 0, wholeG = 0, wholeB = 0;
    while (need >= dw) {
      const Rgb c = reader.read(p);
      wholeR += c.r;
      wholeG += c.g;
      wholeB += c.b;
      need -= dw;
      p += kBytes;
    }
    r += wholeR * static_cast<uint32_t>(dw);
    gr += wholeG * static_cast<uint32_t>(dw);
    b += wholeB * static_cast<uint32_t>(dw);
    if (need > 0) {
      const Rgb c = reader.read(p);
      const uint32_t v = static_cast<uint32_t>(need);
      r += c.r * v;
      gr += c.g * v;
      b += c.b * v;
      remainder = dw - need;
    } else {
      remainder = dw;
    }
    acc[x].rowRed = average(r);
    acc[x].rowGreen = average(gr);
    acc[x].rowBlue = average(b);
  }
}

template <class Reader, class Writer>
void scaleArea(const Reader& reader, const Writer& writer, const Geometry& g) {
  const Reciprocal columnAverage(g.srcW);
  const Reciprocal rowAverage(g.srcH);
  ScaleAccumulator* const acc = g.acc;
  const uint8_t* srcRow = g.src;
  uint8_t* dstRow = g.dst;
  int remainder = g.firstRowRemainder;  // units of the source row at srcRow not yet used
  bool averaged = false;                // whether the row fields hold srcRow's averages
  for (int y = 0; y < g.h; y++) {
    int need = g.srcH;  // a destination row is srcH units high
    for (;;) {
      // Move on only when the next unit is needed, so srcRow never passes
      // the last row of the source rectangle.
      if (remainder == 0) {
        srcRow += g.srcRowBytes;
        remainder = g.dstH;
        averaged = false;
      }
      // A source row shared by several destination rows is averaged once.
      if (!averaged) {
        averageRow(reader, srcRow, g, columnAverage);
        averaged = true;
      }
      const int take = remainder < need ? remainder : need;
      const uint32_t weight = static_cast<uint32_t>(take);
      remainder -= take;
      need -= take;
      if (need == 0) {
        uint8_t* d = dstRow;
        for (int x = 0; x < g.w; x++) {
          ScaleAccumulator& a = acc[x];
          writer.write(d, rowAverage(a.red + a.rowRed * weight),
                       rowAverage(a.green + a.rowGreen * weight),
                       rowAverage(a.blue + a.rowBlue * weight));
          a.red = a.green = a.blue = 0;
          d += Writer::kBytes;
        }
        break;
      }
      for (int x = 0; x < g.w; x++) {
        ScaleAccumulator& a = acc[x];
        a.red += a.rowRed * weight;
        a.green += a.rowGreen * weight;
        a.blue += a.rowBlue * weight;
      }
    }
    dstRow += g.dstRowBytes;
  }
}

// Fixed layouts.

struct Rgb222Reader {
  static constexpr int kBytes = 1;
  Rgb read(const uint8_t* p) const {
    const uint32_t v = *p;
    return {(v >> 4) & 3, (v >> 2) & 3, v & 3};
  }
};
struct Rgb222Writer {
  static constexpr int kBytes = 1;
  void write(uint8_t* p, uint32_t r, uint32_t g, uint32_t b) const {
    *p = static_cast<uint8_t>(r << 4 | g << 2 | b);
  }
};

struct Rgb565Reader {
  static constexpr int kBytes = 2;
  Rgb read(const uint8_t* p) const {
    const uint32_t v = rfb::pixel::load<2>(p);
    return {v >> 11, (v >> 5) & 63, v & 31};
  }
};
struct Rgb565Writer {
  static constexpr int kBytes = 2;
  void write(uint8_t* p, uint32_t r, uint32_t g, uint32_t b) const {
    rfb::pixel::store<2>(p, r << 11 | g << 5 | b);
  }
};

struct Rgb888Reader {
  static constexpr int kBytes = 4;
  Rgb read(const uint8_t* p) const {
    const uint32_t v = rfb::pixel::load<4>(p);
    return {(v >> 16) & 255, (v >> 8) & 255, v & 255};
  }
};
struct Rgb888Writer {
  static constexpr int kBytes = 4;
  void write(uint8_t* p, uint32_t r, uint32_t g, uint32_t b) const {
    rfb::pixel::store<4>(p, r << 16 | g << 8 | b);
  }
};

// A native-endian true-colour layout read from the format.

template <int N>
struct FieldReader {
  static constexpr int kBytes = N;
  explicit FieldReader(const PixelFormat& pf)
      : redShift(pf.redShift),
        greenShift(pf.greenShift),
        blueShift(pf.blueShift),
        redMax(pf.redMax),
        greenMax(pf.greenMax),
        blueMax(pf.blueMax) {}
  Rgb read(const uint8_t* p) const {
    const uint32_t v = rfb::pixel::load<N>(p);
    return {(v >> redShift) & redMax, (v >> greenShift) & greenMax, (v >> blueShift) & blueMax};
  }
  const unsigned redShift, greenShift, blueShift;
  const uint32_t redMax, greenMax, blueMax;
};

template <int N>
struct FieldWriter {
  static constexpr int kBytes = N;
  explicit FieldWriter(const PixelFormat& pf)
      : redShift(pf.redShift), greenShift(pf.greenShift), blueShift(pf.blueShift) {}
  void write(uint8_t* p, uint32_t r, uint32_t g, uint32_t b) const {
    rfb::pixel::store<N>(p, r << redShift | g << greenShift | b << blueShift);
  }
  const unsigned redShift, greenShift, blueShift;
};

// Conversions through 8-bit colours.

inline uint32_t clampComponent(int c) {
  return c < 0 ? 0 : (c > 255 ? 255 : uint32_t(c));
}

// The colour-map entry for a value, black when there is no map or no such
// entry.
inline Rgb mapColour(const ColourMap* cm, uint32_t index) {
  rfb::Colour c;
  if (cm) cm->lookup(static_cast<int>(index), &c);
  return {clampComponent(c.r), clampComponent(c.g), clampComponent(c.b)};
}

// One true-colour channel scaled to 0..255 as (v * 255 + max / 2) / max,
// from a table when the channel has at most 8 bits.
class ChannelTo8 {
 public:
  ChannelTo8(unsigned max, unsigned shift) : max_(max), shift_(shift) {
    if (max_ > 255) return;
    for (uint32_t v = 0; v <= max_; v++) table_[v] = static_cast<uint8_t>(scale(v));
  }
  uint32_t operator()(uint32_t pixel) const {
    const uint32_t v = (pixel >> shift_) & max_;
    return max_ <= 255 ? table_[v] : scale(v);
  }

 private:
  uint32_t scale(uint32_t v) const { return max_ ? (v * 255 + max_ / 2) / max_ : 0; }
  const uint32_t max_;
  const unsigned shift_;
  uint8_t table_[256];
};

// 8-bit source: the colour of every possible value, worked out once per call.
struct ColourTableReader {
  static constexpr int kBytes = 1;
  ColourTableReader(const PixelFormat& pf, const ColourMap* cm) {
    if (!pf.trueColour) {
      for (uint32_t v = 0; v < 256; v++) colours[v] = mapColour(cm, v);
      return;
    }
    const ChannelTo8 red(pf.redMax, pf.redShift), green(pf.greenMax, pf.greenShift),
        blue(pf.blueMax, pf.blueShift);
    for (uint32_t v = 0; v < 256; v++) colours[v] = {red(v), green(v), blue(v)};
  }
  Rgb read(const uint8_t* p) const { return colours[*p]; }
  Rgb colours[256];
};

// 16- or 32-bit source, byte-swapped first when kSwap.
template <int N, bool kSwap>
struct WideReader {
  static constexpr int kBytes = N;
  WideReader(const PixelFormat& pf, const ColourMap* cm_)
      : trueColour(pf.trueColour),
        cm(cm_),
        red(pf.redMax, pf.redShift),
        green(pf.greenMax, pf.greenShift),
        blue(pf.blueMax, pf.blueShift) {
    if (!trueColour)
      for (uint32_t v = 0; v < 256; v++) lowColours[v] = mapColour(cm, v);
  }
  Rgb read(const uint8_t* p) const {
    uint32_t v = rfb::pixel::load<N>(p);
    if (kSwap) v = rfb::pixel::swap<N>(v);
    if (trueColour) return {red(v), green(v), blue(v)};
    return v < 256 ? lowColours[v] : mapColour(cm, v);
  }
  const bool trueColour;
  const ColourMap* const cm;
  const ChannelTo8 red, green, blue;
  Rgb lowColours[256];
};

// Any 8-, 16- or 32-bit destination, byte-swapped last when kSwap.
template <int N, bool kSwap>
struct ColourWriter {
  static constexpr int kBytes = N;
  ColourWriter(const PixelFormat& pf, const ColourMap* cm_) : trueColour(pf.trueColour), cm(cm_) {
    if (!trueColour) return;
    fill(red, pf.redMax, pf.redShift);
    fill(green, pf.greenMax, pf.greenShift);
    fill(blue, pf.blueMax, pf.blueShift);
  }
  // r, g and b are averages of 8-bit components, so at most 255.
  void write(uint8_t* p, uint32_t r, uint32_t g, uint32_t b) const {
    uint32_t v;
    if (trueColour) {
      v = red[r] | green[g] | blue[b];
    } else {
      v = cm ? static_cast<uint32_t>(cm->findNearest(rfb::Colour(int(r), int(g), int(b)))) : 0;
    }
    if (kSwap) v = rfb::pixel::swap<N>(v);
    rfb::pixel::store<N>(p, v);
  }
  static void fill(uint32_t* table, uint32_t max, unsigned shift) {
    for (uint32_t c = 0; c < 256; c++) table[c] = ((c * max + 127) / 255) << shift;
  }
  const bool trueColour;
  const ColourMap* const cm;
  uint32_t red[256], green[256], blue[256];
};

// Kernel bodies: each builds its reader and writer and runs scaleArea.

template <class Reader, class Writer>
struct FixedKernel {
  static constexpr bool kSameFormat = true;
  static void run(const Geometry& g, const PixelFormat&, ColourMap*, const PixelFormat&,
                  ColourMap*) {
    scaleArea(Reader(), Writer(), g);
  }
};

template <int N>
struct FieldKernel {
  static constexpr bool kSameFormat = true;
  static void run(const Geometry& g, const PixelFormat& srcPF, ColourMap*, const PixelFormat& dstPF,
                  ColourMap*) {
    scaleArea(FieldReader<N>(srcPF), FieldWriter<N>(dstPF), g);
  }
};

template <int N, bool kSwap>
struct From8Kernel {
  static constexpr bool kSameFormat = false;
  static void run(const Geometry& g, const PixelFormat& srcPF, ColourMap* srcCM,
                  const PixelFormat& dstPF, ColourMap* dstCM) {
    scaleArea(ColourTableReader(srcPF, srcCM), ColourWriter<N, kSwap>(dstPF, dstCM), g);
  }
};

// Wide sources pick the byte orders of both sides here, once per call.
template <int N, int M>
struct FromWideKernel {
  static constexpr bool kSameFormat = false;
  template <bool kSrcSwap, bool kDstSwap>
  static void runWith(const Geometry& g, const PixelFormat& srcPF, ColourMap* srcCM,
                      const PixelFormat& dstPF, ColourMap* dstCM) {
    scaleArea(WideReader<N, kSrcSwap>(srcPF, srcCM), ColourWriter<M, kDstSwap>(dstPF, dstCM), g);
  }
  static void run(const Geometry& g, const PixelFormat& srcPF, ColourMap* srcCM,
                  const PixelFormat& dstPF, ColourMap* dstCM) {
    const bool dstSwap = M > 1 && dstPF.bigEndian;
    if (srcPF.bigEndian) {
      if (dstSwap)
        runWith<true, true>(g, srcPF, srcCM, dstPF, dstCM);
      else
        runWith<true, false>(g, srcPF, srcCM, dstPF, dstCM);
    } else {
      if (dstSwap)
        runWith<false, true>(g, srcPF, srcCM, dstPF, dstCM);
      else
        runWith<false, false>(g, srcPF, srcCM, dstPF, dstCM);
    }
  }
};

template <class Kernel>
void scaleWith(int w, int h, void* dst, int dstStride, const PixelFormat& dstPF, ColourMap* dstCM,
               const void* src, int srcStride, const PixelFormat& srcPF, ColourMap* srcCM,
               int64_t srcX, int64_t srcY, int64_t dstX, int64_t dstY, int srcW, int srcH, int dstW,
               int dstH, ScaleAccumulator* acc) {
  if (w <= 0 || h <= 0) return;
  if (Kernel::kSameFormat &&
      scaleSameFormatFast(w, h, static_cast<uint8_t*>(dst),
                          static_cast<ptrdiff_t>(dstStride) * (dstPF.bpp / 8),
                          static_cast<const uint8_t*>(src),
                          static_cast<ptrdiff_t>(srcStride) * (srcPF.bpp / 8), srcPF, srcX, srcY,
                          dstX, dstY, srcW, srcH, dstW, dstH, rfb::activeSimdLevel()))
    return;
  const Geometry g = {w,
                      h,
                      static_cast<uint8_t*>(dst),
                      static_cast<ptrdiff_t>(dstStride) * (dstPF.bpp / 8),
                      static_cast<const uint8_t*>(src),
                      static_cast<ptrdiff_t>(srcStride) * (srcPF.bpp / 8),
                      static_cast<int>(dstW - (dstX - srcX)),
                      static_cast<int>(dstH - (dstY - srcY)),
                      srcW,
                      srcH,
                      dstW,
                      dstH,
                      acc};
  Kernel::run(g, srcPF, srcCM, dstPF, dstCM);
}

}  // namespace

#define QOV_SCALE_ARGS                                                                            \
  w, h, dst, dstStride, dstPF, dstCM, src, srcStride, srcPF, srcCM, srcX, srcY, dstX, dstY, srcW, \
      srcH, dstW, dstH, acc
#define QOV_DEFINE_SCALE_FUNCTION(name, ...) \
  QOV_DECLARE_SCALE_FUNCTION(name) {         \
    scaleWith<__VA_ARGS__>(QOV_SCALE_ARGS);  \
  }

namespace scaleSameFormat {
QOV_DEFINE_SCALE_FUNCTION(rgb222, FixedKernel<Rgb222Reader, Rgb222Writer>)
QOV_DEFINE_SCALE_FUNCTION(rgb565, FixedKernel<Rgb565Reader, Rgb565Writer>)
QOV_DEFINE_SCALE_FUNCTION(rgb888, FixedKernel<Rgb888Reader, Rgb888Writer>)
QOV_DEFINE_SCALE_FUNCTION(bpp8, FieldKernel<1>)
QOV_DEFINE_SCALE_FUNCTION(bpp16, FieldKernel<2>)
QOV_DEFINE_SCALE_FUNCTION(bpp32, FieldKernel<4>)
}  // namespace scaleSameFormat

namespace scaleGeneric {
QOV_DEFINE_SCALE_FUNCTION(scale8to8, From8Kernel<1, false>)
QOV_DEFINE_SCALE_FUNCTION(scale8to16LE, From8Kernel<2, false>)
QOV_DEFINE_SCALE_FUNCTION(scale8to16BE, From8Kernel<2, true>)
QOV_DEFINE_SCALE_FUNCTION(scale8to32LE, From8Kernel<4, false>)
QOV_DEFINE_SCALE_FUNCTION(scale8to32BE, From8Kernel<4, true>)
QOV_DEFINE_SCALE_FUNCTION(scale16to8, FromWideKernel<2, 1>)
QOV_DEFINE_SCALE_FUNCTION(scale16to16, FromWideKernel<2, 2>)
QOV_DEFINE_SCALE_FUNCTION(scale16to32, FromWideKernel<2, 4>)
QOV_DEFINE_SCALE_FUNCTION(scale32to8, FromWideKernel<4, 1>)
QOV_DEFINE_SCALE_FUNCTION(scale32to16, FromWideKernel<4, 2>)
QOV_DEFINE_SCALE_FUNCTION(scale32to32, FromWideKernel<4, 4>)
}  // namespace scaleGeneric

#undef QOV_DEFINE_SCALE_FUNCTION
#undef QOV_SCALE_ARGS

}  // namespace qov

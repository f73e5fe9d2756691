// Fast paths behind the same-format scaling kernels (ScaleFunction.h),
// giving exactly their pixels:
//  - equal sizes: each pixel's channels copied, when the reciprocal
//    averages are checked to give every channel value back unchanged;
//  - 32-bit layouts of three 8-bit channels in whole bytes and 16-bit
//    layouts: every source row averaged across the columns once, then the
//    rows combined, both with SSE2 or AVX2 in 16-bit lanes. This applies
//    when every destination column and row meets at most two source
//    columns or rows and the overlaps, counted in units of the greatest
//    common divisor of the two sizes, stay below 128 (2x, 1.5x and other
//    small ratios, and every enlargement whose ratio is such). Each
//    reciprocal average is replaced by 16-bit multiply-high arithmetic that
//    has been checked against it for every sum it can meet. A destination
//    row within one source row is that row's average (where averaging
//    gives every value back), written straight into the destination. With
//    AVX-512, where runs of destination rows each read their own one to
//    three source rows (1.5x, 2x, 4/3 up and alike), a run's source rows
//    are averaged across and combined in registers, no averaged row stored.
//  - the same layouts where a column or row meets up to three source ones
//    or the overlaps are larger (reductions up to 2x such as 1920 to 1366,
//    enlargements by such ratios): whole sums in 32-bit lanes with the
//    general loops' own reciprocal, with AVX2; with AVX-512, each block of
//    eight columns gathered from one window of source pixels by byte
//    permutes, several source rows per pass; where the processor has byte
//    dot products and the rows go by such runs as above (640 to 426 and
//    alike), a run's rows are combined in registers as there. With
//    AVX-512, a call that writes at least kStreamedBytes streams its
//    destination lines past the caches.
//
// Stateless apart from per-thread scratch memory that grows to the widest
// rows seen; safe from any thread.
#ifndef QOV_SCALEKERNELS_H
#define QOV_SCALEKERNELS_H

#include <cstddef>
#include <cstdint>

#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/SimdLevel.h"

namespace qov {

// The reciprocal average ((g * t + n / 2) * floor(2^24 / n)) >> 24 of a sum
// of t units of g (n = g * m, t in 0..255 * m) as 16-bit lane arithmetic:
// ((((t << shiftIn) + add) * mul) >> 16) >> shiftOut, every intermediate
// below 2^16 before the multiply.
struct ReciprocalForm {
  uint16_t shiftIn = 0;
  uint16_t add = 0;
  uint16_t mul = 0;
  uint16_t shiftOut = 0;
  uint32_t apply(uint32_t t) const { return ((((t << shiftIn) + add) * mul) >> 16) >> shiftOut; }
};

// The reciprocal average of n units, for sums in units of g, at t.
inline uint32_t reciprocalAverage(uint32_t n, uint32_t g, uint32_t t) {
  return ((g * t + n / 2) * ((uint32_t(1) << 24) / n)) >> 24;
}

// Finds a form equal to reciprocalAverage(n, g, t) for every t in
// 0..255 * (n / g); false when the search finds none. n is a multiple of g
// and n / g at most 128.
bool findReciprocalForm(uint32_t n, uint32_t g, ReciprocalForm* form);

// A block of a same-format kernel (see ScaleFunction.h for the geometry),
// source and destination rows `srcRowBytes` and `dstRowBytes` apart; pf
// is the common, native-endian true-colour format. Scales the block and
// answers true when a fast path suits; false, having written nothing, when
// the general loops must run.
bool scaleSameFormatFast(int w, int h, uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src,
                         ptrdiff_t srcRowBytes, const rfb::PixelFormat& pf, int64_t srcX,
                         int64_t srcY, int64_t dstX, int64_t dstY, int srcW, int srcH, int dstW,
                         int dstH, rfb::SimdLevel level);

// ---- the row steps, per instruction set (internal) ----

// Where one destination column (or row) takes its value from when it
// meets up to three source ones or weighs them beyond a byte: source
// columns first, first + 1 and first + 2 with weights w[0..2] in the
// general loops' units (trailing weights may be 0).
struct WideTap {
  int32_t first;
  uint16_t w[3];
};

// The general loops' reciprocal average ((sum + half) * factor) >> 24 of a
// whole sum; for channels of up to 8 bits the product stays below 2^32.
struct WideAverage {
  uint32_t half;
  uint32_t factor;
  uint32_t apply(uint32_t sum) const {
    return static_cast<uint32_t>((uint64_t(sum) + half) * factor >> 24);
  }
};

// How a row of 4-byte pixels is averaged across the columns with whole
// sums: per column its tap and 16 16-bit weights, laid out by pairs of
// columns (for columns 2i and 2i + 1: [w0 w1] per byte of a pixel of
// each, then [w2 0] per byte of each; 0 for bytes that are not channels).
// The first `vectorColumns` columns may read four pixels from their first.
struct WidePlan {
  const WideTap* taps;
  const int16_t* weights;
  int w;
  int vectorColumns;
  bool third;  // whether any column has a third source pixel
  WideAverage average;
  // Where the AVX-512 steps read each block of columns, set by
  // ScaleRowSteps::planWide; null where they do not apply.
  const void* windows = nullptr;
  // Whether those windows are summed by byte multiply-adds, which
  // ScaleRowSteps::wideGroupRows needs.
  bool byteSums = false;
};

// Offset of column x's first weight in a WidePlan's weights; the [w2 0]
// weights follow 16 further on.
inline size_t wideWeightIndex(int x) {
  return 32 * size_t(x / 2) + 8 * size_t(x % 2);
}

// Where one destination column (or row) takes its value from: source
// column `first` with weight w0 and, when w1 is not 0, column first + 1 with
// weight w1 (weights in units of the common divisor).
struct ScaleTap {
  int32_t first;
  uint8_t w0;
  uint8_t w1;
};

// How a row of 4-byte pixels is averaged across the columns: per column
// its tap and the tap's weights laid out for the vector steps (8 bytes,
// [w0 w1] for each byte of a pixel, 0 for bytes that are not channels; and
// the same as 16-bit values); the first `vectorColumns` columns may read
// the pixel after their first source pixel whatever its weight.
//
// When the columns repeat every four (same weights, first pixels `period`
// pixels further on) and each pair of them reads at most four pixels from
// the pair's first, period is not 0 and `pairOffsets` holds the second
// column's first pixel less the first's for pair 0 and pair 1 of the four;
// the first `periodicColumns` columns (a multiple of 8) may read four
// pixels from each pair's first.
struct HorizontalPlan {
  const ScaleTap* taps;
  const int8_t* weights8;
  const int16_t* weights16;
  int w;
  int vectorColumns;
  int period;
  int pairOffsets[2];
  int periodicColumns;
  ReciprocalForm form;
  int readable;  // source pixels of a row that may be read
  // The AVX-512 step's indices and weights for repeating columns, set by
  // ScaleRowSteps::planHorizontal; null where that step does not apply.
  const void* windows = nullptr;
};

// Consecutive destination rows drawn from at most three consecutive source
// rows (from `first`), averaged across the columns and combined at once.
// Destination row j combines the averages of source rows pair[j] and
// pair[j] + 1 of the group with weights: the word w0 | w1 << 8 (a row of one
// source row weighs 0 on one side).
struct RowGroup {
  static constexpr int kMaxRows = 4;
  int32_t first;
  uint8_t sources;  // 1 to 3
  uint8_t count;    // destination rows, 1 to kMaxRows
  uint8_t pair[kMaxRows];
  uint16_t weights[kMaxRows];
};

// The row steps. Pixels are 4 bytes during them: the channels of a 32-bit
// layout in place, or the three channels of a 16-bit layout spread into
// bytes 0-2.
struct ScaleRowSteps {
  // rowAvg (4 bytes per column): the row averaged across the columns.
  void (*horizontal)(const uint8_t* row, const HorizontalPlan& plan, uint8_t* rowAvg);
  // out (4 bytes per column): w columns of two averaged rows combined with
  // weights w0 and w1 (b is read only when w1 is not 0).
  void (*vertical)(const uint8_t* a, const uint8_t* b, int w0, int w1, int w,
                   const ReciprocalForm& form, uint8_t* out);
  // n 16-bit pixels to 4-byte pixels holding the three channels (shifts
  // and maxima given), and back.
  void (*spread16)(const uint8_t* in, int n, const int* shift, const int* max, uint8_t* out);
  void (*pack16)(const uint8_t* in, int n, const int* shift, uint8_t* out);
  // The same as horizontal and vertical with whole sums: a row averaged
  // through a WidePlan, and w columns of up to three averaged rows combined
  // with weights w[0..2] (rows of weight 0, which come last, are not read
  // and may be null). Null below AVX2.
  void (*wideHorizontal)(const uint8_t* row, const WidePlan& plan, uint8_t* rowAvg);
  void (*wideVertical)(const uint8_t* const* rows, const uint16_t* weights, int w,
                       const WideAverage& average, uint8_t* out);
  // Three averaged rows (all read) combined with weights w[0..2] in units of
  // the common divisor, each below 128, through a 16-bit form as vertical.
  void (*vertical3)(const uint8_t* const* rows, const uint16_t* weights, int w,
                    const ReciprocalForm& form, uint8_t* out);
  // Sets the windows of a plan whose other fields are set, for rows of
  // which the first `readable` pixels may be read (kept per thread until
  // the next call); and averages `count` (1 to kWideRows) rows `rowBytes`
  // apart through it, row i into out[i], sharing each block's plan across
  // the rows. Null below AVX-512.
  void (*planWide)(WidePlan* plan, int readable);
  void (*wideHorizontalRows)(const uint8_t* row, ptrdiff_t rowBytes, int count,
                             const WidePlan& plan, uint8_t* const* out);
  // Sets the windows of a HorizontalPlan whose other fields are set (kept
  // per thread until the next call). Null below AVX-512.
  void (*planHorizontal)(HorizontalPlan* plan);
  // A group's destination rows (dstRowBytes apart) from its source rows
  // (rowBytes apart, from `row`), through a plan with windows and the
  // vertical form; no averaged row is stored. Null below AVX-512.
  void (*groupRows)(const uint8_t* row, ptrdiff_t rowBytes, const RowGroup& group,
                    const HorizontalPlan& plan, const ReciprocalForm& vertical, uint8_t* dst,
                    ptrdiff_t dstRowBytes);
  // The same through a WidePlan whose byteSums is set, with the rows' 16-bit
  // form. Null below AVX-512 with VNNI.
  void (*wideGroupRows)(const uint8_t* row, ptrdiff_t rowBytes, const RowGroup& group,
                        const WidePlan& plan, const ReciprocalForm& vertical, uint8_t* dst,
                        ptrdiff_t dstRowBytes);
  // vertical and vertical3 writing the 64-byte lines of `out` they cover
  // whole past the caches (no line is read to be written), and what orders
  // those writes before the caller's later ones, once after the last. Null
  // below AVX-512.
  void (*verticalStreamed)(const uint8_t* a, const uint8_t* b, int w0, int w1, int w,
                           const ReciprocalForm& form, uint8_t* out);
  void (*vertical3Streamed)(const uint8_t* const* rows, const uint16_t* weights, int w,
                            const ReciprocalForm& form, uint8_t* out);
  void (*endStreamed)();
};

// Calls that write at least this many destination bytes write them with
// the streamed steps where the steps have them. A scaled frame is most
// often read once, later, by whoever paints it, so keeping it in the
// caches meanwhile buys little, while a store to a line not in them first
// reads the line from memory (a quarter of the 1080p to 1366x768 time). A
// reader straight after the call pays for it instead.
constexpr size_t kStreamedBytes = size_t(1) << 20;

// Rows wideHorizontalRows takes at once.
constexpr int kWideRows = 4;

// The steps for `level` (SSE2 and above on x86-64); null otherwise.
const ScaleRowSteps* scaleRowSteps(rfb::SimdLevel level);

}  // namespace qov

#endif  // QOV_SCALEKERNELS_H

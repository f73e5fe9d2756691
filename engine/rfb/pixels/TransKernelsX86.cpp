// The SSE2 and AVX2 loops behind TransKernels.h. AVX2 code lives in
// functions marked for that instruction set only, so that nothing else in
// the program is built for it; they are called only after the processor
// said it has it.
#include "rfb/pixels/TransKernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstring>

// Marks a function to be compiled for AVX2 alone, so its intrinsics build without enabling AVX2
// anywhere else; such functions are reached only through pointers handed out for a matching
// SimdLevel.
#define QV_AVX2 __attribute__((target("avx2")))
// The AVX-512 loops need BW for 16-bit and byte work on 512-bit registers, and VBMI for the byte
// permutes in lookup8Avx512.
#define QV_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

namespace rfb {
namespace transkernel {

namespace {

// Rows of a call: input and output addresses of row y.
struct Rows {
  // Strides are in pixels. Each step is turned into bytes in ptrdiff_t so that a large image
  // cannot overflow int; for example, a stride of 1920 with 4-byte pixels gives 7680 bytes a row.
  Rows(const void* in, int inStride, int inBytes, void* out, int outStride, int outBytes)
      : in(static_cast<const uint8_t*>(in)),
        out(static_cast<uint8_t*>(out)),
        inStep(static_cast<ptrdiff_t>(inStride) * inBytes),
        outStep(static_cast<ptrdiff_t>(outStride) * outBytes) {}
  const uint8_t* inRow(int y) const { return in + y * inStep; }
  uint8_t* outRow(int y) const { return out + y * outStep; }
  const uint8_t* in;
  uint8_t* out;
  ptrdiff_t inStep, outStep;
};

// memcpy gives an unaligned store in host order, which is little-endian on x86-64, so byte k of v
// lands at p[k] as the slots of TransKernelArgs expect.
inline void store32(uint8_t* p, uint32_t v) {
  memcpy(p, &v, 4);
}

// An unaligned 16-bit read in host order: the same value the vector loops see in each 16-bit lane.
inline uint32_t load16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

// Input value x of a row of kBytes-byte pixels.
template <int kBytes>
inline uint32_t loadIn(const uint8_t* row, int x) {
  // kBytes is 1 or 2 here; any value other than 2 reads a single byte.
  return kBytes == 2 ? load16(row + 2 * x) : row[x];
}

// ---- 8 and 16 -> 32 bits by arithmetic ----
// With AVX2 and AVX-512, 8-bit values are widened to 16-bit lanes on
// loading and share the rest. At SSE2 the 8-bit table lookups are faster.

// Per output byte k: t = ((v >> shift) & mask) * mul + add; the byte is
// t >> 8, which an odd byte of a 16-bit pair takes as t & 0xff00. Each
// 16-bit lane ends up holding bytes k and k + 1 of its pixel.
template <int k, int kEmpty>
__attribute__((always_inline)) inline __m128i slotSse2(__m128i v, __m128i count, __m128i mask,
                                                       __m128i mul, __m128i add, __m128i high) {
  // The empty slot is known at compile time, so its whole computation drops out. Its mul and add
  // are 0 anyway, which gives the same zero.
  if (k == kEmpty) return _mm_setzero_si128();
  // Every operation stays within a 16-bit lane, and mullo keeps only the low 16 bits. That is
  // exact because the arithmetic stays below 65536. For example, with mask 0x1f, x = 31, mul 2114
  // and add 0, the product 31 * 2114 is 65534, whose top byte is 255.
  const __m128i t =
      _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srl_epi16(v, count), mask), mul), add);
  // Even slots leave their byte in the low half of the lane and odd slots in the high half. ORing
  // slots 0 and 1 (or 2 and 3) therefore fills a lane with two finished output bytes.
  return (k & 1) ? _mm_and_si128(t, high) : _mm_srli_epi16(t, 8);
}

template <int k, int kEmpty>
QV_AVX2 __attribute__((always_inline)) inline __m256i slotAvx2(__m256i v, __m128i count,
                                                               __m256i mask, __m256i mul,
                                                               __m256i add, __m256i high) {
  // This is slotSse2 over 16 lanes. The count stays a 128-bit register because the variable shift
  // takes its count from there.
  if (k == kEmpty) return _mm256_setzero_si256();
  const __m256i t = _mm256_add_epi16(
      _mm256_mullo_epi16(_mm256_and_si256(_mm256_srl_epi16(v, count), mask), mul), add);
  return (k & 1) ? _mm256_and_si256(t, high) : _mm256_srli_epi16(t, 8);
}

// The SSE2 loop handles 16-bit input only, eight pixels a step: 16 bytes are read and 32 written.
// kEmpty and kSwap are template parameters, so the pixel loop has no branches on the format.
template <int kEmpty, bool kSwap>
void arith16Sse2(const void* argument, const PixelFormat&, const void* inPixels, int inStride,
                 const PixelFormat&, void* outPixels, int outStride, int width, int height) {
  // Zero or negative sizes return at once and touch neither buffer.
  if (width <= 0 || height <= 0) return;
  const TransKernelArgs& a = *static_cast<const TransKernelArgs*>(argument);
  __m128i count[4], mask[4], mul[4], add[4];
  for (int k = 0; k < 4; k++) {
    // The shift goes in as a register count because it is not a compile-time constant.
    count[k] = _mm_cvtsi32_si128(a.slot[k].shift);
    mask[k] = _mm_set1_epi16(static_cast<short>(a.slot[k].mask));
    mul[k] = _mm_set1_epi16(static_cast<short>(a.slot[k].mul));
    add[k] = _mm_set1_epi16(static_cast<short>(a.slot[k].add));
  }
  // A single 32-bit value is broadcast, so it lines up with every output pixel after the unpacks.
  const __m128i orBits = _mm_set1_epi32(static_cast<int>(a.orBits));
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xff00));
  const Rows rows(inPixels, inStride, 2, outPixels, outStride, 4);
  for (int y = 0; y < height; y++) {
    const uint8_t* in = rows.inRow(y);
    uint8_t* out = rows.outRow(y);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
      // Swaps the two bytes of every 16-bit value, the same step swapIn takes in transArithPixel.
      if (kSwap) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
      // lo holds output bytes 0 and 1 of each of the eight pixels, one pixel per 16-bit lane; hi
      // holds bytes 2 and 3.
      const __m128i lo =
          _mm_or_si128(slotSse2<0, kEmpty>(v, count[0], mask[0], mul[0], add[0], high),
                       slotSse2<1, kEmpty>(v, count[1], mask[1], mul[1], add[1], high));
      const __m128i hi =
          _mm_or_si128(slotSse2<2, kEmpty>(v, count[2], mask[2], mul[2], add[2], high),
                       slotSse2<3, kEmpty>(v, count[3], mask[3], mul[3], add[3], high));
      // Interleaving the 16-bit lanes of lo and hi makes 32-bit pixels 0-3 with their bytes in the
      // order 0, 1, 2, 3. The high unpack below gives pixels 4-7.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x),
                       _mm_or_si128(_mm_unpacklo_epi16(lo, hi), orBits));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x + 16),
                       _mm_or_si128(_mm_unpackhi_epi16(lo, hi), orBits));
    }
    // The last pixels, fewer than eight, go through transArithPixel, which gives the same values
    // as the vector path.
    for (; x < width; x++) store32(out + 4 * x, transArithPixel(a, load16(in + 2 * x)));
  }
}

// Serves both 8-bit (kBytes 1) and 16-bit input. 8-bit values are zero-extended to 16-bit lanes on
// loading, and both then take the same slot arithmetic.
template <int kBytes, int kEmpty, bool kSwap>
QV_AVX2 void arithAvx2(const void* argument, const PixelFormat&, const void* inPixels,
                         int inStride, const PixelFormat&, void* outPixels, int outStride,
                         int width, int height) {
  if (width <= 0 || height <= 0) return;
  const TransKernelArgs& a = *static_cast<const TransKernelArgs*>(argument);
  // Constants in locals, so that stores through the output never make the
  // compiler reload them.
  __m128i count[4];
  __m256i mask[4], mul[4], add[4];
  for (int k = 0; k < 4; k++) {
    count[k] = _mm_cvtsi32_si128(a.slot[k].shift);
    mask[k] = _mm256_set1_epi16(static_cast<short>(a.slot[k].mask));
    mul[k] = _mm256_set1_epi16(static_cast<short>(a.slot[k].mul));
    add[k] = _mm256_set1_epi16(static_cast<short>(a.slot[k].add));
  }
  const __m256i orBits = _mm256_set1_epi32(static_cast<int>(a.orBits));
  // vpshufb works within each 128-bit lane, so the byte-swap pattern is written once for each
  // lane.
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0,
                                        3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xff00));
  const Rows rows(inPixels, inStride, kBytes, outPixels, outStride, 4);
  for (int y = 0; y < height; y++) {
    const uint8_t* in = rows.inRow(y);
    uint8_t* out = rows.outRow(y);
    int x = 0;
    // Sixteen pixels a step: 32 bytes in (16 for 8-bit input) and 64 bytes out, in two 32-byte
    // stores.
    for (; x + 16 <= width; x += 16) {
      // Quarters 0 2 1 3: the lanes' interleaving below then gives pixels
      // 0-7 and 8-15 in order.
      __m256i v =
          kBytes == 2
              ? _mm256_permute4x64_epi64(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * x)), 0xd8)
              : _mm256_cvtepu8_epi16(_mm_shuffle_epi32(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)), 0xd8));
      // Reached only with 16-bit input, because arithTo32 returns no loop for 8-bit input with
      // swapIn set.
      if (kSwap) v = _mm256_shuffle_epi8(v, swap);
      const __m256i lo =
          _mm256_or_si256(slotAvx2<0, kEmpty>(v, count[0], mask[0], mul[0], add[0], high),
                          slotAvx2<1, kEmpty>(v, count[1], mask[1], mul[1], add[1], high));
      const __m256i hi =
          _mm256_or_si256(slotAvx2<2, kEmpty>(v, count[2], mask[2], mul[2], add[2], high),
                          slotAvx2<3, kEmpty>(v, count[3], mask[3], mul[3], add[3], high));
      // After the quarter reordering, the low unpack gives pixels 0-7 and the high unpack pixels
      // 8-15, which is why the second store sits 32 bytes on.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x),
                          _mm256_or_si256(_mm256_unpacklo_epi16(lo, hi), orBits));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x + 32),
                          _mm256_or_si256(_mm256_unpackhi_epi16(lo, hi), orBits));
    }
    // Fewer than 16 pixels remain; loadIn reads them at the input's pixel size.
    for (; x < width; x++) store32(out + 4 * x, transArithPixel(a, loadIn<kBytes>(in, x)));
  }
}

template <int k, int kEmpty>
QV_AVX512 __attribute__((always_inline)) inline __m512i slotAvx512(__m512i v, __m128i count,
                                                                   __m512i mask, __m512i mul,
                                                                   __m512i add, __m512i high) {
  if (k == kEmpty) return _mm512_setzero_si512();
  const __m512i t = _mm512_add_epi16(
      _mm512_mullo_epi16(_mm512_and_si512(_mm512_srl_epi16(v, count), mask), mul), add);
  return (k & 1) ? _mm512_and_si512(t, high) : _mm512_srli_epi16(t, 8);
}

// The AVX2 loop at twice the width: 32 pixels a step.
template <int kBytes, int kEmpty, bool kSwap>
QV_AVX512 void arithAvx512(const void* argument, const PixelFormat&, const void* inPixels,
                             int inStride, const PixelFormat&, void* outPixels, int outStride,
                             int width, int height) {
  if (width <= 0 || height <= 0) return;
  const TransKernelArgs& a = *static_cast<const TransKernelArgs*>(argument);
  __m128i count[4];
  __m512i mask[4], mul[4], add[4];
  for (int k = 0; k < 4; k++) {
    count[k] = _mm_cvtsi32_si128(a.slot[k].shift);
    mask[k] = _mm512_set1_epi16(static_cast<short>(a.slot[k].mask));
    mul[k] = _mm512_set1_epi16(static_cast<short>(a.slot[k].mul));
    add[k] = _mm512_set1_epi16(static_cast<short>(a.slot[k].add));
  }
  const __m512i orBits = _mm512_set1_epi32(static_cast<int>(a.orBits));
  // The same per-lane byte-swap pattern as in the AVX2 loop, kept in memory and loaded once per
  // call.
  alignas(64) static const uint8_t kSwapBytes[64] = {
      1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4,
      7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10,
      13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
  const __m512i swap = _mm512_load_si512(kSwapBytes);
  // Groups of four pixels in the order 0 4 1 5 2 6 3 7: each 128-bit lane
  // then interleaves into pixels 4i..4i+3 (low half) and 16+4i.. (high).
  const __m512i order = _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7);
  const __m512i high = _mm512_set1_epi16(static_cast<short>(0xff00));
  const Rows rows(inPixels, inStride, kBytes, outPixels, outStride, 4);
  for (int y = 0; y < height; y++) {
    const uint8_t* in = rows.inRow(y);
    uint8_t* out = rows.outRow(y);
    int x = 0;
    // Thirty-two pixels a step: 64 bytes in (32 for 8-bit input) and 128 bytes out.
    for (; x + 32 <= width; x += 32) {
      const __m512i values =
          kBytes == 2 ? _mm512_loadu_si512(in + 2 * x)
                      : _mm512_cvtepu8_epi16(
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x)));
      // The zero-masked form, as in lookup8Avx512.
      __m512i v = _mm512_maskz_permutexvar_epi64(__mmask8(0xff), order, values);
      // As in the AVX2 loop, this runs only for 16-bit input.
      if (kSwap) v = _mm512_shuffle_epi8(v, swap);
      const __m512i lo =
          _mm512_or_si512(slotAvx512<0, kEmpty>(v, count[0], mask[0], mul[0], add[0], high),
                          slotAvx512<1, kEmpty>(v, count[1], mask[1], mul[1], add[1], high));
      const __m512i hi =
          _mm512_or_si512(slotAvx512<2, kEmpty>(v, count[2], mask[2], mul[2], add[2], high),
                          slotAvx512<3, kEmpty>(v, count[3], mask[3], mul[3], add[3], high));
      // The first store holds pixels 0-15 and the second pixels 16-31, following the grouping
      // above.
      _mm512_storeu_si512(out + 4 * x, _mm512_or_si512(_mm512_unpacklo_epi16(lo, hi), orBits));
      _mm512_storeu_si512(out + 4 * x + 64,
                          _mm512_or_si512(_mm512_unpackhi_epi16(lo, hi), orBits));
    }
    for (; x < width; x++) store32(out + 4 * x, transArithPixel(a, loadIn<kBytes>(in, x)));
  }
}

// Levels are compared by their order, so any level from AVX-512 up gets the 512-bit loop.
template <int kBytes, int kEmpty>
TranslateFunction arithFor(SimdLevel level, bool swap) {
  if (level >= SimdLevel::kAvx512)
    return swap ? arithAvx512<kBytes, kEmpty, true> : arithAvx512<kBytes, kEmpty, false>;
  if (level >= SimdLevel::kAvx2)
    return swap ? arithAvx2<kBytes, kEmpty, true> : arithAvx2<kBytes, kEmpty, false>;
  // if constexpr keeps arith16Sse2 out of the 8-bit instantiations, so 8-bit input at SSE2 gets
  // null.
  if constexpr (kBytes == 2) return swap ? arith16Sse2<kEmpty, true> : arith16Sse2<kEmpty, false>;
  return nullptr;
}

// An 8-bit input is never swapped.
template <int kBytes>
TranslateFunction arithTo32(SimdLevel level, const TransKernelArgs& args) {
  // The portable level gets no loop. A request for 8-bit input with swapIn set is refused rather
  // than run.
  if (level == SimdLevel::kPortable || (kBytes == 1 && args.swapIn)) return nullptr;
  // The empty slot becomes a template argument. Args whose emptySlot is outside 0-3, including -1,
  // get no loop from this function.
  switch (args.emptySlot) {
    case 0:
      return arithFor<kBytes, 0>(level, args.swapIn);
    case 1:
      return arithFor<kBytes, 1>(level, args.swapIn);
    case 2:
      return arithFor<kBytes, 2>(level, args.swapIn);
    case 3:
      return arithFor<kBytes, 3>(level, args.swapIn);
    default:
      return nullptr;
  }
}

// ---- byte moves ----

// SSE2 has no byte shuffle: output bytes that move by the same distance
// move together, as one mask and one shift (at most four groups).
struct MoveGroups {
  // masks is indexed by the move distance k - from[k] in bytes (-3 to 3, offset by 3), and each
  // mask marks the input byte positions that move by that distance. For example, from = {2, 1, 0,
  // -1} gives three groups with masks 0xff0000, 0xff00 and 0xff and shifts -16, 0 and 16.
  explicit MoveGroups(const TransKernelArgs& a) {
    uint32_t masks[7] = {};
    for (int k = 0; k < 4; k++)
      if (a.from[k] >= 0) masks[k - a.from[k] + 3] |= 0xffu << (8 * a.from[k]);
    // Groups come out in ascending distance. With four output bytes there are at most four, which
    // fits mask and bits.
    for (int d = 0; d < 7; d++) {
      if (!masks[d]) continue;
      mask[n] = masks[d];
      bits[n] = 8 * (d - 3);
      n++;
    }
  }
  int n = 0;
  uint32_t mask[4] = {};
  int bits[4] = {};  // left shift; negative: right
};

// N is the group count, fixed at compile time so the loop unrolls. Each group's masked bytes are
// shifted within each 32-bit lane, with one of the two counts zero; bits pushed past the lane are
// dropped, so no byte crosses into a neighbouring pixel.
template <int N>
__attribute__((always_inline)) inline __m128i applyMoves(__m128i v, const __m128i* mask,
                                                         const __m128i* left, const __m128i* right,
                                                         __m128i orBits) {
  __m128i out = orBits;
  for (int i = 0; i < N; i++)
    out = _mm_or_si128(out,
                       _mm_srl_epi32(_mm_sll_epi32(_mm_and_si128(v, mask[i]), left[i]), right[i]));
  return out;
}

// Four 3-byte pixels from 16 bytes (the last four unused) into the four
// 32-bit lanes, each lane's top byte left as it falls.
inline __m128i spread24(__m128i v) {
  // Lane i keeps its own 32 bits of v shifted left by i bytes, which moves pixel i from byte 3i to
  // byte 4i.
  const __m128i lane1 = _mm_setr_epi32(0, -1, 0, 0);
  const __m128i lane2 = _mm_setr_epi32(0, 0, -1, 0);
  const __m128i lane3 = _mm_setr_epi32(0, 0, 0, -1);
  const __m128i lane0 = _mm_setr_epi32(-1, 0, 0, 0);
  // For example, lane 2 gets input bytes 6, 7 and 8 at bytes 8, 9 and 10, plus byte 9 (the first
  // byte of pixel 3) at byte 11. That stray byte reaches the output only if from names byte 3,
  // since the move masks keep only bytes named in from.
  return _mm_or_si128(
      _mm_or_si128(_mm_and_si128(v, lane0), _mm_and_si128(_mm_slli_si128(v, 1), lane1)),
      _mm_or_si128(_mm_and_si128(_mm_slli_si128(v, 2), lane2),
                   _mm_and_si128(_mm_slli_si128(v, 3), lane3)));
}

// The SSE2 loop for 3-byte input converts four pixels a step. N is the MoveGroups count, chosen
// through expand24To32.
template <int N>
void expand24Sse2(const void* argument, const PixelFormat&, const void* inPixels, int inStride,
                  const PixelFormat&, void* outPixels, int outStride, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const TransKernelArgs& a = *static_cast<const TransKernelArgs*>(argument);
  const MoveGroups groups(a);
  __m128i mask[4], left[4], right[4];
  for (int i = 0; i < 4; i++) {
    mask[i] = _mm_set1_epi32(static_cast<int>(groups.mask[i]));
    // Each group gets a left and a right count, one of them zero. Groups past n keep mask 0 and
    // are not used by applyMoves<N>.
    left[i] = _mm_cvtsi32_si128(groups.bits[i] > 0 ? groups.bits[i] : 0);
    right[i] = _mm_cvtsi32_si128(groups.bits[i] < 0 ? -groups.bits[i] : 0);
  }
  const __m128i orBits = _mm_set1_epi32(static_cast<int>(a.orBits));
  const Rows rows(inPixels, inStride, 3, outPixels, outStride, 4);
  for (int y = 0; y < height; y++) {
    const uint8_t* in = rows.inRow(y);
    uint8_t* out = rows.outRow(y);
    int x = 0;
    // Each step reads 16 bytes for 12: stop while 4 spare bytes remain.
    for (; x + 6 <= width; x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x),
                       applyMoves<N>(spread24(v), mask, left, right, orBits));
    }
    // The tail does the same byte moves one pixel at a time through transMovePixel.
    for (; x < width; x++) store32(out + 4 * x, transMovePixel(a, in + 3 * x));
  }
}

// AVX2: one byte shuffle per eight pixels. `step` is the input pixel size.
QV_AVX2 __m256i shuffleControl(const TransKernelArgs& a, int step) {
  // vpshufb indexes only within its 128-bit lane, so both lanes get the same four-pixel pattern.
  // Output byte k of pixel i takes input byte step * i + from[k], and -128 has the top bit set,
  // which makes the shuffle write zero. For example, with step 3 and from {2, 1, 0, -1}, pixel 1
  // gets bytes 5, 4, 3 and a zero.
  alignas(32) int8_t control[32];
  for (int lane = 0; lane < 2; lane++)
    for (int i = 0; i < 4; i++)
      for (int k = 0; k < 4; k++)
        control[16 * lane + 4 * i + k] =
            a.from[k] >= 0 ? static_cast<int8_t>(step * i + a.from[k]) : int8_t(-128);
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(control));
}

QV_AVX2 void swizzle32Avx2(const void* argument, const PixelFormat&, const void* inPixels,
                           int inStride, const PixelFormat&, void* outPixels, int outStride,
                           int width, int height) {
  if (width <= 0 || height <= 0) return;
  const TransKernelArgs& a = *static_cast<const TransKernelArgs*>(argument);
  // With step 4, each 128-bit lane holds four whole 32-bit pixels.
  const __m256i control = shuffleControl(a, 4);
  const __m256i orBits = _mm256_set1_epi32(static_cast<int>(a.orBits));
  const Rows rows(inPixels, inStride, 4, outPixels, outStride, 4);
  for (int y = 0; y < height; y++) {
    const uint8_t* in = rows.inRow(y);
    uint8_t* out = rows.outRow(y);
    int x = 0;
    // Eight pixels a step: 32 bytes in, 32 bytes out.
    for (; x + 8 <= width; x += 8) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * x));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x),
                          _mm256_or_si256(_mm256_shuffle_epi8(v, control), orBits));
    }
    // One four-pixel step using the low halves of control and orBits, which hold the same pattern
    // as the full registers.
    for (; x + 4 <= width; x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x),
                       _mm_or_si128(_mm_shuffle_epi8(v, _mm256_castsi256_si128(control)),
                                    _mm256_castsi256_si128(orBits)));
    }
    // Fewer than four pixels remain.
    for (; x < width; x++) store32(out + 4 * x, transMovePixel(a, in + 4 * x));
  }
}

QV_AVX2 void expand24Avx2(const void* argument, const PixelFormat&, const void* inPixels,
                          int inStride, const PixelFormat&, void* outPixels, int outStride,
                          int width, int height) {
  if (width <= 0 || height <= 0) return;
  const TransKernelArgs& a = *static_cast<const TransKernelArgs*>(argument);
  // With step 3, the pattern reads only the first 12 bytes of each 128-bit lane.
  const __m256i control = shuffleControl(a, 3);
  const __m256i orBits = _mm256_set1_epi32(static_cast<int>(a.orBits));
  const Rows rows(inPixels, inStride, 3, outPixels, outStride, 4);
  for (int y = 0; y < height; y++) {
    const uint8_t* in = rows.inRow(y);
    uint8_t* out = rows.outRow(y);
    int x = 0;
    // Pixels 0-3 from the first 16 bytes, 4-7 from 16 bytes at 12: each
    // step reads 28 bytes for 24.
    for (; x + 10 <= width; x += 8) {
      const uint8_t* p = in + 3 * x;
      // The lower lane gets pixels 0-3 from p and the upper lane pixels 4-7 from p + 12, so one
      // control pattern serves both lanes.
      const __m256i v = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x),
                          _mm256_or_si256(_mm256_shuffle_epi8(v, control), orBits));
    }
    // As in expand24Sse2, a 16-byte read needs six pixels left in the row.
    for (; x + 6 <= width; x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x),
                       _mm_or_si128(_mm_shuffle_epi8(v, _mm256_castsi256_si128(control)),
                                    _mm256_castsi256_si128(orBits)));
    }
    // The remaining pixels go through transMovePixel.
    for (; x < width; x++) store32(out + 4 * x, transMovePixel(a, in + 3 * x));
  }
}

// ---- 8 -> 32 bits by lookup ----

// 64 indices at a time: each byte plane of the table is four 64-byte
// registers; two two-register permutes cover indices below and from 128,
// and bit 7 picks between them. Four interleaving steps then make pixels,
// in order because the indices were first put in the order those steps
// undo (a 4 x 4 transpose of 4-pixel groups).
QV_AVX512 void lookup8Avx512(const void* argument, const PixelFormat&, const void* inPixels,
                             int inStride, const PixelFormat&, void* outPixels, int outStride,
                             int width, int height) {
  if (width <= 0 || height <= 0) return;
  const TransKernelArgs& a = *static_cast<const TransKernelArgs*>(argument);
  // plane[k][q] holds bytes 64q to 64q + 63 of plane k, so all 1024 plane bytes sit in 16
  // registers, loaded once per call. The aligned loads rely on the alignas(64) of planes.
  __m512i plane[4][4];
  for (int k = 0; k < 4; k++)
    for (int q = 0; q < 4; q++) plane[k][q] = _mm512_load_si512(a.planes[k] + 64 * q);
  // Byte 16i + 4j + t of the order takes input byte 16j + 4i + t. For example, bytes 4-7 (i = 0, j
  // = 1) take input bytes 16-19, so 128-bit lane 0 holds pixels 0-3, 16-19, 32-35 and 48-51.
  alignas(64) uint8_t control[64];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      for (int t = 0; t < 4; t++)
        control[16 * i + 4 * j + t] = static_cast<uint8_t>(16 * j + 4 * i + t);
  const __m512i order = _mm512_load_si512(control);
  const uint32_t* table = a.table;
  const Rows rows(inPixels, inStride, 1, outPixels, outStride, 4);
  for (int y = 0; y < height; y++) {
    const uint8_t* in = rows.inRow(y);
    uint8_t* out = rows.outRow(y);
    int x = 0;
    // 64 pixels a step: 64 index bytes in, 256 bytes out.
    for (; x + 64 <= width; x += 64) {
      // The zero-masked form: GCC 12 takes the plain one's undefined
      // pass-through value for an uninitialised read.
      const __m512i index =
          _mm512_maskz_permutexvar_epi8(~__mmask64(0), order, _mm512_loadu_si512(in + x));
      // The mask bit is set where the index is 128 or more. The two-register permutes use only its
      // low 7 bits, so index 200 reads byte 72 of the pair plane[k][2], plane[k][3], which is byte
      // 200 of the plane.
      const __mmask64 upper = _mm512_movepi8_mask(index);
      __m512i b[4];
      for (int k = 0; k < 4; k++)
        b[k] =
            _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(plane[k][0], index, plane[k][1]),
                                   _mm512_permutex2var_epi8(plane[k][2], index, plane[k][3]));
      // The byte interleaves pair output bytes 0 and 1, and 2 and 3, of each pixel into 16-bit
      // values.
      const __m512i low01 = _mm512_unpacklo_epi8(b[0], b[1]);
      const __m512i high01 = _mm512_unpackhi_epi8(b[0], b[1]);
      const __m512i low23 = _mm512_unpacklo_epi8(b[2], b[3]);
      const __m512i high23 = _mm512_unpackhi_epi8(b[2], b[3]);
      // The 16-bit interleaves finish each pixel with byte k taken from plane k, giving its table
      // entry as it lies in memory. The four stores cover pixels 0-15, 16-31, 32-47 and 48-63.
      _mm512_storeu_si512(out + 4 * x, _mm512_unpacklo_epi16(low01, low23));
      _mm512_storeu_si512(out + 4 * x + 64, _mm512_unpackhi_epi16(low01, low23));
      _mm512_storeu_si512(out + 4 * x + 128, _mm512_unpacklo_epi16(high01, high23));
      _mm512_storeu_si512(out + 4 * x + 192, _mm512_unpackhi_epi16(high01, high23));
    }
    // The tail reads the table itself, so the planes must hold the same entries as table.
    for (; x < width; x++) store32(out + 4 * x, table[in[x]]);
  }
}

// Without AVX-512 no byte permute reaches across a 256-entry table and
// gathers are slower than single loads, so the lookups stay scalar; what
// is saved is the general loop's instructions around them. Sixteen pixels
// a step: indices from two 8-byte loads, each entry loaded straight into a
// vector register and four or eight entries stored at once.
inline uint64_t load64(const uint8_t* p) {
  // Read little-endian, byte 0 of the value is p[0], the first index.
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// Entries for the four indices in the low 32 bits of v, in order.
inline __m128i lookup4Sse2(const uint32_t* table, uint32_t v) {
  // Each entry is loaded straight from the table into the low 32 bits of its own register.
  const __m128i a = _mm_cvtsi32_si128(static_cast<int>(table[v & 0xff]));
  const __m128i b = _mm_cvtsi32_si128(static_cast<int>(table[(v >> 8) & 0xff]));
  const __m128i c = _mm_cvtsi32_si128(static_cast<int>(table[(v >> 16) & 0xff]));
  const __m128i d = _mm_cvtsi32_si128(static_cast<int>(table[v >> 24]));
  // Two 32-bit interleaves and one 64-bit interleave put a, b, c and d into lanes 0-3, in index
  // order.
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
}

QV_AVX2 inline __m128i lookup4Avx2(const uint32_t* table, uint32_t v) {
  __m128i r = _mm_cvtsi32_si128(static_cast<int>(table[v & 0xff]));
  // Under the AVX2 target, SSE4.1 inserts place each entry in its lane directly.
  r = _mm_insert_epi32(r, static_cast<int>(table[(v >> 8) & 0xff]), 1);
  r = _mm_insert_epi32(r, static_cast<int>(table[(v >> 16) & 0xff]), 2);
  return _mm_insert_epi32(r, static_cast<int>(table[v >> 24]), 3);
}

QV_AVX2 inline __m256i lookup8Avx2(const uint32_t* table, uint64_t v) {
  // Indices from the low 32 bits fill the low 128-bit lane (pixels 0-3), and those from the high
  // 32 bits fill the upper lane (pixels 4-7).
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(lookup4Avx2(table, static_cast<uint32_t>(v))),
      lookup4Avx2(table, static_cast<uint32_t>(v >> 32)), 1);
}

// Only args.table is read here; the planes serve the AVX-512 loop alone.
void lookup8Sse2(const void* argument, const PixelFormat&, const void* inPixels, int inStride,
                 const PixelFormat&, void* outPixels, int outStride, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const uint32_t* table = static_cast<const TransKernelArgs*>(argument)->table;
  const Rows rows(inPixels, inStride, 1, outPixels, outStride, 4);
  for (int y = 0; y < height; y++) {
    const uint8_t* in = rows.inRow(y);
    uint8_t* out = rows.outRow(y);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      // These hold indices x to x + 15, with v0 >> 32 holding indices 4-7.
      const uint64_t v0 = load64(in + x), v1 = load64(in + x + 8);
      __m128i* o = reinterpret_cast<__m128i*>(out + 4 * x);
      // The stores follow index order, 16 bytes each for pixels 0-3, 4-7, 8-11 and 12-15.
      _mm_storeu_si128(o, lookup4Sse2(table, static_cast<uint32_t>(v0)));
      _mm_storeu_si128(o + 1, lookup4Sse2(table, static_cast<uint32_t>(v0 >> 32)));
      _mm_storeu_si128(o + 2, lookup4Sse2(table, static_cast<uint32_t>(v1)));
      _mm_storeu_si128(o + 3, lookup4Sse2(table, static_cast<uint32_t>(v1 >> 32)));
    }
    for (; x < width; x++) store32(out + 4 * x, table[in[x]]);
  }
}

QV_AVX2 void lookup8Avx2(const void* argument, const PixelFormat&, const void* inPixels,
                         int inStride, const PixelFormat&, void* outPixels, int outStride,
                         int width, int height) {
  if (width <= 0 || height <= 0) return;
  const uint32_t* table = static_cast<const TransKernelArgs*>(argument)->table;
  const Rows rows(inPixels, inStride, 1, outPixels, outStride, 4);
  for (int y = 0; y < height; y++) {
    const uint8_t* in = rows.inRow(y);
    uint8_t* out = rows.outRow(y);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      const uint64_t v0 = load64(in + x), v1 = load64(in + x + 8);
      __m256i* o = reinterpret_cast<__m256i*>(out + 4 * x);
      // Two 32-byte stores cover pixels 0-7 and 8-15.
      _mm256_storeu_si256(o, lookup8Avx2(table, v0));
      _mm256_storeu_si256(o + 1, lookup8Avx2(table, v1));
    }
    for (; x < width; x++) store32(out + 4 * x, table[in[x]]);
  }
}

// The MoveGroups count, from 0 to 4, which indexes byCount.
int groupCount(const TransKernelArgs& a) {
  return MoveGroups(a).n;
}

}  // namespace

// For 8-bit input arithFor gives null at SSE2, so only AVX2 and above have an arithmetic loop
// here.
TranslateFunction arith8To32(SimdLevel level, const TransKernelArgs& args) {
  return arithTo32<1>(level, args);
}

TranslateFunction arith16To32(SimdLevel level, const TransKernelArgs& args) {
  return arithTo32<2>(level, args);
}

// Without a byte shuffle the general shift loop, which the compiler
// vectorises, is as fast as masks and shifts written out.
TranslateFunction swizzle32(SimdLevel level, const TransKernelArgs&) {
  // Only AVX2 and above get a loop.
  return level >= SimdLevel::kAvx2 ? swizzle32Avx2 : nullptr;
}

TranslateFunction expand24To32(SimdLevel level, const TransKernelArgs& args) {
  // Every level from AVX2 up takes the byte-shuffle loop.
  if (level >= SimdLevel::kAvx2) return expand24Avx2;
  // Only exactly SSE2 gets the mask-and-shift loop.
  if (level != SimdLevel::kSse2) return nullptr;
  // There is one instance per group count, so applyMoves unrolls to exactly the groups in use.
  // byCount[0] writes orBits alone.
  static const TranslateFunction byCount[5] = {expand24Sse2<0>, expand24Sse2<1>, expand24Sse2<2>,
                                               expand24Sse2<3>, expand24Sse2<4>};
  return byCount[groupCount(args)];
}

TranslateFunction lookup8To32(SimdLevel level, const TransKernelArgs&) {
  // AVX-512 and above take the byte-permute loop, AVX2 the 256-bit stores of scalar lookups, and
  // SSE2 the 128-bit stores; any other level gets null.
  if (level >= SimdLevel::kAvx512) return lookup8Avx512;
  if (level == SimdLevel::kAvx2) return lookup8Avx2;
  return level == SimdLevel::kSse2 ? lookup8Sse2 : nullptr;
}

}  // namespace transkernel
}  // namespace rfb

#else  // !__x86_64__

namespace rfb {
namespace transkernel {
// On other targets every entry point returns null, so no vector loop is offered there.
TranslateFunction arith8To32(SimdLevel, const TransKernelArgs&) {
  return nullptr;
}
TranslateFunction arith16To32(SimdLevel, const TransKernelArgs&) {
  return nullptr;
}
TranslateFunction swizzle32(SimdLevel, const TransKernelArgs&) {
  return nullptr;
}
TranslateFunction expand24To32(SimdLevel, const TransKernelArgs&) {
  return nullptr;
}
TranslateFunction lookup8To32(SimdLevel, const TransKernelArgs&) {
  return nullptr;
}
}  // namespace transkernel
}  // namespace rfb

#endif

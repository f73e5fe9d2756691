// The SSE2 and AVX2 row steps behind ScaleKernels.h. AVX2 code lives in
// functions marked for that instruction set only, called only after the
// processor said it has it. Every step finishes its row with the same
// arithmetic in scalar code, and never writes past the row it was given
// (rows of averages have slack; destination rows have none).
#include "qov/ScaleKernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "qov/ScaleWindowSteps.h"

#define QV_AVX2 __attribute__((target("avx2")))
#define QV_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))
#define QV_AVX512_VNNI __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi,avx512vnni")))
#define QV_INLINE __attribute__((always_inline)) inline

// How far ahead of its window the AVX-512 steps ask for source bytes: the
// steps read faster than the processor fetches a frame that is not in its
// caches (a hint; it never faults).
constexpr int kPrefetchBytes = 2048;

namespace qov {

namespace {

// Which parts of a reciprocal form are not no-ops, as template flags.
constexpr int kShiftIn = 1, kAdd = 2, kShiftOut = 4;

int formFlags(const ReciprocalForm& f) {
  return (f.shiftIn ? kShiftIn : 0) | (f.add ? kAdd : 0) | (f.shiftOut ? kShiftOut : 0);
}

// ---- scalar ends of rows ----

// Byte k of column x's average.
uint32_t columnAverage(const uint8_t* row, const HorizontalPlan& plan, int x, int k) {
  const ScaleTap& t = plan.taps[x];
  const uint8_t* a = row + 4 * size_t(t.first);
  const int8_t* w = plan.weights8 + 8 * size_t(x);
  uint32_t sum = uint32_t(w[2 * k]) * a[k];
  if (t.w1) sum += uint32_t(w[2 * k + 1]) * a[4 + k];
  return plan.form.apply(sum);
}

void horizontalColumn(const uint8_t* row, const HorizontalPlan& plan, int x, uint8_t* rowAvg) {
  for (int k = 0; k < 4; k++)
    rowAvg[4 * x + k] = static_cast<uint8_t>(columnAverage(row, plan, x, k));
}

void verticalBytes(const uint8_t* a, const uint8_t* b, int w0, int w1, size_t from, size_t to,
                   const ReciprocalForm& form, uint8_t* out) {
  for (size_t i = from; i < to; i++)
    out[i] = static_cast<uint8_t>(form.apply(uint32_t(w0) * a[i] + (w1 ? uint32_t(w1) * b[i] : 0)));
}

void spreadPixels(const uint8_t* in, int from, int n, const int* shift, const int* max,
                  uint8_t* out) {
  for (int x = from; x < n; x++) {
    uint16_t v;
    memcpy(&v, in + 2 * x, 2);
    for (int c = 0; c < 3; c++) out[4 * x + c] = static_cast<uint8_t>((v >> shift[c]) & max[c]);
    out[4 * x + 3] = 0;
  }
}

void packPixels(const uint8_t* in, int from, int n, const int* shift, uint8_t* out) {
  for (int x = from; x < n; x++) {
    const uint16_t v = static_cast<uint16_t>(in[4 * x] << shift[0] | in[4 * x + 1] << shift[1] |
                                             in[4 * x + 2] << shift[2]);
    memcpy(out + 2 * x, &v, 2);
  }
}

// ---- SSE2 ----

struct FormSse2 {
  explicit FormSse2(const ReciprocalForm& f)
      : in(_mm_cvtsi32_si128(f.shiftIn)),
        out(_mm_cvtsi32_si128(f.shiftOut)),
        add(_mm_set1_epi16(static_cast<short>(f.add))),
        mul(_mm_set1_epi16(static_cast<short>(f.mul))) {}
  __m128i in, out, add, mul;
};

template <int kFlags>
QV_INLINE __m128i applySse2(__m128i t, __m128i in, __m128i out, __m128i add, __m128i mul) {
  if (kFlags & kShiftIn) t = _mm_sll_epi16(t, in);
  if (kFlags & kAdd) t = _mm_add_epi16(t, add);
  t = _mm_mulhi_epu16(t, mul);
  if (kFlags & kShiftOut) t = _mm_srl_epi16(t, out);
  return t;
}

// The four channel sums of one column: its two pixels' bytes paired and
// multiplied with their weights.
QV_INLINE __m128i columnSumsSse2(const uint8_t* p, const int16_t* weights) {
  const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m128i paired =
      _mm_unpacklo_epi8(_mm_unpacklo_epi8(two, _mm_srli_si128(two, 4)), _mm_setzero_si128());
  return _mm_madd_epi16(paired, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights)));
}

template <int kFlags>
void horizontalSse2(const uint8_t* row, const HorizontalPlan& plan, uint8_t* rowAvg) {
  const FormSse2 f(plan.form);
  const __m128i in = f.in, out = f.out, add = f.add, mul = f.mul;
  int x = 0;
  for (; x + 4 <= plan.vectorColumns; x += 4) {
    __m128i sums[4];
    for (int i = 0; i < 4; i++)
      sums[i] = columnSumsSse2(row + 4 * size_t(plan.taps[x + i].first),
                               plan.weights16 + 8 * size_t(x + i));
    // Sums stay below 2^15: signed packing keeps them.
    const __m128i first = applySse2<kFlags>(_mm_packs_epi32(sums[0], sums[1]), in, out, add, mul);
    const __m128i second = applySse2<kFlags>(_mm_packs_epi32(sums[2], sums[3]), in, out, add, mul);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowAvg + 4 * x), _mm_packus_epi16(first, second));
  }
  for (; x < plan.w; x++) horizontalColumn(row, plan, x, rowAvg);
}

template <int kFlags>
void verticalSse2(const uint8_t* a, const uint8_t* b, int w0, int w1, int w,
                  const ReciprocalForm& form, uint8_t* dst) {
  const FormSse2 f(form);
  const __m128i in = f.in, out = f.out, add = f.add, mul = f.mul;
  const __m128i weight0 = _mm_set1_epi16(static_cast<short>(w0));
  const __m128i weight1 = _mm_set1_epi16(static_cast<short>(w1));
  const __m128i zero = _mm_setzero_si128();
  const size_t bytes = size_t(w) * 4;
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), weight0),
                                     _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), weight1));
    const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), weight0),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), weight1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_packus_epi16(applySse2<kFlags>(lo, in, out, add, mul),
                                      applySse2<kFlags>(hi, in, out, add, mul)));
  }
  verticalBytes(a, b, w0, w1, i, bytes, form, dst);
}

void spread16Sse2(const uint8_t* in, int n, const int* shift, const int* max, uint8_t* out) {
  __m128i count[3], mask[3];
  for (int c = 0; c < 3; c++) {
    count[c] = _mm_cvtsi32_si128(shift[c]);
    mask[c] = _mm_set1_epi16(static_cast<short>(max[c]));
  }
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
    const __m128i c0 = _mm_and_si128(_mm_srl_epi16(v, count[0]), mask[0]);
    const __m128i c1 = _mm_and_si128(_mm_srl_epi16(v, count[1]), mask[1]);
    const __m128i c2 = _mm_and_si128(_mm_srl_epi16(v, count[2]), mask[2]);
    const __m128i lo = _mm_or_si128(c0, _mm_slli_epi16(c1, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_unpacklo_epi16(lo, c2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x + 16), _mm_unpackhi_epi16(lo, c2));
  }
  spreadPixels(in, x, n, shift, max, out);
}

void pack16Sse2(const uint8_t* in, int n, const int* shift, uint8_t* out) {
  const __m128i byte = _mm_set1_epi32(0xff);
  __m128i count[3];
  for (int c = 0; c < 3; c++) count[c] = _mm_cvtsi32_si128(shift[c]);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    __m128i halves[2];
    for (int i = 0; i < 2; i++) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x + 16 * i));
      const __m128i p = _mm_or_si128(
          _mm_or_si128(_mm_sll_epi32(_mm_and_si128(v, byte), count[0]),
                       _mm_sll_epi32(_mm_and_si128(_mm_srli_epi32(v, 8), byte), count[1])),
          _mm_sll_epi32(_mm_and_si128(_mm_srli_epi32(v, 16), byte), count[2]));
      // To signed range and back: SSE2 packs only with signed saturation.
      halves[i] = _mm_sub_epi32(p, _mm_set1_epi32(32768));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x),
                     _mm_add_epi16(_mm_packs_epi32(halves[0], halves[1]),
                                   _mm_set1_epi16(static_cast<short>(0x8000))));
  }
  packPixels(in, x, n, shift, out);
}

// ---- AVX2 ----

template <int kFlags>
QV_AVX2 QV_INLINE __m256i applyAvx2(__m256i t, __m128i in, __m128i out, __m256i add, __m256i mul) {
  if (kFlags & kShiftIn) t = _mm256_sll_epi16(t, in);
  if (kFlags & kAdd) t = _mm256_add_epi16(t, add);
  t = _mm256_mulhi_epu16(t, mul);
  if (kFlags & kShiftOut) t = _mm256_srl_epi16(t, out);
  return t;
}

// Four columns: each one's two pixels (8 bytes), their bytes paired and
// multiplied with the columns' weights into 16 channel sums.
QV_AVX2 QV_INLINE __m256i fourColumnsAvx2(const uint8_t* row, const ScaleTap* taps,
                                          const int8_t* weights, __m256i pairs) {
  const __m128i lo = _mm_castpd_si128(_mm_loadh_pd(
      _mm_castsi128_pd(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * size_t(taps[0].first)))),
      reinterpret_cast<const double*>(row + 4 * size_t(taps[1].first))));
  const __m128i hi = _mm_castpd_si128(_mm_loadh_pd(
      _mm_castsi128_pd(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * size_t(taps[2].first)))),
      reinterpret_cast<const double*>(row + 4 * size_t(taps[3].first))));
  const __m256i bytes =
      _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), pairs);
  return _mm256_maddubs_epi16(bytes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights)));
}

// Byte shuffles for two pairs of columns read as two 16-byte windows: per
// lane, the first column's two pixels are 0 and 1, the second's d and
// d + 1; entry 3 * d0 + d1 serves lane offsets d0 and d1.
struct WindowShuffles {
  WindowShuffles() {
    for (int d0 = 0; d0 < 3; d0++) {
      for (int d1 = 0; d1 < 3; d1++) {
        const int d[2] = {d0, d1};
        for (int lane = 0; lane < 2; lane++) {
          for (int k = 0; k < 4; k++) {
            uint8_t* c = control[3 * d0 + d1] + 16 * lane;
            c[2 * k] = static_cast<uint8_t>(k);
            c[2 * k + 1] = static_cast<uint8_t>(4 + k);
            c[8 + 2 * k] = static_cast<uint8_t>(4 * d[lane] + k);
            c[8 + 2 * k + 1] = static_cast<uint8_t>(4 * d[lane] + 4 + k);
          }
        }
      }
    }
  }
  alignas(32) uint8_t control[9][32];
};

const WindowShuffles kWindowShuffles;

template <int kFlags>
QV_AVX2 void horizontalAvx2(const uint8_t* row, const HorizontalPlan& plan, uint8_t* rowAvg) {
  const __m128i in = _mm_cvtsi32_si128(plan.form.shiftIn);
  const __m128i out = _mm_cvtsi32_si128(plan.form.shiftOut);
  const __m256i add = _mm256_set1_epi16(static_cast<short>(plan.form.add));
  const __m256i mul = _mm256_set1_epi16(static_cast<short>(plan.form.mul));
  // Within each 8 bytes (two pixels), byte k of both pixels side by side.
  const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4,
                                         1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const ScaleTap* taps = plan.taps;
  const int8_t* weights = plan.weights8;
  int x = 0;
  if (plan.period) {
    // Columns that repeat every four: two 16-byte windows (a pair of
    // columns each) per four, one shuffle and one set of weights for all.
    const __m256i control = _mm256_load_si256(reinterpret_cast<const __m256i*>(
        kWindowShuffles.control[3 * plan.pairOffsets[0] + plan.pairOffsets[1]]));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
    const size_t lane = 4 * size_t(taps[2].first - taps[0].first);
    const size_t step = 4 * size_t(plan.period);
    const uint8_t* p = row + 4 * size_t(taps[0].first);
    for (; x + 8 <= plan.periodicColumns; x += 8, p += 2 * step) {
      const __m256i a = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + lane)), 1);
      const __m256i b = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + step))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + step + lane)), 1);
      const __m256i first = applyAvx2<kFlags>(
          _mm256_maddubs_epi16(_mm256_shuffle_epi8(a, control), w), in, out, add, mul);
      const __m256i second = applyAvx2<kFlags>(
          _mm256_maddubs_epi16(_mm256_shuffle_epi8(b, control), w), in, out, add, mul);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(rowAvg + 4 * x),
                          _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xd8));
    }
  }
  for (; x + 8 <= plan.vectorColumns; x += 8) {
    const __m256i first = applyAvx2<kFlags>(
        fourColumnsAvx2(row, taps + x, weights + 8 * size_t(x), pairs), in, out, add, mul);
    const __m256i second = applyAvx2<kFlags>(
        fourColumnsAvx2(row, taps + x + 4, weights + 8 * size_t(x + 4), pairs), in, out, add, mul);
    // Per lane: columns 0-1 and 4-5, then 2-3 and 6-7; put them in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rowAvg + 4 * x),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xd8));
  }
  for (; x < plan.w; x++) horizontalColumn(row, plan, x, rowAvg);
}

template <int kFlags>
QV_AVX2 void verticalAvx2(const uint8_t* a, const uint8_t* b, int w0, int w1, int w,
                          const ReciprocalForm& form, uint8_t* dst) {
  const __m128i in = _mm_cvtsi32_si128(form.shiftIn);
  const __m128i out = _mm_cvtsi32_si128(form.shiftOut);
  const __m256i add = _mm256_set1_epi16(static_cast<short>(form.add));
  const __m256i mul = _mm256_set1_epi16(static_cast<short>(form.mul));
  const __m256i weights = _mm256_set1_epi16(static_cast<short>(w0 | w1 << 8));
  const size_t bytes = size_t(w) * 4;
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(va, vb), weights);
    const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(va, vb), weights);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_packus_epi16(applyAvx2<kFlags>(lo, in, out, add, mul),
                                            applyAvx2<kFlags>(hi, in, out, add, mul)));
  }
  verticalBytes(a, b, w0, w1, i, bytes, form, dst);
}

// Three rows: the third's bytes paired with zeros, so that one more
// pair multiply adds its products. With kFold (a form that adds below 256
// and shifts nothing in), paired with the add's value and weight 1
// instead: that multiply adds the add too.
template <int kFlags, bool kFold>
QV_AVX2 void vertical3Avx2(const uint8_t* const* rows, const uint16_t* w, int width,
                           const ReciprocalForm& form, uint8_t* dst) {
  const __m128i in = _mm_cvtsi32_si128(form.shiftIn);
  const __m128i out = _mm_cvtsi32_si128(form.shiftOut);
  const __m256i add = _mm256_set1_epi16(static_cast<short>(form.add));
  const __m256i mul = _mm256_set1_epi16(static_cast<short>(form.mul));
  const __m256i weights01 = _mm256_set1_epi16(static_cast<short>(w[0] | w[1] << 8));
  const __m256i weights2 = _mm256_set1_epi16(static_cast<short>(w[2] | (kFold ? 1 << 8 : 0)));
  const __m256i paired = _mm256_set1_epi8(static_cast<char>(kFold ? form.add : 0));
  constexpr int kApplied = kFold ? kFlags & ~kAdd : kFlags;
  const uint8_t* a = rows[0];
  const uint8_t* b = rows[1];
  const uint8_t* c = rows[2];
  const size_t bytes = size_t(width) * 4;
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i vc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i));
    const __m256i lo =
        _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(va, vb), weights01),
                         _mm256_maddubs_epi16(_mm256_unpacklo_epi8(vc, paired), weights2));
    const __m256i hi =
        _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(va, vb), weights01),
                         _mm256_maddubs_epi16(_mm256_unpackhi_epi8(vc, paired), weights2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_packus_epi16(applyAvx2<kApplied>(lo, in, out, add, mul),
                                            applyAvx2<kApplied>(hi, in, out, add, mul)));
  }
  for (; i < bytes; i++)
    dst[i] = static_cast<uint8_t>(
        form.apply(uint32_t(w[0]) * a[i] + uint32_t(w[1]) * b[i] + uint32_t(w[2]) * c[i]));
}

QV_AVX2 void spread16Avx2(const uint8_t* in, int n, const int* shift, const int* max,
                          uint8_t* out) {
  __m128i count[3];
  __m256i mask[3];
  for (int c = 0; c < 3; c++) {
    count[c] = _mm_cvtsi32_si128(shift[c]);
    mask[c] = _mm256_set1_epi16(static_cast<short>(max[c]));
  }
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    // Quarters 0 2 1 3, so that the interleaving below gives pixels in order.
    const __m256i v = _mm256_permute4x64_epi64(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * x)), 0xd8);
    const __m256i c0 = _mm256_and_si256(_mm256_srl_epi16(v, count[0]), mask[0]);
    const __m256i c1 = _mm256_and_si256(_mm256_srl_epi16(v, count[1]), mask[1]);
    const __m256i c2 = _mm256_and_si256(_mm256_srl_epi16(v, count[2]), mask[2]);
    const __m256i lo = _mm256_or_si256(c0, _mm256_slli_epi16(c1, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_unpacklo_epi16(lo, c2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x + 32),
                        _mm256_unpackhi_epi16(lo, c2));
  }
  // The compiler leaves the upper vector state dirty here, which slows
  // every legacy SSE instruction after it until it is cleared.
  _mm256_zeroupper();
  spreadPixels(in, x, n, shift, max, out);
}

QV_AVX2 void pack16Avx2(const uint8_t* in, int n, const int* shift, uint8_t* out) {
  const __m256i byte = _mm256_set1_epi32(0xff);
  __m128i count[3];
  for (int c = 0; c < 3; c++) count[c] = _mm_cvtsi32_si128(shift[c]);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    __m256i halves[2];
    for (int i = 0; i < 2; i++) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * x + 32 * i));
      halves[i] = _mm256_or_si256(
          _mm256_or_si256(
              _mm256_sll_epi32(_mm256_and_si256(v, byte), count[0]),
              _mm256_sll_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 8), byte), count[1])),
          _mm256_sll_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 16), byte), count[2]));
    }
    // Per lane: pixels 0-3 and 8-11, then 4-7 and 12-15; put them in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x),
                        _mm256_permute4x64_epi64(_mm256_packus_epi32(halves[0], halves[1]), 0xd8));
  }
  _mm256_zeroupper();  // as in spread16Avx2
  packPixels(in, x, n, shift, out);
}

// ---- whole sums (AVX2) ----

void wideColumn(const uint8_t* row, const WidePlan& plan, int x, uint8_t* rowAvg) {
  const WideTap& t = plan.taps[x];
  const uint8_t* p = row + 4 * size_t(t.first);
  const int16_t* w = plan.weights + wideWeightIndex(x);
  for (int k = 0; k < 4; k++) {
    uint32_t sum = uint32_t(w[2 * k]) * p[k];
    if (t.w[1]) sum += uint32_t(w[2 * k + 1]) * p[4 + k];
    if (t.w[2]) sum += uint32_t(w[16 + 2 * k]) * p[8 + k];
    rowAvg[4 * x + k] = static_cast<uint8_t>(plan.average.apply(sum));
  }
}

// Two columns (c and c + 1) in one register: each one's four pixels from
// its first, their bytes widened into [first, second] and [third, 0] pairs
// of every channel and multiplied with the weights into whole sums, then
// averaged; a 32-bit lane per channel.
struct WideColumns {
  QV_AVX2 WideColumns(const WidePlan& plan)
      : pairs(_mm256_setr_epi8(0, z, 4, z, 1, z, 5, z, 2, z, 6, z, 3, z, 7, z, 0, z, 4, z, 1, z, 5,
                               z, 2, z, 6, z, 3, z, 7, z)),
        third(_mm256_setr_epi8(8, z, z, z, 9, z, z, z, 10, z, z, z, 11, z, z, z, 8, z, z, z, 9, z,
                               z, z, 10, z, z, z, 11, z, z, z)),
        half(_mm256_set1_epi32(static_cast<int>(plan.average.half))),
        factor(_mm256_set1_epi32(static_cast<int>(plan.average.factor))) {}
  template <bool kThird>
  QV_AVX2 QV_INLINE __m256i average(const uint8_t* row, const WideTap* taps, const int16_t* weights,
                                    int c) const {
    const __m256i px = _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * size_t(taps[c].first)))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * size_t(taps[c + 1].first))), 1);
    const __m256i* w = reinterpret_cast<const __m256i*>(weights + 16 * size_t(c));
    __m256i sums = _mm256_madd_epi16(_mm256_shuffle_epi8(px, pairs), _mm256_loadu_si256(w));
    if (kThird)
      sums = _mm256_add_epi32(
          sums, _mm256_madd_epi16(_mm256_shuffle_epi8(px, third), _mm256_loadu_si256(w + 1)));
    return _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_add_epi32(sums, half), factor), 24);
  }
  static constexpr char z = -128;
  const __m256i pairs, third, half, factor;
};

// Four averages of 32-bit lanes (a-d) as bytes: the packs leave each lane
// with every other group of four, which the permute puts back in order.
QV_AVX2 QV_INLINE __m256i packFour(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
  return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// kThird: whether any column has a third source pixel.
template <bool kThird>
QV_AVX2 void wideHorizontalColumns(const uint8_t* row, const WidePlan& plan, uint8_t* rowAvg) {
  const WideColumns columns(plan);
  const WideTap* taps = plan.taps;
  const int16_t* weights = plan.weights;
  int x = 0;
  for (; x + 8 <= plan.vectorColumns; x += 8) {
    const __m256i a = columns.average<kThird>(row, taps, weights, x);
    const __m256i b = columns.average<kThird>(row, taps, weights, x + 2);
    const __m256i c = columns.average<kThird>(row, taps, weights, x + 4);
    const __m256i d = columns.average<kThird>(row, taps, weights, x + 6);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rowAvg + 4 * x), packFour(a, b, c, d));
  }
  for (; x < plan.w; x++) wideColumn(row, plan, x, rowAvg);
}

QV_AVX2 void wideHorizontalAvx2(const uint8_t* row, const WidePlan& plan, uint8_t* rowAvg) {
  if (plan.third)
    wideHorizontalColumns<true>(row, plan, rowAvg);
  else
    wideHorizontalColumns<false>(row, plan, rowAvg);
}

// Eight channel values of kRows rows widened to 32 bits, weighted (the
// weights' upper halves are 0, so a pair multiply is one product) and
// averaged.
template <int kRows>
QV_AVX2 QV_INLINE __m256i wideEight(const uint8_t* const* rows, size_t i, const __m256i* weight,
                                    __m256i half, __m256i factor) {
  __m256i sum = _mm256_madd_epi16(
      _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[0] + i))),
      weight[0]);
  for (int r = 1; r < kRows; r++)
    sum = _mm256_add_epi32(
        sum, _mm256_madd_epi16(_mm256_cvtepu8_epi32(
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[r] + i))),
                               weight[r]));
  return _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_add_epi32(sum, half), factor), 24);
}

template <int kRows>
QV_AVX2 void wideVerticalRows(const uint8_t* const* rows, const uint16_t* weights, int w,
                              const WideAverage& average, uint8_t* dst) {
  __m256i weight[3];
  for (int r = 0; r < 3; r++) weight[r] = _mm256_set1_epi32(weights[r]);
  const __m256i half = _mm256_set1_epi32(static_cast<int>(average.half));
  const __m256i factor = _mm256_set1_epi32(static_cast<int>(average.factor));
  const size_t bytes = size_t(w) * 4;
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i a = wideEight<kRows>(rows, i, weight, half, factor);
    const __m256i b = wideEight<kRows>(rows, i + 8, weight, half, factor);
    const __m256i c = wideEight<kRows>(rows, i + 16, weight, half, factor);
    const __m256i d = wideEight<kRows>(rows, i + 24, weight, half, factor);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), packFour(a, b, c, d));
  }
  for (; i < bytes; i++) {
    uint32_t sum = 0;
    for (int r = 0; r < kRows; r++) sum += uint32_t(weights[r]) * rows[r][i];
    dst[i] = static_cast<uint8_t>(average.apply(sum));
  }
}

QV_AVX2 void wideVerticalAvx2(const uint8_t* const* rows, const uint16_t* weights, int w,
                              const WideAverage& average, uint8_t* dst) {
  if (weights[2])
    wideVerticalRows<3>(rows, weights, w, average, dst);
  else if (weights[1])
    wideVerticalRows<2>(rows, weights, w, average, dst);
  else
    wideVerticalRows<1>(rows, weights, w, average, dst);
}

// ---- dispatch on the form's flags ----

template <template <int> class Step, typename Fn>
Fn byFlags(int flags) {
  static const Fn table[8] = {Step<0>::fn, Step<1>::fn, Step<2>::fn, Step<3>::fn,
                              Step<4>::fn, Step<5>::fn, Step<6>::fn, Step<7>::fn};
  return table[flags];
}

typedef void (*HorizontalFn)(const uint8_t*, const HorizontalPlan&, uint8_t*);
typedef void (*Vertical3Fn)(const uint8_t* const*, const uint16_t*, int, const ReciprocalForm&,
                            uint8_t*);
typedef void (*VerticalFn)(const uint8_t*, const uint8_t*, int, int, int, const ReciprocalForm&,
                           uint8_t*);

template <int kFlags>
struct HorizontalSse2 {
  static constexpr HorizontalFn fn = horizontalSse2<kFlags>;
};
template <int kFlags>
struct HorizontalAvx2 {
  static constexpr HorizontalFn fn = horizontalAvx2<kFlags>;
};
template <int kFlags>
struct VerticalSse2 {
  static constexpr VerticalFn fn = verticalSse2<kFlags>;
};
template <int kFlags>
struct Vertical3Avx2 {
  static constexpr Vertical3Fn fn = vertical3Avx2<kFlags, false>;
};
template <int kFlags>
struct VerticalAvx2 {
  static constexpr VerticalFn fn = verticalAvx2<kFlags>;
};

void horizontalBySse2(const uint8_t* row, const HorizontalPlan& plan, uint8_t* rowAvg) {
  byFlags<HorizontalSse2, HorizontalFn>(formFlags(plan.form))(row, plan, rowAvg);
}
void verticalBySse2(const uint8_t* a, const uint8_t* b, int w0, int w1, int w,
                    const ReciprocalForm& form, uint8_t* out) {
  byFlags<VerticalSse2, VerticalFn>(formFlags(form))(a, b, w0, w1, w, form, out);
}
void horizontalByAvx2(const uint8_t* row, const HorizontalPlan& plan, uint8_t* rowAvg) {
  byFlags<HorizontalAvx2, HorizontalFn>(formFlags(plan.form))(row, plan, rowAvg);
}
void verticalByAvx2(const uint8_t* a, const uint8_t* b, int w0, int w1, int w,
                    const ReciprocalForm& form, uint8_t* out) {
  byFlags<VerticalAvx2, VerticalFn>(formFlags(form))(a, b, w0, w1, w, form, out);
}

void vertical3ByAvx2(const uint8_t* const* rows, const uint16_t* weights, int w,
                     const ReciprocalForm& form, uint8_t* out) {
  const int flags = formFlags(form);
  if (flags == kAdd && form.add < 256)
    return vertical3Avx2<kAdd, true>(rows, weights, w, form, out);
  if (flags == (kAdd | kShiftOut) && form.add < 256)
    return vertical3Avx2<kAdd | kShiftOut, true>(rows, weights, w, form, out);
  byFlags<Vertical3Avx2, Vertical3Fn>(flags)(rows, weights, w, form, out);
}

// ---- byte weights (AVX-512) ----

template <int kFlags>
QV_AVX512 QV_INLINE __m512i apply512(__m512i t, __m128i in, __m512i add, __m512i mul, __m128i out) {
  if (kFlags & kShiftIn) t = _mm512_sll_epi16(t, in);
  if (kFlags & kAdd) t = _mm512_add_epi16(t, add);
  t = _mm512_mulhi_epu16(t, mul);
  if (kFlags & kShiftOut) t = _mm512_srl_epi16(t, out);
  return t;
}

// Columns that repeat every four (HorizontalPlan::period) and whose 16
// columns lie within 32 source pixels: every block of 16 reads one window
// from its first column's first pixel, with the same byte indices and
// weights, and writes 64 bytes. Built once per kernel call.
struct alignas(64) PeriodicWindows {
  __m512i index[2];    // columns 0-7, 8-15: [first second] per byte of a pixel
  __m512i weights[2];  // the same layout
};

thread_local PeriodicWindows periodicWindows;

void planHorizontalAvx512(HorizontalPlan* plan) {
  plan->windows = nullptr;
  const ScaleTap* taps = plan->taps;
  if (!plan->period || plan->w < 16 || taps[15].first + 1 - taps[0].first > 31) return;
  PeriodicWindows& t = periodicWindows;
  alignas(64) uint8_t index[2][64];
  for (int j = 0; j < 16; j++) {
    const int at = 4 * (taps[j].first - taps[0].first);
    for (int k = 0; k < 4; k++) {
      index[j / 8][8 * (j % 8) + 2 * k] = static_cast<uint8_t>(at + k);
      index[j / 8][8 * (j % 8) + 2 * k + 1] = static_cast<uint8_t>(at + 4 + k);
    }
  }
  std::memcpy(&t.index[0], index[0], 64);
  std::memcpy(&t.index[1], index[1], 64);
  std::memcpy(&t.weights[0], plan->weights8, 64);
  std::memcpy(&t.weights[1], plan->weights8 + 64, 64);
  plan->windows = &t;
}

// The low byte of every 16-bit lane of two vectors, in order.
alignas(64) const uint8_t kLowBytes16[64] = {
    0,  2,  4,   6,   8,   10,  12,  14,  16,  18,  20,  22,  24,  26,  28,  30,
    32, 34, 36,  38,  40,  42,  44,  46,  48,  50,  52,  54,  56,  58,  60,  62,
    64, 66, 68,  70,  72,  74,  76,  78,  80,  82,  84,  86,  88,  90,  92,  94,
    96, 98, 100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124, 126};

// A block's window from p, of which the first n pixels (any when 32 or
// more) may be read.
QV_AVX512 QV_INLINE void loadPeriodicWindow(const uint8_t* p, int n, __m512i* lo, __m512i* hi) {
  n = std::max(0, n);
  *lo = _mm512_maskz_loadu_epi32(static_cast<__mmask16>(n >= 16 ? 0xFFFF : (1u << n) - 1), p);
  *hi = _mm512_maskz_loadu_epi32(static_cast<__mmask16>(n <= 16   ? 0
                                                        : n >= 32 ? 0xFFFF
                                                                  : (1u << (n - 16)) - 1),
                                 p + 64);
}

template <int kFlags>
QV_AVX512 void horizontalAvx512(const uint8_t* row, const HorizontalPlan& plan, uint8_t* rowAvg) {
  const PeriodicWindows& t = *static_cast<const PeriodicWindows*>(plan.windows);
  const __m512i index0 = _mm512_load_si512(&t.index[0]), index1 = _mm512_load_si512(&t.index[1]);
  const __m512i weights0 = _mm512_load_si512(&t.weights[0]);
  const __m512i weights1 = _mm512_load_si512(&t.weights[1]);
  const __m512i pack = _mm512_load_si512(kLowBytes16);
  const __m128i in = _mm_cvtsi32_si128(plan.form.shiftIn);
  const __m128i out = _mm_cvtsi32_si128(plan.form.shiftOut);
  const __m512i add = _mm512_set1_epi16(static_cast<short>(plan.form.add));
  const __m512i mul = _mm512_set1_epi16(static_cast<short>(plan.form.mul));
  // A block's 16 averages from its window.
  auto average = [&](__m512i lo, __m512i hi) QV_AVX512 {
    const __m512i a =
        apply512<kFlags>(_mm512_maddubs_epi16(_mm512_permutex2var_epi8(lo, index0, hi), weights0),
                         in, add, mul, out);
    const __m512i b =
        apply512<kFlags>(_mm512_maddubs_epi16(_mm512_permutex2var_epi8(lo, index1, hi), weights1),
                         in, add, mul, out);
    return _mm512_permutex2var_epi8(a, pack, b);
  };
  // Locals: the stores below may alias the plan.
  const int w = plan.w, readable = plan.readable;
  const size_t step = 16 * size_t(plan.period);  // bytes from one block's window to the next's
  int x = 0;
  int base = plan.taps[0].first;
  const uint8_t* p = row + 4 * size_t(base);
  uint8_t* o = rowAvg;
  // Whole windows while the row has 32 pixels from the block's first.
  const int period4 = 4 * plan.period;
  for (; x + 16 <= w && readable - base >= 32; x += 16, base += period4, p += step, o += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetchBytes, _MM_HINT_T0);
    const __m512i lo = _mm512_loadu_si512(p);
    const __m512i hi = _mm512_loadu_si512(p + 64);
    _mm512_storeu_si512(o, average(lo, hi));
  }
  for (; x + 16 <= w; x += 16, base += period4, p += step, o += 64) {
    __m512i lo, hi;
    loadPeriodicWindow(p, readable - base, &lo, &hi);
    _mm512_storeu_si512(o, average(lo, hi));
  }
  for (; x < w; x++) horizontalColumn(row, plan, x, rowAvg);
}

template <int kFlags>
struct HorizontalAvx512 {
  static constexpr HorizontalFn fn = horizontalAvx512<kFlags>;
};

void horizontalByAvx512(const uint8_t* row, const HorizontalPlan& plan, uint8_t* rowAvg) {
  if (!plan.windows) return horizontalByAvx2(row, plan, rowAvg);
  byFlags<HorizontalAvx512, HorizontalFn>(formFlags(plan.form))(row, plan, rowAvg);
}

// ---- groups of rows (AVX-512) ----

// A form's parts as apply512 takes them.
struct Form512 {
  QV_AVX512 explicit Form512(const ReciprocalForm& f)
      : in(_mm_cvtsi32_si128(f.shiftIn)),
        out(_mm_cvtsi32_si128(f.shiftOut)),
        add(_mm512_set1_epi16(static_cast<short>(f.add))),
        mul(_mm512_set1_epi16(static_cast<short>(f.mul))) {}
  __m128i in, out;
  __m512i add, mul;
};

// ---- rows combined (AVX-512) ----

constexpr __mmask64 kAllBytes = ~__mmask64{0};

// The first n (below 64) bytes of a vector.
inline __mmask64 firstBytes(size_t n) {
  return (uint64_t(1) << n) - 1;
}

// The bytes of p under m (all 64 read straight).
QV_AVX512 QV_INLINE __m512i loadBytes(const uint8_t* p, __mmask64 m) {
  return m == kAllBytes ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(m, p);
}

// Writes a row of `bytes` bytes 64 at a time, chunk(i, m) giving the bytes
// from i under m; the last ones by masked loads and stores (a row read may
// be a destination row, which has no slack). kStream: the 64-byte lines
// that the row covers whole are streamed past the caches (no line is read
// to be written), the rest written as usual.
template <bool kStream, typename Chunk>
QV_AVX512 QV_INLINE void writeRow512(uint8_t* dst, size_t bytes, const Chunk& chunk) {
  size_t i = 0;
  if (kStream) {
    const size_t head = std::min(bytes, size_t(-reinterpret_cast<uintptr_t>(dst) & 63));
    if (head) {
      const __mmask64 m = firstBytes(head);
      _mm512_mask_storeu_epi8(dst, m, chunk(size_t(0), m));
      i = head;
    }
    for (; i + 64 <= bytes; i += 64)
      _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i), chunk(i, kAllBytes));
  } else {
    for (; i + 64 <= bytes; i += 64) _mm512_storeu_si512(dst + i, chunk(i, kAllBytes));
  }
  if (i == bytes) return;
  const __mmask64 m = firstBytes(bytes - i);
  _mm512_mask_storeu_epi8(dst + i, m, chunk(i, m));
}

// verticalAvx2 64 bytes at a time.
template <int kFlags, bool kStream>
QV_AVX512 void vertical512(const uint8_t* a, const uint8_t* b, int w0, int w1, int w,
                           const ReciprocalForm& form, uint8_t* dst) {
  const Form512 f(form);
  const __m512i weights = _mm512_set1_epi16(static_cast<short>(w0 | w1 << 8));
  writeRow512<kStream>(dst, size_t(w) * 4, [&](size_t i, __mmask64 m) QV_AVX512 {
    const __m512i va = loadBytes(a + i, m), vb = loadBytes(b + i, m);
    const __m512i lo = _mm512_maddubs_epi16(_mm512_unpacklo_epi8(va, vb), weights);
    const __m512i hi = _mm512_maddubs_epi16(_mm512_unpackhi_epi8(va, vb), weights);
    return _mm512_packus_epi16(apply512<kFlags>(lo, f.in, f.add, f.mul, f.out),
                               apply512<kFlags>(hi, f.in, f.add, f.mul, f.out));
  });
}

// vertical3Avx2 64 bytes at a time (kFold as there).
template <int kFlags, bool kFold, bool kStream>
QV_AVX512 void vertical3512(const uint8_t* const* rows, const uint16_t* w, int width,
                            const ReciprocalForm& form, uint8_t* dst) {
  const Form512 f(form);
  const __m512i weights01 = _mm512_set1_epi16(static_cast<short>(w[0] | w[1] << 8));
  const __m512i weights2 = _mm512_set1_epi16(static_cast<short>(w[2] | (kFold ? 1 << 8 : 0)));
  const __m512i paired = _mm512_set1_epi8(static_cast<char>(kFold ? form.add : 0));
  constexpr int kApplied = kFold ? kFlags & ~kAdd : kFlags;
  const uint8_t* a = rows[0];
  const uint8_t* b = rows[1];
  const uint8_t* c = rows[2];
  writeRow512<kStream>(dst, size_t(width) * 4, [&](size_t i, __mmask64 m) QV_AVX512 {
    const __m512i va = loadBytes(a + i, m), vb = loadBytes(b + i, m), vc = loadBytes(c + i, m);
    const __m512i lo =
        _mm512_add_epi16(_mm512_maddubs_epi16(_mm512_unpacklo_epi8(va, vb), weights01),
                         _mm512_maddubs_epi16(_mm512_unpacklo_epi8(vc, paired), weights2));
    const __m512i hi =
        _mm512_add_epi16(_mm512_maddubs_epi16(_mm512_unpackhi_epi8(va, vb), weights01),
                         _mm512_maddubs_epi16(_mm512_unpackhi_epi8(vc, paired), weights2));
    return _mm512_packus_epi16(apply512<kApplied>(lo, f.in, f.add, f.mul, f.out),
                               apply512<kApplied>(hi, f.in, f.add, f.mul, f.out));
  });
}

template <bool kStream>
struct Vertical512By {
  template <int kFlags>
  struct Step {
    static constexpr VerticalFn fn = vertical512<kFlags, kStream>;
  };
  template <int kFlags>
  struct Step3 {
    static constexpr Vertical3Fn fn = vertical3512<kFlags, false, kStream>;
  };
};

template <bool kStream>
void verticalByAvx512(const uint8_t* a, const uint8_t* b, int w0, int w1, int w,
                      const ReciprocalForm& form, uint8_t* out) {
  byFlags<Vertical512By<kStream>::template Step, VerticalFn>(formFlags(form))(a, b, w0, w1, w, form,
                                                                              out);
}

template <bool kStream>
void vertical3ByAvx512(const uint8_t* const* rows, const uint16_t* weights, int w,
                       const ReciprocalForm& form, uint8_t* out) {
  const int flags = formFlags(form);
  if (flags == kAdd && form.add < 256)
    return vertical3512<kAdd, true, kStream>(rows, weights, w, form, out);
  if (flags == (kAdd | kShiftOut) && form.add < 256)
    return vertical3512<kAdd | kShiftOut, true, kStream>(rows, weights, w, form, out);
  byFlags<Vertical512By<kStream>::template Step3, Vertical3Fn>(flags)(rows, weights, w, form, out);
}

// Streamed stores are ordered apart from the others: this orders them
// before any later store (a caller's release of the image included).
void endStreamedAvx512() {
  _mm_sfence();
}

// Each destination row of a group: its weights in every 16-bit lane, and
// whether it reads the second pair of source rows (of three).
struct GroupRows512 {
  QV_AVX512 GroupRows512(const RowGroup& group, int sources) {
    for (int j = 0; j < RowGroup::kMaxRows; j++) {
      weights[j] = _mm512_set1_epi16(static_cast<short>(group.weights[j]));
      second[j] = static_cast<__mmask8>(sources > 2 && group.pair[j] ? 0xFF : 0);
    }
  }
  __m512i weights[RowGroup::kMaxRows];
  __mmask8 second[RowGroup::kMaxRows];
};

// Whether a group is two destination rows from three source rows, the
// first from the first two and the second from the last two (1.5x and
// alike): its steps then take each row's pair without a choice per block.
inline bool isStraight(int sources, const RowGroup& group) {
  return sources == 3 && group.count == 2 && group.pair[0] == 0 && group.pair[1] == 1;
}

// Destination row j's vector of a group's first pair of source rows or of
// its second, as second[j] (GroupRows512) says, or straight by j.
template <int kSources, bool kStraight>
QV_AVX512 QV_INLINE __m512i rowPair(int j, __mmask8 second, __m512i first, __m512i next) {
  if (kStraight) return j == 1 ? next : first;
  return kSources > 2 ? _mm512_mask_blend_epi64(second, first, next) : first;
}

// A group's columns at x and on, one at a time.
void groupColumns(const uint8_t* row, ptrdiff_t rowBytes, const RowGroup& group,
                  const HorizontalPlan& plan, const ReciprocalForm& vertical, int x, uint8_t* dst,
                  ptrdiff_t dstRowBytes) {
  for (; x < plan.w; x++) {
    uint32_t average[3][4];
    for (int i = 0; i < group.sources; i++)
      for (int k = 0; k < 4; k++) average[i][k] = columnAverage(row + i * rowBytes, plan, x, k);
    for (int j = 0; j < group.count; j++) {
      const int a = group.pair[j], b = std::min(a + 1, group.sources - 1);
      const uint32_t w0 = group.weights[j] & 0xff, w1 = group.weights[j] >> 8;
      for (int k = 0; k < 4; k++)
        dst[j * dstRowBytes + 4 * x + k] =
            static_cast<uint8_t>(vertical.apply(w0 * average[a][k] + w1 * average[b][k]));
    }
  }
}

// Each block of 16 columns: its windows of the group's source rows averaged
// across into 16-bit lanes as horizontalAvx512 does, the averages of each
// two rows that destination rows combine interleaved by bytes, and every
// destination row's weighted sums taken from them by byte multiply-adds as
// verticalAvx2 does, in registers. kFlagsH and kFlagsV as kFlags of the
// two forms.
template <int kSources, int kFlagsH, int kFlagsV, bool kStraight = false>
QV_AVX512 void groupRowsAvx512(const uint8_t* row, ptrdiff_t rowBytes, const RowGroup& group,
                               const HorizontalPlan& plan, const ReciprocalForm& vertical,
                               uint8_t* dst, ptrdiff_t dstRowBytes) {
  // Byte i of lane i of the first vector, then of the second.
  alignas(64) static const uint8_t kInterleave[64] = {
      0,  64,  2,  66,  4,  68,  6,  70,  8,  72,  10, 74,  12, 76,  14, 78,
      16, 80,  18, 82,  20, 84,  22, 86,  24, 88,  26, 90,  28, 92,  30, 94,
      32, 96,  34, 98,  36, 100, 38, 102, 40, 104, 42, 106, 44, 108, 46, 110,
      48, 112, 50, 114, 52, 116, 54, 118, 56, 120, 58, 122, 60, 124, 62, 126};
  const PeriodicWindows& t = *static_cast<const PeriodicWindows*>(plan.windows);
  const __m512i index0 = _mm512_load_si512(&t.index[0]), index1 = _mm512_load_si512(&t.index[1]);
  const __m512i weights0 = _mm512_load_si512(&t.weights[0]);
  const __m512i weights1 = _mm512_load_si512(&t.weights[1]);
  const __m512i pack = _mm512_load_si512(kLowBytes16);
  const __m512i interleave = _mm512_load_si512(kInterleave);
  const Form512 across(plan.form), down(vertical);
  const __m128i hIn = across.in, hOut = across.out, vIn = down.in, vOut = down.out;
  const __m512i hAdd = across.add, hMul = across.mul, vAdd = down.add, vMul = down.mul;
  const int count = group.count;
  const GroupRows512 rows(group, kSources);
  const __m512i* rowWeights = rows.weights;
  const __mmask8* second = rows.second;
  // Locals: the stores below may alias the plan.
  const int w = plan.w, readable = plan.readable;
  const size_t step = 16 * size_t(plan.period);
  const int period4 = 4 * plan.period;
  int x = 0;
  int base = plan.taps[0].first;
  const uint8_t* p = row + 4 * size_t(base);
  // Each block's windows loaded while the block before it is reckoned (as
  // in widePlanarBytes).
  __m512i nextLo[kSources], nextHi[kSources];
  auto load = [&](const uint8_t* at, int readableHere) QV_AVX512 {
    const bool whole = readableHere >= 32;
#pragma GCC unroll 3
    for (int i = 0; i < kSources; i++) {
      const uint8_t* q = at + i * rowBytes;
      if (whole) {
        _mm_prefetch(reinterpret_cast<const char*>(q) + kPrefetchBytes, _MM_HINT_T0);
        nextLo[i] = _mm512_loadu_si512(q);
        nextHi[i] = _mm512_loadu_si512(q + 64);
      } else {
        loadPeriodicWindow(q, readableHere, &nextLo[i], &nextHi[i]);
      }
    }
  };
  if (x + 16 <= w) load(p, readable - base);
  for (; x + 16 <= w; x += 16, base += period4, p += step) {
    __m512i lo[kSources], hi[kSources];
#pragma GCC unroll 3
    for (int i = 0; i < kSources; i++) {
      lo[i] = nextLo[i];
      hi[i] = nextHi[i];
    }
    if (x + 32 <= w) load(p + step, readable - base - period4);
    __m512i across[kSources][2];
#pragma GCC unroll 3
    for (int i = 0; i < kSources; i++) {
      across[i][0] = apply512<kFlagsH>(
          _mm512_maddubs_epi16(_mm512_permutex2var_epi8(lo[i], index0, hi[i]), weights0), hIn, hAdd,
          hMul, hOut);
      across[i][1] = apply512<kFlagsH>(
          _mm512_maddubs_epi16(_mm512_permutex2var_epi8(lo[i], index1, hi[i]), weights1), hIn, hAdd,
          hMul, hOut);
    }
    const __m512i first0 =
        _mm512_permutex2var_epi8(across[0][0], interleave, across[kSources > 1 ? 1 : 0][0]);
    const __m512i first1 =
        _mm512_permutex2var_epi8(across[0][1], interleave, across[kSources > 1 ? 1 : 0][1]);
    __m512i second0 = first0, second1 = first1;
    if (kSources > 2) {
      second0 = _mm512_permutex2var_epi8(across[1][0], interleave, across[kSources - 1][0]);
      second1 = _mm512_permutex2var_epi8(across[1][1], interleave, across[kSources - 1][1]);
    }
    uint8_t* o = dst + 4 * size_t(x);
#pragma GCC unroll 4
    for (int j = 0; j < (kStraight ? 2 : RowGroup::kMaxRows); j++, o += dstRowBytes) {
      if (!kStraight && j == count) break;
      const __m512i pair0 = rowPair<kSources, kStraight>(j, second[j], first0, second0);
      const __m512i pair1 = rowPair<kSources, kStraight>(j, second[j], first1, second1);
      const __m512i lo =
          apply512<kFlagsV>(_mm512_maddubs_epi16(pair0, rowWeights[j]), vIn, vAdd, vMul, vOut);
      const __m512i hi =
          apply512<kFlagsV>(_mm512_maddubs_epi16(pair1, rowWeights[j]), vIn, vAdd, vMul, vOut);
      _mm512_storeu_si512(o, _mm512_permutex2var_epi8(lo, pack, hi));
    }
  }
  // Cleared by hand, as in spread16Avx2: left dirty, it made the caller's
  // next SSE code (an equal-size copy) run about 2.7 times longer.
  _mm256_zeroupper();
  groupColumns(row, rowBytes, group, plan, vertical, x, dst, dstRowBytes);
}

// The common pairs of forms (a multiply, with an add or not, both ways) get
// their own steps; any other pair takes every part, a no-op where its part
// is 0.
template <int kSources>
void groupRowsBySources(const uint8_t* row, ptrdiff_t rowBytes, const RowGroup& group,
                        const HorizontalPlan& plan, const ReciprocalForm& vertical, uint8_t* dst,
                        ptrdiff_t dstRowBytes) {
  const int flags = formFlags(plan.form);
  const bool straight = isStraight(kSources, group);
  if (straight && flags == kAdd && formFlags(vertical) == kAdd)
    groupRowsAvx512<kSources, kAdd, kAdd, true>(row, rowBytes, group, plan, vertical, dst,
                                                dstRowBytes);
  else if (flags == kAdd && formFlags(vertical) == kAdd)
    groupRowsAvx512<kSources, kAdd, kAdd>(row, rowBytes, group, plan, vertical, dst, dstRowBytes);
  else if (flags == 0 && formFlags(vertical) == 0)
    groupRowsAvx512<kSources, 0, 0>(row, rowBytes, group, plan, vertical, dst, dstRowBytes);
  else
    groupRowsAvx512<kSources, kShiftIn | kAdd | kShiftOut, kShiftIn | kAdd | kShiftOut>(
        row, rowBytes, group, plan, vertical, dst, dstRowBytes);
}

// A group step for each number of source rows, 1 to 3.
template <typename Plan>
using GroupStep = void (*)(const uint8_t* row, ptrdiff_t rowBytes, const RowGroup& group,
                           const Plan& plan, const ReciprocalForm& vertical, uint8_t* dst,
                           ptrdiff_t dstRowBytes);

void groupRowsByAvx512(const uint8_t* row, ptrdiff_t rowBytes, const RowGroup& group,
                       const HorizontalPlan& plan, const ReciprocalForm& vertical, uint8_t* dst,
                       ptrdiff_t dstRowBytes) {
  static const GroupStep<HorizontalPlan> steps[3] = {groupRowsBySources<1>, groupRowsBySources<2>,
                                                     groupRowsBySources<3>};
  steps[group.sources - 1](row, rowBytes, group, plan, vertical, dst, dstRowBytes);
}

// ---- whole sums (AVX-512) ----

//
// A block of eight columns reads its pixels from one window of 32 source
// pixels (two 64-byte vectors, masked where the row's readable pixels
// end); byte permutes put, in the 32-bit lane of each column's channel,
// that channel of its first and second pixels as 16-bit values and of its
// third, for multiply-adds with the weights laid out to match. The blocks'
// indices and weights are built per plan and kept per thread; several rows
// a pass share their loads.

struct WindowMasks {
  uint16_t low, high;  // pixels 0-15 and 16-31 of the window that may be read
};

// Where a block's window starts in a row, and what of it may be read.
struct BlockWindow {
  int32_t base;
  WindowMasks masks;
  bool whole() const { return (masks.low & masks.high) == 0xFFFF; }
};

struct alignas(64) WideBlock {
  __m512i pairs[2];  // columns 0-3, 4-7
  __m512i pairWeights[2];
  __m512i third[2];
  __m512i thirdWeights[2];
  BlockWindow window;
};

// A planar block's byte-sum indices and weights (see WideTable::bytes).
struct alignas(64) ByteBlock {
  __m512i at, low, high;
};

struct WideTable {
  std::vector<uint8_t> store;
  WideBlock* blocks = nullptr;
  int count = 0;  // blocks of 8 columns, the last one's columns past the row
                  // repeating its last column (rows of averages have slack)
  // Whether blocks of 16 columns are laid out by channel instead: entry 2q
  // holds block q's byte indices, per column's 32-bit lane, of byte 0 of
  // its first and second pixels as 16-bit values (pairs[0]) and of its
  // third (pairs[1]), and its weights [w0 w1] (pairWeights[0]) and [w2 0]
  // (pairWeights[1]), the same for every channel byte in `channels`.
  bool planar = false;
  int channels[3];
  // Whether planar blocks also have, for byte multiply-adds of four
  // products a lane, a ByteBlock each (byteBlocks[q], its window in
  // planarWindows[q]), kept apart from the WideBlocks so that a pass over
  // them reads three dense lines a block: in `at`, per column's 32-bit
  // lane, the byte indices of byte 0 of its first, second and third
  // pixels, and 1 in the fourth byte (kept as the value 1 by the two-part
  // sums); in `low` and `high`, each weight's low 7 bits and the rest, as
  // bytes, the fourth byte's low weight the rounding half's low 7 bits.
  // Where the processor has them and every weight is below 2^14.
  bool bytes = false;
  std::vector<uint8_t> byteStore;
  ByteBlock* byteBlocks = nullptr;
  std::vector<BlockWindow> planarWindows;
  // Whether, in that layout, every weight in units of `unit` (the greatest
  // common divisor of the weights) is below 256: then `low`
  // holds those as unsigned bytes, and one multiply-add of them with the
  // source bytes less 128 gives the sum in units less 128 times the
  // column's units (the same for every column).
  bool oneByte = false;
  uint32_t unit = 1;
  uint32_t columnUnits = 0;
};

WindowMasks windowMasks(int base, int readable) {
  const int in = std::max(0, std::min(32, readable - base));
  return {static_cast<uint16_t>(in >= 16 ? 0xFFFF : (1u << in) - 1),
          static_cast<uint16_t>(in <= 16 ? 0 : (1u << (in - 16)) - 1)};
}

// The planar layout of WideTable; false when a block of 16 does not fit
// one window.
bool planWidePlanar(const WidePlan& plan, int readable, WideTable* t) {
  int kept = 0;
  for (int k = 0; k < 4; k++)
    if (plan.weights[wideWeightIndex(0) + 2 * k] != 0 && kept < 3) t->channels[kept++] = k;
  if (kept != 3) return false;
  for (int q = 0; q < (plan.w + 15) / 16; q++) {
    auto column = [&](int j) { return std::min(16 * q + j, plan.w - 1); };
    const int base = plan.taps[column(0)].first;
    if (plan.taps[column(15)].first + 2 - base > 31) return false;
    alignas(64) uint8_t index[2][64] = {};
    alignas(64) int16_t weight[2][32] = {};
    for (int j = 0; j < 16; j++) {
      const WideTap& tap = plan.taps[column(j)];
      const int at = 4 * (tap.first - base);
      index[0][4 * j] = static_cast<uint8_t>(at);
      index[0][4 * j + 2] = static_cast<uint8_t>(at + 4);
      index[1][4 * j] = static_cast<uint8_t>(at + 8);
      weight[0][2 * j] = static_cast<int16_t>(tap.w[0]);
      weight[0][2 * j + 1] = static_cast<int16_t>(tap.w[1]);
      weight[1][2 * j] = static_cast<int16_t>(tap.w[2]);
    }
    WideBlock& block = t->blocks[2 * q];
    if (t->bytes) {
      alignas(64) uint8_t at[64];
      alignas(64) int8_t low[64] = {}, high[64] = {};
      alignas(64) uint8_t units[64] = {};
      for (int j = 0; j < 16; j++) {
        const WideTap& tap = plan.taps[column(j)];
        at[4 * j + 3] = 1;
        low[4 * j + 3] = static_cast<int8_t>(plan.average.half & 127);
        for (int k = 0; k < 3; k++) {
          at[4 * j + k] = static_cast<uint8_t>(4 * (tap.first - base) + 4 * k);
          if (tap.w[k] >= 1 << 14) return false;
          low[4 * j + k] = static_cast<int8_t>(tap.w[k] & 127);
          high[4 * j + k] = static_cast<int8_t>(tap.w[k] >> 7);
          units[4 * j + k] = static_cast<uint8_t>(tap.w[k] / t->unit);
        }
      }
      ByteBlock& sums = t->byteBlocks[q];
      std::memcpy(&sums.at, at, 64);
      if (t->oneByte) {
        std::memcpy(&sums.low, units, 64);
      } else {
        std::memcpy(&sums.low, low, 64);
        std::memcpy(&sums.high, high, 64);
      }
    }
    std::memcpy(&block.pairs[0], index[0], 64);
    std::memcpy(&block.pairs[1], index[1], 64);
    std::memcpy(&block.pairWeights[0], weight[0], 64);
    std::memcpy(&block.pairWeights[1], weight[1], 64);
    block.window = {base, windowMasks(base, readable)};
    t->planarWindows[size_t(q)] = block.window;
  }
  return true;
}
thread_local WideTable wideTable;

// byteProducts: whether the processor has the byte dot products
// (widePlanarBytes).
void planWideTable(WidePlan* plan, int readable, bool byteProducts) {
  plan->windows = nullptr;
  plan->byteSums = false;
  WideTable& t = wideTable;
  // Whole blocks of 16 for the planar layout's sake.
  const int count = (plan->w + 15) / 16 * 2;
  t.store.resize(size_t(count) * sizeof(WideBlock) + 64);
  const uintptr_t start = reinterpret_cast<uintptr_t>(t.store.data());
  t.blocks = reinterpret_cast<WideBlock*>((start + 63) & ~uintptr_t{63});
  t.byteStore.resize(size_t(count / 2) * sizeof(ByteBlock) + 64);
  const uintptr_t byteStart = reinterpret_cast<uintptr_t>(t.byteStore.data());
  t.byteBlocks = reinterpret_cast<ByteBlock*>((byteStart + 63) & ~uintptr_t{63});
  t.planarWindows.resize(size_t(count / 2));
  t.count = (plan->w + 7) / 8;
  t.bytes = byteProducts;
  // Every weight a multiple of their greatest common divisor, and one
  // column's weights summing to the same units.
  uint32_t unit = 0, largest = 0;
  for (int x = 0; x < plan->w; x++)
    for (uint16_t weight : plan->taps[x].w) {
      unit = std::gcd(unit, uint32_t(weight));
      largest = std::max(largest, uint32_t(weight));
    }
  const WideTap& first = plan->taps[0];
  t.unit = unit ? unit : 1;
  t.columnUnits = (uint32_t(first.w[0]) + first.w[1] + first.w[2]) / t.unit;
  t.oneByte = largest / t.unit < 256;
  t.planar = planWidePlanar(*plan, readable, &t);
  if (!t.planar && t.bytes) {
    // A weight beyond the byte pairs' reach: the 16-bit planar layout.
    t.bytes = false;
    t.planar = planWidePlanar(*plan, readable, &t);
  }
  if (t.planar) {
    plan->windows = &t;
    plan->byteSums = t.bytes;
    return;
  }
  for (int b = 0; b < count; b++) {
    auto column = [&](int j) { return std::min(8 * b + j, plan->w - 1); };
    const int base = plan->taps[column(0)].first;
    if (plan->taps[column(7)].first + 2 - base > 31) return;
    alignas(64) uint8_t index[2][2][64];
    alignas(64) int16_t weight[2][2][32];
    for (int j = 0; j < 8; j++) {
      const int at = 4 * (plan->taps[column(j)].first - base);
      const int16_t* w = plan->weights + wideWeightIndex(column(j));
      for (int k = 0; k < 4; k++) {
        const int lane = (j % 4) * 4 + k;
        uint8_t* pair = index[0][j / 4] + 4 * lane;
        uint8_t* one = index[1][j / 4] + 4 * lane;
        pair[0] = static_cast<uint8_t>(at + k);
        pair[2] = static_cast<uint8_t>(at + 4 + k);
        pair[1] = pair[3] = 0;  // zeroed by the byte masks
        one[0] = static_cast<uint8_t>(at + 8 + k);
        one[1] = one[2] = one[3] = 0;
        weight[0][j / 4][2 * lane] = w[2 * k];
        weight[0][j / 4][2 * lane + 1] = w[2 * k + 1];
        weight[1][j / 4][2 * lane] = w[16 + 2 * k];
        weight[1][j / 4][2 * lane + 1] = 0;
      }
    }
    WideBlock& block = t.blocks[b];
    for (int h = 0; h < 2; h++) {
      std::memcpy(&block.pairs[h], index[0][h], 64);
      std::memcpy(&block.third[h], index[1][h], 64);
      std::memcpy(&block.pairWeights[h], weight[0][h], 64);
      std::memcpy(&block.thirdWeights[h], weight[1][h], 64);
    }
    block.window = {base, windowMasks(base, readable)};
  }
  plan->windows = &t;
}

void planWideAvx512(WidePlan* plan, int readable) {
  planWideTable(plan, readable, false);
}
void planWideAvx512Vnni(WidePlan* plan, int readable) {
  planWideTable(plan, readable, true);
}

// Row `row`'s window of block (see WideBlock), masked where it passes the
// readable pixels unless `whole`.
QV_AVX512 QV_INLINE void loadWindow(const uint8_t* row, const BlockWindow& window, bool whole,
                                    __m512i* lo, __m512i* hi) {
  const uint8_t* p = row + 4 * size_t(window.base);
  _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetchBytes, _MM_HINT_T0);
  *lo = whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi32(window.masks.low, p);
  *hi = whole ? _mm512_loadu_si512(p + 64) : _mm512_maskz_loadu_epi32(window.masks.high, p + 64);
}

// The windows of kRows rows `rowBytes` apart.
template <int kRows>
QV_AVX512 QV_INLINE void loadWindows(const uint8_t* row, ptrdiff_t rowBytes,
                                     const BlockWindow& window, __m512i* lo, __m512i* hi) {
  const bool whole = window.whole();
#pragma GCC unroll 4
  for (int i = 0; i < kRows; i++) loadWindow(row + i * rowBytes, window, whole, &lo[i], &hi[i]);
}

template <int kRows, bool kThird>
QV_AVX512 void wideBlocksAvx512(const uint8_t* row, ptrdiff_t rowBytes, const WidePlan& plan,
                                uint8_t* const* out) {
  constexpr __mmask64 kPairBytes = 0x5555555555555555ull;   // bytes 0 and 2 of each lane
  constexpr __mmask64 kThirdBytes = 0x1111111111111111ull;  // byte 0 of each lane
  // Byte 0 of every lane of two vectors, in order, in the low half.
  alignas(64) static const uint8_t kLowBytes[64] = {
      0,  4,  8,  12, 16, 20, 24, 28, 32, 36,  40,  44,  48,  52,  56,  60,
      64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124};
  const __m512i pack = _mm512_loadu_si512(kLowBytes);
  const WideTable& t = *static_cast<const WideTable*>(plan.windows);
  const __m512i half = _mm512_set1_epi32(static_cast<int>(plan.average.half));
  const __m512i factor = _mm512_set1_epi32(static_cast<int>(plan.average.factor));
  for (int b = 0; b < t.count; b++) {
    const WideBlock& block = t.blocks[b];
    const __m512i pairs0 = _mm512_loadu_si512(&block.pairs[0]);
    const __m512i pairs1 = _mm512_loadu_si512(&block.pairs[1]);
    const __m512i w0 = _mm512_loadu_si512(&block.pairWeights[0]);
    const __m512i w1 = _mm512_loadu_si512(&block.pairWeights[1]);
    __m512i third0 = pairs0, third1 = pairs1, v0 = w0, v1 = w1;
    if (kThird) {
      third0 = _mm512_loadu_si512(&block.third[0]);
      third1 = _mm512_loadu_si512(&block.third[1]);
      v0 = _mm512_loadu_si512(&block.thirdWeights[0]);
      v1 = _mm512_loadu_si512(&block.thirdWeights[1]);
    }
    // Masked loads only where the window passes the readable pixels.
    const bool whole = block.window.whole();
    for (int i = 0; i < kRows; i++) {
      __m512i lo, hi;
      loadWindow(row + i * rowBytes, block.window, whole, &lo, &hi);
      __m512i s0 =
          _mm512_madd_epi16(_mm512_maskz_permutex2var_epi8(kPairBytes, lo, pairs0, hi), w0);
      __m512i s1 =
          _mm512_madd_epi16(_mm512_maskz_permutex2var_epi8(kPairBytes, lo, pairs1, hi), w1);
      if (kThird) {
        s0 = _mm512_add_epi32(
            s0, _mm512_madd_epi16(_mm512_maskz_permutex2var_epi8(kThirdBytes, lo, third0, hi), v0));
        s1 = _mm512_add_epi32(
            s1, _mm512_madd_epi16(_mm512_maskz_permutex2var_epi8(kThirdBytes, lo, third1, hi), v1));
      }
      s0 = _mm512_maskz_srli_epi32(0xFFFF, _mm512_mullo_epi32(_mm512_add_epi32(s0, half), factor),
                                   24);
      s1 = _mm512_maskz_srli_epi32(0xFFFF, _mm512_mullo_epi32(_mm512_add_epi32(s1, half), factor),
                                   24);
      const __m512i bytes = _mm512_permutex2var_epi8(s0, pack, s1);
      std::memcpy(out[i] + 32 * size_t(b), &bytes, 32);
    }
  }
}

// Planar blocks: three channels of 16 columns a vector each, joined into
// pixels whose other byte is 0.
template <int kRows, bool kThird>
QV_AVX512 void widePlanarAvx512(const uint8_t* row, ptrdiff_t rowBytes, const WidePlan& plan,
                                uint8_t* const* out) {
  const WideTable& t = *static_cast<const WideTable*>(plan.windows);
  const __m512i half = _mm512_set1_epi32(static_cast<int>(plan.average.half));
  const __m512i factor = _mm512_set1_epi32(static_cast<int>(plan.average.factor));
  const __m512i offset[3] = {_mm512_set1_epi8(static_cast<char>(t.channels[0])),
                             _mm512_set1_epi8(static_cast<char>(t.channels[1])),
                             _mm512_set1_epi8(static_cast<char>(t.channels[2]))};
  const unsigned shift[3] = {8u * unsigned(t.channels[0]), 8u * unsigned(t.channels[1]),
                             8u * unsigned(t.channels[2])};
  for (int q = 0; q < (plan.w + 15) / 16; q++) {
    const WideBlock& block = t.blocks[2 * q];
    const __m512i pairs = _mm512_loadu_si512(&block.pairs[0]);
    const __m512i third = _mm512_loadu_si512(&block.pairs[1]);
    const __m512i w01 = _mm512_loadu_si512(&block.pairWeights[0]);
    const __m512i w2 = _mm512_loadu_si512(&block.pairWeights[1]);
    __m512i pairsAt[3], thirdAt[3];
    for (int c = 0; c < 3; c++) {
      pairsAt[c] = _mm512_add_epi8(pairs, offset[c]);
      thirdAt[c] = _mm512_add_epi8(third, offset[c]);
    }
    const bool whole = block.window.whole();
    for (int i = 0; i < kRows; i++) {
      __m512i lo, hi;
      loadWindow(row + i * rowBytes, block.window, whole, &lo, &hi);
      __m512i pixels = _mm512_setzero_si512();
#pragma GCC unroll 3
      for (int c = 0; c < 3; c++) {
        const __m512i channel = windowSteps::planarChannel<kThird>(lo, hi, pairsAt[c], thirdAt[c],
                                                                   w01, w2, half, factor);
        pixels = _mm512_or_si512(
            pixels,
            _mm512_maskz_sll_epi32(0xFFFF, channel, _mm_cvtsi32_si128(static_cast<int>(shift[c]))));
      }
      _mm512_storeu_si512(out[i] + 64 * size_t(q), pixels);
    }
  }
}

// Byte 3 of every 32-bit lane in all four of its bytes (a shuffle within
// each 128-bit lane).
QV_AVX512 QV_INLINE __m512i laneTopBytes() {
  return _mm512_set4_epi32(0x0f0f0f0f, 0x0b0b0b0b, 0x07070707, 0x03030303);
}

// How widePlanarBytes sums: the low and high parts of the weights
// (kTwoParts), or the weights in units with the rounding added after the
// multiply (kUnits) or, where the rounding half is a whole number of units,
// folded into the start (kUnitsFolded).
enum ByteSums { kTwoParts, kUnits, kUnitsFolded };

// Bytes 0-2 of every 32-bit lane.
constexpr __mmask64 kFirstThreeBytes = 0x7777777777777777ull;

// A block's 16 pixels from its window (lo, hi; less 128 where kSums is not
// kTwoParts): each channel's bytes gathered, summed, averaged and put in
// its byte (see widePlanarBytes).
template <ByteSums kSums>
QV_AVX512_VNNI QV_INLINE __m512i bytePixels(__m512i lo, __m512i hi, const __m512i* atChannel,
                                            __m512i low, __m512i high, __m512i start,
                                            __m512i factor, __m512i rounding, __m512i top,
                                            const __mmask64* channelBytes) {
  __m512i pixels = _mm512_setzero_si512();
#pragma GCC unroll 3
  for (int c = 0; c < 3; c++) {
    // Two parts: each lane's fourth byte kept from the indices, 1.
    const __m512i bytes =
        kSums == kTwoParts ? _mm512_mask2_permutex2var_epi8(lo, atChannel[c], kFirstThreeBytes, hi)
                           : _mm512_permutex2var_epi8(lo, atChannel[c], hi);
    __m512i product;
    if (kSums == kUnitsFolded) {
      product = _mm512_mullo_epi32(_mm512_dpbusd_epi32(start, low, bytes), factor);
    } else if (kSums == kUnits) {
      product = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_dpbusd_epi32(start, low, bytes), factor),
                                 rounding);
    } else {
      // The high parts' sum started from the half's top bits, times 128,
      // then the low parts' (the fourth byte's weight the half's low bits).
      // The masked form: GCC warns of the unmasked one's unset merge source.
      const __m512i highSum = _mm512_dpbusd_epi32(start, bytes, high);
      product = _mm512_mullo_epi32(
          _mm512_dpbusd_epi32(_mm512_maskz_slli_epi32(0xFFFF, highSum, 7), bytes, low), factor);
    }
    pixels = _mm512_mask_shuffle_epi8(pixels, channelBytes[c], product, top);
  }
  return pixels;
}

// The planar byte-sum step's per-lane start, factor and rounding (see
// widePlanarBytes).
template <ByteSums kSums>
struct ByteSumConstants {
  ByteSumConstants(const WideTable& t, const WideAverage& a) {
    constexpr bool kOneByte = kSums != kTwoParts;
    const uint32_t folded = kSums == kUnitsFolded ? a.half / t.unit : 0;
    start = kOneByte ? 128 * t.columnUnits + folded : a.half >> 7;
    factor = kOneByte ? t.unit * a.factor : a.factor;
    rounding = a.half * a.factor;
  }
  uint32_t start, factor, rounding;
};

// The planar byte-sum step's work for one block of 16 columns (see
// widePlanarBytes), its constants set once per call.
template <ByteSums kSums>
struct BytePixels {
  static constexpr bool kOneByte = kSums != kTwoParts;
  QV_AVX512_VNNI explicit BytePixels(const WidePlan& plan)
      : t(*static_cast<const WideTable*>(plan.windows)) {
    const ByteSumConstants<kSums> k(t, plan.average);
    start = _mm512_set1_epi32(static_cast<int>(k.start));
    factor = _mm512_set1_epi32(static_cast<int>(k.factor));
    rounding = _mm512_set1_epi32(static_cast<int>(k.rounding));
    flip = _mm512_set1_epi8(static_cast<char>(0x80));
    top = laneTopBytes();
    for (int c = 0; c < 3; c++) {
      offset[c] = _mm512_set1_epi8(static_cast<char>(t.channels[c]));
      channelBytes[c] = 0x1111111111111111ull << t.channels[c];
    }
  }
  // Block q's indices and weights.
  QV_AVX512_VNNI QV_INLINE void setBlock(int q) {
    const ByteBlock& sums = t.byteBlocks[q];
    window = &t.planarWindows[size_t(q)];
    const __m512i at = _mm512_load_si512(&sums.at);
    low = _mm512_load_si512(&sums.low);
    high = _mm512_load_si512(&sums.high);
    for (int c = 0; c < 3; c++)
      atChannel[c] = _mm512_mask_add_epi8(at, kFirstThreeBytes, at, offset[c]);
    whole = window->whole();
  }
  // The block's 16 averaged pixels of a row.
  QV_AVX512_VNNI QV_INLINE __m512i pixels(const uint8_t* row) const {
    __m512i lo, hi;
    loadWindow(row, *window, whole, &lo, &hi);
    if (kOneByte) {
      lo = _mm512_xor_si512(lo, flip);
      hi = _mm512_xor_si512(hi, flip);
    }
    return bytePixels<kSums>(lo, hi, atChannel, low, high, start, factor, rounding, top,
                             channelBytes);
  }
  const WideTable& t;
  __m512i start, factor, rounding, flip, top, offset[3];
  __mmask64 channelBytes[3];
  const BlockWindow* window = nullptr;
  __m512i low, high, atChannel[3];
  bool whole = false;
};

// Planar blocks through byte multiply-adds: one permute gathers a
// channel's three source bytes into each column's lane. With kTwoParts,
// the high parts' sum, started from the rounding half's top bits and times
// 128, starts the low parts' sum, whose fourth product (1 times the half's
// low bits) completes the half: the whole sum with the half in two
// multiply-adds and a shift. Otherwise (WideTable::oneByte),
// one multiply-add of the weights in units with the source bytes less 128
// (signed bytes), started from 128 times the column's units, gives the sum
// in units s, and the average ((unit * s + half) * factor) >> 24 is taken
// as (s * (unit * factor) + half * factor) >> 24, exact below 2^32 (with
// kUnitsFolded, as (s + half / unit) * (unit * factor), the same value).
// Every product's top byte is its average: byte shuffles put it into its
// channel's byte of the pixel.
template <int kRows, ByteSums kSums>
QV_AVX512_VNNI void widePlanarBytes(const uint8_t* row, ptrdiff_t rowBytes, const WidePlan& plan,
                                    uint8_t* const* out) {
  constexpr bool kOneByte = kSums != kTwoParts;
  const WideTable& t = *static_cast<const WideTable*>(plan.windows);
  const ByteSumConstants<kSums> k(t, plan.average);
  const __m512i start = _mm512_set1_epi32(static_cast<int>(k.start));
  const __m512i factor = _mm512_set1_epi32(static_cast<int>(k.factor));
  const __m512i rounding = _mm512_set1_epi32(static_cast<int>(k.rounding));
  const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i top = laneTopBytes();
  __m512i offset[3];
  __mmask64 channelBytes[3];
  for (int c = 0; c < 3; c++) {
    offset[c] = _mm512_set1_epi8(static_cast<char>(t.channels[c]));
    channelBytes[c] = 0x1111111111111111ull << t.channels[c];
  }
  // Locals: the stores below may alias the plan and the table.
  const ByteBlock* const blocks = t.byteBlocks;
  const BlockWindow* const windows = t.planarWindows.data();
  const int count = (plan.w + 15) / 16;
  uint8_t* rows[kRows];
#pragma GCC unroll 4
  for (int i = 0; i < kRows; i++) rows[i] = out[i];
  // Each block's windows are loaded while the block before it is summed:
  // loaded where they were used, a frame's rows (from memory, not the
  // caches) waited behind the long chains of the sums before them, and the
  // sums behind them in turn (a tenth of the 1080p to 1366x768 time).
  __m512i nextLo[kRows], nextHi[kRows];
  loadWindows<kRows>(row, rowBytes, windows[0], nextLo, nextHi);
  for (int q = 0; q < count; q++) {
    __m512i lo[kRows], hi[kRows];
#pragma GCC unroll 4
    for (int i = 0; i < kRows; i++) {
      lo[i] = kOneByte ? _mm512_xor_si512(nextLo[i], flip) : nextLo[i];
      hi[i] = kOneByte ? _mm512_xor_si512(nextHi[i], flip) : nextHi[i];
    }
    if (q + 1 < count) loadWindows<kRows>(row, rowBytes, windows[q + 1], nextLo, nextHi);
    const ByteBlock& sums = blocks[q];
    const __m512i at = _mm512_load_si512(&sums.at);
    const __m512i low = _mm512_load_si512(&sums.low);
    const __m512i high = _mm512_load_si512(&sums.high);
    __m512i atChannel[3];
    for (int c = 0; c < 3; c++)
      atChannel[c] = _mm512_mask_add_epi8(at, kFirstThreeBytes, at, offset[c]);
    // Unrolled: the rows' chains run side by side.
#pragma GCC unroll 4
    for (int i = 0; i < kRows; i++) {
      const __m512i pixels = bytePixels<kSums>(lo[i], hi[i], atChannel, low, high, start, factor,
                                               rounding, top, channelBytes);
      _mm512_storeu_si512(rows[i] + 64 * size_t(q), pixels);
    }
  }
}

// A group of destination rows (as groupRowsAvx512) through planar byte
// sums: each block's averaged pixels of the group's source rows combined
// in registers by verticalAvx2's arithmetic, 64 bytes at a time, the last
// block's pixels past the row not written.
template <int kSources, ByteSums kSums, int kFlags, bool kStraight>
QV_AVX512_VNNI void wideGroupBytes(const uint8_t* row, ptrdiff_t rowBytes, const RowGroup& group,
                                   const WidePlan& plan, const ReciprocalForm& form, uint8_t* dst,
                                   ptrdiff_t dstRowBytes) {
  BytePixels<kSums> sums(plan);
  const Form512 down(form);
  const __m128i in = down.in, out = down.out;
  const __m512i add = down.add, mul = down.mul;
  const int count = group.count;
  const GroupRows512 rows(group, kSources);
  const __m512i* rowWeights = rows.weights;
  const __mmask8* second = rows.second;
  const int blocks = (plan.w + 15) / 16;
  const __mmask16 last = static_cast<__mmask16>((1u << (plan.w - 16 * (blocks - 1))) - 1);
  for (int q = 0; q < blocks; q++) {
    sums.setBlock(q);
    __m512i pixels[kSources];
#pragma GCC unroll 3
    for (int i = 0; i < kSources; i++) pixels[i] = sums.pixels(row + i * rowBytes);
    const __m512i a0 = pixels[0], b0 = pixels[kSources > 1 ? 1 : 0];
    const __m512i a1 = kSources > 2 ? pixels[1] : a0, b1 = pixels[kSources - 1];
    const __mmask16 keep = q + 1 < blocks ? 0xFFFF : last;
    uint8_t* o = dst + 64 * size_t(q);
#pragma GCC unroll 4
    for (int j = 0; j < (kStraight ? 2 : RowGroup::kMaxRows); j++, o += dstRowBytes) {
      if (!kStraight && j == count) break;
      const __m512i a = rowPair<kSources, kStraight>(j, second[j], a0, a1);
      const __m512i b = rowPair<kSources, kStraight>(j, second[j], b0, b1);
      const __m512i lo = _mm512_maddubs_epi16(_mm512_unpacklo_epi8(a, b), rowWeights[j]);
      const __m512i hi = _mm512_maddubs_epi16(_mm512_unpackhi_epi8(a, b), rowWeights[j]);
      _mm512_mask_storeu_epi32(o, keep,
                               _mm512_packus_epi16(apply512<kFlags>(lo, in, add, mul, out),
                                                   apply512<kFlags>(hi, in, add, mul, out)));
    }
  }
}

template <int kSources, ByteSums kSums>
void wideGroupBySums(const uint8_t* row, ptrdiff_t rowBytes, const RowGroup& group,
                     const WidePlan& plan, const ReciprocalForm& form, uint8_t* dst,
                     ptrdiff_t dstRowBytes) {
  // As in groupRowsBySources.
  const bool straight = isStraight(kSources, group);
  if (formFlags(form) == kAdd && straight)
    wideGroupBytes<kSources, kSums, kAdd, true>(row, rowBytes, group, plan, form, dst,
                                                dstRowBytes);
  else if (formFlags(form) == kAdd)
    wideGroupBytes<kSources, kSums, kAdd, false>(row, rowBytes, group, plan, form, dst,
                                                 dstRowBytes);
  else
    wideGroupBytes<kSources, kSums, kShiftIn | kAdd | kShiftOut, false>(row, rowBytes, group, plan,
                                                                        form, dst, dstRowBytes);
}

template <int kSources>
void wideGroupBySources(const uint8_t* row, ptrdiff_t rowBytes, const RowGroup& group,
                        const WidePlan& plan, const ReciprocalForm& form, uint8_t* dst,
                        ptrdiff_t dstRowBytes) {
  const WideTable& t = *static_cast<const WideTable*>(plan.windows);
  if (!t.oneByte)
    wideGroupBySums<kSources, kTwoParts>(row, rowBytes, group, plan, form, dst, dstRowBytes);
  else if (plan.average.half % t.unit == 0)
    wideGroupBySums<kSources, kUnitsFolded>(row, rowBytes, group, plan, form, dst, dstRowBytes);
  else
    wideGroupBySums<kSources, kUnits>(row, rowBytes, group, plan, form, dst, dstRowBytes);
}

void wideGroupRowsAvx512Vnni(const uint8_t* row, ptrdiff_t rowBytes, const RowGroup& group,
                             const WidePlan& plan, const ReciprocalForm& form, uint8_t* dst,
                             ptrdiff_t dstRowBytes) {
  static const GroupStep<WidePlan> steps[3] = {wideGroupBySources<1>, wideGroupBySources<2>,
                                               wideGroupBySources<3>};
  steps[group.sources - 1](row, rowBytes, group, plan, form, dst, dstRowBytes);
}

template <int kRows>
void wideRowsAvx512(const uint8_t* row, ptrdiff_t rowBytes, const WidePlan& plan,
                    uint8_t* const* out) {
  const WideTable& t = *static_cast<const WideTable*>(plan.windows);
  if (t.bytes) {
    if (!t.oneByte)
      widePlanarBytes<kRows, kTwoParts>(row, rowBytes, plan, out);
    else if (plan.average.half % t.unit == 0)
      widePlanarBytes<kRows, kUnitsFolded>(row, rowBytes, plan, out);
    else
      widePlanarBytes<kRows, kUnits>(row, rowBytes, plan, out);
    return;
  }
  if (t.planar) {
    if (plan.third)
      widePlanarAvx512<kRows, true>(row, rowBytes, plan, out);
    else
      widePlanarAvx512<kRows, false>(row, rowBytes, plan, out);
    return;
  }
  if (plan.third)
    wideBlocksAvx512<kRows, true>(row, rowBytes, plan, out);
  else
    wideBlocksAvx512<kRows, false>(row, rowBytes, plan, out);
}

void wideHorizontalRowsAvx512(const uint8_t* row, ptrdiff_t rowBytes, int count,
                              const WidePlan& plan, uint8_t* const* out) {
  if (!plan.windows) {
    for (int i = 0; i < count; i++) wideHorizontalAvx2(row + i * rowBytes, plan, out[i]);
    return;
  }
  switch (count) {
    case 1:
      return wideRowsAvx512<1>(row, rowBytes, plan, out);
    case 2:
      return wideRowsAvx512<2>(row, rowBytes, plan, out);
    case 3:
      return wideRowsAvx512<3>(row, rowBytes, plan, out);
    default:
      return wideRowsAvx512<4>(row, rowBytes, plan, out);
  }
}

const ScaleRowSteps kSse2Steps = {
    horizontalBySse2, verticalBySse2, spread16Sse2, pack16Sse2, nullptr, nullptr, nullptr, nullptr,
    nullptr,          nullptr,        nullptr,      nullptr,    nullptr, nullptr, nullptr};
const ScaleRowSteps kAvx2Steps = {
    horizontalByAvx2, verticalByAvx2,  spread16Avx2, pack16Avx2, wideHorizontalAvx2,
    wideVerticalAvx2, vertical3ByAvx2, nullptr,      nullptr,    nullptr,
    nullptr,          nullptr,         nullptr,      nullptr,    nullptr};
const ScaleRowSteps kAvx512Steps = {horizontalByAvx512,
                                    verticalByAvx512<false>,
                                    spread16Avx2,
                                    pack16Avx2,
                                    wideHorizontalAvx2,
                                    wideVerticalAvx2,
                                    vertical3ByAvx512<false>,
                                    planWideAvx512,
                                    wideHorizontalRowsAvx512,
                                    planHorizontalAvx512,
                                    groupRowsByAvx512,
                                    nullptr,
                                    verticalByAvx512<true>,
                                    vertical3ByAvx512<true>,
                                    endStreamedAvx512};
const ScaleRowSteps kAvx512VnniSteps = {horizontalByAvx512,
                                        verticalByAvx512<false>,
                                        spread16Avx2,
                                        pack16Avx2,
                                        wideHorizontalAvx2,
                                        wideVerticalAvx2,
                                        vertical3ByAvx512<false>,
                                        planWideAvx512Vnni,
                                        wideHorizontalRowsAvx512,
                                        planHorizontalAvx512,
                                        groupRowsByAvx512,
                                        wideGroupRowsAvx512Vnni,
                                        verticalByAvx512<true>,
                                        vertical3ByAvx512<true>,
                                        endStreamedAvx512};

}  // namespace

const ScaleRowSteps* scaleRowSteps(rfb::SimdLevel level) {
  if (level >= rfb::SimdLevel::kAvx512Vnni) return &kAvx512VnniSteps;
  if (level >= rfb::SimdLevel::kAvx512) return &kAvx512Steps;
  if (level >= rfb::SimdLevel::kAvx2) return &kAvx2Steps;
  if (level == rfb::SimdLevel::kSse2) return &kSse2Steps;
  return nullptr;
}

}  // namespace qov

#else  // !__x86_64__

namespace qov {
const ScaleRowSteps* scaleRowSteps(rfb::SimdLevel) {
  return nullptr;
}
}  // namespace qov

#endif

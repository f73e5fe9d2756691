#include "framebuffer/FrameBufferUtils.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pp/Point.h"
#include "qov/ScaleKernels.h"
#include "qov/ScaleWindowSteps.h"
#include "rfb/pixels/SimdLevel.h"
#include "sdk/framebuffer/ViewerFrameBuffer.h"
#include "thread/Lock.h"
#include "util/Assertion.h"

namespace nacl {
namespace FrameBufferUtils {

namespace {

constexpr bool kBigEndianHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
constexpr uint32_t kMaxBytes = 0xFFFFFFFFu;

ImageLayout describe(const pp::ImageData& image) {
  const pp::Size size = image.size();
  return ImageLayout{image.GetAddr32(pp::Point(0, 0)), size.width(), size.height(),
                     image.stride(), image.format()};
}

// The checks every image layout passes before it is written.
bool acceptable(const ImageLayout& image) {
  return image.pixels != nullptr && image.width > 0 && image.height > 0 && image.stride > 0 &&
         image.stride % 4 == 0 &&
         static_cast<uint32_t>(image.stride) <= kMaxBytes / static_cast<uint32_t>(image.height);
}

void fillWords(uint32_t* words, size_t count, uint32_t value) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi32(static_cast<int>(value));
  for (; i + 16 <= count; i += 16) {
    __m128i* to = reinterpret_cast<__m128i*>(words + i);
    _mm_storeu_si128(to, v);
    _mm_storeu_si128(to + 1, v);
    _mm_storeu_si128(to + 2, v);
    _mm_storeu_si128(to + 3, v);
  }
#endif
  for (; i < count; ++i) words[i] = value;
}

// Opaque black over every word of `image` outside the picture at `place`
// (row padding included), the picture's own words left to the resampling.
void fillBars(const ImageLayout& image, const Placement& place, uint32_t mask) {
  const size_t stride = static_cast<uint32_t>(image.stride) / 4;
  const size_t height = static_cast<uint32_t>(image.height);
  fillWords(image.pixels, place.y * stride, mask);
  const size_t below = size_t{place.y} + place.height;
  fillWords(image.pixels + below * stride, (height - below) * stride, mask);
  for (size_t y = place.y; y < below; ++y) {
    uint32_t* row = image.pixels + y * stride;
    fillWords(row, place.x, mask);
    fillWords(row + place.x + place.width, stride - place.x - place.width, mask);
  }
}

// dst = src | mask over `count` words: the one pass the same-size copy makes.
void copyOpaque(const uint32_t* src, uint32_t* dst, size_t count, uint32_t mask) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i m = _mm_set1_epi32(static_cast<int>(mask));
  for (; i + 16 <= count; i += 16) {
    const __m128i* from = reinterpret_cast<const __m128i*>(src + i);
    __m128i* to = reinterpret_cast<__m128i*>(dst + i);
    const __m128i a = _mm_loadu_si128(from);
    const __m128i b = _mm_loadu_si128(from + 1);
    const __m128i c = _mm_loadu_si128(from + 2);
    const __m128i d = _mm_loadu_si128(from + 3);
    _mm_storeu_si128(to, _mm_or_si128(a, m));
    _mm_storeu_si128(to + 1, _mm_or_si128(b, m));
    _mm_storeu_si128(to + 2, _mm_or_si128(c, m));
    _mm_storeu_si128(to + 3, _mm_or_si128(d, m));
  }
#endif
  for (; i < count; ++i) dst[i] = src[i] | mask;
}

// Where the scaled picture goes and the constants of its arithmetic: a
// source pixel spans tw units and a target column W (rows: th and H); a sum
// over a column or a row is averaged with a 24-bit fixed-point reciprocal,
// rounding half up.
struct Scaling {
  Scaling(uint32_t frameWidth, uint32_t frameHeight, uint32_t frameStride, const Placement& place)
      : W(frameWidth),
        H(frameHeight),
        S(frameStride),
        tw(place.width),
        th(place.height),
        x0(place.x),
        y0(place.y),
        rw(0x1000000u / frameWidth),
        rh(0x1000000u / frameHeight),
        hw(frameWidth / 2),
        hh(frameHeight / 2) {}

  // Runs visit(s, v) for each source row s that overlaps target row r, in
  // increasing s, with v the length of the overlap.
  template <typename Visit>
  void forEachSourceRow(uint32_t r, uint32_t& first, Visit visit) const {
    const uint64_t rowBegin = uint64_t{r} * H;
    const uint64_t rowEnd = rowBegin + H;
    while (uint64_t{first + 1} * th <= rowBegin) ++first;
    for (uint32_t s = first; s < H && uint64_t{s} * th < rowEnd; ++s) {
      const uint64_t from = std::max<uint64_t>(uint64_t{s} * th, rowBegin);
      const uint64_t to = std::min<uint64_t>(uint64_t{s + 1} * th, rowEnd);
      visit(s, static_cast<uint32_t>(to - from));
    }
  }

  // The first and last source pixels of target column c and the overlap of
  // pixel i with it.
  uint32_t firstPixel(uint32_t c) const { return static_cast<uint32_t>(uint64_t{c} * W / tw); }
  uint32_t lastPixel(uint32_t c) const {
    return static_cast<uint32_t>((uint64_t{c + 1} * W - 1) / tw);
  }
  uint32_t overlap(uint32_t i, uint32_t c) const {
    const uint64_t from = std::max<uint64_t>(uint64_t{i} * tw, uint64_t{c} * W);
    const uint64_t to = std::min<uint64_t>(uint64_t{i + 1} * tw, uint64_t{c + 1} * W);
    return to > from ? static_cast<uint32_t>(to - from) : 0;
  }

  const uint32_t W, H, S, tw, th, x0, y0, rw, rh, hw, hh;
};

// The resampling in plain integers, for any sizes.
void resamplePortable(const uint8_t* src, const Scaling& k, const ImageLayout& image,
                      uint32_t mask) {
  // Per target column: its accumulators (three sums), the averages of the
  // source row last reduced (three), and the first and count of its pixels,
  // whose overlaps follow.
  const size_t columns = k.tw;
  std::vector<uint32_t> scratch(columns * 8 + size_t{k.W} + k.tw, 0);
  uint32_t* acc = scratch.data();
  uint32_t* avg = acc + columns * 3;
  uint32_t* first = avg + columns * 3;
  uint32_t* count = first + columns;
  uint32_t* weight = count + columns;
  for (uint32_t c = 0, n = 0; c < k.tw; ++c) {
    first[c] = k.firstPixel(c);
    count[c] = k.lastPixel(c) - first[c] + 1;
    for (uint32_t i = first[c]; i < first[c] + count[c]; ++i) weight[n++] = k.overlap(i, c);
  }

  auto reduceRow = [&](uint32_t s) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(src + size_t{s} * k.S);
    const uint32_t* w = weight;
    for (uint32_t c = 0; c < k.tw; ++c) {
      uint64_t redBlue = 0;  // red in the upper half, blue in the lower
      uint32_t green = 0;
      const uint32_t* p = row + first[c];
      for (uint32_t n = 0; n < count[c]; ++n, ++w) {
        redBlue += ((uint64_t{p[n] & 0xFF0000u} << 16) | (p[n] & 0xFFu)) * *w;
        green += ((p[n] >> 8) & 0xFFu) * *w;
      }
      const uint32_t red = static_cast<uint32_t>(redBlue >> 32);
      const uint32_t blue = static_cast<uint32_t>(redBlue);
      avg[c * 3] = ((red + k.hw) * k.rw) >> 24;
      avg[c * 3 + 1] = ((green + k.hw) * k.rw) >> 24;
      avg[c * 3 + 2] = ((blue + k.hw) * k.rw) >> 24;
    }
  };

  const size_t targetStride = static_cast<size_t>(image.stride) / 4;
  uint32_t reduced = UINT32_MAX;  // the source row whose averages `avg` holds
  uint32_t firstRow = 0;
  for (uint32_t r = 0; r < k.th; ++r) {
    k.forEachSourceRow(r, firstRow, [&](uint32_t s, uint32_t v) {
      if (s != reduced) {
        reduceRow(s);
        reduced = s;
      }
      for (size_t n = 0; n < columns * 3; ++n) acc[n] += avg[n] * v;
    });
    uint32_t* out = image.pixels + (size_t{k.y0} + r) * targetStride + k.x0;
    for (uint32_t c = 0; c < k.tw; ++c) {
      uint32_t* a = acc + size_t{c} * 3;
      out[c] = ((((a[0] + k.hh) * k.rh) >> 24) << 16) | ((((a[1] + k.hh) * k.rh) >> 24) << 8) |
               (((a[2] + k.hh) * k.rh) >> 24) | mask;
      a[0] = a[1] = a[2] = 0;
    }
  }
}

#if defined(__SSE2__)
// ((x + add) * factor) >> 24 in each 32-bit lane, for products below 2^32
// (the bounds of the averages keep them there).
inline __m128i scaleLanes(__m128i x, __m128i add, __m128i factor) {
  x = _mm_add_epi32(x, add);
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(x, factor), 24);
  const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), factor), 24);
  return _mm_or_si128(_mm_and_si128(even, _mm_set_epi32(0, -1, 0, -1)), _mm_slli_epi64(odd, 32));
}

// The same arithmetic four channels at a time (the alpha lane computed and
// dropped): each target column reads a fixed run of `span` source pixels (a
// multiple of 4, those outside the column weighted 0), so the loops have no
// data-dependent branches. Needs overlaps below 2^15 and span <= W.
void resampleVector(const uint8_t* src, const Scaling& k, const ImageLayout& image,
                    uint32_t mask, uint32_t span) {
  const size_t columns = k.tw;
  const uint32_t groups = span / 4;
  // Per column: accumulators, averages, and per group of four pixels the
  // weights of pixels 0, 1 and 2, 3 as 16-bit pairs; then the runs' starts.
  struct Lanes {
    __m128i v;
  };
  std::vector<Lanes> vectors(columns * (2 + size_t{groups} * 2), Lanes{_mm_setzero_si128()});
  std::vector<uint32_t> start(columns);
  __m128i* acc = &vectors.data()->v;
  __m128i* avg = acc + columns;
  __m128i* weights = avg + columns;
  for (uint32_t c = 0; c < k.tw; ++c) {
    start[c] = std::min(k.firstPixel(c), k.W - span);
    int16_t w[64 * 4] = {};
    for (uint32_t n = 0; n < span; ++n) w[n] = static_cast<int16_t>(k.overlap(start[c] + n, c));
    for (uint32_t g = 0; g < groups; ++g) {
      const int16_t* q = w + g * 4;
      weights[(size_t{c} * groups + g) * 2] =
          _mm_setr_epi16(q[0], q[1], q[0], q[1], q[0], q[1], q[0], q[1]);
      weights[(size_t{c} * groups + g) * 2 + 1] =
          _mm_setr_epi16(q[2], q[3], q[2], q[3], q[2], q[3], q[2], q[3]);
    }
  }

  const __m128i zero = _mm_setzero_si128();
  const __m128i hw = _mm_set1_epi32(static_cast<int>(k.hw));
  const __m128i rw = _mm_set1_epi32(static_cast<int>(k.rw));
  const __m128i hh = _mm_set1_epi32(static_cast<int>(k.hh));
  const __m128i rh = _mm_set1_epi32(static_cast<int>(k.rh));

  auto reduceRow = [&](uint32_t s) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(src + size_t{s} * k.S);
    const __m128i* w = weights;
    for (uint32_t c = 0; c < k.tw; ++c) {
      const uint32_t* p = row + start[c];
      __m128i sum = zero;
      for (uint32_t g = 0; g < groups; ++g, p += 4, w += 2) {
        // Pixels 0 2 1 3, then bytes interleaved: each channel of pixels 0
        // and 1 side by side, then of 2 and 3, ready for multiply-add.
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        v = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0));
        v = _mm_unpacklo_epi8(v, _mm_srli_si128(v, 8));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), w[0]));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), w[1]));
      }
      avg[c] = scaleLanes(sum, hw, rw);
    }
  };

  const size_t targetStride = static_cast<size_t>(image.stride) / 4;
  uint32_t reduced = UINT32_MAX;
  uint32_t firstRow = 0;
  for (uint32_t r = 0; r < k.th; ++r) {
    k.forEachSourceRow(r, firstRow, [&](uint32_t s, uint32_t v) {
      if (s != reduced) {
        reduceRow(s);
        reduced = s;
      }
      // An average (below 256) times v as a 16-bit multiply-add with 0 x 0.
      const __m128i weight = _mm_set1_epi32(static_cast<int>(v));
      for (size_t c = 0; c < columns; ++c)
        acc[c] = _mm_add_epi32(acc[c], _mm_madd_epi16(avg[c], weight));
    });
    uint32_t* out = image.pixels + (size_t{k.y0} + r) * targetStride + k.x0;
    for (size_t c = 0; c < columns; ++c) {
      __m128i pixel = scaleLanes(acc[c], hh, rh);
      pixel = _mm_packus_epi16(_mm_packs_epi32(pixel, zero), zero);
      out[c] = (static_cast<uint32_t>(_mm_cvtsi128_si32(pixel)) & 0xFFFFFFu) | mask;
      acc[c] = zero;
    }
  }
}
#endif

#if defined(__x86_64__)
#define QV_AVX2 __attribute__((target("avx2")))

// ((x + add) * factor) >> 24 in each 32-bit lane; the bounds of the sums
// keep the product below 2^32, so the low half of the product is all of it.
QV_AVX2 inline __m256i averageLanes(__m256i x, __m256i add, __m256i factor) {
  return _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_add_epi32(x, add), factor), 24);
}

// Eight columns' [b g r a] sums as 32 bytes in column order: pairs of
// columns arrive as [c | c + 1] halves, packing interleaves them.
QV_AVX2 inline __m256i packColumns(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i bytes =
      _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Per pair of target columns, per group of four source pixels, the 16-bit
// weights of pixels 0, 1 and of 2, 3, column c in the low half of each
// vector and c + 1 in the high; and where each column's run starts.
struct Avx2Columns {
  const __m256i* weights;
  const uint32_t* start;
  size_t blocks;  // of eight columns
  uint32_t groups;
};

// `count` objects of scratch in `store`, aligned to 64 bytes (vector types
// declare less where their instructions are not enabled).
template <typename T>
T* alignedScratch(std::vector<uint8_t>& store, size_t count) {
  store.resize(count * sizeof(T) + 64);
  const uintptr_t at = reinterpret_cast<uintptr_t>(store.data());
  return reinterpret_cast<T*>((at + 63) & ~uintptr_t{63});
}

// The [b g r a] sums of columns `first[0]` and `first[1]`, one per half,
// in kRows source rows `rowBytes` apart (sums[i] for row i), from `groups`
// groups of four pixels each with their weights `w`: rows read together
// share the column's starts and weights.
template <int kRows>
QV_AVX2 inline void columnPair(const uint32_t* row, size_t rowWords, const uint32_t* first,
                               const __m256i* w, uint32_t groups, __m256i interleave,
                               __m256i* sums) {
  const __m256i zero = _mm256_setzero_si256();
  const uint32_t* p0 = row + first[0];
  const uint32_t* p1 = row + first[1];
  for (int i = 0; i < kRows; ++i) sums[i] = zero;
  for (uint32_t g = 0; g < groups; ++g, p0 += 4, p1 += 4, w += 2) {
    const __m256i w0 = _mm256_load_si256(w);
    const __m256i w1 = _mm256_load_si256(w + 1);
    for (int i = 0; i < kRows; ++i) {
      const __m256i v = _mm256_shuffle_epi8(
          _mm256_inserti128_si256(
              _mm256_castsi128_si256(
                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + i * rowWords))),
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + i * rowWords)), 1),
          interleave);
      sums[i] = _mm256_add_epi32(sums[i], _mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero), w0));
      sums[i] = _mm256_add_epi32(sums[i], _mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), w1));
    }
  }
}

// The averages of kRows source rows `rowWords` apart across every column
// (and the padding columns of the last block), 4 bytes a column, row i
// into out[i]. `kGroups` is the number of groups of four pixels a column
// reads when known here (0: read it).
template <uint32_t kGroups, int kRows>
QV_AVX2 void averageRowsAvx2(const uint32_t* row, size_t rowWords, const Avx2Columns& columns,
                             uint32_t half, uint32_t reciprocal, uint8_t* const* out) {
  const __m256i add = _mm256_set1_epi32(static_cast<int>(half));
  const __m256i factor = _mm256_set1_epi32(static_cast<int>(reciprocal));
  // Within each four pixels: each channel of pixels 0 and 1 side by side,
  // then of 2 and 3.
  const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11,
                                              15, 0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14,
                                              11, 15);
  const uint32_t groups = kGroups ? kGroups : columns.groups;
  const size_t step = size_t{groups} * 2;
  const __m256i* w = columns.weights;
  const uint32_t* first = columns.start;
  for (size_t b = 0; b < columns.blocks; ++b, first += 8, w += 4 * step) {
    __m256i a[kRows], c[kRows], d[kRows], e[kRows];
    columnPair<kRows>(row, rowWords, first, w, groups, interleave, a);
    columnPair<kRows>(row, rowWords, first + 2, w + step, groups, interleave, c);
    columnPair<kRows>(row, rowWords, first + 4, w + 2 * step, groups, interleave, d);
    columnPair<kRows>(row, rowWords, first + 6, w + 3 * step, groups, interleave, e);
    for (int i = 0; i < kRows; ++i)
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(out[i] + b * 32),
          packColumns(averageLanes(a[i], add, factor), averageLanes(c[i], add, factor),
                      averageLanes(d[i], add, factor), averageLanes(e[i], add, factor)));
  }
}

// Eight pixels to `out`, of which only the first `count` when fewer.
QV_AVX2 inline void storeBlock(__m256i pixels, uint32_t* out, size_t count) {
  if (count >= 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
    return;
  }
  alignas(32) uint32_t tail[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(tail), pixels);
  std::copy(tail, tail + count, out);
}

// One target row from its `n` (even) averaged source rows when every row
// weight over `unit` fits a signed byte: sums of two rows by 8-bit
// multiply-adds, all below 2^15, averaged by `form`; `width` pixels out.
QV_AVX2 void sumRowsInBytes(const uint8_t* const* rows, const uint32_t* weights, uint32_t n,
                            uint32_t unit, size_t blocks, const qov::ReciprocalForm& form,
                            __m256i alpha, uint32_t* out, uint32_t width) {
  const __m128i in = _mm_cvtsi32_si128(form.shiftIn);
  const __m128i shiftOut = _mm_cvtsi32_si128(form.shiftOut);
  const __m256i add = _mm256_set1_epi16(static_cast<short>(form.add));
  const __m256i mul = _mm256_set1_epi16(static_cast<short>(form.mul));
  __m256i pairWeights[32];
  for (uint32_t i = 0; i < n; i += 2)
    pairWeights[i / 2] =
        _mm256_set1_epi16(static_cast<short>(weights[i] / unit | weights[i + 1] / unit << 8));
  for (size_t b = 0; b < blocks; ++b) {
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    for (uint32_t i = 0; i < n; i += 2) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[i] + b * 32));
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[i + 1] + b * 32));
      low = _mm256_add_epi16(low, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, c), pairWeights[i / 2]));
      high = _mm256_add_epi16(high, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, c), pairWeights[i / 2]));
    }
    low = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(_mm256_sll_epi16(low, in), add), mul),
                           shiftOut);
    high = _mm256_srl_epi16(
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_sll_epi16(high, in), add), mul), shiftOut);
    const __m256i pixels = _mm256_or_si256(_mm256_packus_epi16(low, high), alpha);
    storeBlock(pixels, out + b * 8, width - b * 8);
  }
}

#define QV_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

// One channel of sixteen columns of a planar block, as the scaler averages it.
using qov::windowSteps::planarChannel;

// How the AVX-512 resampling reads a row for one block of eight target
// columns that each meet at most three source pixels, all within 32 pixels
// from `base`: per half (columns 0-3, 4-7), byte indices into those 32
// pixels that put, in the 32-bit lane of each column's channel, that
// channel of its first and second pixels as 16-bit values (`pairs`) and of
// its third (`third`), with the matching [w0 w1] and [w2 0] weights.
struct alignas(64) Avx512Block {
  __m512i pairs[2];
  __m512i pairWeights[2];
  __m512i third[2];
  __m512i thirdWeights[2];
};
struct Avx512Window {
  uint32_t base;
  uint16_t lowMask;  // the pixels of base..base + 15, then of + 16..31, that lie in the row
  uint16_t highMask;
};
struct Avx512Columns {
  const Avx512Block* blocks;
  const Avx512Window* windows;
  size_t count;
  // Whether blocks of sixteen columns are laid out by channel (see
  // planPlanar), each in the entry of its first eight.
  bool planar;
};

// The window of a block from pixel `base` of a row of W pixels.
Avx512Window windowAt(uint32_t base, uint32_t W) {
  const uint32_t inRow = std::min<uint32_t>(32, W - base);
  return Avx512Window{base, static_cast<uint16_t>(inRow >= 16 ? 0xFFFF : (1u << inRow) - 1),
                      static_cast<uint16_t>(inRow <= 16 ? 0 : (1u << (inRow - 16)) - 1)};
}

// Blocks of sixteen columns that each meet at most three source pixels,
// all within 32 pixels from the block's first: entry 2q holds, for block q,
// per column's 32-bit lane the byte indices of the blue bytes of its first
// and second pixels as 16-bit values (pairs[0]) and of its third
// (pairs[1]; green and red are one and two bytes further), and the
// weights [w0 w1] (pairWeights[0]) and [w2 0] (pairWeights[1]), the same
// for every channel. False when a block does not fit.
bool planPlanar(const Scaling& k, size_t blocks, Avx512Block* table, Avx512Window* windows,
                bool* third) {
  *third = false;
  for (size_t q = 0; q < blocks / 2; ++q) {
    alignas(64) uint8_t index[2][64] = {};
    alignas(64) int16_t weight[2][32] = {};
    const uint32_t base = k.firstPixel(static_cast<uint32_t>(std::min<size_t>(q * 16, k.tw - 1)));
    for (uint32_t j = 0; j < 16; ++j) {
      const uint32_t column = static_cast<uint32_t>(std::min<size_t>(q * 16 + j, k.tw - 1));
      const uint32_t first = k.firstPixel(column);
      if (k.lastPixel(column) - first > 2 || first + 2 - base > 31) return false;
      const uint32_t at = 4 * (first - base);
      index[0][4 * j] = static_cast<uint8_t>(at);
      index[0][4 * j + 2] = static_cast<uint8_t>(at + 4);
      index[1][4 * j] = static_cast<uint8_t>(at + 8);
      weight[0][2 * j] = static_cast<int16_t>(k.overlap(first, column));
      weight[0][2 * j + 1] = static_cast<int16_t>(k.overlap(first + 1, column));
      weight[1][2 * j] = static_cast<int16_t>(k.overlap(first + 2, column));
      *third = *third || weight[1][2 * j] != 0;
    }
    Avx512Block& block = table[2 * q];
    std::memcpy(&block.pairs[0], index[0], 64);
    std::memcpy(&block.pairs[1], index[1], 64);
    std::memcpy(&block.pairWeights[0], weight[0], 64);
    std::memcpy(&block.pairWeights[1], weight[1], 64);
    windows[2 * q] = windowAt(base, k.W);
  }
  return true;
}

// Builds the blocks of `blocks` (an even count: columns past the picture
// repeat its last one) into `table` and `windows`; false when a block's
// columns reach past 32 pixels or a column meets more than three.
bool planAvx512(const Scaling& k, size_t blocks, Avx512Block* table, Avx512Window* windows,
                bool* third) {
  *third = false;
  for (size_t b = 0; b < blocks; ++b) {
    alignas(64) uint8_t index[2][2][64];
    alignas(64) int16_t weight[2][2][32];
    const uint32_t base = k.firstPixel(static_cast<uint32_t>(std::min<size_t>(b * 8, k.tw - 1)));
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t column = static_cast<uint32_t>(std::min<size_t>(b * 8 + i, k.tw - 1));
      const uint32_t first = k.firstPixel(column);
      if (k.lastPixel(column) - first > 2 || first + 2 - base > 31) return false;
      const int16_t w[3] = {static_cast<int16_t>(k.overlap(first, column)),
                            static_cast<int16_t>(k.overlap(first + 1, column)),
                            static_cast<int16_t>(k.overlap(first + 2, column))};
      *third = *third || w[2] != 0;
      for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t lane = (i % 4) * 4 + c;
        const uint32_t at = 4 * (first - base) + c;
        uint8_t* pair = index[0][i / 4] + 4 * lane;
        uint8_t* one = index[1][i / 4] + 4 * lane;
        pair[0] = static_cast<uint8_t>(at);
        pair[2] = static_cast<uint8_t>(at + 4);
        pair[1] = pair[3] = 0;  // zeroed by the byte masks
        one[0] = static_cast<uint8_t>(at + 8);
        one[1] = one[2] = one[3] = 0;
        weight[0][i / 4][2 * lane] = w[0];
        weight[0][i / 4][2 * lane + 1] = w[1];
        weight[1][i / 4][2 * lane] = w[2];
        weight[1][i / 4][2 * lane + 1] = 0;
      }
    }
    Avx512Block& block = table[b];
    for (int h = 0; h < 2; ++h) {
      std::memcpy(&block.pairs[h], index[0][h], 64);
      std::memcpy(&block.third[h], index[1][h], 64);
      std::memcpy(&block.pairWeights[h], weight[0][h], 64);
      std::memcpy(&block.thirdWeights[h], weight[1][h], 64);
    }
    windows[b] = windowAt(base, k.W);
  }
  return true;
}

// The averages of kRows source rows `rowWords` apart across every column
// of `columns`, 4 bytes a column (the alpha lane computed and ignored), row
// i into out[i]. kThird: whether any column has a third pixel.
template <int kRows, bool kThird>
QV_AVX512 void averageRowsAvx512(const uint32_t* row, size_t rowWords, const Avx512Columns& columns,
                                 uint32_t half, uint32_t reciprocal, uint8_t* const* out) {
  constexpr __mmask64 kPairBytes = 0x5555555555555555ull;   // bytes 0 and 2 of each lane
  constexpr __mmask64 kThirdBytes = 0x1111111111111111ull;  // byte 0 of each lane
  const __m512i add = _mm512_set1_epi32(static_cast<int>(half));
  const __m512i factor = _mm512_set1_epi32(static_cast<int>(reciprocal));
  // Byte 0 of every lane of two vectors, in order.
  alignas(64) uint8_t lowBytes[64];
  for (int i = 0; i < 64; ++i)
    lowBytes[i] = static_cast<uint8_t>(i < 16 ? 4 * i : 64 + 4 * (i - 16));
  const __m512i pack = _mm512_loadu_si512(lowBytes);
  for (size_t b = 0; b < columns.count; ++b) {
    const Avx512Block& t = columns.blocks[b];
    const Avx512Window& window = columns.windows[b];
    const __m512i pairs0 = _mm512_loadu_si512(&t.pairs[0]),
                  pairs1 = _mm512_loadu_si512(&t.pairs[1]);
    const __m512i w0 = _mm512_loadu_si512(&t.pairWeights[0]);
    const __m512i w1 = _mm512_loadu_si512(&t.pairWeights[1]);
    __m512i third0 = pairs0, third1 = pairs1, v0 = w0, v1 = w1;
    if (kThird) {
      third0 = _mm512_loadu_si512(&t.third[0]);
      third1 = _mm512_loadu_si512(&t.third[1]);
      v0 = _mm512_loadu_si512(&t.thirdWeights[0]);
      v1 = _mm512_loadu_si512(&t.thirdWeights[1]);
    }
    // Masked loads only where the window passes the row's end.
    const bool whole = (window.lowMask & window.highMask) == 0xFFFF;
    for (int i = 0; i < kRows; ++i) {
      const uint32_t* p = row + i * rowWords + window.base;
      const __m512i lo =
          whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi32(window.lowMask, p);
      const __m512i hi =
          whole ? _mm512_loadu_si512(p + 16) : _mm512_maskz_loadu_epi32(window.highMask, p + 16);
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
      // ((sum + half) * reciprocal) >> 24: the sums' bounds keep the
      // product within 32 bits.
      s0 = _mm512_maskz_srli_epi32(0xFFFF, _mm512_mullo_epi32(_mm512_add_epi32(s0, add), factor),
                                   24);
      s1 = _mm512_maskz_srli_epi32(0xFFFF, _mm512_mullo_epi32(_mm512_add_epi32(s1, add), factor),
                                   24);
      const __m512i bytes = _mm512_permutex2var_epi8(s0, pack, s1);
      std::memcpy(out[i] + b * 32, &bytes, 32);
    }
  }
}

// averageRowsAvx512 over planar blocks: three channels of sixteen columns a
// vector each, joined into pixels (the alpha byte 0).
template <int kRows, bool kThird>
QV_AVX512 void averageRowsPlanar(const uint32_t* row, size_t rowWords, const Avx512Columns& columns,
                                 uint32_t half, uint32_t reciprocal, uint8_t* const* out) {
  const __m512i add = _mm512_set1_epi32(static_cast<int>(half));
  const __m512i factor = _mm512_set1_epi32(static_cast<int>(reciprocal));
  const __m512i one = _mm512_set1_epi8(1);
  for (size_t q = 0; q < columns.count / 2; ++q) {
    const Avx512Block& t = columns.blocks[2 * q];
    const Avx512Window& window = columns.windows[2 * q];
    const __m512i pairsB = _mm512_loadu_si512(&t.pairs[0]);
    const __m512i pairsG = _mm512_add_epi8(pairsB, one);
    const __m512i pairsR = _mm512_add_epi8(pairsG, one);
    const __m512i thirdB = _mm512_loadu_si512(&t.pairs[1]);
    const __m512i thirdG = _mm512_add_epi8(thirdB, one);
    const __m512i thirdR = _mm512_add_epi8(thirdG, one);
    const __m512i w01 = _mm512_loadu_si512(&t.pairWeights[0]);
    const __m512i w2 = _mm512_loadu_si512(&t.pairWeights[1]);
    const bool whole = (window.lowMask & window.highMask) == 0xFFFF;
    for (int i = 0; i < kRows; ++i) {
      const uint32_t* p = row + i * rowWords + window.base;
      const __m512i lo =
          whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi32(window.lowMask, p);
      const __m512i hi =
          whole ? _mm512_loadu_si512(p + 16) : _mm512_maskz_loadu_epi32(window.highMask, p + 16);
      const __m512i b = planarChannel<kThird>(lo, hi, pairsB, thirdB, w01, w2, add, factor);
      const __m512i g = planarChannel<kThird>(lo, hi, pairsG, thirdG, w01, w2, add, factor);
      const __m512i r = planarChannel<kThird>(lo, hi, pairsR, thirdR, w01, w2, add, factor);
      const __m512i pixels =
          _mm512_or_si512(_mm512_or_si512(b, _mm512_maskz_slli_epi32(0xFFFF, g, 8)),
                          _mm512_maskz_slli_epi32(0xFFFF, r, 16));
      _mm512_storeu_si512(out[i] + q * 64, pixels);
    }
  }
}

// sumRowsInBytes sixteen columns a vector.
QV_AVX512 void sumRowsInBytesAvx512(const uint8_t* const* rows, const uint32_t* weights, uint32_t n,
                                    uint32_t unit, size_t columns, const qov::ReciprocalForm& form,
                                    uint32_t mask, uint32_t* out) {
  const __m128i in = _mm_cvtsi32_si128(form.shiftIn);
  const __m128i shiftOut = _mm_cvtsi32_si128(form.shiftOut);
  const __m512i add = _mm512_set1_epi16(static_cast<short>(form.add));
  const __m512i mul = _mm512_set1_epi16(static_cast<short>(form.mul));
  const __m512i alpha = _mm512_set1_epi32(static_cast<int>(mask));
  __m512i pairWeights[32];
  for (uint32_t i = 0; i < n; i += 2)
    pairWeights[i / 2] =
        _mm512_set1_epi16(static_cast<short>(weights[i] / unit | weights[i + 1] / unit << 8));
  for (size_t x = 0; x < columns; x += 16) {
    __m512i low = _mm512_setzero_si512(), high = _mm512_setzero_si512();
    for (uint32_t i = 0; i < n; i += 2) {
      const __m512i a = _mm512_loadu_si512(rows[i] + x * 4);
      const __m512i c = _mm512_loadu_si512(rows[i + 1] + x * 4);
      low = _mm512_add_epi16(low,
                             _mm512_maddubs_epi16(_mm512_unpacklo_epi8(a, c), pairWeights[i / 2]));
      high = _mm512_add_epi16(high,
                              _mm512_maddubs_epi16(_mm512_unpackhi_epi8(a, c), pairWeights[i / 2]));
    }
    low = _mm512_srl_epi16(
        _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_sll_epi16(low, in), add), mul), shiftOut);
    high = _mm512_srl_epi16(
        _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_sll_epi16(high, in), add), mul), shiftOut);
    const __m512i pixels = _mm512_or_si512(_mm512_packus_epi16(low, high), alpha);
    const size_t left = columns - x;
    if (left >= 16)
      _mm512_storeu_si512(out + x, pixels);
    else
      _mm512_mask_storeu_epi32(out + x, static_cast<__mmask16>((1u << left) - 1), pixels);
  }
}

// The separable form of the same arithmetic: each source row averaged once,
// two columns a vector, into a ring of rows of 4-byte averages (the alpha
// lane computed and ignored); then each target row sums its source rows two
// at a time with 16-bit multiply-adds, eight columns a vector. Needs
// overlaps below 2^15 and span <= W; false, nothing written, when a target
// row meets more source rows than the ring holds. With avx512, where every
// column meets at most three source pixels, rows are averaged up to four at
// a time, eight columns a vector, and summed sixteen columns a vector.
QV_AVX2 bool resampleAvx2(const uint8_t* src, const Scaling& k, const ImageLayout& image,
                          uint32_t mask, uint32_t span, bool avx512) {
  constexpr uint32_t kMaxRows = 62;
  uint32_t ringRows = 1;
  {
    uint32_t firstRow = 0;
    for (uint32_t r = 0; r < k.th; ++r) {
      uint32_t n = 0;
      k.forEachSourceRow(r, firstRow, [&](uint32_t, uint32_t) { ++n; });
      ringRows = std::max(ringRows, n);
    }
  }
  if (ringRows > kMaxRows) return false;

  // Scratch kept per thread: allocating and clearing it on every copy
  // costs more than some of the copies.
  static thread_local std::vector<uint8_t> weightStore;
  static thread_local std::vector<uint32_t> start;
  static thread_local std::vector<uint8_t> ringStore;
  static thread_local std::vector<Avx512Window> windows;
  // The columns' plan depends only on the two widths: a view repainted at
  // one size reuses the last one.
  static thread_local struct {
    uint32_t W = 0, tw = 0;
    bool asked = false, avx512 = false, third = false, planar = false;
  } planned;
  const bool reuse = planned.W == k.W && planned.tw == k.tw && planned.asked == avx512;
  planned.W = planned.tw = 0;  // until planned again
  size_t blocks = (size_t{k.tw} + 7) / 8;
  Avx512Columns wide{nullptr, nullptr, 0, false};
  bool third = false;
  const bool asked = avx512;
  if (reuse && !planned.avx512) avx512 = false;  // the AVX2 plan is in the scratch
  if (avx512) {
    // Whole 64-byte vectors in the ring's rows.
    blocks += blocks % 2;
    Avx512Block* table = alignedScratch<Avx512Block>(weightStore, blocks);
    windows.resize(blocks);
    wide = Avx512Columns{table, windows.data(), blocks, planned.planar};
    third = planned.third;
    if (!reuse) wide.planar = planPlanar(k, blocks, table, windows.data(), &third);
    if (!reuse && !wide.planar && !planAvx512(k, blocks, table, windows.data(), &third)) {
      avx512 = false;
      blocks = (size_t{k.tw} + 7) / 8;
    }
  }
  const uint32_t groups = span / 4;
  const size_t pairs = blocks * 4;
  __m256i* weights = avx512 ? nullptr : alignedScratch<__m256i>(weightStore, pairs * groups * 2);
  if (!avx512 && !reuse) {
    std::fill_n(weights, pairs * groups * 2, _mm256_setzero_si256());
    start.resize(pairs * 2);
    for (size_t c = 0; c < pairs * 2; ++c) {
      // Columns past the picture repeat its last one.
      const uint32_t column = static_cast<uint32_t>(std::min<size_t>(c, k.tw - 1));
      start[c] = std::min(k.firstPixel(column), k.W - span);
      int16_t* lanes = reinterpret_cast<int16_t*>(weights + (c / 2) * groups * 2);
      for (uint32_t n = 0; n < span; ++n) {
        const int16_t w = static_cast<int16_t>(k.overlap(start[c] + n, column));
        // Group n / 4, vector (n % 4) / 2, half c % 2, slot n % 2 of each pair.
        int16_t* half = lanes + (n / 4 * 2 + n % 4 / 2) * 16 + c % 2 * 8;
        for (int j = 0; j < 4; ++j) half[j * 2 + n % 2] = w;
      }
    }
  }
  planned = {k.W, k.tw, asked, avx512, third, wide.planar};
  const Avx2Columns columns{weights, start.data(), blocks, groups};
  // Averaging 1, 2 or 4 source rows at a time (4 with avx512 only).
  typedef void (*Avx2Rows)(const uint32_t*, size_t, const Avx2Columns&, uint32_t, uint32_t,
                           uint8_t* const*);
  typedef void (*Avx512Rows)(const uint32_t*, size_t, const Avx512Columns&, uint32_t, uint32_t,
                             uint8_t* const*);
  const Avx2Rows narrow[2] = {groups == 1 ? averageRowsAvx2<1, 1> : averageRowsAvx2<0, 1>,
                              groups == 1 ? averageRowsAvx2<1, 2> : averageRowsAvx2<0, 2>};
  const Avx512Rows wider[3] = {
      wide.planar ? (third ? averageRowsPlanar<1, true> : averageRowsPlanar<1, false>)
                  : (third ? averageRowsAvx512<1, true> : averageRowsAvx512<1, false>),
      wide.planar ? (third ? averageRowsPlanar<2, true> : averageRowsPlanar<2, false>)
                  : (third ? averageRowsAvx512<2, true> : averageRowsAvx512<2, false>),
      wide.planar ? (third ? averageRowsPlanar<4, true> : averageRowsPlanar<4, false>)
                  : (third ? averageRowsAvx512<4, true> : averageRowsAvx512<4, false>)};
  const uint32_t ahead = avx512 ? 4 : 2;

  // The ring, with room for the rows averaged ahead of the target row in
  // hand, then a row of zeros that pairs with an odd last row.
  const uint32_t slots = ringRows + ahead - 1;
  const size_t rowBytes = blocks * 32;
  __m256i* ringVectors = alignedScratch<__m256i>(ringStore, blocks * (slots + 1));
  std::fill_n(ringVectors + blocks * slots, blocks, _mm256_setzero_si256());
  uint8_t* ring = reinterpret_cast<uint8_t*>(ringVectors);
  const uint8_t* zeroRow = ring + rowBytes * slots;

  const __m256i hh = _mm256_set1_epi32(static_cast<int>(k.hh));
  const __m256i rh = _mm256_set1_epi32(static_cast<int>(k.rh));
  const __m256i zero = _mm256_setzero_si256();
  // Row weights counted in their common unit often fit a byte and the
  // average a 16-bit form checked equal to it: then 16-bit lanes do.
  const uint32_t rowUnit = std::gcd(k.th, k.H);
  qov::ReciprocalForm rowForm;
  const bool rowsInBytes = k.H / rowUnit <= 127 && qov::findReciprocalForm(k.H, rowUnit, &rowForm);

  const size_t targetStride = static_cast<size_t>(image.stride) / 4;
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(mask));
  // The blocks that hold the picture's columns: with avx512 the ring's rows
  // end in one more, which is summed by no one and stored nowhere (past the
  // picture lie the bar, the next row or the image's end).
  const size_t pictureBlocks = (size_t{k.tw} + 7) / 8;
  const uint8_t* rows[kMaxRows + 1];
  uint32_t rowWeights[kMaxRows + 1];
  uint32_t reduced = 0;  // source rows below this are in the ring
  uint32_t firstRow = 0;
  for (uint32_t r = 0; r < k.th; ++r) {
    uint32_t n = 0;
    k.forEachSourceRow(r, firstRow, [&](uint32_t s, uint32_t v) {
      while (reduced <= s) {
        const uint32_t* from = reinterpret_cast<const uint32_t*>(src + size_t{reduced} * k.S);
        uint8_t* to[4];
        for (uint32_t i = 0; i < 4; ++i) to[i] = ring + rowBytes * ((reduced + i) % slots);
        const uint32_t left = k.H - reduced;
        const uint32_t count = left >= ahead ? ahead : left >= 2 ? 2 : 1;
        if (avx512)
          wider[count / 2](from, k.S / 4, wide, k.hw, k.rw, to);
        else
          narrow[count / 2](from, k.S / 4, columns, k.hw, k.rw, to);
        reduced += count;
      }
      rows[n] = ring + rowBytes * (s % slots);
      rowWeights[n++] = v;
    });
    if (n % 2) {
      rows[n] = zeroRow;
      rowWeights[n++] = 0;
    }
    uint32_t* out = image.pixels + (size_t{k.y0} + r) * targetStride + k.x0;
    if (rowsInBytes && avx512) {
      sumRowsInBytesAvx512(rows, rowWeights, n, rowUnit, k.tw, rowForm, mask, out);
      continue;
    }
    if (rowsInBytes) {
      sumRowsInBytes(rows, rowWeights, n, rowUnit, pictureBlocks, rowForm, alpha, out, k.tw);
      continue;
    }
    for (size_t b = 0; b < pictureBlocks; ++b) {
      __m256i sums[4] = {zero, zero, zero, zero};
      for (uint32_t i = 0; i < n; i += 2) {
        const __m256i weight =
            _mm256_set1_epi32(static_cast<int>(rowWeights[i] | rowWeights[i + 1] << 16));
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[i] + b * 32));
        const __m256i c =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[i + 1] + b * 32));
        const __m256i low = _mm256_unpacklo_epi8(a, c);
        const __m256i high = _mm256_unpackhi_epi8(a, c);
        sums[0] = _mm256_add_epi32(sums[0],
                                   _mm256_madd_epi16(_mm256_unpacklo_epi8(low, zero), weight));
        sums[1] = _mm256_add_epi32(sums[1],
                                   _mm256_madd_epi16(_mm256_unpackhi_epi8(low, zero), weight));
        sums[2] = _mm256_add_epi32(sums[2],
                                   _mm256_madd_epi16(_mm256_unpacklo_epi8(high, zero), weight));
        sums[3] = _mm256_add_epi32(sums[3],
                                   _mm256_madd_epi16(_mm256_unpackhi_epi8(high, zero), weight));
      }
      // Lane-wise packs undo the lane-wise unpacks: bytes in column order.
      const __m256i pixels = _mm256_or_si256(
          _mm256_packus_epi16(_mm256_packus_epi32(averageLanes(sums[0], hh, rh),
                                                  averageLanes(sums[1], hh, rh)),
                              _mm256_packus_epi32(averageLanes(sums[2], hh, rh),
                                                  averageLanes(sums[3], hh, rh))),
          alpha);
      storeBlock(pixels, out + b * 8, k.tw - b * 8);
    }
  }
  return true;
}
#endif

// The run of source pixels every target column can read in the vector
// resampling, or 0 when it cannot be used.
uint32_t vectorSpan(const Scaling& k) {
#if defined(__SSE2__)
  if (std::min(k.tw, k.W) > 32767 || std::min(k.th, k.H) > 32767) return 0;
  uint32_t widest = 0;
  for (uint32_t c = 0; c < k.tw; ++c) widest = std::max(widest, k.lastPixel(c) - k.firstPixel(c) + 1);
  const uint32_t span = (widest + 3) / 4 * 4;
  return span <= k.W && span <= 64 * 4 ? span : 0;
#else
  (void)k;
  return 0;
#endif
}

}  // namespace

uint32_t opaqueAlphaMask(int32_t format) {
  UTIL_CHECK(format == PP_IMAGEDATAFORMAT_BGRA_PREMUL || format == PP_IMAGEDATAFORMAT_RGBA_PREMUL);
  return 0xff000000u;
}

QovPixelFormat convert(int32_t format, bool bigEndianHost) {
  UTIL_CHECK(format == PP_IMAGEDATAFORMAT_BGRA_PREMUL || format == PP_IMAGEDATAFORMAT_RGBA_PREMUL);
  QovPixelFormat pf{};
  pf.bitsPerPixel = 32;
  pf.depth = 24;
  pf.bigEndian = bigEndianHost ? 1 : 0;
  pf.trueColour = 1;
  pf.redMax = pf.greenMax = pf.blueMax = 255;
  const bool bgra = format == PP_IMAGEDATAFORMAT_BGRA_PREMUL;
  if (!bigEndianHost) {
    pf.redShift = bgra ? 16 : 0;
    pf.greenShift = 8;
    pf.blueShift = bgra ? 0 : 16;
  } else {
    pf.redShift = bgra ? 8 : 24;
    pf.greenShift = 16;
    pf.blueShift = bgra ? 24 : 8;
  }
  return pf;
}

QovPixelFormat convert(int32_t format) {
  return convert(format, kBigEndianHost);
}

QovPixelFormat convert() {
  return convert(pp::ImageData::GetNativeImageDataFormat());
}

Placement placeFrame(uint32_t frameWidth, uint32_t frameHeight, uint32_t viewWidth,
                     uint32_t viewHeight) {
  // Width limits when h / H > w / W, compared as w·H < h·W in 64 bits: with
  // real numbers W·(w / W) can round down to w − 1 and leave a black line.
  if (uint64_t{viewHeight} * frameWidth > uint64_t{viewWidth} * frameHeight) {
    const uint32_t height =
        static_cast<uint32_t>(uint64_t{frameHeight} * viewWidth / frameWidth);
    return Placement{0, (viewHeight - height) / 2, viewWidth, height};
  }
  const uint32_t width = static_cast<uint32_t>(uint64_t{frameWidth} * viewHeight / frameHeight);
  return Placement{(viewWidth - width) / 2, 0, width, viewHeight};
}

int64_t framePixelUnder(int64_t viewPixel, uint32_t offset, uint32_t pictureSide,
                        uint32_t frameSide) {
  const int64_t c = viewPixel - offset;
  if (c < 0 || c >= pictureSide) return -1;
  // The copy's units: view pixel c spans [c·F, (c + 1)·F), frame pixel i
  // spans [i·P, (i + 1)·P); the centre c·F + F/2, doubled to stay whole.
  return static_cast<int64_t>((2 * static_cast<uint64_t>(c) + 1) * frameSide /
                              (2 * uint64_t{pictureSide}));
}

bool fillOpaqueBlack(const ImageLayout& image) {
  if (!acceptable(image)) return false;
  fillWords(image.pixels, size_t{static_cast<uint32_t>(image.stride)} / 4 *
                              static_cast<uint32_t>(image.height),
            opaqueAlphaMask(image.format));
  return true;
}

bool fillOpaqueBlack(pp::ImageData& image) {
  return fillOpaqueBlack(describe(image));
}

bool copyFrameBuffer(const std::shared_ptr<viewer::ViewerFrameBuffer>& frameBuffer,
                     const ImageLayout& image, Resampler resampler) {
  if (!frameBuffer || image.pixels == nullptr) return false;
  thread::Lock lock(frameBuffer->getReadLockable());

  const uint32_t W = frameBuffer->getWidth();
  const uint32_t H = frameBuffer->getHeight();
  const uint32_t S = frameBuffer->getStride();
  if (W == 0 || H == 0 || S == 0 || S % 4 != 0 || S > kMaxBytes / H) return false;
  if (!acceptable(image)) return false;
  // A frame whose rows are shorter than its width, or whose storage ends
  // before its last row, would be read past its end.
  const uint8_t* src = frameBuffer->getData();
  if (src == nullptr || S / 4 < W || frameBuffer->getSize() < size_t{H} * S) return false;

  const uint32_t mask = opaqueAlphaMask(image.format);
  const uint32_t w = static_cast<uint32_t>(image.width);
  const uint32_t h = static_cast<uint32_t>(image.height);
  const uint32_t T = static_cast<uint32_t>(image.stride);

  if (W == w && H == h && S == T) {
    copyOpaque(reinterpret_cast<const uint32_t*>(src), image.pixels, size_t{H} * (S / 4), mask);
    return true;
  }

  const Placement place = placeFrame(W, H, w, h);
  if (place.width == 0 || place.height == 0) {
    fillWords(image.pixels, size_t{h} * (T / 4), mask);
    return true;
  }
  fillBars(image, place, mask);
  const Scaling scaling(W, H, S, place);
  const uint32_t span = resampler == Resampler::kPortable ? 0 : vectorSpan(scaling);
#if defined(__x86_64__)
  const rfb::SimdLevel level = rfb::activeSimdLevel();
  const bool avx512 = level >= rfb::SimdLevel::kAvx512 &&
                      (resampler == Resampler::kFastest || resampler == Resampler::kAvx512);
  if (span != 0 && (resampler == Resampler::kFastest || resampler == Resampler::kAvx2 || avx512) &&
      level >= rfb::SimdLevel::kAvx2 && resampleAvx2(src, scaling, image, mask, span, avx512))
    return true;
#endif
#if defined(__SSE2__)
  if (span != 0 && (resampler == Resampler::kFastest || resampler == Resampler::kSse2)) {
    resampleVector(src, scaling, image, mask, span);
    return true;
  }
#endif
  resamplePortable(src, scaling, image, mask);
  return true;
}

bool copyFrameBuffer(const std::shared_ptr<viewer::ViewerFrameBuffer>& frameBuffer,
                     pp::ImageData& image) {
  return copyFrameBuffer(frameBuffer, describe(image), Resampler::kFastest);
}

}  // namespace FrameBufferUtils
}  // namespace nacl

// Vector steps shared by the scaler's whole-sum rows and the plug-in's
// scaled copy: one channel of 16 columns, each column's source bytes
// gathered from a window of 32 pixels (two 64-byte vectors) by byte
// permutes and averaged with the 2^24 reciprocal, one 32-bit lane a column.
// Callers reach these only after the processor said it has AVX-512 (BW and
// VBMI).
#ifndef QOV_SCALEWINDOWSTEPS_H
#define QOV_SCALEWINDOWSTEPS_H

#if defined(__x86_64__)

#include <immintrin.h>

namespace qov {
namespace windowSteps {

// `pairs` holds, per lane, the byte indices of the channel's first and
// second source bytes at bytes 0 and 2 (as 16-bit values), `third` the
// third's at byte 0; their weights lie alike. Sums plus `half`, times
// `factor`, shifted down 24.
template <bool kThird>
__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi"), always_inline)) inline __m512i
planarChannel(__m512i lo, __m512i hi, __m512i pairs, __m512i third, __m512i pairWeights,
              __m512i thirdWeights, __m512i half, __m512i factor) {
  constexpr __mmask64 kPairBytes = 0x5555555555555555ull;   // bytes 0 and 2 of each lane
  constexpr __mmask64 kThirdBytes = 0x1111111111111111ull;  // byte 0 of each lane
  __m512i sum =
      _mm512_madd_epi16(_mm512_maskz_permutex2var_epi8(kPairBytes, lo, pairs, hi), pairWeights);
  if (kThird)
    sum = _mm512_add_epi32(
        sum, _mm512_madd_epi16(_mm512_maskz_permutex2var_epi8(kThirdBytes, lo, third, hi),
                               thirdWeights));
  return _mm512_maskz_srli_epi32(0xFFFF, _mm512_mullo_epi32(_mm512_add_epi32(sum, half), factor),
                                 24);
}

}  // namespace windowSteps
}  // namespace qov

#endif  // __x86_64__

#endif  // QOV_SCALEWINDOWSTEPS_H

// rfb::SimdLevel: which vector instructions the pixel kernels (translation,
// scaling, blending) may use. The processor is asked once, on first use;
// every kernel choice afterwards reads the active level.
//
// Tests and benchmarks lower the active level to compare a vector kernel
// with the portable loops it stands for, and raise it again afterwards.
// The level is process-wide and safe to read from any thread; lowering it
// while another thread chooses kernels only changes which of two
// equivalent kernels that thread gets.
#ifndef RFB_SIMDLEVEL_H
#define RFB_SIMDLEVEL_H

namespace rfb {

// Ordered: each level includes the ones below it.
enum class SimdLevel {
  kPortable = 0,  // plain C++ only
  kSse2 = 1,      // the x86-64 baseline
  kAvx2 = 2,
  kAvx512 = 3,      // AVX-512 with byte permutes (F, BW and VBMI)
  kAvx512Vnni = 4,  // and its byte and word dot products (VNNI)
};

// The highest level this processor runs (kPortable off x86-64).
SimdLevel supportedSimdLevel();

// The level kernels are chosen for: the supported level unless lowered.
SimdLevel activeSimdLevel();

// Makes `level` the active level, lowered to the supported one when above
// it. Kernels already chosen keep their level until chosen again.
void setActiveSimdLevel(SimdLevel level);

// "portable", "sse2", "avx2", "avx512" or "avx512vnni".
const char* simdLevelName(SimdLevel level);

}  // namespace rfb

#endif  // RFB_SIMDLEVEL_H

/*
 * Detects the processor's vector support once and keeps a process-wide active level in an atomic
 * that starts unset. The first read of the active level fills it with the supported level. Because
 * that fill happens only while the atomic is still unset, a query racing with setActiveSimdLevel
 * never overwrites an explicit setting.
 */
#include "rfb/pixels/SimdLevel.h"

#include <atomic>

namespace rfb {

namespace {

SimdLevel detect() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  // AVX-512 counts only with F, BW and VBMI all present; a processor lacking any of them falls
  // through to the AVX2 test.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi"))
    return __builtin_cpu_supports("avx512vnni") ? SimdLevel::kAvx512Vnni : SimdLevel::kAvx512;
  if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
  return SimdLevel::kSse2;
#else
  return SimdLevel::kPortable;
#endif
}

// -1 until the first query.
std::atomic<int> active{-1};

}  // namespace

SimdLevel supportedSimdLevel() {
  // A function-local static is initialised once, even under concurrent first calls, so the
  // processor is asked a single time.
  static const SimdLevel supported = detect();
  return supported;
}

SimdLevel activeSimdLevel() {
  int level = active.load(std::memory_order_relaxed);
  if (level < 0) {
    level = static_cast<int>(supportedSimdLevel());
    int unset = -1;
    // Stores only while the atomic is still -1. If another thread stored first, `unset` receives
    // that value and it is returned instead.
    if (!active.compare_exchange_strong(unset, level, std::memory_order_relaxed)) level = unset;
  }
  return static_cast<SimdLevel>(level);
}

void setActiveSimdLevel(SimdLevel level) {
  const SimdLevel supported = supportedSimdLevel();
  // Relies on the enum's ascending order: any level above the supported one is lowered to it.
  if (static_cast<int>(level) > static_cast<int>(supported)) level = supported;
  active.store(static_cast<int>(level), std::memory_order_relaxed);
}

const char* simdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kSse2:
      return "sse2";
    case SimdLevel::kAvx2:
      return "avx2";
    case SimdLevel::kAvx512:
      return "avx512";
    case SimdLevel::kAvx512Vnni:
      return "avx512vnni";
    // Covers kPortable and any value outside the enum.
    default:
      return "portable";
  }
}

}  // namespace rfb

// Vector translate loops for the pairs of formats that dominate drawing,
// each standing in for one of the general loops of TransFunctions.h and
// giving exactly its pixels:
//   16 -> 32 bits  a whole-pixel table whose entries are arithmetic in the
//                  channels (each 8-bit output channel (x * mul + add) >> 8
//                  of one input channel): every one of the 65,536 entries is
//                  checked against that arithmetic before it replaces the
//                  lookups; 8, 16 or 32 pixels a step (SSE2, AVX2, AVX-512)
//   32 -> 32 bits  channel moves between layouts of whole-byte channels
//                  (channel swaps, byte-order swaps): byte shuffles
//   24 -> 32 bits  the same for 3-byte rows (JPEG rows)
//   8 -> 32 bits   true colour with AVX2 or better: the same arithmetic
//                  over bytes, checked on all 256 entries. Otherwise
//                  (colour maps, tables no arithmetic gives, SSE2):
//                  whole-pixel lookups, with AVX-512 byte permutes over
//                  the table split into byte planes; below it scalar
//                  lookups gathered into vector stores (AVX2 gathers,
//                  broadcasts and 16-entry byte shuffles are slower)
// chooseTransKernel picks the loop for the active SIMD level (SimdLevel.h):
// 8, 16 and 24 bits in with SSE2 or better; 32 bits in with AVX2 (at SSE2
// the general shift loop, which the compiler vectorises, is as fast). None
// at the portable level, so that the general loops remain the reference.
//
// A chosen loop is called as a TranslateFunction with its TransKernelArgs
// in place of the table; the args (and the table they point to) must
// outlive its use. Stateless otherwise; safe from any thread.
#ifndef RFB_TRANSKERNELS_H
#define RFB_TRANSKERNELS_H

#include <cstdint>

#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/SimdLevel.h"
#include "rfb/pixels/TransFunctions.h"

namespace rfb {

// What a vector loop needs beyond the two formats, worked out once per
// table set-up.
struct TransKernelArgs {
  // Byte moves: output byte k of a pixel (in memory order) is input byte
  // from[k] (-1: none), ORed with byte k of orBits.
  int8_t from[4] = {-1, -1, -1, -1};
  // Bits set in every output pixel, as the pixel lies in memory (read as a
  // little-endian value).
  uint32_t orBits = 0;

  // 8- and 16-bit arithmetic, per output byte (slot) k of a pixel: the
  // input value v (byte-swapped first when swapIn) gives ((((v >> shift)
  // & mask) * mul + add) >> 8), which never exceeds 16 bits; a slot whose
  // mul and add are 0 is 0 before orBits.
  struct Slot {
    uint16_t shift = 0;
    uint16_t mask = 0;
    uint16_t mul = 0;
    uint16_t add = 0;
  };
  Slot slot[4];
  bool swapIn = false;
  int emptySlot = -1;  // the slot without a channel (-1: none)

  // 8-bit lookups: the table (256 32-bit entries) and byte k of every
  // entry, plane by plane.
  const uint32_t* table = nullptr;
  alignas(64) uint8_t planes[4][256];
};

// How the general loop chosen for a pair of formats computes its pixels.
enum class TransKind {
  kSimpleTable,  // a whole-pixel table indexed by the 8- or 16-bit input value
  kShift,        // channels moved into place (transRGBShift)
};

// A vector loop giving the same pixels as the general `kind` loop from inPF
// into outPF (with `table` for a whole-pixel table of 32-bit entries), for
// `level`; fills *args. Null when none suits (and at the portable level).
TranslateFunction chooseTransKernel(TransKind kind, const PixelFormat& inPF,
                                    const PixelFormat& outPF, const void* table, SimdLevel level,
                                    TransKernelArgs* args);

// Finds mul and add with ((x * mul + add) >> 8) == f[x] for every x in
// 0..max and max * mul + add < 65536; false when there are none. f holds
// max + 1 values of 0..255.
bool findChannelArithmetic(const uint8_t* f, int max, uint16_t* mul, uint16_t* add);

// The value of one output pixel of the arithmetic for input value
// m as it lies in memory, and of the byte moves for the input pixel at p;
// the vector loops finish their rows with these.
inline uint32_t transArithPixel(const TransKernelArgs& a, uint32_t m) {
  const uint32_t v = a.swapIn ? ((m & 0xff) << 8) | (m >> 8) : m;
  uint32_t out = a.orBits;
  for (int k = 0; k < 4; k++) {
    const TransKernelArgs::Slot& s = a.slot[k];
    out |= ((((v >> s.shift) & s.mask) * s.mul + s.add) >> 8) << (8 * k);
  }
  return out;
}
inline uint32_t transMovePixel(const TransKernelArgs& a, const uint8_t* p) {
  uint32_t out = a.orBits;
  for (int k = 0; k < 4; k++)
    if (a.from[k] >= 0) out |= uint32_t(p[a.from[k]]) << (8 * k);
  return out;
}

// The loops for one instruction set (x86-64 only; null elsewhere and at
// the portable level), used by chooseTransKernel.
namespace transkernel {
TranslateFunction arith8To32(SimdLevel level, const TransKernelArgs& args);
TranslateFunction arith16To32(SimdLevel level, const TransKernelArgs& args);
TranslateFunction swizzle32(SimdLevel level, const TransKernelArgs& args);
TranslateFunction expand24To32(SimdLevel level, const TransKernelArgs& args);
TranslateFunction lookup8To32(SimdLevel level, const TransKernelArgs& args);
}  // namespace transkernel

}  // namespace rfb

#endif  // RFB_TRANSKERNELS_H

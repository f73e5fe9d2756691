#include "rfb/pixels/TransKernels.h"

#include <cstring>

#include "rfb/pixels/PixelAccess.h"

namespace rfb {

namespace {

using pixel::byteIndex;
using pixel::swapsBytes;
using pixel::channelsOnByteBoundaries;

uint32_t swap32(uint32_t v, bool swap) {
  return swap ? __builtin_bswap32(v) : v;
}

// Channel moves of the shift loop between two 32-bit formats: every output
// channel ORed into place with the output's alpha at its maximum. A byte
// shuffle does the same when no two channels land in one byte.
bool shiftMoves32(const PixelFormat& inPF, const PixelFormat& outPF, TransKernelArgs* args) {
  if (!channelsOnByteBoundaries(inPF) || !channelsOnByteBoundaries(outPF)) return false;
  const int shifts[3][2] = {{inPF.redShift, outPF.redShift},
                            {inPF.greenShift, outPF.greenShift},
                            {inPF.blueShift, outPF.blueShift}};
  for (const auto& s : shifts) {
    const int to = byteIndex(outPF, s[1]);
    if (args->from[to] >= 0) return false;
    args->from[to] = static_cast<int8_t>(byteIndex(inPF, s[0]));
  }
  const uint32_t alpha = outPF.alphaMax ? uint32_t(outPF.alphaMax) << outPF.alphaShift : 0;
  args->orBits = swap32(alpha, swapsBytes(outPF));
  return true;
}

// The byte moves of the general loop from 24-bit rows into 32-bit pixels
// with whole-byte channels: fixed bytes (alpha at 255, the rest 0) stored
// first, then each colour byte stored over them, later channels winning.
bool byteMoves24To32(const PixelFormat& inPF, const PixelFormat& outPF, TransKernelArgs* args) {
  if (!channelsOnByteBoundaries(inPF) || !channelsOnByteBoundaries(outPF)) return false;
  if (outPF.alphaMax != 0 && (outPF.alphaMax != 255 || outPF.alphaShift % 8 != 0)) return false;
  uint32_t fixed = swap32(outPF.alphaMax ? 255u << outPF.alphaShift : 0, swapsBytes(outPF));
  const int shifts[3][2] = {{inPF.redShift, outPF.redShift},
                            {inPF.greenShift, outPF.greenShift},
                            {inPF.blueShift, outPF.blueShift}};
  for (const auto& s : shifts) {
    const int to = byteIndex(outPF, s[1]);
    args->from[to] = static_cast<int8_t>(byteIndex(inPF, s[0]));
    fixed &= ~(0xffu << (8 * to));
  }
  args->orBits = fixed;
  return true;
}

// Reads an 8- or 16-bit true-colour input's whole-pixel table (32-bit
// entries, indexed by the value in memory) as arithmetic per output byte,
// and checks every entry.
bool tableArithmetic(const PixelFormat& inPF, const uint32_t* table, TransKernelArgs* args) {
  if ((inPF.bpp != 8 && inPF.bpp != 16) || !inPF.trueColour) return false;
  const uint32_t entries = 1u << inPF.bpp;
  const bool swap = inPF.bpp == 16 && inPF.bigEndian;
  auto entry = [table, swap](uint32_t v) { return table[swap ? ((v & 0xff) << 8) | (v >> 8) : v]; };
  args->swapIn = swap;
  args->orBits = entry(0);
  bool used[4] = {false, false, false, false};
  const int channels[3][2] = {{inPF.redMax, inPF.redShift},
                              {inPF.greenMax, inPF.greenShift},
                              {inPF.blueMax, inPF.blueShift}};
  for (const auto& c : channels) {
    const int max = c[0], shift = c[1];
    if (max == 0) continue;
    // A valid format keeps its channels inside the pixel; the table has
    // no entry for one that is not.
    if (max > 255 || shift >= inPF.bpp || (uint32_t(max) << shift) >= entries) return false;
    const uint32_t top = entry(uint32_t(max) << shift) ^ args->orBits;
    if (top == 0) continue;  // the output does not show this channel
    int k = 0;
    while (!(top & (0xffu << (8 * k)))) k++;
    if ((top & ~(0xffu << (8 * k))) || used[k] || (args->orBits & (0xffu << (8 * k)))) return false;
    used[k] = true;
    uint8_t f[256];
    for (int x = 0; x <= max; x++)
      f[x] = static_cast<uint8_t>(entry(uint32_t(x) << shift) >> (8 * k));
    TransKernelArgs::Slot& s = args->slot[k];
    if (!findChannelArithmetic(f, max, &s.mul, &s.add)) return false;
    s.shift = static_cast<uint16_t>(shift);
    s.mask = static_cast<uint16_t>(max);
  }
  args->emptySlot = -1;
  for (int k = 0; k < 4 && args->emptySlot < 0; k++)
    if (!used[k]) args->emptySlot = k;
  for (uint32_t m = 0; m < entries; m++)
    if (transArithPixel(*args, m) != table[m]) return false;
  return true;
}

}  // namespace

bool findChannelArithmetic(const uint8_t* f, int max, uint16_t* mul, uint16_t* add) {
  if (max <= 0) return false;
  // From the top value: 256 f[max] <= max * mul + add < 256 (f[max] + 1).
  const int64_t top = 256 * int64_t(f[max]);
  int64_t lowest = (top - 255) / max;
  if (lowest < 0) lowest = 0;
  const int64_t highest = (top + 255) / max;
  for (int64_t m = lowest; m <= highest && m * max <= 65535; m++) {
    int64_t lo = 0, hi = 65535 - m * max;
    for (int x = 0; x <= max && lo <= hi; x++) {
      const int64_t base = 256 * int64_t(f[x]) - x * m;
      if (base > lo) lo = base;
      if (base + 255 < hi) hi = base + 255;
    }
    if (lo <= hi) {
      *mul = static_cast<uint16_t>(m);
      *add = static_cast<uint16_t>(lo);
      return true;
    }
  }
  return false;
}

TranslateFunction chooseTransKernel(TransKind kind, const PixelFormat& inPF,
                                    const PixelFormat& outPF, const void* table, SimdLevel level,
                                    TransKernelArgs* args) {
  if (level == SimdLevel::kPortable || outPF.bpp != 32) return nullptr;
  *args = TransKernelArgs();
  switch (kind) {
    case TransKind::kSimpleTable:
      if (!table) return nullptr;
      if (tableArithmetic(inPF, static_cast<const uint32_t*>(table), args)) {
        const TranslateFunction arith = inPF.bpp == 8 ? transkernel::arith8To32(level, *args)
                                                      : transkernel::arith16To32(level, *args);
        if (arith) return arith;
      }
      if (inPF.bpp != 8) return nullptr;
      // Colour maps, and 8-bit true colour the arithmetic does not give.
      *args = TransKernelArgs();
      args->table = static_cast<const uint32_t*>(table);
      for (int i = 0; i < 256; i++)
        for (int k = 0; k < 4; k++)
          args->planes[k][i] = static_cast<uint8_t>(args->table[i] >> (8 * k));
      return transkernel::lookup8To32(level, *args);
    case TransKind::kShift:
      if (inPF.bpp == 32 && shiftMoves32(inPF, outPF, args))
        return transkernel::swizzle32(level, *args);
      if (inPF.bpp == 24 && byteMoves24To32(inPF, outPF, args))
        return transkernel::expand24To32(level, *args);
      return nullptr;
  }
  return nullptr;
}

}  // namespace rfb

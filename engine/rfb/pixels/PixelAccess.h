// Loading and storing one pixel value in pixel-buffer memory, by size.
//
// load<N>/store<N> use the machine's order for 2- and 4-byte pixels (least
// significant byte first on the little-endian machines this runs on) and
// least significant byte first for 3-byte pixels. The *Swapped forms add the
// format's byte order: 2- and 4-byte values are swapped when bigEndian is
// set; 3-byte pixels never are. Unaligned addresses are fine.
#ifndef RFB_PIXELACCESS_H
#define RFB_PIXELACCESS_H

#include <cstdint>
#include <cstring>

#include "rfb/pixels/PixelFormat.h"

namespace rfb {
namespace pixel {

template <int N>
inline uint32_t load(const uint8_t* p);
template <>
inline uint32_t load<1>(const uint8_t* p) {
  return *p;
}
template <>
inline uint32_t load<2>(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
template <>
inline uint32_t load<3>(const uint8_t* p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
}
template <>
inline uint32_t load<4>(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

template <int N>
inline void store(uint8_t* p, uint32_t v);
template <>
inline void store<1>(uint8_t* p, uint32_t v) {
  *p = static_cast<uint8_t>(v);
}
template <>
inline void store<2>(uint8_t* p, uint32_t v) {
  const uint16_t u = static_cast<uint16_t>(v);
  memcpy(p, &u, 2);
}
template <>
inline void store<3>(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}
template <>
inline void store<4>(uint8_t* p, uint32_t v) {
  memcpy(p, &v, 4);
}

// Swaps the bytes of a 2- or 4-byte value; other sizes are returned as is.
template <int N>
inline uint32_t swap(uint32_t v) {
  if (N == 2) return __builtin_bswap16(static_cast<uint16_t>(v));
  if (N == 4) return __builtin_bswap32(v);
  return v;
}

template <int N>
inline uint32_t loadSwapped(const uint8_t* p, bool bigEndian) {
  const uint32_t v = load<N>(p);
  return bigEndian ? swap<N>(v) : v;
}

template <int N>
inline void storeSwapped(uint8_t* p, uint32_t v, bool bigEndian) {
  store<N>(p, bigEndian ? swap<N>(v) : v);
}

// A pixel of `bpp` bits at p as its value, for code that learns the size at
// run time; 2- and 4-byte values are swapped when bigEndian is set.
inline uint32_t loadAny(const uint8_t* p, int bpp, bool bigEndian) {
  switch (bpp) {
    case 8:
      return load<1>(p);
    case 16:
      return loadSwapped<2>(p, bigEndian);
    case 24:
      return load<3>(p);
    default:
      return loadSwapped<4>(p, bigEndian);
  }
}

// Whether the format's byte order swaps pixels in memory: 24-bit pixels are
// never swapped, so only 16- and 32-bit formats look at the flag.
inline bool swapsBytes(const PixelFormat& pf) {
  return pf.bigEndian && (pf.bpp == 16 || pf.bpp == 32);
}

// Where the byte holding bits shift..shift+7 of a pixel value lies in memory.
inline int byteIndex(const PixelFormat& pf, int shift) {
  return swapsBytes(pf) ? pf.bpp / 8 - 1 - shift / 8 : shift / 8;
}

// Red, green and blue are whole bytes (maxima 255 at byte shifts).
inline bool channelsOnByteBoundaries(const PixelFormat& pf) {
  return pf.redMax == 255 && pf.greenMax == 255 && pf.blueMax == 255 && pf.redShift % 8 == 0 &&
         pf.greenShift % 8 == 0 && pf.blueShift % 8 == 0;
}

}  // namespace pixel
}  // namespace rfb

#endif  // RFB_PIXELACCESS_H

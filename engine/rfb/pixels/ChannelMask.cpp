/*
 * Validates channel masks and tests them against a pixel format's red, green and blue channels,
 * using 1-based bit positions.
 */
#include "rfb/pixels/ChannelMask.h"

#include "plat/Exception.h"
#include "rfb/pixels/PixelFormat.h"

namespace rfb {

ChannelMask::ChannelMask(uint16_t max, uint8_t shift) : max_(max), shift_(shift) {
  if (!isValid(max, shift)) throw plat::Exception();
}

bool ChannelMask::isValid(uint16_t max, uint8_t shift) {
  const uint32_t m = max;
  // m & (m + 1) is zero only for 2^n - 1: max 7 gives 7 & 8 = 0, while max 6 gives 6 & 7 = 6.
  return (m & (m + 1)) == 0 && (m != 0 || shift == 0);
}

int ChannelMask::highestBit() const {
  return bitLength(max_) + shift_;
}

bool ChannelMask::overlaps(const ChannelMask& other) const {
  const int lo = lowestBit(), hi = highestBit();
  // An empty channel (max 0, shift 0) has highest bit 0, below its lowest bit 1.
  if (hi < lo) return false;
  const int otherLo = other.lowestBit(), otherHi = other.highestBit();
  return (otherLo >= lo && otherLo <= hi) || (otherHi >= lo && otherHi <= hi);
}

bool ChannelMask::fitsFormat(const PixelFormat& pf) const {
  if (!pf.trueColour) return false;
  if (highestBit() > pf.bpp) return false;
  const ChannelMask red(pf.redMax, pf.redShift);
  const ChannelMask green(pf.greenMax, pf.greenShift);
  const ChannelMask blue(pf.blueMax, pf.blueShift);
  return !overlaps(red) && !overlaps(green) && !overlaps(blue);
}

}  // namespace rfb

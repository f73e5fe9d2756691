/*
 * Checks a mask against a pixel format both when it is built and again in applyTo, since a mask
 * may later be applied to another format.
 */
#include "rfb/pixels/AlphaMask.h"

#include "plat/Exception.h"
#include "rfb/pixels/PixelFormat.h"

namespace rfb {

AlphaMask::AlphaMask(const ChannelMask& channel, const PixelFormat& pf)
    : AlphaMask(channel, 0, pf) {}

AlphaMask::AlphaMask(const ChannelMask& channel, uint16_t value, const PixelFormat& pf)
    : channel_(channel), value_(value) {
  if (!isValidFor(pf)) throw plat::Exception();
}

bool AlphaMask::isValidFor(const PixelFormat& pf) const {
  // value_ may not exceed channel_.max(), so a 1-bit channel (max 1) takes only 0 or 1.
  return channel_.fitsFormat(pf) && channel_.max() >= value_;
}

PixelFormat AlphaMask::applyTo(const PixelFormat& pf) const {
  if (!isValidFor(pf)) throw plat::Exception();
  PixelFormat result(pf);
  result.alphaMax = channel_.max();
  result.alphaShift = channel_.shift();
  return result;
}

}  // namespace rfb

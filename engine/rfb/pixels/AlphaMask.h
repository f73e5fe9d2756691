// rfb::AlphaMask: an alpha channel, and the value to store in it, that the
// embedding layer asks to have filled into the pixels of its frame buffer.
// The default mask (channel max 0, shift 0, value 0) means "no alpha fill".
// A plain value.
#ifndef RFB_ALPHAMASK_H
#define RFB_ALPHAMASK_H

#include <cstdint>

#include "rfb/pixels/ChannelMask.h"

namespace rfb {

class PixelFormat;

class AlphaMask {
 public:
  AlphaMask() : value_(0) {}
  // Both throw plat::Exception (empty message) unless the new mask
  // isValidFor(pf).
  AlphaMask(const ChannelMask& channel, const PixelFormat& pf);
  AlphaMask(const ChannelMask& channel, uint16_t value, const PixelFormat& pf);

  // The channel fits pf (see ChannelMask::fitsFormat) and can hold value.
  bool isValidFor(const PixelFormat& pf) const;

  ChannelMask channel() const { return channel_; }
  uint16_t value() const { return value_; }

  bool operator==(const AlphaMask& o) const { return channel_ == o.channel_ && value_ == o.value_; }
  bool operator!=(const AlphaMask& o) const { return !(*this == o); }

  // A copy of pf whose alpha channel is this mask's. Throws plat::Exception
  // (empty message) unless isValidFor(pf).
  PixelFormat applyTo(const PixelFormat& pf) const;

 private:
  ChannelMask channel_;
  uint16_t value_;
};

}  // namespace rfb

#endif  // RFB_ALPHAMASK_H

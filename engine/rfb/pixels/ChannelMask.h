// rfb::ChannelMask: one pixel channel by itself (its largest value and its
// bit position), used to describe an alpha channel the embedding layer wants
// filled into its frame buffer.
//
// Bit positions count from 1: a channel occupies bits shift + 1 through
// bitLength(max) + shift, so a channel with max 0 is empty. A plain value.
#ifndef RFB_CHANNELMASK_H
#define RFB_CHANNELMASK_H

#include <cstdint>

namespace rfb {

class PixelFormat;

class ChannelMask {
 public:
  // No channel: max 0, shift 0.
  ChannelMask() : max_(0), shift_(0) {}
  // Throws plat::Exception (empty message) unless isValid(max, shift).
  ChannelMask(uint16_t max, uint8_t shift);

  // max is 2^n - 1 (or 0), and a max of 0 comes with shift 0.
  static bool isValid(uint16_t max, uint8_t shift);
  bool isValid() const { return isValid(max_, shift_); }

  uint16_t max() const { return max_; }
  uint8_t shift() const { return shift_; }
  int lowestBit() const { return shift_ + 1; }
  int highestBit() const;

  bool operator==(const ChannelMask& o) const { return max_ == o.max_ && shift_ == o.shift_; }
  bool operator!=(const ChannelMask& o) const { return !(*this == o); }

  // Whether an end of `other` (its lowest or highest bit) lies within this
  // channel's bits. An empty channel overlaps nothing; an `other` that
  // extends beyond this one on both sides is not reported.
  bool overlaps(const ChannelMask& other) const;
  // Whether this channel fits into a true-colour pf without overlapping its
  // red, green or blue channel. Throws plat::Exception (empty message) when
  // one of pf's maxes is neither 0 nor 2^n - 1.
  bool fitsFormat(const PixelFormat& pf) const;

 private:
  uint16_t max_;
  uint8_t shift_;
};

}  // namespace rfb

#endif  // RFB_CHANNELMASK_H

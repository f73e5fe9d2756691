// rfb::PixelCodec: turns pixel values of one format into 8-bit colours with
// alpha and back, as blending and cursor code read and write pixels.
//
// Reading: a colour-map value is looked up in the map (black without a map)
// with alpha 255; a true-colour channel (pixel >> shift) & max is scaled to
// 0..255 as (v * 255 + max / 2) / max unless max is 255 (0 for max 0);
// alpha is 255 when the format has none. Writing clamps every channel to
// 0..255 first, so that an out-of-range value never spills into a
// neighbouring channel nor reaches a map's search; then a colour-map format
// takes the map's findNearest, and a true-colour format scales each channel
// back as (max * c + 127) / 255 (which leaves a channel of max 255 as it
// is) and combines the shifted channels. A channel whose shift lies outside
// 32 bits is treated as absent.
//
// Holds the format by value and the map by pointer (not owned; it must
// outlive the codec). A value type without locks.
#ifndef RFB_PIXELCODEC_H
#define RFB_PIXELCODEC_H

#include <cstdint>

#include "rfb/pixels/ColourMap.h"
#include "rfb/pixels/PixelFormat.h"

namespace rfb {

class PixelCodec {
 public:
  PixelCodec(const PixelFormat& pf, const ColourMap* colourMap);

  ColourWithAlpha toColour(uint32_t pixel) const {
    if (!trueColour_) return lookupColour(pixel);
    return ColourWithAlpha(red_.read(pixel), green_.read(pixel), blue_.read(pixel),
                           alpha_.max ? alpha_.read(pixel) : 255);
  }

  // The alpha of a pixel on 0..255: 255 for colour-map formats and formats
  // without alpha.
  int alphaOf(uint32_t pixel) const { return trueColour_ && alpha_.max ? alpha_.read(pixel) : 255; }

  uint32_t toPixel(const ColourWithAlpha& c) const {
    if (!trueColour_) return nearestIndex(c);
    const int r = clamp255(c.r), g = clamp255(c.g), b = clamp255(c.b), a = clamp255(c.a);
    return red_.write(r) | green_.write(g) | blue_.write(b) | alpha_.write(a);
  }

  const PixelFormat& format() const { return pf_; }

 private:
  struct Channel {
    uint32_t max = 0;
    unsigned shift = 0;

    int read(uint32_t pixel) const {
      const uint32_t v = (pixel >> shift) & max;
      if (max == 255) return static_cast<int>(v);
      return max ? static_cast<int>((v * 255 + max / 2) / max) : 0;
    }
    uint32_t place(uint32_t v) const { return v << shift; }
    uint32_t write(int c) const {
      if (max == 255) return place(uint32_t(c));
      return place((max * uint32_t(c) + 127) / 255);
    }
  };

  static int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
  static Channel channel(unsigned max, unsigned shift);
  ColourWithAlpha lookupColour(uint32_t pixel) const;
  uint32_t nearestIndex(const ColourWithAlpha& c) const;

  PixelFormat pf_;
  const ColourMap* colourMap_;
  bool trueColour_;
  Channel red_, green_, blue_, alpha_;
};

}  // namespace rfb

#endif  // RFB_PIXELCODEC_H

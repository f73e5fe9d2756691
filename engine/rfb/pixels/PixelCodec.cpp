/*
 * Builds a codec's per-channel readers and writers from a pixel format, and falls back on the
 * colour map for colour-map formats.
 */
#include "rfb/pixels/PixelCodec.h"

namespace rfb {

PixelCodec::PixelCodec(const PixelFormat& pf, const ColourMap* colourMap)
    : pf_(pf),
      colourMap_(colourMap),
      trueColour_(pf.trueColour),
      red_(channel(pf.redMax, pf.redShift)),
      green_(channel(pf.greenMax, pf.greenShift)),
      blue_(channel(pf.blueMax, pf.blueShift)),
      alpha_(channel(pf.alphaMax, pf.alphaShift)) {}

PixelCodec::Channel PixelCodec::channel(unsigned max, unsigned shift) {
  Channel c;
  // A shift of 32 or more leaves the channel at max 0 and shift 0, so it reads as 0 and writes
  // nothing.
  if (shift < 32) {
    c.max = max;
    c.shift = shift;
  }
  return c;
}

ColourWithAlpha PixelCodec::lookupColour(uint32_t pixel) const {
  Colour c;
  if (colourMap_) colourMap_->lookup(static_cast<int>(pixel), &c);
  return ColourWithAlpha(c.r, c.g, c.b, 255);
}

uint32_t PixelCodec::nearestIndex(const ColourWithAlpha& c) const {
  // Without a map, every colour becomes index 0.
  if (!colourMap_) return 0;
  return static_cast<uint32_t>(
      colourMap_->findNearest(Colour(clamp255(c.r), clamp255(c.g), clamp255(c.b))));
}

}  // namespace rfb

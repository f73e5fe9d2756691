// Test-side model of area scaling, written from the arithmetic alone: every
// destination pixel is built from the overlap of every source pixel, with no
// walking state, so a walk that skips or repeats a column or row shows up as
// a difference. Also the colour conversions the general kernels use, and
// pixel access honouring a format's byte order.
#ifndef TESTS_ENGINE_QOV_SCALEMODEL_H
#define TESTS_ENGINE_QOV_SCALEMODEL_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "rfb/pixels/ColourMap.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "rfb/pixels/PixelAccess.h"
#include "rfb/pixels/PixelFormat.h"

namespace scalemodel {

struct Channels {
  uint32_t r, g, b;
  bool operator==(const Channels& o) const { return r == o.r && g == o.g && b == o.b; }
};

// ((sum + n / 2) * floor(2^24 / n)) >> 24 on unsigned 32-bit values.
inline uint32_t reciprocalAverage(uint32_t sum, uint32_t n) {
  return ((sum + n / 2) * ((uint32_t(1) << 24) / n)) >> 24;
}

// Overlap of [a0, a1) and [b0, b1), 0 when they do not meet.
inline int64_t overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// Scales an sw x sh image of channel triples (row-major) to dw x dh.
inline std::vector<Channels> scale(const std::vector<Channels>& src, int sw, int sh, int dw,
                                   int dh) {
  std::vector<Channels> out(static_cast<size_t>(dw) * dh);
  for (int y = 0; y < dh; y++) {
    for (int x = 0; x < dw; x++) {
      uint32_t acc[3] = {0, 0, 0};
      for (int sy = 0; sy < sh; sy++) {
        const int64_t weight =
            overlap(int64_t(y) * sh, int64_t(y + 1) * sh, int64_t(sy) * dh, int64_t(sy + 1) * dh);
        if (weight == 0) continue;
        uint32_t sum[3] = {0, 0, 0};
        for (int sx = 0; sx < sw; sx++) {
          const uint32_t part = static_cast<uint32_t>(overlap(
              int64_t(x) * sw, int64_t(x + 1) * sw, int64_t(sx) * dw, int64_t(sx + 1) * dw));
          const Channels& c = src[static_cast<size_t>(sy) * sw + sx];
          sum[0] += c.r * part;
          sum[1] += c.g * part;
          sum[2] += c.b * part;
        }
        for (int i = 0; i < 3; i++)
          acc[i] += reciprocalAverage(sum[i], uint32_t(sw)) * uint32_t(weight);
      }
      out[static_cast<size_t>(y) * dw + x] = {reciprocalAverage(acc[0], uint32_t(sh)),
                                              reciprocalAverage(acc[1], uint32_t(sh)),
                                              reciprocalAverage(acc[2], uint32_t(sh))};
    }
  }
  return out;
}

// The channels of a true-colour pixel in the format's own ranges.
inline Channels fields(const rfb::PixelFormat& pf, uint32_t p) {
  return {(p >> pf.redShift) & pf.redMax, (p >> pf.greenShift) & pf.greenMax,
          (p >> pf.blueShift) & pf.blueMax};
}
inline uint32_t packFields(const rfb::PixelFormat& pf, const Channels& c) {
  return c.r << pf.redShift | c.g << pf.greenShift | c.b << pf.blueShift;
}

// Colour from pixel: the map's entry (black when missing), or each channel
// scaled to 0..255 with rounding.
inline Channels colourOf(const rfb::PixelFormat& pf, const rfb::ColourMap* cm, uint32_t p) {
  if (!pf.trueColour) {
    rfb::Colour c;
    if (cm) cm->lookup(static_cast<int>(p), &c);
    return {uint32_t(c.r), uint32_t(c.g), uint32_t(c.b)};
  }
  auto to8 = [](uint32_t v, uint32_t max) { return max ? (v * 255 + max / 2) / max : 0; };
  const Channels f = fields(pf, p);
  return {to8(f.r, pf.redMax), to8(f.g, pf.greenMax), to8(f.b, pf.blueMax)};
}

// Pixel from colour, alpha bits 0: the map's nearest entry, or each channel
// scaled back from 0..255.
inline uint32_t pixelOf(const rfb::PixelFormat& pf, const rfb::ColourMap* cm, const Channels& c) {
  if (!pf.trueColour) return cm ? uint32_t(cm->findNearest(rfb::Colour(c.r, c.g, c.b))) : 0;
  auto from8 = [](uint32_t v, uint32_t max) { return (v * max + 127) / 255; };
  return packFields(pf, {from8(c.r, pf.redMax), from8(c.g, pf.greenMax), from8(c.b, pf.blueMax)});
}

// Pixel values as the format means them: 16- and 32-bit values of a
// big-endian format are stored byte-swapped.
inline uint32_t readPixel(const rfb::PixelFormat& pf, const uint8_t* p) {
  switch (pf.bpp) {
    case 8:
      return rfb::pixel::load<1>(p);
    case 16:
      return rfb::pixel::loadSwapped<2>(p, pf.bigEndian);
    case 24:
      return rfb::pixel::load<3>(p);
    default:
      return rfb::pixel::loadSwapped<4>(p, pf.bigEndian);
  }
}
inline void writePixel(const rfb::PixelFormat& pf, uint8_t* p, uint32_t v) {
  switch (pf.bpp) {
    case 8:
      rfb::pixel::store<1>(p, v);
      break;
    case 16:
      rfb::pixel::storeSwapped<2>(p, v, pf.bigEndian);
      break;
    case 24:
      rfb::pixel::store<3>(p, v);
      break;
    default:
      rfb::pixel::storeSwapped<4>(p, v, pf.bigEndian);
      break;
  }
}

// Every pixel of a buffer as values, row-major.
inline std::vector<uint32_t> pixelsOf(rfb::ManagedPixelBuffer& pb) {
  std::vector<uint32_t> out;
  int stride = 0;
  const uint8_t* base = pb.getPixelsRW(pb.getRect(), &stride);
  const int bytes = pb.getPF().bpp / 8;
  for (int y = 0; y < pb.height(); y++)
    for (int x = 0; x < pb.width(); x++)
      out.push_back(readPixel(pb.getPF(), base + (static_cast<size_t>(y) * stride + x) * bytes));
  return out;
}
inline void fillPixels(rfb::ManagedPixelBuffer& pb, const std::vector<uint32_t>& values) {
  int stride = 0;
  uint8_t* base = pb.getPixelsRW(pb.getRect(), &stride);
  const int bytes = pb.getPF().bpp / 8;
  for (int y = 0; y < pb.height(); y++)
    for (int x = 0; x < pb.width(); x++)
      writePixel(pb.getPF(), base + (static_cast<size_t>(y) * stride + x) * bytes,
                 values[static_cast<size_t>(y) * pb.width() + x]);
}

// n pixel values that use only the format's meaningful bits: channel
// fields for true colour, indices below `indices` for a colour map.
inline std::vector<uint32_t> randomPixels(const rfb::PixelFormat& pf, size_t n, uint32_t seed,
                                          uint32_t indices = 256) {
  std::mt19937 rng(seed);
  auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  std::vector<uint32_t> out(n);
  for (uint32_t& v : out) {
    if (!pf.trueColour) {
      v = below(indices);
    } else {
      v = packFields(pf, {below(pf.redMax + 1u), below(pf.greenMax + 1u), below(pf.blueMax + 1u)});
    }
  }
  return out;
}

}  // namespace scalemodel

#endif  // TESTS_ENGINE_QOV_SCALEMODEL_H

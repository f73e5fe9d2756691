// Wire pixel formats and the translation of source colours into them.
//
// PixelFormat is the 16-byte PIXEL_FORMAT record (its three padding bytes
// carry an alpha shift and maximum). PixelTranslator turns an Image colour
// into a pixel value of one format, using the server's colour map for
// colour-map formats. appendPixel writes a value in the format's byte order.
// Plain values; a translator keeps a pointer to the colour map it was given,
// which must outlive it.
#ifndef RFBSERVER_PIXELFORMAT_H
#define RFBSERVER_PIXELFORMAT_H

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "rfbserver/Image.h"
#include "rfbserver/WireBuffer.h"

namespace rfbserver {

struct PixelFormat {
  int bpp = 32;
  int depth = 24;
  bool bigEndian = false;
  bool trueColour = true;
  int redMax = 255, greenMax = 255, blueMax = 255;
  int redShift = 16, greenShift = 8, blueShift = 0;
  int alphaShift = 0, alphaMax = 0;

  // 32-bit little-endian, red in bits 16-23 (the server's default).
  static PixelFormat rgb888();
  // 16-bit 5-6-5 in the given byte order.
  static PixelFormat rgb565(bool bigEndian);
  // 8-bit 3-3-2 (red in the top bits).
  static PixelFormat rgb332();
  // 8-bit colour map.
  static PixelFormat colourMap8();
  // What cursor-with-alpha pixel data is encoded in: 32 bits with the bytes
  // red, green, blue, alpha in memory order (little-endian shifts 0, 8, 16, 24).
  static PixelFormat rgbaBytes();

  // Parses the 16-byte wire form, keeping the alpha fields as they arrive.
  static PixelFormat fromWire(const uint8_t* bytes);
  void write(WireBuffer& out) const;
  int bytesPerPixel() const { return bpp / 8; }
  // bpp of 8, 16, 24 or 32, depth 1..bpp (at most 8 for a colour map);
  // true-colour maxima of the form 2^n - 1. Every channel lies inside bpp,
  // its shift below bpp even without bits, in colour-map formats too (the
  // compact-pixel rule reads their fields); the alpha fields only when
  // alphaMax is set (otherwise they are padding).
  bool valid() const;
  bool operator==(const PixelFormat& o) const;
  bool operator!=(const PixelFormat& o) const { return !(*this == o); }
  std::string describe() const;
};

// Up to 256 colours for colour-map formats, 16 bits per channel as sent in
// SetColourMapEntries.
struct ColourMapEntry {
  uint16_t r = 0, g = 0, b = 0;
};

class ColourMap {
 public:
  // A 3-3-2 cube: entry i has red (i >> 5), green (i >> 2) & 7, blue i & 3.
  ColourMap();
  void set(int first, const std::vector<ColourMapEntry>& entries);
  const ColourMapEntry& entry(int i) const { return entries_[i]; }
  // The index among the first `count` (1..256) whose colour is nearest to
  // c (exact when present): a format of depth d uses the first 2^d.
  int nearest(uint32_t c, int count = 256) const;

 private:
  std::array<ColourMapEntry, 256> entries_;
  mutable std::unordered_map<uint32_t, uint8_t> cache_;
};

class PixelTranslator {
 public:
  PixelTranslator(const PixelFormat& pf, const ColourMap* map);
  uint32_t pixel(uint32_t colour) const;
  const PixelFormat& format() const { return pf_; }
  // The pixel values of r (row-major), r inside image.
  std::vector<uint32_t> pixels(const Image& image, const Rect& r) const;
  // The same into out (resized to r's pixels), for callers that reuse it.
  void pixels(const Image& image, const Rect& r, std::vector<uint32_t>& out) const;

 private:
  const PixelFormat pf_;
  const ColourMap* const map_;
  // True colour: each channel's 8-bit value already scaled and placed, so a
  // pixel is four look-ups (whole frames go through here).
  std::array<uint32_t, 256> red_{}, green_{}, blue_{}, alpha_{};
};

// v << shift, or 0 for a shift outside 0..31: formats the server announces
// itself are not checked, and no shift may be undefined.
uint32_t placed(uint32_t v, int shift);

// Appends v as pf.bpp/8 bytes: 16 and 32 bits in pf's byte order, 24 bits as
// three bytes least significant first.
void appendPixel(WireBuffer& out, const PixelFormat& pf, uint32_t v);

}  // namespace rfbserver

#endif  // RFBSERVER_PIXELFORMAT_H

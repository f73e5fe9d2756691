/*
 * Describes pixel formats and turns 32-bit image colours into client pixel values. PixelFormat
 * reads, writes, checks and prints the 16-byte wire form. ColourMap holds 256 entries and finds
 * the nearest one for a colour, caching the result until set() replaces entries. PixelTranslator
 * precomputes per-channel tables for true-colour formats, or delegates to a ColourMap. appendPixel
 * writes the value at the format's width and byte order.
 */
#include "rfbserver/PixelFormat.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace rfbserver {

namespace {

// A maximum is usable only as a bit mask of low ones: 0, 1, 3, 7, 31 and so on. (max + 1) & max is
// zero exactly for those.
bool isMask(int max) {
  return max >= 0 && ((max + 1) & max) == 0;
}
// The number of significant bits: 31 gives 5, and 0 gives 0.
int bitsOf(int max) {
  int n = 0;
  while (max > 0) {
    ++n;
    max >>= 1;
  }
  return n;
}
// Scales an 8-bit channel to 0..max with rounding. For example, 128 with max 31 gives (3968 + 127)
// / 255 = 16.
uint32_t scale(uint32_t v8, int max) {
  return (v8 * static_cast<uint32_t>(max) + 127) / 255;
}

}  // namespace

PixelFormat PixelFormat::rgb888() {
  return PixelFormat{};
}

PixelFormat PixelFormat::rgb565(bool bigEndian) {
  PixelFormat pf;
  pf.bpp = 16;
  pf.depth = 16;
  pf.bigEndian = bigEndian;
  pf.redMax = 31;
  pf.greenMax = 63;
  pf.blueMax = 31;
  pf.redShift = 11;
  pf.greenShift = 5;
  pf.blueShift = 0;
  return pf;
}

PixelFormat PixelFormat::rgb332() {
  PixelFormat pf;
  pf.bpp = 8;
  pf.depth = 8;
  pf.redMax = 7;
  pf.greenMax = 7;
  pf.blueMax = 3;
  pf.redShift = 5;
  pf.greenShift = 2;
  pf.blueShift = 0;
  return pf;
}

PixelFormat PixelFormat::colourMap8() {
  PixelFormat pf;
  pf.bpp = 8;
  pf.depth = 8;
  pf.trueColour = false;
  pf.redMax = pf.greenMax = pf.blueMax = 0;
  pf.redShift = pf.greenShift = pf.blueShift = 0;
  return pf;
}

PixelFormat PixelFormat::rgbaBytes() {
  PixelFormat pf;
  pf.bpp = 32;
  pf.depth = 32;
  pf.redShift = 0;
  pf.greenShift = 8;
  pf.blueShift = 16;
  pf.alphaShift = 24;
  pf.alphaMax = 255;
  return pf;
}

// Reads the 16 bytes in the same order write() emits them; U16 fields are big-endian.
PixelFormat PixelFormat::fromWire(const uint8_t* b) {
  PixelFormat pf;
  pf.bpp = b[0];
  pf.depth = b[1];
  pf.bigEndian = b[2] != 0;
  pf.trueColour = b[3] != 0;
  pf.redMax = (b[4] << 8) | b[5];
  pf.greenMax = (b[6] << 8) | b[7];
  pf.blueMax = (b[8] << 8) | b[9];
  pf.redShift = b[10];
  pf.greenShift = b[11];
  pf.blueShift = b[12];
  pf.alphaShift = b[13];
  pf.alphaMax = (b[14] << 8) | b[15];
  return pf;
}

void PixelFormat::write(WireBuffer& out) const {
  out.u8(bpp);
  out.u8(depth);
  out.u8(bigEndian ? 1 : 0);
  out.u8(trueColour ? 1 : 0);
  out.u16(redMax);
  out.u16(greenMax);
  out.u16(blueMax);
  out.u8(redShift);
  out.u8(greenShift);
  out.u8(blueShift);
  out.u8(alphaShift);
  out.u16(alphaMax);
}

bool PixelFormat::valid() const {
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (depth < 1 || depth > bpp) return false;
  // Colour-map pixels index at most 256 entries, so depth is capped at 8.
  if (!trueColour && depth > 8) return false;
  const int maxes[] = {redMax, greenMax, blueMax, alphaMax};
  const int shifts[] = {redShift, greenShift, blueShift, alphaShift};
  for (int i = 0; i < 4; ++i) {
    if (trueColour && !isMask(maxes[i])) return false;
    // Without a maximum the alpha fields are padding.
    if (i == 3 && maxes[i] == 0) continue;
    // Each channel must fit inside the pixel: in 565, red shift 11 plus 5 bits reaches exactly 16.
    if (shifts[i] >= bpp || shifts[i] + bitsOf(maxes[i]) > bpp) return false;
  }
  return true;
}

// A shift outside 0..31 yields 0, avoiding an undefined shift of a 32-bit value.
uint32_t placed(uint32_t v, int shift) {
  return shift >= 0 && shift < 32 ? v << shift : 0;
}

bool PixelFormat::operator==(const PixelFormat& o) const {
  return bpp == o.bpp && depth == o.depth && bigEndian == o.bigEndian &&
         trueColour == o.trueColour && redMax == o.redMax && greenMax == o.greenMax &&
         blueMax == o.blueMax && redShift == o.redShift && greenShift == o.greenShift &&
         blueShift == o.blueShift && alphaShift == o.alphaShift && alphaMax == o.alphaMax;
}

std::string PixelFormat::describe() const {
  char text[160];
  if (!trueColour) {
    std::snprintf(text, sizeof text, "%d bpp, depth %d, colour map", bpp, depth);
  } else {
    std::snprintf(text, sizeof text,
                  "%d bpp, depth %d, %s, max %d/%d/%d shift %d/%d/%d alpha %d@%d", bpp, depth,
                  bigEndian ? "big-endian" : "little-endian", redMax, greenMax, blueMax, redShift,
                  greenShift, blueShift, alphaMax, alphaShift);
  }
  return text;
}

ColourMap::ColourMap() {
  for (int i = 0; i < 256; ++i) {
    // The default map is a 3-3-2 palette: index bits 7..5 for red, 4..2 for green and 1..0 for
    // blue, each stretched to 16 bits. Index 0xFF is white.
    entries_[i].r = static_cast<uint16_t>(((i >> 5) & 7) * 65535 / 7);
    entries_[i].g = static_cast<uint16_t>(((i >> 2) & 7) * 65535 / 7);
    entries_[i].b = static_cast<uint16_t>((i & 3) * 65535 / 3);
  }
}

void ColourMap::set(int first, const std::vector<ColourMapEntry>& entries) {
  // The check on first runs before the size arithmetic, so a negative first never mixes with the
  // unsigned size.
  if (first < 0 || first + entries.size() > 256) throw std::out_of_range("colour map range");
  for (size_t i = 0; i < entries.size(); ++i) entries_[first + i] = entries[i];
  // Cached look-ups may point at replaced entries, so all of them are dropped.
  cache_.clear();
}

int ColourMap::nearest(uint32_t c, int count) const {
  // The count is clamped to 1..256 so that the loop and the key byte stay in range.
  count = std::max(1, std::min(count, 256));
  // The top byte holds count - 1, so the same colour looked up with a different count gets its own
  // cache entry.
  const uint32_t key = (c & 0xFFFFFF) | static_cast<uint32_t>(count - 1) << 24;
  auto hit = cache_.find(key);
  if (hit != cache_.end()) return hit->second;
  long best = std::numeric_limits<long>::max();
  int bestIndex = 0;
  for (int i = 0; i < count; ++i) {
    long dr = static_cast<long>(redOf(c)) - (entries_[i].r >> 8);
    long dg = static_cast<long>(greenOf(c)) - (entries_[i].g >> 8);
    long db = static_cast<long>(blueOf(c)) - (entries_[i].b >> 8);
    long d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index on a tie.
    if (d < best) {
      best = d;
      bestIndex = i;
    }
  }
  cache_.emplace(key, static_cast<uint8_t>(bestIndex));
  return bestIndex;
}

PixelTranslator::PixelTranslator(const PixelFormat& pf, const ColourMap* map) : pf_(pf), map_(map) {
  // A colour-map format has no channel tables to build, so it needs a map to look colours up in.
  if (!pf.trueColour && map == nullptr)
    throw std::invalid_argument("a colour-map format needs a colour map");
  if (!pf.trueColour) return;
  for (uint32_t v = 0; v < 256; ++v) {
    red_[v] = placed(scale(v, pf.redMax), pf.redShift);
    green_[v] = placed(scale(v, pf.greenMax), pf.greenShift);
    blue_[v] = placed(scale(v, pf.blueMax), pf.blueShift);
    // Without an alpha maximum, alpha adds no bits to the pixel.
    alpha_[v] = pf.alphaMax != 0 ? placed(scale(v, pf.alphaMax), pf.alphaShift) : 0;
  }
}

uint32_t PixelTranslator::pixel(uint32_t c) const {
  if (!pf_.trueColour)
    return static_cast<uint32_t>(map_->nearest(c, 1 << std::min<int>(pf_.depth, 8)));
  // Each channel's contribution comes from its precomputed, already shifted table, so a pixel
  // costs four look-ups and ORs.
  return red_[redOf(c)] | green_[greenOf(c)] | blue_[blueOf(c)] | alpha_[alphaOf(c)];
}

std::vector<uint32_t> PixelTranslator::pixels(const Image& image, const Rect& r) const {
  std::vector<uint32_t> out;
  pixels(image, r, out);
  return out;
}

void PixelTranslator::pixels(const Image& image, const Rect& r, std::vector<uint32_t>& out) const {
  // The output is row-major with r.w values per row. The rows are read straight from the image, so
  // r must lie inside it.
  out.resize(static_cast<size_t>(r.w) * r.h);
  if (out.empty()) return;
  uint32_t* o = out.data();
  const uint32_t* src = image.pixels().data();
  for (int y = r.y; y < r.y + r.h; ++y) {
    const uint32_t* row = src + static_cast<size_t>(y) * image.width() + r.x;
    if (pf_.trueColour) {
      for (int x = 0; x < r.w; ++x) {
        const uint32_t c = row[x];
        o[x] = red_[redOf(c)] | green_[greenOf(c)] | blue_[blueOf(c)] | alpha_[alphaOf(c)];
      }
    } else {
      // The nearest colour-map entry is a look-up of its own: neighbours
      // often share a colour.
      uint32_t lastColour = row[0], lastPixel = pixel(row[0]);
      for (int x = 0; x < r.w; ++x) {
        if (row[x] != lastColour) {
          lastColour = row[x];
          lastPixel = pixel(lastColour);
        }
        o[x] = lastPixel;
      }
    }
    o += r.w;
  }
}

void appendPixel(WireBuffer& out, const PixelFormat& pf, uint32_t v) {
  switch (pf.bpp) {
    case 8:
      out.u8(v);
      break;
    case 16: {
      uint8_t* b = out.extend(2);
      // 16-bit values honour bigEndian. For example, 0x1234 becomes 12 34 when big-endian and 34
      // 12 otherwise.
      b[0] = static_cast<uint8_t>(pf.bigEndian ? v >> 8 : v);
      b[1] = static_cast<uint8_t>(pf.bigEndian ? v : v >> 8);
      break;
    }
    case 24: {
      uint8_t* b = out.extend(3);
      // 24-bit values are always written low byte first.
      b[0] = static_cast<uint8_t>(v);
      b[1] = static_cast<uint8_t>(v >> 8);
      b[2] = static_cast<uint8_t>(v >> 16);
      break;
    }
    case 32: {
      uint8_t* b = out.extend(4);
      for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(v >> (pf.bigEndian ? 24 - 8 * i : 8 * i));
      break;
    }
    default:
      // Only 8, 16, 24 and 32 bits per pixel are written; any other width throws.
      throw std::invalid_argument("unsupported bits per pixel");
  }
}

}  // namespace rfbserver

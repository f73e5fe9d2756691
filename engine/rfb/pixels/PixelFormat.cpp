/*
 * Implements the pixel format value: construction and comparison, validity checks, the 16-byte
 * wire form, a text form and its parser, and rewrites of byte order and channel placement. read
 * and write move the fields in one fixed order. print names a packed true-colour format rgbABC or
 * bgrABC, which is the form parse reads. convertToLittleEndian and alignShiftsToBytes change
 * shifts in place and leave the maxes as they are. The predefined formats are function-local
 * statics, so each is built on its first call.
 */
#include "rfb/pixels/PixelFormat.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "plat/BoundedString.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace rfb {

namespace {

// 2^k - 1 on 32 bits, k taken modulo 32.
uint32_t lowBits(int k) {
  // Masking k keeps the shift defined; for example, lowBits(5) is 31 and lowBits(6) is 63.
  return (1u << (static_cast<unsigned>(k) & 31u)) - 1u;
}

bool channelFits(unsigned max, unsigned shift, unsigned bpp) {
  // For rgb565 red, max 31 has bit length 5 and shift 11, and 5 + 11 = 16 fits 16 bpp; the shift
  // test also rejects a zero max placed at or past the pixel's width.
  return shift < bpp && bitLength(max) + shift <= bpp;
}

}  // namespace

int bitCount(uint32_t v) {
  return __builtin_popcount(v);
}

int bitLength(uint32_t v) {
  return v ? 32 - __builtin_clz(v) : 0;
}

PixelFormat::PixelFormat() : PixelFormat(8, 8, false, true, 7, 7, 3, 0, 3, 6, 0, 0) {}

PixelFormat::PixelFormat(int bpp_, int depth_, bool bigEndian_, bool trueColour_, int redMax_,
                         int greenMax_, int blueMax_, int redShift_, int greenShift_,
                         int blueShift_, int alphaShift_, int alphaMax_)
    : bpp(static_cast<uint8_t>(bpp_)),
      depth(static_cast<uint8_t>(depth_)),
      bigEndian(bigEndian_),
      trueColour(trueColour_),
      redMax(static_cast<uint16_t>(redMax_)),
      greenMax(static_cast<uint16_t>(greenMax_)),
      blueMax(static_cast<uint16_t>(blueMax_)),
      alphaMax(static_cast<uint16_t>(alphaMax_)),
      redShift(static_cast<uint8_t>(redShift_)),
      greenShift(static_cast<uint8_t>(greenShift_)),
      blueShift(static_cast<uint8_t>(blueShift_)),
      alphaShift(static_cast<uint8_t>(alphaShift_)) {}

bool PixelFormat::operator==(const PixelFormat& o) const {
  if (bpp != o.bpp || depth != o.depth) return false;
  // Byte order only matters once a pixel spans more than one byte.
  if (bpp != 8 && bigEndian != o.bigEndian) return false;
  if (trueColour != o.trueColour) return false;
  // Colour-map formats carry no meaningful maxes or shifts, so the comparison stops here.
  if (!trueColour) return true;
  return redMax == o.redMax && greenMax == o.greenMax && blueMax == o.blueMax &&
         redShift == o.redShift && greenShift == o.greenShift && blueShift == o.blueShift &&
         alphaShift == o.alphaShift && alphaMax == o.alphaMax;
}

bool PixelFormat::depthAndBppAreValid() const {
  if (depth < 1 || depth > bpp) return false;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (!trueColour) return depth >= 3 && depth <= 8;
  return channelFits(redMax, redShift, bpp) && channelFits(greenMax, greenShift, bpp) &&
         channelFits(blueMax, blueShift, bpp) && channelFits(alphaMax, alphaShift, bpp);
}

void PixelFormat::read(rdr::InStream& is) {
  bpp = is.readU8();
  depth = is.readU8();
  bigEndian = is.readU8() != 0;
  trueColour = is.readU8() != 0;
  redMax = is.readU16();
  greenMax = is.readU16();
  blueMax = is.readU16();
  redShift = is.readU8();
  greenShift = is.readU8();
  blueShift = is.readU8();
  alphaShift = is.readU8();
  alphaMax = is.readU16();
  // A standard peer sends zero padding where alpha travels: the alpha
  // channel is real only when it completes the depth.
  const int bits = bitCount(redMax) + bitCount(greenMax) + bitCount(blueMax) + bitCount(alphaMax);
  // With depth 24 and all four maxes 255, the bits total 32, so the alpha is dropped; the same
  // maxes at depth 32 keep it.
  if (alphaMax == 0 || depth != bits) {
    alphaMax = 0;
    alphaShift = 0;
  }
}

void PixelFormat::write(rdr::OutStream& os) const {
  os.writeU8(bpp);
  os.writeU8(depth);
  os.writeU8(bigEndian ? 1 : 0);
  os.writeU8(trueColour ? 1 : 0);
  os.writeU16(redMax);
  os.writeU16(greenMax);
  os.writeU16(blueMax);
  os.writeU8(redShift);
  os.writeU8(greenShift);
  os.writeU8(blueShift);
  os.writeU8(alphaShift);
  os.writeU16(alphaMax);
}

void PixelFormat::print(char* buffer, size_t size) const {
  plat::appendFormat(buffer, size, "depth %d (%d bpp)", depth, bpp);
  if (bpp != 8) plat::appendString(buffer, size, bigEndian ? " big-endian" : " little-endian");
  if (!trueColour) {
    plat::appendString(buffer, size, " colour-map");
  } else if (blueShift == 0 && greenShift != 0 && redShift > greenShift &&
             blueMax == lowBits(greenShift) && greenMax == lowBits(redShift - greenShift) &&
             redMax == lowBits(depth - redShift)) {
    // For rgb565 (shifts 11, 5, 0; maxes 31, 63, 31), blue fills the 5 bits below green, green the
    // 6 bits below red, and red the 5 bits left up to depth 16, giving rgb565.
    plat::appendFormat(buffer, size, " rgb%d%d%d", depth - redShift, redShift - greenShift,
                       greenShift);
  } else if (redShift == 0 && greenShift != 0 && blueShift > greenShift &&
             redMax == lowBits(greenShift) && greenMax == lowBits(blueShift - greenShift) &&
             blueMax == lowBits(depth - blueShift)) {
    plat::appendFormat(buffer, size, " bgr%d%d%d", depth - blueShift, blueShift - greenShift,
                       greenShift);
  } else {
    // Any other layout is printed as raw maxes and shifts.
    plat::appendFormat(buffer, size, " rgb max %d,%d,%d shift %d,%d,%d", redMax, greenMax, blueMax,
                       redShift, greenShift, blueShift);
  }
  if (alphaMax != 0)
    plat::appendFormat(buffer, size, " alpha max %d shift %d", alphaMax, alphaShift);
}

bool PixelFormat::parse(const char* text) {
  if (!text) return false;
  // Anything not starting with pal is taken as true colour, and this is set before any check can
  // fail.
  trueColour = strncasecmp(text, "pal", 3) != 0;
  if (!trueColour) {
    // The digits after pal give the depth, so pal6 is depth 6 in 8 bpp; a missing number parses as
    // 0 and fails.
    const long n = std::strtol(text + 3, nullptr, 10);
    if (n < 3 || n > 8) return false;
    depth = static_cast<uint8_t>(n);
    bpp = 8;
    bigEndian = false;
    return true;
  }
  if (std::strlen(text) != 6) return false;
  const bool rgb = strncasecmp(text, "rgb", 3) == 0;
  if (!rgb && strncasecmp(text, "bgr", 3) != 0) return false;
  for (int i = 3; i < 6; i++) {
    if (text[i] < '1' || text[i] > '9') return false;
  }
  // For rgb565, a 5, b 6 and c 5 give depth 16, red max 31 at shift 11, green 63 at 5 and blue 31
  // at 0.
  const int a = text[3] - '0', b = text[4] - '0', c = text[5] - '0';
  depth = static_cast<uint8_t>(a + b + c);
  greenMax = static_cast<uint16_t>((1 << b) - 1);
  greenShift = static_cast<uint8_t>(c);
  const uint16_t outerMax = static_cast<uint16_t>((1 << a) - 1);
  const uint16_t innerMax = static_cast<uint16_t>((1 << c) - 1);
  if (rgb) {
    redMax = outerMax;
    blueMax = innerMax;
    redShift = static_cast<uint8_t>(c + b);
    blueShift = 0;
  } else {
    blueMax = outerMax;
    redMax = innerMax;
    blueShift = static_cast<uint8_t>(c + b);
    redShift = 0;
  }
  // No parsed format gets 24 bpp: depths 17 to 27 go to 32.
  bpp = depth <= 8 ? 8 : depth <= 16 ? 16 : 32;
  bigEndian = false;
  return true;
}

bool PixelFormat::convertToLittleEndian() {
  // 8-bit pixels have no byte order to convert.
  if (bpp == 8) {
    bigEndian = false;
    return true;
  }
  if (!bigEndian) return true;
  if ((redShift | greenShift | blueShift | alphaShift) % 8 != 0) return false;
  // Reversing the bytes moves a channel only when it lies within one byte;
  // a wider one would come apart.
  if (trueColour && (bitLength(redMax) > 8 || bitLength(greenMax) > 8 || bitLength(blueMax) > 8 ||
                     bitLength(alphaMax) > 8))
    return false;
  bigEndian = false;
  // Reversing the bytes moves a byte at shift s to bpp - 8 - s: in 32 bpp, red at 24 goes to 0 and
  // blue at 8 goes to 16.
  const int top = bpp - 8;
  redShift = static_cast<uint8_t>(top - redShift);
  greenShift = static_cast<uint8_t>(top - greenShift);
  blueShift = static_cast<uint8_t>(top - blueShift);
  // The alpha shift moves only when the channel exists, so an absent alpha keeps shift 0 rather
  // than becoming bpp - 8.
  if (alphaMax != 0) alphaShift = static_cast<uint8_t>(top - alphaShift);
  return true;
}

void PixelFormat::alignShiftsToBytes() {
  // outer refers to whichever of the red or blue shift sits above green; the other of the two
  // keeps its shift.
  uint8_t& outer = redShift < greenShift ? blueShift : redShift;
  int spare = bpp - depth;
  if (greenShift % 8 != 0) {
    const int d = 8 - greenShift % 8;
    greenShift = static_cast<uint8_t>(greenShift + d);
    outer = static_cast<uint8_t>(outer + d);
    spare -= d;
  }
  if (outer % 8 != 0) {
    const int d = 8 - outer % 8;
    outer = static_cast<uint8_t>(outer + d);
    spare -= d;
  }
  // For rgb565, green moves from 5 to 8 and red from 11 to 14, then red moves to 16; spare goes 0,
  // -3, -5, so bpp doubles to 32.
  if (spare < 0) bpp = static_cast<uint8_t>(bpp * 2);
}

const PixelFormat& PixelFormat::bigEndianRGBA32() {
  // The last two arguments are alpha shift, then alpha max, so alpha here is 255 in the low byte.
  static const PixelFormat pf(32, 32, true, true, 255, 255, 255, 24, 16, 8, 0, 255);
  return pf;
}

const PixelFormat& PixelFormat::littleEndianBGRA32() {
  static const PixelFormat pf(32, 32, false, true, 255, 255, 255, 16, 8, 0, 24, 255);
  return pf;
}

const PixelFormat& PixelFormat::colourMap8() {
  static const PixelFormat pf(8, 8, false, false, 0, 0, 0, 0, 0, 0, 0, 0);
  return pf;
}

const PixelFormat& PixelFormat::rgb222() {
  // The alpha arguments keep their defaults, so this format and the next four have no alpha.
  static const PixelFormat pf(8, 6, false, true, 3, 3, 3, 4, 2, 0);
  return pf;
}

const PixelFormat& PixelFormat::rgb555() {
  static const PixelFormat pf(16, 15, false, true, 31, 31, 31, 10, 5, 0);
  return pf;
}

const PixelFormat& PixelFormat::rgb565() {
  static const PixelFormat pf(16, 16, false, true, 31, 63, 31, 11, 5, 0);
  return pf;
}

const PixelFormat& PixelFormat::bgr888() {
  static const PixelFormat pf(32, 24, false, true, 255, 255, 255, 0, 8, 16);
  return pf;
}

const PixelFormat& PixelFormat::rgb888() {
  static const PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  return pf;
}

PixelFormatText::PixelFormatText(const PixelFormat& pf) {
  // print appends, so the buffer has to start as an empty string.
  text[0] = '\0';
  pf.print(text, sizeof(text));
}

}  // namespace rfb

// rfb::PixelFormat: how one pixel is laid out in memory and on the wire --
// its storage size, significant bits, byte order, and either the position
// and width of the red, green, blue and alpha channels (true colour) or the
// fact that the value indexes a colour map.
//
// A plain copyable value without locks. A channel's value is
// (pixel >> shift) & max; in a colour-map format the maxes and shifts carry
// no meaning. The predefined formats are built once, on first use from any
// thread, and live for the rest of the process.
#ifndef RFB_PIXELFORMAT_H
#define RFB_PIXELFORMAT_H

#include <cstddef>
#include <cstdint>

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {

class PixelFormat {
 public:
  // Size of the buffer print() fills; no text form comes near it.
  static constexpr size_t kTextSize = 128;
  // Bytes of the wire form.
  static constexpr size_t kWireSize = 16;

  // 8 bpp, depth 8, true colour, red 3 bits at 0, green 3 at 3, blue 2 at 6
  // ("bgr233"), no alpha.
  PixelFormat();
  // Note the order of the two alpha parameters: shift before max.
  PixelFormat(int bpp, int depth, bool bigEndian, bool trueColour, int redMax, int greenMax,
              int blueMax, int redShift, int greenShift, int blueShift, int alphaShift = 0,
              int alphaMax = 0);

  // Byte order is ignored for 8-bit pixels; colour-map formats compare only
  // bpp, depth, byte order and kind; true-colour formats also compare every
  // max and shift (the alpha shift even without alpha).
  bool operator==(const PixelFormat& other) const;
  bool operator!=(const PixelFormat& other) const { return !(*this == other); }

  // depth in 1..bpp, bpp one of 8, 16, 24, 32, and a colour-map depth of
  // 3..8. A true-colour format must also have every channel (alpha
  // included) inside the pixel: shift < bpp and shift + bit length of max
  // <= bpp, so that no code ever shifts a pixel value by more than its width.
  bool depthAndBppAreValid() const;

  // Replaces every field from the 16-byte wire form. The alpha fields are
  // kept only when alphaMax is nonzero and depth equals the total of the
  // channels' bits; otherwise both are cleared. A short stream throws
  // through the stream, with the fields read so far overwritten.
  void read(rdr::InStream& is);
  // Writes the 16-byte wire form, alpha fields as they are.
  void write(rdr::OutStream& os) const;

  // Appends the text form (e.g. "depth 16 (16 bpp) little-endian rgb565")
  // to a NUL-terminated buffer, cut to fit bufferSize (normally kTextSize).
  void print(char* buffer, size_t bufferSize) const;
  // Sets the format from a short name: "palN" (colour map of depth N, 3..8)
  // or "rgbABC"/"bgrABC" (digits 1..9, channel widths from the top down).
  // The prefix ignores case. trueColour is set from the prefix even when
  // parsing then fails; otherwise a failure changes nothing.
  bool parse(const char* text);

  // Rewrites a big-endian format as the equivalent little-endian one. False
  // (and no change) when a shift is not a multiple of 8 or a true-colour
  // channel is wider than a byte.
  bool convertToLittleEndian();
  // Moves the channels onto byte boundaries, doubling bpp when the pixel
  // runs out of spare bits. Maxes and depth are unchanged.
  void alignShiftsToBytes();

  static const PixelFormat& bigEndianRGBA32();
  static const PixelFormat& littleEndianBGRA32();
  static const PixelFormat& colourMap8();
  static const PixelFormat& rgb222();
  static const PixelFormat& rgb555();
  static const PixelFormat& rgb565();
  static const PixelFormat& bgr888();
  static const PixelFormat& rgb888();

  uint8_t bpp;
  uint8_t depth;
  bool bigEndian;
  bool trueColour;
  uint16_t redMax;
  uint16_t greenMax;
  uint16_t blueMax;
  uint16_t alphaMax;  // 0: no alpha channel
  uint8_t redShift;
  uint8_t greenShift;
  uint8_t blueShift;
  uint8_t alphaShift;
};

// Holds the text form of a format, for messages: PixelFormatText(pf).text.
struct PixelFormatText {
  explicit PixelFormatText(const PixelFormat& pf);
  char text[PixelFormat::kTextSize];
};

// Number of set bits of v.
int bitCount(uint32_t v);
// Number of bits up to and including the most significant set bit of v.
int bitLength(uint32_t v);

}  // namespace rfb

#endif  // RFB_PIXELFORMAT_H

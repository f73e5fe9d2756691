// The tile form shared by TRLE (16x16 tiles on the stream), ZRLE (64x64
// tiles inside a zlib stream) and JRLE's ZRLE segments: each tile raw,
// solid, packed palette, plain run-length or palette run-length, pixels in
// their compact form.
//
// One encoder per decoder the client keeps: the palette of the last palette
// tile is kept across tiles and rectangles, and the reuse sub-encodings 127
// and 129 refer to it. The automatic choice takes the smallest form and
// reuses the kept palette when a tile's palette equals it. Used by one
// thread.
#ifndef RFBSERVER_TRLEENCODER_H
#define RFBSERVER_TRLEENCODER_H

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "rfbserver/PixelFormat.h"
#include "rfbserver/WireBuffer.h"

namespace rfbserver {

enum class TrleTile {
  Auto,
  Raw,                  // 0
  Solid,                // 1
  PackedPalette,        // 2..126
  ReusedPackedPalette,  // 127
  PlainRle,             // 128
  PaletteRle,           // 130..255
  ReusedPaletteRle,     // 129
};

// Which 32-bit formats travel as 3-byte compact pixels. MaskFit: when the
// channel mask (alpha included, true-colour flag ignored) fits the low or
// the high three bytes; a colour-map format's index bits (its low depth
// bits) belong to the mask, so the byte holding the index is always kept.
// Published: only for true colour of depth 24 or less whose colour channels
// fit there. Both agree for the usual formats.
enum class CompactPixelRule { MaskFit, Published };

// How one pixel value travels inside TRLE/ZRLE tiles.
class CompactPixel {
 public:
  enum Variant { Bits8, Bits16, Bytes24Low, Bytes24High, Bits32 };
  // Throws std::invalid_argument for pixel sizes with no compact form.
  CompactPixel(const PixelFormat& pf, CompactPixelRule rule);
  // False for the pixel sizes with no compact form (24 bits).
  static bool exists(const PixelFormat& pf) { return pf.bpp == 8 || pf.bpp == 16 || pf.bpp == 32; }
  void append(WireBuffer& out, uint32_t v) const;
  // Writes v's size() bytes at dst.
  void put(uint8_t* dst, uint32_t v) const {
    switch (size_) {
      case 4:
        dst[3] = static_cast<uint8_t>(v >> shifts_[3]);
        [[fallthrough]];
      case 3:
        dst[2] = static_cast<uint8_t>(v >> shifts_[2]);
        [[fallthrough]];
      case 2:
        dst[1] = static_cast<uint8_t>(v >> shifts_[1]);
        [[fallthrough]];
      default:
        dst[0] = static_cast<uint8_t>(v >> shifts_[0]);
    }
  }
  // Writes the n values of v at dst, size() bytes each; returns the end.
  uint8_t* putAll(uint8_t* dst, const uint32_t* v, size_t n) const;
  int size() const { return size_; }
  Variant variant() const { return variant_; }
  const PixelFormat& format() const { return pf_; }

 private:
  const PixelFormat pf_;
  Variant variant_;
  int size_;
  // The shift of the value giving each byte, in wire order.
  std::array<int, 4> shifts_{};
};

// What the palette-edge mode sent, for tests that need to know it was used.
struct PaletteEdgeCounts {
  int reuseBeforePalette = 0;  // 127 or 129 while the client keeps no palette
  int indicesBeyondSize = 0;   // indices at or past the palette's size
  int wrappedIndices = 0;      // 8-bit indices of 128 or more (used modulo 128)
};

class TrleEncoder {
 public:
  explicit TrleEncoder(int tileSize);

  // The palette-edge mode, for automatically chosen tiles: while the
  // client keeps no palette, the first tiles go as 127 (raw pixels) and 129
  // (plain runs); palette tiles leave out colours the client still holds in
  // a slot past the new palette's end and point at that slot; and 8-bit
  // packed indices are sent with their top bit set on every other pixel.
  // Everything still decodes to the same picture.
  void setPaletteEdges(bool on) { paletteEdges_ = on; }
  const PaletteEdgeCounts& paletteEdgeCounts() const { return edgeCounts_; }

  // Appends the tiles of a w x h rectangle of pixel values (row-major).
  // kinds, when not empty, forces the tiles in order (cycled); a kind the
  // tile cannot take throws std::invalid_argument.
  void encodeRect(const std::vector<uint32_t>& pixels, int w, int h, const CompactPixel& cp,
                  const std::vector<TrleTile>& kinds, WireBuffer& out) {
    encodeRect(pixels.data(), w, h, cp, kinds, out);
  }
  void encodeRect(const uint32_t* pixels, int w, int h, const CompactPixel& cp,
                  const std::vector<TrleTile>& kinds, WireBuffer& out);

  // One tile of tw x th pixels with row stride `stride`.
  void encodeTile(const uint32_t* pixels, int stride, int tw, int th, const CompactPixel& cp,
                  TrleTile kind, WireBuffer& out);

  // The palette the client keeps (empty after raw tiles only).
  const std::vector<uint32_t>& keptPalette() const { return kept_; }

 private:
  // Records a palette sent in cp's format in the client's 128 slots.
  void writeSlots(const uint32_t* palette, size_t n, const CompactPixel& cp);
  // Starts a tile's palette: forgets the last tile's colours.
  void clearPalette();
  // The palette index of colour c, adding it while there are fewer than
  // 128; -1 when c is new and the palette is full.
  int paletteIndex(uint32_t c);
  // Its index, or -1 when it is not in the palette.
  int findInPalette(uint32_t c) const;

  const int tileSize_;
  // What one tile needs, kept from tile to tile so that a tile allocates
  // nothing: its runs in row-major order (pixel, end, palette index), each
  // pixel's index for packed tiles, and its palette in order of first
  // appearance with an open addressing table of the colours (an entry is
  // live when its stamp is the tile's).
  std::vector<uint32_t> runPixel_;
  std::vector<size_t> runEnd_;
  std::vector<uint8_t> runIndex_;
  std::vector<uint8_t> index_;
  std::array<uint32_t, 128> palette_{};
  size_t paletteSize_ = 0;
  static constexpr size_t kTableSize = 512;  // slotOf's range
  std::array<uint32_t, kTableSize> tableColour_{};
  std::array<uint8_t, kTableSize> tableIndex_{};
  std::array<uint32_t, kTableSize> tableStamp_{};
  uint32_t stamp_ = 0;

  std::vector<uint32_t> kept_;
  bool paletteEdges_ = false;
  PaletteEdgeCounts edgeCounts_;
  // What each of the client's palette slots holds, as far as this encoder
  // wrote it, and the format it was written in (a new format forgets them).
  std::array<std::optional<uint32_t>, 128> slots_;
  std::optional<PixelFormat> slotsFormat_;
};

// Appends a run length (at least 1) as its sequence of bytes.
void appendRunLength(WireBuffer& out, size_t length);

}  // namespace rfbserver

#endif  // RFBSERVER_TRLEENCODER_H

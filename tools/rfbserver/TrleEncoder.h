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
  int size() const { return size_; }
  Variant variant() const { return variant_; }
  const PixelFormat& format() const { return pf_; }

 private:
  const PixelFormat pf_;
  Variant variant_;
  int size_;
};

// What the palette-edge mode sent, for tests that need to know it was used.
struct PaletteEdgeCounts {
  int reuseBeforePalette = 0;  // 127 or 129 while the client keeps no palette
  int indicesBeyondSize = 0;   // indices at or past the palette's size
  int wrappedIndices = 0;      // 8-bit indices of 128 or more (used modulo 128)
};

class TrleEncoder {
 public:
  explicit TrleEncoder(int tileSize) : tileSize_(tileSize) {}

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
                  const std::vector<TrleTile>& kinds, WireBuffer& out);

  // One tile of tw x th pixels with row stride `stride`.
  void encodeTile(const uint32_t* pixels, int stride, int tw, int th, const CompactPixel& cp,
                  TrleTile kind, WireBuffer& out);

  // The palette the client keeps (empty after raw tiles only).
  const std::vector<uint32_t>& keptPalette() const { return kept_; }

 private:
  // Records a palette sent in cp's format in the client's 128 slots.
  void writeSlots(const std::vector<uint32_t>& palette, const CompactPixel& cp);

  const int tileSize_;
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

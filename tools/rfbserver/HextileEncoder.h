// Hextile (encoding 5): 16x16 tiles, each raw or a background with solid
// subrectangles, colours carried from tile to tile within one rectangle.
//
// The automatic choice per tile gives every sub-encoding a tile's content
// calls for: background alone (flag 2, or 0 when the background carries
// over), a background with one-colour subrectangles (2|4|8, foreground and
// background flags only when they change), coloured subrectangles (8|16)
// and raw (1) when that is smaller. After a raw tile both colours are sent
// again before use. Stateless between rectangles; safe from any thread.
#ifndef RFBSERVER_HEXTILEENCODER_H
#define RFBSERVER_HEXTILEENCODER_H

#include <cstdint>
#include <vector>

#include "rfbserver/PixelFormat.h"
#include "rfbserver/WireBuffer.h"

namespace rfbserver {

enum class HextileTile {
  Auto,
  Raw,       // flag 1 whatever the content
  Coloured,  // subrectangles each with its colour (16), even for two colours
};

class HextileEncoder {
 public:
  // Appends the tiles of a w x h rectangle of pixel values (row-major).
  // kinds, when not empty, forces the tiles in order (cycled).
  static void encode(const std::vector<uint32_t>& pixels, int w, int h, const PixelFormat& pf,
                     const std::vector<HextileTile>& kinds, WireBuffer& out);
};

// A subrectangle of same-coloured pixels found by the greedy cover that
// Hextile and RRE share: x, y relative to the area scanned.
struct SolidRun {
  int x, y, w, h;
  uint32_t pixel;
};

// Covers every pixel of the w x h area (row stride `stride`) that differs
// from background with solid rectangles, scanning rows top to bottom.
std::vector<SolidRun> coverWithRects(const uint32_t* pixels, int stride, int w, int h,
                                     uint32_t background);

// The most frequent pixel value (the first seen among equals).
uint32_t dominantPixel(const uint32_t* pixels, int stride, int w, int h);

}  // namespace rfbserver

#endif  // RFBSERVER_HEXTILEENCODER_H

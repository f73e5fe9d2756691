// rfbclient's interoperability picture: a deterministic desktop-like image
// with the content every encoding treats differently (smooth gradients,
// solid blocks that straddle 16-pixel tiles, one-pixel checkerboards, and
// text-like two-colour detail), and a two-colour cursor of known shape.
// Pure functions; safe from any thread.
#ifndef XPICTURE_TESTPICTURE_H
#define XPICTURE_TESTPICTURE_H

#include <cstdint>

#include "toolbase/RgbaImage.h"

namespace xpicture {

// The picture of the given size for `seed` (different seeds differ almost
// everywhere), opaque.
toolbase::RgbaImage testPicture(int width, int height, uint32_t seed);

// The cursor: kCursorSide square, its X bitmaps (source and mask, least
// significant bit first, rows of kCursorSide / 8 bytes), hotspot and
// colours, and the picture they make: the shape's bounding box (which
// holds the hotspot), transparent outside the mask.
constexpr int kCursorSide = 16;
constexpr int kCursorHotX = 1;
constexpr int kCursorHotY = 2;
constexpr uint8_t kCursorForeground[3] = {255, 0, 0};
constexpr uint8_t kCursorBackground[3] = {255, 255, 255};
void cursorBitmaps(uint8_t* source, uint8_t* mask);
toolbase::RgbaImage cursorPicture();

}  // namespace xpicture

#endif  // XPICTURE_TESTPICTURE_H

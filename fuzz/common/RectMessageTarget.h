// fuzz::rectMessageTarget: the body of the fuzz targets of the rectangle
// kinds the reader handles itself (CopyRect, the cursor and the cursor
// with alpha). The target writes a ServerInit and framebuffer update
// messages whose rectangles are of the target's encoding, around the
// fuzzer's rectangle data, and the real reader of the chosen dialect reads
// them (see ReaderRun.h) into a DrawingHandler, in fuzzer-chosen pieces.
//
// Input:
//   arrival plan (Arrivals)
//   U8 choices: bit 0 the 4.x dialect, bits 1-7 the connection's pixel
//      format (connectionFormat)
//   U8 frame width - 1, U8 frame height - 1
//   U8 rectangle count - 1 (modulo 4)
//   U8 largest 4.x frame the target writes - 1
//   per rectangle U8 x, y, w, h: its header's fields as sent
//   the data. Data of a fixed size (CopyRect's source, a cursor's pixels
//   and mask) is taken for each rectangle in turn; data of no fixed size
//   (a cursor with alpha: its inner encoding and that encoding's data)
//   follows the first rectangle's header directly (in 4.x inside that
//   rectangle's message, which the fuzzer's own frames go on and end).
//   Whatever is left is read as further server messages.
#ifndef FUZZ_COMMON_RECTMESSAGETARGET_H
#define FUZZ_COMMON_RECTMESSAGETARGET_H

#include <cstddef>
#include <cstdint>

#include "common/FuzzInput.h"

namespace fuzz {

int rectMessageTarget(int encoding, const uint8_t* data, size_t size);

// The input header of rectMessageTarget, for the seed generator.
struct RectSeedHeader {
  int x, y, w, h;
};
void writeRectMessageHeader(InputBuilder& out, uint8_t plan, bool v4, int format, int width,
                            int height, int maxFrame, const RectSeedHeader* rects, int count);

}  // namespace fuzz

#endif  // FUZZ_COMMON_RECTMESSAGETARGET_H

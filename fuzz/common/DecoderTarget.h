// fuzz::decoderTarget: the body of the fuzz targets of the pixel decoders.
// The decoder is the one the connection's reader makes for the encoding
// (rfb::DecoderRegistry::createDecoder) and draws through a DrawingHandler into a
// checked frame, decoding a few rectangles in turn so that what a decoder
// keeps between rectangles (zlib streams, palettes, the decompressor) is
// exercised too. The data arrives in fuzzer-chosen pieces.
//
// Input:
//   arrival plan (Arrivals)
//   U8 choices: bit 0 the 4.x dialect, bits 1-6 the connection's pixel
//      format (connectionFormat), bit 7 a handler that draws cheaply (its
//      own memory: decoders gather nothing they need not)
//   U8 frame width - 1, U8 frame height - 1
//   U8 rectangle count - 1 (modulo 4)
//   per rectangle U8 x, y, w, h, placed inside the frame as the reader
//      places them (x modulo the width, w modulo what is left, ...)
//   the rectangles' data, back to back. In the 4.x dialect each rectangle
//   is one framed message (U16 headers, bit 15 on the last frame), as a
//   rectangle message is after its header fields.
//
// Malformed data must end in the engine's exceptions; nothing may be drawn
// outside the frame.
#ifndef FUZZ_COMMON_DECODERTARGET_H
#define FUZZ_COMMON_DECODERTARGET_H

#include <cstddef>
#include <cstdint>

#include "common/FuzzInput.h"

namespace fuzz {

int decoderTarget(int encoding, const uint8_t* data, size_t size);

// The input header of decoderTarget, for the seed generator: rects are
// {x, y, w, h} as they should decode (inside width x height, at most 255
// each, width and height 1..256).
struct DecoderSeedRect {
  int x, y, w, h;
};
void writeDecoderHeader(InputBuilder& out, uint8_t plan, bool v4, int format, int width, int height,
                        const DecoderSeedRect* rects, int count);

}  // namespace fuzz

#endif  // FUZZ_COMMON_DECODERTARGET_H

// The drawing operations: fill, copy in, copy through a 1-bit mask, move
// within a buffer, and blend one buffer into another through a per-pixel
// operator with format conversion.
//
// Every operation clips to the destination buffer (and renderRect and
// copyRect also to their source) and never touches pixels outside. Pixel
// values and source pixels are in the destination's format and byte layout
// (see PixelBuffer.h); strides count pixels unless stated otherwise. No
// locks: the caller owns the buffers for the duration of the call.
#ifndef RFB_DRAWING_H
#define RFB_DRAWING_H

#include <cstdint>

#include "plat/Rect.h"
#include "rfb/pixels/Colour.h"
#include "rfb/pixels/PixelBuffer.h"

namespace rfb {

class FullFramePixelBuffer;

// A blend operator combines the source colour s into the destination colour
// *d, which it leaves holding the result.
typedef void (*BlendOperator)(const ColourWithAlpha& s, ColourWithAlpha* d);

// d = s.
void copyOperator(const ColourWithAlpha& s, ColourWithAlpha* d);
// Porter-Duff "over" for premultiplied colours: d = s + (255 - s.a) * d /
// 255, rounded, per channel; results are capped at 255.
void overOperator(const ColourWithAlpha& s, ColourWithAlpha* d);
// Straight colour from premultiplied s: d.c = (s.c * 255 + s.a / 2) / s.a
// capped at 255 (0 when s.a is 0), d.a = s.a.
void unpremultiplyOperator(const ColourWithAlpha& s, ColourWithAlpha* d);

// Fills r with `pixel`, stored as given (the caller supplies it in the
// buffer's byte order). Formats of other than 8, 16, 24 or 32 bits draw
// nothing.
void fillRect(WritablePixelBuffer& pb, const plat::Rect& r, uint32_t pixel);

// Copies pixels laid out for the whole of r, rows `srcStride` pixels apart
// (0: r's width), into the part of r inside the buffer.
void imageRect(WritablePixelBuffer& pb, const plat::Rect& r, const void* pixels, int srcStride = 0);
// The same into a buffer over plain memory (a frame, a decoder's most
// frequent draw), without a virtual call for the address.
void imageRect(FullFramePixelBuffer& pb, const plat::Rect& r, const void* pixels, int srcStride = 0);

// As imageRect, but writes only pixels whose mask bit is 1. The mask is most
// significant bit first, rows maskStride bytes apart (0: (width + 7) / 8),
// and the pixel at column x of r uses bit (x + maskBitOffset) of its row.
void maskRect(WritablePixelBuffer& pb, const plat::Rect& r, const void* pixels, const uint8_t* mask,
              int srcStride = 0, int maskStride = 0, int maskBitOffset = 0);

// Moves pixels within the buffer: each pixel of dest takes the value of the
// pixel `offset` before it (source = dest - offset). Only the part whose
// source and destination both lie inside the buffer is written; overlapping
// moves in any direction are safe.
void copyRect(WritablePixelBuffer& pb, const plat::Rect& dest, const plat::Point& offset);

// Blends the pixels of `src` starting at srcPoint into dstRect of `dst`
// through `op`, converting between the two formats (colour maps included).
// over with a source without alpha is a copy; a copy between equal formats
// is a plain pixel copy. Pixels of 8, 16, 24 and 32 bits are handled; other
// sizes draw nothing.
void renderRect(const PixelBuffer& src, const plat::Point& srcPoint, WritablePixelBuffer& dst,
                const plat::Rect& dstRect, BlendOperator op);

}  // namespace rfb

#endif  // RFB_DRAWING_H

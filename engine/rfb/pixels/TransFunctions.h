// The translate loops: convert a block of pixels from one format to another
// through the tables of TransTables.h. TransPixelBuffer picks one loop per
// pair of formats; this is the inner loop of every drawn rectangle.
//
// Every loop has the TranslateFunction signature. Strides count pixels; rows
// are `width` pixels; nothing is written when width or height is not
// positive. Pixels are read and written as PixelBuffer.h lays them out
// (24-bit: three bytes, least significant first, never swapped). Families,
// indexed [input size][output size] with sizes 8, 16, 24, 32 bits per pixel
// mapped to 0..3 (inputs start at 8 for the simple family, at 16 for the
// others):
//   transSimple    out = table[input value]               (8, 16 in)
//   transIndex     out = table[index], the index being the input value in
//                  its format's order masked to the depth (24-, 32-bit
//                  colour-map inputs, whose whole-pixel tables would be
//                  too large)
//   transRGB       out = red[r] | green[g] | blue[b] | output alpha bits
//   transRGBCube   out = cube[red[r] + green[g] + blue[b]]
//   transRGBShift  no table: each channel moved from its input position to
//                  its output position, for formats whose red, green and
//                  blue maxima match (exactly what transRGB gives for them)
// The RGB loops byte-swap a big-endian 16- or 32-bit input before taking
// channels apart; their tables (and the shift loop's result) already carry
// the output's byte order. The RGB and shift loops set the output's alpha
// channel to its maximum. Stateless; safe from any thread.
#ifndef RFB_TRANSFUNCTIONS_H
#define RFB_TRANSFUNCTIONS_H

#include "rfb/pixels/PixelFormat.h"

namespace rfb {

typedef void (*TranslateFunction)(const void* table, const PixelFormat& inPF, const void* inPixels,
                                  int inStride, const PixelFormat& outPF, void* outPixels,
                                  int outStride, int width, int height);

// Row of an output of `bpp` bits per pixel in the tables below; -1 for a
// size without loops.
inline int transSizeIndex(int bpp) {
  return bpp == 8 ? 0 : bpp == 16 ? 1 : bpp == 24 ? 2 : bpp == 32 ? 3 : -1;
}

extern const TranslateFunction transSimple[2][4];    // [8, 16][out]
extern const TranslateFunction transIndex[2][4];     // [24, 32][out]
extern const TranslateFunction transRGB[3][4];       // [16, 24, 32][out]
extern const TranslateFunction transRGBCube[3][4];   // [16, 24, 32][out]
extern const TranslateFunction transRGBShift[3][4];  // [16, 24, 32][out]

}  // namespace rfb

#endif  // RFB_TRANSFUNCTIONS_H

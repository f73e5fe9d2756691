// Translation tables: the lookup tables the translate loops of
// TransPixelBuffer read, and the conversions between pixel values and 8-bit
// colours they are built from.
//
// Three builders, each with one member per output size (8, 16, 24, 32 bits
// per pixel), picked inside by outPF.bpp:
//   initSimpleTables   one entry per possible input pixel value (8- and
//                      16-bit inputs), or per index of a 24- or 32-bit
//                      colour-map input
//   initRGBTables      per-channel tables into a true-colour output
//   initRGBCubeTables  per-channel tables into a colour-map output, followed
//                      by a cube table when a separate cube is given
// Entries are 8, 16, 32 and 32 bits wide for outputs of 8, 16, 24 and 32
// bits per pixel, already in the output's byte order: 16- and 32-bit values
// byte-swapped for a big-endian output; 24-bit values never (a 24-bit pixel
// is three bytes, least significant first, whatever the flag).
//
// Each builder allocates one new[] block of bytes (aligned for any entry
// width), frees *table with delete[] and stores the new block there. They
// run at table set-up only, never per pixel. Formats must pass
// depthAndBppAreValid(). No state, no locks.
#ifndef RFB_TRANSTABLES_H
#define RFB_TRANSTABLES_H

#include <cstddef>
#include <cstdint>

#include "rfb/pixels/Colour.h"
#include "rfb/pixels/ColourCube.h"
#include "rfb/pixels/ColourMap.h"
#include "rfb/pixels/PixelFormat.h"

namespace rfb {

// The colour of pixel value p (already in the machine's order). True colour:
// each channel (p >> shift) & max scaled to 0..255 as (v * 255 + max / 2) /
// max (0 for max 0), alpha 255 when the format has none. Colour map: the
// map's entry for p (black when there is no map or p is outside it), alpha
// 255.
ColourWithAlpha colourFromPixel(const PixelFormat& pf, const ColourMap* cm, uint32_t p);

// The pixel value for c. True colour: each component (clamped to 0..255)
// becomes (c * max + 127) / 255 and is shifted into place (alpha 0 when the
// format has none). Colour map: the map's nearest match (0 without a map).
uint32_t pixelFromColour(const PixelFormat& pf, const ColourMap* cm, const ColourWithAlpha& c);

// Bytes of one table entry for an output of `bpp` bits per pixel.
inline size_t transTableEntryBytes(int bpp) {
  return bpp == 8 ? 1 : bpp == 16 ? 2 : 4;
}

// For 8- and 16-bit inputs, 2^inPF.bpp entries indexed by the input pixel
// as read from memory in the machine's order; a colour-map pixel stands for
// the index in its low depth bits (in the format's own order). For 24- and
// 32-bit colour-map inputs, 2^inPF.depth entries indexed by that index
// itself (the transIndex loops take it out of the pixel). A true-colour
// input above 16 bits is a fatal check. inCM serves a colour-map input,
// outCM a colour-map output; limitPF (null for none, else true colour)
// quantises every component, alpha included, to its channel depths first.
void initSimpleTables(uint8_t** table, const PixelFormat& inPF, const ColourMap* inCM,
                      const PixelFormat& outPF, const ColourMap* outCM, const PixelFormat* limitPF);

// redMax + greenMax + blueMax + 3 entries (input maxima): the red, green and
// blue channel tables in that order, true colour to true colour. Converts
// straight from one channel range to the other, optionally through the
// limit format's channel ranges.
void initRGBTables(uint8_t** table, const PixelFormat& inPF, const PixelFormat& outPF,
                   const PixelFormat* limitPF);

// The channel tables of initRGBTables for a 16-bit true-colour input,
// folded into one whole-pixel table: 65,536 entries indexed by the input
// value as read from memory, entry i holding exactly what the channel loop
// writes for that value (channels through their tables, ORed, with the
// output's alpha at its maximum). One lookup per pixel for the channel
// conversion, at the memory cost of a whole-pixel table.
void initFoldedRGBTables(uint8_t** table, const PixelFormat& inPF, const PixelFormat& outPF,
                         const PixelFormat* limitPF);

// Fills inMax + 1 entries of one channel table, entries as wide as an
// output of outBpp bits per pixel needs: i scaled from 0..inMax to
// 0..outMax (rounded) and shifted by outShift, through 0..*limitMax first
// when limitMax is given; byte-swapped for a big-endian 16- or 32-bit
// output.
void initChannelTable(uint8_t* entries, int inMax, int outMax, int outShift, bool outBigEndian,
                      int outBpp, const uint16_t* limitMax);

// Channel tables of a true-colour input into a colour-map output whose map
// is cm. Each red, green and blue entry is the pixel value the orthogonal
// map (cube when given, else cm, which must then be orthogonal: a failed
// check stops the module) answers for the red-, green- or blue-only colour.
// Without a cube the entries are output pixels to be combined by OR, in the
// output's byte order. With a cube, cube->size() further entries follow:
// entry j is cm's nearest match for the colour of cube cell j, in the
// output's byte order; with the identity cube the three channel entries are
// cell offsets that sum to a cell index, which the cube entries turn into
// the output pixel.
void initRGBCubeTables(uint8_t** table, const PixelFormat& inPF, const PixelFormat& outPF,
                       const ColourMap* cm, const ColourCube* cube, const PixelFormat* limitPF);

}  // namespace rfb

#endif  // RFB_TRANSTABLES_H

// Per-pixel reference conversions, written straight from the colour
// formulas with no table, loop or shortcut of the engine's own, so that
// translation code can be checked against them pixel by pixel.
//
// Values are pixel values in the format's own order; readPixel/writePixel
// handle the memory layout (16/32 bits swapped for big-endian formats,
// 24 bits always least significant byte first).
#ifndef SUPPORT_PIXELS_PIXELREFERENCE_H
#define SUPPORT_PIXELS_PIXELREFERENCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "rfb/pixels/Colour.h"
#include "rfb/pixels/ColourMap.h"
#include "rfb/pixels/PixelFormat.h"

namespace pixref {

uint32_t readPixel(const rfb::PixelFormat& pf, const uint8_t* p);
void writePixel(const rfb::PixelFormat& pf, uint8_t* p, uint32_t v);

// Channel (v >> shift) & max scaled as (v * 255 + max / 2) / max (0 for max
// 0), alpha 255 without an alpha channel; colour-map formats look v up
// (black outside the map).
rfb::ColourWithAlpha colourOf(const rfb::PixelFormat& pf, const rfb::ColourMap* cm, uint32_t v);
// Component (c * max + 127) / 255 shifted into place; colour-map formats:
// for an orthogonal map (a colour cube) the cell each component rounds to,
// else the entry at the least squared distance, lowest index on ties.
uint32_t pixelOf(const rfb::PixelFormat& pf, const rfb::ColourMap* cm,
                 const rfb::ColourWithAlpha& c);
// The colour quantised to limit's channel depths and back.
rfb::ColourWithAlpha throughLimit(const rfb::PixelFormat& limit, const rfb::ColourWithAlpha& c);
// Straight channel-range conversion between two true-colour formats,
// optionally through the limit's ranges: each channel i of 0..inMax becomes
// (i * outMax + inMax / 2) / inMax; alpha at the output's maximum.
uint32_t channelConvert(const rfb::PixelFormat& in, const rfb::PixelFormat& out,
                        const rfb::PixelFormat* limit, uint32_t v);

// How a translating buffer takes pixels of `in` to `out`: unchanged, one
// whole-pixel conversion through 8-bit colours, straight channel-range
// conversion, or the colour cube of a colour-map output.
enum class Path { kPassThrough, kSimple, kChannel, kCube };

// The path the translation rules pick: channel conversion for true-colour
// inputs above 16 bits, and for 16 bits with economy.
Path translationPath(const rfb::PixelFormat& in, const rfb::PixelFormat& out, bool economy,
                     const rfb::PixelFormat* limit, bool outputMap);

// The output value for the input pixel at p along `path`; outMap is the
// colour map of a colour-map output (for kCube, the cube itself).
uint32_t translatedValue(Path path, const rfb::PixelFormat& in, const rfb::ColourMap* inMap,
                         const rfb::PixelFormat& out, const rfb::ColourMap* outMap,
                         const rfb::PixelFormat* limit, const uint8_t* p);

struct NamedFormat {
  std::string name;
  rfb::PixelFormat pf;
};

// Source formats: every size and byte order, colour maps of depths 5 to 8
// in every pixel size, alpha, odd channel widths.
std::vector<NamedFormat> sourceFormats();
// Destination formats: the application's 32-bit layouts, 16 and 24 bits,
// 8-bit true colour and colour maps of 8, 16 and 32 bits.
std::vector<NamedFormat> destinationFormats();
// Formats covering what PixelFormat::depthAndBppAreValid() accepts: every
// size and byte order, colour maps of every depth, and true-colour layouts
// with channels packed low or at the top above a smaller depth, alpha,
// one-bit and 16-bit channels, and no channels.
std::vector<NamedFormat> validFormatSweep();

}  // namespace pixref

#endif  // SUPPORT_PIXELS_PIXELREFERENCE_H

// rfb::ColourMap and rfb::ColourMapRW: turn the indices of a colour-map
// pixel format into colours, and colours into the nearest index.
//
// A pixel buffer points to the map that goes with its pixels without owning
// it (see PixelBuffer.h). Maps have no locks: they are used on the viewer
// thread only.
#ifndef RFB_COLOURMAP_H
#define RFB_COLOURMAP_H

#include <cstdint>

#include "rfb/pixels/Colour.h"

namespace rfb {

class ColourMap {
 public:
  virtual ~ColourMap() {}

  // Copies the colour of entry `index` to *out; an index outside the map
  // leaves *out unchanged.
  virtual void lookup(int index, Colour* out) const = 0;
  // Number of entries.
  virtual int size() const = 0;
  // The index of the entry nearest to c (squared distance over r, g, b; the
  // lowest index wins ties); 0 for an empty map. Components of c and of the
  // entries are clamped to 0..255 first. A colour cube answers the pixel
  // value of its nearest cell instead (see ColourCube.h).
  virtual int findNearest(const Colour& c) const;
  // True for maps whose entries form a regular red-green-blue grid (colour
  // cubes); translation code then treats the map as a ColourCube.
  virtual bool isOrthogonal() const { return false; }
};

class ColourMapRW : public ColourMap {
 public:
  // Stores c at `index`; an index outside the map is ignored.
  virtual void setColour(int index, const Colour& c) = 0;
  // Sets `count` entries from `first` on from 16-bit red, green, blue
  // triples, each component reduced to 8 bits with rounding (257 k -> k).
  virtual void setColours(int first, int count, const uint16_t* rgb);
  // Copies every entry of `other` into the same index of this map.
  virtual void copyFrom(const ColourMap& other);
};

// The 16-bit to 8-bit component reduction setColours uses.
constexpr int colourComponentFrom16(uint16_t v) {
  return (v + 127 - (v >> 8)) >> 8;
}

}  // namespace rfb

#endif  // RFB_COLOURMAP_H

// rfb::ColourCube: a colour map whose cells form a regular grid of red,
// green and blue levels; translation into colour-map output formats uses it.
//
// Cell (ri, gi, bi) is index (ri * nGreen + gi) * nBlue + bi (blue varies
// fastest). The cube owns a table of one pixel value per cell, initially the
// cell's own index. Not copyable; no locks: viewer thread only.
#ifndef RFB_COLOURCUBE_H
#define RFB_COLOURCUBE_H

#include <cstdint>

#include "rfb/pixels/ColourMap.h"

namespace rfb {

class ColourCube : public ColourMap {
 public:
  // No cells.
  ColourCube() {}
  // nr x ng x nb cells, each table entry set to its own index. Every count
  // must be at least 2 for lookup() to be meaningful; counts below 1, or a
  // product above 2^24 cells, throw plat::Exception.
  ColourCube(int nr, int ng, int nb);
  ~ColourCube() override;

  ColourCube(const ColourCube&) = delete;
  ColourCube& operator=(const ColourCube&) = delete;

  // The colour at the centre of each level, levels spread evenly over
  // 0..255; an index outside the cube leaves *out unchanged.
  void lookup(int index, Colour* out) const override;
  int size() const override { return nRed * nGreen * nBlue; }
  // The table value (a pixel value, not an index) of the cell nearest c,
  // its components clamped to 0..255.
  int findNearest(const Colour& c) const override;
  bool isOrthogonal() const override { return true; }

  // The table value of cell (ri, gi, bi); the caller keeps them in range.
  uint32_t& cell(int ri, int gi, int bi) { return table[(ri * nGreen + gi) * nBlue + bi]; }

  // Open to the translation code that builds cubes and fills their tables;
  // set only by the constructor otherwise.
  uint32_t* table = nullptr;  // owned; size() entries
  int nRed = 0;
  int nGreen = 0;
  int nBlue = 0;
};

}  // namespace rfb

#endif  // RFB_COLOURCUBE_H

/*
 * Default search and bulk-copy routines built only on each map's own lookup, size and setColour.
 * findNearest visits every entry by index, so its cost grows with size(). setColours and copyFrom
 * call setColour once per entry, so an index outside the target map is ignored.
 */
#include "rfb/pixels/ColourMap.h"

namespace rfb {

namespace {

int clampComponent(int v) {
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

}  // namespace

int ColourMap::findNearest(const Colour& c) const {
  const int r = clampComponent(c.r), g = clampComponent(c.g), b = clampComponent(c.b);
  const int n = size();
  int best = 0;
  int bestDistance = 0;
  for (int i = 0; i < n; i++) {
    Colour e;
    lookup(i, &e);
    // On 0..255 a squared distance stays below 2^18, and the first entry
    // starts the search however far it lies.
    const int dr = clampComponent(e.r) - r, dg = clampComponent(e.g) - g,
              db = clampComponent(e.b) - b;
    const int d = dr * dr + dg * dg + db * db;
    // i == 0 takes the first entry whatever its distance, and the strict < keeps the lowest index
    // on ties: if entries 2 and 5 are both at distance 9, the answer is 2.
    if (i == 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

void ColourMapRW::setColours(int first, int count, const uint16_t* rgb) {
  for (int i = 0; i < count; i++) {
    const uint16_t* v = rgb + 3 * static_cast<int64_t>(i);
    setColour(first + i, Colour(colourComponentFrom16(v[0]), colourComponentFrom16(v[1]),
                                colourComponentFrom16(v[2])));
  }
}

void ColourMapRW::copyFrom(const ColourMap& other) {
  Colour c;
  const int n = other.size();
  for (int i = 0; i < n; i++) {
    other.lookup(i, &c);
    setColour(i, c);
  }
}

}  // namespace rfb

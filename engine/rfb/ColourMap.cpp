/*
 * Matches colours against a map by squared RGB distance, and fills writable maps from 16-bit
 * triples or from another map.
 */
#include "rfb/ColourMap.h"

#include <climits>

namespace rfb {

int ColourMap::findNearest(const Colour& c) const {
  const int n = size();
  int best = 0;
  // Ties keep the lower index. An empty map, or one whose distances all reach INT_MAX, gives index
  // 0.
  int64_t bestDistance = INT_MAX;
  for (int i = 0; i < n; i++) {
    Colour e;
    lookup(i, &e);
    // 64-bit so that out-of-range components cannot overflow the sum.
    const int64_t dr = e.r - c.r, dg = e.g - c.g, db = e.b - c.b;
    const int64_t d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

void ColourMapRW::setColours(int first, int count, const uint16_t* rgb) {
  for (int i = 0; i < count; i++) {
    // Each colour takes three consecutive values, red, green and blue, offset with 64-bit
    // arithmetic.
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

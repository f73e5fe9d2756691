// The test server's forms of the formats fuzz targets draw in, for the
// seeds that the test server encodes.
#ifndef FUZZ_SEEDS_SERVERFORMATS_H
#define FUZZ_SEEDS_SERVERFORMATS_H

#include "rfbserver/PixelFormat.h"

namespace fuzz {

// The test server's form of fuzz::connectionFormat(i).
inline rfbserver::PixelFormat serverFormat(int i) {
  rfbserver::PixelFormat pf = rfbserver::PixelFormat::rgb888();
  switch (i) {
    case 0:
      return rfbserver::PixelFormat::colourMap8();
    case 1:
      return rfbserver::PixelFormat::rgb565(false);
    case 2:
      return rfbserver::PixelFormat::rgb565(true);
    case 3:
      pf.bpp = 24;
      return pf;
    case 4:
      return pf;
    default:
      pf.bigEndian = true;
      return pf;
  }
}

}  // namespace fuzz

#endif  // FUZZ_SEEDS_SERVERFORMATS_H

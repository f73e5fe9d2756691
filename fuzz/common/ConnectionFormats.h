// The pixel formats a connection draws in, as the viewer can ask the
// server for them: an 8-bit colour map, 16 bits in either byte order, 24
// bits, 32 bits little- and big-endian. Fuzz targets pick one by number.
#ifndef FUZZ_COMMON_CONNECTIONFORMATS_H
#define FUZZ_COMMON_CONNECTIONFORMATS_H

#include "rfb/pixels/PixelFormat.h"

namespace fuzz {

constexpr int kConnectionFormats = 6;

// Format `choice` modulo kConnectionFormats.
inline const rfb::PixelFormat& connectionFormat(int choice) {
  static const rfb::PixelFormat formats[kConnectionFormats] = {
      rfb::PixelFormat::colourMap8(),
      rfb::PixelFormat(16, 16, false, true, 31, 63, 31, 11, 5, 0),
      rfb::PixelFormat(16, 16, true, true, 31, 63, 31, 11, 5, 0),
      rfb::PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0),
      rfb::PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0),
      rfb::PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0),
  };
  return formats[(choice % kConnectionFormats + kConnectionFormats) % kConnectionFormats];
}

}  // namespace fuzz

#endif  // FUZZ_COMMON_CONNECTIONFORMATS_H

// Compresses an RGB region into one complete JPEG image (start-of-image to
// end-of-image marker), the payload of a JPEG rectangle and of a JRLE JPEG
// segment. The compression object is created once and reused. Used by one
// thread.
#ifndef RFBSERVER_JPEGCOMPRESSOR_H
#define RFBSERVER_JPEGCOMPRESSOR_H

#include <cstdint>
#include <memory>
#include <vector>

#include "rfbserver/Image.h"

namespace rfbserver {

struct JpegOptions {
  int quality = 90;         // 1..100
  bool fullChroma = false;  // 4:4:4 instead of the library's default subsampling
  bool grayscale = false;   // one component: for the client's error tests
};

class JpegCompressor {
 public:
  JpegCompressor();
  ~JpegCompressor();
  JpegCompressor(const JpegCompressor&) = delete;
  JpegCompressor& operator=(const JpegCompressor&) = delete;

  // The JPEG of r (inside image), alpha ignored. Throws std::runtime_error
  // with the library's message on failure.
  std::vector<uint8_t> compress(const Image& image, const Rect& r, const JpegOptions& options);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_JPEGCOMPRESSOR_H

// Test images and drivers shared by the JPEG and JRLE decoder tests.
//
// Images are made with the image library's compression side and decoded for
// reference by the library alone (fast integer DCT, RGB out), so a decoder's
// pixels can be compared exactly. decodeShaped runs a decode job as the
// harness's decodeWith does, but over a stream of a chosen buffer size and,
// optionally, inside one 4.x framed message cut into small frames.
#ifndef SUPPORT_RFB_JPEGTESTSUPPORT_H
#define SUPPORT_RFB_JPEGTESTSUPPORT_H

#include <cstdint>
#include <vector>

#include "support/rfb/DecoderHarness.h"

namespace jpegtest {

using support::Bytes;

struct JpegSpec {
  enum Kind { kColour, kGray, kCmyk };
  int width = 16;
  int height = 16;
  int quality = 75;
  Kind kind = kColour;
  bool progressive = false;
  bool fullChroma = false;  // 4:4:4 instead of the library's 4:2:0
  bool optimize = false;    // image-specific Huffman tables
  int restartRows = 0;      // a restart marker every this many MCU rows
  size_t appBytes = 0;      // an APP1 segment of this many bytes (at most 65533)
  uint32_t seed = 1;        // picks the picture
};

// Photo-like RGB pixels: gradients, edges and noise.
Bytes photoPixels(int width, int height, uint32_t seed);

// A complete JPEG image of the picture `spec` describes.
Bytes makeJpeg(const JpegSpec& spec);

// The library's own decode of a JPEG with the fast integer DCT: RGB rows.
// Fails the test (and answers empty) when the library fails.
Bytes referenceRgb(const Bytes& jpeg);

// payload as one 4.x framed message of frames of at most framePayload bytes.
Bytes frameMessage(const Bytes& payload, size_t framePayload);

struct StreamShape {
  size_t bufSize = 0;       // the stream's buffer (0: its default)
  size_t framePayload = 0;  // 0: a plain stream; else one framed message
};

// Decodes job.rects from job.data arriving as `plan` says (plan counts the
// bytes on the wire, frame headers included).
support::DecodeResult decodeShaped(const support::DecodeJob& job, const support::Plan& plan,
                                   const StreamShape& shape);

// Length of what decodeShaped puts on the wire for job.data.
size_t wireLength(const support::DecodeJob& job, const StreamShape& shape);

// Expects the pixels of a whole plain decode for every split of the wire
// (random splits of up to 1460 bytes above maxExhaustive bytes).
void expectSameForEverySplitShaped(const support::DecodeJob& job, const StreamShape& shape,
                                   size_t maxExhaustive = 3000);

}  // namespace jpegtest

#endif  // SUPPORT_RFB_JPEGTESTSUPPORT_H

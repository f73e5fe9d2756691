// Comparing a received picture with a reference, pixel for pixel, allowing
// for the precision of the pixel format it travelled in. A server reduces
// an 8-bit channel to a channel of maximum M either by rounding or by
// truncating; the client scales it back up. A pixel matches when, in every
// channel, the received value brought back to 0..M is one of the two
// reductions of the reference value. With M = 255 that is equality.
// Plain functions; safe from any thread.
#ifndef IMAGECOMPARE_IMAGECOMPARE_H
#define IMAGECOMPARE_IMAGECOMPARE_H

#include <cstdint>
#include <string>

#include "toolbase/RgbaImage.h"

namespace imagecompare {

struct CompareRule {
  // Channel maxima of the format the picture travelled in (red, green,
  // blue), each 1..255.
  int max[3] = {255, 255, 255};
  // Compare alpha exactly too, and colours only where alpha is not 0.
  bool alpha = false;
  // The picture shows the reference enlarged this many times in each
  // direction: each reference pixel stands for a square of that side.
  int scale = 1;
  // What a channel may differ by besides the format's precision (a
  // scaler's rounding).
  int tolerance = 0;
};

struct CompareResult {
  bool sameSize = true;
  int64_t differing = 0;
  // The first differing pixel, in reading order.
  int firstX = -1;
  int firstY = -1;
  uint8_t expected[4] = {0, 0, 0, 0};
  uint8_t got[4] = {0, 0, 0, 0};

  bool matches() const { return sameSize && differing == 0; }
  // One line: "identical (WxH)", "size differs: ...", or "N of M pixels
  // differ; first at x,y: expected #rrggbb, got #rrggbb" (x,y in the
  // picture; "identical" also when within the rule's tolerance).
  std::string describe(const toolbase::RgbaImage& expected, const toolbase::RgbaImage& got) const;
};

CompareResult compareImages(const toolbase::RgbaImage& expected, const toolbase::RgbaImage& got,
                            const CompareRule& rule);

// The reference as the page shows it in a w x h view (each 1 to 16384): the
// page's scaling arithmetic (toolbase::scaledReference) fitting it whole,
// centred between opaque black bars; the reference's alpha is ignored and
// every pixel comes out opaque. Compared with rule.scale 1, a painted view
// must equal it.
toolbase::RgbaImage scaledToView(const toolbase::RgbaImage& reference, int w, int h);

// "R,G,B" channel maxima, a format name ("rgb565", "bgr233", ...) or a
// single number for all three; false when it is none of these.
bool parseChannelMax(const std::string& text, CompareRule* rule);

}  // namespace imagecompare

#endif  // IMAGECOMPARE_IMAGECOMPARE_H

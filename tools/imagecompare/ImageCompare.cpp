/*
 * Compares a received RGBA picture with a reference, pixel by pixel. It allows for channels
 * reduced to fewer levels and for a received picture that is an integer multiple of the reference
 * size. compareImages counts the differing pixels and keeps the first one, which describe turns
 * into a line of text. scaledToView resizes a reference through toolbase::scaledReference, and
 * parseChannelMax fills a CompareRule's level counts.
 */
#include "imagecompare/ImageCompare.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "rfb/pixels/PixelFormat.h"
#include "toolbase/ScaledReference.h"

namespace imagecompare {

namespace {

bool channelMatches(int reference, int received, int max, int tolerance) {
  if (std::abs(reference - received) <= tolerance) return true;
  // Beyond the plain tolerance, a channel also passes when its level equals the reference rounded
  // or truncated to `max` levels. With max 31, reference 200 gives level 24 both ways, and
  // received 197 gives (6107 + 127) / 255 = 24, so it matches.
  const int gotLevel = (received * max + 127) / 255;
  const int rounded = (reference * max + 127) / 255;
  const int truncated = reference * max / 255;
  return gotLevel == rounded || gotLevel == truncated;
}

bool pixelMatches(const uint8_t* e, const uint8_t* g, const CompareRule& rule) {
  if (rule.alpha) {
    // When alpha is compared it must match exactly, and a pixel transparent in both matches
    // whatever its colour.
    if (e[3] != g[3]) return false;
    if (e[3] == 0) return true;
  }
  for (int c = 0; c < 3; c++)
    if (!channelMatches(e[c], g[c], rule.max[c], rule.tolerance)) return false;
  return true;
}

std::string colourText(const uint8_t* p, bool alpha) {
  char text[16];
  if (alpha)
    snprintf(text, sizeof(text), "#%02x%02x%02x/%02x", p[0], p[1], p[2], p[3]);
  else
    snprintf(text, sizeof(text), "#%02x%02x%02x", p[0], p[1], p[2]);
  return text;
}

}  // namespace

CompareResult compareImages(const toolbase::RgbaImage& expected, const toolbase::RgbaImage& got,
                            const CompareRule& rule) {
  CompareResult result;
  const int scale = rule.scale > 0 ? rule.scale : 1;
  // The received picture must be exactly `scale` times the reference in both directions; the
  // products are widened to 64 bits first.
  if (static_cast<int64_t>(expected.width) * scale != got.width ||
      static_cast<int64_t>(expected.height) * scale != got.height) {
    result.sameSize = false;
    return result;
  }
  for (int y = 0; y < got.height; y++) {
    for (int x = 0; x < got.width; x++) {
      // Each reference pixel covers a scale-by-scale block: at scale 2, received pixel (5, 3) is
      // checked against reference pixel (2, 1).
      const uint8_t* e = expected.at(x / scale, y / scale);
      const uint8_t* g = got.at(x, y);
      if (pixelMatches(e, g, rule)) continue;
      // Every mismatch is counted, but only the first in row order is kept for the message.
      if (result.differing++ == 0) {
        result.firstX = x;
        result.firstY = y;
        for (int c = 0; c < 4; c++) {
          result.expected[c] = e[c];
          result.got[c] = g[c];
        }
      }
    }
  }
  return result;
}

std::string CompareResult::describe(const toolbase::RgbaImage& expected,
                                    const toolbase::RgbaImage& got) const {
  std::ostringstream out;
  if (!sameSize) {
    out << "size differs: expected " << expected.width << "x" << expected.height << ", got "
        << got.width << "x" << got.height;
  } else if (differing == 0) {
    out << "identical (" << got.width << "x" << got.height << ")";
  } else {
    // Alpha appears in the text only when either of the first differing pixels is not fully
    // opaque.
    const bool alpha = this->expected[3] != 255 || this->got[3] != 255;
    out << differing << " of " << static_cast<int64_t>(got.width) * got.height
        << " pixels differ; first at " << firstX << "," << firstY << ": expected "
        << colourText(this->expected, alpha) << ", got " << colourText(this->got, alpha);
  }
  return out.str();
}

toolbase::RgbaImage scaledToView(const toolbase::RgbaImage& reference, int w, int h) {
  if (reference.width <= 0 || reference.height <= 0 || w <= 0 || h <= 0)
    throw std::invalid_argument("no picture to scale");
  // Words with the channels at shifts 16, 8 and 0, as the arithmetic takes them.
  std::vector<uint32_t> words(static_cast<size_t>(reference.width) * reference.height);
  for (int y = 0; y < reference.height; y++)
    for (int x = 0; x < reference.width; x++) {
      const uint8_t* p = reference.at(x, y);
      words[static_cast<size_t>(y) * reference.width + x] =
          uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
  const std::vector<uint32_t> scaled = toolbase::scaledReference(
      words.data(), reference.width, reference.height, reference.width, w, h, 0xff000000u);
  toolbase::RgbaImage view(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint32_t v = scaled[static_cast<size_t>(y) * w + x];
      uint8_t* p = view.at(x, y);
      p[0] = static_cast<uint8_t>(v >> 16);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v);
      p[3] = static_cast<uint8_t>(v >> 24);
    }
  return view;
}

bool parseChannelMax(const std::string& text, CompareRule* rule) {
  rfb::PixelFormat pf;
  // Text that parses as a true-colour pixel format supplies its three channel maxima, each of
  // which must lie between 1 and 255.
  if (pf.parse(text.c_str()) && pf.trueColour && pf.depthAndBppAreValid()) {
    const int maxes[3] = {pf.redMax, pf.greenMax, pf.blueMax};
    for (int c = 0; c < 3; c++) {
      if (maxes[c] < 1 || maxes[c] > 255) return false;
      rule->max[c] = maxes[c];
    }
    return true;
  }
  std::vector<int> values;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const long v = strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || v < 1 || v > 255) return false;
    values.push_back(static_cast<int>(v));
  }
  // Otherwise a single comma-list value applies to all channels, so "31" gives 31, 31, 31; any
  // count other than one or three fails.
  if (values.size() == 1) values.assign(3, values[0]);
  if (values.size() != 3) return false;
  for (int c = 0; c < 3; c++) rule->max[c] = values[c];
  return true;
}

}  // namespace imagecompare

/*
 * Derives the client-side expectations for colours sent by the test server. The constructor
 * snapshots the server's 256-entry colour map both as entries and as flattened red, green, blue
 * words, and loads those words into a client colour map. expected() and near() then turn a server
 * colour into the pixel a decoder should produce, exactly or within a tolerance.
 */
#include "support/pixels/ServerColours.h"

#include <cstdlib>

#include "support/pixels/PixelReference.h"

namespace support {

ServerColours::ServerColours(const rfbserver::PixelFormat& server)
    : server_(server), translator_(server_, &map_) {
  for (int i = 0; i < 256; i++) {
    const rfbserver::ColourMapEntry& e = map_.entry(i);
    entries_.push_back(e);
    // Three words per entry (red, green, blue), giving 768 words for setColours below.
    words_.insert(words_.end(), {e.r, e.g, e.b});
  }
  clientMap_.resize(256);
  clientMap_.setColours(0, 256, words_.data());
}

rfb::PixelFormat ServerColours::clientFormat(const rfbserver::PixelFormat& f) {
  return rfb::PixelFormat(f.bpp, f.depth, f.bigEndian, f.trueColour, f.redMax, f.greenMax,
                          f.blueMax, f.redShift, f.greenShift, f.blueShift);
}

uint32_t ServerColours::expected(uint32_t c, const rfb::PixelFormat& out,
                                 const rfb::ColourMap* inMap) const {
  const rfb::PixelFormat in = clientFormat(server_);
  uint8_t bytes[4] = {};
  // The server's pixel for c is laid out in memory as the client format reads it, then pushed
  // through the reference route; economy is assumed whenever the byte orders differ.
  pixref::writePixel(in, bytes, translator_.pixel(c));
  const pixref::Path path =
      pixref::translationPath(in, out, in.bigEndian != out.bigEndian, nullptr, false);
  return pixref::translatedValue(path, in, inMap, out, nullptr, nullptr, bytes);
}

bool ServerColours::near(uint32_t c, const rfb::PixelFormat& out, uint32_t got, int tolerance) {
  const uint32_t want = pixref::pixelOf(
      out, nullptr,
      rfb::ColourWithAlpha(rfbserver::redOf(c), rfbserver::greenOf(c), rfbserver::blueOf(c), 255));
  // Only the low 8 bits at each shift are compared, so out must have 8-bit channels.
  for (int shift : {out.redShift, out.greenShift, out.blueShift})
    if (std::abs(int((want >> shift) & 255) - int((got >> shift) & 255)) > tolerance) return false;
  return true;
}

rfbserver::Image testDesktop(int w, int h) {
  rfbserver::Image image(w, h);
  const uint32_t palette[8] = {rfbserver::rgb(255, 0, 0),  rfbserver::rgb(0, 255, 0),
                               rfbserver::rgb(0, 0, 255),  rfbserver::rgb(255, 255, 255),
                               rfbserver::rgb(0, 0, 0),    rfbserver::rgb(200, 100, 50),
                               rfbserver::rgb(30, 60, 90), rfbserver::rgb(128, 128, 0)};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      image.set(x, y,
                x < w / 2 ? rfbserver::rgb(x * 255 / w, y * 255 / h, (x + y) * 127 / (w + h))
                          : palette[(x / 3 + y / 2) % 8]);
  return image;
}

}  // namespace support

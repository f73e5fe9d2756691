// support::ServerColours: what the client must draw for the independent
// test server's colours, for checking decoded rectangles pixel by pixel.
// It holds one server pixel format with the server's colour map (its
// default 3-3-2 cube) and the translator the server encodes with, and
// answers the application pixel the client's translation must give for a
// server colour (exactly), or whether a lossy pixel is near enough.
//
// Also: the server format as the client reads it, and a desktop image that
// exercises both lossy and exact encoders.
#ifndef SUPPORT_PIXELS_SERVERCOLOURS_H
#define SUPPORT_PIXELS_SERVERCOLOURS_H

#include <cstdint>
#include <vector>

#include "rfb/pixels/ColourMap.h"
#include "rfb/pixels/ManagedColourMap.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfbserver/Image.h"
#include "rfbserver/PixelFormat.h"

namespace support {

class ServerColours {
 public:
  explicit ServerColours(const rfbserver::PixelFormat& server);

  ServerColours(const ServerColours&) = delete;
  ServerColours& operator=(const ServerColours&) = delete;

  // The server's format as the client reads it from ServerInit.
  static rfb::PixelFormat clientFormat(const rfbserver::PixelFormat& f);

  const rfbserver::PixelFormat& serverFormat() const { return server_; }
  const rfbserver::ColourMap& map() const { return map_; }
  const rfbserver::PixelTranslator& translator() const { return translator_; }
  // The server's map as SetColourMapEntries carries it from entry 0, and as
  // the client holds it after.
  const std::vector<rfbserver::ColourMapEntry>& entries() const { return entries_; }
  const std::vector<uint16_t>& words() const { return words_; }
  const rfb::ColourMap* clientMap() const { return &clientMap_; }

  // The pixel of format `out` the client must draw for server colour `c`
  // sent in the server's format, translated through `inMap` (the client's
  // copy of the server's colour map).
  uint32_t expected(uint32_t c, const rfb::PixelFormat& out, const rfb::ColourMap* inMap) const;
  // Whether pixel `got` of `out` (8-bit channels) is within `tolerance` of
  // colour `c` on each of red, green and blue: lossy data is decoded to
  // colours and drawn without the server's format.
  static bool near(uint32_t c, const rfb::PixelFormat& out, uint32_t got, int tolerance);

 private:
  const rfbserver::PixelFormat server_;
  rfbserver::ColourMap map_;
  const rfbserver::PixelTranslator translator_;
  std::vector<rfbserver::ColourMapEntry> entries_;
  std::vector<uint16_t> words_;
  rfb::ManagedColourMap clientMap_;
};

// A `w` x `h` desktop: smooth gradients on the left half (the lossy
// encoders' part), eight colours in small blocks on the right.
rfbserver::Image testDesktop(int w, int h);

}  // namespace support

#endif  // SUPPORT_PIXELS_SERVERCOLOURS_H

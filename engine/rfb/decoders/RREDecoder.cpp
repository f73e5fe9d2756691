#include "rfb/decoders/RREDecoder.h"

#include <cstddef>

#include "rdr/InStream.h"
#include "rfb/Exceptions.h"
#include "rfb/pixels/PixelAccess.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/RenderingHandler.h"

namespace rfb {

namespace {

uint32_t loadU16(const uint8_t* p) {
  return (uint32_t(p[0]) << 8) | p[1];
}

uint32_t loadU32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

Decoder* RREDecoder::create(DecoderContext*) {
  return new RREDecoder;
}

bool RREDecoder::readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                          const PixelFormat& pf) {
  switch (pf.bpp) {
    case 8:
      return decode<1>(r, is, handler);
    case 16:
      return decode<2>(r, is, handler);
    case 32:
      return decode<4>(r, is, handler);
    default:
      throw ProtocolError("unsupported bits per pixel");
  }
}

// Input that has not arrived is found without waiting, so running short
// costs no exception; the stream is then back at its checkpoint.
template <int N>
bool RREDecoder::decode(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler) {
  if (left_ == 0) {
    uint8_t header[4 + N];
    if (is->avail() < sizeof(header) && !is->check(false, sizeof(header))) return false;
    const uint8_t* p = is->readBytes(header, sizeof(header));
    const uint32_t count = loadU32(p);
    const uint32_t background = pixel::load<N>(p + 4);
    if (!r.isEmpty()) handler->fillRect(r, background);
    is->setCheckpoint();
    left_ = count;
  }

  // Subrectangles are taken in runs of as many as lie whole in the buffer,
  // and committed after each run: every one of them is drawn before the
  // next read, so none can be lost to a rewind.
  const int width = r.width();
  const int height = r.height();
  constexpr size_t kItem = N + 8;
  uint8_t item[kItem];
  while (left_ > 0) {
    size_t n = left_;
    const uint8_t* p = is->readItems(item, kItem, &n);
    if (!p) return false;
    for (size_t i = 0; i < n; ++i, p += kItem) {
      const uint32_t colour = pixel::load<N>(p);
      const int x = static_cast<int>(loadU16(p + N));
      const int y = static_cast<int>(loadU16(p + N + 2));
      const int w = static_cast<int>(loadU16(p + N + 4));
      const int h = static_cast<int>(loadU16(p + N + 6));
      // Each field is below 2^16, so the sums fit an int.
      if (x + w > width || y + h > height) {
        left_ = 0;
        throw ProtocolError("RRE subrectangle %d,%d %dx%d outside its %dx%d rectangle", x, y, w, h,
                            width < 0 ? 0 : width, height < 0 ? 0 : height);
      }
      if (w > 0 && h > 0)
        handler->fillRect(plat::Rect::fromXYWH(r.tl.x + x, r.tl.y + y, w, h), colour);
    }
    left_ -= static_cast<uint32_t>(n);
    is->setCheckpoint();
  }
  return true;
}

}  // namespace rfb

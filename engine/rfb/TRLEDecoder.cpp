#include "rfb/TRLEDecoder.h"

#include <algorithm>
#include <cstring>

#include "rdr/InStream.h"
#include "rfb/CMsgHandler.h"
#include "rfb/CMsgReader.h"
#include "rfb/Exceptions.h"
#include "rfb/PixelFormat.h"
#include "rfb/RenderingHandler.h"

// Pixel values are built with shifts as the little-endian reading of their
// wire bytes, which is also how they are stored in the tile buffer.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "tile pixels assume a little-endian host");

namespace rfb {

namespace {

uint32_t load32(const uint8_t* b) {
  uint32_t v;
  memcpy(&v, b, 4);
  return v;
}

// One struct per compact pixel form: the tile buffer's pixel type, the
// bytes a pixel takes in the tile data, and how those become a pixel.
struct Pixel8 {
  typedef uint8_t Pixel;
  static constexpr size_t kBytes = 1;
  static Pixel load(const uint8_t* b) { return b[0]; }
};
struct Pixel16 {
  typedef uint16_t Pixel;
  static constexpr size_t kBytes = 2;
  static Pixel load(const uint8_t* b) {
    Pixel v;
    memcpy(&v, b, 2);
    return v;
  }
};
struct Pixel24A {  // the wire's first three bytes; the fourth is zero
  typedef uint32_t Pixel;
  static constexpr size_t kBytes = 3;
  static Pixel load(const uint8_t* b) {
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16);
  }
  // From four readable bytes, the fourth not part of the pixel.
  static Pixel loadWide(const uint8_t* b) { return load32(b) & 0xFFFFFF; }
};
struct Pixel24B {  // the wire's last three bytes; the first is zero
  typedef uint32_t Pixel;
  static constexpr size_t kBytes = 3;
  static Pixel load(const uint8_t* b) {
    return (uint32_t(b[0]) << 8) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 24);
  }
  static Pixel loadWide(const uint8_t* b) { return load32(b) << 8; }
};
struct Pixel32 {
  typedef uint32_t Pixel;
  static constexpr size_t kBytes = 4;
  static Pixel load(const uint8_t* b) { return load32(b); }
};

uint32_t channelMask(unsigned max, unsigned shift) {
  return shift >= 32 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(max) << shift);
}

}  // namespace

// The stream's window held in locals for the byte loops. When it runs dry it
// asks the stream for more without waiting; a stream with nothing more has
// already rewound to the tile's checkpoint, and the caller gives up.
class TRLEDecoder::TileInput {
 public:
  explicit TileInput(rdr::InStream* is) : is_(is) { reload(); }

  size_t avail() const { return static_cast<size_t>(end - p); }

  // Makes at least one byte, ideally n, readable at p; false when the stream
  // has none now.
  bool more(size_t n) {
    is_->advanceTo(p);
    if (!is_->check(false, n)) return false;
    reload();
    return true;
  }

  bool readU8(uint8_t* b) {
    if (__builtin_expect(p == end, 0) && !more(1)) return false;
    *b = *p++;
    return true;
  }

  // n (at most 4) contiguous bytes: in place, or gathered into tmp when they
  // straddle the end of the window. Null when the stream ran short.
  const uint8_t* read(uint8_t* tmp, size_t n) {
    if (__builtin_expect(avail() < n, 0)) {
      if (!more(n)) return nullptr;
      if (avail() < n) {
        for (size_t i = 0; i < n; ++i)
          if (!readU8(&tmp[i])) return nullptr;
        return tmp;
      }
    }
    const uint8_t* b = p;
    p += n;
    return b;
  }

  // A run length (1 plus its bytes; 255 means another byte follows) into
  // *length. Throws once the run passes the `left` pixels left in the tile,
  // so a hostile run of 255s is not read to its end.
  bool readRunLength(size_t left, size_t* length) {
    size_t run = 1;
    uint8_t byte;
    do {
      if (!readU8(&byte)) return false;
      run += byte;
      if (run > left) throw ProtocolError("bad xrle data");
    } while (byte == 255);
    *length = run;
    return true;
  }

  // Consumes what was read and makes it the stream's checkpoint.
  void commit() {
    is_->advanceTo(p);
    is_->setCheckpoint();
    reload();
  }

  const uint8_t* p;
  const uint8_t* end;

 private:
  void reload() {
    p = is_->cursor();
    end = is_->end();
  }

  rdr::InStream* const is_;
};

TRLEDecoder::TRLEDecoder(CMsgReader* reader, int tileSize)
    : tileSize_(tileSize),
      reader_(reader),
      tileBuf_(nullptr),
      inProgress_(false),
      palette_(),
      paletteSize_(0) {}

TRLEDecoder::PixelVariant TRLEDecoder::pixelVariant(const PixelFormat& pf, bool version4) {
  switch (pf.bpp) {
    case 8:
      return kPixel8;
    case 16:
      return kPixel16;
    case 32:
      break;
    default:
      throw ProtocolError("TRLE/ZRLE: unsupported bits per pixel %d", pf.bpp);
  }
  uint32_t mask = channelMask(pf.redMax, pf.redShift) | channelMask(pf.greenMax, pf.greenShift) |
                  channelMask(pf.blueMax, pf.blueShift);
  if (version4) {
    mask |= channelMask(pf.alphaMax, pf.alphaShift);
    // A colour map's index lives in the low byte whatever the maxes say.
    if (!pf.trueColour) mask |= 0xFF;
  } else if (!pf.trueColour || pf.depth > 24) {
    return kPixel32;
  }
  const bool lowFit = (mask & 0xFF000000u) == 0;
  const bool highFit = (mask & 0xFFu) == 0;
  if ((lowFit && !pf.bigEndian) || (highFit && pf.bigEndian)) return kPixel24A;
  if (lowFit || highFit) return kPixel24B;
  return kPixel32;
}

TRLEDecoder::PixelVariant TRLEDecoder::variantFor(const PixelFormat& pf) const {
  return pixelVariant(pf, reader_->getHandler()->cp.isVersion4OrLater());
}

bool TRLEDecoder::readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                           const PixelFormat& pf) {
  return readTiles(r, is, handler, variantFor(pf));
}

bool TRLEDecoder::readTiles(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                            PixelVariant v) {
  switch (v) {
    case kPixel8:
      return readTilesAs<Pixel8>(r, is, handler);
    case kPixel16:
      return readTilesAs<Pixel16>(r, is, handler);
    case kPixel24A:
      return readTilesAs<Pixel24A>(r, is, handler);
    case kPixel24B:
      return readTilesAs<Pixel24B>(r, is, handler);
    case kPixel32:
      break;
  }
  return readTilesAs<Pixel32>(r, is, handler);
}

template <class V>
bool TRLEDecoder::readTilesAs(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler) {
  // Fetched on every call: the buffer may have moved since the last one.
  tileBuf_ = reader_->getImageBuf(sizeof(typename V::Pixel), tileSize_ * tileSize_);
  if (!inProgress_) {
    tile_.tl = r.tl;
    inProgress_ = true;
  }
  TileInput in(is);
  for (; tile_.tl.y < r.br.y; tile_.tl.y += tileSize_, tile_.tl.x = r.tl.x) {
    tile_.br.y = std::min(tile_.tl.y + tileSize_, r.br.y);
    for (; tile_.tl.x < r.br.x; tile_.tl.x += tileSize_) {
      tile_.br.x = std::min(tile_.tl.x + tileSize_, r.br.x);
      if (!readTile<V>(in, tile_, handler)) return false;
      in.commit();
    }
  }
  inProgress_ = false;
  return true;
}

template <class V>
bool TRLEDecoder::readTile(TileInput& in, const plat::Rect& tile, RenderingHandler* handler) {
  typedef typename V::Pixel Pixel;
  const size_t width = static_cast<size_t>(tile.width());
  const size_t pixels = width * static_cast<size_t>(tile.height());
  Pixel* const buf = static_cast<Pixel*>(tileBuf_);
  uint8_t tmp[4];

  uint8_t sub;
  if (!in.readU8(&sub)) return false;
  int size;
  if (sub == 127 || sub == 129) {
    size = paletteSize_;
    if (size == 0) throw ProtocolError("bad xrle sub-encoding %d: no palette to reuse", sub);
  } else {
    size = sub & 0x7F;
    for (int i = 0; i < size; ++i) {
      const uint8_t* b = in.read(tmp, V::kBytes);
      if (!b) return false;
      palette_[i] = V::load(b);
    }
  }

  if (size == 1) {
    handler->fillRect(tile, static_cast<Pixel>(palette_[0]));
    paletteSize_ = 1;
    return true;
  }
  if (sub == 0) return readRawTile<V>(in, tile, handler);

  Pixel* out = buf;
  Pixel* const stop = buf + pixels;
  if (sub == 128) {
    while (out < stop) {
      const uint8_t* b = in.read(tmp, V::kBytes);
      if (!b) return false;
      const Pixel pixel = V::load(b);
      size_t run;
      if (!in.readRunLength(static_cast<size_t>(stop - out), &run)) return false;
      std::fill_n(out, run, pixel);
      out += run;
    }
    handler->imageRect(tile, buf);
    return true;
  }

  // Palette tiles; the palette is copied in the pixel type (a format change
  // may have left wider values in it).
  Pixel pal[128];
  for (int i = 0; i < size; ++i) pal[i] = static_cast<Pixel>(palette_[i]);
  const unsigned limit = static_cast<unsigned>(size);

  if (sub < 128) {
    // Packed indices, most significant bits first; each row starts a byte.
    const int bits = size <= 2 ? 1 : size <= 4 ? 2 : size <= 16 ? 4 : 8;
    const unsigned mask = (1u << bits) - 1;
    for (Pixel* row = buf; row < stop; row += width) {
      Pixel* const rowEnd = row + width;
      for (Pixel* px = row; px < rowEnd;) {
        uint8_t byte;
        if (!in.readU8(&byte)) return false;
        for (int shift = 8 - bits; shift >= 0 && px < rowEnd; shift -= bits) {
          const unsigned index = (byte >> shift) & mask;
          if (index >= limit)
            throw ProtocolError("bad xrle palette index %u (palette of %d)", index, size);
          *px++ = pal[index];
        }
      }
    }
  } else {
    while (out < stop) {
      uint8_t byte;
      if (!in.readU8(&byte)) return false;
      const unsigned index = byte & 0x7F;
      if (index >= limit)
        throw ProtocolError("bad xrle palette index %u (palette of %d)", index, size);
      if (byte < 128) {
        *out++ = pal[index];
        continue;
      }
      size_t run;
      if (!in.readRunLength(static_cast<size_t>(stop - out), &run)) return false;
      std::fill_n(out, run, pal[index]);
      out += run;
    }
  }
  handler->imageRect(tile, buf);
  paletteSize_ = size;
  return true;
}

template <class V>
bool TRLEDecoder::readRawTile(TileInput& in, const plat::Rect& tile, RenderingHandler* handler) {
  typedef typename V::Pixel Pixel;
  const size_t pixels = static_cast<size_t>(tile.width()) * static_cast<size_t>(tile.height());
  Pixel* const buf = static_cast<Pixel*>(tileBuf_);

  if constexpr (V::kBytes == sizeof(Pixel)) {
    // Wire bytes are the tile buffer's bytes: draw in place when the whole
    // tile is in the window, else copy it piece by piece.
    const size_t bytes = pixels * V::kBytes;
    if (in.avail() < bytes && !in.more(bytes)) return false;
    if (in.avail() >= bytes) {
      handler->imageRect(tile, in.p);
      in.p += bytes;
      return true;
    }
    uint8_t* out = reinterpret_cast<uint8_t*>(buf);
    for (size_t left = bytes; left > 0;) {
      if (in.p == in.end && !in.more(left)) return false;
      const size_t n = std::min(left, in.avail());
      memcpy(out, in.p, n);
      in.p += n;
      out += n;
      left -= n;
    }
    handler->imageRect(tile, buf);
    return true;
  } else {
    return readWidenedTile<V>(in, tile, handler);
  }
}

template <class V>
bool TRLEDecoder::readWidenedTile(TileInput& in, const plat::Rect& tile,
                                  RenderingHandler* handler) {
  typedef typename V::Pixel Pixel;
  const size_t pixels = static_cast<size_t>(tile.width()) * static_cast<size_t>(tile.height());
  Pixel* const buf = static_cast<Pixel*>(tileBuf_);
  // 3-byte pixels, widened.
  Pixel* out = buf;
  Pixel* const stop = buf + pixels;
  while (out < stop) {
    const size_t whole = std::min(static_cast<size_t>(stop - out), in.avail() / V::kBytes);
    if (whole == 0) {
      uint8_t tmp[4];
      const uint8_t* b = in.read(tmp, V::kBytes);
      if (!b) return false;
      *out++ = V::load(b);
      continue;
    }
    const uint8_t* b = in.p;
    // All but the window's last pixel may read one byte beyond themselves.
    const size_t wide = in.avail() >= whole * V::kBytes + 1 ? whole : whole - 1;
    for (size_t i = 0; i < wide; ++i, b += V::kBytes) out[i] = V::loadWide(b);
    for (size_t i = wide; i < whole; ++i, b += V::kBytes) out[i] = V::load(b);
    out += whole;
    in.p = b;
  }
  handler->imageRect(tile, buf);
  return true;
}

}  // namespace rfb

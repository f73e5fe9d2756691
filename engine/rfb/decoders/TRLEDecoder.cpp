#include "rfb/decoders/TRLEDecoder.h"

#include <algorithm>
#include <cstring>

#include "rdr/InStream.h"
#include "rfb/Exceptions.h"
#include "rfb/decoders/DecoderContext.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/RenderingHandler.h"
#include "rfb/pixels/SimdLevel.h"
#include "rfb/pixels/TransKernels.h"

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
  static constexpr bool kHigh = false;
  static Pixel load(const uint8_t* b) {
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16);
  }
  // Four pixels from twelve bytes.
  static void load4(const uint8_t* b, Pixel* out) {
    const uint32_t w0 = load32(b), w1 = load32(b + 4), w2 = load32(b + 8);
    out[0] = w0 & 0xFFFFFF;
    out[1] = (w0 >> 24) | ((w1 << 8) & 0xFFFF00);
    out[2] = (w1 >> 16) | ((w2 << 16) & 0xFF0000);
    out[3] = w2 >> 8;
  }
};
struct Pixel24B {  // the wire's last three bytes; the first is zero
  typedef uint32_t Pixel;
  static constexpr size_t kBytes = 3;
  static constexpr bool kHigh = true;
  static Pixel load(const uint8_t* b) {
    return (uint32_t(b[0]) << 8) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 24);
  }
  static void load4(const uint8_t* b, Pixel* out) {
    const uint32_t w0 = load32(b), w1 = load32(b + 4), w2 = load32(b + 8);
    out[0] = w0 << 8;
    out[1] = (w0 >> 24 << 8) | (w1 << 16);
    out[2] = (w1 >> 16 << 8) | (w2 << 24);
    out[3] = w2 & 0xFFFFFF00;
  }
};
struct Pixel32 {
  typedef uint32_t Pixel;
  static constexpr size_t kBytes = 4;
  static Pixel load(const uint8_t* b) { return load32(b); }
};

// The byte moves that widen 3-byte pixels into the tile buffer's 4-byte
// ones: into bytes 0-2 (24A) or 1-3 (24B), the other byte zero. Shared and
// never changed once made.
const TransKernelArgs& widening(bool high) {
  static const TransKernelArgs* const args = [] {
    static TransKernelArgs made[2];
    const int8_t from[2][4] = {{0, 1, 2, -1}, {-1, 0, 1, 2}};
    for (int i = 0; i < 2; ++i) memcpy(made[i].from, from[i], sizeof(made[i].from));
    return made;
  }();
  return args[high ? 1 : 0];
}

uint32_t channelMask(unsigned max, unsigned shift) {
  return shift >= 32 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(max) << shift);
}

}  // namespace

// Inline throughout: the tile loops keep the window's pointers in
// registers, which they could not once the object's address left them.
#define TRLE_INLINE inline __attribute__((always_inline))

// The stream's window held in locals for the byte loops of one tile. When
// it runs dry it asks the stream for more without waiting; a stream with
// nothing more has rewound to `mark`, and the tile gives up. The mark is
// the tile's start until a run loop moves it to the run it is at: what
// came before it is then committed, so the tile resumes there instead of
// being decoded again from its start.
class TRLEDecoder::TileInput {
 public:
  TRLE_INLINE explicit TileInput(rdr::InStream* is) : is_(is) {
    reload();
    mark = committed_ = p;
  }

  TRLE_INLINE size_t avail() const { return static_cast<size_t>(end - p); }

  // Makes at least one byte, ideally n, readable at p; false when the stream
  // has none now.
  TRLE_INLINE bool more(size_t n) {
    const size_t sinceMark = static_cast<size_t>(p - mark);
    if (mark != committed_) {
      is_->advanceTo(mark);
      is_->setCheckpoint();
    }
    is_->advanceTo(p);
    if (!is_->check(false, n)) return false;
    reload();
    // The window may have moved; the bytes from the mark on are kept.
    mark = committed_ = p - sinceMark;
    return true;
  }

  TRLE_INLINE bool readU8(uint8_t* b) {
    if (__builtin_expect(p == end, 0) && !more(1)) return false;
    *b = *p++;
    return true;
  }

  // n (at most 4) contiguous bytes: in place, or gathered into tmp when they
  // straddle the end of the window. Null when the stream ran short.
  TRLE_INLINE const uint8_t* read(uint8_t* tmp, size_t n) {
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
  TRLE_INLINE bool readRunLength(size_t left, size_t* length) {
    size_t run = 1;
    uint8_t byte;
    do {
      if (!readU8(&byte)) return false;
      run += byte;
      if (__builtin_expect(run > left, 0)) throw ProtocolError("bad xrle data");
    } while (byte == 255);
    *length = run;
    return true;
  }

  // Consumes what was read and makes it the stream's checkpoint.
  TRLE_INLINE void commit() {
    is_->advanceTo(p);
    is_->setCheckpoint();
  }

  const uint8_t* p;
  const uint8_t* end;
  const uint8_t* mark;  // where a rewind comes back to

 private:
  TRLE_INLINE void reload() {
    p = is_->cursor();
    end = is_->end();
  }

  rdr::InStream* const is_;
  const uint8_t* committed_;  // the mark last committed, or the tile's start
};

namespace {

// Pixels of room the tile buffer has past a full tile, for fillRun.
constexpr int kRunSlack = 3;

// Fills a run of the tile buffer. Short runs, the common case, take four
// stores whatever their length: the buffer has kRunSlack pixels of room past
// the tile, and what lands beyond the run is overwritten by what follows.
template <class Pixel>
TRLE_INLINE Pixel* fillRun(Pixel* out, size_t run, Pixel pixel) {
  if (run <= 4) {
    out[0] = pixel;
    out[1] = pixel;
    out[2] = pixel;
    out[3] = pixel;
    return out + run;
  }
  return std::fill_n(out, run, pixel);
}

// Rows of packed indices of kBits each, most significant first, every row
// starting a byte. An index picks its slot modulo 128 whatever the palette's
// size: every slot holds some pixel.
template <int kBits, class Input, class Pixel>
TRLE_INLINE bool readPackedRows(Input& in, Pixel* px, size_t width, size_t height,
                                const uint32_t* pal) {
  constexpr int kPerByte = 8 / kBits;
  constexpr unsigned kMask = (1u << kBits) - 1;
  const size_t wholeBytes = width / kPerByte;
  const int tail = static_cast<int>(width % kPerByte);
  // Indices of 1 and 2 bits: the pixels of each of the 16 nibbles, looked
  // up at once, two lookups a byte instead of one a pixel.
  constexpr int kPerNibble = kBits < 4 ? 4 / kBits : 1;
  Pixel nibbles[kBits < 4 ? 16 : 1][kPerNibble];
  if constexpr (kBits < 4) {
    for (unsigned n = 0; n < 16; ++n)
      for (int k = 0; k < kPerNibble; ++k)
        nibbles[n][k] = static_cast<Pixel>(pal[(n >> (4 - kBits * (k + 1))) & kMask]);
  }
  for (size_t y = 0; y < height; ++y) {
    for (size_t i = 0; i < wholeBytes; ++i) {
      uint8_t b;
      if (!in.readU8(&b)) return false;
      if constexpr (kBits < 4) {
        memcpy(px, nibbles[b >> 4], sizeof(nibbles[0]));
        memcpy(px + kPerNibble, nibbles[b & 15], sizeof(nibbles[0]));
      } else {
        for (int k = 0; k < kPerByte; ++k)
          px[k] = static_cast<Pixel>(pal[(b >> (8 - kBits * (k + 1))) & kMask & 0x7F]);
      }
      px += kPerByte;
    }
    if (tail) {
      uint8_t b;
      if (!in.readU8(&b)) return false;
      for (int k = 0; k < tail; ++k)
        px[k] = static_cast<Pixel>(pal[(b >> (8 - kBits * (k + 1))) & kMask & 0x7F]);
      px += tail;
    }
  }
  return true;
}

}  // namespace

TRLEDecoder::TRLEDecoder(DecoderContext* context, int tileSize)
    : tileSize_(tileSize),
      context_(context),
      tileBuf_(nullptr),
      inProgress_(false),
      resumeAt_(kNoResume),
      resumeSub_(0),
      resumeSize_(0),
      palette_(),
      paletteSize_(0),
      widen_(nullptr),
      widenArgs_(nullptr) {}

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
  return pixelVariant(pf, context_->isVersion4OrLater());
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
  tileBuf_ = context_->getImageBuf(sizeof(typename V::Pixel), tileSize_ * tileSize_ + kRunSlack);
  // Chosen on every call too: the active SIMD level may have changed.
  widen_ = nullptr;
  if constexpr (V::kBytes == 3) {
    const TransKernelArgs& args = widening(V::kHigh);
    widenArgs_ = &args;
    widen_ = transkernel::expand24To32(activeSimdLevel(), args);
  }
  if (!inProgress_) {
    tile_.tl = r.tl;
    inProgress_ = true;
    resumeAt_ = kNoResume;
  }
  for (; tile_.tl.y < r.br.y; tile_.tl.y += tileSize_, tile_.tl.x = r.tl.x) {
    tile_.br.y = std::min(tile_.tl.y + tileSize_, r.br.y);
    for (; tile_.tl.x < r.br.x; tile_.tl.x += tileSize_) {
      tile_.br.x = std::min(tile_.tl.x + tileSize_, r.br.x);
      TileInput in(is);
      if (!readTile<V>(in, tile_, handler)) return false;
      in.commit();
      resumeAt_ = kNoResume;
    }
  }
  inProgress_ = false;
  return true;
}

template <class V>
TRLE_INLINE bool TRLEDecoder::readTile(TileInput& in, const plat::Rect& tile,
                                       RenderingHandler* handler) {
  typedef typename V::Pixel Pixel;
  const size_t width = static_cast<size_t>(tile.width());
  const size_t height = static_cast<size_t>(tile.height());
  Pixel* const buf = static_cast<Pixel*>(tileBuf_);
  Pixel* const stop = buf + width * height;
  uint8_t tmp[4];

  uint8_t sub;
  int size;
  size_t from = 0;  // pixels already decoded by an earlier call
  if (resumeAt_ != kNoResume) {
    // A run tile part-way: its sub-encoding and palette were read.
    sub = resumeSub_;
    size = resumeSize_;
    from = resumeAt_;
  } else if (!in.readU8(&sub)) {
    return false;
  } else if (sub == 127 || sub == 129) {
    // 127 and 129 reuse the kept palette; with none kept (size 0) they are
    // raw pixels and plain runs.
    size = paletteSize_;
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

  if (size == 0 && sub < 128) return readRaw<V>(in, tile, handler);

  if (size == 0) {
    for (Pixel* out = buf + from; out < stop;) {
      in.mark = in.p;
      const uint8_t* b = in.read(tmp, V::kBytes);
      if (!b) return suspend(sub, size, out - buf);
      const Pixel pixel = V::load(b);
      size_t run;
      if (!in.readRunLength(static_cast<size_t>(stop - out), &run))
        return suspend(sub, size, out - buf);
      out = fillRun(out, run, pixel);
    }
    handler->imageRect(tile, buf);
    return true;
  }

  // Palette tiles. Entries are narrowed to the pixel type as they are used
  // (a format change may have left wider values in the slots).
  const uint32_t* const pal = palette_;
  if (sub < 128) {
    // Its size is known: when it has not all arrived, stop before decoding
    // any of it (the tile is decoded again from its start later).
    const int bits = size <= 2 ? 1 : size <= 4 ? 2 : size <= 16 ? 4 : 8;
    const size_t bytes = height * ((width * static_cast<size_t>(bits) + 7) / 8);
    if (in.avail() < bytes && !in.more(bytes)) return false;
    bool complete;
    switch (bits) {
      case 1:
        complete = readPackedRows<1>(in, buf, width, height, pal);
        break;
      case 2:
        complete = readPackedRows<2>(in, buf, width, height, pal);
        break;
      case 4:
        complete = readPackedRows<4>(in, buf, width, height, pal);
        break;
      default:
        complete = readPackedRows<8>(in, buf, width, height, pal);
        break;
    }
    if (!complete) return false;
  } else {
    for (Pixel* out = buf + from; out < stop;) {
      in.mark = in.p;
      uint8_t byte;
      if (!in.readU8(&byte)) return suspend(sub, size, out - buf);
      const Pixel pixel = static_cast<Pixel>(pal[byte & 0x7F]);
      if (byte < 128) {
        *out++ = pixel;
        continue;
      }
      size_t run;
      if (!in.readRunLength(static_cast<size_t>(stop - out), &run))
        return suspend(sub, size, out - buf);
      out = fillRun(out, run, pixel);
    }
  }
  handler->imageRect(tile, buf);
  paletteSize_ = size;
  return true;
}

bool TRLEDecoder::suspend(uint8_t sub, int size, ptrdiff_t decoded) {
  resumeSub_ = sub;
  resumeSize_ = size;
  resumeAt_ = static_cast<size_t>(decoded);
  return false;
}

template <class V>
TRLE_INLINE bool TRLEDecoder::readRaw(TileInput& in, const plat::Rect& tile,
                                      RenderingHandler* handler) {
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
  } else {
    // 3-byte pixels, widened as many at a time as the window holds: by the
    // translation's vector loop, else four at a time from three 4-byte loads.
    if (in.avail() < pixels * 3 && !in.more(pixels * 3)) return false;
    Pixel* out = buf;
    Pixel* const stop = buf + pixels;
    while (out < stop) {
      size_t whole = std::min(static_cast<size_t>(stop - out), in.avail() / 3);
      if (whole == 0) {
        uint8_t tmp[4];
        const uint8_t* b = in.read(tmp, 3);
        if (!b) return false;
        *out++ = V::load(b);
        continue;
      }
      const uint8_t* b = in.p;
      if (widen_) {
        static const PixelFormat unused;  // the loop knows its formats from its args
        const int n = static_cast<int>(whole);
        widen_(widenArgs_, unused, b, n, unused, out, n, n, 1);
        in.p = b + 3 * whole;
        out += whole;
        continue;
      }
      for (; whole >= 4; whole -= 4, b += 12, out += 4) V::load4(b, out);
      for (; whole > 0; --whole, b += 3) *out++ = V::load(b);
      in.p = b;
    }
  }
  handler->imageRect(tile, buf);
  return true;
}

}  // namespace rfb

#include "rfb/decoders/HextileDecoder.h"

#include <algorithm>
#include <cstddef>

#include "rdr/InStream.h"
#include "rfb/Exceptions.h"
#include "rfb/decoders/DecoderContext.h"
#include "rfb/pixels/PixelAccess.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/RenderingHandler.h"

namespace rfb {

namespace {

enum SubencodingBits {
  kRaw = 1,
  kBackgroundSpecified = 2,
  kForegroundSpecified = 4,
  kAnySubrects = 8,
  kSubrectsColoured = 16,
};

constexpr int kTileSize = 16;
constexpr int kMaxSubrects = 255;

template <int N>
struct PixelType;
template <>
struct PixelType<1> {
  typedef uint8_t type;
};
template <>
struct PixelType<2> {
  typedef uint16_t type;
};
template <>
struct PixelType<4> {
  typedef uint32_t type;
};

// Where a unit's bytes are: wholly in the stream's window, not all arrived
// yet, or arrived but split by the end of the window (a frame boundary of
// the 4.x dialect).
enum Availability { kInWindow, kNotYet, kSplit };

// Asks for n bytes from the cursor without waiting. kNotYet leaves the
// stream back at its checkpoint.
Availability fetch(rdr::InStream* is, size_t n) {
  if (is->avail() >= n) return kInWindow;
  if (!is->check(false, n)) return kNotYet;
  return is->avail() >= n ? kInWindow : kSplit;
}

size_t headerLength(unsigned flags, int bytesPerPixel) {
  if (flags & kRaw) return 1;
  return 1 + ((flags & kBackgroundSpecified) ? bytesPerPixel : 0) +
         ((flags & kForegroundSpecified) ? bytesPerPixel : 0) + ((flags & kAnySubrects) ? 1 : 0);
}

// Bytes after the header: the pixels of a raw tile, or the subrectangles.
size_t bodyLength(const uint8_t* header, size_t headerBytes, int tw, int th, int bytesPerPixel) {
  const unsigned flags = header[0];
  if (flags & kRaw) return static_cast<size_t>(tw) * th * bytesPerPixel;
  if (!(flags & kAnySubrects)) return 0;
  return header[headerBytes - 1] * ((flags & kSubrectsColoured) ? bytesPerPixel + 2u : 2u);
}

// The largest tile: a header with both colours and 255 coloured
// subrectangles, or a raw tile.
constexpr size_t kMaxTileBytes = 1 + 4 + 4 + 1 + kMaxSubrects * (4 + 2);
static_assert(kMaxTileBytes >= 1 + kTileSize * kTileSize * 4, "raw tile must fit");

}  // namespace

HextileDecoder::HextileDecoder(DecoderContext* context) : context_(context) {}

Decoder* HextileDecoder::create(DecoderContext* context) {
  return new HextileDecoder(context);
}

bool HextileDecoder::readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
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

// Each tile is first made whole and contiguous: in place when it lies in the
// stream's window (the common case, found without waiting or throwing),
// otherwise gathered with waiting reads into a scratch copy. Then it is
// decoded from memory with no further checks on the stream.
template <int N>
bool HextileDecoder::decode(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler) {
  typedef typename PixelType<N>::type Pixel;
  if (r.isEmpty()) return true;
  // The buffer is made of 32-bit words, so it is aligned for any pixel.
  Pixel* const tile =
      static_cast<Pixel*>(context_->getImageBuf(N, kTileSize * kTileSize, 0, nullptr));
  if (!inRect_) {
    inRect_ = true;
    tileX_ = r.tl.x;
    tileY_ = r.tl.y;
    background_ = 0;
    foreground_ = 0;
  }

  uint8_t scratch[kMaxTileBytes];
  for (; tileY_ < r.br.y; tileY_ += kTileSize, tileX_ = r.tl.x) {
    const int th = std::min(kTileSize, r.br.y - tileY_);
    for (; tileX_ < r.br.x; tileX_ += kTileSize) {
      const int tw = std::min(kTileSize, r.br.x - tileX_);

      const uint8_t* data = nullptr;
      Availability where = fetch(is, 1);
      if (where == kNotYet) return false;
      if (where == kInWindow) {
        const size_t header = headerLength(is->cursor()[0], N);
        where = fetch(is, header);
        if (where == kNotYet) return false;
        if (where == kInWindow) {
          const size_t length = header + bodyLength(is->cursor(), header, tw, th, N);
          where = fetch(is, length);
          if (where == kNotYet) return false;
          if (where == kInWindow) {
            data = is->cursor();
            is->advanceTo(data + length);
          }
        }
      }
      if (!data) {
        // Split by the window's end: gather it, waiting (and throwing
        // BlockException, rewound to the tile's start) for what is missing.
        is->readBytesInto(scratch, 1);
        const size_t header = headerLength(scratch[0], N);
        is->readBytesInto(scratch + 1, header - 1);
        is->readBytesInto(scratch + header, bodyLength(scratch, header, tw, th, N));
        data = scratch;
      }

      // Colours change in locals and are kept only once the tile is drawn,
      // so a tile read again after a shortage starts from the same ones.
      uint32_t background = background_;
      uint32_t foreground = foreground_;
      const plat::Rect tileRect(tileX_, tileY_, tileX_ + tw, tileY_ + th);
      const unsigned flags = *data++;
      if (flags & kRaw) {
        handler->imageRect(tileRect, data);
      } else {
        if (flags & kBackgroundSpecified) {
          background = pixel::load<N>(data);
          data += N;
        }
        if (flags & kForegroundSpecified) {
          foreground = pixel::load<N>(data);
          data += N;
        }
        const unsigned count = (flags & kAnySubrects) ? *data++ : 0;
        if (count == 0) {
          handler->fillRect(tileRect, background);
        } else {
          const bool coloured = flags & kSubrectsColoured;
          std::fill_n(tile, tw * th, static_cast<Pixel>(background));
          for (unsigned i = 0; i < count; ++i) {
            if (coloured) {
              foreground = pixel::load<N>(data);
              data += N;
            }
            const int x = data[0] >> 4;
            const int y = data[0] & 15;
            const int w = (data[1] >> 4) + 1;
            const int h = (data[1] & 15) + 1;
            data += 2;
            if (x + w > tw || y + h > th) {
              inRect_ = false;
              throw ProtocolError("bad hextile data");
            }
            Pixel* row = tile + y * tw + x;
            for (int j = 0; j < h; ++j, row += tw)
              std::fill_n(row, w, static_cast<Pixel>(foreground));
          }
          handler->imageRect(tileRect, tile);
        }
      }
      is->setCheckpoint();
      background_ = background;
      foreground_ = foreground;
    }
  }
  inRect_ = false;
  return true;
}

}  // namespace rfb

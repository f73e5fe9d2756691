/*
 * Encodes one rectangle of an Image in a chosen pixel encoding, translating colours through a
 * PixelTranslator and appending the wire bytes to a WireBuffer. encode dispatches per encoding.
 * TRLE, ZRLE and JRLE each use their own TRLE tile encoder, and zlib, ZRLE and JRLE each use their
 * own deflater member. startZrle and finishZrle split ZRLE in two, so the queued tiles are
 * deflated between the calls. The cursor methods build their payloads from the same parts, and
 * scratch buffers such as pixels_ and plain_ are reused from call to call.
 */
#include "rfbserver/RectEncoder.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace rfbserver {

bool encoding::isPixelEncoding(int32_t e) {
  switch (e) {
    case kRaw:
    case kRRE:
    case kHextile:
    case kZlib:
    case kTRLE:
    case kZRLE:
    case kJPEG:
    case kJRLE:
      return true;
    default:
      return false;
  }
}

// TRLE, ZRLE and JRLE write compact pixels, so they need a CompactPixel form of pf; every other
// encoding carries any format.
bool encoding::carries(int32_t e, const PixelFormat& pf) {
  return CompactPixel::exists(pf) || (e != kTRLE && e != kZRLE && e != kJRLE);
}

RectEncoder::RectEncoder(CompactPixelRule rule) : rule_(rule) {}

void RectEncoder::setDeflateThreads(int threads) {
  // The same thread count goes to all three deflaters.
  for (Deflater* d : {&zlib_, &zrle_, &jrle_}) d->setThreads(threads);
}

namespace {

// Appends what deflate(bytes) appends to out's bytes, after its length when
// lengthField says so.
template <typename Deflate>
void appendDeflated(bool lengthField, WireBuffer& out, Deflate deflate) {
  // The length field is written as a placeholder and patched with the count deflate returns, while
  // deflate appends straight onto out's byte vector. For example, 100 compressed bytes make the
  // four bytes at at read 100.
  const size_t at = out.size();
  if (lengthField) out.u32(0);
  const size_t n = deflate(out.bytes());
  if (lengthField) out.patchU32(at, static_cast<uint32_t>(n));
}

}  // namespace

void RectEncoder::appendCompressed(Deflater& deflater, const WireBuffer& plain, bool lengthField,
                                   WireBuffer& out) {
  appendDeflated(lengthField, out, [&](std::vector<uint8_t>& bytes) {
    return deflater.compress(plain.bytes().data(), plain.size(), bytes);
  });
}

void RectEncoder::zrleTiles(const Image& image, const Rect& r, const PixelTranslator& tr,
                            const EncodeOptions& options, WireBuffer& tiles) {
  zrleTiles_.encodeRect(pixelsOf(image, r, tr), r.w, r.h, CompactPixel(tr.format(), rule_),
                        options.trleTiles, tiles);
}

const std::vector<uint32_t>& RectEncoder::pixelsOf(const Image& image, const Rect& r,
                                                   const PixelTranslator& tr) {
  // pixels_ is reused, so the returned reference holds only until the next pixelsOf call.
  tr.pixels(image, r, pixels_);
  return pixels_;
}

void RectEncoder::encode(int32_t e, const Image& image, const Rect& r, const PixelTranslator& tr,
                         const EncodeOptions& options, WireBuffer& out) {
  if (!image.contains(r)) throw std::invalid_argument("rectangle outside the source image");
  const PixelFormat& pf = tr.format();
  // Palette-edge options are set on all three TRLE encoders on every call, so each rectangle uses
  // the options it is given.
  for (TrleEncoder* t : {&trle_, &zrleTiles_, &jrleTiles_})
    t->setPaletteEdges(options.paletteEdges);
  switch (e) {
    case encoding::kRaw:
    case encoding::kZlib: {
      // Raw sends the translated pixels as they are, while zlib deflates the same bytes with a U32
      // length only outside the framed dialect.
      WireBuffer plain;
      for (uint32_t p : tr.pixels(image, r)) appendPixel(plain, pf, p);
      if (e == encoding::kRaw)
        out.append(plain.bytes());
      else
        appendCompressed(zlib_, plain, !framed_, out);
      return;
    }
    case encoding::kRRE:
      encodeRRE(tr.pixels(image, r), r, pf, out);
      return;
    case encoding::kHextile:
      HextileEncoder::encode(tr.pixels(image, r), r.w, r.h, pf, options.hextileTiles, out);
      return;
    case encoding::kTRLE:
      trle_.encodeRect(pixelsOf(image, r, tr), r.w, r.h, CompactPixel(pf, rule_), options.trleTiles,
                       out);
      return;
    case encoding::kZRLE:
      // plain_ is reused, so it is cleared first; ZRLE tiles go through zrle_, a separate deflater
      // from zlib_ and jrle_.
      plain_.clear();
      zrleTiles(image, r, tr, options, plain_);
      appendCompressed(zrle_, plain_, !framed_, out);
      return;
    case encoding::kJPEG:
      out.append(jpeg_.compress(image, r, options.jpeg));
      return;
    case encoding::kJRLE:
      encodeJrle(image, r, tr, options, out);
      return;
    default:
      throw std::invalid_argument("not a pixel encoding: " + std::to_string(e));
  }
}

void RectEncoder::startZrle(const Image& image, const Rect& r, const PixelTranslator& tr,
                            const EncodeOptions& options) {
  if (!image.contains(r)) throw std::invalid_argument("rectangle outside the source image");
  zrleTiles_.setPaletteEdges(options.paletteEdges);
  WireBuffer tiles;
  // Buffers handed back by finishZrle are reused here and keep their capacity.
  if (!spareTiles_.empty()) {
    tiles = std::move(spareTiles_.back());
    spareTiles_.pop_back();
    tiles.clear();
  }
  zrleTiles(image, r, tr, options, tiles);
  // Moving a buffer keeps its bytes where the threads read them.
  startedTiles_.push_back(std::move(tiles));
  const WireBuffer& held = startedTiles_.back();
  // The deflater is given a pointer into held, so the buffer must stay in startedTiles_ until
  // finishZrle.
  zrle_.queue(held.bytes().data(), held.size());
}

void RectEncoder::finishZrle(WireBuffer& out) {
  // Each finish pairs with an earlier start, and finishing with none outstanding is a logic error.
  if (startedTiles_.empty()) throw std::logic_error("no ZRLE rectangle started");
  appendDeflated(!framed_, out, [this](std::vector<uint8_t>& bytes) { return zrle_.take(bytes); });
  // Started buffers are released oldest first, in start order, and kept as spares.
  spareTiles_.push_back(std::move(startedTiles_.front()));
  startedTiles_.pop_front();
}

PaletteEdgeCounts RectEncoder::paletteEdgeCounts() const {
  // Sums the counters of the three TRLE encoders.
  PaletteEdgeCounts sum;
  for (const TrleEncoder* t : {&trle_, &zrleTiles_, &jrleTiles_}) {
    sum.reuseBeforePalette += t->paletteEdgeCounts().reuseBeforePalette;
    sum.indicesBeyondSize += t->paletteEdgeCounts().indicesBeyondSize;
    sum.wrappedIndices += t->paletteEdgeCounts().wrappedIndices;
  }
  return sum;
}

void RectEncoder::encodeRRE(const std::vector<uint32_t>& px, const Rect& r, const PixelFormat& pf,
                            WireBuffer& out) {
  // An empty rectangle still gets a header: zero subrectangles and a background pixel of 0.
  if (r.empty()) {
    out.u32(0);
    appendPixel(out, pf, 0);
    return;
  }
  // Subrectangle positions are relative to the rectangle's corner, since px starts at its top-left
  // with a row stride of r.w.
  uint32_t bg = dominantPixel(px.data(), r.w, r.w, r.h);
  std::vector<SolidRun> runs = coverWithRects(px.data(), r.w, r.w, r.h, bg);
  out.u32(static_cast<uint32_t>(runs.size()));
  appendPixel(out, pf, bg);
  for (const SolidRun& s : runs) {
    appendPixel(out, pf, s.pixel);
    out.u16(s.x);
    out.u16(s.y);
    out.u16(s.w);
    out.u16(s.h);
  }
}

void RectEncoder::encodeJrle(const Image& image, const Rect& r, const PixelTranslator& tr,
                             const EncodeOptions& options, WireBuffer& out) {
  const CompactPixel cp(tr.format(), rule_);
  // Counts distinct source colours (before translation) and stops once a 17th is found; 16 or
  // fewer picks type 1 (TRLE tiles) and more picks type 0 (JPEG).
  auto autoType = [&](const Rect& seg) {
    std::set<uint32_t> colours;
    for (int y = seg.y; y < seg.y + seg.h && colours.size() <= 16; ++y)
      for (int x = seg.x; x < seg.x + seg.w && colours.size() <= 16; ++x)
        colours.insert(image.at(x, y));
    return colours.size() <= 16 ? 1 : 0;
  };
  // Each segment is a U16 width and a type byte, followed by JPEG data for type 0 or by deflated
  // TRLE tiles with a U32 length for any other type.
  auto segment = [&](const Rect& seg, int type) {
    out.u16(seg.w);
    out.u8(type);
    if (type == 0) {
      out.append(jpeg_.compress(image, seg, options.jpeg));
    } else {
      plain_.clear();
      jrleTiles_.encodeRect(pixelsOf(image, seg, tr), seg.w, seg.h, cp, options.trleTiles, plain_);
      appendCompressed(jrle_, plain_, true, out);
    }
  };
  // The rectangle is cut into bands 16 rows high, the last one shorter: a height of 40 gives 16,
  // 16 and 8.
  for (int top = r.y; top < r.y + r.h; top += 16) {
    const int h = std::min(16, r.y + r.h - top);
    int left = r.x;
    // Configured widths apply left to right in every band and are clipped at the right edge. Any
    // width left over becomes one automatic segment, so a width of 100 with a single 40 gives 40
    // then 60.
    for (const JrleSegment& s : options.jrleSegments) {
      if (left >= r.x + r.w) break;
      Rect seg{left, top, std::min(s.width, r.x + r.w - left), h};
      segment(seg, s.type);
      left += seg.w;
    }
    if (left < r.x + r.w) {
      Rect seg{left, top, r.x + r.w - left, h};
      segment(seg, autoType(seg));
    }
  }
}

void RectEncoder::encodeCursor(const Image& cursor, const PixelTranslator& tr, WireBuffer& out) {
  const Rect all{0, 0, cursor.width(), cursor.height()};
  // The pixels come first, then one bitmask row per cursor row.
  for (uint32_t p : tr.pixels(cursor, all)) appendPixel(out, tr.format(), p);
  for (int y = 0; y < cursor.height(); ++y) {
    uint32_t acc = 0;
    int used = 0;
    for (int x = 0; x < cursor.width(); ++x) {
      // A pixel's bit is set when its alpha is 128 or more, and bits fill each byte from the most
      // significant end.
      acc = (acc << 1) | (alphaOf(cursor.at(x, y)) >= 128 ? 1 : 0);
      if (++used == 8) {
        out.u8(acc);
        acc = 0;
        used = 0;
      }
    }
    // Rows are padded to whole bytes: a width of 10 gives one full byte and a second byte holding
    // two bits in its top positions.
    if (used > 0) out.u8(acc << (8 - used));
  }
}

void RectEncoder::encodeAlphaCursor(int32_t inner, const Image& cursor,
                                    const EncodeOptions& options, WireBuffer& out) {
  // The inner encoding number goes first, followed by the cursor in that encoding.
  out.s32(inner);
  // Cursor-with-alpha data always uses the rgbaBytes format, whatever the client's format, and the
  // cursor is premultiplied before encoding.
  const PixelTranslator rgba(PixelFormat::rgbaBytes(), nullptr);
  encode(inner, cursor.premultiplied(), Rect{0, 0, cursor.width(), cursor.height()}, rgba, options,
         out);
}

}  // namespace rfbserver

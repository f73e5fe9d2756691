#include "rfbserver/TrleEncoder.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace rfbserver {

CompactPixel::CompactPixel(const PixelFormat& pf, CompactPixelRule rule) : pf_(pf) {
  switch (pf.bpp) {
    case 8:
      variant_ = Bits8;
      size_ = 1;
      return;
    case 16:
      variant_ = Bits16;
      size_ = 2;
      return;
    case 32:
      break;
    default:
      throw std::invalid_argument("no compact pixel form for this pixel size");
  }
  uint32_t mask = placed(static_cast<uint32_t>(pf.redMax), pf.redShift) |
                  placed(static_cast<uint32_t>(pf.greenMax), pf.greenShift) |
                  placed(static_cast<uint32_t>(pf.blueMax), pf.blueShift);
  bool eligible = true;
  if (rule == CompactPixelRule::MaskFit) {
    if (pf.alphaMax != 0) mask |= placed(static_cast<uint32_t>(pf.alphaMax), pf.alphaShift);
    if (!pf.trueColour) mask |= pf.depth >= 32 ? ~0u : (1u << pf.depth) - 1;
  } else {
    eligible = pf.trueColour && pf.depth <= 24;
  }
  bool lowFit = (mask & 0xFF000000u) == 0;
  bool highFit = (mask & 0xFFu) == 0;
  size_ = 3;
  if (eligible && ((lowFit && !pf.bigEndian) || (highFit && pf.bigEndian))) {
    variant_ = Bytes24Low;  // the wire's first three bytes
  } else if (eligible && ((lowFit && pf.bigEndian) || (highFit && !pf.bigEndian))) {
    variant_ = Bytes24High;  // the wire's last three bytes
  } else {
    variant_ = Bits32;
    size_ = 4;
  }
}

void CompactPixel::append(WireBuffer& out, uint32_t v) const {
  if (variant_ != Bytes24Low && variant_ != Bytes24High) {
    appendPixel(out, pf_, v);
    return;
  }
  WireBuffer four;
  appendPixel(four, pf_, v);
  const uint8_t* b = four.bytes().data();
  if (variant_ == Bytes24Low)
    out.append(b, 3);
  else
    out.append(b + 1, 3);
}

void appendRunLength(WireBuffer& out, size_t length) {
  size_t n = length - 1;
  while (n >= 255) {
    out.u8(255);
    n -= 255;
  }
  out.u8(static_cast<uint32_t>(n));
}

namespace {

size_t runLengthBytes(size_t length) {
  return (length - 1) / 255 + 1;
}

int bitsPerIndex(size_t paletteSize) {
  if (paletteSize <= 2) return 1;
  if (paletteSize <= 4) return 2;
  if (paletteSize <= 16) return 4;
  return 8;
}

struct Run {
  uint32_t pixel;
  size_t length;
};

}  // namespace

void TrleEncoder::encodeRect(const std::vector<uint32_t>& pixels, int w, int h,
                             const CompactPixel& cp, const std::vector<TrleTile>& kinds,
                             WireBuffer& out) {
  size_t index = 0;
  for (int ty = 0; ty < h; ty += tileSize_) {
    int th = std::min(tileSize_, h - ty);
    for (int tx = 0; tx < w; tx += tileSize_, ++index) {
      int tw = std::min(tileSize_, w - tx);
      TrleTile kind = kinds.empty() ? TrleTile::Auto : kinds[index % kinds.size()];
      encodeTile(pixels.data() + static_cast<size_t>(ty) * w + tx, w, tw, th, cp, kind, out);
    }
  }
}

void TrleEncoder::encodeTile(const uint32_t* px, int stride, int tw, int th, const CompactPixel& cp,
                             TrleTile kind, WireBuffer& out) {
  // The tile in row-major order; runs continue across rows.
  std::vector<uint32_t> tile;
  tile.reserve(static_cast<size_t>(tw) * th);
  for (int y = 0; y < th; ++y)
    tile.insert(tile.end(), px + static_cast<size_t>(y) * stride,
                px + static_cast<size_t>(y) * stride + tw);

  // Palette in order of first appearance, counted up to 128 colours.
  std::vector<uint32_t> palette;
  std::unordered_map<uint32_t, size_t> indexOf;
  for (uint32_t p : tile) {
    if (indexOf.count(p)) continue;
    if (palette.size() == 128) break;
    indexOf.emplace(p, palette.size());
    palette.push_back(p);
  }
  const size_t colours = palette.size();  // 128 means "too many"

  std::vector<Run> runs;
  for (uint32_t p : tile) {
    if (!runs.empty() && runs.back().pixel == p)
      ++runs.back().length;
    else
      runs.push_back({p, 1});
  }

  // Is every tile colour in the kept palette?
  std::unordered_map<uint32_t, size_t> keptIndex;
  for (size_t i = 0; i < kept_.size(); ++i) keptIndex.emplace(kept_[i], i);
  bool keptCovers = !kept_.empty() && colours < 128;
  for (uint32_t p : palette) keptCovers = keptCovers && keptIndex.count(p) > 0;
  bool samePalette = keptCovers && kept_.size() == colours;

  const size_t cps = static_cast<size_t>(cp.size());
  auto packedSize = [&](size_t p) {
    return static_cast<size_t>(th) * ((static_cast<size_t>(tw) * bitsPerIndex(p) + 7) / 8);
  };
  auto paletteRunsSize = [&] {
    size_t n = 0;
    for (const Run& r : runs) n += r.length == 1 ? 1 : 1 + runLengthBytes(r.length);
    return n;
  };
  size_t plainRunsSize = 0;
  for (const Run& r : runs) plainRunsSize += cps + runLengthBytes(r.length);

  // In the palette-edge mode, the most entries a new palette tile may have;
  // 0 when the tile is not one.
  size_t edgePalette = 0;
  if (kind == TrleTile::Auto) {
    size_t best = tile.size() * cps;
    kind = TrleTile::Raw;
    auto consider = [&](TrleTile k, size_t size) {
      if (size < best) {
        best = size;
        kind = k;
      }
    };
    if (colours == 1) {
      kind = samePalette ? TrleTile::ReusedPackedPalette : TrleTile::Solid;
      best = 0;
    } else if (colours < 128) {
      size_t paletteBytes = samePalette ? 0 : colours * cps;
      if (colours <= 126 || samePalette)
        consider(samePalette ? TrleTile::ReusedPackedPalette : TrleTile::PackedPalette,
                 paletteBytes + packedSize(colours));
      consider(samePalette ? TrleTile::ReusedPaletteRle : TrleTile::PaletteRle,
               paletteBytes + paletteRunsSize());
    }
    consider(TrleTile::PlainRle, plainRunsSize);
    if (paletteEdges_ && kept_.empty() && edgeCounts_.reuseBeforePalette < 2) {
      kind = edgeCounts_.reuseBeforePalette++ == 0 ? TrleTile::ReusedPackedPalette
                                                    : TrleTile::ReusedPaletteRle;
    } else if (paletteEdges_) {
      // Palettes wherever the colours allow, whatever the size.
      if ((kind == TrleTile::Raw || kind == TrleTile::PlainRle) && colours >= 2 && colours <= 126)
        kind = samePalette ? TrleTile::ReusedPackedPalette : TrleTile::PackedPalette;
      if (kind == TrleTile::PackedPalette || kind == TrleTile::PaletteRle)
        edgePalette = kind == TrleTile::PackedPalette ? 126 : 127;
    }
  }

  // Palette-edge mode: drop colours the client holds in a slot past the end
  // of the smallest palette that still addresses them, and send that palette.
  if (edgePalette > 0) {
    const bool packed = kind == TrleTile::PackedPalette;
    const bool sameFormat = slotsFormat_ && *slotsFormat_ == cp.format();
    auto slotPast = [&](uint32_t c, size_t q) -> int {
      const size_t limit = packed ? (size_t{1} << bitsPerIndex(q)) : 128;
      for (size_t j = q; sameFormat && j < std::min<size_t>(limit, 128); ++j)
        if (slots_[j] == c) return static_cast<int>(j);
      return -1;
    };
    for (size_t q = 2; q < colours && q <= edgePalette; ++q) {
      std::vector<uint32_t> sent;
      std::unordered_map<uint32_t, size_t> idx;
      for (uint32_t c : palette) {
        const int j = sent.size() + (colours - idx.size()) > q ? slotPast(c, q) : -1;
        if (j >= 0) {
          idx.emplace(c, static_cast<size_t>(j));
        } else {
          idx.emplace(c, sent.size());
          sent.push_back(c);
        }
      }
      if (sent.size() != q) continue;
      edgeCounts_.indicesBeyondSize += static_cast<int>(colours - q);
      palette = sent;
      indexOf = idx;
      break;
    }
  }
  const bool wrapIndices = edgePalette > 0 && bitsPerIndex(palette.size()) == 8;

  auto writePacked = [&](const std::vector<uint32_t>& pal,
                         const std::unordered_map<uint32_t, size_t>& idx) {
    const int bits = bitsPerIndex(pal.size());
    for (int y = 0; y < th; ++y) {
      uint32_t acc = 0;
      int used = 0;
      for (int x = 0; x < tw; ++x) {
        uint32_t i = static_cast<uint32_t>(idx.at(tile[static_cast<size_t>(y) * tw + x]));
        if (wrapIndices && x % 2 == 1) {
          i |= 128;
          ++edgeCounts_.wrappedIndices;
        }
        acc = (acc << bits) | i;
        used += bits;
        if (used == 8) {
          out.u8(acc);
          acc = 0;
          used = 0;
        }
      }
      if (used > 0) out.u8(acc << (8 - used));
    }
  };
  auto writePaletteRuns = [&](const std::unordered_map<uint32_t, size_t>& idx) {
    for (const Run& r : runs) {
      uint32_t i = static_cast<uint32_t>(idx.at(r.pixel));
      if (r.length == 1) {
        out.u8(i);
      } else {
        out.u8(i | 128);
        appendRunLength(out, r.length);
      }
    }
  };
  auto writeRaw = [&] {
    for (uint32_t p : tile) cp.append(out, p);
  };
  auto writePlainRuns = [&] {
    for (const Run& r : runs) {
      cp.append(out, r.pixel);
      appendRunLength(out, r.length);
    }
  };
  auto writePalette = [&] {
    for (uint32_t p : palette) cp.append(out, p);
    writeSlots(palette, cp);
  };

  switch (kind) {
    case TrleTile::Auto:
    case TrleTile::Raw:
      out.u8(0);
      writeRaw();
      return;
    case TrleTile::Solid:
      if (colours != 1) throw std::invalid_argument("solid tile needs one colour");
      out.u8(1);
      writePalette();
      kept_ = palette;
      return;
    case TrleTile::PackedPalette:
      if (colours < 2 || colours > 126)
        throw std::invalid_argument("packed palette needs 2 to 126 colours");
      out.u8(static_cast<uint32_t>(palette.size()));
      writePalette();
      writePacked(palette, indexOf);
      kept_ = palette;
      return;
    case TrleTile::PaletteRle:
      if (colours < 2 || colours > 127)
        throw std::invalid_argument("palette run-length needs 2 to 127 colours");
      out.u8(static_cast<uint32_t>(128 + palette.size()));
      writePalette();
      writePaletteRuns(indexOf);
      kept_ = palette;
      return;
    case TrleTile::PlainRle:
      out.u8(128);
      writePlainRuns();
      return;
    case TrleTile::ReusedPackedPalette:
    case TrleTile::ReusedPaletteRle: {
      bool packed = kind == TrleTile::ReusedPackedPalette;
      out.u8(packed ? 127 : 129);
      if (kept_.empty()) {
        // The client treats a kept size of 0 as raw pixels or plain runs.
        packed ? writeRaw() : writePlainRuns();
        return;
      }
      if (!keptCovers) throw std::invalid_argument("tile colours not in the kept palette");
      if (kept_.size() == 1) return;  // solid, no data
      packed ? writePacked(kept_, keptIndex) : writePaletteRuns(keptIndex);
      return;
    }
  }
}

void TrleEncoder::writeSlots(const std::vector<uint32_t>& palette, const CompactPixel& cp) {
  if (!slotsFormat_ || *slotsFormat_ != cp.format()) {
    slots_.fill(std::nullopt);
    slotsFormat_ = cp.format();
  }
  for (size_t i = 0; i < palette.size(); ++i) slots_[i] = palette[i];
}

}  // namespace rfbserver

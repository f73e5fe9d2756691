/*
 * CompactPixel fixes, once per pixel format, how many bytes of a 32-bit pixel value go on the wire
 * and which shift gives each byte. TrleEncoder cuts a rectangle into tiles and writes each one as
 * a sub-encoding byte followed by its data in that compact form. For each tile, encodeTile finds
 * its row-major runs and builds the palette through clearPalette and paletteIndex, whose stamped
 * hash table findInPalette then reads. It then estimates every form's size and writes the chosen
 * or forced form. The last palette tile's palette (kept_) and the colours written to the client's
 * slots (slots_) persist across tiles and rectangles, so tiles must be encoded in the order they
 * are sent.
 */
#include "rfbserver/TrleEncoder.h"

#include <algorithm>
#include <stdexcept>

namespace rfbserver {

CompactPixel::CompactPixel(const PixelFormat& pf, CompactPixelRule rule) : pf_(pf) {
  switch (pf.bpp) {
    case 8:
      variant_ = Bits8;
      size_ = 1;
      shifts_ = {0, 0, 0, 0};
      return;
    case 16:
      variant_ = Bits16;
      size_ = 2;
      // For 16 bits the value's high byte goes first on a big-endian wire and second on a
      // little-endian one.
      shifts_ = pf.bigEndian ? std::array<int, 4>{8, 0, 0, 0} : std::array<int, 4>{0, 8, 0, 0};
      return;
    case 32:
      break;
    default:
      throw std::invalid_argument("no compact pixel form for this pixel size");
  }
  // For 32 bits, mask gathers each colour channel's maximum through placed at its shift; the fit
  // tests below look only at its top and bottom bytes.
  uint32_t mask = placed(static_cast<uint32_t>(pf.redMax), pf.redShift) |
                  placed(static_cast<uint32_t>(pf.greenMax), pf.greenShift) |
                  placed(static_cast<uint32_t>(pf.blueMax), pf.blueShift);
  bool eligible = true;
  if (rule == CompactPixelRule::MaskFit) {
    if (pf.alphaMax != 0) mask |= placed(static_cast<uint32_t>(pf.alphaMax), pf.alphaShift);
    // A colour-map format's index occupies its low depth bits, all 32 bits when depth is 32 or
    // more.
    if (!pf.trueColour) mask |= pf.depth >= 32 ? ~0u : (1u << pf.depth) - 1;
  } else {
    eligible = pf.trueColour && pf.depth <= 24;
  }
  // lowFit means nothing lies in the top byte, so the low three bytes carry the value; highFit
  // means nothing lies in the bottom byte. A mask that fits both takes the first branch below.
  bool lowFit = (mask & 0xFF000000u) == 0;
  bool highFit = (mask & 0xFFu) == 0;
  size_ = 3;
  // The low three bytes come first on a little-endian wire and the high three on a big-endian one.
  // Example: little-endian with red at 16, green at 8 and blue at 0, each with max 255, gives mask
  // 0x00FFFFFF, lowFit, Bytes24Low and shifts {0, 8, 16}.
  if (eligible && ((lowFit && !pf.bigEndian) || (highFit && pf.bigEndian))) {
    variant_ = Bytes24Low;  // the wire's first three bytes
  } else if (eligible && ((lowFit && pf.bigEndian) || (highFit && !pf.bigEndian))) {
    variant_ = Bytes24High;  // the wire's last three bytes
  } else {
    variant_ = Bits32;
    size_ = 4;
  }
  // The four wire bytes, and the compact form's part of them.
  std::array<int, 4> wire =
      pf.bigEndian ? std::array<int, 4>{24, 16, 8, 0} : std::array<int, 4>{0, 8, 16, 24};
  // Bytes24High skips the wire's first byte, so a big-endian lowFit format gets shifts {16, 8, 0};
  // the other variants start at the first byte.
  const int first = variant_ == Bytes24High ? 1 : 0;
  for (int i = 0; i < size_; ++i) shifts_[i] = wire[first + i];
}

void CompactPixel::append(WireBuffer& out, uint32_t v) const {
  put(out.extend(static_cast<size_t>(size_)), v);
}

uint8_t* CompactPixel::putAll(uint8_t* dst, const uint32_t* v, size_t n) const {
  // One loop per size, the shifts held in locals.
  const int s0 = shifts_[0], s1 = shifts_[1], s2 = shifts_[2], s3 = shifts_[3];
  switch (size_) {
    case 1:
      // With one byte the cast keeps the low eight bits, which is the same as shift 0.
      for (size_t i = 0; i < n; ++i) *dst++ = static_cast<uint8_t>(v[i]);
      break;
    case 2:
      for (size_t i = 0; i < n; ++i, dst += 2) {
        dst[0] = static_cast<uint8_t>(v[i] >> s0);
        dst[1] = static_cast<uint8_t>(v[i] >> s1);
      }
      break;
    case 3:
      for (size_t i = 0; i < n; ++i, dst += 3) {
        dst[0] = static_cast<uint8_t>(v[i] >> s0);
        dst[1] = static_cast<uint8_t>(v[i] >> s1);
        dst[2] = static_cast<uint8_t>(v[i] >> s2);
      }
      break;
    default:
      for (size_t i = 0; i < n; ++i, dst += 4) {
        dst[0] = static_cast<uint8_t>(v[i] >> s0);
        dst[1] = static_cast<uint8_t>(v[i] >> s1);
        dst[2] = static_cast<uint8_t>(v[i] >> s2);
        dst[3] = static_cast<uint8_t>(v[i] >> s3);
      }
  }
  // dst now points just past the n * size() bytes written.
  return dst;
}

namespace {

size_t runLengthBytes(size_t length) {
  // One byte per 255 of length beyond the first: lengths 1 to 255 take one byte, and 256 to 510
  // take two.
  return (length - 1) / 255 + 1;
}

// Writes a run length (at least 1) at dst; returns the end.
uint8_t* putRunLength(uint8_t* dst, size_t length) {
  // The wire carries length minus 1 as a string of 255s followed by a last byte below 255, so 256
  // becomes 255, 0.
  size_t n = length - 1;
  while (n >= 255) {
    *dst++ = 255;
    n -= 255;
  }
  *dst++ = static_cast<uint8_t>(n);
  return dst;
}

// Packed indices must divide a byte evenly, so the width steps through 1, 2, 4 and 8 bits for
// palettes of up to 2, 4, 16 and 128 colours.
int bitsPerIndex(size_t paletteSize) {
  if (paletteSize <= 2) return 1;
  if (paletteSize <= 4) return 2;
  if (paletteSize <= 16) return 4;
  return 8;
}

// A colour's first slot in a table of 512: the top bits of a
// multiplicative hash.
size_t slotOf(uint32_t c) {
  // Shifting the 32-bit product right by 23 leaves its top 9 bits, 0 to 511.
  return (c * 0x9E3779B1u) >> 23;
}

}  // namespace

void appendRunLength(WireBuffer& out, size_t length) {
  // The byte count is taken first so that putRunLength can write straight into the buffer.
  putRunLength(out.extend(runLengthBytes(length)), length);
}

TrleEncoder::TrleEncoder(int tileSize) : tileSize_(tileSize) {
  // Pre-sizes every per-tile buffer for a full tile of tileSize squared pixels (at least one).
  const size_t most = static_cast<size_t>(std::max(tileSize, 1)) * std::max(tileSize, 1);
  runPixel_.resize(most);
  runEnd_.resize(most);
  runIndex_.resize(most);
  index_.resize(most);
}

void TrleEncoder::clearPalette() {
  paletteSize_ = 0;
  // Raising the stamp retires every table entry at once. When it wraps to 0, the stamps are zeroed
  // and counting restarts at 1, so no entry from an earlier cycle can look live and 0 keeps
  // meaning empty. This must run before paletteIndex for each tile.
  if (++stamp_ == 0) {
    tableStamp_.fill(0);
    stamp_ = 1;
  }
}

int TrleEncoder::paletteIndex(uint32_t c) {
  // Linear probing from slotOf(c). With at most 128 live entries in 512 slots, a stale slot is
  // always reached, which ends the loop. A stale slot means c is absent, so c is added there.
  for (size_t s = slotOf(c);; s = (s + 1) & (kTableSize - 1)) {
    if (tableStamp_[s] != stamp_) {
      if (paletteSize_ == 128) return -1;
      tableStamp_[s] = stamp_;
      tableColour_[s] = c;
      tableIndex_[s] = static_cast<uint8_t>(paletteSize_);
      palette_[paletteSize_] = c;
      return static_cast<int>(paletteSize_++);
    }
    if (tableColour_[s] == c) return tableIndex_[s];
  }
}

int TrleEncoder::findInPalette(uint32_t c) const {
  for (size_t s = slotOf(c);; s = (s + 1) & (kTableSize - 1)) {
    // Same probe as paletteIndex but read-only: reaching a stale slot proves c is not in this
    // tile's palette.
    if (tableStamp_[s] != stamp_) return -1;
    if (tableColour_[s] == c) return tableIndex_[s];
  }
}

void TrleEncoder::encodeRect(const uint32_t* pixels, int w, int h, const CompactPixel& cp,
                             const std::vector<TrleTile>& kinds, WireBuffer& out) {
  size_t index = 0;
  for (int ty = 0; ty < h; ty += tileSize_) {
    int th = std::min(tileSize_, h - ty);
    // index counts tiles in row-major order for cycling kinds. Tiles on the right and bottom edges
    // are narrower or shorter: for example, w 40 with tiles of 16 gives widths 16, 16, 8.
    for (int tx = 0; tx < w; tx += tileSize_, ++index) {
      int tw = std::min(tileSize_, w - tx);
      TrleTile kind = kinds.empty() ? TrleTile::Auto : kinds[index % kinds.size()];
      encodeTile(pixels + static_cast<size_t>(ty) * w + tx, w, tw, th, cp, kind, out);
    }
  }
}

void TrleEncoder::encodeTile(const uint32_t* px, int stride, int tw, int th, const CompactPixel& cp,
                             TrleTile kind, WireBuffer& out) {
  // The runs, in row-major order: they continue across rows. Branch-free,
  // as neighbours in a gradient differ unpredictably.
  const size_t n = static_cast<size_t>(tw) * th;
  // A tile larger than the constructor's size grows the buffers instead of overrunning them.
  if (runPixel_.size() < n) {
    runPixel_.resize(n);
    runEnd_.resize(n);
    runIndex_.resize(n);
    index_.resize(n);
  }
  uint32_t* runPixel = runPixel_.data();
  size_t* runEnd = runEnd_.data();
  uint8_t* runIndex = runIndex_.data();
  size_t runs = 0;
  if (n > 0) {
    size_t r = 0, i = 0;
    // prev starts as the first pixel, so that pixel opens run 0 instead of starting a new run. r
    // advances only on a change, and runEnd[r] holds one past the run's last pixel: A A B gives
    // runEnd {2, 3} and runs = 2. prev carries over between rows.
    uint32_t prev = px[0];
    for (int y = 0; y < th; ++y) {
      const uint32_t* row = px + static_cast<size_t>(y) * stride;
      for (int x = 0; x < tw; ++x) {
        const uint32_t p = row[x];
        r += p != prev;
        runPixel[r] = p;
        runEnd[r] = ++i;
        prev = p;
      }
    }
    runs = r + 1;
  }
  // A run's length is its end minus the previous run's end.
  auto runLength = [&](size_t r) { return runEnd[r] - (r > 0 ? runEnd[r - 1] : 0); };

  // The palette in order of first appearance, counted up to 128 colours,
  // and each run's index in it.
  clearPalette();
  for (size_t r = 0; r < runs; ++r) {
    const int k = paletteIndex(runPixel[r]);
    // After a break, paletteSize_ stays at 128 and the later runs get no index, so no palette form
    // is chosen.
    if (k < 0) break;  // a colour past the 128th: no palette
    runIndex[r] = static_cast<uint8_t>(k);
  }
  const size_t colours = paletteSize_;  // 128 means "too many"

  // Is every tile colour in the kept palette? Only asked when the answer
  // matters: the same palette again, or a tile forced to reuse it. Where
  // each tile colour is in it.
  std::array<uint8_t, 128> keptIndex;
  const bool reuseForced =
      kind == TrleTile::ReusedPackedPalette || kind == TrleTile::ReusedPaletteRle;
  bool keptCovers = false;
  // The comparison costs a lookup per kept colour, so it is done only when the sizes match or
  // reuse is forced.
  if (!kept_.empty() && colours < 128 && (kept_.size() == colours || reuseForced)) {
    std::array<bool, 128> found{};
    size_t covered = 0;
    for (size_t j = 0; j < kept_.size(); ++j) {
      const int t = findInPalette(kept_[j]);
      // found stops a colour repeated in kept_ from counting twice, and keptIndex maps each tile
      // index to its position in kept_. covered equal to colours means every tile colour is in the
      // kept palette.
      if (t < 0 || found[t]) continue;
      found[t] = true;
      keptIndex[t] = static_cast<uint8_t>(j);
      ++covered;
    }
    keptCovers = covered == colours;
  }
  // Same size and fully covered means the kept palette holds exactly this tile's colours, in any
  // order.
  bool samePalette = keptCovers && kept_.size() == colours;

  const size_t cps = static_cast<size_t>(cp.size());
  auto packedSize = [&](size_t p) {
    // Each row is padded to whole bytes: 16 pixels at 2 bits (3 or 4 colours) take 4 bytes per
    // row.
    return static_cast<size_t>(th) * ((static_cast<size_t>(tw) * bitsPerIndex(p) + 7) / 8);
  };
  // Run lengths of 255 or less take a byte.
  size_t longRunBytes = 0, singles = 0;
  for (size_t r = 0; r < runs; ++r) {
    const size_t length = runLength(r);
    longRunBytes += runLengthBytes(length) - 1;
    singles += length == 1;
  }
  // Plain runs cost a pixel and one length byte per run, plus the extra length bytes of long runs.
  const size_t plainRunsSize = runs * (cps + 1) + longRunBytes;
  // In palette runs, a single pixel is one index byte and a longer run is an index byte plus its
  // length bytes, hence 2 bytes per run less one per single.
  const size_t paletteRunsSize = 2 * runs - singles + longRunBytes;

  // In the palette-edge mode, the most entries a new palette tile may have;
  // 0 when the tile is not one.
  size_t edgePalette = 0;
  if (kind == TrleTile::Auto) {
    // best starts at the raw size, and consider takes a form only when it is strictly smaller, so
    // a tie keeps the earlier form.
    size_t best = n * cps;
    kind = TrleTile::Raw;
    auto consider = [&](TrleTile k, size_t size) {
      if (size < best) {
        best = size;
        kind = k;
      }
    };
    // One colour needs no data beyond its pixel, so best = 0 and no later form can replace it.
    if (colours == 1) {
      kind = samePalette ? TrleTile::ReusedPackedPalette : TrleTile::Solid;
      best = 0;
    } else if (colours < 128) {
      size_t paletteBytes = samePalette ? 0 : colours * cps;
      // A new packed palette's sub-encoding is its size, 2 to 126, so 127 colours can go packed
      // only by reuse; palette runs take up to 127 colours (sub-encodings 130 to 255).
      if (colours <= 126 || samePalette)
        consider(samePalette ? TrleTile::ReusedPackedPalette : TrleTile::PackedPalette,
                 paletteBytes + packedSize(colours));
      consider(samePalette ? TrleTile::ReusedPaletteRle : TrleTile::PaletteRle,
               paletteBytes + paletteRunsSize);
    }
    consider(TrleTile::PlainRle, plainRunsSize);
    if (paletteEdges_ && kept_.empty() && edgeCounts_.reuseBeforePalette < 2) {
      // Because of the post-increment, the first such tile goes as 127 and the second as 129.
      kind = edgeCounts_.reuseBeforePalette++ == 0 ? TrleTile::ReusedPackedPalette
                                                   : TrleTile::ReusedPaletteRle;
    } else if (paletteEdges_) {
      // Palettes wherever the colours allow, whatever the size.
      if ((kind == TrleTile::Raw || kind == TrleTile::PlainRle) && colours >= 2 && colours <= 126)
        kind = samePalette ? TrleTile::ReusedPackedPalette : TrleTile::PackedPalette;
      // edgePalette caps the sent palette at the largest size its sub-encoding can state.
      if (kind == TrleTile::PackedPalette || kind == TrleTile::PaletteRle)
        edgePalette = kind == TrleTile::PackedPalette ? 126 : 127;
    }
  }

  // The palette a new palette tile sends, and the index each tile colour
  // is written as: the tile's own palette, unless the palette-edge mode
  // leaves some colours out.
  const uint32_t* palette = palette_.data();
  size_t paletteSize = colours;
  std::array<uint8_t, 128> ownIndex;
  for (size_t t = 0; t < 128; ++t) ownIndex[t] = static_cast<uint8_t>(t);
  std::array<uint32_t, 128> sent;

  // Palette-edge mode: drop colours the client holds in a slot past the end
  // of the smallest palette that still addresses them, and send that palette.
  if (edgePalette > 0) {
    const bool packed = kind == TrleTile::PackedPalette;
    const bool sameFormat = slotsFormat_ && *slotsFormat_ == cp.format();
    auto slotPast = [&](uint32_t c, size_t q) -> int {
      // Packed indices can reach only the slots below 1 << bits for q's width, while run indices
      // reach all 128. Slots written in another format are never used.
      const size_t limit = packed ? (size_t{1} << bitsPerIndex(q)) : 128;
      for (size_t j = q; sameFormat && j < std::min<size_t>(limit, 128); ++j)
        if (slots_[j] == c) return static_cast<int>(j);
      return -1;
    };
    std::array<uint8_t, 128> idx;
    // Tries palette sizes q from 2 upward. A colour is left out only while sending all remaining
    // colours would exceed q, and q is accepted when exactly q colours are sent. Example: 4
    // colours, q 3, packed: only slot 3 is in reach, so if one colour sits there it is indexed as
    // 3 and the other three are sent.
    for (size_t q = 2; q < colours && q <= edgePalette; ++q) {
      size_t sentSize = 0;
      for (size_t t = 0; t < colours; ++t) {
        const uint32_t c = palette_[t];
        const int j = sentSize + (colours - t) > q ? slotPast(c, q) : -1;
        if (j >= 0) {
          idx[t] = static_cast<uint8_t>(j);
        } else {
          idx[t] = static_cast<uint8_t>(sentSize);
          sent[sentSize++] = c;
        }
      }
      // When no q works, the tile's whole palette is sent unchanged.
      if (sentSize != q) continue;
      edgeCounts_.indicesBeyondSize += static_cast<int>(colours - q);
      palette = sent.data();
      paletteSize = q;
      ownIndex = idx;
      break;
    }
  }
  // Only the 8-bit packed indices of an edge palette get their top bit set, and they are all below
  // 128.
  const bool wrapIndices = edgePalette > 0 && bitsPerIndex(paletteSize) == 8;

  // Indices packed into rows of whole bytes, for a palette of palSize.
  auto writePacked = [&](size_t palSize, const std::array<uint8_t, 128>& idx) {
    const int bits = bitsPerIndex(palSize);
    uint8_t* each = index_.data();
    // Expands the runs into one index per pixel, mapped through idx, before packing row by row.
    for (size_t r = 0, at = 0; r < runs; at = runEnd[r++])
      std::fill(each + at, each + runEnd[r], idx[runIndex[r]]);
    uint8_t* d = out.extend(packedSize(palSize));
    const uint8_t* in = each;
    for (int y = 0; y < th; ++y) {
      uint32_t acc = 0;
      int used = 0;
      for (int x = 0; x < tw; ++x) {
        uint32_t i = *in++;
        if (wrapIndices && x % 2 == 1) {
          i |= 128;
          ++edgeCounts_.wrappedIndices;
        }
        // Indices fill each byte from its top bits; bits divides 8, so used reaches exactly 8.
        acc = (acc << bits) | i;
        used += bits;
        if (used == 8) {
          *d++ = static_cast<uint8_t>(acc);
          acc = 0;
          used = 0;
        }
      }
      // A row's leftover bits move to the top of a final byte: 3 pixels at 2 bits send 6 bits
      // followed by 2 zero bits.
      if (used > 0) *d++ = static_cast<uint8_t>(acc << (8 - used));
    }
  };
  auto writePaletteRuns = [&](const std::array<uint8_t, 128>& idx) {
    uint8_t* d = out.extend(paletteRunsSize);
    for (size_t r = 0; r < runs; ++r) {
      const uint8_t i = idx[runIndex[r]];
      const size_t length = runLength(r);
      // A run of one is its bare index; a longer run sets the top bit and is followed by its
      // length, so every index must be below 128.
      if (length == 1) {
        *d++ = i;
      } else {
        *d++ = static_cast<uint8_t>(i | 128);
        d = putRunLength(d, length);
      }
    }
  };
  auto writeRaw = [&] {
    uint8_t* d = out.extend(n * cps);
    for (int y = 0; y < th; ++y) d = cp.putAll(d, px + static_cast<size_t>(y) * stride, tw);
  };
  auto writePlainRuns = [&] {
    uint8_t* d = out.extend(plainRunsSize);
    for (size_t r = 0; r < runs; ++r) {
      cp.put(d, runPixel[r]);
      d = putRunLength(d + cps, runLength(r));
    }
  };
  auto writePalette = [&] {
    cp.putAll(out.extend(paletteSize * cps), palette, paletteSize);
    // Records what the client now holds in its slots, for use by the palette-edge mode.
    writeSlots(palette, paletteSize, cp);
  };
  // Keeps the palette actually sent, which in palette-edge mode can be shorter than the tile's
  // own.
  auto keep = [&] { kept_.assign(palette, palette + paletteSize); };

  switch (kind) {
    case TrleTile::Auto:
    case TrleTile::Raw:
      out.u8(0);
      writeRaw();
      return;
    case TrleTile::Solid:
      // A forced kind is checked against the tile's colours here because the automatic choice was
      // skipped.
      if (colours != 1) throw std::invalid_argument("solid tile needs one colour");
      out.u8(1);
      // A solid tile's one-entry palette is its only pixel, and that pixel becomes the kept
      // palette.
      writePalette();
      keep();
      return;
    case TrleTile::PackedPalette:
      // The check counts the tile's colours; in palette-edge mode the palette sent may be smaller.
      if (colours < 2 || colours > 126)
        throw std::invalid_argument("packed palette needs 2 to 126 colours");
      out.u8(static_cast<uint32_t>(paletteSize));
      writePalette();
      writePacked(paletteSize, ownIndex);
      keep();
      return;
    case TrleTile::PaletteRle:
      if (colours < 2 || colours > 127)
        throw std::invalid_argument("palette run-length needs 2 to 127 colours");
      out.u8(static_cast<uint32_t>(128 + paletteSize));
      writePalette();
      writePaletteRuns(ownIndex);
      keep();
      return;
    // Raw and plain-run tiles leave the kept palette as it was.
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
      // keptIndex translates tile indices into positions in the kept palette.
      packed ? writePacked(kept_.size(), keptIndex) : writePaletteRuns(keptIndex);
      return;
    }
  }
}

void TrleEncoder::writeSlots(const uint32_t* palette, size_t n, const CompactPixel& cp) {
  if (!slotsFormat_ || *slotsFormat_ != cp.format()) {
    // A new format makes every earlier slot unknown.
    slots_.fill(std::nullopt);
    slotsFormat_ = cp.format();
  }
  // Only slots 0 to n-1 change; higher slots keep colours from larger earlier palettes, which is
  // what slotPast looks for.
  for (size_t i = 0; i < n; ++i) slots_[i] = palette[i];
}

}  // namespace rfbserver

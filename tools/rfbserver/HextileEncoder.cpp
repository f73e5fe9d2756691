/*
 * Hextile encoding plus the greedy cover and majority-colour helpers it shares with RRE. encode
 * visits the 16x16 tiles row by row, picks each tile's background with dominantPixel and its
 * subrectangles with coverWithRects, then writes the smallest permitted form. The background and
 * foreground carry over from tile to tile within one call and are forgotten after a raw tile,
 * which decides whether a colour must be sent again.
 */
#include "rfbserver/HextileEncoder.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace rfbserver {

std::vector<SolidRun> coverWithRects(const uint32_t* px, int stride, int w, int h,
                                     uint32_t background) {
  std::vector<SolidRun> runs;
  // covered marks pixels already inside a run, so runs never overlap.
  std::vector<uint8_t> covered(static_cast<size_t>(w) * h, 0);
  auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * stride + x]; };
  auto done = [&](int x, int y) { return covered[static_cast<size_t>(y) * w + x] != 0; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t c = at(x, y);
      if (c == background || done(x, y)) continue;
      // Widen to the right while the colour matches and the pixel is free.
      int rw = 1;
      while (x + rw < w && at(x + rw, y) == c && !done(x + rw, y)) ++rw;
      int rh = 1;
      // Grow downward while the run's whole width matches; with rows RRB and RRB and a background
      // of B, this yields one run at 0,0 of size 2x2.
      for (; y + rh < h; ++rh) {
        bool same = true;
        for (int i = 0; i < rw && same; ++i) same = at(x + i, y + rh) == c && !done(x + i, y + rh);
        if (!same) break;
      }
      for (int j = 0; j < rh; ++j)
        for (int i = 0; i < rw; ++i) covered[static_cast<size_t>(y + j) * w + x + i] = 1;
      runs.push_back({x, y, rw, rh, c});
    }
  }
  return runs;
}

uint32_t dominantPixel(const uint32_t* px, int stride, int w, int h) {
  std::unordered_map<uint32_t, int> counts;
  // best starts at the first pixel, but the loop below settles the result.
  uint32_t best = px[0];
  int bestCount = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t c = px[static_cast<size_t>(y) * stride + x];
      int n = ++counts[c];
      if (n > bestCount) {
        bestCount = n;
        best = c;
      }
    }
  }
  // The first seen among equals, so the choice does not depend on scan luck.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = px[static_cast<size_t>(y) * stride + x];
      if (counts[c] == bestCount) return c;
    }
  return best;
}

void HextileEncoder::encode(const std::vector<uint32_t>& pixels, int w, int h,
                            const PixelFormat& pf, const std::vector<HextileTile>& kinds,
                            WireBuffer& out) {
  const int bpp = pf.bytesPerPixel();
  bool bgKnown = false, fgKnown = false;
  uint32_t bg = 0, fg = 0;
  size_t tileIndex = 0;
  // tileIndex counts across tile rows, so kinds cycles over all tiles in scan order.
  for (int ty = 0; ty < h; ty += 16) {
    int th = std::min(16, h - ty);
    for (int tx = 0; tx < w; tx += 16, ++tileIndex) {
      int tw = std::min(16, w - tx);
      // tile points into the whole rectangle, so rows inside it advance by w, not by tw.
      const uint32_t* tile = pixels.data() + static_cast<size_t>(ty) * w + tx;
      HextileTile kind = kinds.empty() ? HextileTile::Auto : kinds[tileIndex % kinds.size()];

      auto writeRaw = [&] {
        out.u8(1);
        for (int y = 0; y < th; ++y)
          for (int x = 0; x < tw; ++x) appendPixel(out, pf, tile[static_cast<size_t>(y) * w + x]);
        // A raw tile leaves the client's colours undefined, so both must be sent again.
        bgKnown = fgKnown = false;
      };
      if (kind == HextileTile::Raw) {
        writeRaw();
        continue;
      }
      uint32_t tileBg = dominantPixel(tile, w, tw, th);
      std::vector<SolidRun> runs = coverWithRects(tile, w, tw, th, tileBg);
      std::set<uint32_t> colours;
      for (const SolidRun& r : runs) colours.insert(r.pixel);
      // A tile with no runs has no colours and so is not mono; Coloured forces per-run colours
      // even for one colour.
      bool mono = colours.size() == 1 && kind != HextileTile::Coloured;
      bool bgChange = !bgKnown || bg != tileBg;
      bool fgChange = mono && (!fgKnown || fg != *colours.begin());
      // For a 16x16 tile at 4 bytes per pixel, raw costs 1 + 1024 = 1025 bytes.
      size_t rawSize = 1 + static_cast<size_t>(tw) * th * bpp;
      size_t size = 1 + (bgChange ? bpp : 0);
      // For example, mono with 3 runs and both colours changing at 4 bytes per pixel: 1 + 4 + 4 +
      // 1 + 3 x 2 = 16 bytes.
      if (!runs.empty()) size += (fgChange ? bpp : 0) + 1 + runs.size() * (2 + (mono ? 0 : bpp));
      // More than 255 subrectangles cannot be described: raw is the only form.
      if (runs.size() > 255 || (size > rawSize && kind == HextileTile::Auto)) {
        writeRaw();
        continue;
      }
      int flags = (bgChange ? 2 : 0);
      // Flag bits: 2 background, 4 foreground, 8 any subrectangles, 16 coloured.
      if (!runs.empty()) flags |= 8 | (mono ? (fgChange ? 4 : 0) : 16);
      out.u8(flags);
      if (bgChange) appendPixel(out, pf, tileBg);
      bg = tileBg;
      bgKnown = true;
      if (runs.empty()) continue;
      if (fgChange) appendPixel(out, pf, *colours.begin());
      out.u8(static_cast<uint32_t>(runs.size()));
      for (const SolidRun& r : runs) {
        if (!mono) appendPixel(out, pf, r.pixel);
        // Tiles are at most 16 on a side, so x, y, w - 1 and h - 1 each fit a nibble.
        out.u8((r.x << 4) | r.y);
        out.u8(((r.w - 1) << 4) | (r.h - 1));
      }
      // A coloured subrectangle's pixel is the foreground from then on.
      fg = mono ? *colours.begin() : runs.back().pixel;
      fgKnown = true;
    }
  }
}

}  // namespace rfbserver

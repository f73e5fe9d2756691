/*
 * Builds the lookup tables that the translate loops read. Each input value, colour-map index or
 * channel level is turned into a colour and then into an output pixel value, stored in the
 * output's byte order. Every builder sizes its block, allocates it through replaceTable and fills
 * it with storeEntry at the width transTableEntryBytes gives. initFoldedRGBTables builds the
 * channel tables into a temporary block, then ORs them once per 16-bit value. initRGBCubeTables
 * writes the channel entries and any cube entries into one block. An optional limit format
 * quantises colours through throughLimit before they are converted.
 */
#include "rfb/pixels/TransTables.h"

#include <cstring>
#include <memory>
#include <vector>

#include "plat/Exception.h"
#include "rfb/pixels/PixelCodec.h"

namespace rfb {

namespace {

// A value of an output pixel, or of a table entry, in the output's byte
// order. 24-bit pixels keep least significant first whatever the flag.
uint32_t toOutputOrder(uint32_t v, const PixelFormat& out) {
  // Little-endian output needs no swap, and 8- and 24-bit values fall through unchanged below.
  if (!out.bigEndian) return v;
  if (out.bpp == 16) return __builtin_bswap16(static_cast<uint16_t>(v));
  if (out.bpp == 32) return __builtin_bswap32(v);
  return v;
}

// index counts entries, not bytes; the 4-byte case serves both 24- and 32-bit outputs, and memcpy
// writes the already-ordered value as the machine holds it.
void storeEntry(uint8_t* table, size_t bytes, size_t index, uint32_t v) {
  switch (bytes) {
    case 1:
      table[index] = static_cast<uint8_t>(v);
      break;
    case 2: {
      const uint16_t u = static_cast<uint16_t>(v);
      memcpy(table + index * 2, &u, 2);
      break;
    }
    default:
      memcpy(table + index * 4, &v, 4);
      break;
  }
}

// Allocates the new table before freeing the old one, so that a failure
// leaves the caller's table in place.
uint8_t* replaceTable(uint8_t** table, size_t entries, size_t entryBytes) {
  uint8_t* block = new uint8_t[entries * entryBytes];
  delete[] * table;
  *table = block;
  return block;
}

// The colour quantised to the limit format's channel depths and back.
ColourWithAlpha throughLimit(const PixelFormat& limit, const ColourWithAlpha& c) {
  // The round trip drops each channel's low bits: with a limit max of 7, 200 becomes (1400 + 127)
  // / 255 = 5, then (1275 + 3) / 7 = 182.
  const PixelCodec codec(limit, nullptr);
  return codec.toColour(codec.toPixel(c));
}

// 0..max scaled to 0..255, rounded.
int componentOf(int i, int max) {
  // Example: i = 3, max = 7 gives 768 / 7 = 109; a zero max yields 0 instead of dividing.
  return max ? (i * 255 + max / 2) / max : 0;
}

}  // namespace

ColourWithAlpha colourFromPixel(const PixelFormat& pf, const ColourMap* cm, uint32_t p) {
  return PixelCodec(pf, cm).toColour(p);
}

uint32_t pixelFromColour(const PixelFormat& pf, const ColourMap* cm, const ColourWithAlpha& c) {
  return PixelCodec(pf, cm).toPixel(c);
}

void initSimpleTables(uint8_t** table, const PixelFormat& inPF, const ColourMap* inCM,
                      const PixelFormat& outPF, const ColourMap* outCM,
                      const PixelFormat* limitPF) {
  const bool byIndex = inPF.bpp > 16;
  PLAT_ASSERT(inPF.bpp <= 16 || (!inPF.trueColour && inPF.depth <= 16));
  // A 16-bit input gets 65,536 entries; a 32-bit colour-map input of depth 8 gets 256, since
  // byIndex sizes by depth.
  const size_t entries = size_t(1) << (byIndex ? inPF.depth : inPF.bpp);
  const size_t bytes = transTableEntryBytes(outPF.bpp);
  uint8_t* block = replaceTable(table, entries, bytes);
  const PixelCodec from(inPF, inCM);
  const PixelCodec to(outPF, outCM);
  auto convert = [&](uint32_t p) {
    ColourWithAlpha colour = from.toColour(p);
    if (limitPF) colour = throughLimit(*limitPF, colour);
    return toOutputOrder(to.toPixel(colour), outPF);
  };
  // The entry's number is the pixel as the machine reads it: put it back
  // into the format's own order first.
  const bool swapIn = inPF.bigEndian && inPF.bpp == 16;
  if (inPF.trueColour) {
    // Channels are taken by their shifts, which may lie above the depth.
    for (size_t i = 0; i < entries; i++) {
      uint32_t p = static_cast<uint32_t>(i);
      if (swapIn) p = __builtin_bswap16(static_cast<uint16_t>(p));
      storeEntry(block, bytes, i, convert(p));
    }
    return;
  }
  // A colour-map index is the low depth bits (at most 16 here): convert each
  // index once, as a nearest-colour search per entry of a 65,536-entry table
  // would cost.
  const uint32_t indexMask = (1u << inPF.depth) - 1u;
  std::vector<uint32_t> values(size_t(indexMask) + 1);
  for (uint32_t index = 0; index <= indexMask; index++) values[index] = convert(index);
  for (size_t i = 0; i < entries; i++) {
    uint32_t p = static_cast<uint32_t>(i);
    if (swapIn) p = __builtin_bswap16(static_cast<uint16_t>(p));
    storeEntry(block, bytes, i, values[p & indexMask]);
  }
}

void initChannelTable(uint8_t* entries, int inMax, int outMax, int outShift, bool outBigEndian,
                      int outBpp, const uint16_t* limitMax) {
  const size_t bytes = transTableEntryBytes(outBpp);
  PixelFormat out;
  out.bpp = static_cast<uint8_t>(outBpp);
  out.bigEndian = outBigEndian;
  const uint32_t in = static_cast<uint32_t>(inMax);
  const uint32_t outM = static_cast<uint32_t>(outMax);
  // Example: inMax 31, outMax 255: i = 16 gives 4095 / 31 = 132. With limit max 3, it gives 63 /
  // 31 = 2 first, then 511 / 3 = 170.
  for (uint32_t i = 0; i <= in; i++) {
    uint32_t v;
    if (!limitMax) {
      v = in ? (i * outM + in / 2) / in : 0;
    } else {
      const uint32_t lm = *limitMax;
      const uint32_t t = in ? (i * lm + in / 2) / in : 0;
      v = lm ? (t * outM + lm / 2) / lm : 0;
    }
    storeEntry(entries, bytes, i, toOutputOrder(v << outShift, out));
  }
}

void initRGBTables(uint8_t** table, const PixelFormat& inPF, const PixelFormat& outPF,
                   const PixelFormat* limitPF) {
  const size_t bytes = transTableEntryBytes(outPF.bpp);
  // The three tables lie back to back: a 5-6-5 input gives 32 + 64 + 32 = 128 entries, green
  // starting at 32 and blue at 96.
  const size_t entries = size_t(inPF.redMax) + inPF.greenMax + inPF.blueMax + 3;
  uint8_t* block = replaceTable(table, entries, bytes);
  uint8_t* red = block;
  uint8_t* green = red + (size_t(inPF.redMax) + 1) * bytes;
  uint8_t* blue = green + (size_t(inPF.greenMax) + 1) * bytes;
  initChannelTable(red, inPF.redMax, outPF.redMax, outPF.redShift, outPF.bigEndian, outPF.bpp,
                   limitPF ? &limitPF->redMax : nullptr);
  initChannelTable(green, inPF.greenMax, outPF.greenMax, outPF.greenShift, outPF.bigEndian,
                   outPF.bpp, limitPF ? &limitPF->greenMax : nullptr);
  initChannelTable(blue, inPF.blueMax, outPF.blueMax, outPF.blueShift, outPF.bigEndian, outPF.bpp,
                   limitPF ? &limitPF->blueMax : nullptr);
}

void initFoldedRGBTables(uint8_t** table, const PixelFormat& inPF, const PixelFormat& outPF,
                         const PixelFormat* limitPF) {
  PLAT_ASSERT(inPF.bpp == 16 && inPF.trueColour);
  uint8_t* channelBlock = nullptr;
  // channelBlock starts null, so replaceTable has nothing to free. The unique_ptr releases the
  // block on return, and also when the 65,536-entry allocation below throws.
  initRGBTables(&channelBlock, inPF, outPF, limitPF);
  const std::unique_ptr<uint8_t[]> channels(channelBlock);
  const size_t bytes = transTableEntryBytes(outPF.bpp);
  auto channelEntry = [&](size_t index) -> uint32_t {
    switch (bytes) {
      case 1:
        return channels[index];
      case 2: {
        uint16_t v;
        memcpy(&v, channels.get() + index * 2, 2);
        return v;
      }
      default: {
        uint32_t v;
        memcpy(&v, channels.get() + index * 4, 4);
        return v;
      }
    }
  };
  const uint32_t green = uint32_t(inPF.redMax) + 1;
  const uint32_t blue = green + inPF.greenMax + 1;
  uint32_t alpha = 0;
  // Alpha is ORed into every entry so the folded table matches the channel loop's output, already
  // in the same byte order as the channel entries.
  if (outPF.trueColour && outPF.alphaMax)
    alpha = toOutputOrder(uint32_t(outPF.alphaMax) << outPF.alphaShift, outPF);
  const bool swapIn = inPF.bigEndian;
  uint8_t* block = replaceTable(table, 65536, bytes);
  for (uint32_t i = 0; i < 65536; i++) {
    // Entries are indexed by the value as read from memory, so a big-endian input is swapped back
    // before its channels are extracted.
    const uint32_t v = swapIn ? __builtin_bswap16(static_cast<uint16_t>(i)) : i;
    storeEntry(block, bytes, i,
               channelEntry((v >> inPF.redShift) & inPF.redMax) |
                   channelEntry(green + ((v >> inPF.greenShift) & inPF.greenMax)) |
                   channelEntry(blue + ((v >> inPF.blueShift) & inPF.blueMax)) | alpha);
  }
}

void initRGBCubeTables(uint8_t** table, const PixelFormat& inPF, const PixelFormat& outPF,
                       const ColourMap* cm, const ColourCube* cube, const PixelFormat* limitPF) {
  const ColourMap* orthCM = cube ? cube : cm;
  PLAT_ASSERT(orthCM != nullptr);
  PLAT_ASSERT(orthCM->isOrthogonal());
  const size_t bytes = transTableEntryBytes(outPF.bpp);
  const size_t channelEntries = size_t(inPF.redMax) + inPF.greenMax + inPF.blueMax + 3;
  const size_t cubeEntries = cube ? static_cast<size_t>(cube->size()) : 0;
  uint8_t* block = replaceTable(table, channelEntries + cubeEntries, bytes);

  // Without a cube the channel entries are output pixels and take the
  // output's byte order; with one they are cell offsets, and the cube
  // entries are the pixels.
  PixelFormat entryOrder = outPF;
  // The loop sums cell offsets arithmetically, so they must stay in the machine's order; swapping
  // them would corrupt the sum.
  if (cube) entryOrder.bigEndian = false;

  size_t index = 0;
  const int maxes[3] = {inPF.redMax, inPF.greenMax, inPF.blueMax};
  for (int channel = 0; channel < 3; channel++) {
    for (int i = 0; i <= maxes[channel]; i++) {
      const int v = componentOf(i, maxes[channel]);
      // Each entry is the map's nearest pixel for a colour with only this channel lit, at full
      // alpha.
      ColourWithAlpha c(channel == 0 ? v : 0, channel == 1 ? v : 0, channel == 2 ? v : 0, 255);
      if (limitPF) c = throughLimit(*limitPF, c);
      const uint32_t pixel = static_cast<uint32_t>(orthCM->findNearest(Colour(c.r, c.g, c.b)));
      storeEntry(block, bytes, index++, toOutputOrder(pixel, entryOrder));
    }
  }
  for (size_t j = 0; j < cubeEntries; j++) {
    Colour c;
    cube->lookup(static_cast<int>(j), &c);
    // Cube cell j maps to cm's nearest colour; without cm every cube entry is 0.
    const uint32_t pixel = static_cast<uint32_t>(cm ? cm->findNearest(c) : 0);
    storeEntry(block, bytes, index++, toOutputOrder(pixel, outPF));
  }
}

}  // namespace rfb

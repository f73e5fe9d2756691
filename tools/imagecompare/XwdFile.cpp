/*
 * Decodes an X window dump into 8-bit RGBA. It reads the header as big-endian 32-bit fields and
 * checks the version, kind, depth and size. It then works out where the pixel data starts (after
 * the header and colour table) and where the last needed byte lies, and refuses a file shorter
 * than that before reading any pixel. Each pixel is assembled in the file's byte order, and each
 * channel mask's bits are scaled to 0..255 with alpha set opaque. readXwd reads the whole file and
 * prefixes any decode error with its path.
 */
#include "imagecompare/XwdFile.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace imagecompare {

namespace {

const uint32_t kHeaderFields = 25;
const uint32_t kZPixmap = 2;
const uint32_t kTrueColor = 4;
const uint32_t kDirectColor = 5;
const uint32_t kColourEntryBytes = 12;
const uint32_t kMaxSide = 32768;

// Field `index` of the header as a big-endian word; the caller must have checked that 4*index+4
// bytes exist, which the 100-byte check in decodeXwd covers for every index it reads (up to 19).
uint32_t field(const std::vector<uint8_t>& b, int index) {
  const size_t at = static_cast<size_t>(index) * 4;
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// The channel under `mask` scaled to 0..255.
uint8_t channel(uint32_t pixel, uint32_t mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) shift++;
  const uint32_t max = mask >> shift;
  const uint32_t v = (pixel & mask) >> shift;
  // Rounded rescale from 0..max to 0..255: a 5-bit mask 0xF800 gives shift 11 and max 31, so v=31
  // becomes (7905+15)/31 = 255 and v=16 becomes (4080+15)/31 = 132.
  return static_cast<uint8_t>((static_cast<uint64_t>(v) * 255 + max / 2) / max);
}

}  // namespace

toolbase::RgbaImage decodeXwd(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kHeaderFields * 4) throw std::runtime_error("not an XWD file: too short");
  const uint32_t headerSize = field(bytes, 0);
  const uint32_t version = field(bytes, 1);
  const uint32_t format = field(bytes, 2);
  const uint32_t width = field(bytes, 4);
  const uint32_t height = field(bytes, 5);
  const uint32_t byteOrder = field(bytes, 7);
  const uint32_t bitsPerPixel = field(bytes, 11);
  const uint32_t bytesPerLine = field(bytes, 12);
  const uint32_t visualClass = field(bytes, 13);
  const uint32_t masks[3] = {field(bytes, 14), field(bytes, 15), field(bytes, 16)};
  const uint32_t colours = field(bytes, 19);
  if (version != 7 || headerSize < kHeaderFields * 4 || headerSize > bytes.size())
    throw std::runtime_error("not an XWD file (version 7)");
  if (format != kZPixmap || (visualClass != kTrueColor && visualClass != kDirectColor))
    throw std::runtime_error("XWD file of a kind not read: only true-colour Z-pixmaps");
  if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
    throw std::runtime_error("XWD file with " + std::to_string(bitsPerPixel) + " bits per pixel");
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    throw std::runtime_error("XWD file of a bad size");
  const uint64_t bytesPerPixel = bitsPerPixel / 8;
  // width is 32-bit but bytesPerPixel is 64-bit, so the product cannot wrap.
  if (bytesPerLine < width * bytesPerPixel) throw std::runtime_error("XWD rows too short");
  const uint64_t dataStart =
      static_cast<uint64_t>(headerSize) + static_cast<uint64_t>(colours) * kColourEntryBytes;
  // Only the last row's pixels must be present, not its padding: width 10 at 24 bits with 32-byte
  // lines over 2 rows ends at dataStart + 32 + 30.
  const uint64_t dataEnd = dataStart + static_cast<uint64_t>(bytesPerLine) * (height - 1) +
                           static_cast<uint64_t>(width) * bytesPerPixel;
  if (dataEnd > bytes.size()) throw std::runtime_error("XWD file cut short");

  toolbase::RgbaImage image(static_cast<int>(width), static_cast<int>(height));
  for (uint32_t y = 0; y < height; y++) {
    const uint8_t* row = &bytes[dataStart + static_cast<uint64_t>(bytesPerLine) * y];
    for (uint32_t x = 0; x < width; x++) {
      const uint8_t* p = row + x * bytesPerPixel;
      uint32_t pixel = 0;
      for (uint64_t i = 0; i < bytesPerPixel; i++) {
        // Byte order 0 puts the first byte lowest; any other value treats the first byte as the
        // highest.
        const uint64_t shift = byteOrder == 0 ? i : bytesPerPixel - 1 - i;
        pixel |= static_cast<uint32_t>(p[i]) << (8 * shift);
      }
      uint8_t* out = image.at(static_cast<int>(x), static_cast<int>(y));
      for (int c = 0; c < 3; c++) out[c] = channel(pixel, masks[c]);
      out[3] = 255;
    }
  }
  return image;
}

toolbase::RgbaImage readXwd(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  try {
    return decodeXwd(bytes);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

}  // namespace imagecompare

#include "framebuffer/FrameBufferUtils.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pp/Point.h"
#include "sdk/framebuffer/ViewerFrameBuffer.h"
#include "thread/Lock.h"
#include "util/Assertion.h"

namespace nacl {
namespace FrameBufferUtils {

namespace {

constexpr bool kBigEndianHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
constexpr uint32_t kMaxBytes = 0xFFFFFFFFu;

ImageLayout describe(const pp::ImageData& image) {
  const pp::Size size = image.size();
  return ImageLayout{image.GetAddr32(pp::Point(0, 0)), size.width(), size.height(),
                     image.stride(), image.format()};
}

// The checks every image layout passes before it is written.
bool acceptable(const ImageLayout& image) {
  return image.pixels != nullptr && image.width > 0 && image.height > 0 && image.stride > 0 &&
         image.stride % 4 == 0 &&
         static_cast<uint32_t>(image.stride) <= kMaxBytes / static_cast<uint32_t>(image.height);
}

void fillWords(uint32_t* words, size_t count, uint32_t value) {
  std::fill_n(words, count, value);
}

// dst = src | mask over `count` words: the one pass the same-size copy makes.
void copyOpaque(const uint32_t* src, uint32_t* dst, size_t count, uint32_t mask) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i m = _mm_set1_epi32(static_cast<int>(mask));
  for (; i + 16 <= count; i += 16) {
    const __m128i* from = reinterpret_cast<const __m128i*>(src + i);
    __m128i* to = reinterpret_cast<__m128i*>(dst + i);
    const __m128i a = _mm_loadu_si128(from);
    const __m128i b = _mm_loadu_si128(from + 1);
    const __m128i c = _mm_loadu_si128(from + 2);
    const __m128i d = _mm_loadu_si128(from + 3);
    _mm_storeu_si128(to, _mm_or_si128(a, m));
    _mm_storeu_si128(to + 1, _mm_or_si128(b, m));
    _mm_storeu_si128(to + 2, _mm_or_si128(c, m));
    _mm_storeu_si128(to + 3, _mm_or_si128(d, m));
  }
#endif
  for (; i < count; ++i) dst[i] = src[i] | mask;
}

// Area-averaging scale of a W x H frame (rows `srcStride` bytes apart) into
// the tw x th rectangle at (x0, y0) of the image, in integer units: a source
// pixel spans tw units and a target column W (rows: th and H), sums averaged
// with 24-bit fixed-point reciprocals rounding half up. The image is already
// black.
void copyScaled(const uint8_t* src, uint32_t W, uint32_t H, uint32_t srcStride,
                const ImageLayout& image, uint32_t tw, uint32_t th, uint32_t x0, uint32_t y0,
                uint32_t mask) {
  const uint32_t rw = 0x1000000u / W;
  const uint32_t rh = 0x1000000u / H;
  const uint32_t hw = W / 2;
  const uint32_t hh = H / 2;

  // One block for the copy: per target column its accumulators (three
  // sums), the averages of the source row last reduced (three), the end of
  // its pieces; then the pieces, each a source pixel and its overlap.
  const size_t columns = tw;
  const size_t maxPieces = size_t{W} + tw;
  std::vector<uint32_t> scratch(columns * 7 + maxPieces * 2, 0);
  uint32_t* acc = scratch.data();
  uint32_t* avg = acc + columns * 3;
  uint32_t* pieceEnd = avg + columns * 3;
  uint32_t* pieceIndex = pieceEnd + columns;
  uint32_t* pieceWeight = pieceIndex + maxPieces;

  // The pieces: source pixel i covers [i*tw, (i+1)*tw), column c covers
  // [c*W, (c+1)*W).
  {
    uint32_t i = 0;
    size_t k = 0;
    for (uint32_t c = 0; c < tw; ++c) {
      const uint64_t begin = uint64_t{c} * W;
      const uint64_t end = begin + W;
      while (i < W) {
        const uint64_t from = std::max<uint64_t>(uint64_t{i} * tw, begin);
        const uint64_t to = std::min<uint64_t>(uint64_t{i + 1} * tw, end);
        pieceIndex[k] = i;
        pieceWeight[k] = static_cast<uint32_t>(to - from);
        ++k;
        if (uint64_t{i + 1} * tw > end) break;  // the pixel goes on into the next column
        ++i;
        if (uint64_t{i} * tw >= end) break;
      }
      pieceEnd[c] = static_cast<uint32_t>(k);
    }
  }

  // Reduces source row j to one average per column and channel.
  auto reduceRow = [&](uint32_t j) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(src + size_t{j} * srcStride);
    uint32_t k = 0;
    for (uint32_t c = 0; c < tw; ++c) {
      uint64_t redBlue = 0;  // red in the upper half, blue in the lower
      uint32_t green = 0;
      for (const uint32_t end = pieceEnd[c]; k < end; ++k) {
        const uint32_t p = row[pieceIndex[k]];
        const uint32_t weight = pieceWeight[k];
        redBlue += ((uint64_t{p & 0xFF0000u} << 16) | (p & 0xFFu)) * weight;
        green += ((p >> 8) & 0xFFu) * weight;
      }
      const uint32_t red = static_cast<uint32_t>(redBlue >> 32);
      const uint32_t blue = static_cast<uint32_t>(redBlue);
      avg[c * 3] = ((red + hw) * rw) >> 24;
      avg[c * 3 + 1] = ((green + hw) * rw) >> 24;
      avg[c * 3 + 2] = ((blue + hw) * rw) >> 24;
    }
  };

  const size_t targetStride = static_cast<size_t>(image.stride) / 4;
  uint32_t reduced = UINT32_MAX;  // the source row whose averages `avg` holds
  uint32_t j = 0;
  for (uint32_t r = 0; r < th; ++r) {
    const uint64_t rowBegin = uint64_t{r} * H;
    const uint64_t rowEnd = rowBegin + H;
    while (uint64_t{j + 1} * th <= rowBegin) ++j;
    for (uint32_t s = j; s < H && uint64_t{s} * th < rowEnd; ++s) {
      const uint64_t from = std::max<uint64_t>(uint64_t{s} * th, rowBegin);
      const uint64_t to = std::min<uint64_t>(uint64_t{s + 1} * th, rowEnd);
      const uint32_t v = static_cast<uint32_t>(to - from);
      if (s != reduced) {
        reduceRow(s);
        reduced = s;
      }
      for (size_t n = 0; n < columns * 3; ++n) acc[n] += avg[n] * v;
    }
    uint32_t* out = image.pixels + (size_t{y0} + r) * targetStride + x0;
    for (uint32_t c = 0; c < tw; ++c) {
      uint32_t* a = acc + size_t{c} * 3;
      out[c] = ((((a[0] + hh) * rh) >> 24) << 16) | ((((a[1] + hh) * rh) >> 24) << 8) |
               (((a[2] + hh) * rh) >> 24) | mask;
      a[0] = a[1] = a[2] = 0;
    }
  }
}

}  // namespace

uint32_t opaqueAlphaMask(PP_ImageDataFormat format) {
  UTIL_CHECK(format == PP_IMAGEDATAFORMAT_BGRA_PREMUL || format == PP_IMAGEDATAFORMAT_RGBA_PREMUL);
  return 0xff000000u;
}

QovPixelFormat convert(PP_ImageDataFormat format, bool bigEndianHost) {
  UTIL_CHECK(format == PP_IMAGEDATAFORMAT_BGRA_PREMUL || format == PP_IMAGEDATAFORMAT_RGBA_PREMUL);
  QovPixelFormat pf{};
  pf.bitsPerPixel = 32;
  pf.depth = 24;
  pf.bigEndian = bigEndianHost ? 1 : 0;
  pf.trueColour = 1;
  pf.redMax = pf.greenMax = pf.blueMax = 255;
  const bool bgra = format == PP_IMAGEDATAFORMAT_BGRA_PREMUL;
  if (!bigEndianHost) {
    pf.redShift = bgra ? 16 : 0;
    pf.greenShift = 8;
    pf.blueShift = bgra ? 0 : 16;
  } else {
    pf.redShift = bgra ? 8 : 24;
    pf.greenShift = 16;
    pf.blueShift = bgra ? 24 : 8;
  }
  return pf;
}

QovPixelFormat convert(PP_ImageDataFormat format) {
  return convert(format, kBigEndianHost);
}

QovPixelFormat convert() {
  return convert(pp::ImageData::GetNativeImageDataFormat());
}

Placement placeFrame(uint32_t frameWidth, uint32_t frameHeight, uint32_t viewWidth,
                     uint32_t viewHeight) {
  // Width limits when h / H > w / W, compared as w·H < h·W in 64 bits: with
  // real numbers W·(w / W) can round down to w − 1 and leave a black line.
  if (uint64_t{viewHeight} * frameWidth > uint64_t{viewWidth} * frameHeight) {
    const uint32_t height =
        static_cast<uint32_t>(uint64_t{frameHeight} * viewWidth / frameWidth);
    return Placement{0, (viewHeight - height) / 2, viewWidth, height};
  }
  const uint32_t width = static_cast<uint32_t>(uint64_t{frameWidth} * viewHeight / frameHeight);
  return Placement{(viewWidth - width) / 2, 0, width, viewHeight};
}

bool fillOpaqueBlack(const ImageLayout& image) {
  if (!acceptable(image)) return false;
  fillWords(image.pixels, size_t{static_cast<uint32_t>(image.stride)} / 4 *
                              static_cast<uint32_t>(image.height),
            opaqueAlphaMask(image.format));
  return true;
}

bool fillOpaqueBlack(pp::ImageData& image) {
  return fillOpaqueBlack(describe(image));
}

bool copyFrameBuffer(const std::shared_ptr<viewer::ViewerFrameBuffer>& frameBuffer,
                     const ImageLayout& image) {
  if (!frameBuffer || image.pixels == nullptr) return false;
  thread::Lock lock(frameBuffer->getReadLockable());

  const uint32_t W = frameBuffer->getWidth();
  const uint32_t H = frameBuffer->getHeight();
  const uint32_t S = frameBuffer->getStride();
  if (W == 0 || H == 0 || S == 0 || S % 4 != 0 || S > kMaxBytes / H) return false;
  if (!acceptable(image)) return false;
  // A frame whose rows are shorter than its width, or whose storage ends
  // before its last row, would be read past its end.
  const uint8_t* src = frameBuffer->getData();
  if (src == nullptr || S / 4 < W || frameBuffer->getSize() < size_t{H} * S) return false;

  const uint32_t mask = opaqueAlphaMask(image.format);
  const uint32_t w = static_cast<uint32_t>(image.width);
  const uint32_t h = static_cast<uint32_t>(image.height);
  const uint32_t T = static_cast<uint32_t>(image.stride);

  if (W == w && H == h && S == T) {
    copyOpaque(reinterpret_cast<const uint32_t*>(src), image.pixels, size_t{H} * (S / 4), mask);
    return true;
  }

  const Placement place = placeFrame(W, H, w, h);
  fillWords(image.pixels, size_t{h} * (T / 4), mask);
  if (place.width == 0 || place.height == 0) return true;
  copyScaled(src, W, H, S, image, place.width, place.height, place.x, place.y, mask);
  return true;
}

bool copyFrameBuffer(const std::shared_ptr<viewer::ViewerFrameBuffer>& frameBuffer,
                     pp::ImageData& image) {
  return copyFrameBuffer(frameBuffer, describe(image));
}

}  // namespace FrameBufferUtils
}  // namespace nacl

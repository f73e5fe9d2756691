/*
 * Fits the frame whole into w × h, keeping its aspect and centring it, and leaves the bars filled
 * with mask. Each target pixel weights source pixels by their overlap, in units where a source
 * span is the target size and a target span the source size. Each source row is first divided by
 * the width in fixed point, then the column is divided by the height.
 */
#include "toolbase/ScaledReference.h"

#include <algorithm>

namespace toolbase {

std::vector<std::uint32_t> scaledReference(const std::uint32_t* frame, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t strideWords,
                                           std::uint32_t w, std::uint32_t h, std::uint32_t mask) {
  const std::uint64_t W = width, H = height;
  std::uint64_t tw, th, x0, y0;
  // Compares aspects in 64 bits. For a 1920 × 1080 frame in 800 × 600, 1,152,000 > 864,000, so tw
  // = 800, th = 450 and y0 = 75.
  if (h * W > w * H) {
    tw = w, th = H * w / W, x0 = 0, y0 = (h - th) / 2;
  } else {
    th = h, tw = W * h / H, y0 = 0, x0 = (w - tw) / 2;
  }
  std::vector<std::uint32_t> out(std::size_t{w} * h, mask);
  // 2^24 / size as reciprocals; adding half the size before the shift rounds. The weights u over
  // one target column sum to W, and v to H.
  const std::uint32_t rw = 0x1000000u / width, rh = 0x1000000u / height;
  const std::uint32_t hw = width / 2, hh = height / 2;
  auto overlap = [](std::uint64_t a0, std::uint64_t a1, std::uint64_t b0,
                    std::uint64_t b1) -> std::uint32_t {
    const std::uint64_t lo = std::max(a0, b0), hi = std::min(a1, b1);
    return hi > lo ? static_cast<std::uint32_t>(hi - lo) : 0;
  };
  for (std::uint64_t r = 0; r < th; ++r) {
    for (std::uint64_t c = 0; c < tw; ++c) {
      std::uint32_t acc[3] = {0, 0, 0};
      // Starts at the first source row whose span reaches r·H; the loop stops once a row begins
      // past (r+1)·H.
      for (std::uint64_t j = r * H / th; j < H && j * th < (r + 1) * H; ++j) {
        const std::uint32_t v = overlap(j * th, (j + 1) * th, r * H, (r + 1) * H);
        std::uint32_t sum[3] = {0, 0, 0};
        for (std::uint64_t i = c * W / tw; i < W && i * tw < (c + 1) * W; ++i) {
          const std::uint32_t u = overlap(i * tw, (i + 1) * tw, c * W, (c + 1) * W);
          const std::uint32_t p = frame[j * strideWords + i];
          for (int k = 0; k < 3; ++k) sum[k] += ((p >> (16 - 8 * k)) & 0xff) * u;
        }
        for (int k = 0; k < 3; ++k) acc[k] += (((sum[k] + hw) * rw) >> 24) * v;
      }
      std::uint32_t p = mask;
      for (int k = 0; k < 3; ++k) p |= (((acc[k] + hh) * rh) >> 24) << (16 - 8 * k);
      out[(y0 + r) * w + x0 + c] = p;
    }
  }
  return out;
}

}  // namespace toolbase

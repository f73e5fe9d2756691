/*
 * Marks pixels in a row-major bit map whose rows are padded to whole 64-bit words. A running count
 * of unmarked pixels decides coverage, and the map is freed the moment that count reaches zero.
 */
#include "session/delegates/FrameCoverage.h"

#include <algorithm>

namespace viewer {

namespace {

// Bits [from, to) of one word, 0 <= from < to <= 64.
uint64_t bitRange(int from, int to) {
  // to == 64 is handled apart because shifting a 64-bit value by 64 is undefined. Example:
  // bitRange(3, 8) gives upTo 0xFF, and clearing bits 0 to 2 leaves 0xF8.
  const uint64_t upTo = to == 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1;
  return upTo & ~((uint64_t{1} << from) - 1);
}

}  // namespace

void FrameCoverage::reset(int width, int height) {
  mWidth = std::max(width, 0);
  mHeight = std::max(height, 0);
  // The product is taken in 64 bits so two large int sides cannot overflow.
  mUncovered = int64_t{mWidth} * mHeight;
  mCovered = false;
  mWordsPerRow = (mWidth + 63) / 64;
  // Swapping with an empty vector releases the capacity, which clear would keep.
  std::vector<uint64_t>().swap(mBits);
}

void FrameCoverage::add(int x, int y, int width, int height) {
  // An empty frame has a count of 0 and returns here, so it is never marked covered.
  if (mCovered || mUncovered == 0 || mUncovered > kMaxPixels) return;
  if (width <= 0 || height <= 0) return;
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  const int right = static_cast<int>(std::min<int64_t>(int64_t{x} + width, mWidth));
  const int bottom = static_cast<int>(std::min<int64_t>(int64_t{y} + height, mHeight));
  if (left >= right || top >= bottom) return;
  if (mBits.empty()) mBits.assign(static_cast<size_t>(mWordsPerRow) * mHeight, 0);
  const int firstWord = left / 64;
  const int lastWord = (right - 1) / 64;
  for (int row = top; row < bottom; ++row) {
    uint64_t* words = &mBits[static_cast<size_t>(row) * mWordsPerRow];
    for (int w = firstWord; w <= lastWord; ++w) {
      const int from = w == firstWord ? left % 64 : 0;
      // Example: left 60 and right 70 give words 0 and 1; word 0 takes bits 60 to 63 and word 1
      // takes bits 0 to 5.
      const int to = w == lastWord ? (right - 1) % 64 + 1 : 64;
      // Only bits not already set are counted, so overlapping boxes never subtract the same pixel
      // twice.
      const uint64_t fresh = bitRange(from, to) & ~words[w];
      if (fresh == 0) continue;
      words[w] |= fresh;
      mUncovered -= __builtin_popcountll(fresh);
    }
  }
  if (mUncovered == 0) {
    mCovered = true;
    std::vector<uint64_t>().swap(mBits);
  }
}

}  // namespace viewer

// viewer::FrameCoverage: which pixels of a frame the region updates since
// its last size report have touched, exactly: the frame counts as covered
// once the union of the reported boxes is the whole frame, wherever the
// boxes lie. One bit per pixel, allocated at the first box after a size
// report and dropped once the frame is covered, so a covered frame costs
// nothing per update.
//
// Boxes are clipped to the frame; empty or inverted boxes add nothing. A
// frame above kMaxPixels is never reported covered. All arithmetic is in
// int or wider.
//
// A value owned by one thread.
#ifndef SESSION_DELEGATES_FRAMECOVERAGE_H
#define SESSION_DELEGATES_FRAMECOVERAGE_H

#include <cstdint>
#include <vector>

namespace viewer {

class FrameCoverage {
 public:
  // 128 Mpixel, a 16 MB map: more than any frame buffer holds in 32 bits.
  static constexpr int64_t kMaxPixels = int64_t{1} << 27;

  // A new frame of that size, nothing covered (negative sides count as 0).
  void reset(int width, int height);
  // Adds the box at (x, y) of that size.
  void add(int x, int y, int width, int height);
  // True when the frame is not empty and every pixel lies in an added box.
  bool covered() const { return mCovered; }

 private:
  int mWidth = 0;
  int mHeight = 0;
  int64_t mUncovered = 0;
  bool mCovered = false;
  int mWordsPerRow = 0;
  std::vector<uint64_t> mBits;  // row after row
};

}  // namespace viewer

#endif  // SESSION_DELEGATES_FRAMECOVERAGE_H

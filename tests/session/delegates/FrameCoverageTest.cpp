// The frame counts as received only when the boxes reported since the last
// size report cover every pixel, wherever they lie.
#include "session/delegates/FrameCoverage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A rectangle in frame pixels; a width or height may be zero or negative, so rows can check that
// such boxes are ignored.
struct Box {
  int x, y, width, height;
};

TEST(FrameCoverage, CoveredOnlyWhenTheUnionOfTheBoxesIsTheWholeFrame) {
  struct Case {
    const char* name;
    int width, height;
    std::vector<Box> boxes;
    bool covered;
  };
  // The corners row shows that coverage is the union of areas, not the bounding box. In the
  // 130-wide rows the first box ends at column 63 and the next starts at 65, leaving column 64
  // open in both rows until two 1x1 boxes fill it. In the last row the first box reaches
  // 32766+32767, far past the frame, and must be clipped.
  const Case cases[] = {
      {"one box, the whole frame", 640, 480, {{0, 0, 640, 480}}, true},
      {"nothing reported", 640, 480, {}, false},
      {"the two far corners span the frame but leave a hole", 640, 480,
       {{0, 0, 10, 10}, {630, 470, 10, 10}}, false},
      {"a bottom-right corner alone", 640, 480, {{600, 400, 40, 80}}, false},
      {"two halves", 640, 480, {{0, 0, 640, 240}, {0, 240, 640, 240}}, true},
      {"overlapping quarters", 100, 100,
       {{0, 0, 60, 60}, {40, 0, 60, 60}, {0, 40, 60, 60}, {40, 40, 60, 60}}, true},
      {"a box beyond the frame is clipped", 100, 100, {{-50, -50, 400, 400}}, true},
      {"one pixel missing at a word's edge", 130, 2, {{0, 0, 64, 2}, {65, 0, 65, 2}}, false},
      {"the pixel filled in", 130, 2, {{0, 0, 64, 2}, {65, 0, 65, 2}, {64, 1, 1, 1}, {64, 0, 1, 1}},
       true},
      {"empty and inverted boxes add nothing", 10, 10,
       {{0, 0, 0, 10}, {0, 0, 10, -5}, {0, 0, 10, 9}}, false},
      {"an empty frame is never covered", 0, 480, {{0, 0, 640, 480}}, false},
      {"16-bit extremes in int", 32767, 1, {{32766, 0, 32767, 1}, {0, 0, 32767, 1}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    viewer::FrameCoverage coverage;
    coverage.reset(c.width, c.height);
    for (const Box& b : c.boxes) coverage.add(b.x, b.y, b.width, b.height);
    EXPECT_EQ(coverage.covered(), c.covered);
  }
}

// A reset drops earlier boxes: after widening to 128 the left half must be reported again before
// the right half completes the frame.
TEST(FrameCoverage, ASizeReportStartsAgain) {
  viewer::FrameCoverage coverage;
  coverage.reset(64, 64);
  coverage.add(0, 0, 64, 64);
  ASSERT_TRUE(coverage.covered());
  coverage.reset(128, 64);
  EXPECT_FALSE(coverage.covered());
  coverage.add(0, 0, 64, 64);
  EXPECT_FALSE(coverage.covered());
  coverage.add(64, 0, 64, 64);
  EXPECT_TRUE(coverage.covered());
}

}  // namespace

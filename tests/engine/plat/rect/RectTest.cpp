/*
 * Checks plat::Rect as a box given by two corners, where width and height are the differences of
 * those corners and the bottom and right edges lie outside it. It also checks the helpers that
 * print a rect. Each test builds rects inline and compares them with Rect's equality, tracing
 * failures through RectText.
 */
#include "plat/Rect.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using plat::Point;
using plat::Rect;

TEST(RectTest, SizeAndEmptiness) {
  struct Case {
    Rect r;
    int width, height;
    bool empty;
  } cases[] = {
      {Rect(0, 0, 10, 5), 10, 5, false},
      {Rect(-5, -5, 5, 5), 10, 10, false},
      {Rect(3, 3, 3, 10), 0, 7, true},      // zero width
      {Rect(3, 3, 10, 3), 7, 0, true},      // zero height
      {Rect(10, 0, 0, 10), -10, 10, true},  // inverted
      {Rect(), 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::RectText(c.r).text);
    EXPECT_EQ(c.r.width(), c.width);
    EXPECT_EQ(c.r.height(), c.height);
    EXPECT_EQ(c.r.isEmpty(), c.empty);
    // An empty rect reports area 0 even when its width is negative, as in the inverted case;
    // otherwise area is width times height, taken in 64 bits.
    EXPECT_EQ(c.r.area(), c.empty ? 0 : int64_t(c.width) * c.height);
  }
  EXPECT_EQ(Rect::fromXYWH(2, 3, 4, 5), Rect(2, 3, 6, 8));
  // 100000 * 100000 = 10^10 does not fit in a 32-bit int, so this checks that area is computed in
  // 64 bits.
  EXPECT_EQ(Rect(0, 0, 100000, 100000).area(), 10000000000LL);
}

TEST(RectTest, IntersectNeverGivesNegativeExtents) {
  struct Case {
    Rect a, b, expected;
  } cases[] = {
      {Rect(0, 0, 10, 10), Rect(5, 5, 20, 20), Rect(5, 5, 10, 10)},
      {Rect(0, 0, 10, 10), Rect(2, 2, 4, 4), Rect(2, 2, 4, 4)},
      // Disjoint in x only: x collapses onto the top-left, y stays.
      {Rect(0, 0, 10, 10), Rect(20, 2, 30, 8), Rect(20, 2, 20, 8)},
      // Disjoint in both axes.
      {Rect(0, 0, 10, 10), Rect(20, 20, 30, 30), Rect(20, 20, 20, 20)},
      // Touching edges share no pixel.
      {Rect(0, 0, 10, 10), Rect(10, 0, 20, 10), Rect(10, 0, 10, 10)},
  };
  // In the disjoint cases the right and bottom edges are clamped up to the left and top ones. For
  // x in the first such case, max(0, 20) = 20 and min(10, 30) = 10, which gives 20..20 rather than
  // a width of -10.
  for (const Case& c : cases) {
    Rect r = c.a.intersect(c.b);
    EXPECT_EQ(r, c.expected) << plat::RectText(r).text;
    EXPECT_GE(r.width(), 0);
    EXPECT_GE(r.height(), 0);
    EXPECT_EQ(c.a.overlaps(c.b), !c.expected.isEmpty());
  }
}

TEST(RectTest, EnclosesAndContains) {
  const Rect outer(0, 0, 10, 10);
  EXPECT_TRUE(outer.encloses(outer));
  EXPECT_TRUE(outer.encloses(Rect(2, 2, 8, 8)));
  EXPECT_FALSE(outer.encloses(Rect(-1, 2, 8, 8)));
  EXPECT_FALSE(outer.encloses(Rect(2, 2, 11, 8)));
  EXPECT_FALSE(outer.encloses(Rect(2, 2, 8, 11)));
  // Top and left edges are inside, bottom and right edges are not.
  EXPECT_TRUE(outer.contains(Point(0, 0)));
  EXPECT_TRUE(outer.contains(Point(9, 9)));
  EXPECT_FALSE(outer.contains(Point(10, 5)));
  EXPECT_FALSE(outer.contains(Point(5, 10)));
}

TEST(RectTest, UnionBoundaryAndTranslate) {
  EXPECT_EQ(Rect(0, 0, 10, 10).unionBoundary(Rect(20, 5, 30, 30)), Rect(0, 0, 30, 30));
  // Rect(50, 50, 50, 60) has zero width, so it is ignored and the receiver comes back unchanged;
  // the next check shows an empty receiver being replaced by the argument.
  EXPECT_EQ(Rect(0, 0, 10, 10).unionBoundary(Rect(50, 50, 50, 60)), Rect(0, 0, 10, 10));
  EXPECT_EQ(Rect(5, 5, 5, 5).unionBoundary(Rect(1, 2, 3, 4)), Rect(1, 2, 3, 4));
  EXPECT_EQ(Rect(1, 2, 3, 4).translate(Point(10, -20)), Rect(11, -18, 13, -16));
  EXPECT_EQ(Point(1, 2) + Point(3, 4) - Point(1, 1), Point(3, 5));
}

TEST(RectTest, TextForm) {
  EXPECT_STREQ(plat::RectText(Rect(1, 2, 3, 4)).text, "1,2 to 3,4");
  // The lowest int is written as -2147483647 - 1 because 2147483648 on its own does not fit in an
  // int.
  EXPECT_STREQ(plat::RectText(Rect(-2147483647 - 1, -1, 2147483647, 0)).text,
               "-2147483648,-1 to 2147483647,0");
  // print appends and stays within the buffer it is given.
  char small[8] = "r=";
  // "r=" already uses 2 of the 8 bytes, so only 5 characters of "100,200 to 300,400" fit before
  // the terminating NUL.
  Rect(100, 200, 300, 400).print(small, sizeof(small));
  EXPECT_STREQ(small, "r=100,2");
}

}  // namespace

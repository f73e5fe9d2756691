/*
 * Tests that the frame writer turns a pair of surfaces into a message the page can draw. Each case
 * goes through `check`: the writer compares the surface the page already shows with the new one,
 * and a model of the page decodes the message onto a canvas. The test then checks the canvas, the
 * whole flag and the rectangles. Pictures come from per-pixel functions, so `base` is the
 * unchanged picture and `changedIn` flips chosen regions of it. Every parameterized test runs once
 * per byte order. A last test pins the byte layout of the header and of one rectangle.
 */
#include "web/FrameWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/web/PageModel.h"
#include "web/ChangeFinder.h"

namespace {

namespace pagemodel = support::pagemodel;

using web::FrameWriter;
using Pixel = std::function<std::uint32_t(std::int32_t, std::int32_t)>;

constexpr std::int32_t kW = 37;  // odd, and not a whole number of compared blocks
constexpr std::int32_t kH = 23;

// Gives neighbouring pixels different values in all four bytes, so any change shows up in a
// comparison.
std::uint32_t base(std::int32_t x, std::int32_t y) {
  return (static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u);
}

// `base` with every pixel inside one of `rects` changed in all four bytes.
Pixel changedIn(std::vector<pp::Rect> rects) {
  // Inverting every bit makes all four bytes differ from `base`, whichever byte the writer
  // compares. A pixel inside several of the rectangles is still inverted only once.
  return [rects](std::int32_t x, std::int32_t y) {
    for (const pp::Rect& r : rects) {
      if (x >= r.x() && x < r.x() + r.width() && y >= r.y() && y < r.y() + r.height()) {
        return ~base(x, y);
      }
    }
    return base(x, y);
  };
}

// Uses half-open ranges, so rectangles that only share an edge do not overlap. For example,
// {0,0,3,2} and {3,0,1,1} give 3 < 3 false.
bool overlap(const pp::Rect& a, const pp::Rect& b) {
  return a.x() < b.x() + b.width() && b.x() < a.x() + a.width() && a.y() < b.y() + b.height() &&
         b.y() < a.y() + a.height();
}

// Sorts by row, then column, then size, so that two lists holding the same rectangles in any order
// compare equal as text.
std::vector<pp::Rect> sorted(std::vector<pp::Rect> rects) {
  std::sort(rects.begin(), rects.end(), [](const pp::Rect& a, const pp::Rect& b) {
    return std::make_tuple(a.y(), a.x(), a.height(), a.width()) <
           std::make_tuple(b.y(), b.x(), b.height(), b.width());
  });
  return rects;
}

// For example, {17,9,1,1} becomes "(17,9 1x1)", which makes a mismatch readable in the failure
// output.
std::string text(const std::vector<pp::Rect>& rects) {
  std::string out;
  for (const pp::Rect& r : rects) {
    out += "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
           std::to_string(r.width()) + "x" + std::to_string(r.height()) + ")";
  }
  return out;
}

// Reads `b` over `a`'s size, so it is only called where both surfaces have the same size, that is,
// in the cases that are not whole.
std::int64_t changedPixels(const pp::Surface& a, const pp::Surface& b) {
  std::int64_t n = 0;
  for (std::int32_t y = 0; y < a.size.height(); ++y) {
    for (std::int32_t x = 0; x < a.size.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  }
  return n;
}

struct Case {
  const char* name;
  std::optional<pp::Surface> before;  // none: the page shows nothing yet
  pp::Surface after;
  FrameWriter::Result result;
  // Whether the page model should see the message as replacing the whole picture rather than
  // patching it.
  bool whole;
  // The rectangles expected, in any order; none given for shapes whose
  // cover is only bounded.
  std::optional<std::vector<pp::Rect>> rects;
};

// Each case through the writer and the page's model: the page that showed
// `before` shows `after` once it has drawn the message, from rectangles
// inside the picture that overlap none other, and holding few pixels that
// did not change.
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  FrameWriter writer;
  // A null pointer tells the writer that the page shows nothing yet.
  const pp::Surface* shown = c.before ? &*c.before : nullptr;
  ASSERT_EQ(writer.write(shown, c.after), c.result);
  // Only a written message has bytes to decode. The other results are checked by the assertion
  // above alone.
  if (c.result != FrameWriter::Result::kWritten) return;
  pagemodel::Canvas canvas;
  // The canvas starts as the old picture, so unchanged pixels must survive the draw.
  if (c.before) canvas = pagemodel::canvasOf(*c.before);
  pagemodel::Frame frame;
  // The model returns an empty string when it decodes the message without error.
  ASSERT_EQ(pagemodel::draw(writer.data(), writer.size(), &canvas, &frame), "");
  EXPECT_EQ(frame.whole, c.whole);
  EXPECT_TRUE(canvas == pagemodel::canvasOf(c.after)) << "the page does not show the surface";
  // The count the writer reports must match the rectangles found in the message.
  EXPECT_EQ(writer.rectCount(), frame.rects.size());
  std::int64_t sent = 0;
  for (std::size_t i = 0; i < frame.rects.size(); ++i) {
    sent += static_cast<std::int64_t>(frame.rects[i].width()) * frame.rects[i].height();
    for (std::size_t j = i + 1; j < frame.rects.size(); ++j) {
      EXPECT_FALSE(overlap(frame.rects[i], frame.rects[j])) << text(frame.rects);
    }
  }
  if (c.rects) {
    EXPECT_EQ(text(sorted(frame.rects)), text(sorted(*c.rects)));
  } else if (!c.whole) {
    const std::int64_t changed = changedPixels(*c.before, c.after);
    // This bounds cases whose exact cover is not given. At most twice the changed pixels may be
    // sent, plus the finest tuning's slack for each rectangle sent.
    EXPECT_LE(sent, 2 * changed + web::ChangeFinder::kTunings[0].slackPixels *
                                      static_cast<std::int64_t>(frame.rects.size()))
        << changed << " changed, in " << text(frame.rects);
  }
}

class FrameWriterTest : public testing::TestWithParam<PP_ImageDataFormat> {
 protected:
  // Each row takes 4 bytes per pixel plus `padding` bytes, in the byte order under test.
  pp::Surface picture(const Pixel& pixel, std::int32_t w = kW, std::int32_t h = kH,
                      std::int32_t padding = 0) const {
    return pagemodel::surface(w, h, 4 * w + padding, GetParam(), pixel);
  }
};

TEST_P(FrameWriterTest, ChangesReachThePageAsTheFewRectanglesThatHoldThem) {
  const pp::Surface plain = picture(base);
  const auto written = FrameWriter::Result::kWritten;
  // With the first run at x 2 to 4, the second at 5 + gap leaves exactly `gap` unchanged columns
  // between them, and one rectangle of width (5 + gap + 3) - 2 = 6 + gap is expected. Starting at
  // 6 + gap leaves gap + 1 columns, and two rectangles are expected.
  const std::int32_t gap = web::ChangeFinder::kTunings[0].joinGap;
  // A disc of radius 7 moved two pixels right and one down.
  auto disc = [](std::int32_t cx, std::int32_t cy) -> Pixel {
    return [cx, cy](std::int32_t x, std::int32_t y) {
      // The test 49 = 7 * 7 compares squared distances, which avoids a square root.
      return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 49 ? 0xff2828e6u : base(x, y);
    };
  };
  // A fixed seed gives the same dots on every run. A dot drawn twice is harmless, because
  // `changedIn` only tests membership.
  std::mt19937 random(7);
  std::vector<pp::Rect> dots;
  for (int i = 0; i < 40; ++i) {
    dots.emplace_back(static_cast<std::int32_t>(random() % kW),
                      static_cast<std::int32_t>(random() % kH), 1, 1);
  }
  // In the "padded strides" case the strides differ, but only the changed block is expected, so a
  // change of stride alone must not force a whole frame. A default `pp::Surface` and any change of
  // size both expect the whole picture.
  const Case cases[] = {
      {"nothing changed", plain, picture(base), FrameWriter::Result::kUnchanged, false, {}},
      {"one pixel", plain, picture(changedIn({{17, 9, 1, 1}})), written, false,
       std::vector<pp::Rect>{{17, 9, 1, 1}}},
      {"a pixel at each corner", plain,
       picture(
           changedIn({{0, 0, 1, 1}, {kW - 1, 0, 1, 1}, {0, kH - 1, 1, 1}, {kW - 1, kH - 1, 1, 1}})),
       written, false,
       std::vector<pp::Rect>{
           {0, 0, 1, 1}, {kW - 1, 0, 1, 1}, {0, kH - 1, 1, 1}, {kW - 1, kH - 1, 1, 1}}},
      {"blocks at the corners", plain,
       picture(
           changedIn({{0, 0, 3, 2}, {kW - 3, 0, 3, 2}, {0, kH - 2, 3, 2}, {kW - 3, kH - 2, 3, 2}})),
       written, false,
       std::vector<pp::Rect>{
           {0, 0, 3, 2}, {kW - 3, 0, 3, 2}, {0, kH - 2, 3, 2}, {kW - 3, kH - 2, 3, 2}}},
      {"the top row", plain, picture(changedIn({{0, 0, kW, 1}})), written, false,
       std::vector<pp::Rect>{{0, 0, kW, 1}}},
      {"the bottom row", plain, picture(changedIn({{0, kH - 1, kW, 1}})), written, false,
       std::vector<pp::Rect>{{0, kH - 1, kW, 1}}},
      {"the left column", plain, picture(changedIn({{0, 0, 1, kH}})), written, false,
       std::vector<pp::Rect>{{0, 0, 1, kH}}},
      {"the right column", plain, picture(changedIn({{kW - 1, 0, 1, kH}})), written, false,
       std::vector<pp::Rect>{{kW - 1, 0, 1, kH}}},
      {"a run across compared blocks", plain, picture(changedIn({{5, 3, 25, 1}})), written, false,
       std::vector<pp::Rect>{{5, 3, 25, 1}}},
      {"runs a join gap apart are one", plain,
       picture(changedIn({{2, 4, 3, 2}, {5 + gap, 4, 3, 2}})), written, false,
       std::vector<pp::Rect>{{2, 4, 6 + gap, 2}}},
      {"runs farther apart are two", plain,
       picture(changedIn({{2, 4, 3, 2}, {6 + gap, 4, 3, 2}})), written, false,
       std::vector<pp::Rect>{{2, 4, 3, 2}, {6 + gap, 4, 3, 2}}},
      {"a block over an L", plain, picture(changedIn({{4, 2, 20, 3}, {4, 5, 3, 10}})), written,
       false, std::nullopt},
      {"the whole frame", plain,
       picture([](std::int32_t x, std::int32_t y) { return ~base(x, y); }), written, false,
       std::vector<pp::Rect>{{0, 0, kW, kH}}},
      {"a moving disc", picture(disc(12, 10)), picture(disc(14, 11)), written, false, std::nullopt},
      {"scattered pixels", plain, picture(changedIn(dots)), written, false, std::nullopt},
      {"padded strides", picture(base, kW, kH, 12), picture(changedIn({{30, 20, 7, 3}}), kW, kH, 4),
       written, false, std::vector<pp::Rect>{{30, 20, 7, 3}}},
      {"the first frame", std::nullopt, plain, written, true,
       std::vector<pp::Rect>{{0, 0, kW, kH}}},
      {"a page that has nothing", pp::Surface(), plain, written, true,
       std::vector<pp::Rect>{{0, 0, kW, kH}}},
      {"a new width", plain, picture(base, kW + 3, kH), written, true,
       std::vector<pp::Rect>{{0, 0, kW + 3, kH}}},
      {"a new height", plain, picture(base, kW, kH - 1), written, true,
       std::vector<pp::Rect>{{0, 0, kW, kH - 1}}},
      {"a single pixel picture", picture(base, 1, 1), picture(changedIn({{0, 0, 1, 1}}), 1, 1),
       written, false, std::vector<pp::Rect>{{0, 0, 1, 1}}},
  };
  // `check` opens its own trace, so a failure names the case.
  for (const Case& c : cases) check(c);
}

// Changes too scattered for the finest tuning to cover in few rectangles
// (a pixel in every third of every third row): coarser ones take over.
TEST_P(FrameWriterTest, ScatteredChangesStayWithinTheRectangleCap) {
  // With a dot at every x and y divisible by 3, this gives 67 columns times 34 rows, which is 2278
  // changed pixels, each isolated from the next.
  const std::int32_t w = 200, h = 100;
  const Pixel dotted = [](std::int32_t x, std::int32_t y) {
    return x % 3 == 0 && y % 3 == 0 ? ~base(x, y) : base(x, y);
  };
  const pp::Surface before = picture(base, w, h);
  const pp::Surface after = picture(dotted, w, h);
  FrameWriter writer;
  ASSERT_EQ(writer.write(&before, after), FrameWriter::Result::kWritten);
  // This test only checks the cap and the final picture, not how close the cover is.
  EXPECT_LE(writer.rectCount(), web::ChangeFinder::kMaxRects);
  pagemodel::Canvas canvas = pagemodel::canvasOf(before);
  pagemodel::Frame frame;
  ASSERT_EQ(pagemodel::draw(writer.data(), writer.size(), &canvas, &frame), "");
  EXPECT_TRUE(canvas == pagemodel::canvasOf(after));
}

TEST_P(FrameWriterTest, AnotherFormatSendsTheWholePicture) {
  // Picks whichever of the two formats is not under test.
  const PP_ImageDataFormat other = GetParam() == PP_IMAGEDATAFORMAT_BGRA_PREMUL
                                       ? PP_IMAGEDATAFORMAT_RGBA_PREMUL
                                       : PP_IMAGEDATAFORMAT_BGRA_PREMUL;
  // The pixel words are the same, but their bytes lie in another order, so the whole picture is
  // expected.
  check({"another format, the same words", pagemodel::surface(kW, kH, 4 * kW, other, base),
         picture(base), FrameWriter::Result::kWritten, true,
         std::vector<pp::Rect>{{0, 0, kW, kH}}});
}

TEST_P(FrameWriterTest, ASurfaceItCannotReadIsNotSent) {
  const pp::Surface good = picture(base);
  // Copies the valid surface and applies one change, so each case breaks a single property.
  auto with = [&good](auto change) {
    pp::Surface s = good;
    change(s);
    return s;
  };
  // Only the new surface is broken in each case. The writer must refuse it even though the shown
  // surface is valid, and `check` stops after comparing the result.
  const Case cases[] = {
      {"no pixels",
       good,
       with([](pp::Surface& s) { s.pixels.reset(); }),
       FrameWriter::Result::kUnusable,
       false,
       {}},
      {"no width",
       good,
       with([](pp::Surface& s) { s.size = pp::Size(0, kH); }),
       FrameWriter::Result::kUnusable,
       false,
       {}},
      {"no height",
       good,
       with([](pp::Surface& s) { s.size = pp::Size(kW, 0); }),
       FrameWriter::Result::kUnusable,
       false,
       {}},
      {"a stride short of a row",
       good,
       with([](pp::Surface& s) { s.stride = 4 * kW - 4; }),
       FrameWriter::Result::kUnusable,
       false,
       {}},
      {"a stride between words",
       good,
       with([](pp::Surface& s) { s.stride = 4 * kW + 2; }),
       FrameWriter::Result::kUnusable,
       false,
       {}},
      {"rows beyond the bytes",
       good,
       with([](pp::Surface& s) { s.size = pp::Size(kW, kH + 1); }),
       FrameWriter::Result::kUnusable,
       false,
       {}},
      {"an unknown format",
       good,
       with([](pp::Surface& s) { s.format = static_cast<PP_ImageDataFormat>(2); }),
       FrameWriter::Result::kUnusable,
       false,
       {}},
  };
  for (const Case& c : cases) check(c);
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, FrameWriterTest,
                         testing::Values(PP_IMAGEDATAFORMAT_BGRA_PREMUL,
                                         PP_IMAGEDATAFORMAT_RGBA_PREMUL),
                         [](const testing::TestParamInfo<PP_ImageDataFormat>& info) {
                           // These become the suffixes of the test names.
                           return info.param == PP_IMAGEDATAFORMAT_BGRA_PREMUL ? "BGRA" : "RGBA";
                         });

// The message's own fields, as the page reads them.
TEST(FrameMessage, HeaderAndRectangleAreLaidOutForThePage) {
  FrameWriter writer;
  // The stride of 16 bytes exceeds the 12 a row needs, so the 24 pixel bytes checked below show
  // that the padding is not sent.
  const pp::Surface s = pagemodel::surface(
      3, 2, 16, PP_IMAGEDATAFORMAT_BGRA_PREMUL,
      [](std::int32_t x, std::int32_t y) { return 0x00010203u + 0x10101010u * (3 * y + x); });
  // The test checks these fields as they appear in the header: the four coordinates, then 0x30201
  // as the bytes 1, 2, 3, 0, then 7.
  const web::FramePlacement placement{1, 0, 2, 2, 0x30201, 7};
  // There is no shown surface, so the header's whole field is 1 and the one rectangle covers 3 x
  // 2.
  ASSERT_EQ(writer.write(nullptr, s, placement), FrameWriter::Result::kWritten);
  const std::vector<std::uint8_t> bytes(writer.data(), writer.data() + writer.size());
  // The value 44 in the header is the byte count up to the rectangle: 4 + 16 + 16 + 8.
  const std::vector<std::uint8_t> header = {
      1, 0, 44, 0,  // kind, header bytes
      3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,  // width, height, whole, one rectangle
      1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,  // the desktop's rectangle
      1, 2, 3, 0, 7, 0, 0, 0,                          // and its own size
      0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0};  // the rectangle
  ASSERT_EQ(bytes.size(), header.size() + 3 * 2 * 4);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + header.size()), header);
  // B, G, R in memory become R, G, B, 0xff.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + header.size(),
                                      bytes.begin() + header.size() + 8),
            (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0xff, 0x11, 0x12, 0x13, 0xff}));
  pagemodel::Canvas canvas;
  pagemodel::Frame frame;
  ASSERT_EQ(pagemodel::draw(writer.data(), writer.size(), &canvas, &frame), "");
  // The model must read back the same placement that was written.
  EXPECT_TRUE(frame.placement == placement);
}

}  // namespace

/*
 * Checks viewer::Cursor::create, which copies a cursor record handed over by the engine. Stride
 * times height bytes are copied, so later changes to the source never show, and sizes, stride and
 * hot spot read back. Records with out-of-range sizes, a negative stride, too many bytes, or null
 * pixels with bytes to read are refused with a util::Exception naming "Cursor".
 */
#include "session/Cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "util/Exception.h"

namespace {

// Builds a record field by field, with the hot spot defaulting to (0, 0).
QovViewerCursor record(const void* pixels, int32_t stride, uint16_t width, uint16_t height,
                       int16_t hotX = 0, int16_t hotY = 0) {
  QovViewerCursor r;
  r.pixels = pixels;
  r.stride = stride;
  r.width = width;
  r.height = height;
  r.hotSpotX = hotX;
  r.hotSpotY = hotY;
  return r;
}

TEST(Cursor, CopiesStrideTimesHeightBytes) {
  // 40 bytes valued 1 to 40. With stride 8 and height 3, only the first 24 are copied, so the copy
  // ends at value 24.
  std::vector<uint8_t> image(40);
  std::iota(image.begin(), image.end(), 1);
  const auto cursor = viewer::Cursor::create(record(image.data(), 8, 2, 3, 1, 2));
  EXPECT_EQ(cursor->getSize().width, 2);
  EXPECT_EQ(cursor->getSize().height, 3);
  EXPECT_EQ(cursor->getStride(), 8);
  EXPECT_EQ(cursor->getHotSpot().x, 1);
  EXPECT_EQ(cursor->getHotSpot().y, 2);
  EXPECT_EQ(std::vector<uint8_t>(cursor->begin(), cursor->end()),
            std::vector<uint8_t>(image.begin(), image.begin() + 24));

  image.assign(image.size(), 0);  // the engine reuses its image
  EXPECT_EQ(*cursor->begin(), 1);
  EXPECT_EQ(*(cursor->end() - 1), 24);
}

TEST(Cursor, Accepted) {
  static const uint8_t kPixel[4] = {1, 2, 3, 4};
  const struct {
    const char* label;
    QovViewerCursor record;
    int width, height;
    std::size_t bytes;
    unsigned short hotX, hotY;
  } cases[] = {
      {"width 0, stride 0", record(kPixel, 0, 0, 5), 0, 5, 0, 0, 0},
      {"height 0", record(kPixel, 4, 1, 0), 1, 0, 0, 0, 0},
      {"no pixels, nothing to copy", record(nullptr, 0, 0, 0), 0, 0, 0, 0, 0},
      {"largest sizes, one row", record(kPixel, 0, 32767, 32767), 32767, 32767, 0, 0, 0},
      {"negative hot spot reads 0", record(kPixel, 4, 1, 1, -1, -32768), 1, 1, 4, 0, 0},
      {"hot spot kept", record(kPixel, 4, 1, 1, 32767, 7), 1, 1, 4, 32767, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto cursor = viewer::Cursor::create(c.record);
    EXPECT_EQ(cursor->getSize().width, c.width);
    EXPECT_EQ(cursor->getSize().height, c.height);
    EXPECT_EQ(static_cast<std::size_t>(cursor->end() - cursor->begin()), c.bytes);
    EXPECT_EQ(cursor->getHotSpot().x, c.hotX);
    EXPECT_EQ(cursor->getHotSpot().y, c.hotY);
  }
}

// Refused records throw before anything is read or allocated: their pixel
// pointers lead nowhere readable for the size they claim.
TEST(Cursor, Refused) {
  static const uint8_t kPixel[4] = {};
  const struct {
    const char* label;
    QovViewerCursor record;
  } cases[] = {
      {"height 0xFFFF (-1)", record(kPixel, 4, 1, 0xFFFF)},
      {"width 0x8000", record(kPixel, 4, 0x8000, 1)},
      {"negative stride", record(kPixel, -4, 1, 1)},
      {"32767 rows of 131068 bytes", record(kPixel, 131068, 32767, 32767)},
      {"just over the cap", record(kPixel, 4096 * 4, 4096, 4097)},
      {"null pixels with bytes", record(nullptr, 4, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      viewer::Cursor::create(c.record);
      ADD_FAILURE() << "accepted";
    } catch (const util::Exception& e) {
      EXPECT_EQ(e.getFunction(), "Cursor");
    }
  }
}

TEST(Cursor, CapIsReadable) {
  std::vector<uint8_t> image(viewer::Cursor::kMaxPixelBytes);
  const auto cursor = viewer::Cursor::create(record(image.data(), 4096 * 4, 4096, 4096));
  EXPECT_EQ(cursor->end() - cursor->begin(), viewer::Cursor::kMaxPixelBytes);
}

}  // namespace

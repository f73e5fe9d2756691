/*
 * Checks the engine's cursor record before allocating, then copies its stride x height bytes into
 * the cursor's own vector, so nothing here refers to the engine's image after the constructor
 * returns.
 */
#include "session/Cursor.h"

#include "util/Exception.h"

namespace viewer {

namespace {

// Sizes the session treats as 16-bit signed: larger ones are negative there.
constexpr int kMaxDimension = 32767;

// A hot-spot coordinate of -5 reads 0; 12 stays 12.
unsigned short clampHotSpot(int16_t value) {
  return value < 0 ? 0 : static_cast<unsigned short>(value);
}

}  // namespace

constexpr int64_t Cursor::kMaxPixelBytes;

Cursor::Cursor(const QovViewerCursor& record) {
  if (record.width > kMaxDimension || record.height > kMaxDimension || record.stride < 0) {
    UTIL_THROW(util::Exception);
  }
  // 64-bit so stride x height cannot wrap; 16384 x 4096 = 67108864 is exactly kMaxPixelBytes and
  // accepted.
  const int64_t bytes = int64_t{record.stride} * record.height;
  if (bytes > kMaxPixelBytes || (bytes != 0 && record.pixels == nullptr)) {
    UTIL_THROW(util::Exception);
  }
  mWidth = record.width;
  mHeight = record.height;
  mHotSpotX = clampHotSpot(record.hotSpotX);
  mHotSpotY = clampHotSpot(record.hotSpotY);
  mStride = record.stride;
  const uint8_t* pixels = static_cast<const uint8_t*>(record.pixels);
  mPixels.assign(pixels, pixels + bytes);
}

Cursor::~Cursor() = default;

std::shared_ptr<Cursor> Cursor::create(const QovViewerCursor& record) {
  return std::make_shared<Cursor>(record);
}

}  // namespace viewer

// viewer::Cursor: the session library's own copy of the remote cursor image
// the engine hands to its cursor-update callback (a QovViewerCursor that
// points into the engine's image and is valid during the call only).
//
// Built once on the engine's viewer thread and never changed afterwards, so
// it is read from any thread without a lock; shared by the cursor-update
// task and every cursor delegate through shared pointers.
//
// The record is checked before anything is allocated: a width or height
// above 32767 (negative as a 16-bit signed value), a negative stride, null
// pixels with bytes to copy, or stride x height above kMaxPixelBytes is
// refused with util::Exception ("Cursor"). A negative hot-spot coordinate
// reads 0.
#ifndef SESSION_CURSOR_H
#define SESSION_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "QovViewerSDK.h"
#include "util/Uncopyable.h"

namespace viewer {

class Cursor : public util::Uncopyable {
 public:
  struct Size {
    int width;
    int height;
  };
  struct HotSpot {
    unsigned short x;
    unsigned short y;
  };

  using const_iterator = std::vector<uint8_t>::const_iterator;

  // The most image bytes a cursor may hold (a 4096 x 4096 image of 32-bit
  // pixels); a record asking for more is refused.
  static constexpr int64_t kMaxPixelBytes = int64_t{64} << 20;

  // Copies stride x height bytes from record.pixels. Throws util::Exception
  // ("Cursor") for the records refused above.
  explicit Cursor(const QovViewerCursor& record);
  ~Cursor() override;

  // The only way sessions make cursors. Throws as the constructor does.
  static std::shared_ptr<Cursor> create(const QovViewerCursor& record);

  const_iterator begin() const { return mPixels.begin(); }
  const_iterator end() const { return mPixels.end(); }
  int getStride() const { return mStride; }
  Size getSize() const { return Size{mWidth, mHeight}; }
  HotSpot getHotSpot() const { return HotSpot{mHotSpotX, mHotSpotY}; }

 private:
  std::vector<uint8_t> mPixels;  // exactly mStride * mHeight bytes
  int mStride = 0;
  int mWidth = 0;   // 0 to 32767
  int mHeight = 0;  // 0 to 32767
  unsigned short mHotSpotX = 0;
  unsigned short mHotSpotY = 0;
};

}  // namespace viewer

#endif  // SESSION_CURSOR_H

// fuzz::CheckedFrame: the frame a fuzz target's message handler draws into.
// Every drawing call must lie inside the frame (FUZZ_CHECK), and every
// pixel handed in is read, so a decoder that strays, or hands out a buffer
// shorter than its rectangle, is caught with or without the sanitizers.
//
// The frame is the connection's size and pixel format. Frames above
// kMaxBytes are not kept (a server may announce 16384 x 16384): drawing on
// them is checked and read but not stored. The colour map is not owned.
// One thread.
#ifndef FUZZ_COMMON_CHECKEDFRAME_H
#define FUZZ_COMMON_CHECKEDFRAME_H

#include <cstdint>
#include <memory>

#include "plat/Rect.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "rfb/pixels/PixelFormat.h"

namespace rfb {
class ColourMap;
class ConnectionParameters;
class Cursor;
}  // namespace rfb

namespace fuzz {

class CheckedFrame {
 public:
  static constexpr int64_t kMaxBytes = 1 << 20;

  // A frame of the parameters' current size and format (none while either
  // side is not positive).
  void reset(const rfb::ConnectionParameters& cp, rfb::ColourMap* colourMap);

  // The drawing calls of rfb::RenderingHandler.
  void fillRect(const plat::Rect& r, uint32_t pixel);
  void imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* pf);
  void copyRect(const plat::Rect& r, int srcX, int srcY);
  // Drawing straight into the frame: its memory is lent for rectangles in
  // its own format while it keeps one; what was written is read back.
  const rfb::PixelFormat* directFormat() const { return buffer_ ? &pf_ : nullptr; }
  uint8_t* lockDirect(const plat::Rect& r, const rfb::PixelFormat& pf, int* strideBytes);
  void unlockDirect(const plat::Rect& r, uint8_t* memory, bool written);

  // What the viewer does with a new cursor: reads its image and mask, and
  // draws it onto the frame at the frame's centre.
  void showCursor(const rfb::Cursor& cursor);
  // A clipboard text as the handler gets it: length bytes, then a NUL.
  void cutText(const char* text, int length);

  // A value made from every pixel read, so no read can be optimised away.
  uint32_t checksum() const { return sum_; }

 private:
  void check(const plat::Rect& r, const char* what) const;
  void touch(const void* p, size_t n);

  rfb::PixelFormat pf_;
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<rfb::ManagedPixelBuffer> buffer_;
  uint32_t sum_ = 0;
  bool locked_ = false;
};

}  // namespace fuzz

#endif  // FUZZ_COMMON_CHECKEDFRAME_H

// rfb::ManagedPixelBuffer: a full-frame buffer that owns and sizes its own
// pixel block (decoders' scratch images, cursor images, translation output).
//
// Invariant: `data` is null or an owned new[] block of capacity_ bytes,
// capacity_ >= sizeBytes(), and stride == width. The block only grows:
// shrinking or changing format keeps a large enough block and its bytes (not
// rearranged for the new width); a size of 0 frees it. The colour map is
// owned only when setColourMap() says so. Not copyable; one thread at a
// time (see PixelBuffer.h).
#ifndef RFB_MANAGEDPIXELBUFFER_H
#define RFB_MANAGEDPIXELBUFFER_H

#include <cstdint>

#include "rfb/pixels/FullFramePixelBuffer.h"

namespace rfb {

class ManagedPixelBuffer : public FullFramePixelBuffer {
 public:
  // Largest pixel block a buffer will hold. Sizes are computed in 64 bits
  // and anything larger (or a negative width or height) throws
  // plat::Exception, leaving the buffer as it was.
  static constexpr int64_t kMaxSizeBytes = INT32_MAX;

  // Each allocates memory for its size (not cleared), or throws as above.
  ManagedPixelBuffer();
  ManagedPixelBuffer(const PixelFormat& pf, const plat::Rect& r, ColourMap* colourMap = nullptr);
  ManagedPixelBuffer(const PixelFormat& pf, int width, int height, ColourMap* colourMap = nullptr);
  // Frees the block, and the colour map when owned.
  ~ManagedPixelBuffer() override;

  // Takes the new format, then makes sure the block is large enough.
  void setPF(const PixelFormat& pf);
  // Nothing when the size is unchanged; otherwise resizes (see above).
  void setSize(int width, int height);
  // Moves the origin to r.tl and resizes to r's size as setSize does.
  void setRect(const plat::Rect& r);
  // Frees the current map when owned, then keeps `colourMap` (owned when
  // `own`). The new map must not be the one currently owned.
  void setColourMap(ColourMap* colourMap, bool own);

  // Adopts a new[] block of `capacity` bytes (null for none), freeing the
  // current one; capacity below sizeBytes() is a failed check that stops
  // the module. The second form first takes origin and size from r (which
  // must pass the size check above).
  void setBuffer(uint8_t* block, int capacity);
  void setBuffer(uint8_t* block, int capacity, const plat::Rect& r);
  // Hands the block to the caller (delete[]) and leaves an empty 0 x 0
  // buffer with no memory.
  uint8_t* releaseData();

  // width x height x bytes per pixel, computed in 64 bits.
  int64_t sizeBytes() const { return sizeBytesFor(pf, width_, height_); }
  int capacity() const { return capacity_; }

  // The bytes w x h pixels of pf take; throws plat::Exception for negative
  // sizes and for more than kMaxSizeBytes.
  static int64_t checkedSizeBytes(const PixelFormat& pf, int w, int h);

 private:
  static int64_t sizeBytesFor(const PixelFormat& pf, int w, int h) {
    return static_cast<int64_t>(w) * h * (pf.bpp / 8);
  }
  // stride = width; allocates when the block is too small, frees it for 0.
  void checkDataSize();

  int capacity_ = 0;
  bool ownsColourMap_ = false;
};

}  // namespace rfb

#endif  // RFB_MANAGEDPIXELBUFFER_H

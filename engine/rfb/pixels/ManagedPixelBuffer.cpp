/*
 * Manages the owned pixel block behind a full-frame buffer. A size or format change first passes
 * checkedSizeBytes, then commits the new fields and calls checkDataSize, which resets stride to
 * width and frees, reuses or grows the block through setBuffer. A failed allocation rolls the
 * fields back.
 */
#include "rfb/pixels/ManagedPixelBuffer.h"

#include "plat/Exception.h"

namespace rfb {

int64_t ManagedPixelBuffer::checkedSizeBytes(const PixelFormat& pf_, int w, int h) {
  if (w < 0 || h < 0) throw plat::ExceptionFmt("Bad pixel buffer size %dx%d", w, h);
  // Example: 1920x1080 at 32 bpp is 8294400 bytes; 50000x50000 at 32 bpp is 10000000000, over
  // kMaxSizeBytes, so it throws.
  const int64_t bytes = sizeBytesFor(pf_, w, h);
  if (bytes > kMaxSizeBytes)
    throw plat::ExceptionFmt("Pixel buffer too large: %dx%d at %d bpp", w, h, pf_.bpp);
  return bytes;
}

ManagedPixelBuffer::ManagedPixelBuffer() {
  checkDataSize();
}

ManagedPixelBuffer::ManagedPixelBuffer(const PixelFormat& pf_, const plat::Rect& r,
                                       ColourMap* colourMap_)
    : FullFramePixelBuffer(pf_, r, colourMap_) {
  // Checking before checkDataSize makes an oversized rectangle throw before anything is allocated.
  checkedSizeBytes(pf, width_, height_);
  checkDataSize();
}

ManagedPixelBuffer::ManagedPixelBuffer(const PixelFormat& pf_, int width, int height,
                                       ColourMap* colourMap_)
    : FullFramePixelBuffer(pf_, plat::Rect(0, 0, width, height), colourMap_) {
  checkedSizeBytes(pf, width_, height_);
  checkDataSize();
}

ManagedPixelBuffer::~ManagedPixelBuffer() {
  delete[] data;
  if (ownsColourMap_) delete colourMap;
}

void ManagedPixelBuffer::setPF(const PixelFormat& newPF) {
  // The new format is checked before pf changes, so a rejected format leaves the buffer untouched.
  checkedSizeBytes(newPF, width_, height_);
  const PixelFormat oldPF = pf;
  pf = newPF;
  try {
    checkDataSize();
  } catch (...) {
    pf = oldPF;
    throw;
  }
}

void ManagedPixelBuffer::setSize(int w, int h) {
  if (w == width_ && h == height_) return;
  checkedSizeBytes(pf, w, h);
  const int oldWidth = width_, oldHeight = height_;
  width_ = w;
  height_ = h;
  try {
    checkDataSize();
  } catch (...) {
    width_ = oldWidth;
    height_ = oldHeight;
    // checkDataSize had already set stride to the new width, so stride goes back with the old
    // size.
    stride = width_;
    throw;
  }
}

void ManagedPixelBuffer::setRect(const plat::Rect& r) {
  setSize(r.width(), r.height());
  origin = r.tl;
}

void ManagedPixelBuffer::setColourMap(ColourMap* newMap, bool own) {
  // Installing the current map again must not free it.
  if (ownsColourMap_ && colourMap && colourMap != newMap) delete colourMap;
  colourMap = newMap;
  ownsColourMap_ = own;
}

void ManagedPixelBuffer::setBuffer(uint8_t* block, int capacity) {
  PLAT_ASSERT(capacity >= sizeBytes());
  // Adopting the current block again must not free it.
  if (data != block) delete[] data;
  capacity_ = capacity;
  data = block;
  stride = width_;
}

void ManagedPixelBuffer::setBuffer(uint8_t* block, int capacity, const plat::Rect& r) {
  checkedSizeBytes(pf, r.width(), r.height());
  origin = r.tl;
  width_ = r.width();
  height_ = r.height();
  setBuffer(block, capacity);
}

uint8_t* ManagedPixelBuffer::releaseData() {
  uint8_t* block = data;
  data = nullptr;
  capacity_ = 0;
  stride = 0;
  width_ = 0;
  height_ = 0;
  return block;
}

void ManagedPixelBuffer::checkDataSize() {
  stride = width_;
  const int64_t needed = sizeBytes();
  // A zero-pixel size frees the block; capacity 0 passes setBuffer's check.
  if (needed == 0) {
    setBuffer(nullptr, 0);
  } else if (capacity_ < needed) {
    // Allocate before freeing, so a failure leaves the old block in place.
    uint8_t* block = new uint8_t[static_cast<size_t>(needed)];
    // The int cast is exact because needed is at most kMaxSizeBytes. A block that is already large
    // enough is kept: shrinking 100x100 to 50x50 at 32 bpp reuses the 40000-byte block.
    setBuffer(block, static_cast<int>(needed));
  }
}

}  // namespace rfb

#include "qov/ScaledPixelBuffer.h"

#include <cstdint>

namespace qov {

namespace {

int16_t clampToBox(int64_t v) {
  return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

}  // namespace

ScaledPixelBuffer::ScaledPixelBuffer() {}

ScaledPixelBuffer::~ScaledPixelBuffer() {}

void ScaledPixelBuffer::setSource(rfb::PixelBuffer* pb, bool adoptFormat) {
  source_ = pb;
  colourMap = pb ? pb->getColourMap() : nullptr;
  scaler_.setSource(pb, adoptFormat);
  if (!pb) return;
  if (adoptFormat) setPF(pb->getPF());
  if (scaled_.width() == 0 || scaled_.height() == 0) setSize(pb->width(), pb->height());
}

void ScaledPixelBuffer::setPF(const rfb::PixelFormat& newPF) {
  scaled_.setPF(newPF);  // first: the one step that can throw
  pf = newPF;
  scaler_.setDestinationFormat(newPF, source_ ? source_->getColourMap() : nullptr);
}

void ScaledPixelBuffer::setSize(int width, int height) {
  scaled_.setSize(width, height);  // first: the one step that can throw
  width_ = width;
  height_ = height;
  scaler_.setDestinationSize(width, height);
}

bool ScaledPixelBuffer::passesThrough() const {
  // The source's pixels stand for the scaled ones only in the same format:
  // in another one their bytes mean something else, and rows of another
  // pixel size would be read past their end.
  return scaler_.sizesEqual() && (!source_ || source_->getPF() == pf);
}

const uint8_t* ScaledPixelBuffer::getPixelsR(const plat::Rect& r, int* stride) const {
  if (source_ && passesThrough()) return source_->getPixelsR(r, stride);
  return scaled_.getPixelsRW(r, stride);
}

void ScaledPixelBuffer::grabRegion(const rfb::Region& region) {
  if (passesThrough()) {
    if (source_) source_->grabRegion(region);
    return;
  }
  if (region.isEmpty()) return;

  const rfb::RegionBox& box = region.extents();
  const plat::Rect bounds(box.x1, box.y1, box.x2, box.y2);
  // Fetched first: a box outside the buffer is refused before any mapping
  // divides by the scaled size.
  int stride = 0;
  uint8_t* pixels = scaled_.getPixelsRW(bounds, &stride);

  if (source_) {
    const int64_t sw = scaler_.sourceWidth(), sh = scaler_.sourceHeight();
    const int64_t dw = scaler_.destinationWidth(), dh = scaler_.destinationHeight();
    const rfb::RegionBox sourceBox = {clampToBox(box.x1 * sw / dw), clampToBox(box.y1 * sh / dh),
                                      clampToBox((box.x2 * sw + dw - 1) / dw),
                                      clampToBox((box.y2 * sh + dh - 1) / dh)};
    source_->grabRegion(rfb::Region(sourceBox));
  }
  scaler_.getImage(pixels, bounds, stride);
}

}  // namespace qov

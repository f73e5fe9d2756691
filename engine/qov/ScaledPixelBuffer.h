// qov::ScaledPixelBuffer: a source pixel buffer seen at another size (and
// possibly another format), readable wherever a pixel buffer is read.
//
// The scaled pixels live in a managed buffer of the scaled size and format
// and are refreshed only by grabRegion(); reading never scales. When the
// scaled size and format equal the source's, reads and grabs go straight to
// the source. The buffer's colour map is the source's.
//
// The source is not owned and must outlive the buffer (or be replaced
// first). No locks: one thread at a time, as every pixel buffer.
#ifndef QOV_SCALEDPIXELBUFFER_H
#define QOV_SCALEDPIXELBUFFER_H

#include "qov/Scaler.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "rfb/pixels/PixelBuffer.h"
#include "rfb/pixels/Region.h"

namespace qov {

class ScaledPixelBuffer : public rfb::PixelBuffer {
 public:
  // No source, an empty scaled image in the default format.
  ScaledPixelBuffer();
  ~ScaledPixelBuffer() override;

  // Makes pb (may be null) the source and its colour map the buffer's. With
  // adoptFormat the buffer takes pb's format. A buffer still without a size
  // takes pb's size.
  void setSource(rfb::PixelBuffer* pb, bool adoptFormat);
  // The scaled image's format; throws plat::Exception, changing nothing,
  // when the scaled pixels would not fit in memory.
  void setPF(const rfb::PixelFormat& pf);
  // The scaled image's size; throws as setPF.
  void setSize(int width, int height);

  // Equal sizes and formats: the source's pixels. Otherwise the scaled
  // pixels as the last grabRegion() left them.
  const uint8_t* getPixelsR(const plat::Rect& r, int* stride) const override;
  // Brings the scaled pixels of the region's bounding box up to date: asks
  // the source for the matching source area, then scales it. The bounding
  // box must lie within the buffer (a failed check otherwise). Throws
  // "no scaler function" when no kernel suits the formats.
  void grabRegion(const rfb::Region& region) override;

  rfb::PixelBuffer* getSource() const { return source_; }
  const Scaler& getScaler() const { return scaler_; }

 private:
  // Whether reads and grabs go straight to the source.
  bool passesThrough() const;

  rfb::PixelBuffer* source_ = nullptr;  // not owned
  // Not logically state of a read: getPixelsR hands out its memory.
  mutable rfb::ManagedPixelBuffer scaled_;
  Scaler scaler_;
};

}  // namespace qov

#endif  // QOV_SCALEDPIXELBUFFER_H

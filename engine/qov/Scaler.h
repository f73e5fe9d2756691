// qov::Scaler: a resized copy of a source pixel buffer, produced on demand.
// Given a source, a destination size and a destination format, getImage()
// fills any rectangle of the scaled image with the area average of the
// source pixels it covers, converting the format on the way (see
// ScaleFunction.h for the arithmetic).
//
// Every setter chooses the kernel again: a fast one when source and
// destination share a native-endian true-colour format, a general one
// through 8-bit colours otherwise, none for 24-bit pixels on either side or
// for a format that fails PixelFormat::depthAndBppAreValid().
//
// The scaler does not own the source or the destination colour map; both
// must outlive their use. It owns one accumulator per destination column
// (per thread it may use), grown to the widest destination seen (up to
// kMaxSize) and never shrunk, and the helper threads setThreads allows.
// Not copyable; no locks: used only by the thread that owns it (its
// helpers work only inside getImage).
#ifndef QOV_SCALER_H
#define QOV_SCALER_H

#include <memory>

#include "plat/Rect.h"
#include "qov/ScaleFunction.h"
#include "qov/ScaleWorkers.h"
#include "rfb/pixels/PixelBuffer.h"

namespace qov {

class Scaler : public rfb::ImageGetter {
 public:
  // Largest width or height scaled, the protocol's largest frame-buffer
  // dimension; it keeps every channel sum within 32 bits.
  static constexpr int kMaxSize = 65535;

  // Sizes 0, no source, the default destination format, no destination
  // colour map, no kernel.
  Scaler();
  ~Scaler() override;

  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;

  // Takes pb's current size as the source size (0 x 0 for null). With
  // adoptFormat, pb's format and colour map become the destination's too.
  void setSource(rfb::PixelBuffer* pb, bool adoptFormat);
  // cm is used when pf is a colour-map format.
  void setDestinationFormat(const rfb::PixelFormat& pf, rfb::ColourMap* cm);
  void setDestinationSize(int width, int height);
  // Lets getImage split the rows of a large rectangle across up to
  // `threads` threads: the caller's and threads - 1 helpers, started here
  // and stopped by the next call or the destructor. 1 (the default) keeps
  // every row on the caller's thread. The pixels are the same either way;
  // the source's pixels are fetched once, on the caller's thread.
  void setThreads(int threads);
  int threads() const { return threads_; }

  // Fills rectangle r of the scaled image into buf, whose rows are `stride`
  // pixels apart (0: the width of r). Throws plat::Exception "no scaler
  // function" when no kernel is chosen, and plat::Exception when r does not
  // lie within the destination size or a size is 0 or above kMaxSize (an
  // empty r writes nothing and never throws for its position). Errors of
  // the source pass through.
  void getImage(void* buf, const plat::Rect& r, int stride = 0) const override;

  // The kernel choice every setter runs; logs the choice at the verbose
  // level through the "Scaler" source.
  void selectScaleFunction();

  ScaleFunction getScaleFunction() const { return scaleFunction_; }
  rfb::PixelBuffer* getSource() const { return source_; }
  const rfb::PixelFormat& getDestinationFormat() const { return destinationFormat_; }
  int sourceWidth() const { return sourceWidth_; }
  int sourceHeight() const { return sourceHeight_; }
  int destinationWidth() const { return destinationWidth_; }
  int destinationHeight() const { return destinationHeight_; }
  // Whether the scaled image has the source's size (then every pixel keeps
  // its value).
  bool sizesEqual() const {
    return sourceWidth_ == destinationWidth_ && sourceHeight_ == destinationHeight_;
  }
  // Accumulators per thread.
  int accumulatorCapacity() const { return accumulatorCapacity_; }

 private:
  // How many bands getImage splits r into.
  int partsFor(const plat::Rect& r) const;

  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  int destinationWidth_ = 0;
  int destinationHeight_ = 0;
  // One entry per destination column, all zero between kernel calls.
  ScaleAccumulator* accumulators_ = nullptr;
  int accumulatorCapacity_ = 0;
  rfb::PixelBuffer* source_ = nullptr;  // not owned
  rfb::PixelFormat destinationFormat_;
  rfb::ColourMap* destinationColourMap_ = nullptr;  // not owned
  ScaleFunction scaleFunction_ = nullptr;
  int threads_ = 1;  // accumulatorCapacity_ entries for each
  std::unique_ptr<ScaleWorkers> workers_;
};

}  // namespace qov

#endif  // QOV_SCALER_H

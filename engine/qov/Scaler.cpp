/*
 * Maps a destination size and format onto a source pixel buffer and fills destination rectangles
 * by scaling. Each setter stores its value and reselects the kernel through selectScaleFunction,
 * which also grows the per-thread accumulator array to the destination width. getImage checks the
 * sizes and the rectangle, works out the covering source rectangle and fetches its pixels. It then
 * calls the kernel once, or once per band of rows on the ScaleWorkers helpers when partsFor gives
 * more than one part.
 */
#include "qov/Scaler.h"

#include "plat/Exception.h"
#include "plat/LogSource.h"

namespace qov {

namespace {

const plat::LogSource vlog("Scaler");

// The source coordinates at or before, and at or after, destination
// coordinate d.
int64_t floorSource(int64_t d, int srcSize, int dstSize) {
  // With source width 1000, destination width 300 and d = 7, this gives 7000 / 300 = 23, while
  // ceilSource gives 7299 / 300 = 24.
  return d * srcSize / dstSize;
}
int64_t ceilSource(int64_t d, int srcSize, int dstSize) {
  return (d * srcSize + dstSize - 1) / dstSize;
}

bool sizeInRange(int size) {
  return size > 0 && size <= Scaler::kMaxSize;
}

}  // namespace

Scaler::Scaler() {}

Scaler::~Scaler() {
  delete[] accumulators_;
}

void Scaler::setSource(rfb::PixelBuffer* pb, bool adoptFormat) {
  // A null source leaves sizes of 0, which getImage refuses.
  sourceWidth_ = pb ? pb->width() : 0;
  sourceHeight_ = pb ? pb->height() : 0;
  source_ = pb;
  if (pb && adoptFormat) setDestinationFormat(pb->getPF(), pb->getColourMap());
  // This reselects even without adopting a format, because the source's format or presence changes
  // which kernel fits.
  selectScaleFunction();
}

void Scaler::setDestinationFormat(const rfb::PixelFormat& pf, rfb::ColourMap* cm) {
  destinationFormat_ = pf;
  destinationColourMap_ = cm;
  selectScaleFunction();
}

void Scaler::setDestinationSize(int width, int height) {
  destinationWidth_ = width;
  destinationHeight_ = height;
  selectScaleFunction();
}

void Scaler::setThreads(int threads) {
  threads = threads < 1 ? 1 : threads;
  if (threads == threads_) return;
  // Resetting joins the helpers before their accumulators are replaced; with one thread, workers_
  // stays null.
  workers_.reset();
  // Every thread's accumulators at the width reached so far.
  ScaleAccumulator* grown = accumulatorCapacity_
                                ? new ScaleAccumulator[size_t(accumulatorCapacity_) * threads]()
                                : nullptr;
  delete[] accumulators_;
  accumulators_ = grown;
  threads_ = threads;
  // The caller runs part 0 itself, so only threads - 1 helpers are started.
  if (threads > 1) workers_.reset(new ScaleWorkers(threads - 1));
}

void Scaler::selectScaleFunction() {
  // getImage refuses widths above kMaxSize, so none needs more entries.
  const int wanted = destinationWidth_ < kMaxSize ? destinationWidth_ : kMaxSize;
  // Capacity only grows. For example, width 1920 with 4 threads holds 7680 zeroed entries, one
  // slice of 1920 per thread.
  if (accumulatorCapacity_ < wanted) {
    ScaleAccumulator* grown = new ScaleAccumulator[size_t(wanted) * threads_]();
    delete[] accumulators_;
    accumulators_ = grown;
    accumulatorCapacity_ = wanted;
  }

  // Cleared first, so every early return leaves no kernel and getImage throws.
  scaleFunction_ = nullptr;
  if (!source_) return;
  const rfb::PixelFormat& srcPF = source_->getPF();
  const rfb::PixelFormat& dstPF = destinationFormat_;
  // Kernels shift pixel values by the formats' shifts; a format whose
  // channels leave the pixel gets no kernel rather than undefined shifts.
  if (!srcPF.depthAndBppAreValid() || !dstPF.depthAndBppAreValid()) return;

  // An 8-bit pixel has no byte order; wider pixels count as native only when little-endian.
  const bool dstNative = dstPF.bpp == 8 || !dstPF.bigEndian;
  // Same-format kernels apply only to true colour in native order: named formats first, then by
  // pixel size.
  if (srcPF == dstPF && dstPF.trueColour && dstNative) {
    if (dstPF == rfb::PixelFormat::rgb222()) {
      scaleFunction_ = scaleSameFormat::rgb222;
    } else if (dstPF == rfb::PixelFormat::rgb565()) {
      scaleFunction_ = scaleSameFormat::rgb565;
    } else if (dstPF == rfb::PixelFormat::rgb888()) {
      scaleFunction_ = scaleSameFormat::rgb888;
    }
    if (scaleFunction_) {
      vlog.verbose("TC=,NE,%d->%d", srcPF.bpp, dstPF.bpp);
      return;
    }
    switch (dstPF.bpp) {
      case 8:
        scaleFunction_ = scaleSameFormat::bpp8;
        break;
      case 16:
        scaleFunction_ = scaleSameFormat::bpp16;
        break;
      case 32:
        scaleFunction_ = scaleSameFormat::bpp32;
        break;
      default:
        break;
    }
    if (scaleFunction_) {
      vlog.verbose("TC,NE,%d->%d", srcPF.bpp, dstPF.bpp);
      return;
    }
  }

  // Otherwise a generic conversion is picked by source and destination bpp; any other bpp leaves
  // no kernel.
  switch (srcPF.bpp) {
    case 8:
      vlog.verbose("%s %d->%d", dstNative ? "NE" : "generic", 8, dstPF.bpp);
      if (dstPF.bpp == 8)
        scaleFunction_ = scaleGeneric::scale8to8;
      else if (dstPF.bpp == 16)
        scaleFunction_ = dstPF.bigEndian ? scaleGeneric::scale8to16BE : scaleGeneric::scale8to16LE;
      else if (dstPF.bpp == 32)
        scaleFunction_ = dstPF.bigEndian ? scaleGeneric::scale8to32BE : scaleGeneric::scale8to32LE;
      break;
    case 16:
      vlog.verbose("generic %d->%d", 16, dstPF.bpp);
      if (dstPF.bpp == 8)
        scaleFunction_ = scaleGeneric::scale16to8;
      else if (dstPF.bpp == 16)
        scaleFunction_ = scaleGeneric::scale16to16;
      else if (dstPF.bpp == 32)
        scaleFunction_ = scaleGeneric::scale16to32;
      break;
    case 32:
      vlog.verbose("generic %d->%d", 32, dstPF.bpp);
      if (dstPF.bpp == 8)
        scaleFunction_ = scaleGeneric::scale32to8;
      else if (dstPF.bpp == 16)
        scaleFunction_ = scaleGeneric::scale32to16;
      else if (dstPF.bpp == 32)
        scaleFunction_ = scaleGeneric::scale32to32;
      break;
    default:
      break;
  }
}

void Scaler::getImage(void* buf, const plat::Rect& r, int stride) const {
  // The kernel is checked before emptiness, so an unsupported format throws even for an empty
  // rectangle.
  if (!scaleFunction_) throw plat::Exception("no scaler function");
  if (r.isEmpty()) return;
  const int sw = sourceWidth_, sh = sourceHeight_, dw = destinationWidth_, dh = destinationHeight_;
  // Sizes are checked here because the setters accept any value.
  if (!sizeInRange(sw) || !sizeInRange(sh) || !sizeInRange(dw) || !sizeInRange(dh))
    throw plat::ExceptionFmt("Cannot scale %dx%d to %dx%d", sw, sh, dw, dh);
  if (!plat::Rect(0, 0, dw, dh).encloses(r))
    throw plat::ExceptionFmt("Scaled rectangle %s outside %dx%d", plat::RectText(r).text, dw, dh);

  // Positions are in common units; 64 bits keep size x coordinate exact.
  const int64_t left = floorSource(r.tl.x, sw, dw);
  const int64_t top = floorSource(r.tl.y, sh, dh);
  // Rounding outward makes the source rectangle cover every source pixel that touches the
  // destination rectangle.
  const int64_t right = ceilSource(r.br.x, sw, dw);
  const int64_t bottom = ceilSource(r.br.y, sh, dh);
  const plat::Rect sourceRect(static_cast<int32_t>(left), static_cast<int32_t>(top),
                              static_cast<int32_t>(right), static_cast<int32_t>(bottom));

  int srcStride = 0;
  const uint8_t* src = source_->getPixelsR(sourceRect, &srcStride);
  const rfb::PixelFormat& srcPF = source_->getPF();
  // A colour map is passed only for a source that is not true colour.
  rfb::ColourMap* srcCM = srcPF.trueColour ? nullptr : source_->getColourMap();

  // A stride of 0 means rows packed at the rectangle's width.
  const int dstStride = stride ? stride : r.width();
  const int parts = partsFor(r);
  if (parts == 1) {
    // Source edge times dw and destination edge times sw share common units, from which the kernel
    // places each pixel within its source window.
    scaleFunction_(r.width(), r.height(), buf, dstStride, destinationFormat_, destinationColourMap_,
                   src, srcStride, srcPF, srcCM, int64_t(dw) * left, int64_t(dh) * top,
                   int64_t(sw) * r.tl.x, int64_t(sh) * r.tl.y, sw, sh, dw, dh, accumulators_);
    return;
  }
  // Bands of whole rows, each from its own first source row, with its own
  // accumulators: every destination pixel depends only on its own position.
  const ptrdiff_t srcRowBytes = ptrdiff_t(srcStride) * (srcPF.bpp / 8);
  const ptrdiff_t dstRowBytes = ptrdiff_t(dstStride) * (destinationFormat_.bpp / 8);
  workers_->run(parts, [&](int part) {
    // Height 100 in 3 parts gives bands of rows 0-33, 33-66 and 66-100 relative to r.tl.y, with no
    // gaps or overlaps.
    const int y0 = r.tl.y + static_cast<int>(int64_t(r.height()) * part / parts);
    const int y1 = r.tl.y + static_cast<int>(int64_t(r.height()) * (part + 1) / parts);
    // The band's first source row, offset from the fetched rectangle's top.
    const int64_t bandTop = floorSource(y0, sh, dh);
    scaleFunction_(r.width(), y1 - y0, static_cast<uint8_t*>(buf) + (y0 - r.tl.y) * dstRowBytes,
                   dstStride, destinationFormat_, destinationColourMap_,
                   src + (bandTop - top) * srcRowBytes, srcStride, srcPF, srcCM, int64_t(dw) * left,
                   int64_t(dh) * bandTop, int64_t(sw) * r.tl.x, int64_t(sh) * y0, sw, sh, dw, dh,
                   accumulators_ + size_t(accumulatorCapacity_) * part);
  });
}

int Scaler::partsFor(const plat::Rect& r) const {
  // A band of fewer pixels costs more to hand out than it saves.
  constexpr int64_t kBandPixels = 32768;
  // With one thread there are no helpers to hand bands to.
  if (threads_ == 1 || !workers_) return 1;
  // For example, 800x600 = 480000 pixels gives 14 parts, capped at threads_, while 100x100 gives 0
  // parts, raised to 1.
  int64_t parts = r.area() / kBandPixels;
  if (parts > r.height()) parts = r.height();
  if (parts > threads_) parts = threads_;
  return parts < 1 ? 1 : static_cast<int>(parts);
}

}  // namespace qov

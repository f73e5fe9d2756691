/*
 * Converts pixels from the connection's format, or from a format given per call, into the
 * application frame buffer's format: into a scratch buffer, into a caller's pixel buffer, or into
 * a locked rectangle of the application's frame buffer. prepare picks one of two translating
 * buffers and remembers the formats it set that buffer up for, so later blocks in the same formats
 * skip both the validity check and the set-up. When the formats are equal, prepare answers null
 * and callers copy the pixels unchanged. Each conversion attaches the caller's pixels as a
 * temporary source, which a scoped guard detaches again.
 */
#include "viewersdk/PixelFormatTranslator.h"

#include "plat/Exception.h"
#include "rfb/pixels/Drawing.h"
#include "rfb/pixels/FullFramePixelBuffer.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "rfb/pixels/PixelAccess.h"

namespace qovviewersdk {

namespace {

// Caller memory presented as a pixel buffer for one conversion.
class SourcePixelBuffer : public rfb::FullFramePixelBuffer {
 public:
  // The stride is w, so the caller's rows must lie w pixels apart with no gaps; the const cast
  // only lets the buffer type hold the pointer, which is used here as the conversion's input.
  SourcePixelBuffer(const rfb::PixelFormat& pf_, int w, int h, const void* pixels,
                    rfb::ColourMap* cm)
      : rfb::FullFramePixelBuffer(pf_, w, h, static_cast<uint8_t*>(const_cast<void*>(pixels)), w,
                                  cm) {}
};

// Detaches the source again however the conversion ends, so that the
// translating buffer never keeps a pointer to the stack buffer.
class Attachment {
 public:
  // Declared after the source buffer, so it is destroyed first; the destructor also runs when
  // getImage throws, which keeps the translating buffer from holding a dangling pointer.
  Attachment(rfb::TransPixelBuffer& trans, rfb::PixelBuffer* source) : trans_(trans) {
    trans_.setSource(source);
  }
  ~Attachment() { trans_.setSource(nullptr); }

 private:
  rfb::TransPixelBuffer& trans_;
};

}  // namespace

// Both translating buffers start with the frame buffer's format as their output; prepare sets it
// again when the host's format changes.
PixelFormatTranslator::PixelFormatTranslator(TranslatorHost* owner,
                                             const rfb::PixelFormat& frameBufferFormat)
    : owner_(owner), scratchCapacity_(0), scratch_(nullptr) {
  trans_.setPF(frameBufferFormat);
  ownFormatTrans_.setPF(frameBufferFormat);
}

PixelFormatTranslator::~PixelFormatTranslator() {
  delete[] scratch_;
}

rfb::TransPixelBuffer* PixelFormatTranslator::prepare(const rfb::PixelFormat* inPF) {
  // Per-call formats use ownFormatTrans_ and its cache, while the connection's format uses trans_,
  // so alternating JPEG rows with ordinary rectangles keeps both sets of tables.
  rfb::TransPixelBuffer& trans = inPF ? ownFormatTrans_ : trans_;
  Prepared& prepared = inPF ? ownFormatPrepared_ : transPrepared_;
  if (!inPF) inPF = &owner_->connectionPixelFormat();
  const rfb::PixelFormat& fbPF = owner_->frameBufferFormat();
  // The cache is used only when both the input format and the frame buffer's current format match
  // the last set-up; a change to either redoes the check and the set-up.
  if (prepared.known && *inPF == prepared.in && fbPF == prepared.fb)
    return prepared.identity ? nullptr : &trans;
  // Cleared first, so that if the validity check throws, the next call finds no record and starts
  // over instead of reusing the old one.
  prepared.known = false;
  const bool identity = *inPF == fbPF;
  if (!identity) {
    // Only a differing input format is checked, because an equal format is copied as it is.
    if (!inPF->depthAndBppAreValid())
      throw plat::ExceptionFmt("Cannot draw pixels of an invalid format: %s",
                               rfb::PixelFormatText(*inPF).text);
    // Translated for the frame buffer's format as it is now.
    trans.setPF(fbPF);
  }
  prepared.in = *inPF;
  prepared.fb = fbPF;
  prepared.identity = identity;
  prepared.known = true;
  return identity ? nullptr : &trans;
}

const void* PixelFormatTranslator::translate(int w, int h, const void* pixels,
                                             const rfb::PixelFormat* inPF) {
  rfb::TransPixelBuffer* trans = prepare(inPF);
  if (!trans) return pixels;
  if (!inPF) inPF = &owner_->connectionPixelFormat();

  const rfb::PixelFormat& fbPF = owner_->frameBufferFormat();
  // Frame-buffer bytes are computed in 64 bits so that w*h*bpp cannot wrap: 100x50 at 32 bpp needs
  // 20000 bytes, and a zero or negative side needs none.
  const int64_t needed = w > 0 && h > 0 ? int64_t(fbPF.bpp) * w * h / 8 : 0;
  if (needed > rfb::ManagedPixelBuffer::kMaxSizeBytes)
    throw plat::ExceptionFmt("Rectangle too large to draw: %dx%d", w, h);
  // The new block is allocated before the old one is freed, so a failed allocation leaves the old
  // scratch and its capacity intact; a smaller later block reuses the larger allocation.
  if (static_cast<size_t>(needed) > scratchCapacity_) {
    uint8_t* block = new uint8_t[static_cast<size_t>(needed)];
    delete[] scratch_;
    scratch_ = block;
    scratchCapacity_ = static_cast<size_t>(needed);
  }
  // Null here means nothing was ever needed, an empty block with no earlier scratch, which callers
  // read as nothing to draw.
  if (!scratch_) return nullptr;

  SourcePixelBuffer source(*inPF, w, h, pixels, owner_->connectionColourMap());
  Attachment attached(*trans, &source);
  trans->getImage(scratch_, plat::Rect(0, 0, w, h), 0);
  return scratch_;
}

void PixelFormatTranslator::imageRect(const plat::Rect& r, const void* pixels,
                                      rfb::WritablePixelBuffer* pb) {
  imageRect(r, pixels, nullptr, pb);
}

void PixelFormatTranslator::imageRect(const plat::Rect& r, const void* pixels,
                                      const rfb::PixelFormat* inPF, rfb::WritablePixelBuffer* pb) {
  rfb::TransPixelBuffer* trans = prepare(inPF);
  if (!trans) {
    // Same format: the caller's pixels are copied straight into r of pb without the scratch
    // buffer.
    rfb::imageRect(*pb, r, pixels, 0);
    return;
  }
  // Only the part of r inside pb is converted; subtracting r's top-left moves it into the block's
  // own coordinates, so with r at (10,10) the area (10,10)-(20,20) reads source pixels
  // (0,0)-(10,10).
  const plat::Rect area = r.intersect(pb->getRect());
  if (area.isEmpty()) return;
  SourcePixelBuffer source(inPF ? *inPF : owner_->connectionPixelFormat(), r.width(), r.height(),
                           pixels, owner_->connectionColourMap());
  Attachment attached(*trans, &source);
  int stride = 0;
  // The conversion writes directly into pb's memory for the area, using pb's stride, with no
  // intermediate copy.
  uint8_t* out = pb->getPixelsRW(area, &stride);
  trans->getImage(out, area.translate(-r.tl), stride);
}

void PixelFormatTranslator::fillRect(const plat::Rect& r, const void* pixel,
                                     rfb::WritablePixelBuffer* pb) {
  uint32_t value = 0;
  // A fill pixel that cannot be converted draws nothing.
  if (translatePixel(pixel, &value)) rfb::fillRect(*pb, r, value);
}

void PixelFormatTranslator::imageRectLocked(const plat::Rect& r, const void* pixels,
                                            QovViewerLockRectangleReason reason) {
  imageRectLocked(r, pixels, nullptr, reason);
}

void PixelFormatTranslator::imageRectLocked(const plat::Rect& r, const void* pixels,
                                            const rfb::PixelFormat* inPF,
                                            QovViewerLockRectangleReason reason) {
  // Checked before prepare, so an empty rectangle neither validates the format nor calls the lock
  // callback.
  if (r.isEmpty()) return;
  rfb::TransPixelBuffer* trans = prepare(inPF);
  if (!trans) {
    // Taken as the buffer over plain memory it is: the draw of each piece
    // of a same-format rectangle then works out its address without a
    // virtual call, as a decoder's draw into a frame of its own does.
    owner_->drawLocked(r, reason, [&](rfb::FullFramePixelBuffer& pb) {
      rfb::imageRect(pb, pb.getRect(), pixels, 0);
    });
    return;
  }
  // Tables are ready before the lock; the conversion writes straight into
  // the locked rectangle.
  SourcePixelBuffer source(inPF ? *inPF : owner_->connectionPixelFormat(), r.width(), r.height(),
                           pixels, owner_->connectionColourMap());
  // Attached before the lock and detached after drawLocked returns or throws; the tables are
  // already built, so the lock covers only getImage.
  Attachment attached(*trans, &source);
  owner_->drawLocked(r, reason, [&](rfb::WritablePixelBuffer& pb) {
    int stride = 0;
    uint8_t* out = pb.getPixelsRW(pb.getRect(), &stride);
    // The locked buffer's rectangle is (0,0)-(w,h), which equals the source block's own
    // coordinates, so no offset is needed.
    trans->getImage(out, pb.getRect(), stride);
  });
}

void PixelFormatTranslator::fillRectLocked(const plat::Rect& r, const void* pixel,
                                           QovViewerLockRectangleReason reason) {
  uint32_t value = 0;
  // The conversion happens before the lock, so a pixel that cannot be converted returns without
  // locking anything.
  if (!translatePixel(pixel, &value)) return;
  owner_->drawLocked(r, reason,
                     [&](rfb::WritablePixelBuffer& pb) { rfb::fillRect(pb, pb.getRect(), value); });
}

uint8_t* PixelFormatTranslator::lockDirect(const plat::Rect& r, const rfb::PixelFormat& pf,
                                           int* strideBytes, QovViewerLockRectangleReason reason) {
  // The formats must match exactly, because direct access performs no conversion.
  if (r.isEmpty() || !(owner_->frameBufferFormat() == pf)) return nullptr;
  int32_t stride = 0;
  uint8_t* locked = owner_->lockRectangle(r, &stride, reason);
  if (!locked) return nullptr;
  *strideBytes = stride ? stride : r.width() * (pf.bpp / 8);
  return locked;
}

void PixelFormatTranslator::unlockDirect(const plat::Rect& r, uint8_t* memory,
                                         QovViewerLockRectangleReason reason) {
  owner_->unlockRectangle(r, memory, reason);
}

void PixelFormatTranslator::colourMapChanged() {
  // Both buffers are invalidated, since each one is given the connection's colour map as its
  // source.
  trans_.updateColourMapEntries(0, 0, nullptr);
  ownFormatTrans_.updateColourMapEntries(0, 0, nullptr);
}

bool PixelFormatTranslator::translatePixel(const void* pixel, uint32_t* value) {
  // A 1x1 block of the connection's format goes through the scratch buffer, so any later translate
  // call overwrites the value.
  const void* converted = translate(1, 1, pixel, nullptr);
  if (!converted) return false;
  // Read with the frame buffer's own pixel size: the scratch buffer holds
  // exactly one such pixel.
  *value = rfb::pixel::loadAny(static_cast<const uint8_t*>(converted),
                               owner_->frameBufferFormat().bpp, false);
  return true;
}

}  // namespace qovviewersdk

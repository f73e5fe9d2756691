#include "rfb/decoders/ZlibDecoder.h"

#include "rdr/FramedInStream.h"
#include "rfb/Exceptions.h"
#include "rfb/pixels/PixelFormat.h"

namespace rfb {

ZlibDecoder::ZlibDecoder(DecoderContext* context) : RawDecoder(context) {}

Decoder* ZlibDecoder::create(DecoderContext* context) {
  return new ZlibDecoder(context);
}

bool ZlibDecoder::readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                           const PixelFormat& pf) {
  // Refused before anything is read, so the length is not taken for nothing.
  if (pf.bpp != 8 && pf.bpp != 16 && pf.bpp != 24 && pf.bpp != 32)
    throw ProtocolError("unsupported bits per pixel");
  rdr::FramedInStream* const framed = dynamic_cast<rdr::FramedInStream*>(is);

  if (state_ == kStart) {
    // Attaching sets is's checkpoint, so the length is not read again.
    if (framed)
      zis_.setUnderlying(is, rdr::ZlibInStream::kNoLimit);
    else
      zis_.setUnderlying(is, is->readU32());
    state_ = kPixels;
  }
  if (state_ == kPixels) {
    if (!RawDecoder::readRect(r, &zis_, handler, pf)) return false;
    state_ = kDraining;
    zis_.setCheckpoint();
  }
  if (framed) {
    while (!framed->atEndOfMsg()) zis_.reset();
  } else {
    while (zis_.bytesIn() > 0) zis_.reset();
  }
  state_ = kStart;
  return true;
}

}  // namespace rfb

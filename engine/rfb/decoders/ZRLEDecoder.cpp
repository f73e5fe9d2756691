/*
 * Drives ZRLE rectangles through three states. kStart attaches the inflater to is, with the length
 * or with no limit. kTiles hands the inflated stream to readTiles. kDiscard drops what is left of
 * the rectangle's data. state_ survives a false return or a thrown BlockException, so a later call
 * resumes where this one stopped.
 */
#include "rfb/decoders/ZRLEDecoder.h"

#include "rdr/Exceptions.h"
#include "rdr/FramedInStream.h"
#include "rfb/Exceptions.h"

namespace rfb {

ZRLEDecoder::ZRLEDecoder(DecoderContext* context, bool lengthAlways, int tileSize)
    : TRLEDecoder(context, tileSize),
      zis_(kInflateBufSize),
      state_(kStart),
      lengthAlways_(lengthAlways) {}

bool ZRLEDecoder::readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                           const PixelFormat& pf) {
  const PixelVariant variant = variantFor(pf);
  rdr::FramedInStream* const framed = dynamic_cast<rdr::FramedInStream*>(is);
  const bool toEndOfMsg = framed && !lengthAlways_;
  try {
    if (state_ == kStart) {
      if (toEndOfMsg)
        zis_.setUnderlying(is, rdr::ZlibInStream::kNoLimit);
      else
        zis_.setUnderlying(is, is->readU32());
      state_ = kTiles;
    }
    if (state_ == kTiles) {
      // A short stream leaves state_ at kTiles, so the next call resumes the tiles without reading
      // the length again.
      if (!readTiles(r, &zis_, handler, variant)) return false;
      zis_.setCheckpoint();
      state_ = kDiscard;
    }
    if (toEndOfMsg) {
      while (!framed->atEndOfMsg()) zis_.reset();
    } else {
      while (zis_.bytesIn() > 0) zis_.reset();
    }
  } catch (const rdr::BlockException&) {
    // Read stalls, end of stream and protocol errors pass out as they are; only other
    // plat::Exception failures are rewrapped.
    throw;
  } catch (const rdr::EndOfStream&) {
    throw;
  } catch (const ProtocolError&) {
    throw;
  } catch (const plat::Exception& e) {
    // The zlib stream's failures (corrupt data, tiles needing more than the
    // data holds) are the server's fault.
    throw ProtocolError("ZRLE data: %s", e.what());
  }
  state_ = kStart;
  return true;
}

}  // namespace rfb

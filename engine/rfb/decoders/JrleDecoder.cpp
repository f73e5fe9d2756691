/*
 * Decodes a JRLE rectangle strip by strip and, within each strip, segment by segment from left to
 * right. Each segment's rectangle goes to the JPEG or ZRLE member decoder. All position state
 * lives in members, so a segment cut short resumes in its own decoder on the next call without its
 * header being read again.
 */
#include "rfb/decoders/JrleDecoder.h"

#include <algorithm>

#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rfb/Exceptions.h"
#include "rfb/pixels/PixelFormat.h"

namespace rfb {

namespace {

enum SegmentType { kJpegSegment = 0, kZrleSegment = 1 };

}  // namespace

JrleDecoder::JrleDecoder(DecoderContext* context)
    : zrle_(context, true, 64), current_(nullptr), started_(false), segmentWidth_(0) {}

Decoder* JrleDecoder::create(DecoderContext* context) {
  return new JrleDecoder(context);
}

bool JrleDecoder::readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                           const PixelFormat& pf) {
  try {
    return readSegments(r, is, handler, pf);
  } catch (const rdr::BlockException&) {
    // Running short keeps all state, so the next call resumes the same segment.
    throw;
  } catch (...) {
    started_ = false;
    current_ = nullptr;
    throw;
  }
}

bool JrleDecoder::readSegments(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                               const PixelFormat& pf) {
  if (!started_) {
    // ZRLE segments have no pixel form for other sizes: refuse the
    // rectangle before drawing any of it.
    if (pf.bpp != 8 && pf.bpp != 16 && pf.bpp != 32)
      throw ProtocolError("JRLE: unsupported bits per pixel %d", pf.bpp);
    // The strip takes the first kStripHeight rows and starts with no width. For rows 10 to 40, the
    // first strip covers rows 10 to 26.
    segment_ = plat::Rect(r.tl.x, r.tl.y, r.tl.x, std::min(r.tl.y + kStripHeight, r.br.y));
    started_ = true;
  }
  while (segment_.tl.x < r.br.x && segment_.tl.y < r.br.y) {
    if (!current_) {
      const int width = is->readU16();
      const int type = is->readU8();
      if (type != kJpegSegment && type != kZrleSegment)
        throw ProtocolError("JRLE: invalid type %d", type);
      // Cutting it would misplace a ZRLE segment's tiles and fail a JPEG
      // segment's size check anyway.
      if (width > r.br.x - segment_.tl.x)
        throw ProtocolError("JRLE: segment of width %d exceeds the %d pixels left in its strip",
                            width, r.br.x - segment_.tl.x);
      segmentWidth_ = width;
      current_ = type == kJpegSegment ? static_cast<Decoder*>(&jpeg_) : &zrle_;
      // The checkpoint falls after the header, so a rewind inside the segment never rereads it.
      is->setCheckpoint();
    }
    // The stored width is reapplied on every call, because a resumed segment reads no header.
    segment_.br.x = segment_.tl.x + segmentWidth_;
    if (!current_->readRect(segment_, is, handler, pf)) return false;
    // Committing the finished segment keeps a later rewind from redoing it.
    is->setCheckpoint();
    current_ = nullptr;
    segment_.tl.x = segment_.br.x;
    if (segment_.tl.x >= r.br.x) {
      // At the strip's end, the next strip starts at the left edge. The last strip is clipped:
      // rows 26 to 42 become 26 to 40.
      segment_.tl.x = r.tl.x;
      segment_.tl.y = segment_.br.y;
      segment_.br.y = std::min(segment_.br.y + kStripHeight, r.br.y);
    }
  }
  started_ = false;
  return true;
}

}  // namespace rfb

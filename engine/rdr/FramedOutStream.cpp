/*
 * Implements framed writing by reserving hdrSize bytes at each frame's start in the source's
 * window, with writers filling the payload after them. The source's cursor stays at the frame
 * start until endFrame() writes the header into that slot and advances the source past the
 * payload. overrun() and flush() split a message into frames, and endMsg() closes the last one.
 * startOfMsg_ marks each message's first frame for the header writer.
 */
#include "rdr/FramedOutStream.h"

#include <cstdio>

namespace rdr {

FramedOutStream::FramedOutStream(OutStream* source, size_t maxFrame, size_t hdrSize)
    : maxFrame_(maxFrame), hdrSize_(hdrSize), source_(source) {
  PLAT_ASSERT(maxFrame > 0);
  if (source_) cursor_ = end_ = source_->cursor();
}

FramedOutStream::~FramedOutStream() {
  if (inFrame_) fputs("~FramedOutStream: unfinished frame?\n", stderr);
}

int64_t FramedOutStream::length() const {
  if (!source_) return 0;
  // Between frames the source may have handed its bytes on and moved its
  // window, so only an open frame's cursor says anything.
  if (!inFrame_) return source_->length();
  // Inside a frame, the header slot and the payload written so far lie beyond the source's cursor.
  return source_->length() + (cursor_ - source_->cursor());
}

size_t FramedOutStream::space() const {
  if (!source_) return 0;
  size_t space = source_->space();
  // Gives 0 when the source has no more room than one header.
  return space > hdrSize_ ? space - hdrSize_ : 0;
}

void FramedOutStream::startMsg() {
  startOfMsg_ = true;
  startFrame(1);
}

void FramedOutStream::startFrame(size_t minRoom) {
  if (inFrame_) throw FrameException("FramedOutStream::startFrame: unfinished frame");
  OutStream* underlying = source_;
  PLAT_ASSERT(underlying);
  // Asks the source for a header plus minRoom; for example, hdrSize 4 and minRoom 1 need 5 bytes.
  if (source_->avail() < hdrSize_ + minRoom) source_->overrun(hdrSize_ + minRoom, 1);
  cursor_ = source_->cursor() + hdrSize_;
  end_ = source_->end();
  // Caps the payload: with 100 bytes free after the slot and maxFrame 64, end_ lands 64 bytes in.
  if (static_cast<size_t>(end_ - cursor_) > maxFrame_) end_ = cursor_ + maxFrame_;
  inFrame_ = true;
}

void FramedOutStream::endFrame(bool endOfMsg, size_t extra) {
  if (!inFrame_) throw FrameException("FramedOutStream::endFrame: not in frame");
  uint8_t* const frameEnd = cursor_;
  // The cursor goes back to the frame start so writeFrameHdr() writes through this stream into the
  // reserved slot; the check below confirms it advanced exactly hdrSize.
  cursor_ = source_->cursor();
  writeFrameHdr(static_cast<size_t>(frameEnd - cursor_) - hdrSize_ + extra, endOfMsg, startOfMsg_);
  if (cursor_ != source_->cursor() + hdrSize_)
    throw FrameException("FramedOutStream::endFrame: writeFrameHdr error");
  source_->advanceTo(frameEnd);
  startOfMsg_ = false;
  cursor_ = end_ = frameEnd;
  inFrame_ = false;
}

void FramedOutStream::endMsg(bool flush) {
  if (!inFrame_) throw FrameException("FramedOutStream::endMsg: not in frame");
  endFrame(true, 0);
  if (flush) source_->flush();
  cursor_ = end_ = source_->cursor();
}

size_t FramedOutStream::overrun(size_t itemSize, size_t nItems) {
  endFrame(false, 0);
  startFrame(itemSize);
  // The fit is counted in whole items of the new frame's window.
  size_t fit = avail() / itemSize;
  return nItems < fit ? nItems : fit;
}

void FramedOutStream::flush() {
  if (!source_) return;
  if (!inFrame_) {
    source_->flush();
    // The source may have moved its window.
    cursor_ = end_ = source_->cursor();
    return;
  }
  endFrame(false, 0);
  source_->flush();
  startFrame(1);
}

void FramedOutStream::setUnderlying(OutStream* source) {
  if (inFrame_) throw FrameException("FramedOutStream::setUnderlying: unfinished frame");
  source_ = source;
  cursor_ = end_ = source_ ? source_->cursor() : nullptr;
}

}  // namespace rdr

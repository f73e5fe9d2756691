#include "rdr/FramedInStream.h"

namespace rdr {

FramedInStream::FramedInStream(InStream* source) : source_(source) {
  ownCheckpoint_ = true;
  setWindow();
  checkpoint_ = cursor_;
}

bool FramedInStream::nextFrame(bool wait) {
  commit();
  if (!endOfMsg_ && frameSize_ == 0) {
    do {
      if (source_->avail() == 0 && !source_->check(wait, 1)) return false;
      uint32_t size;
      readFrameHdr(&size, &endOfMsg_, false);
      frameSize_ = size;
      atCheckpoint_ = false;
    } while (!endOfMsg_ && frameSize_ == 0);
  }
  setWindow();
  return true;
}

int64_t FramedInStream::pos() const {
  if (!source_ || !inMsg_) return offset_;
  return offset_ + (cursor_ - source_->cursor());
}

void FramedInStream::setCheckpoint() {
  if (!inMsg_) return;
  commit();
  // Readers commit after every step, often with nothing read since the last
  // time: the source's checkpoint and the saved state already lie here.
  if (atCheckpoint_) return;
  saveCheckpoint();
}

void FramedInStream::rewind() {
  if (!inMsg_) return;
  source_->rewind();
  endOfMsg_ = savedEndOfMsg_;
  frameSize_ = savedFrameSize_;
  offset_ = checkpointPos_;
  if (startUncommitted_) {
    // Back before the header: the frame state saved is the last message's end.
    inMsg_ = false;
    startUncommitted_ = false;
  }
  setWindow();
  atCheckpoint_ = true;
}

void FramedInStream::enterMsg() {
  uint32_t size;
  bool endOfMsg;
  readFrameHdr(&size, &endOfMsg, true);
  enterFrame(size, endOfMsg);
}

void FramedInStream::startMsg() {
  if (inMsg_) return;
  InStream* underlying = source_;
  PLAT_ASSERT(underlying);
  enterMsg();
  setCheckpoint();
}

void FramedInStream::beginMsg() {
  if (inMsg_) return;
  // The source's checkpoint must lie at this header for a rewind to leave
  // the message cleanly.
  if (!atCheckpoint_) return startMsg();
  enterMsg();
  startUncommitted_ = true;
}

bool FramedInStream::atEndOfMsg() {
  PLAT_ASSERT(inMsg_);
  try {
    nextFrame(true);
  } catch (BlockException&) {
    rewind();
    throw;
  }
  return frameSize_ == 0;
}

void FramedInStream::endMsg() {
  if (!atEndOfMsg()) throw FrameException("FramedInStream::endMsg: data left in msg");
  setCheckpoint();
  inMsg_ = false;
}

void FramedInStream::skipMsg() {
  while (!atEndOfMsg()) {
    if (cursor_ == end_) check(true, 1);
    cursor_ = end_;
    setCheckpoint();
  }
}

void FramedInStream::skipToEndMsg() {
  skipMsg();
  setCheckpoint();
  inMsg_ = false;
}

void FramedInStream::copyMsgTo(OutStream& out) {
  while (!atEndOfMsg()) {
    if (cursor_ == end_) check(true, 1);
    out.writeBytes(cursor_, avail());
    cursor_ = end_;
    setCheckpoint();
  }
}

bool FramedInStream::restOfMsgInWindow(const uint8_t** data, size_t* length) const {
  PLAT_ASSERT(inMsg_);
  if (!restOfMsgWhole()) return false;
  *data = cursor_;
  *length = static_cast<size_t>(end_ - cursor_);
  return true;
}

void FramedInStream::setUnderlying(InStream* source) {
  PLAT_ASSERT(!inMsg_);
  source_ = source;
  atCheckpoint_ = false;
  setWindow();
  checkpoint_ = cursor_;
}

const uint8_t* FramedInStream::readBytesSlow(void* buffer, size_t length) {
  PLAT_ASSERT(inMsg_);
  commit();
  if (static_cast<uint64_t>(frameSize_) < length) return InStream::readBytesSlow(buffer, length);
  const uint8_t* p;
  try {
    p = source_->readBytes(buffer, length);
  } catch (BlockException&) {
    rewind();
    throw;
  }
  frameSize_ -= static_cast<int64_t>(length);
  offset_ += static_cast<int64_t>(length);
  atCheckpoint_ = false;
  setWindowInMsg();
  return p;
}

bool FramedInStream::overrun(size_t itemSize) {
  PLAT_ASSERT(inMsg_);
  commit();
  if (static_cast<uint64_t>(frameSize_) >= itemSize) {
    if (source_->avail() < itemSize && !source_->check(false, itemSize)) return false;
    setWindow();
    return true;
  }
  // The item runs past this frame: the reader takes what is left piece by
  // piece, then the next frame's payload.
  if (avail() > 0) return true;
  if (!nextFrame(false)) return false;
  if (frameSize_ == 0) throw EndOfMsg();
  if (source_->avail() == 0 && !source_->check(false, 1)) return false;
  setWindow();
  return true;
}

}  // namespace rdr

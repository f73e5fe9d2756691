/*
 * Inflates compressed bytes from a borrowed source into a fixed owned buffer that forms the read
 * window. overrun slides unread output from the checkpoint to the front, then calls decompress
 * until enough is there. decompress first drains output that inflate may still hold, then feeds it
 * the source's window cut to the budget, and commits what it consumed.
 */
#include "rdr/ZlibInStream.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <memory>

namespace rdr {

namespace {

z_stream* newInflater() {
  // The unique_ptr owns the struct until setup succeeds, so a failing inflateInit frees it.
  std::unique_ptr<z_stream> zs(new z_stream);
  memset(zs.get(), 0, sizeof(z_stream));
  zs->zalloc = Z_NULL;
  zs->zfree = Z_NULL;
  zs->opaque = Z_NULL;
  zs->next_in = Z_NULL;
  zs->avail_in = 0;
  if (inflateInit(zs.get()) != Z_OK) throw plat::Exception("ZlibInStream: inflateInit failed");
  // The stream's check value is only compared at its end, and an ended
  // stream is refused as a failure anyway: computing it is wasted work on
  // every inflated byte.
  inflateValidate(zs.get(), 0);
  return zs.release();
}

// inflate's counts are unsigned int, so anything larger is offered as UINT_MAX and handled in
// later steps.
uInt toUInt(size_t n) {
  return n > UINT_MAX ? UINT_MAX : static_cast<uInt>(n);
}

}  // namespace

void ZlibInStream::InflateEnd::operator()(z_stream_s* zs) const {
  inflateEnd(zs);
  delete zs;
}

ZlibInStream::ZlibInStream(size_t bufSize)
    : bufSize_(bufSize ? bufSize : kDefaultBufSize),
      zs_(newInflater()),
      buffer_(new uint8_t[bufSize_]),
      start_(buffer_.get()) {
  cursor_ = end_ = checkpoint_ = start_;
}

ZlibInStream::~ZlibInStream() {}

void ZlibInStream::dropWindow() {
  // What was read stays counted in pos(); what was not is dropped.
  offset_ += cursor_ - start_;
  cursor_ = end_ = checkpoint_ = start_;
  // The checkpoint moves to the new position, so dropped output can never be rewound into.
  checkpointPos_ = pos();
}

void ZlibInStream::attach(InStream* source) {
  source_ = source;
  dropWindow();
  if (source_) source_->setCheckpoint();
}

void ZlibInStream::setUnderlying(InStream* source, uint32_t budget) {
  bytesIn_ = budget;
  unlimited_ = false;
  attach(source);
}

void ZlibInStream::setUnderlying(InStream* source, NoLimit) {
  bytesIn_ = 0;
  unlimited_ = true;
  attach(source);
}

bool ZlibInStream::inflateHeld() {
  if (!outputHeld_) return false;
  outputHeld_ = false;
  z_stream* const zs = zs_.get();
  uint8_t* const out = start_ + (end_ - start_);
  zs->next_out = out;
  zs->avail_out = toUInt(static_cast<size_t>((start_ + bufSize_) - out));
  zs->next_in = Z_NULL;
  zs->avail_in = 0;
  const int rc = inflate(zs, Z_SYNC_FLUSH);
  if (rc != Z_OK && rc != Z_BUF_ERROR) throw plat::Exception("ZlibInStream: inflate failed");
  if (zs->next_out == out) return false;
  outputHeld_ = zs->avail_out == 0;
  end_ = zs->next_out;
  return true;
}

bool ZlibInStream::decompress() {
  if (inflateHeld()) return true;

  z_stream* const zs = zs_.get();
  uint8_t* const out = start_ + (end_ - start_);
  zs->next_out = out;
  zs->avail_out = toUInt(static_cast<size_t>((start_ + bufSize_) - out));

  // A spent budget throws before input is read, and inLength is cut to what remains.
  if (!unlimited_ && bytesIn_ == 0) throw plat::Exception("ZlibInStream: exceeded bytesIn");

  // When the source's window is empty and its check finds no byte, there is no input now, so the
  // result is false.
  if (source_->avail() == 0 && !source_->check(false, 1)) return false;
  const uint8_t* const in = source_->cursor();
  size_t inLength = source_->avail();
  if (!unlimited_ && inLength > bytesIn_) inLength = bytesIn_;
  zs->next_in = const_cast<uint8_t*>(in);
  zs->avail_in = toUInt(inLength);

  if (inflate(zs, Z_SYNC_FLUSH) != Z_OK) throw plat::Exception("ZlibInStream: inflate failed");
  outputHeld_ = zs->avail_out == 0;

  const uint8_t* const inEnd = zs->next_in;
  // For example, a budget of 500 with 300 bytes consumed leaves 200 for the next step.
  if (!unlimited_) bytesIn_ -= static_cast<uint32_t>(inEnd - in);
  end_ = zs->next_out;
  // Consumed input is passed over and committed, so rewinding the source never hands it to inflate
  // again.
  source_->advanceTo(inEnd);
  source_->setCheckpoint();
  return true;
}

bool ZlibInStream::overrun(size_t itemSize) {
  // Bytes before the checkpoint can no longer be rewound to. Moving the rest to the front frees
  // room, and offset_ keeps pos() unchanged.
  if (checkpoint_ != start_) {
    size_t dropped = static_cast<size_t>(checkpoint_ - start_);
    memmove(start_, checkpoint_, static_cast<size_t>(end_ - checkpoint_));
    offset_ += static_cast<int64_t>(dropped);
    cursor_ -= dropped;
    end_ -= dropped;
    checkpoint_ = start_;
  }
  if (!source_) throw plat::Exception("ZlibInStream overrun: no underlying stream");

  // need is cut to the room after the cursor, so an item larger than that stops the loop once the
  // window is full.
  size_t room = static_cast<size_t>((start_ + bufSize_) - cursor_);
  size_t need = itemSize < room ? itemSize : room;
  while (avail() < need)
    if (!decompress()) return false;
  return true;
}

void ZlibInStream::reset() {
  dropWindow();
  if (!source_) return;
  // Output still held inside inflate belongs to this rectangle: it is
  // dropped with the rest, never handed to the next one.
  while (inflateHeld()) end_ = start_;
  // One step consumes the compressed input present now. Its output, and any that inflate still
  // holds, is discarded by resetting end_.
  if (!decompress()) throw BlockException();
  end_ = start_;
  while (inflateHeld()) end_ = start_;
}

}  // namespace rdr

// qovviewersdk::BearerInStream: the RFB connection's input stream over one
// bearer connection. It fills its buffer from the connection context's
// non-blocking read(): nothing while a read is in flight, otherwise one
// completed chunk handed out whole.
//
// A chunk needs as much room as the bearer's read buffer (65536 bytes), so
// the stream grows its buffer, from 16800 bytes, whenever the bytes kept
// behind the checkpoint leave too little room; it also grows when those
// bytes fill the whole buffer. Growth keeps every stream position and stops
// at kMaxBufSize: past it a read fails with BearerException "read:
// BufferTooSmall (19)", which ends the connection.
//
// With lending on, the stream reads each completed chunk in place, in the
// bearer's own read buffer, instead of copying it into its buffer: the
// buffer then only carries what a unit spanning more than two chunks keeps
// (see rdr::LendingInStream), grown the same way and under the same cap.
// Up to two chunks are held; each chunk's buffer goes back to the pool once
// no rewind needs it.
//
// The context must outlive the stream. Viewer thread only.
#ifndef QOVVIEWERSDK_BEARERINSTREAM_H
#define QOVVIEWERSDK_BEARERINSTREAM_H

#include "bearers/loader/ConnectionContext.h"
#include "common/IBuffer.h"
#include "common/RefPtr.h"
#include "rdr/LendingInStream.h"

namespace qovviewersdk {

class BearerInStream : public rdr::LendingInStream {
 public:
  // Well above any unit a decoder keeps behind its checkpoint.
  static constexpr size_t kMaxBufSize = size_t(64) << 20;

  // The default 16800-byte buffer.
  explicit BearerInStream(bearerloader::ConnectionContext& context);

  // Grows the buffer to newSize bytes, which must exceed bufSize() (fatal
  // check), keeping the bytes from the checkpoint on and every position.
  // Not while the window lies in a lent chunk (fatal check).
  virtual void setBufSize(size_t newSize);

  // From now on completed chunks are read in place (one copy fewer); before
  // the first read, or at any point of a copying stream.
  void enableLending() { lending_ = true; }
  bool lending() const { return lending_; }

 protected:
  // Grows the buffer when the bytes from the checkpoint fill all of it.
  bool overrun(size_t itemSize) override;
  // A copying stream gathers an item past its window through its buffer,
  // as it fills it, rather than from a chunk taken in place.
  const uint8_t* readBytesSlow(void* buffer, size_t length) override;
  // The bytes of the waiting chunk, 0 while the read is in flight. Throws
  // BearerException "read: <name> (<code>)" for a failed read, a closed
  // connection (6) or a chunk that does not fit even after the one growth.
  size_t fillBuffer(uint8_t* dest, size_t maxLength) override;
  // Lending: the context's completed chunk, held until released (the
  // oldest held first). Throws BearerException "read: <name> (<code>)" as
  // fillBuffer does.
  bool takeBlock(const uint8_t** data, size_t* length) override;
  void releaseBlock() override;
  bool blockReady() override { return context_.readReady(); }
  void growCarry(size_t need) override { grow(need); }

 private:
  // Grows the buffer so that at least `need` more bytes fit: by the larger
  // of need and half the size, capped at kMaxBufSize. Throws "read:
  // BufferTooSmall (19)" when need does not fit under the cap.
  void grow(size_t need);

  bearerloader::ConnectionContext& context_;
  // The chunks held, oldest first.
  qov::RefPtr<qov::IBuffer> lent_[kMaxLent];
  int lentCount_ = 0;
  bool lending_ = false;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_BEARERINSTREAM_H

#include "viewersdk/socket/BearerInStream.h"

#include <algorithm>

#include "bearers/errors/BearerException.h"

namespace qovviewersdk {

BearerInStream::BearerInStream(bearerloader::ConnectionContext& context)
    : rdr::LendingInStream(0), context_(context) {}

void BearerInStream::setBufSize(size_t newSize) {
  // The buffer's window moves with it; a window in a lent chunk cannot.
  PLAT_ASSERT(!readsInPlace());
  growBuffer(newSize);
}

void BearerInStream::grow(size_t need) {
  const size_t size = bufSize();
  if (size > kMaxBufSize || need > kMaxBufSize - size) {
    throw BearerException("read", QovBearerErrorBufferTooSmall);
  }
  const size_t step = std::max(need, size / 2);
  setBufSize(step > kMaxBufSize - size ? kMaxBufSize : size + step);
}

bool BearerInStream::overrun(size_t itemSize) {
  if (lending_) return rdr::LendingInStream::overrun(itemSize);
  if (!rdr::BufferedInStream::overrun(itemSize)) return false;
  if (avail() > 0 || itemSize == 0) return true;
  // The unit from the checkpoint fills the whole buffer: grow rather than
  // fail it, then fill again.
  grow(1);
  return rdr::BufferedInStream::overrun(itemSize);
}

size_t BearerInStream::fillBuffer(uint8_t* dest, size_t maxLength) {
  if (lending_) return rdr::LendingInStream::fillBuffer(dest, maxLength);
  size_t n = maxLength;
  QovBearerError code = context_.read(dest, &n);
  if (code == QovBearerErrorBufferTooSmall && n > maxLength) {
    // The waiting chunk needs n bytes of room: make it by dropping what lies
    // before the checkpoint, or else grow once by what that room lacks (the
    // same size whenever the kept bytes were last moved), and read again.
    const size_t skip = static_cast<size_t>(dest - fillPoint());
    const size_t room = roomOnceMoved(dest);
    if (n <= room)
      moveKeptToStart();
    else
      grow(n - room);
    dest = fillPoint() + skip;
    maxLength = static_cast<size_t>(bufferLimit() - dest);
    n = maxLength;
    code = context_.read(dest, &n);
  }
  if (code != QovBearerErrorNone) throw BearerException("read", code);
  return n;
}

bool BearerInStream::takeBlock(const uint8_t** data, size_t* length) {
  const QovBearerError code = context_.lendRead(&lent_);
  if (code != QovBearerErrorNone) throw BearerException("read", code);
  if (!lent_) return false;
  *data = lent_->getRangeStart();
  *length = static_cast<size_t>(lent_->getRangeLength());
  return true;
}

void BearerInStream::releaseBlock() {
  lent_.reset();
}

}  // namespace qovviewersdk

#include "viewersdk/socket/BearerInStream.h"

#include <algorithm>
#include <utility>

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

const uint8_t* BearerInStream::readBytesSlow(void* buffer, size_t length) {
  if (lending_) return rdr::LendingInStream::readBytesSlow(buffer, length);
  return rdr::InStream::readBytesSlow(buffer, length);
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
  PLAT_ASSERT(lentCount_ < kMaxLent);
  qov::RefPtr<qov::IBuffer>& block = lent_[lentCount_];
  const QovBearerError code = context_.lendRead(&block);
  if (code != QovBearerErrorNone) throw BearerException("read", code);
  if (!block) return false;
  ++lentCount_;
  *data = block->getRangeStart();
  *length = static_cast<size_t>(block->getRangeLength());
  return true;
}

void BearerInStream::releaseBlock() {
  PLAT_ASSERT(lentCount_ > 0);
  for (int i = 1; i < lentCount_; ++i) lent_[i - 1] = std::move(lent_[i]);
  lent_[--lentCount_].reset();
}

}  // namespace qovviewersdk

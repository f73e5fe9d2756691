/*
 * Implements the collector's resumable read. init() fixes the length once per field. read() either
 * hands out the stream's bytes in place or copies them into buf_ piece by piece, moving the
 * stream's checkpoint after each piece. reset() and the destructor release a buffer the collector
 * allocated itself.
 */
#include "rdr/ByteReader.h"

#include <cstring>

namespace rdr {

ByteReader::~ByteReader() {
  freeOwned();
}

void ByteReader::freeOwned() {
  if (ownsBuf_) delete[] buf_;
  buf_ = nullptr;
  ownsBuf_ = false;
}

void ByteReader::init(InStream& in, int64_t length, uint8_t* destination, bool copyRequired) {
  if (length < 0 || length > kMaxLength)
    throw plat::Exception("ByteReader::init: length out of range");
  if (len_ != 0) {
    if (length != len_) throw plat::Exception("ByteReader::init: bad len");
    return;
  }
  in.setCheckpoint();
  len_ = length;
  pos_ = 0;
  freeOwned();
  buf_ = destination;
  // With no destination the buffer is allocated lazily in read(), so a field returned in place
  // never allocates.
  ownsBuf_ = destination == nullptr;
  forceCopy_ = copyRequired;
}

const uint8_t* ByteReader::read(InStream& in) {
  const size_t len = static_cast<size_t>(len_);
  // Reading in place is allowed only before any byte is collected; once pos_ > 0 the earlier bytes
  // sit in buf_ and the rest must join them.
  if (pos_ == 0 && !forceCopy_ && in.avail() >= len) {
    const uint8_t* field = in.cursor();
    in.advanceTo(field + len);
    return field;
  }
  // A zero-length field still gets a one-byte buffer, so a forced copy returns non-null when
  // complete.
  if (!buf_) buf_ = new uint8_t[len ? len : 1];
  while (pos_ < len_) {
    if (in.avail() == 0 && !in.check(false, 1)) return nullptr;
    size_t n = in.avail();
    size_t wanted = static_cast<size_t>(len_ - pos_);
    if (n > wanted) n = wanted;
    memcpy(buf_ + pos_, in.cursor(), n);
    in.advanceTo(in.cursor() + n);
    pos_ += static_cast<int64_t>(n);
    // For example, with a 10-byte field and 4 bytes available, pos_ becomes 4 and the call returns
    // null; the next call copies the other 6.
    in.setCheckpoint();
  }
  return buf_;
}

void ByteReader::reset(InStream& in) {
  in.setCheckpoint();
  freeOwned();
  len_ = 0;
  pos_ = 0;
}

}  // namespace rdr

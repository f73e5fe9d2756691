/*
 * Holds the slow paths of the input stream: checkpoint and rewind, the refill test check(), and
 * reads that run past the window. Each refill goes through check(), which calls overrun() and,
 * when no data comes, rewinds to the checkpoint before returning false or throwing BlockException.
 */
#include "rdr/InStream.h"

#include <cstring>
#include <memory>

namespace rdr {

void InStream::setCheckpoint() {
  checkpoint_ = cursor_;
  checkpointPos_ = pos();
}

void InStream::rewind() {
  if (!rewindable_) throw plat::Exception("Attempt to rewind a non-rewindable stream");
  cursor_ = checkpoint_;
}

void InStream::reposition(int64_t position) {
  // Only bytes from the checkpoint on are kept, so a move can only go forward from it.
  if (position < checkpointPos_) throw plat::Exception("Can't reposition before checkpoint");
  rewind();
  skip(static_cast<size_t>(position - checkpointPos_));
}

bool InStream::check(bool wait, size_t itemSize) {
  // A stream that keeps nothing for a rewind commits all it has read, so overrun() may drop those
  // bytes.
  if (!rewindable_) setCheckpoint();
  bool more;
  try {
    more = overrun(itemSize);
  } catch (BlockException&) {
    more = false;
  }
  if (more) {
    if (cursor_ == end_) throw plat::Exception("InStream overrun: buffer size exceeded");
    return true;
  }
  if (rewindable_) rewind();
  if (!wait) return false;
  throw BlockException();
}

const uint8_t* InStream::readBytesSlow(void* buffer, size_t length) {
  check(true, length);
  // check() may bring fewer than length bytes when the buffer cannot hold them all; those are then
  // gathered piece by piece.
  if (avail() >= length) {
    const uint8_t* p = cursor_;
    cursor_ += length;
    return p;
  }
  readBytesInto(buffer, length);
  return static_cast<const uint8_t*>(buffer);
}

void InStream::readBytesIntoSlow(void* dest, size_t length) {
  uint8_t* out = static_cast<uint8_t*>(dest);
  while (length > 0) {
    if (cursor_ == end_) check(true, 1);
    size_t n = avail();
    if (n > length) n = length;
    memcpy(out, cursor_, n);
    cursor_ += n;
    out += n;
    length -= n;
  }
}

void InStream::skip(size_t length) {
  while (length > 0) {
    if (cursor_ == end_) check(true, 1);
    size_t n = avail();
    if (n > length) n = length;
    cursor_ += n;
    length -= n;
  }
}

const uint8_t* InStream::readItems(void* buffer, size_t itemSize, size_t* nItems) {
  return readItemsImpl(false, buffer, itemSize, nItems);
}

const uint8_t* InStream::readItemsWait(void* buffer, size_t itemSize, size_t* nItems) {
  return readItemsImpl(true, buffer, itemSize, nItems);
}

const uint8_t* InStream::readItemsImpl(bool wait, void* buffer, size_t itemSize, size_t* nItems) {
  PLAT_ASSERT(*nItems > 0);
  PLAT_ASSERT(itemSize > 0);
  if (avail() < itemSize && !check(wait, itemSize)) return nullptr;
  size_t available = avail();
  if (available >= itemSize) {
    // Compared by division: itemSize * *nItems may not fit in size_t.
    if (*nItems > available / itemSize) *nItems = available / itemSize;
    const uint8_t* p = cursor_;
    // Example: 10 bytes available, itemSize 4, *nItems 5: *nItems becomes 2 and the cursor moves
    // 8.
    cursor_ += itemSize * *nItems;
    return p;
  }
  // The buffer cannot hold one whole item after the cursor: assemble it.
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < itemSize) {
    // A failed check with wait false has already rewound to the checkpoint, so the partly built
    // item is dropped.
    if (cursor_ == end_ && !check(wait, 1)) return nullptr;
    size_t n = avail();
    if (n > itemSize - done) n = itemSize - done;
    memcpy(out + done, cursor_, n);
    cursor_ += n;
    done += n;
  }
  *nItems = 1;
  return out;
}

char* InStream::readString(uint32_t maxLength) {
  uint32_t length = readU32();
  if (length > maxLength) throw StringTooLongException();
  // The +1 is done in size_t so a length of 2^32-1 cannot wrap; unique_ptr frees the array if the
  // read throws.
  std::unique_ptr<char[]> text(new char[size_t(length) + 1]);
  readBytesInto(text.get(), length);
  text[length] = '\0';
  return text.release();
}

}  // namespace rdr

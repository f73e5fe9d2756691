/*
 * Decodes four characters at a time through decode tables built at compile time. fillBuffer()
 * first hands out up to two bytes left over from the previous group. It then reads and decodes
 * groups until dest is full or the text ends, and keeps in pending_ whatever did not fit.
 */
#include "rdr/Base64InStream.h"

#include <cstring>

namespace rdr {

namespace {

// Alphabet characters map to 0 through 63, so these negative marks cannot be mistaken for a value.
constexpr int8_t kPad = -2;
constexpr int8_t kBad = -1;

struct DecodeTable {
  int8_t value[256];
  // The URL-safe table is the standard one with two more characters, so in that mode both
  // alphabets decode.
  constexpr DecodeTable(bool urlSafe) : value() {
    for (int i = 0; i < 256; ++i) value[i] = kBad;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) value[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    value[static_cast<uint8_t>('=')] = kPad;
    if (urlSafe) {
      value[static_cast<uint8_t>('-')] = 62;
      value[static_cast<uint8_t>('_')] = 63;
    }
  }
};

constexpr DecodeTable kStandard(false);
constexpr DecodeTable kUrlSafe(true);

}  // namespace

Base64InStream::Base64InStream(InStream& source, bool urlSafe, size_t bufSize)
    : BufferedInStream(bufSize), source_(source), urlSafe_(urlSafe) {
  source_.setCheckpoint();
}

size_t Base64InStream::decodeGroup(const uint8_t* chars, uint8_t bytes[3]) {
  const int8_t* table = urlSafe_ ? kUrlSafe.value : kStandard.value;
  uint32_t bits = 0;
  int count = 0;
  for (; count < 4; ++count) {
    int8_t v = table[chars[count]];
    if (v == kBad) throw Base64DecodeException();
    if (v == kPad) {
      // A single character carries only 6 bits, less than one byte, so a pad is refused before two
      // characters have been read.
      if (count < 2) throw Base64DecodeException();
      ended_ = true;
      break;
    }
    bits = (bits << 6) | static_cast<uint32_t>(v);
  }
  // Example "QQ==": Q is 16, so bits is 16 << 6 | 16, which is 1040. The pad stops the loop at
  // count 2, the shift by 12 gives 0x410000, bytes[0] is 0x41, and the result is 1. A full group
  // returns 3.
  bits <<= 6 * (4 - count);
  bytes[0] = static_cast<uint8_t>(bits >> 16);
  bytes[1] = static_cast<uint8_t>(bits >> 8);
  bytes[2] = static_cast<uint8_t>(bits);
  return static_cast<size_t>(count - 1);
}

size_t Base64InStream::fillBuffer(uint8_t* dest, size_t maxLength) {
  size_t produced = pendingCount_ < maxLength ? pendingCount_ : maxLength;
  memcpy(dest, pending_, produced);
  pendingCount_ -= produced;
  memmove(pending_, pending_ + produced, pendingCount_);

  while (!ended_ && produced < maxLength) {
    // hadData records whether any byte was there before the group was read. An end during the
    // group read is then a cut-off group, not a clean end.
    bool hadData = source_.avail() > 0;
    if (!hadData) {
      try {
        hadData = source_.check(false, 1);
      } catch (EndOfStream&) {
      }
    }
    uint8_t group[4];
    const uint8_t* chars;
    try {
      chars = source_.readBytes(group, 4);
    } catch (EndOfStream&) {
      ended_ = true;
      if (hadData) throw Base64DecodeException();  // a group cut off
      // Bytes already produced are returned first. With ended_ set, the next fill throws
      // EndOfStream at the end of the method.
      if (produced > 0) break;
      throw;
    } catch (BlockException&) {
      if (produced > 0) break;
      throw;
    }
    uint8_t bytes[3];
    size_t n = decodeGroup(chars, bytes);
    // Example: with one byte of room and a 3-byte group, one byte is copied and two wait in
    // pending_.
    size_t fit = maxLength - produced < n ? maxLength - produced : n;
    memcpy(dest + produced, bytes, fit);
    produced += fit;
    memcpy(pending_, bytes + fit, n - fit);
    pendingCount_ = n - fit;
    // Commit each group at once: a shortage in a later group rewinds the
    // source to its checkpoint, which must not give this group back.
    source_.setCheckpoint();
  }

  // Bytes left in pending_ after a pad are still returned before EndOfStream. Each pass of the
  // loop produces a byte, breaks with bytes, or throws, so 0 comes back only when maxLength is 0.
  if (produced > 0) return produced;
  if (ended_) throw EndOfStream();
  return 0;
}

}  // namespace rdr

/*
 * Reads and writes fields big-endian, high part first. u16 and u32 are built from u8 calls, so
 * once the input ends every further byte reads as zero, and a cut field keeps the leading bytes it
 * got. Each InputBuilder writer mirrors its reader.
 */
#include "common/FuzzInput.h"

#include <algorithm>

namespace fuzz {

uint8_t FuzzInput::u8() {
  return pos_ < size_ ? data_[pos_++] : 0;
}

uint16_t FuzzInput::u16() {
  const uint16_t high = u8();
  // high was read first, so the bytes 0x12 0x34 give 0x1234. With only 0x12 left, the result is
  // 0x1200.
  return static_cast<uint16_t>((high << 8) | u8());
}

uint32_t FuzzInput::u32() {
  const uint32_t high = u16();
  return (high << 16) | u16();
}

Bytes FuzzInput::bytes(size_t n) {
  // Clamped to what is left: bytes(1000) with 3 bytes left yields 3.
  n = std::min(n, left());
  Bytes b(data_ + pos_, data_ + pos_ + n);
  pos_ += n;
  return b;
}

Bytes FuzzInput::counted() {
  return bytes(u16());
}

Bytes FuzzInput::rest() {
  return bytes(left());
}

InputBuilder& InputBuilder::u8(uint32_t v) {
  bytes_.push_back(static_cast<uint8_t>(v));
  return *this;
}

InputBuilder& InputBuilder::u16(uint32_t v) {
  return u8(v >> 8).u8(v);
}

InputBuilder& InputBuilder::u32(uint32_t v) {
  return u16(v >> 16).u16(v);
}

InputBuilder& InputBuilder::append(const Bytes& b) {
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}

InputBuilder& InputBuilder::append(const std::string& text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

InputBuilder& InputBuilder::counted(const Bytes& b) {
  // Longer strings are cut to 65535 bytes, the most a U16 count can say.
  const size_t n = std::min<size_t>(b.size(), 0xFFFF);
  u16(static_cast<uint32_t>(n));
  bytes_.insert(bytes_.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
  return *this;
}

}  // namespace fuzz

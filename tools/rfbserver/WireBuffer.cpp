/*
 * Big-endian integer writers that reserve their bytes with extend and fill them high byte first;
 * string32 prefixes the text with its U32 length.
 */
#include "rfbserver/WireBuffer.h"

namespace rfbserver {

void WireBuffer::u16(uint32_t v) {
  uint8_t* b = extend(2);
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}

void WireBuffer::u32(uint32_t v) {
  uint8_t* b = extend(4);
  b[0] = static_cast<uint8_t>(v >> 24);
  b[1] = static_cast<uint8_t>(v >> 16);
  b[2] = static_cast<uint8_t>(v >> 8);
  b[3] = static_cast<uint8_t>(v);
}

void WireBuffer::append(const std::string& text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
}

void WireBuffer::string32(const std::string& text) {
  u32(static_cast<uint32_t>(text.size()));
  append(text);
}

// bytes_.at throws std::out_of_range unless all four bytes already lie inside the buffer; this
// call never grows it.
void WireBuffer::patchU32(size_t offset, uint32_t v) {
  bytes_.at(offset) = static_cast<uint8_t>(v >> 24);
  bytes_.at(offset + 1) = static_cast<uint8_t>(v >> 16);
  bytes_.at(offset + 2) = static_cast<uint8_t>(v >> 8);
  bytes_.at(offset + 3) = static_cast<uint8_t>(v);
}

}  // namespace rfbserver

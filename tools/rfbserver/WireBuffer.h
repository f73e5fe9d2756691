// A growable byte buffer with big-endian field writers: how every message and
// rectangle of the test server is put together before it is sent.
//
// It shares nothing with the client's streams on purpose, so that a misread
// field layout on either side shows up as a mismatch. A plain value type.
#ifndef RFBSERVER_WIREBUFFER_H
#define RFBSERVER_WIREBUFFER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rfbserver {

class WireBuffer {
 public:
  WireBuffer() = default;

  void u8(uint32_t v) { bytes_.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v);
  void u32(uint32_t v);
  void s32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void append(const uint8_t* data, size_t n) { bytes_.insert(bytes_.end(), data, data + n); }
  void append(const std::vector<uint8_t>& data) { append(data.data(), data.size()); }
  void append(const std::string& text);
  // Makes room for n more bytes and returns where they start, for writers
  // that know their size beforehand (valid until the next change).
  uint8_t* extend(size_t n) {
    const size_t at = bytes_.size();
    bytes_.resize(at + n);
    return bytes_.data() + at;
  }
  void reserve(size_t n) { bytes_.reserve(n); }
  // Empties the buffer, keeping its room for the next use.
  void clear() { bytes_.clear(); }
  // U32 length followed by the bytes of text.
  void string32(const std::string& text);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  size_t size() const { return bytes_.size(); }
  // Overwrites a U32 written earlier at offset (a length known only later).
  void patchU32(size_t offset, uint32_t v);

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_WIREBUFFER_H

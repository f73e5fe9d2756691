// Helpers for tests of what the client puts on the wire: an output stream
// that remembers how much had been flushed, byte builders for expected
// messages, and a reader of 4.x frames that checks their end bits.
#ifndef TESTS_ENGINE_RFB_CLIENTWIRE_H
#define TESTS_ENGINE_RFB_CLIENTWIRE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rdr/MemOutStream.h"

namespace clientwire {

using Bytes = std::vector<uint8_t>;

// A memory stream that counts flushes and the length at the last one, so a
// test can tell that a message left whole.
class RecordingOutStream : public rdr::MemOutStream {
 public:
  void flush() override {
    ++flushes;
    flushedLength = length();
  }
  Bytes bytes() const { return Bytes(data(), data() + length()); }
  bool allFlushed() const { return flushedLength == length(); }
  // Takes what was written so far.
  Bytes take() {
    Bytes b = bytes();
    clear();
    flushedLength = 0;
    return b;
  }

  int flushes = 0;
  int64_t flushedLength = 0;
};

// Big-endian integers and text, appended.
inline Bytes& u8(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  return b;
}
inline Bytes& u16(Bytes& b, uint32_t v) {
  u8(b, v >> 8);
  return u8(b, v);
}
inline Bytes& u32(Bytes& b, uint32_t v) {
  u16(b, v >> 16);
  return u16(b, v);
}
inline Bytes& text(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
inline Bytes str(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
// A U32 length and the text (reasons of refusals and failures).
inline Bytes lstr(const std::string& s) {
  Bytes b;
  u32(b, static_cast<uint32_t>(s.size()));
  return text(b, s);
}

// One 4.x message in a single frame with the end bit.
inline Bytes frame(const Bytes& body) {
  Bytes b;
  u16(b, 0x8000 | static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Splits 4.x frames into message bodies. Fails the test on a header that
// runs past the data or a frame above 32766 bytes; a message whose last
// frame lacks the end bit is reported by `complete` false.
struct Unframed {
  std::vector<Bytes> messages;
  bool complete = true;
};
inline Unframed unframe(const Bytes& wire) {
  Unframed out;
  Bytes body;
  size_t at = 0;
  while (at < wire.size()) {
    EXPECT_LE(at + 2, wire.size()) << "frame header cut";
    if (at + 2 > wire.size()) break;
    const uint32_t hdr = (uint32_t(wire[at]) << 8) | wire[at + 1];
    const size_t len = hdr & 0x7FFF;
    at += 2;
    EXPECT_LE(len, 32766u);
    EXPECT_LE(at + len, wire.size()) << "frame payload cut";
    if (at + len > wire.size()) break;
    body.insert(body.end(), wire.begin() + at, wire.begin() + at + len);
    at += len;
    if (hdr & 0x8000) {
      out.messages.push_back(body);
      body.clear();
    }
  }
  if (!body.empty()) out.complete = false;
  return out;
}

}  // namespace clientwire

#endif  // TESTS_ENGINE_RFB_CLIENTWIRE_H

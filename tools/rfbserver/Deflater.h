// One zlib deflate stream that lasts for a whole connection, as the Zlib and
// ZRLE encodings (and JRLE's ZRLE segments, separately) require: each call
// compresses one rectangle's bytes and ends with a sync flush, so the client
// can inflate them at once while the dictionary carries on into the next
// rectangle. The stream is never finished. Used by one thread.
#ifndef RFBSERVER_DEFLATER_H
#define RFBSERVER_DEFLATER_H

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace rfbserver {

class Deflater {
 public:
  explicit Deflater(int level = Z_DEFAULT_COMPRESSION);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // The compressed form of n bytes, ending at a sync-flush point.
  std::vector<uint8_t> compress(const uint8_t* data, size_t n);
  std::vector<uint8_t> compress(const std::vector<uint8_t>& data) {
    return compress(data.data(), data.size());
  }
  // The same appended to out; returns its length.
  size_t compress(const uint8_t* data, size_t n, std::vector<uint8_t>& out);

 private:
  z_stream zs_{};
};

}  // namespace rfbserver

#endif  // RFBSERVER_DEFLATER_H

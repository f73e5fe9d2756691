#include "rfbserver/Deflater.h"

#include <stdexcept>

namespace rfbserver {

Deflater::Deflater(int level) {
  if (deflateInit(&zs_, level) != Z_OK) throw std::runtime_error("deflateInit failed");
}

Deflater::~Deflater() {
  deflateEnd(&zs_);
}

std::vector<uint8_t> Deflater::compress(const uint8_t* data, size_t n) {
  std::vector<uint8_t> out;
  uint8_t chunk[16384];
  zs_.next_in = const_cast<Bytef*>(data);
  // zlib counts in uInt; feed huge inputs in pieces.
  size_t left = n;
  do {
    uInt take = left > 0x40000000 ? 0x40000000 : static_cast<uInt>(left);
    zs_.avail_in = take;
    left -= take;
    int flush = left == 0 ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    do {
      zs_.next_out = chunk;
      zs_.avail_out = sizeof chunk;
      int rc = deflate(&zs_, flush);
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("deflate failed");
      out.insert(out.end(), chunk, chunk + (sizeof chunk - zs_.avail_out));
    } while (zs_.avail_out == 0 || zs_.avail_in > 0);
  } while (left > 0);
  return out;
}

}  // namespace rfbserver

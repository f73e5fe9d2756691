#include "rfbserver/Deflater.h"

#include <algorithm>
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
  compress(data, n, out);
  return out;
}

size_t Deflater::compress(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  zs_.next_in = const_cast<Bytef*>(data);
  // zlib counts in uInt; feed huge inputs in pieces.
  size_t left = n;
  do {
    uInt take = left > 0x40000000 ? 0x40000000 : static_cast<uInt>(left);
    zs_.avail_in = take;
    left -= take;
    int flush = left == 0 ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    do {
      // Room for all of it at once as a rule (the bound, plus the flush's
      // marker), straight into out.
      const size_t room = std::max<size_t>(deflateBound(&zs_, zs_.avail_in) + 16, 16384);
      const size_t at = out.size();
      out.resize(at + room);
      zs_.next_out = out.data() + at;
      zs_.avail_out = static_cast<uInt>(room);
      int rc = deflate(&zs_, flush);
      out.resize(at + (room - zs_.avail_out));
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("deflate failed");
    } while (zs_.avail_out == 0 || zs_.avail_in > 0);
  } while (left > 0);
  return out.size() - start;
}

}  // namespace rfbserver

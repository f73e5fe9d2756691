/*
 * Copies blocks into the window piece by piece, and lets layered streams mark window bytes as
 * written.
 */
#include "rdr/OutStream.h"

#include <cstring>

namespace rdr {

void OutStream::writeBytes(const void* data, size_t length) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  while (length > 0) {
    size_t n = length;
    if (avail() < n) {
      if (avail() > 0) {
        n = avail();
      } else {
        // Only an empty window calls overrun, which must leave room for the n bytes it returns.
        n = overrun(1, length);
        size_t room = avail();
        PLAT_ASSERT(n >= 1 && n <= room);
      }
    }
    memcpy(cursor_, in, n);
    cursor_ += n;
    in += n;
    length -= n;
  }
}

void OutStream::advanceTo(uint8_t* p) {
  uint8_t* ptr = cursor_;
  uint8_t* end = end_;
  PLAT_ASSERT(p >= ptr && p <= end);
  cursor_ = p;
}

}  // namespace rdr

// rdr::HexOutStream: writes each byte as two lower-case hexadecimal digits,
// high nibble first, into another output stream.
//
// `out` is not owned and must outlive this stream. flush() hands the
// buffered bytes to `out` and then flushes it; the destructor does not flush.
// Owned by one thread.
#ifndef RDR_HEXOUTSTREAM_H
#define RDR_HEXOUTSTREAM_H

#include "rdr/BufferedOutStream.h"

namespace rdr {

class HexOutStream : public BufferedOutStream {
 public:
  // A bufSize of 0 means BufferedOutStream's default.
  explicit HexOutStream(OutStream& out, size_t bufSize = 0);

  void flush() override;

 protected:
  // Converts as many bytes as `out` has room for (making room through its
  // overrun when it has none); `wait` is not used.
  size_t writeBuffer(const uint8_t* data, size_t length, bool wait) override;

 private:
  OutStream& out_;
};

}  // namespace rdr

#endif  // RDR_HEXOUTSTREAM_H

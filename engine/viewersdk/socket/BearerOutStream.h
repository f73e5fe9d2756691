// qovviewersdk::BearerOutStream: the RFB connection's output stream over one
// bearer connection. Bytes stay in the stream's buffer (16384 bytes, growing
// to 4 MiB) until writeBuffered() hands them to the connection context's
// non-blocking write(), which takes what the bearer accepts now: nothing
// while a write is in flight or while the rest of a partial write goes out
// first. Unsent bytes are offered again by the next writeBuffered().
//
// The context must outlive the stream. Viewer thread only.
#ifndef QOVVIEWERSDK_BEAREROUTSTREAM_H
#define QOVVIEWERSDK_BEAREROUTSTREAM_H

#include "bearers/loader/ConnectionContext.h"
#include "rdr/FullyBufferedOutStream.h"

namespace qovviewersdk {

class BearerOutStream : public rdr::FullyBufferedOutStream {
 public:
  explicit BearerOutStream(bearerloader::ConnectionContext& context);

 protected:
  // The number of bytes the connection took, possibly 0. Throws
  // BearerException "write: <name> (<code>)" when the bearer fails or the
  // connection has closed (6).
  int64_t write(const uint8_t* data, size_t length) override;

 private:
  bearerloader::ConnectionContext& context_;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_BEAREROUTSTREAM_H

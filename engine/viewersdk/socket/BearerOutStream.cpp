/*
 * Hands buffered bytes to the connection context's write, returning how many it took and turning
 * any bearer error into a BearerException.
 */
#include "viewersdk/socket/BearerOutStream.h"

#include "bearers/errors/BearerException.h"

namespace qovviewersdk {

BearerOutStream::BearerOutStream(bearerloader::ConnectionContext& context)
    : rdr::FullyBufferedOutStream(0, 0), context_(context) {}

int64_t BearerOutStream::write(const uint8_t* data, size_t length) {
  size_t n = length;
  const QovBearerError code = context_.write(data, &n);
  if (code != QovBearerErrorNone) throw BearerException("write", code);
  return static_cast<int64_t>(n);
}

}  // namespace qovviewersdk

// qovviewersdk::ExtensionMessageReadBuffer: where an incoming message of an
// application extension is collected before it is handed to the
// application. It holds at most kMaxSize bytes; a longer message raises
// rdr::FullyBufferedOutStream::MaxBufferSizeReached. Nothing ever leaves
// the buffer except through reset().
//
// Owned by one connection; viewer thread only.
#ifndef QOVVIEWERSDK_EXTENSIONMESSAGEREADBUFFER_H
#define QOVVIEWERSDK_EXTENSIONMESSAGEREADBUFFER_H

#include <cstddef>
#include <cstdint>

#include "rdr/FullyBufferedOutStream.h"

namespace qovviewersdk {

class ExtensionMessageReadBuffer : public rdr::FullyBufferedOutStream {
 public:
  static constexpr size_t kInitialSize = 256;
  static constexpr size_t kMaxSize = 4096;

  ExtensionMessageReadBuffer() : rdr::FullyBufferedOutStream(kInitialSize, kMaxSize) {}

  // The bytes collected since the last reset().
  const uint8_t* data() const { return sentUpTo(); }
  size_t size() const { return unsent(); }

 protected:
  // Takes nothing: the bytes stay until reset().
  int64_t write(const uint8_t*, size_t) override { return 0; }
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_EXTENSIONMESSAGEREADBUFFER_H

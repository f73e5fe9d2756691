// The Zlib decoder: Raw pixels in one zlib stream for the connection. See
// common/DecoderTarget.h for the input and what is checked.
#include <cstddef>
#include <cstdint>

#include "common/DecoderTarget.h"
#include "rfb/EncodingNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::decoderTarget(rfb::encodingZlib, data, size);
}

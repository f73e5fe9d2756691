// The JRLE decoder: 16-row strips of JPEG and ZRLE segments. See
// common/DecoderTarget.h for the input and what is checked.
#include <cstddef>
#include <cstdint>

#include "common/DecoderTarget.h"
#include "rfb/EncodingNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::decoderTarget(rfb::encodingJRLE, data, size);
}

// The RRE decoder: a background and counted subrectangles. See
// common/DecoderTarget.h for the input and what is checked.
#include <cstddef>
#include <cstdint>

#include "common/DecoderTarget.h"
#include "rfb/EncodingNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::decoderTarget(rfb::encodingRRE, data, size);
}

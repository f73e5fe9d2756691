// The cursor pseudo-encoding (pixels and a 1-bit mask) through the server
// message reader, down to the viewer showing the cursor. See
// common/RectMessageTarget.h for the input.
#include <cstddef>
#include <cstdint>

#include "common/RectMessageTarget.h"
#include "rfb/EncodingNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::rectMessageTarget(rfb::pseudoEncodingCursor, data, size);
}

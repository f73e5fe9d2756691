// CopyRect rectangles through the server message reader: the source must
// lie inside the frame as well. See common/RectMessageTarget.h for the input.
#include <cstddef>
#include <cstdint>

#include "common/RectMessageTarget.h"
#include "rfb/EncodingNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::rectMessageTarget(rfb::encodingCopyRect, data, size);
}

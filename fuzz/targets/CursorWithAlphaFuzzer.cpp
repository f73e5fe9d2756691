// The cursor with alpha through the server message reader: an inner
// encoding whose decoder draws into the cursor image, then the viewer shows
// the cursor. See common/RectMessageTarget.h for the input.
#include <cstddef>
#include <cstdint>

#include "common/RectMessageTarget.h"
#include "rfb/EncodingNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::rectMessageTarget(rfb::pseudoEncodingCursorWithAlpha, data, size);
}

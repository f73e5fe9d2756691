// Server messages the reader targets put in front of the fuzzer's bytes,
// written with the engine's own stream and pixel-format writers: ServerInit
// in either dialect and the 4.x framing around a message.
#ifndef FUZZ_COMMON_SERVERMESSAGES_H
#define FUZZ_COMMON_SERVERMESSAGES_H

#include <cstddef>

#include "common/FuzzInput.h"
#include "rfb/pixels/PixelFormat.h"

namespace fuzz {

// ServerInit of a width x height desktop in pf named "fuzz"; the 4.x one is
// a framed message.
Bytes serverInit(bool v4, int width, int height, const rfb::PixelFormat& pf);

// Appends `payload` as 4.x frames of at most maxFrame (1..32767) bytes;
// the last frame has the end-of-message bit when `last`.
void appendFrames(Bytes& out, const Bytes& payload, size_t maxFrame, bool last = true);

}  // namespace fuzz

#endif  // FUZZ_COMMON_SERVERMESSAGES_H

// The server message reader in both dialects (rfb::CMsgReaderV3 and
// rfb::CMsgReaderV4) over any server bytes after the security handshake:
// updates and their rectangles in every encoding, colour maps, bells,
// clipboard texts, and in 4.x extension states and messages, ConnClose and
// Sync. The handler draws into a checked frame of the connection's size and
// format (see common/DrawingHandler.h).
//
// Input: arrival plan, choices (bit 0 the 4.x dialect; bit 1 the older
// minor version, 3.3 or 4.0, whose clipboard text is Latin-1; bit 2 the
// fuzzer's bytes start with ServerInit; bits 3-7 the connection's pixel
// format), frame width - 1 and height - 1 (U8 each), then the server's
// bytes. Unless they start with ServerInit, the target puts one of that
// size and format in front.
#include <cstddef>
#include <cstdint>

#include "common/Arrivals.h"
#include "common/ConnectionFormats.h"
#include "common/DrawingHandler.h"
#include "common/FuzzInput.h"
#include "common/QuietLogger.h"
#include "common/ReaderRun.h"
#include "common/ServerMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogger::install();
  fuzz::FuzzInput input(data, size);
  fuzz::Arrivals arrivals(input);
  const uint8_t choices = input.u8();
  const bool v4 = (choices & 1) != 0;
  const bool older = (choices & 2) != 0;
  const bool ownServerInit = (choices & 4) != 0;
  const rfb::PixelFormat& pf = fuzz::connectionFormat(choices >> 3);
  const int width = 1 + input.u8();
  const int height = 1 + input.u8();
  if (!ownServerInit) arrivals.add(fuzz::serverInit(v4, width, height, pf));
  arrivals.add(input.rest());
  arrivals.close();

  fuzz::DrawingHandler handler;
  handler.cp.setVersion(v4 ? 4 : 3, v4 ? (older ? 0 : 1) : (older ? 3 : 8));
  fuzz::runReader(handler, arrivals);
  return 0;
}

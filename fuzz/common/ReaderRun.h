// fuzz::runReader: drives the server message reader of one dialect
// (rfb::CMsgReaderV3 or rfb::CMsgReaderV4) over what arrives, as the
// connection does: ServerInit first, then message after message, each
// attempt resumed when the next piece has arrived, until the data ends or
// the reader throws. The engine's exceptions end the run quietly; anything
// else escapes to the fuzzer.
#ifndef FUZZ_COMMON_READERRUN_H
#define FUZZ_COMMON_READERRUN_H

#include "common/Arrivals.h"
#include "rfb/protocol/CMsgHandler.h"

namespace fuzz {

// The handler's cp must hold the dialect's version. Returns the number of
// messages read after ServerInit.
int runReader(rfb::CMsgHandler& handler, Arrivals& arrivals);

}  // namespace fuzz

#endif  // FUZZ_COMMON_READERRUN_H

/*
 * Writes the keysym and down flag as a standard RFB KeyEvent, without flushing.
 */
#include "viewersdk/keys/RFBKeyEvent.h"

#include "rfb/protocol/CMsgWriter.h"

namespace qovviewersdk {

void RFBKeyEvent::send(rfb::CMsgWriter* writer) {
  writer->writeKeyEvent(key, down);
}

}  // namespace qovviewersdk

// qovviewersdk::RFBKeyEvent: an ordinary key event, written as an RFB
// KeyEvent message (keysym and down flag). Same rules as KeyEvent.
#ifndef QOVVIEWERSDK_RFBKEYEVENT_H
#define QOVVIEWERSDK_RFBKEYEVENT_H

#include "viewersdk/keys/KeyEvent.h"

namespace qovviewersdk {

class RFBKeyEvent : public KeyEvent {
 public:
  RFBKeyEvent(uint32_t keysym, bool down) : KeyEvent(keysym, down) {}
  void send(rfb::CMsgWriter* writer) override;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_RFBKEYEVENT_H

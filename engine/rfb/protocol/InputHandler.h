// rfb::InputHandler: where the application's keyboard, pointer and clipboard
// events go. The client message writer implements it by writing the events
// to the server; filters in front of the writer implement it too and pass
// the events on. Every default drops the event. Called on the connection's
// thread only.
#ifndef RFB_INPUTHANDLER_H
#define RFB_INPUTHANDLER_H

#include <cstdint>

#include "plat/Rect.h"

namespace rfb {

class InputHandler {
 public:
  virtual ~InputHandler() {}

  // A key symbol pressed (down) or released.
  virtual void keyEvent(uint32_t key, bool down) {
    (void)key;
    (void)down;
  }
  // The pointer at `position` (a movement when relative) with the buttons of
  // buttonMask held.
  virtual void pointerEvent(const plat::Point& position, int buttonMask, bool relative) {
    (void)position;
    (void)buttonMask;
    (void)relative;
  }
  // length bytes of UTF-8 text for the server's clipboard.
  virtual void clientCutText(const char* text, int length) {
    (void)text;
    (void)length;
  }
};

}  // namespace rfb

#endif  // RFB_INPUTHANDLER_H

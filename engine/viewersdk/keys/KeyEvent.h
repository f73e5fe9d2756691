// qovviewersdk::KeyEvent: one key event on its way to the server, held by
// the KeyEventDispatcher while a press waits out the key-down delay. Each
// kind writes itself through the connection's message writer:
// RFBKeyEvent as an RFB KeyEvent, DeviceKeyEvent as a "Device" extension
// message.
//
// Heap-allocated and owned by whoever holds it (the dispatcher once it is
// dispatched). Viewer thread only.
#ifndef QOVVIEWERSDK_KEYEVENT_H
#define QOVVIEWERSDK_KEYEVENT_H

#include <cstdint>

namespace rfb {
class CMsgWriter;
}

namespace qovviewersdk {

class KeyEvent {
 public:
  KeyEvent(uint32_t key, bool down) : key(key), down(down) {}
  virtual ~KeyEvent() {}

  KeyEvent(const KeyEvent&) = delete;
  KeyEvent& operator=(const KeyEvent&) = delete;

  // Writes the event as one message; the writer's failures pass out.
  virtual void send(rfb::CMsgWriter* writer) = 0;

  // The keysym, or for a device key its value.
  const uint32_t key;
  // Press when true, release when false.
  const bool down;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_KEYEVENT_H

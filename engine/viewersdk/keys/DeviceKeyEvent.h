// qovviewersdk::DeviceKeyEvent: a button of a handheld device, written as a
// "Device" extension message whose 7-byte payload is the device key record:
// type 2, code (U8), value (U32), down (U8 1 or 0). Same rules as KeyEvent;
// `key` holds the value.
#ifndef QOVVIEWERSDK_DEVICEKEYEVENT_H
#define QOVVIEWERSDK_DEVICEKEYEVENT_H

#include "viewersdk/keys/KeyEvent.h"

namespace qovviewersdk {

class DeviceKeyEvent : public KeyEvent {
 public:
  DeviceKeyEvent(uint8_t code, uint32_t value, bool down) : KeyEvent(value, down), code(code) {}
  void send(rfb::CMsgWriter* writer) override;

  const uint8_t code;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_DEVICEKEYEVENT_H

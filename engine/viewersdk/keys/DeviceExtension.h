// qovviewersdk::DeviceExtension: the engine's side of the "Device"
// protocol extension, which carries the buttons of a handheld device.
//
// Outgoing: device keys go through the connection's KeyEventDispatcher as
// DeviceKeyEvents. A press of a {code, value} still held is not sent again
// until its release has been sent. Keysyms listed in the keysym property
// table (viewersdk/keysyms) can be sent as their device keys.
//
// Incoming (big-endian after the type byte):
//   0 device state:  U8 state, U32 x3 values, U16 flip mode (16 bytes)
//   1 flip mode:     U16 flip mode
//   3 information:   three strings (U32 length <= 256, bytes), U16 flip mode
//   4 setting:       U32 id, U32 value
//   any other type:  the type byte alone
// and reported to the connection's Callbacks. Each message is read whole
// before anything is reported, so a message that arrives in pieces is
// simply read again from its start (the rfb::Extension contract).
//
// Owned by its connection; the dispatcher and callbacks are not owned and
// must outlive it. Viewer thread only.
#ifndef QOVVIEWERSDK_DEVICEEXTENSION_H
#define QOVVIEWERSDK_DEVICEEXTENSION_H

#include <cstdint>
#include <set>
#include <utility>

#include "rfb/protocol/Extension.h"

namespace qovviewersdk {

class KeyEventDispatcher;

class DeviceExtension : public rfb::Extension {
 public:
  // Implemented by the engine's connection.
  class Callbacks {
   public:
    virtual ~Callbacks() {}
    // The flip mode changed; read it with DeviceExtension::flipMode().
    virtual void flipModeChanged() = 0;
    // Three new[] texts the callee may take by nulling the reference; the
    // extension deletes whatever is left.
    virtual void deviceInformation(char*& first, char*& second, char*& third) = 0;
    virtual void deviceSetting(uint32_t id, uint32_t value) = 0;
  };

  DeviceExtension(KeyEventDispatcher* dispatcher, Callbacks* callbacks);
  ~DeviceExtension() override;

  DeviceExtension(const DeviceExtension&) = delete;
  DeviceExtension& operator=(const DeviceExtension&) = delete;

  const char* getName() override { return "Device"; }
  // Reads one server message. Returns true once it is read whole; a read
  // that runs out throws rdr::BlockException (nothing reported yet). A
  // string over 256 bytes throws rdr::StringTooLongException.
  bool handleMessage(rdr::InStream* is, rfb::CConnection* conn) override;

  // Dispatches the device key; a press of a held key is suppressed.
  void sendDeviceKey(uint8_t code, uint32_t value, bool down);
  // Sends the keysym's device key and returns true when the property table
  // lists it; otherwise sends nothing and returns false.
  bool sendKeysymAsDeviceKey(uint32_t keysym, bool down);

  // The last device state received (all 0 until then).
  uint8_t stateByte() const { return stateByte_; }
  uint32_t stateValue1() const { return stateValue1_; }
  uint32_t stateValue2() const { return stateValue2_; }
  uint32_t stateValue3() const { return stateValue3_; }
  uint16_t flipMode() const { return flipMode_; }

 private:
  KeyEventDispatcher* const dispatcher_;
  Callbacks* const callbacks_;
  // {code, value} of the device keys this extension pressed and has not
  // released.
  std::set<std::pair<uint8_t, uint32_t>> pressedDeviceKeys_;
  uint8_t stateByte_ = 0;
  uint32_t stateValue1_ = 0;
  uint32_t stateValue2_ = 0;
  uint32_t stateValue3_ = 0;
  uint16_t flipMode_ = 0;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_DEVICEEXTENSION_H

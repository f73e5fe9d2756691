/*
 * Decodes incoming Device extension messages by their type byte into stored state and Callbacks
 * calls. It also turns outgoing device keys into DeviceKeyEvents for the KeyEventDispatcher. For
 * each incoming message, every field is read into locals before any member changes or any callback
 * runs, so a read that throws part-way changes no state. Outgoing presses are tracked in
 * pressedDeviceKeys_ so that a held key is not pressed twice, and sendKeysymAsDeviceKey first maps
 * a keysym to its {code, value}.
 */
#include "viewersdk/keys/DeviceExtension.h"

#include "plat/LogSource.h"
#include "rdr/InStream.h"
#include "viewersdk/keys/DeviceKeyEvent.h"
#include "viewersdk/keys/KeyEventDispatcher.h"
#include "viewersdk/keysyms/Keysyms.h"

namespace qovviewersdk {

namespace {

const plat::LogSource vlog("DeviceExt");

constexpr uint32_t kMaxInformationLength = 256;

// Deletes the texts still referenced when it goes, also when a read runs
// out part-way or a callback throws.
class OwnedTexts {
 public:
  // Holds a reference to the caller's array rather than a copy, so a text that a callback took by
  // nulling its slot is skipped at destruction (delete[] of null does nothing).
  explicit OwnedTexts(char* (&texts)[3]) : texts_(texts) {}
  ~OwnedTexts() {
    for (char* text : texts_) delete[] text;
  }
  OwnedTexts(const OwnedTexts&) = delete;
  OwnedTexts& operator=(const OwnedTexts&) = delete;

 private:
  char* (&texts_)[3];
};

enum ServerMessageType {
  kDeviceState = 0,
  kFlipMode = 1,
  kDeviceInformation = 3,
  kDeviceSetting = 4,
};

}  // namespace

DeviceExtension::DeviceExtension(KeyEventDispatcher* dispatcher, Callbacks* callbacks)
    : dispatcher_(dispatcher), callbacks_(callbacks) {}

DeviceExtension::~DeviceExtension() {}

bool DeviceExtension::handleMessage(rdr::InStream* is, rfb::CConnection* conn) {
  (void)conn;
  switch (is->readU8()) {
    case kDeviceState: {
      const uint8_t state = is->readU8();
      const uint32_t v1 = is->readU32();
      const uint32_t v2 = is->readU32();
      const uint32_t v3 = is->readU32();
      const uint16_t flip = is->readU16();
      stateByte_ = state;
      stateValue1_ = v1;
      stateValue2_ = v2;
      stateValue3_ = v3;
      flipMode_ = flip;
      // Called after every device-state message, even when the flip mode is unchanged.
      callbacks_->flipModeChanged();
      break;
    }
    case kFlipMode:
      flipMode_ = is->readU16();
      callbacks_->flipModeChanged();
      break;
    case kDeviceInformation: {
      char* texts[3] = {nullptr, nullptr, nullptr};
      const OwnedTexts owned(texts);
      for (char*& text : texts) text = is->readString(kMaxInformationLength);
      const uint16_t flip = is->readU16();
      vlog.info("Device information: %s %s %s", texts[0], texts[1], texts[2]);
      callbacks_->deviceInformation(texts[0], texts[1], texts[2]);
      // Unlike the device-state case, the flip mode here is reported only when it differs from the
      // stored one.
      if (flip != flipMode_) {
        flipMode_ = flip;
        callbacks_->flipModeChanged();
      }
      break;
    }
    case kDeviceSetting: {
      const uint32_t id = is->readU32();
      const uint32_t value = is->readU32();
      callbacks_->deviceSetting(id, value);
      break;
    }
    default:
      break;
  }
  is->setCheckpoint();
  return true;
}

void DeviceExtension::sendDeviceKey(uint8_t code, uint32_t value, bool down) {
  const std::pair<uint8_t, uint32_t> key(code, value);
  // A release is always dispatched, even for a key not recorded as held, and erasing an absent key
  // does nothing.
  if (!down) {
    dispatcher_->dispatchKeyEvent(new DeviceKeyEvent(code, value, false));
    pressedDeviceKeys_.erase(key);
    return;
  }
  if (pressedDeviceKeys_.count(key)) return;
  dispatcher_->dispatchKeyEvent(new DeviceKeyEvent(code, value, true));
  pressedDeviceKeys_.insert(key);
}

bool DeviceExtension::sendKeysymAsDeviceKey(uint32_t keysym, bool down) {
  const KeysymProperty* property = findKeysymProperty(keysym);
  if (!property) return false;
  sendDeviceKey(property->code, property->value, down);
  return true;
}

}  // namespace qovviewersdk

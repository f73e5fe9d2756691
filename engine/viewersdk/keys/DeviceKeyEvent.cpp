/*
 * Writes a device key as one Device extension message and ends that message without flushing the
 * stream.
 */
#include "viewersdk/keys/DeviceKeyEvent.h"

#include "rdr/OutStream.h"
#include "rfb/protocol/CMsgWriter.h"

namespace qovviewersdk {

namespace {

constexpr uint8_t kDeviceKeyType = 2;

}  // namespace

void DeviceKeyEvent::send(rfb::CMsgWriter* writer) {
  rdr::OutStream* os = writer->startExtensionMessage("Device");
  os->writeU8(kDeviceKeyType);
  os->writeU8(code);
  os->writeU32(key);
  os->writeU8(down ? 1 : 0);
  writer->endMsg();
}

}  // namespace qovviewersdk
